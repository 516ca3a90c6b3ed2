// The controls inside a framework top-level window whose messages go through the
// framework's own loop steps (the dialog-key step in front of translation): Enter clicks
// the default button, Esc the cancel button, Tab and Shift+Tab wrap among the tab stops,
// and a box that keeps Enter ("qvStyle" 2) gets its line break. Real key presses only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "ui/MessageLoop.h"
#include "ui/qvButton.h"
#include "ui/qvEdit.h"
#include "ui/qvRadio.h"
#include "ui/qvWindow.h"

namespace quelvo {
namespace {

std::vector<HWND> g_clicked;
EventResult OnClickCb(HWND control, int) {
  g_clicked.push_back(control);
  return 0;
}

// Pumps through the framework's per-message steps until the condition holds.
bool FrameworkPumpUntil(const std::function<bool()>& done, int giveUpMs = 5000) {
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(giveUpMs);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ProcessFrameworkMessage(msg);
    if (done()) return true;
    if (GetTickCount64() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}
void FrameworkPump() {
  FrameworkPumpUntil([] { return true; }, 0);
}


using test::TextOf;

class InFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureRegistry();
    g_clicked.clear();
    ASSERT_EQ(window_.CreateW(u"form", TopLevelOptions().At(60, 60).Size(420, 260)), 1);
    ASSERT_TRUE(first_.CreateW(window_, u"lpl", {10, 10}, SIZE{120, 22}));
    ASSERT_TRUE(a_.CreateW(window_, u"A", {140, 10}, SIZE{60, 25}));
    ASSERT_TRUE(radio_.CreateW(window_, u"r", {210, 10}, SIZE{60, 25}));  // not a tab stop
    ASSERT_TRUE(b_.CreateW(window_, u"B", {280, 10}, SIZE{60, 25}));
    ASSERT_TRUE(notes_.CreateW(window_, u"", {10, 50}, SIZE{300, 80}, std::nullopt,
                               ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP));
    a_.SetOnClick(&OnClickCb);
    b_.SetOnClick(&OnClickCb);
    if (!test::BringToFront(window_.GetHwnd())) GTEST_SKIP() << "the form cannot take the foreground here";
  }
  void TearDown() override {
    if (IsWindow(window_.GetHwnd())) DestroyWindow(window_.GetHwnd());
    FrameworkPump();
  }
  void FocusOn(HWND control) {
    SetFocus(control);
    ASSERT_TRUE(FrameworkPumpUntil([control] { return GetFocus() == control; }));
  }
  qvWindow window_;
  qvEdit first_, notes_;
  qvButton a_, b_;
  qvRadio radio_;
};

TEST_F(InFramework, EnterClicksTheLatestDefaultButton) {
  a_.DefaultButton(true);
  b_.DefaultButton(true);
  FocusOn(first_.GetHwnd());
  test::PressKey(VK_RETURN);
  ASSERT_TRUE(FrameworkPumpUntil([] { return !g_clicked.empty(); }));
  FrameworkPump();
  ASSERT_EQ(g_clicked.size(), 1u);
  EXPECT_EQ(g_clicked[0], b_.GetHwnd());
  EXPECT_EQ(TextOf(first_.GetHwnd()), u"lpl");
  // A still draws as a default button.
  EXPECT_TRUE(GetWindowLongW(a_.GetHwnd(), GWL_STYLE) & BS_DEFPUSHBUTTON);
  // Enter on button A goes to the window too: B is clicked, not A.
  g_clicked.clear();
  FocusOn(a_.GetHwnd());
  test::PressKey(VK_RETURN);
  ASSERT_TRUE(FrameworkPumpUntil([] { return !g_clicked.empty(); }));
  FrameworkPump();
  ASSERT_EQ(g_clicked.size(), 1u);
  EXPECT_EQ(g_clicked[0], b_.GetHwnd());
}

TEST_F(InFramework, EnterWithoutADefaultButtonDoesNothing) {
  FocusOn(a_.GetHwnd());
  test::PressKey(VK_RETURN);
  test::PressKey(VK_SPACE);  // Space still presses the focused button
  ASSERT_TRUE(FrameworkPumpUntil([] { return !g_clicked.empty(); }));
  FrameworkPump();
  ASSERT_EQ(g_clicked.size(), 1u);
  EXPECT_EQ(g_clicked[0], a_.GetHwnd());
}

TEST_F(InFramework, EscClicksTheCancelButton) {
  b_.CancelButton(true);
  FocusOn(first_.GetHwnd());
  test::PressKey(VK_ESCAPE);
  ASSERT_TRUE(FrameworkPumpUntil([] { return !g_clicked.empty(); }));
  EXPECT_EQ(g_clicked[0], b_.GetHwnd());
  EXPECT_TRUE(IsWindow(window_.GetHwnd()));  // no "EscClose"
}

TEST_F(InFramework, TabAndShiftTabWrapAmongTheTabStops) {
  struct Step {
    const char* name;
    qvWindowBase* from;
    bool shift;
    qvWindowBase* to;
  };
  // notes_ keeps Enter only (qvStyle 2), so Tab still moves on from it.
  const Step steps[] = {{"edit -> A", &first_, false, &a_},        {"A -> B (radio skipped)", &a_, false, &b_},
                        {"notes wraps to the edit", &notes_, false, &first_}, {"edit back wraps to notes", &first_, true, &notes_},
                        {"B back to A", &b_, true, &a_}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    FocusOn(s.from->GetHwnd());
    HWND to = s.to->GetHwnd();
    if (s.shift) {
      test::SendKey(VK_SHIFT, false);
      test::PressKey(VK_TAB);
      EXPECT_TRUE(FrameworkPumpUntil([to] { return GetFocus() == to; }));
      test::SendKey(VK_SHIFT, true);
    } else {
      test::PressKey(VK_TAB);
      EXPECT_TRUE(FrameworkPumpUntil([to] { return GetFocus() == to; }));
    }
    FrameworkPump();
  }
  EXPECT_EQ(TextOf(notes_.GetHwnd()), u"");
}

TEST_F(InFramework, ABoxThatKeepsEnterGetsTheLineBreak) {
  b_.DefaultButton(true);
  EXPECT_EQ(notes_.GetKeyFlags(), 2u);  // from ES_WANTRETURN
  FocusOn(notes_.GetHwnd());
  test::PressKey('A');
  test::PressKey(VK_RETURN);
  test::PressKey('B');
  ASSERT_TRUE(FrameworkPumpUntil([this] { return TextOf(notes_.GetHwnd()) == u"a\r\nb"; }));
  EXPECT_TRUE(g_clicked.empty());
  // The single-line box does not keep it: the default button is clicked.
  FocusOn(first_.GetHwnd());
  test::PressKey(VK_RETURN);
  ASSERT_TRUE(FrameworkPumpUntil([] { return !g_clicked.empty(); }));
  EXPECT_EQ(g_clicked[0], b_.GetHwnd());
  EXPECT_EQ(TextOf(first_.GetHwnd()), u"lpl");
}

}  // namespace
}  // namespace quelvo
