#pragma once
// WideText: a growable UTF-16 text buffer on the shared reference-counted holder.
// Copies share the holder (and so see each other's changes); Clone makes an independent
// text. Positions and lengths count UTF-16 units from 0. Byte texts are GBK (code page
// 936) unless a code page is given. An object may hold no holder at all; it then reads
// as empty and answers 0, false, -1 or an empty result.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/GpHolder.h"
#include "text/Text.h"

namespace quelvo {

class WideText {
 public:
  // Holder cells: the buffer (the native object), its capacity in bytes, the length in units.
  static constexpr int kBufferCell = 0;
  static constexpr int kCapacityCell = 1;
  static constexpr int kLengthCell = 2;
  static constexpr int kDefaultCapacity = 11;

  WideText() = default;  // no holder
  // A new empty text with its own holder (the default capacity).
  static WideText New(std::optional<int> capacity = std::nullopt);
  static WideText FromText(TextView text);
  static WideText FromWide(std::u16string_view wide);

  GpHolder* GetHolder() const noexcept { return holder_.get(); }
  // Shares the given holder (null: nothing happens).
  void AttachHolder(GpHolder* holder);
  // Replaces the present holder by a new empty one; a capacity of 0 becomes 12.
  bool Create(std::optional<int> capacity = std::nullopt);

  bool AppendResource(unsigned id, int maxUnits);
  bool AppendPointer(const char16_t* units, std::optional<int> count = std::nullopt);
  bool AppendMultiByte(const char* bytes, std::optional<int> count = std::nullopt,
                       std::optional<unsigned> codePage = std::nullopt);
  bool AppendText(TextView text);
  bool AppendWide(std::u16string_view wide);
  bool AppendWideText(const WideText& other);
  bool AppendLine(TextView text);
  bool AppendLine(std::u16string_view wide);
  bool AppendLine(const WideText& other);
  bool AppendInt(int value);
  bool Insert(TextView text, int position);
  bool Insert(std::u16string_view wide, int position);
  bool Insert(const WideText& other, int position);

  Text GetText() const;
  Bytes GetWideBytes() const;              // units and the terminating zero unit
  std::u16string GetWide() const;          // the units (convenience)
  const char16_t* GetPointer() const noexcept;
  char16_t* GetPointer() noexcept;
  void Clear();
  void Free() { holder_.reset(); }

  bool AppendUnit(int unit);
  int GetUnit(int index) const;
  bool SetUnit(int index, int unit);

  int CompareNoCase(TextView other) const;
  int CompareNoCase(std::u16string_view other) const;
  int CompareNoCase(const WideText& other) const;

  int GetLength() const noexcept;
  int GetCapacity() const noexcept;  // in bytes
  bool HasHolder() const noexcept { return static_cast<bool>(holder_); }

  WideText Clone() const;
  WideText ToUpper() const;
  WideText ToLower() const;
  WideText ToFullWidth() const;
  WideText ToHalfWidth() const;

  int IndexOf(std::u16string_view sought, int start = 0, bool ignoreCase = false) const;
  int IndexOf(TextView sought, int start = 0, bool ignoreCase = false) const;
  int IndexOf(const WideText& sought, int start = 0, bool ignoreCase = false) const;
  int LastIndexOf(std::u16string_view sought, std::optional<int> start = std::nullopt, bool ignoreCase = false) const;
  int LastIndexOf(TextView sought, std::optional<int> start = std::nullopt, bool ignoreCase = false) const;
  int LastIndexOf(const WideText& sought, std::optional<int> start = std::nullopt, bool ignoreCase = false) const;

  // Without a replacement the range is deleted.
  bool ReplaceRange(int start, int count);
  bool ReplaceRange(int start, int count, std::u16string_view replacement);
  bool ReplaceRange(int start, int count, TextView replacement);
  bool ReplaceRange(int start, int count, const WideText& replacement);

  // A maximum of 0 replaces every occurrence.
  bool ReplaceAll(std::u16string_view sought, std::u16string_view replacement, int start = 0, int maxCount = 0,
                  bool ignoreCase = true);
  bool ReplaceAll(TextView sought, TextView replacement, int start = 0, int maxCount = 0, bool ignoreCase = true);
  bool ReplaceAll(const WideText& sought, const WideText& replacement, int start = 0, int maxCount = 0,
                  bool ignoreCase = true);

  WideText Mid(int start, int count) const;
  WideText Left(int count) const { return Mid(0, count); }
  WideText Right(int count) const;

  bool TrimChars(std::u16string_view set);
  bool TrimChars(TextView set);
  bool TrimChars(const WideText& set);
  bool TrimSpaces();
  int ToInt(bool allowHex = false) const;

  int SplitToWideTexts(const WideText& separator, std::vector<WideText>& pieces, bool skipEmpty = true) const;
  int SplitToWide(std::u16string_view separator, std::vector<std::u16string>& pieces, bool skipEmpty = true) const;
  int SplitToWideByText(TextView separator, std::vector<std::u16string>& pieces, bool skipEmpty = true) const;

 private:
  char16_t* Buffer() const noexcept;
  int Length() const noexcept;
  void SetLength(int length) noexcept;
  void EnsureHolder();
  bool MakeRoom(long long units, long long extraBytes);
  bool AppendUnits(const char16_t* units, size_t count, long long checkUnits = -1, long long extraBytes = 2);
  bool InsertUnits(std::u16string_view units, int position);
  bool TrimWith(std::u16string set);
  int SplitPieces(std::u16string_view separator, bool skipEmpty, std::vector<std::u16string>& pieces) const;

  HolderRef holder_;
};

}  // namespace quelvo
