#pragma once
// GBK text and byte-array operations shared by every subsystem.
// A text is a run of GBK (code page 936) bytes; a missing text is the empty text.
// Positions are 1-based byte positions; a search that finds nothing answers -1.
// Scanning operations step over two-byte characters (lead byte 0x80 or above) as
// units; a lead byte with nothing after it counts as one character, so no scan ever
// steps past the end. A view's bytes are the whole text: a zero byte inside it is an
// ordinary byte here (the conversions of Encoding.h and BytesToText end at one).
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ShowMessage.h"

namespace quelvo {

using Text = std::string;                  // GBK bytes
using TextView = std::string_view;
using Bytes = std::vector<std::uint8_t>;   // a byte array (length and bytes)

int TextLength(TextView text);
bool TextEquals(TextView a, TextView b);
int TextOrder(TextView a, TextView b);
int TextCompare(TextView a, TextView b, bool caseSensitive);
Text TextConcat(std::initializer_list<TextView> parts);

int TextFind(TextView text, TextView sought, std::optional<int> start = std::nullopt, bool ignoreCase = false);

Text TextReplace(TextView text, TextView sought, std::optional<TextView> replacement = std::nullopt,
                 std::optional<int> start = std::nullopt, std::optional<int> maxCount = std::nullopt,
                 bool caseSensitive = true);

struct BetweenOptions {
  std::optional<int> start;
  std::optional<int> maxLength;
  bool refuseLonger = false;
  int* outLength = nullptr;         // written when the left marker is found and a right one follows
  int* outPosAfterLeft = nullptr;   // written when the left marker is found
};
Text TextBetween(TextView text, TextView left, TextView right, const BetweenOptions& options = {});

Text TextLeft(TextView text, int count);
Text TextRight(TextView text, int count);
Text TextMid(TextView text, int start, int count);
std::vector<Text> TextSplit(TextView text, std::optional<TextView> separator = std::nullopt,
                            std::optional<int> maxCount = std::nullopt);
Text TextTrim(TextView text);
Text TextStripSpaces(TextView text);
Text TextSpaces(int count);

Bytes BytesConcat(std::initializer_list<const Bytes*> parts);
int BytesLength(const Bytes* bytes);
Bytes BytesLeft(const Bytes& bytes, int count);
Bytes BytesNew(int count);
Bytes BytesFromMemory(const void* address, int count);
Bytes TextToBytes(TextView text);
Text BytesToText(const Bytes& bytes);

int TextToInt(TextView text);
std::int64_t TextToInt64(TextView text);
double TextToDouble(TextView text);
Text ValueToText(int value);
Text ValueToText(std::int64_t value);
Text ValueToText(float value);
Text ValueToText(double value);
Text ValueToText(bool value);
Text ValueToText(const Bytes& value);
inline Text ValueToText(TextView value) { return Text(value); }

// The notice box (runtime/ShowMessage.h) for any other value, shown as ValueToText gives it.
template <class T>
  requires(!std::convertible_to<const T&, TextView>) && requires(const T& v) { ValueToText(v); }
int ShowMessage(const T& content, std::optional<int> flags = {}, std::optional<TextView> title = {},
                std::optional<void*> parent = {}) {
  return ShowMessage(TextView(ValueToText(content)), flags, title, parent);
}

}  // namespace quelvo
