// quelvo_probe.exe: the tool with a query window that answers live counts from inside
// the process. GDI and icon handles are counted at the program's own import table: each
// create and delete call the program makes goes through it, so a handle created and never
// released stays in the count (GetGuiResources answers 0 under Wine).
#include <windows.h>

#include <cstring>
#include <map>

#include "app/Startup.h"
#include "gfx/GpObject.h"
#include "runtime/Fatal.h"
#include "tests/app/FormProbe.h"
#include "ui/PropertyTable.h"
#include "ui/WindowRecord.h"
#include "ui/WindowRegistry.h"

namespace {

using quelvo::testing::ProbeCount;

// One map holds the tracked handles of all kinds, keyed by handle value. Being a function-local
// static, it is built at its first use, whichever hook comes first.
std::map<HANDLE, ProbeCount>& Live() {
  static std::map<HANDLE, ProbeCount> live;
  return live;
}

// A failed create returns null and is not counted. A value already in the map is overwritten, so
// one handle counts at most once. The handle is passed back unchanged, for the hooks to return.
HANDLE Track(HANDLE h, ProbeCount kind) {
  if (h) Live()[h] = kind;
  return h;
}
// Erasing a handle that was never tracked does nothing, so releasing an object made by a call that
// is not hooked leaves the counts alone.
void Untrack(HANDLE h) { Live().erase(h); }

int CountOf(ProbeCount kind) {
  int n = 0;
  for (const auto& [handle, k] : Live()) n += (k == kind) ? 1 : 0;
  return n;
}

// Sorts the result of a CopyImage that is neither icon nor cursor. Types without a case of their
// own count as bitmaps.
ProbeCount KindOfObject(HGDIOBJ h) {
  switch (GetObjectType(h)) {
    case OBJ_BRUSH: return quelvo::testing::kProbeBrushes;
    case OBJ_FONT: return quelvo::testing::kProbeFonts;
    case OBJ_REGION: return quelvo::testing::kProbeRegions;
    case OBJ_MEMDC:
    case OBJ_DC: return quelvo::testing::kProbeDcs;
    default: return quelvo::testing::kProbeBitmaps;
  }
}

// The originals, filled when the import is patched.
HBRUSH(WINAPI* realCreateSolidBrush)(COLORREF) = nullptr;
HBRUSH(WINAPI* realCreateBrushIndirect)(const LOGBRUSH*) = nullptr;
HBRUSH(WINAPI* realCreatePatternBrush)(HBITMAP) = nullptr;
HFONT(WINAPI* realCreateFontIndirectW)(const LOGFONTW*) = nullptr;
HRGN(WINAPI* realCreateRectRgn)(int, int, int, int) = nullptr;
HRGN(WINAPI* realCreateRectRgnIndirect)(const RECT*) = nullptr;
HRGN(WINAPI* realCreateRoundRectRgn)(int, int, int, int, int, int) = nullptr;
HBITMAP(WINAPI* realCreateCompatibleBitmap)(HDC, int, int) = nullptr;
HBITMAP(WINAPI* realCreateDIBSection)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) = nullptr;
HDC(WINAPI* realCreateCompatibleDC)(HDC) = nullptr;
BOOL(WINAPI* realDeleteObject)(HGDIOBJ) = nullptr;
BOOL(WINAPI* realDeleteDC)(HDC) = nullptr;
HICON(WINAPI* realCopyIcon)(HICON) = nullptr;
HANDLE(WINAPI* realCopyImage)(HANDLE, UINT, int, int, UINT) = nullptr;
HICON(WINAPI* realCreateIconIndirect)(PICONINFO) = nullptr;
BOOL(WINAPI* realDestroyIcon)(HICON) = nullptr;
BOOL(WINAPI* realDestroyCursor)(HCURSOR) = nullptr;

HBRUSH WINAPI CountCreateSolidBrush(COLORREF c) {
  return static_cast<HBRUSH>(Track(realCreateSolidBrush(c), quelvo::testing::kProbeBrushes));
}
HBRUSH WINAPI CountCreateBrushIndirect(const LOGBRUSH* b) {
  return static_cast<HBRUSH>(Track(realCreateBrushIndirect(b), quelvo::testing::kProbeBrushes));
}
HBRUSH WINAPI CountCreatePatternBrush(HBITMAP b) {
  return static_cast<HBRUSH>(Track(realCreatePatternBrush(b), quelvo::testing::kProbeBrushes));
}
HFONT WINAPI CountCreateFontIndirectW(const LOGFONTW* f) {
  return static_cast<HFONT>(Track(realCreateFontIndirectW(f), quelvo::testing::kProbeFonts));
}
HRGN WINAPI CountCreateRectRgn(int a, int b, int c, int d) {
  return static_cast<HRGN>(Track(realCreateRectRgn(a, b, c, d), quelvo::testing::kProbeRegions));
}
HRGN WINAPI CountCreateRectRgnIndirect(const RECT* r) {
  return static_cast<HRGN>(Track(realCreateRectRgnIndirect(r), quelvo::testing::kProbeRegions));
}
HRGN WINAPI CountCreateRoundRectRgn(int a, int b, int c, int d, int e, int f) {
  return static_cast<HRGN>(Track(realCreateRoundRectRgn(a, b, c, d, e, f), quelvo::testing::kProbeRegions));
}
HBITMAP WINAPI CountCreateCompatibleBitmap(HDC dc, int w, int h) {
  return static_cast<HBITMAP>(Track(realCreateCompatibleBitmap(dc, w, h), quelvo::testing::kProbeBitmaps));
}
HBITMAP WINAPI CountCreateDIBSection(HDC dc, const BITMAPINFO* i, UINT u, void** bits, HANDLE s, DWORD o) {
  return static_cast<HBITMAP>(Track(realCreateDIBSection(dc, i, u, bits, s, o), quelvo::testing::kProbeBitmaps));
}
HDC WINAPI CountCreateCompatibleDC(HDC dc) {
  return static_cast<HDC>(Track(realCreateCompatibleDC(dc), quelvo::testing::kProbeDcs));
}
// The release calls: the handle leaves the count, then the real call.
template <auto& Real, typename H>
BOOL WINAPI Released(H h) {
  // The entry goes before the real call: once the object is freed, the system may give the same
  // value to a new one, and a later erase would drop that new entry.
  Untrack(h);
  return Real(h);
}

HICON WINAPI CountCopyIcon(HICON h) { return static_cast<HICON>(Track(realCopyIcon(h), quelvo::testing::kProbeIcons)); }
HANDLE WINAPI CountCopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags) {
  HANDLE copy = realCopyImage(h, type, cx, cy, flags);
  // The requested type decides here, because icons and cursors are not GDI objects and
  // GetObjectType cannot tell them.
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) return Track(copy, quelvo::testing::kProbeIcons);
  return copy ? Track(copy, KindOfObject(copy)) : copy;
}
HICON WINAPI CountCreateIconIndirect(PICONINFO i) {
  return static_cast<HICON>(Track(realCreateIconIndirect(i), quelvo::testing::kProbeIcons));
}

// Points the program's import of dll!name at replacement; original gets the old target.
template <typename F>
void Patch(const char* dll, const char* name, F replacement, F& original) {
  // A null name gives the module of the program itself. Only its import table is changed, so calls
  // that system libraries make among themselves are not counted.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return;
  // The descriptors end with one whose Name is 0. The walk goes on after a match, so a library
  // listed more than once is patched in each place.
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    if (_stricmp(reinterpret_cast<char*>(base + imp->Name), dll) != 0) continue;
    // The loader overwrites the FirstThunk array with addresses, while OriginalFirstThunk keeps
    // the names. Both arrays have the same order, so names and slots advance together.
    auto* names =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(byName->Name), name) != 0) continue;
      // The slot can lie in a read-only page, so it is made writable for the change and gets its
      // old protection back afterwards.
      DWORD old = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
      // The old target must be saved before the slot is overwritten. Otherwise the hook would read
      // its own address and call itself.
      original = reinterpret_cast<F>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
    }
  }
}

// A function the program does not import leaves its real pointer null. That does no harm, because
// its hook is then reached from no import slot.
void PatchAll() {
  Patch("gdi32.dll", "CreateSolidBrush", &CountCreateSolidBrush, realCreateSolidBrush);
  Patch("gdi32.dll", "CreateBrushIndirect", &CountCreateBrushIndirect, realCreateBrushIndirect);
  Patch("gdi32.dll", "CreatePatternBrush", &CountCreatePatternBrush, realCreatePatternBrush);
  Patch("gdi32.dll", "CreateFontIndirectW", &CountCreateFontIndirectW, realCreateFontIndirectW);
  Patch("gdi32.dll", "CreateRectRgn", &CountCreateRectRgn, realCreateRectRgn);
  Patch("gdi32.dll", "CreateRectRgnIndirect", &CountCreateRectRgnIndirect, realCreateRectRgnIndirect);
  Patch("gdi32.dll", "CreateRoundRectRgn", &CountCreateRoundRectRgn, realCreateRoundRectRgn);
  Patch("gdi32.dll", "CreateCompatibleBitmap", &CountCreateCompatibleBitmap, realCreateCompatibleBitmap);
  Patch("gdi32.dll", "CreateDIBSection", &CountCreateDIBSection, realCreateDIBSection);
  Patch("gdi32.dll", "CreateCompatibleDC", &CountCreateCompatibleDC, realCreateCompatibleDC);
  // The template takes the real pointer by reference, so each instance reads its own pointer at
  // call time, after Patch has filled it.
  Patch("gdi32.dll", "DeleteObject", &Released<realDeleteObject, HGDIOBJ>, realDeleteObject);
  Patch("gdi32.dll", "DeleteDC", &Released<realDeleteDC, HDC>, realDeleteDC);
  Patch("user32.dll", "CopyIcon", &CountCopyIcon, realCopyIcon);
  Patch("user32.dll", "CopyImage", &CountCopyImage, realCopyImage);
  Patch("user32.dll", "CreateIconIndirect", &CountCreateIconIndirect, realCreateIconIndirect);
  Patch("user32.dll", "DestroyIcon", &Released<realDestroyIcon, HICON>, realDestroyIcon);
  Patch("user32.dll", "DestroyCursor", &Released<realDestroyCursor, HCURSOR>, realDestroyCursor);
}

// Set once before the tool runs, so that CountTop can leave the probe window out of the count.
HWND g_probe = nullptr;

BOOL CALLBACK CountChild(HWND, LPARAM lp) {
  ++*reinterpret_cast<int*>(lp);
  return TRUE;
}

// The LPARAM carries the address of the counter through both enumerations. A top-level window with
// six controls adds 7: itself and its six children. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CountTop(HWND window, LPARAM lp) {
  if (window == g_probe) return TRUE;
  ++*reinterpret_cast<int*>(lp);
  EnumChildWindows(window, &CountChild, lp);  // every descendant
  return TRUE;
}

// A window's messages are handled on the thread that created it. wWinMain creates the probe and
// then runs the tool on the same thread, so GetCurrentThreadId names the thread whose windows are
// to be counted.
LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace quelvo::testing;
  if (message != kProbeQuery) return DefWindowProcW(window, message, wParam, lParam);
  switch (static_cast<int>(wParam)) {
    case kProbeWindows: {
      int n = 0;
      EnumThreadWindows(GetCurrentThreadId(), &CountTop, reinterpret_cast<LPARAM>(&n));
      return n;
    }
    case kProbeRecords: return quelvo::WindowRecord::LiveCount();
    case kProbePropertyTables: return quelvo::PropertyTable::LiveCount();
    case kProbeRegistered: return quelvo::WindowRegistry::Count();
    case kProbeGdiplus: return quelvo::GpObject::LiveNativeCount();
    // Kinds 4 to 9 are looked up among the tracked handles. A value that no hook uses matches none
    // and answers 0.
    default: return CountOf(static_cast<ProbeCount>(wParam));
  }
}

}  // namespace

// The order matters: the imports are patched before the tool makes its first object, and the probe
// window exists before RunTool takes over the thread. The tool's return value becomes the exit
// code.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  quelvo::runtime::InstallOutOfMemoryHandler();
  PatchAll();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &ProbeProc;
  wc.hInstance = instance;
  wc.lpszClassName = quelvo::testing::kProbeClass;
  RegisterClassW(&wc);
  // HWND_MESSAGE as the parent makes the window message-only: it is never shown, and a test finds
  // it by searching under HWND_MESSAGE for its class.
  g_probe = CreateWindowExW(0, quelvo::testing::kProbeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                            nullptr);
  return quelvo::app::RunTool();
}
