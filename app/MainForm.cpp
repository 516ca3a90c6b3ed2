#include "app/MainForm.h"

#include "app/Resolvers.h"
#include "app/Startup.h"

namespace quelvo::app {
namespace {

MainFormObjects* g_current = nullptr;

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

EventResult ResolveCommand(HWND, int) {
  // A nested resolve (a click while a request pumps messages) may run inside either
  // step; each step reads the form again afterwards, so the last result written stays.
  if (g_current && g_current->huyaChoice->Checked()) {
    Text room = g_current->inputBox->Text();
    Text result = ResolveHuyaRoom(room);
    if (g_current) g_current->outputBox->Text(TextView(result));
  }
  if (g_current && g_current->douyuChoice->Checked()) {
    Text room = g_current->inputBox->Text();
    Text result = ResolveDouyuRoom(room);
    if (g_current) g_current->outputBox->Text(TextView(result));
  }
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
