#include "ui/qvDialog.h"

#include <cstring>

#include "ui/AppInstance.h"
#include "ui/MessageDispatch.h"
#include "ui/PropNames.h"
#include "ui/TopLevelPropNames.h"
#include "ui/WindowRegistry.h"
#include "ui/qvWindowBase.h"

namespace quelvo {
namespace {

constexpr const wchar_t kSystemDialogClass[] = L"#32770";

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Appends a zero-terminated UTF-16 field (a single 0 word when empty) at byte offset at.
std::size_t PutText(std::byte* block, std::size_t at, std::u16string_view text) {
  std::memcpy(block + at, text.data(), text.size() * sizeof(char16_t));
  return at + (text.size() + 1) * sizeof(char16_t);  // the terminator is already zero
}

void PutWord(std::byte* block, std::size_t at, WORD value) { std::memcpy(block + at, &value, sizeof(value)); }

// A dialog procedure answers "processed" and leaves the message's result in
// DWLP_MSGRESULT, except for the few messages whose result is the procedure's own answer.
INT_PTR Processed(HWND dialog, UINT message, LRESULT result) {
  const bool direct = message == WM_INITDIALOG || message == WM_CHARTOITEM || message == WM_COMPAREITEM ||
                      message == WM_QUERYDRAGICON || message == WM_VKEYTOITEM ||
                      (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
  if (direct) return static_cast<INT_PTR>(result);
  if (IsWindow(dialog)) SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool modal) {
  if (message == WM_INITDIALOG && lParam) {
    auto* record = reinterpret_cast<WindowRecord*>(lParam);
    SetClassLongW(dialog, GCL_STYLE, static_cast<LONG>(GetClassLongW(dialog, GCL_STYLE) | CS_HREDRAW | CS_VREDRAW));
    record->Set(props::kHWnd, reinterpret_cast<std::intptr_t>(dialog));
    WindowRegistry::Add(dialog, record);
  }
  WindowRecord* record = WindowRegistry::Find(dialog);
  if (record) {
    int handled = 0;
    LRESULT result = RunMessageHandler(record, dialog, message, wParam, lParam, &handled);
    if (handled) return Processed(dialog, message, result);
    record = WindowRegistry::Find(dialog);  // a callback may have destroyed the dialog
  }
  if (message == WM_CLOSE) {
    if (modal)
      EndDialog(dialog, record ? record->Get(props::kDialogResult) : 0);
    else
      DestroyWindow(dialog);
    // Processed: the dialog manager's own close would post a cancel command to a dialog
    // that has already ended.
    return TRUE;
  }
  return FALSE;
}

// The window border kind, when the record has one.
void ApplyBorder(const WindowRecord* record, DWORD& style, DWORD& exStyle) {
  if (record->Has(props::kBorder))
    qvWindowBase::ApplyWindowBorderKind(static_cast<int>(record->Get(props::kBorder)), style, exStyle);
}

bool Refused(const WindowRecord* record) { return !record || record->Window(); }

}  // namespace

DialogTemplate DialogTemplate::Build(DWORD style, DWORD exStyle, POINT position, SIZE size,
                                     std::u16string_view className, std::u16string_view caption) {
  DialogTemplate t;
  t.size_ = 22 + (className.size() + 1) * 2 + (caption.size() + 1) * 2;
  t.words_.assign((t.size_ + 3) / 4, 0);
  auto* block = reinterpret_cast<std::byte*>(t.words_.data());
  std::memcpy(block + 0, &style, 4);
  std::memcpy(block + 4, &exStyle, 4);
  PutWord(block, 10, static_cast<WORD>(position.x));
  PutWord(block, 12, static_cast<WORD>(position.y));
  PutWord(block, 14, static_cast<WORD>(size.cx));
  PutWord(block, 16, static_cast<WORD>(size.cy));
  // Item count (8) and menu (18) stay 0.
  PutText(block, PutText(block, 20, className), caption);
  return t;
}

namespace dialog {

INT_PTR CALLBACK ModelessProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Procedure(dialog, message, wParam, lParam, false);
}

INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Procedure(dialog, message, wParam, lParam, true);
}

WNDPROC RegisterDialogClass(std::u16string_view className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExW(nullptr, kSystemDialogClass, &wc)) return nullptr;
  if (!className.empty()) {
    std::u16string name(className);
    wc.hInstance = AppInstance();
    wc.lpszClassName = W(name);
    RegisterClassExW(&wc);  // an existing class is used unchanged
  }
  return wc.lpfnWndProc;
}

}  // namespace dialog

// ---------------------------------------------------------------------------------------
// qvWindowBase's dialog operations

namespace {

struct Indirect {
  DialogTemplate block;
  bool ready = false;
};

Indirect PrepareIndirect(WindowRecord* record, POINT position, SIZE size, DWORD style, DWORD exStyle,
                         std::u16string_view caption, std::u16string_view className) {
  Indirect out;
  if (Refused(record)) return out;
  ApplyBorder(record, style, exStyle);
  out.block = DialogTemplate::Build(style, exStyle, position, size, className, caption);
  WNDPROC system = dialog::RegisterDialogClass(className);
  record->Set(props::kOldWndProc, reinterpret_cast<std::intptr_t>(system));
  out.ready = true;
  return out;
}

}  // namespace

HWND qvWindowBase::CreateDialogWindow(HWND parent, WideTextView caption, POINT position, SIZE size, DWORD style,
                                      DWORD exStyle, WideTextView className) {
  Indirect t = PrepareIndirect(record_, position, size, style, exStyle, caption, className);
  if (!t.ready) return nullptr;
  return CreateDialogIndirectParamW(AppInstance(), t.block.Get(), parent, &dialog::ModelessProc,
                                    reinterpret_cast<LPARAM>(record_));
}

namespace {

// One modal run of the dialog manager, mended where its loop falls short: a quit
// retrieved while the dialog runs ends it (with "DialogResult") and is posted again for
// the loop outside, and the owner is enabled again however the dialog ended (also when
// it was destroyed instead of ended).
class ModalRun {
 public:
  ModalRun(WindowRecord* record, HWND owner) : record_(record), hold_(RecordRef::Share(record)) {
    owner_ = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    ownerWasEnabled_ = owner_ && IsWindowEnabled(owner_);
    outer_ = current_;
    current_ = this;
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &ModalRun::Filter, nullptr, GetCurrentThreadId());
  }
  ModalRun(const ModalRun&) = delete;
  ModalRun& operator=(const ModalRun&) = delete;
  ~ModalRun() {
    if (hook_) UnhookWindowsHookEx(hook_);
    current_ = outer_;
    if (ownerWasEnabled_ && IsWindow(owner_) && !IsWindowEnabled(owner_)) EnableWindow(owner_, TRUE);
    if (quit_) PostQuitMessage(static_cast<int>(exitCode_));
  }

 private:
  // Sees every message a loop of this thread retrieves. The dialog manager's loop may
  // take a quit with GetMessageW and end without posting it again (Wine does), so the
  // quit becomes a null message here and the dialog is ended instead.
  static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    ModalRun* run = current_;
    if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == WM_QUIT && run) {
      if (!run->quit_) {
        run->quit_ = true;
        run->exitCode_ = msg->wParam;
      }
      msg->message = WM_NULL;
      if (HWND dialog = run->record_->Window()) EndDialog(dialog, run->record_->Get(props::kDialogResult));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  WindowRecord* record_;
  RecordRef hold_;  // the wrapper may go while the dialog runs
  HWND owner_ = nullptr;
  bool ownerWasEnabled_ = false;
  HHOOK hook_ = nullptr;
  bool quit_ = false;
  WPARAM exitCode_ = 0;
  ModalRun* outer_ = nullptr;
  static thread_local ModalRun* current_;
};
thread_local ModalRun* ModalRun::current_ = nullptr;

}  // namespace

INT_PTR qvWindowBase::RunDialog(HWND parent, WideTextView caption, POINT position, SIZE size, DWORD style,
                                DWORD exStyle, WideTextView className) {
  Indirect t = PrepareIndirect(record_, position, size, style, exStyle, caption, className);
  if (!t.ready) return 0;
  ModalRun run(record_, parent);
  return DialogBoxIndirectParamW(AppInstance(), t.block.Get(), parent, &dialog::ModalProc,
                                 reinterpret_cast<LPARAM>(record_));
}

HWND qvWindowBase::CreateDialogFromResource(HWND parent, const DialogResourceName& name, WideTextView className) {
  if (Refused(record_)) return nullptr;
  if (!className.empty()) dialog::RegisterDialogClass(className);
  return CreateDialogParamW(AppInstance(), name.Get(), parent, &dialog::ModelessProc,
                            reinterpret_cast<LPARAM>(record_));
}

INT_PTR qvWindowBase::RunDialogFromResource(HWND parent, const DialogResourceName& name, WideTextView className) {
  if (Refused(record_)) return 0;
  if (!className.empty()) dialog::RegisterDialogClass(className);
  ModalRun run(record_, parent);
  return DialogBoxParamW(AppInstance(), name.Get(), parent, &dialog::ModalProc, reinterpret_cast<LPARAM>(record_));
}

}  // namespace quelvo
