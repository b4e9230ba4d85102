/*
 * Validates manual job definitions in two stages. The first stage is store-free checks of masks,
 * filters, exports and copy/move settings, each raising an Exception with a user-facing message on
 * the first problem. The second stage is CheckJobDef_Manual, which runs those checks and also
 * resolves the source folder, the selection and the copy/move destinations through the session.
 * Every mask check builds a fresh TResolvePlaceholders, so no resolver state is shared between
 * checks. CheckJobDef_Manual fills its out-parameters as it goes and clears all of them on any
 * failure, so callers get either a complete result or none.
 */
#include "core/CheckJobDef.h"

#include "core/Exception.h"
#include "core/RedemptionTools.h"
#include "core/ResolvePlaceholders.h"

#include <QLocale>

// Boolean form of the mask check; FindMaskFault is the variant to use when the position and the
// reason of a failure are needed.
bool IsValidMask(const QString& mask, bool attAllowed) {
  TResolvePlaceholders resolver;
  return resolver.CheckMask(mask, attAllowed);
}

// Turns the resolver's EInvalidMask into a value: a valid mask returns the default TMaskFault,
// whose At is -1, and callers test that with At < 0. Exceptions of any other type from
// ValidateMask pass through unchanged.
TMaskFault FindMaskFault(const QString& mask, bool attAllowed) {
  TResolvePlaceholders resolver;
  try {
    resolver.ValidateMask(mask, attAllowed);
  } catch (const EInvalidMask& e) {
    return {e.At(), e.Reason()};
  }
  return {};
}

// Builds two lines: the mask, then At spaces and a caret so the caret sits under the offending
// character, with a 1-based column. For example, At = 4 gives four spaces, the caret and "column
// 5". Call it only with a fault whose At is not negative, since the padding is built from it.
QString DescribeMaskFault(const QString& mask, const TMaskFault& fault) {
  return QStringLiteral("%1\n%2^ column %3: %4")
      .arg(mask, QString(fault.At, QLatin1Char(' ')))
      .arg(fault.At + 1)
      .arg(fault.Reason);
}

// Checks each enabled task's mask in table order (export emails, export attachments, copy, move)
// and throws on the first malformed one, so later masks are not examined. Only the attachment
// export admits attachment placeholders. The hint is "<jobSource>: <member>:" followed by the mask
// and its caret line.
void CheckJobDef_Masks(const TJobDef_Manual& jobDef, const QString& jobSource) {
  // One row per task that carries a mask: whether the task is on, its member path, the mask,
  // whether attachment placeholders are allowed, and the error title.
  struct TMaskMember {
    bool On;
    const char* Member;  // as the job's JSON names it
    QString Mask;
    bool AttAllowed;
    const char* Message;
  };
  const TMaskMember members[] = {
      {jobDef.ExportEmails(), "JobDef_ExportEmails.SubFolderMask", jobDef.JobDef_ExportEmails().SubFolderMask(), false,
       "Export emails: Invalid mask for subfolders/filename specified"},
      {jobDef.ExportAtts(), "JobDef_ExportAtts.SubFolderMask", jobDef.JobDef_ExportAtts().SubFolderMask(), true,
       "Export attachments: Invalid mask for subfolders specified"},
      {jobDef.CopyEmails(), "JobDef_Copy.SubFolderMask", jobDef.JobDef_Copy().SubFolderMask(), false,
       "Copy emails: Invalid mask for subfolders specified"},
      {jobDef.MoveEmails(), "JobDef_Move.SubFolderMask", jobDef.JobDef_Move().SubFolderMask(), false,
       "Move emails: Invalid mask for subfolders specified"},
  };
  for (const TMaskMember& m : members) {
    if (!m.On) continue;
    const TMaskFault fault = FindMaskFault(m.Mask, m.AttAllowed);
    // A negative At means the mask resolved without fault, so the loop moves on to the next task.
    if (fault.At < 0) continue;
    throw EHinted(QString::fromUtf8(m.Message), QStringLiteral("%1: %2:\n").arg(jobSource, QLatin1String(m.Member)) +
                                                    DescribeMaskFault(m.Mask, fault));
  }
}

// Upper-cases with the system locale so that lower- or mixed-case spellings also count. It is a
// plain substring test, so a placeholder anywhere in the mask counts.
bool MaskUsesOwnAddresses(const QString& mask) {
  const QString upper = QLocale::system().toUpper(mask);
  for (const char* ph : {"[MN]", "[ME]", "[NN]", "[NE]"})
    if (upper.contains(QLatin1String(ph))) return true;
  return false;
}

namespace {

// Marked noreturn so that code after a failing check, such as the explorer dereference in
// CheckJobDef_Manual, needs no null guard of its own.
[[noreturn]] void Fail(const char* message) { throw Exception(QString::fromUtf8(message)); }

// Raises "<task>: The store "<name>" is read-only; <what>" when the folder
// lies in a store that is never written.
[[noreturn]] void RaiseReadOnly(const char* task, const QString& store, const char* what) {
  throw Exception(QStringLiteral("%1: The store \"%2\" is read-only; %3").arg(QLatin1String(task), store, QLatin1String(what)));
}

// ReadOnlyStoreName yields a null string for a writable store; isNull, not isEmpty, decides
// whether to raise.
void CheckWritable(IRDOFolder* folder, const char* task, const char* what) {
  const QString name = ReadOnlyStoreName(folder);
  if (!name.isNull()) RaiseReadOnly(task, name, what);
}

}  // namespace

void CheckJobDef_SourceFilter(const TJobDef_SourceFilter& f) {
  // The folder ID is required only when the job processes a folder; a selection job takes its
  // folder from the active explorer at run time.
  if (f.ProcessFolder() && f.FolderEntryID().isEmpty()) Fail("Outlook source folder not specified");
}

// Kept so that each job part has a check of its own; it accepts any include and exclude lists.
void CheckJobDef_EmailFilter1(const TJobDef_EmailFilter1&) {
  // Every list is acceptable as it stands.
}

// Only the from-to mode has a range to check. Because 0 means no date, one open end is allowed
// (FromDate 0 with a ToDate means "up to ToDate"), but both ends 0, or From later than To, is
// rejected.
void CheckJobDef_EmailFilter2(const TJobDef_EmailFilter2& f) {
  if (f.DateMode() != dmFromTo) return;
  if (f.FromDate() == 0 && f.ToDate() == 0) Fail("Filter: Invalid date range");
  if (f.FromDate() != 0 && f.ToDate() != 0 && f.FromDate() > f.ToDate()) Fail("Filter: Invalid date range");
}

// Checks destination, mask presence, mask validity (without attachment placeholders) and log
// folder in that order; the first failure raises.
void CheckJobDef_ExportEmails(const TJobDef_ExportEmails& f) {
  if (f.DestFolder().isEmpty()) Fail("Export emails: Destination directory not specified");
  if (f.SubFolderMask().isEmpty()) Fail("Export emails: Mask for subfolders/filename not specified");
  if (!IsValidMask(f.SubFolderMask(), false)) Fail("Export emails: Invalid mask for subfolders/filename specified");
  if (f.LogExport() && f.LogFolder().isEmpty()) Fail("Export emails: Log-directory not specified");
  // Asked for and never done would be a silent loss.
  if (f.EmbedOriginal() && f.EmailFormat() != efPDF)
    throw Exception(QStringLiteral("Export emails: EmbedOriginal embeds the e-mail in its PDF, but the format is %1: "
                                   "choose efPDF or leave EmbedOriginal out")
                        .arg(QLatin1String(EmailFormatRow(f.EmailFormat()).JsonName)));
}

// Same order as the e-mail export, except that the mask may use attachment placeholders.
void CheckJobDef_ExportAtts(const TJobDef_ExportAtts& f) {
  if (f.DestFolder().isEmpty()) Fail("Export attachments: Destination directory not specified");
  if (f.SubFolderMask().isEmpty()) Fail("Export attachments: Mask for subfolders/filename not specified");
  if (!IsValidMask(f.SubFolderMask(), true)) Fail("Export attachments: Invalid mask for subfolders specified");
}

namespace {

// Shared by copy and move: both need the destination's entry ID and store ID and a mask without
// attachment placeholders. The task name prefixes each message, e.g. "Copy emails: ...".
void CheckCopyMove(const TJobDef_CopyMove& f, const char* task) {
  if (f.FolderEntryID().isEmpty() || f.FolderStoreID().isEmpty())
    throw Exception(QStringLiteral("%1: Destination Outlook-folder not specified").arg(QLatin1String(task)));
  if (!IsValidMask(f.SubFolderMask(), false))
    throw Exception(QStringLiteral("%1: Invalid mask for subfolders specified").arg(QLatin1String(task)));
}

// Resolves a copy or move destination, with the checks of its task.
TwkPtr<IRDOFolder> ResolveDestination(const TJobDef_CopyMove& f, const char* task, IRDOSession* session,
                                      IRDOFolder* startFolder, bool nested, const QStringList& meNames) {
  const QString name = QLatin1String(task);
  // Store-free checks run first, so a malformed definition is reported before any folder is
  // opened.
  CheckCopyMove(f, task);
  // Own-address placeholders in the mask require at least one entry in meNames.
  if (MaskUsesOwnAddresses(f.SubFolderMask()) && meNames.isEmpty())
    throw Exception(name + QStringLiteral(": At least 1 address/name in \"Own addresses\" required for the subfolder mask"));
  TwkPtr<IRDOFolder> folder = GetRDOFolder(session, f.FolderEntryID(), f.FolderStoreID());
  // A null folder means the IDs lead to no folder in this session.
  if (!folder) throw Exception(name + QStringLiteral(": Specified Outlook destination folder not found"));
  if (!IsMailFolder(folder.get()))
    throw Exception(name + QStringLiteral(": The Outlook destination folder must be an email folder"));
  // Rejects a destination equal to the start folder and, when a folder tree is walked, a
  // destination and source that contain one another.
  CheckFolderRelation(session, startFolder, folder.get(), nested);
  // Checked last, so the read-only message only appears for a destination that is otherwise
  // acceptable.
  CheckWritable(folder.get(), task, "e-mails cannot be stored in it");
  return folder;
}

}  // namespace

// Store-free variants; ResolveDestination runs these same checks at run time, followed by the
// session-based ones.
void CheckJobDef_Copy(const TJobDef_CopyMove& f) { CheckCopyMove(f, "Copy emails"); }
void CheckJobDef_Move(const TJobDef_CopyMove& f) { CheckCopyMove(f, "Move emails"); }

// The same folder is always rejected. Containment in either direction matters only when subfolders
// are walked; with inclSubFolders false, a destination inside the source is accepted.
void CheckFolderRelation(IRDOSession* session, IRDOFolder* source, IRDOFolder* dest, bool inclSubFolders) {
  if (IsSameFolder(session, source, dest)) Fail("The destination folder must not be the source folder");
  if (!inclSubFolders) return;
  if (FolderContains(session, source, dest)) Fail("The source folder must not contain the destination folder");
  if (FolderContains(session, dest, source)) Fail("The destination folder must not contain the source folder");
}

void CheckJobDef_Manual(const TJobDef_Manual& job, TOutlookApplication* outlook, IRDOSession* session,
                        TwkPtr<IRDOFolder>& moveToFolder, TwkPtr<IRDOFolder>& copyToFolder,
                        std::shared_ptr<TOutlookSelection>& selection, TwkPtr<IRDOFolder>& startFolder,
                        const QStringList& meNames) {
  // Cleared first, so values from an earlier call never survive a failure that happens before they
  // are reassigned.
  moveToFolder.reset();
  copyToFolder.reset();
  selection.reset();
  startFolder.reset();
  try {
    CheckJobDef_SourceFilter(job.SourceFilter());
    // Selection mode: the source folder is the explorer's current folder, and the items to process
    // are its selection.
    if (!job.SourceFilter().ProcessFolder()) {
      // The client's errors while asking for the explorer, its folder and its
      // selection count as "none".
      std::shared_ptr<TOutlookExplorer> explorer;
      try {
        // outlook may be null; explorer then stays empty and the job fails with the no-explorer
        // message.
        if (outlook) explorer = outlook->ActiveExplorer();
      } catch (const Exception&) {
      }
      if (!explorer) Fail("No active Outlook-explorer found");
      std::shared_ptr<TOutlookObject> current;
      try {
        current = explorer->CurrentFolder();
      } catch (const Exception&) {
      }
      if (!current) Fail("No Outlook-items selected");
      // The explorer's current folder is reopened through the session by its entry and store IDs,
      // so the later steps work with a session folder.
      startFolder = GetRDOFolder(session, current->EntryID(), current->StoreID());
      if (!startFolder) Fail("Specified Outlook source folder not found");
      if (!IsMailFolder(startFolder.get())) Fail("The Outlook source folder must be an email folder");
      try {
        selection = explorer->Selection();
      } catch (const Exception&) {
        selection.reset();
      }
      // An exception while fetching the selection and an empty selection both end as "No
      // Outlook-items selected", so a run never starts with nothing to process.
      if (!selection || selection->Count() == 0) Fail("No Outlook-items selected");
    } else {
      // Folder mode: the IDs come from the job, and CheckJobDef_SourceFilter has already required
      // the entry ID.
      startFolder = GetRDOFolder(session, job.SourceFilter().FolderEntryID(), job.SourceFilter().FolderStoreID());
      if (!startFolder) Fail("Specified Outlook source folder not found");
      if (!IsMailFolder(startFolder.get())) Fail("The Outlook source folder must be an email folder");
    }
    // Filters are checked only when filtering is on; a job that does not use its filter is
    // accepted whatever the filter holds.
    if (job.UseEmailFilter()) {
      CheckJobDef_EmailFilter1(job.EmailFilter1());
      CheckJobDef_EmailFilter2(job.EmailFilter2());
    }
    if (job.ExportEmails()) {
      CheckJobDef_ExportEmails(job.JobDef_ExportEmails());
      if (MaskUsesOwnAddresses(job.JobDef_ExportEmails().SubFolderMask()) && meNames.isEmpty())
        Fail("Export emails: At least 1 address/name in \"Own addresses\" required for the subfolder/filename mask");
      // Prefixing the subject writes to the source e-mails, so the source folder's store must be
      // writable.
      if (job.JobDef_ExportEmails().PrefixSubject())
        CheckWritable(startFolder.get(), "Export emails", "the subject prefix cannot be written");
    }
    if (job.ExportAtts()) {
      CheckJobDef_ExportAtts(job.JobDef_ExportAtts());
      if (MaskUsesOwnAddresses(job.JobDef_ExportAtts().SubFolderMask()) && meNames.isEmpty())
        Fail("Export attachments: At least 1 address/name in \"Own addresses\" required for the subfolder mask");
      // Any shortcut mode other than smNothing changes the source e-mails (links or removal), so
      // the source store must be writable.
      if (job.JobDef_ExportAtts().ShortcutMode() != smNothing)
        CheckWritable(startFolder.get(), "Export attachments", "attachments cannot be replaced by links or removed");
    }
    // Containment checks apply only when a folder tree is walked; a selection job always passes
    // false.
    const bool nested = job.SourceFilter().ProcessFolder() && job.SourceFilter().InclSubFolders();
    if (job.CopyEmails())
      copyToFolder = ResolveDestination(job.JobDef_Copy(), "Copy emails", session, startFolder.get(), nested, meNames);
    if (job.MoveEmails()) {
      moveToFolder = ResolveDestination(job.JobDef_Move(), "Move emails", session, startFolder.get(), nested, meNames);
      // Moving also takes e-mails out of the source, so the source store is checked after the
      // destination has been resolved.
      CheckWritable(startFolder.get(), "Move emails", "e-mails cannot be moved out of it");
    }
    // Checked last, so a job with every task off still has its source resolved and checked before
    // this message is raised.
    if (!job.ExportEmails() && !job.ExportAtts() && !job.CopyEmails() && !job.MoveEmails()) Fail("No task defined");
  } catch (...) {
    moveToFolder.reset();
    copyToFolder.reset();
    selection.reset();
    startFolder.reset();
    throw;
  }
}

// Only the session's default store is examined; with no stores object or no default store, nothing
// is raised.
void CheckJobDef_InboxStore(IRDOSession* session) {
  const TwkPtr<IRDOStores> stores = session->Stores();
  const TwkPtr<IRDOStore> store = stores ? stores->DefaultStore() : TwkPtr<IRDOStore>();
  if (store && store->ReadOnly())
    RaiseReadOnly("Inbox tasks", store->Name(), "its Inbox cannot be processed");
}
