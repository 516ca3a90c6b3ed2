#pragma once
// Regular-expression search over GBK texts through the platform's "VBScript.RegExp"
// object, driven late-bound. One Search compiles a pattern and runs it over a subject;
// the read operations then look at that search's matches. The dialect, matching and
// replacement rules are the platform object's own.
//
// The object initialises COM on the thread that constructs it (balanced at destruction)
// and must be used and destroyed on that thread. Failed COM calls are not reported: they
// leave the references empty and the read operations then answer "" and 0.
#include <optional>
#include <string>

#include "runtime/Com.h"
#include "text/Text.h"

namespace quelvo {

class RegexObject {
 public:
  RegexObject();
  ~RegexObject();
  // A copy shares the COM objects (one more reference each) and copies the subject.
  RegexObject(const RegexObject& other);
  RegexObject& operator=(const RegexObject& other);

  // True when the search produced a match collection (an empty one too); false when the
  // object could not be created or the pattern was rejected. With quoteToken every
  // "#引号" in the pattern stands for a double quote character.
  bool Search(TextView pattern, TextView subject, std::optional<bool> caseSensitive = std::nullopt,
              std::optional<bool> multiLine = std::nullopt, std::optional<bool> global = std::nullopt,
              std::optional<bool> quoteToken = std::nullopt);

  // The pattern of the current object; "" when there is none.
  Text Pattern() const;
  // The last subject with the last pattern's matches replaced.
  Text Replace(TextView replacement) const;
  int MatchCount() const;
  // Text of match `match` (1-based). With outPosition, it receives the 0-based byte offset
  // in the subject at which the match begins (-1 when there is no such match).
  Text MatchText(int match, int* outPosition = nullptr) const;
  // Text of capture group `subMatch` (1-based) of match `match` (1-based). With
  // outPosition, it receives the 0-based byte offset of the first occurrence of that text
  // at or after the start of its match (-2 when there is none).
  Text SubMatchText(int match, int subMatch, int* outPosition = nullptr) const;
  // The number of capture groups of the first match.
  int SubMatchCount() const;

 private:
  runtime::ComInit com_;
  runtime::Dispatch regex_;
  runtime::Dispatch matches_;
  Text subject_;                 // GBK, for byte positions
  std::u16string wideSubject_;   // what the platform object saw
  runtime::Dispatch Match(int match) const;
  int ByteOffset(long firstIndex) const;
};

}  // namespace quelvo
