#pragma once
// Dialogs behind framework records: the in-memory template (no controls, no font), the
// name of a dialog resource, and the dialog procedures that bind the record at
// WM_INITDIALOG and run its handler chain. qvWindowBase's dialog operations use them.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

struct WindowRecord;

// The template block: style, extended style, item count 0, x, y, cx, cy (16 bits each,
// written unchanged), menu 0, then the class and the title as zero-terminated UTF-16 (a
// single 0 word when empty), and two spare zero bytes. Kept in 32-bit aligned storage as
// the dialog manager requires.
class DialogTemplate {
 public:
  static DialogTemplate Build(DWORD style, DWORD exStyle, POINT position, SIZE size, std::u16string_view className,
                              std::u16string_view caption);
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }
  // Exactly the block's bytes (22 + class field + title field).
  std::span<const std::byte> Bytes() const { return std::as_bytes(std::span(words_)).first(size_); }

 private:
  std::vector<std::uint32_t> words_;
  std::size_t size_ = 0;
};

// A dialog resource's name or numeric identifier.
class DialogResourceName {
 public:
  DialogResourceName(int id) : id_(static_cast<WORD>(id)) {}  // NOLINT: either form names a resource
  DialogResourceName(std::u16string_view name) : name_(name) {}  // NOLINT
  const wchar_t* Get() const {
    return name_.empty() ? MAKEINTRESOURCEW(id_) : reinterpret_cast<const wchar_t*>(name_.c_str());
  }

 private:
  WORD id_ = 0;
  std::u16string name_;
};

namespace dialog {

// The procedures handed to the dialog manager; the initialisation value is the record.
INT_PTR CALLBACK ModelessProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a copy of the system dialog class under the name (an existing class stays);
// the system class's procedure, 0 when its information is not found.
WNDPROC RegisterDialogClass(std::u16string_view className);

}  // namespace dialog
}  // namespace quelvo
