#include "twktools/mime/prepared.h"

#include <QFile>

namespace twkmime {

bool TFileIdentity::StillThere() const {
  struct stat st {};
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 && st.st_dev == Device && st.st_ino == Inode &&
         st.st_size == Size && st.st_mtim.tv_sec == MTime.tv_sec && st.st_mtim.tv_nsec == MTime.tv_nsec;
}

void TDisposals::Put(std::shared_ptr<void> remains) {
  // Workers busy preparing free nothing: past a few messages' worth the
  // caller frees its own, so memory stays bounded.
  constexpr size_t kMaxWaiting = 8;
  std::unique_lock g(FLock);
  if (!FWake || FRemains.size() >= kMaxWaiting) return;  // freed with remains, here
  FRemains.push_back(std::move(remains));
  FCount.fetch_add(1, std::memory_order_relaxed);
  // A worker that just found nothing to do may miss this; it frees them with the next item's wake.
  FWake();
}

bool TDisposals::FreeOne() {
  std::shared_ptr<void> remains;
  {
    std::lock_guard g(FLock);
    if (FRemains.empty()) return false;
    remains = std::move(FRemains.back());
    FRemains.pop_back();
    FCount.fetch_sub(1, std::memory_order_relaxed);
  }
  return true;  // remains freed here, outside the lock
}

void TDisposals::Open(std::function<void()> wake) {
  std::lock_guard g(FLock);
  FWake = std::move(wake);
}

void TDisposals::Close() {
  std::vector<std::shared_ptr<void>> left;
  std::lock_guard g(FLock);
  FWake = nullptr;
  left.swap(FRemains);
  FCount.store(0, std::memory_order_relaxed);
}

}  // namespace twkmime
