#pragma once
// Pieces shared by the model, the reader and the path evaluator; not a public interface.
#include <cstddef>
#include <string_view>

#include "xml/XmlNode.h"

namespace quelvo::xmlinternal {

// A node of the kind in the heap, unlinked, one reference. Its name (when not empty)
// and its value (when hasValue) are stored in the same block as the record, so a node
// is one allocation; they are never replaced. Null when the heap is exhausted.
XmlNode* NewNode(void* heap, int kind, std::u16string_view name = {}, std::u16string_view value = {},
                 bool hasValue = false);
// An attribute with its name and (when hasValue) its first value in the same block. A
// value set later is a block of its own (SetAttributeValue).
XmlAttribute* NewAttribute(void* heap, std::u16string_view name, std::u16string_view value, bool hasValue);
// Replaces the attribute's value with a copy of units; false when the heap is exhausted.
bool SetAttributeValue(XmlAttribute* attribute, const char16_t* units, std::size_t count);
// A zero-terminated copy of units in the heap; null when exhausted.
char16_t* CopyText(void* heap, const char16_t* units, std::size_t count);
void FreeText(void* heap, char16_t* text) noexcept;
// Links child at the end of parent's ring without any check.
void LinkChild(XmlNode* parent, XmlNode* child) noexcept;
void LinkAttribute(XmlNode* node, XmlAttribute* attribute) noexcept;
// Exact equality of zero-terminated texts (null equals only null).
bool SameText(const char16_t* a, const char16_t* b) noexcept;
bool SameText(const char16_t* a, const char16_t* b, std::size_t bLength) noexcept;

}  // namespace quelvo::xmlinternal
