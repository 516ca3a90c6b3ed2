/*
 * Sends known pixels through the bitmap and image wrappers and checks what comes back from
 * encoders, files, locked memory, rotation, GDI bitmaps, icons and clones. Many tests start from
 * the four-colour picture made by Quadrants, so reading one pixel tells which part of the source
 * arrived. Failed calls are judged by the state they leave, such as a null handle, a zero size or
 * an empty byte buffer, and bad input is also checked against the count of live native objects.
 * GDI handles made along the way belong to the test, which deletes them itself, after deselecting
 * them where a device context holds them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/GpBitmap.h"
#include "gfx/GpGraphics.h"
#include "gfx/GpPen.h"
#include "tests/gfx/GdiplusEnvironment.h"

namespace quelvo {
namespace {
using namespace quelvo::testing;

// Packed as 0xAARRGGBB, so all four are fully opaque and can be compared with GetPixel results as
// plain numbers.
constexpr Argb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// 32 x 32: four opaque quadrants, and (for formats that keep alpha) a half-transparent
// 4 x 4 block in the top-left corner.
GpBitmap Quadrants(bool withAlpha) {
  GpBitmap b;
  // EXPECT rather than ASSERT, because a gtest ASSERT does a bare return on failure, which a
  // function with a return value cannot contain.
  EXPECT_TRUE(b.CreateFromScan0(32, 32));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // The split is at 16 both ways: (24, 8) is green, (8, 24) is blue and (24, 24) is white.
      Argb c = y < 16 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : kWhite);
      if (withAlpha && x < 4 && y < 4) c = 0x80FF0000;
      b.SetPixel(x, y, c);
    }
  return b;
}

// One row of the encoder table. The magic text is measured with strlen, so it must hold no zero
// byte.
struct EncoderCase {
  const char* name;
  TextView format;
  const char* magic;
  // Largest difference handed to Near: 0 for the lossless formats, 40 for JPEG, whose compression
  // shifts colours.
  int tolerance;
  // Chooses both the source picture and the extra check, so a format that drops alpha is not given
  // the half-transparent block.
  bool keepsAlpha;
};

TEST(GpImage, SavesByEncoderAndLoadsBack) {
  const EncoderCase cases[] = {
      {"png", gpformat::kPng, "\x89PNG", 0, true},
      {"bmp", gpformat::kBmp, "BM", 0, false},
      {"jpeg", gpformat::kJpeg, "\xFF\xD8", 40, false},
      {"tiff", gpformat::kTiff, "II", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GpBitmap source = Quadrants(c.keepsAlpha);
    Bytes bytes = source.SaveToMemory(c.format);
    // Stops here if the encoder produced nothing, which keeps the memcmp below inside the buffer;
    // the longest magic is 4 bytes.
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), c.magic, std::strlen(c.magic)), 0);
    GpBitmap loaded;
    ASSERT_TRUE(loaded.FromMemory(bytes));
    EXPECT_NE(loaded.GetCell(1), 0u);  // the stream it reads from
    EXPECT_EQ(loaded.GetRawFormat(), c.format);
    ASSERT_EQ(loaded.GetWidth(), 32u);
    ASSERT_EQ(loaded.GetHeight(), 32u);
    // Sample inside each quadrant, away from the JPEG block edges.
    const int pts[][2] = {{10, 10}, {24, 8}, {8, 24}, {24, 24}};
    for (auto& p : pts)
      EXPECT_TRUE(Near(loaded.GetPixel(p[0], p[1]), source.GetPixel(p[0], p[1]), c.tolerance))
          << p[0] << "," << p[1] << " " << std::hex << loaded.GetPixel(p[0], p[1]);
    if (c.keepsAlpha) {
      // (1, 1) is inside the half-transparent block. A tolerance of 1 leaves room for rounding
      // where colour and alpha are converted.
      EXPECT_TRUE(Near(loaded.GetPixel(1, 1), 0x80FF0000, 1)) << std::hex << loaded.GetPixel(1, 1);
    }

    GpImage image;
    ASSERT_TRUE(image.LoadFromMemory(bytes));
    EXPECT_EQ(image.GetWidth(), 32u);
    // Saving with no format uses the image's own.
    Bytes again = image.SaveToMemory();
    ASSERT_GT(again.size(), 8u);
    EXPECT_EQ(std::memcmp(again.data(), c.magic, std::strlen(c.magic)), 0);
  }
}

// GIF stores palette indexes, not full colours. The pure quadrant colours are still expected back
// exactly, hence the tolerance of 0.
TEST(GpImage, SavesGifOfAFullColourBitmap) {
  GpBitmap source = Quadrants(false);
  Bytes bytes = source.SaveToMemory(gpformat::kGif);
  ASSERT_GT(bytes.size(), 6u);
  // Four bytes are enough: the signature goes on with either 87a or 89a.
  EXPECT_EQ(std::memcmp(bytes.data(), "GIF8", 4), 0);
  // Both conditions are needed: under Wine, an output of 64 bytes or more still goes through the
  // decoding checks below.
  if (RunningUnderWine() && bytes.size() < 64)
    GTEST_SKIP() << "Wine's GIF encoder writes only the header for a 32-bit source (no palette conversion)";
  GpBitmap loaded;
  ASSERT_TRUE(loaded.FromMemory(bytes));
  EXPECT_TRUE(Near(loaded.GetPixel(8, 8), kRed, 0));
  EXPECT_TRUE(Near(loaded.GetPixel(24, 24), kWhite, 0));
}

// The argument is looked up as text. Whatever does not match an encoder exactly gives an empty
// buffer, not a default format.
TEST(GpImage, SaveToMemoryFindsOnlyAnExactFormatText) {
  GpBitmap memory = Quadrants(false);
  EXPECT_EQ(memory.GetRawFormat(), gpformat::kMemoryBmp);
  EXPECT_TRUE(memory.SaveToMemory().empty());  // no encoder for memory bitmaps
  // The PNG format GUID in lower-case hex. It is refused although kPng is found, so the comparison
  // is on the text and not on the GUID's value.
  EXPECT_TRUE(memory.SaveToMemory("{b96b3caf-0728-11d3-9d7b-0000f81ef32e}").empty());
  EXPECT_TRUE(memory.SaveToMemory("png").empty());
  // Well formed, but no encoder has this GUID.
  EXPECT_TRUE(memory.SaveToMemory("{00000000-0000-0000-0000-000000000000}").empty());
  EXPECT_FALSE(memory.SaveToMemory(gpformat::kPng).empty());
  // A valid format cannot help a wrapper that holds no image.
  GpImage empty;
  EXPECT_TRUE(empty.SaveToMemory(gpformat::kPng).empty());
}

TEST(GpImage, BadBytesLeaveTheWrapperEmpty) {
  GpBitmap good = Quadrants(false);
  const Bytes png = good.SaveToMemory(gpformat::kPng);
  const Bytes jpeg = good.SaveToMemory(gpformat::kJpeg);
  // Also guards the iterator arithmetic and the overwriting below, which reach up to byte 40 of
  // the PNG.
  ASSERT_GT(png.size(), 100u);
  Bytes corruptPng = png;  // signature kept, header chunk destroyed
  // The PNG signature is bytes 0 to 7 and the header chunk the 25 bytes from 8 to 32, so the loop
  // wipes the whole header and the 7 bytes after it.
  for (size_t i = 8; i < 40; ++i) corruptPng[i] = 0xA5;
  Bytes noise(3000);
  // A fixed formula instead of random data, so a failure repeats. The cast keeps the low byte:
  // index 1 gives 7919 >> 3 = 989, stored as 0xDD.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"truncated png", Bytes(png.begin(), png.begin() + 20)},
      {"truncated jpeg", Bytes(jpeg.begin(), jpeg.begin() + 10)},
      {"corrupt png header", corruptPng},
      {"text", TextToBytes("this is not an image at all")},
      {"noise", noise},
  };
  // Taken while `good` is alive. It is still alive at the final comparison, so it counts equally
  // on both sides.
  const long natives = GpObject::LiveNativeCount();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    GpImage image;
    // A good image goes in first, so the failing load has something to release; starting empty
    // would not show that the old picture is dropped.
    ASSERT_TRUE(image.LoadFromMemory(png));
    EXPECT_FALSE(image.LoadFromMemory(c.bytes));
    EXPECT_EQ(image.GetHandle(), nullptr);  // the previous image was released first
    EXPECT_EQ(image.GetCell(1), 0u);
    EXPECT_EQ(image.GetWidth(), 0u);
    // The pointer overload gets the same bytes. In the "empty" case the size is 0 and data() may
    // be null.
    EXPECT_FALSE(image.LoadFromPointer(c.bytes.data(), c.bytes.size()));
    GpBitmap bitmap;
    EXPECT_FALSE(bitmap.FromMemory(c.bytes));
    EXPECT_EQ(bitmap.GetHandle(), nullptr);
    EXPECT_EQ(bitmap.GetCell(1), 0u);
  }
  // A null pointer with a non-zero length must be refused, not read.
  EXPECT_FALSE(GpImage().LoadFromPointer(nullptr, 100));
  // The wrappers of the loop and the temporary above are gone by now, so a higher count would mean
  // a failed load left a native object behind.
  EXPECT_EQ(GpObject::LiveNativeCount(), natives);
}

TEST(GpBitmap, RefusesSizesThatCannotExist) {
  // Besides zero and negative sides there are two overflow cases. 65535 x 32768 is 2,147,450,880
  // pixels, which still fits a signed 32-bit int, but at 4 bytes a pixel it needs 8,589,803,520
  // bytes. 65535 x 65535 exceeds the int in pixels already.
  const int sizes[][2] = {{0, 0}, {0, 10}, {10, 0}, {-1, 5}, {65535, 65535}, {65535, 1 << 15}};
  for (auto& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1]);
    GpBitmap b;
    EXPECT_FALSE(b.CreateFromScan0(s[0], s[1]));
    EXPECT_EQ(b.GetHandle(), nullptr);
  }
  GpBitmap src = Quadrants(false);
  // With an angle of 0, the explicit target size is what makes the call fail. Rotate reports that
  // by returning an empty bitmap.
  GpBitmap r = src.Rotate(0, {}, {}, GpSizeF{65535, 65535});
  EXPECT_EQ(r.GetHandle(), nullptr);
  GpBitmap z = src.Rotate(0, {}, {}, GpSizeF{0, 0});
  EXPECT_EQ(z.GetHandle(), nullptr);
}

TEST(GpBitmap, FilesWithChineseNamesLoad) {
  GpBitmap source = Quadrants(false);
  Bytes png = source.SaveToMemory(gpformat::kPng);
  std::wstring path = TempPath(L"\u56fe\u7247.png");  // 图片
  ASSERT_TRUE(WriteWholeFile(path, png));
  // The narrow overload is given the path as GBK bytes. The wide path is kept for writing and
  // deleting the file.
  Text gbkPath = ToGbk(path);
  GpImage image;
  EXPECT_TRUE(image.LoadFromFile(TextView(gbkPath)));
  EXPECT_EQ(image.GetWidth(), 32u);
  EXPECT_EQ(image.GetCell(1), 0u);  // no stream for a file
  Bytes own = image.SaveToMemory();  // its own format: PNG
  ASSERT_GT(own.size(), 8u);
  EXPECT_EQ(std::memcmp(own.data(), "\x89PNG", 4), 0);
  GpBitmap bitmap;
  EXPECT_TRUE(bitmap.FromFile(TextView(gbkPath)));
  EXPECT_EQ(bitmap.GetPixel(24, 24), kWhite);
  // GDI+ keeps a file locked while an image loaded from it lives, so both wrappers let go before
  // DeleteFileW.
  image.FreeNative();
  bitmap.FreeNative();
  EXPECT_FALSE(image.LoadFromFile(u"Z:\\no\\such\\file.png"));
  DeleteFileW(path.c_str());
}

// Checks the size calculation on its own first, then that Rotate produces bitmaps of that size
// with the pixels in the right places.
TEST(GpBitmap, RotateTurnsAboutTheCentreIntoTheComputedSize) {
  float w = 0, h = 0;
  // The result is one less than the pixel count each way, so 101 x 51 gives 100 x 50 at 0 degrees
  // and 50 x 100 at 90.
  GpBitmap::GetRotatedSize(101, 51, 0, w, h);
  EXPECT_FLOAT_EQ(w, 100);
  EXPECT_FLOAT_EQ(h, 50);
  GpBitmap::GetRotatedSize(101, 51, 90, w, h);
  // Compared with a margin because the cosine of 90 degrees does not come out as exactly 0 in
  // floating point.
  EXPECT_NEAR(w, 50, 0.001);
  EXPECT_NEAR(h, 100, 0.001);

  // Left half red, right half blue.
  GpBitmap src;
  ASSERT_TRUE(src.CreateFromScan0(101, 51));
  GpGraphics g;
  ASSERT_TRUE(g.FromImage(src));
  GpSolidBrush red, blue;
  red.Create(kRed);
  blue.Create(kBlue);
  // Red covers columns 0 to 49 and blue columns 50 to 100, which together fill the 101 columns.
  g.FillRectangle(red, 0, 0, 50, 51);
  g.FillRectangle(blue, 50, 0, 51, 51);
  // Both fills must have reached src before the rotations read it.
  g.Flush(1);
  // An explicit resolution makes it visible below that the turned copy takes over its source's
  // value.
  ASSERT_TRUE(src.SetResolution(120, 120));
  GpBitmap turned = src.Rotate(90, kGreen);
  ASSERT_NE(turned.GetHandle(), nullptr);
  EXPECT_EQ(turned.GetWidth(), 50u);
  EXPECT_EQ(turned.GetHeight(), 100u);
  EXPECT_FLOAT_EQ(turned.GetHorizontalResolution(), 120);
  // A clockwise quarter turn takes the left (red) half to the top.
  EXPECT_TRUE(Near(turned.GetPixel(25, 20), kRed, 2)) << std::hex << turned.GetPixel(25, 20);
  EXPECT_TRUE(Near(turned.GetPixel(25, 80), kBlue, 2)) << std::hex << turned.GetPixel(25, 80);

  GpBitmap tilted = src.Rotate(45.7f, kGreen);
  // Rotate drops the fraction of the angle: 45.7 is expected to give the size for 45. There each
  // side is (100 + 50) * 0.7071 = 106.07, cut to 106, whereas 45.7 or 46 degrees would give a
  // width of 105.
  GpBitmap::GetRotatedSize(101, 51, 45, w, h);
  EXPECT_EQ(tilted.GetWidth(), static_cast<unsigned>(w));
  EXPECT_EQ(tilted.GetHeight(), static_cast<unsigned>(h));
  EXPECT_EQ(tilted.GetPixel(0, 0), kGreen);  // the background fills the corners
  EXPECT_EQ(GpBitmap().Rotate(30).GetHandle(), nullptr);
}

TEST(GpBitmap, LockBitsWithoutARectangleWritesTheBounds) {
  GpBitmap b = Quadrants(false);
  GpBitmapData data{};
  // A rectangle that would be valid inside 32 x 32. Getting 0, 0, 32, 32 back shows that it is
  // filled in by the call and does not limit the lock.
  GpRectI rect{7, 7, 7, 7};
  ASSERT_TRUE(b.LockBits(data, &rect, kPixelFormat32bppARGB));
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 0);
  EXPECT_EQ(rect.width, 32);
  EXPECT_EQ(rect.height, 32);
  EXPECT_EQ(data.Width, 32u);
  // Stride counts bytes, so the step to row 3 is made on a byte pointer before the cast to whole
  // pixels. row[2] is then pixel (2, 3), in the red quadrant.
  auto* row = static_cast<std::uint32_t*>(static_cast<void*>(static_cast<std::uint8_t*>(data.Scan0) + 3 * data.Stride));
  EXPECT_EQ(row[2], kRed);
  row[2] = 0x12345678;
  // GetPixel is used only after the unlock, because GDI+ refuses other access while the bits are
  // locked.
  ASSERT_TRUE(b.UnlockBits(data));
  EXPECT_EQ(b.GetPixel(2, 3), 0x12345678u);
  // With a partial lock Scan0 points at the rectangle's own first pixel, here (16, 16), the start
  // of the white quadrant.
  ASSERT_TRUE(b.LockBitsRect(data, {16, 16, 4, 4}, kPixelFormat32bppARGB));
  EXPECT_EQ(*static_cast<std::uint32_t*>(data.Scan0), kWhite);
  ASSERT_TRUE(b.UnlockBits(data));
}

// A 32-bit top-down DIB section with the given pixels.
HBITMAP MakeDib(int w, int h, Argb (*fill)(int x, int y), void** bitsOut = nullptr) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // The negative height puts the top row first. With 32-bit pixels the rows need no padding, so y
  // * w + x is the index of a pixel.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return nullptr;
  if (fill)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) static_cast<Argb*>(bits)[y * w + x] = fill(x, y);
  if (bitsOut) *bitsOut = bits;
  return dib;
}

// Alpha runs from 15 at x = 0 to 255 at x = 15, so x must stay below 16. Pixel (3, 2) is
// 0x3F001440. In the leftmost columns blue is larger than alpha, which premultiplied colour does
// not allow, so treating the data as premultiplied would change it.
Argb HalfAlphaGradient(int x, int y) { return (Argb(x * 16 + 15) << 24) | (Argb(y * 10) << 8) | 0x40; }

TEST(GpBitmap, FromHBITMAPWithAlphaKeepsEveryByte) {
  HBITMAP dib = MakeDib(16, 8, &HalfAlphaGradient);
  ASSERT_NE(dib, nullptr);
  GpBitmap b;
  ASSERT_TRUE(b.FromHBITMAPWithAlpha(dib));
  ASSERT_EQ(b.GetWidth(), 16u);
  ASSERT_EQ(b.GetHeight(), 8u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(b.GetPixel(x, y), HalfAlphaGradient(x, y)) << x << "," << y;
  GpBitmap plain;
  ASSERT_TRUE(plain.FromHBITMAP(dib));
  EXPECT_EQ(plain.GetWidth(), 16u);
  DeleteObject(dib);
  // b still holds the picture from above, so the null handle afterwards shows that a failed call
  // empties the wrapper.
  EXPECT_FALSE(b.FromHBITMAPWithAlpha(nullptr));
  EXPECT_EQ(b.GetHandle(), nullptr);
  // A valid GDI handle of the wrong type must be refused too. Stock objects need no DeleteObject.
  EXPECT_FALSE(b.FromHBITMAPWithAlpha(reinterpret_cast<HBITMAP>(GetStockObject(WHITE_BRUSH))));
}

TEST(GpImage, GdiBitmapsBlitsAndBlendsCarryThePixels) {
  GpBitmap b;
  ASSERT_TRUE(b.CreateFromScan0(4, 4));
  // The two left columns are opaque red, the two right ones fully transparent.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel(x, y, x < 2 ? kRed : 0x00000000);
  HBITMAP hb = b.CreateHBITMAP(0xFF0000FF);  // transparent pixels take the background
  ASSERT_NE(hb, nullptr);
  EXPECT_EQ(GetObjectType(hb), static_cast<DWORD>(OBJ_BITMAP));
  GpBitmap back;
  ASSERT_TRUE(back.FromHBITMAP(hb));
  // Only the colour is compared; the alpha byte is forced to 255 on the way back from GDI.
  EXPECT_TRUE(Near(back.GetPixel(0, 0) | 0xFF000000, kRed, 1));
  EXPECT_TRUE(Near(back.GetPixel(3, 3) | 0xFF000000, kBlue, 1));
  DeleteObject(hb);

  void* bits = nullptr;
  HBITMAP target = MakeDib(8, 8, [](int, int) -> Argb { return 0xFF00FF00; }, &bits);
  ASSERT_NE(target, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  // Goes to the lower right quarter, so that (0, 0) can show that the rest of the target keeps its
  // green.
  ASSERT_TRUE(b.BitBltTo(dc, 4, 4, 4, 4, 0, 0, SRCCOPY, 0xFFFFFFFF));
  // GDI may batch drawing calls. Reading a DIB section's memory directly needs this flush first.
  GdiFlush();
  // The mask drops the top byte, so only the colour of the target is compared.
  auto px = [&](int x, int y) { return static_cast<Argb*>(bits)[y * 8 + x] & 0xFFFFFF; };
  EXPECT_EQ(px(4, 4), 0xFF0000u);
  EXPECT_EQ(px(7, 7), 0xFFFFFFu);  // transparent pixels on the white background
  EXPECT_EQ(px(0, 0), 0x00FF00u);
  // AlphaBlend with the transparent part on a zero background leaves the target alone.
  ASSERT_TRUE(b.AlphaBlendTo(dc, 0, 0, 4, 4, 0, 0));
  GdiFlush();
  EXPECT_EQ(px(0, 0), 0xFF0000u);
  EXPECT_EQ(px(3, 0), 0x00FF00u);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(target);
  GpImage none;
  EXPECT_EQ(none.CreateHBITMAP(), nullptr);
  EXPECT_EQ(none.CreateHICON(), nullptr);
}

TEST(GpBitmap, FromHICONWithAlphaOfAMonochromeIconUsesTheMaskSize) {
  // At one bit a pixel, 32 pixels take 4 bytes a row. An AND mask of zeros with an XOR mask of
  // ones makes a solid white icon.
  BYTE andBits[32 * 4] = {}, xorBits[32 * 4];
  std::memset(xorBits, 0xFF, sizeof(xorBits));
  HICON mono = CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, andBits, xorBits);
  ASSERT_NE(mono, nullptr);
  ICONINFO ii{};
  // GetIconInfo hands out new bitmaps that the caller must delete, which is why they go even
  // though only hbmColor is tested.
  ASSERT_TRUE(GetIconInfo(mono, &ii));
  const bool hasColour = ii.hbmColor != nullptr;
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  if (hasColour) {
    // GTEST_SKIP returns from the test, so the icon has to be destroyed before it.
    DestroyIcon(mono);
    GTEST_SKIP() << "Wine's CreateIcon gives a 1-bit icon a colour bitmap and a single-height mask";
  }
  GpBitmap b;
  ASSERT_TRUE(b.FromHICONWithAlpha(mono));
  EXPECT_EQ(b.GetWidth(), 32u);
  // The mask of a monochrome icon holds the AND and XOR halves one above the other, so a 32-pixel
  // icon gives 2 * 32 = 64 rows.
  EXPECT_EQ(b.GetHeight(), 64u);
  DestroyIcon(mono);
}

TEST(GpImage, ClonesAndThumbnailsAreIndependent) {
  GpBitmap b = Quadrants(false);
  GpImage clone = b.Clone();
  ASSERT_NE(clone.GetHandle(), nullptr);
  // Unlike a plain copy of the wrapper, a clone has a native image and a holder of its own, so
  // freeing the source must not touch it.
  EXPECT_NE(clone.GetHandle(), b.GetHandle());
  EXPECT_NE(clone.GetHolder(), b.GetHolder());
  b.FreeNative();
  EXPECT_EQ(clone.GetWidth(), 32u);
  GpBitmap b2 = Quadrants(false);
  GpBitmap area = b2.CloneArea({16, 0, 16, 16});
  ASSERT_EQ(area.GetWidth(), 16u);
  // (3, 3) in the area is (19, 3) in the source, which is green. Had the offset been ignored, it
  // would be red.
  EXPECT_EQ(area.GetPixel(3, 3), kGreen);
  GpImage thumb;
  ASSERT_TRUE(b2.GetThumbnail(8, 8, thumb));
  EXPECT_EQ(thumb.GetWidth(), 8u);
  GpSizeF dim = b2.GetDimension();
  EXPECT_FLOAT_EQ(dim.width, 32);
  int unit = -1;
  GpRectF bounds = b2.GetBounds(&unit);
  EXPECT_FLOAT_EQ(bounds.height, 32);
  // 2 is UnitPixel in GDI+. The variable starts at -1, so a call that does not write it would fail
  // here.
  EXPECT_EQ(unit, 2);
  EXPECT_EQ(b2.GetPixelFormat(), kPixelFormat32bppARGB);
  EXPECT_EQ(b2.GetFrameCount(gpformat::kFrameDimensionPage), 1u);
  EXPECT_TRUE(b2.SelectActiveFrame(gpformat::kFrameDimensionPage, 0));
  // Text that is no GUID counts as having no frames.
  EXPECT_EQ(b2.GetFrameCount("not a guid"), 0u);
  GpBitmap none;
  EXPECT_FALSE(none.FromResource("NO_SUCH_PICTURE"));
  EXPECT_EQ(none.Clone().GetHandle(), nullptr);
}

}  // namespace
}  // namespace quelvo
