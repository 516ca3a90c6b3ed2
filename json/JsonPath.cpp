/*
 * Splits a textual path into member and index segments and follows them through a JSON tree,
 * either only looking or building what is missing. Both resolutions pull one segment at a time
 * from the same reader and move a current node down from the root. The creating one first runs a
 * dry pass with the same segments, so a path that is malformed or out of range is refused while
 * the tree is still untouched. A null answer means that the path did not resolve, could not be
 * made or ran out of memory.
 */
#include "json/JsonPath.h"

#include <string>

namespace quelvo::json {

namespace {

struct Segment {
  enum Kind { kEnd, kMember, kIndex, kBad } kind = kEnd;
  // Holds the name with its escapes already removed; meaningful only for kMember, as index steps
  // leave the previous name in place.
  std::u16string name;
  std::int64_t index = 0;
};

// Reads the index text like StrToIntW (optional sign, digits, anything else stops; no digits
// gives 0), saturating instead of wrapping so a huge index stays huge.
std::int64_t ReadIndex(const char16_t* s, std::size_t n) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  std::int64_t v = 0;
  for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    // Once v reaches 0x80000000 further digits are consumed but ignored, so v never exceeds
    // 21474836479 and cannot overflow. For "99999999999" the eleventh digit is dropped and the
    // clamp below gives 2147483648.
    if (v < 0x80000000LL) v = v * 10 + (s[i] - u'0');
  }
  if (v > 0x80000000LL) v = 0x80000000LL;
  return negative ? -v : v;
}

class PathReader {
 public:
  explicit PathReader(WideView path) noexcept : p_(path) {}

  // A segment ends at a dot or an opening bracket, and no dot is needed after a closing one:
  // a\.b[2]c yields member "a.b", index 2, member "c".
  void Next(Segment& seg) {
    const std::size_t n = p_.size();
    while (i_ < n && p_[i_] == u'.') ++i_;  // empty segments
    if (i_ >= n) {
      seg.kind = Segment::kEnd;
      return;
    }
    if (p_[i_] == u'[') {
      std::size_t close = p_.find(u']', i_ + 1);
      if (close == WideView::npos) {
        seg.kind = Segment::kBad;
        // Moves to the end so that a further call would answer kEnd.
        i_ = n;
        return;
      }
      seg.kind = Segment::kIndex;
      seg.index = ReadIndex(p_.data() + i_ + 1, close - i_ - 1);
      i_ = close + 1;
      return;
    }
    seg.kind = Segment::kMember;
    seg.name.clear();
    while (i_ < n) {
      char16_t c = p_[i_];
      if (c == u'.' || c == u'[') break;
      // A backslash before any other character, or at the very end, stays in the name as an
      // ordinary unit.
      if (c == u'\\' && i_ + 1 < n) {
        char16_t d = p_[i_ + 1];
        if (d == u'.' || d == u'[' || d == u']' || d == u'\\') {
          seg.name.push_back(d);
          i_ += 2;
          continue;
        }
      }
      seg.name.push_back(c);
      ++i_;
    }
  }

 private:
  WideView p_;
  std::size_t i_ = 0;
};

}  // namespace

JsonNode* ResolveRead(JsonNode* root, WideView path) noexcept {
  JsonNode* cur = root;
  if (!cur) return nullptr;
  try {
    PathReader reader(path);
    Segment seg;
    for (;;) {
      reader.Next(seg);
      switch (seg.kind) {
        case Segment::kEnd: return cur;
        case Segment::kBad: return nullptr;
        case Segment::kMember:
          if (cur->kind != kJsonObject) return nullptr;
          cur = ObjectFind(cur, seg.name.data(), seg.name.size());
          if (!cur) return nullptr;
          break;
        case Segment::kIndex:
          // Objects accept an index too when reading, which picks the member at that position;
          // ResolveCreate instead turns an object into an array.
          if (!IsContainer(cur) || seg.index < 0 || seg.index >= cur->length) return nullptr;
          cur = cur->value.items[seg.index];
          break;
      }
    }
  } catch (...) {
    // Growing the segment name can throw, and nothing may leave a noexcept function.
    return nullptr;
  }
}

bool PadArray(JsonNode* arr, std::int64_t index) noexcept {
  // A negative index also passes here, so callers must refuse it beforehand.
  if (index < arr->length) return true;
  if (index - arr->length >= kMaxIndexGap) return false;
  // With length 3 and index 5, room for 6 is reserved and three nulls are appended. If a node
  // cannot be made midway, the nulls already added stay.
  if (!ReserveElements(arr, static_cast<std::uint32_t>(index + 1))) return false;
  while (arr->length <= index) {
    JsonNode* pad = NewNode(kJsonNull, false);
    if (!pad) return false;
    ArrayAppend(arr, pad);  // room reserved above
  }
  return true;
}

namespace {

// Walks the path as the creating resolution would, changing nothing: a path that would
// fail half way (bad bracket, negative or absurd index) is refused before anything is made.
bool CanCreate(JsonNode* root, WideView path) {
  PathReader reader(path);
  Segment seg;
  JsonNode* cur = root;  // null: the value at this point would be made fresh
  for (;;) {
    reader.Next(seg);
    switch (seg.kind) {
      case Segment::kEnd: return true;
      case Segment::kBad: return false;
      case Segment::kMember:
        // A value of another kind counts as fresh, because ResolveCreate would reset it and lose
        // its children.
        cur = (cur && cur->kind == kJsonObject) ? ObjectFind(cur, seg.name.data(), seg.name.size()) : nullptr;
        break;
      case Segment::kIndex: {
        if (seg.index < 0) return false;
        std::int64_t len = (cur && cur->kind == kJsonArray) ? cur->length : 0;
        if (seg.index >= len && seg.index - len >= kMaxIndexGap) return false;
        cur = seg.index < len ? cur->value.items[seg.index] : nullptr;
        break;
      }
    }
  }
}

}  // namespace

JsonNode* ResolveCreate(JsonNode* root, WideView path) noexcept {
  JsonNode* cur = root;
  if (!cur) return nullptr;
  try {
    if (!CanCreate(root, path)) return nullptr;
    PathReader reader(path);
    Segment seg;
    for (;;) {
      reader.Next(seg);
      switch (seg.kind) {
        case Segment::kEnd: return cur;
        case Segment::kBad: return nullptr;
        case Segment::kMember: {
          // Whatever the node held before is replaced, even a filled array.
          if (cur->kind != kJsonObject) Reset(cur, kJsonObject);
          JsonNode* m = ObjectFind(cur, seg.name.data(), seg.name.size());
          if (!m) {
            KeyBlock* key = NewKey(seg.name.data(), seg.name.size());
            if (!key) return nullptr;
            m = NewNode(kJsonNull, true, key);
            if (!m) return nullptr;
            if (!ObjectSet(cur, m)) {
              // The node did not get into the object, so it is still ours to release.
              Release(m);
              return nullptr;
            }
          }
          cur = m;
          break;
        }
        case Segment::kIndex:
          if (seg.index < 0) return nullptr;
          if (cur->kind != kJsonArray) Reset(cur, kJsonArray);
          if (!PadArray(cur, seg.index)) return nullptr;
          cur = cur->value.items[seg.index];
          break;
      }
    }
  } catch (...) {
    return nullptr;
  }
}

}  // namespace quelvo::json
