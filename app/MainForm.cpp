#include "app/MainForm.h"

#include <windowsx.h>

#include <string>

#include "app/Resolvers.h"
#include "app/RoomAddress.h"
#include "app/Startup.h"
#include "app/StreamHandoff.h"
#include "gfx/qvMenu.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

MainFormObjects* g_current = nullptr;

// The stream address of the result last written to the output box (UTF-16, as the box
// holds it); empty when that result had none.
std::u16string g_shownAddress;
// Resolves running now, the nested ones included: the wait cursor shows while any runs.
int g_resolvesRunning = 0;

// The output box's menu.
enum MenuCommand : UINT { kCopyAddress = 1, kCopy, kSelectAll, kOpenInPlayer };

constexpr std::int32_t kBlack = 0x000000;
constexpr std::int32_t kWhite = 0xFFFFFF;

// Control styles as given to the create operations (each adds child, visible and
// clip-siblings itself).
constexpr DWORD kResolveButtonStyle = 0x54012F00;  // tab stop, BS_CENTER | BS_VCENTER | BS_MULTILINE
constexpr DWORD kInputBoxStyle = 0x54010080;       // tab stop, ES_AUTOHSCROLL
constexpr DWORD kOutputBoxStyle = ES_MULTILINE;    // no tab stop, no scroll bars, writable
constexpr DWORD kRoomLabelStyle = 0x54000200;      // SS_CENTERIMAGE

}  // namespace

MainFormObjects::MainFormObjects() {
  application.emplace();
  mainWindow.emplace();
  resolveButton.emplace();
  inputBox.emplace();
  outputBox.emplace();
  roomLabel.emplace();
  huyaChoice.emplace();
  douyuChoice.emplace();
  g_current = this;
}

MainFormObjects::~MainFormObjects() {
  g_current = nullptr;
  application.reset();
  mainWindow.reset();
  resolveButton.reset();
  inputBox.reset();
  outputBox.reset();
  roomLabel.reset();
  huyaChoice.reset();
  douyuChoice.reset();
}

MainFormObjects* MainFormObjects::Current() noexcept { return g_current; }

EventResult MainFormCreated(HWND window) {
  MainFormObjects* form = g_current;
  if (!form) return 0;
  form->mainWindow->EscClose(true);
  // Centred on the screen: the owner is the hidden one, so the screen's size is used.
  form->mainWindow->WindowState(3);

  form->resolveButton->Create(window, Text("解析"), POINT{276, 5}, SIZE{40, 25}, std::nullopt, kResolveButtonStyle, 0);
  form->resolveButton->SetOnClick(&ResolveCommand);

  form->inputBox->Create(window, Text(kHuyaDefaultRoom), POINT{181, 7}, SIZE{91, 20}, std::nullopt, kInputBoxStyle,
                         WS_EX_CLIENTEDGE);
  form->inputBox->TextColor(kBlack);
  form->inputBox->BackColor(kWhite);

  // The extended style stays the edit box default (WS_EX_CLIENTEDGE).
  form->outputBox->Create(window, Text(), POINT{-2, 36}, SIZE{323, 156}, std::nullopt, kOutputBoxStyle);
  form->outputBox->TextColor(kBlack);
  form->outputBox->BackColor(kWhite);
  form->outputBox->OnLButtonDblClk(&OutputBoxDoubleClicked);
  form->outputBox->OnWndMsg(&OutputBoxMessage);

  form->roomLabel->Create(window, Text("房间ID"), POINT{128, 5}, SIZE{48, 24}, std::nullopt, kRoomLabelStyle, 0);
  form->roomLabel->TextColor(kBlack);

  form->huyaChoice->Create(window, Text("虎牙"), POINT{13, 5}, SIZE{48, 24}, std::nullopt, 0, 0);
  form->huyaChoice->SetOnClick(&HuyaChosen);
  form->huyaChoice->Checked(true);
  form->huyaChoice->TextColor(kBlack);

  form->douyuChoice->Create(window, Text("斗鱼"), POINT{65, 5}, SIZE{48, 24}, std::nullopt, 0, 0);
  form->douyuChoice->SetOnClick(&DouyuChosen);
  form->douyuChoice->Checked(false);
  form->douyuChoice->TextColor(kBlack);

  // Blocks inside creation: the window is shown only after the notice is answered.
  ShowStartupNotice();
  return 0;
}

namespace {

// The cursor the window under the mouse asks for now, without waiting for the mouse to
// move: the wait cursor's end shows at once.
void RefreshCursor() {
  POINT at{};
  if (!GetCursorPos(&at)) return;
  HWND under = WindowFromPoint(at);
  if (!under || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) return;
  const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

// The wait cursor over the main window from the first resolve that starts to the last
// one that ends.
class WaitingForResolve {
 public:
  WaitingForResolve() {
    if (g_resolvesRunning++ == 0 && g_current) g_current->mainWindow->BeginWaitCursor();
  }
  ~WaitingForResolve() {
    if (--g_resolvesRunning == 0 && g_current) {
      g_current->mainWindow->EndWaitCursor();
      RefreshCursor();
    }
  }
  WaitingForResolve(const WaitingForResolve&) = delete;
  WaitingForResolve& operator=(const WaitingForResolve&) = delete;
};

// The start of the last logical line (after the last "\r\n"), in UTF-16 units.
int LastLineStart(std::u16string_view text) {
  const size_t at = text.rfind(u"\r\n");
  return at == std::u16string_view::npos ? 0 : static_cast<int>(at + 2);
}

// The result replaces the box's text; the view moves so the address, on the last line,
// is in sight (a long room name may wrap over the box's height).
void ShowResult(const RoomResult& result) {
  qvEdit& box = *g_current->outputBox;
  const std::u16string text = AnsiToWide(ResultText(result));
  g_shownAddress = result.found ? AnsiToWide(result.address) : std::u16string();
  box.TextW(text);
  const int end = static_cast<int>(text.size());
  const int lastLine = box.LineFromChar(end);
  const int addressLine = box.LineFromChar(LastLineStart(text));
  RECT client{};
  GetClientRect(box.GetHwnd(), &client);
  // Lines that fit, from the distance between two line tops.
  const int lineHeight = box.LineCount() > 1 ? box.PosFromChar(box.LineIndex(1)).y - box.PosFromChar(0).y : 0;
  const int fit = lineHeight > 0 ? (client.bottom - client.top) / lineHeight : 1;
  int first = lastLine - (fit > 0 ? fit : 1) + 1;
  if (first > addressLine) first = addressLine;  // an address taller than the box: its start
  if (first < 0) first = 0;
  box.ScrollLines(0, first - box.FirstVisibleLine());
}

}  // namespace

EventResult ResolveCommand(HWND, int) {
  WaitingForResolve waiting;
  // A nested resolve (a click while a request pumps messages) may run inside either
  // step; each step reads the form again afterwards, so the last result written stays.
  if (g_current && g_current->huyaChoice->Checked()) {
    Text room = RoomFromInput(g_current->inputBox->Text(), Service::kHuya);
    RoomResult result = ResolveHuya(room, CurrentResolverSettings());
    if (g_current) ShowResult(result);
  }
  if (g_current && g_current->douyuChoice->Checked()) {
    Text room = RoomFromInput(g_current->inputBox->Text(), Service::kDouyu);
    RoomResult result = ResolveDouyu(room, CurrentResolverSettings());
    if (g_current) ShowResult(result);
  }
  return 0;
}

namespace {

// The logical line (between "\r\n"s) that holds the character at `index`.
void LogicalLineAround(std::u16string_view text, int index, int& start, int& end) {
  const size_t at = static_cast<size_t>(index < 0 ? 0 : index);
  const size_t before = at == 0 ? std::u16string_view::npos : text.rfind(u"\r\n", at - 1);
  start = before == std::u16string_view::npos ? 0 : static_cast<int>(before + 2);
  if (static_cast<size_t>(start) > at) start = static_cast<int>(at);
  const size_t after = text.find(u"\r\n", static_cast<size_t>(start));
  end = after == std::u16string_view::npos ? static_cast<int>(text.size()) : static_cast<int>(after);
}

// The character under a point of the box's client area (EM_CHARFROMPOS answers it in the
// low word: the shown results are far shorter than 65,536 units).
int CharAt(const qvEdit& box, int x, int y) {
  return LOWORD(SendMessageW(box.GetHwnd(), EM_CHARFROMPOS, 0, MAKELPARAM(x, y)));
}

}  // namespace

EventResult OutputBoxDoubleClicked(HWND, int x, int y, int) {
  if (!g_current || g_shownAddress.empty()) return 0;
  qvEdit& box = *g_current->outputBox;
  const std::u16string text = box.TextW();
  int start = 0, end = 0;
  LogicalLineAround(text, CharAt(box, x, y), start, end);
  // Only the address line is taken whole; elsewhere a word, as in any edit box.
  if (std::u16string_view(text).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)) != g_shownAddress)
    return 0;
  box.SetSelection(start, end);
  return 1;
}

namespace {

void RunMenuCommand(UINT command) {
  qvEdit& box = *g_current->outputBox;
  switch (command) {
    case kCopyAddress:
      CopyToClipboard(g_current->mainWindow->GetHwnd(), g_shownAddress);
      break;
    case kCopy:
      box.Copy();
      break;
    case kSelectAll:
      box.SetSelection(0, -1);
      break;
    case kOpenInPlayer:
      if (!OpenWithPlayer(g_current->mainWindow->GetHwnd(), WideToAnsi(g_shownAddress))) MessageBeep(MB_ICONWARNING);
      break;
    default:
      break;
  }
}

}  // namespace

EventResult OutputBoxMessage(HWND window, UINT message, WPARAM, LPARAM lParam, int* handled) {
  if (message != WM_CONTEXTMENU || !g_current) return 0;
  *handled = 1;
  qvEdit& box = *g_current->outputBox;
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (at.x == -1 && at.y == -1) {  // from the keyboard: at the caret
    int start = 0, end = 0;
    box.GetSelection(start, end);
    at = box.PosFromChar(start);
    ClientToScreen(window, &at);
  }
  UniqueHmenu owned(CreatePopupMenu());
  if (!owned) return 0;
  qvMenu menu(owned.get());
  int selStart = 0, selEnd = 0;
  box.GetSelection(selStart, selEnd);
  const bool address = !g_shownAddress.empty();
  menu.AppendItem(TextView("复制地址"), kCopyAddress);
  menu.AppendItem(TextView("复制"), kCopy);
  menu.AppendItem(TextView("全选"), kSelectAll);
  menu.AppendSeparator();
  menu.AppendItem(TextView("用播放器打开"), kOpenInPlayer);
  if (!address) {
    menu.SetItemState(kCopyAddress, MFS_GRAYED);
    menu.SetItemState(kOpenInPlayer, MFS_GRAYED);
  }
  if (selStart == selEnd) menu.SetItemState(kCopy, MFS_GRAYED);
  const int chosen = menu.TrackPopup(at.x, at.y, g_current->mainWindow->GetHwnd(),
                                     TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY);
  if (chosen > 0 && g_current) RunMenuCommand(static_cast<UINT>(chosen));
  return 0;
}

EventResult HuyaChosen(HWND, int) {
  if (g_current) g_current->inputBox->Text(TextView(kHuyaDefaultRoom));
  return 0;
}

EventResult DouyuChosen(HWND, int) {
  if (g_current) g_current->inputBox->Text(TextView(kDouyuDefaultRoom));
  return 0;
}

}  // namespace quelvo::app
