#pragma once
// Drives a running message loop (Run, RunModal) from inside: a thread timer walks a list
// of steps, each an action (real input, a close, a nested modal run...) and the condition
// that shows it took effect, read back from the system. A step whose condition does not
// come true in time is recorded as a failure and the script ends by calling its finish
// step (which ends the loop under test), so a broken loop cannot hang the test.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quelvo::test {

inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline INPUT KeyInput(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

// One key press as real input, with the modifiers pressed first. The modifiers stay down
// until ReleaseKeys: a person holds Shift until the Tab has been handled, and the loop
// reads Shift from the asynchronous key state when it handles the key.
inline bool PressKey(WORD vk, std::vector<WORD> modifiers = {}) {
  std::vector<INPUT> keys;
  for (WORD m : modifiers) keys.push_back(KeyInput(m, false));
  keys.push_back(KeyInput(vk, false));
  keys.push_back(KeyInput(vk, true));
  return SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) == keys.size();
}

// The chord as one burst, modifiers released in the same input batch: the loop must read
// them as they were when the key was queued (typed ahead, or injected by a tool).
inline bool PressChord(WORD vk, std::vector<WORD> modifiers) {
  std::vector<INPUT> keys;
  for (WORD m : modifiers) keys.push_back(KeyInput(m, false));
  keys.push_back(KeyInput(vk, false));
  keys.push_back(KeyInput(vk, true));
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) keys.push_back(KeyInput(*it, true));
  return SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) == keys.size();
}

inline void ReleaseKeys(std::vector<WORD> modifiers) {
  std::vector<INPUT> keys;
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) keys.push_back(KeyInput(*it, true));
  if (!keys.empty()) SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

struct Step {
  Step(std::string what_, std::function<void()> act_, std::function<bool()> done_ = [] { return true; },
       int giveUpMs_ = 8000, std::vector<WORD> heldKeys_ = {})
      : what(std::move(what_)), act(std::move(act_)), done(std::move(done_)), giveUpMs(giveUpMs_),
        heldKeys(std::move(heldKeys_)) {}

  std::string what;
  std::function<void()> act;
  std::function<bool()> done;
  int giveUpMs;
  std::vector<WORD> heldKeys;  // released once the step is done (or given up)
};

class LoopScript {
 public:
  // Starts the script on a thread timer; the loop under test must be running (or about
  // to run) on this thread. finish ends that loop.
  static void Start(std::vector<Step> steps, std::function<void()> finish) {
    State& s = state();
    s = State{};
    s.steps = std::move(steps);
    s.finish = std::move(finish);
    s.timer = SetTimer(nullptr, 0, 30, &Tick);
  }
  static const std::vector<std::string>& Failures() { return state().failures; }
  static bool Finished() { return state().finished; }
  static int StepsDone() { return state().index; }

 private:
  struct State {
    std::vector<Step> steps;
    std::function<void()> finish;
    std::vector<std::string> failures;
    std::size_t index = 0;
    bool started = false;
    bool finished = false;
    ULONGLONG deadline = 0;
    UINT_PTR timer = 0;
    bool inTick = false;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void End() {
    State& s = state();
    KillTimer(nullptr, s.timer);
    s.finished = true;
    if (s.finish) s.finish();
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    State& s = state();
    if (s.finished || s.inTick) return;  // an action may run a nested loop that ticks too
    s.inTick = true;
    if (s.index >= s.steps.size()) {
      s.inTick = false;
      End();
      return;
    }
    Step& step = s.steps[s.index];
    if (!s.started) {
      s.started = true;
      s.deadline = GetTickCount64() + static_cast<ULONGLONG>(step.giveUpMs);
      step.act();
    }
    if (step.done()) {
      ReleaseKeys(step.heldKeys);
      ++s.index;
      s.started = false;
    } else if (GetTickCount64() > s.deadline) {
      ReleaseKeys(step.heldKeys);
      s.failures.push_back("step '" + step.what + "' did not take effect");
      s.inTick = false;
      End();
      return;
    }
    s.inTick = false;
  }
};

// A step that brings the window to the foreground (input goes to the foreground window).
inline Step ForegroundStep(HWND window) {
  return Step{"foreground",
              [window] {
                SetForegroundWindow(window);
                SetActiveWindow(window);
              },
              [window] {
                if (GetForegroundWindow() != window) SetForegroundWindow(window);
                return GetForegroundWindow() == window;
              }};
}

inline Step FocusStep(HWND control) {
  return Step{"focus", [control] { SetFocus(control); }, [control] { return GetFocus() == control; }};
}

}  // namespace quelvo::test
