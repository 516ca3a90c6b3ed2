#pragma once
// A single-node selector over XmlNode trees with a subset of XPath: axes ancestor,
// ancestor-or-self, child, descendant, descendant-or-self, parent and self; node tests
// node(), *, text(), cdata(), comment(), pi() and element names; one predicate per step
// (a 0-based position with last() and + - * div, an attribute test, or a child-element
// test, compared with = != < <= > >=). Every step keeps only the first node that
// matches along its axis; there is no backtracking.
//
// Example: "//cursor[@name='arrow']/cdata()[0]" - from the document, the first element
// "cursor" (pre-order) whose attribute name is arrow, then its first child if that child
// is a CDATA section.
#include <string_view>

#include "text/Text.h"
#include "xml/XmlNode.h"

namespace quelvo {

// The node the path selects from context, or null (also for an empty path and for any
// syntax the selector does not know). The node belongs to its document: read it, do not
// release it. The path ends at its first zero unit.
XmlNode* SelectNode(XmlNode* context, std::u16string_view path);
// The same with a GBK path.
XmlNode* SelectNode(XmlNode* context, TextView path);

// The pre-order successor of n inside the subtree of scope (n itself or below it), or
// null after the subtree's last node: the walk of every descendant axis, iterative, so
// it copes with any depth.
XmlNode* NextInScope(XmlNode* n, const XmlNode* scope);

}  // namespace quelvo
