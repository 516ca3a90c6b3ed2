/*
 * Runs a child process whose output can be examined while it is still working. Reader threads move
 * each pipe into a string, and the waiting calls poll copies of those strings, with one mutex
 * guarding both. The pipes end when the child's write ends close, which lets the threads finish
 * and the destructor join them.
 */
#include "tests/support/BackgroundChild.h"

#include "tests/support/ChildProcess.h"

namespace quelvo::testing {

BackgroundChild::BackgroundChild(const std::wstring& program, const std::vector<std::wstring>& args, ErrPipe err) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outWrite = nullptr, errWrite = nullptr;
  CreatePipe(&outRead_, &outWrite, &inherit, 0);
  CreatePipe(&errRead_, &errWrite, &inherit, 0);
  // The child must not inherit the read ends, or the pipes would outlive this side's closing.
  SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  started_ = StartChild(program, args, nul, outWrite, errWrite, pi_);
  // With these copies open, the readers would never see the pipe break and the destructor's join
  // would hang.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  outReader_ = std::thread(&BackgroundChild::Read, this, outRead_, &out_);
  // Unread, the pipe stays open: once its buffer is full the child's writes wait.
  if (err == ErrPipe::kRead) ReadErr();
}

void BackgroundChild::Read(HANDLE pipe, std::string* into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    // Locked for the append alone: a ReadFile waiting under the lock would block Out and Err.
    std::lock_guard<std::mutex> lock(mutex_);
    into->append(buffer, got);
  }
}

void BackgroundChild::ReadErr() {
  // Assigning to a thread that is still joinable would end the program, so a second call does
  // nothing.
  if (!errReader_.joinable()) errReader_ = std::thread(&BackgroundChild::Read, this, errRead_, &err_);
}

BackgroundChild::~BackgroundChild() {
  // The order matters: ending the child breaks the pipes, the readers then return, and just after
  // that are their handles closed.
  if (started_ && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(pi_.hProcess, 0xDEAD);
    WaitForSingleObject(pi_.hProcess, 10000);
  }
  outReader_.join();
  if (errReader_.joinable()) errReader_.join();
  CloseHandle(outRead_);
  CloseHandle(errRead_);
  if (started_) {
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
}

std::string BackgroundChild::Out() {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string BackgroundChild::Err() {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

bool BackgroundChild::WaitFor(const std::function<bool()>& done, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    // Tested first, so text that has already arrived counts even if the child has ended.
    if (done()) return true;
    if (!started_ || WaitForSingleObject(pi_.hProcess, 10) == WAIT_OBJECT_0) {
      Sleep(50);  // what it wrote last reaches the readers
      return done();
    }
    if (GetTickCount64() > deadline) return false;
  }
}

bool BackgroundChild::WaitForOut(const std::string& text, DWORD ms) {
  return WaitFor([&] { return Out().find(text) != std::string::npos; }, ms);
}

bool BackgroundChild::WaitForErr(const std::string& text, DWORD ms) {
  return WaitFor([&] { return Err().find(text) != std::string::npos; }, ms);
}

bool BackgroundChild::SendCtrlC() {
  FreeConsole();
  // A process can have one console at a time, so its own is given up first.
  if (!AttachConsole(pi_.dwProcessId)) return false;
  SetConsoleCtrlHandler(nullptr, TRUE);  // the test program ignores it
  // Group 0 means every process on the attached console, this one included.
  bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
  FreeConsole();
  return sent;
}

DWORD BackgroundChild::WaitForExit(DWORD ms) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
  return code;
}

}  // namespace quelvo::testing
