/*
 * Keeps an accelerator table in slot 0 of a counted holder, whose dispose callback destroys it.
 * Both ways of loading end in Store, which frees the previous table and counts the new one, so the
 * live count follows the tables held.
 */
#include "ui/qvAccelerators.h"

#include <atomic>
#include <vector>

namespace quelvo {
namespace {

std::atomic<long> g_liveTables{0};

void FreeTable(GpHolder& holder) noexcept {
  if (auto table = reinterpret_cast<HACCEL>(holder[0])) {
    // Emptied first, so a second call finds 0 and neither destroys the table nor lowers the count
    // twice.
    holder[0] = 0;
    DestroyAcceleratorTable(table);
    g_liveTables.fetch_sub(1, std::memory_order_relaxed);
  }
}

void DisposeTable(GpHolder& holder) noexcept {
  FreeTable(holder);
  GpHolder::DefaultDispose(holder);
}

}  // namespace

qvAccelerators::qvAccelerators() : holder_(HolderRef::Adopt(GpHolder::Create(&DisposeTable))) {}

void qvAccelerators::Store(HACCEL table) noexcept {
  FreeTable(*holder_);
  if (!table) return;
  (*holder_)[0] = reinterpret_cast<GpHolder::Cell>(table);
  g_liveTables.fetch_add(1, std::memory_order_relaxed);
}

bool qvAccelerators::Create(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return false;
  HACCEL table = CreateAcceleratorTableW(const_cast<ACCEL*>(entries), count);
  if (!table) return false;
  // Reached only once the new table exists; a failed creation leaves the old one in use.
  Store(table);
  return true;
}

bool qvAccelerators::LoadResource(LPCWSTR nameOrId, HINSTANCE module) {
  HACCEL table = LoadAcceleratorsW(module ? module : GetModuleHandleW(nullptr), nameOrId);
  if (!table) return false;
  // A loaded table is freed with the module; a private copy keeps one way of freeing.
  int count = CopyAcceleratorTableW(table, nullptr, 0);
  // With a null buffer the call answers the number of entries: for 3 it returns 3, and the vector
  // is sized to match.
  if (count <= 0) return false;
  std::vector<ACCEL> entries(static_cast<std::size_t>(count));
  CopyAcceleratorTableW(table, entries.data(), count);
  return Create(entries.data(), count);
}

HACCEL qvAccelerators::GetHandle() const noexcept { return reinterpret_cast<HACCEL>(holder_->Handle()); }

long qvAccelerators::LiveCount() noexcept { return g_liveTables.load(std::memory_order_relaxed); }

}  // namespace quelvo
