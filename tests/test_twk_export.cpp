// twk export: a job made from one command line and run as twk run runs its
// JSON. The real programs on real stores (a maildir written by engstore.py,
// a Takeout mbox file, a Thunderbird profile, the test Dovecot): the files
// written, a dry run that changes nothing, the printed job, the errors, and
// the progress line on a terminal.
#include "PstSamples.h"
#include "batch/ProgressLine.h"
#include "support/DovecotServer.h"
#include "test_engine_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// A Google Takeout mbox: Gmail's "From " lines with the message's ID, its
// label and thread headers, CR-less.
const QByteArray kTakeout =
    "From 1784233021473728449@xxx Wed Dec 09 10:00:00 +0000 2026\n"
    "X-GM-THRID: 1784233021473728449\nX-Gmail-Labels: Inbox,Opened\nDelivered-To: bob@example.org\n"
    "From: Ann Alder <ann@example.org>\nTo: bob@example.org\nSubject: First of the archive\n"
    "Date: Wed, 09 Dec 2026 10:00:00 +0000\nMessage-ID: <first@mail.example.org>\nMIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=\"UTF-8\"\n\nHello Bob\n\n"
    "From 1784233021473728450@xxx Thu Dec 10 11:00:00 +0000 2026\n"
    "X-GM-THRID: 1784233021473728449\nX-Gmail-Labels: Archived,Opened\n"
    "From: Bob Birch <bob@example.org>\nTo: ann@example.org\nSubject: Re: First of the archive\n"
    "Date: Thu, 10 Dec 2026 11:00:00 +0000\nMessage-ID: <second@mail.example.org>\n"
    "In-Reply-To: <first@mail.example.org>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=\"UTF-8\"\n\n"
    ">From the start: thanks\n\n";

// A message as Thunderbird keeps it in a folder file.
QByteArray TbMessage(const QByteArray& subject) {
  return "From - Thu Dec 10 15:36:25 2026\nX-Mozilla-Status: 0001\nX-Mozilla-Status2: 00000000\n"
         "From: Ann <ann@example.org>\nTo: bob@example.org\nSubject: " + subject +
         "\nDate: Wed, 09 Dec 2026 10:00:00 +0000\nMessage-ID: <" + subject.toLower().replace(' ', '.') +
         "@example.org>\n\nHello\n\n";
}

class TwkExport : public TEngineTest {
protected:
  void SetUp() override {
    WriteStore(QJsonObject{
        {"Inbox",
         QJsonArray{QJsonObject{{"subject", "Plain one"}, {"time", 1700000000}, {"from", "Ann Alder <ann@example.org>"},
                                {"to", "Team <team@example.org>"}},
                    QJsonObject{{"subject", "With atts"},
                                {"time", 1731000000},
                                {"from", "Bob Birch <bob@example.org>"},
                                {"atts", QJsonArray{Att("report.pdf", 5000, 1, "application/pdf"),
                                                    Att("notes.txt", 300, 2, "text/plain")}}}}},
        {"Inbox/Sub", QJsonArray{QJsonObject{{"subject", "In sub"}, {"time", 1700000100}}}},
        {"Archive", QJsonArray{}},
    });
  }

  TRunResult Twk(const QStringList& args, const QProcessEnvironment& env) const {
    return RunProgram(BinPath(QStringLiteral("twk")), args, {}, env);
  }
  TRunResult Twk(const QStringList& args) const { return Twk(args, Env()); }

  // Every file and directory below dir with what a change would touch:
  // size, time and content.
  static QMap<QString, QString> Tree(const QString& dir) {
    QMap<QString, QString> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo f(it.next());
      out[QDir(dir).relativeFilePath(f.filePath())] =
          f.isDir() ? QStringLiteral("dir")
                    : QStringLiteral("%1 %2 %3").arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch()).arg(Sha256(f.filePath()));
    }
    return out;
  }

  // The store's messages without their file names, which a copy or a
  // rewrite draws afresh.
  static QJsonObject Content(const QJsonObject& store) {
    QJsonObject out;
    for (auto it = store.begin(); it != store.end(); ++it) {
      QJsonArray messages;
      for (const QJsonValue& m : it.value().toArray()) {
        QJsonObject o = m.toObject();
        o.remove("file");
        messages.append(o);
      }
      out[it.key()] = messages;
    }
    return out;
  }

  // The files below dir with their content's hash.
  static QMap<QString, QString> Written(const QString& dir) {
    QMap<QString, QString> out;
    for (const QString& file : Files(dir)) out[file] = Sha256(dir + QLatin1Char('/') + file);
    return out;
  }
};

TEST_F(TwkExport, OneLinerForEachKindOfStore) {
  Scratch.Write("Takeout/Mail/All mail Including Spam and Trash.mbox", kTakeout);
  const QString profile = Scratch.Path() + "/thunderbird/abcd1234.default-release";
  Scratch.Write("thunderbird/abcd1234.default-release/prefs.js", "user_pref(\"mail.shell.checkDefaultClient\", false);\n");
  Scratch.Write("thunderbird/abcd1234.default-release/Mail/Local Folders/Inbox", TbMessage("Tb one") + TbMessage("Tb two"));
  Scratch.Write("thunderbird/abcd1234.default-release/Mail/Local Folders/Inbox.sbd/Work", TbMessage("Tb work"));
  Scratch.Write("thunderbird/abcd1234.default-release/Mail/Local Folders/Trash", "");
  const QString plus = Scratch.Path() + "/Mail";
  for (const char* dir : {"cur", "new", "tmp", ".Lists.debian/cur", ".Lists.debian/new", ".Lists.debian/tmp"})
    ASSERT_TRUE(QDir().mkpath(plus + "/" + dir));
  Scratch.Write("Mail/.Lists.debian/cur/1700000000.1.host:2,S",
                "From: Debian <debian-news@lists.debian.org>\nTo: debian-news@lists.debian.org\n"
                "Subject: Debian news\nDate: Tue, 14 Nov 2023 22:13:20 +0000\nList-Id: <debian-news.lists.debian.org>\n\nbody\n");

  // The mail server serving a copy of the maildir, reached through a profile.
  const QString served = Scratch.Path() + "/served";
  ASSERT_EQ(RunProgram("/bin/cp", {"-a", Store(), served}).ExitCode, 0);
  TDovecot server(served);
  ASSERT_TRUE(server.Started()) << server.Error().toStdString();
  Scratch.Write("profile.conf", server.StoreSection("Dovecot").toUtf8());
  QProcessEnvironment imapEnv = Env();
  imapEnv.insert("TWK_PROFILE", Scratch.File("profile.conf"));
  // The same server by its URL: no profile, the password from TWK_PASSCMD.
  QProcessEnvironment urlEnv = Env();
  urlEnv.insert("TWK_PASSCMD", QString("echo ") + TDovecot::kPassword);
  const QString url = QString("imap://tester@127.0.0.1:%1").arg(server.Port());

  const QStringList maildirAll{"Inbox/Plain one.eml", "Inbox/Sub/In sub.eml", "Inbox/With atts.eml"};
  struct TCase {
    QString Kind;
    QStringList Args;  // after SOURCE
    QStringList Files;
    QProcessEnvironment Env;
  } cases[] = {
      // A store alone is exported whole, its folder tree below DIR.
      {"maildir", {Store()}, maildirAll, Env()},
      // A folder that is a maildir of its own (the nested layout) is one too.
      {"maildir folder", {Store() + "/INBOX/Sub"}, {"Inbox/In sub.eml"}, Env()},
      // A Maildir++ folder below its store, its names after "/".
      {"Maildir++ folder", {plus + "/Lists/debian"}, {"Debian news.eml"}, Env()},
      // The reply's name without "Re:" is taken, so it gets a number.
      {"mbox file", {Scratch.Path() + "/Takeout/Mail/All mail Including Spam and Trash.mbox"},
       {"First of the archive-2.eml", "First of the archive.eml"}, Env()},
      {"Thunderbird profile", {profile},
       {"Local Folders/Inbox/Tb one.eml", "Local Folders/Inbox/Tb two.eml", "Local Folders/Inbox/Work/Tb work.eml"},
       Env()},
      // A folder of the profile by its names, alone or with its subfolders.
      {"Thunderbird folder", {profile + "/Local Folders/Inbox"}, {"Tb one.eml", "Tb two.eml"}, Env()},
      {"Thunderbird folder and below", {profile + "/Local Folders/Inbox", "--subfolders"},
       {"Tb one.eml", "Tb two.eml", "Work/Tb work.eml"}, Env()},
      // A folder of the profile's store by its display path: IMAP.
      {"IMAP folder", {"\\\\Dovecot\\Inbox", "--subfolders"}, {"Plain one.eml", "Sub/In sub.eml", "With atts.eml"},
       imapEnv},
      {"IMAP folder by its URL", {url + "/INBOX/Sub"}, {"In sub.eml"}, urlEnv},
      {"IMAP folder by its URL and below", {url + "/Inbox", "--subfolders"},
       {"Plain one.eml", "Sub/In sub.eml", "With atts.eml"}, urlEnv},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind.toStdString());
    QDir(Export()).removeRecursively();
    const TRunResult r = Twk(QStringList{"export"} + c.Args + QStringList{"--eml", Export(), "--quiet"}, c.Env);
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_EQ(Files(Export()), c.Files) << r.Stdout.constData();
    EXPECT_TRUE(r.Stderr.isEmpty()) << r.Stderr.constData();
  }
  // The last run exported the server's copies of the messages as stored.
  EXPECT_TRUE(ReadFile(Export() + "/With atts.eml").contains("report.pdf"));
}

// An Outlook file and a folder in it, named by the file's path and the
// folders' names.
TEST_F(TwkExport, OutlookFileAndAFolderInIt) {
  TWK_REQUIRE_PST_SAMPLES();
  const QString pst = PstSample("enron.pst");
  struct TCase {
    QString Source;
    int ExitCode;
    int Files;
    QString Err;  // in standard error
  } cases[] = {
      {pst + "/lokay-m/MLOKAY (Non-Privileged)/Systems", 0, 7, {}},
      {pst + "/lokay-m/MLOKAY (Non-Privileged)/Sytems", 1, 0,
       "Specified Outlook source folder not found: " + pst + "/lokay-m/MLOKAY (Non-Privileged)/Sytems\n'twk folders --store " +
           pst + "' lists the folders of that store"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source.toStdString());
    QDir(Export()).removeRecursively();
    const TRunResult r = Twk({"export", c.Source, "--msg", Export(), "--quiet"});
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Stdout.constData() << r.Stderr.constData();
    const QStringList files = Files(Export());
    EXPECT_EQ(files.size(), c.Files) << files.join(' ').toStdString();
    for (const QString& f : files) {
      EXPECT_TRUE(f.endsWith(".msg")) << f.toStdString();
      EXPECT_TRUE(ReadFile(Export() + "/" + f).startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) << f.toStdString();
    }
    EXPECT_TRUE(QString::fromUtf8(r.Stderr).contains(c.Err)) << r.Stderr.constData();
  }
}

TEST_F(TwkExport, FiltersMasksAndTasks) {
  const QString atts = Scratch.Path() + "/atts";
  struct TCase {
    QStringList Args;  // after "export STORE"
    QStringList Files;  // below Export(), then "atts/" below atts
  } cases[] = {
      {{"--eml", Export(), "--from", "*ann@*"}, {"Inbox/Plain one.eml"}},
      // Excluded by address, the sender is not let through by name.
      {{"--eml", Export(), "--from", "!*ann@*"}, {"Inbox/Sub/In sub.eml", "Inbox/With atts.eml"}},
      {{"--eml", Export(), "--from", "*@example.org", "--from", "!Bob*"}, {"Inbox/Plain one.eml", "Inbox/Sub/In sub.eml"}},
      // Some attachment is not a PDF; an e-mail without attachments passes
      // no attachment condition, as on Windows.
      {{"--eml", Export(), "--attachment-name", "!*.pdf"}, {"Inbox/With atts.eml"}},
      {{"--eml", Export(), "--attachment-name", "*.txt"}, {"Inbox/With atts.eml"}},
      {{"--eml", Export(), "--to", "Team", "--to", "nobody"}, {"Inbox/Plain one.eml"}},
      {{"--eml", Export(), "--subject", "*one", "--subject", "In *"}, {"Inbox/Plain one.eml", "Inbox/Sub/In sub.eml"}},
      {{"--eml", Export(), "--subject", "!Plain*", "--subject", "!In*"}, {"Inbox/With atts.eml"}},
      {{"--eml", Export(), "--since", "2024-01-01"}, {"Inbox/With atts.eml"}},
      {{"--eml", Export(), "--before", "2024-11-07"}, {"Inbox/Plain one.eml", "Inbox/Sub/In sub.eml"}},
      // "before" excludes its day, "since" includes it.
      {{"--eml", Export(), "--since", "2023-11-14", "--before", "2023-11-15"}, {"Inbox/Plain one.eml", "Inbox/Sub/In sub.eml"}},
      {{"--eml", Export(), "--older-than", "1000"}, {"Inbox/Plain one.eml", "Inbox/Sub/In sub.eml"}},
      {{"--eml", Export(), "--newer-than", "100000"}, {"Inbox/Plain one.eml", "Inbox/Sub/In sub.eml", "Inbox/With atts.eml"}},
      {{"--eml", Export(), "--newer-than", "0"}, {}},
      {{"--htm", Export(), "--mask", "", "--name", "[EYYYY]-[B]"}, {"2023-In sub.htm", "2023-Plain one.htm", "2024-With atts.htm"}},
      {{"--txt", Export(), "--mask", "[SN]"}, {"Ann Alder/Plain one.txt", "Bob Birch/With atts.txt", "Sender 1/In sub.txt"}},
      // Attachments alone: --name is the attachment's; the filter picks them.
      {{"--attachments", atts, "--attachment-name", "*.pdf"}, {"atts/Inbox/report.pdf"}},
      {{"--attachments", atts, "--mask", "", "--name", "[EYYYY]-[FE]"}, {"atts/2024-notes.txt", "atts/2024-report.pdf"}},
      {{"--msg", Export(), "--attachments", atts, "--name", "[B]", "--subject", "With*"},
       {"Inbox/With atts.msg", "atts/Inbox/notes.txt", "atts/Inbox/report.pdf"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    QDir(Export()).removeRecursively();
    QDir(atts).removeRecursively();
    const TRunResult r = Twk(QStringList{"export", Store(), "--quiet"} + c.Args);
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
    QStringList files = Files(Export());
    for (const QString& f : Files(atts)) files << "atts/" + f;
    EXPECT_EQ(files, c.Files) << r.Stdout.constData();
  }
  EXPECT_EQ(ReadFile(atts + "/Inbox/report.pdf"), AttBytes(5000, 1));
}

// A daily one-liner: with --only-new a second run over the same mail writes
// nothing and says what was there; without it, every file comes again as "-2".
TEST_F(TwkExport, OnlyNewLeavesWhatAnEarlierRunExported) {
  const QString atts = Scratch.Path() + "/atts";
  // The record of each directory beside the files.
  const QStringList once = {".tarnwick-exported",    "Inbox/Plain one.eml",  "Inbox/Sub/In sub.eml",
                            "Inbox/With atts.eml",   "atts/.tarnwick-exported", "atts/Inbox/notes.txt",
                            "atts/Inbox/report.pdf"};
  const auto files = [&] {
    QStringList out = Files(Export());
    for (const QString& f : Files(atts)) out << "atts/" + f;
    return out;
  };
  for (const bool onlyNew : {true, false}) {
    SCOPED_TRACE(onlyNew ? "--only-new" : "without --only-new");
    QDir(Export()).removeRecursively();
    QDir(atts).removeRecursively();
    QStringList args = {"export", Store(), "--quiet", "--eml", Export(), "--attachments", atts};
    if (onlyNew) args << "--only-new";
    for (int run = 1; run <= 2; ++run) {
      const TRunResult r = Twk(args);
      ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
      if (run == 2 && onlyNew) {
        EXPECT_TRUE(r.Stdout.contains("Emails already there: 3")) << r.Stdout.constData();
        EXPECT_TRUE(r.Stdout.contains("Attachments already there: 2")) << r.Stdout.constData();
      }
    }
    QStringList expected = once;
    if (!onlyNew)
      expected = {"Inbox/Plain one-2.eml", "Inbox/Plain one.eml", "Inbox/Sub/In sub-2.eml", "Inbox/Sub/In sub.eml",
                  "Inbox/With atts-2.eml", "Inbox/With atts.eml", "atts/Inbox/notes-2.txt", "atts/Inbox/notes.txt",
                  "atts/Inbox/report-2.pdf", "atts/Inbox/report.pdf"};
    EXPECT_EQ(files(), expected);
  }
}

TEST_F(TwkExport, DryRunListsTheTargetsAndChangesNothing) {
  const QString atts = Scratch.Path() + "/atts";
  const QString archive = FolderPath("Archive");
  const QStringList args{"export", FolderPath("Inbox"), "--subfolders", "--eml", Export(), "--attachments", atts,
                         "--links", "--copy-to", archive, "--mask", "[OR]\\[EYYYY]"};
  // A name taken on disk: the run and the list step around it alike.
  Scratch.Write("export/2023/Plain one.eml", "kept\n");
  const QMap<QString, QString> scratchBefore = Tree(Scratch.Path()), homeBefore = Tree(User.Home()),
                               storeBefore = Tree(Store());
  const TRunResult dry = Twk(args + QStringList{"--dry-run"});
  ASSERT_EQ(dry.ExitCode, 0) << dry.Stdout.constData() << dry.Stderr.constData();
  EXPECT_EQ(Tree(Scratch.Path()), scratchBefore);
  EXPECT_EQ(Tree(User.Home()), homeBefore);

  // The list is what the run then writes, and the folder each copy goes to.
  QStringList listed, copies;
  for (const QString& line : Lines(dry.Stdout)) {
    if (line.startsWith(QLatin1Char('/'))) listed << line;
    if (line.startsWith("copy to ")) copies << line;
  }
  listed.sort();
  copies.sort();
  EXPECT_EQ(copies, (QStringList{"copy to " + archive + "\\2023", "copy to " + archive + "\\2024",
                                 "copy to " + archive + "\\Sub\\2023"}));
  const TRunResult run = Twk(args + QStringList{"--quiet"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout.constData() << run.Stderr.constData();
  QStringList written;
  for (const QString& f : Files(Export()))
    if (f != "2023/Plain one.eml") written << Export() + "/" + f;
  for (const QString& f : Files(atts))
    if (!f.endsWith(".twk")) written << atts + "/" + f;
  written.sort();
  EXPECT_EQ(listed, written);
  EXPECT_EQ(written.size(), 5);
  EXPECT_TRUE(listed.contains(Export() + "/2023/Plain one-2.eml")) << listed.join('\n').toStdString();
  EXPECT_EQ(ReadFile(Export() + "/2023/Plain one.eml"), "kept\n");
  // The real run did change the store: links in place of the attachments.
  EXPECT_NE(Tree(Store()), storeBefore);
  const QJsonObject store = ReadStore();
  EXPECT_EQ(store["Archive/2024"].toArray().size(), 1) << QJsonDocument(store).toJson().constData();
  EXPECT_EQ(store["Archive/2023"].toArray().size(), 1) << QJsonDocument(store).toJson().constData();
  EXPECT_EQ(store["Archive/Sub/2023"].toArray().size(), 1) << QJsonDocument(store).toJson().constData();
}

TEST_F(TwkExport, PrintedJobRunsTheSame) {
  const QString atts = Scratch.Path() + "/atts", pristine = Scratch.Path() + "/pristine";
  // Each run on the same bytes (MIME boundaries are drawn at random).
  ASSERT_EQ(RunProgram("/bin/cp", {"-a", Store(), pristine}).ExitCode, 0);
  const auto fresh = [&] {
    QDir(Store()).removeRecursively();
    QDir(Export()).removeRecursively();
    QDir(atts).removeRecursively();
    ASSERT_EQ(RunProgram("/bin/cp", {"-a", pristine, Store()}).ExitCode, 0);
  };
  const QString inbox = FolderPath("Inbox");
  const QStringList cases[] = {
      {"--eml", Export(), "--attachments", atts},
      {"--htm", Export(), "--mask", "[EYYYY]", "--name", "[SN] [B]", "--from", "!*ann@*", "--since", "2023-01-01"},
      {"--attachments", atts, "--attachment-name", "*.pdf", "--older-than", "1", "--links"},
      {"--txt", Export(), "--to", "!Team*", "--copy-to", FolderPath("Archive")},
      {"--htm", Export(), "--remote-images"},
  };
  for (const QStringList& c : cases) {
    SCOPED_TRACE(c.join(' ').toStdString());
    fresh();
    const TRunResult direct = Twk(QStringList{"export", inbox, "--subfolders"} + c + QStringList{"--quiet"});
    ASSERT_EQ(direct.ExitCode, 0) << direct.Stdout.constData() << direct.Stderr.constData();
    const QMap<QString, QString> exported = Written(Export()), attached = Written(atts);
    const QJsonObject storeAfter = Content(ReadStore());
    EXPECT_FALSE(exported.isEmpty() && attached.isEmpty());

    fresh();
    const TRunResult printed = Twk(QStringList{"export", inbox, "--subfolders"} + c + QStringList{"--print-job"});
    ASSERT_EQ(printed.ExitCode, 0) << printed.Stderr.constData();
    EXPECT_FALSE(QFileInfo::exists(Export()) || QFileInfo::exists(atts));
    const QJsonObject job = QJsonDocument::fromJson(printed.Stdout).object();
    EXPECT_EQ(job["SourceFilter"]["FolderPath"].toString(), inbox);
    Scratch.Write("printed.json", printed.Stdout);
    const TRunResult run = Twk({"run", Scratch.File("printed.json"), "/quiet"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout.constData() << run.Stderr.constData();
    EXPECT_EQ(Written(Export()), exported);
    EXPECT_EQ(Written(atts), attached);
    EXPECT_EQ(Content(ReadStore()), storeAfter)
        << QJsonDocument(Content(ReadStore())).toJson().constData() << QJsonDocument(storeAfter).toJson().constData();
  }
}

// A job has no place for the index: the printed job is the same with or
// without --index, and standard error says so, with the commands that give
// each destination its index; nothing is written.
TEST_F(TwkExport, PrintedJobSaysItCannotCarryTheIndex) {
  const QString atts = Scratch.Path() + "/atts";
  const QStringList args = {"export", Store(), "--eml", Export(), "--attachments", atts, "--print-job"};
  const TRunResult plain = Twk(args);
  const TRunResult indexed = Twk(args + QStringList{"--index"});
  ASSERT_EQ(indexed.ExitCode, 0) << indexed.Stderr.constData();
  EXPECT_EQ(indexed.Stdout, plain.Stdout);
  EXPECT_TRUE(plain.Stderr.isEmpty()) << plain.Stderr.constData();
  EXPECT_EQ(QString::fromUtf8(indexed.Stderr),
            "twk export: the printed job does not carry --index (an index belongs to the directory, not to the job); "
            "give each destination its index once with: twk index '" + Export() + "'; twk index '" + atts + "'\n");
  EXPECT_FALSE(QFileInfo::exists(Export()) || QFileInfo::exists(atts));
}

TEST_F(TwkExport, BadCommandLinesNameTheOptionAndWhatToDo) {
  const QString store = Store();
  struct TCase {
    QStringList Args;  // after "export"
    QStringList Err;   // the lines of standard error start so
  } cases[] = {
      {{}, {"twk export: SOURCE is missing: name a maildir", "Try 'twk export --help'."}},
      {{store}, {"twk export: nothing to do: give --eml DIR"}},
      {{store, "--eml"}, {"twk export: --eml needs a value"}},
      {{store, "--eml", ""}, {"twk export: --eml needs a directory"}},
      {{store, "--xps", Export()}, {"twk export: unknown option \"--xps\""}},
      {{store, "-x"}, {"twk export: unknown option \"-x\""}},
      {{store, "Sent", "--eml", Export()}, {"twk export: one SOURCE only, but \"Sent\" follows \"" + store + "\""}},
      {{store, "--eml", Export(), "--htm", Export()}, {"twk export: --eml and --htm: one e-mail format per run"}},
      {{store, "--eml", Export(), "--links"}, {"twk export: --links needs --attachments DIR"}},
      {{store, "--eml", Export(), "--pdf-original"}, {"twk export: --pdf-original embeds each e-mail in its PDF: give --pdf DIR"}},
      {{store, "--attachments", Export(), "--links", "--remove"}, {"twk export: --links and --remove exclude each other"}},
      {{store, "--eml", Export(), "--since", "14.11.2023"}, {"twk export: --since takes a date as YYYY-MM-DD, not \"14.11.2023\""}},
      {{store, "--eml", Export(), "--since", "2024-02-01", "--before", "2024-01-01"},
       {"twk export: --since 2024-02-01 is not before --before 2024-01-01"}},
      {{store, "--eml", Export(), "--older-than", "ten"}, {"twk export: --older-than takes a number of days, not \"ten\""}},
      {{store, "--eml", Export(), "--older-than", "10", "--before", "2024-01-01"},
       {"twk export: --older-than and --before exclude each other"}},
      {{store, "--eml", Export(), "--from", "!"}, {"twk export: --from needs a pattern"}},
      {{store, "--eml", Export(), "--quiet=yes"}, {"twk export: --quiet takes no value"}},
      {{store, "--eml", Export(), "--dry-run", "--print-job"}, {"twk export: --dry-run and --print-job exclude each other"}},
      {{store, "--eml", Export(), "--remote-images"},
       {"twk export: --remote-images is for the e-mails written as HTML: give --htm DIR or --mht DIR"}},
      // A mask is checked before anything is opened, to the column.
      {{store, "--eml", Export(), "--name", "[B]-[EYYY]"},
       {"twk export: --name: invalid mask", "[B]-[EYYY]", "    ^ column 5: unknown placeholder [EYYY]"}},
      {{store, "--eml", Export(), "--mask", "[FE]"}, {"twk export: --mask: invalid mask", "[FE]"}},
      {{Scratch.Path() + "/nowhere", "--eml", Export()}, {"The store \"" + Scratch.Path() + "/nowhere\" does not exist"}},
      {{store + "/INBOX/Nowhere", "--eml", Export()},
       {"<time> Error: twk export: SourceFilter.FolderPath: Specified Outlook source folder not found: " + store +
            "/INBOX/Nowhere",
        "'twk folders --store " + store + "/INBOX' lists the folders of that store"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRunResult r = Twk(QStringList{"export"} + c.Args);
    EXPECT_EQ(r.ExitCode, 1) << r.Stdout.constData() << r.Stderr.constData();
    QStringList lines = Lines(r.Stderr);
    if (!lines.isEmpty() && lines.first().isEmpty()) lines.removeFirst();  // the run's error block
    if (!lines.isEmpty()) lines.first().replace(QRegularExpression("^\\S.* Error: "), "<time> Error: ");
    ASSERT_GE(lines.size(), c.Err.size()) << r.Stderr.constData();
    for (qsizetype i = 0; i < c.Err.size(); ++i) EXPECT_TRUE(lines[i].startsWith(c.Err[i])) << r.Stderr.constData();
    EXPECT_FALSE(QFileInfo::exists(Export()));
  }
  const TRunResult help = Twk({"export", "--help"});
  EXPECT_EQ(help.ExitCode, 0);
  // Every e-mail format of the job has its option.
  for (const char* option : {"--eml DIR", "--msg DIR", "--msg-unicode DIR", "--htm DIR", "--mht DIR", "--rtf DIR", "--txt DIR"})
    EXPECT_TRUE(help.Stdout.contains(option)) << option;
}

// A person at a terminal sees one line redrawn in place on standard error,
// no line per e-mail; a pipe gets the lines as before; /quiet neither.
TEST_F(TwkExport, ProgressLineOnATerminal) {
  Scratch.Write("job.json", Json(QJsonObject{
      {"SourceFilter", QJsonObject{{"ProcessFolder", true}, {"InclSubFolders", true}, {"FolderPath", FolderPath("Inbox")}}},
      {"ExportEmails", true},
      {"JobDef_ExportEmails", QJsonObject{{"DestFolder", Export()}}}}));
  struct TCase {
    QStringList Args;
    bool Terminal;
    QString Stderr;      // a regular expression standard error matches whole
    bool PerEmailLines;  // on standard output
  } cases[] = {
      {{"export", FolderPath("Inbox"), "--subfolders", "--eml", Export()}, true,
       "(\\r[123]/3 e-mails [0-9]+%[^\\r]* - (Inbox|Sub)\\x1b\\[K)+\\r\\n", false},
      {{"run", Scratch.File("job.json")}, true, "(\\r[123]/3 e-mails [0-9]+%[^\\r]* - (Inbox|Sub)\\x1b\\[K)+\\r\\n", false},
      {{"run", Scratch.File("job.json"), "/quiet"}, true, "", false},
      {{"export", FolderPath("Inbox"), "--subfolders", "--eml", Export(), "--quiet"}, true, "", false},
      {{"run", Scratch.File("job.json")}, false, "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString() + (c.Terminal ? " on a terminal" : " on a pipe"));
    QDir(Export()).removeRecursively();
    QProcess p;
    p.setProcessEnvironment(Env());
    int master = -1;
    if (c.Terminal) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(::grantpt(master), 0);
      ASSERT_EQ(::unlockpt(master), 0);
      p.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
    }
    p.start(BinPath("twk"), c.Args);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    QByteArray err = c.Terminal ? QByteArray() : p.readAllStandardError();
    if (c.Terminal) {
      char buf[4096];
      ::fcntl(master, F_SETFL, O_NONBLOCK);
      for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) err.append(buf, n);
      ::close(master);
    }
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.Stderr)).match(QString::fromUtf8(err)).hasMatch())
        << err.toStdString();
    if (!c.Stderr.isEmpty()) {
      EXPECT_TRUE(err.contains("\r3/3 e-mails 100%")) << err.toStdString();
    }
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(out.contains(" - please wait..."), c.PerEmailLines) << out.constData();
    EXPECT_TRUE(out.contains("Emails exported: 3")) << out.constData();
    EXPECT_EQ(Files(Export()).size(), 3);
  }
}

// The line itself: what a person reads at each stage of a run, never wider
// than the terminal.
TEST(TwkProgressLine, Text) {
  struct TCase {
    int Done, Total;
    double Seconds;
    QString Folder;
    int Width;
    QString Want;
  } cases[] = {
      {1, 3000, 0.01, "Inbox", 80, "1/3000 e-mails 0% - Inbox"},
      {600, 3000, 2.0, "Inbox", 80, "600/3000 e-mails 20%, 300/s, 0:08 left - Inbox"},
      {30, 3000, 10.0, "Archive", 80, "30/3000 e-mails 1%, 3.0/s, 16:30 left - Archive"},
      {1, 100000, 5.0, "Big", 80, "1/100000 e-mails 0%, 0.2/s, 138:53:15 left - Big"},
      {3000, 3000, 12.0, "Sent", 80, "3000/3000 e-mails 100%, 250/s, 0:00 left - Sent"},
      // More e-mails came in during the run than were counted at its start.
      {12, 10, 1.0, "Inbox", 80, "12/12 e-mails 100%, 12/s, 0:00 left - Inbox"},
      {7, 0, 1.0, "Inbox", 80, "7 e-mails, 7.0/s - Inbox"},
      {600, 3000, 2.0, "A folder with a long name", 30, "600/3000 e-mails 20%, 300/s, 0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Want.toStdString());
    EXPECT_EQ(TProgressLine::Text(c.Done, c.Total, c.Seconds, c.Folder, c.Width), c.Want);
  }
}

}  // namespace
