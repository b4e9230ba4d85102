// Every validation message of a job, from a job file with that fault, as the
// error line of TWKbat (exit code 1), with nothing changed in the store.
#include "test_engine_fixture.h"

namespace {

// Each helper returns the top-level JSON members for one task, which the test overlays on a folder
// job. The store that SetUp writes gives the cases a source (Inbox, with one message), a subfolder
// of it and a separate destination (Archive).
class TwkbatValidation : public TEngineTest {
protected:
  void SetUp() override {
    // Inbox/Sub starts empty, so the successful move at the end can show the message arriving.
    // Projects is passed apart from the mail folders, and the last part of the test expects it to
    // hold only folders.
    WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "Only"}}}},
                           {"Inbox/Sub", QJsonArray{}},
                           {"Archive", QJsonArray{}}},
               QJsonArray{"Projects"});
  }
  // Starts from an export-emails definition that passes validation (efEML, Export(), mask "[B]").
  // Each member of over then replaces or adds a key, so a case changes only the field under test.
  // For example, Emails({{"DestFolder", ""}}) leaves efEML and "[B]" and only empties DestFolder.
  QJsonObject Emails(const QJsonObject& over) {
    QJsonObject d{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[B]"}};
    for (auto it = over.begin(); it != over.end(); ++it) d[it.key()] = it.value();
    return QJsonObject{{"ExportEmails", true}, {"JobDef_ExportEmails", d}};
  }
  // Works the same way, with "[FE]" as the default mask. That mask passes for attachments but is
  // an invalid mask case for emails, so masks are checked per task.
  QJsonObject Atts(const QJsonObject& over) {
    QJsonObject d{{"DestFolder", Export()}, {"SubFolderMask", "[FE]"}};
    for (auto it = over.begin(); it != over.end(); ++it) d[it.key()] = it.value();
    return QJsonObject{{"ExportAtts", true}, {"JobDef_ExportAtts", d}};
  }
  // With task "Copy", this builds the keys "CopyEmails" and "JobDef_Copy". The default empty mask
  // passes validation for copy and move, since copyOk later runs with exit code 0.
  QJsonObject CopyMove(const char* task, const QJsonObject& dest, const QString& mask = {}) {
    QJsonObject d = dest;
    d["SubFolderMask"] = mask;
    return QJsonObject{{QLatin1String(task) + "Emails", true}, {"JobDef_" + QLatin1String(task), d}};
  }
  // Adds a copy to Archive that passes validation, so the filter is the job's only fault.
  QJsonObject Filter(const QJsonObject& f2) {
    return QJsonObject{{"UseEmailFilter", true}, {"EmailFilter2", f2}, {"CopyEmails", true},
                       {"JobDef_Copy", FolderRef("Archive")}};
  }
};

TEST_F(TwkbatValidation, EachFaultGivesItsMessage) {
  const QJsonObject inbox = FolderRef("Inbox"), sub = FolderRef("Inbox\\Sub"), archive = FolderRef("Archive");
  const QJsonObject plain = FolderRef("Projects");
  // missing keeps Inbox's store ID but has an entry ID that no folder has, so only the lookup
  // fails ("not found"). noStore keeps Inbox's entry ID with an empty store ID and is reported as
  // "not specified".
  const QJsonObject missing{{"FolderEntryID", "00FF00"}, {"FolderStoreID", inbox["FolderStoreID"]}};
  const QJsonObject noStore{{"FolderEntryID", inbox["FolderEntryID"]}, {"FolderStoreID", ""}};
  const QJsonObject copyOk = CopyMove("Copy", archive);
  // Shared text of the cases whose mask holds [mn], [NE], [ME] or [NN]. Export emails appends
  // "/filename mask", and the other tasks append " mask".
  const QString own = "At least 1 address/name in \"Own addresses\" required for the subfolder";
  // Source is the folder path given to FolderJob. Sub is FolderJob's second argument; only the two
  // containment cases set it. Parts is overlaid on the job, and Message is the text expected after
  // " Error: ".
  struct TCase {
    QString Source;   // folder of the job ("" = the source's entry ID left empty)
    bool Sub;
    QJsonObject Parts;
    QString Message;
  } cases[] = {
      {"", false, copyOk, "Outlook source folder not specified"},
      {"Inbox", false, Filter({{"DateMode", "dmFromTo"}, {"FromDate", 0}, {"ToDate", 0}}), "Filter: Invalid date range"},
      {"Inbox", false, Filter({{"DateMode", "dmFromTo"}, {"FromDate", 45300}, {"ToDate", 45299}}),
       "Filter: Invalid date range"},
      {"Inbox", false, Emails({{"DestFolder", ""}}), "Export emails: Destination directory not specified"},
      {"Inbox", false, Emails({{"SubFolderMask", ""}}), "Export emails: Mask for subfolders/filename not specified"},
      {"Inbox", false, Emails({{"SubFolderMask", "[XX]"}}),
       "Export emails: Invalid mask for subfolders/filename specified"},
      {"Inbox", false, Emails({{"SubFolderMask", "[FE]"}}),
       "Export emails: Invalid mask for subfolders/filename specified"},
      {"Inbox", false, Emails({{"LogExport", true}, {"LogFolder", ""}}), "Export emails: Log-directory not specified"},
      {"Inbox", false, Emails({{"SubFolderMask", "[mn]\\[B]"}}), "Export emails: " + own + "/filename mask"},
      {"Inbox", false, Atts({{"DestFolder", ""}}), "Export attachments: Destination directory not specified"},
      {"Inbox", false, Atts({{"SubFolderMask", ""}}), "Export attachments: Mask for subfolders/filename not specified"},
      {"Inbox", false, Atts({{"SubFolderMask", "[FE"}}), "Export attachments: Invalid mask for subfolders specified"},
      {"Inbox", false, Atts({{"SubFolderMask", "[NE]\\[FE]"}}), "Export attachments: " + own + " mask"},
      {"Inbox", false, CopyMove("Copy", noStore), "Copy emails: Destination Outlook-folder not specified"},
      {"Inbox", false, CopyMove("Copy", archive, "[SN"), "Copy emails: Invalid mask for subfolders specified"},
      {"Inbox", false, CopyMove("Copy", archive, "[ME]"), "Copy emails: " + own + " mask"},
      {"Inbox", false, CopyMove("Copy", missing), "Copy emails: Specified Outlook destination folder not found"},
      {"Inbox", false, CopyMove("Copy", inbox), "The destination folder must not be the source folder"},
      {"Inbox", false, CopyMove("Move", noStore), "Move emails: Destination Outlook-folder not specified"},
      {"Inbox", false, CopyMove("Move", archive, "[XX]"), "Move emails: Invalid mask for subfolders specified"},
      {"Inbox", false, CopyMove("Move", archive, "[NN]"), "Move emails: " + own + " mask"},
      {"Inbox", false, CopyMove("Move", missing), "Move emails: Specified Outlook destination folder not found"},
      {"Inbox", true, CopyMove("Move", sub), "The source folder must not contain the destination folder"},
      {"Inbox\\Sub", true, CopyMove("Copy", inbox), "The destination folder must not contain the source folder"},
      {"Inbox", false, {}, "No task defined"},
  };
  // Snapshot of the store, compared after every run below, including the runs that end with exit
  // code 2.
  const QJsonObject before = ReadStore();
  for (const TCase& c : cases) {
    // Puts the expected message into any failure report, so a failing case can be told apart from
    // the others.
    SCOPED_TRACE(c.Message.toStdString());
    // An empty Source builds a job whose SourceFilter names no folder, which gives the first
    // case's "source folder not specified".
    QJsonObject job = c.Source.isEmpty() ? QJsonObject{{"SourceFilter", QJsonObject{{"ProcessFolder", true}}}}
                                         : FolderJob(c.Source, c.Sub, {});
    // Part keys overwrite the job's top-level keys. The last case adds none, so no task is
    // switched on and "No task defined" is expected.
    for (auto it = c.Parts.begin(); it != c.Parts.end(); ++it) job[it.key()] = it.value();
    BuildJob(job);
    const TRunResult r = RunBat({Job(), "/quiet", "/noprompt"});
    EXPECT_EQ(r.ExitCode, 1);
    const QStringList errors = ErrorLines(r);
    // Only the line's ending is compared, so any prefix before " Error: " is allowed. Exactly one
    // such line must appear, and stdout must carry none.
    EXPECT_TRUE(errors.first().endsWith(" Error: " + c.Message)) << r.Stderr.constData();
    EXPECT_EQ(errors.filter(" Error: ").size(), 1);
    EXPECT_FALSE(r.Stdout.contains(" Error: ")) << r.Stdout.constData();
  }
  // A folder that holds only folders is a mail folder without items: a job
  // on it runs; a message copied or moved directly into it is a mail error
  // naming it, and stays where it was.
  BuildJob(FolderJob("Projects", true, copyOk));
  // A job whose source holds only folders passes validation and runs with exit code 0.
  EXPECT_EQ(RunJob().ExitCode, 0);
  // Copy and move into Projects pass validation but fail per message. That gives exit code 2 (not
  // the validation code 1) and exactly one stdout line naming Projects' path.
  for (const char* task : {"Copy", "Move"}) {
    BuildJob(FolderJob("Inbox", false, CopyMove(task, plain)));
    const TRunResult r = RunJob();
    EXPECT_EQ(r.ExitCode, 2) << r.Stdout.constData();
    EXPECT_EQ(Lines(r.Stdout).filter("The folder \"" + FolderPath("Projects") + "\" holds only folders, no e-mails").size(), 1)
        << r.Stdout.constData();
  }
  // Neither the validation failures nor the rejected copy and move into Projects changed, added or
  // removed anything in the store.
  EXPECT_EQ(ReadStore(), before);
  // A move into a subfolder is allowed without the subfolders of the source.
  BuildJob(FolderJob("Inbox", false, CopyMove("Move", sub)));
  // With subfolders excluded, moving Inbox into its own subfolder is not a containment fault. The
  // job has no export task, so no export directory appears.
  EXPECT_EQ(RunJob().ExitCode, 0);
  EXPECT_FALSE(QFileInfo::exists(Export()));
  EXPECT_EQ(ReadStore()["INBOX/Sub"].toArray().size(), 1);
  // ReadStore keys Inbox as "INBOX". The snapshot shows that the one message now in INBOX/Sub was
  // the one Inbox held.
  EXPECT_EQ(before["INBOX"].toArray().size(), 1);
}

}  // namespace
