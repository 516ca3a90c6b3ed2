#pragma once
// The framework's chained hash table on the process heap: the named properties of a
// window record (text keys) and the window registry (integer keys). Values are
// pointer-sized integers; handles and addresses are stored as integers.
#include <windows.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace quelvo {

// Byte hash of a text key: h = h * 31 + byte over every byte, wrapping at 32 bits.
constexpr std::uint32_t PropHash(std::string_view text) noexcept {
  std::uint32_t h = 0;
  for (char c : text) h = h * 31u + static_cast<unsigned char>(c);
  return h;
}

// A property name with its hash worked out once, for the lookups made on every message.
struct PropName {
  const char* text;
  std::uint32_t size;
  std::uint32_t hash;
  constexpr PropName(std::string_view name) noexcept
      : text(name.data()), size(static_cast<std::uint32_t>(name.size())), hash(PropHash(name)) {}
  constexpr std::string_view view() const noexcept { return {text, size}; }
};

class PropertyTable {
 public:
  using Value = std::intptr_t;
  // Integer keys and values are stored as they are; a text key (or value) is stored as
  // the table's own zero-terminated heap copy and freed by the table.
  enum class Kind : std::uint8_t { Integer, Text };

  struct Entry {
    std::uint32_t hash;
    std::uint32_t keySize;  // text keys: byte length of the copy
    std::intptr_t key;      // the integer, or the address of the key copy
    Value value;            // the integer, or the address of the value copy
    Entry* next;
  };

  static constexpr int kInitialBuckets = 11;
  static constexpr float kLoadFactor = 0.75f;

  // Null when the bucket count is negative or the load factor is not above 1e-7.
  static PropertyTable* Create(int buckets = kInitialBuckets, float loadFactor = kLoadFactor,
                               Kind keyKind = Kind::Text, Kind valueKind = Kind::Integer) noexcept;
  // Frees every entry, every key and value the table owns, and the table. Null is fine.
  static void Destroy(PropertyTable* table) noexcept;

  // Text keys (the view is cut at its first zero byte, as a stored key would be).
  Entry* Find(std::string_view key) const noexcept;
  Entry* Find(const PropName& key) const noexcept { return FindHashed(key.hash, key.text, key.size); }
  Value Get(std::string_view key) const noexcept;
  Value Get(const PropName& key) const noexcept {
    Entry* e = Find(key);
    return e ? e->value : 0;
  }
  bool Has(std::string_view key) const noexcept { return Find(key) != nullptr; }
  bool Has(const PropName& key) const noexcept { return Find(key) != nullptr; }
  // 1 when the key existed and its value was replaced, 0 when a new key was inserted.
  // With text values, value is the address of a zero-terminated text to copy (0: none).
  int Set(std::string_view key, Value value) noexcept;
  int Set(const PropName& key, Value value) noexcept { return SetHashed(key.hash, key.text, key.size, value); }
  // 1 when a key was removed, else 0.
  int Remove(std::string_view key) noexcept;
  int Remove(const PropName& key) noexcept { return RemoveHashed(key.hash, key.text, key.size); }

  // Integer keys: the key is its own hash.
  Entry* FindInt(std::intptr_t key) const noexcept;
  Value GetInt(std::intptr_t key) const noexcept {
    Entry* e = FindInt(key);
    return e ? e->value : 0;
  }
  int SetInt(std::intptr_t key, Value value) noexcept;
  int RemoveInt(std::intptr_t key) noexcept;

  // Copies of every text key in bucket order (each chain from its head).
  std::vector<Text> KeyTexts() const;
  // Calls f(entry) for every entry in bucket order; f must not change the table.
  template <class F>
  void ForEach(F&& f) const {
    for (int i = 0; i < bucketCount_; ++i)
      for (Entry* e = buckets_[i]; e; e = e->next) f(*e);
  }

  int BucketCount() const noexcept { return bucketCount_; }
  int Count() const noexcept { return count_; }
  int Threshold() const noexcept { return threshold_; }
  std::uint32_t ModificationCount() const noexcept { return modCount_; }
  Kind KeyKind() const noexcept { return keyKind_; }
  Kind ValueKind() const noexcept { return valueKind_; }

  // Tables alive in the process (leak checks).
  static long LiveCount() noexcept;

  PropertyTable(const PropertyTable&) = delete;
  PropertyTable& operator=(const PropertyTable&) = delete;

 private:
  PropertyTable() = default;
  ~PropertyTable() = default;

  Entry* FindHashed(std::uint32_t hash, const char* key, std::uint32_t size) const noexcept;
  int SetHashed(std::uint32_t hash, const char* key, std::uint32_t size, Value value) noexcept;
  int RemoveHashed(std::uint32_t hash, const char* key, std::uint32_t size) noexcept;
  int SetEntry(std::uint32_t hash, std::intptr_t key, std::uint32_t keySize, Value value) noexcept;
  int RemoveEntry(std::uint32_t hash, std::intptr_t key, std::uint32_t keySize) noexcept;
  Entry* FindEntry(std::uint32_t hash, std::intptr_t key, std::uint32_t keySize) const noexcept;
  bool KeyEquals(const Entry& e, std::intptr_t key, std::uint32_t keySize) const noexcept;
  Value OwnValue(Value value) const noexcept;
  void FreeEntry(Entry* e) noexcept;
  void Grow() noexcept;
  int IndexOf(std::uint32_t hash) const noexcept {
    return static_cast<int>((hash & 0x7FFFFFFFu) % static_cast<std::uint32_t>(bucketCount_));
  }

  HANDLE heap_ = nullptr;
  Entry** buckets_ = nullptr;
  int bucketCount_ = 0;
  int count_ = 0;
  int threshold_ = 0;
  float loadFactor_ = kLoadFactor;
  std::uint32_t modCount_ = 0;
  Kind keyKind_ = Kind::Text;
  Kind valueKind_ = Kind::Integer;
};

}  // namespace quelvo
