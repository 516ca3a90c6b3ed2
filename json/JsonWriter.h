#pragma once
// The JSON writer (internal to json/).
#include "json/JsonNode.h"

namespace quelvo::json {

// JSON text of the node (empty for null). bufferBytes is a size hint kept for callers; the
// output is reserved once from an estimate (exact for small documents, from samples of large
// containers otherwise), so the string may hold a little more capacity than its text.
WideString WriteJson(const JsonNode* node, bool pretty, bool escape, int bufferBytes);

// The same text in GBK, written straight from the tree (no UTF-16 copy of the whole text):
// ASCII units as bytes, others as the pair pairTable() gives (lead << 8 | trail, 0 for a
// unit without one; the table is asked for only when a unit needs it). False when a unit
// is zero or has no pair (out is then empty), or when the text would be shorter than
// minUnits units: the caller then narrows the UTF-16 text instead, which gives the same bytes
// where this answers true.
bool WriteJsonGbk(const JsonNode* node, bool pretty, bool escape, const std::uint16_t* (*pairTable)(),
                  std::size_t minUnits, Text& out);

}  // namespace quelvo::json
