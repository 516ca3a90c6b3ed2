#include "json/JsonDocument.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "json/JsonNode.h"
#include "json/JsonParser.h"
#include "json/JsonPath.h"
#include "json/JsonWriter.h"
#include "text/Encoding.h"
#include "text/UnitScan.h"

namespace quelvo {

using namespace json;

void JsonNodeRefTraits::AddRef(JsonNode* node) noexcept { Retain(node); }
void JsonNodeRefTraits::Release(JsonNode* node) noexcept { json::Release(node); }

struct JsonDocumentAccess {
  static JsonDocument Adopt(JsonNode* n) noexcept { return JsonDocument(JsonNodeRef::Adopt(n)); }
  static JsonDocument Share(JsonNode* n) noexcept { return JsonDocument(JsonNodeRef::Share(n)); }
};

namespace {

// Wide arguments end at their first zero unit. Whole texts pass through here before every
// parse, so the search skips whole blocks of units a step (a unit-by-unit find took a
// tenth of a parse).
WideView Cut(WideView w) noexcept {
  const char16_t* p = w.data();
  const std::size_t n = w.size();
  std::size_t i = 0;
#ifdef __SSE2__
  // 32 units a step where the target has SSE2; FindUnit below finds the exact unit.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 32 <= n; i += 32) {
    auto zeros = [&](std::size_t k) {
      return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)), zero);
    };
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(zeros(0), zeros(8)), _mm_or_si128(zeros(16), zeros(24)))))
      break;
  }
#endif
  for (; i + 16 <= n; i += 16) {
    if (ZeroUnits(LoadUnits4(p + i)) | ZeroUnits(LoadUnits4(p + i + 4)) | ZeroUnits(LoadUnits4(p + i + 8)) |
        ZeroUnits(LoadUnits4(p + i + 12)))
      break;
  }
  return w.substr(0, FindUnit(p, i, n, u'\0'));
}
// The byte search of the data libraries, not find: the 32-bit Windows platform's memchr
// walks a byte a step, which was a tenth of reading a large GBK text.
TextView Cut(TextView t) noexcept {
  return t.substr(0, FindByte(reinterpret_cast<const unsigned char*>(t.data()), 0, t.size(), '\0'));
}

// GBK <-> UTF-16 for large texts. GBK is stateless, so converting pair by pair gives what
// converting the whole text gives: the tables are filled once from the text layer's own
// conversion, and any text with a byte or unit they do not cover goes to it unchanged.
// Pair to unit: the pairs that convert, each alone, to one unit of 0x80 or above. A row of
// pairs is converted whole; a span that does not convert pair for pair is split in halves
// down to single pairs, so a row with a few gaps costs a few conversions instead of one a
// pair (a conversion costs a converter set-up on some platforms, and the table is made at
// the first large text read in a process).
class GbkDecodeTable {
 public:
  static const GbkDecodeTable& Get() {
    static const GbkDecodeTable table;
    return table;
  }
  // Unit of lead byte l (0x81..0xFE) and trail byte t, or 0 when the pair is not plain.
  char16_t Decode(unsigned char l, unsigned char t) const { return forward_[(l - 0x81) * 256 + t]; }
  // The whole table, as the byte parser reads it.
  const char16_t* Pairs() const { return forward_.data(); }

 private:
  GbkDecodeTable() : forward_(126 * 256, 0) {
    for (unsigned l = 0x81; l <= 0xFE; ++l) {
      std::string row;
      for (unsigned t = 0x40; t <= 0xFE; ++t) {
        if (t == 0x7F) continue;
        row += static_cast<char>(l);
        row += static_cast<char>(t);
      }
      TakeSpan(TextView(row));
    }
  }
  // span: whole pairs.
  void TakeSpan(TextView span) {
    WideString w = AnsiToWide(span, kCodePageGbk);
    w = WideString(Cut(WideView(w)));
    bool whole = w.size() * 2 == span.size();
    for (std::size_t k = 0; whole && k < w.size(); ++k)
      if (w[k] < 0x80) whole = false;
    if (whole) {
      for (std::size_t k = 0; k < w.size(); ++k)
        forward_[(static_cast<unsigned char>(span[2 * k]) - 0x81) * 256 + static_cast<unsigned char>(span[2 * k + 1])] =
            w[k];
      return;
    }
    const std::size_t pairs = span.size() / 2;
    if (pairs < 2) return;  // a pair that is not plain
    TakeSpan(span.substr(0, pairs / 2 * 2));
    TakeSpan(span.substr(pairs / 2 * 2));
  }
  std::vector<char16_t> forward_;
};

// Unit to pair, made at the first large text written in a process (reading never needs it):
// a unit is taken when exactly one plain pair converts to it and it converts back to that
// pair. Spans of the decode table's pairs are checked whole and split where they do not
// convert back.
class GbkEncodeTable {
 public:
  static const GbkEncodeTable& Get() {
    static const GbkEncodeTable table;
    return table;
  }
  // GBK pair of a unit (lead << 8 | trail), or 0 when the unit has none or several.
  std::uint16_t Encode(char16_t u) const { return reverse_[u]; }
  // The whole table, as the GBK writer reads it.
  static const std::uint16_t* Pairs() { return Get().reverse_.data(); }

 private:
  GbkEncodeTable() : reverse_(65536, 0), seen_(65536, 0) {
    const GbkDecodeTable& decode = GbkDecodeTable::Get();
    for (unsigned l = 0x81; l <= 0xFE; ++l) {
      std::string pairs;
      WideString units;
      for (unsigned t = 0x40; t <= 0xFE; ++t) {
        if (char16_t u = decode.Decode(static_cast<unsigned char>(l), static_cast<unsigned char>(t))) {
          pairs += static_cast<char>(l);
          pairs += static_cast<char>(t);
          units += u;
        }
      }
      TakeSpan(TextView(pairs), WideView(units));
    }
  }
  void TakeSpan(TextView pairs, WideView units) {
    if (units.empty()) return;
    if (WideToAnsi(units, kCodePageGbk) == pairs) {
      for (std::size_t k = 0; k < units.size(); ++k)
        Take(static_cast<unsigned char>(pairs[2 * k]), static_cast<unsigned char>(pairs[2 * k + 1]), units[k]);
      return;
    }
    if (units.size() < 2) return;  // does not convert back
    const std::size_t half = units.size() / 2;
    TakeSpan(pairs.substr(0, 2 * half), units.substr(0, half));
    TakeSpan(pairs.substr(2 * half), units.substr(half));
  }
  void Take(unsigned char l, unsigned char t, char16_t u) {
    if (seen_[u] == 0) {
      seen_[u] = 1;
      reverse_[u] = static_cast<std::uint16_t>(l << 8 | t);
    } else {
      reverse_[u] = 0;  // several pairs: leave it to the text layer
    }
  }
  std::vector<std::uint16_t> reverse_;
  std::vector<std::uint8_t> seen_;
};

constexpr std::size_t kTableThreshold = 256;  // shorter texts go to the text layer directly

// Decodes t into out (room for t.size() units) by the tables; false when they do not hold
// one of its pairs (the caller then leaves the whole text to the text layer). *written gets
// the units. ASCII needs no table, and a short text goes to the text layer rather than have
// the tables made for it.
bool DecodeByTables(TextView t, char16_t* out, std::size_t* written) {
  const std::size_t n = t.size();
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t ascii = WidenAscii(p, 0, n, out);
  std::size_t rest = 0;
  if (ascii < n && (n < kTableThreshold || !DecodeGbkPairs(p + ascii, n - ascii, n - ascii,
                                                           GbkDecodeTable::Get().Pairs(), out + ascii, rest)))
    return false;
  *written = ascii + rest;
  return true;
}

// GBK to UTF-16; ASCII needs no table.
WideString Widen(TextView t) {
  t = Cut(t);
  WideString w;
  w.resize(t.size());
  std::size_t o = 0;
  if (!DecodeByTables(t, w.data(), &o)) {
    w = AnsiToWide(t, kCodePageGbk);
    return WideString(Cut(WideView(w)));
  }
  w.resize(o);
  return w;
}

Text Narrow(WideView w) {
  const std::size_t n = w.size();
  std::size_t wide = 0;
  for (char16_t c : w) wide += c >= 0x80;
  Text t;
  t.resize(n + wide);  // exact when every unit has a plain GBK pair
  std::size_t o = 0, i = 0;
  const GbkEncodeTable* tables = nullptr;
  for (; i < n; ++i) {
    char16_t c = w[i];
    if (c < 0x80 && c != 0) {
      t[o++] = static_cast<char>(c);
      continue;
    }
    if (c == 0 || n < kTableThreshold) break;
    if (!tables) tables = &GbkEncodeTable::Get();
    std::uint16_t pair = tables->Encode(c);
    if (!pair) break;
    t[o++] = static_cast<char>(pair >> 8);
    t[o++] = static_cast<char>(pair & 0xFF);
  }
  if (i < n) return WideToAnsi(w, kCodePageGbk);
  t.resize(o);
  return t;
}

WideString Units(const JsonNode* n) {
  return WideString(StringUnits(n), n->length);
}

WideString TextOf(const JsonNode* n) {
  if (!n || IsContainer(n)) return {};
  if (n->kind == kJsonString) return Units(n);
  WideString out;
  AppendLiteral(n, out);
  return out;
}

WideString LiteralOf(const JsonNode* n) {
  if (!n || IsContainer(n) || n->kind == kJsonString) return {};
  WideString out;
  AppendLiteral(n, out);
  return out;
}

bool LogicalOf(const JsonNode* n) {
  if (!n) return false;
  switch (n->kind) {
    case kJsonDouble: return std::fabs(NumberDouble(n)) > 0.0000001;
    case kJsonInteger: return NumberInt64(n) != 0;
    case kJsonLogical: return n->value.b != 0;
    default: return false;
  }
}

double DoubleOf(const JsonNode* n) {
  if (!n) return 0.0;
  switch (n->kind) {
    case kJsonDouble: return NumberDouble(n);
    case kJsonInteger: return static_cast<double>(NumberInt64(n));
    case kJsonLogical: return n->value.b ? 1.0 : 0.0;
    case kJsonString: return TextToDouble(Narrow(Units(n)));
    default: return 0.0;
  }
}

// Truncation toward zero that stays defined outside the target range.
template <typename T>
T Truncate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(d);
}

std::int64_t Int64Of(const JsonNode* n) {
  if (!n) return 0;
  switch (n->kind) {
    case kJsonDouble: return Truncate<std::int64_t>(NumberDouble(n));
    case kJsonInteger: return NumberInt64(n);
    case kJsonLogical: return n->value.b ? 1 : 0;
    case kJsonString: return WideToInt64(StringUnits(n), n->length);
    default: return 0;
  }
}

int IntOf(const JsonNode* n) {
  if (!n) return 0;
  switch (n->kind) {
    case kJsonDouble: return Truncate<std::int32_t>(NumberDouble(n));
    case kJsonInteger: return static_cast<std::int32_t>(static_cast<std::uint32_t>(NumberInt64(n)));
    case kJsonLogical: return n->value.b ? 1 : 0;
    case kJsonString: return WideToInt32(StringUnits(n), n->length);
    default: return 0;
  }
}

KeyBlock* KeyFor(WideView name) noexcept { return NewKey(name.data(), name.size()); }

// Stores copy (a member node) under its name in obj; releases it on failure.
bool StoreMember(JsonNode* obj, JsonNode* copy, std::uint32_t position = UINT32_MAX) {
  if (!ObjectSet(obj, copy, position)) {
    Release(copy);
    return false;
  }
  return true;
}

// A deep copy of the source root as a member under name; null without source or memory.
JsonNode* MemberCopy(const JsonDocument& source, WideView name) {
  JsonNode* src = source.RootNode();
  name = Cut(name);
  if (!src || name.empty()) return nullptr;  // the reader refuses empty names too
  KeyBlock* key = KeyFor(name);
  if (!key) return nullptr;
  return DeepCopy(src, true, key);
}

JsonNode* ElementCopy(const JsonDocument& source) {
  JsonNode* src = source.RootNode();
  return src ? DeepCopy(src, false, nullptr) : nullptr;
}

int CompareByName(const JsonNode* a, const JsonNode* b, void* user) {
  const KeyBlock* ka = KeyOf(a);
  const KeyBlock* kb = KeyOf(b);
  int r;
  if (!ka || !kb) r = (ka ? 1 : 0) - (kb ? 1 : 0);
  else r = CompareNames(ka, kb);
  return *static_cast<bool*>(user) ? -r : r;
}

// Quicksort, pivot the median of the first, middle and last entries. Recurses into the
// smaller part only, so the depth stays logarithmic; bounds hold even for a comparison
// function that is not consistent.
void QuickSort(JsonNode** a, std::ptrdiff_t lo, std::ptrdiff_t hi, JsonCompare cmp, void* user) {
  while (hi > lo) {
    std::ptrdiff_t mid = lo + (hi - lo) / 2;
    if (cmp(a[mid], a[lo], user) < 0) std::swap(a[mid], a[lo]);
    if (cmp(a[hi], a[lo], user) < 0) std::swap(a[hi], a[lo]);
    if (cmp(a[hi], a[mid], user) < 0) std::swap(a[hi], a[mid]);
    if (hi - lo < 3) return;  // three entries or fewer are now in order
    JsonNode* pivot = a[mid];
    std::ptrdiff_t i = lo, j = hi;
    while (i <= j) {
      while (i < hi && cmp(a[i], pivot, user) < 0) ++i;
      while (j > lo && cmp(a[j], pivot, user) > 0) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    }
    if (j - lo < hi - i) {
      QuickSort(a, lo, j, cmp, user);
      lo = i;
    } else {
      QuickSort(a, i, hi, cmp, user);
      hi = j;
    }
  }
}

bool SortContainer(JsonNode* c, JsonCompare cmp, void* user) {
  if (!c || !IsContainer(c) || !cmp) return false;
  if (c->length > 1) QuickSort(c->value.items, 0, static_cast<std::ptrdiff_t>(c->length) - 1, cmp, user);
  return true;
}

// Merges source into target: objects member by member (recursively), anything else by
// putting a copy of the source in the target's place in its parent object.
bool MergeNodes(JsonNode* target, const JsonNode* source, bool addMissing) {
  struct Pair {
    JsonNode* t;
    const JsonNode* s;
  };
  std::vector<Pair> work{{target, source}};
  bool ok = true;
  while (!work.empty()) {
    Pair p = work.back();
    work.pop_back();
    if (p.t->kind == kJsonObject && p.s->kind == kJsonObject) {
      for (std::uint32_t i = 0; i < p.s->length; ++i) {
        const JsonNode* sm = p.s->value.items[i];
        KeyBlock* key = KeyOf(sm);
        if (!key) continue;
        JsonNode* tm = ObjectFind(p.t, key->Chars(), key->length, key->hash);
        if (tm) {
          work.push_back({tm, sm});
        } else if (addMissing) {
          RetainKey(key);
          JsonNode* copy = DeepCopy(sm, true, key);
          if (!copy || !StoreMember(p.t, copy)) ok = false;
        }
      }
      continue;
    }
    JsonNode* parent = p.t->parent;
    KeyBlock* key = KeyOf(p.t);
    if (!parent || parent->kind != kJsonObject || !key) continue;
    RetainKey(key);
    JsonNode* copy = DeepCopy(p.s, true, key);
    if (!copy || !StoreMember(parent, copy)) ok = false;
  }
  return ok;
}

template <typename Fn>
auto Guard(Fn fn, decltype(fn()) fallback) noexcept -> decltype(fn()) {
  try {
    return fn();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// ---- node views ----

int JsonNodeKind(const JsonNode* node) { return node ? node->kind : -1; }
WideView JsonNodeKeyWide(const JsonNode* node) {
  const KeyBlock* k = node ? KeyOf(node) : nullptr;
  return k ? WideView(k->Chars(), k->length) : WideView();
}
WideString JsonNodeTextWide(const JsonNode* node) { return TextOf(node); }
Text JsonNodeText(const JsonNode* node) { return Narrow(TextOf(node)); }
double JsonNodeDouble(const JsonNode* node) { return DoubleOf(node); }
std::int64_t JsonNodeInt64(const JsonNode* node) { return Int64Of(node); }
long JsonLiveNodeCount() { return LiveNodes(); }

// ---- handle ----

JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(const JsonDocument& other) noexcept = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) noexcept = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

JsonDocument JsonDocument::Copy() const { return *this; }

// ---- parsing ----

namespace {
bool Report(int code, int position, int* outError, int* outPosition) {
  if (outError) *outError = code;
  if (outPosition) *outPosition = position;
  return code == kJsonOk;
}

// A new parse starts from a fresh empty object; false when none can be had.
bool ReplaceRootWithEmptyObject(JsonNodeRef& root) {
  JsonNode* fresh = NewNode(kJsonObject, false);
  if (!fresh) return false;
  root = JsonNodeRef::Adopt(fresh);
  return true;
}
}  // namespace

bool JsonDocument::ParseWide(std::optional<WideView> text, bool decodeUnicode, int* outError,
                             int* outPosition) {
  if (!ReplaceRootWithEmptyObject(root_)) return Report(kJsonNoMemory, 0, outError, outPosition);
  if (!text) return Report(kJsonNoRoot, 0, outError, outPosition);
  return ParseWideInto(*text, decodeUnicode, outError, outPosition);
}

bool JsonDocument::Parse(std::optional<TextView> text, bool decodeUnicode, int* outError,
                         int* outPosition) {
  if (!ReplaceRootWithEmptyObject(root_)) return Report(kJsonNoMemory, 0, outError, outPosition);
  if (!text) return Report(kJsonNoRoot, 0, outError, outPosition);
  return ParseInto(*text, decodeUnicode, outError, outPosition);
}

namespace {
// Gives the document an empty object as its root when it has none; false when memory runs out.
bool EnsureRoot(JsonNodeRef& root) {
  if (!root) root = JsonNodeRef::Adopt(NewNode(kJsonObject, false));
  return static_cast<bool>(root);
}

// Parses units that hold no zero into the document's root (made when it has none).
bool ParseUnits(JsonNodeRef& root, WideView text, bool decodeUnicode, int* outError, int* outPosition) {
  if (!EnsureRoot(root)) return Report(kJsonNoMemory, 0, outError, outPosition);
  int position = 0;
  int code = ParseText(root.get(), text.data(), text.size(), decodeUnicode, &position);
  return Report(code, position, outError, outPosition);
}
}  // namespace

bool JsonDocument::ParseWideInto(WideView text, bool decodeUnicode, int* outError, int* outPosition) {
  return ParseUnits(root_, Cut(text), decodeUnicode, outError, outPosition);
}

bool JsonDocument::ParseInto(TextView text, bool decodeUnicode, int* outError, int* outPosition) {
  text = Cut(text);
  if (text.size() >= kTableThreshold) {
    // A large text is read from its bytes, which spares the UTF-16 copy (twice the text's
    // size in fresh memory) and its decoding pass. A text the tables do not fully cover, or
    // one that fails, is read again below, so codes and positions are those of UTF-16 text.
    if (!EnsureRoot(root_)) return Report(kJsonNoMemory, 0, outError, outPosition);
    const int kind = root_->kind;
    if (ParseGbkText(root_.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     GbkDecodeTable::Get().Pairs(), decodeUnicode) == kJsonOk)
      return Report(kJsonOk, 0, outError, outPosition);
    Reset(root_.get(), kind);  // the second reading starts from the root as it was
    // Decoded straight into a block the parser reads (no zero-filled string first); texts
    // the tables do not fully cover take the text layer's conversion.
    struct Block {
      char16_t* p;
      ~Block() { std::free(p); }
    } block{static_cast<char16_t*>(std::malloc(text.size() * sizeof(char16_t)))};
    if (block.p) {
      std::size_t units = 0;
      // The GBK text ends at its first zero byte and the tables give no zero unit.
      if (DecodeByTables(text, block.p, &units))
        return ParseUnits(root_, WideView(block.p, units), decodeUnicode, outError,
                          outPosition);
    }
  }
  WideString wide;
  try {
    wide = Widen(text);
  } catch (...) {
    if (EnsureRoot(root_)) ClearContent(root_.get());
    return Report(kJsonNoMemory, 0, outError, outPosition);
  }
  return ParseWideInto(wide, decodeUnicode, outError, outPosition);
}

// ---- the document ----

void JsonDocument::Close() { root_.reset(); }

JsonNode* JsonDocument::RootNode() const noexcept { return root_.get(); }

void JsonDocument::AttachRoot(JsonNode* node) {
  if (!node) return;
  root_ = JsonNodeRef::Share(node);
}

void JsonDocument::Detach() {
  if (root_) DetachFromParent(root_.get());
}

JsonDocument JsonDocument::NewObject() { return JsonDocumentAccess::Adopt(NewNode(kJsonObject, false)); }
JsonDocument JsonDocument::NewArray() { return JsonDocumentAccess::Adopt(NewNode(kJsonArray, false)); }
JsonDocument JsonDocument::NewNull() { return JsonDocumentAccess::Adopt(NewNode(kJsonNull, false)); }
JsonDocument JsonDocument::NewLogical(bool value) {
  JsonNode* n = NewNode(kJsonLogical, false);
  if (n) n->value.b = value ? 1 : 0;
  return JsonDocumentAccess::Adopt(n);
}
JsonDocument JsonDocument::NewStringWide(WideView text) {
  JsonNode* n = NewNode(kJsonString, false);
  if (n) {
    text = Cut(text);
    if (!SetStringUnits(n, text.data(), text.size())) {
      Release(n);
      n = nullptr;
    }
  }
  return JsonDocumentAccess::Adopt(n);
}
JsonDocument JsonDocument::NewString(TextView text) {
  return Guard([&] { return NewStringWide(Widen(text)); }, JsonDocument());
}
JsonDocument JsonDocument::NewDouble(double value) {
  JsonNode* n = NewNode(kJsonDouble, false);
  if (n) {
    n->value.d = value;
    n->literal = kLiteralDerived;
  }
  return JsonDocumentAccess::Adopt(n);
}
JsonDocument JsonDocument::NewInt64(std::int64_t value) {
  JsonNode* n = NewNode(kJsonInteger, false);
  if (n) n->value.i = value;
  return JsonDocumentAccess::Adopt(n);
}

// ---- writing ----

WideString JsonDocument::ToJsonWide(WideView path, bool pretty, bool escape, int bufferSize) const {
  return Guard([&] { return WriteJson(ResolveRead(root_.get(), Cut(path)), pretty, escape, bufferSize); },
               WideString());
}

Text JsonDocument::ToJson(TextView path, bool pretty, bool escape, int bufferSize) const {
  return Guard(
      [&] {
        // Straight to GBK where every unit has its pair; else the UTF-16 text, narrowed.
        Text out;
        const WideString wpath = Widen(path);
        if (WriteJsonGbk(ResolveRead(root_.get(), Cut(WideView(wpath))), pretty, escape, &GbkEncodeTable::Pairs,
                         kTableThreshold, out))
          return out;
        return Narrow(ToJsonWide(wpath, pretty, escape, bufferSize));
      },
      Text());
}

// ---- queries ----

int JsonDocument::TypeOfWide(WideView path) const {
  JsonNode* n = ResolveRead(root_.get(), Cut(path));
  return n ? n->kind : -1;
}
int JsonDocument::TypeOf(TextView path) const {
  return Guard([&] { return TypeOfWide(Widen(path)); }, -1);
}

JsonDocument JsonDocument::ParentWide(WideView path) const {
  JsonNode* n = ResolveRead(root_.get(), Cut(path));
  return n && n->parent ? JsonDocumentAccess::Share(n->parent) : JsonDocument();
}
JsonDocument JsonDocument::Parent(TextView path) const {
  return Guard([&] { return ParentWide(Widen(path)); }, JsonDocument());
}

int JsonDocument::CountWide(WideView path) const {
  JsonNode* n = ResolveRead(root_.get(), Cut(path));
  return n && IsContainer(n) ? static_cast<int>(n->length) : 0;
}
int JsonDocument::Count(TextView path) const {
  return Guard([&] { return CountWide(Widen(path)); }, 0);
}

JsonDocument JsonDocument::MemberWide(WideView path, WideView name) const {
  JsonNode* n = ResolveRead(root_.get(), Cut(path));
  if (!n || n->kind != kJsonObject) return JsonDocument();
  name = Cut(name);
  JsonNode* m = ObjectFind(n, name.data(), name.size());
  return m ? JsonDocumentAccess::Share(m) : JsonDocument();
}
JsonDocument JsonDocument::Member(TextView path, TextView name) const {
  return Guard([&] { return MemberWide(Widen(path), Widen(name)); }, JsonDocument());
}

WideString JsonDocument::KeyWide(WideView path) const {
  JsonNode* n = ResolveRead(root_.get(), Cut(path));
  if (!n || !n->parent || n->parent->kind != kJsonObject) return {};
  return WideString(JsonNodeKeyWide(n));
}
Text JsonDocument::Key(TextView path) const {
  return Guard([&] { return Narrow(KeyWide(Widen(path))); }, Text());
}

JsonDocument JsonDocument::ElementWide(WideView path, int index) const {
  JsonNode* n = ResolveRead(root_.get(), Cut(path));
  if (!n || !IsContainer(n) || index < 0 || static_cast<std::uint32_t>(index) >= n->length)
    return JsonDocument();
  return JsonDocumentAccess::Share(n->value.items[index]);
}
JsonDocument JsonDocument::Element(TextView path, int index) const {
  return Guard([&] { return ElementWide(Widen(path), index); }, JsonDocument());
}

bool JsonDocument::ExistsWide(WideView path) const {
  path = Cut(path);
  return !path.empty() && ResolveRead(root_.get(), path) != nullptr;
}
bool JsonDocument::Exists(TextView path) const {
  return Guard([&] { return ExistsWide(Widen(path)); }, false);
}

WideString JsonDocument::GetLiteralWide(WideView path) const {
  return Guard([&] { return LiteralOf(ResolveRead(root_.get(), Cut(path))); }, WideString());
}
Text JsonDocument::GetLiteral(TextView path) const {
  return Guard([&] { return Narrow(GetLiteralWide(Widen(path))); }, Text());
}
WideString JsonDocument::GetTextWide(WideView path) const {
  return Guard([&] { return TextOf(ResolveRead(root_.get(), Cut(path))); }, WideString());
}
Text JsonDocument::GetText(TextView path) const {
  return Guard([&] { return Narrow(GetTextWide(Widen(path))); }, Text());
}
bool JsonDocument::GetLogicalWide(WideView path) const {
  return LogicalOf(ResolveRead(root_.get(), Cut(path)));
}
bool JsonDocument::GetLogical(TextView path) const {
  return Guard([&] { return GetLogicalWide(Widen(path)); }, false);
}
double JsonDocument::GetDoubleWide(WideView path) const {
  return Guard([&] { return DoubleOf(ResolveRead(root_.get(), Cut(path))); }, 0.0);
}
double JsonDocument::GetDouble(TextView path) const {
  return Guard([&] { return GetDoubleWide(Widen(path)); }, 0.0);
}
std::int64_t JsonDocument::GetInt64Wide(WideView path) const {
  return Int64Of(ResolveRead(root_.get(), Cut(path)));
}
std::int64_t JsonDocument::GetInt64(TextView path) const {
  return Guard([&] { return GetInt64Wide(Widen(path)); }, std::int64_t{0});
}
int JsonDocument::GetIntWide(WideView path) const { return IntOf(ResolveRead(root_.get(), Cut(path))); }
int JsonDocument::GetInt(TextView path) const {
  return Guard([&] { return GetIntWide(Widen(path)); }, 0);
}

int JsonDocument::MemberNamesWide(WideView path, std::vector<WideString>& out) const {
  return Guard([&] {
    out.clear();
    JsonNode* n = ResolveRead(root_.get(), Cut(path));
    if (!n || n->kind != kJsonObject) return 0;
    out.reserve(n->length);
    for (std::uint32_t i = 0; i < n->length; ++i) out.emplace_back(JsonNodeKeyWide(n->value.items[i]));
    return static_cast<int>(out.size());
  }, 0);
}
int JsonDocument::MemberNames(TextView path, std::vector<Text>& out) const {
  return Guard([&] {
    out.clear();
    JsonNode* n = ResolveRead(root_.get(), Widen(path));
    if (!n || n->kind != kJsonObject) return 0;
    out.reserve(n->length);
    for (std::uint32_t i = 0; i < n->length; ++i) out.push_back(Narrow(JsonNodeKeyWide(n->value.items[i])));
    return static_cast<int>(out.size());
  }, 0);
}

int JsonDocument::ChildrenWide(WideView path, std::vector<JsonDocument>& out) const {
  return Guard([&] {
    out.clear();
    JsonNode* n = ResolveRead(root_.get(), Cut(path));
    if (!n || !IsContainer(n)) return 0;
    out.reserve(n->length);
    for (std::uint32_t i = 0; i < n->length; ++i) out.push_back(JsonDocumentAccess::Share(n->value.items[i]));
    return static_cast<int>(out.size());
  }, 0);
}
int JsonDocument::Children(TextView path, std::vector<JsonDocument>& out) const {
  return Guard([&] { return ChildrenWide(Widen(path), out); }, 0);
}

// ---- edits ----

bool JsonDocument::RemoveMemberWide(WideView path, WideView name) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (!n || n->kind != kJsonObject) return false;
  name = Cut(name);
  return ObjectRemove(n, name.data(), name.size());
}
bool JsonDocument::RemoveMember(TextView path, TextView name) {
  return Guard([&] { return RemoveMemberWide(Widen(path), Widen(name)); }, false);
}

bool JsonDocument::RemoveElementWide(WideView path, int index) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (!n || n->kind != kJsonArray || index < 0 || static_cast<std::uint32_t>(index) >= n->length)
    return false;
  RemoveAt(n, static_cast<std::uint32_t>(index));
  return true;
}
bool JsonDocument::RemoveElement(TextView path, int index) {
  return Guard([&] { return RemoveElementWide(Widen(path), index); }, false);
}

bool JsonDocument::ClearValueWide(WideView path) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (!n) return false;
  ClearContent(n);
  return true;
}
bool JsonDocument::ClearValue(TextView path) {
  return Guard([&] { return ClearValueWide(Widen(path)); }, false);
}

bool JsonDocument::SetMemberWide(WideView path, WideView name, const JsonDocument& source) {
  return Guard([&] {
    JsonNode* copy = MemberCopy(source, name);  // before the path changes anything
    if (!copy) return false;
    JsonNode* n = ResolveCreate(root_.get(), Cut(path));
    if (!n) {
      Release(copy);
      return false;
    }
    if (n->kind != kJsonObject) Reset(n, kJsonObject);
    return StoreMember(n, copy);
  }, false);
}
bool JsonDocument::SetMember(TextView path, TextView name, const JsonDocument& source) {
  return Guard([&] { return SetMemberWide(Widen(path), Widen(name), source); }, false);
}

bool JsonDocument::AppendWide(WideView path, const JsonDocument& source) {
  JsonNode* copy = ElementCopy(source);
  if (!copy) return false;
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (n && n->kind != kJsonArray) Reset(n, kJsonArray);
  if (!n || !ArrayAppend(n, copy)) {
    Release(copy);
    return false;
  }
  return true;
}
bool JsonDocument::Append(TextView path, const JsonDocument& source) {
  return Guard([&] { return AppendWide(Widen(path), source); }, false);
}

bool JsonDocument::InsertWide(WideView path, int index, const JsonDocument& source) {
  if (index < 0) return false;
  JsonNode* copy = ElementCopy(source);
  if (!copy) return false;
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (n && n->kind != kJsonArray) Reset(n, kJsonArray);
  if (!n || !ArrayInsert(n, static_cast<std::uint32_t>(index), copy)) {
    Release(copy);
    return false;
  }
  return true;
}
bool JsonDocument::Insert(TextView path, int index, const JsonDocument& source) {
  return Guard([&] { return InsertWide(Widen(path), index, source); }, false);
}

bool JsonDocument::SetElementWide(WideView path, int index, const JsonDocument& source) {
  if (index < 0) return false;
  JsonNode* copy = ElementCopy(source);
  if (!copy) return false;
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (n && n->kind != kJsonArray) Reset(n, kJsonArray);
  if (!n || !PadArray(n, index)) {
    Release(copy);
    return false;
  }
  ArrayReplace(n, static_cast<std::uint32_t>(index), copy);
  return true;
}
bool JsonDocument::SetElement(TextView path, int index, const JsonDocument& source) {
  return Guard([&] { return SetElementWide(Widen(path), index, source); }, false);
}

bool JsonDocument::InsertMemberWide(WideView path, int position, WideView name, const JsonDocument& source) {
  return Guard([&] {
    if (position < 0) return false;
    JsonNode* copy = MemberCopy(source, name);
    if (!copy) return false;
    JsonNode* n = ResolveCreate(root_.get(), Cut(path));
    if (n && n->kind != kJsonObject) Reset(n, kJsonObject);
    KeyBlock* key = Link(copy)->key;
    bool exists = n && ObjectFind(n, key->Chars(), key->length, key->hash);
    if (!n || (!exists && static_cast<std::uint32_t>(position) > n->length)) {
      Release(copy);
      return false;
    }
    return StoreMember(n, copy, static_cast<std::uint32_t>(position));
  }, false);
}
bool JsonDocument::InsertMember(TextView path, int position, TextView name, const JsonDocument& source) {
  return Guard([&] { return InsertMemberWide(Widen(path), position, Widen(name), source); }, false);
}

bool JsonDocument::MergeObject(TextView path, const JsonDocument& source) {
  return Guard([&] {
    JsonNode* src = source.RootNode();
    if (!src || src->kind != kJsonObject) return false;
    JsonNode* copy = DeepCopy(src, false, nullptr);  // the source may be part of this tree
    if (!copy) return false;
    JsonNode* n = ResolveCreate(root_.get(), Widen(path));
    bool ok = n != nullptr;
    if (ok) {
      if (n->kind != kJsonObject) Reset(n, kJsonObject);
      for (std::uint32_t i = 0; i < copy->length && ok; ++i) {
        JsonNode* m = copy->value.items[i];
        KeyBlock* key = KeyOf(m);
        RetainKey(key);
        JsonNode* c = DeepCopy(m, true, key);
        ok = c && StoreMember(n, c);
      }
    }
    Release(copy);
    return ok;
  }, false);
}

bool JsonDocument::AppendArray(TextView path, const JsonDocument& source) {
  return Guard([&] {
    JsonNode* src = source.RootNode();
    if (!src || src->kind != kJsonArray) return false;
    JsonNode* copy = DeepCopy(src, false, nullptr);
    if (!copy) return false;
    JsonNode* n = ResolveCreate(root_.get(), Widen(path));
    bool ok = n != nullptr;
    if (ok) {
      if (n->kind != kJsonArray) Reset(n, kJsonArray);
      ok = ReserveElements(n, n->length + copy->length);
      for (std::uint32_t i = 0; i < copy->length && ok; ++i) {
        JsonNode* c = DeepCopy(copy->value.items[i], false, nullptr);
        ok = c && ArrayAppend(n, c);
        if (!ok && c) Release(c);
      }
    }
    Release(copy);
    return ok;
  }, false);
}

JsonDocument JsonDocument::ValueWide(WideView path) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  return n ? JsonDocumentAccess::Share(n) : JsonDocument();
}
JsonDocument JsonDocument::Value(TextView path) {
  return Guard([&] { return ValueWide(Widen(path)); }, JsonDocument());
}

bool JsonDocument::MakeObjectWide(WideView path) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (!n) return false;
  if (n->kind != kJsonObject) Reset(n, kJsonObject);
  return true;
}
bool JsonDocument::MakeObject(TextView path) {
  return Guard([&] { return MakeObjectWide(Widen(path)); }, false);
}
bool JsonDocument::MakeArrayWide(WideView path) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (!n) return false;
  if (n->kind != kJsonArray) Reset(n, kJsonArray);
  return true;
}
bool JsonDocument::MakeArray(TextView path) {
  return Guard([&] { return MakeArrayWide(Widen(path)); }, false);
}

bool JsonDocument::SetStringWide(WideView path, WideView text) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  if (!n) return false;
  text = Cut(text);
  Reset(n, kJsonString);
  return SetStringUnits(n, text.data(), text.size());
}
bool JsonDocument::SetString(TextView path, TextView text) {
  return Guard([&] { return SetStringWide(Widen(path), Widen(text)); }, false);
}

namespace {
JsonNode* SetScalar(JsonNode* root, WideView path, int kind) {
  JsonNode* n = ResolveCreate(root, Cut(path));
  if (!n) return nullptr;
  Reset(n, kind);
  n->literal = kLiteralDerived;
  return n;
}
}  // namespace

bool JsonDocument::SetNullWide(WideView path) { return SetScalar(root_.get(), path, kJsonNull) != nullptr; }
bool JsonDocument::SetNull(TextView path) {
  return Guard([&] { return SetNullWide(Widen(path)); }, false);
}
bool JsonDocument::SetLogicalWide(WideView path, bool value) {
  JsonNode* n = SetScalar(root_.get(), path, kJsonLogical);
  if (n) n->value.b = value ? 1 : 0;
  return n != nullptr;
}
bool JsonDocument::SetLogical(TextView path, bool value) {
  return Guard([&] { return SetLogicalWide(Widen(path), value); }, false);
}
bool JsonDocument::SetDoubleWide(WideView path, double value) {
  JsonNode* n = SetScalar(root_.get(), path, kJsonDouble);
  if (n) n->value.d = value;
  return n != nullptr;
}
bool JsonDocument::SetDouble(TextView path, double value) {
  return Guard([&] { return SetDoubleWide(Widen(path), value); }, false);
}
bool JsonDocument::SetInt64Wide(WideView path, std::int64_t value) {
  JsonNode* n = SetScalar(root_.get(), path, kJsonInteger);
  if (n) n->value.i = value;
  return n != nullptr;
}
bool JsonDocument::SetInt64(TextView path, std::int64_t value) {
  return Guard([&] { return SetInt64Wide(Widen(path), value); }, false);
}
bool JsonDocument::SetIntWide(WideView path, int value) { return SetInt64Wide(path, value); }
bool JsonDocument::SetInt(TextView path, int value) { return SetInt64(path, value); }

JsonDocument JsonDocument::CopyValueWide(WideView path) {
  JsonNode* n = ResolveCreate(root_.get(), Cut(path));
  return n ? JsonDocumentAccess::Adopt(DeepCopy(n, false, nullptr)) : JsonDocument();
}
JsonDocument JsonDocument::CopyValue(TextView path) {
  return Guard([&] { return CopyValueWide(Widen(path)); }, JsonDocument());
}

// ---- sorting and merging ----

bool JsonDocument::SortMembersWide(WideView path, bool descending) {
  JsonNode* n = ResolveRead(root_.get(), Cut(path));
  if (!n || n->kind != kJsonObject) return false;
  return SortContainer(n, &CompareByName, &descending);
}
bool JsonDocument::SortMembers(TextView path, bool descending) {
  return Guard([&] { return SortMembersWide(Widen(path), descending); }, false);
}
bool JsonDocument::SortWithWide(WideView path, JsonCompare compare, void* user) {
  return SortContainer(ResolveRead(root_.get(), Cut(path)), compare, user);
}
bool JsonDocument::SortWith(TextView path, JsonCompare compare, void* user) {
  return Guard([&] { return SortWithWide(Widen(path), compare, user); }, false);
}

bool JsonDocument::MergeTextWide(WideView path, WideView json, bool decodeUnicode, bool addMissing) {
  return Guard([&] {
    JsonDocument source;
    if (!source.ParseWide(json, decodeUnicode)) return false;
    JsonNode* n = ResolveCreate(root_.get(), Cut(path));
    if (!n) return false;
    return MergeNodes(n, source.root_.get(), addMissing);
  }, false);
}
bool JsonDocument::MergeText(TextView path, TextView json, bool decodeUnicode, bool addMissing) {
  return Guard([&] { return MergeTextWide(Widen(path), Widen(json), decodeUnicode, addMissing); }, false);
}

}  // namespace quelvo
