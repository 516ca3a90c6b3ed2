// Drives real message boxes: a watcher thread finds the box the test thread shows,
// reads its caption and text back and presses one of its buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/ShowMessage.h"
#include "text/Text.h"

namespace quelvo {
namespace {

// Filled by the watcher thread and read by the test only after join(), so it needs no lock.
struct SeenBox {
  bool found = false;
  std::u16string caption;
  std::u16string text;
  HWND owner = nullptr;
};

std::u16string WindowText(HWND w) {
  WCHAR buffer[512] = {};
  int n = GetWindowTextW(w, buffer, 512);
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), n > 0 ? static_cast<size_t>(n) : 0);
}

// Stops the enumeration at the first visible window of the dialog class #32770 by returning FALSE;
// out points to the caller's HWND.
BOOL CALLBACK TakeBox(HWND w, LPARAM out) {
  WCHAR cls[32] = {};
  GetClassNameW(w, cls, 32);
  if (lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

// Looks only at windows of the given thread, so boxes shown elsewhere are not picked up. Returns
// null while there is none.
HWND FindBoxOfThread(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, &TakeBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Starts watching for a box of the calling thread; the box's button is pressed with a
// real click message once the box is read.
std::thread Watch(SeenBox& seen, int button) {
  // Taken here and not inside the lambda, where it would name the watcher itself. Watch must
  // therefore be called on the thread that will show the box, and before the box blocks it.
  DWORD thread = GetCurrentThreadId();
  return std::thread([&seen, button, thread] {
    for (int i = 0; i < 3000 && !seen.found; ++i) {
      HWND box = FindBoxOfThread(thread);
      // The box can be found before its button exists; then the round is repeated after 10 ms.
      HWND pressed = box ? GetDlgItem(box, button) : nullptr;
      if (!pressed) {
        Sleep(10);
        continue;
      }
      seen.caption = WindowText(box);
      seen.text = WindowText(GetDlgItem(box, 0xFFFF));  // the box's message text
      seen.owner = GetWindow(box, GW_OWNER);
      seen.found = true;
      // Comes last because the click closes the box, after which its texts and owner can no longer
      // be read.
      SendMessageW(pressed, BM_CLICK, 0, 0);
    }
  });
}

// Unset flags and title leave the defaults to ShowMessage. The expected answer is the button's id
// minus one: IDOK is 1 and gives 0, IDCANCEL is 2 and gives 1, IDNO is 7 and gives 6.
struct BoxCase {
  const char* name;
  Text content;
  std::optional<int> flags;
  std::optional<Text> title;
  int button;
  std::u16string caption;
  std::u16string text;
  int expected;
};

class ShowMessageTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ShowMessageTest, ShowsTheChineseTextsAndAnswersTheButtonMinusOne) {
  const BoxCase& c = GetParam();
  SeenBox seen;
  std::thread watcher = Watch(seen, c.button);
  // Keeps an unset title apart from an empty one: the first shows 信息, the second an empty caption.
  // The view refers to the parameter's Text, which outlives the call.
  std::optional<TextView> title;
  if (c.title) title = *c.title;
  int answer = ShowMessage(c.content, c.flags, title);
  watcher.join();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(seen.caption, c.caption);
  EXPECT_EQ(seen.text, c.text);
  EXPECT_EQ(seen.owner, nullptr);  // no parent given: no owner
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ShowMessageTest,
    ::testing::Values(BoxCase{"defaults", "房间号", {}, {}, IDOK, u"信息", u"房间号", 0},
                      BoxCase{"notice", "斗鱼直播地址有效期约三十分钟", 64, Text("提示"), IDOK, u"提示",
                              u"斗鱼直播地址有效期约三十分钟", 0},
                      BoxCase{"yesNo", "继续吗？", MB_YESNO, Text("问题"), IDNO, u"问题", u"继续吗？", IDNO - 1},
                      BoxCase{"okCancel", "a", MB_OKCANCEL, Text(""), IDCANCEL, u"", u"a", IDCANCEL - 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShowMessage, OwnedByTheParentOnlyWhenGiven) {
  // A plain STATIC window is enough to act as owner; it is never shown.
  HWND parent = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  SeenBox seen;
  std::thread watcher = Watch(seen, IDOK);
  int answer = ShowMessage("有主窗口", {}, {}, static_cast<void*>(parent));
  watcher.join();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(seen.owner, parent);
  EXPECT_EQ(seen.text, u"有主窗口");
  DestroyWindow(parent);
}

TEST(ShowMessage, OtherValuesShowAsText) {
  SeenBox seen;
  std::thread watcher = Watch(seen, IDOK);
  EXPECT_EQ(ShowMessage(true), 0);
  watcher.join();
  EXPECT_EQ(seen.text, u"真");
  // A fresh record is needed, since a watcher given one with found already true would end without
  // looking for a box.
  SeenBox number;
  std::thread again = Watch(number, IDOK);
  EXPECT_EQ(ShowMessage(2.5, 48), 0);
  again.join();
  EXPECT_EQ(number.text, u"2.5");
}

}  // namespace
}  // namespace quelvo
