// Process entry of quelvo.exe: runtime services, COM on the thread, then the start-up
// routine. The main form joins here when the window framework has its top-level window.
#include <windows.h>
#include <objbase.h>

#include "app/Startup.h"
#include "runtime/Fatal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  quelvo::runtime::InstallOutOfMemoryHandler();
  const HRESULT com = CoInitialize(nullptr);
  const int code = quelvo::app::StartupRoutine();
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}
