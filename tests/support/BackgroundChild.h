#pragma once
// A built program started in the background on a console of its own (so a console
// control event can reach it), its standard output and error read on threads as they
// come (or standard error left unread, as a pipe nobody reads). Stopped at destruction
// if it still runs.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelvo::testing {

class BackgroundChild {
 public:
  enum class ErrPipe { kRead, kUnread };
  BackgroundChild(const std::wstring& program, const std::vector<std::wstring>& args, ErrPipe err = ErrPipe::kRead);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  bool Started() const { return started_; }
  HANDLE Process() const { return pi_.hProcess; }
  std::string Out();
  std::string Err();
  // Waits until standard output (or error) holds the text, the process ends, or ms pass.
  bool WaitForOut(const std::string& text, DWORD ms = 60000);
  bool WaitForErr(const std::string& text, DWORD ms = 60000);
  // Starts reading a standard error left unread so far.
  void ReadErr();
  // Ctrl+C as the console delivers it: to every process on the program's console.
  bool SendCtrlC();
  // The exit code once it ends within the time, else STILL_ACTIVE.
  DWORD WaitForExit(DWORD ms);

 private:
  bool WaitFor(const std::function<bool()>& done, DWORD ms);
  void Read(HANDLE pipe, std::string* into);

  bool started_ = false;
  PROCESS_INFORMATION pi_{};
  HANDLE outRead_ = nullptr, errRead_ = nullptr;
  std::thread outReader_, errReader_;
  std::mutex mutex_;
  std::string out_, err_;
};

}  // namespace quelvo::testing
