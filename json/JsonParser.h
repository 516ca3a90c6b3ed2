#pragma once
// The JSON reader (internal to json/): a single pass over UTF-16 text with an explicit stack.
#include <cstddef>

#include "json/JsonNode.h"

namespace quelvo::json {

// Reads text[0, length) into root (its content is replaced; the root keeps its kind unless
// the text makes it another one). Answers a JsonError code; *position receives the 0-based
// index where reading stopped (length + 1 when a container was left open, 0 on success).
// On failure the root is left empty.
int ParseText(JsonNode* root, const char16_t* text, std::size_t length, bool decodeUnicode,
              int* position) noexcept;

}  // namespace quelvo::json
