// Start-up with the framework: the application object's initialisation (registry, GDI+,
// ActiveX host class, common controls), a qvWindow and Run; the window stays until the
// process is ended from outside (the benchmark watches for the first visible window).
#include <windows.h>

#include "ui/qvApplication.h"
#include "ui/qvWindow.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  quelvo::qvApplication app;
  app.Initialise();
  quelvo::qvWindow window;
  // Hidden until Run shows it, as the tool's own start-up does.
  if (!window.CreateW(u"", quelvo::TopLevelOptions().Style(WS_CAPTION | WS_SYSMENU))) return -1;
  return app.Run(window);
}
