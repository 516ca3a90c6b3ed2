// Linux equivalents of the platform text services: the C library's wide character
// classes for case, and the Unicode width forms.
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wctype.h>

#include "text/TextPlatform.h"

namespace quelvo::textplatform {
namespace {
// Full-width signs outside the run U+FF01..U+FF5E and their narrow forms.
constexpr char16_t kWidePairs[][2] = {{0xFFE0, 0x00A2}, {0xFFE1, 0x00A3}, {0xFFE2, 0x00AC}, {0xFFE3, 0x00AF},
                                      {0xFFE4, 0x00A6}, {0xFFE5, 0x00A5}, {0xFFE6, 0x20A9}};
}  // namespace

// The Unicode width forms: ASCII and the ideographic space, the full-width signs, and
// (to half width) the curly closing quotes. Katakana and Hangul width forms are left
// alone here.
std::u16string MapWidth(std::u16string_view units, bool toFullWidth) {
  std::u16string out(units);
  for (char16_t& u : out) {
    if (toFullWidth) {
      if (u >= 0x21 && u <= 0x7E) {
        u = static_cast<char16_t>(u - 0x21 + 0xFF01);
      } else if (u == 0x20) {
        u = 0x3000;
      } else {
        for (const auto& p : kWidePairs) {
          if (u == p[1]) u = p[0];
        }
      }
    } else {
      if (u >= 0xFF01 && u <= 0xFF5E) {
        u = static_cast<char16_t>(u - 0xFF01 + 0x21);
      } else if (u == 0x3000) {
        u = 0x20;
      } else if (u == 0x2019) {
        u = 0x27;
      } else if (u == 0x201D) {
        u = 0x22;
      } else if (u >= 0xFFE0 && u <= 0xFFE6) {
        u = kWidePairs[u - 0xFFE0][1];
      }
    }
  }
  return out;
}

namespace {
// Case tables of all Unicode, whatever the process's own locale is (the "C" locale
// knows only ASCII); ASCII alone when the system has no UTF-8 locale.
locale_t CaseLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}
char16_t Lower(char16_t u) {
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 32) : u;
  if (u >= 0xD800 && u < 0xE000) return u;
  wint_t l = towlower_l(static_cast<wint_t>(u), CaseLocale());
  return l <= 0xFFFF ? static_cast<char16_t>(l) : u;
}
char16_t Upper(char16_t u) {
  if (u < 0x80) return (u >= 'a' && u <= 'z') ? static_cast<char16_t>(u - 32) : u;
  if (u >= 0xD800 && u < 0xE000) return u;
  wint_t l = towupper_l(static_cast<wint_t>(u), CaseLocale());
  return l <= 0xFFFF ? static_cast<char16_t>(l) : u;
}
char16_t Fold(char16_t u) {
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 32) : u;
  return Lower(u);
}
size_t Length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
bool SameAt(const char16_t* a, const char16_t* b, size_t n, bool ignoreCase) {
  for (size_t i = 0; i < n; ++i) {
    if (ignoreCase ? Fold(a[i]) != Fold(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}
}  // namespace

int CompareNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = Fold(*a), y = Fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

int Compare(const char16_t* a, const char16_t* b) {
  // As lstrcmpW orders common text: letters first without regard to case, then lower
  // case before upper case.
  if (int r = CompareNoCase(a, b)) return r;
  for (;; ++a, ++b) {
    if (*a != *b) {
      bool lowerA = Fold(*a) == *a, lowerB = Fold(*b) == *b;
      if (lowerA != lowerB) return lowerA ? -1 : 1;
      return *a < *b ? -1 : 1;
    }
    if (!*a) return 0;
  }
}

void UpperInPlace(char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) units[i] = Upper(units[i]);
}

void LowerInPlace(char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) units[i] = Lower(units[i]);
}

const char16_t* FindWide(const char16_t* text, const char16_t* sought, bool ignoreCase) {
  if (!text || !sought || !*sought) return nullptr;
  size_t n = Length(sought);
  for (; *text; ++text) {
    if (SameAt(text, sought, n, ignoreCase)) return text;
  }
  return nullptr;
}

const char16_t* FindLastWide(const char16_t* text, const char16_t* end, const char16_t* sought, bool ignoreCase) {
  if (!text || !sought || !*sought) return nullptr;
  size_t n = Length(sought);
  size_t total = Length(text);
  const char16_t* limit = end ? end : text + total;  // an occurrence begins before limit
  const char16_t* last = nullptr;
  for (const char16_t* p = text; p < limit && static_cast<size_t>(p - text) + n <= total; ++p) {
    if (SameAt(p, sought, n, ignoreCase)) last = p;
  }
  return last;
}

bool TrimWide(char16_t* text, const char16_t* set) {
  if (!text || !set) return false;
  auto inSet = [set](char16_t u) {
    for (const char16_t* s = set; *s; ++s) {
      if (*s == u) return true;
    }
    return false;
  };
  size_t n = Length(text);
  size_t b = 0;
  while (b < n && inSet(text[b])) ++b;
  size_t e = n;
  while (e > b && inSet(text[e - 1])) --e;
  if (b == 0 && e == n) return false;
  std::memmove(text, text + b, (e - b) * 2);
  for (size_t i = e - b; i < n; ++i) text[i] = 0;
  return true;
}

int LoadResourceString(unsigned, char16_t*, int) { return 0; }

bool WideToInt(const char16_t* text, bool allowHex, int& value) {
  value = 0;
  if (!text) return false;
  const char16_t* p = text;
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
  bool negative = false;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  unsigned base = 10;
  if (allowHex && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
    base = 16;
    p += 2;
  }
  auto digit = [base](char16_t u) -> int {
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
  };
  if (digit(*p) < 0) return false;
  unsigned v = 0;
  for (; digit(*p) >= 0; ++p) v = v * base + static_cast<unsigned>(digit(*p));
  value = static_cast<int>(negative ? 0u - v : v);
  return true;
}

void* MapLargeBlock(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > SIZE_MAX - kLargePage) return nullptr;
  // Over-map by one large page and trim, so that the block starts on a large-page boundary.
  void* p = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* raw = static_cast<char*>(p);
  char* start = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + kLargePage - 1) & ~(kLargePage - 1));
  if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
  if (std::size_t tail = kLargePage - static_cast<std::size_t>(start - raw)) munmap(start + bytes, tail);
#ifdef MADV_HUGEPAGE
  madvise(start, bytes, MADV_HUGEPAGE);
#endif
  return start;
}

void UnmapLargeBlock(void* block, std::size_t bytes) noexcept {
  if (block) munmap(block, bytes);
}

void PrefaultBlock(void* block, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (!block || !bytes) return;
  // madvise takes whole pages: from the page the part starts in.
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = at & ~(page - 1);
  madvise(reinterpret_cast<void*>(start), bytes + (at - start), MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace quelvo::textplatform
