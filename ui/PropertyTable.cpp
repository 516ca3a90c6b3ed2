/*
 * Stores values in chained buckets, with the entries, the text copies and the bucket array all
 * taken from one heap. The text and integer methods check the key kind, reduce their key to a
 * hash, a key word and a size, and meet in FindEntry, SetEntry and RemoveEntry. SetEntry grows the
 * table before it links a new entry; growth relinks the same entries, so an Entry pointer stays
 * valid until its key is removed or the table destroyed. The table takes no lock, so callers must
 * not change it while another thread uses it.
 */
#include "ui/PropertyTable.h"

#include <atomic>
#include <cstring>
#include <new>

#include "runtime/Fatal.h"

namespace quelvo {
namespace {

// Relaxed order is enough because the count guards no other data.
std::atomic<long> g_liveTables{0};

// The zero fill matters: a new bucket array must start with null chain heads. Callers use the
// result without checking it.
void* Alloc(HANDLE heap, std::size_t bytes) {
  void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes ? bytes : 1);
  if (!p) runtime::OutOfMemory();
  return p;
}

char* CopyText(HANDLE heap, const char* text, std::size_t size) {
  char* copy = static_cast<char*>(Alloc(heap, size + 1));
  if (size) std::memcpy(copy, text, size);
  copy[size] = '\0';
  return copy;
}

// "ab", a zero byte and "c" becomes "ab", so keys that differ only after a zero byte share one
// entry.
std::string_view CutAtZero(std::string_view key) noexcept {
  std::size_t zero = key.find('\0');
  return zero == std::string_view::npos ? key : key.substr(0, zero);
}

}  // namespace

PropertyTable* PropertyTable::Create(int buckets, float loadFactor, Kind keyKind, Kind valueKind) noexcept {
  // The negated comparison also refuses a NaN load factor, which a plain <= test would let
  // through.
  if (buckets < 0 || !(loadFactor > 0.0000001f)) return nullptr;
  HANDLE heap = GetProcessHeap();
  void* block = Alloc(heap, sizeof(PropertyTable));
  PropertyTable* t = new (block) PropertyTable();
  t->heap_ = heap;
  t->bucketCount_ = buckets;
  t->loadFactor_ = loadFactor;
  // 11 buckets at 0.75 give 8.25, cut to 8, so adding the ninth key makes the table grow. Zero
  // buckets give 0, and the first insert grows the table to one bucket.
  t->threshold_ = static_cast<int>(static_cast<float>(buckets) * loadFactor);
  t->keyKind_ = keyKind;
  t->valueKind_ = valueKind;
  t->buckets_ = static_cast<Entry**>(Alloc(heap, sizeof(Entry*) * static_cast<std::size_t>(buckets)));
  g_liveTables.fetch_add(1, std::memory_order_relaxed);
  return t;
}

void PropertyTable::Destroy(PropertyTable* table) noexcept {
  if (!table) return;
  for (int i = 0; i < table->bucketCount_; ++i) {
    Entry* e = table->buckets_[i];
    while (e) {
      Entry* next = e->next;
      table->FreeEntry(e);
      e = next;
    }
  }
  // The heap handle is copied out because the table itself is freed last and must not be read
  // after its destructor.
  HANDLE heap = table->heap_;
  HeapFree(heap, 0, table->buckets_);
  table->~PropertyTable();
  HeapFree(heap, 0, table);
  g_liveTables.fetch_sub(1, std::memory_order_relaxed);
}

long PropertyTable::LiveCount() noexcept { return g_liveTables.load(std::memory_order_relaxed); }

// The caller must have unlinked the entry or be discarding its whole chain. A text key is a copy
// even when empty, but a text value may be 0.
void PropertyTable::FreeEntry(Entry* e) noexcept {
  if (keyKind_ == Kind::Text) HeapFree(heap_, 0, reinterpret_cast<void*>(e->key));
  if (valueKind_ == Kind::Text && e->value) HeapFree(heap_, 0, reinterpret_cast<void*>(e->value));
  HeapFree(heap_, 0, e);
}

// Integer keys are compared at full width because the hash holds only the low 32 bits: in a 64-bit
// process 5 and 0x100000005 share hash 5. For text, equal sizes are checked first so that memcmp
// stays inside both keys.
bool PropertyTable::KeyEquals(const Entry& e, std::intptr_t key, std::uint32_t keySize) const noexcept {
  if (keyKind_ == Kind::Integer) return e.key == key;
  return e.keySize == keySize &&
         std::memcmp(reinterpret_cast<const char*>(e.key), reinterpret_cast<const char*>(key), keySize) == 0;
}

PropertyTable::Entry* PropertyTable::FindEntry(std::uint32_t hash, std::intptr_t key,
                                               std::uint32_t keySize) const noexcept {
  // IndexOf divides by the bucket count, so a table with no buckets must return before it.
  if (bucketCount_ <= 0) return nullptr;
  for (Entry* e = buckets_[IndexOf(hash)]; e; e = e->next)
    if (e->hash == hash && KeyEquals(*e, key, keySize)) return e;
  return nullptr;
}

PropertyTable::Value PropertyTable::OwnValue(Value value) const noexcept {
  if (valueKind_ != Kind::Text || !value) return value;
  const char* text = reinterpret_cast<const char*>(value);
  return reinterpret_cast<Value>(CopyText(heap_, text, std::strlen(text)));
}

void PropertyTable::Grow() noexcept {
  // The sizes run 11, 23, 47 and so on, and the threshold goes from 8 to 17 at the first step.
  int newCount = bucketCount_ * 2 + 1;
  Entry** fresh = static_cast<Entry**>(Alloc(heap_, sizeof(Entry*) * static_cast<std::size_t>(newCount)));
  Entry** old = buckets_;
  int oldCount = bucketCount_;
  // The new array and count must be in place before the loop, since IndexOf divides by
  // bucketCount_. The stored hash spares reading the keys again.
  buckets_ = fresh;
  bucketCount_ = newCount;
  threshold_ = static_cast<int>(static_cast<float>(newCount) * loadFactor_);
  for (int i = 0; i < oldCount; ++i) {
    Entry* e = old[i];
    while (e) {
      Entry* next = e->next;
      int index = IndexOf(e->hash);
      // Linking at the head can reverse entries that share a chain, so the order seen by ForEach
      // and KeyTexts may change when the table grows.
      e->next = buckets_[index];
      buckets_[index] = e;
      e = next;
    }
  }
  HeapFree(heap_, 0, old);
}

int PropertyTable::SetEntry(std::uint32_t hash, std::intptr_t key, std::uint32_t keySize, Value value) noexcept {
  if (Entry* e = FindEntry(hash, key, keySize)) {
    // The new text is copied before the old one is freed, so a caller may pass the address of the
    // value already stored.
    Value owned = OwnValue(value);
    if (valueKind_ == Kind::Text && e->value) HeapFree(heap_, 0, reinterpret_cast<void*>(e->value));
    e->value = owned;
    return 1;
  }
  // Only a new key moves modCount_; replacing a value or removing a key leaves it as it was.
  ++modCount_;
  if (count_ >= threshold_) Grow();
  Entry* e = static_cast<Entry*>(Alloc(heap_, sizeof(Entry)));
  e->hash = hash;
  e->keySize = keySize;
  e->key = keyKind_ == Kind::Text
               ? reinterpret_cast<std::intptr_t>(CopyText(heap_, reinterpret_cast<const char*>(key), keySize))
               : key;
  e->value = OwnValue(value);
  // The index is worked out after Grow, because a new bucket count moves the entry: hash 2622298
  // is bucket 8 of 11 but bucket 22 of 23.
  int index = IndexOf(hash);
  e->next = buckets_[index];
  buckets_[index] = e;
  ++count_;
  return 0;
}

int PropertyTable::RemoveEntry(std::uint32_t hash, std::intptr_t key, std::uint32_t keySize) noexcept {
  if (bucketCount_ <= 0) return 0;
  // link addresses the pointer that leads to the entry, so the head of a chain and a later entry
  // are unlinked the same way.
  Entry** link = &buckets_[IndexOf(hash)];
  for (Entry* e = *link; e; link = &e->next, e = e->next) {
    if (e->hash == hash && KeyEquals(*e, key, keySize)) {
      *link = e->next;
      FreeEntry(e);
      --count_;
      return 1;
    }
  }
  return 0;
}

PropertyTable::Entry* PropertyTable::FindHashed(std::uint32_t hash, const char* key,
                                                std::uint32_t size) const noexcept {
  // In an integer table the address of the text would be compared as a number, so the kind is
  // checked first. The hash must be PropHash of the same bytes, or an existing key is missed.
  if (keyKind_ != Kind::Text) return nullptr;
  return FindEntry(hash, reinterpret_cast<std::intptr_t>(key), size);
}

int PropertyTable::SetHashed(std::uint32_t hash, const char* key, std::uint32_t size, Value value) noexcept {
  if (keyKind_ != Kind::Text) return 0;
  return SetEntry(hash, reinterpret_cast<std::intptr_t>(key), size, value);
}

int PropertyTable::RemoveHashed(std::uint32_t hash, const char* key, std::uint32_t size) noexcept {
  if (keyKind_ != Kind::Text) return 0;
  return RemoveEntry(hash, reinterpret_cast<std::intptr_t>(key), size);
}

PropertyTable::Entry* PropertyTable::Find(std::string_view key) const noexcept {
  key = CutAtZero(key);
  return FindHashed(PropHash(key), key.data(), static_cast<std::uint32_t>(key.size()));
}

// A missing key and a stored 0 both give 0; Has tells them apart.
PropertyTable::Value PropertyTable::Get(std::string_view key) const noexcept {
  Entry* e = Find(key);
  return e ? e->value : 0;
}

int PropertyTable::Set(std::string_view key, Value value) noexcept {
  key = CutAtZero(key);
  return SetHashed(PropHash(key), key.data(), static_cast<std::uint32_t>(key.size()), value);
}

int PropertyTable::Remove(std::string_view key) noexcept {
  key = CutAtZero(key);
  return RemoveHashed(PropHash(key), key.data(), static_cast<std::uint32_t>(key.size()));
}

PropertyTable::Entry* PropertyTable::FindInt(std::intptr_t key) const noexcept {
  if (keyKind_ != Kind::Integer) return nullptr;
  // The size is 0 for integer keys and plays no part in their comparison.
  return FindEntry(static_cast<std::uint32_t>(key), key, 0);
}

int PropertyTable::SetInt(std::intptr_t key, Value value) noexcept {
  if (keyKind_ != Kind::Integer) return 0;
  return SetEntry(static_cast<std::uint32_t>(key), key, 0, value);
}

int PropertyTable::RemoveInt(std::intptr_t key) noexcept {
  if (keyKind_ != Kind::Integer) return 0;
  return RemoveEntry(static_cast<std::uint32_t>(key), key, 0);
}

// The texts are copies, so a caller may change the table while going through them, which ForEach
// does not allow.
std::vector<Text> PropertyTable::KeyTexts() const {
  std::vector<Text> keys;
  if (keyKind_ != Kind::Text) return keys;
  keys.reserve(static_cast<std::size_t>(count_));
  ForEach([&](const Entry& e) { keys.emplace_back(reinterpret_cast<const char*>(e.key), e.keySize); });
  return keys;
}

}  // namespace quelvo
