// A child process for the fatal-box tests: ends itself the way its argument names.
#include <windows.h>
#include <delayimp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/Fatal.h"

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "oom") == 0) quelvo::runtime::OutOfMemory();
  if (std::strcmp(mode, "heap") == 0) {
    volatile std::size_t huge = 0x7FFFFFF0u;  // more than a 32-bit process can ever get
    quelvo::runtime::HeapAllocOrDie(huge);
  }
  if (std::strcmp(mode, "new") == 0) {
    quelvo::runtime::InstallOutOfMemoryHandler();
    volatile std::size_t huge = 0x7FFFFFF0u;
    void* p = ::operator new(huge);
    std::printf("%p\n", p);
  }
  if (std::strcmp(mode, "fatal") == 0) quelvo::runtime::FatalError("disk on fire");
  // What the delay loader does when a DLL, or a function in it, is not there.
  DelayLoadInfo missing{};
  missing.cb = sizeof missing;
  missing.dlp.fImportByName = TRUE;
  missing.dlp.szProcName = "GdipMissing";
  if (std::strcmp(mode, "delaydll") == 0) {
    missing.szDll = "qv_missing.dll";
    __pfnDliFailureHook2(dliFailLoadLib, &missing);
  }
  if (std::strcmp(mode, "delayfunction") == 0) {
    missing.szDll = "gdiplus.dll";
    __pfnDliFailureHook2(dliFailGetProc, &missing);
  }
  return 0;  // an unknown mode, or a path that failed to end the process
}
