#include "json/JsonWriter.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/UnitScan.h"

namespace quelvo::json {

namespace {

// The second character of the escape pair of each unit below 0x80, or 0.
constexpr std::array<char16_t, 128> kEscapes = [] {
  std::array<char16_t, 128> t{};
  t['\\'] = u'\\';
  t['/'] = u'/';
  t['"'] = u'"';
  t[8] = u'b';
  t[9] = u't';
  t[10] = u'n';
  t[13] = u'r';
  t[12] = u'f';
  return t;
}();

inline char16_t EscapeOf(char16_t c) { return c < 128 ? kEscapes[c] : u'\0'; }

// Four UTF-16 units in one 64-bit word: non-zero when any of them may need an escape (below
// 0x0E, a double quote, "/" or a backslash). It may answer yes for a unit that needs none
// (0x00-0x07, 0x0B), never no for one that does, so a zero word is copied as it stands.
inline std::uint64_t MayEscape(std::uint64_t x) {
  return ((x - kUnitLanes * 0x0E) & ~x & kUnitHighs) | ZeroUnits(x ^ (kUnitLanes * u'"')) |
         ZeroUnits(x ^ (kUnitLanes * u'/')) | ZeroUnits(x ^ (kUnitLanes * u'\\'));
}

// From i on, skips the blocks of units of s[0, n) that need no escape: answers where the
// first block that may need one begins, or a place less than four units before n. Eight
// units a step where the target has SSE2 (an unsigned saturating subtraction tells the
// units below 0x0E), then four a word.
#ifdef __SSE2__
// The lanes of eight units that may need an escape (below 0x0E, a double quote, "/" or a
// backslash; an unsigned saturating subtraction tells the units below 0x0E).
inline __m128i EscapeLanes(__m128i x) {
  const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_set1_epi16(0x0D)), _mm_setzero_si128());
  return _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi16(x, _mm_set1_epi16(u'"'))),
                      _mm_or_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16(u'/')), _mm_cmpeq_epi16(x, _mm_set1_epi16(u'\\'))));
}
#endif

inline std::size_t SkipPlain(const char16_t* s, std::size_t i, std::size_t n) {
#ifdef __SSE2__
  for (; i + 8 <= n; i += 8)
    if (_mm_movemask_epi8(EscapeLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))))) break;
#endif
  for (; i + 4 <= n; i += 4)
    if (MayEscape(LoadUnits4(s + i))) break;
  return i;
}

// The same for the GBK writer: skips the blocks whose units are all ASCII other than zero
// and, when escape is set, need no escape.
inline std::size_t SkipPlainAscii(const char16_t* s, std::size_t i, std::size_t n, bool escape) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), high = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const int ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, high), zero));
    const __m128i bad = escape ? EscapeLanes(x) : _mm_cmpeq_epi16(x, zero);  // a zero is below 0x0E
    if (ascii != 0xFFFF || _mm_movemask_epi8(bad)) break;
  }
#endif
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t x = LoadUnits4(s + i);
    if ((x & (kUnitLanes * 0xFF80)) || ZeroUnits(x) || (escape && MayEscape(x))) break;
  }
  return i;
}

// Stores n ASCII units as n bytes.
inline void NarrowAscii(char* out, const char16_t* s, std::size_t n) {
  std::size_t k = 0;
#ifdef __SSE2__
  for (; k + 8 <= n; k += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(x, x));
  }
#endif
  for (; k < n; ++k) out[k] = static_cast<char>(s[k]);
}

// Text of a number that has no literal, so that the output stays JSON.
std::size_t NumberWithoutLiteral(const JsonNode* n, std::u16string& out) {
  char buf[32];
  const char* p = buf;
  std::size_t len;
  Text t;
  if (n->kind == kJsonInteger) {
    len = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n->value.i).ptr - buf);
  } else {
    t = ValueToText(n->value.d);
    p = t.data();
    len = t.size();
  }
  out.append(p, p + len);
  return len;
}

// Whole numbers whose literal is derived from the value are written in plain decimal
// straight from the value: Measure counts the digits, Emit writes them.
inline bool IsDerivedInteger(const JsonNode* n) {
  return n->kind == kJsonInteger && n->literal == kLiteralDerived;
}
inline std::size_t DecimalUnits(std::int64_t v) {
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::size_t len = v < 0 ? 2 : 1;
  for (std::uint64_t bound = 10; m >= bound; bound *= 10) {
    ++len;
    if (bound > UINT64_MAX / 10) break;  // 20 digits
  }
  return len;
}
inline char16_t* WriteDecimal(char16_t* p, std::int64_t v, std::size_t len) {
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char16_t* q = p + len;
  do {
    *--q = static_cast<char16_t>(u'0' + m % 10);
    m /= 10;
  } while (m);
  if (v < 0) *--q = u'-';
  return p + len;
}

// The output is produced in two walks over the same tree with the same layout code: the
// first (Measure) counts the units and keeps the literal texts of the scalars, the second
// (Emit) stores every unit through a raw pointer into a string sized once. A string grown as
// it goes is copied at each growth, zero-fills every new part and touches about twice as many
// fresh pages as the text needs, and each append checks the room again.
class Measure {
 public:
  explicit Measure(std::u16string& literals) : literals_(literals) {}
  void Put(char16_t) { ++units_; }
  void Put(const char16_t*, std::size_t n) { units_ += n; }
  void Tabs(int depth) {
    if (depth > 0) units_ += static_cast<std::size_t>(depth);
  }
  void Str(const char16_t* s, std::size_t n, bool escape) {
    units_ += n;
    if (!escape) return;
    std::size_t i = 0;
    while ((i = SkipPlain(s, i, n)) + 4 <= n)
      for (const std::size_t end = i + 4; i < end; ++i) units_ += EscapeOf(s[i]) != 0;
    for (; i < n; ++i) units_ += EscapeOf(s[i]) != 0;
  }
  // Numbers and raw literals: any other literal derived from the value is formatted once and
  // kept, with its length in front (two units), for Emit to copy.
  void Literal(const JsonNode* n) {
    if (n->literal == kLiteralStored) {  // Emit copies it from the node
      units_ += n->length;
      return;
    }
    if (IsDerivedInteger(n)) {
      units_ += DecimalUnits(n->value.i);
      return;
    }
    std::size_t at = literals_.size();
    literals_.append(2, u'\0');
    std::size_t len = 0;
    if (AppendLiteral(n, literals_)) len = literals_.size() - at - 2;
    else if (n->kind == kJsonDouble || n->kind == kJsonInteger) len = NumberWithoutLiteral(n, literals_);
    literals_[at] = static_cast<char16_t>(len & 0xFFFF);
    literals_[at + 1] = static_cast<char16_t>(len >> 16);
    units_ += len;
  }
  std::size_t Units() const { return units_; }

 private:
  std::u16string& literals_;
  std::size_t units_ = 0;
};

class Emit {
 public:
  Emit(char16_t* out, const std::u16string& literals) : p_(out), lit_(literals.data()) {}
  void Put(char16_t c) { *p_++ = c; }
  void Put(const char16_t* s, std::size_t n) {
    if (n == 0) return;  // an empty string may have no text at all
    std::memcpy(p_, s, n * sizeof(char16_t));
    p_ += n;
  }
  void Tabs(int depth) {
    for (int k = 0; k < depth; ++k) *p_++ = u'\t';
  }
  void Str(const char16_t* s, std::size_t n, bool escape) {
    if (!escape) {
      Put(s, n);
      return;
    }
    // Runs of blocks that need no escape are copied whole; a block that may need one goes
    // unit by unit.
    std::size_t i = 0;
    for (;;) {
      const std::size_t plain = SkipPlain(s, i, n);
      CopyUnits(p_, s + i, plain - i);
      p_ += plain - i;
      i = plain;
      if (i + 4 > n) break;
      for (const std::size_t end = i + 4; i < end; ++i) Unit(s[i]);
    }
    for (; i < n; ++i) Unit(s[i]);
  }
  void Literal(const JsonNode* n) {
    if (n->literal == kLiteralStored) {
      const char* s = StoredLiteral(n);
      for (std::uint32_t k = 0; k < n->length; ++k) p_[k] = static_cast<unsigned char>(s[k]);
      p_ += n->length;
      return;
    }
    if (IsDerivedInteger(n)) {
      p_ = WriteDecimal(p_, n->value.i, DecimalUnits(n->value.i));
      return;
    }
    std::size_t len = static_cast<std::size_t>(lit_[0]) | static_cast<std::size_t>(lit_[1]) << 16;
    std::memcpy(p_, lit_ + 2, len * sizeof(char16_t));
    p_ += len;
    lit_ += 2 + len;
  }
  char16_t* End() const { return p_; }

 private:
  void Unit(char16_t c) {
    char16_t e = EscapeOf(c);
    if (e) {
      p_[0] = u'\\';
      p_[1] = e;
      p_ += 2;
    } else {
      *p_++ = c;
    }
  }
  char16_t* p_;
  const char16_t* lit_;
};

// The GBK form of Measure: counts bytes, and finds out whether every unit has a plain pair.
class MeasureGbk {
 public:
  MeasureGbk(std::u16string& literals, const std::uint16_t* (*pairTable)())
      : literals_(literals), units_(literals), pairTable_(pairTable) {}
  void Put(char16_t c) { units_.Put(c); }
  void Put(const char16_t* s, std::size_t n) { units_.Put(s, n); }
  void Tabs(int depth) { units_.Tabs(depth); }
  void Str(const char16_t* s, std::size_t n, bool escape) {
    units_.Str(s, n, escape);
    std::size_t i = 0;
    while ((i = SkipPlainAscii(s, i, n, false)) + 4 <= n)
      for (const std::size_t end = i + 4; i < end; ++i) Count(s[i]);
    for (; i < n; ++i) Count(s[i]);
  }
  void Literal(const JsonNode* n) {
    const std::size_t at = literals_.size();
    units_.Literal(n);
    // Literals are ASCII; one that is not leaves the text to the text layer.
    if (n->literal == kLiteralStored) {
      const char* t = StoredLiteral(n);
      for (std::uint32_t k = 0; k < n->length; ++k) plain_ = plain_ && t[k] > 0;
    }
    for (std::size_t k = at + 2; k < literals_.size(); ++k) plain_ = plain_ && literals_[k] != 0 && literals_[k] < 0x80;
  }
  bool Plain() const { return plain_; }
  std::size_t Units() const { return units_.Units(); }
  std::size_t Bytes() const { return units_.Units() + pairUnits_; }

 private:
  void Count(char16_t c) {
    if (c >= 0x80) {
      if (!pairs_) pairs_ = pairTable_();
      plain_ = plain_ && pairs_ && pairs_[c] != 0;
      ++pairUnits_;
    } else if (c == 0) {
      plain_ = false;
    }
  }
  const std::u16string& literals_;
  Measure units_;
  const std::uint16_t* (*pairTable_)();
  const std::uint16_t* pairs_ = nullptr;
  std::size_t pairUnits_ = 0;
  bool plain_ = true;
};

// The GBK form of Emit: every unit MeasureGbk found plain, as its byte or its pair.
class EmitGbk {
 public:
  EmitGbk(char* out, const std::u16string& literals, const std::uint16_t* pairs)
      : p_(out), lit_(literals.data()), pairs_(pairs) {}
  void Put(char16_t c) { *p_++ = static_cast<char>(c); }
  void Put(const char16_t* s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) p_[k] = static_cast<char>(s[k]);
    p_ += n;
  }
  void Tabs(int depth) {
    for (int k = 0; k < depth; ++k) *p_++ = '\t';
  }
  void Str(const char16_t* s, std::size_t n, bool escape) {
    // Runs of ASCII blocks that need no escape are stored as bytes whole; any other block
    // goes unit by unit.
    std::size_t i = 0;
    for (;;) {
      const std::size_t plain = SkipPlainAscii(s, i, n, escape);
      NarrowAscii(p_, s + i, plain - i);
      p_ += plain - i;
      i = plain;
      if (i + 4 > n) break;
      for (const std::size_t end = i + 4; i < end; ++i) Unit(s[i], escape);
    }
    for (; i < n; ++i) Unit(s[i], escape);
  }
  void Literal(const JsonNode* n) {
    if (n->literal == kLiteralStored) {
      std::memcpy(p_, StoredLiteral(n), n->length);
      p_ += n->length;
      return;
    }
    if (IsDerivedInteger(n)) {
      char16_t digits[24];
      const std::size_t len = DecimalUnits(n->value.i);
      WriteDecimal(digits, n->value.i, len);
      Put(digits, len);
      return;
    }
    std::size_t len = static_cast<std::size_t>(lit_[0]) | static_cast<std::size_t>(lit_[1]) << 16;
    Put(lit_ + 2, len);
    lit_ += 2 + len;
  }
  char* End() const { return p_; }

 private:
  void Unit(char16_t c, bool escape) {
    if (c >= 0x80) {
      const std::uint16_t pair = pairs_[c];
      p_[0] = static_cast<char>(pair >> 8);
      p_[1] = static_cast<char>(pair & 0xFF);
      p_ += 2;
      return;
    }
    char16_t e = escape ? EscapeOf(c) : u'\0';
    if (e) {
      p_[0] = '\\';
      p_[1] = static_cast<char>(e);
      p_ += 2;
    } else {
      *p_++ = static_cast<char>(c);
    }
  }
  char* p_;
  const char16_t* lit_;
  const std::uint16_t* pairs_;
};

struct Frame {
  const JsonNode* node;
  std::uint32_t index;
};

// Writes the tree without recursion (deep documents would overflow the stack).
template <typename Sink>
void Walk(const JsonNode* top, bool pretty, bool escape, std::vector<Frame>& stack, Sink& out) {
  stack.clear();
  int depth = 0;
  const JsonNode* next = top;
  for (;;) {
    if (next) {
      const JsonNode* n = next;
      next = nullptr;
      switch (n->kind) {
        case kJsonArray:
          out.Put(u'[');
          ++depth;
          stack.push_back({n, 0});
          break;
        case kJsonObject:
          out.Put(u'{');
          if (pretty) out.Put(u"\r\n", 2);
          ++depth;
          stack.push_back({n, 0});
          break;
        case kJsonNull: out.Put(u"null", 4); break;
        case kJsonLogical:
          if (n->value.b) out.Put(u"true", 4);
          else out.Put(u"false", 5);
          break;
        case kJsonString:
          out.Put(u'"');
          out.Str(StringUnits(n), n->length, escape);
          out.Put(u'"');
          break;
        default: out.Literal(n); break;
      }
    }
    if (stack.empty()) break;
    Frame& f = stack.back();
    const JsonNode* c = f.node;
    if (f.index < c->length) {
      const JsonNode* child = ChildAt(c, f.index);
      if (c->kind == kJsonObject) {
        if (f.index > 0) {
          out.Put(u',');
          if (pretty) out.Put(u"\r\n", 2);
        }
        if (pretty) out.Tabs(depth);
        out.Put(u'"');
        const KeyBlock* key = KeyOf(child);
        if (key) out.Str(key->Chars(), key->length, escape);
        out.Put(u"\":", 2);
      } else if (f.index > 0) {
        out.Put(u',');
      }
      ++f.index;
      next = child;
      continue;
    }
    stack.pop_back();
    --depth;
    if (c->kind == kJsonArray) {
      out.Put(u']');
    } else {
      if (pretty && c->length) out.Put(u"\r\n", 2);
      if (pretty) out.Tabs(depth);
      out.Put(u'}');
    }
  }
}

}  // namespace

WideString WriteJson(const JsonNode* node, bool pretty, bool escape, int /*bufferBytes*/) {
  if (!node) return {};
  std::vector<Frame> stack;
  std::u16string literals;
  Measure measure(literals);
  Walk(node, pretty, escape, stack, measure);
  WideString out;
  out.resize(measure.Units());
  Emit emit(out.data(), literals);
  Walk(node, pretty, escape, stack, emit);
  // Both walks lay out the same tree, so the count is exact; never answer past what was written.
  out.resize(static_cast<std::size_t>(emit.End() - out.data()));
  return out;
}

bool WriteJsonGbk(const JsonNode* node, bool pretty, bool escape, const std::uint16_t* (*pairTable)(),
                  std::size_t minUnits, Text& out) {
  if (!node) return false;
  std::vector<Frame> stack;
  std::u16string literals;
  MeasureGbk measure(literals, pairTable);
  Walk(node, pretty, escape, stack, measure);
  if (measure.Units() < minUnits || !measure.Plain()) return false;
  out.resize(measure.Bytes());
  EmitGbk emit(out.data(), literals, measure.Bytes() > measure.Units() ? pairTable() : nullptr);
  Walk(node, pretty, escape, stack, emit);
  out.resize(static_cast<std::size_t>(emit.End() - out.data()));
  return true;
}

}  // namespace quelvo::json
