#pragma once
// Test-only: puts a stand-in in place of one platform function this program imports, for
// as long as the object lives: WinHttpFault makes a WinHTTP function fail, so the
// engine's handling of failures that no loopback set-up can cause (out of memory in the
// platform, a refused option) can be shown; ImportStandIn serves any library (counting
// calls, for example). The function's entry in the program's import table is pointed at
// the stand-in; the destructor restores it. One stand-in per function at a time, on the
// thread that runs the engine.
#include <windows.h>
#include <winhttp.h>

#include <cstring>

namespace quelvo::testing {

class ImportStandIn {
 public:
  // standIn has the function's signature. Valid() is false when the program does not
  // import the function from that library.
  ImportStandIn(const char* library, const char* function, void* standIn) {
    HMODULE module = GetModuleHandleA(library);
    void* real = module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!real || dir.Size == 0) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
      if (_stricmp(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
      for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); thunk->u1.Function; ++thunk) {
        if (reinterpret_cast<void*>(thunk->u1.Function) != real) continue;
        slot_ = reinterpret_cast<void**>(&thunk->u1.Function);
        original_ = real;
        Write(standIn);
        return;
      }
    }
  }
  ~ImportStandIn() {
    if (slot_) Write(original_);
  }
  ImportStandIn(const ImportStandIn&) = delete;
  ImportStandIn& operator=(const ImportStandIn&) = delete;

  bool Valid() const { return slot_ != nullptr; }
  // The real function, for stand-ins that fail only some calls.
  template <typename F>
  F Original() const {
    return reinterpret_cast<F>(original_);
  }

 private:
  void Write(void* value) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old);
    *slot_ = value;
    VirtualProtect(slot_, sizeof(void*), old, &old);
  }

  void** slot_ = nullptr;
  void* original_ = nullptr;
};

class WinHttpFault : public ImportStandIn {
 public:
  WinHttpFault(const char* function, void* standIn) : ImportStandIn("winhttp.dll", function, standIn) {}
};

}  // namespace quelvo::testing
