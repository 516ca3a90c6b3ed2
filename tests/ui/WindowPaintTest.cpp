// Window shapes read back with GetWindowRgn and PtInRegion, and background painting read
// back from the window's pixels after a real paint.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "BaseTestSupport.h"
#include "gfx/GpBitmap.h"
#include "gfx/GpRegion.h"
#include "tests/gfx/GdiplusEnvironment.h"
#include "ui/WindowBackground.h"
#include "ui/WindowShape.h"

namespace quelvo {
namespace {

using test::Capture;
using test::Rgb;
using test::TestWindow;

// Asks the colour function for every pixel, row by row. A failed creation is reported with EXPECT
// because the ASSERT macros return without a value and so cannot be used in a function that
// returns one.
GpBitmap MakeBitmap(int width, int height, const std::function<Argb(int, int)>& colour) {
  GpBitmap b;
  EXPECT_TRUE(b.CreateFromScan0(width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.SetPixel(x, y, colour(x, y));
  return b;
}

// The window's region as the window manager holds it (null when it has none).
struct WindowRegion {
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
  // Coordinates count from the window's top-left corner, not the client area's.
  explicit WindowRegion(HWND window) : region(CreateRectRgn(0, 0, 0, 0)) {
    kind = GetWindowRgn(window, region.get());
  }
  bool Has(int x, int y) const { return PtInRegion(region.get(), x, y) != 0; }
  UniqueHrgn region;
  int kind = ERROR;
};

struct PointCase {
  int x, y;
  bool inside;
};

// The kind is checked first because a window without a region would leave the copy empty, and
// every point expected outside would then pass. A failed ASSERT ends this helper only, not the
// test that called it.
void ExpectRegion(HWND window, std::initializer_list<PointCase> points) {
  WindowRegion r(window);
  ASSERT_NE(r.kind, ERROR) << "the window has no region";
  for (const auto& p : points) EXPECT_EQ(r.Has(p.x, p.y), p.inside) << p.x << "," << p.y;
}

class Shapes : public ::testing::Test {
 protected:
  // A popup without a frame has its client area at the window's origin, so region points and image
  // pixels share the same coordinates.
  void SetUp() override { ASSERT_TRUE(window.Make({80, 80}, {60, 40}, nullptr, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST)); }
  void TearDown() override {
    DestroyWindow(window.GetHwnd());
    test::PumpAll();
  }
  TestWindow window;
};

TEST_F(Shapes, OneBackgroundColourIsClippedAway) {
  constexpr Argb green = 0xFF00FF00, red = 0xFFFF0000;
  // Red covers x 10 to 29 and y 5 to 24, so (29, 24) is the last point inside and (30, 24) the
  // first one out. The point (45, 10) lies in the 60-wide window but beyond the 40-wide bitmap,
  // and is clipped as well.
  GpBitmap b = MakeBitmap(40, 30, [&](int x, int y) { return (x >= 10 && x < 30 && y >= 5 && y < 25) ? red : green; });
  ASSERT_TRUE(shape::FromImage(window, b));
  ExpectRegion(window.GetHwnd(), {{10, 5, true}, {29, 24, true}, {20, 15, true}, {9, 5, false}, {30, 24, false},
                                  {15, 4, false}, {15, 25, false}, {0, 0, false}, {45, 10, false}});
  // The bitmap became the background image, shown at its natural size.
  EXPECT_EQ(window.GetProp("ShowImageType"), 1);
  // The property holds the bitmap's own holder, shared rather than copied.
  EXPECT_EQ(reinterpret_cast<GpHolder*>(window.GetProp("pBackImage")), b.GetHolder());
}

TEST_F(Shapes, EachRowsFirstColourIsThatRowsTransparentColour) {
  constexpr Argb blue = 0xFF0000FF, yellow = 0xFFFFFF00;
  // Even rows start blue and go on yellow; odd rows the other way round.
  GpBitmap b = MakeBitmap(20, 10, [&](int x, int y) {
    const bool even = y % 2 == 0;
    // Row 0 is blue for x 0 to 2 and yellow from 3 on; row 1 is yellow, then blue. With a single
    // background colour taken from (0, 0), the yellow pixel (1, 1) would wrongly count as shape.
    return (x < 3) == even ? blue : yellow;
  });
  ASSERT_TRUE(shape::FromImage(window, b));
  ExpectRegion(window.GetHwnd(), {{1, 0, false}, {5, 0, true}, {1, 1, false}, {5, 1, true}, {2, 8, false},
                                  {19, 9, true}, {3, 3, true}});
}

TEST_F(Shapes, AlphaCountsInTheComparison) {
  constexpr Argb halfRed = 0x80FF0000, red = 0xFFFF0000;
  // A pixel that differs from the semi-transparent background only in alpha is shape.
  GpBitmap b = MakeBitmap(20, 10, [&](int x, int y) { return (x == 7 && y == 4) ? red : halfRed; });
  ASSERT_TRUE(shape::FromImage(window, b));
  ExpectRegion(window.GetHwnd(), {{7, 4, true}, {6, 4, false}, {8, 4, false}, {7, 3, false}});
  // Naming the background colour gives the same shape here as taking it from the rows.
  ASSERT_TRUE(shape::FromImage(window, b, halfRed));
  ExpectRegion(window.GetHwnd(), {{7, 4, true}, {0, 0, false}, {19, 9, false}});
  // A given colour is taken as a whole ARGB value: opaque red is not the background.
  ASSERT_TRUE(shape::FromImage(window, b, red));
  ExpectRegion(window.GetHwnd(), {{7, 4, false}, {0, 0, true}, {19, 9, true}});
}

TEST_F(Shapes, RoundCornersCutTheCornersAndZeroIsARectangle) {
  ASSERT_TRUE(window.Move({}, {}, 100, 80));
  ASSERT_TRUE(shape::RoundCorners(window, 30));
  // The corner points lie 2 pixels in from each edge: 97 is 99 - 2 and 77 is 79 - 2. Even a corner
  // radius of only 15 excludes them, being about 18.4 away from the arc's centre at (15, 15). The
  // edge midpoints must survive.
  ExpectRegion(window.GetHwnd(), {{0, 0, false}, {2, 2, false}, {97, 2, false}, {2, 77, false}, {50, 40, true},
                                  {50, 1, true}, {1, 40, true}, {98, 40, true}});
  ASSERT_TRUE(shape::RoundCorners(window, 0));
  WindowRegion r(window.GetHwnd());
  // SIMPLEREGION means one single rectangle, so the bounding box below describes the whole shape.
  ASSERT_EQ(r.kind, SIMPLEREGION);
  RECT box{};
  GetRgnBox(r.region.get(), &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(box.bottom, 80);
}

TEST_F(Shapes, RegionObjectBecomesTheWindowRegion) {
  GpRegion ellipse;
  ASSERT_TRUE(ellipse.CreateEllipse(0, 0, 60, 40));
  ASSERT_TRUE(shape::SetRegion(window, ellipse));
  // The centre is (30, 20) with radii 30 and 20. For (58, 38) the ellipse sum is (28/30)² +
  // (18/20)², about 1.68 and so outside; for (30, 2) it is 0.81 and so inside.
  ExpectRegion(window.GetHwnd(), {{30, 20, true}, {1, 1, false}, {58, 38, false}, {30, 2, true}});
}

TEST_F(Shapes, BadInputFailsAndKeepsTheShape) {
  ASSERT_TRUE(shape::RoundCorners(window, 0));  // a known shape to keep
  GpBitmap empty;
  GpBitmap flat = MakeBitmap(8, 8, [](int, int) { return 0xFF123456u; });  // nothing but background
  GpRegion none;
  EXPECT_FALSE(shape::FromImage(window, empty));
  EXPECT_FALSE(shape::FromImage(window, flat));
  EXPECT_FALSE(shape::SetRegion(window, none));
  // A failed FromImage must not leave its image behind as the background either.
  EXPECT_FALSE(window.HasProp("pBackImage"));
  ExpectRegion(window.GetHwnd(), {{0, 0, true}, {59, 39, true}});

  TestWindow gone;
  ASSERT_TRUE(gone.Make({10, 10}, {20, 20}));
  DestroyWindow(gone.GetHwnd());
  // Black first column, red elsewhere: a usable image, so a refusal can only come from the
  // destroyed window.
  GpBitmap b = MakeBitmap(4, 4, [](int x, int) { return x ? 0xFFFF0000u : 0xFF000000u; });
  GpRegion ellipse;
  ASSERT_TRUE(ellipse.CreateEllipse(0, 0, 4, 4));
  EXPECT_FALSE(shape::FromImage(gone, b));
  EXPECT_FALSE(shape::RoundCorners(gone, 5));
  EXPECT_FALSE(shape::SetRegion(gone, ellipse));
  EXPECT_FALSE(gone.HasProp("pBackImage"));
}

// ---- background painting ----

bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
  // Compares blue, green and red one by one and ignores the top byte. The casts to int let a
  // difference go negative instead of wrapping. With the default tolerance, channel values 10 and
  // 13 match while 10 and 14 do not.
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

struct PixelCase {
  int x, y;
  std::uint32_t rgb;  // 0x00RRGGBB
};

void ExpectPixels(const Capture& c, std::initializer_list<PixelCase> points, const char* what) {
  ASSERT_GT(c.width, 0);
  for (const auto& p : points)
    EXPECT_TRUE(Near(c.at(p.x, p.y), p.rgb)) << what << " at " << p.x << "," << p.y << ": " << std::hex
                                             << c.at(p.x, p.y) << " instead of " << p.rgb;
}

constexpr COLORREF kBack = RGB(10, 200, 30);
// kBack is a COLORREF, 0x001EC80A with red lowest; the expected pixels are 0x00RRGGBB, here
// 0x000AC81E.
constexpr std::uint32_t kBackRgb = Rgb(kBack);
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// 20 x 10: the left half red, the right half blue.
GpBitmap HalfAndHalf() {
  return MakeBitmap(20, 10, [](int x, int) { return x < 10 ? 0xFFFF0000u : 0xFF0000FFu; });
}

class Background : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp, because the client size differs from test to test.
  void Make(SIZE size) {
    ASSERT_TRUE(window.Make({20, 20}, size, nullptr, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST));
    SetForegroundWindow(window.GetHwnd());
  }
  void TearDown() override {
    DestroyWindow(window.GetHwnd());
    test::PumpAll();
  }
  TestWindow window;
};

TEST_F(Background, ColourOnlyFillsTheClientArea) {
  Make({100, 50});
  background::Color(window, kBack);
  EXPECT_EQ(background::Color(window), kBack);
  // The property keeps the colour as ARGB, not as the COLORREF that was passed in.
  EXPECT_EQ(static_cast<Argb>(window.GetProp("BackColor")), ToArgb(kBack));
  ExpectPixels(test::CaptureClient(window.GetHwnd()), {{0, 0, kBackRgb}, {99, 49, kBackRgb}, {50, 25, kBackRgb}},
               "colour");
}

TEST_F(Background, WithoutAColourTheButtonFaceIsUnderTheImage) {
  Make({100, 50});
  GpBitmap b = HalfAndHalf();
  ASSERT_TRUE(background::SetImage(window, b));
  background::Placement(window, 1);
  const std::uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
  // The image covers only x 0 to 19 and y 0 to 9, so the other two points show what lies beneath
  // it.
  ExpectPixels(test::CaptureClient(window.GetHwnd()), {{5, 5, kRed}, {50, 30, face}, {99, 49, face}}, "button face");
}

// One window goes through the modes in turn, so each change must also repaint: after the stretch,
// mode 4 has to show plain colour with nothing left over. Tiles repeat every 20 pixels across, so
// x = 85 falls on column 5, red, and x = 95 on column 15, blue. Stretching scales by 5 and moves
// the colour boundary to x = 50; the points keep clear of it because scaling may blend colours
// there. Mode 3 has its own test.
TEST_F(Background, EveryPlacementMode) {
  Make({100, 50});
  background::Color(window, kBack);
  GpBitmap b = HalfAndHalf();
  ASSERT_TRUE(background::SetImage(window, b));
  struct Case {
    int mode;
    // Only refers to its array. The braces in the initialiser of cases keep those arrays alive as
    // long as cases itself, but a Case copied out of this function would dangle.
    std::initializer_list<PixelCase> points;
    const char* what;
  } cases[] = {
      // Tiles from the client origin, in both directions.
      {0, {{5, 5, kRed}, {15, 5, kBlue}, {25, 5, kRed}, {35, 15, kBlue}, {85, 45, kRed}, {95, 45, kBlue}}, "tile"},
      // Once, at the top-left corner; the rest is the colour.
      {1, {{5, 5, kRed}, {15, 5, kBlue}, {25, 5, kBackRgb}, {5, 15, kBackRgb}, {90, 40, kBackRgb}}, "natural"},
      // Distorted to the whole client area.
      {2, {{10, 10, kRed}, {40, 45, kRed}, {60, 5, kBlue}, {95, 45, kBlue}}, "stretch"},
      {4, {{5, 5, kBackRgb}, {15, 5, kBackRgb}, {50, 25, kBackRgb}}, "mode 4"},
      {-1, {{5, 5, kBackRgb}, {15, 5, kBackRgb}, {50, 25, kBackRgb}}, "negative mode"},
  };
  for (const auto& c : cases) {
    background::Placement(window, c.mode);
    ExpectPixels(test::CaptureClient(window.GetHwnd()), c.points, c.what);
  }
}

TEST_F(Background, FitKeepsTheAspectRatioWithBandsOfColour) {
  Make({400, 400});
  background::Color(window, kBack);
  GpBitmap wide = MakeBitmap(200, 100, [](int, int) { return 0xFF00FF00u; });
  ASSERT_TRUE(background::SetImage(window, wide));
  // The scale is the smaller of 400/200 and 400/100, so 2, and the 200 rows left over are split
  // into two bands of 100. The points stay 5 pixels off the band edges, where scaling may blend
  // colours.
  background::Placement(window, 3);
  // 400 wide and 200 high with its top-left corner at (0, 100).
  ExpectPixels(test::CaptureClient(window.GetHwnd()),
               {{200, 50, kBackRgb}, {200, 95, kBackRgb}, {200, 105, kGreen}, {2, 150, kGreen}, {397, 250, kGreen},
                {200, 295, kGreen}, {200, 305, kBackRgb}, {200, 395, kBackRgb}},
               "fit");
}

TEST_F(Background, ZeroSizedClientAreaPaintsNothingAndReportsPainted) {
  Make({0, 0});
  background::Color(window, kBack);
  WindowDc dc(window.GetHwnd());
  EXPECT_TRUE(background::Paint(window, window.GetHwnd(), dc.get()));
  // The same answer through the window procedure: a nonzero result to WM_ERASEBKGND tells the
  // system that the background is done.
  EXPECT_EQ(SendMessageW(window.GetHwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.get()), 0), 1);
}

TEST_F(Background, NothingSetLeavesTheDefaultErase) {
  Make({30, 30});
  WindowDc dc(window.GetHwnd());
  // False means nothing was painted, which leaves the erase to the default handling.
  EXPECT_FALSE(background::Paint(window, window.GetHwnd(), dc.get()));
  // The class brush (button face) erased it.
  ExpectPixels(test::CaptureClient(window.GetHwnd()), {{5, 5, Rgb(GetSysColor(COLOR_BTNFACE))}}, "default");
  GpBitmap empty;
  // An empty image is a valid argument here and succeeds, whereas shape::FromImage refuses one.
  EXPECT_TRUE(background::SetImage(window, empty));  // clears: nothing stored
  EXPECT_EQ(window.GetProp("pBackImage"), 0);
  EXPECT_EQ(background::GetImage(window).GetHandle(), nullptr);
}

TEST_F(Background, ImagePropertyHoldsOneReference) {
  Make({30, 30});
  GpBitmap b = HalfAndHalf();
  // Counts are relative to this value: the property adds one and back a second. SetImageBytes
  // swaps in another image and drops the property's reference, leaving before + 1; clearing back
  // returns to before.
  const long before = b.GetHolder()->RefCount();
  ASSERT_TRUE(background::SetImage(window, b));
  EXPECT_EQ(b.GetHolder()->RefCount(), before + 1);
  GpImage back = background::GetImage(window);
  EXPECT_EQ(back.GetHolder(), b.GetHolder());
  Bytes png = background::GetImageBytes(window);
  EXPECT_FALSE(png.empty());
  ASSERT_TRUE(background::SetImageBytes(window, png));
  EXPECT_EQ(b.GetHolder()->RefCount(), before + 1);  // back was still holding one
  back = GpImage();
  EXPECT_EQ(b.GetHolder()->RefCount(), before);
  EXPECT_FALSE(background::SetImageBytes(window, Bytes{1, 2, 3}));
  // Bytes that are no image are refused, and the image set before stays in place.
  EXPECT_NE(window.GetProp("pBackImage"), 0);
  background::Release(window.Record());
  EXPECT_EQ(window.GetProp("pBackImage"), 0);
}

}  // namespace
}  // namespace quelvo
