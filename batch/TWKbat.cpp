// TWKbat: runs one job file unattended against the mail store and reports on
// the console.
#include "batch/BatExec.h"
#include "batch/BatRun.h"
#include "core/DateTimeUtils.h"

#include <QCoreApplication>
#include <clocale>

namespace {

const QString kUsage = QStringLiteral("Usage: TWKBAT.EXE TWK-def-file [/quiet] [/noprompt]");

const QString kHelp = QStringLiteral(
    "\n"
    "Runs the job file TWK-def-file (.twc) against the mail store and reports on\n"
    "the console; errors go to standard error.\n"
    "  /quiet     no progress lines\n"
    "  /noprompt  no wait for Enter after a clean run (after an error it waits)\n"
    "A job's JSON runs with: twk run JOB.json\n"
    "Exit code: 0 after a clean run, 1 after an error that ended the run, 2 when\n"
    "the run completed with mail errors.");

}  // namespace

int main(int argc, char** argv) {
  ReadLocalZoneOnce();
  // Sets the C locale from the environment, so Timestamp's strftime "%x %X" and fromLocal8Bit in
  // the run's start, end and error lines follow the user's locale rather than "C".
  std::setlocale(LC_ALL, "");
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // Help is given only when it is the sole argument; "--help" followed by a switch reaches
  // RunBatch as the job file.
  if (args.size() == 1 && (args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h"))) {
    WriteLine(kUsage + QLatin1Char('\n') + kHelp);
    return 0;
  }
  // The default TBatchStyle waits for Enter as the switches say and draws no progress line.
  return RunBatch(args, kUsage, LoadJobFile, PeekJobFile);
}
