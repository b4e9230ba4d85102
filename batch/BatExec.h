// The console program's engine: connects to the store, runs one job, prints
// the engine's lists; logs off when destroyed.
#pragma once

#include "core/EmailProcessor.h"
#include "core/JobDef.h"
#include "core/Options.h"
#include "core/OutlookTools.h"
#include "core/RDOSession.h"

#include <QString>
#include <memory>

// One console line (LF line end), UTF-8 to standard output.
void WriteLine(const QString& text);
// The same to standard error: error lines and what helps with them.
void WriteErrorLine(const QString& text);

// How a run shows itself beyond /quiet.
struct TRunView {
  // On a terminal: one progress line on standard error, redrawn in place,
  // instead of a line per e-mail.
  bool ProgressLine = false;
  // Set: a dry run (TEmailProcessor::SetDryRun).
  TDryRunEvent DryRun;
  // The mail errors to standard error, with the other error lines, rather
  // than to standard output before the results.
  bool MailErrorsToStdErr = false;
};

class TBatExecutor {
public:
  // Loads the options, makes the application object, loads the store
  // component beside the program and logs on; raises on any failure.
  TBatExecutor();
  ~TBatExecutor();
  TBatExecutor(const TBatExecutor&) = delete;
  TBatExecutor& operator=(const TBatExecutor&) = delete;

  // Runs the job; quiet writes no progress lines. True when the run recorded
  // mail errors.
  bool Execute(const TJobDef_Manual& job, bool quiet, const TRunView& view = {});

  // The logged-on session, for what the job names by folder path.
  IRDOSession* Session() const { return FRDOSession.Intf(); }

private:
  TOptions FOptions;
  std::unique_ptr<TOutlookApplication> FOutlook;
  std::shared_ptr<TOutlookNameSpace> FNamespace;
  TRDOSession FRDOSession;
  bool FHaveLoggedOn = false;
};
