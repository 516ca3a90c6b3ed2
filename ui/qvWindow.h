#pragma once
// The top-level window wrapper: its own window class, creation with defaults for position,
// size and style, start positions and centring, border kinds, a hidden owner that keeps a
// window off the taskbar, a modal run with its own message loop, and the top-level stage
// of the record's handler chain that raises the top-level events.
//
// Ownership: the record owns what its properties name (icons, accelerator table, the
// background image reference, the default and cancel button references); the top-level
// clean-up frees them at WM_NCDESTROY and when the last wrapper goes. A window outlives
// its wrapper: the last release detaches it and it goes on with default processing. The
// hidden owner belongs to the window it keeps off the taskbar and is destroyed with it,
// never before. Failures are results: 0 or false, never exceptions.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gfx/GpBitmap.h"
#include "gfx/GpIcon.h"
#include "gfx/GpImage.h"
#include "gfx/GpRegion.h"
#include "gfx/qvMenu.h"
#include "text/Text.h"
#include "ui/qvAccelerators.h"
#include "ui/qvWindowBase.h"

namespace quelvo {

// Top-level event callbacks (stored under the event names).
using PointCallback = EventResult (*)(HWND window, int x, int y);                 // "OnMove", "OnSize"
using CommandCallback = EventResult (*)(HWND window, int id);                     // "OnMenuItemClick"
using NotifyIconCallback = EventResult (*)(HWND window, int code);                // "OnNotifIcon"
using MenuPopupCallback = EventResult (*)(HWND window, HMENU menu, int position, int windowMenu);
using MenuSelectCallback = EventResult (*)(HWND window, HMENU menu, int item, int flags);
using XmlCreateCallback = EventResult (*)(WindowRecord* record, HWND window, std::intptr_t node);

// Where Create places a window: given position, centred in the work area, or centred on
// the owner (the default).
enum StartPositionKind : int { kStartGiven = 0, kStartWorkArea = 1, kStartOwner = 2 };

// What Create and RunModal take besides the caption and class name; every field may stay
// omitted. Defaults: position (50, 50), size 380 x 250, style WS_CAPTION | WS_SYSMENU |
// WS_VISIBLE, extended style 0, no owner, on the taskbar.
struct TopLevelOptions {
  TopLevelOptions& Owner(HWND window) { parent = window; return *this; }
  TopLevelOptions& At(int x, int y) { position = POINT{x, y}; return *this; }
  TopLevelOptions& Size(int width, int height) { size = SIZE{width, height}; return *this; }
  TopLevelOptions& Style(DWORD value) { style = value; return *this; }
  TopLevelOptions& ExStyle(DWORD value) { exStyle = value; return *this; }
  TopLevelOptions& OffTaskbar(bool flag = true) { hideFromTaskbar = flag; return *this; }

  HWND parent = nullptr;
  std::optional<POINT> position;
  std::optional<SIZE> size;
  std::optional<DWORD> style;
  std::optional<DWORD> exStyle;
  // Without a parent: a hidden owner window keeps the new window off the taskbar.
  bool hideFromTaskbar = false;
};

class qvWindow : public qvWindowBase {
 public:
  static constexpr const char16_t* kDefaultClassName = u"qvWindow";

  qvWindow();
  qvWindow(const qvWindow&) = default;
  qvWindow& operator=(const qvWindow&) = default;
  ~qvWindow() override = default;

  // Creates the window (registering the class first; an empty class name is "qvWindow").
  // 1 when a window was created; 0 without a record, when the record has a window already,
  // or when creation failed. The text forms convert from GBK.
  int CreateW(std::u16string_view caption = {}, const TopLevelOptions& options = {},
              std::u16string_view className = {});
  int Create(TextView caption, const TopLevelOptions& options = {}, TextView className = {});
  // Creates the window, disables its visible owner and runs a message loop until the
  // window is gone; answers "DialogResult" (0 when no window was created). The owner is
  // enabled again however the window ends. A quit message ends the run: the window is
  // destroyed and the quit posted again for the loop outside.
  std::intptr_t RunModalW(std::u16string_view caption = {}, const TopLevelOptions& options = {},
                          std::u16string_view className = {});
  std::intptr_t RunModal(TextView caption, const TopLevelOptions& options = {}, TextView className = {});

  // The child record stored under key in the "Controls" table, given to wrapper; false
  // when there is no such child.
  bool GetControl(TextView key, qvWindowBase& wrapper) const;
  // Every child record of the "Controls" table (no references added); empty without one.
  std::vector<WindowRecord*> ListControls() const;

  // Property operations: without a value they answer the stored one; with a value they
  // store it and answer the previous one.
  int StartPosition(std::optional<int> value = {});
  bool EscClose(std::optional<bool> flag = {});
  bool FreeMove(std::optional<bool> flag = {});
  bool NCEverActive(std::optional<bool> flag = {});
  std::intptr_t DialogResult(std::optional<std::intptr_t> value = {});

  // Without a value: 1 minimised, 2 maximised, else 0. With one: 0 normal, 1 minimise,
  // 2 maximise, 3 centre (on a visible owner, else on the screen), other values hide.
  // Setting answers the state before.
  int WindowState(std::optional<int> state = {});

  // Stores a copy of the icon (the record owns it, the previous one is destroyed) and
  // sends WM_SETICON; false, with nothing stored, without a window.
  bool SetIcon(const GpIcon& icon, bool big);
  // A new icon object with a copy of the window's icon, or of the standard application
  // icon when it has none; empty without a window.
  GpIcon GetIcon(bool big) const;

  // Window shape (the window manager owns the region given to it); each answers the
  // SetWindowRgn success. The bitmap's shape also makes it the background image.
  bool SetRegion(const GpRegion& region);
  bool SetShapeFromImage(const GpBitmap& bitmap, std::optional<Argb> transparent = {});
  bool RoundCorners(int diameter);

  // Background: the image (the record holds a reference), the image placement
  // ("ShowImageType"), the colour (0x00BBGGRR, kept as opaque 0xFFRRGGBB); setters
  // invalidate the window. Painted at WM_ERASEBKGND.
  GpImage BackImage() const;
  bool BackImage(const GpImage& image);
  Bytes BackImageBytes() const;
  bool BackImageBytes(const Bytes& bytes);
  int ImagePlacement(std::optional<int> value = {});
  COLORREF BackColor(std::optional<COLORREF> color = {});

  // The notification-area icon (identifier 1; its notifications arrive as "OnNotifIcon").
  // Each answers the shell's success; the modify forms need an icon added before.
  bool AddTrayIconW(const GpIcon& icon, std::optional<std::u16string_view> tip = {});
  bool AddTrayIcon(const GpIcon& icon, TextView tip);
  bool SetTrayTipW(std::u16string_view tip);
  bool SetTrayTip(TextView tip);
  bool SetTrayIcon(const GpIcon& icon);
  // Wide form: icon flags default to NIIF_INFO, the time-out to 10000 ms; byte form: 0.
  bool ShowTrayBalloonW(std::u16string_view text, std::u16string_view title, std::optional<UINT> iconFlags = {},
                        std::optional<UINT> timeoutMs = {});
  bool ShowTrayBalloon(TextView text, TextView title, std::optional<UINT> iconFlags = {},
                       std::optional<UINT> timeoutMs = {});
  bool DeleteTrayIcon();

  // The table object is shared: the record holds a reference under "pAccelTable".
  bool SetAccelerators(const qvAccelerators& table);

  qvMenu GetWindowMenu() const;
  // No menu removes the menu bar; redrawn when the window exists.
  bool SetWindowMenu(std::optional<qvMenu> menu = {});
  bool RedrawMenuBar();

  // Attaches wrapper to the child with that identifier; false when there is none.
  bool BindDlgItem(int id, qvWindowBase& wrapper);
  HWND GetDlgItemHandle(int id) const;

  // The system wait cursor over the window until EndWaitCursor (nothing without a window).
  void BeginWaitCursor();
  void EndWaitCursor();

  // Top-level event setters (null clears).
  void OnCreate(WindowCallback callback);
  void OnClose(WindowCallback callback);
  void OnMenuItemClick(CommandCallback callback);
  void OnDestory(WindowCallback callback);
  void OnMove(PointCallback callback);
  void OnSize(PointCallback callback);
  void OnActivate(WindowCallback callback);
  void OnUnActivate(WindowCallback callback);
  void OnFirstActivate(WindowCallback callback);
  void OnShow(WindowCallback callback);
  void OnHide(WindowCallback callback);
  void OnNotifIcon(NotifyIconCallback callback);
  void OnInitMenuPopup(MenuPopupCallback callback);
  void OnMenuSelect(MenuSelectCallback callback);
  void OnUserClose(WindowCallback callback);

 private:
  struct Placement;
  // Class, defaults, hidden owner, start position: what Create and RunModal share.
  bool PrepareCreate(std::u16string_view className, const TopLevelOptions& options, const char16_t* ownerCaption,
                     Placement& out);
  int CreatePrepared(std::u16string_view caption, Placement& placement);
  void SetFlag(const PropName& name, bool flag);
};

// The top-level stage and clean-up (installed by qvWindow's constructor; exposed for the
// dialog-based windows, which run the same stage in front of their own).
LRESULT TopLevelMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                               int* handled);
void TopLevelDestroyHandler(WindowRecord* record);
void TopLevelReleaseOwned(WindowRecord* record);
// The class procedure of framework-registered top-level classes: binds the record passed
// as creation parameter at WM_NCCREATE.
LRESULT CALLBACK TopLevelClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Registers a framework window class (redrawn on resizing, double clicks, the standard icon
// and arrow, the system colour's brush); a class that exists already is used unchanged.
void RegisterFrameworkClass(std::u16string_view className, WNDPROC procedure, int backgroundColour);
// Registers a top-level class (an empty name is "qvWindow").
void RegisterTopLevelClass(std::u16string_view className);

// Start-position rule: the top-left corner for a window of the size.
POINT StartPositionFor(int startPosition, HWND owner, SIZE size, POINT given);
// Centres the window on its visible owner, else on the screen; the size stays.
void CentreWindow(HWND window);

}  // namespace quelvo
