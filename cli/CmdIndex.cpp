// twk index DIR [--log LOGDIR]...: writes an export destination's index anew
// from what is on record there.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "core/ExportIndex.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const kHelp =
    "Usage: twk index DIR [--log LOGDIR]...\n"
    "\n"
    "Writes index.csv and index.html at the top of DIR, an export's destination,\n"
    "anew: one row per exported e-mail (date, from, to, subject, folder, size, the\n"
    "exported file and its attachments), linked by paths relative to DIR. Every\n"
    "export run adds its own rows; this rebuilds both from what is on record:\n"
    "  - the rows of DIR/index.csv whose files are still there,\n"
    "  - the export logs (Eml-u.log, Att-u.log) in each LOGDIR, a job's log\n"
    "    folder, for the files below DIR that are still there,\n"
    "  - the files DIR/.tarnwick-exported records (exist mode \"keep\") that\n"
    "    neither names, as rows with only their file.\n"
    "A file named index.csv or index.html that this system did not write is left\n"
    "as it is, and the command fails naming it.\n"
    "  --log LOGDIR  a log folder to read (repeatable)\n";

}  // namespace

int RunIndexCommand(const QStringList& argsIn) {
  if (WantsHelp(argsIn)) {
    Out(QString::fromLatin1(kHelp));
    return 0;
  }
  QStringList args = argsIn;
  QStringList logDirs;
  for (QString log; !(log = TakeOption(args, {QStringLiteral("--log")})).isEmpty();) logDirs << log;
  for (const QString& a : std::as_const(args))
    if (a.startsWith(QLatin1Char('-')) && a.size() > 1) throw EUsage(QStringLiteral("unknown option \"%1\"").arg(a));
  if (args.size() != 1) throw EUsage(QStringLiteral("name one directory, the export's destination"));
  const QString dir = QFileInfo(args.first()).absoluteFilePath();
  if (!QFileInfo(dir).isDir()) throw Exception(QStringLiteral("%1: No such directory").arg(dir));
  for (const QString& log : std::as_const(logDirs))
    if (!QFileInfo(QDir(log).filePath(QStringLiteral("Eml-u.log"))).isFile())
      throw Exception(QStringLiteral("%1: no export log (Eml-u.log) there; name a job's log folder").arg(log));

  const TExportIndex index(dir);
  QList<TExportIndexRow> rows;
  for (const TExportIndexRow& r : index.Read()) {
    // A row stays while its file, or one of its attachments, is there.
    bool there = !r.File.isEmpty() && QFileInfo(QDir(dir).filePath(r.File)).isFile();
    for (const QString& a : r.Attachments) there = there || QFileInfo(QDir(dir).filePath(a)).isFile();
    if (there) rows << r;
  }
  for (const QString& log : std::as_const(logDirs)) rows += index.FromLogs(log);
  rows += index.FromRecord(rows);
  const qsizetype count = index.Write(rows);
  Out(QStringLiteral("%1: %2 e-mails\n").arg(QDir(dir).filePath(TExportIndex::HtmlName())).arg(count));
  return 0;
}
