// The platform text services on Windows: every conversion names its code page (the
// process's ANSI code page is never used), and every call takes the wide form.
#include <windows.h>
#include <shlwapi.h>

#include "text/TextPlatform.h"

namespace quelvo::textplatform {
namespace {

// char16_t and WCHAR are distinct types but both are 16-bit UTF-16 units on Windows, so these
// casts change the type and leave the data alone.
const WCHAR* W(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }
WCHAR* W(char16_t* s) { return reinterpret_cast<WCHAR*>(s); }

// StrRStrW has no documented home (shlwapi lacks it, Wine's shell32 only stubs it), so
// the case-sensitive backward search is done here the way StrRStrIW does it.
const char16_t* LastOccurrence(const char16_t* text, const char16_t* end, const char16_t* sought) {
  int n = lstrlenW(W(sought));
  if (!end) {
    end = text + lstrlenW(W(text));
  } else {
    // An occurrence need only begin before end, so the bound moves n - 1 units on, though not past
    // the terminating zero. Searching "abcabc" for "bc" with end at index 4 moves it to 5: the
    // match at 1 fits, while the one at 4 would need 6 and is left out.
    int rest = lstrlenW(W(end));
    end += (n - 1 < rest ? n - 1 : rest);
  }
  const char16_t* last = nullptr;
  for (const char16_t* p = text; p + n <= end; ++p) {
    if (StrCmpNW(W(p), W(sought), n) == 0) last = p;
  }
  return last;
}

}  // namespace

std::u16string MapWidth(std::u16string_view units, bool toFullWidth) {
  // LCMapStringEx fails on a count of zero, and the upper bound keeps the cast to int in range;
  // both cases answer an empty text.
  if (units.empty() || units.size() > 0x3FFFFFFF) return std::u16string();
  DWORD flag = toFullWidth ? LCMAP_FULLWIDTH : LCMAP_HALFWIDTH;
  const WCHAR* in = reinterpret_cast<const WCHAR*>(units.data());
  int count = static_cast<int>(units.size());
  // Without a buffer the call answers the units needed, which can differ from the input: one
  // full-width voiced katakana becomes two half-width units.
  int n = LCMapStringEx(L"zh-CN", flag, in, count, nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  n = LCMapStringEx(L"zh-CN", flag, in, count, W(out.data()), n, nullptr, nullptr, 0);
  if (n <= 0) return std::u16string();
  out.resize(static_cast<size_t>(n));
  return out;
}

int Compare(const char16_t* a, const char16_t* b) { return lstrcmpW(W(a), W(b)); }

int CompareNoCase(const char16_t* a, const char16_t* b) { return lstrcmpiW(W(a), W(b)); }

void UpperInPlace(char16_t* units, std::size_t count) {
  if (count) CharUpperBuffW(W(units), static_cast<DWORD>(count));
}

void LowerInPlace(char16_t* units, std::size_t count) {
  if (count) CharLowerBuffW(W(units), static_cast<DWORD>(count));
}

const char16_t* FindWide(const char16_t* text, const char16_t* sought, bool ignoreCase) {
  if (!text || !sought || !*sought) return nullptr;
  const WCHAR* at = ignoreCase ? StrStrIW(W(text), W(sought)) : StrStrW(W(text), W(sought));
  return reinterpret_cast<const char16_t*>(at);
}

const char16_t* FindLastWide(const char16_t* text, const char16_t* end, const char16_t* sought, bool ignoreCase) {
  if (!text || !sought || !*sought) return nullptr;
  if (!ignoreCase) return LastOccurrence(text, end, sought);
  return reinterpret_cast<const char16_t*>(StrRStrIW(W(text), end ? W(end) : nullptr, W(sought)));
}

bool TrimWide(char16_t* text, const char16_t* set) {
  if (!text || !set) return false;
  return StrTrimW(W(text), W(set)) != FALSE;
}

int LoadResourceString(unsigned id, char16_t* buffer, int maxUnits) {
  if (!buffer || maxUnits < 0) return 0;
  // LoadStringW counts the terminating zero in its size, hence the extra unit. This also keeps the
  // size above 0, at which LoadStringW would store a pointer in the buffer instead of text.
  int n = LoadStringW(GetModuleHandleW(nullptr), id, W(buffer), maxUnits + 1);
  return n > 0 ? n : 0;
}

bool WideToInt(const char16_t* text, bool allowHex, int& value) {
  value = 0;
  if (!text) return false;
  int v = 0;
  if (!StrToIntExW(W(text), allowHex ? STIF_SUPPORT_HEX : STIF_DEFAULT, &v)) return false;
  value = v;
  return true;
}

void* MapLargeBlock(std::size_t bytes) noexcept {
  return bytes ? VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) : nullptr;
}

void UnmapLargeBlock(void* block, std::size_t) noexcept {
  // MEM_RELEASE demands a size of 0 and gives back the whole reservation, so block must be the
  // address MapLargeBlock answered.
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

void PrefaultBlock(void*, std::size_t) noexcept {}

}  // namespace quelvo::textplatform
