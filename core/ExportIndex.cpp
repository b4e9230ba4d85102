/*
 * Keeps a destination directory's index.csv and index.html. Rows are read back from the CSV,
 * gathered from the UTF-16 tab-separated export logs and from the directory's export record, and
 * merged by key so that a later row replaces an earlier one. Both files are then written whole
 * through QSaveFile. Start, Write, Rebuild and Add hold an exclusive flock on the directory from
 * reading to renaming. WriteLocked first refuses either file when its leading bytes lack this
 * system's mark. A separate stopped marker tells Kept that runs no longer add rows.
 */
#include "core/ExportIndex.h"

#include "core/DateTimeUtils.h"
#include "core/Exception.h"
#include "core/ExportRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// This order is the CSV header, the field order Read expects, and the order of each JSON row in
// HtmlText; Read skips records whose field count is not its size of eight.
const QStringList kColumns = {QStringLiteral("Date"),   QStringLiteral("From"), QStringLiteral("To"),
                              QStringLiteral("Subject"), QStringLiteral("Folder"), QStringLiteral("Size"),
                              QStringLiteral("File"),   QStringLiteral("Attachments")};
// UTF-8 byte order mark that starts index.csv; Read drops kBom.size() bytes before parsing.
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
// What marks an index.html as this system's own.
const QByteArray kHtmlMark = QByteArrayLiteral("<meta name=\"generator\" content=\"Tarnwick index\">");

// The header line is also the mark that CheckOwn and Kept look for at the start of index.csv.
QByteArray CsvHead() { return kBom + kColumns.join(QLatin1Char(',')).toUtf8() + "\r\n"; }

// Records of quoted or plain fields split by sep, lines ended by CR LF or
// LF; a quoted field holds separators, line breaks and doubled quotes.
QList<QStringList> ParseRecords(QStringView text, QChar sep) {
  QList<QStringList> records;
  QStringList fields;
  QString field;
  // `any` notes that the current record has more than one empty field, so a blank line yields no
  // record while a line holding only "," yields two empty fields; for example, "a,\r\n\r\n" gives
  // the single record {"a", ""}.
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c != QLatin1Char('"'))
        field += c;
      else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
        field += text[++i];
      else
        quoted = false;
    } else if (c == QLatin1Char('"')) {
      // A quote anywhere in an unquoted field switches to quoted mode, and text before and after
      // it joins the same field: ab"c,d"e gives the one field abc,de.
      quoted = any = true;
    } else if (c == sep) {
      fields << field;
      field.clear();
      any = true;
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      // CR LF counts as one break; a lone CR or LF also ends the record.
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
      if (any || !field.isEmpty()) records << (fields << field);
      fields.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // The last record needs no trailing line break.
  if (any || !field.isEmpty()) records << (fields << field);
  return records;
}

// A text a spreadsheet would take for a formula (a subject "=HYPERLINK(...)"
// runs when the file is opened) gets an apostrophe in front, as spreadsheets
// write it themselves; so does one with apostrophes before such a text, so
// reading takes exactly one off what was written with one.
bool NeedsApostrophe(QStringView v) {
  while (v.startsWith(QLatin1Char('\''))) v = v.mid(1);
  // These are the leading characters a spreadsheet treats as a formula start. For example, "'=1"
  // strips to "=1", which matches, so CsvField writes "''=1" and FromCsvField gives back "'=1".
  return !v.isEmpty() && QStringView(u"=+-@\t\r").contains(v.front());
}
QString FromCsvField(const QString& v) {
  // Only an apostrophe that NeedsApostrophe would have added is removed; "'abc" reads back
  // unchanged.
  return v.startsWith(QLatin1Char('\'')) && NeedsApostrophe(QStringView(v).mid(1)) ? v.mid(1) : v;
}

QString CsvField(const QString& text) {
  static const QRegularExpression special(QStringLiteral("[\",\r\n]"));
  // The apostrophe is added before quoting, so it ends up inside the quotes.
  const QString v = NeedsApostrophe(text) ? QLatin1Char('\'') + text : text;
  // Fields without a quote, comma, CR or LF are written bare; the rest are quoted with their
  // quotes doubled, so say "x" becomes "say ""x""".
  if (!v.contains(special)) return v;
  QString q = v;
  q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}


// The log's date and time fields ("yyyymmdd", "hhmmss") as the date column.
QString LogDate(const QString& d, const QString& t) {
  // A date field that is not exactly eight characters gives an empty column; the time is appended
  // only when it has exactly six.
  if (d.size() != 8) return QString();
  QString text = d.left(4) + QLatin1Char('-') + d.mid(4, 2) + QLatin1Char('-') + d.mid(6, 2);
  if (t.size() == 6) text += QLatin1Char(' ') + t.left(2) + QLatin1Char(':') + t.mid(2, 2) + QLatin1Char(':') + t.mid(4, 2);
  return text;
}

QString ReadUtf16Log(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    // A missing log reads as empty text, so FromLogs finds no records in it; a log that exists but
    // cannot be opened raises.
    if (!f.exists()) return QString();
    throw Exception(QStringLiteral("%1: %2").arg(path, f.errorString()));
  }
  QByteArray bytes = f.readAll();
  // A UTF-16LE byte order mark is dropped; an odd trailing byte is lost to the division by two.
  if (bytes.startsWith("\xFF\xFE")) bytes.remove(0, 2);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

// Each key keeps its first position but takes the content of its last row: rows A1, B, A2, where
// A2 has A1's key, become A2, B.
QList<TExportIndexRow> Merged(const QList<TExportIndexRow>& rows) {
  QList<TExportIndexRow> out;
  QHash<QString, qsizetype> at;
  for (const TExportIndexRow& r : rows) {
    const auto it = at.constFind(r.Key());
    if (it != at.cend()) {
      out[*it] = r;
    } else {
      at.insert(r.Key(), out.size());
      out << r;
    }
  }
  return out;
}

QByteArray Sha256(const QByteArray& text) {
  // A CSP hash source for the exact bytes of an inline element, in the form 'sha256-<base64>'.
  return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
}

// The text between the first open tag and its closing tag.
QByteArray Between(const QByteArray& text, const QByteArray& open, const QByteArray& close) {
  const qsizetype start = text.indexOf(open);
  // The close tag is searched for from the open tag onward; if either tag is absent, the call
  // raises.
  const qsizetype end = text.indexOf(close, start);
  if (start < 0 || end < 0) throw Exception(QStringLiteral("The index page's template is damaged"));
  return text.mid(start + open.size(), end - start - open.size());
}

// The directory locked against other runs writing its index, for the time
// from reading the index to renaming the new one into place: two runs
// writing to one destination would otherwise lose each other's rows.
class TDirLock {
public:
  // The lock sits on the directory's own descriptor, so it binds only processes that flock the
  // same directory; O_CLOEXEC keeps the descriptor out of child processes.
  explicit TDirLock(const QString& dir) : FFd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (FFd < 0) RaiseLastOSError(dir);
    // flock waits until the lock is free. A wait cut short by a signal (EINTR) is retried; any
    // other failure closes the descriptor and raises.
    while (::flock(FFd, LOCK_EX) != 0)
      if (errno != EINTR) {
        const int err = errno;
        ::close(FFd);
        throw EOSError::FromErrno(err, dir);
      }
  }
  TDirLock(const TDirLock&) = delete;
  TDirLock& operator=(const TDirLock&) = delete;
  // Closing the descriptor releases the lock.
  ~TDirLock() { ::close(FFd); }

private:
  int FFd;
};

void Save(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and renames it only on commit, so a failed or short write
  // raises and leaves the old file in place.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    throw Exception(QStringLiteral("%1: %2").arg(path, f.errorString()));
}

}  // namespace

QString TExportIndexRow::Key() const {
  // A row with no File is keyed by a leading newline plus its attachment paths, so attachment-only
  // rows with the same attachments replace each other.
  return File.isEmpty() ? QLatin1Char('\n') + Attachments.join(QLatin1Char('\n')) : File;
}

TExportIndex::TExportIndex(const QString& dir) : FDir(QDir::cleanPath(dir)) {}

QString TExportIndex::Rel(const QString& path) const { return QDir(FDir).relativeFilePath(path); }

qint64 TExportIndex::SizeOf(const QString& rel) const {
  const QFileInfo fi(FDir + QLatin1Char('/') + rel);
  // A path that is missing or not a file counts as size 0.
  return fi.isFile() ? fi.size() : 0;
}

QString TExportIndex::DateText(double dateTime) {
  // A zero date-time value stands for no date and gives an empty column.
  if (dateTime == 0) return QString();
  const TDateTimeParts p = DecodeDateTime(dateTime);
  return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
}

TExportIndexRow TExportIndex::Row(const QString& file, const QStringList& attachments) const {
  TExportIndexRow row;
  if (!file.isEmpty()) {
    row.File = Rel(file);
    row.Size = SizeOf(row.File);
  }
  for (const QString& a : attachments) {
    row.Attachments << Rel(a);
    // Attachment sizes are summed only when there is no File; with a File, Size is that file's
    // size alone.
    if (file.isEmpty()) row.Size += SizeOf(row.Attachments.last());
  }
  return row;
}

void TExportIndex::CheckOwn(const QString& name, const QByteArray& mark) const {
  const QString path = FDir + QLatin1Char('/') + name;
  QFile f(path);
  if (!f.exists()) return;
  if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("%1: %2").arg(path, f.errorString()));
  // Only the first 4096 bytes are searched for the mark; a file that does not exist passes.
  if (!f.read(4096).contains(mark))
    throw Exception(QStringLiteral("%1 is not an index of exported files; it is left as it is and no index is "
                                   "written to %2. Move it away.")
                        .arg(path, FDir));
}

bool TExportIndex::Kept() const {
  // The stopped marker wins even over a valid index.csv.
  if (QFileInfo::exists(FDir + QLatin1Char('/') + StoppedName())) return false;
  QFile f(FDir + QLatin1Char('/') + CsvName());
  // index.csv must begin with the exact BOM and header line.
  return f.open(QIODevice::ReadOnly) && f.read(CsvHead().size()) == CsvHead();
}

void TExportIndex::Start() const {
  // The directory must exist before it can be opened for the lock.
  if (!QDir().mkpath(FDir)) throw Exception(QStringLiteral("Unable to create directory %1").arg(FDir));
  const TDirLock lock(FDir);
  // Rewriting what Read returns writes both files empty on a first Start, or rebuilds index.html
  // from an existing CSV; CheckOwn raises before either file is touched.
  WriteLocked(Read());
  // Kept again from now on.
  const QString stopped = FDir + QLatin1Char('/') + StoppedName();
  QFile f(stopped);
  // The marker is removed only after both files are written, so a failure leaves the index
  // stopped.
  if (f.exists() && !f.remove()) throw Exception(QStringLiteral("%1: %2").arg(stopped, f.errorString()));
}

void TExportIndex::Stop() const {
  // An index that was never started or is already stopped gets no marker.
  if (!Kept()) return;
  const QString stopped = FDir + QLatin1Char('/') + StoppedName();
  QSaveFile f(stopped);
  const QByteArray text = "index.csv and index.html are no longer kept up to date (Tarnwick)\n";
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
    throw Exception(QStringLiteral("%1: %2").arg(stopped, f.errorString()));
}

QList<TExportIndexRow> TExportIndex::Read() const {
  CheckOwn(CsvName(), CsvHead());
  QFile f(FDir + QLatin1Char('/') + CsvName());
  if (!f.exists()) return {};
  if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
  const QString text = QString::fromUtf8(f.readAll().mid(kBom.size()));
  QList<QStringList> records = ParseRecords(text, QLatin1Char(','));
  QList<TExportIndexRow> rows;
  // Record 0 is the header.
  for (qsizetype i = 1; i < records.size(); ++i) {
    const QStringList& r = records[i];
    if (r.size() != kColumns.size()) continue;  // a line edited by hand into another shape
    QStringList f;
    for (const QString& v : r) f << FromCsvField(v);
    // toLongLong yields 0 for a size that is not a number.
    TExportIndexRow row{f[0], f[1], f[2], f[3], f[4], f[5].toLongLong(), f[6], {}};
    // The attachments are held one per line within a single quoted field.
    if (!f[7].isEmpty()) row.Attachments = f[7].split(QLatin1Char('\n'));
    rows << row;
  }
  return rows;
}

QList<TExportIndexRow> TExportIndex::FromLogs(const QString& logDir) const {
  QHash<QString, QStringList> atts;
  const QList<QStringList> attRecords =
      ParseRecords(ReadUtf16Log(QDir(logDir).filePath(QStringLiteral("Att-u.log"))), QLatin1Char('\t'));
  // Record 0 is the header; column 0 is the key shared with column 0 of Eml-u.log, and column 1 is
  // an attachment path.
  for (qsizetype i = 1; i < attRecords.size(); ++i)
    if (attRecords[i].size() >= 2) atts[attRecords[i][0]] << attRecords[i][1];

  const QString top = FDir + QLatin1Char('/');
  // Only cleaned paths below the destination that are still files on disk are taken.
  const auto below = [&](const QString& p) { return p.startsWith(top) && QFileInfo(p).isFile(); };
  QList<TExportIndexRow> rows;
  const QList<QStringList> emls =
      ParseRecords(ReadUtf16Log(QDir(logDir).filePath(QStringLiteral("Eml-u.log"))), QLatin1Char('\t'));
  for (qsizetype i = 1; i < emls.size(); ++i) {
    const QStringList& e = emls[i];
    // Records with fewer than 16 fields are skipped. The fields used are: 0 the key, 1–4 sender
    // and recipient name and address, 5–6 date and time, 7 subject, 9 folder, 10 the exported
    // file.
    if (e.size() < 16) continue;
    const QString file = QDir::cleanPath(e[10]);
    if (!below(file)) continue;
    QStringList saved;
    for (const QString& a : atts.value(e[0]))
      if (below(QDir::cleanPath(a))) saved << QDir::cleanPath(a);
    TExportIndexRow row = Row(file, saved);
    row.Date = LogDate(e[5], e[6]);
    row.From = Person(e[1], e[2]);
    row.To = Person(e[3], e[4]);
    row.Subject = e[7];
    row.Folder = e[9];
    rows << row;
  }
  // Merging leaves one row per file exported more than once, taken from the later log line.
  return Merged(rows);
}

QList<TExportIndexRow> TExportIndex::FromRecord(const QList<TExportIndexRow>& rows) const {
  // Files already named by rows are passed over, so rows are added only for files that only the
  // record knows; those rows carry no mail fields.
  QSet<QString> named;
  for (const TExportIndexRow& r : rows) {
    named.insert(r.File);
    for (const QString& a : r.Attachments) named.insert(a);
  }
  TExportRecord record(FDir);
  // A record this system did not write contributes no rows.
  if (record.Foreign()) return {};
  QStringList files = record.Files();
  // Sorting gives the added rows a stable order across rebuilds.
  files.sort();
  QList<TExportIndexRow> out;
  for (const QString& rel : std::as_const(files))
    if (!named.contains(rel)) out << Row(FDir + QLatin1Char('/') + rel, {});
  return out;
}

QByteArray TExportIndex::CsvText(const QList<TExportIndexRow>& rows) {
  QString text;
  for (const TExportIndexRow& r : rows) {
    const QStringList fields = {r.Date,   r.From, r.To, r.Subject, r.Folder, QString::number(r.Size),
                                r.File, r.Attachments.join(QLatin1Char('\n'))};
    QStringList quoted;
    for (const QString& f : fields) quoted << CsvField(f);
    text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  }
  // The header is written afresh each time, so the CSV always starts with what CheckOwn and Kept
  // look for.
  return CsvHead() + text.toUtf8();
}

QByteArray TExportIndex::HtmlText(const QList<TExportIndexRow>& rows) {
  // The template is a Qt resource built into the program.
  QFile t(QStringLiteral(":/twk/index.html"));
  if (!t.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("The index page's template is missing"));
  QByteArray html = t.readAll();
  QJsonArray data;
  for (const TExportIndexRow& r : rows)
    data.append(QJsonArray{r.Date, r.From, r.To, r.Subject, r.Folder, double(r.Size), r.File,
                           QJsonArray::fromStringList(r.Attachments)});
  QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
  // Inside the script element nothing of an e-mail's text may close it or
  // open markup: the three characters become JSON escapes.
  json.replace('<', "\\u003c").replace('>', "\\u003e").replace('&', "\\u0026");
  // Only the template's own script and style run, by their hashes.
  const QByteArray csp = "default-src 'none'; script-src " + Sha256(Between(html, "<script>", "</script>")) +
                         "; style-src " + Sha256(Between(html, "<style>", "</style>")) + "; img-src 'self'";
  html.replace("@CSP@", csp);
  // The 6 is the length of "@DATA@"; only its first occurrence is replaced.
  const qsizetype at = html.indexOf("@DATA@");
  return html.left(at) + json + html.mid(at + 6);
}

qsizetype TExportIndex::Write(const QList<TExportIndexRow>& rows) const {
  const TDirLock lock(FDir);
  return WriteLocked(rows);
}

qsizetype TExportIndex::WriteLocked(const QList<TExportIndexRow>& rows) const {
  // Both files are checked before either is written, so a foreign index.html blocks the CSV write
  // as well.
  CheckOwn(CsvName(), CsvHead());
  CheckOwn(HtmlName(), kHtmlMark);
  const QList<TExportIndexRow> merged = Merged(rows);
  Save(FDir + QLatin1Char('/') + CsvName(), CsvText(merged));
  Save(FDir + QLatin1Char('/') + HtmlName(), HtmlText(merged));
  // The returned count is the number of distinct keys, not rows.size().
  return merged.size();
}

qsizetype TExportIndex::Rebuild(const QStringList& logDirs) const {
  const TDirLock lock(FDir);
  QList<TExportIndexRow> rows;
  // A CSV row is kept while its File or any one of its attachments still exists; empty paths never
  // count.
  const auto there = [&](const QString& rel) { return !rel.isEmpty() && QFileInfo(FDir + QLatin1Char('/') + rel).isFile(); };
  for (const TExportIndexRow& r : Read())
    if (there(r.File) || std::any_of(r.Attachments.cbegin(), r.Attachments.cend(), there)) rows << r;
  // Log rows come after the CSV rows, so Merged lets them replace CSV rows that have the same key.
  for (const QString& log : logDirs) rows += FromLogs(log);
  // FromRecord receives the rows gathered so far and adds rows only for recorded files that none
  // of them names.
  rows += FromRecord(rows);
  return WriteLocked(rows);
}

void TExportIndex::Add(const QList<TExportIndexRow>& rows) const {
  const TDirLock lock(FDir);
  // Existing rows come first, so new rows with the same key replace them.
  WriteLocked(Read() + rows);
}

QString TExportIndex::Person(const QString& name, const QString& email) {
  // An empty name, or a name equal to the address, gives the address alone; ("Name", "addr@host")
  // gives "Name <addr@host>".
  if (name.isEmpty() || name == email) return email;
  if (email.isEmpty()) return name;
  return QStringLiteral("%1 <%2>").arg(name, email);
}
