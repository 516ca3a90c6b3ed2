/*
 * Exercises the wrappers around GDI+ fonts, font collections, paths, regions, matrices and bitmaps
 * against the real library, so results depend on the installed fonts and on whether it runs on
 * Windows or Wine. The tests make an object with a creation call that returns a bool, change it,
 * then read it back through points, bounds or hit tests whose expected values follow from simple
 * geometry. Several reuse an object whose creation just failed, to show that it ends up with no
 * native handle. Raw GDI fonts, regions and screen DCs are released by the test itself, and clones
 * are checked to be independent of their source.
 */
#include <gtest/gtest.h>

#include "gfx/GpFont.h"
#include "gfx/GpFontCollection.h"
#include "gfx/GpFontFamily.h"
#include "gfx/GpGraphics.h"
#include "gfx/GpIcon.h"
#include "gfx/GpMatrix.h"
#include "gfx/GpPath.h"
#include "gfx/GpPen.h"
#include "gfx/GpRegion.h"
#include "tests/gfx/GdiplusEnvironment.h"

namespace quelvo {
namespace {
using namespace quelvo::testing;

// A graphics on a small bitmap, for the operations that ask for one.
struct Surface {
  // Members are destroyed in reverse order, so the bitmap has to be declared first: the graphics
  // made from it then goes away while the bitmap still exists.
  GpBitmap bitmap;
  GpGraphics g;
  Surface() {
    bitmap.CreateFromScan0(8, 8);
    g.FromImage(bitmap);
  }
};

TEST(GpFont, AFamilyThatDoesNotExistLeavesTheObjectsEmpty) {
  GpFontFamily family;
  EXPECT_FALSE(family.CreateByName("No Such Family 12345"));
  EXPECT_EQ(family.GetHandle(), nullptr);
  EXPECT_FALSE(family.CreateByName(u""));
  GpFont font;
  EXPECT_FALSE(font.CreateByName(u"No Such Family 12345", 12));
  EXPECT_EQ(font.GetHandle(), nullptr);
  EXPECT_EQ(font.GetSize(), 0.0f);
  // The family has no native object after the two failed lookups, so this covers making a font
  // from an empty family.
  EXPECT_FALSE(font.Create(family, 12));
  EXPECT_EQ(font.ToHFONT(), nullptr);
}

TEST(GpFont, ChineseFamilyByItsChineseNameAndItsMetrics) {
  GpFontFamily family;
  ASSERT_TRUE(family.CreateByName("文泉驿微米黑"));
  EXPECT_TRUE(family.IsStyleAvailable(0));
  EXPECT_GT(family.GetEmHeight(), 0);
  EXPECT_GT(family.GetCellAscent(), 0);
  // With integers, greater than ascent - 1 means at least the ascent, so a font whose line spacing
  // equals its ascent passes too.
  EXPECT_GT(family.GetLineSpacing(), family.GetCellAscent() - 1);
  Wide name = family.GetNameWide();
  // 64 bytes are 32 UTF-16 units. The name takes six of them, so unit 6 is the terminator, and a
  // caller that wants just the name has to cut it there, as the c_str() comparison below does.
  EXPECT_EQ(name.size() * 2, 64u);  // the whole buffer whatever the name's length
  EXPECT_EQ(name[6], 0);
  EXPECT_EQ(Wide(name.c_str()), u"文泉驿微米黑");
  GpFontFamily copy = family.Clone();
  // Clone gives the copy a holder of its own, which is why freeing the original below leaves the
  // copy readable.
  EXPECT_NE(copy.GetHolder(), family.GetHolder());
  family.FreeNative();  // the clone is a reference of its own
  EXPECT_EQ(copy.GetName(), "文泉驿微米黑");
  // The family lost its native object in FreeNative, so it is refilled from the copy before the
  // font below is made from it.
  family = copy.Clone();

  GpFont font;
  ASSERT_TRUE(font.Create(family, 16.5f, 1 /*bold*/, 2 /*pixel*/));
  EXPECT_FLOAT_EQ(font.GetSize(), 16.5f);
  EXPECT_EQ(font.GetStyle(), 1);
  EXPECT_EQ(font.GetUnit(), 2);
  // The height is the line spacing, not the glyph size, so a bound just under the 16.5 pixel em
  // leaves room for the font's own metrics.
  EXPECT_GT(font.GetHeightGivenDpi(96), 16.0f);
  Surface s;
  EXPECT_GT(font.GetHeight(s.g), 16.0f);
  LOGFONTW lf{};
  ASSERT_TRUE(font.GetLogFontW(nullptr, &lf));
  // Style bit 1 has to come out as a GDI weight of 700 or more, since LOGFONT has no bold flag.
  EXPECT_GE(lf.lfWeight, FW_BOLD);
  // The HFONT belongs to the caller and needs the DeleteObject further down, after the last use by
  // FromHFONT.
  HFONT gdiFont = font.ToHFONT(&s.g);
  ASSERT_NE(gdiFont, nullptr);
  EXPECT_EQ(GetObjectType(gdiFont), static_cast<DWORD>(OBJ_FONT));
  GpFont fromGdi;
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(fromGdi.FromHFONT(screen, gdiFont));
  EXPECT_EQ(fromGdi.GetFamily().GetName(), "文泉驿微米黑");
  // fromGdi already holds the font read from the HFONT, so this also covers creating over an
  // object in use.
  EXPECT_TRUE(fromGdi.FromLogFontW(screen, &lf));
  LOGFONTA lfa{};
  ASSERT_TRUE(font.GetLogFontA(nullptr, &lfa));
  // Success alone is checked here, because the face name passes through the ANSI code page and
  // Chinese characters may not survive that.
  EXPECT_TRUE(fromGdi.FromLogFontA(screen, &lfa));
  ReleaseDC(nullptr, screen);
  DeleteObject(gdiFont);
  GpFont def;
  EXPECT_TRUE(def.CreateDefault());
  EXPECT_GT(def.GetSize(), 0.0f);
  GpFont clone = font.Clone();
  EXPECT_NE(clone.GetHandle(), font.GetHandle());
  EXPECT_FLOAT_EQ(clone.GetSize(), 16.5f);
}

TEST(GpFontCollection, OnlyPrivateCollectionsAreDeleted) {
  GpFontCollection installed;
  ASSERT_TRUE(installed.CreateInstalled());
  EXPECT_FALSE(installed.IsPrivate());
  // Kept as a bare pointer to compare after the wrapper has let go of it. It is compared later,
  // not dereferenced.
  gdip::GpFontCollection* native = installed.GetHandle();
  EXPECT_GT(installed.GetFamilyCount(), 0);
  installed.FreeNative();
  EXPECT_EQ(installed.GetHandle(), nullptr);
  // Still alive and usable: GDI+ hands out the same installed collection again.
  GpFontCollection again;
  ASSERT_TRUE(again.CreateInstalled());
  EXPECT_EQ(again.GetHandle(), native);
  std::vector<GpFontFamily> families;
  const int n = again.GetFamilies(families);
  ASSERT_GT(n, 0);
  ASSERT_EQ(families.size(), static_cast<size_t>(again.GetFamilyCount()));
  bool found = false;
  // Once a match is found the short-circuit skips GetName for the remaining families.
  for (auto& f : families) found = found || f.GetName() == "文泉驿微米黑";
  EXPECT_TRUE(found);
  GpFontFamily byCollection;
  // Looks up the same font by its English name, this time within a given collection.
  EXPECT_TRUE(byCollection.CreateByName(u"WenQuanYi Micro Hei", &again));

  GpFontCollection priv;
  ASSERT_TRUE(priv.CreatePrivate());
  EXPECT_TRUE(priv.IsPrivate());
  EXPECT_EQ(priv.GetCell(1), 1u);
  std::vector<GpFontFamily> keep(2);
  // Remembering the first holder lets the test tell an untouched array from one rebuilt with the
  // same size.
  GpHolder* first = keep[0].GetHolder();
  EXPECT_EQ(priv.GetFamilies(keep), 0);  // no fonts: the array stays as it was
  ASSERT_EQ(keep.size(), 2u);
  EXPECT_EQ(keep[0].GetHolder(), first);
  EXPECT_FALSE(priv.AddMemoryFont({}));
  EXPECT_FALSE(priv.AddFontFile(u"Z:\\no\\such\\font.ttf"));
  EXPECT_FALSE(again.AddFontFile(u"Z:\\no\\such\\font.ttf"));  // not a private collection
  // Taken right before the release, so the families and collections still alive in this test
  // cancel out and the difference is the one private collection.
  const long natives = GpObject::LiveNativeCount();
  priv.FreeNative();
  EXPECT_EQ(priv.GetCell(1), 0u);
  EXPECT_EQ(GpObject::LiveNativeCount(), natives - 1);
}

TEST(GpPath, APathWithNoPointsIsEmptyEverywhere) {
  GpPath path;
  ASSERT_TRUE(path.Create());
  EXPECT_EQ(path.GetPointCount(), 0);
  GpPathData data;
  // Starts with three stale points to show that a failed read clears the caller's data instead of
  // leaving old contents behind.
  data.points.resize(3);
  EXPECT_FALSE(path.GetPathData(data));
  EXPECT_EQ(data.count, 0);
  EXPECT_TRUE(data.points.empty());
  EXPECT_FALSE(path.IsVisiblePoint(0, 0));
  GpRegion region;
  // A path with no points still makes a valid region, and that region is empty rather than
  // infinite.
  ASSERT_TRUE(region.CreateFromPath(path));
  Surface s;
  EXPECT_TRUE(region.IsEmpty(s.g));
  EXPECT_FALSE(path.AddPolygon({}));
  EXPECT_FALSE(path.AddCurve({}));
  // The path held a live native object until here. The refused creation drops it, as the null
  // handle on the next line shows.
  EXPECT_FALSE(path.CreateFromData({}, {}));
  EXPECT_EQ(path.GetHandle(), nullptr);
  EXPECT_FALSE(path.CreateFromData({{0, 0}}, Bytes{0, 1}));  // fewer points than types
  // Without Create there is no native path at all: queries return zeros, additions fail, and a
  // clone is just as empty.
  GpPath none;
  EXPECT_EQ(none.GetPointCount(), 0);
  EXPECT_FALSE(none.AddLine(0, 0, 1, 1));
  GpRectF b = none.GetWorldBounds();
  EXPECT_EQ(b.width, 0.0f);
  EXPECT_EQ(none.Clone().GetHandle(), nullptr);
}

TEST(GpPath, PathDataRoundTripsAndFiguresClose) {
  GpPath path;
  ASSERT_TRUE(path.Create(1));
  EXPECT_EQ(path.GetFillMode(), 1);
  ASSERT_TRUE(path.AddLine(0, 0, 10, 0));
  // This line begins where the previous one ended, so (10, 0) is stored once and the count below
  // is 3 rather than 4.
  ASSERT_TRUE(path.AddLine(10, 0, 10, 10));
  ASSERT_TRUE(path.CloseFigure());
  GpPathData data;
  ASSERT_TRUE(path.GetPathData(data));
  ASSERT_EQ(data.count, 3);
  EXPECT_FLOAT_EQ(data.points[1].x, 10);
  EXPECT_EQ(data.types[0], 0);             // start
  EXPECT_EQ(data.types[2] & 0x80, 0x80);   // closes the figure
  GpPointF last = path.GetLastPoint();
  EXPECT_FLOAT_EQ(last.y, 10);
  GpPath rebuilt;
  ASSERT_TRUE(rebuilt.CreateFromData(data.points, data.types));
  EXPECT_EQ(rebuilt.GetPointCount(), 3);
  // The triangle is (0, 0), (10, 0), (10, 10), and its closing edge is the line y = x. (8, 3) lies
  // on the inner side of it, (2, 8) on the outer.
  EXPECT_TRUE(rebuilt.IsVisiblePoint(8, 3));
  EXPECT_FALSE(rebuilt.IsVisiblePoint(2, 8));
  GpMatrix shift;
  // The elements are the 2 x 2 part row by row, then the offset, so this moves everything 100 to
  // the right.
  ASSERT_TRUE(shift.CreateFromElements(1, 0, 0, 1, 100, 0));
  ASSERT_TRUE(rebuilt.Transform(shift));
  EXPECT_TRUE(rebuilt.IsVisiblePoint(108, 3));
  GpRectF bounds = rebuilt.GetWorldBounds();
  EXPECT_FLOAT_EQ(bounds.x, 100);
  EXPECT_FLOAT_EQ(bounds.width, 10);
  GpPen pen;
  ASSERT_TRUE(pen.Create(0xFF000000, 4));
  // A pen 4 wide centred on the top edge at y = 0 covers y from -2 to 2, so y = 1 hits the
  // outline.
  EXPECT_TRUE(rebuilt.IsOutlineVisiblePoint(105, 1, pen));
  // Widen replaces the path with the outline of its stroke, so it has to come after the checks on
  // the triangle itself.
  ASSERT_TRUE(rebuilt.Widen(pen));
  EXPECT_GT(rebuilt.GetPointCount(), 3);
  GpPath text;
  ASSERT_TRUE(text.Create());
  GpFontFamily family;
  ASSERT_TRUE(family.CreateByName("文泉驿微米黑"));
  ASSERT_TRUE(text.AddString("中", family, 40, {0, 0, 100, 100}));
  EXPECT_GT(text.GetPointCount(), 10);
  GpRectF tb = text.GetWorldBounds();
  // One full-width character at an em of 40 is somewhat narrower than the em, so the limits of 20
  // and 45 leave room for the font's side bearings.
  EXPECT_GT(tb.width, 20);
  EXPECT_LT(tb.width, 45);
}

TEST(GpRegion, ARoundedRectangleFromAPathHasRoundCorners) {
  GpPath path;
  ASSERT_TRUE(path.Create());
  // 100 x 60 at (10, 10) with 40 x 40 corner ellipses: radius 20.
  ASSERT_TRUE(path.AddRoundRect(10, 10, 100, 60, 40, 40));
  GpRegion region;
  ASSERT_TRUE(region.CreateFromPath(path));
  Surface s;
  HRGN rgn = region.GetHRGN(s.g);
  ASSERT_NE(rgn, nullptr);
  EXPECT_EQ(GetObjectType(rgn), static_cast<DWORD>(OBJ_REGION));
  // The two points near 45 degrees bracket the arc around the corner centre (30, 30) with radius
  // 20: (14, 14) is 16 * 1.414 = 22.6 away and outside, (17, 17) is 13 * 1.414 = 18.4 away and
  // inside.
  struct Probe {
    int x, y;
    bool inside;
  } probes[] = {
      {12, 12, false}, {107, 12, false}, {12, 67, false}, {107, 67, false},  // the cut-off corners
      {14, 14, false}, {106, 66, false},
      {30, 30, true},  {90, 30, true},   {30, 50, true},  {90, 50, true},    // the corner circle centres
      {60, 11, true},  {60, 68, true},   {11, 40, true},  {108, 40, true},   // the straight edges
      {9, 40, false},  {111, 40, false}, {60, 9, false},  {60, 71, false},   // outside the box
      {17, 17, true},                                                          // inside the arc near 45 degrees
  };
  // PtInRegion returns a BOOL, so it is turned into a real bool before the comparison.
  for (auto& p : probes) EXPECT_EQ(PtInRegion(rgn, p.x, p.y) != FALSE, p.inside) << p.x << "," << p.y;
  RECT box{};
  GetRgnBox(rgn, &box);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 10);
  // The right and bottom of a GDI box are exclusive, and turning the curve into pixels may move
  // them by one.
  EXPECT_NEAR(box.right, 110, 1);
  EXPECT_NEAR(box.bottom, 70, 1);
  // The HRGN is a separate GDI object, so deleting it does not affect the region, which is still
  // queried below.
  DeleteObject(rgn);
  // The same region answers the same on its own.
  EXPECT_FALSE(region.IsVisiblePoint({12, 12}));
  EXPECT_TRUE(region.IsVisiblePoint({30, 30}));
}

TEST(GpPath, RoundRectPercentClampsToOneAndAHundred) {
  // 0 percent is 1 percent: corners of 2 x 1 on 200 x 100, nearly square.
  GpPath low;
  ASSERT_TRUE(low.Create());
  ASSERT_TRUE(low.AddRoundRectPercent(0, 0, 200, 100, 0));
  // The corner radii are 1 and 0.5, so both points lie below the rounded part and inside the left
  // edge. Either hit is enough.
  EXPECT_TRUE(low.IsVisiblePoint(0.9f, 0.9f) || low.IsVisiblePoint(1.5f, 0.8f));
  GpPath one;
  ASSERT_TRUE(one.Create());
  ASSERT_TRUE(one.AddRoundRectPercent(0, 0, 200, 100, 1));
  GpPathData a, b;
  ASSERT_TRUE(low.GetPathData(a));
  ASSERT_TRUE(one.GetPathData(b));
  // Has to stop the test on a mismatch, since the loop indexes both arrays by the first one's
  // count.
  ASSERT_EQ(a.count, b.count);
  for (int i = 0; i < a.count; ++i) EXPECT_FLOAT_EQ(a.points[i].x, b.points[i].x);
  // 150 percent is 100: each corner ellipse as large as the rectangle, so an ellipse.
  GpPath high;
  ASSERT_TRUE(high.Create());
  ASSERT_TRUE(high.AddRoundRectPercent(0, 0, 200, 100, 150));
  // The ellipse has half axes 100 and 50 around (100, 50). For (20, 10) the sum is 0.8² + 0.8² =
  // 1.28, above 1 and so outside, while (100, 2) gives 0.96² = 0.92.
  EXPECT_FALSE(high.IsVisiblePoint(20, 10));    // outside the inscribed ellipse
  EXPECT_TRUE(high.IsVisiblePoint(100, 50));
  EXPECT_TRUE(high.IsVisiblePoint(100, 2));
  GpPath full;
  ASSERT_TRUE(full.Create());
  ASSERT_TRUE(full.AddRoundRectPercent(0, 0, 200, 100, 100));
  GpPathData c, d;
  ASSERT_TRUE(high.GetPathData(c));
  ASSERT_TRUE(full.GetPathData(d));
  ASSERT_EQ(c.count, d.count);
  for (int i = 0; i < c.count; ++i) EXPECT_FLOAT_EQ(c.points[i].y, d.points[i].y);
}

TEST(GpRegion, CombineRectWithoutAModeIntersects) {
  GpRegion r;
  ASSERT_TRUE(r.CreateFromRect({0, 0, 50, 50}));
  // The second rectangle spans 25 to 75, and its overlap with 0 to 50 is 25 to 50, hence x 25 and
  // width 25 below.
  ASSERT_TRUE(r.CombineRect({25, 25, 50, 50}));
  Surface s;
  GpRectF b = r.GetBounds(s.g);
  EXPECT_FLOAT_EQ(b.x, 25);
  EXPECT_FLOAT_EQ(b.width, 25);
  // The added square does not touch the remaining one, so the region now has two separate parts
  // and (15, 15) falls in the gap between them.
  ASSERT_TRUE(r.CombineRect({0, 0, 10, 10}, 2 /*union*/));
  EXPECT_TRUE(r.IsVisiblePoint({5, 5}));
  EXPECT_FALSE(r.IsVisiblePoint({15, 15}));
  GpRegion copy = r.Clone();
  EXPECT_TRUE(copy.Equals(r, s.g));
  // Moves the copy alone. The next comparison fails only because r stayed where it was.
  ASSERT_TRUE(copy.Translate(100, 0));
  EXPECT_FALSE(copy.Equals(r, s.g));
  Bytes data = r.GetData();
  ASSERT_FALSE(data.empty());
  GpRegion fromData;
  ASSERT_TRUE(fromData.CreateFromData(data));
  EXPECT_TRUE(fromData.Equals(r, s.g));
  EXPECT_FALSE(fromData.CreateFromData({}));
  // Five arbitrary bytes are not region data. After the refusal the handle is null, although
  // fromData held a good region before.
  EXPECT_FALSE(fromData.CreateFromData(Bytes(5, 0xEE)));
  EXPECT_EQ(fromData.GetHandle(), nullptr);
  GpMatrix identity;
  ASSERT_TRUE(identity.Create());
  std::vector<GpRectF> scans;
  EXPECT_EQ(r.GetScans(identity, scans), static_cast<int>(r.GetScansCount(identity)));
  // Two squares that do not touch cannot be covered by a single scan rectangle.
  EXPECT_GE(scans.size(), 2u);
  ASSERT_TRUE(r.MakeEmpty());
  EXPECT_TRUE(r.IsEmpty(s.g));
  ASSERT_TRUE(r.MakeInfinite());
  EXPECT_TRUE(r.IsInfinite(s.g));
  GpRegion ellipse;
  ASSERT_TRUE(ellipse.CreateEllipse(0, 0, 40, 20));
  EXPECT_TRUE(ellipse.IsVisiblePoint({20, 10}));
  // With half axes 20 and 10 around (20, 10), the point (1, 1) gives 0.95² + 0.9² = 1.71, so it is
  // in the box but outside the ellipse.
  EXPECT_FALSE(ellipse.IsVisiblePoint({1, 1}));
  HRGN gdi = CreateRectRgn(0, 0, 5, 5);
  GpRegion fromGdi;
  ASSERT_TRUE(fromGdi.CreateFromHrgn(gdi));
  EXPECT_EQ(GetObjectType(gdi), static_cast<DWORD>(OBJ_REGION));  // the caller keeps it
  DeleteObject(gdi);
  EXPECT_TRUE(fromGdi.IsVisiblePoint({2, 2}));
}

TEST(GpRegion, FromImageTakesTheNonTransparentRuns) {
  GpBitmap b;
  ASSERT_TRUE(b.CreateFromScan0(20, 10));
  // Draws a red block over x 5 to 14 and y 2 to 9 on green. Pixel (0, 0) is green, which makes
  // green the transparent colour for the first call.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) b.SetPixel(x, y, (x >= 5 && x < 15 && y >= 2) ? 0xFFFF0000 : 0xFF00FF00);
  GpRegion r;
  ASSERT_TRUE(r.CreateFromImage(b));  // the first pixel's colour is the transparent one
  // The probes sit on the block's first and last pixels and just beyond its edges, so a run off by
  // one pixel shows up.
  EXPECT_TRUE(r.IsVisiblePoint({5, 2}));
  EXPECT_TRUE(r.IsVisiblePoint({14, 9}));
  EXPECT_FALSE(r.IsVisiblePoint({4, 5}));
  EXPECT_FALSE(r.IsVisiblePoint({15, 5}));
  EXPECT_FALSE(r.IsVisiblePoint({8, 1}));
  // Naming red as the transparent colour inverts the result: the green surround is now the region,
  // and it replaces the earlier one.
  ASSERT_TRUE(r.CreateFromImage(b, 0xFFFF0000));
  EXPECT_TRUE(r.IsVisiblePoint({0, 0}));
  EXPECT_FALSE(r.IsVisiblePoint({8, 5}));
  GpBitmap flat;
  ASSERT_TRUE(flat.CreateFromScan0(4, 4));
  EXPECT_FALSE(r.CreateFromImage(flat));  // nothing but the transparent colour
  EXPECT_EQ(r.GetHandle(), nullptr);
}

TEST(GpMatrix, OperationsAboutAPointAndInversion) {
  GpMatrix m;
  ASSERT_TRUE(m.Create());
  EXPECT_TRUE(m.IsIdentity());
  // (20, 10) is (10, 0) from the centre. A quarter turn with y pointing down makes that (0, 10),
  // so the point lands on (10, 20).
  ASSERT_TRUE(m.RotateAt(90, {10, 10}));
  std::vector<GpPointF> pts = {{20, 10}};
  ASSERT_TRUE(m.TransformPoints(pts));
  EXPECT_NEAR(pts[0].x, 10, 1e-4);
  EXPECT_NEAR(pts[0].y, 20, 1e-4);
  GpMatrix a;
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(a.RotateAt(90, {10, 10}, 1));
  // Appended or prepended onto the identity: the same turn.
  std::vector<float> ea, em;
  ASSERT_TRUE(a.GetElements(ea));
  ASSERT_TRUE(m.GetElements(em));
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(ea[i], em[i], 1e-4) << i;
  GpMatrix same = m.Clone();
  EXPECT_TRUE(same.Equals(m));
  ASSERT_TRUE(m.Reset());
  // (11, 11) is (1, 1) from the fixed point and becomes (2, 3), giving (12, 13).
  ASSERT_TRUE(m.ScaleAt(2, 3, {10, 10}));
  pts = {{11, 11}};
  ASSERT_TRUE(m.TransformPoints(pts));
  EXPECT_NEAR(pts[0].x, 12, 1e-4);
  EXPECT_NEAR(pts[0].y, 13, 1e-4);
  pts = {{1, 1}};
  // Vectors ignore the offset that ScaleAt put into the matrix, so (1, 1) is just scaled to (2,
  // 3).
  ASSERT_TRUE(m.TransformVectors(pts));
  EXPECT_NEAR(pts[0].x, 2, 1e-4);
  EXPECT_NEAR(pts[0].y, 3, 1e-4);
  ASSERT_TRUE(m.Reset());
  // The shear adds the distance from y = 10 to x, so (0, 20) moves to x = 10.
  ASSERT_TRUE(m.ShearAt(1, 0, {0, 10}));
  pts = {{0, 20}};
  ASSERT_TRUE(m.TransformPoints(pts));
  EXPECT_NEAR(pts[0].x, 10, 1e-4);
  GpMatrix t;
  ASSERT_TRUE(t.CreateFromElements(2, 0, 0, 4, 5, 6));
  EXPECT_FLOAT_EQ(t.GetOffsetX(), 5);
  EXPECT_FLOAT_EQ(t.GetOffsetY(), 6);
  GpMatrix inv = t.Clone();
  ASSERT_TRUE(inv.IsInvertible());
  ASSERT_TRUE(inv.Invert());
  // The inverse is scales 0.5 and 0.25 with offset (-2.5, -1.5). These values are exact in binary
  // floating point, so the product is the identity without rounding error.
  ASSERT_TRUE(inv.Multiply(t));
  EXPECT_TRUE(inv.IsIdentity());
  GpMatrix singular;
  ASSERT_TRUE(singular.CreateFromElements(0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(singular.IsInvertible());
  EXPECT_FALSE(singular.Invert());
  GpPointF corners[3] = {{0, 0}, {20, 0}, {0, 10}};
  GpMatrix fromRect;
  // The three corners are where the rectangle's top-left, top-right and bottom-left go: 20 / 10
  // gives the x scale 2 in e[0], and 10 / 10 the y scale 1 in e[3].
  ASSERT_TRUE(fromRect.CreateFromRect({0, 0, 10, 10}, corners));
  std::vector<float> e;
  ASSERT_TRUE(fromRect.GetElements(e));
  EXPECT_FLOAT_EQ(e[0], 2);
  EXPECT_FLOAT_EQ(e[3], 1);
  GpMatrix empty;
  EXPECT_FALSE(empty.GetElements(e));
  EXPECT_FALSE(empty.IsIdentity());
}

TEST(GpPath, FiguresCurvesAndOutlines) {
  GpPath p;
  ASSERT_TRUE(p.Create());
  ASSERT_TRUE(p.AddEllipse(0, 0, 20, 20));
  ASSERT_TRUE(p.StartFigure());
  ASSERT_TRUE(p.AddArc(30, 0, 20, 20, 0, 180));
  ASSERT_TRUE(p.SetMarker());
  ASSERT_TRUE(p.AddBezier(60, 0, 70, 10, 80, 10, 90, 0));
  ASSERT_TRUE(p.AddPie(0, 30, 20, 20, 0, 90));
  ASSERT_TRUE(p.AddClosedCurve({{30, 30}, {50, 30}, {40, 50}}, 0.0f));
  ASSERT_TRUE(p.AddCurve({{60, 30}, {70, 40}, {80, 30}}));
  ASSERT_TRUE(p.CloseAllFigures());
  EXPECT_TRUE(p.IsVisiblePoint(10, 10));  // inside the ellipse
  EXPECT_FALSE(p.IsVisiblePoint(25, 25));
  // Counts the points whose type byte has the 0x20 marker bit. A path that gives no data counts as
  // 0.
  auto markers = [](const GpPath& path) {
    GpPathData data;
    path.GetPathData(data);
    int n = 0;
    for (auto t : data.types) n += (t & 0x20) != 0;
    return n;
  };
  EXPECT_EQ(markers(p), 1);
  GpPath unmarked = p.Clone();
  ASSERT_TRUE(unmarked.ClearMarkers());
  EXPECT_EQ(markers(unmarked), 0);
  // The original still has its marker, so ClearMarkers on the clone did not reach it.
  EXPECT_EQ(markers(p), 1);
  const int before = p.GetPointCount();
  GpPath q = p.Clone();
  ASSERT_TRUE(q.Reverse());
  EXPECT_EQ(q.GetPointCount(), before);
  ASSERT_TRUE(q.Flatten());
  // Flatten replaces curves with runs of short lines, which takes more points than the curves'
  // control points did.
  EXPECT_GT(q.GetPointCount(), before);
  GpPath both;
  ASSERT_TRUE(both.Create());
  ASSERT_TRUE(both.AddPath(p));
  EXPECT_EQ(both.GetPointCount(), before);
  ASSERT_TRUE(both.Reset());
  EXPECT_EQ(both.GetPointCount(), 0);
  // Reset empties the path but keeps it usable, so it can be set up again without another Create.
  ASSERT_TRUE(both.SetFillMode(1));
  EXPECT_EQ(both.GetFillMode(), 1);
  GpPath curve;
  ASSERT_TRUE(curve.Create());
  ASSERT_TRUE(curve.AddClosedCurve({{30, 30}, {50, 30}, {40, 50}}, 0.0f));  // tension 0: a triangle
  // At y = 45 the triangle is only 37.5 to 42.5 wide, so x = 33 misses it although it is within
  // the bounding box.
  EXPECT_TRUE(curve.IsVisiblePoint(40, 35));
  EXPECT_FALSE(curve.IsVisiblePoint(33, 45));
}

TEST(GpPath, OutlineOfOverlappingFiguresKeepsTheirUnion) {
  GpPath overlap;
  ASSERT_TRUE(overlap.Create());
  ASSERT_TRUE(overlap.AddRectangle(0, 0, 10, 10));
  ASSERT_TRUE(overlap.AddRectangle(5, 0, 10, 10));
  EXPECT_FALSE(overlap.IsVisiblePoint(7, 5));  // alternate fill: the overlap is a hole
  {
    // The native call changes the path when it works, so it runs on a clone. It is called directly
    // because Outline returns a bool, which cannot tell a missing implementation from another
    // failure.
    GpPath probe = overlap.Clone();
    if (RunningUnderWine() &&
        gdip::DllExports::GdipWindingModeOutline(probe.GetHandle(), nullptr, 0.25f) == gdip::NotImplemented)
      GTEST_SKIP() << "Wine's GDI+ does not implement GdipWindingModeOutline";
  }
  ASSERT_TRUE(overlap.Outline());
  EXPECT_TRUE(overlap.IsVisiblePoint(7, 5));
  EXPECT_TRUE(overlap.IsVisiblePoint(2, 5));
  EXPECT_FALSE(overlap.IsVisiblePoint(17, 5));
}

TEST(GpPath, APieCoversItsQuarter) {
  GpPath pie;
  ASSERT_TRUE(pie.Create());
  ASSERT_TRUE(pie.AddPie(0, 30, 20, 20, 0, 90));  // from the right, clockwise to the bottom
  // The centre is (10, 40) and the radius 10. (14, 44) lies in the lower right quarter, and (5,
  // 45) is inside the full circle too but in the lower left quarter.
  EXPECT_TRUE(pie.IsVisiblePoint(14, 44));
  EXPECT_FALSE(pie.IsVisiblePoint(5, 45));
}

TEST(GpPath, WarpMapsTheSourceRectangleOntoThePoints) {
  // Warping a 10 x 10 square onto a square twice the size at (100, 100).
  GpPath sq;
  ASSERT_TRUE(sq.Create());
  ASSERT_TRUE(sq.AddRectangle(0, 0, 10, 10));
  {
    GpPath probe = sq.Clone();
    // The order is top-left, top-right, bottom-left, bottom-right, not a walk around the square.
    // Swapping the last two would twist the result.
    gdip::PointF pts[4] = {{100, 100}, {120, 100}, {100, 120}, {120, 120}};
    if (RunningUnderWine() &&
        gdip::DllExports::GdipWarpPath(probe.GetHandle(), nullptr, pts, 4, 0, 0, 10, 10, gdip::WarpModePerspective,
                                       0.25f) == gdip::NotImplemented)
      GTEST_SKIP() << "Wine's GDI+ does not implement GdipWarpPath";
  }
  ASSERT_TRUE(sq.Warp({{100, 100}, {120, 100}, {100, 120}, {120, 120}}, {0, 0, 10, 10}));
  GpRectF b = sq.GetWorldBounds();
  EXPECT_NEAR(b.x, 100, 0.5);
  EXPECT_NEAR(b.width, 20, 0.5);
}

TEST(GpFontFamily, GenericFamiliesExist) {
  GpFontFamily sans, serif, mono;
  // Calls all three before any check, so a single missing family is enough to skip under Wine,
  // while on Windows it fails the test.
  const bool ok[3] = {sans.GenericSansSerif(), serif.GenericSerif(), mono.GenericMonospace()};
  if (RunningUnderWine() && !(ok[0] && ok[1] && ok[2]))
    GTEST_SKIP() << "this Wine prefix has no font for a generic family (Windows always has Microsoft Sans "
                    "Serif, Times New Roman and Courier New)";
  EXPECT_TRUE(ok[0] && ok[1] && ok[2]);
  EXPECT_FALSE(sans.GetName().empty());
  EXPECT_FALSE(serif.GetName().empty());
  EXPECT_FALSE(mono.GetName().empty());
}

TEST(GpBitmap, MoreSourcesOfBitmaps) {
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // The height in the header is positive, so the first row is the bottom one: pixels[0], blue, is
  // read back at (0, 1), and pixels[2], red, at (0, 0).
  std::uint32_t pixels[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF};  // bottom-up rows
  GpBitmap dib;
  ASSERT_TRUE(dib.FromGdiDib(&bi, pixels));
  // The mask drops the top byte, because 32-bit BI_RGB pixels define no alpha there.
  EXPECT_EQ(dib.GetPixel(0, 1) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(dib.GetPixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_FALSE(dib.FromGdiDib(nullptr, pixels));
  Surface s;
  GpBitmap compatible;
  ASSERT_TRUE(compatible.FromGraphics(5, 6, s.g));
  EXPECT_EQ(compatible.GetHeight(), 6u);
  EXPECT_FALSE(compatible.FromGraphics(0, 6, s.g));
  GpIcon app;
  ASSERT_TRUE(app.LoadSystemIcon(IDI_APPLICATION));
  GpBitmap fromIcon;
  ASSERT_TRUE(fromIcon.FromHICON(app.GetHandle()));
  EXPECT_EQ(fromIcon.GetWidth(), static_cast<unsigned>(app.GetWidth()));
  EXPECT_FALSE(fromIcon.FromHICON(nullptr));
  GpFont fromDc;
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(fromDc.FromDC(screen));
  EXPECT_TRUE(fromDc.FromHFONT(screen, nullptr));  // no font: the DC's own
  // A null LOGFONTW is accepted as well, whereas a null icon or DIB header above is refused.
  EXPECT_TRUE(fromDc.FromLogFontW(screen, nullptr));
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace quelvo
