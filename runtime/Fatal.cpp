#include "runtime/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quelvo::runtime {
namespace {

#ifdef _WIN32
FatalMode g_mode = FatalMode::kBox;

// The text on standard error: Unicode on a console, UTF-8 bytes to a pipe or file.
// Built on the stack, for the same reason as the box.
void WriteToStandardError(const WCHAR* text, size_t length) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0, mode = 0;
  if (GetFileType(err) == FILE_TYPE_CHAR && GetConsoleMode(err, &mode)) {
    WriteConsoleW(err, text, static_cast<DWORD>(length), &written, nullptr);
    return;
  }
  char bytes[2048];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), bytes, sizeof bytes, nullptr, nullptr);
  if (n > 0) WriteFile(err, bytes, static_cast<DWORD>(n), &written, nullptr);
}
#endif

[[noreturn]] void ShowAndEnd(const char16_t* caption, const char16_t* text, std::string_view detail,
                             unsigned exitCode) {
#ifdef _WIN32
  // Built in place: an allocation here would, with memory exhausted, come straight back
  // through the new handler.
  WCHAR body[512];
  size_t n = 0;
  for (const char16_t* t = text; *t && n < 256; ++t) body[n++] = static_cast<WCHAR>(*t);
  if (!detail.empty()) {
    body[n++] = L'\r';
    body[n++] = L'\n';
    body[n++] = L'\r';
    body[n++] = L'\n';
    for (size_t i = 0; i < detail.size() && n + 1 < sizeof body / sizeof body[0]; ++i) {
      body[n++] = static_cast<WCHAR>(static_cast<unsigned char>(detail[i]));  // ASCII detail
    }
  }
  body[n] = 0;
  if (g_mode == FatalMode::kConsole) {
    // One line, the detail after the text: "<text> (<detail>)".
    size_t k = 0;
    for (size_t i = 0; i < n && k + 4 < sizeof body / sizeof body[0]; ++i) {
      if (body[i] == L'\r') continue;
      if (body[i] == L'\n') {
        if (body[i + 1] == L'\r' || body[i + 1] == L'\n') body[k++] = L' ', body[k++] = L'(';
        continue;
      }
      body[k++] = body[i];
    }
    if (!detail.empty()) body[k++] = L')';
    body[k++] = L'\n';
    WriteToStandardError(body, k);
    ExitProcess(exitCode);
  }
  MessageBoxW(nullptr, body, reinterpret_cast<LPCWSTR>(caption), MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  ExitProcess(exitCode);
#else
  (void)caption;
  (void)text;
  std::fprintf(stderr, "quelvo: fatal: %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::_Exit(static_cast<int>(exitCode));
#endif
}

void NewHandler() { OutOfMemory(); }

}  // namespace

void InstallOutOfMemoryHandler() { std::set_new_handler(&NewHandler); }

void SetFatalMode(FatalMode mode) {
#ifdef _WIN32
  g_mode = mode;
#else
  (void)mode;  // natively the text always goes to standard error
#endif
}

void OutOfMemory() {
  // No allocation on this path: the texts are static.
  ShowAndEnd(u"\u5185\u5b58\u4e0d\u8db3", u"\u5185\u5b58\u4e0d\u8db3\uff0c\u7a0b\u5e8f\u5c06\u9000\u51fa\u3002",
             "out of memory", kExitOutOfMemory);  // 内存不足 / 内存不足，程序将退出。
}

void FatalError(std::string_view what) {
  ShowAndEnd(u"\u5185\u90e8\u9519\u8bef", u"\u7a0b\u5e8f\u53d1\u751f\u5185\u90e8\u9519\u8bef\uff0c\u5c06\u9000\u51fa\u3002",
             what, kExitInternalError);  // 内部错误 / 程序发生内部错误，将退出。
}

void* HeapAllocOrDie(std::size_t bytes, bool zeroFill) {
  if (bytes == 0) bytes = 1;
#ifdef _WIN32
  void* p = HeapAlloc(GetProcessHeap(), zeroFill ? HEAP_ZERO_MEMORY : 0, bytes);
#else
  void* p = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
#endif
  if (!p) OutOfMemory();
  return p;
}

void* HeapReAllocOrDie(void* block, std::size_t bytes) {
  if (!block) return HeapAllocOrDie(bytes, false);
  if (bytes == 0) bytes = 1;
#ifdef _WIN32
  void* p = HeapReAlloc(GetProcessHeap(), 0, block, bytes);
#else
  void* p = std::realloc(block, bytes);
#endif
  if (!p) OutOfMemory();
  return p;
}

void HeapFreeBlock(void* block) noexcept {
  if (!block) return;
#ifdef _WIN32
  HeapFree(GetProcessHeap(), 0, block);
#else
  std::free(block);
#endif
}

}  // namespace quelvo::runtime
