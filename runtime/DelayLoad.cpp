#include "runtime/DelayLoad.h"

#include <windows.h>
#include <delayimp.h>
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <string>

#include "runtime/Fatal.h"

namespace quelvo::runtime {
namespace {

enum class GdiplusState { kNotStarted, kStarted, kFailed };
std::atomic<GdiplusState> g_gdiplus{GdiplusState::kNotStarted};

// Started through the module's own entry: calling the import would load the DLL here.
GdiplusState StartGdiplusIn(HMODULE gdiplus) {
  static const GdiplusState state = [gdiplus] {
    using Startup = Gdiplus::Status(WINAPI*)(ULONG_PTR*, const Gdiplus::GdiplusStartupInput*,
                                             Gdiplus::GdiplusStartupOutput*);
    auto startup = reinterpret_cast<Startup>(reinterpret_cast<void*>(GetProcAddress(gdiplus, "GdiplusStartup")));
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, thread and codecs on
    return startup && startup(&token, &input, nullptr) == Gdiplus::Ok ? GdiplusState::kStarted
                                                                      : GdiplusState::kFailed;
  }();
  g_gdiplus.store(state);
  return state;
}

bool IsDll(const char* name, const char* wanted) { return name && lstrcmpiA(name, wanted) == 0; }

FARPROC WINAPI OnDelayLoad(unsigned note, PDelayLoadInfo info) {
  if (note != dliNotePreLoadLibrary || !IsDll(info->szDll, "gdiplus.dll")) return nullptr;
  // The loader would load it the same way; loading it here lets GDI+ start before the
  // call that asked for it.
  HMODULE gdiplus = LoadLibraryA(info->szDll);
  if (gdiplus) StartGdiplusIn(gdiplus);
  return reinterpret_cast<FARPROC>(gdiplus);
}

FARPROC WINAPI OnDelayLoadFailure(unsigned note, PDelayLoadInfo info) {
  const std::string dll = info->szDll ? info->szDll : "a system library";
  if (note != dliFailGetProc) FatalError("cannot load " + dll);
  const std::string function = info->dlp.fImportByName && info->dlp.szProcName
                                   ? std::string(info->dlp.szProcName)
                                   : "#" + std::to_string(info->dlp.dwOrdinal);
  FatalError(dll + " has no function " + function);
}

}  // namespace

bool StartGdiplus() {
  if (g_gdiplus.load() != GdiplusState::kNotStarted) return g_gdiplus.load() == GdiplusState::kStarted;
  HMODULE gdiplus = GetModuleHandleW(L"gdiplus.dll");
  // Not loaded: it is delay-loaded, and starts with its first call (OnDelayLoad).
  if (!gdiplus) return true;
  return StartGdiplusIn(gdiplus) == GdiplusState::kStarted;
}

bool GdiplusStarted() { return g_gdiplus.load() == GdiplusState::kStarted; }

}  // namespace quelvo::runtime

// The delay loader's hooks, read by the C runtime's __delayLoadHelper2: defined here, its
// own empty ones are not linked.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = &quelvo::runtime::OnDelayLoad;
PfnDliHook __pfnDliFailureHook2 = &quelvo::runtime::OnDelayLoadFailure;
}
