#include "batch/BatExec.h"

#include "batch/ProgressLine.h"
#include "core/RedemptionTools.h"
#include "core/EmailProcessor.h"
#include "core/DBusOutlook.h"
#include "core/Exception.h"
#include "core/uRedemptionLoader.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

void WriteTo(std::FILE* stream, const QString& text) {
  const QByteArray b = text.toUtf8() + '\n';
  std::fwrite(b.constData(), 1, size_t(b.size()), stream);
  std::fflush(stream);
}

}  // namespace

void WriteLine(const QString& text) { WriteTo(stdout, text); }

void WriteErrorLine(const QString& text) { WriteTo(stderr, text); }

TBatExecutor::TBatExecutor() {
  FOptions.LoadFromRegistry();
  // The running desktop host, as the client attaches to a running instance;
  // without one the program stays headless (it never starts a window).
  FOutlook = ConnectRunningOutlook();
  if (!FOutlook) FOutlook = std::make_unique<THeadlessOutlookApplication>();
  FNamespace = FOutlook->GetNamespace(QStringLiteral("MAPI"));
  GlobalRedemptionLoader().UseComponentBesideProgram();
  FRDOSession.ConnectTo(GlobalRedemptionLoader().new_RDOSession());
  FRDOSession.Logon();
  FHaveLoggedOn = true;
}

TBatExecutor::~TBatExecutor() {
  if (FHaveLoggedOn) {
    try {
      FRDOSession.Logoff();
    } catch (const Exception&) {
      // Leaving anyway; the run's own outcome has been reported.
    }
  }
  FNamespace.reset();
}

namespace {

// The items of the run's folders, for the progress line's total; 0 when the
// folder cannot be read now (the run then says why).
int CountItems(IRDOFolder* folder, bool inclSubFolders) {
  int count = 0;
  if (TwkPtr<IRDOItems> items = folder->Items()) count += std::max(items->Count(), 0);
  if (inclSubFolders)
    if (TwkPtr<IRDOFolders> subs = folder->Folders())
      for (int i = 1; i <= subs->Count(); ++i)
        if (TwkPtr<IRDOFolder> sub = subs->Item(i)) count += CountItems(sub.get(), true);
  return count;
}

int CountJobItems(IRDOSession* session, const TJobDef_SourceFilter& source) {
  try {
    if (TwkPtr<IRDOFolder> folder = GetRDOFolder(session, source.FolderEntryID(), source.FolderStoreID()))
      return CountItems(folder.get(), source.InclSubFolders());
  } catch (const Exception&) {
    // Only the total is missing: the line shows what is done.
  }
  return 0;
}

}  // namespace

bool TBatExecutor::Execute(const TJobDef_Manual& job, bool quiet, const TRunView& view) {
  // The selection is the one shown in the running host; headless there is none.
  if (!job.SourceFilter().ProcessFolder() && !FOutlook->ActiveExplorer())
    throw Exception(
        QStringLiteral("In the definition-file you must specify an Outlook-folder, not the selected emails."));
  TEmailProcessor processor;
  processor.SetOutlook(FOutlook.get());
  processor.SetRDOSession(FRDOSession.Intf());
  processor.Options().Assign(FOptions);
  processor.SetDryRun(view.DryRun);
  std::unique_ptr<TProgressLine> progress;
  if (!quiet && view.ProgressLine && job.SourceFilter().ProcessFolder()) {
    progress = std::make_unique<TProgressLine>(stderr, CountJobItems(FRDOSession.Intf(), job.SourceFilter()));
    processor.SetOnProcessing([&progress](TEmailProcessor*, const QString& folder, int, int, const QString&, bool&) {
      progress->Step(folder);
    });
  } else if (!quiet)
    processor.SetOnProcessing([](TEmailProcessor*, const QString& folder, int items, int cur, const QString& action,
                                 bool&) { WriteLine(QStringLiteral("%1 - %2/%3 - %4").arg(folder).arg(cur).arg(items).arg(action)); });
  auto writeLists = [&processor, &view] {
    for (const QString& line : processor.MailErrors()) (view.MailErrorsToStdErr ? WriteErrorLine : WriteLine)(line);
    WriteLine(QString());
    for (const QString& line : processor.ManualResults()) WriteLine(line);
    WriteLine(QString());
  };
  try {
    processor.ExecuteManual(job);
  } catch (...) {
    progress.reset();
    writeLists();
    throw;
  }
  progress.reset();
  writeLists();
  return !processor.MailErrors().isEmpty();
}
