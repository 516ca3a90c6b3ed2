/*
 * Converts GBK text to UTF-16 for a COM regex object and converts its answers back. Search must
 * come first: it replaces the regex object, the match collection and both forms of the subject,
 * which the const readers then share. MatchText and SubMatchText reach a match through Match and
 * Item, then turn its UTF-16 index into a GBK byte position with ByteOffset.
 */
#include "net/RegexObject.h"

#include "text/Encoding.h"

namespace quelvo {
namespace {

using runtime::Dispatch;
using runtime::Variant;

Variant GbkVariant(TextView text) { return Variant::FromWide(AnsiToWide(text)); }

Text GbkOf(const Variant& value) {
  auto wide = value.ToWide();
  return wide ? WideToAnsi(*wide) : Text();
}

// A missing object or property reads as 0, so an absent collection counts no matches.
long LongOf(const Dispatch& object, std::u16string_view name) {
  Variant v;
  if (!object || !object.Get(name, &v)) return 0;
  return v.ToLong().value_or(0);
}

// The collection counts from 0 while callers count from 1: match 0 arrives as -1 and is turned
// away before any COM call.
Dispatch Item(const Dispatch& collection, int zeroBasedIndex) {
  if (!collection || zeroBasedIndex < 0) return {};
  Variant index = Variant::FromLong(zeroBasedIndex);
  Variant v;
  if (!collection.Get(u"Item", &v, std::span<const Variant>(&index, 1))) return {};
  return Dispatch::FromVariant(v);
}

}  // namespace

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;

bool RegexObject::Search(TextView pattern, TextView subject, std::optional<bool> caseSensitive,
                         std::optional<bool> multiLine, std::optional<bool> global,
                         std::optional<bool> quoteToken) {
  // Both references are dropped first, so a failed search can't leave the previous search's
  // matches readable.
  matches_.Reset();
  regex_.Reset();
  regex_ = Dispatch::Create(u"VBScript.RegExp");
  if (!regex_) return false;
  // Options left unset mean ignore case, multiline and global.
  regex_.Put(u"IgnoreCase", Variant::FromBool(!caseSensitive.value_or(false)));
  regex_.Put(u"Multiline", Variant::FromBool(multiLine.value_or(true)));
  regex_.Put(u"Global", Variant::FromBool(global.value_or(true)));
  Text effective = quoteToken.value_or(false) ? TextReplace(pattern, "#引号", TextView("\"")) : Text(pattern);
  regex_.Put(u"Pattern", GbkVariant(effective));
  subject_ = Text(subject);
  // Execute gets this same string, so FirstIndex can be used to cut it in ByteOffset.
  wideSubject_ = AnsiToWide(subject_);
  Variant result;
  if (!regex_.Call(u"Execute", Variant::FromWide(wideSubject_), &result)) return false;
  matches_ = Dispatch::FromVariant(result);
  return static_cast<bool>(matches_);
}

Text RegexObject::Pattern() const {
  Variant v;
  if (!regex_ || !regex_.Get(u"Pattern", &v)) return {};
  return GbkOf(v);
}

// Follows the Global option of the last Search: when it was false, only the first match is
// replaced.
Text RegexObject::Replace(TextView replacement) const {
  if (!regex_) return {};
  Variant args[2] = {Variant::FromWide(wideSubject_), GbkVariant(replacement)};
  Variant v;
  if (!regex_.Call(u"Replace", args, &v)) return {};
  return GbkOf(v);
}

int RegexObject::MatchCount() const { return static_cast<int>(LongOf(matches_, u"Count")); }

Dispatch RegexObject::Match(int match) const { return Item(matches_, match - 1); }

// Re-encodes the units before the match and counts their bytes: for "a" in "中文a", index 2 gives 4.
// The index is capped at the subject's length.
int RegexObject::ByteOffset(long firstIndex) const {
  if (firstIndex <= 0) return 0;
  std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(firstIndex), wideSubject_.size());
  return static_cast<int>(WideToAnsi(std::u16string_view(wideSubject_).substr(0, units)).size());
}

Text RegexObject::MatchText(int match, int* outPosition) const {
  Dispatch m = Match(match);
  if (!m) {
    if (outPosition) *outPosition = -1;
    return {};
  }
  Variant v;
  Text text = m.Get(u"Value", &v) ? GbkOf(v) : Text();
  if (outPosition) *outPosition = ByteOffset(LongOf(m, u"FirstIndex"));
  return text;
}

Text RegexObject::SubMatchText(int match, int subMatch, int* outPosition) const {
  Dispatch m = Match(match);
  Variant subs;
  Dispatch sub;
  if (m && m.Get(u"SubMatches", &subs)) sub = Dispatch::FromVariant(subs);
  Variant v;
  Variant index = Variant::FromLong(subMatch - 1);
  // A missing match also ends here, since sub then stays empty.
  if (!sub || subMatch < 1 || !sub.Get(u"Item", &v, std::span<const Variant>(&index, 1))) {
    if (outPosition) *outPosition = -2;
    return {};
  }
  Text text = GbkOf(v);
  if (outPosition) {
    // SubMatches holds texts without positions, so the group's text is searched for from the match
    // start. TextFind counts from 1: in "xab" with match "ab" at 1 and group "b", the search
    // starts at 2, finds 3 and gives 2.
    int from = ByteOffset(LongOf(m, u"FirstIndex"));
    *outPosition = TextFind(subject_, text, from + 1) - 1;
  }
  return text;
}

// Read from match 1, so a pattern with groups still gives 0 when nothing matched.
int RegexObject::SubMatchCount() const {
  Dispatch m = Match(1);
  Variant subs;
  if (!m || !m.Get(u"SubMatches", &subs)) return 0;
  return static_cast<int>(LongOf(Dispatch::FromVariant(subs), u"Count"));
}

}  // namespace quelvo
