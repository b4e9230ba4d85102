// twk index DIR [--log LOGDIR]...: writes an export destination's index anew
// from what is on record there.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "core/ExportIndex.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Printed unchanged by --help.
const char* const kHelp =
    "Usage: twk index DIR [--log LOGDIR]...\n"
    "\n"
    "Writes index.csv and index.html at the top of DIR, an export's destination\n"
    "(made when it is not there yet), anew: one row per exported e-mail (date,\n"
    "from, to, subject, folder, size, the exported file and its attachments),\n"
    "linked by paths relative to DIR. From then on every run of a job or inbox\n"
    "task that exports to DIR adds its rows (deleting index.csv ends that, as\n"
    "does unticking \"Keep an index of this destination\" in the desktop's export\n"
    "editors, which leaves both files). This rebuilds both from what is on record:\n"
    "  - the rows of DIR/index.csv whose files are still there,\n"
    "  - the export logs (Eml-u.log, Att-u.log) in each LOGDIR, a job's log\n"
    "    folder, for the files below DIR that are still there,\n"
    "  - the files DIR/.tarnwick-exported records (exist mode \"keep\") that\n"
    "    neither names, as rows with only their file.\n"
    "A file named index.csv or index.html that this system did not write is left\n"
    "as it is, and the command fails naming it.\n"
    "  --log LOGDIR  a log folder to read (repeatable)\n";

}  // namespace

// Checks every argument before it touches the disk, then rebuilds the destination's index and
// prints the HTML file's path with the number of rows.
int RunIndexCommand(const QStringList& argsIn) {
  if (WantsHelp(argsIn)) {
    Out(QString::fromLatin1(kHelp));
    return 0;
  }
  QStringList args = argsIn;
  QStringList logDirs;
  // Takes --log values one at a time until TakeOption returns an empty string, which keeps the log
  // folders in the order given.
  for (QString log; !(log = TakeOption(args, {QStringLiteral("--log")})).isEmpty();) logDirs << log;
  // Once the options are taken, a word starting with '-' is an unknown option, except a lone "-".
  for (const QString& a : std::as_const(args))
    if (a.startsWith(QLatin1Char('-')) && a.size() > 1) throw EUsage(QStringLiteral("unknown option \"%1\"").arg(a));
  // Exactly one word may remain, the destination.
  if (args.size() != 1) throw EUsage(QStringLiteral("name one directory, the export's destination"));
  // Made absolute, so the printed path and the index's relative links don't depend on the working
  // directory.
  const QString dir = QFileInfo(args.first()).absoluteFilePath();
  // A destination that doesn't exist is accepted; only an existing path that isn't a directory is
  // refused.
  if (QFileInfo::exists(dir) && !QFileInfo(dir).isDir()) throw Exception(QStringLiteral("%1: Not a directory").arg(dir));
  // A log folder without Eml-u.log fails here, before the index is started or written.
  for (const QString& log : std::as_const(logDirs))
    if (!QFileInfo(QDir(log).filePath(QStringLiteral("Eml-u.log"))).isFile())
      throw Exception(QStringLiteral("%1: no export log (Eml-u.log) there; name a job's log folder").arg(log));

  const TExportIndex index(dir);
  // Start comes before Rebuild.
  index.Start();
  const qsizetype count = index.Rebuild(logDirs);
  // Prints for example "/home/u/out/index.html: 42 e-mails", with the count Rebuild returns.
  Out(QStringLiteral("%1: %2 e-mails\n").arg(QDir(dir).filePath(TExportIndex::HtmlName())).arg(count));
  return 0;
}
