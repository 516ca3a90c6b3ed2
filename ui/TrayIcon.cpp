#include "ui/TrayIcon.h"

#include <algorithm>
#include <cstddef>

#include "runtime/Fatal.h"
#include "text/Encoding.h"

namespace quelvo::tray {
namespace {

constexpr PropName kTaskbarCreatedMsg{"TaskbarCreatedMsg"};
constexpr PropName kNotifyiconData{"NotifyiconData"};
constexpr PropName kNotifyIcon{"NotifyIcon"};

// uFlags tells the shell which fields to read, so each add or modify sets it afresh; NIF_INFO left
// over from a balloon would otherwise make the next tip change send the balloon text again.
constexpr UINT kBaseFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
constexpr UINT kBalloonFlags = NIF_MESSAGE | NIF_ICON | NIF_STATE | NIF_INFO | NIF_TIP;

// The shell reads the record up to the balloon icon flags (its 936-byte form); the block
// is as large as the full structure so every field can be named.
static_assert(kRecordSize == NOTIFYICONDATAW_V2_SIZE);
static_assert(kRecordSize <= sizeof(NOTIFYICONDATAW));

// Null for a null record as well as for a property still at 0, so callers can pass Live's result
// straight in and test once.
NOTIFYICONDATAW* Record(const WindowRecord* record) {
  return record ? reinterpret_cast<NOTIFYICONDATAW*>(record->Get(kNotifyiconData)) : nullptr;
}

// The window's record when the window is alive.
WindowRecord* Live(qvWindowBase& window) {
  WindowRecord* record = window.Record();
  return record && IsWindow(record->Window()) ? record : nullptr;
}

// A wide text of no units at all copies nothing, so the field keeps what it holds; one
// holding just its terminating zero clears it.
template <size_t N>
void CopyField(wchar_t (&field)[N], std::u16string_view text) {
  if (text.empty()) return;
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, field);
  field[n] = L'\0';
}

// A byte text always converts to at least its terminating zero, which the view includes.
std::u16string_view WithTerminator(const std::u16string& text) { return {text.c_str(), text.size() + 1}; }

bool Send(DWORD command, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(command, data) != 0; }

// Destroys the held copy and keeps a new copy of the given icon.
void StoreIconCopy(WindowRecord* record, HICON copy) {
  if (auto old = reinterpret_cast<HICON>(record->Get(kNotifyIcon))) DestroyIcon(old);
  record->Set(kNotifyIcon, reinterpret_cast<std::intptr_t>(copy));
}

}  // namespace

bool Add(qvWindowBase& window, const GpIcon& icon, std::optional<std::u16string_view> tip) {
  WindowRecord* record = Live(window);
  if (!record) return false;
  if (!icon.GetHandle()) return Delete(window);
  // Copied before the old state is touched: if this fails, the previous block and icon stay as
  // they were.
  HICON copy = icon.Copy();
  if (!copy) return false;
  if (!record->Get(kTaskbarCreatedMsg))
    record->Set(kTaskbarCreatedMsg, static_cast<std::intptr_t>(RegisterWindowMessageW(L"TaskbarCreated")));
  // A shown icon is not removed: the shell then refuses the add, but the new state is kept.
  runtime::HeapFreeBlock(Record(record));
  auto* data = static_cast<NOTIFYICONDATAW*>(runtime::HeapAllocOrDie(sizeof(NOTIFYICONDATAW)));
  record->Set(kNotifyiconData, reinterpret_cast<std::intptr_t>(data));
  StoreIconCopy(record, copy);
  data->cbSize = kRecordSize;
  data->hWnd = record->Window();
  data->uID = kIconId;
  data->uFlags = kBaseFlags;
  data->uCallbackMessage = kNotifyIconCallback;
  data->hIcon = copy;
  CopyField(data->szTip, tip.value_or(std::u16string_view{}));
  return Send(NIM_ADD, data);
}

bool Add(qvWindowBase& window, const GpIcon& icon, TextView tip) {
  const std::u16string wide = AnsiToWide(tip);
  return Add(window, icon, std::optional<std::u16string_view>(WithTerminator(wide)));
}

bool SetTip(qvWindowBase& window, std::u16string_view tip) {
  WindowRecord* record = Live(window);
  NOTIFYICONDATAW* data = Record(record);
  if (!data) return false;
  data->uFlags = kBaseFlags;
  CopyField(data->szTip, tip);
  return Send(NIM_MODIFY, data);
}

bool SetTip(qvWindowBase& window, TextView tip) {
  const std::u16string wide = AnsiToWide(tip);
  return SetTip(window, WithTerminator(wide));
}

bool SetIcon(qvWindowBase& window, const GpIcon& icon) {
  WindowRecord* record = Live(window);
  NOTIFYICONDATAW* data = Record(record);
  if (!data || !icon.GetHandle()) return false;
  HICON copy = icon.Copy();
  if (!copy) return false;
  // This destroys the icon that data->hIcon still names, so the block must not be sent before
  // hIcon is overwritten below.
  StoreIconCopy(record, copy);
  data->uFlags = kBaseFlags;
  data->hIcon = copy;
  return Send(NIM_MODIFY, data);
}

bool ShowBalloon(qvWindowBase& window, std::u16string_view text, std::u16string_view title,
                 std::optional<UINT> iconFlags, std::optional<UINT> timeoutMs) {
  WindowRecord* record = Live(window);
  NOTIFYICONDATAW* data = Record(record);
  if (!data) return false;
  data->uFlags = kBalloonFlags;
  CopyField(data->szInfo, text);
  data->uTimeout = timeoutMs.value_or(10000);
  // An empty title always clears the title field.
  CopyField(data->szInfoTitle, title.empty() ? std::u16string_view(u"", 1) : title);
  data->dwInfoFlags = iconFlags.value_or(NIIF_INFO);
  return Send(NIM_MODIFY, data);
}

bool ShowBalloon(qvWindowBase& window, TextView text, TextView title, std::optional<UINT> iconFlags,
                 std::optional<UINT> timeoutMs) {
  const std::u16string wideText = AnsiToWide(text), wideTitle = AnsiToWide(title);
  return ShowBalloon(window, WithTerminator(wideText), WithTerminator(wideTitle), iconFlags.value_or(0),
                     timeoutMs.value_or(0));
}

bool Delete(qvWindowBase& window) {
  NOTIFYICONDATAW* data = Record(Live(window));
  return data && Send(NIM_DELETE, data);
}

UINT TaskbarCreatedMessage(const WindowRecord* record) {
  return record ? static_cast<UINT>(record->Get(kTaskbarCreatedMsg)) : 0;
}

bool ReAdd(WindowRecord* record) {
  NOTIFYICONDATAW* data = Record(record);
  if (!data) return false;
  // The result is ignored because a re-created taskbar may no longer know the icon; only the add
  // decides the answer.
  Send(NIM_DELETE, data);
  data->uFlags = kBaseFlags;
  return Send(NIM_ADD, data);
}

void Release(WindowRecord* record) {
  NOTIFYICONDATAW* data = Record(record);
  if (!data) return;
  StoreIconCopy(record, nullptr);
  Send(NIM_DELETE, data);
  // Cleared before the block is freed, so later calls find null and answer false, and a second
  // Release does nothing.
  record->Set(kNotifyiconData, 0);
  runtime::HeapFreeBlock(data);
}

const NOTIFYICONDATAW* Data(const WindowRecord* record) { return Record(record); }

}  // namespace quelvo::tray
