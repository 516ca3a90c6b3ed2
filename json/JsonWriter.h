#pragma once
// The JSON writer (internal to json/).
#include "json/JsonNode.h"

namespace quelvo::json {

// JSON text of the node (empty for null). bufferBytes is a size hint kept for callers; the
// output is measured first and allocated once at its exact size.
WideString WriteJson(const JsonNode* node, bool pretty, bool escape, int bufferBytes);

}  // namespace quelvo::json
