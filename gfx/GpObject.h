#pragma once
// The base of every GDI+ wrapper and of the icon wrapper: one counted reference to a
// shared GpHolder whose cell 0 is the native object. Copies share the holder; the last
// release runs the class's dispose step, which frees the native object once.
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
}  // namespace gfx_detail

}  // namespace quelvo
