#pragma once
// The base window wrapper: one reference to a WindowRecord (its own, empty one when
// constructed), the record and property operations, attachment to native windows by
// subclassing, the thin operations over the attached window and the setters of the
// generic events.
//
// Every operation works on the record's "hWnd". A wrapper without a window (never made, or
// gone) answers the failure value (0, false, null, empty) and changes nothing: in
// particular it never hands a null handle to a call that would then act on the thread or
// the whole screen (focus, capture, thread timers, validation, an unowned message box).
// Positions and sizes are pixels; "parent coordinates" are the parent's client
// coordinates for a child window and screen coordinates for a top-level one.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/GpFont.h"
#include "gfx/GpIcon.h"
#include "text/Text.h"
#include "ui/qvDialog.h"
#include "ui/MessageDispatch.h"
#include "ui/WindowRecord.h"

namespace quelvo {

class qvLayout;

class qvWindowBase {
 public:
  using WideText = std::u16string;
  using WideTextView = std::u16string_view;

  qvWindowBase();
  // A copy shares the record and adds a reference to it.
  qvWindowBase(const qvWindowBase& other);
  qvWindowBase& operator=(const qvWindowBase& other);
  virtual ~qvWindowBase();

  // Record access.
  WindowRecord* Record() const { return record_; }
  // Shares another record (reference added to it, own one released); 1, or 0 when either
  // record is missing.
  int ReplaceRecord(WindowRecord* record);
  long RefCount() const;

  // Properties (0 / empty without a record).
  std::intptr_t GetProp(TextView name) const;
  // 1 when stored.
  int SetProp(TextView name, std::intptr_t value);
  int RemoveProp(TextView name);
  int HasProp(TextView name) const;
  std::vector<Text> PropNames() const;

  // "Type": the address of a constant text of the class (kept, not copied).
  void SetType(const char* constantText);
  Text GetType() const;
  // "Name": the record keeps its own heap copy.
  int SetName(TextView name);
  Text GetName() const;

  // Creates the window with the record as creation parameter (the class's procedure must
  // bind it). false without a record or when a window is attached already; the window
  // border kind is applied to the styles first. true when created.
  // idOrMenu is a child's identifier or a top-level window's menu handle.
  virtual bool CreateNative(HWND parent, WideTextView caption, POINT position, SIZE size, std::intptr_t idOrMenu,
                            DWORD style, DWORD exStyle, WideTextView className);

  // Attachment.
  int Attach(HWND window);
  int Detach();
  int BindExisting(HWND window);
  HWND GetHwnd() const;

  // "qvStyle" bits; each setter answers the previous value.
  std::uint32_t AddKeyFlags(std::uint32_t bits);
  std::uint32_t RemoveKeyFlags(std::uint32_t bits);
  std::uint32_t GetKeyFlags() const;
  std::uint32_t SetKeyFlags(std::uint32_t value);

  // ShowWindow; whether the window was visible before.
  bool Show(int command = SW_SHOW);
  LRESULT SendMsg(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMsg(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // The previous capture window. Both are no-ops (null, false) without a window.
  HWND CaptureMouse();
  bool ReleaseMouse();
  // Up to 259 characters; empty on failure.
  WideText ClassNameWide() const;
  Text ClassName() const;

  // Stores a copy of the cursor under "hCursor" (destroying the previous one, owned by the
  // record) and shows it at once; false for an empty cursor object or without a window.
  bool SetClientCursor(const GpIcon& cursor);
  // A new cursor object holding its own copy of "hCursor" (empty when none is set).
  GpIcon GetClientCursor() const;

  bool IsWindowAlive() const;
  LRESULT Close();
  // SetFocus; the window that had the focus before (null, focus unchanged, without one).
  HWND Focus();
  bool HasFocus() const;

  // Client rectangle (left and top are 0); all zero without a window.
  RECT ClientRect() const;
  int ClientWidth() const;
  int ClientHeight() const;
  // Window rectangle in parent coordinates (the edit box replaces it).
  virtual RECT WindowRect() const;

  void LockRedraw();
  void UnlockRedraw();
  // Only when the window exists.
  bool Invalidate(bool erase = true);
  bool InvalidateArea(const RECT& area, bool erase);
  bool Validate();
  bool Update();

  // Omitted values are the current ones (position in parent coordinates, outer size);
  // MoveWindow, only when the window exists.
  virtual bool Move(std::optional<int> x = std::nullopt, std::optional<int> y = std::nullopt,
            std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt,
            bool repaint = true);
  // SetWindowPos without move or size, frame changed; the window comes to the top of
  // its siblings.
  bool RefreshFrame();
  POINT GetPosition() const;
  bool SetPosition(POINT point, bool repaint = true);
  SIZE GetSize() const;
  bool SetSize(SIZE size, bool repaint = true);
  // Getters answer the value in parent coordinates; setters change that one value and
  // answer the MoveWindow result.
  int Left() const;
  bool Left(int value, bool repaint = true);
  int Top() const;
  bool Top(int value, bool repaint = true);
  int Width() const;
  bool Width(int value, bool repaint = true);
  int Height() const;
  bool Height(int value, bool repaint = true);

  // 1 top, 2 bottom, 3 topmost, 4 not topmost; any other value counts as 1.
  bool SetZOrder(int place = 1);
  // SetParent; the previous parent.
  HWND SetParentWindow(HWND parent);
  HWND SetParentWindow(const qvWindowBase& parent);
  HWND GetParentWindow() const;

  bool Visible() const;
  // Shows or hides; whether it was visible before.
  bool Visible(bool flag);
  bool Disabled() const;
  // Disables or enables; whether it was disabled before.
  bool Disabled(bool flag);

  // Style words; the setters write, refresh the frame and answer the previous value.
  DWORD GetStyle() const;
  DWORD SetStyle(DWORD value);
  DWORD AddStyle(DWORD bits);
  DWORD RemoveStyle(DWORD bits);
  DWORD GetExStyle() const;
  DWORD SetExStyle(DWORD value);
  DWORD AddExStyle(DWORD bits);
  DWORD RemoveExStyle(DWORD bits);

  int TextLength() const;
  // Empty when the window has no text or reading fails.
  WideText GetTextWide() const;
  Text GetText() const;
  bool SetTextWide(WideTextView text);
  bool SetText(TextView text);

  // A message box owned by this window; the title defaults to "信息：". The button
  // identifier, 0 on failure and without a window (no box is shown then).
  int MessageBoxWide(WideTextView text, UINT flags, std::optional<WideTextView> title = std::nullopt);
  int MessageBoxText(TextView text, UINT flags, std::optional<TextView> title = std::nullopt);

  // Makes a GDI font from the font object for the window's DC, stores it under "hFont"
  // (deleting the previous one; the record owns it) and sends WM_SETFONT with redraw.
  // false for an empty font object or when no GDI font could be made.
  bool SetFont(const GpFont& font);
  // A new font object from WM_GETFONT, or from the window's DC when it has no font.
  GpFont GetFont() const;

  void AcceptFiles(bool flag);
  // Ticks arrive as "OnTimer".
  bool StartTimer(UINT interval, UINT_PTR id = 1);
  bool StopTimer(UINT_PTR id = 1);

  // The record's "oldWndProp" procedure when set, else DefWindowProcW; 0 without a window.
  LRESULT CallDefault(UINT message, WPARAM wParam, LPARAM lParam);

  // The window manager's own window properties (not the record's).
  bool SetNativePropWide(WideTextView name, HANDLE value);
  bool SetNativeProp(TextView name, HANDLE value);
  HANDLE GetNativePropWide(WideTextView name) const;
  HANDLE GetNativeProp(TextView name) const;
  HANDLE RemoveNativePropWide(WideTextView name);
  HANDLE RemoveNativeProp(TextView name);
  // Names (atom names up to 9 characters) or values of every native property, in
  // enumeration order; the count. When the window has none or enumeration fails: 0 and
  // the array is left as it was.
  int NativePropNames(std::vector<WideText>& names) const;
  int NativePropValues(std::vector<std::intptr_t>& values) const;

  // "Border" kind: without a value the stored kind (0 when none); with a value stores it,
  // re-styles an existing window at once and answers the kind stored before. This is the
  // window table; controls replace it with theirs.
  virtual int Border(std::optional<int> kind = std::nullopt);
  // The two border tables, on style words (pure; no window involved).
  static void ApplyControlBorderKind(int kind, DWORD& style, DWORD& exStyle);
  static void ApplyWindowBorderKind(int kind, DWORD& style, DWORD& exStyle);

  // Event setters: each stores the callback address under the event's name (null clears
  // it to 0). The three hover events first set "EnlableHover".
  void OnPaint(PaintCallback callback);
  void OnLButtonDown(MouseCallback callback);
  void OnLButtonUp(MouseCallback callback);
  void OnLButtonDblClk(MouseCallback callback);
  void OnRButtonDown(MouseCallback callback);
  void OnRButtonUp(MouseCallback callback);
  void OnMouseMove(MouseCallback callback);
  void OnMouseIn(MouseCallback callback);
  void OnMouseHover(WindowCallback callback);
  void OnMouseLeave(WindowCallback callback);
  void OnSetFocus(WindowCallback callback);
  void OnKillFocus(WindowCallback callback);
  void OnKeyDown(KeyCallback callback);
  void OnKeyUp(KeyCallback callback);
  void OnMouseWheel(WheelCallback callback);
  void OnChar(CharCallback callback);
  void OnDropFiles(DropFilesCallback callback);
  void OnTimer(TimerCallback callback);
  void OnWndMsg(WndMsgCallback callback);

  // ---- Layout, dialogs and MDI children (defined in qvLayout.cpp, qvDialog.cpp, qvMDI.cpp)
  // Attaches the layout: the window holds one reference to the layout's record under
  // "qvLayout" (a layout attached before is released), the client rectangle is copied
  // into the layout's "pRect" buffer and the layout is initialised. false, with nothing
  // changed, when this wrapper or the layout has no record. The window releases the
  // reference at WM_NCDESTROY.
  bool SetLayout(qvLayout& layout);
  // Dialogs made by the window manager's dialog machinery from an in-memory template
  // without controls; position and size are dialog units (16 bits each). The window
  // border kind applies when "Border" is set; a class name registers a copy of the system
  // dialog class under that name. Each answers 0 without creating anything when the
  // wrapper has no record or its record has a window already.
  // Modeless: the dialog's handle; the close box destroys it.
  HWND CreateDialogWindow(HWND parent, WideTextView caption, POINT position, SIZE size, DWORD style,
                          DWORD exStyle = 0, WideTextView className = {});
  // Modal: returns when the dialog has ended, with its end value (the close box ends it
  // with "DialogResult"); the dialog manager's failure value (-1 or 0) when none was made.
  INT_PTR RunDialog(HWND parent, WideTextView caption, POINT position, SIZE size, DWORD style, DWORD exStyle = 0,
                    WideTextView className = {});
  // The same from a dialog resource of the program (by name or identifier).
  HWND CreateDialogFromResource(HWND parent, const DialogResourceName& name, WideTextView className = {});
  INT_PTR RunDialogFromResource(HWND parent, const DialogResourceName& name, WideTextView className = {});
  // An MDI child of the MDI client window, bound to this record; the window border kind
  // applies. An empty class name is "qvMDIChild". 1 when a window was created; 0 as the
  // dialogs above, and when the class name belongs to a class that is not an MDI child
  // class of the framework.
  int CreateMDIChild(HWND client, WideTextView caption, POINT position, SIZE size, DWORD style,
                     WideTextView className = {});

 protected:
  // A derived class's constructor installs its stages in its (new) record; each stage
  // passes what it does not finish on to the one above (ending with the Base* stages).
  void InstallStages(MessageHandlerFn message, MessageHandlerFn reflect, DestroyHandlerFn destroy);
  // Applies the stored "Border" kind (when the key exists) with this class's table.
  virtual void ApplyBorderKind(DWORD& style, DWORD& exStyle) const;
  // The window rectangle in parent coordinates, whatever WindowRect answers in a class.
  RECT PlacementRect() const;
  // Re-styles an existing window with ApplyBorderKind and refreshes its frame.
  void RestyleBorder();
  // "hWnd" when that window exists, else null.
  HWND LiveHwnd() const;

 private:
  void SetEvent(const PropName& name, std::intptr_t callback);
  bool MoveTo(int x, int y, int width, int height, bool repaint);
  DWORD WriteLong(int index, DWORD value);

  WindowRecord* record_ = nullptr;
};

}  // namespace quelvo
