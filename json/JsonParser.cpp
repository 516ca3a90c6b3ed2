#include "json/JsonParser.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text/UnitScan.h"

namespace quelvo::json {

namespace {

enum State : int { kExpectName = 1, kExpectValue = 2, kAfterNested = 3 };

struct Entry {
  JsonNode* node;
  int state;
  KeyBlock* key;  // pending member name (owned reference)
  const KeyBlock* last;  // objects: the name read last (no reference: only compared)
  // Objects: one bit per member name hash seen in the object, so that a name whose bit is
  // clear is known to be new without a search of the members.
  std::uint64_t names;
};

constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

// Inputs: UTF-16 units, or GBK bytes where a byte of 0x80 or above leads a pair that stands
// for one UTF-16 unit. The second byte of a pair (0x40 to 0xFE) may look like any ASCII
// character from '@' up (backslash, brackets, braces, letters), never like a quote, a blank,
// a comma or a colon; so the byte reader only ever tests bytes at character starts, and
// steps over a pair as one character wherever it walks.
struct WideInput {
  using Unit = char16_t;
  static constexpr bool kPairs = false;
};
struct GbkInput {
  using Unit = unsigned char;
  static constexpr bool kPairs = true;
};

// The byte parse gives up (and its caller takes the wide path) on a byte the pair table
// does not cover.
constexpr int kNotCovered = 1;

inline bool IsBlank(char16_t c) noexcept { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }
inline bool IsSpace(char16_t c) noexcept { return c == 9 || c == 10 || c == 13 || c == 32; }
inline bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

inline int HexValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Units of a plain number or literal token.
inline bool IsPlainTokenUnit(char16_t c) noexcept {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'.' || c == u'-' || c == u'+' ||
         (c >= u'A' && c <= u'Z');
}

// Unescapes s[0, len) into out (room for len units); answers the output length. The runs
// between backslashes are copied whole.
std::size_t Unescape(const char16_t* s, std::size_t len, bool decode, char16_t* out) noexcept {
  std::size_t o = 0, i = 0;
  while (i < len) {
    std::size_t j = FindUnit(s, i, len, u'\\');
    if (j > i) {
      std::memcpy(out + o, s + i, (j - i) * sizeof(char16_t));
      o += j - i;
      i = j;
    }
    if (i >= len) break;
    const char16_t c = s[i];  // a backslash
    if (i + 1 >= len) {
      out[o++] = c;
      break;
    }
    char16_t e = s[i + 1];
    switch (e) {
      case u'\\': case u'/': case u'"': out[o++] = e; i += 2; break;
      case u'b': out[o++] = 8; i += 2; break;
      case u't': out[o++] = 9; i += 2; break;
      case u'r': out[o++] = 13; i += 2; break;
      case u'f': out[o++] = 12; i += 2; break;
      case u'n':
        // An escaped CR LF pair gives one CR and one LF; a lone \n gives CR LF.
        if (o > 0 && out[o - 1] == 13) {
          out[o++] = 10;
        } else {
          out[o++] = 13;
          out[o++] = 10;
        }
        i += 2;
        break;
      case u'u': {
        int v = 0;
        bool ok = decode && i + 5 < len;
        for (std::size_t k = 2; ok && k < 6; ++k) {
          int h = HexValue(s[i + k]);
          if (h < 0) ok = false;
          v = v * 16 + h;
        }
        // \u0000 stays as written: texts of the system end at a zero unit.
        if (ok && v != 0) {
          out[o++] = static_cast<char16_t>(v);
          i += 6;
        } else {
          out[o++] = c;
          i += 1;
        }
        break;
      }
      default: out[o++] = c; i += 1; break;
    }
  }
  return o;
}

// A short-lived UTF-16 buffer: on the stack when small.
class UnitBuffer {
 public:
  ~UnitBuffer() {
    if (heap_) std::free(heap_);
  }
  char16_t* Get(std::size_t n) noexcept {
    if (n <= sizeof(local_) / sizeof(local_[0])) return local_;
    if (n > (static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(char16_t))) return nullptr;
    void* p = std::realloc(heap_, n * sizeof(char16_t));
    if (!p) return nullptr;
    heap_ = static_cast<char16_t*>(p);
    return heap_;
  }

 private:
  char16_t local_[256];
  char16_t* heap_ = nullptr;
};

// Member names seen in this parse, so repeated names share one block.
class KeyCache {
 public:
  ~KeyCache() {
    for (KeyBlock* k : followers_) ReleaseKey(k);
    if (!slots_) return;
    for (std::size_t i = 0; i < kSlots; ++i) ReleaseKey(slots_[i]);
    std::free(slots_);
  }
  explicit KeyCache(LocalBlocks& blocks) noexcept : blocks_(blocks) {}
  // The name of s[0, n) that follows previous (the name before it in the same object, null
  // for the first) at depth: the records of an array repeat their names in order, so the
  // name that followed previous the last time is tried first, before the spread.
  KeyBlock* Get(const char16_t* s, std::size_t n, const KeyBlock* previous, std::size_t depth) noexcept {
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(previous);
    KeyBlock*& follower = followers_[((p >> 4) ^ (p >> 12) ^ (depth * 0x9Du)) & (kFollowers - 1)];
    if (follower && follower->length == n && SameUnits(follower->Chars(), s, n)) {
      RetainOwn(follower);
      return follower;
    }
    KeyBlock* k = Get(s, n);
    if (!k) return nullptr;
    RetainOwn(k);
    ReleaseKey(follower);
    follower = k;
    return k;
  }
  KeyBlock* Get(const char16_t* s, std::size_t n) noexcept {
    if (!slots_ && n <= 64) slots_ = static_cast<KeyBlock**>(std::calloc(kSlots, sizeof(KeyBlock*)));
    if (!slots_ || n > 64) return NewKey(s, n, KeyHash(s, n), &blocks_);
    // The slot only needs a quick spread (a clash costs a miss, never a wrong key): names of
    // four units and more are told apart by their length and their first and last four
    // units, shorter ones unit by unit. The keyed member hash is computed once per block.
    // The spread works in the target's own words (two units of them on 32-bit targets,
    // where 64-bit products take three multiplications each).
    constexpr std::size_t kUnitsPerWord = sizeof(std::size_t) / sizeof(char16_t);
    constexpr std::size_t kMul = sizeof(std::size_t) == 8 ? static_cast<std::size_t>(0x9E3779B97F4A7C15ull) : 0x9E3779B1u;
    auto word = [](const char16_t* p) {
      std::size_t w;
      std::memcpy(&w, p, sizeof w);
      return w;
    };
    std::size_t h = n * kMul;
    if (n >= 4) {
      for (std::size_t i = 0; i < 4; i += kUnitsPerWord) h = (h ^ word(s + i)) * kMul;
      for (std::size_t i = n - 4; i < n; i += kUnitsPerWord) h = (h ^ word(s + i)) * kMul;
    } else {
      for (std::size_t i = 0; i < n; ++i) h = (h ^ s[i]) * kMul;
    }
    h ^= h >> (sizeof h * 4 - 3);
    // Two ways per set, so that two frequent names that meet in one set do not keep
    // pushing each other out.
    KeyBlock** set = slots_ + (((h * kMul) >> (sizeof h * 8 - 9)) << 1);
    for (int way = 0; way < 2; ++way) {
      KeyBlock* k = set[way];
      if (k && k->length == n && SameUnits(k->Chars(), s, n)) {
        RetainOwn(k);
        return k;
      }
    }
    KeyBlock* k = NewKey(s, n, KeyHash(s, n), &blocks_);
    if (!k) return nullptr;
    ReleaseKey(set[1]);
    set[1] = set[0];
    set[0] = k;
    RetainOwn(k);
    return k;
  }

 private:
  // The names of the cache were made by this parse, and no other thread sees them before
  // it ends: their counts need no interlocked step (one per member).
  static void RetainOwn(KeyBlock* k) noexcept {
    k->refs.store(k->refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  static constexpr std::size_t kSlots = 1024;  // 512 sets of two, indexed by the top 9 bits of the spread
  static constexpr std::size_t kFollowers = 256;
  KeyBlock** slots_ = nullptr;
  KeyBlock* followers_[kFollowers] = {};  // owned references
  LocalBlocks& blocks_;
};

template <class Input>
class Parser {
  using Unit = typename Input::Unit;
  static constexpr bool kPairs = Input::kPairs;

 public:
  // pairs: for GBK input, the unit of lead l and trail t at (l - 0x81) * 256 + t, 0 where the
  // table holds none.
  Parser(JsonNode* root, const Unit* s, std::size_t n, bool decode, const char16_t* pairs = nullptr) noexcept
      : root_(root), s_(s), n_(n), decode_(decode), pairs_(pairs) {}
  ~Parser() {
    for (std::size_t k = 0; k < depth_; ++k) ReleaseKey(stack_[k].key);
    std::free(stack_);
  }

  int Run() noexcept {
    cap_ = 1024;
    stack_ = static_cast<Entry*>(std::malloc(cap_ * sizeof(Entry)));
    if (!stack_) return kJsonNoMemory;
    ClearContent(root_);
    int r = kJsonOk;
    while (i_ <= n_) {
      char16_t c = i_ < n_ ? s_[i_] : 0;
      if (IsBlank(c)) {
        ++i_;
        continue;
      }
      r = (c == u'{' || c == u'[') ? Open(c) : Scan(c);
      if (r != kJsonOk) break;
    }
    if (r == kJsonOk && depth_ > 0) {
      r = kJsonUnclosed;
      i_ = n_ + 1;
    }
    return r;
  }

  std::size_t Position() const noexcept { return i_; }

 private:
  // Index of the character after the one at j (a pair is one character).
  std::size_t Next(std::size_t j) const noexcept {
    if constexpr (kPairs)
      return j + (s_[j] >= 0x80 ? 2 : 1);
    else
      return j + 1;
  }

  // Index after the escape whose backslash is at j: the backslash and one character, or
  // five with it when the next is the letter u. At or past limit when the text ends first.
  std::size_t SkipEscape(std::size_t j, std::size_t limit) const noexcept {
    const bool u = j + 1 < limit && s_[j + 1] == u'u';
    if constexpr (kPairs) {
      for (int count = u ? 6 : 2; count > 0 && j < limit; --count) j = Next(j);
      return j;
    } else {
      return j + (u ? 6 : 2);
    }
  }

  // Index of the first quote character or escaping backslash in s_[j, limit), j being a
  // character boundary; limit when none. In GBK a backslash byte may end a pair: a hit is
  // decided by walking from the last known boundary, so every byte is walked at most once.
  std::size_t FindQuoteOrEscape(std::size_t j, std::size_t limit, char16_t quote) const noexcept {
    if constexpr (kPairs) {
      std::size_t boundary = j;
      for (;;) {
        const std::size_t k = FindByte(s_, j, limit, static_cast<unsigned char>(quote), '\\');
        if (k >= limit || s_[k] == quote) return k;  // a quote is never a pair's second byte
        while (boundary < k) {
          if (boundary + 8 <= k) {  // an ASCII run a word at a time
            std::uint64_t x;
            std::memcpy(&x, s_ + boundary, sizeof x);
            if (std::endian::native == std::endian::little && !(x & kByteHighs)) {
              boundary += 8;
              continue;
            }
          }
          boundary = Next(boundary);
        }
        if (boundary == k) return k;
        j = boundary;  // the pair ended there
      }
    } else {
      return FindUnit(s_, j, limit, quote, u'\\');
    }
  }

  // The UTF-16 text of s_[start, start + n): the input itself, or its decoding in decoded_.
  // Null when memory runs out; *covered false when the table lacks one of its pairs.
  const char16_t* UnitsOf(std::size_t start, std::size_t& n, bool& covered) noexcept {
    covered = true;
    if constexpr (kPairs) {
      char16_t* out = decoded_.Get(n + kGbkDecodeSlack);
      if (!out) return nullptr;
      covered = DecodeGbkPairs(s_ + start, n, n_ - start, pairs_, out, n);
      return out;
    } else {
      return s_ + start;
    }
  }

  bool Push(JsonNode* node, int state) noexcept {
    if (depth_ == cap_) {
      if (cap_ > (static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(Entry)) / 2) return false;
      void* p = std::realloc(stack_, cap_ * 2 * sizeof(Entry));
      if (!p) return false;
      stack_ = static_cast<Entry*>(p);
      cap_ *= 2;
    }
    // An object that already has members (the root read into again) searches every name.
    stack_[depth_++] = {node, state, nullptr, nullptr, node->length ? ~std::uint64_t{0} : 0};
    return true;
  }

  // The member of the open object with the name of key, or null; notes the name as seen.
  static JsonNode* FindMember(Entry& top, const KeyBlock* key) noexcept {
    const std::uint64_t bit = std::uint64_t{1} << (key->hash & 63);
    const bool seen = top.names & bit;
    top.names |= bit;
    return seen ? ObjectFind(top.node, key->Chars(), key->length, key->hash) : nullptr;
  }

  // Containers at the same depth under the same name (or the elements of one array) mostly
  // have the same size: the last one's size is the next one's first element list, which
  // spares the growth steps and the final shrink.
  std::uint32_t& SizeGuess(const KeyBlock* key) noexcept {
    std::uintptr_t h = reinterpret_cast<std::uintptr_t>(key) >> 4;
    return guess_[(h ^ (h >> 7) ^ (depth_ * 0x9E37u)) & (kGuesses - 1)];
  }

  void Pop() noexcept {
    --depth_;
    ReleaseKey(stack_[depth_].key);
    JsonNode* closed = stack_[depth_].node;
    SizeGuess(KeyOf(closed)) = closed->length < kMaxGuess ? closed->length : kMaxGuess;
    ShrinkElements(closed, &blocks_);
    if (depth_ > 0) stack_[depth_ - 1].state = kAfterNested;
  }

  int Open(char16_t c) noexcept {
    int kind = c == u'{' ? kJsonObject : kJsonArray;
    int state = c == u'{' ? kExpectName : kExpectValue;
    if (depth_ == 0) {
      // A second top-level container adds to the same root.
      if (root_->kind != kind) Reset(root_, kind);
      if (!Push(root_, state)) return kJsonNoMemory;
      ++i_;
      return kJsonOk;
    }
    Entry& top = stack_[depth_ - 1];
    if (top.state != kExpectValue) return kJsonObjectSyntax;
    JsonNode* child;
    if (top.node->kind == kJsonArray) {
      child = NewNode(kind, false, nullptr, &blocks_);
      if (!child) return kJsonNoMemory;
      if (!ArrayAppend(top.node, child, &blocks_)) {
        Release(child);
        return kJsonNoMemory;
      }
    } else {
      if (!top.key) return kJsonObjectSyntax;
      KeyBlock* key = top.key;
      top.key = nullptr;
      if (JsonNode* old = FindMember(top, key)) {
        // The last of equal names wins at the place of the first (as for values below).
        ReleaseKey(key);
        Reset(old, kind);
        child = old;
      } else {
        child = NewNode(kind, true, key, &blocks_);
        if (!child) return kJsonNoMemory;
        if (!ObjectAppendNew(top.node, child, &blocks_)) {
          Release(child);
          return kJsonNoMemory;
        }
      }
    }
    // A wrong guess costs one move at the close; a failed reserve leaves the usual growth.
    if (std::uint32_t guess = SizeGuess(KeyOf(child))) (void)ReserveElements(child, guess, &blocks_);
    if (!Push(child, state)) return kJsonNoMemory;
    ++i_;
    return kJsonOk;
  }

  int Scan(char16_t c) noexcept {
    if (depth_ == 0) return ScanRoot();
    Entry& top = stack_[depth_ - 1];
    bool array = top.node->kind == kJsonArray;
    if (top.state == kAfterNested) {
      top.state = array ? kExpectValue : kExpectName;
      if (c == u',') {
        ++i_;
        return kJsonOk;
      }
    }
    if (array) return ScanElement();
    return top.state == kExpectName ? ScanName(c) : ScanMemberValue();
  }

  // The common value tokens without the general state machine: a quoted string or a plain
  // number or literal, then blanks and a comma or close. Gives what Collect gives for them
  // (backslash tells whether the string holds one); false, with nothing consumed, for
  // anything else.
  bool QuickToken(char16_t close, std::size_t& start, std::size_t& end, char16_t& term, std::size_t& stringEnd,
                  bool& backslash) noexcept {
    const Unit* s = s_;
    const std::size_t n = n_;
    std::size_t j = i_;
    char16_t c = s[j];
    backslash = false;
    if (c == u'"' || c == u'\'') {
      ++j;
      for (;;) {
        j = FindQuoteOrEscape(j, n, c);
        if (j >= n) return false;
        if (s[j] == c) break;
        backslash = true;
        j = SkipEscape(j, n);
      }
      stringEnd = j++;
    } else {
      stringEnd = kNoIndex;
      while (j < n && IsPlainTokenUnit(s[j])) ++j;
      if (j == i_) return false;
    }
    std::size_t tokenEnd = j;
    while (j < n && IsSpace(s[j])) ++j;
    if (j >= n || (s[j] != u',' && s[j] != close)) return false;
    start = i_;
    end = tokenEnd;
    term = s[j];
    i_ = j + 1;
    return true;
  }

  // A value token by the quick path, or else by Collect; known is 1 or 0 when the quick path
  // saw whether the string holds a backslash, -1 otherwise.
  int Token(char16_t close, std::size_t& start, std::size_t& end, char16_t& term, std::size_t& stringEnd,
            int& known) noexcept {
    bool backslash = false;
    if (QuickToken(close, start, end, term, stringEnd, backslash)) {
      known = backslash ? 1 : 0;
      return kJsonOk;
    }
    known = -1;
    return Collect(close, start, end, term, stringEnd);
  }

  // Collects a value token from i_, ended by a comma or close outside a string.
  // term is 0 when the text ended first.
  int Collect(char16_t close, std::size_t& start, std::size_t& end, char16_t& term,
              std::size_t& stringEnd) noexcept {
    std::size_t j = i_;
    start = j;
    stringEnd = kNoIndex;
    bool inString = false;
    char16_t quote = 0;
    const Unit* s = s_;
    const std::size_t n = n_;
    while (j < n) {
      char16_t c = s[j];
      if (inString) {
        if (c == u'\\') {
          j = SkipEscape(j, n);
          continue;
        }
        if (c == quote) {
          inString = false;
          if (stringEnd == kNoIndex) stringEnd = j;
        }
        j = Next(j);
        continue;
      }
      if (c == u'"' || c == u'\'') {
        inString = true;
        quote = c;
      } else if (c == u'\\') {
        j = SkipEscape(j, n);
        continue;
      } else if (c == u'{' || c == u'[') {
        i_ = j;  // a container inside a token
        return kJsonValueSyntax;
      } else if (c == u',' || c == close) {
        term = c;
        end = j;
        while (end > start && IsSpace(s[end - 1])) --end;
        i_ = j + 1;
        return kJsonOk;
      }
      j = Next(j);
    }
    if (inString) {
      i_ = n;
      return kJsonValueSyntax;
    }
    term = 0;
    end = n;
    i_ = n;
    return kJsonOk;
  }

  // Gives target the kind and content of the token s_[start, end).
  int Classify(std::size_t start, std::size_t end, std::size_t stringEnd, JsonNode* target,
               int backslash = -1) noexcept {
    const Unit* t = s_ + start;
    std::size_t len = end - start;
    char16_t first = t[0];
    if (first == u'"' || first == u'\'') {
      if (len < 2 || t[len - 1] != first || stringEnd != end - 1) return kJsonValueSyntax;
      std::size_t blen = len - 2;
      bool covered;
      const char16_t* body = UnitsOf(start + 1, blen, covered);
      if (!body) return kJsonNoMemory;
      if (!covered) return kNotCovered;
      target->kind = kJsonString;
      target->literal = kLiteralNone;
      bool ok;
      if (backslash == 0 || (backslash < 0 && !HasBackslash(body, blen))) {
        ok = SetStringUnits(target, body, blen, &blocks_);
      } else {
        char16_t* out = units_.Get(blen);
        ok = out && SetStringUnits(target, out, Unescape(body, blen, decode_, out), &blocks_);
      }
      return ok ? kJsonOk : kJsonNoMemory;
    }
    if (len == 4 && t[0] == u'n' && t[1] == u'u' && t[2] == u'l' && t[3] == u'l') {
      target->kind = kJsonNull;
      target->literal = kLiteralDerived;
      return kJsonOk;
    }
    if (len == 4 && t[0] == u't' && t[1] == u'r' && t[2] == u'u' && t[3] == u'e') {
      target->kind = kJsonLogical;
      target->value.b = 1;
      target->literal = kLiteralDerived;
      return kJsonOk;
    }
    if (len == 5 && t[0] == u'f' && t[1] == u'a' && t[2] == u'l' && t[3] == u's' && t[4] == u'e') {
      target->kind = kJsonLogical;
      target->value.b = 0;
      target->literal = kLiteralDerived;
      return kJsonOk;
    }
    return Number(t, len, target);
  }

  static bool HasBackslash(const char16_t* s, std::size_t n) noexcept { return FindUnit(s, 0, n, u'\\') < n; }

  int Number(const Unit* t, std::size_t len, JsonNode* target) noexcept {
    {
      // The usual whole number: an optional minus and 1 to 18 digits without a leading
      // zero. It cannot reach the 64-bit limits and is its own canonical form.
      std::size_t k = t[0] == u'-' ? 1 : 0;
      const std::size_t digits = len - k;
      if (digits >= 1 && digits <= 18 && (t[k] != u'0' || (digits == 1 && k == 0))) {
        // Up to nine digits in 32 bits (most numbers; 32-bit targets multiply 64-bit
        // values in three steps), the rest in 64.
        std::uint32_t head = 0;
        const std::size_t headEnd = digits > 9 ? k + 9 : len;
        for (; k < headEnd; ++k) {
          unsigned d = static_cast<unsigned>(t[k]) - u'0';
          if (d > 9) break;
          head = head * 10 + d;
        }
        std::uint64_t v = head;
        if (k == headEnd) {
          for (; k < len; ++k) {
            unsigned d = static_cast<unsigned>(t[k]) - u'0';
            if (d > 9) break;
            v = v * 10 + d;
          }
        }
        if (k == len) {
          target->kind = kJsonInteger;
          target->value.i = t[0] == u'-' ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
          target->literal = kLiteralDerived;
          return kJsonOk;
        }
      }
    }
    if (len <= 8) {
      // The usual short decimal: an optional sign, then digits with one point. Its literal
      // (the token itself) fits the node, and its value is read from the literal when asked
      // for; checked here without the general scan.
      char literal[8];
      int digits = 0;
      bool point = false, plain = true;
      std::size_t k = (t[0] == u'-' || t[0] == u'+') ? 1 : 0;
      literal[0] = static_cast<char>(t[0]);
      for (; k < len && plain; ++k) {
        const unsigned c = static_cast<unsigned>(t[k]);
        literal[k] = static_cast<char>(c);
        if (c == u'.') {
          plain = !point;
          point = true;
        } else if (c - u'0' <= 9) {
          ++digits;
        } else {
          plain = false;
        }
      }
      if (plain && point && digits > 0) {
        target->kind = kJsonDouble;
        return SetStoredLiteral(target, literal, len, &blocks_) ? kJsonOk : kJsonNoMemory;
      }
    }
    char local[64];
    char* buf = local;
    struct Freer {
      char* p = nullptr;
      ~Freer() { std::free(p); }
    } freer;
    if (len > sizeof local) {
      buf = freer.p = static_cast<char*>(std::malloc(len));
      if (!buf) return kJsonNoMemory;
    }
    std::size_t m = 0;
    int dots = 0, exps = 0, signs = 0;
    for (std::size_t k = 0; k < len; ++k) {
      char16_t c = t[k];
      if (c <= 32) continue;  // control characters and spaces do not count
      if (m == 0) {
        if (!(c == u'+' || c == u'-' || c == u'.' || IsDigit(c))) return kJsonValueSyntax;
        if (c == u'.') ++dots;
      } else if (c == u'.') {
        ++dots;
      } else if (c == u'e' || c == u'E') {
        ++exps;
      } else if (c == u'+' || c == u'-') {
        ++signs;
      } else if (!IsDigit(c)) {
        return kJsonValueSyntax;
      }
      buf[m++] = static_cast<char>(c);
    }
    if (m == 0 || dots > 1 || exps > 1 || signs > 1) return kJsonValueSyntax;
    if (dots || exps || signs) {
      target->kind = kJsonDouble;  // its value is read from the literal (LiteralDouble)
      return SetStoredLiteral(target, buf, m, &blocks_) ? kJsonOk : kJsonNoMemory;
    }
    bool over = false;
    std::int64_t v = LiteralInt64(buf, m, &over);
    target->kind = kJsonInteger;
    target->value.i = v;
    // The literal is derived when the token is the plain decimal form of the value: no
    // plus sign, no leading zero, no "-0", nothing cut off at the 64-bit limits.
    std::size_t d0 = buf[0] == '-' ? 1 : 0;
    if (!over && m > d0 && buf[0] != '+' && (buf[d0] != '0' || (m == 1 && d0 == 0))) {
      target->literal = kLiteralDerived;
      return kJsonOk;
    }
    return SetStoredLiteral(target, buf, m, &blocks_) ? kJsonOk : kJsonNoMemory;
  }

  int ScanElement() noexcept {
    std::size_t start, end, stringEnd;
    char16_t term;
    int known;
    int r = Token(u']', start, end, term, stringEnd, known);
    if (r != kJsonOk || term == 0) return r;
    std::size_t after = i_;
    if (end > start) {  // an empty element adds nothing
      JsonNode* node = NewNode(kJsonNull, false, nullptr, &blocks_);
      if (!node) return kJsonNoMemory;
      r = Classify(start, end, stringEnd, node, known);
      if (r == kJsonOk && !ArrayAppend(stack_[depth_ - 1].node, node, &blocks_)) r = kJsonNoMemory;
      if (r != kJsonOk) {
        Release(node);
        i_ = start;
        return r;
      }
    }
    if (term == u']') Pop();
    i_ = after;
    return kJsonOk;
  }

  int ScanMemberValue() noexcept {
    std::size_t start, end, stringEnd;
    char16_t term;
    int known;
    int r = Token(u'}', start, end, term, stringEnd, known);
    if (r != kJsonOk || term == 0) return r;
    std::size_t after = i_;
    if (end == start) {  // a name without a value
      i_ = after - 1;
      return kJsonValueSyntax;
    }
    Entry& top = stack_[depth_ - 1];
    // A name the object already holds keeps its member and place and takes the new value.
    // Nothing outside the parse can see the members it makes, so reusing the node is the
    // same as replacing it, and spares the search for the old member's place, which made
    // repeated names in a large object cost time in proportion to its size.
    KeyBlock* key = top.key;
    top.key = nullptr;
    JsonNode* old = FindMember(top, key);
    JsonNode* node;
    if (old) {
      ReleaseKey(key);
      ClearContent(old);
      node = old;
    } else {
      node = NewNode(kJsonNull, true, key, &blocks_);
      if (!node) return kJsonNoMemory;
    }
    r = Classify(start, end, stringEnd, node, known);
    if (r == kJsonOk && !old && !ObjectAppendNew(top.node, node, &blocks_)) r = kJsonNoMemory;
    if (r != kJsonOk) {
      if (!old) Release(node);
      i_ = start;
      return r;
    }
    top.state = kExpectName;
    if (term == u'}') Pop();
    i_ = after;
    return kJsonOk;
  }

  int ScanName(char16_t c) noexcept {
    if (c == u'}') {  // empty object, or a trailing comma
      Pop();
      ++i_;
      return kJsonOk;
    }
    if (c == u',') {  // stray comma
      ++i_;
      return kJsonOk;
    }
    const Unit* s = s_;
    const std::size_t n = n_;
    std::size_t nameStart, nameEnd, k;
    bool escaped = false, unquoted = false;
    if (c == u'"' || c == u'\'') {
      std::size_t j = i_ + 1;
      for (;;) {
        j = FindQuoteOrEscape(j, n, c);
        if (j >= n || s[j] == c) break;
        escaped = true;
        j = SkipEscape(j, n);
      }
      if (j >= n) {
        i_ = n;
        return kJsonValueSyntax;  // unterminated name
      }
      nameStart = i_ + 1;
      nameEnd = j;
      k = j + 1;
      while (k < n && IsBlank(s[k])) ++k;
      if (k >= n) {
        i_ = n;
        return kJsonOk;  // the object stays open
      }
      if (s[k] != u':') {
        i_ = k;
        return kJsonObjectSyntax;
      }
    } else {
      std::size_t j = i_;
      while (j < n && s[j] != u':') {
        char16_t d = s[j];
        if (d == u'}') {
          i_ = j;
          return kJsonValueSyntax;  // a name without a value
        }
        if (d == u'{' || d == u'[' || d == u']' || d == u',' || d == u'"' || d == u'\'') {
          i_ = j;
          return kJsonObjectSyntax;
        }
        j = d == u'\\' ? SkipEscape(j, n) : Next(j);
      }
      if (j >= n) {
        i_ = n;
        return kJsonOk;
      }
      nameStart = i_;
      nameEnd = j;
      while (nameEnd > nameStart && IsBlank(s[nameEnd - 1])) --nameEnd;
      k = j;
      unquoted = true;  // whether it holds an escape is read from its units below
    }
    if (nameEnd == nameStart) {
      i_ = k;
      return kJsonObjectSyntax;  // empty name
    }
    std::size_t len = nameEnd - nameStart;
    bool covered;
    const char16_t* name = UnitsOf(nameStart, len, covered);
    if (!name) return kJsonNoMemory;
    if (!covered) return kNotCovered;
    if (unquoted) escaped = HasBackslash(name, len);
    if (escaped) {
      char16_t* out = units_.Get(len);
      if (!out) return kJsonNoMemory;
      len = Unescape(name, len, decode_, out);
      name = out;
    }
    Entry& top = stack_[depth_ - 1];
    KeyBlock* key = keys_.Get(name, len, top.last, depth_);
    if (!key) return kJsonNoMemory;
    ReleaseKey(top.key);
    top.key = key;
    top.last = key;
    top.state = kExpectValue;
    i_ = k + 1;
    return kJsonOk;
  }

  // With nothing open, the rest of the text is one value that the root takes.
  int ScanRoot() noexcept {
    std::size_t start = i_, end = n_;
    while (end > start && IsBlank(s_[end - 1])) --end;
    std::size_t stringEnd = kNoIndex;
    char16_t q = s_[start];
    if (q == u'"' || q == u'\'') {
      std::size_t j = start + 1;
      while (j < end && s_[j] != q) j = s_[j] == u'\\' ? SkipEscape(j, end) : Next(j);
      if (j < end) stringEnd = j;
    }
    ClearContent(root_);
    int r = Classify(start, end, stringEnd, root_);
    if (r != kJsonOk) return r;
    i_ = n_ + 1;  // ends the loop
    return kJsonOk;
  }

  JsonNode* root_;
  const Unit* s_;
  std::size_t n_;
  bool decode_;
  const char16_t* pairs_;
  std::size_t i_ = 0;
  Entry* stack_ = nullptr;
  std::size_t depth_ = 0;
  std::size_t cap_ = 0;
  UnitBuffer units_;
  UnitBuffer decoded_;  // GBK input: a string or name decoded to UTF-16
  LocalBlocks blocks_;  // before keys_, which holds on to it
  KeyCache keys_{blocks_};
  static constexpr std::size_t kGuesses = 256;
  static constexpr std::uint32_t kMaxGuess = 4096;
  std::uint32_t guess_[kGuesses] = {};
};

}  // namespace

namespace {
template <class Input>
int Run(JsonNode* root, const typename Input::Unit* text, std::size_t length, bool decodeUnicode,
        const char16_t* pairs, int* position) noexcept {
  int dummy;
  if (!position) position = &dummy;
  *position = 0;
  if (!root || length == 0) return kJsonNoRoot;
  Parser<Input> p(root, text, length, decodeUnicode, pairs);
  int r = p.Run();
  if (r != kJsonOk) {
    ClearContent(root);
    std::size_t at = p.Position();
    *position = at > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(at);
  }
  return r;
}
}  // namespace

int ParseText(JsonNode* root, const char16_t* text, std::size_t length, bool decodeUnicode,
              int* position) noexcept {
  return Run<WideInput>(root, text, length, decodeUnicode, nullptr, position);
}

int ParseGbkText(JsonNode* root, const unsigned char* text, std::size_t length, const char16_t* pairs,
                 bool decodeUnicode) noexcept {
  return Run<GbkInput>(root, text, length, decodeUnicode, pairs, nullptr);
}

}  // namespace quelvo::json
