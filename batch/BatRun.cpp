#include "batch/BatRun.h"

#include "batch/BatExec.h"
#include "core/CheckJobDef.h"
#include "core/Exception.h"

#include <QFile>
#include <QLocale>
#include <ctime>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

QString Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  return QString::fromLocal8Bit(buf, qsizetype(n));
}

bool SameSwitch(const QString& arg, const char* name) {
  const QLocale locale = QLocale::system();
  return locale.toUpper(arg) == locale.toUpper(QString::fromLatin1(name));
}

// A file whose first non-blank byte opens a JSON object.
bool LooksLikeJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(4096).trimmed().startsWith('{');
}

// The error lines: an empty line, the time-stamped message, what helps.
void ReportError(const QString& message, const QString& hint) {
  WriteErrorLine(QString());
  WriteErrorLine(Timestamp() + QStringLiteral(" Error: ") + message);
  if (!hint.isEmpty()) WriteErrorLine(hint);
}

}  // namespace

TJobDef_Manual LoadJobFile(TBatExecutor&, const QString& JobFile) {
  TJobDef_Manual job;
  try {
    job.LoadFromFile(JobFile);
  } catch (const Exception& e) {
    if (!LooksLikeJson(JobFile)) throw;
    throw EHinted(e.Message(), QStringLiteral("%1 is a job's JSON; run it with: twk run %1").arg(JobFile));
  }
  return job;
}

std::optional<TJobDef_Manual> PeekJobFile(const QString& JobFile) {
  TJobDef_Manual job;
  try {
    job.LoadFromFile(JobFile);
  } catch (const Exception&) {
    return std::nullopt;  // the run reports it, framed as ever
  }
  return job;
}

int RunBatch(const QStringList& Args, const QString& Usage, const TJobLoader& Load, const TJobPeek& Peek,
             const TBatchStyle& Style) {
  bool noPrompt = false;
  bool error = false;
  bool mailErrors = false;
  try {
    if (Args.isEmpty()) throw Exception(Usage);
    const QString jobFile = Args.first();
    bool quiet = false;
    for (qsizetype i = 1; i < Args.size(); ++i) {
      if (SameSwitch(Args[i], "/quiet"))
        quiet = true;
      else if (SameSwitch(Args[i], "/noprompt"))
        noPrompt = true;
      else
        throw Exception(Usage);
    }
    if (const std::optional<TJobDef_Manual> job = Peek(jobFile)) CheckJobDef_Masks(*job, jobFile);
    TBatExecutor executor;
    WriteLine(Timestamp() + QStringLiteral(" Start TWKbat ") + jobFile);
    try {
      mailErrors = executor.Execute(Load(executor, jobFile), quiet, Style.View);
    } catch (...) {
      WriteLine(Timestamp() + QStringLiteral(" End TWKbat ") + jobFile);
      throw;
    }
    WriteLine(Timestamp() + QStringLiteral(" End TWKbat ") + jobFile);
  } catch (const Exception& e) {
    const auto* hinted = dynamic_cast<const EHinted*>(&e);
    ReportError(e.Message(), hinted ? hinted->Hint() : QString());
    error = true;
  } catch (const std::exception& e) {
    ReportError(QString::fromLocal8Bit(e.what()), QString());
    error = true;
  }
  // The wait for Enter reads one line; end of input ends it, so a run
  // without a terminal never hangs. A person at a terminal is told.
  if (Style.EndWait == TEndWait::AsSwitched && (!noPrompt || error)) {
    if (::isatty(STDIN_FILENO)) WriteErrorLine(QStringLiteral("Press Enter to close"));
    std::string line;
    std::getline(std::cin, line);
  }
  // Unattended runs (cron, systemd) must see failures: 1 after an error that
  // ended the run, 2 after a run that recorded mail errors.
  return error ? 1 : mailErrors ? 2 : 0;
}
