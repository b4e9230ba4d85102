// A message file as a worker of a walk prepared it: read whole, light-read
// and, when asked, parsed; and what the messages of that walk tell the
// workers they need. The store reading ahead hands these to the message.
#pragma once

#include "twktools/mime/lightread.h"
#include "twktools/mime/mimesupport.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace twkmime {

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

}  // namespace twkmime
