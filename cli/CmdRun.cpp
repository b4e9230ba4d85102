// twk run: one job, from its JSON or from a job file, run as TWKbat runs it
// (same console report, same exit codes).
#include "batch/BatExec.h"
#include "batch/BatRun.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include <optional>

namespace {

const QString kUsage = QStringLiteral("Usage: twk run JOB.json|JOB.twc [/quiet] [/noprompt]");

// A job argument ending in ".json" (or "-", standard input) is the JSON of
// `twk job build`; anything else is a job file.
bool IsJson(const QString& jobFile) {
  return jobFile == QStringLiteral("-") || jobFile.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
}

// The JSON, read once: standard input cannot be read twice, and the job is
// read before the logon (for its masks) and again with the store.
const QByteArray& JsonOf(const QString& jobFile) {
  static std::optional<QByteArray> json;
  if (!json) json = ReadInputFile(jobFile);
  return *json;
}

QString SourceName(const QString& jobFile) {
  return jobFile == QStringLiteral("-") ? QStringLiteral("<stdin>") : jobFile;
}

// The JSON read with resolve; every error of it names the file.
TJobDef_Manual JobOfJson(const QString& jobFile, const TFolderPathResolver& resolve) {
  const QString source = SourceName(jobFile);
  try {
    return JobDefFromJson(JsonOf(jobFile), source, resolve);
  } catch (const Exception& e) {
    if (e.Message().startsWith(source + QLatin1Char(':')) || e.Message().startsWith(jobFile + QLatin1Char(':'))) throw;
    const QString message = source + QStringLiteral(": ") + e.Message();
    if (const auto* hinted = dynamic_cast<const EHinted*>(&e)) throw EHinted(message, hinted->Hint());
    throw Exception(message);
  }
}

TJobDef_Manual LoadJob(TBatExecutor& executor, const QString& jobFile) {
  if (!IsJson(jobFile)) return LoadJobFile(executor, jobFile);
  return JobOfJson(jobFile, FolderPathResolver([&executor] { return executor.Session(); }));
}

// The JSON without the store: folder paths are taken as found. What is wrong
// with the JSON itself is said before the logon, which it does not need.
std::optional<TJobDef_Manual> PeekJob(const QString& jobFile) {
  if (!IsJson(jobFile)) return PeekJobFile(jobFile);
  return JobOfJson(jobFile, [](const QString&, const QString&, QString& entryID, QString& storeID) {
    entryID = storeID = QStringLiteral("00");
  });
}

// The store of the folders the JSON names by their path in the file system
// ("~/Takeout/All mail.mbox"), opened instead of the profile's stores; all
// of them lie in one store.
void UseStoreOfJob(const QString& jobFile) {
  if (!IsJson(jobFile)) return;
  QStringList paths;
  const TFolderPathResolver collect = [&paths](const QString&, const QString& path, QString& entryID, QString& storeID) {
    paths << path;
    entryID = storeID = QStringLiteral("00");
  };
  try {
    JobDefFromJson(JsonOf(jobFile), SourceName(jobFile), collect);
  } catch (const Exception&) {
    return;  // the run reports it, framed as ever
  }
  QStringList stores;
  for (const QString& path : paths)
    if (const std::optional<TStorePath> split = SplitStorePath(path))
      if (!stores.contains(split->Store)) stores << split->Store;
  if (stores.size() > 1)
    throw Exception(QStringLiteral("%1: the folders named by a path lie in two stores: %2 and %3")
                        .arg(SourceName(jobFile), stores[0], stores[1]));
  if (!stores.isEmpty()) UseStoreNamedByPath(stores.first());
}

}  // namespace

int RunRunCommand(const QStringList& args) {
  if (args.size() == 1 && WantsHelp(args)) {
    Out(kUsage + QStringLiteral(
                     "\n\n"
                     "Runs one job as TWKbat does: JOB.json is the JSON of 'twk job build' (\"-\" reads\n"
                     "it from standard input), any other name a job file. \"FolderPath\" names a\n"
                     "folder by its display path (\"\\\\\\\\Maildir\\\\Inbox\" in JSON) or by the path of its\n"
                     "store, a maildir directory or an mbox file, with the folders below after \"/\"\n"
                     "(\"~/Takeout/All mail.mbox\", \"~/Maildir/Lists/debian\"): that store is then\n"
                     "opened alone, without a profile.\n"
                     "/quiet prints no progress lines. It never waits for Enter (/noprompt is\n"
                     "accepted, as TWKbat takes it). Errors go to standard error.\n"
                     "Exit code: 0 after a clean run, 1 after an error that ended the run, 2 when\n"
                     "the run completed with mail errors.\n"));
    return 0;
  }
  if (!args.isEmpty()) UseStoreOfJob(args.first());
  return RunBatch(args, kUsage, LoadJob, PeekJob, TEndWait::Never);
}
