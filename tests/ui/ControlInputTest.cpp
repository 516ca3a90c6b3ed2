// The controls driven with real mouse clicks and key presses (SendInput on the private
// display, after the window is in the foreground): radio groups, Space, Enter and clicks
// on a button, Enter, Tab and Shift+Tab in edit boxes, a number box and password masking.
// The loop here is a plain translate-and-dispatch loop, so the keys reach the controls.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "ui/qvButton.h"
#include "ui/qvEdit.h"
#include "ui/qvLabel.h"
#include "ui/qvRadio.h"

namespace quelvo {
namespace {

struct Event {
  HWND control;
  int id;
};
std::vector<Event> g_clicks;
int g_okCommands = 0;
int g_textChanges = 0;

EventResult OnChangeCb(HWND, int) {
  ++g_textChanges;
  return 0;
}

EventResult OnClickCb(HWND control, int id) {
  g_clicks.push_back({control, id});
  return 0;
}

// The parent's view of the OK command an edit box sends for Enter.
EventResult ParentMessages(HWND, UINT message, WPARAM wParam, LPARAM lParam, int*) {
  if (message == WM_COMMAND && wParam == MAKEWPARAM(IDOK, 0) && lParam == 0) ++g_okCommands;
  return 0;
}


bool Checked(HWND w) { return SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED; }

using test::TextOf;

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(parent_.hwnd(), nullptr);
    parent_.wrapper().OnWndMsg(&ParentMessages);
    g_clicks.clear();
    g_okCommands = 0;
    if (!test::BringToFront(parent_.hwnd())) GTEST_SKIP() << "the test window cannot take the foreground here";
  }
  // Gives the control the keyboard focus and waits until the system reports it.
  void FocusOn(HWND control) {
    SetFocus(control);
    ASSERT_TRUE(test::PumpUntil([control] { return GetFocus() == control; }, 3000));
  }
  void Type(const char* keys) {
    for (const char* k = keys; *k; ++k) test::PressKey(static_cast<WORD>(*k >= 'a' && *k <= 'z' ? *k - 32 : *k));
  }
  test::FrameworkParent parent_{420, 260};
};

TEST_F(Input, TwoRadioPartnersByMouse) {
  qvRadio huya, douyu;
  ASSERT_TRUE(huya.CreateW(parent_.hwnd(), u"虎牙", {13, 5}, SIZE{60, 24}));
  ASSERT_TRUE(douyu.CreateW(parent_.hwnd(), u"斗鱼", {80, 5}, SIZE{60, 24}));
  ASSERT_LT(douyu.GetControlId(), huya.GetControlId());  // automatic, negative: the range is sorted
  huya.SetOnClick(&OnClickCb);
  douyu.SetOnClick(&OnClickCb);
  huya.Checked(true);
  douyu.Checked(false);

  test::ClickCentre(douyu.GetHwnd());
  ASSERT_TRUE(test::PumpUntil([] { return !g_clicks.empty(); }));
  EXPECT_TRUE(Checked(douyu.GetHwnd()));
  EXPECT_FALSE(Checked(huya.GetHwnd()));
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].control, douyu.GetHwnd());
  EXPECT_EQ(g_clicks[0].id, douyu.GetControlId());

  // A click on the checked one changes nothing and still raises the event.
  test::ClickCentre(douyu.GetHwnd(), 0.8);
  ASSERT_TRUE(test::PumpUntil([] { return g_clicks.size() == 2; }));
  EXPECT_TRUE(Checked(douyu.GetHwnd()));
  EXPECT_FALSE(Checked(huya.GetHwnd()));

  test::ClickCentre(huya.GetHwnd());
  ASSERT_TRUE(test::PumpUntil([] { return g_clicks.size() == 3; }));
  EXPECT_TRUE(Checked(huya.GetHwnd()));
  EXPECT_FALSE(Checked(douyu.GetHwnd()));
  EXPECT_EQ(g_clicks[2].control, huya.GetHwnd());
}

TEST_F(Input, GroupStartsAtWsGroup) {
  qvRadio a, b, c;
  qvButton push;  // a push button between them is not part of any group
  ASSERT_TRUE(a.CreateW(parent_.hwnd(), u"A", {10, 10}, SIZE{60, 24}));
  ASSERT_TRUE(push.CreateW(parent_.hwnd(), u"P", {80, 10}, SIZE{60, 24}));
  ASSERT_TRUE(b.CreateW(parent_.hwnd(), u"B", {150, 10}, SIZE{60, 24}));
  ASSERT_TRUE(c.CreateW(parent_.hwnd(), u"C", {220, 10}, SIZE{60, 24}, std::nullopt, WS_GROUP));
  for (qvRadio* r : {&a, &b, &c}) r->SetOnClick(&OnClickCb);

  struct Step {
    const char* name;
    qvRadio* click;
    bool a, b, c;
  };
  const Step steps[] = {{"A", &a, true, false, false},
                        {"C", &c, true, false, true},
                        {"B", &b, false, true, true},
                        {"C again", &c, false, true, true},
                        {"A", &a, true, false, true}};
  std::size_t expected = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    test::ClickCentre(s.click->GetHwnd());
    ++expected;
    ASSERT_TRUE(test::PumpUntil([expected] { return g_clicks.size() == expected; }));
    EXPECT_EQ(Checked(a.GetHwnd()), s.a);
    EXPECT_EQ(Checked(b.GetHwnd()), s.b);
    EXPECT_EQ(Checked(c.GetHwnd()), s.c);
    EXPECT_EQ(g_clicks.back().control, s.click->GetHwnd());
    EXPECT_EQ(g_clicks.back().id, s.click->GetControlId());
  }
}

TEST_F(Input, SpaceEnterAndAClickPressAButton) {
  qvButton button;
  ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"解析", {276, 5}, SIZE{60, 25}));
  button.SetOnClick(&OnClickCb);
  FocusOn(button.GetHwnd());
  test::PressKey(VK_SPACE);
  ASSERT_TRUE(test::PumpUntil([] { return g_clicks.size() == 1; }));
  test::Pump();
  EXPECT_EQ(g_clicks[0].control, button.GetHwnd());
  EXPECT_EQ(g_clicks[0].id, button.GetControlId());
  // Enter reaching the button clicks it once.
  test::PressKey(VK_RETURN);
  ASSERT_TRUE(test::PumpUntil([] { return g_clicks.size() == 2; }));
  test::ClickCentre(button.GetHwnd());
  ASSERT_TRUE(test::PumpUntil([] { return g_clicks.size() == 3; }));
  test::Pump();
  EXPECT_EQ(g_clicks.size(), 3u);
  EXPECT_EQ(g_clicks[2].control, button.GetHwnd());
}

struct EnterCase {
  const char* name;
  DWORD style;
  std::optional<std::uint32_t> keyFlags;
  int okCommands;
  std::u16string textAfter;  // after typing "a", Enter, "b"
};

TEST_F(Input, EnterInEditBoxes) {
  const EnterCase cases[] = {
      {"single line", ES_AUTOHSCROLL, std::nullopt, 1, u"ab"},
      {"multi-line without ES_WANTRETURN", ES_MULTILINE, std::nullopt, 1, u"ab"},
      {"multi-line with ES_WANTRETURN", ES_MULTILINE | ES_WANTRETURN, std::nullopt, 0, u"a\r\nb"},
      {"multi-line taking Enter through qvStyle", ES_MULTILINE, 2u, 0, u"a\r\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvEdit edit;
    ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"", {10, 40}, SIZE{200, 60}, std::nullopt, c.style | WS_TABSTOP));
    if (c.style & ES_WANTRETURN) {
      EXPECT_EQ(edit.GetKeyFlags(), 2u);
    }
    if (c.keyFlags) edit.SetKeyFlags(*c.keyFlags);
    g_okCommands = 0;
    FocusOn(edit.GetHwnd());
    Type("a");
    ASSERT_TRUE(test::PumpUntil([&] { return TextOf(edit.GetHwnd()) == u"a"; }));
    test::PressKey(VK_RETURN);
    Type("b");
    ASSERT_TRUE(test::PumpUntil([&] { return TextOf(edit.GetHwnd()).back() == u'b'; }));
    test::Pump();
    EXPECT_EQ(TextOf(edit.GetHwnd()), c.textAfter);
    EXPECT_EQ(g_okCommands, c.okCommands);
    DestroyWindow(edit.GetHwnd());
  }
}

TEST_F(Input, TabAndShiftTabWrap) {
  qvEdit first, last, notes;
  qvButton middle;
  qvLabel label;  // not a tab stop
  ASSERT_TRUE(first.CreateW(parent_.hwnd(), u"1", {10, 10}, SIZE{100, 22}));
  ASSERT_TRUE(middle.CreateW(parent_.hwnd(), u"m", {120, 10}, SIZE{60, 24}));
  ASSERT_TRUE(label.CreateW(parent_.hwnd(), u"l", {190, 10}));
  ASSERT_TRUE(notes.CreateW(parent_.hwnd(), u"", {10, 50}, SIZE{200, 60}, std::nullopt,
                            ES_MULTILINE | WS_TABSTOP));
  ASSERT_TRUE(last.CreateW(parent_.hwnd(), u"3", {10, 120}, SIZE{100, 22}));

  struct Step {
    const char* name;
    HWND from;
    bool shift;
    HWND to;
  };
  const Step steps[] = {{"first -> button", first.GetHwnd(), false, middle.GetHwnd()},
                        {"notes -> last", notes.GetHwnd(), false, last.GetHwnd()},
                        {"last wraps to first", last.GetHwnd(), false, first.GetHwnd()},
                        {"first wraps back to last", first.GetHwnd(), true, last.GetHwnd()},
                        {"last back to notes", last.GetHwnd(), true, notes.GetHwnd()},
                        {"notes back to button", notes.GetHwnd(), true, middle.GetHwnd()}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    FocusOn(s.from);
    HWND to = s.to;
    if (s.shift) {
      EXPECT_TRUE(test::PressWithShift(VK_TAB, [to] { return GetFocus() == to; }));
    } else {
      test::PressKey(VK_TAB);
      EXPECT_TRUE(test::PumpUntil([to] { return GetFocus() == to; }));
    }
    test::Pump();
  }
  // The multi-line box never got the tab character the key was taken for.
  EXPECT_EQ(TextOf(notes.GetHwnd()), u"");
  // With "qvStyle" bit 1 the box keeps Tab.
  notes.SetKeyFlags(1);
  FocusOn(notes.GetHwnd());
  test::PressKey(VK_TAB);
  ASSERT_TRUE(test::PumpUntil([&] { return TextOf(notes.GetHwnd()) == u"\t"; }));
  EXPECT_EQ(GetFocus(), notes.GetHwnd());
}

TEST_F(Input, NumberBoxRefusesLetters) {
  qvEdit number;
  ASSERT_TRUE(number.CreateW(parent_.hwnd(), u"", {10, 10}, SIZE{120, 22}, std::nullopt,
                             ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP));
  number.SetOnTextChange(&OnChangeCb);
  g_textChanges = 0;
  FocusOn(number.GetHwnd());
  Type("1a2b3");
  Type("9");
  ASSERT_TRUE(test::PumpUntil([&] { return !TextOf(number.GetHwnd()).empty() && TextOf(number.GetHwnd()).back() == u'9'; }));
  EXPECT_EQ(TextOf(number.GetHwnd()), u"1239");
  EXPECT_EQ(g_textChanges, 4);  // one per accepted digit, none for a refused letter
}

// The painted client area of an edit box, as rows of pixels.
std::vector<std::uint32_t> Painted(HWND edit) { return test::ReadPixels(edit).pixels; }

TEST_F(Input, PasswordMaskingOnAndOff) {
  qvEdit secret, plainMasked, plainText;
  ASSERT_TRUE(secret.CreateW(parent_.hwnd(), u"", {10, 10}, SIZE{150, 22}));
  ASSERT_TRUE(plainMasked.CreateW(parent_.hwnd(), u"***", {10, 50}, SIZE{150, 22}));
  ASSERT_TRUE(plainText.CreateW(parent_.hwnd(), u"iii", {10, 90}, SIZE{150, 22}));
  secret.SetPasswordCharW(u"*");
  FocusOn(secret.GetHwnd());
  Type("iii");
  ASSERT_TRUE(test::PumpUntil([&] { return TextOf(secret.GetHwnd()) == u"iii"; }));
  SetFocus(parent_.hwnd());  // no caret in the pictures
  test::Pump();
  EXPECT_EQ(secret.TextW(), u"iii");  // the text itself is not masked
  EXPECT_EQ(Painted(secret.GetHwnd()), Painted(plainMasked.GetHwnd()));
  EXPECT_NE(Painted(secret.GetHwnd()), Painted(plainText.GetHwnd()));
  secret.SetPasswordCharW(u"");
  EXPECT_EQ(Painted(secret.GetHwnd()), Painted(plainText.GetHwnd()));
  EXPECT_NE(Painted(secret.GetHwnd()), Painted(plainMasked.GetHwnd()));
}

}  // namespace
}  // namespace quelvo
