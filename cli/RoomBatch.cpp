#include "cli/RoomBatch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quelvo::cli {

void ResolveInOrder(const std::vector<app::RoomRef>& rooms, int jobs,
                    const std::function<app::RoomResult(const app::RoomRef&)>& resolve,
                    const std::function<void(std::size_t index, const app::RoomResult&)>& deliver) {
  const std::size_t n = rooms.size();
  auto oneAfterAnother = [&] {
    for (std::size_t i = 0; i < n; ++i) deliver(i, resolve(rooms[i]));
  };
  // One room needs no worker: it is resolved here, as a single resolve always was.
  if (n == 1 || jobs <= 1) return oneAfterAnother();
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::optional<app::RoomResult>> slots(n);
  std::size_t next = 0;  // the next room a worker takes

  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == n) return;
        i = next++;
      }
      app::RoomResult r = resolve(rooms[i]);
      std::lock_guard<std::mutex> lock(mutex);
      slots[i] = std::move(r);
      done.notify_one();
    }
  };
  std::vector<std::thread> workers;
  const std::size_t count = std::min<std::size_t>(n, static_cast<std::size_t>(jobs));
  workers.reserve(count);
  // A system out of threads gets fewer workers, and with none the rooms are resolved here.
  try {
    for (std::size_t w = 0; w < count; ++w) workers.emplace_back(work);
  } catch (const std::system_error&) {
  }
  if (workers.empty()) return oneAfterAnother();

  for (std::size_t i = 0; i < n; ++i) {
    app::RoomResult r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      done.wait(lock, [&] { return slots[i].has_value(); });
      r = std::move(*slots[i]);
      slots[i].reset();  // a delivered result is not kept
    }
    deliver(i, r);
  }
  for (std::thread& t : workers) t.join();
}

}  // namespace quelvo::cli
