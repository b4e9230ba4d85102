// What a destination directory holds from earlier runs, for the exist mode
// "leave what was exported" (emKeep): a hidden file in the directory itself,
// so it moves with the directory, and deleting the directory forgets it.
// Append-only, one line per file: the key of what was exported (the e-mail
// or attachment and the name asked for), the file's size and its path below
// the directory, and a checksum of the line. A line is written before its
// file takes its final name and is believed only while that file is there
// with that size: a torn, damaged or foreign line, or a file that is gone or
// changed, costs a new export under a new name, never a file.
//
// An e-mail appended to an mbox file (many e-mails in one file) has two
// lines: one before the append (begun), one after it with the hash of its
// record in the file (MboxRecords.h). It is believed there while that file
// holds a record of that hash; a begun append without its second line (a
// run killed in between) is decided by the record the e-mail would get.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class TExportRecord {
public:
  explicit TExportRecord(const QString& destDir);
  TExportRecord(const TExportRecord&) = delete;
  TExportRecord& operator=(const TExportRecord&) = delete;
  ~TExportRecord();

  // The record's file name in a destination directory.
  static QString FileName();
  // The key of what is exported: the parts, in order.
  static QByteArray Key(const QStringList& parts);

  // The file an earlier run (or this one) recorded for key, when it is
  // still there with its recorded size; empty otherwise.
  QString Find(const QByteArray& key);
  // Records that path (below the directory) holds size bytes for key; the
  // line is in the file (not yet synced) when this returns. Nothing is
  // written to a foreign file. Raises on an error of the file system,
  // naming the record.
  void Add(const QByteArray& key, const QString& path, qint64 size);
  // True when a file is there that is not a record (it is never written).
  bool Foreign() {
    if (!FLoaded) Load();
    return FForeign;
  }
  // The files recorded that are still there with their recorded size,
  // below the directory, in no particular order.
  QStringList Files();
  // The record's path.
  const QString& Path() const { return FPath; }

  enum class TAppended { No, Yes, Begun };
  // Whether the e-mail of key is in the mbox file mboxPath: Yes while the
  // file holds the record noted for it, Begun when an append of it began
  // and its end was not noted.
  TAppended FindAppended(const QByteArray& key, const QString& mboxPath);
  // Notes that an append of the e-mail of key to mboxPath begins (hash
  // empty) or ended with a record of hash in the file; as Add.
  void AddAppended(const QByteArray& key, const QString& mboxPath, const QByteArray& hash);
  // True when mboxPath holds a record of hash (read once, then kept up to
  // date by AddAppended).
  bool HoldsRecord(const QString& mboxPath, const QByteArray& hash);

private:
  void Load();
  void OpenForAppend();
  void AddLine(const QByteArray& body);

  QString FDir;
  QString FPath;
  bool FLoaded = false;
  bool FForeign = false;
  bool FTornHeader = false;
  int FFd = -1;
  struct TEntry {
    QString Rel;
    qint64 Size = 0;
  };
  QHash<QByteArray, TEntry> FEntries;
  struct TAppendedEntry {
    QString Rel;
    QByteArray Hash;  // empty: begun
  };
  QHash<QByteArray, TAppendedEntry> FAppended;
  QHash<QString, QSet<QByteArray>> FMboxRecords;  // by mbox path, read on first need
};
