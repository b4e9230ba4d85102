// TWKbat end to end: the real program on stores written by engstore.py, the
// exported files, logs, links, copies and moves read back independently, and
// the console report line by line. The runs of a job go through both kinds
// of store: the maildir itself, and a Dovecot serving that maildir over IMAP.
#include "support/DovecotServer.h"
#include "test_engine_fixture.h"

#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString kAttHash = QStringLiteral("sha256");

// Counts the files created in a maildir's tmp/ while it lives: every save of a
// changed e-mail writes exactly one there before it is linked into cur/.
class TTmpCreations {
public:
  // Opens a non-blocking inotify descriptor and watches tmp/ for creations. It must be built
  // before the run it measures, since earlier creations are never seen. tmp/ must already exist,
  // or the watch fails and the EXPECT reports it.
  explicit TTmpCreations(const QString& maildir) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(FFd, QFile::encodeName(maildir + "/tmp").constData(), IN_CREATE), 0);
  }
  // Closing the descriptor also drops its watch.
  ~TTmpCreations() { close(FFd); }
  // Drains every queued event and adds the creations to FCount, so the result is the total since
  // construction, not since the last call.
  int Count() {
    // The alignment lets the buffer be read through inotify_event pointers.
    alignas(inotify_event) char buffer[4096];
    // Because of IN_NONBLOCK, an empty queue makes read return -1 instead of waiting, which ends
    // the loop. Each event is the fixed header plus len bytes of name: with a 16-byte header and
    // len 16, the next event starts at 32.
    for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + at)->len))
        if (reinterpret_cast<inotify_event*>(buffer + at)->mask & IN_CREATE) ++FCount;
    return FCount;
  }

private:
  int FFd;
  int FCount = 0;
};

// The store a TwkbatBothStores run goes through; the suite is run once per value.
enum class TBackend { Maildir, Imap };

// Every test here starts from this store: three mails in Inbox, one in Inbox/Sub, and an empty
// Archive. The report counts below (3 items, or 4 in 2 folders) follow from it.
class TwkbatE2E : public TEngineTest {
protected:
  void SetUp() override {
    WriteStore(QJsonObject{
        {"Inbox",
         QJsonArray{
             QJsonObject{{"subject", "Plain one"}, {"time", 1700000000}, {"from", "Ann Alder <ann@example.org>"}},
             QJsonObject{{"subject", "With \"atts\""},
                         {"time", 1700086400},
                         {"from", "Bob Birch <bob@example.org>"},
                         {"atts", QJsonArray{Att("report.pdf", 5000, 1, "application/pdf"), Att("data.bin", 3000, 2)}}},
             QJsonObject{{"subject", "Html inline"},
                         {"time", 1731000000},
                         {"from", "Ann Alder <ann@example.org>"},
                         {"html", "<p>Hi <img src=\"cid:img1@engstore\"></p>"},
                         {"inline", QJsonArray{"logo.png"}},
                         {"atts", QJsonArray{Att("x.pdf", 100, 3)}}},
         }},
        {"Inbox/Sub", QJsonArray{QJsonObject{{"subject", "In sub"}, {"time", 1700000100}}}},
        {"Archive", QJsonArray{}},
    });
  }
};

// The same jobs on the maildir and on the mail server in front of it.
class TwkbatBothStores : public TwkbatE2E, public ::testing::WithParamInterface<TBackend> {
protected:
  // For Imap, a Dovecot is started over the maildir that Store() names, and the runs are pointed
  // at it through a profile holding its store section. Maildir returns early, keeping the default
  // profile. The ASSERT ends the test when the server did not start.
  void SetUp() override {
    TwkbatE2E::SetUp();
    if (GetParam() != TBackend::Imap) return;
    Server = std::make_unique<TDovecot>(Store());
    ASSERT_TRUE(Server->Started()) << Server->Error().toStdString();
    Scratch.Write("profile.conf", Server->StoreSection("Dovecot").toUtf8());
    ProfilePath = Scratch.File("profile.conf");
  }
  // Stays null for the Maildir runs.
  std::unique_ptr<TDovecot> Server;
};

// The lambda gives each instance a readable suffix, Maildir or Imap.
INSTANTIATE_TEST_SUITE_P(Stores, TwkbatBothStores, ::testing::Values(TBackend::Maildir, TBackend::Imap),
                         [](const ::testing::TestParamInfo<TBackend>& info) {
                           return info.param == TBackend::Imap ? "Imap" : "Maildir";
                         });

TEST_P(TwkbatBothStores, EmailExportWritesFilesAttachmentsLogsAndReport) {
  const QString logs = Scratch.Path() + "/logs";
  // The true here takes in Inbox/Sub: the report counts 2 folders and 4 items, and the mask puts
  // the subfolder's mail under Sub/.
  BuildJob(FolderJob("Inbox", true,
                     {{"ExportEmails", true},
                      {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"},
                                                          {"DestFolder", Export()},
                                                          {"SubFolderMask", "[OR]\\[B]"},
                                                          {"AttsAlso", true},
                                                          {"LogExport", true},
                                                          {"LogFolder", logs}}}}));
  const TRunResult r = RunJob();
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData();
  EXPECT_EQ(Report(r), (QStringList{"", "Folders inspected: 2", "Items inspected: 4", "Emails processed: 4", "",
                                    "Emails exported: 4", ""}));
  // [B] cleans the quotes out of the file name; the hidden inline image is
  // not saved beside the e-mail.
  EXPECT_EQ(Files(Export()), (QStringList{"Html inline.eml", "Plain one.eml", "Sub/In sub.eml", "With atts.eml",
                                          "_Attachments/data.bin", "_Attachments/report.pdf",
                                          "_Attachments/x.pdf"}));
  // AttBytes with the size and seed given to Att in the store yields the bytes that saving the
  // attachment must reproduce.
  EXPECT_EQ(ReadFile(Export() + "/_Attachments/report.pdf"), AttBytes(5000, 1));
  EXPECT_EQ(ReadFile(Export() + "/_Attachments/data.bin"), AttBytes(3000, 2));
  EXPECT_TRUE(ReadFile(Export() + "/With atts.eml").contains("Subject: With \"atts\""));
  // The file time is the mail's date.
  EXPECT_EQ(QFileInfo(Export() + "/Plain one.eml").lastModified().toSecsSinceEpoch(), 1700000000);

  bool bom = false;
  const QStringList eml = LogLines(ReadFile(logs + "/Eml-u.log"), bom);
  EXPECT_TRUE(bom);
  // The header line and one record for each of the 4 e-mails.
  ASSERT_EQ(eml.size(), 5);
  EXPECT_EQ(eml[0], "\"ID\"\t\"SenderName\"\t\"SenderEmail\"\t\"RecipientName\"\t\"RecipientEmail\"\t\"DateSent\"\t"
                    "\"TimeSent\"\t\"Subject\"\t\"MessageID\"\t\"OutlookFolder\"\t\"Filename\"\t\"FileType\"\t"
                    "\"AttCount\"\t\"AttSaved\"\t\"DateExported\"\t\"TimeExported\"");
  // Items from the last to the first: "Html inline" is record 1.
  const QStringList first = LogFields(eml[1]);
  ASSERT_EQ(first.size(), 16);
  // 1731000000 is 2024-11-07 17:20:00 UTC, which gives the date field 20241107 and the time field
  // 172000.
  EXPECT_EQ(first.mid(0, 8), (QStringList{"1", "Ann Alder", "ann@example.org", "Recipient", "rcpt@example.org",
                                          "20241107", "172000", "Html inline"}));
  EXPECT_EQ(first[10], Export() + "/Html inline.eml");
  // AttCount and AttSaved are both 1 because x.pdf is counted and the hidden inline logo is not.
  EXPECT_EQ(first.mid(11, 3), (QStringList{"3", "1", "1"}));
  const QStringList second = LogFields(eml[2]);
  EXPECT_EQ(second[7], "With \"atts\"");
  // In the raw line each quote inside a field is doubled; LogFields undoes that.
  EXPECT_TRUE(eml[2].contains("\"With \"\"atts\"\"\"")) << eml[2].toStdString();
  EXPECT_EQ(second.mid(12, 2), (QStringList{"2", "2"}));
  // The subfolder is processed after Inbox, so its mail is the last record; field 9 holds the
  // folder path.
  EXPECT_EQ(LogFields(eml[4])[9], FolderPath("Inbox\\Sub"));

  const QStringList att = LogLines(ReadFile(logs + "/Att-u.log"), bom);
  EXPECT_TRUE(bom);
  // The header line and one record for each saved attachment.
  ASSERT_EQ(att.size(), 4);
  EXPECT_EQ(att[0], "\"ID\"\t\"Filename\"\t\"MessageID\"");
  // An attachment record carries its e-mail's record ID, and x.pdf belongs to record 1.
  EXPECT_EQ(LogFields(att[1]).mid(0, 2), (QStringList{"1", Export() + "/_Attachments/x.pdf"}));
  // Saving order is the attachment order: report.pdf before data.bin.
  EXPECT_EQ(LogFields(att[2]).mid(0, 2), (QStringList{"2", Export() + "/_Attachments/report.pdf"}));
  EXPECT_EQ(LogFields(att[3]).mid(0, 2), (QStringList{"2", Export() + "/_Attachments/data.bin"}));
  // The MessageID column ties each attachment record to the MessageID of its e-mail's record.
  EXPECT_EQ(LogFields(att[2])[2], second[8]);
  // ID-u.log holds the last record ID given out, 4, ended by CR LF.
  EXPECT_EQ(ReadFile(logs + "/ID-u.log"), QByteArray("4\r\n"));
}

TEST_P(TwkbatBothStores, AttachmentExportReplacesAttachmentsByLinks) {
  // This snapshot is taken before the run so the file of the untouched mail can be compared
  // afterwards.
  const QJsonObject before = ReadStore();
  BuildJob(FolderJob("Inbox", false,
                     {{"ExportAtts", true},
                      {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export()},
                                                        {"SubFolderMask", "[EYYYY]\\[FE]"},
                                                        {"ShortcutMode", "smTWK"}}}}));
  // The watch is set up before the run so that it sees every save the run makes in tmp/.
  TTmpCreations saves(Store() + "/INBOX");
  const TRunResult r = RunJob();
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData();
  EXPECT_EQ(Report(r), (QStringList{"", "Folders inspected: 1", "Items inspected: 3", "Emails processed: 3", "",
                                    "Attachments saved: 3", "Attachments replaced with links: 3",
                                    "Affected emails: 2", ""}));
  // One save per affected e-mail, although one of them lost two attachments.
  EXPECT_EQ(saves.Count(), 2);
  // [EYYYY] is the year of the e-mail's date: 1700086400 falls in 2023, and 1731000000 in 2024.
  EXPECT_EQ(Files(Export()), (QStringList{"2023/data.bin", "2023/report.pdf", "2024/x.pdf"}));
  EXPECT_EQ(ReadFile(Export() + "/2023/data.bin"), AttBytes(3000, 2));

  const QJsonArray inbox = ReadStore()["INBOX"].toArray();
  ASSERT_EQ(inbox.size(), 3);
  // Each saved attachment became a link named after it, holding its path.
  QMap<QString, QJsonObject> links;
  for (const QJsonValue& m : inbox)
    for (const QJsonValue& a : m["atts"].toArray()) links[a["name"].toString()] = a.toObject();
  // QMap keys come sorted. Each link name is the attachment's name with its dot turned into a
  // dash, followed by .twk.
  EXPECT_EQ(links.keys(), (QStringList{"data-bin.twk", "report-pdf.twk", "x-pdf.twk"}));
  // Only two of the three links are checked byte for byte.
  for (const auto& [name, target] : {std::pair{"report-pdf.twk", "/2023/report.pdf"}, {"x-pdf.twk", "/2024/x.pdf"}}) {
    const QString path = Export() + QLatin1String(target);
    QByteArray expected("\xFF\xFE", 2);
    const QString text = "TWK\r\n" + path + "\r\n";
    expected += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // The size is the UTF-16 byte count: BOM 2, "TWK" 6, CR LF 4, the path at 2 bytes per unit,
    // and CR LF 4. A 20-unit path gives 2+6+4+40+4 = 56.
    EXPECT_EQ(links[name]["size"].toInt(), 2 + 6 + 4 + 2 * path.size() + 4);
    EXPECT_EQ(links[name][kAttHash].toString(),
              QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex());
    // Beside the link, the name the attachment had (for the re-import).
    EXPECT_EQ(links[name]["original"].toString(), QFileInfo(path).fileName());
  }
  // The plain mail was not rewritten; the link folder is private and empty.
  EXPECT_EQ(inbox[0]["file"], before["INBOX"].toArray()[0].toObject()["file"]);
  const QFileInfo linker(User.Home() + "/runtime/TWKlinker");
  EXPECT_TRUE(linker.isDir());
  // The folder is private when none of the group or other read and write bits are set.
  EXPECT_EQ(int(linker.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)), 0);
  EXPECT_TRUE(Files(linker.filePath()).isEmpty());

  // A second run neither saves the links again nor counts them.
  const TRunResult again = RunJob();
  // Index 5 is the first counter after the blank line that follows the general counts.
  EXPECT_EQ(Report(again)[5], "Attachments saved: 0");
  EXPECT_EQ(Files(Export()).size(), 3);
}

TEST_P(TwkbatBothStores, CopyByYearAndMoveBySender) {
  BuildJob(FolderJob("Inbox", false,
                     {{"CopyEmails", true},
                      {"JobDef_Copy", [&] {
                         // The lambda is needed because the folder reference and the mask go into
                         // one object.
                         QJsonObject c = FolderRef("Archive");
                         c["SubFolderMask"] = "[EYYYY]";
                         return c;
                       }()},
                      {"MoveEmails", true},
                      {"JobDef_Move", [&] {
                         QJsonObject m = FolderRef("Inbox\\Sub");
                         m["SubFolderMask"] = "[SN]";
                         return m;
                       }()}}));
  const TRunResult r = RunJob();
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData();
  // Each of the 3 Inbox mails is both copied and then moved.
  EXPECT_EQ(Report(r), (QStringList{"", "Folders inspected: 1", "Items inspected: 3", "Emails processed: 3", "",
                                    "Emails copied: 3", "", "Emails moved: 3", ""}));
  const QJsonObject store = ReadStore();
  auto subjects = [&](const QString& dir) {
    QStringList s;
    for (const QJsonValue& m : store[dir].toArray()) s << m["subject"].toString();
    s.sort();
    return s;
  };
  // Archive is split by the year of each e-mail's date.
  EXPECT_EQ(subjects("Archive/2023"), (QStringList{"Plain one", "With \"atts\""}));
  EXPECT_EQ(subjects("Archive/2024"), (QStringList{"Html inline"}));
  // The move mask [SN] makes one folder per sender name under INBOX/Sub.
  EXPECT_EQ(subjects("INBOX/Sub/Ann Alder"), (QStringList{"Html inline", "Plain one"}));
  EXPECT_EQ(subjects("INBOX/Sub/Bob Birch"), (QStringList{"With \"atts\""}));
  // The job covers Inbox only, so the mail already in Sub stays where it is.
  EXPECT_EQ(subjects("INBOX/Sub"), (QStringList{"In sub"}));
  EXPECT_TRUE(subjects("INBOX").isEmpty());
  // The copies keep the attachments byte for byte.
  const QJsonArray copies = store["Archive/2023"].toArray();
  for (const QJsonValue& m : copies)
    if (m["subject"] == "With \"atts\"") {
      // Bob Birch's folder holds only this mail, so its first attachment's hash must match the
      // copy's.
      EXPECT_EQ(m["atts"][0][kAttHash], store["INBOX/Sub/Bob Birch"][0]["atts"][0][kAttHash]);
    }
}

TEST_F(TwkbatE2E, ProgressLinesCountDownPerFolderSubfoldersLastToFirst) {
  // Empty objects are enough here: this test counts messages and does not read their content.
  WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}}},
                         {"Inbox/A", QJsonArray{QJsonObject{}, QJsonObject{}}},
                         {"Inbox/B", QJsonArray{QJsonObject{}}},
                         {"Inbox/B/C", QJsonArray{QJsonObject{}}},
                         {"Archive", QJsonArray{}}});
  BuildJob(FolderJob("Inbox", true, {{"CopyEmails", true}, {"JobDef_Copy", FolderRef("Archive")}}));
  // The run has no /quiet, so the progress lines are printed.
  const TRunResult r = RunBat({Job(), "/NoPrompt"});
  EXPECT_EQ(r.ExitCode, 0);
  const QStringList report = Report(r);
  // Each folder counts down from its size. B comes before A, and C follows its parent B before A
  // is reached.
  EXPECT_EQ(report.mid(0, 7), (QStringList{"Inbox - 3/3 - please wait...", "Inbox - 2/3 - please wait...",
                                           "Inbox - 1/3 - please wait...", "B - 1/1 - please wait...",
                                           "C - 1/1 - please wait...", "A - 2/2 - please wait...",
                                           "A - 1/2 - please wait..."}));
  EXPECT_EQ(report.mid(7), (QStringList{"", "Folders inspected: 4", "Items inspected: 7", "Emails processed: 7", "",
                                        "Emails copied: 7", ""}));
}

// The frame of the console report, the exit codes, and what a newcomer
// types first: the help, and a job's JSON instead of a job file.
TEST_F(TwkbatE2E, CommandLineErrorsAndExitCodes) {
  BuildJob(FolderJob("Inbox", false, {{"CopyEmails", true}, {"JobDef_Copy", FolderRef("Archive")}}));
  // The content is not a job file and is shorter than one, so loading ends in the damaged-file
  // error.
  Scratch.Write("damaged.twc", "NOTAJOB!garbage");
  const QString damaged = Scratch.File("damaged.twc");
  // JSON with leading blank space still earns the hint that names twk run.
  Scratch.Write("job.json", "\n  {\"ExportEmails\": true}\n");
  const QString json = Scratch.File("job.json");
  const QString usage = "Usage: TWKBAT.EXE TWK-def-file [/quiet] [/noprompt]";
  struct TCase {
    QStringList Args;
    int Exit;
    // Frame means the start and end lines are printed. Usage errors print neither.
    bool Frame;  // start and end line printed
    QString Error;
    QStringList Hint;  // after the error line
  } cases[] = {
      {{}, 1, false, usage, {}},
      {{Job(), "/noprompt", "/bogus"}, 1, false, usage, {}},
      {{damaged, "/quiet"}, 1, true, "Unexpected end of file - file damaged: " + damaged, {}},
      {{json, "/noprompt"}, 1, true, "Unexpected end of file - file damaged: " + json,
       {json + " is a job's JSON; run it with: twk run " + json}},
      {{Job(), "/QUIET", "/noPrompt", "/quiet"}, 0, true, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    // No terminal, no input: the wait for Enter ends at end of input.
    const TRunResult r = RunBat(c.Args);
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Stdout.constData() << r.Stderr.constData();
    const QStringList lines = Lines(r.Stdout);
    // Errors go to stderr only; stdout never carries an error line.
    EXPECT_FALSE(r.Stdout.contains(" Error: ")) << r.Stdout.constData();
    if (c.Error.isEmpty()) {
      EXPECT_TRUE(r.Stderr.isEmpty()) << r.Stderr.constData();
      continue;
    }
    const QStringList errors = ErrorLines(r);
    EXPECT_TRUE(errors.first().endsWith(" Error: " + c.Error)) << r.Stderr.constData();
    EXPECT_EQ(errors.mid(1), c.Hint);
    // A framed error prints exactly the start and end lines on stdout, and nothing else.
    EXPECT_EQ(lines.size(), c.Frame ? 2 : 0) << r.Stdout.constData();
    if (c.Frame) {
      EXPECT_TRUE(lines[1].contains(" End TWKbat " + c.Args.first()));
    }
  }
  // "/quiet" alone is the job file's name: the file system's error.
  const TRunResult quietName = RunBat({"/quiet"});
  EXPECT_EQ(quietName.ExitCode, 1);
  EXPECT_TRUE(Lines(quietName.Stdout).first().endsWith(" Start TWKbat /quiet"));
  EXPECT_TRUE(quietName.Stdout.contains("/quiet")) << quietName.Stdout.constData();
  // The help alone: the usage and what the switches do, no run, no wait.
  for (const char* help : {"--help", "-h"}) {
    // Both spellings of help exit 0, print nothing on stderr, and do not wait for Enter.
    const TRunResult r = RunBat({help});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Stdout.startsWith(usage.toUtf8() + "\n")) << r.Stdout.constData();
    EXPECT_TRUE(r.Stdout.contains("/noprompt  ")) << r.Stdout.constData();
    EXPECT_TRUE(r.Stdout.contains("twk run JOB.json")) << r.Stdout.constData();
    EXPECT_TRUE(r.Stderr.isEmpty()) << r.Stderr.constData();
  }
}

TEST_F(TwkbatE2E, ErrorsFromTheRunPrintListsThenEndThenError) {
  struct TCase {
    QJsonObject Job;
    QString Error;
    // When true, the zero counters are printed before the error.
    bool Lists;  // the (empty) error list and the zero counters come first
  } cases[] = {
      {FolderJob("Inbox", false, {{"SourceFilter", QJsonObject{{"ProcessFolder", false}}}}),
       "In the definition-file you must specify an Outlook-folder, not the selected emails.", false},
      {FolderJob("Inbox", false,
                 {{"SourceFilter", QJsonObject{{"ProcessFolder", true}, {"FolderEntryID", "00AA"},
                                               {"FolderStoreID", FolderRef("Inbox")["FolderStoreID"]}}},
                  {"CopyEmails", true},
                  {"JobDef_Copy", FolderRef("Archive")}}),
       "Specified Outlook source folder not found", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error.toStdString());
    BuildJob(c.Job);
    const TRunResult r = RunBat({Job(), "/noprompt"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(ErrorLines(r).first().endsWith(" Error: " + c.Error)) << r.Stderr.constData();
    const QStringList zero{"", "Folders inspected: 0", "Items inspected: 0", "Emails processed: 0", "",
                           "Emails copied: 0", ""};
    // The first case fails before any processing, so no report lines are printed.
    EXPECT_EQ(Report(r), c.Lists ? zero : QStringList());
  }
}

}  // namespace
