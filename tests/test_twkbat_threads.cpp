// A run on two threads gives the bytes of a run on one: every job of a table,
// on the bundled sample store and on a generated store of real shapes, runs
// on a fresh copy with TWK_THREADS=1 and again on a fresh copy at the same
// paths with TWK_THREADS=2; the exported files, the logs, the store and the
// console report are compared file by file. Only what differs from run to
// run anyway (the time of the run, made-up MIME boundaries, the unique names
// of new message files) is set aside (see Snapshot()).
#include "test_engine_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <memory>
#include <tuple>

namespace {

enum class TStoreKind { Sample, Generated };

// Messages of the generated store from bench/engine/genstore.py; one more
// above the light reader's size limit from genbig.py.
constexpr int kGeneratedMessages = 240;
constexpr int kBigMiB = 9;

void RunTool(const QString& program, const QStringList& args) {
  const TRunResult r = RunProgram(program, args, {}, QProcessEnvironment::systemEnvironment(), 120000);
  ASSERT_EQ(r.ExitCode, 0) << program.toStdString() << ' ' << args.join(' ').toStdString() << ": "
                           << r.Stderr.constData();
}

// Every maildir needs cur/, new/ and tmp/; the copy and move destination is
// an empty Archive. Every time stamp is set far back, so that no listing of
// a fresh copy counts as just changed.
void Complete(const QString& root) {
  QDirIterator it(root, {"cur"}, QDir::Dirs, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString dir = QFileInfo(it.next()).path();
    QDir().mkpath(dir + "/new");
    QDir().mkpath(dir + "/tmp");
  }
  for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(root + "/Archive/" + sub);
  RunTool("find", {root, "-exec", "touch", "-h", "-d", "@1600000000", "{}", "+"});
}

// A message of an older mail program that puts UTF-8 straight into its
// header lines: the light reader refuses it, GMime parses it in full.
QByteArray EightBitHeaderMessage() {
  QByteArray pdf = "%PDF-1.4\n% Angebot\n";
  for (int i = 0; i < 400; ++i) pdf += "Position " + QByteArray::number(i) + " Menge 1 Preis 12,50 EUR\n";
  return "From: J\xC3\xBCrgen Wei\xC3\x9F <juergen@example.de>\r\n"
         "To: Team <team@example.de>\r\n"
         "Subject: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 Angebot\r\n"
         "Date: Wed, 06 Mar 2024 09:15:00 +0100\r\n"
         "Message-ID: <8bit.header.1@example.de>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"----=_Part_8bit\"\r\n\r\n"
         "------=_Part_8bit\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "Hallo zusammen, anbei das Angebot f\xC3\xBCr K\xC3\xB6ln.\r\n"
         "------=_Part_8bit\r\nContent-Type: application/pdf; name=\"Angebot K\xC3\xB6ln.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"Angebot K\xC3\xB6ln.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         pdf.toBase64(QByteArray::Base64Encoding) + "\r\n------=_Part_8bit--\r\n";
}

void MakeGenerated(const QString& root) {
  RunTool(DebianPython(), {SourcePath("bench/engine/genstore.py"), root, QString::number(kGeneratedMessages)});
  RunTool(DebianPython(), {SourcePath("bench/engine/genbig.py"), root, QString::number(kBigMiB)});
  // The real mail programs' shapes of the MIME tests, among the generated ones.
  const QString fixtures = SourcePath("tests/fixtures/mime");
  int n = 0;
  for (const QString& name : QDir(fixtures).entryList({"*.eml"}, QDir::Files, QDir::Name)) {
    ++n;
    ASSERT_TRUE(QFile::copy(fixtures + "/" + name,
                            QString("%1/INBOX/F03/cur/%2.fixture%3.test:2,S").arg(root).arg(1600050000 + n).arg(n)));
  }
  WriteTestFile(root + "/INBOX/F05/cur/1600060000.eightbit.test:2,S", EightBitHeaderMessage());
  Complete(root);
}

void MakeSample(const QString& root) {
  RunTool("cp", {"-r", SourcePath("examples/sample-store/Maildir"), root});
  Complete(root);
}

// The untouched stores, made once for the whole program.
QString Pristine(TStoreKind kind) {
  static const auto dir = std::make_unique<TScratchDir>();
  static QSet<int> made;
  const QString root = dir->Path() + (kind == TStoreKind::Sample ? "/sample" : "/generated");
  if (!made.contains(int(kind))) {
    kind == TStoreKind::Sample ? MakeSample(root) : MakeGenerated(root);
    made.insert(int(kind));
  }
  return root;
}

// What a run left, as compared: relative path -> bytes.
using TSnapshot = QMap<QString, QByteArray>;

// The first difference of two snapshots, with the file it is in.
::testing::AssertionResult SameOutput(const TSnapshot& one, const TSnapshot& two) {
  QStringList keys = one.keys() + two.keys();
  keys.sort();
  keys.removeDuplicates();
  QStringList differing;
  for (const QString& k : keys)
    if (!one.contains(k) || !two.contains(k) || one[k] != two[k]) differing << k;
  if (differing.isEmpty()) return ::testing::AssertionSuccess();
  const QString& k = differing.first();
  auto failure = ::testing::AssertionFailure();
  failure << differing.size() << " of " << keys.size() << " files differ ("
          << differing.mid(0, 8).join(", ").toStdString() << (differing.size() > 8 ? ", ..." : "")
          << "); the first is \"" << k.toStdString() << "\": ";
  if (!two.contains(k)) return failure << "only the run with 1 thread has it";
  if (!one.contains(k)) return failure << "only the run with 2 threads has it";
  const QByteArray& a = one[k];
  const QByteArray& b = two[k];
  qsizetype at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return failure << a.size() << " bytes with 1 thread, " << b.size() << " with 2; first difference at byte " << at
                 << "\n  1 thread:  " << a.mid(std::max<qsizetype>(0, at - 40), 120).toStdString()
                 << "\n  2 threads: " << b.mid(std::max<qsizetype>(0, at - 40), 120).toStdString();
}

// A job of the table: an e-mail export (format, mask, attachments too, logs
// on), the attachments replaced by links, or a move; and a counter of the
// report that must not be zero (so that an empty run cannot pass).
enum class TTask { EmailExport, AttachmentsToLinks, MoveBySender };
struct TJobCase {
  const char* Name;
  TTask Task;
  const char* Format = "";
  const char* Mask = "";
  bool Atts = false;
};

// Readable parameters in failure messages.
void PrintTo(TStoreKind kind, std::ostream* os) { *os << (kind == TStoreKind::Sample ? "sample store" : "generated store"); }
void PrintTo(const TJobCase& job, std::ostream* os) { *os << job.Name; }

// Masks with the sender's name give many equal names: the "-%d" rule must
// number them in item order.
const TJobCase kJobs[] = {
    {"EmlAttachmentsLogs", TTask::EmailExport, "efEML", "[OR]\\[EYYYY]\\[SN]", true},
    {"MsgUnicode", TTask::EmailExport, "efMSGunicode", "[OR]\\[EYYYY]\\[EYYYY][EMM][EDD]-[BX50]", true},
    {"MsgAnsi", TTask::EmailExport, "efMSG", "[OR]\\[SN]", false},
    {"Htm", TTask::EmailExport, "efHTM", "[OR]\\[SN]", true},
    {"Mht", TTask::EmailExport, "efMHT", "[OR]\\[BX50]", false},
    {"Rtf", TTask::EmailExport, "efRTF", "[OR]\\[SN]", false},
    {"Txt", TTask::EmailExport, "efTXT", "[OR]\\[SN]", true},
    {"AttachmentsToLinks", TTask::AttachmentsToLinks},
    {"MoveBySender", TTask::MoveBySender},
};

QJsonObject JobParts(const TJobCase& job, const QString& exportDir, const QString& logs, const QJsonObject& archive) {
  switch (job.Task) {
    case TTask::EmailExport:
      return {{"ExportEmails", true},
              {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", job.Format},
                                                  {"DestFolder", exportDir},
                                                  {"SubFolderMask", job.Mask},
                                                  {"ExistMode", "emSuffix"},
                                                  {"AttsAlso", job.Atts},
                                                  {"LogExport", true},
                                                  {"LogFolder", logs}}}};
    case TTask::AttachmentsToLinks:
      return {{"ExportAtts", true},
              {"JobDef_ExportAtts", QJsonObject{{"DestFolder", exportDir},
                                                {"SubFolderMask", "[EYYYY]\\[FE]"},
                                                {"HiddenAlso", true},
                                                {"RecurseMsg", true},
                                                {"ShortcutMode", "smTWK"}}}};
    case TTask::MoveBySender: {
      QJsonObject move = archive;
      move["SubFolderMask"] = "[SN]";
      return {{"MoveEmails", true}, {"JobDef_Move", move}};
    }
  }
  return {};
}

const char* Counter(const TJobCase& job) {
  switch (job.Task) {
    case TTask::EmailExport: return "Emails exported: ";
    case TTask::AttachmentsToLinks: return "Attachments replaced with links: ";
    case TTask::MoveBySender: return "Emails moved: ";
  }
  return "";
}

class TwkbatThreads : public TEngineTest {
protected:
  QString Logs() const { return Scratch.Path() + "/logs"; }

  // A fresh copy of the store at Store(), nothing exported yet.
  void FreshCopy(TStoreKind kind) {
    for (const QString& dir : {Store(), Export(), Logs()}) QDir(dir).removeRecursively();
    RunTool("cp", {"-a", Pristine(kind), Store()});
  }

  void BuildCase(const TJobCase& job) {
    BuildJob(FolderJob("Inbox", true, JobParts(job, Export(), Logs(), FolderRef("Archive"))));
  }

  // TWKbat on the job with the given number of threads; whileRunning as for
  // RunProgram.
  TRunResult RunThreads(int threads, const std::function<void(qint64)>& whileRunning = {}) const {
    return RunThreads(QString::number(threads), whileRunning);
  }
  TRunResult RunThreads(const QString& threads, const std::function<void(qint64)>& whileRunning = {}) const {
    QProcessEnvironment env = Env();
    env.insert("TWK_THREADS", threads);
    return RunProgram(BinPath("TWKbat"), {Job(), "/noprompt"}, {}, env, 120000, whileRunning);
  }

  // What the run left, to be compared byte for byte. Set aside, and only
  // these: the date and time at the start of the console's start, end and
  // error lines and of the error list's "***" lines, and the DateExported and
  // TimeExported fields of Eml-u.log (the time of the run; their form is
  // checked); the multipart boundaries GMime makes up (random, new in every
  // run) in .mht files and rewritten messages, numbered instead. A message
  // file the run wrote into the store (a changed or moved e-mail) has a new
  // unique name of the time and process: it is named by its folder, its
  // Message-ID and its flags instead. Everything else is compared as is: the
  // paths, bytes and time stamps (the e-mail's date) of the exported files,
  // the other logs, the names and bytes of the other messages and of every
  // other file of the store, the console report, exit code and standard error.
  TSnapshot Snapshot(const TRunResult& r, TStoreKind kind) const {
    TSnapshot out;
    static const QRegularExpression stamp(R"((?m)^(\*\*\* )?\d\d/\d\d/\d\d( \d\d:\d\d:\d\d)?(?=[: ]))");
    out["(console)"] = "exit " + QByteArray::number(r.ExitCode) + "\n" +
                       QString::fromLatin1(r.Stdout).replace(stamp, "\\1<now>").toLatin1() + "\n(stderr)\n" +
                       QString::fromLatin1(r.Stderr).replace(stamp, "\\1<now>").toLatin1();
    for (const QString& rel : Files(Export())) {
      const QString path = Export() + "/" + rel;
      out["export/" + rel] = rel.endsWith(".mht") ? WithBoundariesNumbered(ReadFile(path)) : ReadFile(path);
      out["export/" + rel + " (time)"] = QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
    }
    for (const QString& rel : Files(Logs()))
      out["logs/" + rel] = rel == "Eml-u.log" ? WithoutExportTimes(ReadFile(Logs() + "/" + rel)) : ReadFile(Logs() + "/" + rel);
    const QSet<QString> untouched = [&] {
      const QStringList names = Files(Pristine(kind));
      return QSet<QString>(names.begin(), names.end());
    }();
    for (const QString& rel : Files(Store())) {
      const QByteArray bytes = ReadFile(Store() + "/" + rel);
      QString key = "store/" + rel;
      if (!untouched.contains(rel)) {
        const QFileInfo info(rel);
        const qsizetype flags = info.fileName().indexOf(":2,");
        key = QString("store/%1/(written %2)%3")
                  .arg(info.path(), MessageId(bytes), flags < 0 ? QString() : info.fileName().mid(flags));
        for (int n = 2; out.contains(key); ++n) key += QString(" #%1").arg(n);
        out[key] = WithBoundariesNumbered(bytes);
        continue;
      }
      out[key] = bytes;
    }
    return out;
  }

  // Eml-u.log with every record's export date and time replaced by a mark.
  static QByteArray WithoutExportTimes(const QByteArray& bytes) {
    bool bom = false;
    QStringList lines = LogLines(bytes, bom);
    static const QRegularExpression times(R"(\t"\d{8}"\t"\d{6}"$)");
    for (qsizetype i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(LogFields(lines[i]).size(), 16) << lines[i].toStdString();
      EXPECT_TRUE(times.match(lines[i]).hasMatch()) << lines[i].toStdString();
      lines[i].replace(times, "\t(exported)");
    }
    return (bom ? "(BOM)\n" : "") + lines.join("\n").toUtf8();
  }

  // An .mht file or a rewritten message with the boundaries GMime made up
  // ("=-" and 20 random characters) numbered in order of appearance.
  static QByteArray WithBoundariesNumbered(const QByteArray& bytes) {
    static const QRegularExpression made(R"(=-[A-Za-z0-9+/]{20})");
    QString text = QString::fromLatin1(bytes);
    QStringList seen;
    qsizetype from = 0;
    for (QRegularExpressionMatch m = made.match(text); m.hasMatch(); m = made.match(text, from)) {
      if (!seen.contains(m.captured())) seen << m.captured();
      const QString number = QString("(boundary %1)").arg(seen.indexOf(m.captured()) + 1);
      text.replace(m.capturedStart(), m.capturedLength(), number);
      from = m.capturedStart() + number.size();
    }
    return text.toLatin1();
  }

  // The Message-ID of a message file's header; its hash when it has none.
  static QString MessageId(const QByteArray& bytes) {
    static const QRegularExpression id(R"((?mi)^Message-ID:\s*(<[^>\r\n]*>))");
    const qsizetype blank = bytes.indexOf("\r\n\r\n") < 0 ? bytes.indexOf("\n\n") : bytes.indexOf("\r\n\r\n");
    const QRegularExpressionMatch m = id.match(QString::fromLatin1(bytes.left(blank < 0 ? bytes.size() : blank)));
    return m.hasMatch() ? m.captured(1)
                        : QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  }

  // The count of a report line ("Emails exported: 27" -> 27); -1 when none.
  static int Count(const TRunResult& r, const QString& label) {
    for (const QString& line : Lines(r.Stdout))
      if (line.startsWith(label)) return line.mid(label.size()).toInt();
    return -1;
  }
};

class TwkbatThreadsJobs : public TwkbatThreads,
                          public ::testing::WithParamInterface<std::tuple<TStoreKind, TJobCase>> {};

TEST_P(TwkbatThreadsJobs, TwoThreadsWriteWhatOneWrites) {
  const auto& [kind, job] = GetParam();
  TSnapshot outcome[2];
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "TWK_THREADS=" << threads);
    FreshCopy(kind);
    if (threads == 1) BuildCase(job);
    const TRunResult r = RunThreads(threads);
    // Run to its end, with or without errors of single e-mails.
    ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 2) << r.ExitCode << '\n' << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_GT(Count(r, Counter(job)), 0) << r.Stdout.constData();
    outcome[threads - 1] = Snapshot(r, kind);
  }
  EXPECT_TRUE(SameOutput(outcome[0], outcome[1]));
}

// A TWK_THREADS that is no number of threads is named on standard error; the
// run goes on with every core and writes what one thread writes.
TEST_F(TwkbatThreads, AThreadCountThatIsNoNumberIsReported) {
  const TStoreKind kind = TStoreKind::Sample;
  FreshCopy(kind);
  BuildCase(kJobs[0]);
  const TRunResult one = RunThreads(1);
  const TSnapshot expected = Snapshot(one, kind);
  for (const QString& value : {QString("two"), QString("0"), QString("2x"), QString("99999")}) {
    SCOPED_TRACE("TWK_THREADS=" + value.toStdString());
    FreshCopy(kind);
    const TRunResult r = RunThreads(value);
    EXPECT_EQ(r.ExitCode, one.ExitCode) << r.Stdout.constData();
    const QByteArray warning =
        "TWK_THREADS=\"" + value.toUtf8() + "\" is not a number of threads from 1 to 1024; every core is used\n";
    EXPECT_TRUE(r.Stderr.startsWith(warning)) << r.Stderr.constData();
    TRunResult quiet = r;
    quiet.Stderr = r.Stderr.mid(warning.size());
    EXPECT_TRUE(SameOutput(expected, Snapshot(quiet, kind)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TwkbatThreadsJobs,
    ::testing::Combine(::testing::Values(TStoreKind::Sample, TStoreKind::Generated), ::testing::ValuesIn(kJobs)),
    [](const ::testing::TestParamInfo<std::tuple<TStoreKind, TJobCase>>& info) {
      return std::string(std::get<0>(info.param) == TStoreKind::Sample ? "Sample_" : "Generated_") +
             std::get<1>(info.param).Name;
    });

// Stops a process at its first opening of a file in the watched folders.
class TFirstOpen {
public:
  explicit TFirstOpen(const QStringList& dirs) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const QString& d : dirs) {
      const int wd = inotify_add_watch(FFd, QFile::encodeName(d).constData(), IN_OPEN);
      EXPECT_GE(wd, 0) << d.toStdString();
      FDirs[wd] = d;
    }
  }
  ~TFirstOpen() { close(FFd); }

  // Waits for the first open of a file, then stops the process (SIGSTOP)
  // and returns once it is stopped; false when nothing was opened in time.
  bool StopAtFirstOpen(qint64 pid) {
    pollfd p{FFd, POLLIN, 0};
    QElapsedTimer waited;
    waited.start();
    while (FOpened.isEmpty() && waited.elapsed() < 60000) {
      ::poll(&p, 1, 100);
      Drain();
    }
    if (FOpened.isEmpty()) return false;
    ::kill(pid_t(pid), SIGSTOP);
    while (State(pid) != 'T' && waited.elapsed() < 60000) QThread::msleep(1);
    Drain();
    return true;
  }
  // Paths of the files opened so far.
  const QSet<QString>& Opened() const { return FOpened; }

private:
  static char State(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return '?';
    const QByteArray s = f.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || close + 2 >= s.size() ? '?' : s[close + 2];
  }
  void Drain() {
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && !(e->mask & IN_ISDIR)) FOpened.insert(FDirs[e->wd] + "/" + QFile::decodeName(e->name));
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
  }
  int FFd;
  QMap<int, QString> FDirs;
  QSet<QString> FOpened;
};

// Another program deletes messages while the run goes on: the run is stopped
// at its first opening of a message (the first folder's listing is read by
// then), three messages are deleted, and it goes on. The deleted ones are far
// ahead of the first message (not the next one, which a read-ahead may hold
// already): two neighbours in the first folder, so that a read-ahead meets a
// missing file right after another, and one in a later folder.
TEST_F(TwkbatThreads, MessagesDeletedAfterTheListingGiveTheSameResult) {
  const TStoreKind kind = TStoreKind::Generated;
  const auto& job = kJobs[0];
  QStringList inbox = QDir(Pristine(kind) + "/INBOX/cur").entryList(QDir::Files, QDir::Name);
  ASSERT_GE(inbox.size(), 20);
  // Newest first is the order of the run; the names start with the delivery time.
  const QStringList victims{"INBOX/cur/" + inbox[inbox.size() - 11], "INBOX/cur/" + inbox[inbox.size() - 12],
                            "INBOX/F07/cur/" + QDir(Pristine(kind) + "/INBOX/F07/cur").entryList(QDir::Files)[5]};
  TSnapshot outcome[2];
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "TWK_THREADS=" << threads);
    FreshCopy(kind);
    if (threads == 1) BuildCase(job);
    QStringList dirs;
    QDirIterator it(Store(), {"cur"}, QDir::Dirs, QDirIterator::Subdirectories);
    while (it.hasNext()) dirs << it.next();
    TFirstOpen watch(dirs);
    bool stopped = false;
    const TRunResult r = RunThreads(threads, [&](qint64 pid) {
      stopped = watch.StopAtFirstOpen(pid);
      for (const QString& v : victims) {
        EXPECT_FALSE(watch.Opened().contains(Store() + "/" + v)) << v.toStdString() << " was read before the deletion";
        EXPECT_TRUE(QFile::remove(Store() + "/" + v)) << v.toStdString();
      }
      ::kill(pid_t(pid), SIGCONT);
    });
    ASSERT_TRUE(stopped) << "the run opened no message";
    ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 2) << r.ExitCode << '\n' << r.Stdout.constData() << r.Stderr.constData();
    outcome[threads - 1] = Snapshot(r, kind);
  }
  EXPECT_TRUE(SameOutput(outcome[0], outcome[1]));
}

}  // namespace
