// The console driver of a job run, shared by TWKbat and `twk run`: the job
// argument and the switches, the start and end lines, every error as one
// line, the wait for Enter, and the exit code.
#pragma once

#include "batch/BatExec.h"
#include "core/JobDef.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Makes the job of the run from the job argument; the executor is logged on
// (a loader may ask its session). Errors raised here are reported after the
// start and end lines, as a damaged job file is.
using TJobLoader = std::function<TJobDef_Manual(TBatExecutor& Executor, const QString& JobFile)>;

// The job file as TWKbat reads it. A JSON job given instead fails as any
// foreign file does, with the hint to run it with `twk run`.
TJobDef_Manual LoadJobFile(TBatExecutor& Executor, const QString& JobFile);

// The job as far as it reads without the store, to check its masks before the
// logon; none when it does not read so (the run then reports why). It may
// throw what is wrong with a job that needs no store to be read (JSON).
using TJobPeek = std::function<std::optional<TJobDef_Manual>(const QString& JobFile)>;

// The job file read without the store.
std::optional<TJobDef_Manual> PeekJobFile(const QString& JobFile);

// Whether the run ends by waiting for Enter (TWKbat, unless "/noprompt" after
// a clean run) or never does (`twk run`, where a terminal user would take the
// silent wait for a hang).
enum class TEndWait { AsSwitched, Never };

// What a front end chooses of a run beyond its switches.
struct TBatchStyle {
  TEndWait EndWait = TEndWait::AsSwitched;
  TRunView View;
};

// Runs args (job argument, then "/quiet" and "/noprompt" in any case and
// number; anything else is the usage error with Usage as its message).
// The error line goes to standard error, a hint of the error after it.
// Returns 0 after a clean run, 1 after an error that ended it, 2 after a run
// with mail errors.
// A malformed mask of the peeked job ends the run before the logon.
int RunBatch(const QStringList& Args, const QString& Usage, const TJobLoader& Load, const TJobPeek& Peek,
             const TBatchStyle& Style = {});
