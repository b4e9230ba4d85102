// `twk reimport` and `twk relocate` as processes on stores whose links the
// real attachment export (TWKbat) made: results on standard output, progress
// on standard error, the question, Ctrl-C, exit codes, FOLDER by path and by
// entry ID; and the results text itself.
#include "core/ResultsText.h"
#include "tests/LinkMime.h"
#include "tests/test_engine_fixture.h"

#include <QProcess>
#include <csignal>

namespace {

// Drives the twk binary against a store filled through the engine fixture. Each Att(name, size,
// seed) stands for an attachment whose bytes AttBytes(size, seed) reproduces, so the tests can
// check contents by hash.
class TwkLinks : public TEngineTest {
protected:
  const QJsonArray Atts1{Att("report.pdf", 1000, 1), Att("data.bin", 3000, 2)};
  const QJsonArray Atts2{Att("x.pdf", 500, 3)};

  // Two e-mails whose three attachments the export replaced by links.
  void ExportWithLinks() {
    // Mail "Two" carries two attachments and "One" carries one. After the smTWK export, each
    // attachment is a link named after the original with its dot turned into a dash plus ".twk",
    // for example report.pdf becomes report-pdf.twk.
    WriteStore({{"Inbox", QJsonArray{QJsonObject{{"subject", "Two"}, {"atts", Atts1}},
                                     QJsonObject{{"subject", "One"}, {"atts", Atts2}}}}});
    BuildJob(FolderJob("Inbox", false,
                       {{"ExportAtts", true},
                        {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export()}, {"ShortcutMode", "smTWK"}}}}));
    const TRunResult r = RunJob();
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData();
    ASSERT_EQ(AttNames(), (QStringList{"data-bin.twk report-pdf.twk", "x-pdf.twk"}));
  }
  // Passes empty standard input, so nothing can answer a question.
  TRunResult Twk(const QStringList& args) const { return RunProgram(BinPath("twk"), args, {}, Env()); }
  // Without a controlling terminal, whatever the test runner has.
  TRunResult TwkNoTerminal(const QStringList& args) const {
    // setsid -w starts twk in a new session with no controlling terminal, waits for it and returns
    // its exit code.
    return RunProgram("/usr/bin/setsid", QStringList{"-w", BinPath("twk")} + args, {}, Env());
  }
  QString InboxID() { return FolderRef("Inbox")["FolderEntryID"].toString(); }

  // The attachment names of the Inbox's e-mails, sorted per e-mail.
  QStringList AttNames() const {
    QStringList out;
    // The store lists the Inbox under the key "INBOX", while jobs and paths use the display name
    // "Inbox".
    for (const QJsonValue& m : ReadStore()["INBOX"].toArray()) {
      QStringList names;
      for (const QJsonValue& a : m["atts"].toArray()) names << a["name"].toString();
      names.sort();
      out << names.join(' ');
    }
    return out;
  }
  // Every attachment's name and content hash.
  QMap<QString, QString> AttHashes() const {
    QMap<QString, QString> out;
    for (const QJsonValue& m : ReadStore()["INBOX"].toArray())
      for (const QJsonValue& a : m["atts"].toArray()) out[a["name"].toString()] = a["sha256"].toString();
    return out;
  }
  static QString Hash(const QByteArray& b) { return Sha256Hex(b); }
};

// Progress goes to standard error, one line per e-mail, counting down from "2/2" to "1/2". The
// hashes show the restored attachments are byte for byte the files the export wrote.
TEST_F(TwkLinks, ReimportPutsTheExportedFilesBack) {
  ExportWithLinks();
  const QString path = FolderPath("Inbox");
  const TRunResult r = Twk({"reimport", path, "--yes"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  EXPECT_EQ(QString::fromUtf8(r.Stdout), "Folders inspected: 1\nItems inspected: 2\nEmails processed: 2\n"
                                         "Attachments reimported: 3\nAffected emails: 2\n");
  EXPECT_EQ(QString::fromUtf8(r.Stderr), QStringLiteral("2/2 - %1\n1/2 - %1\n").arg(path));
  EXPECT_EQ(AttNames(), (QStringList{"data.bin report.pdf", "x.pdf"}));
  const QMap<QString, QString> h = AttHashes();
  EXPECT_EQ(h["report.pdf"], Hash(AttBytes(1000, 1)));
  EXPECT_EQ(h["data.bin"], Hash(AttBytes(3000, 2)));
  EXPECT_EQ(h["x.pdf"], Hash(AttBytes(500, 3)));
}

// Each e-mail gets back the name its attachment had, also where two e-mails
// share a name (the export wrote the second under "-%d") and for a name in
// other letters than ASCII, also after the files moved and the links were
// re-pointed. A link whose file is gone stays and is named, exit code 2.
TEST_F(TwkLinks, ReimportGivesBackTheOriginalNamesAndNamesEachLinkLeft) {
  const QString umlaut = QStringLiteral("Übersicht März 2024.pdf");
  const QJsonArray quarterly{Att("report.pdf", 1000, 1), Att("data.bin", 3000, 2)};
  const QJsonArray forwarded{Att("report.pdf", 500, 3)};
  const QJsonArray overview{Att(umlaut, 700, 4)};
  // "name hash" of every attachment, per e-mail in the store's order.
  const auto named = [&](const QJsonArray& atts) {
    QStringList out;
    for (const QJsonValue& a : atts)
      out << a["name"].toString() + ' ' + Hash(AttBytes(a["size"].toInt(), a["seed"].toInt())).left(12);
    out.sort();
    return out.join(' ');
  };
  // Both prefixes end in a slash so that file names can be appended directly.
  const QString exported = Export() + "/";
  const QString moved = Scratch.Path() + "/moved/";
  // Each case rebuilds the store and the export from scratch. In the last case, the Quarterly
  // e-mail's report.pdf was exported as report-2.pdf, so removing that file leaves Quarterly's
  // link while Forwarded gets its own report.pdf back.
  const struct {
    const char* Name;
    bool Relocate;
    QStringList Gone;  // exported files removed before the re-import
    int Exit;
    QStringList Names;  // per e-mail: Quarterly, Forwarded, Übersicht
    QString Left;       // what follows the five statistics lines
  } cases[] = {
      {"every file there", false, {}, 0, {named(quarterly), named(forwarded), named(overview)}, ""},
      {"after a relocation", true, {}, 0, {named(quarterly), named(forwarded), named(overview)}, ""},
      {"two files gone, in two e-mails",
       false,
       {"data.bin", umlaut},
       2,
       {"data-bin.twk " + Hash(LinkBytes(exported + "data.bin")).left(12) + ' ' + named({quarterly[0]}),
        named(forwarded), QStringLiteral("Übersicht März 2024-pdf.twk ") + Hash(LinkBytes(exported + umlaut)).left(12)},
       "Links left, file missing: 2\n\"Übersicht\" in %1: " + exported + umlaut + "\n\"Quarterly\" in %1: " +
           exported + "data.bin\n"},
      {"the file of a re-pointed link gone",
       true,
       {"report-2.pdf"},
       2,
       {named({quarterly[1]}) + " report-2-pdf.twk " + Hash(LinkBytes(moved + "report-2.pdf")).left(12),
        named(forwarded), named(overview)},
       "Links left, file missing: 1\n\"Quarterly\" in %1: " + moved + "report-2.pdf\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears both directories left by the previous case, so the export starts empty and the rename
    // target does not exist.
    QDir(Export()).removeRecursively();
    QDir(moved).removeRecursively();
    WriteStore({{"Inbox", QJsonArray{QJsonObject{{"subject", "Quarterly"}, {"atts", quarterly}},
                                     QJsonObject{{"subject", "Forwarded"}, {"atts", forwarded}},
                                     QJsonObject{{"subject", QStringLiteral("Übersicht")}, {"atts", overview}}}}});
    BuildJob(FolderJob("Inbox", false,
                       {{"ExportAtts", true},
                        {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export()}, {"ShortcutMode", "smTWK"}}}}));
    TRunResult r = RunJob();
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData();
    // Forwarded's report.pdf keeps the plain name and Quarterly's becomes report-2.pdf; the
    // non-ASCII name is written unchanged.
    QStringList files = QDir(Export()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files, (QStringList{"data.bin", "report-2.pdf", "report.pdf", umlaut}));
    // The links themselves are the bytes Windows writes: the name rides beside
    // them, in a header Python's email package reads back.
    QStringList kept;
    // Each entry is "link name > original name hash". The original names come back in full even
    // where the files were renamed, and each link's bytes equal LinkBytes for the exported file.
    for (const QJsonValue& m : ReadStore()["INBOX"].toArray())
      for (const QJsonValue& a : m["atts"].toArray())
        kept << a["name"].toString() + " > " + a["original"].toString() + ' ' + a["sha256"].toString();
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"data-bin.twk > data.bin " + Hash(LinkBytes(exported + "data.bin")),
                                 "report-2-pdf.twk > report.pdf " + Hash(LinkBytes(exported + "report-2.pdf")),
                                 "report-pdf.twk > report.pdf " + Hash(LinkBytes(exported + "report.pdf")),
                                 QStringLiteral("Übersicht März 2024-pdf.twk > ") + umlaut + ' ' +
                                     Hash(LinkBytes(exported + umlaut))}));
    QString dir = exported;
    // Moves the export directory and re-points the links by the Inbox's entry ID, which also
    // covers naming FOLDER by entry ID; files are then removed from the new place.
    if (c.Relocate) {
      ASSERT_TRUE(QDir().rename(Export(), moved));
      r = Twk({"relocate", InboxID(), "--from", Export(), "--to", moved, "--yes"});
      ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData();
      dir = moved;
    }
    for (const QString& f : c.Gone) ASSERT_TRUE(QFile::remove(dir + f));
    r = Twk({"reimport", FolderPath("Inbox"), "--yes"});
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Stdout.constData();
    const QStringList out = QString::fromUtf8(r.Stdout).split('\n');
    // Skips the five statistics lines. With nothing left, output ending in "Affected emails: N\n"
    // splits into six pieces and the sixth is empty, so the joined rest is "". Otherwise the rest
    // keeps its trailing newline, matching Left.
    EXPECT_EQ(out.mid(5).join('\n'), QString(c.Left).replace("%1", FolderPath("Inbox")));
    QStringList names;
    for (const QJsonValue& m : ReadStore()["INBOX"].toArray()) {
      QStringList one;
      for (const QJsonValue& a : m["atts"].toArray()) one << a["name"].toString() + ' ' + a["sha256"].toString().left(12);
      one.sort();
      names << one.join(' ');
    }
    // Compared per e-mail in store order: a restored attachment shows its original name and
    // content hash, and a link left behind keeps the .twk name and link bytes.
    EXPECT_EQ(names, c.Names);
  }
}

// A mail placed straight into the store's INBOX/cur carries a link to a file in the user's home,
// outside the export directory. Reimport by entry ID must leave that link alone, restore the three
// real attachments, report the forged one and exit with 2.
TEST_F(TwkLinks, AForgedLinkStaysAndIsReportedByEntryID) {
  ExportWithLinks();
  const QString secret = User.Home() + "/.ssh/id_ed25519";
  WriteTestFile(secret, "PRIVATE KEY\n");
  // Delivered by another program straight into the Inbox.
  const QString forged = Store() + "/INBOX/cur/1800000000.1.forged:2,S";
  const QByteArray bytes = BuildMime("Forged", {{"id_ed25519.twk", LinkBytes(secret)}});
  WriteTestFile(forged, bytes);

  const TRunResult r = Twk({"reimport", InboxID(), "--yes"});
  EXPECT_EQ(r.ExitCode, 2) << r.Stderr.constData();
  EXPECT_EQ(QString::fromUtf8(r.Stdout),
            QStringLiteral("Folders inspected: 1\nItems inspected: 3\nEmails processed: 3\nAttachments reimported: 3\n"
                           "Affected emails: 2\n\nFolder: %1\nSubject: Forged\nThe link to \"%2\" was left in the "
                           "e-mail: the file lies outside every directory that Tarnwick wrote links for, so the link "
                           "may be forged\n")
                .arg(FolderPath("Inbox"), secret));
  // The file keeps its name and bytes.
  EXPECT_EQ(ReadFile(forged), bytes);  // the forged e-mail is untouched, under its own name
}

// Without a terminal and without --yes, both commands must stop with exit code 1, print nothing on
// standard output and leave the store as it was.
TEST_F(TwkLinks, WithoutATerminalAndWithoutYesNothingRuns) {
  ExportWithLinks();
  const QJsonObject before = ReadStore();
  for (const QStringList& args : {QStringList{"reimport", FolderPath("Inbox")},
                                  QStringList{"relocate", FolderPath("Inbox"), "--from", Export(), "--to", Scratch.Path()}}) {
    SCOPED_TRACE(args.first().toStdString());
    const TRunResult r = TwkNoTerminal(args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Stdout, QByteArray());
    EXPECT_TRUE(r.Stderr.contains("No terminal to ask \"Start ")) << r.Stderr.constData();
    EXPECT_TRUE(r.Stderr.contains("nothing was changed; add --yes")) << r.Stderr.constData();
  }
  EXPECT_EQ(ReadStore(), before);
}

// script runs the command on a terminal of its own: -q quiet, -e passes the child's exit code, -c
// the command line, and the session record goes to /dev/null. The quotes keep the path's
// backslashes away from the shell.
TEST_F(TwkLinks, TheQuestionIsAskedOnTheTerminal) {
  ExportWithLinks();
  const QJsonObject before = ReadStore();
  // script(1) gives the command a terminal of its own and types the answer.
  const QString command = BinPath("twk") + " reimport '" + FolderPath("Inbox") + "'";
  TRunResult r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, "n\n", Env());
  EXPECT_EQ(r.ExitCode, 1);
  // The terminal turns the newline into "\r\n", and script puts all terminal output, the question
  // included, on its standard output.
  EXPECT_TRUE(r.Stdout.contains("Start reimport?\r\n[y/n] ")) << r.Stdout.constData();
  EXPECT_TRUE(r.Stdout.contains("User cancelled")) << r.Stdout.constData();
  EXPECT_EQ(ReadStore(), before);

  r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, "y\n", Env());
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData();
  EXPECT_TRUE(r.Stdout.contains("Attachments reimported: 3")) << r.Stdout.constData();
  EXPECT_EQ(AttNames(), (QStringList{"data.bin report.pdf", "x.pdf"}));
}

// After the move, none of the three link targets exists at the old place, so "Original files
// found: 0" and all three links change. The link bytes must then name files in the new directory,
// and reimport accepts them with exit code 0.
TEST_F(TwkLinks, RelocateRepointsMovedFilesThenReimportTrustsThem) {
  ExportWithLinks();
  const QString moved = Scratch.Path() + "/moved";
  ASSERT_TRUE(QDir().rename(Export(), moved));
  TRunResult r = Twk({"relocate", InboxID(), "--from", Export(), "--to", moved, "--yes"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  EXPECT_EQ(QString::fromUtf8(r.Stdout), "Folders inspected: 1\nItems inspected: 2\nEmails processed: 2\n"
                                         "Links found: 3\nOriginal files found: 0\nFiles not found: 0\n"
                                         "Links changed: 3\nAffected emails: 2\n");
  const QMap<QString, QString> h = AttHashes();
  EXPECT_EQ(h["report-pdf.twk"], Hash(LinkBytes(moved + "/report.pdf")));
  EXPECT_EQ(h["x-pdf.twk"], Hash(LinkBytes(moved + "/x.pdf")));

  r = Twk({"reimport", FolderPath("Inbox"), "--yes"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData();
  EXPECT_EQ(AttNames(), (QStringList{"data.bin report.pdf", "x.pdf"}));
}

// Each bad command line must fail with exit code 1 and exactly the given message on standard
// error, print nothing on standard output, and leave the store unchanged once all the cases have
// run.
TEST_F(TwkLinks, BadCommandLinesChangeNothing) {
  ExportWithLinks();
  const QJsonObject before = ReadStore();
  const QString inbox = FolderPath("Inbox");
  const struct {
    QStringList Args;
    QString Stderr;
  } cases[] = {
      {{"reimport"}, "Outlook folder to process not specified\n"},
      {{"reimport", "\\\\store\\Nowhere", "--yes"},
       "No folder with the display path or entry ID \"\\\\store\\Nowhere\" (see 'twk folders')\n"},
      {{"reimport", "0123ABCD", "--yes"}, "No folder with the display path or entry ID \"0123ABCD\" (see 'twk folders')\n"},
      {{"reimport", QString(inbox).replace("Inbox", "inbx"), "--yes"},
       "No folder with the display path or entry ID \"" + QString(inbox).replace("Inbox", "inbx") +
           "\" (see 'twk folders')\nDid you mean \"" + inbox + "\"?\n"},
      {{"reimport", inbox, "--force"}, "twk reimport: unknown option '--force'\nTry 'twk reimport --help'.\n"},
      {{"relocate", inbox, "--to", Scratch.Path(), "--yes"}, "Please enter the original directory\n"},
      {{"relocate", inbox, "--from", Export(), "--yes"}, "Please enter the new directory\n"},
      {{"relocate", inbox, "--from", Export(), "--to", Scratch.Path() + "/missing", "--yes"},
       "The new directory does not exist\n"},
      {{"relocate", inbox, "--from"}, "twk relocate: --from needs a value\nTry 'twk relocate --help'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRunResult r = Twk(c.Args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(QString::fromUtf8(r.Stderr), c.Stderr);
    EXPECT_EQ(r.Stdout, QByteArray());
  }
  EXPECT_EQ(ReadStore(), before);
}

TEST_F(TwkLinks, CtrlCCancelsBeforeTheNextItem) {
  QJsonArray many;
  // 4000 e-mails without attachments give the walk enough items that the signal lands before it
  // ends.
  for (int i = 0; i < 4000; ++i) many.append(QJsonObject{{"subject", QString::number(i)}});
  WriteStore({{"Inbox", many}});
  QProcess p;
  p.setProcessEnvironment(Env());
  p.start(BinPath("twk"), {"reimport", FolderPath("Inbox"), "--yes"});
  ASSERT_TRUE(p.waitForStarted());
  // The first progress line: the walk is on. Standard error is not read
  // meanwhile, so the walk cannot run far ahead of the signal.
  p.setReadChannel(QProcess::StandardError);
  ASSERT_TRUE(p.waitForReadyRead(30000));
  ::kill(pid_t(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QStringList out = Lines(p.readAllStandardOutput());
  ASSERT_EQ(out.size(), 8) << out.join('\n').toStdString();
  EXPECT_EQ(out.mid(0, 4), (QStringList{"User cancelled", "", "", "Folders inspected: 1"}));
  const int items = out[4].section(": ", 1).toInt();
  EXPECT_GE(items, 0);  // the signal may land before the first item is handled
  EXPECT_LT(items, 4000);
}

// From the cases: with no exception text, the summary comes first and the errors follow after one
// empty line. Exception text alone stands by itself, and exception plus summary are separated by
// two empty lines. Empty entries at either end of the errors are dropped, and whitespace-only
// exception text yields empty output.
TEST(ResultsText, MessageSummaryAndMailErrors) {
  const struct {
    QString Except, Summary;
    QStringList Errors;
    QString Text;
  } cases[] = {
      {"", "Folders inspected: 1", {"Folder: \\\\M\\Inbox", "Subject: S", "Broken", ""},
       "Folders inspected: 1\n\nFolder: \\\\M\\Inbox\nSubject: S\nBroken"},
      {"Angegebenen Outlook-Ordner nicht gefunden", "", {}, "Angegebenen Outlook-Ordner nicht gefunden"},
      {"User cancelled", "A: 1\nB: 2", {}, "User cancelled\n\n\nA: 1\nB: 2"},
      {"", "", {"", "one", ""}, "one"},
      {" \n", "", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultsText(c.Except, c.Summary, c.Errors), c.Text);
}

}  // namespace
