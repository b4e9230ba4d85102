// twk run: a job from its JSON (or a job file) run as TWKbat runs it. The
// real programs on a store written by engstore.py: the same report and the
// same files as TWKbat, the exit codes, the errors named, and twk's own
// usage errors.
#include "core/JobDefJson.h"
#include "test_engine_fixture.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

class TwkRun : public TEngineTest {
protected:
  void SetUp() override {
    WriteStore(QJsonObject{
        {"Inbox",
         QJsonArray{QJsonObject{{"subject", "Plain one"}, {"time", 1700000000}, {"from", "Ann Alder <ann@example.org>"}},
                    QJsonObject{{"subject", "With atts"},
                                {"time", 1731000000},
                                {"from", "Bob Birch <bob@example.org>"},
                                {"atts", QJsonArray{Att("report.pdf", 5000, 1, "application/pdf")}}}}},
        {"Inbox/Sub", QJsonArray{QJsonObject{{"subject", "In sub"}, {"time", 1700000100}}}},
        {"Archive", QJsonArray{}},
    });
  }

  // Every e-mail of the Inbox and its subfolder as .eml, attachments beside,
  // the source named by its display path.
  QJsonObject ExportJob(const QString& dest) {
    return QJsonObject{{"SourceFilter", QJsonObject{{"ProcessFolder", true}, {"InclSubFolders", true},
                                                    {"FolderPath", FolderPath("Inbox")}}},
                       {"ExportEmails", true},
                       {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", dest},
                                                           {"SubFolderMask", "[OR]\\[EYYYY]\\[B]"}, {"AttsAlso", true}}}};
  }

  QString WriteJson(const QJsonObject& job, const QString& name = QStringLiteral("job.json")) {
    Scratch.Write(name, Json(job));
    return Scratch.File(name);
  }

  TRunResult Twk(const QStringList& args, const QByteArray& input = {}) const {
    return RunProgram(BinPath(QStringLiteral("twk")), args, input, Env());
  }

  // The report without its timestamps and the job's name: what TWKbat and
  // twk run must print alike.
  static QStringList Comparable(const TRunResult& r, const QString& jobFile) {
    QStringList out;
    for (QString line : Lines(r.Stdout)) {
      const QRegularExpression framed(QStringLiteral("^\\S.* (Start TWKbat|End TWKbat|Error:) ?(.*)$"));
      const QRegularExpressionMatch m = framed.match(line);
      if (m.hasMatch()) line = "<time> " + m.captured(1) + " " + QString(m.captured(2)).replace(jobFile, "<job>");
      out << line;
    }
    return out;
  }
};

TEST_F(TwkRun, JsonAndJobFileRunAsTwkbatDoes) {
  const QString json = WriteJson(ExportJob(Export()));
  ASSERT_EQ(Twk({"job", "build", json, "-o", Job()}).ExitCode, 0);

  const TRunResult bat = RunBat({Job(), "/noprompt"});
  ASSERT_EQ(bat.ExitCode, 0) << bat.Stdout.constData();
  const QStringList files = Files(Export());
  EXPECT_EQ(files, (QStringList{"2023/Plain one.eml", "2024/With atts.eml", "2024/_Attachments/report.pdf",
                                "Sub/2023/In sub.eml"}));
  const QStringList expected = Comparable(bat, Job());
  EXPECT_FALSE(expected.filter(QRegularExpression(QStringLiteral("Inbox - 1/2 - "))).isEmpty()) << bat.Stdout.constData();

  // The same job from its JSON, from standard input and from the job file:
  // the same lines and the same files (written afresh each time).
  struct TCase {
    QStringList Args;
    QByteArray Input;
    QString Name;  // the job argument as the report shows it
  } cases[] = {
      {{json, "/noprompt"}, {}, json},
      {{"-", "/NoPrompt"}, Json(ExportJob(Export())), "-"},
      {{Job(), "/noprompt"}, {}, Job()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    QDir(Export()).removeRecursively();
    const TRunResult r = Twk(QStringList{"run"} + c.Args, c.Input);
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_EQ(Comparable(r, c.Name), expected);
    EXPECT_TRUE(r.Stderr.isEmpty()) << r.Stderr.constData();
    EXPECT_EQ(Files(Export()), files);
    EXPECT_EQ(ReadFile(Export() + "/2024/_Attachments/report.pdf"), AttBytes(5000, 1));
  }
}

TEST_F(TwkRun, ExitCodesAndErrorsAsTwkbat) {
  Scratch.Write("plainfile", "not a directory");
  QJsonObject noTask = ExportJob(Export());
  noTask["ExportEmails"] = false;
  QJsonObject badValue = ExportJob(Export());
  badValue["JobDef_ExportEmails"] = QJsonObject{{"EmailFormat", "efXPS"}};
  QJsonObject noFolder = ExportJob(Export());
  noFolder["SourceFilter"] = QJsonObject{{"ProcessFolder", true}, {"FolderPath", "\\\\Nowhere\\Inbox"}};
  QJsonObject nearFolder = ExportJob(Export());
  const QString inbox = FolderPath("Inbox");
  const QString nearPath = QString(inbox).replace("Inbox", "Inbx");
  nearFolder["SourceFilter"] = QJsonObject{{"ProcessFolder", true}, {"FolderPath", nearPath}};
  QJsonObject badMask = ExportJob(Export());
  badMask["JobDef_ExportEmails"] = QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[OR]\\[EYYY]\\[B]"}};
  const QString badJson = Scratch.File("broken.json");
  Scratch.Write("broken.json", "{\n  \"ExportEmails\": true,\n  \"JobDef_ExportEmails\": {\"DestFolder\": }\n}\n");
  // A Windows path typed with single backslashes: "\I" is no JSON escape.
  const QString badEscape = Scratch.File("escape.json");
  Scratch.Write("escape.json", "{\n  \"SourceFilter\": {\"ProcessFolder\": true, \"FolderPath\": \"\\\\Maildir\\Inbox\"}\n}\n");
  Scratch.Write("damaged.twc", "TWKOAD99 not a job");
  const QString seeFolders = "'twk folders' lists every folder";

  struct TCase {
    QStringList Args;
    int ExitCode;
    QString Error;     // ends the error line on standard error; none after a completed run
    QStringList Hint;  // the lines after it start so
    bool Framed;       // start and end lines printed
  } cases[] = {
      // A run whose e-mails could not be exported: the run completes.
      {{WriteJson(ExportJob(Scratch.File("plainfile") + "/export"), "mailerrors.json"), "/quiet", "/noprompt"}, 2,
       "", {}, true},
      {{WriteJson(noTask, "notask.json"), "/noprompt"}, 1, " Error: No task defined", {}, true},
      // What is wrong with the JSON itself is said before the logon.
      {{badJson, "/noprompt"}, 1, " Error: " + badJson + ": bad JSON at line 3, column 42: object is missing after a comma",
       {}, false},
      {{badEscape}, 1, " Error: " + badEscape + ": bad JSON at line 2, column 67: invalid escape \"\\I\" in a string (a "
       "backslash is written \"\\\\\")", {}, false},
      {{WriteJson(badValue, "badvalue.json")}, 1,
       " Error: " + Scratch.File("badvalue.json") +
           ": JobDef_ExportEmails.EmailFormat: unknown value \"efXPS\" (expected efTXT, efMSG, efHTM, efEML, efMHT, "
           "efRTF, efMSGunicode, efMBOX, efPDF)",
       {}, false},
      {{WriteJson(noFolder, "nofolder.json"), "/noprompt"}, 1,
       " Error: " + Scratch.File("nofolder.json") +
           ": SourceFilter.FolderPath: Specified Outlook source folder not found: \\\\Nowhere\\Inbox",
       {seeFolders}, true},
      {{WriteJson(nearFolder, "nearfolder.json")}, 1,
       " Error: " + Scratch.File("nearfolder.json") + ": SourceFilter.FolderPath: Specified Outlook source folder not found: " + nearPath,
       {"Did you mean \"" + inbox + "\"", seeFolders}, true},
      // A malformed mask ends the run before the logon, named to the column.
      {{WriteJson(badMask, "badmask.json")}, 1, " Error: Export emails: Invalid mask for subfolders/filename specified",
       {Scratch.File("badmask.json") + ": JobDef_ExportEmails.SubFolderMask:", "[OR]\\[EYYY]\\[B]",
        "     ^ column 6: unknown placeholder [EYYY]"},
       false},
      {{Scratch.File("missing.json"), "/noprompt"}, 1,
       " Error: " + Scratch.File("missing.json") + ": No such file or directory", {}, false},
      {{Scratch.File("damaged.twc"), "/noprompt"}, 1,
       " Error: Unexpected end of file - file damaged: " + Scratch.File("damaged.twc"), {}, true},
      {{}, 1, " Error: Usage: twk run JOB.json|JOB.twc [/quiet] [/noprompt]", {}, false},
      {{WriteJson(ExportJob(Export())), "/noprompt", "/verbose"}, 1,
       " Error: Usage: twk run JOB.json|JOB.twc [/quiet] [/noprompt]", {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRunResult r = Twk(QStringList{"run"} + c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Stdout.constData() << r.Stderr.constData();
    const QStringList lines = Lines(r.Stdout);
    EXPECT_EQ(lines.filter(QRegularExpression(" (Start|End) TWKbat ")).size(), c.Framed ? 2 : 0) << r.Stdout.constData();
    EXPECT_FALSE(r.Stdout.contains(" Error: ")) << r.Stdout.constData();
    if (c.Error.isEmpty()) {
      ASSERT_FALSE(lines.isEmpty());
      EXPECT_TRUE(lines.last().endsWith(" End TWKbat " + c.Args[0])) << lines.last().toStdString();
      // The mail errors of a completed run are error lines too: on standard
      // error, none of them before the results.
      EXPECT_EQ(r.Stderr.startsWith("*** ") && r.Stderr.contains("\nFolder: "), c.ExitCode == 2) << r.Stderr.constData();
      EXPECT_FALSE(r.Stdout.contains("*** ")) << r.Stdout.constData();
      continue;
    }
    const QStringList errors = ErrorLines(r);
    EXPECT_TRUE(errors.first().endsWith(c.Error)) << r.Stderr.constData();
    ASSERT_EQ(errors.size(), c.Hint.size() + 1) << r.Stderr.constData();
    for (qsizetype i = 0; i < c.Hint.size(); ++i) EXPECT_TRUE(errors[i + 1].startsWith(c.Hint[i])) << r.Stderr.constData();
  }
  EXPECT_FALSE(QFileInfo::exists(Export()));
}

// A person at a terminal: twk run never waits for Enter (a silent wait looks
// hung); TWKbat still waits after an error, and says so.
TEST_F(TwkRun, OnlyTwkbatWaitsForEnterAndSaysSo) {
  struct TCase {
    QString Program;
    bool Waits;
  } cases[] = {{"twk", false}, {"TWKbat", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Program.toStdString());
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    QProcess p;
    p.setProcessEnvironment(Env());
    p.setStandardInputFile(QString::fromLocal8Bit(::ptsname(master)));
    // Without arguments: the usage error, after which TWKbat always waits.
    p.start(BinPath(c.Program), c.Program == "twk" ? QStringList{"run"} : QStringList{});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (p.state() == QProcess::Running && !err.contains("Press Enter to close") && clock.elapsed() < 30000) {
      p.waitForReadyRead(200);
      err += p.readAllStandardError();
    }
    const bool waited = p.state() == QProcess::Running;
    EXPECT_EQ(waited, c.Waits) << err.constData();
    if (waited) {
      EXPECT_EQ(::write(master, "\n", 1), 1);
    }
    p.waitForFinished(30000);
    EXPECT_EQ(p.state(), QProcess::NotRunning);
    err += p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains(" Error: Usage: ")) << err.constData();
    EXPECT_EQ(err.endsWith("Press Enter to close\n"), c.Waits) << err.constData();
    ::close(master);
  }
}

// A folder named by the path of its store needs no profile: a Maildir++
// folder below its store (no directory has its path), an mbox file in ~.
TEST_F(TwkRun, FolderPathNamesAStoreByItsPath) {
  const QString home = User.Home();
  for (const char* dir : {"cur", "new", "tmp", ".Lists.debian/cur", ".Lists.debian/new", ".Lists.debian/tmp"})
    ASSERT_TRUE(QDir().mkpath(home + "/Mail/" + dir));
  ASSERT_TRUE(QDir().mkpath(home + "/Takeout"));
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write(home + "/Mail/.Lists.debian/cur/1.host:2,S", "From: a@example.org\nSubject: Debian news\n\nbody\n");
  write(home + "/Takeout/All mail.mbox", "From a@example.org Mon Jan  1 10:00:00 2024\nSubject: First\n\none\n\n"
                                         "From b@example.org Mon Jan  1 11:00:00 2024\nSubject: Second\n\ntwo\n");
  QProcessEnvironment env = Env();
  env.remove("MAILDIR");  // no profile and no ~/Maildir: no store but the one named
  struct TCase {
    QString FolderPath;
    QStringList Files;
    QString Error;  // ends the error line; none for a clean run
  } cases[] = {
      {"~/Mail/Lists/debian", {"Debian news.eml"}, {}},
      {home + "/Takeout/All mail.mbox", {"First.eml", "Second.eml"}, {}},
      {"~/Mail/Lists/debain", {}, "SourceFilter.FolderPath: Specified Outlook source folder not found: ~/Mail/Lists/debain"},
      {"~/Takeout/Lists/debian", {}, "The store \"~/Takeout/Lists/debian\" does not exist"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FolderPath.toStdString());
    QDir(Export()).removeRecursively();
    const QString json = WriteJson(QJsonObject{
        {"SourceFilter", QJsonObject{{"ProcessFolder", true}, {"FolderPath", c.FolderPath}}},
        {"ExportEmails", true},
        {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[B]"}}}});
    const TRunResult r = RunProgram(BinPath("twk"), {"run", json, "/quiet"}, {}, env);
    EXPECT_EQ(r.ExitCode, c.Error.isEmpty() ? 0 : 1) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_EQ(Files(Export()), c.Files);
    if (c.Error.isEmpty()) {
      EXPECT_TRUE(r.Stderr.isEmpty()) << r.Stderr.constData();
    } else {
      EXPECT_TRUE(QString::fromUtf8(r.Stderr).contains(c.Error)) << r.Stderr.constData();
    }
  }
}

TEST_F(TwkRun, HomeInDirectoriesOfTheJson) {
  QJsonObject job = ExportJob("~/Mail export");
  QJsonObject emails = job["JobDef_ExportEmails"].toObject();
  emails["LogExport"] = true;
  emails["LogFolder"] = "~";
  job["JobDef_ExportEmails"] = emails;
  const TRunResult r = Twk({"run", WriteJson(job), "/quiet", "/noprompt"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData();
  EXPECT_EQ(Files(User.Home() + "/Mail export").size(), 4);
  EXPECT_TRUE(QFileInfo::exists(User.Home() + "/Eml-u.log"));
  EXPECT_FALSE(QFileInfo::exists(Scratch.Path() + "/~"));

  // The job file holds the absolute directories; "~user" and "a~" stay as typed.
  emails["LogFolder"] = "~other/logs";
  emails["DestFolder"] = "~";
  job["JobDef_ExportEmails"] = emails;
  ASSERT_EQ(Twk({"job", "build", WriteJson(job), "-o", Job()}).ExitCode, 0);
  const QJsonObject dumped = QJsonDocument::fromJson(Twk({"job", "dump", Job()}).Stdout).object();
  EXPECT_EQ(dumped["JobDef_ExportEmails"]["DestFolder"].toString(), User.Home());
  EXPECT_EQ(dumped["JobDef_ExportEmails"]["LogFolder"].toString(), "~other/logs");
}

TEST_F(TwkRun, TwkWithoutUsableCommandIsAUsageError) {
  for (const QStringList& args : {QStringList{}, QStringList{"frobnicate"}, QStringList{"Run"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TRunResult r = Twk(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Stdout.isEmpty());
    EXPECT_TRUE(r.Stderr.contains("Usage: twk COMMAND [ARGS...]")) << r.Stderr.constData();
    EXPECT_TRUE(r.Stderr.contains("\n  run ")) << r.Stderr.constData();
  }
  const TRunResult help = Twk({"run", "--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_TRUE(help.Stdout.startsWith("Usage: twk run JOB.json|JOB.twc [/quiet] [/noprompt]\n")) << help.Stdout.constData();
}

// The bundled example jobs (README runs them with twk run) read as jobs: no
// invalid escape, no misspelt member, folders named by display paths (a
// store's top folder, "\\Store", names the whole store).
TEST(TwkRunExamples, EveryExampleJobReads) {
  const QDir dir(SourcePath(QStringLiteral("examples/jobs")));
  const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList paths;
    const TFolderPathResolver resolver = [&paths](const QString&, const QString& path, QString& entryID,
                                                  QString& storeID) {
      paths << path;
      entryID = storeID = QStringLiteral("00");
    };
    try {
      const TJobDef_Manual job = JobDefFromJson(f.readAll(), name, resolver);
      EXPECT_TRUE(job.ExportEmails() || job.ExportAtts() || job.CopyEmails() || job.MoveEmails());
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message().toStdString();
    }
    for (const QString& path : paths)
      EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\\\\[^\\]+(\\[^\\]+)*$)")).match(path).hasMatch())
          << path.toStdString();
  }
}

}  // namespace
