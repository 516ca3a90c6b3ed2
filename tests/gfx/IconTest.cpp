/*
 * Checks icons and cursors by building .ico data in memory from pixel functions, loading it into a
 * GpIcon and comparing what comes out, pixel by pixel, with what the same function gives. The
 * pictures are chosen so that a wrong alpha, a wrong image or a wrong scale shows as a wrong
 * colour. Further tests feed damaged data to the loader and follow who owns a handle: copies share
 * one, while clones and raw copies have their own. GDI+ has to be running before any of this,
 * which is not done here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/GpBitmap.h"
#include "gfx/GpIcon.h"
#include "tests/gfx/GdiplusEnvironment.h"

namespace quelvo {
namespace {
using namespace quelvo::testing;

// Columns 0-7 fully transparent, 8-15 half-transparent red, 16 on opaque blue (top half)
// or opaque green (bottom half).
Argb AlphaColumns(int x, int y, int size) {
  // The bands follow the size: at 32 they start at 0, 8 and 16.
  if (x < size / 4) return 0x00000000;
  if (x < size / 2) return 0x80FF0000;
  return y < size / 2 ? 0xFF0000FF : 0xFF00FF00;
}

// Every image a colour of its own, to tell which one was loaded.
Argb BySize(int, int, int size) { return size == 16 ? 0xFFFF0000 : size == 24 ? 0xFF00FF00 : 0xFF0000FF; }

// Eight columns of alpha levels (the last fully transparent) over four colours, one per
// band of rows, the first the colour a premultiplying copy halves at alpha 0x80.
constexpr std::uint8_t kAlphaLevels[] = {0x01, 0x10, 0x40, 0x80, 0xC8, 0xFE, 0xFF, 0x00};
// Written without alpha, which AlphaRamp adds on top.
constexpr Argb kRampColours[] = {0x800000, 0x12AB34, 0xFFFFFF, 0x0000FF};
Argb AlphaRamp(int x, int y, int size) {
  // For size 32, x = 12 picks level 3 (0x80) and y = 0 the first colour, giving 0x80800000. The
  // cast comes before the shift because a plain uint8_t would become a signed int, too small for
  // 0x80 << 24.
  return Argb(kAlphaLevels[x * 8 / size]) << 24 | kRampColours[y * 4 / size];
}

// Every pixel: alpha within 2, and where it is not 0 every colour channel within 2 too.
void ExpectRamp(const GpBitmap& b, int size, const std::string& step) {
  ASSERT_EQ(b.GetWidth(), static_cast<unsigned>(size)) << step;
  ASSERT_EQ(b.GetHeight(), static_cast<unsigned>(size)) << step;
  int wrong = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Argb got = b.GetPixel(x, y), want = AlphaRamp(x, y, size);
      // A fully transparent pixel has no meaningful colour, so only its alpha is compared.
      const bool ok = std::abs(A(got) - A(want)) <= 2 && (A(want) == 0 || Near(got, want, 2));
      // Only the first four wrong pixels are described, but all are counted, so a broken
      // conversion does not flood the log.
      if (!ok && ++wrong <= 4) ADD_FAILURE() << step << " at " << x << "," << y << ": " << std::hex << got << " for " << want;
    }
  }
  EXPECT_EQ(wrong, 0) << step;
}

// Pass false for premultiplied pixels: half-transparent red 0x80FF0000 is stored there as about
// 0x80800000, so its colour cannot match and only opaque pixels are compared by colour.
void ExpectAlphaColumns(const GpBitmap& b, int size, bool straightColour = true) {
  ASSERT_EQ(b.GetWidth(), static_cast<unsigned>(size));
  ASSERT_EQ(b.GetHeight(), static_cast<unsigned>(size));
  // Every third pixel is enough: at size 32 the steps 0, 3, ... 30 fall into each band and both
  // halves.
  for (int y = 0; y < size; y += 3) {
    for (int x = 0; x < size; x += 3) {
      const Argb got = b.GetPixel(x, y);
      const Argb want = AlphaColumns(x, y, size);
      ASSERT_NEAR(A(got), A(want), 2) << x << "," << y << " " << std::hex << got;
      if (A(want) == 255 || (straightColour && A(want) > 0)) {
        ASSERT_TRUE(Near(got, want, 2)) << x << "," << y << " " << std::hex << got;
      }
    }
  }
}

TEST(GpIcon, AnAlphaIconConvertsToABitmapAndBackWithItsAlpha) {
  const Bytes file = MakeIconFile({32}, &AlphaColumns);
  GpIcon icon;
  ASSERT_TRUE(icon.LoadFromFileData(file, 0, 32, 32));
  EXPECT_TRUE(icon.IsIcon());
  GpSizeI used{};
  // The empty size asks for the icon's own, which is reported back through used.
  GpBitmap bitmap = icon.ToBitmap({}, &used);
  EXPECT_EQ(used.width, 32);
  EXPECT_EQ(used.height, 32);
  ExpectAlphaColumns(bitmap, 32);

  GpBitmap same;
  ASSERT_TRUE(same.FromHICONWithAlpha(icon.GetHandle()));
  ExpectAlphaColumns(same, 32);

  // And back: an icon made from the bitmap carries the same alpha.
  GpIcon back;
  ASSERT_TRUE(back.FromImage(bitmap));
  EXPECT_EQ(back.GetWidth(), 32);
  GpBitmap again = back.ToBitmap();
  ExpectAlphaColumns(again, 32);
  HICON made = bitmap.CreateHICON();
  ASSERT_NE(made, nullptr);
  GpIcon third;
  // The new icon is handed to the wrapper, and the test does not destroy it itself. The bitmap
  // from ToHBITMAP further down is the caller's to delete.
  third.SetHandle(made);
  ExpectAlphaColumns(third.ToBitmap(), 32);

  // The GDI bitmap form holds the drawn pixels bottom-up, alpha included, premultiplied
  // as AlphaBlend takes them.
  HBITMAP dib = icon.ToHBITMAP();
  ASSERT_NE(dib, nullptr);
  GpBitmap fromDib;
  ASSERT_TRUE(fromDib.FromHBITMAPWithAlpha(dib));
  ExpectAlphaColumns(fromDib, 32, false);
  DeleteObject(dib);
}

TEST(GpIcon, SemiTransparentColoursSurviveEveryConversion) {
  GpIcon icon;
  ASSERT_TRUE(icon.LoadFromFileData(MakeIconFile({32}, &AlphaRamp), 0, 32, 32));
  ExpectRamp(icon.ToBitmap(), 32, "ToBitmap");
  GpBitmap direct;
  ASSERT_TRUE(direct.FromHICONWithAlpha(icon.GetHandle()));
  ExpectRamp(direct, 32, "FromHICONWithAlpha");
  // Image -> icon -> image, again and again: nothing darkens on the way.
  GpBitmap current = icon.ToBitmap();
  // A loss within the tolerance of 2 could pass in one conversion; over five rounds, each starting
  // from the last result, it would add up and be seen.
  for (int round = 1; round <= 5; ++round) {
    GpIcon next;
    ASSERT_TRUE(next.FromImage(current));
    current = next.ToBitmap();
    ExpectRamp(current, 32, "round trip " + std::to_string(round));
    GpBitmap again;
    ASSERT_TRUE(again.FromHICONWithAlpha(next.GetHandle()));
    ExpectRamp(again, 32, "round trip by FromHICONWithAlpha " + std::to_string(round));
  }
}

// At another size the icon is drawn scaled, and the colours come back straight all the same.
TEST(GpIcon, ToBitmapAtAnotherSizeKeepsSemiTransparentColours) {
  GpIcon icon;
  ASSERT_TRUE(icon.LoadFromFileData(MakeIconFile({32}, &AlphaColumns), 0, 32, 32));
  // Doubling moves the bands to 0, 16 and 32. The points below lie well inside them, away from
  // edges where scaling mixes neighbours: x = 24 is half-transparent, x = 50 opaque.
  GpBitmap big = icon.ToBitmap(GpSizeI{64, 64});
  ASSERT_EQ(big.GetWidth(), 64u);
  const struct {
    int x, y;
    Argb want;
  } cases[] = {{24, 10, 0x80FF0000}, {24, 50, 0x80FF0000}, {50, 10, 0xFF0000FF}, {50, 50, 0xFF00FF00}};
  for (const auto& c : cases)
    EXPECT_TRUE(Near(big.GetPixel(c.x, c.y), c.want, 2)) << c.x << "," << c.y << " " << std::hex << big.GetPixel(c.x, c.y);
  EXPECT_EQ(A(big.GetPixel(4, 4)), 0);
}

TEST(GpIcon, ToHBITMAPWithoutASizeUsesAndReportsTheMaskSize) {
  GpIcon icon;
  ASSERT_TRUE(icon.LoadFromFileData(MakeIconFile({24}, &BySize), 0, 24, 24));
  // Starts at a wrong value, so a call that does not fill it in is noticed.
  GpSizeI used{1, 1};
  HBITMAP dib = icon.ToHBITMAP({}, &used);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(used.width, 24);
  EXPECT_EQ(used.height, 24);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(dib, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
  EXPECT_EQ(bm.bmWidth, 24);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(dib);
  // A size that is not square shows that width and height are neither swapped nor replaced by the
  // icon's own.
  dib = icon.ToHBITMAP(GpSizeI{48, 12}, &used);
  ASSERT_NE(dib, nullptr);
  GetObjectW(dib, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmWidth, 48);
  EXPECT_EQ(bm.bmHeight, 12);
  EXPECT_EQ(used.width, 48);
  DeleteObject(dib);
}

TEST(GpIcon, LoadFromFileDataPicksTheImageByIndex) {
  const Bytes file = MakeIconFile({16, 24, 48}, &BySize);
  GpIcon icon;
  // The colour tells which image was taken: blue for 48, red for 16, green for 24.
  ASSERT_TRUE(icon.LoadFromFileData(file, 2, 48, 48));
  EXPECT_EQ(icon.GetWidth(), 48);
  EXPECT_TRUE(Near(icon.ToBitmap().GetPixel(20, 20), 0xFF0000FF, 2));
  ASSERT_TRUE(icon.LoadFromFileData(file, 0, 16, 16));
  EXPECT_TRUE(Near(icon.ToBitmap().GetPixel(5, 5), 0xFFFF0000, 2));
  EXPECT_FALSE(icon.LoadFromFileData(file, 3));
  // A failed load also drops the icon that was loaded before; the wrapper does not keep the old
  // one.
  EXPECT_EQ(icon.GetHandle(), nullptr);
  EXPECT_FALSE(icon.LoadFromFileData(file, -1));
  // Desired 0 x 0 is the system's default icon size.
  ASSERT_TRUE(icon.LoadFromFileData(file, 1));
  EXPECT_EQ(icon.GetWidth(), GetSystemMetrics(SM_CXICON));
  EXPECT_TRUE(Near(icon.ToBitmap().GetPixel(3, 3), 0xFF00FF00, 2));
}

void Put32(Bytes& b, size_t at, std::uint32_t v) {
  // Lowest byte first, as .ico files store numbers: 256 becomes 00 01 00 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}

TEST(GpIcon, LyingDirectoriesAreRefusedWithoutReadingPastTheBytes) {
  const Bytes good = MakeIconFile({32}, &AlphaColumns);
  // A 6-byte header and one 16-byte directory entry, so the image starts at 22. In the entry, the
  // image's size is at 8 and its offset at 12.
  const size_t image = 6 + 16;  // where the one image starts
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, auto change) {
    // Each case damages its own copy of the good file, so a refusal can only come from that one
    // change.
    Bytes b = good;
    change(b);
    cases.push_back({name, std::move(b)});
  };
  cases.push_back({"empty", {}});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 6)});
  cases.push_back({"entry cut short", Bytes(good.begin(), good.begin() + 14)});
  cases.push_back({"image cut short", Bytes(good.begin(), good.end() - 100)});
  // The count of images is the 16-bit number at offset 4 of the header.
  with("count larger than the entries", [](Bytes& b) { Put16(b, 4, 5000); });
  with("size beyond the data", [](Bytes& b) { Put32(b, 6 + 8, 0x7FFFFFFF); });
  with("offset beyond the data", [](Bytes& b) { Put32(b, 6 + 12, 0x00100000); });
  // In 32 bits 0xFFFFFFF0 + 0x20 gives 0x10, which looks well inside the file; a check that merely
  // adds the two would let it through.
  with("offset plus size wraps", [](Bytes& b) {
    Put32(b, 6 + 12, 0xFFFFFFF0);
    Put32(b, 6 + 8, 0x20);
  });
  with("size zero", [](Bytes& b) { Put32(b, 6 + 8, 0); });
  // An icon's image header gives twice the height, for colour and mask together, so 512 stands for
  // 256 rows. The data is still that of 32 x 32.
  with("image header claims 256 x 256", [&](Bytes& b) {
    Put32(b, image + 4, 256);
    Put32(b, image + 8, 512);
  });
  with("image header claims a huge height", [&](Bytes& b) { Put32(b, image + 8, 0x7FFFFFFF); });
  with("image header size beyond the image", [&](Bytes& b) { Put32(b, image, 0x10000); });
  with("no bit count", [&](Bytes& b) { Put16(b, image + 14, 0); });
  // With 8 bits per pixel, 0 colours used means a full table of 256 entries, 1024 bytes, and the
  // width of 4096 asks for far more pixels than there are.
  with("8-bit image without room for its colour table", [&](Bytes& b) { Put16(b, image + 14, 8); Put32(b, image + 32, 0); Put32(b, image + 4, 4096); });
  const long natives = GpObject::LiveNativeCount();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    GpIcon icon;
    // A good icon is loaded first, so that the null handle afterwards shows the refusal cleared
    // it.
    ASSERT_TRUE(icon.LoadFromFileData(good, 0, 32, 32));
    EXPECT_FALSE(icon.LoadFromFileData(c.bytes, 0, 32, 32));
    EXPECT_EQ(icon.GetHandle(), nullptr);
  }
  EXPECT_EQ(GpObject::LiveNativeCount(), natives);
}

TEST(GpIcon, CursorsAreDestroyedAsCursorsAndIconsAsIcons) {
  const Bytes cur = MakeIconFile({32}, &AlphaColumns, true, 5, 7);
  const std::wstring path = TempPath(L"arrow.cur");
  ASSERT_TRUE(WriteWholeFile(path, cur));
  GpIcon cursor;
  ASSERT_TRUE(cursor.LoadFromFile(WideView(reinterpret_cast<const char16_t*>(path.c_str())), true, 32, 32));
  EXPECT_FALSE(cursor.IsIcon());
  GpPointI hot = cursor.GetHotspot();
  EXPECT_EQ(hot.x, 5);
  EXPECT_EQ(hot.y, 7);
  // The raw handle is kept so that Windows itself can be asked about it after the wrapper has let
  // go.
  HICON h = cursor.GetHandle();
  GpIcon shared = cursor;  // copies share the one handle
  EXPECT_EQ(shared.GetHandle(), h);
  // Freeing through one copy empties the other too, since they share the holder of the handle.
  cursor.FreeNative();
  EXPECT_EQ(shared.GetHandle(), nullptr);
  ICONINFO ii{};
  // GetIconInfo fails on a destroyed handle, which proves the cursor is really gone and not merely
  // forgotten.
  EXPECT_FALSE(GetIconInfo(h, &ii));
  // The same bytes through LoadFromFileData come in as an icon.
  GpIcon asIcon;
  ASSERT_TRUE(asIcon.LoadFromFileData(cur, 0, 32, 32));
  EXPECT_TRUE(asIcon.IsIcon());
  // The byte-text form of the file name.
  GpIcon byName;
  // With false as the second argument even a .cur file comes in as an icon.
  EXPECT_TRUE(byName.LoadFromFile(TextView(ToGbk(path)), false, 32, 32));
  EXPECT_TRUE(byName.IsIcon());
  h = byName.GetHandle();
  byName.FreeNative();
  EXPECT_FALSE(GetIconInfo(h, &ii));
  DeleteFileW(path.c_str());
  EXPECT_FALSE(byName.LoadFromFile(u"Z:\\no\\such.ico"));
}

TEST(GpIcon, EmptyIconAnswersZeros) {
  GpIcon icon;
  EXPECT_EQ(icon.GetWidth(), 0);
  EXPECT_EQ(icon.GetHeight(), 0);
  GpPointI hot = icon.GetHotspot();
  EXPECT_EQ(hot.x, 0);
  EXPECT_EQ(hot.y, 0);
  EXPECT_FALSE(icon.IsIcon());
  EXPECT_EQ(icon.ToHBITMAP(), nullptr);
  EXPECT_EQ(icon.ToBitmap().GetHandle(), nullptr);
  EXPECT_EQ(icon.Copy(), nullptr);
  EXPECT_EQ(icon.Clone().GetHandle(), nullptr);
  EXPECT_FALSE(icon.Draw(nullptr, 0, 0, 16, 16));
  GpImage none;
  EXPECT_FALSE(icon.FromImage(none));
}

Argb RedOverBlue(int, int y, int size) { return y < size / 2 ? 0xFFFF0000 : 0xFF0000FF; }

TEST(GpIcon, DrawSqueezesToTheGivenSize) {
  GpIcon icon;
  ASSERT_TRUE(icon.LoadFromFileData(MakeIconFile({32}, &RedOverBlue), 0, 32, 32));
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  // White appears nowhere in the icon, so pixels that Draw did not touch can be recognised.
  std::memset(bits, 0xFF, 32 * 32 * 4);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  // 32 rows are squeezed into 16: red falls on rows 0 to 7 and blue on 8 to 15, so row 20 must
  // stay white.
  ASSERT_TRUE(icon.Draw(dc, 0, 0, 32, 16));
  GdiFlush();
  auto px = [&](int x, int y) { return static_cast<Argb*>(bits)[y * 32 + x] & 0xFFFFFF; };
  EXPECT_EQ(px(10, 3), 0xFF0000u);
  EXPECT_EQ(px(10, 12), 0x0000FFu);
  EXPECT_EQ(px(10, 20), 0xFFFFFFu);  // below the squeezed icon nothing changed
  // The bitmap must leave the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
}

TEST(GpIcon, ClonesAndCopiesAreHandlesOfTheirOwn) {
  GpIcon icon;
  ASSERT_TRUE(icon.LoadFromFileData(MakeIconFile({32}, &RedOverBlue), 0, 32, 32));
  GpIcon clone = icon.Clone();
  ASSERT_NE(clone.GetHandle(), nullptr);
  EXPECT_NE(clone.GetHandle(), icon.GetHandle());
  EXPECT_NE(clone.GetHolder(), icon.GetHolder());
  // Copy gives a bare handle that belongs to the caller, hence the DestroyIcon below; Clone gives
  // a wrapper that looks after its own.
  HICON copy = icon.Copy();
  ASSERT_NE(copy, nullptr);
  // The original goes first, so whatever still works below does not depend on it.
  icon.FreeNative();
  EXPECT_EQ(clone.GetWidth(), 32);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(copy, &ii));
  // GetIconInfo makes new bitmaps on each call, and the caller has to delete them.
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyIcon(copy);

  GpIcon arrow;
  ASSERT_TRUE(arrow.LoadSystemCursor(IDC_ARROW));
  EXPECT_FALSE(arrow.IsIcon());
  GpIcon app;
  ASSERT_TRUE(app.LoadSystemIcon(IDI_APPLICATION));
  EXPECT_TRUE(app.IsIcon());
  EXPECT_FALSE(app.LoadIconResource(L"NO_SUCH_ICON"));
  EXPECT_FALSE(app.LoadCursorResource(L"NO_SUCH_CURSOR"));
}

}  // namespace
}  // namespace quelvo
