/*
 * Implements the GDI+ image wrapper together with the helpers that move pixels and bytes between
 * GDI+, global-memory streams, icons and device contexts. Loading from memory copies the caller's
 * bytes into a stream, which is then kept in cell 1 beside the image in cell 0, so both must be
 * freed together and in a fixed order. Saving runs the other way: a format GUID text is matched to
 * an encoder, which writes into a fresh stream whose content is copied out. Both blits go through
 * a temporary HBITMAP selected into a memory DC.
 */
#include "gfx/GpImage.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

namespace gfx_detail {

// Each cell is zeroed before its object is let go, so running this again, as happens when
// FreeNative is followed by the holder's dispose step, finds nothing to free. Only the image
// enters the live count; the stream does not.
void FreeImageCells(GpHolder& holder) noexcept {
  if (auto* image = reinterpret_cast<gdip::GpImage*>(holder[0])) {
    holder[0] = 0;
    GdipDisposeImage(image);
    NoteNativeFreed();
  }
  // The image reads from the stream until it is disposed, so the stream goes after it.
  if (auto* stream = reinterpret_cast<IStream*>(holder[1])) {
    holder[1] = 0;
    stream->Release();
  }
}

BITMAPINFO Dib32Info(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return info;
}

// Made from the locked straight pixels rather than by GdipCreateHICONFromBitmap: Wine's
// GDI+ puts premultiplied colours into the icon, which DrawIconEx then premultiplies
// again, so every image -> icon -> image trip darkened what was semi-transparent.
HICON IconFromImage(gdip::GpImage* image) {
  UINT width = 0, height = 0;
  // The product is taken in 64 bits so it cannot wrap. At the limit, 0x1FFFFFFF pixels of 4 bytes
  // come to 0x7FFFFFFC bytes, which still fits a signed 32-bit size.
  if (!image || !Ok(GdipGetImageWidth(image, &width)) || !Ok(GdipGetImageHeight(image, &height)) || width == 0 ||
      height == 0 || static_cast<unsigned long long>(width) * height > 0x1FFFFFFF)
    return nullptr;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // The negative height makes row 0 the top row, so row y of the section matches row y of the
  // locked pixels.
  BITMAPINFO info = Dib32Info(w, -h);
  void* bits = nullptr;
  UniqueHbitmap colour(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour) return nullptr;
  // Mask rows are whole 16-bit words; a set bit is a transparent pixel.
  const size_t maskRow = (static_cast<size_t>(w) + 15) / 16 * 2;
  // All bits start clear, meaning opaque. For a width of 17 a row takes (17 + 15) / 16 * 2 = 4
  // bytes.
  std::vector<std::uint8_t> mask(maskRow * h, 0);
  gdip::Rect all(0, 0, w, h);
  gdip::BitmapData data{};
  auto* bitmap = reinterpret_cast<gdip::GpBitmap*>(image);
  if (!Ok(GdipBitmapLockBits(bitmap, &all, gdip::ImageLockModeRead, PixelFormat32bppARGB, &data))) return nullptr;
  for (int y = 0; y < h; ++y) {
    // Stride is signed and can be negative for a bottom-up buffer, so the offset is computed as
    // ptrdiff_t rather than as an unsigned size.
    const auto* from = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(data.Scan0) +
                                                              static_cast<ptrdiff_t>(y) * data.Stride);
    auto* to = static_cast<std::uint32_t*>(bits) + static_cast<size_t>(y) * w;
    std::memcpy(to, from, static_cast<size_t>(w) * 4);
    // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of the row.
    // Alpha 1 already counts as visible.
    for (int x = 0; x < w; ++x)
      if ((from[x] >> 24) == 0) mask[y * maskRow + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  GdipBitmapUnlockBits(bitmap, &data);
  GdiFlush();
  UniqueHbitmap maskBitmap(CreateBitmap(w, h, 1, 1, mask.data()));
  if (!maskBitmap) return nullptr;
  ICONINFO icon{TRUE, 0, 0, maskBitmap.get(), colour.get()};
  return CreateIconIndirect(&icon);  // copies both bitmaps
}

IStream* StreamFromBytes(const void* data, std::size_t length) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
  if (!block) return nullptr;
  if (data && length) {
    void* p = GlobalLock(block);
    if (!p) {
      GlobalFree(block);
      return nullptr;
    }
    std::memcpy(p, data, length);
    GlobalUnlock(block);
  }
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. Until that succeeds
  // the block is still ours, hence the GlobalFree on failure.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  return stream;
}

// Copies the content out, so the result outlives the stream. The block stays the stream's property
// and must not be freed here.
Bytes BytesFromStream(IStream* stream) {
  Bytes out;
  HGLOBAL block = nullptr;
  if (!stream || FAILED(GetHGlobalFromStream(stream, &block)) || !block) return out;
  // The block may be larger than what was written; the stream's size is the content.
  STATSTG stat{};
  SIZE_T size = GlobalSize(block);
  // Takes the smaller of the two sizes: a 4096-byte block with 3000 bytes written gives 3000.
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < size)
    size = static_cast<SIZE_T>(stat.cbSize.QuadPart);
  const void* p = GlobalLock(block);
  if (!p) return out;
  out.assign(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + size);
  GlobalUnlock(block);
  return out;
}

Text GuidToText(const GUID& guid) {
  wchar_t buffer[40] = {};
  // A GUID text is 38 characters plus the terminator, so 40 is enough; lstrlenW then leaves the
  // terminator out.
  if (!StringFromGUID2(guid, buffer, 40)) return {};
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), lstrlenW(buffer)));
}

bool TextToGuid(TextView text, GUID& guid) {
  std::wstring w = WideZ(text);
  return SUCCEEDED(CLSIDFromString(w.c_str(), &guid));
}

}  // namespace gfx_detail

// Takes over the caller's stream reference without adding one. FreeNative must have run before,
// because the old cell values are overwritten, not released.
void GpImage::StoreImage(gdip::GpImage* image, IStream* stream) noexcept {
  StoreNative(image);
  SetCell(reinterpret_cast<GpHolder::Cell>(stream), 1);
}

// The present image is freed before the load starts, so a failed load leaves the wrapper empty
// rather than unchanged.
bool GpImage::LoadFromFile(WideView fileName) {
  const std::wstring name = WideZ(fileName);
  return ResetWith([&](gdip::GpImage** image) { return GdipLoadImageFromFile(name.c_str(), image); });
}

bool GpImage::LoadFromFile(TextView fileName) {
  std::u16string w = AnsiToWide(fileName);
  return LoadFromFile(WideView(w));
}

bool GpImage::LoadFromMemory(const Bytes& data) { return LoadFromPointer(data.data(), data.size()); }

bool GpImage::LoadFromPointer(const void* address, std::size_t length) {
  return LoadThroughStream(address, length, &GdipLoadImageFromStream);
}

GpImage GpImage::Clone() const { return CloneWith<GpImage>(&GdipCloneImage); }

Text GpImage::GetRawFormat() const {
  GUID guid{};
  if (!Ok(GdipGetImageRawFormat(GetHandle(), &guid))) return {};
  return gfx_detail::GuidToText(guid);
}

int GpImage::GetPixelFormat() const {
  gdip::PixelFormat f = 0;
  return Ok(GdipGetImagePixelFormat(GetHandle(), &f)) ? static_cast<int>(f) : 0;
}

namespace {
struct EncoderEntry {
  Text format;  // the format GUID as text
  CLSID clsid;
};

// The encoders GDI+ offers, read once: they do not change while the process runs.
const std::vector<EncoderEntry>& Encoders() {
  static std::vector<EncoderEntry> cache;
  static std::mutex lock;
  // Guards the filling. Once it has entries the vector is not changed again, so callers may walk
  // the returned reference after the lock is gone.
  std::lock_guard<std::mutex> guard(lock);
  if (!cache.empty()) return cache;
  // Not yet read, or GDI+ was not ready last time: ask again.
  UINT count = 0, size = 0;
  if (!Ok(GdipGetImageEncodersSize(&count, &size)) || count == 0 || size < count * sizeof(gdip::ImageCodecInfo))
    return cache;
  // GDI+ wants one block of the size it reported, holding the entries and then the strings they
  // point to. Only the two GUIDs are kept, as the strings go with the block.
  std::vector<std::uint8_t> block(size);
  auto* codecs = reinterpret_cast<gdip::ImageCodecInfo*>(block.data());
  if (!Ok(GdipGetImageEncoders(count, size, codecs))) return cache;
  for (UINT i = 0; i < count; ++i) cache.push_back({gfx_detail::GuidToText(codecs[i].FormatID), codecs[i].Clsid});
  return cache;
}

// The class identifier of the encoder whose format GUID text is exactly the given one.
bool FindEncoder(TextView format, CLSID& encoder) {
  for (const EncoderEntry& e : Encoders()) {
    if (e.format == format) {
      encoder = e.clsid;
      return true;
    }
  }
  return false;
}
}  // namespace

Bytes GpImage::SaveToMemory(TextView formatGuid) const {
  Text format(formatGuid);
  // An image built in memory reports kMemoryBmp, for which GDI+ has no encoder, so it needs an
  // explicit format or the result is empty.
  if (format.empty()) format = GetRawFormat();
  CLSID encoder{};
  if (format.empty() || !GetHandle() || !FindEncoder(format, encoder)) return {};
  IStream* stream = gfx_detail::StreamFromBytes(nullptr, 0);
  if (!stream) return {};
  Bytes out;
  if (Ok(GdipSaveImageToStream(GetHandle(), stream, &encoder, nullptr))) out = gfx_detail::BytesFromStream(stream);
  // Must come after the copy above, since this release also frees the block.
  stream->Release();
  return out;
}

GpSizeF GpImage::GetDimension() const {
  gdip::REAL w = 0, h = 0;
  return Ok(GdipGetImageDimension(GetHandle(), &w, &h)) ? GpSizeF{w, h} : GpSizeF{};
}

// On failure the result is an empty rectangle and *unit keeps its old value.
GpRectF GpImage::GetBounds(int* unit) const {
  gdip::RectF r;
  gdip::Unit u = gdip::UnitPixel;
  if (!Ok(GdipGetImageBounds(GetHandle(), &r, &u))) return {};
  if (unit) *unit = u;
  return {r.X, r.Y, r.Width, r.Height};
}

unsigned GpImage::GetWidth() const {
  UINT w = 0;
  return Ok(GdipGetImageWidth(GetHandle(), &w)) ? w : 0;
}

unsigned GpImage::GetHeight() const {
  UINT h = 0;
  return Ok(GdipGetImageHeight(GetHandle(), &h)) ? h : 0;
}

float GpImage::GetHorizontalResolution() const {
  gdip::REAL v = 0;
  return Ok(GdipGetImageHorizontalResolution(GetHandle(), &v)) ? v : 0.0f;
}

float GpImage::GetVerticalResolution() const {
  gdip::REAL v = 0;
  return Ok(GdipGetImageVerticalResolution(GetHandle(), &v)) ? v : 0.0f;
}

bool GpImage::GetThumbnail(unsigned width, unsigned height, GpImage& target) const {
  gdip::GpImage* thumb = nullptr;
  if (!GetHandle() || !Ok(GdipGetImageThumbnail(GetHandle(), width, height, &thumb, nullptr, nullptr)))
    return false;
  // The thumbnail exists before the target's old image is freed, so the target may be this very
  // image.
  target.SetHandle(thumb);
  return true;
}

unsigned GpImage::GetFrameCount(TextView dimensionGuid) const {
  GUID dim{};
  UINT count = 0;
  if (!gfx_detail::TextToGuid(dimensionGuid, dim)) return 0;
  return Ok(GdipImageGetFrameCount(GetHandle(), &dim, &count)) ? count : 0;
}

// Changes the native image itself, so every wrapper sharing the holder moves to the new frame.
bool GpImage::SelectActiveFrame(TextView dimensionGuid, unsigned index) {
  GUID dim{};
  if (!gfx_detail::TextToGuid(dimensionGuid, dim)) return false;
  return Ok(GdipImageSelectActiveFrame(GetHandle(), &dim, index));
}

HBITMAP GpImage::CreateHBITMAP(Argb background) const {
  HBITMAP bitmap = nullptr;
  if (!GetHandle()) return nullptr;
  return Ok(GdipCreateHBITMAPFromBitmap(reinterpret_cast<gdip::GpBitmap*>(GetHandle()), &bitmap, background))
             ? bitmap
             : nullptr;
}

HICON GpImage::CreateHICON() const { return gfx_detail::IconFromImage(GetHandle()); }

namespace {
template <class Blit>
bool ThroughMemoryDc(const GpImage& image, HDC target, Argb background, Blit blit) {
  UniqueHbitmap bitmap(image.CreateHBITMAP(background));
  if (!bitmap) return false;
  UniqueMemoryDc mem(CreateCompatibleDC(target));
  if (!mem) return false;
  // Locals go in reverse order: selection, DC, then bitmap. GDI cannot delete a bitmap that is
  // still selected into a DC.
  SelectGuard selected(mem.get(), bitmap.get());
  return blit(mem.get());
}
}  // namespace

bool GpImage::BitBltTo(HDC dc, int x, int y, int width, int height, int srcX, int srcY, DWORD rop,
                       Argb background) const {
  return ThroughMemoryDc(*this, dc, background,
                         [&](HDC mem) { return BitBlt(dc, x, y, width, height, mem, srcX, srcY, rop) != FALSE; });
}

bool GpImage::AlphaBlendTo(HDC dc, int x, int y, int width, int height, int srcX, int srcY,
                           std::optional<int> srcWidth, std::optional<int> srcHeight, int alpha,
                           Argb background) const {
  // The default is the whole width, not what remains right of srcX. With srcX = 10 on a 100-pixel
  // image, pass at most 90, since AlphaBlend fails when the source rectangle leaves the bitmap.
  const int sw = srcWidth.value_or(static_cast<int>(GetWidth()));
  const int sh = srcHeight.value_or(static_cast<int>(GetHeight()));
  // The constant alpha multiplies each pixel's own alpha; 255 leaves the pixel alpha alone in
  // effect.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), AC_SRC_ALPHA};
  return ThroughMemoryDc(*this, dc, background, [&](HDC mem) {
    return AlphaBlend(dc, x, y, width, height, mem, srcX, srcY, sw, sh, blend) != FALSE;
  });
}

}  // namespace quelvo
