#pragma once
// The base of every GDI+ wrapper and of the icon wrapper: one counted reference to a
// shared GpHolder whose cell 0 is the native object. Copies share the holder; the last
// release runs the class's dispose step, which frees the native object once.
// GpHandle<T, Free> gives a wrapper of one native type its whole lifetime (construction
// with its dispose step, free, set, get and the create and clone steps); a wrapper class
// adds only its own operations.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/GpHolder.h"
#include "text/Text.h"

namespace quelvo {

namespace gdip = Gdiplus;

using Argb = std::uint32_t;  // 0xAARRGGBB
using WideView = std::u16string_view;
using Wide = std::u16string;

struct GpPointF { float x = 0, y = 0; };
struct GpPointI { std::int32_t x = 0, y = 0; };
struct GpRectF { float x = 0, y = 0, width = 0, height = 0; };
struct GpRectI { std::int32_t x = 0, y = 0, width = 0, height = 0; };
struct GpSizeF { float width = 0, height = 0; };
struct GpSizeI { std::int32_t width = 0, height = 0; };
struct GpEdges { std::int32_t left = 0, top = 0, right = 0, bottom = 0; };
struct GpColorMapEntry { Argb oldColor = 0, newColor = 0; };

// A Windows colour 0x00BBGGRR as a GDI+ colour with the given alpha.
constexpr Argb ToArgb(std::uint32_t colorRef, std::uint8_t alpha = 255) {
  return (Argb(alpha) << 24) | ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

class GpObject {
 public:
  GpObject();
  virtual ~GpObject() = default;
  GpObject(const GpObject&) = default;
  GpObject& operator=(const GpObject&) = default;

  // The holder as a plain value (may be stored elsewhere and given to AttachHolder later);
  // takes no reference.
  GpHolder* GetHolder() const noexcept { return holder_.get(); }
  // Shares the given holder instead of this wrapper's own; false (nothing changed) for 0.
  bool AttachHolder(GpHolder* holder) noexcept;
  GpHolder::Cell* GetCells() noexcept;
  GpHolder::Cell GetCell(int index) const noexcept;
  GpHolder::Cell* GetCellAddress(int index) noexcept;
  void SetCell(GpHolder::Cell value, int index) noexcept;

  // Cell 0 as a pointer: what drawing operations take from pens, brushes and formats.
  void* NativeHandle() const noexcept { return reinterpret_cast<void*>(GetCell(0)); }

  // Native objects that wrappers of this library hold right now (stored and not yet
  // freed); for leak checks.
  static long LiveNativeCount() noexcept;

 protected:
  explicit GpObject(GpHolder::DisposeFn dispose);
  // Stores a new native object into cell 0 (the previous one must be freed already).
  void StoreNative(void* handle) noexcept;
  // Clears cell 0 and answers what was there, for the class's free step.
  void* TakeNative() noexcept;

  HolderRef holder_;
};

namespace gfx_detail {
// Bookkeeping for LiveNativeCount, used by the dispose steps.
void NoteNativeStored() noexcept;
void NoteNativeFreed() noexcept;
// A zero-terminated UTF-16 copy of a GBK text or of a wide text.
std::wstring WideZ(TextView text);
std::wstring WideZ(WideView text);
inline bool Ok(gdip::GpStatus status) { return status == gdip::Ok; }
template <class T>
T* Native(const GpObject& object) {
  return reinterpret_cast<T*>(object.GetCell(0));
}
// The free step of a class whose native object is deleted by one GDI+ call.
template <class T, gdip::GpStatus(WINGDIPAPI* Delete)(T*)>
void FreeCell(GpHolder& holder) noexcept {
  if (T* native = reinterpret_cast<T*>(holder[0])) {
    holder[0] = 0;
    Delete(native);
    NoteNativeFreed();
  }
}
// The dispose step: the class's free step, then the default one.
template <void (*Free)(GpHolder&) noexcept>
void DisposeWith(GpHolder& holder) noexcept {
  Free(holder);
  GpHolder::DefaultDispose(holder);
}
template <class T>
T* Native(const GpObject* object) {
  return object ? reinterpret_cast<T*>(object->GetCell(0)) : nullptr;
}
// Points and rectangles as the flat API takes them; Data answers null for no points.
std::vector<gdip::PointF> ToNative(const std::vector<GpPointF>& points);
inline gdip::RectF ToNative(const GpRectF& r) { return gdip::RectF(r.x, r.y, r.width, r.height); }
inline const gdip::PointF* Data(const std::vector<gdip::PointF>& n) { return n.empty() ? nullptr : n.data(); }
inline INT Count(const std::vector<gdip::PointF>& n) { return static_cast<INT>(n.size()); }
}  // namespace gfx_detail

// The lifetime of a wrapper whose cell 0 holds a T*: Free(holder) frees that object (and
// clears what else the class keeps in cells), and runs again, before the default dispose
// step, when the last copy goes. Shaped like a unique handle over the shared holder:
// GetHandle is get(), SetHandle is reset(p), ResetWith fills a fresh slot from a creator.
template <class T, void (*Free)(GpHolder&) noexcept>
class GpHandle : public GpObject {
 public:
  using NativeType = T;

  GpHandle() : GpObject(&gfx_detail::DisposeWith<Free>) {}

  T* GetHandle() const noexcept { return gfx_detail::Native<T>(*this); }
  // Frees the native object now; every copy sharing the holder sees the wrapper empty.
  // Virtual so that a class keeping more than cell 0 (an off-screen buffer) frees all of
  // it through SetHandle, ResetWith and a base reference alike.
  virtual void FreeNative() noexcept { Free(*holder_); }
  // Frees the present native object and owns the given one (null leaves it empty).
  void SetHandle(T* native) noexcept {
    FreeNative();
    StoreNative(native);
  }
  // Frees the present native object, then calls create(&made) with a null Made* slot and
  // keeps what it made when it answered Ok (the wrapper stays empty otherwise); true
  // exactly then. Made is what the creator fills in when it is not T itself (a bitmap for
  // an image, a solid fill for a brush).
  template <class Made = T, class Create>
  bool ResetWith(Create create) {
    FreeNative();
    Made* made = nullptr;
    const bool ok = gfx_detail::Ok(create(&made));
    StoreNative(ok ? static_cast<T*>(made) : nullptr);
    return ok;
  }

 protected:
  explicit GpHandle(GpHolder::DisposeFn dispose) : GpObject(dispose) {}
  // A new Self holding clone(GetHandle(), &made); empty when this wrapper is empty or the
  // call fails.
  template <class Self, class Made = T, class Clone>
  Self CloneWith(Clone clone) const {
    Self copy;
    if (T* native = GetHandle()) copy.template ResetWith<Made>([&](Made** made) { return clone(native, made); });
    return copy;
  }
};

// A wrapper whose native object one GDI+ call deletes.
template <class T, gdip::GpStatus(WINGDIPAPI* Delete)(T*)>
using GpDeletedBy = GpHandle<T, &gfx_detail::FreeCell<T, Delete>>;

}  // namespace quelvo
