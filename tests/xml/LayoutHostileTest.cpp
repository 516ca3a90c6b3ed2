// Hostile layouts: ten thousand layouts made by mutating valid ones (truncations, wrong
// encodings, absurd numbers, a hundred thousand attributes, huge fonts, deep nesting,
// broken cursors, stray markup) go through CreateFromXml on real windows, are painted,
// and are destroyed again. None may crash, and none may leave a window, a GDI object, a
// cursor or a framework record behind.
#include "tests/xml/LayoutTestSupport.h"

#include <cstdio>
#include <random>

#include "gfx/GpObject.h"
#include "ui/ControlPropNames.h"
#include "ui/PropNames.h"

namespace quelvo {
namespace {

using namespace layouttest;

constexpr int kLayouts = 10000;
constexpr int kPerHost = 5000;    // a top-level window lives for this many layouts
constexpr int kPerPanel = 250;    // the controls of this many layouts are painted and destroyed together
constexpr int kHugeEvery = 1000;  // every so many layouts, one with 100,000 attributes

struct Seed {
  Kind kind;
  std::string text;
};

std::vector<Seed> Seeds() {
  const std::string cursor = Base64Of(CursorFileBytes());
  return {
      {Kind::kButton,
       "<按钮 左边='10' 顶边='10' 宽度='80' 高度='30' 标题='解析' id='77' 窗口风格='1409363712' 扩展风格='0' 名称='b' "
       "字体='DejaVu Serif,12,1' 边框='2' QV窗口风格='3' 默认按钮='1' 取消按钮='1' 鼠标指针='系统:32649'/>"},
      {Kind::kEdit,
       "<编辑框 左边='20' 顶边='40' 宽度='160' 高度='28' 名称='room' 字体='宋体,10' 背景色='16777215' 文本色='255' "
       "多行='1' 自动换行='1' 密码输入='0' 数字输入='1' 隐藏选择='1' 只读='1' 最大长度='20' 垂直居中='1' "
       "鼠标指针='资源名:ibeam'><鼠标指针 名称='ibeam'><![CDATA[" + cursor + "]]></鼠标指针></编辑框>"},
      {Kind::kLabel,
       "<标签 左边='5' 顶边='70' 宽度='120' 高度='24' 标题='房间ID' 窗口风格='1409286656' 文本色='0' 背景色='65535' "
       "字体='DejaVu Serif' 边框='4' 鼠标指针='c.cur'/>"},
      {Kind::kRadio,
       "<?xml version=\"1.0\" encoding=\"gb2312\"?><单选框 左边='13' 顶边='5' 宽度='48' 高度='24' 标题='虎牙' 窗口风格='0' "
       "文本色='0' 背景色='255' 选中='1' 字体='DejaVu Serif,9,3' 鼠标指针='文件名:c.cur' 名称='huya'/>"},
      {Kind::kEdit, "<编辑框 标题='lpl' 左边='181' 顶边='7' 宽度='91' 高度='20' 多行='0' 密码输入='1'><x/><y>t</y></编辑框>"},
  };
}

const char* const kAbsurdNumbers[] = {
    "2147483647", "-2147483648", "4294967295", "99999999999999999999999", "-1", "0", "0x7fffffff", "1e308",
    "nan", "", "-0", "16777216", "   7", "+3", "1.5", "１２", "65536", "32767", "-32768", "100000000",
};

const char* const kHugeFonts[] = {
    "DejaVu Serif,1e30", "DejaVu Serif,3.4e38,15", "DejaVu Serif,-12", "DejaVu Serif,nan", "DejaVu Serif,inf",
    "DejaVu Serif,100000,1", "DejaVu Serif,0", "DejaVu Serif,1e-30", ",,,", "DejaVu Serif,2000,255",
    "DejaVu Serif,-inf,-1", "宋体,1e9", ",12", "DejaVu Serif,12,2147483647", "DejaVu Serif,4000",
};

const char* const kNames[] = {"左边", "顶边", "宽度", "高度", "标题", "id", "窗口风格", "扩展风格", "鼠标指针", "字体",
                              "边框", "QV窗口风格", "默认按钮", "取消按钮", "背景色", "文本色", "只读", "最大长度",
                              "垂直居中", "选中", "多行", "自动换行", "密码输入", "数字输入", "隐藏选择", "名称",
                              "未知", "x", "ID", "Id"};

const char* const kCheapNames[] = {"左边", "顶边", "宽度", "高度", "标题", "id", "未知", "x", "名称x", "QV"};

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

  std::string Mutate(std::string text) {
    const int steps = 1 + Below(3);
    for (int i = 0; i < steps; ++i) text = OneStep(std::move(text));
    return text;
  }

  // One layout with 100,000 attributes of every kind, known and unknown.
  std::string HundredThousandAttributes(const std::string& text) {
    std::string extra;
    extra.reserve(100000 * 16);
    for (int i = 0; i < 100000; ++i) {
      extra += ' ';
      // Mostly names that only read (placement, unknown), a tenth of every kind.
      extra += Below(10) == 0 ? Pick(kNames) : Pick(kCheapNames);
      extra += "='";
      extra += Below(4) == 0 ? Pick(kAbsurdNumbers) : std::to_string(Below(3));
      extra += '\'';
    }
    return InsertAfterTagName(text, extra);
  }

 private:
  std::string OneStep(std::string text) {
    switch (Below(9)) {
      case 0:  // truncation
        return text.substr(0, static_cast<std::size_t>(Below(static_cast<int>(text.size()))));
      case 1:
        return WrongEncoding(std::move(text));
      case 2:
        return AbsurdNumbers(std::move(text));
      case 3:
        return InsertAfterTagName(text, std::string(" 字体='") + Pick(kHugeFonts) + "'");
      case 4:
        return ManyAttributes(text);
      case 5:
        return DeepNesting(text);
      case 6:
        return StrayMarkup(std::move(text));
      case 7:
        return BrokenCursor(text);
      default:
        return InsertAfterTagName(text, std::string(" 名称='n") + std::to_string(Below(4)) + "'");
    }
  }

  static std::string InsertAfterTagName(const std::string& text, const std::string& piece) {
    std::size_t at = text.find('<');
    while (at != std::string::npos && at + 1 < text.size() && (text[at + 1] == '?' || text[at + 1] == '!'))
      at = text.find('<', at + 1);
    if (at == std::string::npos) return text + piece;
    const std::size_t end = text.find_first_of(" />", at + 1);
    std::string out = text;
    out.insert(end == std::string::npos ? out.size() : end, piece);
    return out;
  }

  std::string WrongEncoding(std::string text) {
    switch (Below(5)) {
      case 0: {
        const char* names[] = {"utf-16", "unicodeFFFE", "utf-8", "ISO-8859-1", "gb18030", "bogus", ""};
        return std::string("<?xml version=\"1.0\" encoding=\"") + Pick(names) + "\"?>" + text;
      }
      case 1: {  // UTF-16 bytes, zeros included
        const std::u16string wide = AnsiToWide(text);
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
      }
      case 2: {  // UTF-8 bytes read as GBK
        const std::u16string wide = AnsiToWide(text);
        return WideToAnsi(wide, 65001);
      }
      case 3:  // lone lead bytes
        for (int i = 0; i < 8 && !text.empty(); ++i)
          text.insert(static_cast<std::size_t>(Below(static_cast<int>(text.size()))), 1, static_cast<char>(0x81 + Below(0x7E)));
        return text + "\x81";
      default:  // a zero byte inside
        text.insert(static_cast<std::size_t>(Below(static_cast<int>(text.size()))), 1, '\0');
        return text;
    }
  }

  std::string AbsurdNumbers(std::string text) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
      const std::size_t open = text.find("='", pos);
      if (open == std::string::npos) break;
      const std::size_t close = text.find('\'', open + 2);
      if (close == std::string::npos) break;
      out.append(text, pos, open + 2 - pos);
      if (Below(2) == 0) {
        out += Pick(kAbsurdNumbers);
      } else {
        out.append(text, open + 2, close - open - 2);
      }
      pos = close;
    }
    out.append(text, pos, std::string::npos);
    return out;
  }

  std::string ManyAttributes(const std::string& text) {
    std::string extra;
    const int count = 10 + Below(500);
    for (int i = 0; i < count; ++i) extra += std::string(" ") + Pick(kNames) + "='" + Pick(kAbsurdNumbers) + "'";
    return InsertAfterTagName(text, extra);
  }

  std::string DeepNesting(const std::string& text) {
    const int depth = 1 + Below(20000);
    std::string open, close;
    for (int i = 0; i < depth; ++i) open += "<d>";
    switch (Below(3)) {
      case 0:  // around the whole layout, closed
        for (int i = 0; i < depth; ++i) close += "</d>";
        return open + text + close;
      case 1: {  // inside the root, left open, with a resource cursor at the bottom
        const std::size_t end = text.find('>');
        if (end == std::string::npos) return text + open;
        std::string out = text;
        out.insert(end + 1, open + "<鼠标指针 名称='ibeam'><![CDATA[QUJD]]></鼠标指针>");
        return out;
      }
      default:  // mismatched at the very end
        return text + open + "</e>";
    }
  }

  std::string StrayMarkup(std::string text) {
    static const char kMarks[] = "<>/'\"=&![]-?\t ";
    const int count = 1 + Below(12);
    for (int i = 0; i < count && !text.empty(); ++i)
      text[static_cast<std::size_t>(Below(static_cast<int>(text.size())))] = kMarks[Below(sizeof(kMarks) - 1)];
    return text;
  }

  std::string BrokenCursor(const std::string& text) {
    Bytes lying = CursorFileBytes();
    lying[4] = 0xFF;  // 65,535 images claimed
    lying[5] = 0xFF;
    Bytes huge = CursorFileBytes();
    for (int i = 14; i < 22; ++i) huge[static_cast<std::size_t>(i)] = 0xFF;  // size and offset far outside
    std::string base64 = Base64Of(CursorFileBytes());
    for (int i = 0; i < 6; ++i) base64[static_cast<std::size_t>(Below(static_cast<int>(base64.size())))] = '*';
    const std::string values[] = {
        "资源名:x' or '1'='1",
        "资源名:" + std::string(5000, 'q'),
        "系统:4294967295",
        "系统:-2147483648",
        "系统:65535",
        "文件名:" + std::string(40000, 'a') + ".cur",
        "文件名:",
        "资源名:",
        ":",
        "资源名:c",
    };
    std::string resource;
    switch (Below(4)) {
      case 0:
        resource = Base64Of(lying);
        break;
      case 1:
        resource = Base64Of(huge);
        break;
      case 2:
        resource = base64;
        break;
      default:
        resource = base64.substr(0, static_cast<std::size_t>(Below(static_cast<int>(base64.size()))));
        break;
    }
    std::string out = InsertAfterTagName(text, " 鼠标指针='" + Pick(values) + "'");
    const std::size_t end = out.rfind('<');
    const std::string element = "<鼠标指针 名称='c'><![CDATA[" + resource + "]]></鼠标指针>";
    if (end == std::string::npos || end == 0) return out + element;
    out.insert(end, element);
    return out;
  }

  std::mt19937 rng_;
};

LayoutResult BuildOne(Kind kind, HWND parent, const std::string& text) { return Build(kind, parent, text).result; }

bool IsStock(HGDIOBJ object) {
  for (int i : {NULL_BRUSH, DEFAULT_GUI_FONT, SYSTEM_FONT, WHITE_BRUSH, BLACK_BRUSH})
    if (GetStockObject(i) == object) return true;
  return false;
}

// The handles a batch's windows and records own, to be checked once they are gone.
struct Owned {
  std::vector<HWND> windows;
  std::vector<HGDIOBJ> objects;
  std::vector<HCURSOR> cursors;

  void Collect(HWND panel) {
    for (HWND c : Children(panel)) {
      windows.push_back(c);
      WindowRecord* r = WindowRegistry::Find(c);
      if (!r) continue;
      for (const PropName& name : {props::kHFont, props::kBackBrush, props::kWindowRgn}) {
        auto h = reinterpret_cast<HGDIOBJ>(r->Get(name));
        if (h && !IsStock(h)) objects.push_back(h);
      }
      if (auto cursor = reinterpret_cast<HCURSOR>(r->Get(props::kHCursor))) cursors.push_back(cursor);
    }
  }
};

// Wine's DrawText can stop the process with an assertion when a static control draws a
// text too long for it with ellipsis bits (SS_WORDELLIPSIS above all); Windows draws it.
// Under Wine only, a label loses its ellipsis bits before it is painted.
bool AvoidWineEllipsisAssertion(HWND control) {
  if (!testing::RunningUnderWine() || ClassOf(control) != u"Static") return false;
  const DWORD style = StyleOf(control);
  if ((style & SS_ELLIPSISMASK) == 0) return false;
  SetWindowLongPtrW(control, GWL_STYLE, static_cast<LONG_PTR>(style & ~static_cast<DWORD>(SS_ELLIPSISMASK)));
  return true;
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int TopLevelWindowsOfThread() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST(LayoutHostile, TenThousandMutatedLayouts) {
  ASSERT_TRUE(testing::WriteWholeFile(L"c.cur", CursorFileBytes()));
  const std::vector<Seed> seeds = Seeds();
  // Every seed is a valid layout to begin with; the first run also warms up caches.
  {
    Host host;
    ASSERT_TRUE(host.created());
    for (const Seed& s : seeds) EXPECT_TRUE(BuildOne(s.kind, host.hwnd(), s.text)) << s.text;
  }
  test::Pump();
  const long records = WindowRecord::LiveCount();
  const long natives = GpObject::LiveNativeCount();
  const long tables = PropertyTable::LiveCount();
  const int registered = WindowRegistry::Count();
  const int topLevel = TopLevelWindowsOfThread();

  Mutator mutate(20261222);
  int created = 0, refused = 0, checkedObjects = 0, wineGaps = 0;
  for (int first = 0; first < kLayouts; first += kPerHost) {
    Host host;
    ASSERT_TRUE(host.created());
    for (int batch = first; batch < first + kPerHost; batch += kPerPanel) {
      // Built hidden (as a form is before it is shown), then shown and painted at once.
      HWND panel = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 400, 300, host.hwnd(),
                                   nullptr, nullptr, nullptr);
      ASSERT_NE(panel, nullptr);
      for (int i = batch; i < batch + kPerPanel; ++i) {
        const Seed& seed = seeds[static_cast<std::size_t>(mutate.Below(static_cast<int>(seeds.size())))];
        const std::string text =
            (i % kHugeEvery == kHugeEvery - 1) ? mutate.HundredThousandAttributes(seed.text) : mutate.Mutate(seed.text);
        const LayoutResult r = BuildOne(seed.kind, panel, text);
        (r ? created : refused) += 1;
      }
      // Paint everything once, whatever fonts and sizes it has.
      for (HWND c : Children(panel)) wineGaps += AvoidWineEllipsisAssertion(c) ? 1 : 0;
      ShowWindow(panel, SW_SHOWNA);
      RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      test::Pump();
      Owned owned;
      owned.Collect(panel);
      for (HGDIOBJ h : owned.objects) ASSERT_NE(GetObjectType(h), 0u) << "batch " << batch;
      DestroyWindow(panel);
      test::Pump();
      for (HWND w : owned.windows) ASSERT_FALSE(IsWindow(w)) << "batch " << batch;
      for (HGDIOBJ h : owned.objects) ASSERT_EQ(GetObjectType(h), 0u) << "batch " << batch;
      ICONINFO info{};
      for (HCURSOR c : owned.cursors) ASSERT_FALSE(GetIconInfo(c, &info)) << "batch " << batch;
      checkedObjects += static_cast<int>(owned.objects.size() + owned.cursors.size());
    }
  }
  test::Pump();
  std::printf("layouts: %d created, %d refused, %d owned handles checked, %d labels changed for Wine\n", created,
              refused, checkedObjects, wineGaps);
  // Both outcomes occur in numbers, so the mutations reach the creation and the failures.
  EXPECT_GT(created, kLayouts / 10);
  EXPECT_GT(refused, kLayouts / 10);
  EXPECT_GT(checkedObjects, kLayouts / 10);
  EXPECT_EQ(WindowRecord::LiveCount(), records);
  EXPECT_EQ(GpObject::LiveNativeCount(), natives);
  EXPECT_EQ(PropertyTable::LiveCount(), tables);
  EXPECT_EQ(WindowRegistry::Count(), registered);
  EXPECT_EQ(TopLevelWindowsOfThread(), topLevel);
  DeleteFileW(L"c.cur");
}

}  // namespace
}  // namespace quelvo
