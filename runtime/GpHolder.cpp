/*
 * Makes, counts and ends the holders: Create builds one in a process-heap block, and the last
 * Release runs dispose, destructor and free in that order.
 */
#include "runtime/GpHolder.h"

#include <new>

#include "runtime/Fatal.h"

namespace quelvo {
namespace {
std::atomic<long> g_live{0};
}

GpHolder::GpHolder(DisposeFn dispose) noexcept : dispose_(dispose ? dispose : &DefaultDispose) {
  g_live.fetch_add(1, std::memory_order_relaxed);
}

GpHolder::~GpHolder() { g_live.fetch_sub(1, std::memory_order_relaxed); }

GpHolder* GpHolder::Create(DisposeFn dispose) {
  void* block = runtime::HeapAllocOrDie(sizeof(GpHolder));
  return new (block) GpHolder(dispose);
}

void GpHolder::Release() noexcept {
  // Acquire-release ordering lets the last owner see the other owners' writes before disposing.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  dispose_(*this);
  this->~GpHolder();
  runtime::HeapFreeBlock(this);
}

void GpHolder::DefaultDispose(GpHolder& holder) noexcept {
  // These cells must hold process-heap blocks or 0 when this step runs.
  runtime::HeapFreeBlock(reinterpret_cast<void*>(holder.cells_[8]));
  runtime::HeapFreeBlock(reinterpret_cast<void*>(holder.cells_[9]));
  for (Cell& c : holder.cells_) c = 0;
}

long GpHolder::LiveCount() noexcept { return g_live.load(std::memory_order_relaxed); }

}  // namespace quelvo
