/*
 * Starts programs for the tests and collects what they write, along with helpers for paths, files
 * and text. RunChild goes through RunChildOn, which makes the pipes, has StartChild build the
 * command line and launch the child, then drains both outputs by polling on a single thread.
 * StartChild reports failure by its result, and on success its caller owns the process and thread
 * handles.
 */
#include "tests/support/ChildProcess.h"

#include <cstdlib>

namespace quelvo::testing {
namespace {

// Puts a Unix path on drive Z: as in /a/b to Z:\a\b. A null path becomes the current folder there.
std::wstring WindowsPath(const char* unixDir) {
  std::string unix = unixDir ? unixDir : ".";
  std::wstring path = L"Z:";
  for (char c : unix) path += (c == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

// Moves what the pipe holds now into the text; false once the pipe is broken or closed.
bool Take(HANDLE pipe, std::string& into) {
  DWORD available = 0;
  // Peeking never waits for data, so one silent pipe cannot keep the caller from draining the
  // other.
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
  while (available > 0) {
    char buffer[4096];
    DWORD got = 0;
    // Asks for no more than is known to be there, so the read does not block: 5000 bytes come as
    // 4096 and then 904.
    if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) || got == 0)
      return false;
    into.append(buffer, got);
    available -= got;
  }
  return true;
}

}  // namespace

std::wstring BuiltProgram(const std::wstring& name) {
  return WindowsPath(std::getenv("QV_BINARY_DIR")) + L"\\bin\\" + name;
}

std::wstring TestProgram(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, n);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return folder + name;
}

std::wstring SupportProgram(const std::wstring& name) {
  return WindowsPath(std::getenv("QV_BINARY_DIR")) + L"\\tests\\support\\" + name;
}

// Quotes arguments so that the usual Windows parsing (CommandLineToArgvW, the C runtime) gives the
// same strings back.
std::wstring CommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const std::wstring& arg : args) {
    if (!line.empty()) line += L' ';
    // An empty argument needs quotes too, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += arg;
      continue;
    }
    line += L'"';
    // Has no end condition because backslashes at the very end still need treatment after the last
    // character.
    for (size_t i = 0;; ++i) {
      size_t backslashes = 0;
      while (i < arg.size() && arg[i] == L'\\') {
        ++i;
        ++backslashes;
      }
      if (i == arg.size()) {
        line.append(backslashes * 2, L'\\');
        break;
      }
      if (arg[i] == L'"') {
        // Doubled, plus one to escape the quote itself: one backslash before a quote becomes
        // three.
        line.append(backslashes * 2 + 1, L'\\');
      } else {
        // Backslashes not followed by a quote are literal and stay as they are.
        line.append(backslashes, L'\\');
      }
      line += arg[i];
    }
    line += L'"';
  }
  return line;
}

bool StartChild(const std::wstring& program, const std::vector<std::wstring>& args, HANDLE in, HANDLE out,
                HANDLE err, PROCESS_INFORMATION& pi) {
  // The program comes first in the line as well, since the child expects its own name as argument
  // 0.
  std::vector<std::wstring> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring line = CommandLine(all);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  // Handle inheritance must be on for the three standard handles to reach the child.
  return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi) != FALSE;
}

namespace {

// The bytes as a readable handle the child inherits, already ending: a pipe large enough
// to hold them, its write end closed; no bytes: the NUL device.
HANDLE InputHandle(const std::string* input) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (input == nullptr) {
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE read = nullptr, write = nullptr;
  // Nobody reads yet while the input is written, so the buffer has to hold all of it or WriteFile
  // would wait forever.
  CreatePipe(&read, &write, &inherit, static_cast<DWORD>(input->size() + 4096));
  // If the child inherited the write end, it would keep its own input open and never see the end.
  SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  WriteFile(write, input->data(), static_cast<DWORD>(input->size()), &written, nullptr);
  CloseHandle(write);
  return read;
}

ChildResult RunChildOn(const std::wstring& program, const std::vector<std::wstring>& args, const std::string* input);

}  // namespace

ChildResult RunChild(const std::wstring& program, const std::vector<std::wstring>& args) {
  return RunChildOn(program, args, nullptr);
}

// An empty input still gets a pipe, one that ends at once; the NUL device is for calls without
// input.
ChildResult RunChild(const std::wstring& program, const std::vector<std::wstring>& args, const std::string& input) {
  return RunChildOn(program, args, &input);
}

namespace {

ChildResult RunChildOn(const std::wstring& program, const std::vector<std::wstring>& args, const std::string* input) {
  ChildResult result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = InputHandle(input);

  PROCESS_INFORMATION pi{};
  result.started = StartChild(program, args, in, outWrite, errWrite, pi);
  // The child has its own copies by now. Closing these lets a pipe report its end once the child's
  // are gone.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(in);
  if (result.started) {
    // Reads both pipes until the child has ended and they are empty, so a copy of a
    // write end left in some other process cannot hold the test; a child that does not
    // end within two minutes is stopped.
    const ULONGLONG deadline = GetTickCount64() + 120000;
    // A pipe found broken is not looked at again, while the other is still drained.
    bool outOpen = true, errOpen = true;
    for (;;) {
      // Taken before the reads: checked afterwards, output written between the last read and the
      // exit would be lost.
      const bool ended = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
      // Read after the check: whatever the child wrote before it ended is in the pipes.
      if (outOpen) outOpen = Take(outRead, result.out);
      if (errOpen) errOpen = Take(errRead, result.err);
      if (ended) break;
      if (GetTickCount64() > deadline) {
        TerminateProcess(pi.hProcess, 0xDEAD);
        WaitForSingleObject(pi.hProcess, 10000);
        break;
      }
      // Keeps the polling from using a whole processor, yet is short enough that a child filling
      // its pipe soon goes on.
      Sleep(2);
    }
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

}  // namespace

// Shares reading, writing and deletion, so a file another process has open for writing can be
// read. A file that cannot be opened gives the same empty string as an empty one.
std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

std::wstring Widen(const std::string& text, unsigned codePage) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call just counts the units, the second fills them in: the UTF-8 bytes E6 88 BF give
  // n = 1.
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace quelvo::testing
