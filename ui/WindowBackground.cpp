/*
 * Keeps a window's background settings as properties of its record and gathers them into a
 * BackgroundSource when the window is erased. The setters store a value and invalidate the window,
 * so the change shows up through a later Paint, not at once. The image property holds its own
 * counted reference, which SetImage swaps and Release drops, so raw writes to that property would
 * upset the count.
 */
#include "ui/WindowBackground.h"

#include "ui/PropNames.h"

namespace quelvo::background {
namespace {

constexpr PropName kBackImage{"pBackImage"};
constexpr PropName kBackColor{"BackColor"};
constexpr PropName kPlacement{"ShowImageType"};

GpHolder* StoredImage(const WindowRecord* record) {
  return record ? reinterpret_cast<GpHolder*>(record->Get(kBackImage)) : nullptr;
}

// 0x00BBGGRR from the stored 0xAARRGGBB.
COLORREF ToColorRef(Argb argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

void InvalidateWindow(WindowRecord* record) {
  // TRUE asks for the background to be erased with the next paint; without it the new setting
  // might not be drawn.
  if (HWND window = record->Window(); IsWindow(window)) InvalidateRect(window, nullptr, TRUE);
}

}  // namespace

bool Paint(WindowRecord* record, HWND window, HDC dc) {
  if (!record) return false;
  BackgroundSource source;
  // Presence is passed separately from the values read below, since a stored colour of 0 is a
  // setting too.
  source.hasImage = record->Has(kBackImage);
  source.hasColor = record->Has(kBackColor);
  source.image = StoredImage(record);
  source.color = static_cast<Argb>(record->Get(kBackColor));
  source.placement = static_cast<int>(record->Get(kPlacement));
  return PaintWindowBackground(source, window, dc);
}

bool Paint(const qvWindowBase& window, HWND handle, HDC dc) { return Paint(window.Record(), handle, dc); }

bool SetImage(qvWindowBase& window, const GpImage& image) {
  WindowRecord* record = window.Record();
  if (!record) return false;
  GpHolder* fresh = image.GetHandle() ? image.GetHolder() : nullptr;
  // The new reference is taken before the old one is dropped. When the same image is set again, a
  // count of 2 goes to 3 and back to 2; the other order could free the holder in between.
  if (fresh) fresh->AddRef();
  GpHolder* old = StoredImage(record);
  record->Set(kBackImage, reinterpret_cast<std::intptr_t>(fresh));
  if (old) old->Release();
  InvalidateWindow(record);
  return true;
}

GpImage GetImage(const qvWindowBase& window) {
  GpImage image;
  if (GpHolder* stored = StoredImage(window.Record())) image.AttachHolder(stored);
  return image;
}

bool SetImageBytes(qvWindowBase& window, const Bytes& bytes) {
  GpImage image;
  if (!image.LoadFromMemory(bytes)) return false;
  // The local image goes away on return; the reference SetImage adds keeps the decoded picture
  // alive.
  return SetImage(window, image);
}

Bytes GetImageBytes(const qvWindowBase& window) {
  GpImage image = GetImage(window);
  if (!image.GetHandle()) return {};
  Bytes bytes = image.SaveToMemory();
  // A bitmap made in memory has no encoder of its own format: PNG keeps every pixel.
  return bytes.empty() ? image.SaveToMemory(gpformat::kPng) : bytes;
}

int Placement(qvWindowBase& window, std::optional<int> placement) {
  WindowRecord* record = window.Record();
  if (!record) return 0;
  const int old = static_cast<int>(record->Get(kPlacement));
  if (!placement) return old;
  record->Set(kPlacement, *placement);
  InvalidateWindow(record);
  return old;
}

COLORREF Color(qvWindowBase& window, std::optional<COLORREF> color) {
  WindowRecord* record = window.Record();
  if (!record) return 0;
  // The alpha byte is dropped and red and blue change places: a stored 0xFF112233 is answered as
  // 0x00332211.
  const COLORREF old = ToColorRef(static_cast<Argb>(record->Get(kBackColor)));
  if (!color) return old;
  record->Set(kBackColor, static_cast<std::intptr_t>(ToArgb(*color)));
  InvalidateWindow(record);
  return old;
}

void Release(WindowRecord* record) {
  if (!record) return;
  GpHolder* old = StoredImage(record);
  if (!old) return;
  record->Set(kBackImage, 0);
  old->Release();
}

}  // namespace quelvo::background
