#pragma once
// The XML document model: a tree of reference-counted nodes and attributes that live in
// a private heap of their document. Names and values are zero-terminated UTF-16 texts
// owned by their node. Siblings form a ring (a lone node points to itself), and so do
// the attributes of a node; a parent's first child is the ring's entry point and its
// previous is the last child.
//
// Ownership: a parent holds one reference on each child and each attribute. Nodes handed
// out by the tree operations are borrowed: they stay valid while the document lives and
// nobody removes them. Failures are results (null, false, empty text, negative codes).
#include <atomic>
#include <cstdint>
#include <string_view>

#include "runtime/IntrusiveRef.h"
#include "text/Text.h"

namespace quelvo {

enum XmlKind : std::int32_t {
  kXmlDocument = 0,
  kXmlElement = 1,
  kXmlCData = 2,
  kXmlComment = 3,
  kXmlProcessingInstruction = 4,
  kXmlText = 5,
};

// LoadText results.
enum XmlLoadResult : int {
  kXmlOk = 0,
  kXmlNoDocument = -1,
  kXmlUnexpectedClose = -2,   // an end tag with no open element, or "?>" closing no instruction
  kXmlMismatchedClose = -3,   // an end tag not matching the open element, or not closed right after the name
  kXmlCannotCreate = -9,      // empty tag name, exhausted heap
};

struct XmlNode;
struct XmlAttribute;

// The four entries every node's and attribute's table starts with.
template <class T>
struct XmlOperations {
  int (*query)(T*);      // always answers 1
  int (*addRef)(T*);     // answers the new count
  int (*release)(T*);    // answers the remaining count; at zero the object is destroyed
  void (*destroy)(T*);   // frees the object (and what it owns) regardless of its count
};

struct XmlNode {
  const XmlOperations<XmlNode>* operations;
  std::atomic<std::int32_t> references;
  void* heap;                     // the document's private heap
  char16_t* name;                 // owned, or null
  char16_t* value;                // owned, or null
  XmlNode* parent;
  XmlNode* next;                  // sibling ring
  XmlNode* previous;
  XmlNode* firstChild;
  XmlAttribute* firstAttribute;   // attribute ring
  std::int32_t kind;              // XmlKind
};

// A document is the kind-0 node; it alone records the code page its text was read with.
struct XmlDocumentNode : XmlNode {
  std::int32_t codePage;          // 65001 until a text is loaded
};

struct XmlAttribute {
  const XmlOperations<XmlAttribute>* operations;
  std::atomic<std::int32_t> references;
  void* heap;
  char16_t* name;                 // owned
  char16_t* value;                // owned, or null
  XmlAttribute* previous;         // attribute ring
  XmlAttribute* next;
  XmlNode* owner;                 // the node whose ring holds it, or null
};

// ---- documents ----
// A new empty document in a heap of its own (one reference), or null.
XmlNode* CreateDocument();
// Removes the previous tree, detects the code page from the XML declaration, converts the
// text to UTF-16 and parses it. kXmlOk, or a negative XmlLoadResult (the document is then
// empty); -1 without a document.
int LoadText(XmlNode* document, TextView text);
// The code page the last text was read with (65001 before any); 0 for a non-document.
int DocumentCodePage(const XmlNode* document);
// The kind-0 node at the top of the node's tree (null for a detached node).
XmlNode* OwnerDocument(XmlNode* node);

// ---- references ----
int AddRef(XmlNode* node);            // the new count; 0 for null
int Release(XmlNode* node);           // the remaining count; 0 for null
int AddRef(XmlAttribute* attribute);
int Release(XmlAttribute* attribute);
// Owning handles on a node or an attribute, counted through the object's own table.
template <class T>
struct XmlRefTraits {
  static void AddRef(T* object) noexcept { object->operations->addRef(object); }
  static void Release(T* object) noexcept { object->operations->release(object); }
};
using XmlNodeRef = IntrusiveRef<XmlNode, XmlRefTraits<XmlNode>>;
using XmlAttributeRef = IntrusiveRef<XmlAttribute, XmlRefTraits<XmlAttribute>>;

// ---- reading ----
XmlNode* RootElement(XmlNode* document);       // first element child, in child order
XmlAttribute* FirstAttribute(XmlNode* node);
XmlAttribute* NextAttribute(XmlAttribute* attribute);  // ring: the first again after the last
Text AttributeName(const XmlAttribute* attribute);     // GBK; empty for null
const char16_t* AttributeValue(const XmlAttribute* attribute);  // may be null
// The first attribute whose name equals name (GBK) without regard to case; its value or null.
const char16_t* GetAttribute(XmlNode* node, TextView name);
// An element's first child's value; any other node's own value; never null ("" when none).
const char16_t* NodeText(const XmlNode* node);

// Navigation helpers over the fields (null safe).
inline XmlNode* FirstChild(const XmlNode* n) { return n ? n->firstChild : nullptr; }
inline XmlNode* LastChild(const XmlNode* n) {
  return (n && n->firstChild) ? n->firstChild->previous : nullptr;
}
// The next sibling, or null after the last one (unlike the raw ring).
inline XmlNode* NextSibling(const XmlNode* n) {
  return (n && n->parent && n->next != n->parent->firstChild) ? n->next : nullptr;
}
inline XmlNode* PreviousSibling(const XmlNode* n) {
  return (n && n->parent && n != n->parent->firstChild) ? n->previous : nullptr;
}

// ---- building ----
// A new detached node or attribute in the document's heap (one reference, which the
// caller owns until it appends it). Null when the heap is exhausted, the kind is not 1 to
// 5, or (attributes) the name is empty.
XmlNode* CreateNode(XmlNode* document, int kind, std::u16string_view name = {},
                    std::u16string_view value = {});
XmlAttribute* CreateAttribute(XmlNode* document, std::u16string_view name,
                              std::u16string_view value);
// Links a detached child at the end of parent's children; the parent takes over the
// caller's reference. Only documents and elements accept children; a child that is
// already linked, belongs to another document, or would become its own ancestor is refused.
bool AppendChild(XmlNode* parent, XmlNode* child);
// Links a detached attribute at the end of the node's ring (elements and processing
// instructions only); the node takes over the caller's reference.
bool AppendAttribute(XmlNode* node, XmlAttribute* attribute);
// Releases every child (and their subtrees), leaving no children.
void RemoveChildren(XmlNode* node);

}  // namespace quelvo
