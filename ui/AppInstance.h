#pragma once
// The instance handle every framework window is created with: the program's module until
// the application's initialisation is given another.
#include <windows.h>

namespace quelvo {

HINSTANCE AppInstance();
void SetAppInstance(HINSTANCE instance);

}  // namespace quelvo
