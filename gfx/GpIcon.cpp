/*
 * Loads icons and cursors from bytes, files, images and modules, and turns them into bitmaps or
 * draws them. Loaders free the present handle, obtain a new one and pass it to Store, so a failed
 * load leaves no old icon behind. Queries ask the system afresh through OwnedIconInfo, which also
 * owns the bitmaps each query creates. For an alpha bitmap the icon is drawn into a DIB, its
 * colours are made straight, and the pixels are copied into a GDI+ bitmap.
 */
#include "gfx/GpIcon.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/GpBitmap.h"
#include "gfx/GpImage.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

namespace gfx_detail {

// GetIconInfo creates new bitmaps that the caller must delete, so both go to owners at once. The
// colour bitmap is null for a monochrome icon, so callers must check it.
bool OwnedIconInfo::Read(HICON icon) noexcept {
  if (!icon || !GetIconInfo(icon, &info)) return false;
  color.reset(info.hbmColor);
  mask.reset(info.hbmMask);
  return true;
}

bool IconMaskSize(HICON icon, GpSizeI& size) {
  OwnedIconInfo ii;
  BITMAP bm{};
  // Measures the mask because an icon without a colour bitmap still has one. On failure size is
  // left untouched.
  if (!ii.Read(icon) || !ii.mask || GetObjectW(ii.mask.get(), sizeof(bm), &bm) != sizeof(bm)) return false;
  size = {bm.bmWidth, bm.bmHeight};
  return true;
}

void DestroyIconOrCursor(HICON icon) noexcept {
  if (!icon) return;
  // The kind is found inside a lambda so that the queried bitmaps are freed before the handle is
  // destroyed. A handle that cannot be read is treated as an icon.
  const bool cursor = [icon] {
    OwnedIconInfo ii;
    return ii.Read(icon) && !ii.info.fIcon;
  }();
  if (cursor)
    DestroyCursor(icon);
  else
    DestroyIcon(icon);
}

// The caller owns the DIB. The address written to bits points into it and is valid only while the
// DIB exists.
HBITMAP IconToDib(HICON icon, int width, int height, void** bits) {
  if (!icon || width <= 0 || height <= 0) return nullptr;
  BITMAPINFO bi = Dib32Info(width, height);
  WindowDc screen;
  UniqueMemoryDc mem(CreateCompatibleDC(screen.get()));
  void* p = nullptr;
  UniqueHbitmap dib(mem ? CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &p, nullptr, 0) : nullptr);
  if (!dib) return nullptr;
  {
    // The inner block ends the selection before the DIB is handed out, since a bitmap can be
    // selected into only one DC at a time.
    SelectGuard selected(mem.get(), dib.get());
    if (!DrawIconEx(mem.get(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL)) return nullptr;
  }
  // GDI may batch its drawing, so the pixels must not be read through the pointer before this
  // flush.
  GdiFlush();
  if (bits) *bits = p;
  return dib.release();
}

namespace {
// The icon's own colour bitmap as 32-bit bottom-up pixels, when it has the size and an
// alpha channel (some alpha byte not 0); empty otherwise.
std::vector<std::uint32_t> StraightColours(HICON icon, int width, int height) {
  OwnedIconInfo ii;
  BITMAP bm{};
  // The size must match exactly because Unpremultiply pairs the two pixel arrays index by index.
  if (!ii.Read(icon) || !ii.color || GetObjectW(ii.color.get(), sizeof(bm), &bm) != sizeof(bm) ||
      bm.bmWidth != width || bm.bmHeight != height || bm.bmBitsPixel != 32)
    return {};
  std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height);
  // The same header layout as in IconToDib gives both arrays the same row order.
  BITMAPINFO bi = Dib32Info(width, height);
  WindowDc screen;
  if (GetDIBits(screen.get(), ii.color.get(), 0, height, pixels.data(), &bi, DIB_RGB_COLORS) != height) return {};
  // A 32-bit bitmap may leave its top byte unused; if it is 0 everywhere there is no alpha
  // channel, and the empty result sends the caller to the division instead.
  const bool hasAlpha = std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
  return hasAlpha ? pixels : std::vector<std::uint32_t>{};
}

// Straight colours for drawn, premultiplied pixels: exact from the icon's own colour bitmap
// where the icon was drawn at its size; otherwise divided back by the alpha (a pixel of
// alpha a keeps about 255 / a steps of precision).
void Unpremultiply(HICON icon, std::uint32_t* pixels, int width, int height) {
  const size_t count = static_cast<size_t>(width) * height;
  const std::vector<std::uint32_t> own = StraightColours(icon, width, height);
  for (size_t i = 0; i < count; ++i) {
    const std::uint32_t p = pixels[i], a = p >> 24;
    // Also keeps the division below from dividing by 0.
    if (a == 0) continue;
    if (!own.empty()) {
      // The alpha stays as drawn; only the colour comes from the icon.
      pixels[i] = (p & 0xFF000000) | (own[i] & 0x00FFFFFF);
      continue;
    }
    if (a == 255) continue;
    std::uint32_t out = p & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
      const std::uint32_t c = (p >> shift) & 0xFF;
      // Adding a / 2 rounds to nearest: alpha 128 and colour 64 give (16320 + 64) / 128 = 128. The
      // limit catches a colour above its alpha: 101 at alpha 100 would give 258, which would spill
      // into the next channel.
      out |= std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) << shift;
    }
    pixels[i] = out;
  }
}
}  // namespace

gdip::GpBitmap* IconToArgbBitmap(HICON icon, int width, int height) {
  void* bits = nullptr;
  UniqueHbitmap dib(IconToDib(icon, width, height, &bits));
  if (!dib) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  Unpremultiply(icon, pixels, width, height);
  // Copies into a new bitmap that the caller owns, so the DIB can be freed on return.
  return BitmapFromBottomUp(reinterpret_cast<const std::uint8_t*>(pixels), width, height);
}

void FreeIconCell(GpHolder& holder) noexcept {
  if (HICON icon = reinterpret_cast<HICON>(holder[0])) {
    // Cleared first, so the cell never holds a destroyed handle.
    holder[0] = 0;
    DestroyIconOrCursor(icon);
    NoteNativeFreed();
  }
}

}  // namespace gfx_detail

namespace {

// Both readers take the low byte first and check no bounds; callers must have made sure the bytes
// exist. 0x34, 0x12 reads as 0x1234.
std::uint16_t Read16(const Bytes& d, size_t at) { return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)); }
std::uint32_t Read32(const Bytes& d, size_t at) {
  // The top byte is widened to unsigned before the shift, because a value such as 0x80 moved up by
  // 24 does not fit a signed int.
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
// A DIB image inside an icon file must hold all the bytes its header promises: the
// header, the colour table, the colour bits and the mask (height counts both halves).
// PNG images are bounded by their byte size alone.
bool ImageFitsItsBytes(const Bytes& image) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (image.size() >= 8 && std::memcmp(image.data(), kPng, 8) == 0) return true;
  if (image.size() < 40) return false;
  const std::uint32_t headerSize = Read32(image, 0);
  const std::int32_t width = static_cast<std::int32_t>(Read32(image, 4));
  const std::int32_t height = static_cast<std::int32_t>(Read32(image, 8));
  const std::uint16_t bits = Read16(image, 14);
  const std::uint32_t used = Read32(image, 32);
  // Height may be negative, which marks rows stored top-down. The limits also keep the products
  // below far within 64 bits.
  if (headerSize < 40 || headerSize > image.size() || width <= 0 || width > 4096 || height == 0 ||
      height > 8192 || height < -8192)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const long long rows = height < 0 ? -static_cast<long long>(height) : height;
  // A count of 0 means the full table, so 8 bits per pixel take 256 entries of 4 bytes. Above 8
  // bits no table is counted.
  const long long colours = bits <= 8 ? (used ? used : (1u << bits)) : 0;
  if (colours > 256) return false;
  // Rows are padded to 4 bytes. A 32 x 32 image at 32 bits has height 64, so 32 rows of 128 colour
  // bytes and 4 mask bytes; with a 40-byte header that needs 40 + 4096 + 128 = 4264 bytes.
  const long long xorRow = (static_cast<long long>(width) * bits + 31) / 32 * 4;
  const long long andRow = (static_cast<long long>(width) + 31) / 32 * 4;
  // A height of 1 still counts as one row rather than none.
  const long long half = rows / 2 > 0 ? rows / 2 : rows;
  const long long need = headerSize + colours * 4 + xorRow * half + andRow * half;
  return need <= static_cast<long long>(image.size());
}
}  // namespace

// Accepts null, so loaders can pass on a system call's result unchecked.
bool GpIcon::Store(HICON icon) noexcept {
  StoreNative(icon);
  return icon != nullptr;
}

bool GpIcon::LoadFromFileData(const Bytes& data, int index, int width, int height) {
  FreeNative();
  // Every offset and size of the directory is checked against the bytes before use.
  if (index < 0 || data.size() < 6) return false;
  const std::uint16_t type = Read16(data, 2);
  const std::uint16_t count = Read16(data, 4);
  if (index >= count) return false;
  // A directory with more entries than the bytes hold is corrupt as a whole.
  if (6 + 16 * static_cast<size_t>(count) > data.size()) return false;
  // Entries of 16 bytes follow a 6-byte header: index 2 starts at 38, with its size at 46 and its
  // offset at 50.
  const size_t entry = 6 + 16 * static_cast<size_t>(index);
  const std::uint32_t size = Read32(data, entry + 8);
  const std::uint32_t offset = Read32(data, entry + 12);
  // Subtracting avoids a sum that could wrap: in 32 bits, offset 90 plus size 0xFFFFFFFF would be
  // 89 and seem to fit 100 bytes. The offset is tested first so that the subtraction cannot wrap
  // either.
  if (size == 0 || offset > data.size() || size > data.size() - offset) return false;
  // The image bytes are handed over in a copy of their own, so the system reads nothing
  // beyond what the directory promised.
  Bytes image(data.begin() + offset, data.begin() + offset + size);
  if (!ImageFitsItsBytes(image)) return false;
  // A desired size of 0 means the system's default icon size, not the image's own.
  const UINT flags = LR_DEFAULTCOLOR | (width == 0 || height == 0 ? LR_DEFAULTSIZE : 0);
  HICON icon = CreateIconFromResourceEx(image.data(), size, type != 0, 0x00030000, width, height, flags);
  return Store(icon);
}

bool GpIcon::LoadFromFile(WideView fileName, bool cursor, int width, int height) {
  FreeNative();
  std::wstring name = WideZ(fileName);
  // No LR_DEFAULTSIZE here, so a size of 0 means the image's own size, unlike in LoadFromFileData.
  HANDLE h = LoadImageW(nullptr, name.c_str(), cursor ? IMAGE_CURSOR : IMAGE_ICON, width, height, LR_LOADFROMFILE);
  return Store(static_cast<HICON>(h));
}

bool GpIcon::LoadFromFile(TextView fileName, bool cursor, int width, int height) {
  // Must outlive the call, since the view only refers to its characters.
  std::u16string w = AnsiToWide(fileName);
  return LoadFromFile(WideView(w), cursor, width, height);
}

bool GpIcon::FromImage(const GpImage& image) {
  FreeNative();
  return Store(image.CreateHICON());
}

bool GpIcon::LoadShared(HINSTANCE module, LPCWSTR id, bool cursor) {
  FreeNative();
  return Store(cursor ? LoadCursorW(module, id) : LoadIconW(module, id));
}

bool GpIcon::LoadSystemCursor(LPCWSTR id) { return LoadShared(nullptr, id, true); }
// A null name yields the module of the process's executable, so resources in a DLL are not found
// this way.
bool GpIcon::LoadCursorResource(LPCWSTR nameOrId) { return LoadShared(GetModuleHandleW(nullptr), nameOrId, true); }
bool GpIcon::LoadSystemIcon(LPCWSTR id) { return LoadShared(nullptr, id, false); }
bool GpIcon::LoadIconResource(LPCWSTR nameOrId) { return LoadShared(GetModuleHandleW(nullptr), nameOrId, false); }

GpIcon GpIcon::Clone() const {
  GpIcon copy;
  if (HICON h = Copy()) copy.SetHandle(h);
  return copy;
}

// A new handle that the caller must destroy; null when there is no icon.
HICON GpIcon::Copy() const { return GetHandle() ? CopyIcon(GetHandle()) : nullptr; }

int GpIcon::GetWidth() const {
  GpSizeI s;
  return gfx_detail::IconMaskSize(GetHandle(), s) ? s.width : 0;
}

int GpIcon::GetHeight() const {
  GpSizeI s;
  return gfx_detail::IconMaskSize(GetHandle(), s) ? s.height : 0;
}

// For an icon the system reports the centre as its hotspot. An empty object gives (0, 0).
GpPointI GpIcon::GetHotspot() const {
  gfx_detail::OwnedIconInfo ii;
  if (!ii.Read(GetHandle())) return {};
  return {static_cast<std::int32_t>(ii.info.xHotspot), static_cast<std::int32_t>(ii.info.yHotspot)};
}

// False for a cursor and for an empty object alike, so false alone does not mean a cursor.
bool GpIcon::IsIcon() const {
  gfx_detail::OwnedIconInfo ii;
  return ii.Read(GetHandle()) && ii.info.fIcon != FALSE;
}

HBITMAP GpIcon::ToHBITMAP(std::optional<GpSizeI> size, GpSizeI* usedSize) const {
  GpSizeI s;
  // Runs even when a size is given, and so also rejects an empty or unreadable handle.
  if (!gfx_detail::IconMaskSize(GetHandle(), s)) return nullptr;
  if (size) s = *size;
  // Written before drawing, so it is set even if the conversion then fails.
  if (usedSize) *usedSize = s;
  return gfx_detail::IconToDib(GetHandle(), s.width, s.height, nullptr);
}

GpBitmap GpIcon::ToBitmap(std::optional<GpSizeI> size, GpSizeI* usedSize) const {
  GpBitmap result;
  GpSizeI s;
  if (!gfx_detail::IconMaskSize(GetHandle(), s)) return result;
  if (size) s = *size;
  if (usedSize) *usedSize = s;
  // Multiplied in 64 bits, since 65536 x 65536 would overflow an int. At 4 bytes each, 0x1FFFFFFF
  // pixels come to 0x7FFFFFFC bytes, just under 2 GiB.
  if (s.width <= 0 || s.height <= 0 || static_cast<long long>(s.width) * s.height > 0x1FFFFFFF) return result;
  result.SetHandle(gfx_detail::IconToArgbBitmap(GetHandle(), s.width, s.height));
  return result;
}

bool GpIcon::Draw(HDC dc, int x, int y, int width, int height, UINT flags) const {
  return GetHandle() && DrawIconEx(dc, x, y, GetHandle(), width, height, 0, nullptr, flags) != FALSE;
}

}  // namespace quelvo
