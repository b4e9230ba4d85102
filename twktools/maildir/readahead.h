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
#include "twktools/maildir/lightread.h"
#include "twktools/maildir/mimesupport.h"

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

// A bigger file is never read whole (the light reader needs all of it in
// memory): GMime parses it from the file, holding only the structure.
constexpr qint64 kLightMaxSize = 8 * 1024 * 1024;

// Which file was read: another program may replace a file under the same
// name (maildir files are otherwise never rewritten).
struct TFileIdentity {
  QString Path;
  qint64 Size = 0;
  timespec MTime{};
  dev_t Device = 0;
  ino_t Inode = 0;
  bool StillThere() const;
};

// One message file as a worker read it.
struct TReadAheadResult {
  TFileIdentity File;
  TGPtr<GMimeStream> Source;  // a memory stream over the whole file
  std::optional<TLightMessage> Light;
  TGPtr<GMimeMessage> Parsed;  // GMime's parse of Source, when it was asked for
  gint64 HeadersEnd = -1;      // where that parse found the header block to end
};

// Where messages leave GMime's parse of them when they are let go: a worker
// frees it, which costs about as much as making it, and costs more on
// another thread than the one that made it.
class TDisposals {
public:
  // Frees remains on a worker; here at once when no worker takes them any
  // more, or when too many wait.
  void Put(std::shared_ptr<void> remains);
  bool Pending() const { return FCount.load(std::memory_order_relaxed) > 0; }
  // Frees one; false when there was none.
  bool FreeOne();
  // Until Close, Put wakes a worker this way.
  void Open(std::function<void()> wake);
  // No worker any more: what is left is freed here, later remains at once.
  void Close();

private:
  std::mutex FLock;
  std::vector<std::shared_ptr<void>> FRemains;
  std::atomic<size_t> FCount{0};
  std::function<void()> FWake;
};

// What the messages of a walk needed, as they tell it (the next ones are
// prepared alike), and where they leave their parse.
struct TReadAheadHints {
  std::atomic<bool> Parsed{false};  // GMime's parse
  std::atomic<int> SavedAs{-1};     // a converted save format
  std::atomic<bool> SavedAttachments{false};
  TDisposals Disposals;
};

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
  const std::shared_ptr<TReadAheadHints>& Hints() const { return FHints; }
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
    TFileIdentity File;
  };
  void Work();
  void Prepare(TJob& job);

  MailFolder* FFolder;
  std::shared_ptr<TReadAheadHints> FHints = std::make_shared<TReadAheadHints>();
  std::mutex FLock;
  std::condition_variable FWork;  // workers wait for jobs
  std::condition_variable FDone;  // Take waits for its job
  bool FTaking = false;
  std::deque<std::shared_ptr<TJob>> FJobs;
  bool FStop = false;
  std::vector<std::thread> FWorkers;
};

}  // namespace twkmaildir
