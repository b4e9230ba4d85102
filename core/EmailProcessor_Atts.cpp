// The task "Export attachments to disk".
#include "core/EmailProcessor.h"

#include "core/Exception.h"
#include "core/ExportRecord.h"
#include "core/ExportTarget.h"
#include "core/FilenameTools.h"
#include "core/LinkWalker.h"
#include "core/ListMatch.h"
#include "core/LnkTools.h"
#include "core/MailFields.h"
#include "core/ResolvePlaceholders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void TEmailProcessor::ExportAttachments(IRDOMail* mail, IRDOMail* decrypted, TResolvePlaceholders& resolver,
                                        const TMailFields& fields, const TJobDef_ExportAtts& def) {
  TAttCounts counts;
  // A decrypted copy is never changed: a signed or encrypted e-mail keeps
  // its attachments.
  // A dry run changes no e-mail either.
  const TShortcutMode mode = decrypted || fields.SignedOrEncrypted() || FDryRun ? smNothing : def.ShortcutMode();
  try {
    SaveAttachments(decrypted ? decrypted : mail, def, counts, resolver, mode, def.RecurseMsg(), fields,
                    mode != smNothing, QString());
  } catch (...) {
    AddMailErrors(fields, counts.Failures);
    throw;
  }
  // A file not written is the e-mail's error; what was written still
  // counts, and the e-mail keeps every attachment not there whole on disk.
  AddMailErrors(fields, counts.Failures);
  if (!counts.Written.isEmpty()) AddIndexRow(def.DestFolder(), fields, QString(), counts.Written);
  // One save per e-mail, after all its attachments, and after every file it
  // loses an attachment to is on disk (an attached e-mail's files too).
  if (counts.Shortcuts > 0 || counts.Removed > 0) {
    FRelied.SyncAll();
    mail->Save();
  } else {
    FWritten.Take(FRelied);
  }
  if (counts.Saved > 0) ++FCountSaveAttsEmailsAffected;
  FCountSaveAttsSaved += counts.Saved;
  FCountSaveAttsAlreadyThere += counts.AlreadyThere;
  FCountSaveAttsShortcuts += counts.Shortcuts;
  FCountSaveAttsRemoved += counts.Removed;
}

namespace {

// The attached e-mail behind a type-5 attachment, or none when it is to be
// handled as a file. A signed or encrypted one is replaced by its decrypted
// copy when the store has one.
TwkPtr<IRDOMail> AttachedEmail(IRDOAttachment* att) {
  TwkPtr<IRDOMail> item = att->EmbeddedMsg();
  if (!item || !IsMailClass(item->MessageClass())) return {};
  if (IsSignedOrEncryptedClass(item->MessageClass())) {
    try {
      if (TwkPtr<IRDOEncryptedMessage> enc = QueryAs<IRDOEncryptedMessage>(item.get(), IID_IRDOEncryptedMessage))
        if (TwkPtr<IRDOMail> plain = enc->GetDecryptedMessage()) return plain;
    } catch (const Exception&) {
      // Not decryptable: the attached e-mail itself is walked.
    }
  }
  return item;
}

// True when att, a link, names a file below the task's destination that is
// there, and the name the attachment had passes the task's name lists.
bool LinksToFileBelow(IRDOAttachment* att, const TJobDef_ExportAtts& def) {
  QString target;
  try {
    target = ReadLinkAttachmentTarget(att);
  } catch (const Exception&) {
    // A link that cannot be read is only not counted; the e-mail keeps it as it is.
    return false;
  }
  const QString dest = QDir::cleanPath(def.DestFolder()) + QLatin1Char('/');
  return !target.isEmpty() && QDir::cleanPath(target).startsWith(dest) && LinkTargetFileExists(target) &&
         IncludeExcludeMatch(LinkOriginalName(att, target), def.AttIncludeList(), def.AttExcludeList());
}

}  // namespace

void TEmailProcessor::SaveAttachments(IRDOMail* message, const TJobDef_ExportAtts& def, TAttCounts& counts,
                                      TResolvePlaceholders& resolver, TShortcutMode mode, bool recurse,
                                      const TMailFields& fields, bool relied, const QString& place) {
  TExportRecord* record = def.ExistMode() == emKeep ? RecordFor(def.DestFolder(), fields, "Export attachments") : nullptr;
  TwkPtr<IRDOAttachments> atts = message->Attachments();
  // The last attachment first: attachments are deleted and added on the way.
  for (int i = atts->Count(); i >= 1; --i) {
    TwkPtr<IRDOAttachment> att = atts->Item(i);
    if (!att) continue;
    const bool hidden = att->Hidden();
    if (hidden && !def.HiddenAlso()) continue;
    const int type = att->Type();
    if (type != olByValue && type != olEmbeddeditem) continue;

    if (type == olEmbeddeditem && recurse) {
      if (TwkPtr<IRDOMail> inner = AttachedEmail(att.get())) {
        TAttCounts own;
        SaveAttachments(inner.get(), def, own, resolver, smNothing, true, fields, relied,
                        place + QString::number(i) + QLatin1Char('/'));
        counts.Saved += own.Saved;
        counts.AlreadyThere += own.AlreadyThere;
        counts.Skipped += own.Skipped;
        counts.Failed += own.Failed;
        counts.Failures += own.Failures;
        counts.Written += own.Written;
        // Deleted only when its own walk saved something and skipped nothing:
        // an attached e-mail is never lost with files that were not saved.
        if (mode == smRemove && !fields.SignedOrEncrypted() && own.Saved + own.AlreadyThere > 0 && own.Skipped == 0 &&
            own.Failed == 0) {
          att->Delete();
          ++counts.Removed;
        }
        continue;
      }
    }

    const QString name = AttachmentFileNameDef(LastPathComponent(att->FileName()));
    if (HasLinkExtension(name)) {
      // A link made by this system: under "leave what was exported" a link
      // to a file of this destination that is still there is that file,
      // already there.
      if (record && LinksToFileBelow(att.get(), def)) ++counts.AlreadyThere;
      continue;
    }
    // The size before the save only for the size filter: a store answers it
    // from the save itself afterwards, without decoding twice.
    const bool passes = !(def.CheckAttSize() && qint64(def.AttMinSizeKB()) * 1024 >= att->Size()) &&
                        IncludeExcludeMatch(name, def.AttIncludeList(), def.AttExcludeList());
    if (!passes) {
      if (!hidden) ++counts.Skipped;
      continue;
    }
    const QString rel = resolver.Execute(def.SubFolderMask(),
                                         QStringLiteral("Export attachments: Invalid mask for subfolders specified"), name);
    // The e-mail loses this attachment (link or removal) only after the
    // saved file is complete under its final name; it is on disk before the
    // e-mail is saved.
    const bool changesMail = !hidden && !fields.SignedOrEncrypted() && mode != smNothing;
    const QString requested = JoinPath(def.DestFolder(), rel);
    const QByteArray key =
        record ? RecordKey("att", def.DestFolder(), requested, fields, place + QString::number(i)) : QByteArray();
    QString path = record ? record->Find(key) : QString();
    // A file an earlier run saved is left as it is; under links the e-mail
    // still gets its link to it (that run may have ended before the save).
    const bool found = !path.isEmpty();
    if (FDryRun) {
      if (found)
        ++counts.AlreadyThere;
      else {
        DryRunTarget(requested, def.ExistMode());
        ++counts.Saved;
      }
      continue;
    }
    if (found) {
      ++counts.AlreadyThere;
    } else {
      try {
        TExportTarget target(requested, def.ExistMode() != emOverwrite, &FRunTargets);
        target.Write([&](const QString& writePath) { att->SaveAsFile(writePath); });
        target.RequireSize(att->Size());
        CommitRecorded(target, relied, record, key);
        path = target.Path();
      } catch (const EAbort&) {
        throw;
      } catch (const Exception& e) {
        // Not saved (full disk, no permission, unreadable content): the e-mail
        // keeps the attachment, the walk goes on, the file is named.
        counts.Failures << QStringLiteral("Export attachments: %1").arg(e.Message());
        ++counts.Failed;
        if (!hidden) ++counts.Skipped;
        continue;
      }
      SetFileDateTime(path, fields.MailDate());
      counts.Written << path;
      ++counts.Saved;
    }
    if (!changesMail) continue;
    if (mode == smTWK) {
      RecordLinkRoot(path);
      const QString link = CreateLinkFile(path);
      struct TRemoveLink {
        QString Path;
        ~TRemoveLink() { QFile::remove(Path); }
      } removeLink{link};
      const TwkPtr<IRDOAttachment> added = atts->Add(link, olByValue, 0, LastPathComponent(link));
      // The exported file may carry "-%d"; a re-import gives back the e-mail's own name.
      KeepLinkOriginalName(added.get(), LastPathComponent(att->FileName()));
      att->Delete();
      ++counts.Shortcuts;
    } else if (mode == smRemove) {
      att->Delete();
      ++counts.Removed;
    }
  }
}

void TEmailProcessor::RecordLinkRoot(const QString& exportedFile) {
  if (!FLinkRootsLoaded) FLinkRoots.Load();
  FLinkRootsLoaded = true;
  // Settings that cannot be written cost no file: a link to an unrecorded
  // directory is only asked about before it is replaced when sending.
  (void)FLinkRoots.Record(QFileInfo(exportedFile).absolutePath());
}
