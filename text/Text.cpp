#include "text/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "text/Encoding.h"
#include "text/TextPlatform.h"

namespace quelvo {
namespace {

constexpr size_t kNone = TextView::npos;

inline unsigned char At(TextView t, size_t i) { return static_cast<unsigned char>(t[i]); }
inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Bytes of the character starting at i: a lead byte takes the next byte with it, except
// when it is the text's last byte.
inline size_t CharSize(TextView t, size_t i) { return (At(t, i) >= 0x80 && i + 1 < t.size()) ? 2 : 1; }

// The first character boundary at or after pos, for a text scanned from the boundary
// anchor (anchor <= pos). Right after a byte below 0x80 there is always a boundary (it is
// either a one-byte character or the trail of a pair), so only the run of high bytes in
// front of pos decides: an even run ends on a boundary.
size_t AlignUp(TextView t, size_t anchor, size_t pos) {
  if (pos >= t.size()) return t.size();
  size_t i = pos;
  while (i > anchor && At(t, i - 1) >= 0x80) --i;
  return ((pos - i) % 2 == 0) ? pos : pos + 1;
}

// Finds the sought text at character boundaries, left to right. anchor is a position
// the scan treats as a boundary; it only moves forward, so a whole pass stays linear.
struct Finder {
  TextView text;
  TextView sought;
  bool ignoreCase;
  size_t anchor = 0;

  // Folded search: the sought text is folded once and the text is read by a
  // Knuth-Morris-Pratt scan over folded bytes, which never steps back, so a search costs
  // time in proportion to the text and the sought text, never their product.
  // scanPos is the next text byte to read, state the number of sought bytes matched
  // right before it.
  std::string folded{};
  std::vector<size_t> border{};  // border[k]: longest proper border of folded[0, k)
  size_t scanPos = 0, state = 0;

  void PrepareFolded() {
    const size_t m = sought.size();
    folded.resize(m);
    for (size_t k = 0; k < m; ++k) folded[k] = static_cast<char>(Fold(At(sought, k)));
    border.assign(m + 1, 0);
    for (size_t k = 1, b = 0; k < m; ++k) {
      while (b > 0 && folded[k] != folded[b]) b = border[b];
      if (folded[k] == folded[b]) ++b;
      border[k + 1] = b;
    }
  }

  // Next positions of the first sought byte in either case, kept between calls (from
  // only grows), so the skipping between partial matches stays one memchr pass per case.
  size_t nextLower = 0, nextUpper = 0;
  bool lowerDone = false, upperDone = false;

  size_t NextByte(unsigned char c, size_t from, size_t& next, bool& done) const {
    if (done) return kNone;
    if (next < from || next == 0) {
      const void* hit = std::memchr(text.data() + from, c, text.size() - from);
      if (!hit) {
        done = true;
        return kNone;
      }
      next = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    }
    return next;
  }

  // The first folded occurrence that begins at or after from, boundaries aside.
  size_t FoldedCandidate(size_t from) {
    if (folded.size() != sought.size() || border.empty()) PrepareFolded();
    const size_t m = folded.size();
    if (from >= scanPos) {
      scanPos = from;
      state = 0;
    } else {
      // Resuming after a reported occurrence: keep only partial matches that begin at
      // or after from.
      while (state > scanPos - from) state = border[state];
    }
    const unsigned char lower = static_cast<unsigned char>(folded[0]);
    const unsigned char upper = (lower >= 'a' && lower <= 'z') ? static_cast<unsigned char>(lower - 32) : lower;
    const size_t n = text.size();
    while (scanPos < n) {
      if (state == 0) {
        size_t a = NextByte(lower, scanPos, nextLower, lowerDone);
        size_t b = upper == lower ? kNone : NextByte(upper, scanPos, nextUpper, upperDone);
        size_t p = a < b ? a : b;
        if (p == kNone) {
          scanPos = n;
          return kNone;
        }
        scanPos = p;
      }
      const char c = static_cast<char>(Fold(At(text, scanPos)));
      while (state > 0 && folded[state] != c) state = border[state];
      if (folded[state] == c) ++state;
      ++scanPos;
      if (state == m) {
        state = border[m];
        return scanPos - m;
      }
    }
    return kNone;
  }

  size_t Candidate(size_t from) {
    if (ignoreCase) return FoldedCandidate(from);
    if (sought.size() == 1) {
      const void* hit = std::memchr(text.data() + from, sought[0], text.size() - from);
      return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
    }
    return text.find(sought, from);
  }

  // The first match at a boundary at or after from (from itself is a boundary).
  size_t Next(size_t from) {
    while (from < text.size()) {
      size_t c = Candidate(from);
      if (c == kNone) return kNone;
      size_t p = AlignUp(text, anchor, c);
      if (p == c) {
        anchor = c;
        return c;
      }
      anchor = c + 1;  // c is the trail of a pair, so c + 1 is a boundary
      from = c + 1;
    }
    return kNone;
  }
};

// Where a scan from the 1-based start begins: characters are skipped from the text's
// beginning until start - 1 bytes are passed.
size_t StartOffset(TextView text, std::optional<int> start) {
  if (!start || *start <= 1) return 0;
  size_t s = static_cast<size_t>(*start) - 1;
  if (s >= text.size()) return text.size();
  return AlignUp(text, 0, s);
}

bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The half-width step of the number conversions.
Text HalfWidth(TextView text) {
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return Text(text);
  Text t = TextReplace(text, "\xA3\xAF", TextView("/"));   // ／
  t = TextReplace(t, "\xA3\xDC", TextView("\\"));          // ＼
  std::u16string wide = AnsiToWide(t, kCodePageGbk);
  return WideToAnsi(textplatform::MapWidth(wide, false), kCodePageGbk);
}

template <class Int>
Int ReadInteger(TextView raw) {
  Text t = HalfWidth(raw);
  size_t i = 0;
  while (i < t.size() && IsCSpace(static_cast<unsigned char>(t[i]))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  using U = std::make_unsigned_t<Int>;
  const U limit = negative ? static_cast<U>(std::numeric_limits<Int>::max()) + 1u
                           : static_cast<U>(std::numeric_limits<Int>::max());
  U value = 0;
  bool saturated = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    U d = static_cast<U>(t[i] - '0');
    if (saturated || value > (limit - d) / 10) {
      saturated = true;  // out of range: the nearest limit, as the C library answers
      continue;
    }
    value = value * 10 + d;
  }
  if (saturated) value = limit;
  if (negative) return value == 0 ? Int(0) : static_cast<Int>(-static_cast<Int>(value - 1) - 1);
  return static_cast<Int>(value);
}

Text FormatFixed(double value) {
  char small[64];
  int n = std::snprintf(small, sizeof small, "%.6f", value);
  Text s;
  if (n < 0) return s;
  if (static_cast<size_t>(n) < sizeof small) {
    s.assign(small, static_cast<size_t>(n));
  } else {
    s.resize(static_cast<size_t>(n) + 1);
    std::snprintf(s.data(), s.size(), "%.6f", value);
    s.resize(static_cast<size_t>(n));
  }
  size_t dot = s.find('.');
  if (dot != Text::npos) {
    size_t end = s.size();
    while (end > dot + 1 && s[end - 1] == '0') --end;
    if (end == dot + 1) end = dot;
    s.resize(end);
  }
  return s;
}

}  // namespace

int TextLength(TextView text) { return static_cast<int>(text.size()); }

bool TextEquals(TextView a, TextView b) { return a == b; }

int TextOrder(TextView a, TextView b) {
  int r = a.compare(b);  // char_traits<char>::compare is memcmp: unsigned bytes
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int TextCompare(TextView a, TextView b, bool caseSensitive) {
  if (caseSensitive) return TextOrder(a, b);
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(At(a, i)), y = Fold(At(b, i));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text TextConcat(std::initializer_list<TextView> parts) {
  size_t total = 0;
  for (TextView p : parts) total += p.size();
  Text out;
  out.reserve(total);
  for (TextView p : parts) out.append(p);
  return out;
}

int TextFind(TextView text, TextView sought, std::optional<int> start, bool ignoreCase) {
  if (text.empty() || sought.empty()) return -1;
  size_t from = StartOffset(text, start);
  if (from >= text.size()) return -1;
  Finder f{text, sought, ignoreCase};
  size_t p = f.Next(from);
  return p == kNone ? -1 : static_cast<int>(p + 1);
}

Text TextReplace(TextView text, TextView sought, std::optional<TextView> replacement, std::optional<int> start,
                 std::optional<int> maxCount, bool caseSensitive) {
  if (text.empty()) return Text();
  if (sought.empty() || (maxCount && *maxCount <= 0)) return Text(text);
  size_t from = StartOffset(text, start);
  TextView with = replacement.value_or(TextView());
  Text out;
  out.reserve(text.size());
  Finder f{text, sought, !caseSensitive};
  f.anchor = from;
  size_t copied = 0;
  int done = 0;
  while (from < text.size()) {
    size_t p = f.Next(from);
    if (p == kNone) break;
    out.append(text.substr(copied, p - copied));
    out.append(with);
    copied = from = f.anchor = p + sought.size();
    if (maxCount && ++done >= *maxCount) break;
  }
  out.append(text.substr(copied));
  return out;
}

Text TextBetween(TextView text, TextView left, TextView right, const BetweenOptions& options) {
  int at = TextFind(text, left, options.start, false);
  if (at < 0) return Text();
  int p = at + static_cast<int>(left.size());  // 1-based position right after the marker
  if (options.outPosAfterLeft) *options.outPosAfterLeft = p;
  int r = TextFind(text, right, p, false);
  if (r < p) return Text();
  int n = r - p;
  if (options.outLength) *options.outLength = n;
  if (options.refuseLonger && n > options.maxLength.value_or(0)) return Text();
  if (options.maxLength && n > *options.maxLength) n = *options.maxLength < 0 ? 0 : *options.maxLength;
  if (n <= 0) return Text();
  return Text(text.substr(static_cast<size_t>(p) - 1, static_cast<size_t>(n)));
}

Text TextLeft(TextView text, int count) {
  if (count <= 0) return Text();
  return Text(text.substr(0, static_cast<size_t>(count)));
}

Text TextRight(TextView text, int count) {
  if (count <= 0) return Text();
  size_t n = static_cast<size_t>(count) < text.size() ? static_cast<size_t>(count) : text.size();
  return Text(text.substr(text.size() - n));
}

Text TextMid(TextView text, int start, int count) {
  if (start <= 0 || count <= 0 || static_cast<size_t>(start) > text.size()) return Text();
  return Text(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count)));
}

std::vector<Text> TextSplit(TextView text, std::optional<TextView> separator, std::optional<int> maxCount) {
  std::vector<Text> out;
  if (text.empty() || (maxCount && *maxCount <= 0)) return out;
  TextView sep = separator.value_or(TextView(","));
  if (sep.empty()) {
    out.emplace_back(text);
    return out;
  }
  const size_t limit = maxCount ? static_cast<size_t>(*maxCount) : SIZE_MAX;
  if (sep.size() == 1) {
    // One counting pass sizes the list at once instead of growing it step by step.
    size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), sep[0])) + 1;
    out.reserve(n < limit ? n : limit);
  }
  Finder f{text, sep, false};
  size_t from = 0;
  while (out.size() < limit && from < text.size()) {
    size_t p = f.Next(from);
    if (p == kNone) break;
    out.emplace_back(text.substr(from, p - from));
    from = f.anchor = p + sep.size();
  }
  if (out.size() < limit && from < text.size()) out.emplace_back(text.substr(from));
  return out;
}

Text TextTrim(TextView text) {
  const size_t n = text.size();
  auto spaceAt = [&](size_t i, size_t size) {
    return (size == 1 && At(text, i) == ' ') || (size == 2 && At(text, i) == 0xA1 && At(text, i + 1) == 0xA1);
  };
  size_t i = 0;
  while (i < n && spaceAt(i, CharSize(text, i))) i += CharSize(text, i);
  size_t begin = i, end = i;
  while (i < n) {
    size_t size = CharSize(text, i);
    bool space = spaceAt(i, size);
    i += size;
    if (!space) end = i;
  }
  return Text(text.substr(begin, end - begin));
}

Text TextStripSpaces(TextView text) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t size = CharSize(text, i);
    bool space = (size == 1 && At(text, i) == ' ') ||
                 (size == 2 && At(text, i) == 0xA1 && At(text, i + 1) == 0xA1);
    if (!space) out.append(text.substr(i, size));
    i += size;
  }
  return out;
}

Text TextSpaces(int count) { return count <= 0 ? Text() : Text(static_cast<size_t>(count), ' '); }

Bytes BytesConcat(std::initializer_list<const Bytes*> parts) {
  size_t total = 0;
  for (const Bytes* p : parts) {
    if (p) total += p->size();
  }
  Bytes out;
  out.reserve(total);
  for (const Bytes* p : parts) {
    if (p) out.insert(out.end(), p->begin(), p->end());
  }
  return out;
}

int BytesLength(const Bytes* bytes) { return bytes ? static_cast<int>(bytes->size()) : 0; }

Bytes BytesLeft(const Bytes& bytes, int count) {
  if (count <= 0) return Bytes();
  size_t n = static_cast<size_t>(count) < bytes.size() ? static_cast<size_t>(count) : bytes.size();
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes BytesNew(int count) { return count <= 0 ? Bytes() : Bytes(static_cast<size_t>(count), 0); }

Bytes BytesFromMemory(const void* address, int count) {
  if (count <= 0 || !address) return Bytes();
  const auto* p = static_cast<const std::uint8_t*>(address);
  return Bytes(p, p + count);
}

Bytes TextToBytes(TextView text) { return Bytes(text.begin(), text.end()); }

Text BytesToText(const Bytes& bytes) {
  const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  size_t n = zero ? static_cast<size_t>(static_cast<const std::uint8_t*>(zero) - bytes.data()) : bytes.size();
  return Text(reinterpret_cast<const char*>(bytes.data()), n);
}

int TextToInt(TextView text) { return ReadInteger<int>(text); }

std::int64_t TextToInt64(TextView text) { return ReadInteger<std::int64_t>(text); }

double TextToDouble(TextView text) {
  Text t = HalfWidth(text);  // a Text is zero-terminated, so strtod stops inside it
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  return end == t.c_str() ? 0.0 : v;
}

Text ValueToText(int value) { return std::to_string(value); }
Text ValueToText(std::int64_t value) { return std::to_string(value); }
Text ValueToText(float value) { return FormatFixed(static_cast<double>(value)); }
Text ValueToText(double value) { return FormatFixed(value); }
Text ValueToText(bool value) { return value ? Text("\xD5\xE6") : Text("\xBC\xD9"); }  // 真 / 假
Text ValueToText(const Bytes& value) { return BytesToText(value); }

}  // namespace quelvo
