#pragma once
// The JSON reader (internal to json/): a single pass over UTF-16 text, or over GBK bytes, with
// an explicit stack.
#include <cstddef>

#include "json/JsonNode.h"

namespace quelvo::json {

// Reads text[0, length) into root (its content is replaced; the root keeps its kind unless
// the text makes it another one). Answers a JsonError code; *position receives the 0-based
// index where reading stopped (length + 1 when a container was left open, 0 on success).
// On failure the root is left empty.
int ParseText(JsonNode* root, const char16_t* text, std::size_t length, bool decodeUnicode,
              int* position) noexcept;

// Reads GBK bytes text[0, length) (no zero byte) into root straight from the bytes, strings
// and names decoded with pairs (the UTF-16 unit of lead l and trail t at (l - 0x81) * 256 + t,
// never below 0x80; 0 where the table holds none). On kJsonOk the root holds exactly what
// ParseText gives for the decoded text. Any other answer (a byte the table does not cover,
// or any failure, whose code may then differ from ParseText's) leaves the root empty in some
// kind, and the caller reads the text by the wide path instead.
int ParseGbkText(JsonNode* root, const unsigned char* text, std::size_t length, const char16_t* pairs,
                 bool decodeUnicode) noexcept;

}  // namespace quelvo::json
