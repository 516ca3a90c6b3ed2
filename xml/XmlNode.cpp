/*
 * Builds, links, reads and frees the node tree of an XML document. A document gets a heap of its
 * own, and its nodes, attributes and later values are blocks of that heap, so disposing of the
 * document disposes of the tree. Children and attributes form circular lists: the first item's
 * previous is the last, and an unlinked item points at itself. Creation gives one reference, which
 * linking hands over to the parent or owner without counting again. Counting goes through each
 * object's operations table, and the release that reaches zero unlinks and frees.
 */
#include "xml/XmlNode.h"

#include <cstring>
#include <new>
#include <string>

#include "text/Encoding.h"
#include "text/TextPlatform.h"
#include "text/UnitScan.h"
#include "xml/XmlHeap.h"
#include "xml/XmlInternal.h"

namespace quelvo {
namespace xmlinternal {
namespace {

// The unit after the inline name, where an attribute's first value starts.
char16_t* InlineValue(XmlAttribute* a) noexcept {
  return a->name + std::char_traits<char16_t>::length(a->name) + 1;
}

// Only a value set after creation is a block of its own; an inline one goes with the record. The
// test reads the name and the heap pointer lies in the record, so both are used before the
// release.
void FreeAttribute(XmlAttribute* a) noexcept {
  void* heap = a->heap;
  if (a->value && a->value != InlineValue(a)) FreeText(heap, a->value);
  a->~XmlAttribute();
  xmlheap::HeapRelease(heap, a);
}

// Drops the node's hold on its attributes: unreferenced ones are freed, the others
// stay alive detached.
void DropAttributes(XmlNode* n) noexcept {
  XmlAttribute* a = n->firstAttribute;
  n->firstAttribute = nullptr;
  if (!a) return;
  // The end is remembered up front because each item is made self-linked, and perhaps freed, as
  // the walk passes it; the walk could not recognise the ring's start again.
  XmlAttribute* last = a->previous;
  for (;;) {
    XmlAttribute* next = a->next;
    bool wasLast = a == last;
    a->next = a->previous = a;
    a->owner = nullptr;
    if (a->references.fetch_sub(1) == 1) FreeAttribute(a);
    if (wasLast) break;
    a = next;
  }
}

// Frees a detached, unreferenced node and every descendant that its release brings to
// zero. Iterative: dead nodes are chained through their parent field.
void FreeSubtree(XmlNode* root) noexcept {
  // From here the parent field is the stack link, so no extra memory or recursion is needed
  // however deep the tree is.
  root->parent = nullptr;
  XmlNode* stack = root;
  while (stack) {
    XmlNode* n = stack;
    stack = n->parent;
    DropAttributes(n);
    if (XmlNode* c = n->firstChild) {
      XmlNode* last = c->previous;
      for (;;) {
        XmlNode* next = c->next;
        bool wasLast = c == last;
        c->next = c->previous = c;
        c->parent = nullptr;
        // A child someone else still references survives as a detached root with its own subtree
        // intact; only children reaching zero are pushed.
        if (c->references.fetch_sub(1) == 1) {
          c->parent = stack;
          stack = c;
        }
        if (wasLast) break;
        c = next;
      }
      n->firstChild = nullptr;
    }
    void* heap = n->heap;  // name and value live in the node's own block
    if (n->kind == kXmlDocument) {
      static_cast<XmlDocumentNode*>(n)->~XmlDocumentNode();
    } else {
      n->~XmlNode();
    }
    xmlheap::HeapRelease(heap, n);
  }
}

// Leaves n self-linked with no parent. For a node already alone the pointer writes change nothing,
// so detached nodes may be passed too.
void Unlink(XmlNode* n) noexcept {
  XmlNode* p = n->parent;
  if (p) {
    if (n->next == n) {
      p->firstChild = nullptr;
    } else if (p->firstChild == n) {
      p->firstChild = n->next;
    }
  }
  n->previous->next = n->next;
  n->next->previous = n->previous;
  n->next = n->previous = n;
  n->parent = nullptr;
}

// For a document, references still held on nodes inside do not keep them alive: their memory goes
// with the heap.
void DestroyNode(XmlNode* n) {
  if (n->kind == kXmlDocument) {
    // The whole tree lives in the document's heap: one step disposes of it.
    xmlheap::HeapDelete(n->heap);
    return;
  }
  Unlink(n);
  FreeSubtree(n);
}

// The counting entries both tables share; the last release destroys the object.
template <class T>
int AnswerOne(T*) {
  return 1;
}
template <class T>
int CountUp(T* object) {
  return object->references.fetch_add(1) + 1;
}
template <class T, void (*Destroy)(T*)>
int CountDown(T* object) {
  // fetch_sub gives the count before the subtraction: a count of 1 yields left 0 and destroys the
  // object, so the object must not be touched after that.
  int left = object->references.fetch_sub(1) - 1;
  if (left == 0) Destroy(object);
  return left;
}

// A detached attribute has no owner and is its own neighbour, so only FreeAttribute has an effect
// on it. When the first of several goes, the next one becomes the head.
void AttributeDestroy(XmlAttribute* a) {
  if (XmlNode* owner = a->owner) {
    if (a->next == a) {
      owner->firstAttribute = nullptr;
    } else if (owner->firstAttribute == a) {
      owner->firstAttribute = a->next;
    }
  }
  a->previous->next = a->next;
  a->next->previous = a->previous;
  FreeAttribute(a);
}

// Documents use this table as well; DestroyNode tells them apart by kind. The last entry destroys
// without looking at the count.
const XmlOperations<XmlNode> kNodeOperations = {&AnswerOne<XmlNode>, &CountUp<XmlNode>,
                                                &CountDown<XmlNode, &DestroyNode>, &DestroyNode};
const XmlOperations<XmlAttribute> kAttributeOperations = {&AnswerOne<XmlAttribute>, &CountUp<XmlAttribute>,
                                                         &CountDown<XmlAttribute, &AttributeDestroy>,
                                                         &AttributeDestroy};

}  // namespace

XmlNode* NewNode(void* heap, int kind, std::u16string_view name, std::u16string_view value, bool hasValue) {
  // With both lengths below 2^29 units, the texts and their terminators take at most 2^31 bytes,
  // so the size sum cannot wrap even in 32 bits.
  constexpr std::size_t kLimit = std::size_t(1) << 29;
  if (name.size() >= kLimit || value.size() >= kLimit) return nullptr;
  const std::size_t record = kind == kXmlDocument ? sizeof(XmlDocumentNode) : sizeof(XmlNode);
  // An empty name takes no room and stays null, while an empty value with hasValue keeps its
  // terminator and is not null. Name "a" with value "bc" takes 2 + 3 = 5 units, 10 bytes after the
  // record.
  const std::size_t nameUnits = name.empty() ? 0 : name.size() + 1;
  const std::size_t valueUnits = hasValue ? value.size() + 1 : 0;
  void* block = xmlheap::HeapAllocate(heap, record + (nameUnits + valueUnits) * sizeof(char16_t));
  if (!block) return nullptr;
  XmlNode* n = kind == kXmlDocument ? new (block) XmlDocumentNode : new (block) XmlNode;
  n->operations = &kNodeOperations;
  // Relaxed is enough: nobody else can have the pointer yet.
  n->references.store(1, std::memory_order_relaxed);
  n->heap = heap;
  n->name = n->value = nullptr;
  auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(block) + record);
  if (nameUnits) {
    CopyUnits(text, name.data(), name.size());
    text[name.size()] = 0;
    n->name = text;
    text += nameUnits;
  }
  if (hasValue) {
    CopyUnits(text, value.data(), value.size());
    text[value.size()] = 0;
    n->value = text;
  }
  n->parent = nullptr;
  n->next = n->previous = n;
  n->firstChild = nullptr;
  n->firstAttribute = nullptr;
  n->kind = kind;
  if (kind == kXmlDocument) static_cast<XmlDocumentNode*>(n)->codePage = kCodePageUtf8;
  return n;
}

XmlAttribute* NewAttribute(void* heap, std::u16string_view name, std::u16string_view value, bool hasValue) {
  constexpr std::size_t kLimit = std::size_t(1) << 29;
  if (name.size() >= kLimit || value.size() >= kLimit) return nullptr;
  // The unit after the name is always in the block, so a value set later can never
  // be mistaken for the inline one.
  const std::size_t units = name.size() + 1 + (hasValue ? value.size() + 1 : 1);
  void* block = xmlheap::HeapAllocate(heap, sizeof(XmlAttribute) + units * sizeof(char16_t));
  if (!block) return nullptr;
  auto* a = new (block) XmlAttribute;
  a->operations = &kAttributeOperations;
  a->references.store(1, std::memory_order_relaxed);
  a->heap = heap;
  auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(block) + sizeof(XmlAttribute));
  CopyUnits(text, name.data(), name.size());
  text[name.size()] = 0;
  a->name = text;
  text += name.size() + 1;
  text[0] = 0;
  a->value = nullptr;
  if (hasValue) {
    CopyUnits(text, value.data(), value.size());
    text[value.size()] = 0;
    a->value = text;
  }
  a->previous = a->next = a;
  a->owner = nullptr;
  return a;
}

// The copy is made before the old value is freed, so units may point into the old value, and a
// failure leaves the attribute as it was. Pointers got earlier from AttributeValue or GetAttribute
// dangle if that value was a separate block.
bool SetAttributeValue(XmlAttribute* a, const char16_t* units, std::size_t count) {
  char16_t* v = CopyText(a->heap, units, count);
  if (!v) return false;
  if (a->value && a->value != InlineValue(a)) FreeText(a->heap, a->value);
  a->value = v;
  return true;
}

char16_t* CopyText(void* heap, const char16_t* units, std::size_t count) {
  if (count >= (std::size_t(1) << 30)) return nullptr;
  auto* t = static_cast<char16_t*>(xmlheap::HeapAllocate(heap, (count + 1) * sizeof(char16_t)));
  if (!t) return nullptr;
  CopyUnits(t, units, count);
  t[count] = 0;
  return t;
}

void FreeText(void* heap, char16_t* text) noexcept { xmlheap::HeapRelease(heap, text); }

// Appends an item at the end of the ring that starts at first (children and attributes
// alike: the first item's previous is the last one).
template <class T>
void RingAppend(T*& first, T* item) noexcept {
  if (first) {
    T* last = first->previous;
    item->previous = last;
    item->next = first;
    last->next = item;
    first->previous = item;
  } else {
    item->next = item->previous = item;
    first = item;
  }
}

// The child must be unlinked and from the same heap; AppendChild checks this for outside callers.
void LinkChild(XmlNode* parent, XmlNode* child) noexcept {
  child->parent = parent;
  RingAppend(parent->firstChild, child);
}

void LinkAttribute(XmlNode* node, XmlAttribute* a) noexcept {
  a->owner = node;
  RingAppend(node->firstAttribute, a);
}

bool SameText(const char16_t* a, const char16_t* b) noexcept {
  if (!a || !b) return a == b;
  while (*a && *a == *b) ++a, ++b;
  // The loop stops at a difference or at the end of a; the texts are equal only if both ended
  // together.
  return *a == *b;
}

// b needs no terminator. A zero unit inside its n units never matches, which also keeps the loop
// from reading past the end of a.
bool SameText(const char16_t* a, const char16_t* b, std::size_t n) noexcept {
  if (!a) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] || !a[i]) return false;
  }
  // Rejects a mere prefix: "abc" against "ab" with n = 2 finds 'c' here.
  return a[n] == 0;
}

}  // namespace xmlinternal

using namespace xmlinternal;

XmlNode* CreateDocument() {
  xmlheap::Heap heap = xmlheap::HeapNew();
  if (!heap) return nullptr;
  XmlNode* doc = NewNode(heap, kXmlDocument);
  // The document node lives in the heap it stands for, so without it nothing else would ever
  // delete the heap.
  if (!doc) xmlheap::HeapDelete(heap);
  return doc;
}

int DocumentCodePage(const XmlNode* document) {
  if (!document || document->kind != kXmlDocument) return 0;
  return static_cast<const XmlDocumentNode*>(document)->codePage;
}

// Climbs to the top of the tree; a node in a detached subtree ends at a top that is no document
// and gives null.
XmlNode* OwnerDocument(XmlNode* node) {
  while (node && node->parent) node = node->parent;
  return (node && node->kind == kXmlDocument) ? node : nullptr;
}

namespace {
// Through the object's own table, null safe.
template <class T>
int TableAddRef(T* object) {
  return object ? object->operations->addRef(object) : 0;
}
template <class T>
int TableRelease(T* object) {
  return object ? object->operations->release(object) : 0;
}
}  // namespace

int AddRef(XmlNode* node) { return TableAddRef(node); }
int Release(XmlNode* node) { return TableRelease(node); }
int AddRef(XmlAttribute* attribute) { return TableAddRef(attribute); }
int Release(XmlAttribute* attribute) { return TableRelease(attribute); }

XmlNode* RootElement(XmlNode* document) {
  if (!document || !document->firstChild) return nullptr;
  XmlNode* c = document->firstChild;
  // Comments and other non-element children before the root element are skipped; the walk ends on
  // returning to the first child.
  do {
    if (c->kind == kXmlElement) return c;
    c = c->next;
  } while (c != document->firstChild);
  return nullptr;
}

XmlAttribute* FirstAttribute(XmlNode* node) { return node ? node->firstAttribute : nullptr; }
// The list is circular: after the last attribute comes the first again, not null. A caller's loop
// must stop when it is back at FirstAttribute.
XmlAttribute* NextAttribute(XmlAttribute* attribute) { return attribute ? attribute->next : nullptr; }

Text AttributeName(const XmlAttribute* attribute) {
  if (!attribute || !attribute->name) return Text();
  return WideToAnsi(attribute->name);
}

const char16_t* AttributeValue(const XmlAttribute* attribute) {
  return attribute ? attribute->value : nullptr;
}

// Names compare without regard to case and the first match wins. Null means no such attribute or
// one without a value; the pointer belongs to the attribute.
const char16_t* GetAttribute(XmlNode* node, TextView name) {
  if (!node || !node->firstAttribute) return nullptr;
  std::u16string wide = AnsiToWide(name);
  XmlAttribute* a = node->firstAttribute;
  do {
    if (a->name && textplatform::CompareNoCase(a->name, wide.c_str()) == 0) return a->value;
    a = a->next;
  } while (a != node->firstAttribute);
  return nullptr;
}

const char16_t* NodeText(const XmlNode* node) {
  if (!node) return u"";
  // An element answers with its first child's value alone, not joined text: children text "x", an
  // element, text "y" give "x". A first child without a value gives the empty string.
  const char16_t* v = node->kind == kXmlElement ? (node->firstChild ? node->firstChild->value : nullptr)
                                                : node->value;
  return v ? v : u"";
}

XmlNode* CreateNode(XmlNode* document, int kind, std::u16string_view name, std::u16string_view value) {
  if (!document || kind < kXmlElement || kind > kXmlText) return nullptr;
  if ((kind == kXmlElement || kind == kXmlProcessingInstruction) && name.empty()) return nullptr;
  // Only an element may end up with a null value; for other kinds an empty value is stored as an
  // empty string.
  return NewNode(document->heap, kind, name, value, !value.empty() || kind != kXmlElement);
}

XmlAttribute* CreateAttribute(XmlNode* document, std::u16string_view name, std::u16string_view value) {
  if (!document || name.empty()) return nullptr;
  return NewAttribute(document->heap, name, value, true);
}

bool AppendChild(XmlNode* parent, XmlNode* child) {
  if (!parent || !child || parent == child) return false;
  if (parent->kind != kXmlDocument && parent->kind != kXmlElement) return false;
  // A child that already has a parent or siblings is refused, not moved.
  if (child->kind == kXmlDocument || child->parent || child->next != child) return false;
  // Nodes cannot cross documents, because the block would vanish with the heap it came from.
  if (child->heap != parent->heap) return false;
  // Refuses to hang a node below itself, which would make a cycle that the upward and downward
  // walks never leave.
  for (XmlNode* up = parent; up; up = up->parent) {
    if (up == child) return false;
  }
  LinkChild(parent, child);
  return true;
}

// Names are not compared, so among equal ones GetAttribute finds the one appended first.
bool AppendAttribute(XmlNode* node, XmlAttribute* attribute) {
  if (!node || !attribute) return false;
  if (node->kind != kXmlElement && node->kind != kXmlProcessingInstruction) return false;
  if (attribute->owner || attribute->heap != node->heap) return false;
  LinkAttribute(node, attribute);
  return true;
}

void RemoveChildren(XmlNode* node) {
  if (!node) return;
  while (XmlNode* c = node->firstChild) {
    XmlNode* last = c->previous;
    // Detach the whole ring first, then release each former child.
    node->firstChild = nullptr;
    for (;;) {
      // Read before Release, which may free c. Making c self-linked and parentless first means the
      // unlinking inside its destruction touches no sibling; a child referenced elsewhere lives on
      // detached.
      XmlNode* next = c->next;
      bool wasLast = c == last;
      c->next = c->previous = c;
      c->parent = nullptr;
      Release(c);
      if (wasLast) break;
      c = next;
    }
  }
}

}  // namespace quelvo
