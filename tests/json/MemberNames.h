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

// count members named n0, n1, ..., then the same names again from the last to the first
// with the value 2 (so each repeat names a member far down the order); with distinct set,
// the second run uses new names m0, m1, ... instead (2 x count members).
inline std::u16string ObjectOfRepeats(int count, bool distinct) {
  std::u16string text = u"{";
  auto add = [&text](char16_t prefix, int i, char16_t value) {
    if (text.size() > 1) text += u',';
    text += u'"';
    text += prefix;
    for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
    text += u"\":";
    text += value;
  };
  for (int i = 0; i < count; ++i) add(u'n', i, u'1');
  for (int i = count - 1; i >= 0; --i) add(distinct ? u'm' : u'n', i, u'2');
  text += u'}';
  return text;
}

}  // namespace quelvo::testsupport
