// Moves into another store, interrupted: TWKbat killed (SIGKILL) at random
// points of a move between a maildir and a real Dovecot (both directions,
// and between two accounts), then run again to its end. Every message is in
// exactly one place afterwards, read back with Python's email package and
// imaplib. The seed of each test is printed; TWK_KILL_SEED repeats one.
#include "support/DovecotServer.h"
#include "test_engine_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <random>

namespace {

constexpr int kMessages = 1500;
constexpr int kRounds = 6;

enum class TDirection { MaildirToImap, ImapToMaildir, ImapToImap };

class TwkbatMoves : public TEngineTest, public ::testing::WithParamInterface<TDirection> {
protected:
  void SetUp() override {
    Server = std::make_unique<TDovecot>(Scratch.Path() + "/server");
    ASSERT_TRUE(Server->Started()) << Server->Error().toStdString();
    // The local store; the server's tree; a second account on the same server.
    const QString local = QString("[store]\nname = Local\npath = %1\ndefault = yes\n").arg(Store());
    const QString other = QString("[store]\ntype = imap\nname = Other\nhost = 127.0.0.1\nport = %1\nsecurity = none\n"
                                  "user = other\npasscmd = echo %2\n")
                              .arg(Server->Port())
                              .arg(QString::fromLatin1(TDovecot::kPassword));
    Scratch.Write("profile.conf", (local + "\n" + Server->StoreSection("Mail") + "\n" + other).toUtf8());
    ProfilePath = Scratch.File("profile.conf");
  }

  // A nested tree at root: the folder inbox with kMessages messages of
  // unique subjects (or none), and an empty Archive.
  void WriteTree(const QString& root, const QString& inbox, bool withMessages) {
    QJsonArray messages;
    for (int i = 0; withMessages && i < kMessages; ++i)
      messages.append(QJsonObject{{"subject", QString("Move %1").arg(i, 4, 10, QChar('0'))},
                                  {"time", 1700000000 + i * 600},
                                  {"body", QString("Message number %1.\n").arg(i)}});
    const TRunResult r = RunProgram(
        DebianPython(), {TestToolPath("engstore.py"), "write", root, "-"},
        Json(QJsonObject{{"layout", "nested"}, {"folders", QJsonObject{{inbox, messages}, {"Archive", QJsonArray{}}}}}),
        Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  }

  // Subjects of a server mailbox; messages marked deleted but not yet removed count too.
  QStringList ServerSubjects(const QString& box) {
    const TRunResult r = RunProgram(DebianPython(),
                                    {TestToolPath("imapctl.py"), QString::number(Server->Port()),
                                     QString::fromLatin1(TDovecot::kPassword), "messages", box});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    QStringList s;
    for (const QJsonValue& m : QJsonDocument::fromJson(r.Stdout).array()) s << m["subject"].toString();
    s.sort();
    return s;
  }
  QStringList LocalSubjects(const QString& dir) {
    QStringList s;
    for (const QJsonValue& m : ReadStore()[dir].toArray()) s << m["subject"].toString();
    s.sort();
    return s;
  }

  std::unique_ptr<TDovecot> Server;
};

// Every message of the source once: what is missing and what is there twice.
::testing::AssertionResult EachOnce(const QStringList& subjects) {
  QStringList missing, twice;
  for (int i = 0; i < kMessages; ++i) {
    const QString s = QString("Move %1").arg(i, 4, 10, QChar('0'));
    const qsizetype n = subjects.count(s);
    if (n == 0) missing << s;
    if (n > 1) twice << s;
  }
  if (missing.isEmpty() && twice.isEmpty() && subjects.size() == kMessages) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << subjects.size() << " messages; missing: " << missing.join(", ").toStdString()
                                       << "; twice: " << twice.join(", ").toStdString();
}

TEST_P(TwkbatMoves, KilledRunsThenOneToTheEndLeaveEachMessageOnce) {
  const TDirection direction = GetParam();
  const bool fromServer = direction != TDirection::MaildirToImap;
  WriteTree(Store(), "Inbox", !fromServer);
  WriteTree(Scratch.Path() + "/server", "INBOX", fromServer);
  Server->GiveMailToServer();
  const QString source = fromServer ? "Mail\\Inbox" : "Local\\Inbox";
  const QString destination = direction == TDirection::MaildirToImap   ? "Mail\\Archive"
                              : direction == TDirection::ImapToMaildir ? "Local\\Archive"
                                                                       : "Other\\Archive";

  QJsonObject move = FolderRef(destination);
  BuildJob(FolderJob(source, false, {{"MoveEmails", true}, {"JobDef_Move", move}}));

  const unsigned seed = qEnvironmentVariableIsSet("TWK_KILL_SEED") ? qEnvironmentVariable("TWK_KILL_SEED").toUInt()
                                                                     : unsigned(QDateTime::currentMSecsSinceEpoch());
  std::mt19937 random(seed);
  std::printf("TwkbatMoves seed %u\n", seed);
  SCOPED_TRACE(::testing::Message() << "TWK_KILL_SEED=" << seed);

  int killed = 0;
  for (int round = 0; round < kRounds; ++round) {
    QProcess bat;
    bat.setProcessEnvironment(Env());
    bat.start(BinPath("TWKbat"), {Job(), "/quiet", "/noprompt"});
    ASSERT_TRUE(bat.waitForStarted());
    // Somewhere in the moves: once the run's journal is there (its first move began).
    const QString journal = QString("%1/state/tarnwick/moves/").arg(User.Home());
    const QString mine = QString("-%1.journal").arg(bat.processId());
    QElapsedTimer waited;
    waited.start();
    auto started = [&] {
      for (const QString& f : QDir(journal).entryList(QDir::Files))
        if (f.endsWith(mine)) return true;
      return false;
    };
    while (!started() && waited.elapsed() < 60000 && !bat.waitForFinished(5)) {
    }
    const int after = std::uniform_int_distribution<int>(0, 500)(random);
    if (bat.state() == QProcess::NotRunning || bat.waitForFinished(after)) continue;
    ::kill(pid_t(bat.processId()), SIGKILL);
    bat.waitForFinished();
    ++killed;
  }
  std::printf("TwkbatMoves killed %d of %d runs\n", killed, kRounds);
  // The last run moves what is left between two servers: on a loaded machine
  // that takes longer than the minute a run is usually given.
  const TRunResult last = RunProgram(BinPath(QStringLiteral("TWKbat")),
                                     {Job(), QStringLiteral("/quiet"), QStringLiteral("/noprompt")}, {}, Env(), 300000);
  ASSERT_EQ(last.ExitCode, 0) << last.Stdout.constData() << last.Stderr.constData();
  EXPECT_GE(killed, 3) << "the runs ended before they could be interrupted";

  switch (direction) {
    case TDirection::MaildirToImap:
      EXPECT_TRUE(EachOnce(ServerSubjects("Archive")));
      EXPECT_EQ(LocalSubjects("Inbox"), QStringList());
      break;
    case TDirection::ImapToMaildir:
      EXPECT_TRUE(EachOnce(LocalSubjects("Archive")));
      EXPECT_EQ(ServerSubjects("INBOX"), QStringList());
      break;
    case TDirection::ImapToImap:
      EXPECT_TRUE(EachOnce(ServerSubjects("Archive")));
      EXPECT_EQ(ServerSubjects("INBOX"), QStringList());
      break;
  }
  // Nothing is left open.
  EXPECT_TRUE(QDir(User.Home() + "/state/tarnwick/moves").entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Directions, TwkbatMoves,
                         ::testing::Values(TDirection::MaildirToImap, TDirection::ImapToMaildir, TDirection::ImapToImap),
                         [](const ::testing::TestParamInfo<TDirection>& info) {
                           switch (info.param) {
                             case TDirection::MaildirToImap: return "MaildirToImap";
                             case TDirection::ImapToMaildir: return "ImapToMaildir";
                             default: return "ImapToImap";
                           }
                         });

}  // namespace
