#pragma once
// Value nodes of the JSON library (internal to json/).
//
// A node is 32 bytes on 64-bit targets and 24 bytes on 32-bit Windows: one 8-byte payload
// holds the value, the string, the stored literal or the element list, and an element list
// keeps in its own head what only containers need (its capacity on 32-bit targets, an
// object's member table). Members of objects carry a MemberLink in front of the
// node (the member name); a node is created either as a member or as an element/root and
// never changes that. Member names are immutable, shared, reference-counted KeyBlocks, so
// a parsed array of records holds each distinct name once and deep copies share them.
//
// Texts: strings are UTF-16 (inline when at most 4 units); literals of scalars are ASCII
// (inline when at most 8 bytes) or derived from the value when they equal its canonical
// form (null, true/false, a whole number in plain decimal, a double set by the caller). A
// number with a stored literal keeps no value beside it: the value is read from the literal
// (NumberDouble, NumberInt64), exactly as the parser reads it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "json/JsonDocument.h"
#include "text/UnitScan.h"

namespace quelvo {

namespace json {

class LocalBlocks;

struct KeyBlock {
  std::atomic<std::int32_t> refs;
  std::uint32_t hash;
  std::uint32_t length;
  const char16_t* Chars() const { return reinterpret_cast<const char16_t*>(this + 1); }
  char16_t* Chars() { return reinterpret_cast<char16_t*>(this + 1); }
};

// Hash of a member name, keyed once per process (names cannot be chosen to collide); it is
// never stored or shown outside the process.
std::uint32_t KeyHash(const char16_t* s, std::size_t n) noexcept;
KeyBlock* NewKey(const char16_t* s, std::size_t n, std::uint32_t hash,
                 LocalBlocks* local = nullptr) noexcept;  // null on failure
KeyBlock* NewKey(const char16_t* s, std::size_t n) noexcept;
inline void RetainKey(KeyBlock* k) noexcept {
  if (k) k->refs.fetch_add(1, std::memory_order_relaxed);
}
void ReleaseKey(KeyBlock* k) noexcept;
bool KeyEquals(const KeyBlock* k, const char16_t* s, std::size_t n, std::uint32_t hash) noexcept;

// Equality of two texts of n units. Names are short: up to 32 units they are compared a
// word of four units a step (the last word overlapping) without a call, since the 32-bit
// Windows platform's memcmp walks bytes.
inline bool SameUnits(const char16_t* a, const char16_t* b, std::size_t n) noexcept {
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  if (n > 32) return std::memcmp(a, b, n * sizeof(char16_t)) == 0;
  for (std::size_t i = 0; i + 4 < n; i += 4)
    if (LoadUnits4(a + i) != LoadUnits4(b + i)) return false;
  return LoadUnits4(a + n - 4) == LoadUnits4(b + n - 4);
}

enum : std::uint8_t {
  kFlagMember = 1,      // a MemberLink precedes the node
  kFlagInline = 2,      // the string or literal is stored in value.inline*
};
enum : std::uint8_t {
  kLiteralNone = 0,     // no literal text
  kLiteralDerived = 1,  // literal is the canonical form of the value
  kLiteralStored = 2,   // literal held in value.lit or value.inlineBytes (ASCII)
};

}  // namespace json

// 32-bit targets align the node to 4 bytes, which x86 needs of its fields (the platform's
// ABI would align the 8-byte payload to 8): a member's link and node then take 28 bytes
// instead of 32.
#if UINTPTR_MAX <= 0xFFFFFFFFu
#pragma pack(push, 4)
#endif
struct JsonNode {
  std::atomic<std::int32_t> refs;
  std::int8_t kind;
  std::uint8_t flags;
  std::uint8_t literal;
  std::uint8_t spare;
  std::uint32_t length;    // string units, literal bytes, or element/member count
#if UINTPTR_MAX > 0xFFFFFFFFu
  std::uint32_t capacity;  // element list capacity of containers (32-bit targets: in the list)
#endif
  JsonNode* parent;
  union {
    double d;              // doubles without a stored literal
    std::int64_t i;        // whole numbers without a stored literal
    std::int32_t b;
    JsonNode** items;      // containers: element list (insertion order for objects)
    char16_t* str;         // strings of more than 4 units
    char* lit;             // stored literals of more than 8 bytes
    char inlineBytes[8];
    char16_t inlineUnits[4];
  } value;
};
#if UINTPTR_MAX <= 0xFFFFFFFFu
#pragma pack(pop)
#endif
static_assert(sizeof(JsonNode) == (UINTPTR_MAX > 0xFFFFFFFFu ? 32 : 24));

namespace json {

// Padded to the node's alignment, so the node behind it stays aligned.
struct alignas(alignof(JsonNode)) MemberLink {
  KeyBlock* key;
};

inline MemberLink* Link(JsonNode* n) noexcept { return reinterpret_cast<MemberLink*>(n) - 1; }
inline const MemberLink* Link(const JsonNode* n) noexcept {
  return reinterpret_cast<const MemberLink*>(n) - 1;
}
inline KeyBlock* KeyOf(const JsonNode* n) noexcept {
  return (n->flags & kFlagMember) ? Link(n)->key : nullptr;
}
inline bool IsContainer(const JsonNode* n) noexcept {
  return n->kind == kJsonArray || n->kind == kJsonObject;
}

// Pooled blocks: sizes up to kPooledMax bytes in classes of kGrain bytes (the widest
// alignment a pooled block needs: a pointer's, or the node's on 64-bit targets).
constexpr std::size_t kPooledMax = 256;
constexpr std::size_t kGrain = alignof(JsonNode) > sizeof(void*) ? alignof(JsonNode) : sizeof(void*);
constexpr std::size_t kClasses = kPooledMax / kGrain + 1;
inline constexpr std::size_t ClassOf(std::size_t bytes) noexcept { return (bytes + kGrain - 1) / kGrain; }

// A private supply of pooled blocks for one run of allocations on one thread (a parse):
// blocks come and go without the pool's lock, which is taken once for each class's free
// list (what released documents gave back), once per fresh 64 KB chunk, and once at the
// end, when everything left goes back to the pool. Any pooled block may be freed to it or
// to the pool. Without the pool (sanitizer builds) every block comes from the heap and the
// supply is passed along unused.
class LocalBlocks {
 public:
  LocalBlocks() noexcept = default;
  ~LocalBlocks();
  LocalBlocks(const LocalBlocks&) = delete;
  LocalBlocks& operator=(const LocalBlocks&) = delete;

  // bytes: from sizeof(void*) to kPooledMax; null when memory runs out.
  void* Alloc(std::size_t bytes) noexcept {
    const std::size_t cls = ClassOf(bytes);
    if (void* p = head_[cls]) {
      head_[cls] = *static_cast<void**>(p);
      return p;
    }
    const std::size_t cell = cls * kGrain;
    if (fetched_[cls] && left_ >= cell) {  // the usual case of a fresh document
      void* p = next_;
      next_ += cell;
      left_ -= cell;
      return p;
    }
    return Refill(cls);
  }
  void Free(void* p, std::size_t bytes) noexcept {
    const std::size_t cls = ClassOf(bytes);
    *static_cast<void**>(p) = head_[cls];
    if (!head_[cls]) tail_[cls] = p;
    head_[cls] = p;
  }

  long cells = 0;  // node cells handed out, counted into the pool's live count at the end

 private:
  void* Refill(std::size_t cls) noexcept;

  void* head_[kClasses] = {};
  void* tail_[kClasses] = {};
  bool fetched_[kClasses] = {};  // the pool's free list of the class was taken
  unsigned char* next_ = nullptr;  // the rest of this supply's chunk
  std::size_t left_ = 0;
};

constexpr std::uint32_t kInitialElements = 8;
constexpr std::size_t kInitialSlots = 32;
constexpr std::uint32_t kLinearMembers = 16;  // objects below this size have no bucket table

// A new node with one reference; a member node takes over the caller's reference to key.
// Blocks come from local when given (see LocalBlocks), from the pool otherwise.
JsonNode* NewNode(int kind, bool member, KeyBlock* key = nullptr, LocalBlocks* local = nullptr) noexcept;
inline void Retain(JsonNode* n) noexcept {
  if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
}
// Drops one reference; the last one frees the node and releases its children, without
// recursion (deep trees are taken down with an intrusive work list).
void Release(JsonNode* n) noexcept;
long LiveNodes() noexcept;

// Empties the node: children released, string and literal dropped, payload 0; kind stays.
void ClearContent(JsonNode* n) noexcept;
// Empties the node and gives it another kind.
void Reset(JsonNode* n, int kind) noexcept;

// Content setters (the node must be a scalar; Reset first when changing kinds).
bool SetStringUnits(JsonNode* n, const char16_t* s, std::size_t len, LocalBlocks* local = nullptr) noexcept;
bool SetStoredLiteral(JsonNode* n, const char* s, std::size_t len, LocalBlocks* local = nullptr) noexcept;
const char16_t* StringUnits(const JsonNode* n) noexcept;  // kind 4; length units, no terminating zero
const char* StoredLiteral(const JsonNode* n) noexcept;    // literal == kLiteralStored; length bytes, no zero

// Literal text of a scalar (empty when it has none, and for strings and containers).
std::string LiteralAscii(const JsonNode* n);
// Appends the literal to out; false when the node has none.
bool AppendLiteral(const JsonNode* n, std::u16string& out);
// The value of a floating-point node (kind 1) and of a whole number (kind 2), read from
// its stored literal when it has one.
double NumberDouble(const JsonNode* n) noexcept;
std::int64_t NumberInt64(const JsonNode* n) noexcept;
// The values the parser gives the number literals it stores (a literal that passed its
// number rule, without blanks): a floating-point one, and a whole one saturating at the
// 64-bit limits (*over set when it did).
double LiteralDouble(const char* s, std::size_t n) noexcept;
std::int64_t LiteralInt64(const char* s, std::size_t n, bool* over = nullptr) noexcept;

// Containers. The child's reference passes to the container and its parent is set.
inline JsonNode* ChildAt(const JsonNode* c, std::uint32_t i) noexcept { return c->value.items[i]; }
bool ArrayInsert(JsonNode* arr, std::uint32_t index, JsonNode* child,
                 LocalBlocks* local = nullptr) noexcept;  // index <= count
inline bool ArrayAppend(JsonNode* arr, JsonNode* child, LocalBlocks* local = nullptr) noexcept {
  return ArrayInsert(arr, arr->length, child, local);
}
void ArrayReplace(JsonNode* arr, std::uint32_t index, JsonNode* child) noexcept;  // index < count
// Drops the container's reference to the child at index (its parent is cleared).
void RemoveAt(JsonNode* container, std::uint32_t index) noexcept;
bool ReserveElements(JsonNode* c, std::uint32_t count, LocalBlocks* local = nullptr) noexcept;
// Gives back the unused part of the element list (a parsed container seldom grows again).
void ShrinkElements(JsonNode* c, LocalBlocks* local = nullptr) noexcept;

JsonNode* ObjectFind(const JsonNode* obj, const char16_t* name, std::size_t n, std::uint32_t hash) noexcept;
inline JsonNode* ObjectFind(const JsonNode* obj, const char16_t* name, std::size_t n) noexcept {
  return ObjectFind(obj, name, n, KeyHash(name, n));
}
// Stores a member node (flags & kFlagMember): an existing member of that name is replaced in
// place and released; otherwise the node is inserted at position (default: the end).
bool ObjectSet(JsonNode* obj, JsonNode* member, std::uint32_t position = UINT32_MAX) noexcept;
// Appends a member whose name is known not to be in the object yet (copies, rebuilt tables).
bool ObjectAppendNew(JsonNode* obj, JsonNode* member, LocalBlocks* local = nullptr) noexcept;
bool ObjectRemove(JsonNode* obj, const char16_t* name, std::size_t n) noexcept;
std::uint32_t IndexInParent(const JsonNode* n) noexcept;  // UINT32_MAX when not found
// Removes the node from the container holding it (the container's reference is dropped).
void DetachFromParent(JsonNode* n) noexcept;

// A deep copy of src (without recursion). The copy is a member node holding key when member
// is true (key reference taken by the copy). Null when memory runs out.
JsonNode* DeepCopy(const JsonNode* src, bool member, KeyBlock* key) noexcept;

// Replaces the content of dst by a deep copy of src's content (kind included).
bool AssignCopy(JsonNode* dst, const JsonNode* src) noexcept;

// Name comparison for sorting members (linguistic on Windows, a close portable order
// elsewhere).
int CompareNames(const KeyBlock* a, const KeyBlock* b) noexcept;

// Number reading of the system: whole numbers saturate at the 64-bit limits.
std::int64_t WideToInt64(const char16_t* s, std::size_t n) noexcept;   // like _wtoi64
std::int32_t WideToInt32(const char16_t* s, std::size_t n) noexcept;   // like StrToIntW
double AsciiToDouble(const char* s, std::size_t n) noexcept;            // like strtod

}  // namespace json
}  // namespace quelvo
