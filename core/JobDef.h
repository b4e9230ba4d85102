// The job model: a manual job with its parts, the inbox tasks and their list,
// and their binary files (".twc", "inbox.twx").
//
// Value types: the constructor leaves every field zero or empty, Clear() sets
// the documented defaults, copying (or Assign) is a deep copy.
//
// Each part lists its members once, in file order, in Members(self, m):
// m(name, field, meaning[, flags]) for a member, m.Folder(entryID, storeID,
// meaning) for the two IDs of a folder; meaning is the one line `twk job
// schema` shows. The job file and JSON readers and writers (JobDef.cpp,
// JobDefJson.cpp) and the schema visit that list, so a listed member is in
// every form.
#pragma once

#include "core/EmailFormats.h"
#include "core/Exception.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class TBufferedReadFile;
class TBufferedWriteFile;

// Enumerations are stored as 32-bit ordinals. A value outside the named ones
// (from a manipulated file) is kept as read. dmNewerThan and emKeep are
// this system's own: Tarnwick on Windows does not know them, so they are in
// a file only when a user chose them.
enum TDateMode : std::int32_t { dmAny, dmOlderThan, dmFromTo, dmNewerThan };
// emKeep: what an earlier run exported to the destination and is still
// there is left alone; what is new follows the "append a number" rule.
enum TExistMode : std::int32_t { emSuffix, emOverwrite, emKeep };
enum TShortcutMode : std::int32_t { smNothing, smTWK, smRemove };

// The magics of the file versions.
inline const QString kJobMagic50 = QStringLiteral("TWKOAD50");
inline const QString kJobMagic52 = QStringLiteral("TWKOAD52");
inline const QString kJobMagic55 = QStringLiteral("TWKOAD55");
// True for the three magics the loaders accept (exact, case-sensitive).
bool IsKnownJobMagic(const QString& Magic);

// An index outside a list.
class EListError : public Exception {
public:
  using Exception::Exception;
};

// What a reader must know of a member beyond its type and name.
enum TMemberFlags : unsigned {
  mfDirectory = 1,  // in JSON, "~" and "~/..." stand for the home directory
  mfSince55 = 2,    // absent from files before version 55: read as empty
  // Not in the job files (.twc, inbox.twx), which Tarnwick for Windows
  // reads: only in JSON, and there only when set; a job file refuses it by
  // name when set.
  mfJsonOnly = 4,
};

// Accessors for a field FName: Name() and SetName().
#define TWK_FIELD(Type, Name)                    \
public:                                          \
  const Type& Name() const { return F##Name; }   \
  void Set##Name(const Type& v) { F##Name = v; } \
                                                 \
private:                                         \
  Type F##Name

// Which e-mails a job takes.
class TJobDef_SourceFilter {
  TWK_FIELD(bool, ProcessFolder) = false;
  TWK_FIELD(QString, FolderEntryID);
  TWK_FIELD(QString, FolderStoreID);
  TWK_FIELD(bool, InclSubFolders) = false;

public:
  void Clear();
  void Assign(const TJobDef_SourceFilter& v) { *this = v; }
  bool operator==(const TJobDef_SourceFilter&) const = default;

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("ProcessFolder", s.FProcessFolder,
      "true: take the folder named below; false: the e-mails selected in the desktop window (\"Selected emails\")");
    m.Folder(s.FFolderEntryID, s.FFolderStoreID, "the source folder");
    m("InclSubFolders", s.FInclSubFolders, "with ProcessFolder: also every subfolder, recursively");
  }
};

// Include and exclude lists of wildcard patterns.
class TJobDef_EmailFilter1 {
  TWK_FIELD(QStringList, SenderIncludeList);
  TWK_FIELD(QStringList, SenderExcludeList);
  TWK_FIELD(QStringList, RecipientIncludeList);
  TWK_FIELD(QStringList, RecipientExcludeList);
  TWK_FIELD(QStringList, SubjectIncludeList);
  TWK_FIELD(QStringList, SubjectExcludeList);
  TWK_FIELD(QStringList, AttIncludeList);
  TWK_FIELD(QStringList, AttExcludeList);

public:
  void Clear();
  void Assign(const TJobDef_EmailFilter1& v) { *this = v; }
  bool operator==(const TJobDef_EmailFilter1&) const = default;

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("SenderIncludeList", s.FSenderIncludeList,
      "wildcard patterns: an e-mail passes when its sender (name or address) matches one; empty: any");
    m("SenderExcludeList", s.FSenderExcludeList, "wildcard patterns: an e-mail whose sender matches one is left out");
    m("RecipientIncludeList", s.FRecipientIncludeList,
      "wildcard patterns: an e-mail passes when one recipient (name or address) matches one; empty: any");
    m("RecipientExcludeList", s.FRecipientExcludeList,
      "wildcard patterns: an e-mail with a recipient matching one is left out");
    m("SubjectIncludeList", s.FSubjectIncludeList,
      "wildcard patterns: an e-mail passes when its subject matches one; empty: any");
    m("SubjectExcludeList", s.FSubjectExcludeList,
      "wildcard patterns: an e-mail whose subject matches one is left out");
    m("AttIncludeList", s.FAttIncludeList,
      "wildcard patterns: an e-mail passes when one attachment file name matches one; empty: any");
    m("AttExcludeList", s.FAttExcludeList,
      "wildcard patterns: an e-mail with an attachment file name matching one is left out");
  }
};

// The date condition.
class TJobDef_EmailFilter2 {
  TWK_FIELD(TDateMode, DateMode) = dmAny;
  TWK_FIELD(std::int32_t, Days) = 0;
  TWK_FIELD(double, FromDate) = 0;
  TWK_FIELD(double, ToDate) = 0;

public:
  void Clear();
  void Assign(const TJobDef_EmailFilter2& v) { *this = v; }
  bool operator==(const TJobDef_EmailFilter2&) const = default;

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("DateMode", s.FDateMode, "the date condition on the e-mail's date");
    m("Days", s.FDays, "with dmOlderThan: at least this many days old; with dmNewerThan: at most");
    m("FromDate", s.FFromDate, "with dmFromTo: the first day (a date-time number; 0: open)");
    m("ToDate", s.FToDate, "with dmFromTo: the last day, inclusive (0: open)");
  }
};

// Task "Export emails to disk".
class TJobDef_ExportEmails {
  TWK_FIELD(TEmailFormat, EmailFormat) = efTXT;
  TWK_FIELD(QString, DestFolder);
  TWK_FIELD(QString, SubFolderMask);
  TWK_FIELD(TExistMode, ExistMode) = emSuffix;
  TWK_FIELD(bool, AttsAlso) = false;
  TWK_FIELD(bool, LogExport) = false;
  TWK_FIELD(QString, LogFolder);
  TWK_FIELD(bool, PrefixSubject) = false;
  TWK_FIELD(QString, SubjectPrefix);
  TWK_FIELD(bool, RemoteImages) = false;
  TWK_FIELD(bool, EmbedOriginal) = false;

public:
  void Clear();
  void Assign(const TJobDef_ExportEmails& v) { *this = v; }
  bool operator==(const TJobDef_ExportEmails&) const = default;

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("EmailFormat", s.FEmailFormat, "the file format of an exported e-mail");
    m("DestFolder", s.FDestFolder, "the directory the e-mails are exported to (\"~/...\" allowed)", mfDirectory);
    m("SubFolderMask", s.FSubFolderMask,
      "placeholder mask of the subdirectories and file name below DestFolder (see 'twk mask list')");
    m("ExistMode", s.FExistMode, "what happens when the target file exists");
    m("AttsAlso", s.FAttsAlso, "also save each e-mail's attachments in a directory beside its file");
    m("LogExport", s.FLogExport, "write export logs");
    m("LogFolder", s.FLogFolder, "the directory of the export logs (\"~/...\" allowed)", mfDirectory);
    m("PrefixSubject", s.FPrefixSubject,
      "after saving, put SubjectPrefix in front of the e-mail's subject in the store", mfSince55);
    m("SubjectPrefix", s.FSubjectPrefix, "the text put in front of the subject", mfSince55);
    m("RemoteImages", s.FRemoteImages,
      "efHTM and efMHT: the e-mail's remote images load when the file is opened (which tells their sender); off, "
      "each is a placeholder naming its address. Only in JSON: a job file of Tarnwick for Windows cannot hold it",
      mfJsonOnly);
    m("EmbedOriginal", s.FEmbedOriginal,
      "with efPDF: the message itself embedded in each PDF as NAME.eml (NAME the PDF's); JSON job files only",
      mfJsonOnly);
  }
};

// Task "Export attachments to disk".
class TJobDef_ExportAtts {
  TWK_FIELD(QStringList, AttIncludeList);
  TWK_FIELD(QStringList, AttExcludeList);
  TWK_FIELD(bool, CheckAttSize) = false;
  TWK_FIELD(std::int32_t, AttMinSizeKB) = 0;
  TWK_FIELD(bool, HiddenAlso) = false;
  TWK_FIELD(bool, RecurseMsg) = false;
  TWK_FIELD(QString, DestFolder);
  TWK_FIELD(QString, SubFolderMask);
  TWK_FIELD(TExistMode, ExistMode) = emSuffix;
  TWK_FIELD(TShortcutMode, ShortcutMode) = smNothing;

public:
  void Clear();
  void Assign(const TJobDef_ExportAtts& v) { *this = v; }
  bool operator==(const TJobDef_ExportAtts&) const = default;

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("AttIncludeList", s.FAttIncludeList,
      "wildcard patterns on the attachment's file name: only those are saved; empty: all");
    m("AttExcludeList", s.FAttExcludeList, "wildcard patterns on the attachment's file name: those are not saved");
    m("CheckAttSize", s.FCheckAttSize, "save only attachments larger than AttMinSizeKB");
    m("AttMinSizeKB", s.FAttMinSizeKB, "with CheckAttSize: the size in KB an attachment must exceed");
    m("HiddenAlso", s.FHiddenAlso, "also save hidden attachments (images inside an HTML body)");
    m("RecurseMsg", s.FRecurseMsg, "also look into e-mails attached to the e-mail, recursively");
    m("DestFolder", s.FDestFolder, "the directory the attachments are saved to (\"~/...\" allowed)", mfDirectory);
    m("SubFolderMask", s.FSubFolderMask,
      "placeholder mask of the subdirectories and file name below DestFolder (see 'twk mask list')");
    m("ExistMode", s.FExistMode, "what happens when the target file exists");
    m("ShortcutMode", s.FShortcutMode, "what becomes of the attachment in the e-mail after saving it");
  }

private:
  friend class TJobDef_Manual;
  friend class TJobDef_Inbox;
  // Version 50 masks named the directories only; the file name was implied.
  void ApplyVersion50Mask();
};

// Task "Copy emails ..." or "Move emails to another Outlook folder".
class TJobDef_CopyMove {
  TWK_FIELD(QString, FolderEntryID);
  TWK_FIELD(QString, FolderStoreID);
  TWK_FIELD(QString, SubFolderMask);

public:
  void Clear();
  void Assign(const TJobDef_CopyMove& v) { *this = v; }
  bool operator==(const TJobDef_CopyMove&) const = default;

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m.Folder(s.FFolderEntryID, s.FFolderStoreID, "the destination folder");
    m("SubFolderMask", s.FSubFolderMask,
      "placeholder mask of subfolders made below the destination folder (see 'twk mask list')");
  }
};

// A manual job.
class TJobDef_Manual {
public:
  // Parts, changeable in place.
  const TJobDef_SourceFilter& SourceFilter() const { return FSourceFilter; }
  TJobDef_SourceFilter& SourceFilter() { return FSourceFilter; }
  const TJobDef_EmailFilter1& EmailFilter1() const { return FEmailFilter1; }
  TJobDef_EmailFilter1& EmailFilter1() { return FEmailFilter1; }
  const TJobDef_EmailFilter2& EmailFilter2() const { return FEmailFilter2; }
  TJobDef_EmailFilter2& EmailFilter2() { return FEmailFilter2; }
  const TJobDef_ExportEmails& JobDef_ExportEmails() const { return FJobDef_ExportEmails; }
  TJobDef_ExportEmails& JobDef_ExportEmails() { return FJobDef_ExportEmails; }
  const TJobDef_ExportAtts& JobDef_ExportAtts() const { return FJobDef_ExportAtts; }
  TJobDef_ExportAtts& JobDef_ExportAtts() { return FJobDef_ExportAtts; }
  const TJobDef_CopyMove& JobDef_Copy() const { return FJobDef_Copy; }
  TJobDef_CopyMove& JobDef_Copy() { return FJobDef_Copy; }
  const TJobDef_CopyMove& JobDef_Move() const { return FJobDef_Move; }
  TJobDef_CopyMove& JobDef_Move() { return FJobDef_Move; }

  void Clear();
  void Assign(const TJobDef_Manual& v) { *this = v; }
  bool operator==(const TJobDef_Manual&) const = default;

  // Always writes version 55; an existing file is replaced only when the
  // new one is complete. An e-mail format the file cannot hold (efMBOX) or
  // a set JSON-only member is refused by name before anything is written
  // (RequireBinaryJobFile).
  void SaveToFile(const QString& Filename) const;
  // Whether SaveToFile can hold the job; the other raises naming why not.
  bool FitsBinaryJobFile() const;
  void RequireBinaryJobFile() const;
  // Clears, then reads a file of version 50, 52 or 55; returns the magic.
  QString LoadFromFile(const QString& Filename);

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("SourceFilter", s.FSourceFilter, "which e-mails the job takes");
    m("UseEmailFilter", s.FUseEmailFilter, "apply EmailFilter1 and EmailFilter2");
    m("EmailFilter1", s.FEmailFilter1,
      "include and exclude lists of wildcard patterns (a pair with both lists empty is no condition)");
    m("EmailFilter2", s.FEmailFilter2, "the date condition");
    m("ExportEmails", s.FExportEmails, "the task \"Export emails to disk\" is on");
    m("JobDef_ExportEmails", s.FJobDef_ExportEmails, "its settings");
    m("ExportAtts", s.FExportAtts, "the task \"Export attachments to disk\" is on");
    m("JobDef_ExportAtts", s.FJobDef_ExportAtts, "its settings");
    m("CopyEmails", s.FCopyEmails, "the task \"Copy emails to another Outlook folder\" is on");
    m("JobDef_Copy", s.FJobDef_Copy, "its settings");
    m("MoveEmails", s.FMoveEmails, "the task \"Move emails to another Outlook folder\" is on");
    m("JobDef_Move", s.FJobDef_Move, "its settings");
  }

private:
  TJobDef_SourceFilter FSourceFilter;
  TWK_FIELD(bool, UseEmailFilter) = false;
  TJobDef_EmailFilter1 FEmailFilter1;
  TJobDef_EmailFilter2 FEmailFilter2;
  TWK_FIELD(bool, ExportEmails) = false;
  TJobDef_ExportEmails FJobDef_ExportEmails;
  TWK_FIELD(bool, ExportAtts) = false;
  TJobDef_ExportAtts FJobDef_ExportAtts;
  TWK_FIELD(bool, CopyEmails) = false;
  TJobDef_CopyMove FJobDef_Copy;
  TWK_FIELD(bool, MoveEmails) = false;
  TJobDef_CopyMove FJobDef_Move;
};

// The conditions of an inbox task; "" is no condition.
class TJobDef_InboxFilter {
  TWK_FIELD(QString, SenderMasks);
  TWK_FIELD(QString, RecipientMasks);
  TWK_FIELD(QString, SubjectMask);
  TWK_FIELD(QString, AttNameMasks);

public:
  void Clear();
  void Assign(const TJobDef_InboxFilter& v) { *this = v; }
  bool operator==(const TJobDef_InboxFilter&) const = default;

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("SenderMasks", s.FSenderMasks, "sender masks (\";\"-separated); empty: no condition");
    m("RecipientMasks", s.FRecipientMasks, "recipient masks (\";\"-separated); empty: no condition");
    m("SubjectMask", s.FSubjectMask, "subject mask; empty: no condition");
    m("AttNameMasks", s.FAttNameMasks, "attachment file name masks (\";\"-separated); empty: no condition");
  }
};

// One inbox task.
class TJobDef_Inbox {
public:
  const TJobDef_InboxFilter& InboxFilter() const { return FInboxFilter; }
  TJobDef_InboxFilter& InboxFilter() { return FInboxFilter; }
  const TJobDef_ExportEmails& JobDef_ExportEmails() const { return FJobDef_ExportEmails; }
  TJobDef_ExportEmails& JobDef_ExportEmails() { return FJobDef_ExportEmails; }
  const TJobDef_ExportAtts& JobDef_ExportAtts() const { return FJobDef_ExportAtts; }
  TJobDef_ExportAtts& JobDef_ExportAtts() { return FJobDef_ExportAtts; }

  void Clear();
  void Assign(const TJobDef_Inbox& v) { *this = v; }
  bool operator==(const TJobDef_Inbox&) const = default;

  void WriteTo(TBufferedWriteFile& Writer) const;
  // Clears the task first; applies the version-50 mask rule.
  void ReadFrom(TBufferedReadFile& Reader, const QString& Magic);

  template <typename TSelf, typename TVisit>
  static void Members(TSelf& s, TVisit&& m) {
    m("InboxFilter", s.FInboxFilter, "the conditions of the task");
    m("ExportEmails", s.FExportEmails, "the task \"Export emails to disk\" is on");
    m("JobDef_ExportEmails", s.FJobDef_ExportEmails, "its settings");
    m("ExportAtts", s.FExportAtts, "the task \"Export attachments to disk\" is on");
    m("JobDef_ExportAtts", s.FJobDef_ExportAtts, "its settings");
  }

private:
  TJobDef_InboxFilter FInboxFilter;
  TWK_FIELD(bool, ExportEmails) = false;
  TJobDef_ExportEmails FJobDef_ExportEmails;
  TWK_FIELD(bool, ExportAtts) = false;
  TJobDef_ExportAtts FJobDef_ExportAtts;
};

// The ordered inbox task list and the switch that turns watching on.
class TJobDefList_Inbox {
  TWK_FIELD(bool, Active) = false;

public:
  int Count() const { return int(FList.size()); }
  // The task at X; an index outside 0..Count-1 raises EListError.
  const TJobDef_Inbox& GetItem(int X) const;
  TJobDef_Inbox& GetItem(int X);
  const TJobDef_Inbox& Items(int X) const { return GetItem(X); }
  TJobDef_Inbox& Items(int X) { return GetItem(X); }

  void Clear();
  void Assign(const TJobDefList_Inbox& v) { *this = v; }
  bool operator==(const TJobDefList_Inbox&) const = default;
  // Inserts a copy of v at X (0..Count); the caller keeps v.
  void Insert(int X, const TJobDef_Inbox& v);
  void Delete(int X);
  void Move(int OldX, int NewX);

  // Always writes version 55; an existing file is replaced only when the
  // new one is complete. An e-mail format the file cannot hold (efMBOX) or
  // a set JSON-only member is refused by name before anything is written.
  void SaveToFile(const QString& Filename) const;
  // Clears, then reads a file of version 50, 52 or 55; returns the magic.
  // When a task fails to read, the tasks before it stay and the error passes on.
  QString LoadFromFile(const QString& Filename);

private:
  void CheckIndex(int X, int Limit) const;
  QList<TJobDef_Inbox> FList;
};

#undef TWK_FIELD
