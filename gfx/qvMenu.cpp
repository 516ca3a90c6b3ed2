/*
 * Wraps the Win32 menu calls around one HMENU, menu_, which nearly every method passes straight to
 * the system. A creating or adopting call works only while menu_ is null; the other methods then
 * act on that handle until Destroy clears it. Windows does not free the bitmaps and brushes
 * attached to a menu, so the code reads those handles before the call that would lose them and
 * deletes them afterwards or just before removal. Item getters and setters mostly go through
 * ReadItem and WriteItem, and narrow-text overloads convert and forward to the wide ones.
 */
#include "gfx/qvMenu.h"

#include <algorithm>

#include "gfx/GpBitmap.h"
#include "gfx/GpImage.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo {
using gfx_detail::WideZ;

namespace {
UINT ByPos(bool byPosition) { return byPosition ? MF_BYPOSITION : MF_BYCOMMAND; }
// Null fails the first test along with the small predefined values, so callers may pass whatever
// an item reports. HBMMENU_CALLBACK is -1, which passes as a huge unsigned number, and the object
// type test stops it.
void DeleteBitmap(HBITMAP b) {
  // Menus also hold the system's predefined item pictures (HBMMENU_*), which are small
  // numbers and not GDI objects of ours.
  if (reinterpret_cast<ULONG_PTR>(b) > 12 && GetObjectType(b) == OBJ_BITMAP) DeleteObject(b);
}
// The brush the menu paints its background with (0 for none).
HBRUSH BackgroundOf(HMENU menu) {
  MENUINFO mi{sizeof(MENUINFO), MIM_BACKGROUND};
  return GetMenuInfo(menu, &mi) ? mi.hbrBack : nullptr;
}
MENUITEMINFOW NewInfo(UINT mask) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = mask;
  return info;
}
}  // namespace

// Stores the handle even when it is null, so a failed creation leaves the object empty and ready
// for another attempt.
bool qvMenu::Hold(HMENU menu) {
  menu_ = menu;
  return menu != nullptr;
}

// The test of menu_ comes first, so when a menu is already held no new one is created and then
// lost. The next two methods and LoadMenu rely on the same short circuit.
bool qvMenu::CreateMenuBar() { return !menu_ && Hold(CreateMenu()); }
bool qvMenu::CreatePopup() { return !menu_ && Hold(CreatePopupMenu()); }
bool qvMenu::FromSystemMenu(HWND window) { return !menu_ && Hold(GetSystemMenu(window, FALSE)); }
// With TRUE the system restores the default window menu and returns null by design, so there is no
// result to test. Handles obtained earlier for the window's modified menu are no longer valid.
bool qvMenu::ResetSystemMenu(HWND window) {
  GetSystemMenu(window, TRUE);
  return true;
}
bool qvMenu::LoadMenu(LPCWSTR nameOrId) { return !menu_ && Hold(::LoadMenuW(GetModuleHandleW(nullptr), nameOrId)); }

namespace {
// The brushes and item bitmaps of a menu and of every sub-menu under it, each once (a
// menu given its background elsewhere may share a brush).
void CollectOwned(HMENU menu, std::vector<HGDIOBJ>& owned, int depth) {
  // The depth limit ends the recursion even if menus were nested in a loop. The null test covers
  // items without a sub-menu.
  if (!menu || depth > 32) return;
  auto add = [&](HGDIOBJ h) {
    if (h && std::find(owned.begin(), owned.end(), h) == owned.end()) owned.push_back(h);
  };
  add(BackgroundOf(menu));
  // The count is -1 for an invalid menu, and the loop then does not run.
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info = NewInfo(MIIM_BITMAP | MIIM_CHECKMARKS | MIIM_SUBMENU);
    if (!GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
    for (HBITMAP b : {info.hbmpItem, info.hbmpChecked, info.hbmpUnchecked})
      if (reinterpret_cast<ULONG_PTR>(b) > 12) add(b);
    CollectOwned(info.hSubMenu, owned, depth + 1);
  }
}
}  // namespace

bool qvMenu::Destroy() {
  if (!menu_) return false;
  // DestroyMenu takes the sub-menus with it, so their pictures and brushes go too.
  std::vector<HGDIOBJ> owned;
  // Must come before DestroyMenu: afterwards neither the items nor the sub-menus can be asked for
  // their handles.
  CollectOwned(menu_, owned, 0);
  const bool ok = DestroyMenu(menu_) != FALSE;
  // The list holds each handle once, and the type test passes over values that are not live GDI
  // objects, such as HBMMENU_CALLBACK.
  for (HGDIOBJ h : owned)
    if (GetObjectType(h) != 0) DeleteObject(h);
  // Cleared even when DestroyMenu failed, so a second Destroy returns false. Copies of this object
  // still hold the old handle value.
  menu_ = nullptr;
  return ok;
}

// Works on the menu passed in, not on menu_, and does not descend into sub-menus. A bitmap shared
// by several items is deleted at its first use; after that its type test fails.
void qvMenu::DeleteItemBitmaps(HMENU menu) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info = NewInfo(MIIM_BITMAP | MIIM_CHECKMARKS);
    if (!GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
    DeleteBitmap(info.hbmpItem);
    DeleteBitmap(info.hbmpChecked);
    DeleteBitmap(info.hbmpUnchecked);
  }
}

bool qvMenu::SetHandle(HMENU menu) { return !menu_ && Hold(menu); }

// The sub-menu's handle travels in the item ID argument. Once attached, it is destroyed together
// with this menu, although subMenu still holds the handle.
bool qvMenu::AppendSubMenu(const qvMenu& subMenu, WideView text) {
  std::wstring t = WideZ(text);
  return AppendMenuW(menu_, MF_POPUP | MF_BYPOSITION, reinterpret_cast<UINT_PTR>(subMenu.menu_), t.c_str()) != FALSE;
}
bool qvMenu::AppendSubMenu(const qvMenu& subMenu, TextView text) {
  std::u16string w = AnsiToWide(text);
  return AppendSubMenu(subMenu, WideView(w));
}
bool qvMenu::InsertSubMenu(const qvMenu& subMenu, WideView text, std::optional<int> position) {
  std::wstring t = WideZ(text);
  // Without a position the item count is used, one past the last index: with 3 items at 0 to 2,
  // the sub-menu goes in at 3, the end.
  const int at = position ? *position : GetItemCount();
  return InsertMenuW(menu_, static_cast<UINT>(at), MF_POPUP | MF_BYPOSITION,
                     reinterpret_cast<UINT_PTR>(subMenu.menu_), t.c_str()) != FALSE;
}
bool qvMenu::InsertSubMenu(const qvMenu& subMenu, TextView text, std::optional<int> position) {
  std::u16string w = AnsiToWide(text);
  return InsertSubMenu(subMenu, WideView(w), position);
}

// A null menu_ removes the window's menu. Windows destroys an attached menu along with its window,
// but the menu replaced here is left to its owner.
bool qvMenu::AttachToWindow(HWND window) {
  const bool ok = SetMenu(window, menu_) != FALSE;
  DrawMenuBar(window);
  return ok;
}

namespace {
// The menu and, when asked, every sub-menu under it, each once.
void CollectMenus(HMENU menu, bool subMenus, std::vector<HMENU>& menus, int depth) {
  // The search keeps the list free of duplicates and also stops a menu from being walked twice.
  // GetSubMenu gives null for ordinary items, which end here.
  if (!menu || depth > 32 || std::find(menus.begin(), menus.end(), menu) != menus.end()) return;
  menus.push_back(menu);
  if (!subMenus) return;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) CollectMenus(::GetSubMenu(menu, i), true, menus, depth + 1);
}

// Gives every menu a new brush of its own from make(), rather than the one brush the
// system would hand to all sub-menus: a sub-menu taken out later keeps painting with a
// live brush, and a sub-menu's own earlier brush is not overwritten unseen. A replaced
// brush is deleted once no menu of the tree paints with it; a brush a menu refused
// belongs to nobody and goes at once. True when every menu took its brush.
template <class Make>
bool PaintBackgrounds(HMENU top, bool subMenus, Make make) {
  std::vector<HMENU> menus;
  CollectMenus(top, subMenus, menus, 0);
  std::vector<HBRUSH> replaced;
  bool ok = true;
  for (HMENU menu : menus) {
    HBRUSH brush = make();
    if (!brush) {
      ok = false;
      continue;
    }
    // Read before SetMenuInfo, which overwrites the handle without deleting the old brush.
    HBRUSH old = BackgroundOf(menu);
    MENUINFO mi{};
    mi.cbSize = sizeof(mi);
    // MIM_APPLYTOSUBMENUS is left out so that the brush goes to this one menu only.
    mi.fMask = MIM_BACKGROUND;
    mi.hbrBack = brush;
    if (!SetMenuInfo(menu, &mi)) {
      DeleteObject(brush);
      ok = false;
      continue;
    }
    if (old && std::find(replaced.begin(), replaced.end(), old) == replaced.end()) replaced.push_back(old);
  }
  // Runs after every menu had its turn. If two menus shared a brush and only one took its new one,
  // the other still paints with it and it stays; if both took theirs, it is deleted once.
  for (HBRUSH old : replaced) {
    const bool stillUsed =
        std::any_of(menus.begin(), menus.end(), [old](HMENU menu) { return BackgroundOf(menu) == old; });
    if (!stillUsed && GetObjectType(old) == OBJ_BRUSH) DeleteObject(old);
  }
  return ok;
}

bool ToSubMenus(std::optional<bool> toSubMenus) { return !toSubMenus || *toSubMenus; }
}  // namespace

bool qvMenu::SetBackColor(COLORREF color, std::optional<bool> toSubMenus) {
  if (!menu_) return false;
  return PaintBackgrounds(menu_, ToSubMenus(toSubMenus), [color] { return CreateSolidBrush(color); });
}

// The picture is made once and outlives all the brush creations, which happen inside
// PaintBackgrounds. If it cannot be made, no background is changed.
bool qvMenu::SetBackImage(const GpImage& image, std::optional<COLORREF> color, std::optional<bool> toSubMenus) {
  if (!menu_) return false;
  const COLORREF back = color ? *color : GetSysColor(COLOR_BTNFACE);
  UniqueHbitmap picture(image.CreateHBITMAP(ToArgb(back)));  // each brush keeps its own copy
  if (!picture) return false;
  return PaintBackgrounds(menu_, ToSubMenus(toSubMenus), [&picture] { return CreatePatternBrush(picture.get()); });
}

// The result shares the handle of a sub-menu still attached here, and holds null when the position
// has no sub-menu.
qvMenu qvMenu::GetSubMenu(int position) const { return qvMenu(::GetSubMenu(menu_, position)); }
// Gives -1 as an unsigned value (0xFFFFFFFF) when the item opens a sub-menu.
UINT qvMenu::GetItemID(int position) const { return GetMenuItemID(menu_, position); }

// The system copies the text, so the local string need only last for the call.
bool qvMenu::AppendItem(WideView text, UINT id) {
  std::wstring t = WideZ(text);
  return AppendMenuW(menu_, MF_STRING, id, t.c_str()) != FALSE;
}
bool qvMenu::AppendItem(TextView text, UINT id) {
  std::u16string w = AnsiToWide(text);
  return AppendItem(WideView(w), id);
}
bool qvMenu::AppendSeparator() { return AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr) != FALSE; }
bool qvMenu::InsertItem(WideView text, int position, UINT id) {
  std::wstring t = WideZ(text);
  return InsertMenuW(menu_, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, id, t.c_str()) != FALSE;
}
bool qvMenu::InsertItem(TextView text, int position, UINT id) {
  std::u16string w = AnsiToWide(text);
  return InsertItem(WideView(w), position, id);
}
bool qvMenu::InsertSeparator(int position) {
  return InsertMenuW(menu_, static_cast<UINT>(position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr) != FALSE;
}
// The system call takes the range first and the checked item last. With check 2, first 1 and last
// 3, item 2 gets the bullet and items 1 and 3 lose theirs.
bool qvMenu::CheckRadioItem(int check, int first, int last) {
  return CheckMenuRadioItem(menu_, first, last, check, MF_BYPOSITION) != FALSE;
}

// The owner must be in the foreground, or the menu may stay open when the user clicks elsewhere.
// With TPM_RETURNCMD in flags the result is the chosen item's ID, 0 if none; otherwise it only
// tells success.
int qvMenu::TrackPopup(int x, int y, HWND owner, UINT flags) {
  SetForegroundWindow(owner);
  return TrackPopupMenu(menu_, flags, x, y, 0, owner, nullptr);
}

Wide qvMenu::GetItemTextW(UINT item, bool byPosition) const {
  // A call without a buffer gives the length without the terminator: for "Open" n is 4, the buffer
  // holds 5 units and 4 are returned. A missing item and an empty text both give an empty result.
  const int n = GetMenuStringW(menu_, item, nullptr, 0, ByPos(byPosition));
  if (n <= 0) return {};
  std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetMenuStringW(menu_, item, buffer.data(), n + 1, ByPos(byPosition));
  if (got <= 0) return {};
  return Wide(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(std::min(got, n)));
}

Text qvMenu::GetItemText(UINT item, bool byPosition) const {
  Wide w = GetItemTextW(item, byPosition);
  return w.empty() ? Text() : WideToAnsi(WideView(w));
}

// Resets info completely, so callers may pass an uninitialised structure. Its fields mean
// something only when the result is true, and only those the mask asks for.
bool qvMenu::ReadItem(UINT item, bool byPosition, UINT mask, MENUITEMINFOW& info) const {
  info = NewInfo(mask);
  return GetMenuItemInfoW(menu_, item, byPosition, &info) != FALSE;
}

// Only the fields named in info.fMask are changed; callers prepare it with NewInfo.
bool qvMenu::WriteItem(UINT item, bool byPosition, MENUITEMINFOW& info) {
  return SetMenuItemInfoW(menu_, item, byPosition, &info) != FALSE;
}

// The 0 given on failure is also the value of MFT_STRING, so it cannot be told from a plain text
// item.
UINT qvMenu::GetItemType(UINT item, bool byPosition) const {
  MENUITEMINFOW info;
  return ReadItem(item, byPosition, MIIM_FTYPE, info) ? info.fType : 0;
}

RECT qvMenu::GetItemRect(HWND window, int position) const {
  RECT r{};
  if (!GetMenuItemRect(window, menu_, position, &r)) r = RECT{};
  return r;
}

ULONG_PTR qvMenu::GetItemData(UINT item, bool byPosition) const {
  MENUITEMINFOW info;
  return ReadItem(item, byPosition, MIIM_DATA, info) ? info.dwItemData : 0;
}

int qvMenu::GetItemCount() const { return GetMenuItemCount(menu_); }
// A missing item gives 0xFFFFFFFF, which has every flag set; IsItemChecked tests for it first.
UINT qvMenu::GetItemState(UINT item, bool byPosition) const { return GetMenuState(menu_, item, ByPos(byPosition)); }
UINT qvMenu::GetDefaultItem(UINT flags, bool byPosition) const {
  return GetMenuDefaultItem(menu_, byPosition, flags);
}

int qvMenu::ItemFromPoint(HWND window, int x, int y) const {
  return MenuItemFromPoint(window, menu_, POINT{x, y});
}

bool qvMenu::GetItemBitmap(UINT item, GpBitmap& target, bool byPosition) const {
  MENUITEMINFOW info;
  if (!ReadItem(item, byPosition, MIIM_BITMAP, info) || !info.hbmpItem) return false;
  return target.FromHBITMAP(info.hbmpItem);
}

// True means the item could be read. A picture the item lacks leaves its target as it was.
bool qvMenu::GetItemCheckmarks(UINT item, GpBitmap& unchecked, GpBitmap& checked, bool byPosition) const {
  MENUITEMINFOW info;
  if (!ReadItem(item, byPosition, MIIM_CHECKMARKS, info)) return false;
  if (info.hbmpUnchecked) unchecked.FromHBITMAP(info.hbmpUnchecked);
  if (info.hbmpChecked) checked.FromHBITMAP(info.hbmpChecked);
  return true;
}

bool qvMenu::RemoveItem(UINT item, bool byPosition) {
  MENUITEMINFOW info;
  // The pictures must be read while the item still exists. RemoveMenu, unlike DeleteMenu, only
  // detaches a sub-menu, whose handle stays valid.
  if (ReadItem(item, byPosition, MIIM_BITMAP | MIIM_CHECKMARKS, info)) {
    DeleteBitmap(info.hbmpItem);
    DeleteBitmap(info.hbmpChecked);
    DeleteBitmap(info.hbmpUnchecked);
  }
  return RemoveMenu(menu_, item, ByPos(byPosition)) != FALSE;
}

// Returns the previous check state, or 0xFFFFFFFF when there is no such item.
DWORD qvMenu::CheckItem(UINT item, bool checked, bool byPosition) {
  return CheckMenuItem(menu_, item, (checked ? MF_CHECKED : MF_UNCHECKED) | ByPos(byPosition));
}

bool qvMenu::IsItemChecked(UINT item, bool byPosition) const {
  const UINT state = GetMenuState(menu_, item, ByPos(byPosition));
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
}

bool qvMenu::SetItemID(UINT item, UINT newId, bool byPosition) {
  MENUITEMINFOW info = NewInfo(MIIM_ID);
  info.wID = newId;
  return WriteItem(item, byPosition, info);
}

bool qvMenu::SetItemText(UINT item, WideView text, bool byPosition) {
  std::wstring t = WideZ(text);
  MENUITEMINFOW info = NewInfo(MIIM_STRING);
  info.dwTypeData = t.data();
  return WriteItem(item, byPosition, info);
}
bool qvMenu::SetItemText(UINT item, TextView text, bool byPosition) {
  std::u16string w = AnsiToWide(text);
  return SetItemText(item, WideView(w), byPosition);
}

bool qvMenu::SetItemType(UINT item, UINT type, bool byPosition) {
  MENUITEMINFOW info = NewInfo(MIIM_FTYPE);
  info.fType = type;
  return WriteItem(item, byPosition, info);
}

bool qvMenu::SetItemData(UINT item, ULONG_PTR value, bool byPosition) {
  MENUITEMINFOW info = NewInfo(MIIM_DATA);
  info.dwItemData = value;
  return WriteItem(item, byPosition, info);
}

bool qvMenu::SetItemBitmap(UINT item, const GpImage& image, bool byPosition) {
  MENUITEMINFOW info;
  if (!ReadItem(item, byPosition, MIIM_BITMAP, info)) return false;
  // Kept until the new picture is in place, so the item does not refer to a deleted bitmap. If the
  // write fails, the new bitmap is deleted instead and the old one stays.
  HBITMAP old = info.hbmpItem;
  info = NewInfo(MIIM_BITMAP);
  info.hbmpItem = image.CreateHBITMAP(0);
  if (!WriteItem(item, byPosition, info)) {
    DeleteBitmap(info.hbmpItem);
    return false;
  }
  DeleteBitmap(old);
  return true;
}

// Replaces both pictures in one write, in the same order as SetItemBitmap. If one old bitmap
// served both states, the second deletion finds no bitmap and does nothing.
bool qvMenu::SetItemCheckmarks(UINT item, const GpImage& unchecked, const GpImage& checked, bool byPosition) {
  MENUITEMINFOW info;
  if (!ReadItem(item, byPosition, MIIM_CHECKMARKS, info)) return false;
  HBITMAP oldChecked = info.hbmpChecked, oldUnchecked = info.hbmpUnchecked;
  info = NewInfo(MIIM_CHECKMARKS);
  info.hbmpUnchecked = unchecked.CreateHBITMAP(0);
  info.hbmpChecked = checked.CreateHBITMAP(0);
  if (!WriteItem(item, byPosition, info)) {
    DeleteBitmap(info.hbmpUnchecked);
    DeleteBitmap(info.hbmpChecked);
    return false;
  }
  DeleteBitmap(oldChecked);
  DeleteBitmap(oldUnchecked);
  return true;
}

// Replaces the whole state rather than adding flags: 0 leaves the item enabled, unchecked and not
// highlighted.
bool qvMenu::SetItemState(UINT item, UINT state, bool byPosition) {
  MENUITEMINFOW info = NewInfo(MIIM_STATE);
  info.fState = state;
  return WriteItem(item, byPosition, info);
}

// A menu has one default item at most; passing -1 as item leaves it with none.
bool qvMenu::SetDefaultItem(UINT item, bool byPosition) {
  return SetMenuDefaultItem(menu_, item, byPosition) != FALSE;
}

}  // namespace quelvo
