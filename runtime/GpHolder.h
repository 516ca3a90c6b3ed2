#pragma once
// The shared, reference-counted holder behind every GDI+ wrapper, the icon wrapper and
// WideText: one per native object, copies of a wrapper share it, and the last release
// runs the class's dispose step exactly once.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/IntrusiveRef.h"

namespace quelvo {

class GpHolder {
 public:
  static constexpr int kCellCount = 16;
  using Cell = std::uintptr_t;
  using DisposeFn = void (*)(GpHolder&) noexcept;

  // A new holder with one reference, zero-filled cells and the default dispose step.
  static GpHolder* Create(DisposeFn dispose = &DefaultDispose);

  // Does nothing and answers 1, as the holder's query entry always has.
  static constexpr int Query() noexcept { return 1; }
  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one disposes the native object and frees the holder.
  void Release() noexcept;
  long RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

  Cell& operator[](int index) noexcept { return cells_[index]; }
  Cell operator[](int index) const noexcept { return cells_[index]; }
  Cell Handle() const noexcept { return cells_[0]; }

  void SetDispose(DisposeFn dispose) noexcept { dispose_ = dispose ? dispose : &DefaultDispose; }
  DisposeFn Dispose() const noexcept { return dispose_; }

  // Frees the process-heap blocks held in cells 8 and 9 and clears every cell.
  static void DefaultDispose(GpHolder& holder) noexcept;

  // Holders alive in the process (for leak checks in tests).
  static long LiveCount() noexcept;

  GpHolder(const GpHolder&) = delete;
  GpHolder& operator=(const GpHolder&) = delete;

 private:
  explicit GpHolder(DisposeFn dispose) noexcept;
  ~GpHolder();

  std::atomic<long> refs_{1};
  Cell cells_[kCellCount]{};
  DisposeFn dispose_;
};

// An owning handle to a holder: copying adds a reference, destruction releases one.
using HolderRef = IntrusiveRef<GpHolder>;

}  // namespace quelvo
