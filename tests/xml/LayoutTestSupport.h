#pragma once
// Shared pieces of the window-layout tests: the application object (registry, GDI+,
// common controls), a top-level framework window to build into, cursor files as Base64
// text, and read-back helpers over real windows.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/gfx/GdiplusEnvironment.h"
#include "tests/ui/ControlTestSupport.h"
#include "text/Encoding.h"
#include "ui/qvApplication.h"
#include "ui/qvWindow.h"
#include "xml/WindowLayout.h"

namespace quelvo::layouttest {

inline qvApplication& App() {
  static qvApplication app;
  static bool ready = app.Initialise();
  (void)ready;
  return app;
}

// A visible top-level framework window, destroyed with the object.
class Host {
 public:
  explicit Host(int width = 420, int height = 320, const char16_t* caption = u"layouts",
                const char16_t* className = u"") {
    App();
    created_ = window_.CreateW(caption, TopLevelOptions().At(60, 60).Size(width, height).Style(WS_OVERLAPPEDWINDOW | WS_VISIBLE),
                               className) == 1;
    test::Pump();
  }
  ~Host() {
    if (IsWindow(hwnd())) DestroyWindow(hwnd());
    test::Pump();
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  bool created() const { return created_; }
  HWND hwnd() const { return window_.GetHwnd(); }
  qvWindow& window() { return window_; }

 private:
  qvWindow window_;
  bool created_ = false;
};

// The children of a window in Z order (creation order for controls).
inline std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// The one child that is in `after` but not in `before`, or null.
inline HWND NewChild(const std::vector<HWND>& before, HWND parent) {
  std::set<HWND> old(before.begin(), before.end());
  HWND found = nullptr;
  for (HWND c : Children(parent))
    if (!old.count(c)) found = c;
  return found;
}

// The window rectangle in its parent's client coordinates.
inline RECT PlacedRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline std::u16string ClassOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return std::u16string(name, name + wcslen(name));
}

inline DWORD StyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)); }
inline DWORD ExStyleOf(HWND w) {
  return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE)) & ~static_cast<DWORD>(WS_EX_NOPARENTNOTIFY);
}

inline HFONT FontHandleOf(HWND w) { return reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)); }
inline LOGFONTW LogFontOf(HFONT font) {
  LOGFONTW lf{};
  GetObjectW(font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT), sizeof(lf), &lf);
  return lf;
}

// A window is attached when the registry knows it and its procedure is the framework's.
inline bool Attached(HWND w) {
  return WindowRegistry::Find(w) != nullptr &&
         GetWindowLongPtrW(w, GWLP_WNDPROC) != static_cast<LONG_PTR>(GetClassLongPtrW(w, GCLP_WNDPROC));
}

// A 32 x 32 cursor file whose pixels are one opaque colour, hot spot (5, 7).
inline Argb CursorColour(int, int, int) { return 0xFF2060C0; }
inline Bytes CursorFileBytes() { return testing::MakeIconFile({32}, &CursorColour, true, 5, 7); }

// Base64 of the bytes as CRYPT32 writes it (lines of 64 characters ending in CR LF).
inline std::string Base64Of(const Bytes& bytes) {
  DWORD size = 0;
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), CRYPT_STRING_BASE64, nullptr, &size);
  std::string text(size, '\0');
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), CRYPT_STRING_BASE64, text.data(), &size);
  text.resize(size);
  return text;
}

// The cursor handle a control's record holds (a copy made for it), or null.
inline HCURSOR HeldCursor(HWND control) {
  WindowRecord* r = WindowRegistry::Find(control);
  return r ? reinterpret_cast<HCURSOR>(r->Get(PropName("hCursor"))) : nullptr;
}

enum class Kind { kButton, kEdit, kLabel, kRadio };

// One control wrapper of any of the four classes, built from a layout.
struct Built {
  std::unique_ptr<qvControl> control;
  LayoutResult result;
  HWND hwnd() const { return control->GetHwnd(); }
};

template <class Control>
Built BuildAs(ControlParent parent, TextView layout) {
  auto control = std::make_unique<Control>();
  Built b;
  b.result = CreateFromXmlDescribed(*control, parent, layout);
  b.control = std::move(control);
  return b;
}

inline Built Build(Kind kind, ControlParent parent, TextView layout) {
  switch (kind) {
    case Kind::kButton:
      return BuildAs<qvButton>(parent, layout);
    case Kind::kEdit:
      return BuildAs<qvEdit>(parent, layout);
    case Kind::kLabel:
      return BuildAs<qvLabel>(parent, layout);
    case Kind::kRadio:
      break;
  }
  return BuildAs<qvRadio>(parent, layout);
}

}  // namespace quelvo::layouttest
