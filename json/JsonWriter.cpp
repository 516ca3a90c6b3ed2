#include "json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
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

#ifdef __SSE2__
// The lanes of eight units that may need an escape (below 0x0E, a double quote, "/" or a
// backslash; an unsigned saturating subtraction tells the units below 0x0E).
inline __m128i EscapeLanes(__m128i x) {
  const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_set1_epi16(0x0D)), _mm_setzero_si128());
  return _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi16(x, _mm_set1_epi16(u'"'))),
                      _mm_or_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16(u'/')), _mm_cmpeq_epi16(x, _mm_set1_epi16(u'\\'))));
}
// The lanes of eight units that are not ASCII.
inline __m128i WideLanes(__m128i x) {
  const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
  return _mm_andnot_si128(ascii, _mm_set1_epi16(-1));
}
// The lanes of eight units that need an escape, exactly (EscapeLanes less 0x00-0x07 and 0x0B).
inline __m128i EscapedLanes(__m128i x) {
  const __m128i none = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_set1_epi16(7)), _mm_setzero_si128()),
                                    _mm_cmpeq_epi16(x, _mm_set1_epi16(11)));
  return _mm_andnot_si128(none, EscapeLanes(x));
}
inline unsigned LaneMask(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
inline __m128i EscapeWideLanes(__m128i x) { return EscapeLanes(x); }
inline __m128i NoLanes(__m128i) { return _mm_setzero_si128(); }
#else
inline int EscapeWideLanes(int) { return 0; }  // no vectors: CopyPlain takes words only
inline int NoLanes(int) { return 0; }
#endif
inline std::uint64_t NoUnits(std::uint64_t) { return 0; }

// Word tests and lane counts below take the first unit of a word in its low bits.
static_assert(std::endian::native == std::endian::little);

// How the writers store units that stand for themselves: UTF-16 as they are, GBK as bytes
// (then only ASCII units do). Store8 stores eight units of a vector, Store4 four of a word.
struct WideForm {
  using Unit = char16_t;
#ifdef __SSE2__
  static void Store8(Unit* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
#endif
  static void Store4(Unit* p, std::uint64_t x) { std::memcpy(p, &x, sizeof x); }
};
struct GbkForm {
  using Unit = char;
#ifdef __SSE2__
  static void Store8(Unit* p, __m128i x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(x, x)); }
#endif
  static void Store4(Unit* p, std::uint64_t x) {
    const auto bytes = static_cast<std::uint32_t>((x & 0xFF) | (x >> 8 & 0xFF00) | (x >> 16 & 0xFF0000) | (x >> 24 & 0xFF000000));
    std::memcpy(p, &bytes, sizeof bytes);
  }
};

// Copies the units of s[i, n) that stand for themselves to p, from i up to the first one that
// does not (stop8 and stop4 flag those of a vector and of a word; the lowest flag of a word
// must mark the first exactly) or to n; answers where it stopped, p moved as far. Eight units a
// step where the target has SSE2, then four a word; the last few units are taken with the
// block that ends at n, stored over the units before them, when those (from plainFrom on)
// were copied unchanged. A block is stored whole before it is tested, so the room must hold
// two units (or bytes) for each unit of s[i, n).
template <class Form, class Stop8, class Stop4>
inline std::size_t CopyPlain(const char16_t* s, std::size_t i, std::size_t n, std::size_t plainFrom,
                             typename Form::Unit*& p, [[maybe_unused]] Stop8 stop8, Stop4 stop4) {
  auto* q = p;
  std::size_t k = 0;
#ifdef __SSE2__
  for (; i + 8 <= n; i += 8, q += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    Form::Store8(q, x);
    if (const unsigned m = LaneMask(stop8(x))) {
      k = static_cast<std::size_t>(std::countr_zero(m)) / 2;
      p = q + k;
      return i + k;
    }
  }
  if (i < n && n >= 8 && n - 8 >= plainFrom) {
    const std::size_t back = 8 - (n - i);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 8));
    Form::Store8(q - back, x);
    const unsigned m = LaneMask(stop8(x)) >> (2 * back);
    k = m ? static_cast<std::size_t>(std::countr_zero(m)) / 2 : n - i;
    p = q + k;
    return i + k;
  }
#endif
  for (; i + 4 <= n; i += 4, q += 4) {
    const std::uint64_t x = LoadUnits4(s + i);
    Form::Store4(q, x);
    if (const std::uint64_t m = stop4(x)) {
      k = static_cast<std::size_t>(std::countr_zero(m)) / 16;
      p = q + k;
      return i + k;
    }
  }
  if (i < n && n >= 4 && n - 4 >= plainFrom) {
    const std::size_t back = 4 - (n - i);
    const std::uint64_t x = LoadUnits4(s + n - 4);
    Form::Store4(q - back, x);
    const std::uint64_t m = stop4(x) >> (16 * back);
    k = m ? static_cast<std::size_t>(std::countr_zero(m)) / 16 : n - i;
    p = q + k;
    return i + k;
  }
  p = q;
  return i;
}

// Text of a number that has no literal, so that the output stays JSON.
void NumberWithoutLiteral(const JsonNode* n, std::u16string& out) {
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
}

// Whole numbers whose literal is derived from the value are written in plain decimal
// straight from the value, two digits a step.
inline bool IsDerivedInteger(const JsonNode* n) {
  return n->kind == kJsonInteger && n->literal == kLiteralDerived;
}
inline std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}
constexpr std::array<std::uint64_t, 20> kPowersOf10 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (auto& e : t) {
    e = p;
    p *= 10;
  }
  return t;
}();
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int k = 0; k < 100; ++k) {
    t[2 * k] = static_cast<char>('0' + k / 10);
    t[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return t;
}();
// Digits of m (1 for 0): the bit length gives the count or one less.
inline std::size_t DecimalDigits(std::uint64_t m) {
  const std::size_t guess = static_cast<std::size_t>(std::bit_width(m | 1) * 1233) >> 12;
  return guess + ((m | 1) >= kPowersOf10[guess]);
}
inline std::size_t DecimalUnits(std::int64_t v) { return DecimalDigits(Magnitude(v)) + (v < 0); }
template <typename Ch>
inline Ch* WriteDecimal(Ch* p, std::int64_t v) {
  if (v < 0) *p++ = '-';
  std::uint64_t m = Magnitude(v);
  Ch* q = p + DecimalDigits(m);
  Ch* const end = q;
  while (m >= 100) {
    const std::size_t k = static_cast<std::size_t>(m % 100) * 2;
    m /= 100;
    q -= 2;
    q[0] = static_cast<Ch>(kDigitPairs[k]);
    q[1] = static_cast<Ch>(kDigitPairs[k + 1]);
  }
  if (m >= 10) {
    q[-2] = static_cast<Ch>(kDigitPairs[2 * m]);
    q[-1] = static_cast<Ch>(kDigitPairs[2 * m + 1]);
  } else {
    q[-1] = static_cast<Ch>('0' + m);
  }
  return end;
}

// Strings are written in pieces of at most this many units, each given its room on its own,
// so that the room asked for beyond the text stays small.
constexpr std::size_t kPiece = 4096;
inline std::size_t PieceRoom(std::size_t units) { return 2 * std::min(units, kPiece); }

// The most units (or bytes) writing the value can take, whatever it holds: a string unit
// takes at most two (an escape pair, or a GBK pair), for its first piece. Literals derived
// from a non-integer value are not known here: the writers ask for their room themselves.
inline std::size_t ValueRoom(const JsonNode* n) {
  switch (n->kind) {
    case kJsonString: return PieceRoom(n->length) + 2;
    case kJsonArray:
    case kJsonObject: return 3;
    case kJsonNull:
    case kJsonLogical: return 5;
    default: return n->literal == kLiteralStored ? n->length : 21;
  }
}

// The writers store every unit through a raw pointer into a string reserved once, checking
// its room once per value. The reserve comes from a walk that estimates the output: a
// container of more than kSampleAbove values is estimated from runs of kRun values out of
// every kRunEvery, scaled to its count; smaller ones are measured whole, so the estimate of
// a value whose containers are all small is exact. A full measuring walk read the whole
// tree and every string once more, which cost a quarter of the write. A reserve that proves
// short grows by half (copying what was written), so an unusual document costs a copy,
// never a wrong text.
constexpr std::uint32_t kSampleAbove = 256;
constexpr std::uint32_t kRun = 16;
constexpr std::uint32_t kRunEvery = 1024;

class Estimate {
 public:
  // gbk: non-ASCII units count twice (their pairs), as escapes do when escape is set.
  Estimate(const JsonNode* top, bool pretty, bool escape, bool gbk) : pretty_(pretty), escape_(escape), gbk_(gbk) {
    Run(top);
  }
  // The units the estimate gives (exact when no container was sampled).
  std::size_t Units() const { return static_cast<std::size_t>(units_); }
  // The units to reserve: the estimate, a margin where it was scaled up, and the most that
  // one value's room asks for beyond its text (a name's and a string's first pieces twice,
  // and a literal's few).
  std::size_t Reserve() const {
    std::size_t longest = 2 * longest_;
    double units = units_;
    if (sampled_) {
      // Scales compound: a large array in a value of a large array that was looked at is
      // taken for as many as the outer one holds. No value holds more values than there
      // are nodes, so an estimate of more is scaled down to that.
      const double nodes = static_cast<double>(LiveNodes());
      if (values_ > nodes && nodes > 0) units *= nodes / values_;
      units += units / 32;
      longest = std::max(longest, 4 * kPiece);
    }
    return static_cast<std::size_t>(units) + longest + 64;
  }

 private:
  struct Frame {
    const JsonNode* node;
    std::uint32_t index;
    bool runs;      // only runs of its values are looked at
    double weight;  // the values each one looked at stands for
  };

  void Run(const JsonNode* top) {
    std::vector<Frame> stack;
    Value(top, 1.0, 0, stack);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.runs && f.index % kRunEvery == kRun) f.index += kRunEvery - kRun;
      if (f.index >= f.node->length) {
        stack.pop_back();
        continue;
      }
      const JsonNode* child = ChildAt(f.node, f.index++);
      const double weight = f.weight;
      const std::size_t depth = stack.size();
      if (f.node->kind == kJsonObject) {
        const KeyBlock* key = KeyOf(child);
        units_ += weight * static_cast<double>(3 + (pretty_ ? depth : 0) + (key ? TextUnits(key->Chars(), key->length) : 0));
      }
      Value(child, weight, depth, stack);  // may move f
    }
  }
  // The value itself: its text, or the brackets, separators and line breaks of a container.
  void Value(const JsonNode* n, double weight, std::size_t depth, std::vector<Frame>& stack) {
    std::size_t units;
    switch (n->kind) {
      case kJsonString: units = 2 + TextUnits(StringUnits(n), n->length); break;
      case kJsonNull: units = 4; break;
      case kJsonLogical: units = n->value.b ? 4 : 5; break;
      case kJsonArray:
      case kJsonObject: {
        const std::uint32_t count = n->length;
        const bool object = n->kind == kJsonObject;
        units = 2 + (count ? count - 1 : 0) * (object && pretty_ ? 3 : 1);
        if (object && pretty_) units += 2 + (count ? 2 : 0) + depth;
        if (count) {
          const bool runs = count > kSampleAbove;
          double looked = count;
          if (runs) {
            looked = (count / kRunEvery) * kRun + std::min(count % kRunEvery, kRun);
            sampled_ = true;
          }
          stack.push_back({n, 0, runs, weight * (count / looked)});
        }
        break;
      }
      default:
        if (n->literal == kLiteralStored) units = n->length;
        else if (IsDerivedInteger(n)) units = DecimalUnits(n->value.i);
        else units = 24;  // formatted when written
        break;
    }
    units_ += weight * static_cast<double>(units);
    values_ += weight;
  }
  // Units of a string's text: one each, and one more for each that takes two.
  std::size_t TextUnits(const char16_t* s, std::size_t n) {
    longest_ = std::max(longest_, std::min(n, kPiece));
    if (!escape_ && !gbk_) return n;
    std::size_t extra = 0, i = 0;
#ifdef __SSE2__
    for (; i + 8 <= n; i += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i lanes = gbk_ ? WideLanes(x) : _mm_setzero_si128();
      if (escape_) lanes = _mm_or_si128(lanes, EscapedLanes(x));
      extra += static_cast<std::size_t>(std::popcount(LaneMask(lanes))) / 2;
    }
#endif
    for (; i < n; ++i) extra += (escape_ && EscapeOf(s[i])) || (gbk_ && s[i] >= 0x80);
    return n + extra;
  }

  const bool pretty_, escape_, gbk_;
  double units_ = 0;
  double values_ = 0;  // the values the estimate stands for
  std::size_t longest_ = 0;  // the longest first piece of a string seen
  bool sampled_ = false;
};

// The output string of a writer. It is reserved once and filled with zeros a block at a time
// just ahead of the writing, so that each block is written while it is in the cache and the
// reserve beyond the text is never touched. The pointers are taken again after every change
// of the string.
//
// An estimate scaled up from a few long values can be far more than the text needs, more
// than a 32-bit process can reserve at once: a reserve that fails leaves the string to grow,
// and one that proves more than twice the text (and large) is given back at the end.
template <typename Ch>
class Output {
 public:
  Output(std::basic_string<Ch>& out, std::size_t reserve) : out_(out) {
    out_.clear();
    try {
      out_.reserve(reserve);
    } catch (const std::exception&) {  // std::bad_alloc or std::length_error
    }
    p_ = end_ = out_.data();
  }
  // Room for n more units from the current place on.
  void Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) Extend(n);
  }
  void Finish() {
    const std::size_t size = static_cast<std::size_t>(p_ - out_.data());
    out_.resize(size);
    if (out_.capacity() - size > std::max(size, kGiveBackAbove)) out_.shrink_to_fit();
  }
  // Member names found to stand for themselves (no escape, no pair), by their block: a
  // document repeats few names, and these are copied without a look at their units. Only
  // names of one piece are kept, so that the room of their value covers them.
  bool PlainName(const KeyBlock* k) const { return names_[Slot(k)] == k; }
  std::size_t Written() const { return static_cast<std::size_t>(p_ - out_.data()); }
  // After writing the name from the place from on.
  void Wrote(const KeyBlock* k, std::size_t from) {
    if (k->length <= kPiece && Written() - from == k->length) names_[Slot(k)] = k;
  }

 protected:
  // The literal of a scalar whose literal is derived from a value other than a whole number
  // (or that has none: a number then gets its value's text, so that the output stays JSON).
  const std::u16string& Formatted(const JsonNode* n) {
    scratch_.clear();
    if (!AppendLiteral(n, scratch_) && (n->kind == kJsonDouble || n->kind == kJsonInteger))
      NumberWithoutLiteral(n, scratch_);
    return scratch_;
  }
  // Writes a string piece by piece (piece(s, n) writes one), with room for each piece and,
  // after the last, for the after units that follow the string in the same value.
  template <typename Piece>
  void Pieces(const char16_t* s, std::size_t n, std::size_t after, Piece piece) {
    for (;;) {
      const std::size_t k = std::min(n, kPiece);
      if (!piece(s, k)) return;
      s += k;
      n -= k;
      if (n == 0) return;
      Room(PieceRoom(n) + after);
    }
  }
  Ch* p_;

 private:
  static constexpr std::size_t kBlock = 32768 / sizeof(Ch);
  static constexpr std::size_t kGiveBackAbove = 65536;
  static constexpr std::size_t kNames = 64;
  static std::size_t Slot(const KeyBlock* k) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(k) * 0x9E3779B97F4A7C15ull) >> 58) % kNames;
  }
  std::array<const KeyBlock*, kNames> names_{};
  void Extend(std::size_t n) {
    const std::size_t at = static_cast<std::size_t>(p_ - out_.data());
    const std::size_t capacity = out_.capacity();
    std::size_t size = at + n;
    if (size > capacity) {
      size += kBlock;
      try {
        out_.reserve(std::max(size, capacity + capacity / 2));
      } catch (const std::exception&) {
        out_.reserve(size);  // half as much again did not fit: as much as is needed
      }
    } else {
      size = std::max(size, std::min(capacity, out_.size() + kBlock));
    }
    out_.resize(size);
    p_ = out_.data() + at;
    end_ = out_.data() + size;
  }
  std::basic_string<Ch>& out_;
  Ch* end_;
  std::u16string scratch_;
};

// The UTF-16 writer.
class Emit : public Output<char16_t> {
 public:
  Emit(WideString& out, std::size_t reserve) : Output(out, reserve) {}
  bool Failed() const { return false; }
  void Put(char16_t c) { *p_++ = c; }
  void Put(const char16_t* s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) p_[k] = s[k];
    p_ += n;
  }
  void Tabs(int depth) {
    for (int k = 0; k < depth; ++k) *p_++ = u'\t';
  }
  // A text that stands for itself.
  void Copy(const char16_t* s, std::size_t n) {
    CopyUnits(p_, s, n);
    p_ += n;
  }
  void Str(const char16_t* s, std::size_t n, bool escape, std::size_t after) {
    Pieces(s, n, after, [this, escape](const char16_t* t, std::size_t k) {
      if (escape) Escaped(t, k);
      else Copy(t, k);
      return true;
    });
  }
  void Literal(const JsonNode* n) {
    if (n->literal == kLiteralStored) {
      const char* s = StoredLiteral(n);
      for (std::uint32_t k = 0; k < n->length; ++k) p_[k] = static_cast<unsigned char>(s[k]);
      p_ += n->length;
      return;
    }
    if (IsDerivedInteger(n)) {
      p_ = WriteDecimal(p_, n->value.i);
      return;
    }
    const std::u16string& text = Formatted(n);
    Room(text.size());
    Put(text.data(), text.size());
  }

 private:
  void Escaped(const char16_t* s, std::size_t n) {
    char16_t* p = p_;
    std::size_t i = 0, plainFrom = 0;  // s[plainFrom, i) stands unchanged just before p
    while ((i = CopyPlain<WideForm>(s, i, n, plainFrom, p, EscapeWideLanes, MayEscape)) < n) {
      const char16_t c = s[i++];
      if (const char16_t e = EscapeOf(c)) {
        p[0] = u'\\';
        p[1] = e;
        p += 2;
        plainFrom = i;
      } else {
        *p++ = c;  // a unit that only looked like one needing an escape
      }
    }
    p_ = p;
  }
};

// The GBK writer: ASCII units as bytes, others as their pairs. It fails at the first unit
// that is zero or has no pair, and at a literal that is not ASCII.
class EmitGbk : public Output<char> {
 public:
  EmitGbk(Text& out, std::size_t reserve, const std::uint16_t* (*pairTable)())
      : Output(out, reserve), pairTable_(pairTable) {}
  bool Failed() const { return failed_; }
  void Put(char16_t c) { *p_++ = static_cast<char>(c); }
  void Put(const char16_t* s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) p_[k] = static_cast<char>(s[k]);
    p_ += n;
  }
  void Tabs(int depth) {
    for (int k = 0; k < depth; ++k) *p_++ = '\t';
  }
  // A text of ASCII units that stands for itself.
  void Copy(const char16_t* s, std::size_t n) {
    std::size_t i = CopyPlain<GbkForm>(s, 0, n, 0, p_, NoLanes, NoUnits);
    for (; i < n; ++i) *p_++ = static_cast<char>(s[i]);
  }
  void Str(const char16_t* s, std::size_t n, bool escape, std::size_t after) {
    Pieces(s, n, after, [this, escape](const char16_t* t, std::size_t k) { return Piece(t, k, escape); });
  }
  void Literal(const JsonNode* n) {
    if (n->literal == kLiteralStored) {
      const char* s = StoredLiteral(n);
      for (std::uint32_t k = 0; k < n->length; ++k)
        if (s[k] == 0 || static_cast<unsigned char>(s[k]) >= 0x80) return (void)Fail();
      std::memcpy(p_, s, n->length);
      p_ += n->length;
      return;
    }
    if (IsDerivedInteger(n)) {
      p_ = WriteDecimal(p_, n->value.i);
      return;
    }
    const std::u16string& text = Formatted(n);
    for (char16_t c : text)
      if (c == 0 || c >= 0x80) return (void)Fail();
    Room(text.size());
    Put(text.data(), text.size());
  }

 private:
  // False when a unit is zero or has no pair.
  bool Piece(const char16_t* s, std::size_t n, bool escape) {
    char* p = p_;
    std::size_t i = 0, plainFrom = 0;  // s[plainFrom, i) stands as bytes just before p
    while ((i = escape ? CopyPlain<GbkForm>(s, i, n, plainFrom, p, StopEscaped8, StopEscaped4)
                       : CopyPlain<GbkForm>(s, i, n, plainFrom, p, StopPlain8, StopPlain4)) < n) {
      char16_t c = s[i++];
      if (c >= 0x80) {
        // A run of non-ASCII units, by the table.
        if (!pairs_ && !(pairs_ = pairTable_())) return Fail();
        for (;;) {
          const std::uint16_t pair = pairs_[c];
          if (!pair) return Fail();
          p[0] = static_cast<char>(pair >> 8);
          p[1] = static_cast<char>(pair & 0xFF);
          p += 2;
          if (i >= n || (c = s[i]) < 0x80) break;
          ++i;
        }
        plainFrom = i;
      } else if (const char16_t e = escape ? EscapeOf(c) : u'\0') {
        p[0] = '\\';
        p[1] = static_cast<char>(e);
        p += 2;
        plainFrom = i;
      } else if (c == 0) {
        return Fail();
      } else {
        *p++ = static_cast<char>(c);
      }
    }
    p_ = p;
    return true;
  }
  // The units that do not stand for themselves as bytes: non-ASCII ones, and those that need
  // an escape (escape on) or zeros (off).
#ifdef __SSE2__
  static __m128i StopEscaped8(__m128i x) { return _mm_or_si128(WideLanes(x), EscapeLanes(x)); }
  static __m128i StopPlain8(__m128i x) { return _mm_or_si128(WideLanes(x), _mm_cmpeq_epi16(x, _mm_setzero_si128())); }
#else
  static int StopEscaped8(int) { return 0; }
  static int StopPlain8(int) { return 0; }
#endif
  static std::uint64_t StopEscaped4(std::uint64_t x) { return (x & (kUnitLanes * 0xFF80)) | MayEscape(x); }
  static std::uint64_t StopPlain4(std::uint64_t x) { return (x & (kUnitLanes * 0xFF80)) | ZeroUnits(x); }
  bool Fail() {
    failed_ = true;
    return false;
  }
  const std::uint16_t* (*pairTable_)();
  const std::uint16_t* pairs_ = nullptr;
  bool failed_ = false;
};

struct Frame {
  const JsonNode* node;
  std::uint32_t index;
};

// A member name; after: the room its value needs (see Output::Pieces).
template <typename Sink>
void Name(Sink& out, const KeyBlock* key, bool escape, std::size_t after) {
  if (out.PlainName(key)) {
    out.Copy(key->Chars(), key->length);
    return;
  }
  const std::size_t from = out.Written();
  out.Str(key->Chars(), key->length, escape, after);
  out.Wrote(key, from);
}

// Writes the tree without recursion (deep documents would overflow the stack). A writer is
// given room once per value: for the value, and the separator and name in front of it.
// A failed writer ends the walk at the next value.
template <typename Sink>
void Walk(const JsonNode* top, bool pretty, bool escape, std::vector<Frame>& stack, Sink& out) {
  stack.clear();
  int depth = 0;
  const JsonNode* next = top;
  out.Room(ValueRoom(top));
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
          out.Str(StringUnits(n), n->length, escape, 1);
          out.Put(u'"');
          break;
        default: out.Literal(n); break;
      }
      if (out.Failed()) return;
    }
    if (stack.empty()) break;
    Frame& f = stack.back();
    const JsonNode* c = f.node;
    if (f.index < c->length) {
      const JsonNode* child = ChildAt(c, f.index);
      if (c->kind == kJsonObject) {
        const KeyBlock* key = KeyOf(child);
        out.Room(6 + static_cast<std::size_t>(depth) + (key ? PieceRoom(key->length) : 0) +
                   ValueRoom(child));
        if (f.index > 0) {
          out.Put(u',');
          if (pretty) out.Put(u"\r\n", 2);
        }
        if (pretty) out.Tabs(depth);
        out.Put(u'"');
        if (key) Name(out, key, escape, 2 + ValueRoom(child));
        out.Put(u"\":", 2);
        if (out.Failed()) return;
      } else {
        out.Room(1 + ValueRoom(child));
        if (f.index > 0) out.Put(u',');
      }
      ++f.index;
      next = child;
      continue;
    }
    stack.pop_back();
    --depth;
    out.Room(3 + static_cast<std::size_t>(depth));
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
  WideString out;
  Emit emit(out, Estimate(node, pretty, escape, false).Reserve());
  std::vector<Frame> stack;
  Walk(node, pretty, escape, stack, emit);
  emit.Finish();
  return out;
}

bool WriteJsonGbk(const JsonNode* node, bool pretty, bool escape, const std::uint16_t* (*pairTable)(),
                  std::size_t minUnits, Text& out) {
  if (!node) return false;
  const Estimate estimate(node, pretty, escape, true);
  if (estimate.Units() < minUnits) return false;
  EmitGbk emit(out, estimate.Reserve(), pairTable);
  std::vector<Frame> stack;
  Walk(node, pretty, escape, stack, emit);
  if (emit.Failed()) {
    out.clear();
    return false;
  }
  emit.Finish();
  return true;
}

}  // namespace quelvo::json
