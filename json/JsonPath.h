#pragma once
// Paths into a JSON tree (internal to json/): "a.b[2].c", with \. \[ \] \\ taken literally.
#include "json/JsonNode.h"

namespace quelvo::json {

// Creating an element further than this past the end of an array fails instead of padding
// with that many nulls.
constexpr std::int64_t kMaxIndexGap = 1 << 20;

// Reading resolution: null when a segment does not resolve.
JsonNode* ResolveRead(JsonNode* root, WideView path) noexcept;
// Creating resolution: missing members are made as null, non-containers are turned into the
// container a segment needs, arrays are padded with nulls. Null when the path cannot be made
// (negative or absurd index, unbalanced bracket, exhausted memory).
JsonNode* ResolveCreate(JsonNode* root, WideView path) noexcept;

// Pads arr (an array) with nulls until index exists; false past kMaxIndexGap or without memory.
bool PadArray(JsonNode* arr, std::int64_t index) noexcept;

}  // namespace quelvo::json
