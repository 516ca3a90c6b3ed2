/*
 * Implements a growable UTF-16 text whose buffer address, capacity in bytes and length in units
 * live in the cells of a holder. AppendUnits and InsertUnits copy their input, let MakeRoom
 * enlarge the buffer, then write the units, a closing zero and the new length; the append and
 * insert overloads convert to UTF-16 and end in one of them. GBK and WideText overloads of
 * searching, comparing and replacing likewise forward to the one taking a wide view. Positions are
 * zero-based units, unlike the 1-based byte positions of the GBK operations. A text may have no
 * holder, or a holder without a buffer, and methods tell these states apart.
 */
#include "text/WideText.h"

#include <climits>
#include <cstring>

#include "runtime/CodePage.h"
#include "runtime/Fatal.h"
#include "text/Encoding.h"
#include "text/TextPlatform.h"

namespace quelvo {
namespace {

// Passed to the holder as its dispose routine. Clearing the cells after the free leaves a holder
// that reads as having no buffer, so Buffer() answers null instead of a dangling address.
void DisposeWideText(GpHolder& holder) noexcept {
  runtime::HeapFreeBlock(reinterpret_cast<void*>(holder[WideText::kBufferCell]));
  holder[WideText::kBufferCell] = 0;
  holder[WideText::kCapacityCell] = 0;
  holder[WideText::kLengthCell] = 0;
}

// The capacity is in bytes and includes the closing zero: 12 bytes hold five units and the zero.
GpHolder* NewHolder(int capacity) {
  GpHolder* h = GpHolder::Create(&DisposeWideText);
  (*h)[WideText::kBufferCell] = reinterpret_cast<GpHolder::Cell>(runtime::HeapAllocOrDie(static_cast<size_t>(capacity)));
  (*h)[WideText::kCapacityCell] = static_cast<GpHolder::Cell>(capacity);
  return h;
}

size_t UnitLength(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The units of a wide text up to its first zero unit.
std::u16string_view UpToZero(std::u16string_view wide) {
  size_t zero = wide.find(u'\0');
  return zero == std::u16string_view::npos ? wide : wide.substr(0, zero);
}

// MultiByteToWideChar of the bytes; false when the conversion failed.
bool Convert(std::string_view bytes, unsigned codePage, std::u16string& out) {
  codePage = ExplicitCodePage(codePage);
  // UTF-16 bytes end at their first zero unit, as the conversions of Encoding.h do.
  if (codePage == runtime::kCodePageUtf16Le || codePage == runtime::kCodePageUtf16Be) {
    out = AnsiToWide(bytes, codePage);
    return true;
  }
  // A failure reported here makes AppendMultiByte return before it touches the text.
  return runtime::MultiByteToWide(codePage, bytes, out);
}

std::u16string Wide(TextView text) { return AnsiToWide(text, kCodePageGbk); }

}  // namespace

WideText WideText::New(std::optional<int> capacity) {
  WideText w;
  w.Create(capacity);
  return w;
}

WideText WideText::FromText(TextView text) {
  WideText w = New();
  w.AppendText(text);
  return w;
}

WideText WideText::FromWide(std::u16string_view wide) {
  WideText w = New();
  w.AppendWide(wide);
  return w;
}

char16_t* WideText::Buffer() const noexcept {
  return holder_ ? reinterpret_cast<char16_t*>((*holder_)[kBufferCell]) : nullptr;
}

int WideText::Length() const noexcept { return holder_ ? static_cast<int>((*holder_)[kLengthCell]) : 0; }

// Dereferences the holder unchecked: callers must have called EnsureHolder or seen a non-null
// Buffer() first.
void WideText::SetLength(int length) noexcept { (*holder_)[kLengthCell] = static_cast<GpHolder::Cell>(length); }

// Length() reads the cell even when no buffer exists; this one answers 0 then, so a holder made
// elsewhere does not report a length it has no units for.
int WideText::GetLength() const noexcept { return Buffer() ? Length() : 0; }

int WideText::GetCapacity() const noexcept { return holder_ ? static_cast<int>((*holder_)[kCapacityCell]) : 0; }

// A null holder is ignored and the current one stays in place.
void WideText::AttachHolder(GpHolder* holder) {
  if (holder) holder_ = HolderRef::Share(holder);
}

bool WideText::Create(std::optional<int> capacity) {
  int bytes = capacity.value_or(kDefaultCapacity);
  // Zero and negative sizes still get a small real buffer, so a created text has a buffer from the
  // start.
  if (bytes <= 0) bytes = 12;
  holder_ = HolderRef::Adopt(NewHolder(bytes));
  return true;
}

void WideText::EnsureHolder() {
  if (!holder_) Create();
}

// Room for units more units: capacity >= 2 * (length + units) + extraBytes, growing to
// 2 * capacity + 2 * units + 2 bytes or what the check needs if that is more.
bool WideText::MakeRoom(long long units, long long extraBytes) {
  // Needs a holder. On success the buffer may have moved, so callers fetch Buffer() and Length()
  // again afterwards; on failure nothing has changed.
  GpHolder& h = *holder_;
  long long capacity = static_cast<long long>(h[kCapacityCell]);
  long long length = Length();
  long long need = 2 * (length + units) + extraBytes;
  char16_t* old = Buffer();
  if (old && capacity >= need) return true;
  // Growing beyond the need keeps repeated appends from reallocating each time. With capacity 12
  // and length 5, inserting 3 units with 2 extra bytes needs 2 * 8 + 2 = 18 and gets 24 + 6 + 2 =
  // 32.
  long long grown = old ? 2 * capacity + 2 * units + 2 : need;
  if (grown < need) grown = need;
  // Lengths and capacities are handed out as int, so a need above INT_MAX is refused; when just
  // the generous size is too big, the exact need is used.
  if (need > INT_MAX) return false;
  if (grown > INT_MAX) grown = need;
  auto* fresh = static_cast<char16_t*>(runtime::HeapAllocOrDie(static_cast<size_t>(grown)));
  if (old) {
    // The closing zero is not carried over: each caller writes its own after changing the units.
    std::memcpy(fresh, old, static_cast<size_t>(length) * 2);
    runtime::HeapFreeBlock(old);
  } else {
    // Without a buffer the length cell describes no text, so it starts again at 0.
    SetLength(0);
    h.SetDispose(&DisposeWideText);  // a holder made elsewhere now owns a text buffer
  }
  h[kBufferCell] = reinterpret_cast<GpHolder::Cell>(fresh);
  h[kCapacityCell] = static_cast<GpHolder::Cell>(grown);
  return true;
}

bool WideText::AppendUnits(const char16_t* units, size_t count, long long checkUnits, long long extraBytes) {
  EnsureHolder();
  if (count > static_cast<size_t>(INT_MAX)) return false;
  // The units may lie in this very buffer (a text appended to itself): keep them apart.
  std::u16string copy(units, count);
  // A negative checkUnits means that count itself is the number to make room for. Other callers
  // pass their own figure, and it must, with extraBytes, cover all units written and the closing
  // zero.
  if (!MakeRoom(checkUnits < 0 ? static_cast<long long>(count) : checkUnits, extraBytes)) return false;
  char16_t* buffer = Buffer();
  int length = Length();
  std::memcpy(buffer + length, copy.data(), count * 2);
  length += static_cast<int>(count);
  buffer[length] = 0;
  SetLength(length);
  return true;
}

bool WideText::AppendResource(unsigned id, int maxUnits) {
  if (maxUnits < 0) return false;
  std::u16string buffer(static_cast<size_t>(maxUnits) + 1, u'\0');
  int n = textplatform::LoadResourceString(id, buffer.data(), maxUnits);
  // A missing string and an empty one both come back as 0 units, so both answer false.
  if (n <= 0) return false;
  return AppendUnits(buffer.data(), static_cast<size_t>(n));
}

bool WideText::AppendPointer(const char16_t* units, std::optional<int> count) {
  if (!units) return false;
  if (count && *count < 0) return false;
  // With a count the units are taken as they are, zero units included; without one the text must
  // be zero-terminated.
  size_t n = count ? static_cast<size_t>(*count) : UnitLength(units);
  return AppendUnits(units, n);
}

bool WideText::AppendMultiByte(const char* bytes, std::optional<int> count, std::optional<unsigned> codePage) {
  if (!bytes) return false;
  if (count && *count < 0) return false;
  size_t n = count ? static_cast<size_t>(*count) : std::strlen(bytes);
  std::u16string wide;
  if (!Convert(std::string_view(bytes, n), codePage.value_or(kCodePageGbk), wide)) return false;
  // Unlike AppendPointer, a converted text is cut at its first zero unit even when a count was
  // given.
  std::u16string_view units = UpToZero(wide);
  return AppendUnits(units.data(), units.size());
}

bool WideText::AppendText(TextView text) {
  std::u16string wide = Wide(text);
  return AppendUnits(wide.data(), wide.size());
}

bool WideText::AppendWide(std::u16string_view wide) {
  std::u16string_view units = UpToZero(wide);
  return AppendUnits(units.data(), units.size());
}

bool WideText::AppendWideText(const WideText& other) {
  // Both texts must already have a holder: this append does not create one as AppendUnits would.
  // Appending a text to itself works because AppendUnits copies the units before the buffer can
  // move.
  if (!holder_ || !other.holder_) return false;
  const char16_t* units = other.Buffer();
  return AppendUnits(units ? units : u"", units ? static_cast<size_t>(other.Length()) : 0);
}

// The view refers to a temporary that lives until the call returns, which suffices because the
// callee copies it.
bool WideText::AppendLine(TextView text) { return AppendLine(std::u16string_view(Wide(text))); }

bool WideText::AppendLine(std::u16string_view wide) {
  std::u16string line(UpToZero(wide));
  const long long n = static_cast<long long>(line.size());
  line += u"\r\n";
  // Room is asked for n units plus 8 bytes, though n + 2 are written. For "ab" on an empty text
  // that is 4 + 8 = 12 bytes, of which four units and the zero use 10.
  return AppendUnits(line.data(), line.size(), n, 8);  // room for the line break and the zero
}

bool WideText::AppendLine(const WideText& other) {
  const char16_t* units = other.Buffer();
  return AppendLine(std::u16string_view(units ? units : u"", units ? static_cast<size_t>(other.Length()) : 0));
}

bool WideText::AppendInt(int value) {
  std::string digits = std::to_string(value);  // what "%d" writes
  // The digits and the minus sign are ASCII, so each byte becomes one unit of the same value.
  std::u16string wide(digits.begin(), digits.end());
  return AppendUnits(wide.data(), wide.size());
}

bool WideText::InsertUnits(std::u16string_view units, int position) {
  EnsureHolder();
  // Copied before MakeRoom, since the view may point into the buffer that is about to be freed.
  std::u16string copy(units);
  int length = Buffer() ? Length() : 0;
  // A position outside the text, negative or past the end, means append.
  if (position < 0 || position > length) position = length;
  if (!MakeRoom(static_cast<long long>(copy.size()), 2)) return false;
  char16_t* buffer = Buffer();
  length = Length();
  // The tail moves first and may overlap its new place, hence memmove. Inserting "XY" at 1 into
  // "abcd" shifts "bcd" from 1 to 3, and the gap at 1 and 2 takes the new units.
  std::memmove(buffer + position + copy.size(), buffer + position, static_cast<size_t>(length - position) * 2);
  std::memcpy(buffer + position, copy.data(), copy.size() * 2);
  length += static_cast<int>(copy.size());
  buffer[length] = 0;
  SetLength(length);
  return true;
}

bool WideText::Insert(TextView text, int position) { return InsertUnits(Wide(text), position); }
bool WideText::Insert(std::u16string_view wide, int position) { return InsertUnits(UpToZero(wide), position); }
bool WideText::Insert(const WideText& other, int position) { return InsertUnits(other.GetWide(), position); }

Text WideText::GetText() const {
  const char16_t* buffer = Buffer();
  if (!buffer) return Text();
  // Reads up to the first zero unit rather than Length(), so GBK output stops at a zero inside the
  // text, where GetWide and GetWideBytes go on to the full length.
  return WideToAnsi(std::u16string_view(buffer, UnitLength(buffer)), kCodePageGbk);
}

Bytes WideText::GetWideBytes() const {
  const char16_t* buffer = Buffer();
  if (!buffer) return Bytes();
  // The closing zero is part of the result: "ab" gives 6 bytes and an empty text with a buffer
  // gives 2, while a text without a buffer gives none.
  return BytesFromMemory(buffer, 2 * Length() + 2);
}

std::u16string WideText::GetWide() const {
  const char16_t* buffer = Buffer();
  return buffer ? std::u16string(buffer, static_cast<size_t>(Length())) : std::u16string();
}

const char16_t* WideText::GetPointer() const noexcept { return Buffer(); }
// The pointer goes stale once a later call replaces the buffer, as MakeRoom and ReplaceAll do.
// Units written through it do not update the stored length.
char16_t* WideText::GetPointer() noexcept { return Buffer(); }

void WideText::Clear() {
  char16_t* buffer = Buffer();
  if (!buffer) return;
  // Wipes the whole capacity, which is already in bytes, and keeps the buffer for reuse.
  std::memset(buffer, 0, static_cast<size_t>((*holder_)[kCapacityCell]));
  SetLength(0);
}

bool WideText::AppendUnit(int unit) {
  EnsureHolder();
  if (!MakeRoom(2, 2)) return false;  // one unit is counted as two
  char16_t* buffer = Buffer();
  int length = Length();
  // Stores one UTF-16 unit, not a code point: just the low 16 bits are kept, so 0x10041 is stored
  // as 0x0041.
  buffer[length] = static_cast<char16_t>(unit & 0xFFFF);
  buffer[length + 1] = 0;
  SetLength(length + 1);
  return true;
}

int WideText::GetUnit(int index) const {
  const char16_t* buffer = Buffer();
  // An index outside the text answers 0, which a caller cannot tell from a stored zero unit.
  if (!buffer || index < 0 || index >= Length()) return 0;
  return buffer[index];
}

bool WideText::SetUnit(int index, int unit) {
  char16_t* buffer = Buffer();
  if (!buffer || index < 0 || index >= Length()) return false;
  buffer[index] = static_cast<char16_t>(unit & 0xFFFF);
  return true;
}

int WideText::CompareNoCase(std::u16string_view other) const {
  // Without a holder the answer is 0 whatever the other text is; a holder without a buffer orders
  // before everything.
  if (!holder_) return 0;
  const char16_t* buffer = Buffer();
  if (!buffer) return -1;
  // The platform comparison needs zero-terminated input, which a view does not promise, so the
  // other text is copied.
  std::u16string o(UpToZero(other));
  return textplatform::CompareNoCase(buffer, o.c_str());
}

int WideText::CompareNoCase(TextView other) const { return CompareNoCase(std::u16string_view(Wide(other))); }
int WideText::CompareNoCase(const WideText& other) const { return CompareNoCase(std::u16string_view(other.GetWide())); }

// Gives the copy a holder and buffer of its own, so changing it leaves this text alone; ToUpper
// and ToLower rely on that to map in place. The full capacity is copied, not just the used part.
// Without a holder the copy has none either.
WideText WideText::Clone() const {
  WideText copy;
  if (!holder_) return copy;
  GpHolder* h = GpHolder::Create(&DisposeWideText);
  copy.holder_ = HolderRef::Adopt(h);
  if (const char16_t* buffer = Buffer()) {
    size_t capacity = static_cast<size_t>((*holder_)[kCapacityCell]);
    void* block = runtime::HeapAllocOrDie(capacity);
    std::memcpy(block, buffer, capacity);
    (*h)[kBufferCell] = reinterpret_cast<GpHolder::Cell>(block);
    (*h)[kCapacityCell] = (*holder_)[kCapacityCell];
    (*h)[kLengthCell] = (*holder_)[kLengthCell];
  }
  return copy;
}

WideText WideText::ToUpper() const {
  WideText copy = Clone();
  if (char16_t* buffer = copy.Buffer()) textplatform::UpperInPlace(buffer, static_cast<size_t>(copy.Length()));
  return copy;
}

WideText WideText::ToLower() const {
  WideText copy = Clone();
  if (char16_t* buffer = copy.Buffer()) textplatform::LowerInPlace(buffer, static_cast<size_t>(copy.Length()));
  return copy;
}

WideText WideText::ToFullWidth() const {
  WideText out;
  if (!holder_) return out;
  // The old capacity is just a starting size. Width mapping may change the number of units, so the
  // result is appended, growing if needed, rather than written over a clone.
  out.Create(GetCapacity());
  std::u16string mapped = textplatform::MapWidth(GetWide(), true);
  out.AppendUnits(mapped.data(), mapped.size());
  return out;
}

WideText WideText::ToHalfWidth() const {
  WideText out;
  if (!holder_) return out;
  out.Create(GetCapacity());
  std::u16string mapped = textplatform::MapWidth(GetWide(), false);
  out.AppendUnits(mapped.data(), mapped.size());
  return out;
}

int WideText::IndexOf(std::u16string_view sought, int start, bool ignoreCase) const {
  const char16_t* buffer = Buffer();
  // A start equal to the length is accepted and simply finds nothing, as an empty sought text
  // does.
  if (!buffer || start < 0 || start > Length()) return -1;
  std::u16string s(UpToZero(sought));
  const char16_t* at = textplatform::FindWide(buffer + start, s.c_str(), ignoreCase);
  // The position is counted from the beginning of the text, not from start.
  return at ? static_cast<int>(at - buffer) : -1;
}

int WideText::IndexOf(TextView sought, int start, bool ignoreCase) const {
  return IndexOf(std::u16string_view(Wide(sought)), start, ignoreCase);
}

int WideText::IndexOf(const WideText& sought, int start, bool ignoreCase) const {
  return IndexOf(std::u16string_view(sought.GetWide()), start, ignoreCase);
}

int WideText::LastIndexOf(std::u16string_view sought, std::optional<int> start, bool ignoreCase) const {
  const char16_t* buffer = Buffer();
  if (!buffer) return -1;
  // start is an exclusive upper bound on where an occurrence begins. In "abab", seeking "ab" from
  // 2 answers 0, because the second one begins at 2; with no start the answer is 2.
  int end = start.value_or(Length());
  if (end < 0 || end > Length()) return -1;
  std::u16string s(UpToZero(sought));
  const char16_t* at = textplatform::FindLastWide(buffer, buffer + end, s.c_str(), ignoreCase);
  return at ? static_cast<int>(at - buffer) : -1;
}

int WideText::LastIndexOf(TextView sought, std::optional<int> start, bool ignoreCase) const {
  return LastIndexOf(std::u16string_view(Wide(sought)), start, ignoreCase);
}

int WideText::LastIndexOf(const WideText& sought, std::optional<int> start, bool ignoreCase) const {
  return LastIndexOf(std::u16string_view(sought.GetWide()), start, ignoreCase);
}

bool WideText::ReplaceRange(int start, int count) { return ReplaceRange(start, count, std::u16string_view()); }

bool WideText::ReplaceRange(int start, int count, std::u16string_view replacement) {
  if (!Buffer()) return false;
  int length = Length();
  if (start < 0 || start > length) return false;
  // A negative count, or one reaching past the end, means the rest of the text. The sum is taken
  // in 64 bits so that it cannot overflow.
  if (count < 0 || static_cast<long long>(start) + count > length) count = length - start;
  std::u16string r(UpToZero(replacement));
  // Asks for the whole replacement on top of the present length, without deducting the units that
  // go away, so the room suffices for any count.
  if (!MakeRoom(static_cast<long long>(r.size()), 2)) return false;
  char16_t* buffer = Buffer();
  int rn = static_cast<int>(r.size());
  // Replacing 3 units at 1 of "abcdef" with "X" moves "ef" from 4 to 2 and gives "aXef", length 4.
  std::memmove(buffer + start + rn, buffer + start + count, static_cast<size_t>(length - start - count) * 2);
  std::memcpy(buffer + start, r.data(), r.size() * 2);
  int newLength = length - count + rn;
  // When the text shrinks, this clears what the old tail left behind; when it grows, the loop does
  // not run and the next line writes the closing zero.
  for (int i = newLength; i <= length; ++i) buffer[i] = 0;
  buffer[newLength] = 0;
  SetLength(newLength);
  return true;
}

bool WideText::ReplaceRange(int start, int count, TextView replacement) {
  return ReplaceRange(start, count, std::u16string_view(Wide(replacement)));
}

bool WideText::ReplaceRange(int start, int count, const WideText& replacement) {
  return ReplaceRange(start, count, std::u16string_view(replacement.GetWide()));
}

bool WideText::ReplaceAll(std::u16string_view sought, std::u16string_view replacement, int start, int maxCount,
                          bool ignoreCase) {
  char16_t* buffer = Buffer();
  // Copies are taken because either view may lie in this buffer, which is freed below.
  std::u16string f(UpToZero(sought)), r(UpToZero(replacement));
  int length = Length();
  if (!buffer || start < 0 || start > length || maxCount < 0 || f.empty()) return false;
  const char16_t* first = textplatform::FindWide(buffer + start, f.c_str(), ignoreCase);
  if (!first) return false;
  const long long k = static_cast<long long>(f.size()), rn = static_cast<long long>(r.size());
  long long bytes = 2LL * length + 2;
  // Extra room is needed just when the replacement is longer. Turning "-" into "--" in "a-b-c"
  // counts 2 matches: 2 * (5 + 2 * 1) + 2 = 16 bytes for seven units and the zero. All matches are
  // counted even if maxCount stops sooner, so the size is an upper bound.
  if (rn > k) {
    long long n = 0;
    for (const char16_t* at = first; at; at = textplatform::FindWide(at + k, f.c_str(), ignoreCase)) ++n;
    bytes = 2 * (length + n * (rn - k)) + 2;
  }
  if (bytes > INT_MAX) return false;
  auto* out = static_cast<char16_t*>(runtime::HeapAllocOrDie(static_cast<size_t>(bytes)));
  size_t written = 0;
  const char16_t* from = buffer;
  int done = 0;
  for (const char16_t* at = first; at;) {
    size_t before = static_cast<size_t>(at - from);
    std::memcpy(out + written, from, before * 2);
    written += before;
    std::memcpy(out + written, r.data(), r.size() * 2);
    written += r.size();
    // The search resumes behind the match in the old text, so matches do not overlap and inserted
    // text is not searched: "aa" to "b" turns "aaa" into "ba".
    from = at + k;
    // A maxCount of 0 sets no limit.
    if (maxCount > 0 && ++done >= maxCount) break;
    at = textplatform::FindWide(from, f.c_str(), ignoreCase);
  }
  size_t rest = static_cast<size_t>((buffer + length) - from);
  std::memcpy(out + written, from, rest * 2);
  written += rest;
  out[written] = 0;
  // The old buffer can go only now: from, at and the rest copied above all point into it.
  runtime::HeapFreeBlock(buffer);
  GpHolder& h = *holder_;
  h[kBufferCell] = reinterpret_cast<GpHolder::Cell>(out);
  h[kCapacityCell] = static_cast<GpHolder::Cell>(bytes);
  size_t kept = UnitLength(out);  // a zero unit inside the text ends it
  for (size_t i = kept; i < written; ++i) out[i] = 0;
  SetLength(static_cast<int>(kept));
  return true;
}

bool WideText::ReplaceAll(TextView sought, TextView replacement, int start, int maxCount, bool ignoreCase) {
  return ReplaceAll(std::u16string_view(Wide(sought)), std::u16string_view(Wide(replacement)), start, maxCount,
                    ignoreCase);
}

bool WideText::ReplaceAll(const WideText& sought, const WideText& replacement, int start, int maxCount,
                          bool ignoreCase) {
  return ReplaceAll(std::u16string_view(sought.GetWide()), std::u16string_view(replacement.GetWide()), start,
                    maxCount, ignoreCase);
}

WideText WideText::Mid(int start, int count) const {
  WideText out;
  const char16_t* buffer = Buffer();
  int length = GetLength();
  // A start outside the text answers a text without a holder, while a start at the end or a count
  // of 0 answers an empty text that has one. AppendWideText treats the two differently.
  if (!holder_ || start < 0 || start > length) return out;
  out.Create();
  if (count <= 0 || !buffer) return out;
  if (count > length - start) count = length - start;
  out.AppendUnits(buffer + start, static_cast<size_t>(count));
  return out;
}

WideText WideText::Right(int count) const {
  // A count above the length is cut to the whole text. A negative count puts start past the end,
  // so Mid answers a text without a holder.
  long long start = static_cast<long long>(GetLength()) - count;
  if (start < 0) start = 0;
  if (start > INT_MAX) return WideText();
  return Mid(static_cast<int>(start), count);
}

bool WideText::TrimWith(std::u16string set) {
  char16_t* buffer = Buffer();
  if (!buffer) return false;
  textplatform::TrimWide(buffer, set.c_str());
  // The platform call trims in place without knowing the stored length, so it is measured again.
  // Length() still gives the old value in the loop, which clears the units left behind.
  int length = static_cast<int>(UnitLength(buffer));
  for (int i = length; i < Length(); ++i) buffer[i] = 0;
  SetLength(length);
  // True means there was a buffer to trim, not that something was removed.
  return true;
}

bool WideText::TrimChars(std::u16string_view set) {
  std::u16string s(UpToZero(set));
  if (s.empty()) return false;
  return TrimWith(std::move(s));
}

bool WideText::TrimChars(TextView set) { return TrimWith(Wide(set)); }
bool WideText::TrimChars(const WideText& set) { return TrimWith(std::u16string(UpToZero(set.GetWide()))); }
bool WideText::TrimSpaces() { return TrimWith(u" "); }

int WideText::ToInt(bool allowHex) const {
  const char16_t* buffer = Buffer();
  if (!buffer) return 0;
  int value = 0;
  // Unreadable text and a text that reads as zero both give 0.
  return textplatform::WideToInt(buffer, allowHex, value) ? value : 0;
}

int WideText::SplitPieces(std::u16string_view separator, bool skipEmpty, std::vector<std::u16string>& pieces) const {
  const char16_t* buffer = Buffer();
  std::u16string sep(UpToZero(separator));
  // -1 marks a split that could not be made, apart from the count of pieces; the public methods
  // turn it into 0.
  if (!buffer || sep.empty()) return -1;
  int length = Length();
  const char16_t* at = textplatform::FindWide(buffer, sep.c_str(), false);
  // Without a separator the whole text is one piece, even if it is empty and skipEmpty is set.
  if (!at) {
    pieces.emplace_back(buffer, static_cast<size_t>(length));
    return 1;
  }
  int count = 0;
  const char16_t* piece = buffer;
  for (; at; at = textplatform::FindWide(piece, sep.c_str(), false)) {
    // Splitting "a,,b," at "," gives "a", "", "b" and "", four pieces; with skipEmpty just "a" and
    // "b" remain. The last piece, behind the final separator, is handled after the loop.
    if (at > piece || !skipEmpty) {
      pieces.emplace_back(piece, static_cast<size_t>(at - piece));
      ++count;
    }
    piece = at + sep.size();
  }
  const char16_t* end = buffer + length;
  if (piece < end || !skipEmpty) {
    pieces.emplace_back(piece, static_cast<size_t>(piece < end ? end - piece : 0));
    ++count;
  }
  return count;
}

int WideText::SplitToWideTexts(const WideText& separator, std::vector<WideText>& pieces, bool skipEmpty) const {
  pieces.clear();
  std::vector<std::u16string> units;
  int n = SplitPieces(separator.GetWide(), skipEmpty, units);
  if (n < 0) return 0;
  for (const std::u16string& u : units) pieces.push_back(FromWide(u));
  return n;
}

int WideText::SplitToWide(std::u16string_view separator, std::vector<std::u16string>& pieces, bool skipEmpty) const {
  if (SplitPieces(separator, skipEmpty, pieces) < 0) return 0;
  // The pieces are added to what the vector already holds, and the answer is its whole size: two
  // old entries and three new pieces give 5. SplitToWideTexts instead clears its vector first.
  return static_cast<int>(pieces.size());
}

int WideText::SplitToWideByText(TextView separator, std::vector<std::u16string>& pieces, bool skipEmpty) const {
  return SplitToWide(std::u16string_view(Wide(separator)), pieces, skipEmpty);
}

}  // namespace quelvo
