// The console driver of a job run, shared by TWKbat and `twk run`: the job
// argument and the switches, the start and end lines, every error as one
// line, the wait for Enter, and the exit code.
#pragma once

#include "core/JobDef.h"

#include <QString>
#include <QStringList>
#include <functional>

class TBatExecutor;

// Makes the job of the run from the job argument; the executor is logged on
// (a loader may ask its session). Errors raised here are reported after the
// start and end lines, as a damaged job file is.
using TJobLoader = std::function<TJobDef_Manual(TBatExecutor& Executor, const QString& JobFile)>;

// The job file as TWKbat reads it.
TJobDef_Manual LoadJobFile(TBatExecutor& Executor, const QString& JobFile);

// Runs args (job argument, then "/quiet" and "/noprompt" in any case and
// number; anything else is the usage error with Usage as its message).
// Returns 0 after a clean run, 1 after an error that ended it, 2 after a run
// with mail errors.
int RunBatch(const QStringList& Args, const QString& Usage, const TJobLoader& Load);
