/*
 * Manages the shared holder behind the wrappers and counts the native objects kept in it.
 * StoreNative puts a handle into cell 0 and counts it up; FreeCell clears the cell and counts it
 * down, so a count still above zero after the wrappers are gone points to a leak. The text and
 * point conversions used by the wrappers are here too.
 */
#include "gfx/GpObject.h"

#include <atomic>

#include "text/Encoding.h"

namespace quelvo {
namespace {
std::atomic<long> g_natives{0};
}

namespace gfx_detail {
// Relaxed order is enough because the count guards no other data.
void NoteNativeStored() noexcept { g_natives.fetch_add(1, std::memory_order_relaxed); }
void NoteNativeFreed() noexcept { g_natives.fetch_sub(1, std::memory_order_relaxed); }

std::wstring WideZ(TextView text) {
  std::u16string w = AnsiToWide(text);
  return std::wstring(w.begin(), w.end());
}
std::vector<gdip::PointF> ToNative(const std::vector<GpPointF>& points) {
  std::vector<gdip::PointF> n(points.size());
  for (size_t i = 0; i < points.size(); ++i) n[i] = gdip::PointF(points[i].x, points[i].y);
  return n;
}

std::wstring WideZ(WideView text) {
  // Everything up to the first zero unit, as GDI+ and USER32 will read it.
  std::wstring w;
  w.reserve(text.size());
  for (char16_t c : text) {
    if (c == 0) break;
    w.push_back(static_cast<wchar_t>(c));
  }
  return w;
}
}  // namespace gfx_detail

GpObject::GpObject() : GpObject(&GpHolder::DefaultDispose) {}

GpObject::GpObject(GpHolder::DisposeFn dispose) : holder_(HolderRef::Adopt(GpHolder::Create(dispose))) {}

// The assignment drops the reference to the former holder; if it was the last one, that holder's
// native object is freed here.
bool GpObject::AttachHolder(GpHolder* holder) noexcept {
  if (!holder_ || !holder) return false;
  holder_ = HolderRef::Share(holder);
  return true;
}

GpHolder::Cell* GpObject::GetCells() noexcept { return holder_ ? &(*holder_)[0] : nullptr; }

GpHolder::Cell GpObject::GetCell(int index) const noexcept {
  if (!holder_ || index < 0 || index >= GpHolder::kCellCount) return 0;
  return (*holder_)[index];
}

GpHolder::Cell* GpObject::GetCellAddress(int index) noexcept {
  if (!holder_ || index < 0 || index >= GpHolder::kCellCount) return nullptr;
  return &(*holder_)[index];
}

void GpObject::SetCell(GpHolder::Cell value, int index) noexcept {
  if (!holder_ || index < 0 || index >= GpHolder::kCellCount) return;
  (*holder_)[index] = value;
}

long GpObject::LiveNativeCount() noexcept { return g_natives.load(std::memory_order_relaxed); }

void GpObject::StoreNative(void* handle) noexcept {
  if (!holder_) return;
  (*holder_)[0] = reinterpret_cast<GpHolder::Cell>(handle);
  if (handle) gfx_detail::NoteNativeStored();
}

// The live count is left as it is, so whoever frees the returned handle must also call
// NoteNativeFreed.
void* GpObject::TakeNative() noexcept {
  if (!holder_) return nullptr;
  void* h = reinterpret_cast<void*>((*holder_)[0]);
  (*holder_)[0] = 0;
  return h;
}

}  // namespace quelvo
