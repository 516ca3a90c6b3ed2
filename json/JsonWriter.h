#pragma once
// The JSON writer (internal to json/).
#include "json/JsonNode.h"

namespace quelvo::json {

// JSON text of the node. bufferBytes is the initial size of the output buffer in bytes.
WideString WriteJson(const JsonNode* node, bool pretty, bool escape, int bufferBytes);

}  // namespace quelvo::json
