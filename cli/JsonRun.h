// A job's JSON run as `twk run` runs it; `twk export` runs the job it makes so.
#pragma once

#include "batch/BatExec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TJsonJob {
  QString Name;  // in the start and end lines and before every error of the JSON ("-": "<stdin>")
  QByteArray Json;
};

// switches: "/quiet", "/noprompt". Folders named by the path of their store
// open that store alone. Returns the exit code of the run.
int RunJsonJob(const TJsonJob& job, const QStringList& switches, const TRunView& view);
