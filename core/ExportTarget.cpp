#include "core/ExportTarget.h"

#include "core/Exception.h"
#include "core/FilenameTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// MakeUniqueFileName leaves a directory that could not be made to the first
// write; name it here with the system's reason.
QString RequireDirectory(const QString& path) {
  const QString dir = QFileInfo(path).path();
  if (QFileInfo(dir).isDir()) return path;
  if (::mkdir(Native(dir).constData(), 0777) != 0 && errno != EEXIST) RaiseLastOSError(dir);
  if (!QFileInfo(dir).isDir()) throw EOSError::FromErrno(ENOTDIR, dir);
  return path;
}

// The names in dir that the rule steps around (FileNameTaken: anything but
// a directory), as bytes: the disk compares bytes. A directory that cannot
// be read lists nothing; the exclusive rename still finds what is there.
QSet<QByteArray> ListNonDirectories(const QString& dir) {
  QSet<QByteArray> names;
  DIR* d = ::opendir(dir.isEmpty() ? "." : Native(dir).constData());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isDir) names.insert(QByteArray(e->d_name));
  }
  ::closedir(d);
  return names;
}

}  // namespace

struct TRunTargets::TState {
  mutable QMutex Lock;
  QSet<QString> Own;                       // cleaned paths the run put files under
  QHash<QString, QSet<QByteArray>> Listed;  // cleaned directory -> names not free there
  // Fitted path -> the number its last search stopped at, per kind of taken.
  QHash<QString, qint64> StopUnique, StopOwn;

  QSet<QByteArray>& NamesIn(const QString& dir) {
    const QString key = QDir::cleanPath(dir);
    auto it = Listed.find(key);
    if (it == Listed.end()) it = Listed.insert(key, ListNonDirectories(dir));
    return *it;
  }
  bool Taken(const QString& path, bool unique) {
    if (Own.contains(QDir::cleanPath(path))) return true;
    if (!unique) return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = path.left(slash + 1);
    // Most names are free: a directory is read only once a name in it is
    // taken, so an inbox task's single e-mail costs one look, not a listing.
    if (!Listed.contains(QDir::cleanPath(dir)) && !FileNameTaken(path)) return false;
    return NamesIn(dir).contains(Native(path.mid(slash + 1)));
  }
};

TRunTargets::TRunTargets() : FState(std::make_unique<TState>()) {}

TRunTargets::~TRunTargets() = default;

bool TRunTargets::Contains(const QString& path) const {
  QMutexLocker lock(&FState->Lock);
  return FState->Own.contains(QDir::cleanPath(path));
}

void TRunTargets::Add(const QString& path) {
  QMutexLocker lock(&FState->Lock);
  FState->Own.insert(QDir::cleanPath(path));
}

void TRunTargets::AddTaken(const QString& path) {
  QMutexLocker lock(&FState->Lock);
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  FState->NamesIn(path.left(slash + 1)).insert(Native(path.mid(slash + 1)));
}

void TRunTargets::Clear() {
  QMutexLocker lock(&FState->Lock);
  FState->Own.clear();
  FState->Listed.clear();
  FState->StopUnique.clear();
  FState->StopOwn.clear();
}

QString TRunTargets::Pick(const QString& path, bool unique) {
  const QString fitted = FitPathComponents(path);
  QMutexLocker lock(&FState->Lock);
  // Every number below the last stop was taken then and still is.
  qint64& stop = (unique ? FState->StopUnique : FState->StopOwn)[fitted];
  for (qint64 n = std::max<qint64>(stop, 1);; ++n) {
    const QString candidate = DashNumberCandidate(fitted, n);
    if (!FState->Taken(candidate, unique)) {
      stop = n;
      return candidate;
    }
  }
}

TExportTarget::TExportTarget(const QString& path, bool unique, TRunTargets* run)
    : FRequested(path), FUnique(unique), FRun(run), FPath(RequireDirectory(Pick())), FBeside(FPath) {}

QString TExportTarget::Pick() const {
  QString chosen = FRequested;
  if (!FRun) {
    MakeUniqueFileName(chosen, FUnique);
    return chosen;
  }
  chosen = FRun->Pick(FRequested, FUnique);
  // Only the directory is made here: the name is already free.
  MakeUniqueFileName(chosen, false);
  return chosen;
}

void TExportTarget::Write(const std::function<void(const QString&)>& writer) {
  try {
    writer(WritePath());
  } catch (const Exception& e) {
    // The user knows the file by its final name, not the temporary one.
    QString message = e.Message();
    throw Exception(message.replace(WritePath(), FPath));
  }
}

qint64 TExportTarget::WrittenSize() const {
  struct stat st {};
  if (::stat(Native(WritePath()).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return qint64(st.st_size);
}

void TExportTarget::RequireSize(qint64 size) const {
  const qint64 written = WrittenSize();
  if (written == size) return;
  throw Exception(
      QStringLiteral("%1: not written whole (%2 of %3 bytes)").arg(FPath).arg(std::max<qint64>(written, 0)).arg(size));
}

void TExportTarget::Commit(TSyncRule sync) {
  // Neither way of "append a number" replaces: a file that appeared under
  // the chosen name since it was chosen stays, and the next number is taken.
  // "Overwrite" never replaces what this run wrote: such a name is picked again.
  // A name found taken is not tried again (a directory under it would
  // refuse the rename for ever).
  QSet<QString> refused;
  for (;;) {
    const bool ownFile = !FUnique && FRun && FRun->Contains(FPath);
    if (!ownFile && FBeside.Commit(FPath, sync, FUnique ? TExistRule::Keep : TExistRule::Replace)) break;
    if (FRun) {
      if (!ownFile) FRun->AddTaken(FPath);
      FPath = Pick();
    } else {
      refused.insert(FPath);
      FPath = FRequested;
      MakeUniqueFileName(FPath, [&](const QString& p) { return refused.contains(p) || FileNameTaken(p); });
    }
  }
  if (FRun) FRun->Add(FPath);
}
