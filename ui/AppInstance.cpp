/*
 * Keeps one process-wide instance handle and answers the program's module while none is set.
 */
#include "ui/AppInstance.h"

namespace quelvo {
namespace {
HINSTANCE g_instance = nullptr;
}

HINSTANCE AppInstance() { return g_instance ? g_instance : GetModuleHandleW(nullptr); }

void SetAppInstance(HINSTANCE instance) { g_instance = instance; }

}  // namespace quelvo
