#include "core/ExportTarget.h"

#include "core/Exception.h"
#include "core/FilenameTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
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

}  // namespace

bool TRunTargets::Contains(const QString& path) const { return FPaths.contains(QDir::cleanPath(path)); }

void TRunTargets::Add(const QString& path) { FPaths.insert(QDir::cleanPath(path)); }

TExportTarget::TExportTarget(const QString& path, bool unique, TRunTargets* run)
    : FRequested(path), FUnique(unique), FRun(run), FPath(RequireDirectory(Pick())), FBeside(FPath) {}

QString TExportTarget::Pick() const {
  QString chosen = FRequested;
  if (FUnique || !FRun)
    MakeUniqueFileName(chosen, FUnique);
  else
    MakeUniqueFileName(chosen, [this](const QString& p) { return FRun->Contains(p); });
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
  for (;;) {
    const bool ownFile = !FUnique && FRun && FRun->Contains(FPath);
    if (!ownFile && FBeside.Commit(FPath, sync, FUnique ? TExistRule::Keep : TExistRule::Replace)) break;
    if (ownFile) {
      FPath = Pick();
    } else {
      FPath = FRequested;
      MakeUniqueFileName(FPath, true);
    }
  }
  if (FRun) FRun->Add(FPath);
}
