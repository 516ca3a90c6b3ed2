#include "app/Startup.h"

#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/TrayWatcher.h"
#include "runtime/ShowMessage.h"

namespace quelvo::app {

Text StartupNoticeText() {
  const Text line = "已知斗鱼的直播源生命周期为30分钟，过了就需要重新解析！";
  return line + "\r\n" + line + "\r\n" + line;
}

void ShowStartupNotice() {
  // Information icon, one OK button, no owner window.
  ShowMessage(StartupNoticeText(), MB_OK | MB_ICONINFORMATION, Text("提示"));
}

namespace {

// The program's arguments, without its name.
std::vector<std::u16string> ProgramArguments() {
  std::vector<std::u16string> args;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    LocalFree(argv);
  }
  return args;
}

// Only a command line holding "--watch" once its quotes are dropped can name the
// watcher's arguments: the others are not split, since splitting loads the shell's DLL,
// which the window needs only later.
bool MayAskForWatcher() {
  std::u16string line;
  for (const wchar_t* c = GetCommandLineW(); *c; ++c)
    if (*c != L'"') line += static_cast<char16_t>(*c);
  return line.find(u"--watch") != std::u16string::npos;
}

}  // namespace

int StartupRoutine() {
  MainFormObjects* form = MainFormObjects::Current();
  if (!form) return 0;
  form->application->Initialise();
  form->mainWindow->OnCreate(&MainFormCreated);
  // The hidden owner keeps the window off the taskbar; the creation handler centres it
  // on the screen and shows the notice before Create returns.
  form->mainWindow->Create(kMainCaption,
                           TopLevelOptions()
                               .At(kMainPosition.x, kMainPosition.y)
                               .Size(kMainSize.cx, kMainSize.cy)
                               .Style(WS_SYSMENU)
                               .ExStyle(0)
                               .OffTaskbar(),
                           kMainClassName);
  // No window: the loop answers at once; the tool still ends with 0.
  form->application->Run(*form->mainWindow);
  return 0;
}

int RunTool() {
  const HRESULT com = CoInitialize(nullptr);
  int code = 0;
  std::optional<int> watched;
  if (MayAskForWatcher()) watched = RunTrayWatcherIfAsked(ProgramArguments());
  if (watched) {
    code = *watched;
  } else {
    MainFormObjects objects;
    code = StartupRoutine();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}

}  // namespace quelvo::app
