// Ten thousand create, colour, font, icon, region and destroy cycles of every control
// kind leave no window, brush, font, icon, region, record or property table behind.
// Each cycle's handles are checked right after it (before a later cycle could be given
// the same handle values), half the cycles with the window going first and half with
// the wrapper going first.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ControlTestSupport.h"
#include "gfx/GpFont.h"
#include "gfx/GpIcon.h"
#include "gfx/GpRegion.h"
#include "ui/ControlPropNames.h"
#include "ui/PropNames.h"
#include "ui/PropertyTable.h"
#include "ui/WindowRecord.h"
#include "ui/WindowRegistry.h"
#include "ui/qvButton.h"
#include "ui/qvEdit.h"
#include "ui/qvLabel.h"
#include "ui/qvRadio.h"

namespace quelvo {
namespace {

// Each control kind is reduced to a name and a factory, and one cycle function drives whatever the
// factory returns through the qvControl base. The cycle reads raw handles out of the control's
// properties while it still exists, destroys window and wrapper, then probes those handles and
// adds the survivors to a tally. The test takes its baseline of records, tables and registered
// windows after a short warm-up, so handles must tally to zero while those counts need only be
// unchanged.
[[maybe_unused]] ::testing::Environment* const g_gdiplus = test::StartGdiplusOnce();

EventResult Ignore(HWND, int) { return 0; }

// The blocks field differs from the rest: it counts edits whose centring rectangles were missing
// while the window was still alive.
struct Left {
  int windows = 0, brushes = 0, fonts = 0, icons = 0, regions = 0, blocks = 0;
};

// Icons are not GDI objects, so GetObjectType cannot probe them. GetIconInfo hands out two new
// bitmaps, which must be deleted here or the probe itself would leak.
bool IconAlive(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return false;
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return true;
}

struct Kind {
  const char* name;
  std::unique_ptr<qvControl> (*make)(HWND parent, int i);
};

// A control of the class with a GBK caption, 90 x 30 (tall enough for a centred line).
template <class Control>
std::unique_ptr<qvControl> Make(HWND parent, int i) {
  auto control = std::make_unique<Control>();
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has a result.
  EXPECT_TRUE(control->Create(parent, "控件", {i % 50, 5}, SIZE{90, 30}));
  return control;
}

void OneCycle(const Kind& kind, HWND parent, int i, const GpFont& font, const GpIcon& icon, const GpRegion& region,
              Left& left) {
  std::unique_ptr<qvControl> control = kind.make(parent, i);
  ASSERT_NE(control, nullptr);
  HWND window = control->GetHwnd();
  ASSERT_TRUE(IsWindow(window));
  control->SetOnClick(&Ignore);
  control->TextColor(RGB(i & 0xFF, 0, 0));
  // Read before BackColor replaces the brush; afterwards the property no longer leads to this
  // handle.
  auto firstBrush = reinterpret_cast<HBRUSH>(control->GetProp(props::kBackBrush.view()));
  // Every fifth cycle is transparent (i = 0, 5, 10); i = 7 gives RGB(0, 7, 0).
  control->BackColor(i % 5 == 0 ? -1 : RGB(0, i & 0xFF, 0));
  auto brush = reinterpret_cast<HBRUSH>(control->GetProp(props::kBackBrush.view()));
  control->SetFont(font);
  auto hfont = reinterpret_cast<HFONT>(control->GetProp(props::kHFont.view()));
  control->SetWindowRegion(&region);
  auto hrgn = reinterpret_cast<HRGN>(control->GetProp(props::kWindowRgn.view()));
  HICON firstIcon = nullptr, lastIcon = nullptr;
  if (auto* button = dynamic_cast<qvButton*>(control.get())) {
    button->SetIcon(icon);
    firstIcon = reinterpret_cast<HICON>(control->GetProp(props::kBtnIcon.view()));
    // The second call makes the first copy go by replacement and the second by destruction, so
    // both release paths are probed.
    button->SetIcon(icon);
    lastIcon = reinterpret_cast<HICON>(control->GetProp(props::kBtnIcon.view()));
  }
  if (auto* edit = dynamic_cast<qvEdit*>(control.get())) {
    edit->VCenter(true);
    // Heights run from 30 to 39, so centring must follow a new height in nine cycles of ten.
    edit->Move(std::nullopt, std::nullopt, std::nullopt, 30 + i % 10);
    left.blocks += control->GetProp(props::kRectNCTop.view()) && control->GetProp(props::kRectNCBottom.view()) ? 0 : 1;
  }
  SendMessageW(parent, WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(window));
  if (i % 2 == 0) {
    DestroyWindow(window);
    control.reset();
  } else {
    control.reset();
    DestroyWindow(window);
  }
  left.windows += IsWindow(window) ? 1 : 0;
  left.brushes += GetObjectType(firstBrush) ? 1 : 0;
  // Transparent cycles hold the stock brush, which stays alive and would otherwise count as a
  // leak.
  if (brush != GetStockObject(NULL_BRUSH)) left.brushes += GetObjectType(brush) ? 1 : 0;
  left.fonts += hfont && GetObjectType(hfont) ? 1 : 0;
  left.regions += GetObjectType(hrgn) ? 1 : 0;
  left.icons += (IconAlive(firstIcon) ? 1 : 0) + (IconAlive(lastIcon) ? 1 : 0);
}

TEST(ControlLeak, TenThousandCyclesPerKind) {
  test::EnsureRegistry();
  test::FrameworkParent parent;
  ASSERT_NE(parent.hwnd(), nullptr);
  GpFont font;
  ASSERT_TRUE(font.CreateDefault());
  GpIcon icon;
  ASSERT_TRUE(icon.LoadSystemIcon(IDI_APPLICATION));
  GpRegion region;
  ASSERT_TRUE(region.CreateFromRect({0, 0, 40, 15}));

  const Kind kinds[] = {{"button", &Make<qvButton>}, {"edit", &Make<qvEdit>}, {"label", &Make<qvLabel>},
                        {"radio", &Make<qvRadio>}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Left warmUp;  // lazy system state settles before counting
    for (int i = 0; i < 50; ++i) OneCycle(kind, parent.hwnd(), i, font, icon, region, warmUp);
    test::Pump();
    // Compared by difference, because the parent keeps a record of its own throughout.
    const long records = WindowRecord::LiveCount();
    const long tables = PropertyTable::LiveCount();
    const int registered = WindowRegistry::Count();
    Left left;
    for (int i = 0; i < 10000; ++i) {
      OneCycle(kind, parent.hwnd(), i, font, icon, region, left);
      // A failed ASSERT only leaves OneCycle, so the loop has to stop itself.
      if (HasFatalFailure()) return;
      if (i % 500 == 0) test::Pump();
    }
    test::Pump();
    EXPECT_EQ(left.windows, 0);
    EXPECT_EQ(left.brushes, 0);
    EXPECT_EQ(left.fonts, 0);
    EXPECT_EQ(left.icons, 0);
    EXPECT_EQ(left.regions, 0);
    EXPECT_EQ(left.blocks, 0);
    EXPECT_EQ(WindowRecord::LiveCount(), records);
    EXPECT_EQ(PropertyTable::LiveCount(), tables);
    EXPECT_EQ(WindowRegistry::Count(), registered);
    // Also catches a child window whose handle no cycle had noted.
    EXPECT_EQ(GetWindow(parent.hwnd(), GW_CHILD), nullptr);
  }
  // The stock brush of the transparent cycles was never deleted.
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectW(GetStockObject(NULL_BRUSH), sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_NULL));
}

}  // namespace
}  // namespace quelvo
