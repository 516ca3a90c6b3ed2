#include "json/JsonNode.h"

#include <charconv>
#include <chrono>
#include <random>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
#endif

#include "text/TextPlatform.h"

// Nodes come from a pool of fixed-size cells (no per-block heap header); sanitizer builds
// use the heap directly so that every node stays checked.
#if defined(__SANITIZE_ADDRESS__)
#define QV_JSON_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_JSON_POOL 0
#endif
#endif
#ifndef QV_JSON_POOL
#define QV_JSON_POOL 1
#endif

namespace quelvo {
namespace json {

namespace {

#if QV_JSON_POOL
// Nodes, short strings, literals, member names and element lists come from size classes of
// kGrain bytes up to kPooledMax, carved one after another from chunks that stay for the
// process; a freed block goes back to its class's free list, so a node may outlive its
// document like any heap block, a released document's blocks serve the next one, and a
// block costs no heap header (a 20-unit string takes 44 bytes instead of 64).
class SmallPool {
 public:
  // node: the block is a node cell, counted among the live nodes (under the same lock).
  void* Alloc(std::size_t bytes, bool node = false) noexcept {
    const std::size_t cls = ClassOf(bytes);
    Lock();
    void* p = free_[cls];
    if (p) {
      free_[cls] = *static_cast<void**>(p);
      if (!free_[cls]) tail_[cls] = nullptr;
    } else {
      p = Carve(cls * kGrain);
    }
    live_ += p && node;
    Unlock();
    return p;
  }
  void Free(void* p, std::size_t bytes, bool node = false) noexcept {
    const std::size_t cls = ClassOf(bytes);
    Lock();
    live_ -= node;
    Push(cls, p);
    Unlock();
  }

  long Live() noexcept {
    Lock();
    long n = live_;
    Unlock();
    return n;
  }

  // LocalBlocks' side: a class's whole free list (head and tail), and a chunk of at least
  // bytes, both taken under one lock each; and everything given back at the end.
  void TakeList(std::size_t cls, void*& head, void*& tail) noexcept {
    Lock();
    head = free_[cls];
    tail = tail_[cls];
    free_[cls] = tail_[cls] = nullptr;
    Unlock();
  }
  bool TakeChunk(std::size_t bytes, unsigned char*& next, std::size_t& left) noexcept {
    Lock();
    if (left_ < bytes && !NewChunk(bytes)) {
      Unlock();
      return false;
    }
    next = next_;
    left = left_;
    next_ = nullptr;
    left_ = 0;
    Unlock();
    return true;
  }
  void GiveBack(void* const* heads, void* const* tails, unsigned char* next, std::size_t left,
                long liveDelta) noexcept {
    Lock();
    live_ += liveDelta;
    for (std::size_t cls = 0; cls < kClasses; ++cls) {
      if (!heads[cls]) continue;
      *static_cast<void**>(tails[cls]) = free_[cls];
      if (!free_[cls]) tail_[cls] = tails[cls];
      free_[cls] = heads[cls];
    }
    if (left_ == 0) {
      next_ = next;
      left_ = left;
    } else {
      Scatter(next, left);
    }
    Unlock();
  }

 private:
  static constexpr std::size_t kFullChunk = 65536;
  static constexpr std::size_t kRegion = textplatform::kLargePage;
  static_assert(kRegion % kFullChunk == 0);

  void Push(std::size_t cls, void* p) noexcept {
    *static_cast<void**>(p) = free_[cls];
    if (!free_[cls]) tail_[cls] = p;
    free_[cls] = p;
  }
  // Cuts the rest of a chunk into free blocks, so that no part of it is lost.
  void Scatter(unsigned char* p, std::size_t left) noexcept {
    for (; left >= kGrain; ) {
      const std::size_t take = left < kPooledMax ? left / kGrain * kGrain : kPooledMax;
      Push(take / kGrain, p);
      p += take;
      left -= take;
    }
  }
  void* Carve(std::size_t cell) noexcept {
    if (left_ < cell && !NewChunk(cell)) return nullptr;
    void* p = next_;
    next_ += cell;
    left_ -= cell;
    return p;
  }
  // Chunks double from 4 KB to 64 KB, so small documents keep little memory; full-size
  // ones are carved from shared large-page regions, since first touch of a large
  // document's cells page by page was a large part of its parse. The old chunk's rest
  // becomes free blocks.
  bool NewChunk(std::size_t bytes) noexcept {
    std::size_t size = chunk_ ? chunk_ * 2 : 4096;
    if (size > kFullChunk) size = kFullChunk;
    if (size < bytes) return false;
    void* block = size == kFullChunk ? FromRegion() : std::malloc(size);
    if (!block) return false;
    Scatter(next_, left_);
    chunk_ = size;
    next_ = static_cast<unsigned char*>(block);
    left_ = size;
    return true;
  }
  void* FromRegion() noexcept {
    if (regionLeft_ == 0) {
      region_ = static_cast<unsigned char*>(textplatform::MapLargeBlock(kRegion));
      if (!region_) return nullptr;
      // Its chunks are all handed out before the next region is mapped.
      textplatform::PrefaultBlock(region_, kRegion);
      regionLeft_ = kRegion;
    }
    void* chunk = region_;
    region_ += kFullChunk;
    regionLeft_ -= kFullChunk;
    return chunk;
  }
  void Lock() noexcept {
    while (lock_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() noexcept { lock_.clear(std::memory_order_release); }

  std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  long live_ = 0;
  void* free_[kClasses] = {};
  void* tail_[kClasses] = {};
  unsigned char* next_ = nullptr;  // the rest of the current chunk
  std::size_t left_ = 0;
  std::size_t chunk_ = 0;          // size of the last chunk
  unsigned char* region_ = nullptr;  // the rest of the current region
  std::size_t regionLeft_ = 0;
};
SmallPool g_pool;

constexpr std::size_t kCellBytes[2] = {sizeof(JsonNode), sizeof(MemberLink) + sizeof(JsonNode)};

inline void* PoolAlloc(std::size_t bytes, LocalBlocks* local) noexcept {
  return local ? local->Alloc(bytes) : g_pool.Alloc(bytes);
}
inline void PoolFree(void* p, std::size_t bytes, LocalBlocks* local) noexcept {
  if (local) {
    local->Free(p, bytes);
  } else {
    g_pool.Free(p, bytes);
  }
}
inline void* AllocCell(bool member, LocalBlocks* local) noexcept {
  if (!local) return g_pool.Alloc(kCellBytes[member], true);
  void* p = local->Alloc(kCellBytes[member]);
  local->cells += p != nullptr;
  return p;
}
inline void FreeCell(void* p, bool member) noexcept { g_pool.Free(p, kCellBytes[member], true); }
inline long LiveCells() noexcept { return g_pool.Live(); }
#else
std::atomic<long> g_liveNodes{0};
inline void* PoolAlloc(std::size_t bytes, LocalBlocks*) noexcept { return std::malloc(bytes); }
inline void PoolFree(void* p, std::size_t, LocalBlocks*) noexcept { std::free(p); }
inline void* AllocCell(bool member, LocalBlocks*) noexcept {
  void* p = std::malloc(member ? sizeof(MemberLink) + sizeof(JsonNode) : sizeof(JsonNode));
  if (p) g_liveNodes.fetch_add(1, std::memory_order_relaxed);
  return p;
}
inline void FreeCell(void* p, bool) noexcept {
  std::free(p);
  g_liveNodes.fetch_sub(1, std::memory_order_relaxed);
}
inline long LiveCells() noexcept { return g_liveNodes.load(std::memory_order_relaxed); }
#endif

// Blocks up to kPooledMax bytes come from the pool, larger ones from the heap; the size the
// block was asked with decides where it goes back.
inline void* BlockAlloc(std::size_t bytes, LocalBlocks* local = nullptr) noexcept {
  return bytes <= kPooledMax ? PoolAlloc(bytes < sizeof(void*) ? sizeof(void*) : bytes, local) : std::malloc(bytes);
}
inline void BlockFree(void* p, std::size_t bytes, LocalBlocks* local = nullptr) noexcept {
  if (!p) return;
  if (bytes <= kPooledMax) {
    PoolFree(p, bytes < sizeof(void*) ? sizeof(void*) : bytes, local);
  } else {
    std::free(p);
  }
}
// Moves a block to a new size, keeping its first keep bytes; null (old block kept) on failure.
void* BlockResize(void* p, std::size_t oldBytes, std::size_t newBytes, std::size_t keep,
                  LocalBlocks* local) noexcept {
  if (!p) return BlockAlloc(newBytes, local);
  if (oldBytes > kPooledMax && newBytes > kPooledMax) return std::realloc(p, newBytes);
  if (oldBytes <= kPooledMax && newBytes <= kPooledMax &&
      (oldBytes + kGrain - 1) / kGrain == (newBytes + kGrain - 1) / kGrain)
    return p;
  void* q = BlockAlloc(newBytes, local);
  if (!q) return nullptr;
  if (keep) std::memcpy(q, p, keep);
  BlockFree(p, oldBytes, local);
  return q;
}


}  // namespace

#if QV_JSON_POOL
void* LocalBlocks::Refill(std::size_t cls) noexcept {
  if (!fetched_[cls]) {
    // What released documents gave back comes first.
    fetched_[cls] = true;
    g_pool.TakeList(cls, head_[cls], tail_[cls]);
    if (head_[cls]) return Alloc(cls * kGrain);
  }
  const std::size_t cell = cls * kGrain;
  if (left_ < cell) {
    // The rest of the old chunk becomes free blocks of this supply.
    for (; left_ >= kGrain;) {
      const std::size_t take = left_ < kPooledMax ? left_ : kPooledMax;
      Free(next_, take);
      next_ += take;
      left_ -= take;
    }
    if (!g_pool.TakeChunk(cell, next_, left_)) return nullptr;
  }
  void* p = next_;
  next_ += cell;
  left_ -= cell;
  return p;
}

LocalBlocks::~LocalBlocks() { g_pool.GiveBack(head_, tail_, next_, left_, cells); }
#else
void* LocalBlocks::Refill(std::size_t) noexcept { return nullptr; }
LocalBlocks::~LocalBlocks() = default;
#endif

namespace {

// Out-of-line strings and literals carry no terminating zero: every reader takes the
// node's length.
inline std::size_t StringBytes(std::size_t units) noexcept { return units * sizeof(char16_t); }

// Element lists. A list block is a head, then the entries. On 32-bit targets the head holds
// the list's capacity in the word before the first entry, which keeps the node small (most
// nodes are scalars and have no list); 64-bit targets keep it in the node, where it fills
// the room beside the length. An object's list also holds its member table in the head
// (before the capacity), so that the node needs only the one payload word.
#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr std::size_t kCapacityBytes = 0;
inline std::uint32_t Capacity(const JsonNode* c) noexcept { return c->capacity; }
#else
constexpr std::size_t kCapacityBytes = sizeof(JsonNode*);
inline std::uint32_t Capacity(const JsonNode* c) noexcept {
  return c->value.items ? reinterpret_cast<const std::uint32_t*>(c->value.items)[-1] : 0;
}
#endif
inline std::size_t ListHead(int kind) noexcept {
  return kCapacityBytes + (kind == kJsonObject ? sizeof(JsonNode**) : 0);
}
// Sets the node's list to block (null for none) of capacity entries; the head's table
// field is the caller's.
inline void SetList(JsonNode* c, void* block, std::uint32_t capacity) noexcept {
  c->value.items = block ? reinterpret_cast<JsonNode**>(static_cast<char*>(block) + ListHead(c->kind)) : nullptr;
#if UINTPTR_MAX > 0xFFFFFFFFu
  c->capacity = capacity;
#else
  if (block) reinterpret_cast<std::uint32_t*>(c->value.items)[-1] = capacity;
#endif
}
// The block of the node's list (null for none) and its size for a capacity (0 for none).
inline void* ListBlock(const JsonNode* c) noexcept {
  return c->value.items ? reinterpret_cast<char*>(c->value.items) - ListHead(c->kind) : nullptr;
}
inline std::size_t ListBytes(int kind, std::size_t capacity) noexcept {
  return capacity ? ListHead(kind) + capacity * sizeof(JsonNode*) : 0;
}
// The member table field of an object's list block.
inline JsonNode**& TableField(JsonNode** items) noexcept {
  return *reinterpret_cast<JsonNode***>(reinterpret_cast<char*>(items) - kCapacityBytes - sizeof(JsonNode**));
}
// An object's member table, or null when it has none (always so without a list).
inline JsonNode** Table(const JsonNode* obj) noexcept {
  return obj->value.items ? TableField(obj->value.items) : nullptr;
}
inline std::size_t LiteralBytes(std::size_t length) noexcept { return length; }
inline std::size_t KeyBytes(std::size_t units) noexcept {
  return sizeof(KeyBlock) + (units + 1) * sizeof(char16_t);
}

// Frees the out-of-line text of a string or of a stored literal (scalars only).
inline void FreeScalarText(JsonNode* n) noexcept {
  if (n->flags & kFlagInline) return;
  if (n->kind == kJsonString) {
    BlockFree(n->value.str, StringBytes(n->length));
  } else if (n->literal == kLiteralStored) {
    BlockFree(n->value.lit, LiteralBytes(n->length));
  }
}

// Objects from kLinearMembers members on have a member table: open addressing with linear
// probing over a power-of-two number of slots, at most three quarters full. Beside the
// member of each slot the table keeps its name's hash, so a probe reads the table alone
// until a hash matches. Members carry no chain link of their own, which spares 8 bytes per
// member. Layout: the slot count, the members, then the hashes.
inline std::size_t SlotCount(const JsonNode* obj) noexcept {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(Table(obj)[-1]));
}
inline std::uint32_t* SlotHashes(JsonNode** slots, std::size_t count) noexcept {
  return reinterpret_cast<std::uint32_t*>(slots + count);
}
inline std::uint32_t MemberHash(const JsonNode* member) noexcept { return Link(member)->key->hash; }
inline bool TableFull(std::size_t members, std::size_t count) noexcept { return members >= count / 4 * 3; }

void FreeSlots(JsonNode* obj) noexcept {
  JsonNode** table = Table(obj);
  if (!table) return;
  std::free(table - 1);
  TableField(obj->value.items) = nullptr;
}

JsonNode** AllocSlots(std::size_t count) noexcept {
  constexpr std::size_t kSlotBytes = sizeof(JsonNode*) + sizeof(std::uint32_t);
  if (count > (std::numeric_limits<std::size_t>::max() - sizeof(JsonNode*)) / kSlotBytes) return nullptr;
  static_assert(alignof(std::uint32_t) <= alignof(JsonNode*));
  auto* block = static_cast<JsonNode**>(std::calloc(1, sizeof(JsonNode*) + count * kSlotBytes));
  if (!block) return nullptr;
  block[0] = reinterpret_cast<JsonNode*>(static_cast<std::uintptr_t>(count));
  return block + 1;
}

// Frees a node's own storage (its children are handled by the caller).
void FreeStorage(JsonNode* n) noexcept {
  if (IsContainer(n)) {
    if (n->kind == kJsonObject) FreeSlots(n);
    BlockFree(ListBlock(n), ListBytes(n->kind, Capacity(n)));
  } else {
    FreeScalarText(n);
  }
  if (n->flags & kFlagMember) {
    ReleaseKey(Link(n)->key);
    FreeCell(Link(n), true);
  } else {
    FreeCell(n, false);
  }
}

// The slot of the table that holds member.
std::size_t SlotOf(const JsonNode* obj, const JsonNode* member) noexcept {
  const std::size_t mask = SlotCount(obj) - 1;
  std::size_t i = MemberHash(member) & mask;
  JsonNode** slots = Table(obj);
  while (slots[i] != member) i = (i + 1) & mask;
  return i;
}

// Empties slot i and moves later members of its probe run back, so that every member stays
// reachable from its home slot without marks for removed ones.
void EraseSlot(JsonNode* obj, std::size_t i) noexcept {
  JsonNode** slots = Table(obj);
  const std::size_t mask = SlotCount(obj) - 1;
  std::uint32_t* hashes = SlotHashes(slots, mask + 1);
  for (std::size_t j = (i + 1) & mask; slots[j]; j = (j + 1) & mask) {
    std::size_t home = hashes[j] & mask;
    // slots[j] may fill the hole when its home does not lie cyclically in (i, j].
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots[i] = slots[j];
      hashes[i] = hashes[j];
      i = j;
    }
  }
  slots[i] = nullptr;
  hashes[i] = 0;
}

// Unlinks the child at index from the container's member table and element list, without
// touching its reference count.
void UnlinkAt(JsonNode* c, std::uint32_t index) noexcept {
  JsonNode* child = c->value.items[index];
  if (c->kind == kJsonObject && Table(c) && (child->flags & kFlagMember)) EraseSlot(c, SlotOf(c, child));
  std::memmove(c->value.items + index, c->value.items + index + 1,
               (c->length - index - 1) * sizeof(JsonNode*));
  --c->length;
}

// Moves the list to a block of capacity entries, keeping the entries it holds.
bool ResizeList(JsonNode* c, std::uint32_t capacity, LocalBlocks* local = nullptr) noexcept {
  // The head goes along (an object's table), and the entries the list holds.
  void* old = ListBlock(c);
  void* p = BlockResize(old, ListBytes(c->kind, Capacity(c)), ListBytes(c->kind, capacity),
                        old ? ListHead(c->kind) + c->length * sizeof(JsonNode*) : 0, local);
  if (!p) return false;
  SetList(c, p, capacity);
  if (!old && c->kind == kJsonObject) TableField(c->value.items) = nullptr;
  return true;
}

bool GrowElements(JsonNode* c, std::uint32_t needed, LocalBlocks* local = nullptr) noexcept {
  const std::uint32_t have = Capacity(c);
  if (needed <= have) return true;
  std::uint64_t cap = have ? have : kInitialElements;
  while (cap < needed) cap = cap * 2 + 1;
  if (cap > 0xFFFFFFFFull) cap = 0xFFFFFFFFull;
  if (cap < needed || ListHead(c->kind) + cap * sizeof(JsonNode*) > static_cast<std::uint64_t>(PTRDIFF_MAX))
    return false;
  return ResizeList(c, static_cast<std::uint32_t>(cap), local);
}

inline void PutSlot(JsonNode** slots, std::size_t count, JsonNode* member) noexcept {
  const std::uint32_t hash = MemberHash(member);
  std::size_t i = hash & (count - 1);
  while (slots[i]) i = (i + 1) & (count - 1);
  slots[i] = member;
  SlotHashes(slots, count)[i] = hash;
}

// Gives the object a table of count slots over all its members.
bool RebuildSlots(JsonNode* obj, std::size_t count) noexcept {
  JsonNode** fresh = AllocSlots(count);
  if (!fresh) return false;
  for (std::uint32_t i = 0; i < obj->length; ++i) PutSlot(fresh, count, obj->value.items[i]);
  FreeSlots(obj);
  TableField(obj->value.items) = fresh;
  return true;
}

// Makes room in the member table for one more name. Small objects have no table (a scan
// of their few members is as quick as hashing, and the table would cost more memory than
// the members); from kLinearMembers on the table doubles whenever it is three quarters full.
bool PrepareNewKey(JsonNode* obj) noexcept {
  if (!Table(obj)) {
    if (obj->length < kLinearMembers) return true;
    std::size_t count = kInitialSlots;
    while (TableFull(obj->length + 1, count)) count *= 2;
    return RebuildSlots(obj, count);
  }
  const std::size_t count = SlotCount(obj);
  return !TableFull(obj->length + 1, count) || RebuildSlots(obj, count * 2);
}

}  // namespace

namespace {

// SipHash-1-3 under a key drawn once per process: member names chosen to collide cannot be
// prepared in advance, so a member table keeps short chains whatever the input.
struct SipKey {
  std::uint64_t k0, k1;
};

SipKey DrawKey() noexcept {
  std::uint64_t a = 0, b = 0;
  try {
    std::random_device rd;
    a = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    b = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  } catch (...) {
  }
  // Some runtimes give a fixed sequence from random_device: the clock and an address of
  // this run keep the key apart from one process to the next all the same.
  std::uint64_t t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t where = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&a));
  a ^= t * 0x9E3779B97F4A7C15ull;
  b ^= (where << 17) ^ (t >> 7) ^ 0xC2B2AE3D27D4EB4Full;
  return {a, b};
}

const SipKey& ProcessKey() noexcept {
  static const SipKey key = DrawKey();
  return key;
}

inline std::uint64_t Rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void Round() noexcept {
    v0 += v1; v1 = Rotl(v1, 13); v1 ^= v0; v0 = Rotl(v0, 32);
    v2 += v3; v3 = Rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = Rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = Rotl(v1, 17); v1 ^= v2; v2 = Rotl(v2, 32);
  }
  void Absorb(std::uint64_t m) noexcept {
    v3 ^= m;
    Round();
    v0 ^= m;
  }
};

}  // namespace

std::uint32_t KeyHash(const char16_t* s, std::size_t n) noexcept {
  const SipKey& k = ProcessKey();
  SipState st{k.k0 ^ 0x736f6d6570736575ull, k.k1 ^ 0x646f72616e646f6dull, k.k0 ^ 0x6c7967656e657261ull,
              k.k1 ^ 0x7465646279746573ull};
  // Four units per 64-bit word, the first unit in the low bits.
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t m = static_cast<std::uint64_t>(s[i]) | (static_cast<std::uint64_t>(s[i + 1]) << 16) |
                      (static_cast<std::uint64_t>(s[i + 2]) << 32) | (static_cast<std::uint64_t>(s[i + 3]) << 48);
    st.Absorb(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(n * 2) << 56;
  for (int shift = 0; i < n; ++i, shift += 16) last |= static_cast<std::uint64_t>(s[i]) << shift;
  st.Absorb(last);
  st.v2 ^= 0xFF;
  st.Round();
  st.Round();
  st.Round();
  std::uint64_t h = st.v0 ^ st.v1 ^ st.v2 ^ st.v3;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

KeyBlock* NewKey(const char16_t* s, std::size_t n, std::uint32_t hash, LocalBlocks* local) noexcept {
  if (n > 0x3FFFFFF0u) return nullptr;
  auto* k = static_cast<KeyBlock*>(BlockAlloc(KeyBytes(n), local));
  if (!k) return nullptr;
  new (&k->refs) std::atomic<std::int32_t>(1);
  k->hash = hash;
  k->length = static_cast<std::uint32_t>(n);
  CopyUnits(k->Chars(), s, n);
  k->Chars()[n] = 0;
  return k;
}

KeyBlock* NewKey(const char16_t* s, std::size_t n) noexcept { return NewKey(s, n, KeyHash(s, n)); }

void ReleaseKey(KeyBlock* k) noexcept {
  if (k && k->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) BlockFree(k, KeyBytes(k->length));
}

bool KeyEquals(const KeyBlock* k, const char16_t* s, std::size_t n, std::uint32_t hash) noexcept {
  return k->hash == hash && k->length == n && SameUnits(k->Chars(), s, n);
}

JsonNode* NewNode(int kind, bool member, KeyBlock* key, LocalBlocks* local) noexcept {
  JsonNode* n;
  if (member) {
    auto* block = static_cast<unsigned char*>(AllocCell(true, local));
    if (!block) {
      ReleaseKey(key);
      return nullptr;
    }
    auto* link = reinterpret_cast<MemberLink*>(block);
    link->key = key;
    n = reinterpret_cast<JsonNode*>(block + sizeof(MemberLink));
  } else {
    n = static_cast<JsonNode*>(AllocCell(false, local));
    if (!n) return nullptr;
  }
  new (&n->refs) std::atomic<std::int32_t>(1);
  n->kind = static_cast<std::int8_t>(kind);
  n->flags = member ? kFlagMember : 0;
  n->literal = (kind == kJsonNull || kind == kJsonLogical || kind == kJsonInteger) ? kLiteralDerived
                                                                                  : kLiteralNone;
  n->spare = 0;
  n->length = 0;
  SetList(n, nullptr, 0);
  n->parent = nullptr;
  n->value.i = 0;
  return n;
}

long LiveNodes() noexcept { return LiveCells(); }

void Release(JsonNode* n) noexcept {
  if (!n || n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (n->parent) {
    // Only reachable when a container lost track of its reference; keep the tree sound.
    std::uint32_t at = IndexInParent(n);
    if (at != UINT32_MAX) UnlinkAt(n->parent, at);
  }
  // Work list of dead nodes, linked through their (no longer needed) parent field.
  n->parent = nullptr;
  JsonNode* pending = n;
  while (pending) {
    JsonNode* x = pending;
    pending = x->parent;
    if (IsContainer(x)) {
      for (std::uint32_t i = 0; i < x->length; ++i) {
        JsonNode* c = x->value.items[i];
        c->parent = nullptr;
        if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          c->parent = pending;
          pending = c;
        }
      }
    }
    FreeStorage(x);
  }
}

void ClearContent(JsonNode* n) noexcept {
  if (IsContainer(n)) {
    // Detach the children first so the node is consistent while they go.
    if (n->kind == kJsonObject) FreeSlots(n);
    JsonNode** items = n->value.items;
    std::uint32_t count = n->length;
    void* block = ListBlock(n);
    std::size_t bytes = ListBytes(n->kind, Capacity(n));
    SetList(n, nullptr, 0);
    n->length = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      JsonNode* c = items[i];
      c->parent = nullptr;
      Release(c);
    }
    BlockFree(block, bytes);
  } else {
    FreeScalarText(n);
  }
  n->flags &= static_cast<std::uint8_t>(~kFlagInline);
  n->literal = kLiteralNone;
  n->length = 0;
  SetList(n, nullptr, 0);
  n->value.i = 0;
}

void Reset(JsonNode* n, int kind) noexcept {
  ClearContent(n);
  n->kind = static_cast<std::int8_t>(kind);
}

bool SetStringUnits(JsonNode* n, const char16_t* s, std::size_t len, LocalBlocks* local) noexcept {
  if (len > 0x7FFFFFF0u) return false;
  if (len <= 4) {
    n->value.i = 0;
    CopyUnits(n->value.inlineUnits, s, len);
    n->flags |= kFlagInline;
  } else {
    auto* p = static_cast<char16_t*>(BlockAlloc(StringBytes(len), local));
    if (!p) return false;
    CopyUnits(p, s, len);
    n->value.str = p;
    n->flags &= static_cast<std::uint8_t>(~kFlagInline);
  }
  n->length = static_cast<std::uint32_t>(len);
  return true;
}

bool SetStoredLiteral(JsonNode* n, const char* s, std::size_t len, LocalBlocks* local) noexcept {
  if (len > 0x7FFFFFF0u) return false;
  if (len <= 8) {
    n->value.i = 0;
    for (std::size_t k = 0; k < len; ++k) n->value.inlineBytes[k] = s[k];
    n->flags |= kFlagInline;
  } else {
    auto* p = static_cast<char*>(BlockAlloc(LiteralBytes(len), local));
    if (!p) return false;
    std::memcpy(p, s, len);
    n->value.lit = p;
    n->flags &= static_cast<std::uint8_t>(~kFlagInline);
  }
  n->length = static_cast<std::uint32_t>(len);
  n->literal = kLiteralStored;
  return true;
}

const char16_t* StringUnits(const JsonNode* n) noexcept {
  return (n->flags & kFlagInline) ? n->value.inlineUnits : n->value.str;
}

const char* StoredLiteral(const JsonNode* n) noexcept {
  return (n->flags & kFlagInline) ? n->value.inlineBytes : n->value.lit;
}

namespace {

// Canonical literal of a scalar whose literal is derived.
std::size_t DerivedLiteral(const JsonNode* n, char* buf, std::size_t size, std::string* big) {
  switch (n->kind) {
    case kJsonNull: std::memcpy(buf, "null", 4); return 4;
    case kJsonLogical:
      if (n->value.b) { std::memcpy(buf, "true", 4); return 4; }
      std::memcpy(buf, "false", 5);
      return 5;
    case kJsonInteger: {
      auto r = std::to_chars(buf, buf + size, n->value.i);
      return static_cast<std::size_t>(r.ptr - buf);
    }
    case kJsonDouble: {
      *big = ValueToText(n->value.d);
      return big->size();
    }
    default: return 0;
  }
}

}  // namespace

std::string LiteralAscii(const JsonNode* n) {
  if (n->kind == kJsonString || IsContainer(n)) return {};
  if (n->literal == kLiteralStored) return std::string(StoredLiteral(n), n->length);
  if (n->literal == kLiteralDerived) {
    char buf[32];
    std::string big;
    std::size_t len = DerivedLiteral(n, buf, sizeof buf, &big);
    return big.empty() ? std::string(buf, len) : big;
  }
  return {};
}

bool AppendLiteral(const JsonNode* n, std::u16string& out) {
  if (n->kind == kJsonString || IsContainer(n)) return false;
  const char* p;
  std::size_t len;
  char buf[32];
  std::string big;
  if (n->literal == kLiteralStored) {
    p = StoredLiteral(n);
    len = n->length;
  } else if (n->literal == kLiteralDerived) {
    len = DerivedLiteral(n, buf, sizeof buf, &big);
    p = big.empty() ? buf : big.data();
  } else {
    return false;
  }
  std::size_t at = out.size();
  out.resize(at + len);
  for (std::size_t i = 0; i < len; ++i) out[at + i] = static_cast<unsigned char>(p[i]);
  return true;
}

bool ReserveElements(JsonNode* c, std::uint32_t count, LocalBlocks* local) noexcept {
  if (count <= Capacity(c)) return true;
  return ResizeList(c, count, local);
}

void ShrinkElements(JsonNode* c, LocalBlocks* local) noexcept {
  if (Capacity(c) == c->length) return;
  if (c->length == 0) {
    if (c->kind == kJsonObject) FreeSlots(c);
    BlockFree(ListBlock(c), ListBytes(c->kind, Capacity(c)), local);
    SetList(c, nullptr, 0);
    return;
  }
  // When the smaller block cannot be had, the list stays as it is.
  (void)ResizeList(c, c->length, local);
}

bool ArrayInsert(JsonNode* arr, std::uint32_t index, JsonNode* child, LocalBlocks* local) noexcept {
  if (index > arr->length || arr->length == UINT32_MAX) return false;
  if (!GrowElements(arr, arr->length + 1, local)) return false;
  if (index < arr->length)
    std::memmove(arr->value.items + index + 1, arr->value.items + index,
                 (arr->length - index) * sizeof(JsonNode*));
  arr->value.items[index] = child;
  ++arr->length;
  child->parent = arr;
  return true;
}

void ArrayReplace(JsonNode* arr, std::uint32_t index, JsonNode* child) noexcept {
  JsonNode* old = arr->value.items[index];
  arr->value.items[index] = child;
  child->parent = arr;
  old->parent = nullptr;
  Release(old);
}

void RemoveAt(JsonNode* container, std::uint32_t index) noexcept {
  JsonNode* child = container->value.items[index];
  UnlinkAt(container, index);
  child->parent = nullptr;
  Release(child);
}

JsonNode* ObjectFind(const JsonNode* obj, const char16_t* name, std::size_t n, std::uint32_t hash) noexcept {
  if (obj->kind != kJsonObject) return nullptr;
  JsonNode** slots = Table(obj);
  if (!slots) {
    for (std::uint32_t i = 0; i < obj->length; ++i) {
      JsonNode* m = obj->value.items[i];
      if (KeyEquals(Link(m)->key, name, n, hash)) return m;
    }
    return nullptr;
  }
  const std::size_t mask = SlotCount(obj) - 1;
  const std::uint32_t* hashes = SlotHashes(slots, mask + 1);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    JsonNode* m = slots[i];
    if (!m) return nullptr;
    if (hashes[i] == hash && KeyEquals(Link(m)->key, name, n, hash)) return m;
  }
}

bool ObjectAppendNew(JsonNode* obj, JsonNode* member, LocalBlocks* local) noexcept {
  if (!PrepareNewKey(obj) || !GrowElements(obj, obj->length + 1, local)) return false;
  obj->value.items[obj->length++] = member;
  if (JsonNode** slots = Table(obj)) PutSlot(slots, SlotCount(obj), member);
  member->parent = obj;
  return true;
}

bool ObjectSet(JsonNode* obj, JsonNode* member, std::uint32_t position) noexcept {
  KeyBlock* key = Link(member)->key;
  JsonNode* old = ObjectFind(obj, key->Chars(), key->length, key->hash);
  if (old) {
    // Takes the old member's slot and its place in the insertion order.
    if (JsonNode** slots = Table(obj)) slots[SlotOf(obj, old)] = member;
    std::uint32_t at = 0;
    while (obj->value.items[at] != old) ++at;
    obj->value.items[at] = member;
    member->parent = obj;
    old->parent = nullptr;
    Release(old);
    return true;
  }
  if (position > obj->length) position = obj->length;
  if (!PrepareNewKey(obj) || !GrowElements(obj, obj->length + 1)) return false;
  if (position < obj->length)
    std::memmove(obj->value.items + position + 1, obj->value.items + position,
                 (obj->length - position) * sizeof(JsonNode*));
  obj->value.items[position] = member;
  ++obj->length;
  if (JsonNode** slots = Table(obj)) PutSlot(slots, SlotCount(obj), member);
  member->parent = obj;
  return true;
}

bool ObjectRemove(JsonNode* obj, const char16_t* name, std::size_t n) noexcept {
  JsonNode* m = ObjectFind(obj, name, n);
  if (!m) return false;
  std::uint32_t at = IndexInParent(m);
  if (at == UINT32_MAX) return false;
  RemoveAt(obj, at);
  return true;
}

std::uint32_t IndexInParent(const JsonNode* n) noexcept {
  const JsonNode* p = n->parent;
  if (!p || !IsContainer(p)) return UINT32_MAX;
  for (std::uint32_t i = 0; i < p->length; ++i)
    if (p->value.items[i] == n) return i;
  return UINT32_MAX;
}

void DetachFromParent(JsonNode* n) noexcept {
  std::uint32_t at = IndexInParent(n);
  if (at == UINT32_MAX) return;
  RemoveAt(n->parent, at);
}

namespace {

// Copies kind, payload and literal of a scalar, or the kind of a container (empty, with
// room for the source's elements).
bool CopyShallow(JsonNode* dst, const JsonNode* src) noexcept {
  dst->kind = src->kind;
  dst->literal = src->literal;
  if (src->kind == kJsonString) {
    dst->literal = kLiteralNone;
    return SetStringUnits(dst, StringUnits(src), src->length);
  }
  if (IsContainer(src)) {
    dst->literal = kLiteralNone;
    return src->length == 0 || ReserveElements(dst, src->length);
  }
  dst->value = src->value;
  if (src->literal == kLiteralStored) return SetStoredLiteral(dst, StoredLiteral(src), src->length);
  return true;
}

struct CopyFrame {
  const JsonNode* src;
  JsonNode* dst;
};

// Fills dst (already a copy of src's kind) with copies of src's children, level by level
// through an explicit stack.
bool CopyChildren(JsonNode* dstTop, const JsonNode* srcTop) noexcept {
  std::size_t cap = 64, depth = 0;
  auto* stack = static_cast<CopyFrame*>(std::malloc(cap * sizeof(CopyFrame)));
  if (!stack) return false;
  stack[depth++] = {srcTop, dstTop};
  bool ok = true;
  while (ok && depth) {
    CopyFrame f = stack[--depth];
    bool object = f.src->kind == kJsonObject;
    for (std::uint32_t i = 0; i < f.src->length; ++i) {
      const JsonNode* sc = f.src->value.items[i];
      KeyBlock* key = object ? KeyOf(sc) : nullptr;
      RetainKey(key);
      JsonNode* dc = NewNode(sc->kind, object, key);
      if (!dc) { ok = false; break; }
      if (!CopyShallow(dc, sc) || !(object ? ObjectAppendNew(f.dst, dc) : ArrayAppend(f.dst, dc))) {
        Release(dc);
        ok = false;
        break;
      }
      if (IsContainer(sc) && sc->length) {
        if (depth == cap) {
          void* p = std::realloc(stack, cap * 2 * sizeof(CopyFrame));
          if (!p) { ok = false; break; }
          stack = static_cast<CopyFrame*>(p);
          cap *= 2;
        }
        stack[depth++] = {sc, dc};
      }
    }
  }
  std::free(stack);
  return ok;
}

}  // namespace

JsonNode* DeepCopy(const JsonNode* src, bool member, KeyBlock* key) noexcept {
  JsonNode* dst = NewNode(src->kind, member, key);
  if (!dst) return nullptr;
  if (!CopyShallow(dst, src) || (IsContainer(src) && src->length && !CopyChildren(dst, src))) {
    Release(dst);
    return nullptr;
  }
  return dst;
}

bool AssignCopy(JsonNode* dst, const JsonNode* src) noexcept {
  if (dst == src) return true;
  JsonNode* tmp = DeepCopy(src, false, nullptr);  // src may live inside dst
  if (!tmp) return false;
  ClearContent(dst);
  dst->kind = tmp->kind;
  dst->literal = tmp->literal;
  dst->flags = static_cast<std::uint8_t>((dst->flags & kFlagMember) | (tmp->flags & kFlagInline));
  dst->length = tmp->length;
#if UINTPTR_MAX > 0xFFFFFFFFu
  dst->capacity = tmp->capacity;  // elsewhere the list itself holds it
#endif
  dst->value = tmp->value;
  if (IsContainer(dst))
    for (std::uint32_t i = 0; i < dst->length; ++i) dst->value.items[i]->parent = dst;
  // tmp's storage now belongs to dst; free the empty shell.
  tmp->kind = kJsonNull;
  tmp->literal = kLiteralNone;
  tmp->flags &= static_cast<std::uint8_t>(~kFlagInline);
  tmp->length = 0;
  tmp->value.i = 0;
  Release(tmp);
  return true;
}

int CompareNames(const KeyBlock* a, const KeyBlock* b) noexcept {
#ifdef _WIN32
  int r = CompareStringW(LOCALE_USER_DEFAULT, 0, reinterpret_cast<const wchar_t*>(a->Chars()),
                         static_cast<int>(a->length), reinterpret_cast<const wchar_t*>(b->Chars()),
                         static_cast<int>(b->length));
  if (r) return r - 2;
#endif
  // Letters ignoring case first, lower case before upper case on a tie, then code units.
  std::uint32_t n = a->length < b->length ? a->length : b->length;
  const char16_t* x = a->Chars();
  const char16_t* y = b->Chars();
  auto fold = [](char16_t c) -> unsigned { return (c >= u'A' && c <= u'Z') ? c + 32u : c; };
  for (std::uint32_t i = 0; i < n; ++i)
    if (fold(x[i]) != fold(y[i])) return fold(x[i]) < fold(y[i]) ? -1 : 1;
  if (a->length != b->length) return a->length < b->length ? -1 : 1;
  for (std::uint32_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] > y[i] ? -1 : 1;  // lower case (larger code) first
  return 0;
}

namespace {
// An optional sign and decimal digits from index i on, saturating at the type's range.
template <class Signed>
Signed SaturatingDecimal(const char16_t* s, std::size_t n, std::size_t i) noexcept {
  using Unsigned = std::make_unsigned_t<Signed>;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  constexpr Unsigned kMax = static_cast<Unsigned>(std::numeric_limits<Signed>::max());
  const Unsigned limit = negative ? kMax + 1 : kMax;
  Unsigned v = 0;
  bool over = false;
  for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    unsigned d = s[i] - u'0';
    if (over || v > (limit - d) / 10) { over = true; continue; }
    v = v * 10 + d;
  }
  if (over) v = limit;
  return negative ? static_cast<Signed>(0 - v) : static_cast<Signed>(v);
}
}  // namespace

std::int64_t WideToInt64(const char16_t* s, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n && (s[i] == u' ' || (s[i] >= 9 && s[i] <= 13))) ++i;
  return SaturatingDecimal<std::int64_t>(s, n, i);
}

// No leading white space here, as StrToIntW reads none.
std::int32_t WideToInt32(const char16_t* s, std::size_t n) noexcept {
  return SaturatingDecimal<std::int32_t>(s, n, 0);
}

double AsciiToDouble(const char* s, std::size_t n) noexcept {
  const char* end = s + n;
  while (s < end && (*s == ' ' || (*s >= 9 && *s <= 13))) ++s;
  bool plus = s < end && *s == '+';
  if (plus) {
    ++s;
    if (s < end && (*s == '+' || *s == '-')) return 0.0;
  }
  double v = 0.0;
  auto r = std::from_chars(s, end, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(s, end);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    v = 0.0;
  }
  return v;
}

namespace {
// A number with one point and no exponent. Up to 15 digits and 22 decimals it is one exact
// integer divided by one exact power of ten, which IEEE division rounds correctly: the
// same double the full reader gives. Longer ones go to it, and so does everything where
// doubles are computed in a wider format (x87 would round the quotient twice).
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kExactDivision = true;
#else
constexpr bool kExactDivision = false;
#endif
constexpr double kTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
double PlainDecimal(const char* s, std::size_t n) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') negative = s[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (s[i] == '.') {
      point = true;
      continue;
    }
    mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
    ++digits;
    decimals += point;
  }
  if (digits == 0 || digits > 15 || decimals > 22) return AsciiToDouble(s, n);
  double v = static_cast<double>(mantissa) / kTens[decimals];
  return negative ? -v : v;
}
}  // namespace

double LiteralDouble(const char* s, std::size_t n) noexcept {
  if (kExactDivision && n) {
    int dots = 0, others = 0;
    for (std::size_t k = 0; k < n; ++k) {
      dots += s[k] == '.';
      others += s[k] == 'e' || s[k] == 'E' || (k > 0 && (s[k] == '+' || s[k] == '-'));
    }
    if (dots == 1 && !others) return PlainDecimal(s, n);
  }
  return AsciiToDouble(s, n);
}

std::int64_t LiteralInt64(const char* s, std::size_t n, bool* over) noexcept {
  bool negative = false;
  std::size_t i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t v = 0;
  const std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(s[i] - '0');
    if (v > (limit - d) / 10) {
      v = limit;
      if (over) *over = true;
      break;
    }
    v = v * 10 + d;
  }
  return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

double NumberDouble(const JsonNode* n) noexcept {
  return n->literal == kLiteralStored ? LiteralDouble(StoredLiteral(n), n->length) : n->value.d;
}

std::int64_t NumberInt64(const JsonNode* n) noexcept {
  return n->literal == kLiteralStored ? LiteralInt64(StoredLiteral(n), n->length) : n->value.i;
}

}  // namespace json
}  // namespace quelvo
