// Reading a folder's messages ahead of the walk. While the engine works on
// one message, workers read the next files whole and run the light reader
// on their bytes, and, when the messages before needed them, GMime's parse
// and the conversion to the save format. Each is a function of the file
// alone, so a message prepared by a worker answers exactly what it would
// have answered itself; a worker uses only the message it prepares, which
// the walking thread gets once the worker is done with it. Names, writes,
// logs and store changes stay on the walking thread, in item order.
#pragma once

#include "twktools/maildir/Backend.h"
#include "twktools/mime/prepared.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace twkmaildir {

// The threads a run may use: TWK_THREADS, else every core it may run on.
int RunThreads();

class TReadAhead {
public:
  // folder outlives this object.
  TReadAhead(MailFolder* folder, int workers);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // How many files ahead the walk should keep queued: one for each worker,
  // and one the walking thread prepares itself instead of waiting.
  int Window() const { return int(FWorkers.size()) + 2; }
  // Shared with the messages handed out, which fill them in.
  const std::shared_ptr<twkmime::TReadAheadHints>& Hints() const { return FHints; }
  // What a worker does besides reading a file and its light reading.
  struct TWork {
    bool Parse = false;                // GMime's parse
    int SaveFormat = -1;               // the conversion to this save format
    bool DecodeAttachments = false;    // the light attachments' bytes
  };
  // Queues the files not queued yet.
  void Want(const std::vector<QString>& paths, const TWork& work);
  // The message of path prepared as queued (by a worker, or here when none
  // began it; while a worker still works on it, the caller prepares a later
  // one rather than wait); null when it was not queued, or is not to be
  // used (unreadable, too big, changed since). Whatever was queued before it
  // is dropped.
  TwkPtr<IRDOMail> Take(const QString& path);
  // Whether a worker is done with path, queued and not taken yet.
  bool Prepared(const QString& path);

private:
  struct TJob {
    QString Path;
    TWork Work;
    bool Started = false;
    bool Done = false;
    TwkPtr<IRDOMail> Message;
    twkmime::TFileIdentity File;
  };
  void Work();
  void Prepare(TJob& job);

  MailFolder* FFolder;
  std::shared_ptr<twkmime::TReadAheadHints> FHints = std::make_shared<twkmime::TReadAheadHints>();
  std::mutex FLock;
  std::condition_variable FWork;  // workers wait for jobs
  std::condition_variable FDone;  // Take waits for its job
  bool FTaking = false;
  std::deque<std::shared_ptr<TJob>> FJobs;
  bool FStop = false;
  std::vector<std::thread> FWorkers;
};

}  // namespace twkmaildir
