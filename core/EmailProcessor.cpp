/*
 * Runs a manual job over e-mails. ExecuteManual resets the per-run state, derives the date bounds,
 * validates the job and resolves its folders through CheckJobDef_Manual, then either walks the
 * folder tree via TWalk or iterates the explorer's selection. Both paths end in ProcessEmail,
 * which reads the fields, prepares a placeholder resolver and runs the filters and tasks under
 * RunGuarded, so a failing e-mail becomes an entry in FMailErrors instead of ending the run. Index
 * rows and written files collected during the run are flushed at its end, also when it ends with
 * an exception. A scope guard writes the summary lines and releases the folder references in every
 * case.
 */
#include "core/EmailProcessor.h"

#include "core/CheckJobDef.h"
#include "core/EmailFormats.h"
#include "core/Exception.h"
#include "core/ExportRecord.h"
#include "core/FilenameTools.h"
#include "core/FolderWalker.h"
#include "core/ListMatch.h"
#include "core/MailFields.h"
#include "core/OutlookTools.h"
#include "core/RedemptionTools.h"
#include "core/ResolvePlaceholders.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace {

// Formats with strftime and the C library's current locale; tm_isdst -1 lets the library choose
// daylight saving. Milliseconds are dropped, and output that does not fit the 128-byte buffer
// comes back empty, because strftime then returns 0.
QString FormatLocal(TDateTime value, const char* format) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  tm.tm_isdst = -1;
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return QString::fromLocal8Bit(buf, qsizetype(n));
}

}  // namespace

// A value without a time part prints as a date only (%x), e.g. a mail dated exactly at midnight;
// any other value also prints the time (%X).
QString MailErrorDateText(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MSec == 0) return FormatLocal(value, "%x");
  return FormatLocal(value, "%x %X");
}

// Uses whichever separator comes last, slash or backslash; with neither present, both searches
// give -1, and -1 + 1 returns the whole name.
QString LastPathComponent(const QString& fileName) {
  return fileName.mid(std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// Name of the effective user from the password database, or a null string when the database has no
// entry for it.
QString LogonUserName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
  return QString();
}

TEmailProcessor::TEmailProcessor() = default;
TEmailProcessor::~TEmailProcessor() = default;

// The engine's side of the folder walk.
class TEmailProcessor::TWalk final : public TFolderVisitor {
public:
  explicit TWalk(TEmailProcessor& p) : P(p) {}
  // Called once per folder before its items; it updates the counters and the current-folder state
  // that ProcessEmail uses for placeholders and error entries.
  void EnterFolder(IRDOFolder* folder, int itemCount) override {
    ++P.FCountFoldersInspected;
    P.SetCurrentFolder(folder);
    P.FNotifyItemsInFolder = itemCount;
  }
  // The walker may pass the item itself or only its index; a null item is fetched by index, and a
  // null result is skipped without an error entry.
  void VisitItem(IRDOItems* items, int index, IRDOMail* item) override {
    P.FNotifyCurItemNo = index;
    ++P.FCountItemsInspected;
    if (TwkPtr<IRDOMail> mail = item ? TwkPtr<IRDOMail>(item) : items->Item(index)) P.ProcessEmail(mail.get());
  }

private:
  TEmailProcessor& P;
};

// Runs first in ExecuteManual, so the counters and lists describe only the current run.
void TEmailProcessor::ResetRun() {
  FCancelled = false;
  FManualResults.clear();
  FMailErrors.clear();
  FCountFoldersInspected = FCountItemsInspected = FCountEmailsProcessed = FCountEmailsExported = 0;
  FCountSaveAttsEmailsAffected = FCountSaveAttsSaved = FCountSaveAttsShortcuts = FCountSaveAttsRemoved = 0;
  FCountEmailsCopied = FCountEmailsMoved = 0;
  FCountEmailsAlreadyThere = FCountSaveAttsAlreadyThere = 0;
  FRunTargets.Clear();
  // Read again each run: another run may have added to them since.
  FRecords.clear();
  FForeignRecords.clear();
  FIndexRows.clear();
}

void TEmailProcessor::ExecuteManual(const TJobDef_Manual& jobDef) {
  ResetRun();
  FJob = &jobDef;
  std::shared_ptr<TOutlookSelection> selection;
  // Scope guard: whether the run ends normally or by exception, including one from
  // CheckJobDef_Manual, its destructor releases the selection and folders and writes the summary
  // lines. FJob is cleared only after that, because WriteManualResults reads it.
  struct TFinally {
    TEmailProcessor& P;
    std::shared_ptr<TOutlookSelection>& Selection;
    ~TFinally() {
      Selection.reset();
      P.FRDOStartFolder.reset();
      P.FRDOCopyToFolder.reset();
      P.FRDOMoveToFolder.reset();
      P.WriteManualResults();
      P.FJob = nullptr;
    }
  } finally{*this, selection};

  ReadUserNames();

  const TJobDef_EmailFilter2& f2 = jobDef.EmailFilter2();
  FEmailDateMin = FEmailDateMax = 0;
  if (f2.DateMode() == dmOlderThan) {
    // Older than N days: the upper bound is today's day number minus N, inclusive; e.g. day 45000
    // with N = 30 gives 44970.
    FEmailDateMax = std::trunc(Now()) - f2.Days();
  } else if (f2.DateMode() == dmNewerThan) {
    // Today and the N days before it, so a daily job with 1 also takes
    // what came in after yesterday's run.
    FEmailDateMin = std::trunc(Now()) - f2.Days();
  } else if (f2.DateMode() == dmFromTo) {
    // From-to takes the job's dates directly; 0 at either end leaves that end open.
    FEmailDateMin = f2.FromDate();
    FEmailDateMax = f2.ToDate();
  }
  // Reduced to whole days, so MatchesDateRange ignores the time of day.
  FEmailDateMin = std::trunc(FEmailDateMin);
  FEmailDateMax = std::trunc(FEmailDateMax);

  // Runs after the guard is armed, so a failed validation still produces summary lines with zero
  // counts.
  CheckJobDef_Manual(jobDef, FOutlook, FRDOSession, FRDOMoveToFolder, FRDOCopyToFolder, selection, FRDOStartFolder,
                     FOptions.MeNames());

  // The start folder's path is the prefix that SetCurrentFolder strips to build relative paths.
  FStartFolderFolderPath = GetFolderPath(FRDOStartFolder.get());
  FCurFolderFolderPath.clear();
  FCurFolderRelativePath.clear();
  FCurFolderName.clear();
  // Taken once per run, so every e-mail's resolver is prepared with the same current date.
  FCurDate = Now();

  try {
    if (jobDef.SourceFilter().ProcessFolder()) {
      TWalk walk(*this);
      WalkFolderTree(FRDOStartFolder.get(), jobDef.SourceFilter().InclSubFolders(), walk);
    } else {
      ProcessSelection(FRDOStartFolder.get(), selection);
    }
  } catch (...) {
    // On failure, pending files are still synced and the index rows already collected are written,
    // then the original exception is rethrown.
    try {
      SyncWrittenFiles();
    } catch (const Exception&) {
      // The error that ended the run is the one reported.
    }
    // What was exported before the error is in the index all the same.
    WriteIndexes();
    throw;
  }
  SyncWrittenFiles();
  WriteIndexes();
}

// Rows are grouped per cleaned destination directory. Whether a directory keeps an index is asked
// only on its first e-mail of the run, and directories without an index collect nothing. The first
// row also records the folder, subject and date that are used for the error entry if writing that
// index fails.
void TEmailProcessor::AddIndexRow(const QString& destDir, const TMailFields& fields, const QString& file,
                                  const QStringList& atts) {
  const QString dir = QDir::cleanPath(destDir);
  // Whether the destination keeps an index is asked once a run: most do not,
  // and their e-mails then cost neither a row nor a look at their files.
  auto [it, first] = FIndexRows.try_emplace(dir);
  TIndexRows& rows = it->second;
  if (first) rows.Kept = TExportIndex(dir).Kept();
  if (!rows.Kept) return;
  TExportIndexRow row = TExportIndex(dir).Row(file, atts);
  row.Date = TExportIndex::DateText(fields.MailDate());
  row.From = TExportIndex::Person(fields.SenderName(), fields.SenderAddress());
  // The first recipient, as the export log keeps it, so a rebuilt index is the same.
  if (!fields.RecipientNames().isEmpty())
    row.To = TExportIndex::Person(fields.RecipientNames().first(), fields.RecipientAddresses().value(0));
  row.Subject = fields.Subject();
  row.Folder = FCurFolderFolderPath;
  if (rows.Rows.isEmpty()) {
    rows.Folder = FCurFolderFolderPath;
    rows.Subject = fields.Subject();
    rows.Date = fields.MailDate();
  }
  rows.Rows << row;
}

// Writes each directory's rows in a single Add. Kept is asked again here, so a directory that no
// longer keeps an index receives nothing; a failing directory becomes a mail error, and the other
// directories are still written.
void TEmailProcessor::WriteIndexes() {
  for (const auto& [dir, rows] : FIndexRows) {
    try {
      // Only where a user asked for an index: an export writes no file of its own choosing otherwise.
      const TExportIndex index(dir);
      if (!rows.Rows.isEmpty() && index.Kept()) index.Add(rows.Rows);
    } catch (const Exception& e) {
      // The exported files stay; the next run or `twk index` writes the index again.
      AddMailError(rows.Folder, rows.Subject, QStringLiteral("Index: %1").arg(e.Message()), rows.Date);
    }
  }
  FIndexRows.clear();
}

void TEmailProcessor::SyncWrittenFiles() {
  // Files of an e-mail whose record or save did not come are synced now.
  FWritten.Take(FRelied);
  FWritten.SyncAll();
}

// Both names feed the placeholder resolver; the client user name stays empty when the session has
// no current user.
void TEmailProcessor::ReadUserNames() {
  FCurrentWindowsUsername = LogonUserName();
  FCurrentOutlookUsername.clear();
  if (TwkPtr<IRDOAddressEntry> user = FRDOSession->CurrentUser()) FCurrentOutlookUsername = user->Name();
}

// The relative path is the current path without the start folder's prefix when it starts with it,
// e.g. start "\Inbox" and current "\Inbox\A" give "\A"; otherwise it is the full path.
void TEmailProcessor::SetCurrentFolder(IRDOFolder* folder) {
  FCurFolderFolderPath = GetFolderPath(folder);
  FCurFolderRelativePath = FCurFolderFolderPath.startsWith(FStartFolderFolderPath)
                               ? FCurFolderFolderPath.mid(FStartFolderFolderPath.size())
                               : FCurFolderFolderPath;
  FCurFolderName = FNotifyFolderName = folder->Name();
}

// Goes from the last selected item down to the first (the selection is 1-based) and skips any
// index past the count, because the count is read again on each pass.
void TEmailProcessor::ProcessSelection(IRDOFolder* folder, const std::shared_ptr<TOutlookSelection>& selection) {
  ++FCountFoldersInspected;
  SetCurrentFolder(folder);
  FNotifyItemsInFolder = selection->Count();
  for (int i = FNotifyItemsInFolder; i >= 1; --i) {
    FNotifyCurItemNo = i;
    if (i > selection->Count()) continue;
    ++FCountItemsInspected;
    QString entryID, storeID;
    // An item without a store ID is looked up by its entry ID alone.
    GetItemIDs(selection->Item(i).get(), entryID, storeID);
    TwkPtr<IRDOMail> mail = storeID.isEmpty() ? FRDOSession->GetMessageFromID(entryID)
                                              : FRDOSession->GetMessageFromID(entryID, storeID);
    if (mail) ProcessEmail(mail.get());
  }
}

// The callback may set FCancelled through its last argument; ProcessEmail tests it immediately
// afterwards.
void TEmailProcessor::NotifyProcessing() {
  if (FOnProcessing)
    FOnProcessing(this, FNotifyFolderName, FNotifyItemsInFolder, FNotifyCurItemNo, QStringLiteral("please wait..."),
                  FCancelled);
}

namespace {

// The decrypted copy of a signed or encrypted mail; none when the store has
// none (the tasks then work on the mail as stored).
TwkPtr<IRDOMail> GetDecryptedMail(IRDOMail* mail) {
  try {
    if (TwkPtr<IRDOEncryptedMessage> enc = QueryAs<IRDOEncryptedMessage>(mail, IID_IRDOEncryptedMessage))
      return enc->GetDecryptedMessage();
  } catch (const Exception&) {
    // No key, damaged content: the mail is worked on as stored, no error.
  }
  return {};
}

}  // namespace

void TEmailProcessor::ProcessEmail(IRDOMail* mail) {
  NotifyProcessing();
  // Thrown outside RunGuarded, so a cancellation ends the whole walk instead of one e-mail.
  if (FCancelled) throw EAbort();
  TMailFields fields;
  try {
    // Items that are not mail return here without being counted as processed.
    if (!IsMailClass(mail->MessageClass())) return;
    fields.FillFromMail(mail);
  } catch (const EComError& e) {
    // Another program moved or deleted the e-mail after the folder was
    // listed: one error for it, and the walk goes on.
    if (e.ErrorCode() != MAPI_E_OBJECT_DELETED) throw;
    AddMailError(FCurFolderFolderPath, fields.Subject(), e.Message(), fields.MailDate());
    return;
  }
  // A fresh resolver per e-mail is prepared with the run's user names, date and current folder
  // plus this e-mail's fields, and every task of the e-mail shares it.
  TResolvePlaceholders resolver;
  resolver.Prepare(FCurrentWindowsUsername, FCurrentOutlookUsername, FCurDate, FOptions.MeNames(),
                   FCurFolderFolderPath, FCurFolderRelativePath, FCurFolderName, fields);

  const TJobDef_Manual& job = *FJob;
  RunGuarded(fields, [&] {
    // E-mails that a filter rejects are not counted as processed; the date range applies only when
    // the e-mail filter is on.
    if (job.UseEmailFilter() && (!MatchesEmailFilter(fields) || !MatchesDateRange(fields))) return;
    ++FCountEmailsProcessed;
    RunExports(mail, resolver, fields, job.ExportEmails(), job.JobDef_ExportEmails(), job.ExportAtts(),
               job.JobDef_ExportAtts());
    // Copy runs before move, so the copy is taken while the e-mail is still in its source folder.
    if (job.CopyEmails()) CopyEmail(mail, job.JobDef_Copy(), resolver);
    if (job.MoveEmails()) MoveEmail(mail, job.JobDef_Move(), resolver);
  });
}

// Keeps a failure to one e-mail: EAbort from inside a task is dropped, any other Exception becomes
// a mail error, and exceptions of other types propagate.
void TEmailProcessor::RunGuarded(const TMailFields& fields, const std::function<void()>& body) {
  try {
    body();
  } catch (const EAbort&) {
    // Cancel inside a task is dropped without a record; the run goes on.
  } catch (const Exception& e) {
    AddMailError(FCurFolderFolderPath, fields.Subject(), e.Message(), fields.MailDate());
  }
}

void TEmailProcessor::RunExports(IRDOMail* mail, TResolvePlaceholders& resolver, const TMailFields& fields,
                                 bool exportEmails, const TJobDef_ExportEmails& emailsDef, bool exportAtts,
                                 const TJobDef_ExportAtts& attsDef) {
  // Decryption is attempted at most once per e-mail, and only when a task needs it; decrypted
  // stays null when the store offers no decrypted copy.
  TwkPtr<IRDOMail> decrypted;
  bool triedDecrypt = false;
  auto decrypt = [&] {
    if (!triedDecrypt) decrypted = GetDecryptedMail(mail);
    triedDecrypt = true;
  };
  // A message file keeps the signed or encrypted content as it is, unless
  // its attachments are exported beside it.
  if (exportEmails) {
    // For example, a signed e-mail exported as .msg without attachments is not decrypted, while
    // the same e-mail exported as .txt, or with AttsAlso, is.
    if (fields.SignedOrEncrypted() && (!WrittenAsStored(emailsDef.EmailFormat(), mail->MessageClass()) ||
                                       emailsDef.AttsAlso()))
      decrypt();
    ExportEmail(mail, decrypted.get(), resolver, fields, emailsDef);
  }
  if (exportAtts) {
    // Attachment export of a signed or encrypted e-mail always asks for the decrypted copy.
    if (fields.SignedOrEncrypted()) decrypt();
    ExportAttachments(mail, decrypted.get(), resolver, fields, attsDef);
  }
}

// A criterion applies only when it has an include or an exclude list, and every applied criterion
// must pass.
bool TEmailProcessor::MatchesEmailFilter(const TMailFields& m) const {
  const TJobDef_EmailFilter1& f = FJob->EmailFilter1();
  auto tested = [](const QStringList& inc, const QStringList& exc) { return !inc.isEmpty() || !exc.isEmpty(); };
  // The sender passes if the lists accept the sender's name and address together with the
  // on-behalf-of name and address.
  if (tested(f.SenderIncludeList(), f.SenderExcludeList()) &&
      !FilterListsPass({m.SenderName(), m.SenderAddress(), m.SentOnBehalfOfName(), m.SentOnBehalfOfAddress()},
                       f.SenderIncludeList(), f.SenderExcludeList()))
    return false;
  if (tested(f.RecipientIncludeList(), f.RecipientExcludeList())) {
    // Some recipient passes, judged by name and address together.
    const QStringList& names = m.RecipientNames();
    const QStringList& addresses = m.RecipientAddresses();
    bool pass = false;
    // Pairs names and addresses by index, with an empty string for a missing position in the
    // shorter list; the loop stops at the first recipient that passes.
    for (qsizetype i = 0; !pass && i < std::max(names.size(), addresses.size()); ++i)
      pass = FilterListsPass({names.value(i), addresses.value(i)}, f.RecipientIncludeList(), f.RecipientExcludeList());
    if (!pass) return false;
  }
  if (tested(f.SubjectIncludeList(), f.SubjectExcludeList()) &&
      !IncludeExcludeMatch(m.Subject(), f.SubjectIncludeList(), f.SubjectExcludeList()))
    return false;
  // Some attachment passes; an e-mail without attachments passes no
  // attachment condition, not even one of exclude masks alone.
  if (tested(f.AttIncludeList(), f.AttExcludeList()) &&
      !AnyIncludeExcludeMatch(m.AttachmentNames(), f.AttIncludeList(), f.AttExcludeList()))
    return false;
  return true;
}

// Both bounds are inclusive whole days, and 0 leaves a bound open. For example, a minimum of 44970
// accepts a mail dated 44970.9, since its truncated day is 44970.
bool TEmailProcessor::MatchesDateRange(const TMailFields& m) const {
  if (FEmailDateMin == 0 && FEmailDateMax == 0) return true;
  const double d = std::trunc(m.MailDate());
  if (FEmailDateMin != 0 && d < FEmailDateMin) return false;
  if (FEmailDateMax != 0 && d > FEmailDateMax) return false;
  return true;
}

// Called from the guard in ExecuteManual, also after a failed run, with whatever values the
// counters reached; a blank line precedes each enabled task's block.
void TEmailProcessor::WriteManualResults() {
  const TJobDef_Manual& job = *FJob;
  auto line = [this](const char* text, int n) { FManualResults << QString::fromLatin1(text).arg(n); };
  line("Folders inspected: %1", FCountFoldersInspected);
  line("Items inspected: %1", FCountItemsInspected);
  line("Emails processed: %1", FCountEmailsProcessed);
  if (job.ExportEmails()) {
    FManualResults << QString();
    line("Emails exported: %1", FCountEmailsExported);
    if (job.JobDef_ExportEmails().ExistMode() == emKeep) line("Emails already there: %1", FCountEmailsAlreadyThere);
  }
  if (job.ExportAtts()) {
    FManualResults << QString();
    line("Attachments saved: %1", FCountSaveAttsSaved);
    if (job.JobDef_ExportAtts().ExistMode() == emKeep) line("Attachments already there: %1", FCountSaveAttsAlreadyThere);
    if (FCountSaveAttsShortcuts > 0) line("Attachments replaced with links: %1", FCountSaveAttsShortcuts);
    if (FCountSaveAttsRemoved > 0) line("Attachments removed: %1", FCountSaveAttsRemoved);
    if (FCountSaveAttsEmailsAffected > 0) line("Affected emails: %1", FCountSaveAttsEmailsAffected);
  }
  if (job.CopyEmails()) {
    FManualResults << QString();
    line("Emails copied: %1", FCountEmailsCopied);
  }
  if (job.MoveEmails()) {
    FManualResults << QString();
    line("Emails moved: %1", FCountEmailsMoved);
  }
}

// Each error takes six lines: the time of the error, folder, subject, mail date, message and a
// blank separator.
void TEmailProcessor::AddMailError(const QString& folderPath, const QString& subject, const QString& message,
                                   TDateTime mailDate) {
  FMailErrors << QStringLiteral("*** %1:").arg(MailErrorDateText(Now())) << QStringLiteral("Folder: %1").arg(folderPath)
              << QStringLiteral("Subject: %1").arg(subject)
              << QStringLiteral("Email's date: %1").arg(MailErrorDateText(mailDate)) << message << QString();
}

void TEmailProcessor::AddMailErrors(const TMailFields& fields, const QStringList& messages) {
  for (const QString& message : messages)
    AddMailError(FCurFolderFolderPath, fields.Subject(), message, fields.MailDate());
}

void TEmailProcessor::CopyEmail(IRDOMail* mail, const TJobDef_CopyMove& def, TResolvePlaceholders& resolver) {
  // The mask is resolved first, so an invalid mask fails before either the dry-run report or the
  // store is touched.
  const QString rel = resolver.Execute(def.SubFolderMask(), QStringLiteral("Copy emails: Invalid mask for subfolders specified"));
  // With a dry-run callback, the target path is reported and counted without changing the store.
  if (FDryRun) {
    FDryRun(QStringLiteral("copy to ") + JoinMaskPath(GetFolderPath(FRDOCopyToFolder.get()), rel));
    ++FCountEmailsCopied;
    return;
  }
  // The target folder is obtained under the destination through ForceFolderPath, using the
  // resolved relative path.
  TwkPtr<IRDOFolder> target = ForceFolderPath(FRDOCopyToFolder.get(), rel);
  mail->CopyTo(target.get());
  ++FCountEmailsCopied;
}

// Works like CopyEmail but moves the e-mail; the source store's writability was already checked in
// CheckJobDef_Manual.
void TEmailProcessor::MoveEmail(IRDOMail* mail, const TJobDef_CopyMove& def, TResolvePlaceholders& resolver) {
  const QString rel = resolver.Execute(def.SubFolderMask(), QStringLiteral("Move emails: Invalid mask for subfolders specified"));
  if (FDryRun) {
    FDryRun(QStringLiteral("move to ") + JoinMaskPath(GetFolderPath(FRDOMoveToFolder.get()), rel));
    ++FCountEmailsMoved;
    return;
  }
  TwkPtr<IRDOFolder> target = ForceFolderPath(FRDOMoveToFolder.get(), rel);
  mail->Move(target.get());
  ++FCountEmailsMoved;
}
