// twk run: one job, from its JSON or from a job file, run as TWKbat runs it
// (same console report, same exit codes).
#include "batch/BatExec.h"
#include "batch/BatRun.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

namespace {

const QString kUsage = QStringLiteral("Usage: twk run JOB.json|JOB.twc [/quiet] [/noprompt]");

// A job argument ending in ".json" (or "-", standard input) is the JSON of
// `twk job build`; anything else is a job file. Every error of the JSON
// names it.
TJobDef_Manual LoadJob(TBatExecutor& executor, const QString& jobFile) {
  const bool stdIn = jobFile == QStringLiteral("-");
  if (!stdIn && !jobFile.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) return LoadJobFile(executor, jobFile);
  const QString source = stdIn ? QStringLiteral("<stdin>") : jobFile;
  try {
    return JobDefFromJson(ReadInputFile(jobFile), source,
                          FolderPathResolver([&executor] { return executor.Session(); }));
  } catch (const Exception& e) {
    if (e.Message().startsWith(source + QLatin1Char(':')) || e.Message().startsWith(jobFile + QLatin1Char(':'))) throw;
    throw Exception(source + QStringLiteral(": ") + e.Message());
  }
}

}  // namespace

int RunRunCommand(const QStringList& args) {
  if (args.size() == 1 && WantsHelp(args)) {
    Out(kUsage + QStringLiteral(
                     "\n\n"
                     "Runs one job as TWKbat does: JOB.json is the JSON of 'twk job build' (\"-\" reads\n"
                     "it from standard input; folders may be named by \"FolderPath\"), any other\n"
                     "name a job file. /quiet prints no progress lines; without /noprompt, and\n"
                     "always after an error, it waits for Enter (end of input ends the wait).\n"
                     "Exit code: 0 after a clean run, 1 after an error that ended the run, 2 when\n"
                     "the run completed with mail errors.\n"));
    return 0;
  }
  return RunBatch(args, kUsage, LoadJob);
}
