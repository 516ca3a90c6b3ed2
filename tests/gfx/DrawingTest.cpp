/*
 * Checks the GDI+ wrappers by drawing on small in-memory bitmaps and reading single pixels back,
 * with shapes placed so that the expected pixels can be worked out by hand. A canvas type pairs a
 * bitmap with a graphics on it and flushes before it reads. Other tests follow ownership: copies
 * of a wrapper share one reference-counted holder, and live counts taken before and after show
 * that native objects are freed once and that a failed create leaves nothing behind. Setup calls
 * answer true or false and are mostly asserted, so that a pixel check is not reached with a
 * half-built scene.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gfx/GpBitmap.h"
#include "gfx/GpFont.h"
#include "gfx/GpFontFamily.h"
#include "gfx/GpGraphics.h"
#include "gfx/GpImageAttributes.h"
#include "gfx/GpMatrix.h"
#include "gfx/GpPath.h"
#include "gfx/GpPen.h"
#include "gfx/GpRegion.h"
#include "tests/gfx/GdiplusEnvironment.h"

namespace quelvo {
namespace {
using namespace quelvo::testing;

// All opaque, because the pixel comparisons are exact and include the alpha byte.
constexpr Argb kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00,
               kBlack = 0xFF000000;

// The bitmap is declared before the graphics that draws on it, so it is created first and
// destroyed last.
struct Canvas {
  GpBitmap bitmap;
  GpGraphics g;
  Canvas(int w, int h, Argb back = kWhite) {
    // EXPECT is used here because the ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(bitmap.CreateFromScan0(w, h));
    EXPECT_TRUE(g.FromImage(bitmap));
    EXPECT_TRUE(g.Clear(back));
  }
  Argb At(int x, int y) {
    // Drawing may still be pending in the graphics, and GetPixel on the bitmap would then read the
    // old colour.
    g.Flush(1);
    return bitmap.GetPixel(x, y);
  }
};

// The graphics is gone when the function returns, so the caller gets a bitmap that no other object
// is drawing on.
GpBitmap SolidBitmap(int w, int h, Argb color) {
  GpBitmap b;
  b.CreateFromScan0(w, h);
  GpGraphics g;
  g.FromImage(b);
  g.Clear(color);
  return b;
}

TEST(GpGraphics, CopiesShareOneNativeGraphicsFreedOnce) {
  const long holders = GpHolder::LiveCount();
  const long natives = GpObject::LiveNativeCount();
  GpBitmap bitmap = SolidBitmap(10, 10, kWhite);
  {
    // Allocated on the heap so that the original can be deleted while its copy is still in use.
    auto* first = new GpGraphics;
    ASSERT_TRUE(first->FromImage(bitmap));
    GpGraphics copy = *first;
    EXPECT_EQ(copy.GetHandle(), first->GetHandle());
    EXPECT_EQ(copy.GetHolder(), first->GetHolder());
    EXPECT_EQ(first->GetHolder()->RefCount(), 2);
    delete first;
    GpSolidBrush red;
    ASSERT_TRUE(red.Create(kRed));
    // Shows that deleting one sharer did not free the native graphics: the copy still fills x and
    // y 0 to 4.
    EXPECT_TRUE(copy.FillRectangle(red, 0, 0, 5, 5));  // still usable
    EXPECT_EQ(copy.GetHolder()->RefCount(), 1);
  }
  EXPECT_EQ(bitmap.GetPixel(2, 2), kRed);
  EXPECT_EQ(bitmap.GetPixel(7, 7), kWhite);
  // The graphics and the brush have both gone, so one holder and one native object remain over the
  // starting counts.
  EXPECT_EQ(GpHolder::LiveCount(), holders + 1);  // the bitmap's own
  EXPECT_EQ(GpObject::LiveNativeCount(), natives + 1);
}

TEST(GpObject, AttachHolderSharesAndRefusesZero) {
  GpGraphics a, b;
  GpHolder* own = a.GetHolder();
  // A null holder is refused and the wrapper keeps the one it has, so a wrapper is not left
  // without a holder.
  EXPECT_FALSE(a.AttachHolder(nullptr));
  EXPECT_EQ(a.GetHolder(), own);
  EXPECT_TRUE(a.AttachHolder(b.GetHolder()));
  EXPECT_EQ(a.GetHolder(), b.GetHolder());
  // One count for each wrapper. The holder a had before is given up when it attaches to the other.
  EXPECT_EQ(b.GetHolder()->RefCount(), 2);
  // Written through one wrapper and read through the other by three routes, to show that the cells
  // live in the holder and not in the wrapper.
  a.SetCell(42, 5);
  EXPECT_EQ(b.GetCell(5), 42u);
  EXPECT_EQ(*b.GetCellAddress(5), 42u);
  EXPECT_EQ(b.GetCells()[5], 42u);
  EXPECT_EQ(a.GetCell(16), 0u);
  // An index below the first cell gets no address instead of one in front of the array.
  EXPECT_EQ(a.GetCellAddress(-1), nullptr);
  // Sets the shared cell back to zero before both wrappers are destroyed.
  a.SetCell(0, 5);
}

// Every wrapper kind: a create step that fails frees what the wrapper held before and
// leaves it empty, for the wrapper and for every copy sharing its holder.
struct FailedCreateCase {
  // Names the row in the trace printed with a failure.
  const char* kind;
  std::function<bool(GpObject&)> make;      // answers true with a native object stored
  std::function<bool(GpObject&)> failing;   // a create step that must answer false
};

// Wraps functions on a concrete wrapper so that all kinds fit into one table. The casts are
// unchecked, so W must be the type that the row's factory creates.
template <class W>
FailedCreateCase Case(const char* kind, std::function<bool(W&)> make, std::function<bool(W&)> failing) {
  // The functions are captured by value because they run long after this call has returned.
  return {kind, [make](GpObject& o) { return make(static_cast<W&>(o)); },
          [failing](GpObject& o) { return failing(static_cast<W&>(o)); }};
}

TEST(GpObject, AFailedCreateFreesThePreviousObjectAndLeavesTheWrapperEmpty) {
  GpBitmap image;
  ASSERT_TRUE(image.CreateFromScan0(4, 4));
  GpGraphics onImage;
  ASSERT_TRUE(onImage.FromImage(image));
  // Two points, set against three type bytes in the path row, so the lengths do not match.
  const std::vector<GpPointF> two = {{0, 0}, {1, 1}};
  std::vector<std::pair<FailedCreateCase, std::function<std::unique_ptr<GpObject>()>>> cases;
  // The factories return pointers to different wrapper types. Storing them as functions that
  // return a GpObject pointer makes the conversion.
  auto add = [&](auto factory, FailedCreateCase c) { cases.push_back({std::move(c), factory}); };
  add([] { return std::make_unique<GpFont>(); },
      Case<GpFont>("font",
                   [](GpFont& f) {
                     GpFontFamily family;
                     return family.CreateByName(u"WenQuanYi Micro Hei") && f.Create(family, 10);
                   },
                   [](GpFont& f) { return f.Create(GpFontFamily(), 10); }));
  // The failing step asks for a family with an empty name.
  add([] { return std::make_unique<GpFontFamily>(); },
      Case<GpFontFamily>("family", [](GpFontFamily& f) { return f.CreateByName(u"WenQuanYi Micro Hei"); },
                         [](GpFontFamily& f) { return f.CreateByName(WideView(u"")); }));
  add([] { return std::make_unique<GpPath>(); },
      Case<GpPath>("path", [](GpPath& p) { return p.Create(); },
                   [&](GpPath& p) { return p.CreateFromData(two, Bytes{0, 1, 1}); }));
  // The failing step gives region data with no bytes.
  add([] { return std::make_unique<GpRegion>(); },
      Case<GpRegion>("region", [](GpRegion& r) { return r.Create(); },
                     [](GpRegion& r) { return r.CreateFromData(Bytes{}); }));
  // The failing step asks for a width of 0.
  add([] { return std::make_unique<GpBitmap>(); },
      Case<GpBitmap>("bitmap", [](GpBitmap& b) { return b.CreateFromScan0(2, 2); },
                     [&](GpBitmap& b) { return b.FromGraphics(0, 5, onImage); }));
  add([] { return std::make_unique<GpBitmap>(); },
      Case<GpBitmap>("bitmap from a DIB", [](GpBitmap& b) { return b.CreateFromScan0(2, 2); },
                     [](GpBitmap& b) { return b.FromGdiDib(nullptr, nullptr); }));
  // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count.
  add([] { return std::make_unique<GpBitmap>(); },
      Case<GpBitmap>("bitmap too large", [](GpBitmap& b) { return b.CreateFromScan0(2, 2); },
                     [](GpBitmap& b) { return b.CreateFromScan0(70000, 70000); }));
  add([] { return std::make_unique<GpGraphics>(); },
      Case<GpGraphics>("graphics", [&](GpGraphics& g) { return g.FromImage(image); },
                       [](GpGraphics& g) { return g.FromImage(GpImage()); }));
  for (auto& [c, factory] : cases) {
    SCOPED_TRACE(c.kind);
    // Counted after the shared image and its graphics exist, so they do not disturb the
    // comparison.
    const long natives = GpObject::LiveNativeCount();
    std::unique_ptr<GpObject> wrapper = factory();
    ASSERT_TRUE(c.make(*wrapper));
    EXPECT_EQ(GpObject::LiveNativeCount(), natives + 1);
    // The second wrapper joins once the native object exists, so it sees that object disappear as
    // well.
    std::unique_ptr<GpObject> sharer = factory();
    ASSERT_TRUE(sharer->AttachHolder(wrapper->GetHolder()));
    EXPECT_FALSE(c.failing(*wrapper));
    EXPECT_EQ(wrapper->NativeHandle(), nullptr);
    // The handle is stored in the shared holder, so clearing it through one wrapper leaves no
    // stale handle in the other.
    EXPECT_EQ(sharer->NativeHandle(), nullptr);
    EXPECT_EQ(GpObject::LiveNativeCount(), natives);
  }
}

// With no native object behind it, drawing fails, queries answer zero, and a returned matrix is
// itself empty.
TEST(GpGraphics, EmptyWrapperAnswersFalseAndZero) {
  GpGraphics g;
  GpPen pen;
  EXPECT_EQ(g.GetHandle(), nullptr);
  EXPECT_FALSE(g.DrawLine(pen, 0, 0, 1, 1));
  EXPECT_FALSE(g.Clear(kWhite));
  EXPECT_EQ(g.GetDpiX(), 0.0f);
  EXPECT_EQ(g.GetSmoothingMode(), 0);
  EXPECT_FALSE(g.IsClipEmpty());
  GpRectF r = g.GetClipBounds();
  EXPECT_EQ(r.width, 0.0f);
  GpMatrix m = g.GetTransform();
  EXPECT_EQ(m.GetHandle(), nullptr);
}

TEST(GpGraphics, ShapesLandOnThePixels) {
  Canvas c(100, 100);
  GpSolidBrush red, blue;
  GpPen green;
  ASSERT_TRUE(red.Create(kRed));
  ASSERT_TRUE(blue.Create(kBlue));
  // A pen 3 wide around y = 80 reaches about one pixel to either side, so row 84 stays white.
  ASSERT_TRUE(green.Create(kGreen, 3));
  // Covers 10 to 29 in both directions, so (30, 30) is the first pixel past the corner.
  ASSERT_TRUE(c.g.FillRectangle(red, 10, 10, 20, 20));
  ASSERT_TRUE(c.g.FillEllipse(blue, 50, 10, 40, 40));
  ASSERT_TRUE(c.g.DrawLine(green, 0, 80, 99, 80));
  // The hypotenuse is the line x + y = 100. (12, 62) adds up to 74 and is inside, (38, 88) to 126
  // and is outside.
  ASSERT_TRUE(c.g.FillPolygon(red, {{10, 60}, {40, 60}, {10, 90}}));
  EXPECT_EQ(c.At(20, 20), kRed);
  EXPECT_EQ(c.At(9, 9), kWhite);
  EXPECT_EQ(c.At(30, 30), kWhite);
  EXPECT_EQ(c.At(70, 30), kBlue);   // centre of the ellipse
  // The centre is (70, 30) and the radius 20. This pixel is 19 off both ways, and 361 + 361 is
  // more than 400.
  EXPECT_EQ(c.At(51, 11), kWhite);  // outside the ellipse, inside its box
  EXPECT_EQ(c.At(60, 80), kGreen);
  EXPECT_EQ(c.At(60, 84), kWhite);
  EXPECT_EQ(c.At(12, 62), kRed);
  EXPECT_EQ(c.At(38, 88), kWhite);  // beyond the triangle's hypotenuse

  GpPath path;
  ASSERT_TRUE(path.Create());
  ASSERT_TRUE(path.AddRectangle(60, 60, 20, 10));
  ASSERT_TRUE(c.g.FillPath(blue, path));
  EXPECT_EQ(c.At(70, 65), kBlue);
  GpRegion region;
  // Reaches from 85 to 94, so column 84 is just outside.
  ASSERT_TRUE(region.CreateFromRect({85, 85, 10, 10}));
  ASSERT_TRUE(c.g.FillRegion(red, region));
  EXPECT_EQ(c.At(90, 90), kRed);
  EXPECT_EQ(c.At(84, 90), kWhite);
}

TEST(GpGraphics, ClippingAndTransformsChangeWhereFillsLand) {
  Canvas c(60, 60);
  GpSolidBrush red;
  ASSERT_TRUE(red.Create(kRed));
  // Keeps columns 0 to 29. The fill below asks for the whole canvas and must stop there.
  ASSERT_TRUE(c.g.SetClipRect(0, 0, 30, 60));
  EXPECT_TRUE(c.g.IsVisiblePoint(10, 10));
  EXPECT_FALSE(c.g.IsVisiblePoint(40, 10));
  GpRectF clip = c.g.GetClipBounds();
  EXPECT_FLOAT_EQ(clip.width, 30);
  ASSERT_TRUE(c.g.FillRectangle(red, 0, 0, 60, 60));
  EXPECT_EQ(c.At(29, 5), kRed);
  EXPECT_EQ(c.At(30, 5), kWhite);
  GpRegion got;
  ASSERT_TRUE(c.g.GetClip(got));
  EXPECT_TRUE(got.IsVisiblePoint({10, 10}));
  EXPECT_FALSE(got.IsVisiblePoint({40, 10}));
  ASSERT_TRUE(c.g.ResetClip());

  // A fresh canvas, so that neither the clip nor the red fill above affects the transform checks.
  Canvas d(60, 60);
  ASSERT_TRUE(d.g.TranslateTransform(40, 0));
  ASSERT_TRUE(d.g.FillRectangle(red, 0, 0, 10, 10));
  EXPECT_EQ(d.At(45, 5), kRed);
  EXPECT_EQ(d.At(5, 5), kWhite);
  GpMatrix m = d.g.GetTransform();
  EXPECT_FLOAT_EQ(m.GetOffsetX(), 40);
  ASSERT_TRUE(d.g.ResetTransform());
  // A quarter turn about (30, 30) takes the top-left square to the top-right corner.
  ASSERT_TRUE(d.g.RotateTransformAt(90, {30, 30}));
  std::vector<GpPointF> pts = {{5, 5}};
  ASSERT_TRUE(d.g.TransformPoints(1 /*page*/, 0 /*world*/, pts));
  // (5, 5) is (-25, -25) from the centre. A clockwise quarter turn makes that (25, -25), which is
  // (55, 5).
  EXPECT_NEAR(pts[0].x, 55, 0.01);
  EXPECT_NEAR(pts[0].y, 5, 0.01);
  // Without the reset the scaling would be combined with the rotation.
  ASSERT_TRUE(d.g.ResetTransform());
  ASSERT_TRUE(d.g.ScaleTransformAt(2, 2, {30, 30}, 1));
  pts = {{20, 20}};
  ASSERT_TRUE(d.g.TransformPoints(1, 0, pts));
  // 20 lies 10 before the centre at 30; doubled, that is 20 before it, so the point goes to 10.
  EXPECT_NEAR(pts[0].x, 10, 0.01);
  EXPECT_NEAR(pts[0].y, 10, 0.01);
  // Save and Restore have to bring the scaling back and drop the shift of 5 made between them.
  const unsigned state = d.g.Save();
  ASSERT_TRUE(d.g.TranslateTransform(5, 5));
  ASSERT_TRUE(d.g.Restore(state));
  GpMatrix after = d.g.GetTransform();
  std::vector<float> e;
  ASSERT_TRUE(after.GetElements(e));
  EXPECT_FLOAT_EQ(e[0], 2);
  // Scaling by 2 about 30 is a shift of 30 - 2 * 30 = -30. A shift that had survived would change
  // this value.
  EXPECT_FLOAT_EQ(e[4], -30);
}

TEST(GpGraphics, ChineseTextIsDrawnInAChineseFont) {
  GpFont font;
  ASSERT_TRUE(font.CreateByName("WenQuanYi Micro Hei", 28, 0, 2 /*pixel*/));
  GpFontFamily family = font.GetFamily();
  // Language 0 answers the name in the user's language: the Chinese one here.
  EXPECT_EQ(family.GetName(), "文泉驿微米黑");
  GpSolidBrush black;
  ASSERT_TRUE(black.Create(kBlack));
  Canvas c(120, 50);
  // The value passed is 4, the same as on the second canvas below; the pixel by pixel comparison
  // needs equal hints.
  ASSERT_TRUE(c.g.SetTextRenderingHint(5 /*clear type grid fit*/ - 1));
  ASSERT_TRUE(c.g.DrawString("中文", font, black, {0, 0, 120, 50}));
  int dark = 0, darkRight = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 120; ++x) {
      // Grey edge pixels from the smoothing are left out by testing for a red value below 100.
      if (R(c.At(x, y)) < 100) {
        ++dark;
        if (x >= 75) ++darkRight;
      }
    }
  // Two full-width glyphs of 28 pixels leave many dark pixels and nothing past ~60 px.
  EXPECT_GT(dark, 80);
  EXPECT_EQ(darkRight, 0);
  GpRectF box;
  ASSERT_TRUE(c.g.MeasureString("中文", font, {0, 0, 1000, 100}, nullptr, box));
  // Two glyphs of 28 make 56, and the limits leave room for the margin that measuring adds.
  EXPECT_GT(box.width, 50);
  EXPECT_LT(box.width, 75);
  GpRectF wideBox;
  ASSERT_TRUE(c.g.MeasureString(u"中文", font, {0, 0, 1000, 100}, nullptr, wideBox));
  EXPECT_FLOAT_EQ(wideBox.width, box.width);

  // The glyph pixels match between the GBK and the UTF-16 forms.
  Canvas w(120, 50);
  ASSERT_TRUE(w.g.SetTextRenderingHint(4));
  ASSERT_TRUE(w.g.DrawString(u"中文", font, black, {0, 0, 120, 50}));
  int same = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 120; ++x) same += (c.At(x, y) == w.At(x, y));
  // All 6000 pixels have to agree, so both forms of the call must lay out the text in the same
  // way.
  EXPECT_EQ(same, 120 * 50);
}

TEST(GpGraphics, MeasureCharacterRangesGivesOneRegionPerRange) {
  GpFont font;
  ASSERT_TRUE(font.CreateByName(u"WenQuanYi Micro Hei", 20, 0, 2));
  Canvas c(10, 10);
  GpStringFormat format;
  ASSERT_TRUE(format.Create());
  ASSERT_TRUE(format.SetMeasurableRanges({{0, 1}, {1, 1}}));
  // Starts with one region, not two, so that both an untouched and a resized vector can be
  // recognised.
  std::vector<GpRegion> regions(1);
  GpHolder* before = regions[0].GetHolder();
  // The format holds two ranges while 0 is passed here, and the call is refused; with 2 it
  // succeeds below.
  EXPECT_FALSE(c.g.MeasureCharacterRanges("AB", font, {0, 0, 200, 50}, format, 0, regions));
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].GetHolder(), before);  // untouched
  ASSERT_TRUE(c.g.MeasureCharacterRanges("中A", font, {0, 0, 200, 50}, format, 2, regions));
  ASSERT_EQ(regions.size(), 2u);
  GpRectF first = regions[0].GetBounds(c.g), second = regions[1].GetBounds(c.g);
  EXPECT_GT(first.width, 10);
  // The second character begins where the first ends, with one pixel allowed for rounding.
  EXPECT_GE(second.x, first.x + first.width - 1);
}

TEST(GpGraphics, DrawCurveUsesTheTensionVariantOnlyWhenATensionIsGiven) {
  // Tension 0 draws straight segments; the plain call draws a curve (tension 0.5) that
  // bulges past the middle point of the first segment.
  const std::vector<GpPointF> pts = {{10, 50}, {50, 10}, {90, 50}};
  GpPen pen;
  ASSERT_TRUE(pen.Create(kBlack, 1));
  Canvas straight(100, 60), curved(100, 60);
  ASSERT_TRUE(straight.g.DrawCurve(pen, pts, 0.0f));
  ASSERT_TRUE(curved.g.DrawCurve(pen, pts));
  // Looks at the 3 x 3 pixels around a point, since a thin line may fall on a neighbouring pixel.
  auto darkNear = [](Canvas& c, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (R(c.At(x + dx, y + dy)) < 128) return true;
    return false;
  };
  EXPECT_TRUE(darkNear(straight, 30, 30));   // on the straight line from (10,50) to (50,10)
  EXPECT_FALSE(darkNear(curved, 30, 30));
  Canvas closed(100, 60);
  ASSERT_TRUE(closed.g.DrawClosedCurve(pen, pts, 0.0f));
  // The open curve has no line between (10, 50) and (90, 50), so darkness here proves that the
  // figure was closed.
  EXPECT_TRUE(darkNear(closed, 50, 50));  // the closing straight segment along y = 50
}

TEST(GpGraphics, ImagesAreDrawnWhereAsked) {
  GpBitmap red = SolidBitmap(10, 10, kRed);
  Canvas c(60, 40);
  // Nearest neighbour and the half-pixel offset keep the edges of scaled images sharp, so pixels
  // next to an edge have exact colours.
  ASSERT_TRUE(c.g.SetInterpolationMode(5 /*nearest neighbour*/));
  ASSERT_TRUE(c.g.SetPixelOffsetMode(4 /*half*/));
  // No size is given, so the image keeps its 10 x 10 and covers 5 to 14.
  ASSERT_TRUE(c.g.DrawImage(red, 5, 5));
  EXPECT_EQ(c.At(10, 10), kRed);
  EXPECT_EQ(c.At(16, 10), kWhite);
  // Stretched to 30 x 5: columns 20 to 49, rows 0 to 4.
  ASSERT_TRUE(c.g.DrawImageStretched(red, 20, 0, 30, 5));
  EXPECT_EQ(c.At(48, 2), kRed);
  EXPECT_EQ(c.At(48, 6), kWhite);
  ASSERT_TRUE(c.g.DrawImageRectRect(red, 0, 30, 5, 5, 0, 0));
  EXPECT_EQ(c.At(2, 32), kRed);

  GpImageAttributes attrs;
  ASSERT_TRUE(attrs.Create());
  // A colour matrix that swaps red and blue.
  GpColorMatrixValues swap = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  ASSERT_TRUE(attrs.SetColorMatrix(swap));
  ASSERT_TRUE(c.g.DrawImageStretched(red, 40, 20, 10, 10, 2, &attrs));
  EXPECT_TRUE(Near(c.At(45, 25), kBlue, 2)) << std::hex << c.At(45, 25);
  // Taken out first, so that the colour key is tested without the swap in effect.
  ASSERT_TRUE(attrs.ClearColorMatrix());
  // The lower and upper bounds are equal, so the key takes out exactly this red.
  ASSERT_TRUE(attrs.SetColorKey(0xFFFF0000, 0xFFFF0000));
  ASSERT_TRUE(c.g.DrawImageStretched(red, 20, 20, 10, 10, 2, &attrs));
  EXPECT_EQ(c.At(25, 25), kWhite);  // keyed out
}

TEST(GpGraphics, DrawImageFitCentresAndKeepsTheAspectRatio) {
  GpBitmap square = SolidBitmap(100, 100, kRed);
  Canvas c(320, 140);
  // The height limits the scale to 1, which leaves 200 spare columns, 100 on each side: the square
  // covers 110 to 209 across and 20 to 119 down.
  ASSERT_TRUE(c.g.DrawImageFit(square, 10, 20, 300, 100));
  EXPECT_EQ(c.At(109, 70), kWhite);
  EXPECT_EQ(c.At(110, 70), kRed);
  EXPECT_EQ(c.At(209, 70), kRed);
  EXPECT_EQ(c.At(210, 70), kWhite);
  EXPECT_EQ(c.At(150, 20), kRed);
  EXPECT_EQ(c.At(150, 119), kRed);
  EXPECT_EQ(c.At(150, 120), kWhite);

  GpBitmap wide = SolidBitmap(200, 50, kBlue);
  Canvas d(120, 120);
  ASSERT_TRUE(d.g.DrawImageFit(wide, 0, 0, 100, 100));  // drawn 100 x 25 at y 37
  // The exact top is (100 - 25) / 2 = 37.5. The rows checked stay clear of the half pixel on both
  // edges.
  EXPECT_EQ(d.At(50, 36), kWhite);
  EXPECT_EQ(d.At(50, 38), kBlue);
  EXPECT_EQ(d.At(50, 61), kBlue);
  EXPECT_EQ(d.At(50, 63), kWhite);
}

// A 30 x 30 image with 10-pixel coloured corners, a green middle and blue edges.
GpBitmap GridBitmap() {
  GpBitmap b;
  b.CreateFromScan0(30, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      // cx and cy say whether the pixel is in an outer third. Both make a corner, neither the
      // middle, one alone an edge: (12, 5) has only cy and is blue.
      const bool cx = x < 10 || x >= 20, cy = y < 10 || y >= 20;
      b.SetPixel(x, y, cx && cy ? kRed : (!cx && !cy ? kGreen : kBlue));
    }
  return b;
}

TEST(GpGraphics, DrawImageNineGridKeepsTheCorners) {
  GpBitmap grid = GridBitmap();
  Canvas c(100, 60);
  ASSERT_TRUE(c.g.SetInterpolationMode(5 /*nearest neighbour*/));
  ASSERT_TRUE(c.g.SetPixelOffsetMode(4 /*half*/));
  // The corners keep their 10 pixels, while the 10-pixel middle is stretched over 80 columns and
  // 40 rows.
  ASSERT_TRUE(c.g.DrawImageNineGrid(grid, 0, 0, 100, 60, 10));
  EXPECT_EQ(c.At(5, 5), kRed);
  EXPECT_EQ(c.At(94, 5), kRed);
  EXPECT_EQ(c.At(5, 54), kRed);
  EXPECT_EQ(c.At(94, 54), kRed);
  EXPECT_EQ(c.At(12, 5), kBlue);   // top edge right after the 10-pixel corner
  // Column 87 is still in the stretched edge, as the right corner begins at 90.
  EXPECT_EQ(c.At(87, 5), kBlue);
  EXPECT_EQ(c.At(50, 30), kGreen);
  EXPECT_EQ(c.At(5, 30), kBlue);

  // Margins of 20 + 20 exceed the 30-pixel image: both become 15.
  Canvas d(100, 60);
  ASSERT_TRUE(d.g.SetInterpolationMode(5));
  ASSERT_TRUE(d.g.SetPixelOffsetMode(4));
  ASSERT_TRUE(d.g.DrawImageNineGrid(grid, 0, 0, 100, 60, 20));
  // The top-left 15 x 15 of the source goes unscaled to the top-left corner: source
  // pixel (12, 5) is blue, (5, 12) blue, (5, 5) red.
  EXPECT_EQ(d.At(5, 5), kRed);
  EXPECT_EQ(d.At(12, 5), kBlue);
  EXPECT_EQ(d.At(5, 12), kBlue);
  // The right corner is 15 wide and begins at 85, so column 87 shows source column 15 + 2 = 17.
  EXPECT_EQ(d.At(100 - 13, 5), kBlue);  // source (17, 5) in the top-right corner
  EXPECT_EQ(d.At(100 - 5, 5), kRed);
}

TEST(GpGraphics, DrawsOnADeviceContextAndAWindow) {
  BITMAPINFO bi{};
  // The negative height makes the DIB top-down, so row y starts at index y * 20.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  {
    // The inner block destroys the graphics before the DC it draws on is deleted.
    GpGraphics g;
    ASSERT_TRUE(g.FromHDC(dc, 20, 20));
    GpSolidBrush red;
    red.Create(kRed);
    ASSERT_TRUE(g.FillRectangle(red, 0, 0, 10, 20));
    EXPECT_FLOAT_EQ(g.GetDpiX(), g.GetDpiY());
    EXPECT_GT(g.GetDpiX(), 0.0f);
    // GDI+ gives the DC out for direct GDI drawing and refuses its own drawing until ReleaseDC, so
    // the two must be paired.
    HDC inner = g.GetDC();
    ASSERT_NE(inner, nullptr);
    SetPixel(inner, 15, 15, RGB(0, 0, 255));
    ASSERT_TRUE(g.ReleaseDC(inner));
    g.Flush(1);
  }
  // Makes sure that GDI's own drawing has reached the bitmap before its memory is read.
  GdiFlush();
  auto px = [&](int x, int y) { return static_cast<std::uint32_t*>(bits)[y * 20 + x] & 0xFFFFFF; };
  EXPECT_EQ(px(5, 5), 0xFF0000u);
  // Neither the fill nor SetPixel touched this pixel, and a new DIB section starts out zeroed.
  EXPECT_EQ(px(15, 5), 0u);
  EXPECT_EQ(px(15, 15), 0x0000FFu);
  // The DIB has to leave the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);

  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  GpGraphics onWindow;
  EXPECT_TRUE(onWindow.FromHWND(w));
  EXPECT_NE(onWindow.GetHandle(), nullptr);
  // Lets go of the window while it still exists, and must leave an empty handle behind.
  onWindow.FreeNative();
  EXPECT_EQ(onWindow.GetHandle(), nullptr);
  DestroyWindow(w);
}

TEST(GpGraphics, ModesPagesAndContainersReadBack) {
  Canvas c(40, 40);
  ASSERT_TRUE(c.g.SetSmoothingMode(4 /*anti-alias*/));
  EXPECT_EQ(c.g.GetSmoothingMode(), 4);
  ASSERT_TRUE(c.g.SetInterpolationMode(7));
  EXPECT_EQ(c.g.GetInterpolationMode(), 7);
  ASSERT_TRUE(c.g.SetPixelOffsetMode(4));
  EXPECT_EQ(c.g.GetPixelOffsetMode(), 4);
  ASSERT_TRUE(c.g.SetTextRenderingHint(3));
  EXPECT_EQ(c.g.GetTextRenderingHint(), 3);
  // Unit 2 is the pixel, so the coordinates in the rest of the test are pixels.
  ASSERT_TRUE(c.g.SetPageUnit(2));
  EXPECT_EQ(c.g.GetPageUnit(), 2);
  ASSERT_TRUE(c.g.SetPageScale(2));
  EXPECT_FLOAT_EQ(c.g.GetPageScale(), 2);
  // Back to 1, as a scale of 2 would double the positions checked below.
  ASSERT_TRUE(c.g.SetPageScale(1));
  Argb color = 0xFF123456;
  EXPECT_EQ(c.g.GetNearestColor(color), 0xFF123456u);  // a 32-bit surface has every colour
  std::vector<GpPointI> ip = {{3, 4}};
  ASSERT_TRUE(c.g.TranslateTransform(10, 20));
  ASSERT_TRUE(c.g.TransformPointsI(1, 0, ip));
  // Integer points go through the same shift: 3 + 10 and 4 + 20.
  EXPECT_EQ(ip[0].x, 13);
  EXPECT_EQ(ip[0].y, 24);
  ASSERT_TRUE(c.g.ResetTransform());

  // A container maps a 10 x 10 source box onto a 20 x 20 destination at (20, 20).
  GpSolidBrush red;
  red.Create(kRed);
  const unsigned state = c.g.BeginContainer({20, 20, 20, 20}, {0, 0, 10, 10}, 2);
  ASSERT_NE(state, 0u);
  // The 5 x 5 square is doubled and moved, so it covers 20 to 29. (25, 25) is inside and (31, 31)
  // is not.
  ASSERT_TRUE(c.g.FillRectangle(red, 0, 0, 5, 5));
  ASSERT_TRUE(c.g.EndContainer(state));
  EXPECT_EQ(c.At(25, 25), kRed);
  EXPECT_EQ(c.At(31, 31), kWhite);
  const unsigned plain = c.g.BeginContainerPlain();
  ASSERT_TRUE(c.g.SetClipRect(0, 0, 1, 1));
  ASSERT_TRUE(c.g.EndContainer(plain));
  EXPECT_TRUE(c.g.IsVisiblePoint(30, 30));  // the clip ended with the container
  // An empty rectangle clips away everything, unlike having no clip, which ResetClip brings back.
  ASSERT_TRUE(c.g.SetClipRect(0, 0, 0, 0));
  EXPECT_TRUE(c.g.IsClipEmpty());
  EXPECT_TRUE(c.g.IsVisibleClipEmpty());
  EXPECT_FALSE(c.g.IsVisibleRect(5, 5, 3, 3));
  ASSERT_TRUE(c.g.ResetClip());
  EXPECT_TRUE(c.g.IsVisibleRect(5, 5, 3, 3));
  GpRectF vis = c.g.GetVisibleClipBounds();
  EXPECT_FLOAT_EQ(vis.width, 40);
  ASSERT_TRUE(c.g.SetClipRect(0, 0, 10, 10));
  // Moves the clip itself, from columns 0 to 9 to columns 20 to 29, without changing where drawing
  // lands.
  ASSERT_TRUE(c.g.TranslateClip(20, 0));
  EXPECT_TRUE(c.g.IsVisiblePoint(25, 5));
  EXPECT_FALSE(c.g.IsVisiblePoint(5, 5));
  HRGN rgn = CreateRectRgn(0, 30, 40, 40);
  ASSERT_TRUE(c.g.SetClipHrgn(rgn));
  // The region can go at once: the clip still works below after it has been deleted.
  DeleteObject(rgn);
  // This point was outside the previous clip, so a new clip replaces the old one and is not
  // intersected with it.
  EXPECT_TRUE(c.g.IsVisiblePoint(5, 35));
  GpPath path;
  path.Create();
  path.AddEllipse(0, 0, 40, 40);
  ASSERT_TRUE(c.g.SetClipPath(path));
  EXPECT_FALSE(c.g.IsVisiblePoint(1, 1));
  Canvas other(40, 40);
  ASSERT_TRUE(other.g.SetClipRect(0, 0, 5, 5));
  // Takes over the 5 x 5 clip of the other graphics in place of the ellipse, which did contain
  // (20, 20).
  ASSERT_TRUE(c.g.SetClipGraphics(other.g));
  EXPECT_FALSE(c.g.IsVisiblePoint(20, 20));
}

TEST(GpGraphics, DriverStringsAndRemappedColours) {
  GpFont font;
  ASSERT_TRUE(font.CreateByName("WenQuanYi Micro Hei", 20, 0, 2));
  GpSolidBrush black;
  black.Create(kBlack);
  Canvas c(60, 40);
  // One position per character is needed; fewer are refused rather than read past.
  EXPECT_FALSE(c.g.DrawDriverString("AB", font, black, {{0, 20}}));
  EXPECT_FALSE(c.g.DrawDriverString("AB", font, black, {}));
  ASSERT_TRUE(c.g.DrawDriverString(u"中", font, black, {{5, 25}}));
  int dark = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) dark += R(c.At(x, y)) < 100;
  EXPECT_GT(dark, 20);

  GpBitmap red;
  red.CreateFromScan0(8, 8);
  GpGraphics rg;
  rg.FromImage(red);
  rg.Clear(kRed);
  GpImageAttributes attrs;
  ASSERT_TRUE(attrs.Create());
  // Replaces exactly this red by green when an image is drawn with these attributes.
  ASSERT_TRUE(attrs.SetRemapTable({{kRed, kGreen}}));
  Canvas d(20, 20);
  ASSERT_TRUE(d.g.DrawImageRectRect(red, 0, 0, 8, 8, 0, 0, {}, {}, 2, &attrs));
  EXPECT_EQ(d.At(4, 4), kGreen);
  // A clone has a native object of its own, so clearing the table in the original below leaves the
  // table in the clone.
  GpImageAttributes copy = attrs.Clone();
  ASSERT_NE(copy.GetHandle(), nullptr);
  EXPECT_NE(copy.GetHandle(), attrs.GetHandle());
  ASSERT_TRUE(attrs.ClearRemapTable());
  ASSERT_TRUE(d.g.DrawImagePointRect(red, 10, 10, 0, 0, 8, 8));
  EXPECT_EQ(d.At(14, 14), kRed);
  ASSERT_TRUE(copy.SetNoOp());
  // The three points are the top-left, top-right and bottom-left corners of the target. The clone
  // still has its table, so red here shows that the no-op setting switched it off.
  ASSERT_TRUE(d.g.DrawImagePointsRect(red, 0, 10, 8, 10, 0, 18, 0, 0, 8, 8, 2, &copy));
  EXPECT_EQ(d.At(4, 14), kRed);  // no-op: the remap table is ignored
  ASSERT_TRUE(copy.ClearNoOp());
  ASSERT_TRUE(copy.SetWrapMode(0));
  ASSERT_TRUE(copy.Reset());
  ASSERT_TRUE(d.g.DrawImagePoints(red, 10, 0, 18, 0, 10, 8));
  EXPECT_EQ(d.At(14, 4), kRed);
  // Drawn over the green from the first image, so red at (1, 1) shows that this call did paint.
  ASSERT_TRUE(d.g.DrawImageRect(red, 0, 0, 2, 2));
  EXPECT_EQ(d.At(1, 1), kRed);
  GpImageAttributes none;
  // Without a native object a setter fails, and the clone of an empty wrapper is empty too.
  EXPECT_FALSE(none.SetGamma(2));
  EXPECT_EQ(none.Clone().GetHandle(), nullptr);
}

TEST(GpImageAttributes, SetToIdentityClearsTheColourMatrix) {
  GpImageAttributes attrs;
  ASSERT_TRUE(attrs.Create());
  // The first row is all zero, so red adds nothing to the output and a red image would come out
  // black while the matrix is in force.
  GpColorMatrixValues zeroRed = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  ASSERT_TRUE(attrs.SetColorMatrix(zeroRed));
  {
    // Tries the native call on a temporary clone, which lives until the statement ends, so attrs
    // still has its matrix when the wrapper's own call is tested.
    gdip::GpStatus probe = gdip::DllExports::GdipSetImageAttributesToIdentity(
        attrs.Clone().GetHandle(), gdip::ColorAdjustTypeDefault);
    // Skips for this one status under Wine; on Windows the same status goes on to the assertion
    // below and fails it.
    if (RunningUnderWine() && probe == gdip::NotImplemented)
      GTEST_SKIP() << "Wine's GDI+ does not implement GdipSetImageAttributesToIdentity";
  }
  ASSERT_TRUE(attrs.SetToIdentity());
  GpBitmap red;
  red.CreateFromScan0(4, 4);
  GpGraphics rg;
  rg.FromImage(red);
  rg.Clear(kRed);
  Canvas c(4, 4);
  ASSERT_TRUE(c.g.DrawImageRectRect(red, 0, 0, 4, 4, 0, 0, {}, {}, 2, &attrs));
  // Red comes through again, so the matrix that removed it is gone.
  EXPECT_EQ(c.At(2, 2), kRed);
}

}  // namespace
}  // namespace quelvo
