/*
 * Ties a MIME mail object to its maildir file. Apart from pending changes, its state is just the
 * folder and the path: flags, entry ID and delivery time are read from the file name on each call.
 * Saving, copying and moving change files through the save helpers. Each then reports the old and
 * new paths to the folder, so the shared listing follows without a re-read. When the file is gone,
 * the message looks it up again by its unique name.
 */
#include "twktools/maildir/message.h"

#include "twktools/maildir/copy.h"
#include "twktools/maildir/save.h"
#include "twktools/session/MoveJournal.h"
#include "twktools/session/StoreBackend.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace twkmaildir {

TwkPtr<IRDOMail> TMaildirMessage::OpenStored(MailFolder* folder, const QString& filePath,
                                             std::unique_ptr<twkmime::TReadAheadResult> ahead) {
  twkmime::EnsureMimeInit();
  auto* m = new TMaildirMessage;
  m->FFolder = TwkPtr<MailFolder>(folder);
  m->FPath = filePath;
  if (ahead) m->TakePrepared(std::move(ahead));
  return TwkPtr<IRDOMail>::Adopt(m);
}

// Returns false while the file still stats or there is no folder. From the eighth attempt on, it
// no longer looks the name up and throws instead.
bool TMaildirMessage::FollowRename(int attempt) {
  struct stat st {};
  if (!FFolder || ::stat(QFile::encodeName(FPath).constData(), &st) == 0) return false;
  const QString now = attempt < 8 ? FFolder->MessageFile(SplitMaildirFileName(FileName()).Unique) : QString();
  if (now.isEmpty() || now == FPath)
    throw EComError(MAPI_E_OBJECT_DELETED,
                    QStringLiteral("The e-mail is no longer in the folder: another program moved or deleted \"%1\"")
                        .arg(FPath));
  FPath = now;
  // The stat taken for the old path no longer holds for the new one.
  FStatDone = false;
  return true;
}

std::int64_t TMaildirMessage::DeliverySeconds() {
  return DeliverySecondsOf(SplitMaildirFileName(FileName()).Unique);
}

QByteArray TMaildirMessage::ReadFile() { return ReadMessageFile(FPath); }

QString TMaildirMessage::EntryID() {
  if (!FFolder) return {};
  return FFolder->MessageEntryID(SplitMaildirFileName(FileName()).Unique);
}

QString TMaildirMessage::StoreID() { return FFolder ? FFolder->StoreID() : QString(); }

TwkPtr<IRDOFolder> TMaildirMessage::Parent() { return TwkPtr<IRDOFolder>(FFolder.get()); }

// Flags are what follows ":2," in the info part. For "123.M1.h:2,DS", MaildirFlags gives "DS", so
// Sent is false and UnRead is false.
bool TMaildirMessage::Sent() { return !MaildirFlags(FileName()).contains(QLatin1Char('D')); }

bool TMaildirMessage::UnRead() { return !MaildirFlags(FileName()).contains(QLatin1Char('S')); }

void TMaildirMessage::StoreSaved(const QByteArray& bytes) {
  // ReplaceMessageFile gives the message a new unique name. The folder learns of the removal
  // before the addition, so its listing never holds both.
  const QString newPath = OnFile([&] { return ReplaceMessageFile(FPath, bytes); });
  const QString oldPath = FPath;
  FPath = newPath;
  FStatDone = false;
  if (FFolder) {
    FFolder->MessageRemoved(oldPath);
    FFolder->MessageAdded(FPath);
  }
}

TwkPtr<IRDOMail> TMaildirMessage::CopyTo(IRDOFolder* folder) {
  // A folder of another kind of store takes the bytes.
  if (!dynamic_cast<MailFolder*>(folder)) return TMessage::CopyTo(folder);
  MailFolder* dest = DestinationMailFolder(folder);
  const QString path = CopyMessageFile(MimeContent(), FileName(), dest, FPath);
  return OpenStored(dest, path);
}

TwkPtr<IRDOMail> TMaildirMessage::Move(IRDOFolder* folder) {
  auto* other = dynamic_cast<twktools::TMessageDestination*>(folder);
  if (other && !dynamic_cast<MailFolder*>(folder)) {
    // The copy in the other store first; the file goes only after it is there.
    const QByteArray mime = MimeContent();
    return twksession::JournaledMove(
        EntryID(), folder, mime, [&] { return other->StoreMessage(mime, UnRead(), ArrivalSeconds()); },
        [&] {
          RemoveMessageFile(FPath);
          if (FFolder) FFolder->MessageRemoved(FPath);
        });
  }
  MailFolder* dest = DestinationMailFolder(folder);
  // Canonical paths make a differently spelled path to the same maildir count as the same folder,
  // and the move does nothing.
  if (FFolder && QFileInfo(FFolder->MaildirPath()).canonicalFilePath() ==
                     QFileInfo(dest->MaildirPath()).canonicalFilePath())
    return TwkPtr<IRDOMail>(this);
  QString path;
  if (FChanged) {
    // Pending changes travel with the message: a new file, then the old one goes.
    const QByteArray bytes = MimeContent();
    path = CopyMessageFile(bytes, FileName(), dest, FPath);
    // When the old file cannot go, the new copy is unlinked and withdrawn from dest, so the
    // message does not stay in both folders.
    try {
      OnFile([&] { RemoveMessageFile(FPath); });
    } catch (...) {
      ::unlink(QFile::encodeName(path).constData());
      dest->MessageRemoved(path);
      throw;
    }
    if (FFolder) FFolder->MessageRemoved(FPath);
    ReplaceSource(bytes);
    FChanged = false;
  } else {
    path = OnFile([&] { return MoveMessageFile(FPath, FFolder.get(), dest); });
  }
  FFolder = TwkPtr<MailFolder>(dest);
  FPath = path;
  FStatDone = false;
  // This object also now points at the new file.
  return OpenStored(dest, path);
}

TwkPtr<IRDOMail> OpenStoredMessage(MailFolder* folder, const QString& filePath) {
  return TMaildirMessage::OpenStored(folder, filePath);
}

}  // namespace twkmaildir
