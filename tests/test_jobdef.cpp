// Job definitions: defaults, the job file in versions 50, 52 and 55 (files
// from the independent writer tests/tools/twcwriter.py), damaged files, the
// safe replacement of an existing file, and the JSON form.
#include "core/BufferedReadFile.h"
#include "core/EmailFormats.h"
#include "core/JobDef.h"
#include "core/JobDefJson.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A job file written by the independent writer for the JSON given.
QString PythonWritten(const TScratchDir& dir, const char* kind, int version, const QByteArray& json,
                      const QString& codePage = QString()) {
  // The input is always in.json and the output name holds only kind and version, so each call
  // overwrites the input of the previous one, and calls with the same kind and version overwrite
  // the same output, e.g. py-job-55.bin.
  const QString in = dir.File(QStringLiteral("in.json"));
  dir.Write(QStringLiteral("in.json"), json);
  const QString out = dir.File(QStringLiteral("py-%1-%2.bin").arg(QString::fromLatin1(kind)).arg(version));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The variable is added only for a non-empty code page; otherwise the writer inherits whatever
  // the test process's environment holds at the time of the call.
  if (!codePage.isEmpty()) env.insert(QStringLiteral("TWK_ANSI_CODEPAGE"), codePage);
  // The writer gets kind, version, input and output path in that order; a non-zero exit only
  // records a failure, so the path is still returned and the caller then reads whatever file is
  // there.
  const TRunResult r = RunProgram(DebianPython(), {TestToolPath(QStringLiteral("twcwriter.py")), QString::fromLatin1(kind),
                                                   QString::number(version), in, out}, {}, env);
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  return out;
}

// Every member differs from its Clear default (checked in
// EveryMemberSurvivesTheFileAndJson).
TJobDef_Manual FullJob() {
  // A freshly constructed job is empty rather than defaulted (see
  // CreateIsEmptyAndClearSetsTheDefaults), so Clear first gives the defaults that every setter
  // below then changes.
  TJobDef_Manual job;
  job.Clear();
  job.SourceFilter().SetProcessFolder(true);
  job.SourceFilter().SetFolderEntryID(QStringLiteral("00000000ABCDEF"));
  job.SourceFilter().SetFolderStoreID(QStringLiteral("0000STORE"));
  job.SourceFilter().SetInclSubFolders(true);
  job.SetUseEmailFilter(true);
  // Two equal masks: a reader or writer that dropped duplicates would change the list's size,
  // which AssignIsADeepCopy checks as 2.
  job.EmailFilter1().SetSenderIncludeList({QStringLiteral("*@example.org"), QStringLiteral("*@example.org")});
  job.EmailFilter1().SetSenderExcludeList({QStringLiteral("boss@*")});
  // The empty string inside the list must survive as an element of its own.
  job.EmailFilter1().SetRecipientIncludeList({QString::fromUtf8("J\xC3\xBCrgen*"), QString()});
  job.EmailFilter1().SetRecipientExcludeList({QStringLiteral("list-*@*")});
  job.EmailFilter1().SetSubjectIncludeList({QStringLiteral("*invoice*")});
  job.EmailFilter1().SetSubjectExcludeList({QStringLiteral("*[SPAM]*")});
  job.EmailFilter1().SetAttIncludeList({QStringLiteral("*.pdf"), QStringLiteral("*.docx")});
  job.EmailFilter1().SetAttExcludeList({QStringLiteral("*.ics")});
  // Both the mode and the day count are set, so each differs from its Clear default even though
  // only one applies to the mode chosen.
  job.EmailFilter2().SetDateMode(dmFromTo);
  job.EmailFilter2().SetDays(30);
  // Fractional values carry a time of day in the dates stored as days, so a reader that kept only
  // whole days would lose them.
  job.EmailFilter2().SetFromDate(45000.25);
  job.EmailFilter2().SetToDate(45100.75);
  job.SetExportEmails(true);
  job.JobDef_ExportEmails().SetEmailFormat(efMSGunicode);
  job.JobDef_ExportEmails().SetDestFolder(QString::fromUtf8("/srv/Ablage/\xC3\x84rger"));
  job.JobDef_ExportEmails().SetSubFolderMask(QStringLiteral("[EYYYY]\\[B]"));
  job.JobDef_ExportEmails().SetExistMode(emOverwrite);
  job.JobDef_ExportEmails().SetAttsAlso(true);
  job.JobDef_ExportEmails().SetLogExport(true);
  job.JobDef_ExportEmails().SetLogFolder(QStringLiteral("/srv/logs"));
  job.JobDef_ExportEmails().SetPrefixSubject(true);
  job.JobDef_ExportEmails().SetSubjectPrefix(QStringLiteral("[saved] "));
  job.SetExportAtts(true);
  job.JobDef_ExportAtts().SetAttIncludeList({QStringLiteral("*.pdf")});
  job.JobDef_ExportAtts().SetAttExcludeList({QStringLiteral("*.p7s")});
  job.JobDef_ExportAtts().SetCheckAttSize(true);
  job.JobDef_ExportAtts().SetAttMinSizeKB(512);
  job.JobDef_ExportAtts().SetHiddenAlso(true);
  job.JobDef_ExportAtts().SetRecurseMsg(true);
  job.JobDef_ExportAtts().SetDestFolder(QStringLiteral("/srv/atts"));
  job.JobDef_ExportAtts().SetSubFolderMask(QStringLiteral("[EYYYY]\\[FE]"));
  job.JobDef_ExportAtts().SetExistMode(emOverwrite);
  job.JobDef_ExportAtts().SetShortcutMode(smTWK);
  job.SetCopyEmails(true);
  job.JobDef_Copy().SetFolderEntryID(QStringLiteral("COPYID"));
  job.JobDef_Copy().SetFolderStoreID(QStringLiteral("COPYSTORE"));
  job.JobDef_Copy().SetSubFolderMask(QStringLiteral("[EYYYY]"));
  job.SetMoveEmails(true);
  job.JobDef_Move().SetFolderEntryID(QStringLiteral("MOVEID"));
  job.JobDef_Move().SetFolderStoreID(QStringLiteral("MOVESTORE"));
  job.JobDef_Move().SetSubFolderMask(QStringLiteral("[SN]"));
  return job;
}

// An inbox task with every member changed: the export parts of FullJob.
TJobDef_Inbox FullTask() {
  // The task takes its two export parts from FullJob, so any member FullJob changes there is also
  // changed in the task.
  const TJobDef_Manual job = FullJob();
  TJobDef_Inbox task;
  task.Clear();
  task.InboxFilter().SetSenderMasks(QStringLiteral("*@a.org;*@b.org"));
  task.InboxFilter().SetRecipientMasks(QStringLiteral("me@*"));
  task.InboxFilter().SetSubjectMask(QStringLiteral("Invoice*"));
  task.InboxFilter().SetAttNameMasks(QStringLiteral("*.pdf"));
  task.SetExportEmails(true);
  task.JobDef_ExportEmails() = job.JobDef_ExportEmails();
  task.SetExportAtts(true);
  task.JobDef_ExportAtts() = job.JobDef_ExportAtts();
  return task;
}

// The members (as paths) with the same value in two JSON objects.
QStringList SamePaths(const QJsonObject& a, const QJsonObject& b, const QString& path) {
  QStringList same;
  for (auto it = a.begin(); it != a.end(); ++it) {
    const QString name = path + it.key();
    // Nested objects are walked with a dotted prefix; a member missing from b gives an empty
    // object, so its children are compared against undefined values. Members only in b are never
    // visited.
    if (it->isObject())
      same << SamePaths(it->toObject(), b[it.key()].toObject(), name + QLatin1Char('.'));
    else if (*it == b[it.key()])
      same << name;
  }
  return same;
}

std::string SameMembers(const QJsonObject& a, const QJsonObject& b) {
  // An empty result means no member kept the same value in both objects; otherwise, e.g.,
  // "Version, EmailFilter2.Days".
  return SamePaths(a, b, QString()).join(QStringLiteral(", ")).toStdString();
}

// Unparsable input yields a null document, whose object is empty; no error is reported here.
QJsonObject Object(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

void ExpectDamaged(const std::function<void()>& load, const QString& path, const char* what) {
  try {
    load();
    ADD_FAILURE() << what << ": loaded";
  } catch (const EUnexpectedEOFError& e) {
    // Only EUnexpectedEOFError is caught: any other exception leaves the test and fails it, and a
    // load that returns is recorded as a failure.
    EXPECT_EQ(e.Message(), QStringLiteral("Unexpected end of file - file damaged: ") + path) << what;
  }
}

}  // namespace

TEST(JobDef, CreateIsEmptyAndClearSetsTheDefaults) {
  TJobDef_Manual fresh;
  // Without Clear a job starts with efTXT and empty masks, which differ from the defaults Clear
  // sets below.
  EXPECT_EQ(fresh.JobDef_ExportEmails().EmailFormat(), efTXT);
  EXPECT_TRUE(fresh.JobDef_ExportEmails().SubFolderMask().isEmpty());
  EXPECT_TRUE(fresh.JobDef_ExportAtts().SubFolderMask().isEmpty());
  EXPECT_TRUE(fresh.JobDef_Copy().SubFolderMask().isEmpty());

  TJobDef_Manual job = FullJob();
  job.Clear();
  EXPECT_EQ(job.JobDef_ExportEmails().EmailFormat(), efEML);
  // Each doubled backslash in the source is one character, so the stored mask is [OR]\[BX50].
  EXPECT_EQ(job.JobDef_ExportEmails().SubFolderMask(), QStringLiteral("[OR]\\[BX50]"));
  EXPECT_EQ(job.JobDef_ExportAtts().SubFolderMask(), QStringLiteral("[OR]\\[FE]"));
  EXPECT_EQ(job.JobDef_Copy().SubFolderMask(), QStringLiteral("[OR]"));
  EXPECT_EQ(job.JobDef_Move().SubFolderMask(), QStringLiteral("[OR]"));
  // Clear turns off all five switches, whatever FullJob had set.
  EXPECT_FALSE(job.ExportEmails() || job.ExportAtts() || job.CopyEmails() || job.MoveEmails() || job.UseEmailFilter());
  EXPECT_TRUE(job.EmailFilter1().SenderIncludeList().isEmpty());
  EXPECT_EQ(job.EmailFilter2().DateMode(), dmAny);
  EXPECT_FALSE(job.SourceFilter().ProcessFolder());
}

TEST(JobDef, AssignIsADeepCopy) {
  const TJobDef_Manual original = FullJob();
  TJobDef_Manual copy;
  // Changing the copy afterwards must leave the original alone, showing that the lists and
  // sub-objects are not shared.
  copy.Assign(original);
  EXPECT_EQ(copy, original);
  copy.EmailFilter1().SetSenderIncludeList({QStringLiteral("changed")});
  copy.JobDef_Move().SetSubFolderMask(QStringLiteral("x"));
  EXPECT_EQ(original.EmailFilter1().SenderIncludeList().size(), 2);
  EXPECT_EQ(original.JobDef_Move().SubFolderMask(), QStringLiteral("[SN]"));
}

TEST(JobDef, SaveAndLoadKeepEveryField) {
  TScratchDir dir;
  TJobDef_Manual job = FullJob();
  // An ordinal with no named format is written and read back unchanged.
  job.JobDef_ExportEmails().SetEmailFormat(static_cast<TEmailFormat>(9));  // manipulated ordinal survives
  const QString path = dir.File(QStringLiteral("job.twc"));
  job.SaveToFile(path);
  TJobDef_Manual back;
  // LoadFromFile returns the magic it found, and SaveToFile writes the version 55 magic.
  EXPECT_EQ(back.LoadFromFile(path), kJobMagic55);
  EXPECT_EQ(back, job);
  // Saving over an existing file replaces it.
  TJobDef_Manual cleared;
  cleared.Clear();
  // The second save is shorter than the first, so equality after loading shows that nothing of the
  // earlier, longer file is left behind.
  cleared.SaveToFile(path);
  EXPECT_EQ(back.LoadFromFile(path), kJobMagic55);
  EXPECT_EQ(back, cleared);
}

TEST(JobDef, SavedBytesMatchTheIndependentWriter) {
  TScratchDir dir;
  const TJobDef_Manual job = FullJob();
  const QString ours = dir.File(QStringLiteral("ours.twc"));
  job.SaveToFile(ours);
  // Comparing hex strings makes a mismatch readable in the failure output.
  const QString theirs = PythonWritten(dir, "job", 55, JobDefToJson(job, kJobMagic55));
  EXPECT_EQ(dir.Read(QStringLiteral("ours.twc")).toHex(), dir.Read(QFileInfo(theirs).fileName()).toHex());
}

TEST(JobDef, OldVersionsLoadWithTheirRules) {
  TScratchDir dir;
  struct Case {
    int Version;
    const char* Mask;  // attachment mask as stored
    const char* Want;  // as loaded
  };
  // For version 50 the loader trims the right end, drops a single trailing backslash, and appends
  // \[FE]: "[OR] \t" becomes "[OR]\[FE]" and "" becomes "\[FE]". Versions 52 and 55 keep the mask
  // as stored.
  const Case cases[] = {
      {55, "[OR]", "[OR]"},
      {52, "[OR]", "[OR]"},
      {50, "[OR]", "[OR]\\[FE]"},
      {50, "[OR]\\", "[OR]\\[FE]"},   // no second backslash
      {50, "[OR] \t", "[OR]\\[FE]"},  // trimmed at the right end first
      {50, "", "\\[FE]"},
      {50, " [SN]", " [SN]\\[FE]"},   // the left end stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    SCOPED_TRACE(c.Mask);
    // Only the attachment mask and a few e-mail members are given; every other member takes what
    // the writer writes when a member is left out.
    const QJsonObject atts{{QStringLiteral("SubFolderMask"), QString::fromUtf8(c.Mask)}};
    // A non-ASCII folder checks that such text reads back in all three versions.
    const QJsonObject emails{{QStringLiteral("DestFolder"), QString::fromUtf8("C:\\Ablage\\Gr\xC3\xBC\xC3\x9F" "e")},
                             {QStringLiteral("PrefixSubject"), true},
                             {QStringLiteral("SubjectPrefix"), QStringLiteral("x")}};
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("ExportAtts"), true},
                                                      {QStringLiteral("JobDef_ExportAtts"), atts},
                                                      {QStringLiteral("JobDef_ExportEmails"), emails}})
                                .toJson();
    TJobDef_Manual job;
    // The writer's output has the same name for each version, so each case overwrites the file of
    // an earlier case with that version.
    job.LoadFromFile(PythonWritten(dir, "job", c.Version, json));
    EXPECT_EQ(job.JobDef_ExportAtts().SubFolderMask(), QString::fromUtf8(c.Want));
    EXPECT_TRUE(job.ExportAtts());
    EXPECT_EQ(job.JobDef_ExportEmails().DestFolder(), QString::fromUtf8("C:\\Ablage\\Gr\xC3\xBC\xC3\x9F" "e"));
    // Versions before 55 have no subject prefix: the defaults.
    EXPECT_EQ(job.JobDef_ExportEmails().PrefixSubject(), c.Version == 55);
    // The prefix is expected only for version 55; older files load with an empty prefix and the
    // switch off.
    EXPECT_EQ(job.JobDef_ExportEmails().SubjectPrefix(), c.Version == 55 ? QStringLiteral("x") : QString());
  }
}

// The values Tarnwick on Windows does not know ("newer than", "leave what
// was exported") are named in JSON and stored as their ordinals in the
// members' places, where this system reads them back.
TEST(JobDef, ValuesOfThisSystemOnlyGoThroughJsonAndTheFile) {
  TScratchDir dir;
  struct TCase {
    const char* Name;
    std::function<void(TJobDef_Manual&)> Set;
    const char* Json;
  } cases[] = {
      {"newer than", [](TJobDef_Manual& j) { j.EmailFilter2().SetDateMode(dmNewerThan); }, "\"DateMode\": \"dmNewerThan\""},
      {"e-mails: leave what was exported",
       [](TJobDef_Manual& j) { j.JobDef_ExportEmails().SetExistMode(emKeep); }, "\"ExistMode\": \"emKeep\""},
      {"attachments: leave what was exported",
       [](TJobDef_Manual& j) { j.JobDef_ExportAtts().SetExistMode(emKeep); }, "\"ExistMode\": \"emKeep\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJobDef_Manual job = FullJob();
    // Sets the one member to a value known only to this system, on top of a job where every other
    // member is changed.
    c.Set(job);
    const QByteArray json = JobDefToJson(job, kJobMagic55);
    // JSON must carry the value by its name, not as a number.
    EXPECT_TRUE(json.contains(c.Json)) << json.constData();
    // Reading the JSON back must yield the value itself.
    EXPECT_EQ(JobDefFromJson(json, QStringLiteral("t.json")), job);
    const QString ours = dir.File(QStringLiteral("ours.twc"));
    job.SaveToFile(ours);
    TJobDef_Manual back;
    back.LoadFromFile(ours);
    EXPECT_EQ(back, job);
    // The independent writer, given that JSON, must produce the same bytes, so the ordinal is
    // stored exactly in the member's usual place.
    const QString theirs = PythonWritten(dir, "job", 55, json);
    EXPECT_EQ(dir.Read(QStringLiteral("ours.twc")).toHex(), dir.Read(QFileInfo(theirs).fileName()).toHex());
  }
}

// A member that a reader or a writer of the job file or of JSON left out
// would come back as its default: the fixtures change every member, FullJob
// goes both ways in SaveAndLoadKeepEveryField and DumpAndBuildRoundTrip, an
// inbox task here.
TEST(JobDef, EveryMemberSurvivesTheFileAndJson) {
  TScratchDir dir;
  TJobDefList_Inbox list;
  list.SetActive(true);
  list.Insert(0, FullTask());
  TJobDef_Manual clearedJob;
  clearedJob.Clear();
  TJobDef_Inbox clearedTask;
  clearedTask.Clear();
  TJobDefList_Inbox clearedList;
  clearedList.Insert(0, clearedTask);
  // Both dumps use the same version, so "Version" is the only member expected to match; any other
  // name in the result is a member FullJob left at its default, or one a writer left out.
  EXPECT_EQ(SameMembers(Object(JobDefToJson(FullJob(), kJobMagic55)), Object(JobDefToJson(clearedJob, kJobMagic55))),
            "Version");
  // The tasks' objects hold no Version member, so no member at all may match.
  EXPECT_EQ(SameMembers(Object(InboxListToJson(list, kJobMagic55))[QStringLiteral("Tasks")][0].toObject(),
                        Object(InboxListToJson(clearedList, kJobMagic55))[QStringLiteral("Tasks")][0].toObject()),
            "");

  // The binary inbox file must round-trip the task too, not only JSON.
  list.SaveToFile(dir.File(QStringLiteral("inbox.twx")));
  TJobDefList_Inbox listBack;
  listBack.LoadFromFile(dir.File(QStringLiteral("inbox.twx")));
  EXPECT_EQ(listBack, list);
  EXPECT_EQ(InboxListFromJson(InboxListToJson(list, kJobMagic55), QStringLiteral("t.json")), list);
}

TEST(JobDef, AnsiTextsFollowTheCodePage) {
  TScratchDir dir;
  struct Case {
    const char* CodePage;  // of the writing machine and of ours
    const char* Text;
  };
  // One case has no code page set and one sets code page 1251; the same code page is given to the
  // writer and to our reader.
  const Case cases[] = {
      {"", "D:\\Post\\M\xC3\xBCller \xE2\x82\xAC"},
      {"1251", "D:\\\xD0\x9F\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CodePage);
    const QString text = QString::fromUtf8(c.Text);
    const QJsonObject copy{{QStringLiteral("FolderEntryID"), text}};
    const QJsonArray list{text, QStringLiteral("plain")};
    const QJsonObject filter{{QStringLiteral("SubjectIncludeList"), list}};
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("JobDef_Copy"), copy}, {QStringLiteral("EmailFilter1"), filter}}).toJson();
    // Version 52 stores these texts in the code page of the writing machine, which the writer
    // takes from the variable passed here.
    const QString path = PythonWritten(dir, "job", 52, json, QString::fromLatin1(c.CodePage));
    // Our reader takes the code page from the same variable, so it is set to match the writer, or
    // removed to leave the reader its default.
    if (*c.CodePage)
      qputenv("TWK_ANSI_CODEPAGE", c.CodePage);
    else
      qunsetenv("TWK_ANSI_CODEPAGE");
    TJobDef_Manual job;
    EXPECT_EQ(job.LoadFromFile(path), kJobMagic52);
    // It is removed right after the load, so the next case's writer, which copies the environment,
    // and later tests do not see it.
    qunsetenv("TWK_ANSI_CODEPAGE");
    EXPECT_EQ(job.JobDef_Copy().FolderEntryID(), text);
    EXPECT_EQ(job.EmailFilter1().SubjectIncludeList(), (QStringList{text, QStringLiteral("plain")}));
  }
}

TEST(JobDef, DamagedAndForeignFilesAreRejected) {
  TScratchDir dir;
  const QString good = dir.File(QStringLiteral("good.twc"));
  FullJob().SaveToFile(good);
  const QByteArray bytes = dir.Read(QStringLiteral("good.twc"));
  struct Case {
    const char* Name;
    QByteArray Bytes;
  };
  // Every kind of damage, a wrong magic or a foreign file included, must be reported as an
  // unexpected end of file naming the path. The magic cases swap only the first 12 bytes and keep
  // the rest of a good file.
  const Case cases[] = {
      {"empty", {}},
      {"lower-case magic", QByteArray("\x08\0\0\0twkoad55", 12) + bytes.mid(12)},
      {"unknown version", QByteArray("\x08\0\0\0TWKOAD56", 12) + bytes.mid(12)},
      {"foreign file", "<html><body>not a job</body></html>"},
      {"cut inside the move task's mask", bytes.left(bytes.size() - 2)},
      {"cut after the magic", bytes.left(12)},
  };
  // The same path is rewritten for each case, and a fresh job loads it.
  for (const Case& c : cases) {
    dir.Write(QStringLiteral("bad.twc"), c.Bytes);
    const QString path = dir.File(QStringLiteral("bad.twc"));
    TJobDef_Manual job;
    ExpectDamaged([&] { job.LoadFromFile(path); }, path, c.Name);
  }
  // Bytes after the last item are ignored.
  dir.Write(QStringLiteral("long.twc"), bytes + "trailing");
  // Loading stops after the last member, so the appended bytes do not change the result.
  TJobDef_Manual job;
  job.LoadFromFile(dir.File(QStringLiteral("long.twc")));
  EXPECT_EQ(job, FullJob());
}

// A save that fails half-way (here: the file-size limit, a real EFBIG from
// the kernel in a child process) keeps the old file and leaves nothing else.
TEST(JobDef, FailedSaveKeepsTheOldFile) {
  struct Case {
    const char* Name;
    std::function<void(const QString&)> SaveSmall, SaveBig;
    std::function<void(const QString&)> Load;
  };
  TJobDef_Manual big = FullJob();
  // A 40000-character folder makes the saved file exceed the 8192-byte limit the child sets below.
  big.JobDef_ExportEmails().SetDestFolder(QString(40000, QLatin1Char('d')));
  TJobDefList_Inbox bigList;
  TJobDef_Inbox task;
  task.Clear();
  // The long subject mask does the same for the inbox file.
  task.InboxFilter().SetSubjectMask(QString(40000, QLatin1Char('s')));
  bigList.Insert(0, task);
  const Case cases[] = {
      {"job file", [](const QString& p) { FullJob().SaveToFile(p); }, [&](const QString& p) { big.SaveToFile(p); },
       [](const QString& p) {
         TJobDef_Manual j;
         j.LoadFromFile(p);
         EXPECT_EQ(j, FullJob());
       }},
      {"inbox file",
       [](const QString& p) {
         TJobDefList_Inbox l;
         l.SetActive(true);
         l.SaveToFile(p);
       },
       [&](const QString& p) { bigList.SaveToFile(p); },
       [](const QString& p) {
         TJobDefList_Inbox l;
         l.LoadFromFile(p);
         EXPECT_TRUE(l.Active());
         EXPECT_EQ(l.Count(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir dir;
    const QString path = dir.File(QStringLiteral("target"));
    // The first save runs without a limit and gives the old file that the failed save must keep.
    c.SaveSmall(path);
    const QByteArray before = dir.Read(QStringLiteral("target"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The limit and the ignored signal are set only in the forked child, so the test process
    // itself is never limited.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      // Without this, going past the limit would kill the child with SIGXFSZ instead of making the
      // write fail with EFBIG.
      std::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limit are both 8192 bytes.
      const rlimit limit{8192, 8192};
      setrlimit(RLIMIT_FSIZE, &limit);
      // If the save does not throw, "no error" is sent, which then fails the parent's comparison.
      QByteArray message = "no error";
      try {
        c.SaveBig(path);
      } catch (const Exception& e) {
        message = e.what();
      }
      (void)!write(fds[1], message.constData(), size_t(message.size()));
      // _exit skips destructors and exit handlers in the copy of the test process, so the child's
      // test-framework state is never flushed or reported.
      _exit(0);
    }
    close(fds[1]);
    char buf[512] = {};
    // At most 511 bytes are read, leaving the zero that ends buf.
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A failed read counts as an empty message. The expected text is the path followed by the
    // system message for EFBIG.
    EXPECT_EQ(QByteArray(buf, int(std::max<ssize_t>(n, 0))), (path + QStringLiteral(": File too large")).toUtf8());
    EXPECT_EQ(dir.Read(QStringLiteral("target")), before);
    // Hidden files are listed too, so a temporary file left next to the target after the failure
    // would show up here.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("target")});
    // The old file must still load to what the first save wrote.
    c.Load(path);
  }
}

// What Tarnwick for Windows cannot read (a format, a JSON-only member) is
// refused by name by both job files, nothing written; JSON keeps it.
TEST(JobDef, BinaryFilesRefuseWhatWindowsCannotRead) {
  // %1 receives the format's JSON name, e.g. efMBOX.
  const QString formatMessage = QStringLiteral("The e-mail format %1 cannot be saved in a job file of Tarnwick for "
                                               "Windows (.twc, inbox.twx); save the job as JSON instead");
  const struct {
    const char* Name;
    std::function<void(TJobDef_ExportEmails&)> Set;
    QString Message;
    const char* Json;
  } values[] = {
      {"mbox", [](TJobDef_ExportEmails& d) { d.SetEmailFormat(efMBOX); }, formatMessage.arg("efMBOX"),
       "\"EmailFormat\": \"efMBOX\""},
      {"pdf", [](TJobDef_ExportEmails& d) { d.SetEmailFormat(efPDF); }, formatMessage.arg("efPDF"),
       "\"EmailFormat\": \"efPDF\""},
      {"original embedded",
       [](TJobDef_ExportEmails& d) { d.SetEmbedOriginal(true); },
       QStringLiteral("The option JobDef_ExportEmails.EmbedOriginal cannot be saved in a job file of Tarnwick for "
                      "Windows (.twc, inbox.twx); save the job as JSON instead"),
       "\"EmbedOriginal\": true"},
      {"remote images",
       [](TJobDef_ExportEmails& d) {
         // The format is set to efHTM together with the option, so the refusal names the option
         // rather than the format.
         d.SetEmailFormat(efHTM);
         d.SetRemoteImages(true);
       },
       QStringLiteral("The option JobDef_ExportEmails.RemoteImages cannot be saved in a job file of Tarnwick for "
                      "Windows (.twc, inbox.twx); save the job as JSON instead"),
       "\"RemoteImages\": true"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.Name);
    TScratchDir dir;
    TJobDef_Manual job = FullJob();
    // The same change is made to the job and to a second task; the list puts an unchanged FullTask
    // first, so the refusal must also catch a task that is not the first.
    v.Set(job.JobDef_ExportEmails());
    TJobDefList_Inbox list;
    TJobDef_Inbox task = FullTask();
    v.Set(task.JobDef_ExportEmails());
    list.Insert(0, FullTask());
    list.Insert(1, task);
    // The job reports that it does not fit a binary file before any save is tried.
    EXPECT_FALSE(job.FitsBinaryJobFile());
    const struct {
      const char* Name;
      std::function<void(const QString&)> Save;
    } cases[] = {
        {"job file", [&](const QString& p) { job.SaveToFile(p); }},
        {"inbox file", [&](const QString& p) { list.SaveToFile(p); }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      // Each save starts from a file holding "kept", so that the check below sees whether the
      // refused save touched it.
      dir.Write(QStringLiteral("old"), "kept");
      try {
        c.Save(dir.File(QStringLiteral("old")));
        ADD_FAILURE() << "saved";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), v.Message);
      }
      // A refused save leaves the old bytes and creates no other file.
      EXPECT_EQ(dir.Read(QStringLiteral("old")), QByteArray("kept"));
      EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old")});
    }
    // JSON, by contrast, takes the value and reads it back unchanged, for the single job and for
    // the inbox list.
    const QByteArray json = JobDefToJson(job, kJobMagic55);
    EXPECT_TRUE(json.contains(v.Json)) << json.constData();
    EXPECT_EQ(JobDefFromJson(json, QStringLiteral("t.json")), job);
    const QByteArray inboxJson = InboxListToJson(list, kJobMagic55);
    EXPECT_TRUE(inboxJson.contains(v.Json)) << inboxJson.constData();
    EXPECT_EQ(InboxListFromJson(inboxJson, QStringLiteral("t.json")), list);
  }
}

// A job file never holds a format that only JSON holds (nothing writes one
// there): one that does is refused on reading as damaged, by the format's
// name, rather than run by a program that cannot write it.
TEST(JobDef, BinaryFilesHoldingAJsonOnlyFormatAreRefusedOnReading) {
  TScratchDir dir;
  // The format's place in the file: where a job of another format differs.
  const auto saved = [&](TEmailFormat format, const QString& name) {
    TJobDef_Manual job = FullJob();
    job.JobDef_ExportEmails().SetEmailFormat(format);
    job.SaveToFile(dir.File(name));
    return dir.Read(name);
  };
  // Both files have the same size, so the first byte where they differ is where the format is
  // stored.
  const QByteArray eml = saved(efEML, QStringLiteral("eml.twc"));
  const QByteArray txt = saved(efTXT, QStringLiteral("txt.twc"));
  ASSERT_EQ(eml.size(), txt.size());
  // The loop stops at the first differing byte; the assertion after it ensures that one was found.
  qsizetype at = 0;
  while (at < eml.size() && eml[at] == txt[at]) ++at;
  ASSERT_LT(at, eml.size());
  // Only the formats the table marks as not allowed in binary job files are tried.
  for (const TEmailFormatRow& row : EmailFormats()) {
    if (row.InBinaryJobFiles) continue;
    SCOPED_TRACE(row.JsonName);
    QByteArray bytes = eml;
    // The format's ordinal goes into that byte of an otherwise good file.
    bytes[at] = char(row.Format);
    dir.Write(QStringLiteral("patched.twc"), bytes);
    TJobDef_Manual back;
    try {
      back.LoadFromFile(dir.File(QStringLiteral("patched.twc")));
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      // The refusal names the format by its JSON name and the path, instead of the generic
      // end-of-file message.
      EXPECT_EQ(e.Message(), QStringLiteral("A job file of Tarnwick for Windows cannot hold the e-mail format %1 - file "
                                            "damaged: %2")
                                 .arg(QLatin1String(row.JsonName), dir.File(QStringLiteral("patched.twc"))));
    }
  }
}

// A JSON-only member left unset is in no file: the job file's bytes are the
// independent writer's, JSON does not name it, and a job file read back
// leaves it unset.
TEST(JobDef, UnsetJsonOnlyMembersLeaveEveryFileAsItWas) {
  TScratchDir dir;
  const TJobDef_Manual job = FullJob();
  // The test depends on FullJob leaving the JSON-only member unset.
  ASSERT_FALSE(job.JobDef_ExportEmails().EmbedOriginal());
  const QByteArray json = JobDefToJson(job, kJobMagic55);
  // Neither JSON-only member is named while it is unset.
  EXPECT_FALSE(json.contains("EmbedOriginal")) << json.constData();
  EXPECT_FALSE(json.contains("RemoteImages")) << json.constData();
  job.SaveToFile(dir.File(QStringLiteral("ours.twc")));
  const QString theirs = PythonWritten(dir, "job", 55, json);
  // The writer knows nothing of these members, so equal bytes show that unset ones add nothing to
  // the file.
  EXPECT_EQ(dir.Read(QStringLiteral("ours.twc")).toHex(), dir.Read(QFileInfo(theirs).fileName()).toHex());
  TJobDef_Manual back;
  back.LoadFromFile(dir.File(QStringLiteral("ours.twc")));
  EXPECT_EQ(back, job);
}

TEST(JobDefJson, DumpAndBuildRoundTrip) {
  TJobDef_Manual job = FullJob();
  // -5 has no name, so JSON writes it as a number and reads it back as one.
  job.JobDef_ExportAtts().SetExistMode(static_cast<TExistMode>(-5));  // no name: kept as a number
  // A quote, a backslash, a tab, a newline and control character 1 must each be escaped on output
  // and read back unchanged.
  job.EmailFilter1().SetSubjectIncludeList({QStringLiteral("quote \" backslash \\ tab \t nl \n"), QString(QChar(1))});
  // The Version member follows the magic passed here, not the job.
  const QByteArray json = JobDefToJson(job, kJobMagic52);
  EXPECT_TRUE(json.contains("\"Version\": \"TWKOAD52\""));
  EXPECT_TRUE(json.contains("\"ExistMode\": -5"));
  EXPECT_TRUE(json.contains("\"EmailFormat\": \"efMSGunicode\""));
  EXPECT_EQ(JobDefFromJson(json, QStringLiteral("t.json")), job);
  // Members left out take the Clear defaults.
  TJobDef_Manual cleared;
  cleared.Clear();
  // An empty object yields exactly the Clear defaults.
  EXPECT_EQ(JobDefFromJson("{}", QStringLiteral("t.json")), cleared);
  // A format given as a number is accepted: 1 reads as efMSG, and the mask left out takes Clear's
  // default.
  const TJobDef_Manual part = JobDefFromJson(R"({"JobDef_ExportEmails": {"DestFolder": "/x", "EmailFormat": 1}})", QStringLiteral("t"));
  EXPECT_EQ(part.JobDef_ExportEmails().DestFolder(), QStringLiteral("/x"));
  EXPECT_EQ(part.JobDef_ExportEmails().EmailFormat(), efMSG);
  EXPECT_EQ(part.JobDef_ExportEmails().SubFolderMask(), QStringLiteral("[OR]\\[BX50]"));
}

TEST(JobDefJson, WrongJsonNamesThePlace) {
  struct Case {
    const char* Json;
    const char* Message;
  };
  // Messages are compared as prefixes, so the first case leaves the column open. 2147483648 is one
  // past the largest signed 32-bit integer, 1.5 is no whole ordinal, and a FolderPath without a
  // resolver is refused.
  const Case cases[] = {
      {"{\n  \"UseEmailFilter\": true,\n  oops\n}", "t.json: bad JSON at line 3, column"},
      {"[]", "t.json: expected a JSON object"},
      {R"({"JobDef_ExportEmails": {"EmailFormat": true}})", "JobDef_ExportEmails.EmailFormat: expected a string or a number"},
      {R"({"JobDef_ExportEmails": {"EmailFormat": "efXPS"}})",
       "JobDef_ExportEmails.EmailFormat: unknown value \"efXPS\" (expected efTXT, efMSG, efHTM, efEML, efMHT, efRTF, efMSGunicode, "
       "efMBOX, efPDF)"},
      {R"({"EmailFilter2": {"DateMode": 1.5}})", "EmailFilter2.DateMode: expected a string or a number"},
      {R"({"EmailFilter2": {"Days": 2147483648}})", "EmailFilter2.Days: expected a 32-bit integer"},
      {R"({"EmailFilter2": {"FromDate": "yesterday"}})", "EmailFilter2.FromDate: expected a number (days since 1899-12-30)"},
      {R"({"EmailFilter1": {"SenderIncludeList": ["a", 2]}})", "EmailFilter1.SenderIncludeList[1]: expected a string"},
      {R"({"EmailFilter1": {"SenderIncludeList": "a"}})", "EmailFilter1.SenderIncludeList: expected an array of strings"},
      {R"({"ExportEmails": "yes"})", "ExportEmails: expected true or false"},
      {R"({"JobDef_Copy": []})", "JobDef_Copy: expected an object"},
      {R"({"JobDef_ExportAtts": {"DestFoler": "/x"}})", "JobDef_ExportAtts.DestFoler: unknown member"},
      {R"({"Extra": 1})", "Extra: unknown member"},
      {R"({"Version": "TWKOAD99"})", "Version: unknown version \"TWKOAD99\" (expected TWKOAD50, TWKOAD52 or TWKOAD55)"},
      {R"({"SourceFilter": {"FolderPath": "\\\\Mailbox\\Inbox"}})",
       "SourceFilter.FolderPath: resolving folder paths needs the mail store; give FolderEntryID and FolderStoreID"},
      {R"({"JobDef_Move": {"FolderPath": "\\\\Mailbox\\Archive"}})",
       "JobDef_Move.FolderPath: resolving folder paths needs the mail store; give FolderEntryID and FolderStoreID"},
      // Qt's parser alone takes "\I" as "I": a Windows path typed with single
      // backslashes would name another folder without a word.
      {"{\n  \"SourceFilter\": {\"FolderPath\": \"\\\\Maildir\\Inbox\"}\n}",
       "t.json: bad JSON at line 2, column 44: invalid escape \"\\I\" in a string (a backslash is written \"\\\\\")"},
      {R"({"JobDef_ExportEmails": {"DestFolder": "C:\Export\2024\x"}})",
       "t.json: bad JSON at line 1, column 43: invalid escape \"\\E\""},
      {R"({"EmailFilter1": {"SubjectIncludeList": ["ok \\", "it\'s"]}})",
       "t.json: bad JSON at line 1, column 54: invalid escape \"\\'\""},
  };
  // Every case must throw an Exception whose message starts with the text given.
  for (const Case& c : cases) {
    try {
      JobDefFromJson(c.Json, QStringLiteral("t.json"));
      ADD_FAILURE() << c.Json;
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.Message))) << e.Message().toStdString();
    }
  }
}

// Rejecting the escapes JSON does not have leaves every one it has.
TEST(JobDefJson, EveryJsonEscapeStillReads) {
  // Every escape JSON has still reads, "\"" and "\\" before a quote included.
  const TJobDef_Manual job =
      JobDefFromJson(R"({"EmailFilter1": {"SubjectIncludeList": ["\"\\\/\b\f\n\r\t\u00e9", "\\"]}})", QStringLiteral("t"));
  // The second element is a single backslash right before the closing quote, so the escape check
  // must not take that backslash as escaping the quote.
  EXPECT_EQ(job.EmailFilter1().SubjectIncludeList(),
            (QStringList{QStringLiteral("\"\\/\b\f\n\r\t\u00e9"), QStringLiteral("\\")}));
}

TEST(JobDefJson, FolderPathGoesThroughTheResolver) {
  QStringList asked;
  // The resolver records each call as member=path and builds the entry ID from the path, so the
  // result shows which path was passed.
  const TFolderPathResolver resolver = [&](const QString& field, const QString& path, QString& entryID, QString& storeID) {
    asked << field + QLatin1Char('=') + path;
    entryID = QStringLiteral("E-") + path;
    storeID = QStringLiteral("S");
  };
  // In the raw JSON each doubled backslash is one character, so the path passed is \\M\A and the
  // entry ID becomes E- followed by that path.
  const TJobDef_Manual job = JobDefFromJson(R"({"JobDef_Copy": {"FolderPath": "\\\\M\\A", "SubFolderMask": "[EYYYY]"}})",
                                            QStringLiteral("t"), resolver);
  // The resolver is called once, with the member's dotted name.
  EXPECT_EQ(asked, QStringList{QStringLiteral("JobDef_Copy.FolderPath=\\\\M\\A")});
  EXPECT_EQ(job.JobDef_Copy().FolderEntryID(), QStringLiteral("E-\\\\M\\A"));
  EXPECT_EQ(job.JobDef_Copy().FolderStoreID(), QStringLiteral("S"));
  // A FolderPath given together with an entry ID is refused even when a resolver is at hand.
  EXPECT_THROW(JobDefFromJson(R"({"JobDef_Copy": {"FolderPath": "x", "FolderEntryID": "y"}})", QStringLiteral("t"), resolver),
               Exception);
}
