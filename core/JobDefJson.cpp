/*
 * Converts job definitions and inbox task lists to and from JSON text, and lists their members as
 * a schema. Each part's static Members function is walked by one of three visitors. TJsonWriter
 * renders each member as JSON text in the order Members lists it. TJsonReader pulls each member
 * out of a TObjectReader, which checks its type and later rejects members never read.
 * TSchemaVisitor records one row per member with its type and its value in a cleared job. Reading
 * always starts with ParseTop, which parses the text, checks escapes and checks the Version
 * member; the members are then read over Clear defaults, and Finish comes last so that an unknown
 * member raises Exception.
 */
#include "core/JobDefJson.h"

#include "core/EmailFormats.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace {

// Names are indexed by ordinal: position 0 is the enumeration's value 0, so this order must follow
// the enumeration, since JEnum and TObjectReader::Enum both use the index directly.
const QStringList kDateModeNames = {QStringLiteral("dmAny"), QStringLiteral("dmOlderThan"), QStringLiteral("dmFromTo"),
                                     QStringLiteral("dmNewerThan")};
const QStringList kExistModeNames = {QStringLiteral("emSuffix"), QStringLiteral("emOverwrite"),
                                      QStringLiteral("emKeep")};
const QStringList kShortcutModeNames = {QStringLiteral("smNothing"), QStringLiteral("smTWK"), QStringLiteral("smRemove")};
// Built once during static initialisation from the EmailFormats table, so the names follow that
// table's row order and serve as the TEmailFormat ordinals.
const QStringList kEmailFormatNames = [] {
  QStringList names;
  for (const TEmailFormatRow& row : EmailFormats()) names << QString::fromLatin1(row.JsonName);
  return names;
}();

// The value names of each enumeration, by ordinal.
const QStringList& ValueNames(TDateMode) { return kDateModeNames; }
// The argument only selects the overload; its value is never read.
const QStringList& ValueNames(TExistMode) { return kExistModeNames; }
const QStringList& ValueNames(TShortcutMode) { return kShortcutModeNames; }
const QStringList& ValueNames(TEmailFormat) { return kEmailFormatNames; }

// Non-finite doubles have no JSON number; they travel as these strings.
const QString kNaN = QStringLiteral("NaN");
const QString kInfinity = QStringLiteral("Infinity");
const QString kMinusInfinity = QStringLiteral("-Infinity");

// ---- writing: JSON text with members in a fixed order

using TMembers = QList<QPair<QString, QString>>;  // name, value as JSON text

QString JString(const QString& s) {
  QString out = QStringLiteral("\"");
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    const ushort u = c.unicode();
    const bool pair = c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
    if (pair) {
      out += c;
      out += s[++i];
    } else if (u == '"' || u == '\\') {
      out += QLatin1Char('\\') + c;
    } else if (u == '\n') {
      out += QStringLiteral("\\n");
    } else if (u == '\r') {
      out += QStringLiteral("\\r");
    } else if (u == '\t') {
      out += QStringLiteral("\\t");
    } else if (u < 0x20 || c.isSurrogate()) {
      // Width 4, base 16 and a '0' fill pad to four hex digits, so 0x1f becomes 001f.
      out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out + QLatin1Char('"');
}

QString JBool(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString JInt(std::int32_t v) { return QString::number(v); }

// Finite values use the shortest digits that read back as the same double, so a round trip keeps
// the exact date-time. NaN and the infinities become the strings that DateTime turns back into
// them.
QString JDouble(double v) {
  if (std::isnan(v)) return JString(kNaN);
  if (std::isinf(v)) return JString(v > 0 ? kInfinity : kMinusInfinity);
  return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString JList(const QStringList& v) {
  QStringList items;
  for (const QString& s : v) items << JString(s);
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// An ordinal outside the name list is written as a plain number: 7 with three names gives 7, which
// TObjectReader::Enum accepts back.
QString JEnum(std::int32_t v, const QStringList& names) {
  return v >= 0 && v < names.size() ? JString(names[v]) : JInt(v);
}

QString Indent(int level) { return QString(level * 2, QLatin1Char(' ')); }

QString InlineObject(const TMembers& members) {
  QStringList parts;
  for (const auto& [name, value] : members) parts << JString(name) + QStringLiteral(": ") + value;
  return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Puts one member per line at level+1 (two spaces per level), with the closing brace at level;
// nested parts inside it stay on one line through InlineObject.
QString BlockObject(const TMembers& members, int level) {
  QStringList parts;
  for (const auto& [name, value] : members) parts << Indent(level + 1) + JString(name) + QStringLiteral(": ") + value;
  return QStringLiteral("{\n") + parts.join(QStringLiteral(",\n")) + QLatin1Char('\n') + Indent(level) + QLatin1Char('}');
}

const QString kFolderEntryID = QStringLiteral("FolderEntryID");
const QString kFolderStoreID = QStringLiteral("FolderStoreID");

// The listed members of a part as JSON values; parts are one-line objects.
// A part named in FolderPaths names its folder by that path instead of IDs.
struct TJsonWriter {
  // Filled in visiting order, which becomes the output order.
  TMembers Members;
  // Null when every folder is to be written by its IDs.
  const TJobFolderPaths* FolderPaths = nullptr;
  // The member name of the part being written, looked up in FolderPaths; empty at the top level.
  QString Part;

  // Called by TPart::Members once per member. The third argument is the member's meaning, which
  // only the schema uses.
  template <typename T>
  void operator()(const char* name, const T& v, const char*, unsigned flags = 0) {
    // Written only when a user chose it: Windows cannot read it.
    if ((flags & mfJsonOnly) && v == T()) return;
    Members.append({QString::fromLatin1(name), Value(QString::fromLatin1(name), v)});
  }

  // A part listed in FolderPaths gets only FolderPath and no IDs, matching ReadFolderPath, which
  // refuses both together.
  void Folder(const QString& entryID, const QString& storeID, const char*) {
    if (FolderPaths && FolderPaths->contains(Part)) {
      Members.append({QStringLiteral("FolderPath"), JString(FolderPaths->value(Part))});
      return;
    }
    Members.append({kFolderEntryID, JString(entryID)});
    Members.append({kFolderStoreID, JString(storeID)});
  }

  // Picks the JSON form from the member's C++ type at compile time. Any other type is taken as a
  // nested part and written as a one-line object. Its member name is passed on so that its own
  // folder can be looked up in FolderPaths.
  template <typename T>
  QString Value(const QString& name, const T& v) const {
    if constexpr (std::is_same_v<T, bool>)
      return JBool(v);
    else if constexpr (std::is_same_v<T, std::int32_t>)
      return JInt(v);
    else if constexpr (std::is_enum_v<T>)
      return JEnum(v, ValueNames(v));
    else if constexpr (std::is_same_v<T, double>)
      return JDouble(v);
    else if constexpr (std::is_same_v<T, QString>)
      return JString(v);
    else if constexpr (std::is_same_v<T, QStringList>)
      return JList(v);
    else
      return InlineObject(Of(v, FolderPaths, name));
  }

  // Runs the part's Members list through a fresh writer and returns the collected members.
  template <typename TPart>
  static TMembers Of(const TPart& part, const TJobFolderPaths* folderPaths = nullptr, const QString& name = {}) {
    TJsonWriter w{{}, folderPaths, name};
    TPart::Members(part, w);
    return w.Members;
  }
};

// ---- reading: one object at a time, every member checked and accounted for

QString JoinField(const QString& path, const QString& name) {
  // Builds the dotted member path used in messages: path "JobDef_Copy" and name "FolderEntryID"
  // give "JobDef_Copy.FolderEntryID". An empty path gives the bare name.
  return path.isEmpty() ? name : path + QLatin1Char('.') + name;
}

// Wraps one JSON object and its path for messages. Each typed getter marks the member as used
// through Take, returns the default when the member is absent and raises Exception on a wrong
// type. Finish can then reject any member that no getter asked for.
class TObjectReader {
public:
  TObjectReader(const QJsonValue& v, QString path) : FPath(std::move(path)) {
    // A non-object raises here, before toObject is reached.
    if (!v.isObject()) Fail(FPath, QStringLiteral("expected an object"));
    FObject = v.toObject();
  }

  // Prefixes the message with the field path unless the path is empty, giving messages such as
  // "JobDef_Copy.FolderEntryID: expected a string".
  [[noreturn]] static void Fail(const QString& field, const QString& what) {
    throw Exception(field.isEmpty() ? what : field + QStringLiteral(": ") + what);
  }

  QString Field(const QString& name) const { return JoinField(FPath, name); }

  bool Has(const QString& name) const { return FObject.contains(name); }

  // The member, marked as used; undefined when absent.
  QJsonValue Take(const QString& name) {
    // Marks the name even when it is absent; Finish walks only the members present, so this adds
    // no error.
    FUsed.insert(name);
    return FObject.value(name);
  }

  bool Bool(const QString& name, bool def) {
    const QJsonValue v = Take(name);
    if (v.isUndefined()) return def;
    if (!v.isBool()) Fail(Field(name), QStringLiteral("expected true or false"));
    return v.toBool();
  }

  QString String(const QString& name, const QString& def) {
    const QJsonValue v = Take(name);
    if (v.isUndefined()) return def;
    if (!v.isString()) Fail(Field(name), QStringLiteral("expected a string"));
    return v.toString();
  }

  // A directory: "~" and "~/..." stand for the home directory, as in a
  // shell, and are stored absolute (a job file knows no "~").
  QString Directory(const QString& name, const QString& def) {
    // Only a leading "~" alone or "~/" is replaced: "~/Mail" becomes the home path followed by
    // "/Mail", while "~user" stays as written. The default passes through the same rule.
    const QString v = String(name, def);
    if (v == QStringLiteral("~") || v.startsWith(QStringLiteral("~/"))) return QDir::homePath() + v.mid(1);
    return v;
  }

  std::int32_t Integer(const QString& name, std::int32_t def) {
    const QJsonValue v = Take(name);
    if (v.isUndefined()) return def;
    if (!IsInt32(v)) Fail(Field(name), QStringLiteral("expected a 32-bit integer"));
    // IsInt32 has already shown the double to be integral and in range, so this conversion is
    // exact.
    return std::int32_t(v.toDouble());
  }

  // Dates are raw doubles. The three strings JDouble writes for non-finite values are turned back
  // into NaN and the infinities.
  double DateTime(const QString& name, double def) {
    const QJsonValue v = Take(name);
    if (v.isUndefined()) return def;
    if (v.isDouble()) return v.toDouble();
    if (v.toString() == kNaN) return std::nan("");
    if (v.toString() == kInfinity) return HUGE_VAL;
    if (v.toString() == kMinusInfinity) return -HUGE_VAL;
    Fail(Field(name), QStringLiteral("expected a number (days since 1899-12-30)"));
  }

  QStringList List(const QString& name, const QStringList& def) {
    const QJsonValue v = Take(name);
    if (v.isUndefined()) return def;
    if (!v.isArray()) Fail(Field(name), QStringLiteral("expected an array of strings"));
    QStringList out;
    const QJsonArray a = v.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
      // An element error names its index after the member path, for example the path followed by
      // "[1]".
      if (!a[i].isString()) Fail(QStringLiteral("%1[%2]").arg(Field(name)).arg(i), QStringLiteral("expected a string"));
      out << a[i].toString();
    }
    return out;
  }

  template <typename TEnum>
  TEnum Enum(const QString& name, TEnum def, const QStringList& names) {
    const QJsonValue v = Take(name);
    if (v.isUndefined()) return def;
    if (v.isString()) {
      const qsizetype index = names.indexOf(v.toString());
      if (index < 0)
        Fail(Field(name), QStringLiteral("unknown value \"%1\" (expected %2)").arg(v.toString(), names.join(QStringLiteral(", "))));
      return static_cast<TEnum>(index);
    }
    // A number keeps any ordinal, also one without a name.
    if (IsInt32(v)) return static_cast<TEnum>(std::int32_t(v.toDouble()));
    Fail(Field(name), QStringLiteral("expected a string or a number"));
  }

  // A member that is an object; absent gives nothing to read.
  bool Object(const QString& name, std::optional<TObjectReader>& out) {
    const QJsonValue v = Take(name);
    if (v.isUndefined()) return false;
    out.emplace(v, Field(name));
    return true;
  }

  // Every member must have been read: a misspelt one must not vanish.
  void Finish() const {
    for (auto it = FObject.begin(); it != FObject.end(); ++it)
      if (!FUsed.contains(it.key())) Fail(Field(it.key()), QStringLiteral("unknown member"));
  }

private:
  // Accepts only JSON numbers with no fraction inside the int32 range: 3.0 passes, while 3.5 and
  // 2147483648 fail. A numeric string is refused.
  static bool IsInt32(const QJsonValue& v) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return std::floor(d) == d && d >= -2147483648.0 && d <= 2147483647.0;
  }

  QJsonObject FObject;
  QString FPath;
  QSet<QString> FUsed;
};

// The reserved "FolderPath" member: only the mail store can resolve it.
void ReadFolderPath(TObjectReader& r, const TFolderPathResolver& resolver, QString& entryID, QString& storeID) {
  const QString name = QStringLiteral("FolderPath");
  if (!r.Has(name)) return;
  const QString path = r.String(name, QString());
  const QString field = r.Field(name);
  if (!resolver)
    TObjectReader::Fail(field, QStringLiteral("resolving folder paths needs the mail store; give FolderEntryID and FolderStoreID"));
  if (r.Has(kFolderEntryID) || r.Has(kFolderStoreID))
    TObjectReader::Fail(field, QStringLiteral("give either FolderPath or FolderEntryID and FolderStoreID"));
  resolver(field, path, entryID, storeID);
}

// Reads the listed members of one object into a part; a member left out
// keeps its value (the Clear default), a part left out all of its members.
struct TJsonReader {
  TObjectReader& R;
  const TFolderPathResolver& Resolver;

  // Each member is read with its current value as the default, so a value set by Clear survives
  // when the member is absent. A QString flagged mfDirectory gets the tilde expansion.
  template <typename T>
  void operator()(const char* name, T& v, const char*, unsigned flags = 0) {
    const QString n = QString::fromLatin1(name);
    if constexpr (std::is_same_v<T, bool>)
      v = R.Bool(n, v);
    else if constexpr (std::is_same_v<T, std::int32_t>)
      v = R.Integer(n, v);
    else if constexpr (std::is_enum_v<T>)
      v = R.Enum(n, v, ValueNames(v));
    else if constexpr (std::is_same_v<T, double>)
      v = R.DateTime(n, v);
    else if constexpr (std::is_same_v<T, QString>)
      v = flags & mfDirectory ? R.Directory(n, v) : R.String(n, v);
    else if constexpr (std::is_same_v<T, QStringList>)
      v = R.List(n, v);
    else
      Part(n, v);
  }

  // The IDs are read first, with their current values as defaults; a FolderPath, when present,
  // then replaces them through the resolver.
  void Folder(QString& entryID, QString& storeID, const char*) {
    entryID = R.String(kFolderEntryID, entryID);
    storeID = R.String(kFolderStoreID, storeID);
    ReadFolderPath(R, Resolver, entryID, storeID);
  }

  template <typename TPart>
  void Part(const QString& name, TPart& part) {
    std::optional<TObjectReader> sub;
    if (!R.Object(name, sub)) return;
    TPart::Members(part, TJsonReader{*sub, Resolver});
    sub->Finish();
  }
};

// The listed members of a part and of the parts in it, with their values
// as a cleared job holds them.
struct TSchemaVisitor {
  QList<TJobSchemaMember>& Rows;
  // The dotted path of the enclosing part plus a dot; empty at the top level.
  QString Prefix;

  template <typename T>
  void operator()(const char* name, const T& v, const char* meaning, unsigned flags = 0) {
    TJobSchemaMember row;
    row.Member = Prefix + QString::fromLatin1(name);
    row.Meaning = QString::fromUtf8(meaning);
    if constexpr (std::is_same_v<T, bool>)
      row.Type = QStringLiteral("boolean");
    else if constexpr (std::is_same_v<T, std::int32_t>)
      row.Type = QStringLiteral("integer");
    else if constexpr (std::is_enum_v<T>)
      row.Type = QStringLiteral("string"), row.Values = ValueNames(v);
    else if constexpr (std::is_same_v<T, double>)
      row.Type = QStringLiteral("date-time");
    else if constexpr (std::is_same_v<T, QString>)
      row.Type = flags & mfDirectory ? QStringLiteral("string (a directory)") : QStringLiteral("string");
    else if constexpr (std::is_same_v<T, QStringList>)
      row.Type = QStringLiteral("array of strings");
    else
      row.Type = QStringLiteral("object");
    // A nested part first gets its own object row, with no default. Its members follow, with the
    // part's path as prefix, so rows come out depth first in Members order.
    if constexpr (std::is_class_v<T> && !std::is_same_v<T, QString> && !std::is_same_v<T, QStringList>) {
      Rows.append(row);
      T::Members(v, TSchemaVisitor{Rows, row.Member + QLatin1Char('.')});
    } else {
      // A JSON-only member is left out of a job that does not set it.
      if (!(flags & mfJsonOnly)) row.Default = TJsonWriter{}.Value(row.Member, v);
      Rows.append(row);
    }
  }

  // Adds three rows per folder: the two IDs, with their cleared values as defaults, and
  // FolderPath, with no default.
  void Folder(const QString& entryID, const QString& storeID, const char* meaning) {
    const QString folder = QString::fromUtf8(meaning);
    Rows.append({Prefix + kFolderEntryID, QStringLiteral("string"), {}, JString(entryID),
                 folder + QStringLiteral(": its entry ID ('twk folders')")});
    Rows.append({Prefix + kFolderStoreID, QStringLiteral("string"), {}, JString(storeID),
                 folder + QStringLiteral(": its store's ID ('twk folders')")});
    Rows.append({Prefix + QStringLiteral("FolderPath"), QStringLiteral("string"), {}, QString(),
                 folder + QStringLiteral(" by its path instead of the two IDs: \"\\\\Store\\Folder\" or a store's path "
                                         "and the folders below it (\"~/Maildir/Lists\")")});
  }
};

// Line and column (1-based, in characters) of a byte offset.
QPair<int, int> PlaceOf(const QByteArray& text, qsizetype offset) {
  const QByteArray before = text.left(offset);
  const qsizetype lineStart = before.lastIndexOf('\n') + 1;
  return {int(before.count('\n')) + 1, int(QString::fromUtf8(before.mid(lineStart)).size()) + 1};
}

// The place of a parser's fault. The parser reports where it stopped, which
// can be past the blanks after the fault: those are stepped back over so the
// place is on the faulty line.
QPair<int, int> LineAndColumn(const QByteArray& text, int offset) {
  // Clamping first means an offset past the end of the text still gives a place.
  qsizetype end = std::clamp<qsizetype>(offset, 0, text.size());
  while (end > 0 && QByteArrayView(" \t\r\n").contains(text[end - 1])) --end;
  return PlaceOf(text, end);
}

// Qt's parser takes an unknown escape ("\I") as the character itself, so
// "\\Maildir\Inbox" would silently name "\MaildirInbox": every escape of a
// string is checked. The offset of the first bad escape's backslash, or -1.
qsizetype BadEscape(const QByteArray& json) {
  // Runs only on text the parser accepted. The byte after each backslash is skipped, so an escaped
  // quote does not toggle the string state, and only escapes inside strings are checked.
  bool inString = false;
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      inString = !inString;
    } else if (inString && c == '\\') {
      // Qt checks the four digits of "\u" itself.
      const char e = i + 1 < json.size() ? json[i + 1] : '\0';
      // A backslash at the very end of the text also counts as bad.
      if (e == '\0' || !QByteArrayView("\"\\/bfnrtu").contains(e)) return i;
      ++i;
    }
  }
  return -1;
}

// The top-level object, with "Version" checked and used.
TObjectReader ParseTop(const QByteArray& json, const QString& sourceName) {
  // Syntax errors are reported first, with line and column; the escape check then runs on text the
  // parser accepted. Version defaults to kJobMagic55 when absent and must be a known magic. It is
  // read through the reader, so Finish will not reject it later.
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    const auto [line, column] = LineAndColumn(json, error.offset);
    throw Exception(QStringLiteral("%1: bad JSON at line %2, column %3: %4")
                        .arg(sourceName).arg(line).arg(column).arg(error.errorString()));
  }
  if (const qsizetype bad = BadEscape(json); bad >= 0) {
    const auto [line, column] = PlaceOf(json, bad);
    // The escape shown is the backslash and the byte after it.
    const QString escape = QString::fromUtf8(json.mid(bad, 2));
    throw Exception(QStringLiteral("%1: bad JSON at line %2, column %3: invalid escape \"%4\" in a string "
                                   "(a backslash is written \"\\\\\")")
                        .arg(sourceName).arg(line).arg(column).arg(escape));
  }
  if (!doc.isObject()) throw Exception(QStringLiteral("%1: expected a JSON object").arg(sourceName));
  TObjectReader r(doc.object(), QString());
  const QString version = r.String(QStringLiteral("Version"), kJobMagic55);
  if (!IsKnownJobMagic(version))
    TObjectReader::Fail(QStringLiteral("Version"), QStringLiteral("unknown version \"%1\" (expected %2, %3 or %4)")
                                                       .arg(version, kJobMagic50, kJobMagic52, kJobMagic55));
  return r;
}

}  // namespace

// Without folder paths, every folder is written by its IDs.
QByteArray JobDefToJson(const TJobDef_Manual& Job, const QString& Version) { return JobDefToJson(Job, Version, {}); }

QByteArray JobDefToJson(const TJobDef_Manual& Job, const QString& Version, const TJobFolderPaths& FolderPaths) {
  // Version is always the first member, followed by the job's members in Members order; the text
  // ends with a newline and is encoded as UTF-8.
  const TMembers members = TMembers{{QStringLiteral("Version"), JString(Version)}} + TJsonWriter::Of(Job, &FolderPaths);
  return (BlockObject(members, 0) + QLatin1Char('\n')).toUtf8();
}

QByteArray InboxListToJson(const TJobDefList_Inbox& List, const QString& Version) {
  QStringList tasks;
  // Each task is a block object at level 2, and its first line is indented to match, so the array
  // sits at level 1 inside the top object. Tasks get no folder paths.
  for (int i = 0; i < List.Count(); ++i) tasks << Indent(2) + BlockObject(TJsonWriter::Of(List.GetItem(i)), 2);
  // An empty list is written as [] on one line.
  const QString array = tasks.isEmpty() ? QStringLiteral("[]")
                                        : QStringLiteral("[\n") + tasks.join(QStringLiteral(",\n")) + QLatin1Char('\n') +
                                              Indent(1) + QLatin1Char(']');
  const QString text = BlockObject({{QStringLiteral("Version"), JString(Version)},
                                    {QStringLiteral("Active"), JBool(List.Active())},
                                    {QStringLiteral("Tasks"), array}},
                                   0);
  return (text + QLatin1Char('\n')).toUtf8();
}

// Members are read over a cleared job, so absent ones keep the Clear defaults. Finish runs on the
// top level last, after every part has taken its members.
TJobDef_Manual JobDefFromJson(const QByteArray& Json, const QString& SourceName, const TFolderPathResolver& Resolver) {
  TObjectReader r = ParseTop(Json, SourceName);
  TJobDef_Manual job;
  job.Clear();
  TJobDef_Manual::Members(job, TJsonReader{r, Resolver});
  r.Finish();
  return job;
}

// Active defaults to false. An absent Tasks gives an undefined value whose toArray is empty, so
// the list is empty. Each element must be an object and is read into a cleared task without a
// resolver, so a FolderPath in a task is refused; tasks are appended in array order.
TJobDefList_Inbox InboxListFromJson(const QByteArray& Json, const QString& SourceName) {
  TObjectReader r = ParseTop(Json, SourceName);
  TJobDefList_Inbox list;
  list.SetActive(r.Bool(QStringLiteral("Active"), false));
  const QJsonValue tasks = r.Take(QStringLiteral("Tasks"));
  if (!tasks.isUndefined() && !tasks.isArray()) TObjectReader::Fail(QStringLiteral("Tasks"), QStringLiteral("expected an array"));
  const QJsonArray array = tasks.toArray();
  for (qsizetype i = 0; i < array.size(); ++i) {
    TObjectReader t(array[i], QStringLiteral("Tasks[%1]").arg(i));
    TJobDef_Inbox task;
    task.Clear();
    TJobDef_Inbox::Members(task, TJsonReader{t, TFolderPathResolver()});
    t.Finish();
    list.Insert(list.Count(), task);
  }
  r.Finish();
  return list;
}

// Version comes first, with its three allowed magics and kJobMagic55 as the default, followed by
// the rows of a cleared job's members in Members order.
QList<TJobSchemaMember> JobSchema() {
  TJobDef_Manual job;
  job.Clear();
  QList<TJobSchemaMember> rows;
  rows.append({QStringLiteral("Version"), QStringLiteral("string"), {kJobMagic50, kJobMagic52, kJobMagic55},
               JString(kJobMagic55), QStringLiteral("the job file version the job is saved as")});
  TJobDef_Manual::Members(job, TSchemaVisitor{rows, QString()});
  return rows;
}
