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

// What the messages of a walk needed, as they tell it; the next ones are
// prepared alike.
struct TReadAheadHints {
  std::atomic<bool> Parsed{false};  // GMime's parse
  std::atomic<int> SavedAs{-1};     // a converted save format
  std::atomic<bool> SavedAttachments{false};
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

  // How many files ahead the walk should keep queued.
  int Window() const { return int(FWorkers.size()) + 1; }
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
  // The message of path prepared as queued (by a worker, waiting while one
  // still works on it, or here when none began it); null when it was not
  // queued, or is not to be used (unreadable, too big, changed since).
  // Whatever was queued before it is dropped.
  TwkPtr<IRDOMail> Take(const QString& path);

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
