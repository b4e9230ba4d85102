#include "core/ExportRecord.h"

#include "core/Exception.h"
#include "core/MboxRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = QByteArrayLiteral("Tarnwick exported files 1\n");
// Characters a path keeps as they are in a line; the rest is %-escaped, so
// a tab or line break in a name cannot break the line apart.
const QByteArray kPathSafe = QByteArrayLiteral("/ .-_()[]{}+,;=@~!&'$#");
// The second field of a line of an e-mail appended to an mbox file (a
// file's line has its size there); an older reader skips such a line.
const QByteArray kMboxField = QByteArrayLiteral("mbox");
const QByteArray kBegun = QByteArrayLiteral("-");

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QByteArray LineSum(const QByteArray& body) {
  return QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(8);
}

// Writes all of data to fd, going on after short writes.
bool WriteAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

TExportRecord::TExportRecord(const QString& destDir)
    : FDir(QDir::cleanPath(destDir)), FPath(FDir + QLatin1Char('/') + FileName()) {}

TExportRecord::~TExportRecord() {
  if (FFd >= 0) ::close(FFd);
}

QString TExportRecord::FileName() { return QStringLiteral(".tarnwick-exported"); }

QByteArray TExportRecord::Key(const QStringList& parts) {
  QCryptographicHash h(QCryptographicHash::Sha1);
  for (const QString& p : parts) {
    const QByteArray bytes = p.toUtf8();
    h.addData(QByteArray::number(bytes.size()) + ':');  // no two part lists hash alike
    h.addData(bytes);
  }
  return h.result().toHex();
}

void TExportRecord::Load() {
  FLoaded = true;
  QFile f(FPath);
  if (!f.open(QIODevice::ReadOnly)) return;  // none yet, or unreadable: everything is exported anew
  const QByteArray all = f.readAll();
  if (all.isEmpty()) return;
  if (kHeader.startsWith(all)) {
    FTornHeader = true;  // a crash while the record was begun
    return;
  }
  if (!all.startsWith(kHeader)) {
    FForeign = true;
    return;
  }
  for (const QByteArray& line : all.mid(kHeader.size()).split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != 4 && fields.size() != 5) continue;
    const qsizetype bodyEnd = line.lastIndexOf('\t');
    if (LineSum(line.left(bodyEnd)) != fields.last() || fields[0].size() != 40) continue;
    if (fields.size() == 5) {
      if (fields[1] != kMboxField) continue;
      FAppended.insert(fields[0], TAppendedEntry{QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3])),
                                                 fields[2] == kBegun ? QByteArray() : fields[2]});
      continue;
    }
    bool ok = false;
    const qint64 size = fields[1].toLongLong(&ok);
    if (!ok || size < 0) continue;
    FEntries.insert(fields[0], TEntry{QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2])), size});
  }
}

QString TExportRecord::Find(const QByteArray& key) {
  if (!FLoaded) Load();
  const auto it = FEntries.constFind(key);
  if (it == FEntries.cend()) return QString();
  const QString path = QDir::cleanPath(FDir + QLatin1Char('/') + it->Rel);
  struct stat st {};
  if (::stat(Native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_size) != it->Size)
    return QString();
  return path;
}

QStringList TExportRecord::Files() {
  if (!FLoaded) Load();
  QStringList files;
  QSet<QString> seen;
  for (const TEntry& e : std::as_const(FEntries)) {
    if (seen.contains(e.Rel)) continue;
    seen.insert(e.Rel);
    struct stat st {};
    const QString path = QDir::cleanPath(FDir + QLatin1Char('/') + e.Rel);
    if (::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) == e.Size)
      files << e.Rel;
  }
  return files;
}

void TExportRecord::OpenForAppend() {
  FFd = ::open(Native(FPath).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (FFd < 0) RaiseLastOSError(FPath);
  struct stat st {};
  if (::fstat(FFd, &st) != 0) RaiseLastOSError(FPath);
  QByteArray start;
  if (st.st_size == 0 || FTornHeader) {
    if (FTornHeader && ::ftruncate(FFd, 0) != 0) RaiseLastOSError(FPath);
    start = kHeader;
  } else {
    // A line cut by a crash stays unfinished; the next line starts on its own.
    char last = '\n';
    if (::pread(FFd, &last, 1, st.st_size - 1) != 1) RaiseLastOSError(FPath);
    if (last != '\n') start = "\n";
  }
  if (!start.isEmpty() && !WriteAll(FFd, start)) RaiseLastOSError(FPath);
}

void TExportRecord::AddLine(const QByteArray& body) {
  if (FFd < 0) OpenForAppend();
  // One write per line: a kill leaves it whole or torn, and a torn line fails its sum.
  if (!WriteAll(FFd, body + '\t' + LineSum(body) + '\n')) RaiseLastOSError(FPath);
}

void TExportRecord::Add(const QByteArray& key, const QString& path, qint64 size) {
  if (Foreign()) return;
  const QString rel = QDir(FDir).relativeFilePath(path);
  AddLine(key + '\t' + QByteArray::number(size) + '\t' + rel.toUtf8().toPercentEncoding(kPathSafe));
  FEntries.insert(key, TEntry{rel, size});
}

TExportRecord::TAppended TExportRecord::FindAppended(const QByteArray& key, const QString& mboxPath) {
  if (!FLoaded) Load();
  const auto it = FAppended.constFind(key);
  if (it == FAppended.cend() || QDir::cleanPath(FDir + QLatin1Char('/') + it->Rel) != QDir::cleanPath(mboxPath))
    return TAppended::No;
  if (it->Hash.isEmpty()) return TAppended::Begun;
  return HoldsRecord(mboxPath, it->Hash) ? TAppended::Yes : TAppended::No;
}

void TExportRecord::AddAppended(const QByteArray& key, const QString& mboxPath, const QByteArray& hash) {
  if (Foreign()) return;
  const QString rel = QDir(FDir).relativeFilePath(mboxPath);
  AddLine(key + '\t' + kMboxField + '\t' + (hash.isEmpty() ? kBegun : hash) + '\t' +
          rel.toUtf8().toPercentEncoding(kPathSafe));
  FAppended.insert(key, TAppendedEntry{rel, hash});
  if (!hash.isEmpty()) {
    const auto known = FMboxRecords.find(QDir::cleanPath(mboxPath));
    if (known != FMboxRecords.end()) known->insert(hash);
  }
}

bool TExportRecord::HoldsRecord(const QString& mboxPath, const QByteArray& hash) {
  const QString path = QDir::cleanPath(mboxPath);
  auto it = FMboxRecords.find(path);
  if (it == FMboxRecords.end()) {
    const QList<QByteArray> hashes = MboxRecordHashes(path);
    it = FMboxRecords.insert(path, QSet<QByteArray>(hashes.cbegin(), hashes.cend()));
  }
  return it->contains(hash);
}
