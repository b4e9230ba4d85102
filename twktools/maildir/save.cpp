#include "twktools/maildir/save.h"

#include "twktools/TWKerrors.h"
#include "twktools/formats/FileWrite.h"
#include "twktools/maildir/Backend.h"
#include "twktools/mime/mimesupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace twkmaildir {

namespace {

TFaultHook& Hook() {
  static TFaultHook hook;
  return hook;
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString HostPart() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !*host) std::strcpy(host, "localhost");
  // The maildir convention for the two characters a unique name cannot hold.
  return QString::fromLocal8Bit(host).replace(QLatin1Char('/'), QStringLiteral("\\057"))
      .replace(QLatin1Char(':'), QStringLiteral("\\072"));
}

// Runs one step: the fault hook first, then the call; -1 with errno set on failure.
template <class F>
int Step(TFileStep step, F call) {
  if (const int injected = FaultFor(step)) {
    errno = injected;
    return -1;
  }
  return call();
}

void WriteAll(int fd, const QByteArray& bytes, const QString& path, const QString& what) {
  constexpr qsizetype kChunk = 64 * 1024;
  for (qsizetype done = 0; done < bytes.size();) {
    const size_t n = size_t(std::min(kChunk, bytes.size() - done));
    const ssize_t written = Step(TFileStep::Write, [&] { return int(::write(fd, bytes.constData() + done, n)); });
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseFileError(what, path, errno);
    }
    done += written;
  }
}

// Writes tmpPath, synced and closed, with the access and modification
// times of timesOf when given; errors name shownPath.
void WriteTmpFile(const QString& tmpPath, const QByteArray& bytes, mode_t mode, const struct stat* timesOf,
                  const QString& shownPath = QString(), const QString& what = QStringLiteral("write the message file")) {
  const QString shown = shownPath.isEmpty() ? tmpPath : shownPath;
  const QByteArray native = Native(tmpPath);
  const int fd = Step(TFileStep::Create,
                      [&] { return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
  if (fd < 0) RaiseFileError(what, shown, errno);
  try {
    WriteAll(fd, bytes, shown, what);
    if (timesOf) {
      const timespec times[2] = {timesOf->st_atim, timesOf->st_mtim};
      if (::futimens(fd, times) != 0) RaiseFileError(what, shown, errno);
    }
    if (Step(TFileStep::Sync, [&] { return ::fsync(fd); }) != 0) RaiseFileError(what, shown, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(native.constData());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(native.constData());
    RaiseFileError(what, shown, error);
  }
}

}  // namespace

void SetFaultHook(TFaultHook hook) { Hook() = std::move(hook); }

int FaultFor(TFileStep step) { return Hook() ? Hook()(step) : 0; }

void RaiseFileError(const QString& what, const QString& path, int error) {
  twkformats::RaiseFileWriteError(what, path, error);
}

TMaildirFileName SplitMaildirFileName(const QString& fileName) {
  TMaildirFileName result;
  result.Unique = UniqueNameOf(fileName);
  result.Info = fileName.mid(result.Unique.size());
  return result;
}

QString MaildirFlags(const QString& fileName) {
  const QString info = SplitMaildirFileName(fileName).Info;
  return info.size() >= 3 ? info.mid(3) : QString();
}

std::int64_t DeliverySecondsOf(const QString& uniqueName) {
  qsizetype digits = 0;
  while (digits < uniqueName.size() && digits < 18 && uniqueName[digits].isDigit()) ++digits;
  if (digits == 0) return -1;
  return uniqueName.left(digits).toLongLong();
}

namespace {

QString UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  timeval now{};
  gettimeofday(&now, nullptr);
  return QStringLiteral("%1P%2Q%3").arg(qint64(now.tv_usec)).arg(qint64(getpid())).arg(++counter);
}

}  // namespace

QString NewUniqueName() {
  static const QString host = HostPart();
  return QStringLiteral("%1.M%2.%3").arg(qint64(time(nullptr))).arg(UniqueSuffix(), host);
}

QString NewTmpName() {
  static const QString host = HostPart();
  return QStringLiteral("%1.TWK%2.%3").arg(qint64(time(nullptr))).arg(UniqueSuffix(), host);
}

int ClearOwnLeftovers(const QString& maildir, std::int64_t now) {
  static const QRegularExpression own(QStringLiteral("^\\d+\\.TWK\\d+P(\\d+)Q\\d+\\.(.+)$"));
  static const QString host = HostPart();
  // Dovecot clears any file of tmp/ after the same time.
  constexpr std::int64_t kLongestWrite = 36 * 3600;
  DIR* dir = ::opendir(Native(maildir + QStringLiteral("/tmp")).constData());
  // Nothing to clear where tmp/ cannot be read; the folder's own use reports it.
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const QRegularExpressionMatch m = own.match(QFile::decodeName(e->d_name));
    // Another host's process cannot be asked whether it still writes.
    if (!m.hasMatch() || m.captured(2) != host) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    bool ok = false;
    const int pid = m.captured(1).toInt(&ok);
    // The change time: a rewritten copy carries the old message's modification time.
    const bool stale = now - std::int64_t(st.st_ctim.tv_sec) > kLongestWrite;
    const bool gone = ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
    if ((gone || stale) && ::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

QString DerivedUniqueName(const QString& sourceUnique) {
  if (sourceUnique.isEmpty()) return NewUniqueName();
  static const QRegularExpression sizeFields(QStringLiteral(",[SW]=\\d+"));
  static const QRegularExpression ownSuffix(QStringLiteral("\\.TWK\\d+P\\d+Q\\d+$"));
  QString base = sourceUnique;
  base.remove(sizeFields).remove(ownSuffix);
  return base + QStringLiteral(".TWK") + UniqueSuffix();
}

QString MaildirOfFile(const QString& filePath) {
  return QFileInfo(QFileInfo(filePath).absolutePath()).absolutePath();
}

QString DeliverMessageFile(const QString& maildir, const QByteArray& bytes, const QString& info,
                           const QString& sourceUnique, unsigned mode, const QString& timesFrom) {
  const QString infoPart = info.isEmpty() ? QStringLiteral(":2,") : info;
  // A source another program took away meanwhile leaves the copy (whole,
  // from the bytes given) with the current time as its arrival time.
  struct stat source {};
  const bool timed = !timesFrom.isEmpty() && ::stat(Native(timesFrom).constData(), &source) == 0;
  QString unique = DerivedUniqueName(sourceUnique);
  const QString tmpPath = maildir + QStringLiteral("/tmp/") + NewTmpName();
  WriteTmpFile(tmpPath, bytes, mode_t(mode), timed ? &source : nullptr);
  const QByteArray nativeTmp = Native(tmpPath);
  QString target;
  try {
    for (int attempt = 0;; ++attempt) {
      target = maildir + QStringLiteral("/cur/") + unique + infoPart;
      const QByteArray nativeTarget = Native(target);
      // link(2) never replaces an existing message, unlike rename(2).
      if (Step(TFileStep::Link, [&] { return ::link(nativeTmp.constData(), nativeTarget.constData()); }) == 0) break;
      if (errno != EEXIST || attempt > 100) RaiseFileError(QStringLiteral("create the message file"), target, errno);
      unique = DerivedUniqueName(sourceUnique);
    }
  } catch (...) {
    ::unlink(nativeTmp.constData());
    throw;
  }
  try {
    SyncDirectory(maildir + QStringLiteral("/cur"));
  } catch (...) {
    ::unlink(Native(target).constData());
    ::unlink(nativeTmp.constData());
    throw;
  }
  // The message is complete in cur/; a tmp/ entry left behind by a failure
  // here is only a second link to it, and maildir readers clear tmp/.
  Step(TFileStep::Unlink, [&] { return ::unlink(nativeTmp.constData()); });
  return target;
}

int RenameNoReplace(const QString& from, const QString& to) {
  const QByteArray nativeFrom = Native(from), nativeTo = Native(to);
  int rc = Step(TFileStep::Rename, [&] {
    return ::renameat2(AT_FDCWD, nativeFrom.constData(), AT_FDCWD, nativeTo.constData(), RENAME_NOREPLACE);
  });
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without RENAME_NOREPLACE: link, then unlink the old name.
    rc = Step(TFileStep::Link, [&] { return ::link(nativeFrom.constData(), nativeTo.constData()); });
    if (rc == 0) ::unlink(nativeFrom.constData());
  }
  return rc;
}

// The old file is first renamed to the new name, then its content swapped
// for the new content in one step. Another program moving the message
// meanwhile takes it whole, with the old or the new content; the folder
// never shows the old and the new file side by side as two messages.
QString ReplaceMessageFile(const QString& oldPath, const QByteArray& bytes) {
  const TMaildirFileName name = SplitMaildirFileName(QFileInfo(oldPath).fileName());
  const QString infoPart = name.Info.isEmpty() ? QStringLiteral(":2,") : name.Info;
  const QString maildir = MaildirOfFile(oldPath);
  // Maildir readers take the file's modification time as the arrival time
  // (IMAP INTERNALDATE): the new file keeps the old one's times and mode.
  struct stat st {};
  const bool known = ::stat(Native(oldPath).constData(), &st) == 0;
  const mode_t mode = known ? (st.st_mode & 0777) : 0600;
  const QString tmpPath = maildir + QStringLiteral("/tmp/") + NewTmpName();
  WriteTmpFile(tmpPath, bytes, mode, known ? &st : nullptr);
  const QByteArray nativeTmp = Native(tmpPath);
  QString newPath;
  for (int attempt = 0;; ++attempt) {
    newPath = maildir + QStringLiteral("/cur/") + DerivedUniqueName(name.Unique) + infoPart;
    if (RenameNoReplace(oldPath, newPath) == 0) break;
    const int error = errno;
    if (error == EEXIST && attempt <= 100) continue;
    ::unlink(nativeTmp.constData());
    RaiseFileError(QStringLiteral("replace the message file"), oldPath, error);
  }
  const QByteArray nativeNew = Native(newPath);
  int rc = Step(TFileStep::Rename, [&] {
    return ::renameat2(AT_FDCWD, nativeTmp.constData(), AT_FDCWD, nativeNew.constData(), RENAME_EXCHANGE);
  });
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
    // No exchange on this file system: rename(2) replaces just as atomically,
    // only it would not notice the message being taken away this very moment.
    rc = Step(TFileStep::Rename, [&] { return ::rename(nativeTmp.constData(), nativeNew.constData()); });
  if (rc != 0) {
    const int error = errno;
    ::unlink(nativeTmp.constData());
    // The message keeps its old content, under its old name again unless
    // another program took it meanwhile (ENOENT: the caller finds it gone).
    if (error != ENOENT) RenameNoReplace(newPath, oldPath);
    RaiseFileError(QStringLiteral("replace the message file"), oldPath, error);
  }
  // tmp/ now holds the old content (nothing after a plain rename); a failed
  // removal leaves only a file that maildir readers clear from tmp/.
  Step(TFileStep::Unlink, [&] { return ::unlink(nativeTmp.constData()); });
  // Both renames are atomic and done: a crash leaves the message once, so the change stands.
  TrySyncDirectory(maildir + QStringLiteral("/cur"));
  if (QFileInfo(oldPath).absolutePath() != maildir + QStringLiteral("/cur")) TrySyncDirectory(QFileInfo(oldPath).absolutePath());
  return newPath;
}

void RemoveMessageFile(const QString& filePath) {
  const QByteArray native = Native(filePath);
  if (Step(TFileStep::Unlink, [&] { return ::unlink(native.constData()); }) != 0)
    RaiseFileError(QStringLiteral("remove the message file"), filePath, errno);
  // The copy that replaces this file is already synced: should the removal
  // not reach the disk, a crash brings back a duplicate, never a loss.
  TrySyncDirectory(QFileInfo(filePath).absolutePath());
}

bool TrySyncDirectory(const QString& dirPath) {
  const int fd = ::open(Native(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = Step(TFileStep::SyncDir, [&] { return ::fsync(fd); }) == 0;
  ::close(fd);
  return ok;
}

QByteArray ReadMessageFile(const QString& filePath) {
  if (const int error = FaultFor(TFileStep::Read))
    RaiseFileError(QStringLiteral("read the message file"), filePath, error);
  return twkmime::ReadWholeFile(filePath);
}

void SyncDirectory(const QString& dirPath) {
  const QByteArray native = Native(dirPath);
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseFileError(QStringLiteral("sync the folder"), dirPath, errno);
  const int rc = Step(TFileStep::SyncDir, [&] { return ::fsync(fd); });
  const int error = errno;
  ::close(fd);
  if (rc != 0) RaiseFileError(QStringLiteral("sync the folder"), dirPath, error);
}

}  // namespace twkmaildir
