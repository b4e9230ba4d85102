// twk run: one job, from its JSON or from a job file, run as TWKbat runs it
// (same console report, same exit codes).
#include "batch/BatExec.h"
#include "batch/BatRun.h"
#include "batch/ProgressLine.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/JsonRun.h"

#include <optional>

namespace {

const QString kUsage = QStringLiteral("Usage: twk run JOB.json|JOB.twc [/quiet] [/noprompt]");

// A job argument ending in ".json" (or "-", standard input) is the JSON of
// `twk job build`; anything else is a job file.
bool IsJson(const QString& jobFile) {
  return jobFile == QStringLiteral("-") || jobFile.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
}

QString SourceName(const TJsonJob& job) {
  return job.Name == QStringLiteral("-") ? QStringLiteral("<stdin>") : job.Name;
}

// The JSON read with resolve; every error of it names its source.
TJobDef_Manual JobOfJson(const TJsonJob& job, const TFolderPathResolver& resolve) {
  const QString source = SourceName(job);
  try {
    return JobDefFromJson(job.Json, source, resolve);
  } catch (const Exception& e) {
    if (e.Message().startsWith(source + QLatin1Char(':')) || e.Message().startsWith(job.Name + QLatin1Char(':'))) throw;
    const QString message = source + QStringLiteral(": ") + e.Message();
    if (const auto* hinted = dynamic_cast<const EHinted*>(&e)) throw EHinted(message, hinted->Hint());
    throw Exception(message);
  }
}

// The store of the folders the JSON names by their path in the file system
// ("~/Takeout/All mail.mbox"), opened instead of the profile's stores; all
// of them lie in one store.
void UseStoreOfJob(const TJsonJob& job) {
  QStringList paths;
  const TFolderPathResolver collect = [&paths](const QString&, const QString& path, QString& entryID, QString& storeID) {
    paths << path;
    entryID = storeID = QStringLiteral("00");
  };
  try {
    JobDefFromJson(job.Json, SourceName(job), collect);
  } catch (const Exception&) {
    return;  // the run reports it, framed as ever
  }
  QStringList stores;
  for (const QString& path : paths)
    if (const std::optional<TStorePath> split = SplitStorePath(path))
      if (!stores.contains(split->Store)) stores << split->Store;
  if (stores.size() > 1)
    throw Exception(QStringLiteral("%1: the folders named by a path lie in two stores: %2 and %3")
                        .arg(SourceName(job), stores[0], stores[1]));
  if (!stores.isEmpty()) UseStoreNamedByPath(stores.first());
}

TBatchStyle TwkStyle(const TRunView& view) {
  TBatchStyle style;
  style.EndWait = TEndWait::Never;
  style.View = view;
  style.View.ProgressLine = StdErrIsTerminal();
  style.View.MailErrorsToStdErr = true;
  return style;
}

}  // namespace

int RunJsonJob(const TJsonJob& job, const QStringList& switches, const TRunView& view) {
  UseStoreOfJob(job);
  const TJobLoader load = [&job](TBatExecutor& executor, const QString&) {
    return JobOfJson(job, FolderPathResolver([&executor] { return executor.Session(); }));
  };
  // What is wrong with the JSON itself is said before the logon, which it
  // does not need: folder paths are taken as found.
  const TJobPeek peek = [&job](const QString&) -> std::optional<TJobDef_Manual> {
    return JobOfJson(job, [](const QString&, const QString&, QString& entryID, QString& storeID) {
      entryID = storeID = QStringLiteral("00");
    });
  };
  return RunBatch(QStringList{job.Name} + switches, kUsage, load, peek, TwkStyle(view));
}

int RunRunCommand(const QStringList& args) {
  if (args.size() == 1 && WantsHelp(args)) {
    Out(kUsage + QStringLiteral(
                     "\n\n"
                     "Runs one job as TWKbat does: JOB.json is the JSON of 'twk job build' (\"-\" reads\n"
                     "it from standard input), any other name a job file. \"FolderPath\" names a\n"
                     "folder by its display path (\"\\\\\\\\Maildir\\\\Inbox\" in JSON) or by the path of its\n"
                     "store, a maildir directory or an mbox file, with the folders below after \"/\"\n"
                     "(\"~/Takeout/All mail.mbox\", \"~/Maildir/Lists/debian\"), or of a mail server,\n"
                     "\"imap://user@host[:port]/INBOX\" (password: TWK_PASSCMD, else the keyring):\n"
                     "that store is then opened alone, without a profile.\n"
                     "On a terminal one progress line on standard error is redrawn in place (e-mails\n"
                     "done of all, percent, e-mails per second, time left, the folder); elsewhere a\n"
                     "line per e-mail. /quiet prints neither. It never waits for Enter (/noprompt\n"
                     "is accepted, as TWKbat takes it). Errors go to standard error.\n"
                     "'twk export SOURCE --eml DIR' makes and runs the everyday jobs in one line.\n"
                     "Exit code: 0 after a clean run, 1 after an error that ended the run, 2 when\n"
                     "the run completed with mail errors.\n"));
    return 0;
  }
  if (args.isEmpty() || !IsJson(args.first())) return RunBatch(args, kUsage, LoadJobFile, PeekJobFile, TwkStyle({}));
  const QString jobFile = args.first();
  // A JSON file that cannot be read is said like any error of the run.
  QByteArray json;
  try {
    json = ReadInputFile(jobFile);
  } catch (const Exception& e) {
    const TJobPeek fail = [&e](const QString&) -> std::optional<TJobDef_Manual> { throw e; };
    return RunBatch(args, kUsage, {}, fail, TwkStyle({}));
  }
  return RunJsonJob({jobFile, json}, args.mid(1), {});
}
