#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "gfx/GpBitmap.h"
#include "gfx/GpGraphics.h"
#include "gfx/qvMenu.h"
#include "tests/gfx/GdiplusEnvironment.h"

namespace quelvo {
namespace {
using namespace quelvo::testing;

GpBitmap Solid(int w, int h, Argb color) {
  GpBitmap b;
  b.CreateFromScan0(w, h);
  GpGraphics g;
  g.FromImage(b);
  g.Clear(color);
  return b;
}

// The colour of a GDI bitmap's pixel (0x00RRGGBB).
std::uint32_t GdiPixel(HBITMAP bitmap, int x, int y) {
  BITMAP bm{};
  // The error value uses the top byte, which the mask at the end clears for real pixels, so it
  // cannot be mistaken for a colour.
  if (GetObjectW(bitmap, sizeof(bm), &bm) != sizeof(bm)) return 0xDEADBEEF;
  std::vector<std::uint32_t> px(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
  BITMAPINFO bi{};
  // The negative height makes row 0 the top one, and 32 bits a pixel avoid row padding. GetDIBits
  // converts from whatever depth the bitmap has, so the index at the end holds for all of them as
  // long as x and y lie inside the bitmap.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, bitmap, 0, bm.bmHeight, px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  return px[static_cast<size_t>(y) * bm.bmWidth + x] & 0xFFFFFF;
}

// Looks up by position, not by ID. The text is requested only when a buffer is given; textUnits is
// its size in characters, terminator included.
MENUITEMINFOW ReadInfo(HMENU menu, UINT position, wchar_t* text = nullptr, UINT textUnits = 0) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_CHECKMARKS | MIIM_DATA | MIIM_BITMAP |
               (text ? MIIM_STRING : 0);
  info.dwTypeData = text;
  info.cch = textUnits;
  EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info)) << position;
  return info;
}

// The brush a menu paints its background with (0 for none).
HBRUSH BackgroundOf(HMENU menu) {
  MENUINFO mi{sizeof(MENUINFO), MIM_BACKGROUND};
  return GetMenuInfo(menu, &mi) ? mi.hbrBack : nullptr;
}

COLORREF BrushColor(HBRUSH brush) {
  LOGBRUSH lb{};
  return GetObjectW(brush, sizeof(lb), &lb) == static_cast<int>(sizeof(lb)) ? lb.lbColor : CLR_INVALID;
}

// A plain top-level window for menu bars and as the owner of pop-up menus.
struct TestWindow {
  HWND hwnd = nullptr;
  TestWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qvGfxMenuTest";
    // The result is not checked: a second TestWindow in the same process finds the class already
    // registered and simply uses it.
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                           nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~TestWindow() { DestroyWindow(hwnd); }
};

TEST(qvMenu, ItemsChecksRadiosAndPicturesReadBack) {
  qvMenu menu;
  ASSERT_TRUE(menu.CreatePopup());
  HMENU h = menu.GetHandle();
  EXPECT_FALSE(menu.CreatePopup());  // already holds a menu
  EXPECT_EQ(menu.GetHandle(), h);
  EXPECT_FALSE(menu.CreateMenuBar());
  HMENU other = CreatePopupMenu();
  // The refused menu stays with the caller, which is why it is destroyed by hand.
  EXPECT_FALSE(menu.SetHandle(other));
  EXPECT_EQ(menu.GetHandle(), h);
  DestroyMenu(other);

  ASSERT_TRUE(menu.AppendItem("打开", 100));
  ASSERT_TRUE(menu.AppendItem(u"保存", 101));
  ASSERT_TRUE(menu.AppendSeparator());
  ASSERT_TRUE(menu.AppendItem("红", 102));
  ASSERT_TRUE(menu.AppendItem("绿", 103));
  ASSERT_TRUE(menu.AppendItem("蓝", 104));
  // Text, position, ID. Both inserts push the existing items down, which gives the positions
  // listed below.
  ASSERT_TRUE(menu.InsertItem("新建", 0, 99));
  ASSERT_TRUE(menu.InsertSeparator(1));
  // Positions: 0 新建 99, 1 sep, 2 打开 100, 3 保存 101, 4 sep, 5 红 102, 6 绿 103, 7 蓝 104.
  ASSERT_EQ(menu.GetItemCount(), 8);
  qvMenu sub;
  ASSERT_TRUE(sub.CreatePopup());
  ASSERT_TRUE(sub.AppendItem("子项", 200));
  ASSERT_TRUE(menu.InsertSubMenu(sub, "更多"));  // no position: at the end
  ASSERT_EQ(menu.GetItemCount(), 9);
  EXPECT_EQ(menu.GetSubMenu(8).GetHandle(), sub.GetHandle());

  // Answers the state before the call. Items are addressed by ID unless a final `true` asks for
  // positions.
  EXPECT_EQ(menu.CheckItem(100, true), static_cast<DWORD>(MF_UNCHECKED));
  // Checks position 6 within the group from 5 to 7, so 绿 is marked and its two neighbours are
  // cleared.
  ASSERT_TRUE(menu.CheckRadioItem(6, 5, 7));
  ASSERT_TRUE(menu.SetItemState(101, MFS_GRAYED));
  ASSERT_TRUE(menu.SetDefaultItem(99));
  // Position 3 is the item with ID 101, under which the same value is read back later.
  ASSERT_TRUE(menu.SetItemData(3, 0xC0FFEE, true));
  // From here on the item answers to 98, so the next call must use the new ID. It was made the
  // default as 99, and the default is later reported as 98.
  ASSERT_TRUE(menu.SetItemID(99, 98));
  ASSERT_TRUE(menu.SetItemText(98, "新建窗口"));
  GpBitmap red = Solid(12, 12, 0xFFFF0000), green = Solid(12, 12, 0xFF00FF00), blue = Solid(12, 12, 0xFF0000FF);
  ASSERT_TRUE(menu.SetItemBitmap(100, red));
  // The unchecked picture comes first: blue shows while the item is unchecked, green while it is
  // checked.
  ASSERT_TRUE(menu.SetItemCheckmarks(2, blue, green, true));

  wchar_t text[64];
  // The buffer is shared by the calls below, so each text is compared before the next read
  // overwrites it.
  MENUITEMINFOW i0 = ReadInfo(h, 0, text, 64);
  EXPECT_EQ(i0.wID, 98u);
  EXPECT_STREQ(text, L"\u65b0\u5efa\u7a97\u53e3");  // 新建窗口
  EXPECT_TRUE(i0.fState & MFS_DEFAULT);
  MENUITEMINFOW i1 = ReadInfo(h, 1);
  EXPECT_TRUE(i1.fType & MFT_SEPARATOR);
  MENUITEMINFOW i2 = ReadInfo(h, 2, text, 64);
  EXPECT_STREQ(text, L"\u6253\u5f00");  // 打开
  EXPECT_TRUE(i2.fState & MFS_CHECKED);
  ASSERT_NE(i2.hbmpItem, nullptr);
  EXPECT_EQ(GdiPixel(i2.hbmpItem, 5, 5), 0xFF0000u);
  ASSERT_NE(i2.hbmpChecked, nullptr);
  ASSERT_NE(i2.hbmpUnchecked, nullptr);
  EXPECT_EQ(GdiPixel(i2.hbmpChecked, 5, 5), 0x00FF00u);
  EXPECT_EQ(GdiPixel(i2.hbmpUnchecked, 5, 5), 0x0000FFu);
  MENUITEMINFOW i3 = ReadInfo(h, 3, text, 64);
  EXPECT_STREQ(text, L"\u4fdd\u5b58");  // 保存
  EXPECT_TRUE(i3.fState & MFS_GRAYED);
  EXPECT_EQ(i3.dwItemData, 0xC0FFEEu);
  for (UINT p = 5; p <= 7; ++p) {
    MENUITEMINFOW r = ReadInfo(h, p);
    // The checked item of the group becomes a radio item, the others plain ones.
    EXPECT_EQ((r.fType & MFT_RADIOCHECK) != 0, p == 6) << p;
    EXPECT_EQ((r.fState & MFS_CHECKED) != 0, p == 6) << p;
  }
  MENUITEMINFOW i8 = ReadInfo(h, 8, text, 64);
  EXPECT_EQ(i8.hSubMenu, sub.GetHandle());
  EXPECT_STREQ(text, L"\u66f4\u591a");  // 更多

  // The same through the wrapper's own readers.
  EXPECT_EQ(menu.GetItemText(0, true), "新建窗口");
  EXPECT_EQ(menu.GetItemTextW(101), u"保存");
  EXPECT_EQ(menu.GetItemText(1, true), "");  // a separator has no text
  EXPECT_TRUE(menu.GetItemTextW(4, true).empty());
  // An unknown ID gives empty text, and further down it counts as unchecked.
  EXPECT_EQ(menu.GetItemText(555), "");
  EXPECT_TRUE(menu.GetItemType(1, true) & MFT_SEPARATOR);
  EXPECT_TRUE(menu.GetItemType(103) & MFT_RADIOCHECK);
  EXPECT_EQ(menu.GetItemData(101), 0xC0FFEEu);
  EXPECT_TRUE(menu.GetItemState(101) & MF_GRAYED);
  EXPECT_TRUE(menu.IsItemChecked(100));
  EXPECT_TRUE(menu.IsItemChecked(103));
  EXPECT_FALSE(menu.IsItemChecked(104));
  EXPECT_FALSE(menu.IsItemChecked(555));
  EXPECT_EQ(menu.GetDefaultItem(), 98u);
  EXPECT_EQ(menu.GetDefaultItem(0, true), 0u);
  EXPECT_EQ(menu.GetItemID(2), 100u);
  GpBitmap picture, unchecked, checked;
  ASSERT_TRUE(menu.GetItemBitmap(100, picture));
  // Only the colour is compared; the alpha byte is filled in, as it may not survive the trip
  // through a GDI bitmap.
  EXPECT_EQ(picture.GetPixel(3, 3) | 0xFF000000, 0xFFFF0000u);
  ASSERT_TRUE(menu.GetItemCheckmarks(2, unchecked, checked, true));
  EXPECT_EQ(unchecked.GetPixel(3, 3) | 0xFF000000, 0xFF0000FFu);
  EXPECT_EQ(checked.GetPixel(3, 3) | 0xFF000000, 0xFF00FF00u);
  GpBitmap none;
  EXPECT_FALSE(menu.GetItemBitmap(101, none));

  // Unchecking by position answers the former state.
  EXPECT_EQ(menu.CheckItem(2, false, true), static_cast<DWORD>(MF_CHECKED));
  EXPECT_FALSE(menu.IsItemChecked(2, true));
  EXPECT_EQ(menu.CheckItem(2, false, true), static_cast<DWORD>(MF_UNCHECKED));

  // A second picture replaces and deletes the first.
  HBITMAP first = ReadInfo(h, 2).hbmpItem;
  ASSERT_TRUE(menu.SetItemBitmap(2, green, true));
  EXPECT_EQ(GetObjectType(first), 0u);
  HBITMAP second = ReadInfo(h, 2).hbmpItem;
  EXPECT_EQ(GdiPixel(second, 1, 1), 0x00FF00u);
  HBITMAP mark = ReadInfo(h, 2).hbmpChecked;
  // Removing the item deletes its pictures; removing a sub-menu only detaches it.
  ASSERT_TRUE(menu.RemoveItem(100));
  EXPECT_EQ(GetObjectType(second), 0u);
  EXPECT_EQ(GetObjectType(mark), 0u);
  // The sub-menu was at position 8 and moved to 7 when the item before it went.
  ASSERT_TRUE(menu.RemoveItem(7, true));
  EXPECT_TRUE(IsMenu(sub.GetHandle()));
  EXPECT_EQ(menu.GetItemCount(), 7);
  // Being detached, the sub-menu is no longer destroyed along with its former parent and needs its
  // own Destroy.
  ASSERT_TRUE(sub.Destroy());
  EXPECT_EQ(sub.GetHandle(), nullptr);
  ASSERT_TRUE(menu.Destroy());
  EXPECT_FALSE(IsMenu(h));
  EXPECT_FALSE(menu.Destroy());
  EXPECT_TRUE(menu.CreatePopup());  // empty again, so it may hold a new one
  menu.Destroy();
}

TEST(qvMenu, BackgroundsGoToSubMenusUnlessAskedNotTo) {
  qvMenu menu, sub;
  ASSERT_TRUE(menu.CreatePopup());
  ASSERT_TRUE(sub.CreatePopup());
  ASSERT_TRUE(sub.AppendItem("子项", 1));
  ASSERT_TRUE(menu.AppendSubMenu(sub, u"子菜单"));
  auto brushOf = BackgroundOf;
  ASSERT_TRUE(menu.SetBackColor(RGB(10, 20, 30)));
  HBRUSH b1 = brushOf(menu.GetHandle());
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(BrushColor(b1), RGB(10, 20, 30));
  // The sub-menu paints with a brush of its own in the same colour.
  HBRUSH subBrush = brushOf(sub.GetHandle());
  ASSERT_NE(subBrush, nullptr);
  EXPECT_NE(subBrush, b1);
  EXPECT_EQ(BrushColor(subBrush), RGB(10, 20, 30));
  LOGBRUSH lb{};

  qvMenu alone, alonesub;
  ASSERT_TRUE(alone.CreatePopup());
  ASSERT_TRUE(alonesub.CreatePopup());
  ASSERT_TRUE(alone.AppendSubMenu(alonesub, "子菜单"));
  ASSERT_TRUE(alone.SetBackColor(RGB(1, 2, 3), false));
  EXPECT_NE(brushOf(alone.GetHandle()), nullptr);
  EXPECT_EQ(brushOf(alonesub.GetHandle()), nullptr);

  // A picture background replaces (and deletes) the colour brushes.
  GpBitmap tile = Solid(8, 8, 0xFF336699);
  ASSERT_TRUE(menu.SetBackImage(tile));
  EXPECT_EQ(GetObjectType(b1), 0u);
  EXPECT_EQ(GetObjectType(subBrush), 0u);
  HBRUSH b2 = brushOf(menu.GetHandle());
  ASSERT_NE(b2, nullptr);
  ASSERT_EQ(GetObjectW(b2, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_PATTERN));
  GpBitmap emptyImage;
  EXPECT_FALSE(menu.SetBackImage(emptyImage));
  EXPECT_EQ(brushOf(menu.GetHandle()), b2);
  HBRUSH b3 = brushOf(alone.GetHandle());
  ASSERT_TRUE(menu.Destroy());  // the brush and the sub-menu go with it
  EXPECT_EQ(GetObjectType(b2), 0u);
  EXPECT_FALSE(IsMenu(sub.GetHandle()));
  ASSERT_TRUE(alone.Destroy());
  EXPECT_EQ(GetObjectType(b3), 0u);
  qvMenu empty;
  EXPECT_FALSE(empty.SetBackColor(RGB(1, 1, 1)));
  EXPECT_FALSE(empty.AppendItem("x", 1));
  EXPECT_EQ(empty.GetItemCount(), -1);
}

// Every brush a menu stops painting with is deleted, whichever menu set it; a sub-menu
// taken out keeps a live brush of its own, which goes with its own Destroy.
TEST(qvMenu, EachMenuOwnsTheBrushItPaintsWith) {
  qvMenu menu, sub, subsub;
  ASSERT_TRUE(menu.CreatePopup());
  ASSERT_TRUE(sub.CreatePopup());
  ASSERT_TRUE(subsub.CreatePopup());
  ASSERT_TRUE(sub.AppendSubMenu(subsub, u"孙"));
  ASSERT_TRUE(menu.AppendSubMenu(sub, u"子"));
  const HMENU tree[] = {menu.GetHandle(), sub.GetHandle(), subsub.GetHandle()};
  std::vector<HBRUSH> seen;
  int leaked = 0, shared = 0;
  auto check = [&] {
    std::vector<HBRUSH> painting;
    for (HMENU m : tree) painting.push_back(BackgroundOf(m));
    for (size_t a = 0; a < painting.size(); ++a)
      for (size_t b = a + 1; b < painting.size(); ++b)
        if (painting[a] && painting[a] == painting[b]) ++shared;
    for (HBRUSH b : painting)
      if (b && std::find(seen.begin(), seen.end(), b) == seen.end()) seen.push_back(b);
    for (auto it = seen.begin(); it != seen.end();) {
      if (std::find(painting.begin(), painting.end(), *it) != painting.end()) {
        ++it;
        continue;
      }
      if (GetObjectType(*it) != 0) ++leaked;
      it = seen.erase(it);
    }
  };
  GpBitmap tile = Solid(4, 4, 0xFF204060);
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(sub.SetBackColor(RGB(i & 0xFF, 1, 2), false));
    check();
    ASSERT_TRUE(menu.SetBackColor(RGB(3, i & 0xFF, 4)));
    check();
    EXPECT_EQ(BrushColor(BackgroundOf(subsub.GetHandle())), RGB(3, i & 0xFF, 4));
    if (i % 10 == 0) {
      ASSERT_TRUE(menu.SetBackImage(tile));
      check();
    }
  }
  EXPECT_EQ(leaked, 0);
  EXPECT_EQ(shared, 0);

  // Taken out: the sub-menu still paints with a live brush after the parent is destroyed.
  ASSERT_TRUE(menu.SetBackColor(RGB(9, 8, 7)));
  HBRUSH parentBrush = BackgroundOf(menu.GetHandle());
  ASSERT_TRUE(menu.RemoveItem(0, true));
  ASSERT_TRUE(menu.Destroy());
  EXPECT_EQ(GetObjectType(parentBrush), 0u);
  HBRUSH detached = BackgroundOf(sub.GetHandle());
  HBRUSH below = BackgroundOf(subsub.GetHandle());
  ASSERT_TRUE(IsMenu(sub.GetHandle()));
  EXPECT_EQ(GetObjectType(detached), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(BrushColor(detached), RGB(9, 8, 7));
  EXPECT_EQ(GetObjectType(below), static_cast<DWORD>(OBJ_BRUSH));
  ASSERT_TRUE(sub.Destroy());
  EXPECT_EQ(GetObjectType(detached), 0u);
  EXPECT_EQ(GetObjectType(below), 0u);
}

TEST(qvMenu, DetachedSubMenusKeepTheirBrushesOverManyCycles) {
  int dead = 0, leaked = 0;
  for (int i = 0; i < 200; ++i) {
    qvMenu menu, sub;
    ASSERT_TRUE(menu.CreatePopup());
    ASSERT_TRUE(sub.CreatePopup());
    ASSERT_TRUE(sub.AppendItem(u"项", 1));
    ASSERT_TRUE(menu.AppendSubMenu(sub, u"子"));
    ASSERT_TRUE(menu.SetBackColor(RGB(i & 0xFF, 0, 0)));
    ASSERT_TRUE(menu.RemoveItem(0, true));
    HBRUSH parent = BackgroundOf(menu.GetHandle());
    ASSERT_TRUE(menu.Destroy());
    HBRUSH own = BackgroundOf(sub.GetHandle());
    if (GetObjectType(own) != OBJ_BRUSH || BrushColor(own) != RGB(i & 0xFF, 0, 0)) ++dead;
    ASSERT_TRUE(sub.Destroy());
    if (GetObjectType(own) != 0 || GetObjectType(parent) != 0) ++leaked;
  }
  EXPECT_EQ(dead, 0);
  EXPECT_EQ(leaked, 0);
}

TEST(qvMenu, MenuBarsAttachToWindows) {
  TestWindow w;
  ASSERT_NE(w.hwnd, nullptr);
  qvMenu bar, file;
  ASSERT_TRUE(bar.CreateMenuBar());
  ASSERT_TRUE(file.CreatePopup());
  ASSERT_TRUE(file.AppendItem("退出", 1));
  ASSERT_TRUE(bar.AppendSubMenu(file, "文件"));
  ASSERT_TRUE(bar.AppendItem("帮助", 2));
  ASSERT_TRUE(bar.AttachToWindow(w.hwnd));
  EXPECT_EQ(GetMenu(w.hwnd), bar.GetHandle());
  RECT r = bar.GetItemRect(w.hwnd, 0);
  EXPECT_GT(r.right - r.left, 0);
  EXPECT_GT(r.bottom - r.top, 0);
  // The middle of the first item's rectangle must lead back to index 0. A point outside the bar
  // gives -1.
  EXPECT_EQ(bar.ItemFromPoint(w.hwnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2), 0);
  EXPECT_EQ(bar.ItemFromPoint(w.hwnd, -20000, -20000), -1);
  qvMenu system;
  ASSERT_TRUE(system.FromSystemMenu(w.hwnd));
  EXPECT_GT(system.GetItemCount(), 0);
  // Discards the window's own copy of the system menu, so `system` should not be used after this.
  EXPECT_TRUE(qvMenu::ResetSystemMenu(w.hwnd));
  // Attaching an empty wrapper takes the bar off the window. DestroyWindow destroys a menu that is
  // still attached, and Destroy on the next line expects the bar to be alive.
  ASSERT_TRUE(qvMenu().AttachToWindow(w.hwnd));  // detach before the window goes
  EXPECT_TRUE(bar.Destroy());
  qvMenu missing;
  EXPECT_FALSE(missing.LoadMenu(L"NO_SUCH_MENU"));
}

// Presses keys into the pop-up menu once it shows, from a thread of its own, while
// TrackPopupMenu runs its loop on the test thread.
class MenuDriver {
 public:
  explicit MenuDriver(std::vector<WPARAM> keys) : keys_(std::move(keys)), thread_([this] { Run(); }) {}
  // Ends the search if no menu showed up and waits for the thread, so no keys are sent after the
  // driver's scope.
  ~MenuDriver() {
    stop_ = true;
    thread_.join();
  }
  bool Saw() const { return saw_; }

 private:
  void Run() {
    // 500 rounds with a 10 ms pause wait about 5 seconds for the menu before giving up.
    for (int i = 0; i < 500 && !stop_; ++i) {
      // #32768 is the window class Windows uses for pop-up menus.
      HWND popup = FindWindowW(L"#32768", nullptr);
      if (popup && IsWindowVisible(popup)) {
        saw_ = true;
        // Gives the menu's message loop time to start before the first key.
        Sleep(50);
        for (WPARAM k : keys_) {
          PostMessageW(popup, WM_KEYDOWN, k, 0);
          // Bits 30 and 31 mark the key as having been down and now being released, as in a real
          // WM_KEYUP.
          PostMessageW(popup, WM_KEYUP, k, 0xC0000000);
          Sleep(30);
        }
        return;
      }
      Sleep(10);
    }
  }
  std::vector<WPARAM> keys_;
  std::atomic<bool> stop_{false}, saw_{false};
  // Declared last so that it starts last: members are initialised in this order, and Run uses the
  // three above at once.
  std::thread thread_;
};

TEST(qvMenu, APopupMenuIsShownAndDismissed) {
  TestWindow w;
  ASSERT_NE(w.hwnd, nullptr);
  qvMenu popup;
  ASSERT_TRUE(popup.CreatePopup());
  ASSERT_TRUE(popup.AppendItem("第一", 501));
  ASSERT_TRUE(popup.AppendItem("第二", 502));
  {
    // Must exist before TrackPopup, which does not return until a key closes the menu.
    MenuDriver esc({VK_ESCAPE});
    // TPM_RETURNCMD makes the result the chosen ID instead of a success flag, and TPM_NONOTIFY
    // keeps messages from the owner window.
    const int chosen = popup.TrackPopup(150, 150, w.hwnd, TPM_RETURNCMD | TPM_NONOTIFY);
    EXPECT_TRUE(esc.Saw());
    EXPECT_EQ(chosen, 0);  // dismissed without a choice
  }
  // The first menu must be out of sight before the second driver starts, or it could send its keys
  // to the old window.
  EXPECT_EQ(FindWindowW(L"#32768", nullptr) ? IsWindowVisible(FindWindowW(L"#32768", nullptr)) : FALSE, FALSE);
  {
    // No item is selected at first, so the first Down goes to 501, the second to 502, and Return
    // picks that one.
    MenuDriver pick({VK_DOWN, VK_DOWN, VK_RETURN});
    const int chosen = popup.TrackPopup(150, 150, w.hwnd, TPM_RETURNCMD | TPM_NONOTIFY);
    EXPECT_TRUE(pick.Saw());
    EXPECT_EQ(chosen, 502);
  }
  popup.Destroy();
}

}  // namespace
}  // namespace quelvo
