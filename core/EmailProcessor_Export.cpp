// The task "Export emails to disk".
#include "core/EmailProcessor.h"

#include "core/EmailFormats.h"
#include "core/Exception.h"
#include "core/ExportEmail_Log.h"
#include "core/ExportTarget.h"
#include "core/FilenameTools.h"
#include "core/MailFields.h"
#include "core/ResolvePlaceholders.h"

#include <QFileInfo>

namespace {

// The attachments written beside an exported e-mail: the attachment files
// of the message (by value or attached e-mails), hidden ones left out.
template <typename TEach>
void ForEachAttachmentBeside(IRDOMail* message, TEach&& each) {
  TwkPtr<IRDOAttachments> atts = message->Attachments();
  const int count = atts->Count();
  for (int i = 1; i <= count; ++i) {
    TwkPtr<IRDOAttachment> att = atts->Item(i);
    if (!att || att->Hidden() || (att->Type() != olByValue && att->Type() != olEmbeddeditem)) continue;
    each(att.get(), AttachmentFileNameDef(LastPathComponent(att->FileName())));
  }
}

}  // namespace

void TEmailProcessor::ExportEmail(IRDOMail* mail, IRDOMail* decrypted, TResolvePlaceholders& resolver,
                                  const TMailFields& fields, const TJobDef_ExportEmails& def) {
  const TEmailFormatRow& format = EmailFormatRow(def.EmailFormat());
  const QString rel = resolver.Execute(def.SubFolderMask(),
                                       QStringLiteral("Export emails: Invalid mask for subfolders/filename specified"));
  if (FDryRun) {
    DryRunEmail(mail, decrypted, JoinPath(def.DestFolder(), rel) + QLatin1String(format.Extension), def);
    return;
  }
  TExportTarget target(JoinPath(def.DestFolder(), rel) + QLatin1String(format.Extension),
                       def.ExistMode() == emSuffix, &FRunTargets);
  // Written from the stored (signed or encrypted) message or from the decrypted copy.
  IRDOMail* source = decrypted && !WrittenAsStored(def.EmailFormat(), mail->MessageClass()) ? decrypted : mail;
  target.Write([&](const QString& writePath) { source->SaveAs(writePath, format.SaveFormat); });
  // A log record names the file and its attachments: they are on disk first.
  const bool logged = def.LogExport() && !def.LogFolder().isEmpty();
  CommitExport(target, logged);
  const QString path = target.Path();
  SetFileDateTime(path, fields.MailDate());

  QStringList saved, failures;
  if (def.AttsAlso()) {
    const QString attDir = JoinPath(QFileInfo(path).path(), QStringLiteral("_Attachments"));
    ForEachAttachmentBeside(decrypted ? decrypted : mail, [&](IRDOAttachment* att, const QString& name) {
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
    });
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

QString TEmailProcessor::DryRunTarget(const QString& path, TExistMode mode) {
  const bool unique = mode == emSuffix;
  const QString name = UniqueFileName(
      path, [&](const QString& p) { return (unique && FileNameTaken(p)) || FRunTargets.Contains(p); });
  FRunTargets.Add(name);
  FDryRun(name);
  return name;
}

void TEmailProcessor::DryRunEmail(IRDOMail* mail, IRDOMail* decrypted, const QString& path,
                                  const TJobDef_ExportEmails& def) {
  const QString name = DryRunTarget(path, def.ExistMode());
  if (def.AttsAlso()) {
    const QString attDir = JoinPath(QFileInfo(name).path(), QStringLiteral("_Attachments"));
    ForEachAttachmentBeside(decrypted ? decrypted : mail, [&](IRDOAttachment*, const QString& attName) {
      DryRunTarget(JoinPath(attDir, attName), def.ExistMode());
    });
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
