/*
 * Reads and writes the binary job files, both a manual job and the inbox task list, by walking
 * each part's Members list with one of four functors: a writer, a reader, a clearer or a JSON-only
 * finder. Saving first refuses any e-mail format or set JSON-only member the binary form cannot
 * hold. It then writes the version-55 magic and the members in list order. Loading clears the
 * target, checks the magic and reads the members with the text encoding that magic implies. It
 * then applies the version-50 attachment mask rule and checks the e-mail format it read.
 */
#include "core/JobDef.h"

#include "core/BufferedReadFile.h"
#include "core/BufferedWriteFile.h"
#include "core/FilenameTools.h"

#include <type_traits>

namespace {

constexpr std::int32_t kJobBufSize = 16384;
constexpr std::int32_t kInboxBufSize = 32768;

// Version 55 holds UTF-16 Strings; the older versions AnsiStrings.
bool IsUnicode(const QString& Magic) { return Magic == kJobMagic55; }

// Reads the magic; anything but the three known ones is a damaged file.
QString ReadMagic(TBufferedReadFile& Reader, const QString& Filename) {
  // The magic is an AnsiString in every version, and both savers write it that way too, so it can
  // be read before the encoding is known.
  const QString magic = Reader.ReadAnsiString();
  if (!IsKnownJobMagic(magic)) throw EUnexpectedEOFError(Filename);
  return magic;
}

// Writes the listed members in version 55: texts as UTF-16 Strings,
// enumerations as 32-bit ordinals, parts member by member.
struct TFileWriter {
  TBufferedWriteFile& Writer;

  template <typename T>
  void operator()(const char*, const T& v, const char*, unsigned flags = 0) {
    // A JSON-only member writes no bytes, and TFileReader reads none for it, so the two stay
    // aligned member by member.
    if (flags & mfJsonOnly)
      return;  // refused before writing when set (RequireBinaryJobFile)
    else if constexpr (std::is_same_v<T, bool>)
      Writer.WriteBool(v);
    else if constexpr (std::is_same_v<T, std::int32_t> || std::is_enum_v<T>)
      Writer.WriteInteger(v);
    else if constexpr (std::is_same_v<T, double>)
      Writer.WriteDateTime(v);
    else if constexpr (std::is_same_v<T, QString>)
      Writer.WriteString(v);
    else if constexpr (std::is_same_v<T, QStringList>)
      Writer.WriteStrings(v);
    else
      T::Members(v, *this);
  }

  // Entry ID first, then store ID; TFileReader::Folder reads them in the same order.
  void Folder(const QString& entryID, const QString& storeID, const char*) {
    Writer.WriteString(entryID);
    Writer.WriteString(storeID);
  }
};

// Reads the listed members of a file of version Magic: texts as AnsiStrings
// before version 55; a value outside an enumeration's names is kept as read.
struct TFileReader {
  TBufferedReadFile& Reader;
  const QString& Magic;

  template <typename T>
  void operator()(const char*, T& v, const char*, unsigned flags = 0) {
    // Nothing is consumed for such a member; it gets its default-constructed value. In a
    // version-52 file, for example, PrefixSubject becomes false and SubjectPrefix empty.
    if (((flags & mfSince55) && !IsUnicode(Magic)) || (flags & mfJsonOnly))
      v = T();
    else if constexpr (std::is_same_v<T, bool>)
      v = Reader.ReadBool();
    else if constexpr (std::is_same_v<T, std::int32_t>)
      v = Reader.ReadInteger();
    else if constexpr (std::is_enum_v<T>)
      v = static_cast<T>(Reader.ReadInteger());
    else if constexpr (std::is_same_v<T, double>)
      v = Reader.ReadDateTime();
    else if constexpr (std::is_same_v<T, QString>)
      v = Text();
    else if constexpr (std::is_same_v<T, QStringList>)
      List(v);
    else
      T::Members(v, *this);
  }

  void Folder(QString& entryID, QString& storeID, const char*) {
    entryID = Text();
    storeID = Text();
  }

  // Version 55 holds UTF-16 Strings, older versions AnsiStrings, so every text and list read goes
  // through this test.
  QString Text() { return IsUnicode(Magic) ? Reader.ReadString() : Reader.ReadAnsiString(); }

  void List(QStringList& v) {
    if (IsUnicode(Magic))
      Reader.ReadStrings(v);
    else
      Reader.ReadAnsiStrings(v);
  }
};

// Clears the parts and turns the switches off.
struct TClearer {
  template <typename T>
  void operator()(const char*, T& v, const char*, unsigned = 0) {
    // Manual jobs and inbox tasks list only switches and parts at their top level, so a part gets
    // its own Clear, with its defaults, and a switch becomes false.
    if constexpr (std::is_class_v<T>)
      v.Clear();
    else
      v = T();
  }
};

// The first JSON-only member that is set, as "Part.Member"; empty when none.
struct TJsonOnlyFinder {
  QString Part;
  QString* Found;

  template <typename T>
  void operator()(const char* name, const T& v, const char*, unsigned flags = 0) {
    if (!Found->isEmpty()) return;
    // Builds the dotted name reported to the user, such as "JobDef_ExportEmails.RemoteImages".
    const QString path = Part.isEmpty() ? QString::fromLatin1(name) : Part + QLatin1Char('.') + QLatin1String(name);
    // QString and QStringList are class types but are values here, not parts, so they are excluded
    // from the recursion.
    if constexpr (std::is_class_v<T> && !std::is_same_v<T, QString> && !std::is_same_v<T, QStringList>)
      T::Members(v, TJsonOnlyFinder{path, Found});
    else if ((flags & mfJsonOnly) && !(v == T()))
      *Found = path;
  }

  // Folder IDs carry no flags, so there is nothing to find in them.
  void Folder(const QString&, const QString&, const char*) {}
};

template <typename TPart>
QString SetJsonOnlyMember(const TPart& part) {
  QString found;
  TPart::Members(part, TJsonOnlyFinder{QString(), &found});
  return found;
}

// Raises naming the member when part holds a set JSON-only member.
template <typename TPart>
void RequireNoJsonOnlyMember(const TPart& part) {
  const QString member = SetJsonOnlyMember(part);
  if (!member.isEmpty())
    throw Exception(QStringLiteral("The option %1 cannot be saved in a job file of Tarnwick for Windows "
                                   "(.twc, inbox.twx); save the job as JSON instead")
                        .arg(member));
}

}  // namespace

bool IsKnownJobMagic(const QString& Magic) {
  return Magic == kJobMagic50 || Magic == kJobMagic52 || Magic == kJobMagic55;
}

void TJobDef_SourceFilter::Clear() { *this = TJobDef_SourceFilter(); }

void TJobDef_EmailFilter1::Clear() { *this = TJobDef_EmailFilter1(); }

void TJobDef_EmailFilter2::Clear() { *this = TJobDef_EmailFilter2(); }

void TJobDef_ExportEmails::Clear() {
  *this = TJobDef_ExportEmails();
  // The constructor leaves zeros, so the documented defaults are applied after the reset: efEML
  // and the mask "[OR]\[BX50]".
  FEmailFormat = efEML;
  FSubFolderMask = QStringLiteral("[OR]\\[BX50]");
}

void TJobDef_ExportAtts::Clear() {
  *this = TJobDef_ExportAtts();
  FSubFolderMask = QStringLiteral("[OR]\\[FE]");
}

// A version-50 mask named only directories, so the file-name placeholder is joined on with "\".
// For example, "[OR]" becomes "[OR]\[FE]".
void TJobDef_ExportAtts::ApplyVersion50Mask() { FSubFolderMask = JoinMaskPath(FSubFolderMask, QStringLiteral("[FE]")); }

void TJobDef_CopyMove::Clear() {
  *this = TJobDef_CopyMove();
  FSubFolderMask = QStringLiteral("[OR]");
}

void TJobDef_InboxFilter::Clear() { *this = TJobDef_InboxFilter(); }

// --- TJobDef_Manual

void TJobDef_Manual::Clear() { Members(*this, TClearer()); }

bool TJobDef_Manual::FitsBinaryJobFile() const {
  // The same two tests RequireBinaryJobFile raises on, given here as a boolean.
  return EmailFormatRow(FJobDef_ExportEmails.EmailFormat()).InBinaryJobFiles && SetJsonOnlyMember(*this).isEmpty();
}

void TJobDef_Manual::RequireBinaryJobFile() const {
  RequireBinaryJobFileFormat(FJobDef_ExportEmails.EmailFormat());
  RequireNoJsonOnlyMember(*this);
}

void TJobDef_Manual::SaveToFile(const QString& Filename) const {
  // Runs before CreateFile, so a refused job leaves the file system untouched.
  RequireBinaryJobFile();
  TBufferedWriteFile writer;
  writer.CreateFile(Filename, kJobBufSize);
  writer.WriteAnsiString(kJobMagic55);
  Members(*this, TFileWriter{writer});
  writer.CloseFile();
}

QString TJobDef_Manual::LoadFromFile(const QString& Filename) {
  Clear();
  TBufferedReadFile reader;
  reader.Open(Filename, kJobBufSize);
  const QString magic = ReadMagic(reader, Filename);
  // Members are read in the order SaveToFile writes them; the magic selects both the text encoding
  // and the mfSince55 skips.
  Members(*this, TFileReader{reader, magic});
  if (magic == kJobMagic50) FJobDef_ExportAtts.ApplyVersion50Mask();
  // Checked after every member is read, so on a refusal the job is already filled with the file's
  // values.
  RequireFormatReadFromBinaryJobFile(FJobDef_ExportEmails.EmailFormat(), Filename);
  return magic;
}

// --- TJobDef_Inbox

void TJobDef_Inbox::Clear() { Members(*this, TClearer()); }

void TJobDef_Inbox::WriteTo(TBufferedWriteFile& Writer) const { Members(*this, TFileWriter{Writer}); }

void TJobDef_Inbox::ReadFrom(TBufferedReadFile& Reader, const QString& Magic) {
  Clear();
  Members(*this, TFileReader{Reader, Magic});
  if (Magic == kJobMagic50) FJobDef_ExportAtts.ApplyVersion50Mask();
}

// --- TJobDefList_Inbox

void TJobDefList_Inbox::CheckIndex(int X, int Limit) const {
  // Limit is exclusive. Insert passes Count()+1 so that X == Count() appends.
  if (X < 0 || X >= Limit) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(X));
}

const TJobDef_Inbox& TJobDefList_Inbox::GetItem(int X) const {
  CheckIndex(X, Count());
  return FList[X];
}

TJobDef_Inbox& TJobDefList_Inbox::GetItem(int X) {
  CheckIndex(X, Count());
  return FList[X];
}

void TJobDefList_Inbox::Clear() {
  FActive = false;
  FList.clear();
}

void TJobDefList_Inbox::Insert(int X, const TJobDef_Inbox& v) {
  CheckIndex(X, Count() + 1);
  FList.insert(X, v);
}

void TJobDefList_Inbox::Delete(int X) {
  CheckIndex(X, Count());
  FList.removeAt(X);
}

void TJobDefList_Inbox::Move(int OldX, int NewX) {
  CheckIndex(OldX, Count());
  // NewX must name an existing position, so Move cannot append.
  CheckIndex(NewX, Count());
  FList.move(OldX, NewX);
}

void TJobDefList_Inbox::SaveToFile(const QString& Filename) const {
  // Every task is checked before the file is created, so one refused task means nothing is
  // written.
  for (const TJobDef_Inbox& task : FList) {
    RequireBinaryJobFileFormat(task.JobDef_ExportEmails().EmailFormat());
    RequireNoJsonOnlyMember(task);
  }
  TBufferedWriteFile writer;
  writer.CreateFile(Filename, kInboxBufSize);
  writer.WriteAnsiString(kJobMagic55);
  // Layout after the magic: the Active switch, the task count, then each task's members.
  writer.WriteBool(FActive);
  writer.WriteInteger(Count());
  for (const TJobDef_Inbox& task : FList) task.WriteTo(writer);
  writer.CloseFile();
}

QString TJobDefList_Inbox::LoadFromFile(const QString& Filename) {
  Clear();
  TBufferedReadFile reader;
  reader.Open(Filename, kInboxBufSize);
  const QString magic = ReadMagic(reader, Filename);
  FActive = reader.ReadBool();
  // A zero or negative count reads no tasks.
  const std::int32_t n = reader.ReadInteger();
  // One scratch task is reused: ReadFrom clears it on each pass and Insert stores a copy, so no
  // earlier task's values leak into the next.
  TJobDef_Inbox scratch;
  for (std::int32_t i = 0; i < n; ++i) {
    scratch.ReadFrom(reader, magic);
    // A refused format raises here, and the tasks already inserted stay in the list.
    RequireFormatReadFromBinaryJobFile(scratch.JobDef_ExportEmails().EmailFormat(), Filename);
    Insert(Count(), scratch);
  }
  return magic;
}
