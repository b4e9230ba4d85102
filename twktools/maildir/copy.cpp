/*
 * Puts message files into a destination maildir and keeps the folders' cached listings in step.
 * DestinationMailFolder checks the target first. CopyMessageFile and StoreMessageFile write a
 * fresh file through DeliverMessageFile. MoveMessageFile renames the file within one file system,
 * and across file systems it copies the file, then unlinks the original. Every path that lands a
 * file reports it to the destination, and a move also reports the removal to the source, so the
 * listings stay current without a re-read.
 */
#include "twktools/maildir/copy.h"

#include "twktools/maildir/save.h"
#include "twktools/session/StoreBackend.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twkmaildir {

namespace {

// A null folder is skipped, so a missing destination or source folder never stops the file work.
void TellAdded(MailFolder* folder, const QString& path) {
  if (folder) folder->MessageAdded(path);
}

}  // namespace

MailFolder* DestinationMailFolder(IRDOFolder* folder) {
  auto* mail = dynamic_cast<MailFolder*>(folder);
  if (!mail)
    throw EComError(MAPI_E_NO_SUPPORT, QStringLiteral("The destination folder \"%1\" is not a mail folder")
                                           .arg(folder ? folder->FolderPath() : QString()));
  // An empty maildir path means the folder only holds folders, so no message can be stored in it.
  if (mail->MaildirPath().isEmpty()) twksession::RaiseFoldersOnly(folder);
  return mail;
}

QString CopyMessageFile(const QByteArray& bytes, const QString& sourceFileName, MailFolder* dest,
                        const QString& timesFrom) {
  // The source name is split so the copy keeps its info part (the flags), while its unique part is
  // passed on for the new unique name.
  const TMaildirFileName name = SplitMaildirFileName(sourceFileName);
  const QString path = DeliverMessageFile(dest->MaildirPath(), bytes, name.Info, name.Unique, 0600, timesFrom);
  TellAdded(dest, path);
  return path;
}

QString MoveMessageFile(const QString& oldPath, MailFolder* source, MailFolder* dest) {
  const QString destMaildir = dest->MaildirPath();
  const TMaildirFileName name = SplitMaildirFileName(QFileInfo(oldPath).fileName());
  // A name without an info part gets a bare ":2,", so the file placed in cur/ always carries one.
  const QString info = name.Info.isEmpty() ? QStringLiteral(":2,") : name.Info;
  QString unique = name.Unique;
  QString target;
  for (int attempt = 0;; ++attempt) {
    target = destMaildir + QStringLiteral("/cur/") + unique + info;
    // The rename never overwrites. On EEXIST the loop tries again with a name derived from the
    // original unique part, and it raises once 102 renames have failed.
    const int rc = RenameNoReplace(oldPath, target);
    if (rc == 0) break;
    if (errno == EXDEV) {
      // Another file system: a synced copy first, the original removed only then.
      const QString path =
          DeliverMessageFile(destMaildir, ReadMessageFile(oldPath), info, name.Unique, 0600, oldPath);
      try {
        // If the original cannot be removed, the fresh copy is unlinked, so the message does not
        // end up in both folders.
        RemoveMessageFile(oldPath);
      } catch (...) {
        ::unlink(QFile::encodeName(path).constData());
        throw;
      }
      if (source) source->MessageRemoved(oldPath);
      TellAdded(dest, path);
      return path;
    }
    if (errno != EEXIST || attempt > 100) RaiseFileError(QStringLiteral("move the message file"), oldPath, errno);
    unique = DerivedUniqueName(name.Unique);
  }
  // The rename is atomic and done; should a sync fail, a crash leaves the
  // message in exactly one of the two places, so the move stands.
  TrySyncDirectory(destMaildir + QStringLiteral("/cur"));
  TrySyncDirectory(QFileInfo(oldPath).absolutePath());
  if (source) source->MessageRemoved(oldPath);
  TellAdded(dest, target);
  return target;
}

TwkPtr<IRDOMail> StoreMessageFile(MailFolder* dest, const QByteArray& bytes, bool unread, std::int64_t arrival) {
  // Arrival 0 or below means now. With arrival 1000, an unread message gets the source name
  // "1000:2," and a read one gets "1000:2,S".
  if (arrival <= 0) arrival = QDateTime::currentSecsSinceEpoch();
  // The new file's name begins with the arrival time and carries the read flag.
  const QString name = QString::number(arrival) + (unread ? QStringLiteral(":2,") : QStringLiteral(":2,S"));
  const QString path = CopyMessageFile(bytes, name, dest);
  // Access and modification times are both set to the arrival, in whole seconds.
  const timespec times[2] = {{arrival, 0}, {arrival, 0}};
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
  return OpenStoredMessage(dest, path);
}

}  // namespace twkmaildir
