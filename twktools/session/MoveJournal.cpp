#include "twktools/session/MoveJournal.h"

#include "twktools/session/StoreBackend.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twksession {

namespace {

const QByteArray kMagic = QByteArrayLiteral("TWKJ1");

QByteArray CheckOf(QByteArrayView rest) {
  return QCryptographicHash::hash(rest, QCryptographicHash::Sha1).toHex().left(8);
}

QByteArray Record(const QByteArray& rest) { return CheckOf(rest) + ' ' + rest + '\n'; }

bool IsEntryID(const QByteArray& s) {
  if (s.isEmpty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool ToInt64(const QByteArray& s, std::int64_t& out) {
  bool ok = false;
  out = s.toLongLong(&ok);
  return ok && out >= 0;
}

// One record's fields into contents; false when they do not make sense.
bool Apply(const QList<QByteArray>& f, TJournalContents& contents) {
  bool ok = false;
  const int number = f.size() >= 2 ? f[1].toInt(&ok) : 0;
  if (!ok || number <= 0) return false;
  auto find = [&]() -> TJournalEntry* {
    for (TJournalEntry& e : contents.Entries)
      if (e.Number == number) return &e;
    return nullptr;
  };
  if (f[0] == "B" && f.size() == 8) {
    if (!contents.Entries.empty() && contents.Entries.back().Number >= number) return false;
    TJournalEntry e;
    e.Number = number;
    if (!IsEntryID(f[2]) || !IsEntryID(f[3]) || !ToInt64(f[4], e.Print.Size) || !ToInt64(f[5], e.Print.BareLf) ||
        e.Print.BareLf > e.Print.Size || f[6].size() != 40)
      return false;
    e.Source = QString::fromLatin1(f[2]);
    e.Destination = QString::fromLatin1(f[3]);
    e.Print.Digest = QByteArray::fromHex(f[6]);
    if (e.Print.Digest.size() != 20 || e.Print.Digest.toHex() != f[6].toLower()) return false;
    if (f[7] != "-") {
      const auto id = QByteArray::fromBase64Encoding(f[7], QByteArray::AbortOnBase64DecodingErrors);
      if (!id || id.decoded.isEmpty()) return false;
      e.Print.MessageId = id.decoded;
    }
    contents.Entries.push_back(e);
    return true;
  }
  TJournalEntry* e = find();
  if (!e || e->Done) return false;
  if (f[0] == "P" && f.size() == 3 && IsEntryID(f[2]) && e->Placed.isEmpty()) {
    e->Placed = QString::fromLatin1(f[2]);
    return true;
  }
  if (f[0] == "D" && f.size() == 2) {
    e->Done = true;
    return true;
  }
  return false;
}

// This process's journal: made at its first move, locked while it lives,
// removed at exit when nothing in it is open.
class TJournalWriter {
public:
  static TJournalWriter& Get() {
    static TJournalWriter writer;
    return writer;
  }

  int Begin(const QString& source, const QString& destination, const TMessagePrint& print) {
    std::lock_guard g(FLock);
    Open();
    const int n = ++FLast;
    const QByteArray id = print.MessageId.isEmpty() ? QByteArray("-") : print.MessageId.toBase64();
    Write("B " + QByteArray::number(n) + ' ' + source.toLatin1() + ' ' + destination.toLatin1() + ' ' +
              QByteArray::number(print.Size) + ' ' + QByteArray::number(print.BareLf) + ' ' + print.Digest.toHex() +
              ' ' + id,
          true);
    ++FOpen;
    return n;
  }
  void Placed(int n, const QString& placed) {
    std::lock_guard g(FLock);
    Write("P " + QByteArray::number(n) + ' ' + placed.toLatin1(), true);
  }
  // Unsynced: lost, the next logon finds the original gone and has nothing to do.
  void Done(int n) {
    std::lock_guard g(FLock);
    Write("D " + QByteArray::number(n), false);
    --FOpen;
  }

private:
  ~TJournalWriter() {
    if (FFd < 0) return;
    if (FOpen == 0) ::unlink(QFile::encodeName(FPath).constData());
    ::close(FFd);
  }

  void Open() {
    if (FFd >= 0) return;
    const QString dir = MoveJournalDir();
    if (!QDir().mkpath(dir)) Fail(QStringLiteral("create the directory"), dir, errno);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    FPath = QStringLiteral("%1/%2-%3.journal").arg(dir).arg(QDateTime::currentMSecsSinceEpoch()).arg(::getpid());
    const int fd = ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) Fail(QStringLiteral("create"), FPath, errno);
    if (::flock(fd, LOCK_EX) != 0) {
      const int error = errno;
      ::close(fd);
      Fail(QStringLiteral("lock"), FPath, error);
    }
    FFd = fd;
    WriteAll(kMagic + '\n');
    Sync(FFd, FPath);
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      Sync(dfd, dir);
      ::close(dfd);
    }
  }

  void Write(const QByteArray& rest, bool durable) {
    WriteAll(Record(rest));
    if (durable) Sync(FFd, FPath);
  }

  void WriteAll(const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
      const ssize_t n = ::write(FFd, bytes.constData() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail(QStringLiteral("write"), FPath, errno);
      done += n;
    }
  }

  static void Sync(int fd, const QString& path) {
    if (::fdatasync(fd) != 0) Fail(QStringLiteral("sync"), path, errno);
  }

  [[noreturn]] static void Fail(const QString& what, const QString& path, int error) {
    throw EComError(E_FAIL, QStringLiteral("The move journal cannot %1 \"%2\": %3")
                                .arg(what, path, QString::fromLocal8Bit(strerror(error))));
  }

  std::mutex FLock;
  QString FPath;
  int FFd = -1;
  int FLast = 0;
  int FOpen = 0;
};

TBackendStore* StoreOfFolder(const std::vector<TBackendStore*>& stores, const QString& folderID) {
  for (TBackendStore* s : stores)
    if (s->FolderFromID(folderID)) return s;
  return nullptr;
}

// Whether the destination holds the copy of e.
bool CopyIsThere(TBackendStore* destination, const TJournalEntry& e) {
  if (!e.Placed.isEmpty() && destination->MessageFromID(e.Placed)) return true;
  return !destination->FindMessage(e.Destination, e.Print).isEmpty();
}

// Finishes e; false when it cannot be decided now (the entry stays open).
bool Finish(const std::vector<TBackendStore*>& stores, const TJournalEntry& e, const QString& journal,
            const std::function<void(const QString&)>& warn) {
  TBackendStore* destination = StoreOfFolder(stores, e.Destination);
  if (!destination) {
    warn(QStringLiteral("The move journal \"%1\" names a destination folder that no store of the profile has; "
                        "it is kept for a later logon").arg(journal));
    return false;
  }
  // Nothing is removed unless the copy is there; an original already gone needs nothing.
  if (!CopyIsThere(destination, e)) return true;
  for (TBackendStore* s : stores)
    if (s->RemoveMessage(e.Source, e.Print)) break;
  return true;
}

}  // namespace

TJournalContents ReadMoveJournal(const QByteArray& text) {
  TJournalContents contents;
  // Made, but cut off before its first line was synced: nothing was moved yet.
  if (text.isEmpty()) return contents;
  if (!text.startsWith(kMagic + '\n')) {
    contents.Damage = QStringLiteral("it is not a move journal of this program");
    return contents;
  }
  int line = 1;
  for (qsizetype at = kMagic.size() + 1; at < text.size();) {
    ++line;
    const qsizetype eol = text.indexOf('\n', at);
    if (eol < 0) break;  // torn: never synced, nothing acted on it
    const QByteArray record = text.mid(at, eol - at);
    at = eol + 1;
    const qsizetype space = record.indexOf(' ');
    const QByteArray rest = space < 0 ? QByteArray() : record.mid(space + 1);
    if (space != 8 || CheckOf(rest) != record.left(8) || !Apply(rest.split(' '), contents)) {
      contents.Entries.clear();
      contents.Damage = QStringLiteral("line %1 is damaged").arg(line);
      return contents;
    }
  }
  return contents;
}

QString MoveJournalDir() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  return base + QStringLiteral("/tarnwick/moves");
}

TwkPtr<IRDOMail> JournaledMove(const QString& sourceID, IRDOFolder* destination, const QByteArray& mime,
                               const std::function<TwkPtr<IRDOMail>()>& place, const std::function<void()>& remove) {
  TJournalWriter& journal = TJournalWriter::Get();
  const int n = journal.Begin(sourceID, destination->EntryID(), TMessagePrint::Of(mime));
  // A failure from here on leaves the entry open: whether the copy arrived
  // is then for the next logon to find out.
  TwkPtr<IRDOMail> placed = place();
  journal.Placed(n, placed->EntryID());
  remove();
  journal.Done(n);
  return placed;
}

void FinishOpenMoves(const std::vector<TBackendStore*>& stores, const std::function<void(const QString&)>& warn) {
  const QDir dir(MoveJournalDir());
  for (const QString& name : dir.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name)) {
    const QString path = dir.filePath(name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // Held: a running process is still writing it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    QFile file;
    QByteArray text;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) text = file.readAll();
    file.close();
    const TJournalContents contents = ReadMoveJournal(text);
    bool finished = contents.Damage.isEmpty();
    if (!finished) {
      warn(QStringLiteral("The move journal \"%1\" is ignored: %2").arg(path, contents.Damage));
    } else {
      for (const TJournalEntry& e : contents.Entries) {
        if (e.Done) continue;
        try {
          finished = Finish(stores, e, path, warn) && finished;
        } catch (const EComError& error) {
          warn(QStringLiteral("An interrupted move in \"%1\" cannot be finished now: %2").arg(path, error.Message()));
          finished = false;
        }
      }
    }
    if (finished) ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
  }
}

}  // namespace twksession
