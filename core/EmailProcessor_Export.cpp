// The task "Export emails to disk".
#include "core/EmailProcessor.h"

#include "core/EmailFormats.h"
#include "core/Exception.h"
#include "core/ExportEmail_Log.h"
#include "core/ExportTarget.h"
#include "core/FilenameTools.h"
#include "core/MailFields.h"
#include "core/ResolvePlaceholders.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace {

// The file of the e-mails whose target directory is rel's (its last part,
// the file name, is not used), in Thunderbird's layout: each directory
// above it is "NAME.sbd" beside the file NAME. The destination directory
// itself holds a file named after it.
QString OneFilePerDirectoryPath(const QString& destFolder, const QString& rel) {
  QStringList parts = rel.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (!parts.isEmpty()) parts.removeLast();
  parts.removeAll(QStringLiteral("."));
  parts.removeAll(QStringLiteral(".."));
  if (parts.isEmpty()) {
    const QString name = LastPathComponent(QDir::cleanPath(destFolder));
    parts << (name.isEmpty() ? QStringLiteral("mbox") : name);
  }
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) parts[i] += QStringLiteral(".sbd");
  const QString path = JoinPath(destFolder, parts.join(QLatin1Char('\\')));
  const QString dir = QFileInfo(path).path();
  if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) throw EOSError::FromErrno(errno ? errno : ENOTDIR, dir);
  return path;
}

}  // namespace

void TEmailProcessor::ExportEmail(IRDOMail* mail, IRDOMail* decrypted, TResolvePlaceholders& resolver,
                                  const TMailFields& fields, const TJobDef_ExportEmails& def) {
  const TEmailFormatRow& format = EmailFormatRow(def.EmailFormat());
  const QString rel = resolver.Execute(def.SubFolderMask(),
                                       QStringLiteral("Export emails: Invalid mask for subfolders/filename specified"));
  // Written from the stored (signed or encrypted) message or from the decrypted copy.
  IRDOMail* source = decrypted && !WrittenAsStored(def.EmailFormat(), mail->MessageClass()) ? decrypted : mail;
  // A log record names the file and its attachments: they are on disk first.
  const bool logged = def.LogExport() && !def.LogFolder().isEmpty();
  QString path;
  if (format.OneFilePerDirectory) {
    path = OneFilePerDirectoryPath(def.DestFolder(), rel);
    // Appended and synced by the store component; the file keeps its own time.
    source->SaveAs(path, format.SaveFormat);
  } else {
    TExportTarget target(JoinPath(def.DestFolder(), rel) + QLatin1String(format.Extension),
                         def.ExistMode() == emSuffix, &FRunTargets);
    target.Write([&](const QString& writePath) { source->SaveAs(writePath, format.SaveFormat); });
    CommitExport(target, logged);
    path = target.Path();
    SetFileDateTime(path, fields.MailDate());
  }

  QStringList saved, failures;
  if (def.AttsAlso()) {
    const QString attDir = JoinPath(QFileInfo(path).path(), QStringLiteral("_Attachments"));
    TwkPtr<IRDOAttachments> atts = (decrypted ? decrypted : mail)->Attachments();
    const int count = atts->Count();
    for (int i = 1; i <= count; ++i) {
      TwkPtr<IRDOAttachment> att = atts->Item(i);
      if (!att || att->Hidden() || (att->Type() != olByValue && att->Type() != olEmbeddeditem)) continue;
      const QString name = AttachmentFileNameDef(LastPathComponent(att->FileName()));
      try {
        TExportTarget attTarget(JoinPath(attDir, name), def.ExistMode() == emSuffix, &FRunTargets);
        attTarget.Write([&](const QString& writePath) { att->SaveAsFile(writePath); });
        // A short file (a full disk) is not a saved attachment.
        attTarget.RequireSize(att->Size());
        CommitExport(attTarget, logged);
        SetFileDateTime(attTarget.Path(), fields.MailDate());
        saved << attTarget.Path();
      } catch (const EAbort&) {
        throw;
      } catch (const Exception& e) {
        // The e-mail file and the other attachments stay; this one is named.
        failures << QStringLiteral("Export emails: %1").arg(e.Message());
      }
    }
  }
  AddMailErrors(fields, failures);
  if (logged) {
    FRelied.SyncAll();
    LogExport(def.LogFolder(), int(def.EmailFormat()), fields, saved, path);
  }

  if (def.PrefixSubject()) {
    try {
      mail->SetSubject(def.SubjectPrefix() + mail->Subject());
      mail->Save();
    } catch (const Exception&) {
      // The prefix is a courtesy: the e-mail still counts as exported.
    }
  }
  ++FCountEmailsExported;
}

void TEmailProcessor::CommitExport(TExportTarget& target, bool relied) {
  target.Commit(TSyncRule::None);
  (relied ? FRelied : FWritten).Add(QFileInfo(target.Path()).path());
}

void TEmailProcessor::LogExport(const QString& logFolder, int format, const TMailFields& fields,
                                const QStringList& saved, const QString& path) {
  TExportEmail_LogEntry entry;
  entry.Clear();
  entry.SetSenderName(fields.SenderName());
  entry.SetSenderEmail(fields.SenderAddress());
  if (!fields.RecipientNames().isEmpty()) {
    entry.SetRecipientName(fields.RecipientNames().first());
    entry.SetRecipientEmail(fields.RecipientAddresses().first());
  }
  entry.SetSubject(fields.Subject());
  entry.SetDateTimeSent(fields.MailDate());
  entry.SetMessageID(fields.MsgID());
  entry.SetOutlookFolder(FCurFolderFolderPath);
  entry.SetSaveFormat(format);
  entry.SetSaveFullName(path);
  entry.SetDateTimeExported(Now());
  entry.SetAttachmentCount(int(saved.size()));
  entry.AttachmentsSaved() = saved;
  TExportEmail_Log().AddToLog(logFolder, entry);
}
