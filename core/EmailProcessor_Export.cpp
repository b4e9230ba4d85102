// The task "Export emails to disk".
#include "core/EmailProcessor.h"

#include "core/EmailFormats.h"
#include "core/Exception.h"
#include "core/ExportEmail_Log.h"
#include "core/ExportRecord.h"
#include "core/ExportTarget.h"
#include "core/FilenameTools.h"
#include "core/MailFields.h"
#include "core/MboxRecords.h"
#include "core/ResolvePlaceholders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>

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
    each(att.get(), AttachmentFileNameDef(LastPathComponent(att->FileName())), i);
  }
}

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
  return JoinPath(destFolder, parts.join(QLatin1Char('\\')));
}

}  // namespace

void TEmailProcessor::ExportEmail(IRDOMail* mail, IRDOMail* decrypted, TResolvePlaceholders& resolver,
                                  const TMailFields& fields, const TJobDef_ExportEmails& def) {
  const TEmailFormatRow& format = EmailFormatRow(def.EmailFormat());
  const QString rel = resolver.Execute(def.SubFolderMask(),
                                       QStringLiteral("Export emails: Invalid mask for subfolders/filename specified"));
  const QString requested = JoinPath(def.DestFolder(), rel) + QLatin1String(format.Extension);
  // An e-mail appended to a file of many (an mbox) is known by that file.
  const bool appended = format.OneFilePerDirectory;
  const QString mboxPath = appended ? OneFilePerDirectoryPath(def.DestFolder(), rel) : QString();
  TExportRecord* record = def.ExistMode() == emKeep ? RecordFor(def.DestFolder(), fields, "Export emails") : nullptr;
  const QByteArray key =
      record ? RecordKey(appended ? "mbox" : "email", def.DestFolder(), appended ? mboxPath : requested, fields)
             : QByteArray();
  if (FDryRun) {
    // An append begun by a killed run counts as to be made.
    if (record && (appended ? record->FindAppended(key, mboxPath) == TExportRecord::TAppended::Yes
                            : !record->Find(key).isEmpty()))
      ++FCountEmailsAlreadyThere;
    else if (appended) {
      FDryRun(mboxPath);
      ++FCountEmailsExported;
    } else
      DryRunEmail(mail, decrypted, requested, def);
    return;
  }
  // Written from the stored (signed or encrypted) message or from the decrypted copy.
  IRDOMail* source = decrypted && !WrittenAsStored(def.EmailFormat(), mail->MessageClass()) ? decrypted : mail;
  int saveFormat = SaveFormatOf(def.EmailFormat(), def.RemoteImages());
  // The original embedded is the stored message (a signed one with its
  // signature); the component lays out its decrypted copy itself.
  if (def.EmbedOriginal() && def.EmailFormat() == efPDF) {
    saveFormat = olPDFSource;
    source = mail;
  }
  // A log record names the file and its attachments: they are on disk first.
  const bool logged = def.LogExport() && !def.LogFolder().isEmpty();
  // An e-mail found from an earlier run is not written again; its
  // attachments are looked for one by one (a run may have ended between).
  QString path;
  bool found = false;
  if (appended) {
    path = mboxPath;
    found = AppendToMbox(source, mboxPath, saveFormat, record, key);
  } else {
    path = record ? record->Find(key) : QString();
    found = !path.isEmpty();
  }
  if (!found && !appended) {
    TExportTarget target(requested, def.ExistMode() != emOverwrite, &FRunTargets);
    target.Write([&](const QString& writePath) { source->SaveAs(writePath, saveFormat); });
    CommitRecorded(target, logged, record, key);
    path = target.Path();
    SetFileDateTime(path, fields.MailDate());
  }

  QStringList saved, failures;
  if (def.AttsAlso()) {
    const QString attDir = JoinPath(QFileInfo(path).path(), QStringLiteral("_Attachments"));
    ForEachAttachmentBeside(decrypted ? decrypted : mail, [&](IRDOAttachment* att, const QString& name, int i) {
      try {
        const QString attPath = JoinPath(attDir, name);
        const QByteArray attKey =
            record ? RecordKey("email-att", def.DestFolder(), attPath, fields, QString::number(i)) : QByteArray();
        if (record && !record->Find(attKey).isEmpty()) return;
        TExportTarget attTarget(attPath, def.ExistMode() != emOverwrite, &FRunTargets);
        attTarget.Write([&](const QString& writePath) { att->SaveAsFile(writePath); });
        // A short file (a full disk) is not a saved attachment.
        attTarget.RequireSize(att->Size());
        CommitRecorded(attTarget, logged, record, attKey);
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
  if (found) {
    ++FCountEmailsAlreadyThere;
    // Its record and its subject's prefix came with the earlier export.
    return;
  }
  AddIndexRow(def.DestFolder(), fields, path, saved);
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

bool TEmailProcessor::AppendToMbox(IRDOMail* source, const QString& mboxPath, int saveFormat, TExportRecord* record,
                                   const QByteArray& key) {
  const QString dir = QFileInfo(mboxPath).path();
  if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) throw EOSError::FromErrno(errno ? errno : ENOTDIR, dir);
  // Appended and synced by the store component; the file keeps its own time.
  if (!record) {
    source->SaveAs(mboxPath, saveFormat);
    return false;
  }
  using TAppended = TExportRecord::TAppended;
  TAppended there = record->FindAppended(key, mboxPath);
  if (there == TAppended::Begun) {
    // A run ended during this append or right after it: the record the
    // e-mail gets tells whether it reached the file (a half one was or
    // will be cut off by the next append).
    QTemporaryDir scratch;
    if (!scratch.isValid()) throw Exception(QStringLiteral("%1: %2").arg(scratch.path(), scratch.errorString()));
    const QString alone = scratch.filePath(QStringLiteral("mbox"));
    source->SaveAs(alone, saveFormat);
    const QByteArray hash = MboxRecordHashes(alone).value(0);
    there = !hash.isEmpty() && record->HoldsRecord(mboxPath, hash) ? TAppended::Yes : TAppended::No;
    if (there == TAppended::Yes) record->AddAppended(key, mboxPath, hash);
  }
  if (there == TAppended::Yes) return true;
  // The line of the begun append comes first: a run killed after the
  // append and before its second line leaves an e-mail that is decided by
  // its record, not appended twice.
  const qint64 before = QFileInfo(mboxPath).size();
  record->AddAppended(key, mboxPath, QByteArray());
  FWritten.Add(QFileInfo(record->Path()).path());
  source->SaveAs(mboxPath, saveFormat);
  // The last record from where the file ended before is the e-mail's (one
  // that another program appended before it is passed over); the whole
  // file when the append first cut off what a killed one left there.
  QList<QByteArray> hashes = MboxRecordHashes(mboxPath, before);
  if (hashes.isEmpty()) hashes = MboxRecordHashes(mboxPath);
  if (!hashes.isEmpty()) record->AddAppended(key, mboxPath, hashes.last());
  return false;
}

QString TEmailProcessor::DryRunTarget(const QString& path, TExistMode mode) {
  const QString name = FRunTargets.Pick(path, mode != emOverwrite);
  FRunTargets.Add(name);
  FDryRun(name);
  return name;
}

void TEmailProcessor::DryRunEmail(IRDOMail* mail, IRDOMail* decrypted, const QString& path,
                                  const TJobDef_ExportEmails& def) {
  const QString name = DryRunTarget(path, def.ExistMode());
  if (def.AttsAlso()) {
    const QString attDir = JoinPath(QFileInfo(name).path(), QStringLiteral("_Attachments"));
    ForEachAttachmentBeside(decrypted ? decrypted : mail, [&](IRDOAttachment*, const QString& attName, int) {
      DryRunTarget(JoinPath(attDir, attName), def.ExistMode());
    });
  }
  ++FCountEmailsExported;
}

void TEmailProcessor::CommitExport(TExportTarget& target, bool relied) {
  target.Commit(TSyncRule::None);
  (relied ? FRelied : FWritten).Add(QFileInfo(target.Path()).path());
}

TExportRecord* TEmailProcessor::RecordFor(const QString& destDir, const TMailFields& fields, const char* task) {
  std::unique_ptr<TExportRecord>& record = FRecords[QDir::cleanPath(destDir)];
  if (!record) record = std::make_unique<TExportRecord>(destDir);
  if (!record->Foreign()) return record.get();
  if (!FForeignRecords.contains(record->Path())) {
    FForeignRecords.insert(record->Path());
    AddMailErrors(fields, {QStringLiteral("%1: %2 is not a record of exported files; it is left as it is, and what "
                                          "was exported to this directory is exported again. Move it away.")
                               .arg(QLatin1String(task), record->Path())});
  }
  return nullptr;
}

QByteArray TEmailProcessor::RecordKey(const char* kind, const QString& destDir, const QString& requested,
                                      const TMailFields& fields, const QString& extra) {
  // The Message-ID and the date tell an e-mail apart; without a Message-ID
  // the sender and the subject stand in. Rewrites of the e-mail (links, a
  // subject prefix) keep both, so a rewritten e-mail is still known.
  const QString date = QString::number(std::round(fields.MailDate() * 86400.0), 'f', 0);
  const QStringList who = fields.MsgID().isEmpty() ? QStringList{fields.SenderAddress(), fields.Subject()}
                                                   : QStringList{fields.MsgID()};
  return TExportRecord::Key(QStringList{QLatin1String(kind), QDir(destDir).relativeFilePath(requested), date, extra} +
                            who);
}

void TEmailProcessor::CommitRecorded(TExportTarget& target, bool relied, TExportRecord* record,
                                     const QByteArray& key) {
  if (!record) return CommitExport(target, relied);
  // The line comes first: a run ended between line and rename leaves a line
  // whose file is not there, which the next run does not believe.
  const qint64 size = target.WrittenSize();
  const QString picked = target.Path();
  record->Add(key, picked, size);
  FWritten.Add(QFileInfo(record->Path()).path());
  CommitExport(target, relied);
  // A file that appeared under the picked name meanwhile made it take another.
  if (target.Path() != picked) record->Add(key, target.Path(), size);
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
