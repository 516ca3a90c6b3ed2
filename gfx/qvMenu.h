#pragma once
// One menu handle: menu bars, pop-up menus and the system menu, items, sub-menus, check
// marks, radio items, item and check-mark pictures and a background colour or picture.
// Copies copy the handle; only Destroy frees the menu with its background brush and the
// bitmaps of its items. Menu bars attach to a plain window handle.
#include "gfx/GpObject.h"

// The operation is named LoadMenu; the system's macro of that name would rename it.
#ifdef LoadMenu
#undef LoadMenu
#endif

namespace quelvo {

class GpImage;
class GpBitmap;

class qvMenu {
 public:
  qvMenu() = default;
  explicit qvMenu(HMENU menu) : menu_(menu) {}

  bool CreateMenuBar();
  bool CreatePopup();
  bool FromSystemMenu(HWND window);
  static bool ResetSystemMenu(HWND window);
  bool LoadMenu(LPCWSTR nameOrId);
  bool Destroy();
  // Deletes the item and check-mark bitmaps of every item of the given menu.
  void DeleteItemBitmaps(HMENU menu);
  HMENU GetHandle() const noexcept { return menu_; }
  bool SetHandle(HMENU menu);

  bool AppendSubMenu(const qvMenu& subMenu, WideView text);
  bool AppendSubMenu(const qvMenu& subMenu, TextView text);
  bool InsertSubMenu(const qvMenu& subMenu, WideView text, std::optional<int> position = {});
  bool InsertSubMenu(const qvMenu& subMenu, TextView text, std::optional<int> position = {});
  bool AttachToWindow(HWND window);
  // The menu (and, unless toSubMenus is false, every sub-menu under it) paints with a new
  // brush of its own; each replaced brush is deleted. A sub-menu taken out with RemoveItem
  // keeps its brush, which its own Destroy frees.
  bool SetBackColor(COLORREF color, std::optional<bool> toSubMenus = {});
  // A pattern brush of the image over the colour (the button face when none), as above.
  bool SetBackImage(const GpImage& image, std::optional<COLORREF> color = {}, std::optional<bool> toSubMenus = {});
  qvMenu GetSubMenu(int position) const;
  UINT GetItemID(int position) const;
  bool AppendItem(WideView text, UINT id);
  bool AppendItem(TextView text, UINT id);
  bool AppendSeparator();
  bool InsertItem(WideView text, int position, UINT id);
  bool InsertItem(TextView text, int position, UINT id);
  bool InsertSeparator(int position);
  bool CheckRadioItem(int checkPosition, int firstPosition, int lastPosition);
  int TrackPopup(int x, int y, HWND owner, UINT flags = 0);
  Wide GetItemTextW(UINT item, bool byPosition = false) const;
  Text GetItemText(UINT item, bool byPosition = false) const;
  UINT GetItemType(UINT item, bool byPosition = false) const;
  RECT GetItemRect(HWND window, int position) const;
  ULONG_PTR GetItemData(UINT item, bool byPosition = false) const;
  int GetItemCount() const;
  UINT GetItemState(UINT item, bool byPosition = false) const;
  UINT GetDefaultItem(UINT flags = 0, bool byPosition = false) const;
  int ItemFromPoint(HWND window, int x, int y) const;
  bool GetItemBitmap(UINT item, GpBitmap& target, bool byPosition = false) const;
  bool GetItemCheckmarks(UINT item, GpBitmap& unchecked, GpBitmap& checked, bool byPosition = false) const;
  bool RemoveItem(UINT item, bool byPosition = false);
  DWORD CheckItem(UINT item, bool checked, bool byPosition = false);
  bool IsItemChecked(UINT item, bool byPosition = false) const;
  bool SetItemID(UINT item, UINT newId, bool byPosition = false);
  bool SetItemText(UINT item, WideView text, bool byPosition = false);
  bool SetItemText(UINT item, TextView text, bool byPosition = false);
  bool SetItemType(UINT item, UINT type, bool byPosition = false);
  bool SetItemData(UINT item, ULONG_PTR value, bool byPosition = false);
  bool SetItemBitmap(UINT item, const GpImage& image, bool byPosition = false);
  bool SetItemCheckmarks(UINT item, const GpImage& unchecked, const GpImage& checked, bool byPosition = false);
  bool SetItemState(UINT item, UINT state, bool byPosition = false);
  bool SetDefaultItem(UINT item, bool byPosition = false);

 private:
  bool Hold(HMENU menu);
  bool ReadItem(UINT item, bool byPosition, UINT mask, MENUITEMINFOW& info) const;
  bool WriteItem(UINT item, bool byPosition, MENUITEMINFOW& info);

  HMENU menu_ = nullptr;
};

}  // namespace quelvo
