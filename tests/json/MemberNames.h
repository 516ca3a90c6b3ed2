#pragma once
// Objects with many member names, for the hostile tests and the benchmark.
#include <cstddef>
#include <string>

namespace quelvo::testsupport {

// One object of count members whose names are 17 units, each unit picked by the bits of
// the member's number from a pair, all with the value 1. U+4E61 and U+4F42 give equal
// hi*31+lo, so under the byte hash hash*31+b every such name collides with every other;
// U+4E61 and U+4E62 do not.
inline std::u16string ObjectOfNames(int count, char16_t zero, char16_t one) {
  std::u16string text = u"{";
  text.reserve(static_cast<std::size_t>(count) * 22 + 2);
  for (int i = 0; i < count; ++i) {
    if (i) text += u',';
    text += u'"';
    for (int b = 16; b >= 0; --b) text += ((i >> b) & 1) ? one : zero;
    text += u"\":1";
  }
  text += u'}';
  return text;
}

}  // namespace quelvo::testsupport
