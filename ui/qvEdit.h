#pragma once
// An edit box (system class "Edit"): creation defaults and a white background; its own
// Tab and Enter handling when those keys reach it ("qvStyle" bit 0x1: it takes Tab, bit
// 0x2: it takes Enter; ES_WANTRETURN keeps both); "OnTextChange" after every change of
// its text (typing, pasting, the program's own); vertical centring of the text line in a
// tall single-line box ("vCenter"); and a flat set of operations over the edit-control
// messages.
//
// Vertical centring makes the client area one text line high, centred in the window and
// inset by the border width left and right; the bands above and below belong to the
// non-client area and are painted in the window colour. The bands' two heap RECT blocks
// ("rectNCTop", "rectNCBottom") and the measured border widths ("uiCX", "uiCY", measured
// once) live in the record; the blocks are freed at WM_NCDESTROY and when the record goes.
// A size change made other than through Move keeps the old centring until the next frame
// recalculation.
//
// The message wrappers answer what the control answers (0 without a window).
#include "ui/qvControl.h"

namespace quelvo {

class qvEdit : public qvControl {
 public:
  qvEdit();

  // The formatting rectangle (EM_GETRECT, client coordinates), not the window rectangle.
  RECT WindowRect() const override;
  // As the base's Move, then (repaint true) a frame recalculation, so centring follows the
  // new height.
  bool Move(std::optional<int> x = std::nullopt, std::optional<int> y = std::nullopt,
            std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt,
            bool repaint = true) override;

  // Runs after every successful creation: white background; ES_WANTRETURN sets
  // "qvStyle" 2 (the box keeps Enter).
  virtual void Initialise();
  // Defaults: empty title, 80 x 20, the next automatic identifier, style ES_AUTOHSCROLL |
  // WS_TABSTOP, extended style WS_EX_CLIENTEDGE. False as CreateControl, and then
  // Initialise does not run.
  bool CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
               std::optional<SIZE> size = std::nullopt, std::optional<int> id = std::nullopt,
               std::optional<DWORD> style = std::nullopt, std::optional<DWORD> exStyle = std::nullopt) override;

  // Character positions are 0-based UTF-16 units; -1 as end means the end of the text.
  void SetSelection(int start, int end = -1);
  void GetSelection(int& start, int& end) const;
  // An empty selection at the end, then the text inserted there (undoable).
  void AppendW(std::u16string_view text);
  void Append(TextView text);
  void ReplaceSelectionW(std::u16string_view text);
  void ReplaceSelection(TextView text);
  // With a value EM_LIMITTEXT (answers 0); without, EM_GETLIMITTEXT.
  int MaxLength(std::optional<int> count = std::nullopt);
  // The password character as a one-character text (empty when masking is off).
  std::u16string PasswordCharW() const;
  quelvo::Text PasswordChar() const;
  // The first UTF-16 unit of the text masks the box; an empty text turns masking off.
  void SetPasswordCharW(std::u16string_view text);
  void SetPasswordChar(TextView text);
  // EM_SETREADONLY with the value (true when absent).
  bool ReadOnly(std::optional<bool> value = std::nullopt);
  void SetFormattingRect(const RECT& rect);
  // Without a value "vCenter"; with one, stores it and recalculates the frame (when the
  // window exists); answers true.
  bool VCenter(std::optional<bool> value = std::nullopt);
  bool CanUndo() const;
  void Undo();
  void EmptyUndoBuffer();
  void Cut();
  void Copy();
  void Paste();
  void Clear();
  bool Modified() const;
  void SetModified(bool value);
  int FirstVisibleLine() const;
  bool ScrollLines(int columns, int lines = 1);
  // Scrolls so the caret's line becomes the first visible line.
  bool ScrollToCaret();
  int LineCount() const;
  // Line `line` (0-based) whole; empty for an empty or missing line.
  std::u16string GetLineW(int line) const;
  quelvo::Text GetLine(int line) const;
  int LineLength(int line) const;
  // -1: the caret's line.
  int LineIndex(int line = -1) const;
  int LineFromChar(int index) const;
  POINT PosFromChar(int index) const;
  int CharFromPos(int x, int y) const;
  // The caret (selection start) as 0-based line and column.
  void CaretLineColumn(int& line, int& column) const;
  void SetOnTextChange(ControlCallback callback);
};

namespace control_detail {
LRESULT EditMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           int* handled);
LRESULT EditReflectHandler(WindowRecord* record, HWND parent, UINT message, WPARAM wParam, LPARAM lParam,
                           int* handled);
void EditDestroyHandler(WindowRecord* record);
}  // namespace control_detail

}  // namespace quelvo
