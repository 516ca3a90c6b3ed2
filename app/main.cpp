// Process entry of quelvo.exe: the runtime services, then the tool.
#include <windows.h>

#include "app/Startup.h"
#include "runtime/Fatal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  quelvo::runtime::InstallOutOfMemoryHandler();
  return quelvo::app::RunTool();
}
