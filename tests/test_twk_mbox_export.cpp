// E-mails exported as mbox files by the real `twk run`, read back by
// independent readers: Python's mailbox module (tests/tools/mboxread.py),
// mutt, and Tarnwick's own mbox store. Killed runs leave only whole
// messages once the next append has cut what the kill left.
#include "test_engine_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

namespace {

// A patch mail as git send-email writes it (LF line ends): its body starts
// with git's own "From <sha> <date>" line and quotes "From " lines at
// several depths.
const QByteArray kPatchMail =
    "From: Jane Hacker <jane@example.org>\n"
    "To: dev@lists.example.org\n"
    "Subject: [PATCH] scanner: keep quoted From lines\n"
    "Date: Mon, 13 Nov 2023 10:00:00 +0000\n"
    "Message-ID: <20231113100000.1-jane@example.org>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "\n"
    "From 5f1c2e0b9a3d7c11e4d2a8b6f0c9e1d2a3b4c5d6 Mon Sep 17 00:00:00 2001\n"
    "From: Jane Hacker <jane@example.org>\n"
    "\n"
    "The old reader lost these lines:\n"
    ">From the first reply\n"
    ">>From the second reply\n"
    "From the start of a line\n"
    "\n"
    "From \n";
// A phone's short reply whose last line has no line end.
const QByteArray kNoFinalLineEnd =
    "From: Max Mobile <max@example.net>\r\n"
    "To: Jane Hacker <jane@example.org>\r\n"
    "Subject: Re: lunch\r\n"
    "Date: Tue, 14 Nov 2023 12:30:00 +0100\r\n"
    "Message-ID: <A1B2C3@phone.example.net>\r\n"
    "\r\n"
    "From noon on I am free.\r\n"
    "-- \r\n"
    "Sent from my phone";

// A message file that begins with its envelope line, as procmail delivers
// to a maildir and as Python's own test messages are stored.
const QByteArray kWithEnvelope =
    "From list-bounces@lists.example.org Wed Nov 15 08:00:00 2023\n"
    "Return-Path: <list-bounces@lists.example.org>\n"
    "From: Ann Lister <ann@example.org>\n"
    "To: dev@lists.example.org\n"
    "Subject: Envelope kept apart\n"
    "Date: Wed, 15 Nov 2023 08:00:00 +0000\n"
    "Message-ID: <envelope-1@example.org>\n"
    "\n"
    "The envelope line is not part of the message.\n";

class MboxExport : public TEngineTest {
protected:
  void WriteMailStore() {
    WriteStore(QJsonObject{
        {"Inbox", QJsonArray{QJsonObject{{"subject", "Minutes"},
                                         {"time", 1700000000},
                                         {"body", "From the minutes of Monday:\n>From a reply\n>>>From deeper\nFrom here on, the plan.\n"}},
                             QJsonObject{{"subject", "Report"},
                                         {"time", 1700003600},
                                         {"atts", QJsonArray{Att("report.pdf", 20000, 3, "application/pdf")}}},
                             QJsonObject{{"subject", "Newsletter"},
                                         {"time", 1700007200},
                                         {"body", "From all of us\n"},
                                         {"html", "<p>From all of us</p>"}}}},
        {"Inbox/Sub", QJsonArray{QJsonObject{{"subject", "Sub one"}, {"time", 1700010800}}}},
        {"Inbox/Sub/Deep", QJsonArray{QJsonObject{{"subject", "Deep one"}, {"time", 1700014400}}}},
        {"Archive", QJsonArray{QJsonObject{{"subject", "Old"}, {"time", 1600000000}},
                               QJsonObject{{"subject", "Older"}, {"time", 1500000000}}}}});
    Scratch.Write("store/INBOX/cur/1700100000.0101.raw:2,S", kPatchMail);
    Scratch.Write("store/INBOX/cur/1700200000.0102.raw:2,S", kNoFinalLineEnd);
    Scratch.Write("store/INBOX/cur/1700300000.0103.raw:2,S", kWithEnvelope);
  }

  // The exported mbox files and the maildir folders they come from.
  const QMap<QString, QString> kTree = {{"Inbox", "INBOX"},
                                        {"Inbox.sbd/Sub", "INBOX/Sub"},
                                        {"Inbox.sbd/Sub.sbd/Deep", "INBOX/Sub/Deep"},
                                        {"Archive", "Archive"}};

  QJsonObject MboxJob(const QString& source, const QString& dest, const QJsonObject& extra = {}) const {
    QJsonObject def{{"EmailFormat", "efMBOX"}, {"DestFolder", dest}, {"SubFolderMask", "[OR]\\[B]"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) def[it.key()] = it.value();
    return QJsonObject{{"SourceFilter", QJsonObject{{"FolderPath", source}, {"ProcessFolder", true}, {"InclSubFolders", true}}},
                       {"ExportEmails", true},
                       {"JobDef_ExportEmails", def}};
  }

  QString JsonJob() const { return Scratch.File("job.json"); }
  TRunResult RunJson(const QJsonObject& job) {
    Scratch.Write("job.json", Json(job));
    return RunProgram(BinPath("twk"), {"run", JsonJob(), "/quiet"}, {}, Env());
  }

  // What each message of a maildir folder must be in an mbox: its bytes,
  // with a line end after a last line that has none (mbox cannot hold a
  // message without one), without an envelope line of its own (the
  // record's From_ line takes its place).
  static QString ShaOfRecordBytes(QByteArray bytes) {
    if (bytes.startsWith("From ")) bytes.remove(0, bytes.indexOf('\n') + 1);
    if (!bytes.endsWith('\n')) bytes.append('\n');
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  }
  QStringList Originals(const QString& folderDir) const {
    QStringList out;
    const QString cur = Store() + "/" + folderDir + "/cur";
    for (const QString& name : QDir(cur).entryList(QDir::Files)) out << ShaOfRecordBytes(ReadFile(cur + "/" + name));
    out.sort();
    return out;
  }

  // The messages of an mbox file as Python's mailbox reads them (limit: only
  // the first bytes).
  QJsonArray PythonMessages(const QString& mbox, qint64 limit = -1) const {
    QStringList args{TestToolPath("mboxread.py"), mbox};
    if (limit >= 0) args << QString::number(limit);
    const TRunResult r = RunProgram(DebianPython(), args, {}, Env());
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    return QJsonDocument::fromJson(r.Stdout).array();
  }
  static QStringList Shas(const QJsonArray& messages) {
    QStringList out;
    for (const QJsonValue& m : messages) out << m["sha256"].toString();
    out.sort();
    return out;
  }
};

TEST_F(MboxExport, EachFolderBecomesOneMboxInThunderbirdsLayoutThatThreeReadersReadBack) {
  WriteMailStore();
  const TRunResult r = RunJson(MboxJob(Store(), Export()));
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
  // One file per folder, the folder's subfolders in NAME.sbd beside it; no journal left.
  EXPECT_EQ(Files(Export()), QStringList(kTree.keys()));

  // Python: every message's bytes, the quoted From lines unquoted again;
  // every one has its header (an envelope line of its own quoted would
  // have been the first header line, and ended the header block).
  for (auto it = kTree.begin(); it != kTree.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QJsonArray messages = PythonMessages(Export() + "/" + it.key());
    EXPECT_EQ(Shas(messages), Originals(it.value()));
    for (const QJsonValue& m : messages) EXPECT_FALSE(m["subject"].toString().isEmpty());
  }

  // Tarnwick's mbox store: the same folder tree, and the same bytes when
  // its messages are exported as .eml.
  auto tree = [&](const QString& store) {
    const TRunResult f = RunProgram(BinPath("twk"), {"folders", "--json", "--store", store}, {}, Env());
    EXPECT_EQ(f.ExitCode, 0) << f.Stderr.constData();
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.Stdout).array())
      out << v["path"].toString().section('\\', 3) + " " + QString::number(v["items"].toInt());
    out.sort();
    return out;
  };
  EXPECT_EQ(tree(Export()), tree(Store()));
  const QString back = Scratch.Path() + "/back";
  QJsonObject eml = MboxJob(Export(), back, {{"EmailFormat", "efEML"}});
  const TRunResult again = RunJson(eml);
  ASSERT_EQ(again.ExitCode, 0) << again.Stdout.constData() << again.Stderr.constData();
  const QMap<QString, QString> emlDirs = {
      {"Inbox", "INBOX"}, {"Inbox/Sub", "INBOX/Sub"}, {"Inbox/Sub/Deep", "INBOX/Sub/Deep"}, {"Archive", "Archive"}};
  for (auto it = emlDirs.begin(); it != emlDirs.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    QStringList shas;
    for (const QString& name : QDir(back + "/" + it.key()).entryList({"*.eml"}, QDir::Files))
      shas << ShaOfRecordBytes(ReadFile(back + "/" + it.key() + "/" + name));
    shas.sort();
    EXPECT_EQ(shas, Originals(it.value()));
  }

  // mutt opens each file (read-only: it would add its status headers) and counts its messages.
  QDir(User.Home()).mkpath("Mail");
  QProcessEnvironment env = Env();
  env.insert("TERM", "xterm");
  for (auto it = kTree.begin(); it != kTree.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString command =
        QStringLiteral("mutt -R -n -F /dev/null -f '%1' -e 'push q'").arg(Export() + "/" + it.key());
    const TRunResult m = RunProgram("script", {"-qec", command, "/dev/null"}, {}, env, 30000);
    EXPECT_EQ(m.ExitCode, 0) << m.Stdout.constData();
    EXPECT_TRUE(m.Stdout.contains(QStringLiteral("[Msgs:%1 ").arg(Originals(it.value()).size()).toUtf8()))
        << m.Stdout.constData();
    EXPECT_FALSE(m.Stdout.contains("is not a mailbox")) << m.Stdout.constData();
  }
}

// An mbox the user already has at the target: what is in it stays byte for
// byte, the new message follows after an empty line; a file that is not an
// mbox is left alone and the e-mail fails naming it.
TEST_F(MboxExport, AppendsToAnExistingMboxWithoutChangingWhatIsInIt) {
  WriteStore(QJsonObject{{"Archive", QJsonArray{QJsonObject{{"subject", "New one"}, {"time", 1700000000}}}}});
  const QByteArray old = "From alice@example.org Mon Jan  1 09:00:00 2024\n"
                         "From: Alice <alice@example.org>\n"
                         "Subject: Already here\n"
                         "\n"
                         ">From the archive";
  const struct {
    const char* Name;
    QByteArray Existing;
    int OldMessages;  // as Python reads them; -1: not an mbox, nothing appended
  } cases[] = {
      {"ends with an empty line", old + "\n\n", 1},
      {"ends after a line end", old + "\n", 1},
      {"ends inside a line", old, 1},
      {"an empty file", "", 0},
      {"not an mbox", "Shopping list\nFrom the market: apples\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Export()).removeRecursively();
    QDir().mkpath(Export());
    const QString mbox = Export() + "/Archive";
    Scratch.Write("export/Archive", c.Existing);
    const TRunResult r = RunJson(MboxJob(Store(), Export()));
    const QByteArray now = ReadFile(mbox);
    if (c.OldMessages < 0) {
      EXPECT_EQ(r.ExitCode, 2) << r.Stdout.constData();
      EXPECT_TRUE(r.Stderr.contains("\"" + mbox.toUtf8() + "\" is not an mbox file")) << r.Stderr.constData();
      EXPECT_EQ(now, c.Existing);
      continue;
    }
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_TRUE(now.startsWith(c.Existing));
    const QJsonArray messages = PythonMessages(mbox);
    ASSERT_EQ(messages.size(), c.OldMessages + 1);
    if (c.OldMessages) {
      EXPECT_EQ(messages[0]["subject"].toString(), "Already here");
    }
    EXPECT_EQ(messages.last()["sha256"].toString(), Originals("Archive").value(0));
  }
}

// The daily one-liner into mbox files: a re-run appends only what is new;
// an mbox file the user deleted gets its e-mails again, the others keep
// their bytes.
TEST_F(MboxExport, OnlyNewAppendsWhatIsNewAndRefillsADeletedMbox) {
  WriteMailStore();
  const QStringList args = {"export", Store(), "--quiet", "--mbox", Export(), "--only-new"};
  const auto run = [&](const char* exported, const char* there) {
    const TRunResult r = RunProgram(BinPath("twk"), args, {}, Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_TRUE(r.Stdout.contains(QByteArray("Emails exported: ") + exported)) << r.Stdout.constData();
    EXPECT_TRUE(r.Stdout.contains(QByteArray("Emails already there: ") + there)) << r.Stdout.constData();
  };
  run("10", "0");
  const QByteArray inbox = ReadFile(Export() + "/Inbox");
  run("0", "10");
  EXPECT_EQ(ReadFile(Export() + "/Inbox"), inbox);

  ASSERT_TRUE(QFile::remove(Export() + "/Archive"));
  Scratch.Write("store/Archive/cur/1700300000.0103.raw:2,S", kNoFinalLineEnd);
  run("3", "8");
  EXPECT_EQ(ReadFile(Export() + "/Inbox"), inbox);
  for (auto it = kTree.begin(); it != kTree.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(Shas(PythonMessages(Export() + "/" + it.key())), Originals(it.value()));
  }
}

// The binary job file cannot hold the format: `twk job build` refuses it by
// name and writes nothing; the JSON job runs (above).
TEST_F(MboxExport, TheBinaryJobFileRefusesTheFormatByName) {
  WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "One"}}}}});
  QJsonObject job = MboxJob(Store(), Export());
  job.remove("SourceFilter");
  Scratch.Write("job.json", Json(FolderJob("Inbox", false, job)));
  const TRunResult r = RunProgram(BinPath("twk"), {"job", "build", JsonJob(), "-o", Job()}, {}, Env());
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_TRUE(r.Stderr.contains("The e-mail format efMBOX cannot be saved in a job file of Tarnwick for Windows"))
      << r.Stderr.constData();
  EXPECT_FALSE(QFileInfo::exists(Job()));
}

// Killed at random times, and at random moments of an append (once its
// journal is there), a run leaves whole messages before the place an
// append was interrupted (named by the journal beside the file); the next
// run cuts what the kill left there and appends whole messages after it.
TEST_F(MboxExport, KilledRunsLeaveOnlyWholeMessagesOnceTheNextRunCutsTheInterruptedOne) {
  constexpr int kMessages = 6;
  QJsonArray inbox;
  for (int i = 1; i <= kMessages; ++i)
    inbox.append(QJsonObject{{"subject", QStringLiteral("Scan %1").arg(i)},
                             {"time", 1700000000 + i * 60},
                             {"body", "From the scanner on floor 2.\n>From the copier.\n"},
                             {"atts", QJsonArray{Att(QStringLiteral("scan%1.pdf").arg(i), 1500000 + i * 997, i,
                                                     "application/pdf")}}});
  WriteStore(QJsonObject{{"Inbox", inbox}});
  const QStringList originals = Originals("INBOX");
  const QString mbox = Export() + "/Inbox";
  const QString journal = Export() + "/.Inbox.twk-append";
  auto expectWhole = [&](const QJsonArray& messages) {
    for (const QJsonValue& m : messages)
      EXPECT_TRUE(originals.contains(m["sha256"].toString())) << "a partial message: " << m["subject"].toString().toStdString();
  };
  Scratch.Write("job.json", Json(MboxJob(Store(), Export())));
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(RunProgram(BinPath("twk"), {"run", JsonJob(), "/quiet"}, {}, Env()).ExitCode, 0);
  const qint64 full = timer.elapsed();

  QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
  for (int round = 0; round < 6; ++round) {
    const qint64 killAfter = random.bounded(full + 1);
    SCOPED_TRACE(QStringLiteral("round %1, killed after %2 of %3 ms").arg(round).arg(killAfter).arg(full).toStdString());
    QDir(Export()).removeRecursively();
    QProcess run;
    run.setProcessEnvironment(Env());
    run.start(BinPath("twk"), {"run", JsonJob(), "/quiet"});
    ASSERT_TRUE(run.waitForStarted());
    QThread::msleep(quint64(killAfter));
    if (round % 2) {
      // While an append writes its record: the journal (written first) names
      // where it begins and ends, and the file is between the two.
      QElapsedTimer wait;
      wait.start();
      while (run.state() != QProcess::NotRunning && wait.elapsed() < 20000) {
        const QList<QByteArray> fields = ReadFile(journal).split('\n').value(1).split(' ');
        const qint64 size = QFileInfo(mbox).size();
        if (fields.size() == 3 && size > fields[0].toLongLong() && size < fields[1].toLongLong()) break;
      }
    }
    if (run.state() != QProcess::NotRunning) ::kill(pid_t(run.processId()), SIGKILL);
    ASSERT_TRUE(run.waitForFinished(60000));

    // Up to the interrupted append: whole messages only.
    qint64 limit = -1;
    if (QFileInfo::exists(journal)) {
      const QList<QByteArray> lines = ReadFile(journal).split('\n');
      if (lines.size() >= 2) limit = lines[1].split(' ').value(0).toLongLong();
    }
    QJsonArray before;
    if (QFileInfo::exists(mbox)) {
      before = PythonMessages(mbox, limit);
      expectWhole(before);
    }
    // The next run: what it finds is cut back to whole messages, and its own follow.
    const TRunResult next = RunProgram(BinPath("twk"), {"run", JsonJob(), "/quiet"}, {}, Env());
    ASSERT_EQ(next.ExitCode, 0) << next.Stdout.constData() << next.Stderr.constData();
    EXPECT_FALSE(QFileInfo::exists(journal));
    const QJsonArray now = PythonMessages(mbox);
    expectWhole(now);
    // The messages before stay as they were (and the one whose journal the
    // kill left behind once it was whole); the run's own are all there.
    ASSERT_GE(now.size(), before.size() + kMessages);
    EXPECT_LE(now.size(), before.size() + kMessages + 1);
    for (qsizetype i = 0; i < before.size(); ++i) EXPECT_EQ(now[i], before[i]);
    EXPECT_EQ(Shas(QJsonArray::fromVariantList(now.toVariantList().mid(now.size() - kMessages))), originals);
  }
}

}  // namespace
