// Creating and destroying many subclassed windows leaves nothing behind: no record, no
// property table, no registry entry, no native window, font or cursor, and no heap bytes.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "UiTestSupport.h"
#include "ui/PropNames.h"
#include "ui/PropertyTable.h"
#include "ui/WindowRecord.h"
#include "ui/WindowRegistry.h"
#include "ui/qvWindowBase.h"

namespace quelvo {
namespace {

// Busy bytes over every heap of the process.
std::size_t HeapBytes() {
  // Called with no buffer, the function only returns the number of heaps. The 16 spare slots leave
  // room for heaps created before the second call, which returns the needed count when the buffer
  // is too small; that is why the loop tests i against both limits.
  DWORD count = GetProcessHeaps(0, nullptr);
  std::vector<HANDLE> heaps(count + 16);
  count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  std::size_t total = 0;
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
    // The lock keeps other threads from changing the heap during the walk. A heap that cannot be
    // locked adds nothing to the total.
    if (!HeapLock(heaps[i])) continue;
    // A zeroed entry makes HeapWalk start at the first block, so each heap needs a fresh one.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
}

std::size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof(pmc);
  // A failed query yields 0, which the test takes as "no reading" and then skips the comparison.
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc)))
    return 0;
  // Wine leaves PrivateUsage at 0; its PagefileUsage is the committed private memory.
  return pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
}

// A class of our own with the default procedure: the logging class of the other tests
// would grow its message log.
const wchar_t* PlainClass() {
  // The static initialiser registers the class once, however often the name is asked for.
  static bool registered = test::RegisterTestClass(L"QvLeakPlain", &DefWindowProcW);
  (void)registered;
  return L"QvLeakPlain";
}

EventResult Click(HWND, int, int, int) { return 0; }
EventResult Leave(HWND) { return 0; }
EventResult Char(HWND, int) { return 0; }

LRESULT LayoutStage(WindowRecord*, HWND, UINT, WPARAM, LPARAM, int*) { return 0; }

// Plain handle values with no ownership: they are kept to ask the system later whether the objects
// still exist.
struct Made {
  HWND window;
  HFONT font;
  HCURSOR cursor;
};

// One full life of a subclassed window. The index picks the control (i % 4), a second wrapper (i %
// 3) and the teardown order (i % 2), so the combinations repeat every 12 windows. For i = 9 that
// is an Edit with two wrappers, deleted before the window. Buttons and Statics have even indices,
// so their window goes first.
Made OneWindow(HWND parent, int i) {
  HWND window = nullptr;
  switch (i % 4) {
    case 0: window = test::MakeChild(parent, L"Button", L"&Button", 100 + i % 50); break;
    case 1: window = test::MakeChild(parent, L"Edit", L"some text", 100 + i % 50, WS_BORDER); break;
    case 2: window = test::MakeChild(parent, L"Static", L"label", 100 + i % 50); break;
    default: window = test::MakeTopWindow(PlainClass(), WS_POPUP); break;
  }
  auto* first = new qvWindowBase;
  qvWindowBase* second = nullptr;
  EXPECT_EQ(first->Attach(window), 1);
  if (i % 3 == 0) {
    second = new qvWindowBase;
    EXPECT_EQ(second->Attach(window), 1);
  }
  WindowRecord* record = first->Record();
  first->SetName("窗口名称");
  // The stock cursor is shared and never goes away; a copy has its own handle, whose end can be
  // observed.
  HCURSOR cursor = CopyCursor(LoadCursorW(nullptr, IDC_CROSS));
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  // Nothing here frees the cursor, the font or the nested records and tables stored below. The
  // test expects them gone, so that work falls to the teardown of the record.
  record->Set(props::kHCursor, reinterpret_cast<std::intptr_t>(cursor));
  record->Set(props::kHFont, reinterpret_cast<std::intptr_t>(font));
  PropertyTable* controls = PropertyTable::Create();
  controls->Set("child", reinterpret_cast<std::intptr_t>(WindowRecord::Create()));
  record->Set(props::kControls, reinterpret_cast<std::intptr_t>(controls));
  WindowRecord* layout = WindowRecord::Create();
  layout->handlers.message = &LayoutStage;
  record->Set(props::kQvLayout, reinterpret_cast<std::intptr_t>(layout));
  record->Set(props::kBorder, 1);
  first->OnLButtonDown(&Click);
  first->OnMouseLeave(&Leave);
  first->OnChar(&Char);
  // SendMessageW returns only after the window procedure has run, so every event is handled before
  // teardown starts.
  SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  SendMessageW(window, WM_CHAR, 'a', 1);
  SendMessageW(window, WM_SIZE, 0, MAKELPARAM(40, 20));
  SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  if (i % 2 == 0) {  // the window goes first
    DestroyWindow(window);
    delete first;
    delete second;
  } else {  // the wrappers go first; the window is let go, then destroyed
    delete second;
    delete first;
    // Deleting the last wrapper must not destroy the window itself.
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
  }
  return {window, font, cursor};
}

TEST(Leak, TenThousandSubclassedWindows) {
  // Must come before the first window, because Attach returns 0 while there is no registry.
  test::EnsureRegistry();
  HWND parent = test::MakeTopWindow(PlainClass());
  ASSERT_NE(parent, nullptr);
  for (int i = 0; i < 400; ++i) OneWindow(parent, i);  // warm-up: lazy system state
  test::Pump();

  // Baselines are taken after the warm-up and with the parent alive, so the checks compare
  // differences and not absolute numbers.
  long records = WindowRecord::LiveCount();
  long tables = PropertyTable::LiveCount();
  int registered = WindowRegistry::Count();
  std::size_t heapBefore = HeapBytes();
  std::size_t privateBefore = PrivateBytes();

  std::vector<Made> made;
  made.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    made.push_back(OneWindow(parent, i));
    if (i % 500 == 0) test::Pump();
  }
  test::Pump();

  EXPECT_EQ(WindowRecord::LiveCount(), records);
  EXPECT_EQ(PropertyTable::LiveCount(), tables);
  EXPECT_EQ(WindowRegistry::Count(), registered);
  int windows = 0, fonts = 0, cursors = 0;
  for (const Made& m : made) {
    windows += IsWindow(m.window) ? 1 : 0;
    fonts += GetObjectType(m.font) != 0 ? 1 : 0;
    ICONINFO info{};
    // Success means the cursor still exists. GetIconInfo then creates bitmaps that belong to the
    // caller, and without the deletes the check would leak GDI objects itself.
    if (GetIconInfo(m.cursor, &info)) {
      ++cursors;
      if (info.hbmMask) DeleteObject(info.hbmMask);
      if (info.hbmColor) DeleteObject(info.hbmColor);
    }
  }
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(fonts, 0);
  EXPECT_EQ(cursors, 0);
  // Emptying the vector can keep its capacity, hence the shrink. In a 64-bit build 10,000 entries
  // of 24 bytes are 240,000 bytes, more than the 64 KB of growth allowed below.
  made = {};
  made.shrink_to_fit();

  std::size_t heapAfter = HeapBytes();
  std::size_t privateAfter = PrivateBytes();
  std::printf("heap bytes in use: before %zu, after %zu; private bytes: before %zu, after %zu\n", heapBefore,
              heapAfter, privateBefore, privateAfter);
  // One record with its table is several hundred bytes: a leak per window would be
  // megabytes over 10,000 windows.
  EXPECT_LT(static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore), 64 * 1024);
  if (privateBefore && privateAfter) {
    // The signed casts let a drop in memory come out negative instead of wrapping to a huge
    // number. The limit works out at about 209 bytes per window.
    EXPECT_LT(static_cast<long long>(privateAfter) - static_cast<long long>(privateBefore), 2 * 1024 * 1024);
  }
  DestroyWindow(parent);
}

}  // namespace
}  // namespace quelvo
