// The index of an export destination: "index.csv" and "index.html" at its
// top, one row per exported e-mail, each naming its files by paths relative
// to the directory, so the index moves with it. A destination has one when
// a user asked for it (Start); from then on every run that exports there
// adds its rows, until the user stops it (Stop), which leaves both files. Both files are written whole
// under a temporary name and renamed: a kill leaves the old index or the new.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TExportIndexRow {
  QString Date;  // "YYYY-MM-DD hh:mm:ss", the e-mail's date
  QString From;
  QString To;
  QString Subject;
  QString Folder;
  qint64 Size = 0;  // of File, or of the attachments when there is no File
  QString File;     // below the directory, "/"-separated; empty for attachments only
  QStringList Attachments;

  // What tells one row from another: a row written again replaces it.
  QString Key() const;
  bool operator==(const TExportIndexRow&) const = default;
};

class TExportIndex {
public:
  explicit TExportIndex(const QString& dir);

  static QString CsvName() { return QStringLiteral("index.csv"); }
  static QString HtmlName() { return QStringLiteral("index.html"); }

  // The hidden file that says the index is no longer kept.
  static QString StoppedName() { return QStringLiteral(".tarnwick-index-stopped"); }

  // True when the directory keeps an index of this system: its index.csv
  // is there and keeping it was not stopped.
  bool Kept() const;
  // Gives the directory (made as needed) an index, empty unless it has one,
  // and keeps it from then on. Raises, naming the file, where a file of
  // either name is not an index.
  void Start() const;
  // Stops keeping the index: index.csv and index.html stay as they are, and
  // no run adds rows to them until Start. Raises naming the file it could
  // not write.
  void Stop() const;

  // The rows of the directory's index.csv; none when there is none. Raises
  // when a file of that name is there that this system did not write.
  QList<TExportIndexRow> Read() const;
  // Rows as the export logs in logDir tell them, for files below the
  // directory that are still there.
  QList<TExportIndexRow> FromLogs(const QString& logDir) const;
  // One row per file the directory's record of exported files holds and
  // rows does not name (their mail fields are not in the record).
  QList<TExportIndexRow> FromRecord(const QList<TExportIndexRow>& rows) const;
  // A row for an exported file and its attachments (absolute paths), with
  // the sizes read from disk.
  TExportIndexRow Row(const QString& file, const QStringList& attachments) const;

  // Writes both files from rows: a later row replaces an earlier one with
  // the same key. Raises, naming the file, when a file of either name is
  // there that this system did not write (it is left as it is).
  // Returns the number of rows written.
  qsizetype Write(const QList<TExportIndexRow>& rows) const;
  // Writes both files anew from what is on record: the rows of index.csv
  // whose files (or one of whose attachments) are still there, then the
  // logs of each logDirs, then the record; returns the number of rows.
  qsizetype Rebuild(const QStringList& logDirs) const;
  // The existing rows with rows added (replacing those with their keys).
  void Add(const QList<TExportIndexRow>& rows) const;

  // The two files' texts, as Write writes them.
  static QByteArray CsvText(const QList<TExportIndexRow>& rows);
  static QByteArray HtmlText(const QList<TExportIndexRow>& rows);
  // The date column's text of a date-time value.
  static QString DateText(double dateTime);
  // The From and To columns' text of a name and an address.
  static QString Person(const QString& name, const QString& email);

private:
  qsizetype WriteLocked(const QList<TExportIndexRow>& rows) const;
  QString Rel(const QString& path) const;
  qint64 SizeOf(const QString& rel) const;
  void CheckOwn(const QString& name, const QByteArray& mark) const;

  QString FDir;
};
