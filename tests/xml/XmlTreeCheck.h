#pragma once
// Helpers shared by the XML tests and fuzz entry points: a structural check of a whole
// tree (iterative, so it copes with any depth) and compact descriptions of nodes.
#include <cstddef>
#include <string>

#include "text/Encoding.h"
#include "xml/XPath.h"
#include "xml/XmlNode.h"

namespace quelvo::xmltest {

// Every ring closes, every child points back to its parent, attributes point to their
// owner, only elements and instructions carry attributes. Answers the number of nodes
// below root, or -1 when something is wrong.
inline long CheckTree(XmlNode* root) {
  long count = 0;
  for (XmlNode* n = root; n; n = NextInScope(n, root)) {
    if (n != root) ++count;
    if (XmlAttribute* a = n->firstAttribute) {
      if (n->kind != kXmlElement && n->kind != kXmlProcessingInstruction) return -1;
      do {
        if (a->owner != n || a->next->previous != a || !a->name) return -1;
        a = a->next;
      } while (a != n->firstAttribute);
    }
    if (XmlNode* c = n->firstChild) {
      if (n->kind != kXmlDocument && n->kind != kXmlElement) return -1;
      do {
        if (c->parent != n || c->next->previous != c || c->kind == kXmlDocument) return -1;
        if ((c->kind == kXmlElement || c->kind == kXmlProcessingInstruction) && (!c->name || !*c->name)) return -1;
        c = c->next;
      } while (c != n->firstChild);
    }
  }
  return count;
}

inline std::string Gbk(const char16_t* s) { return s ? WideToAnsi(s) : std::string("(null)"); }

// One node: element "name{a='v';b}(children)", text "\"v\"", CDATA "<[v]>", comment
// "<!v!>", instruction "?name{...}".
inline void DumpNode(XmlNode* n, std::string& out, int depth = 0) {
  if (depth > 64) {
    out += "...";
    return;
  }
  switch (n->kind) {
    case kXmlText: out += "\"" + Gbk(n->value) + "\""; return;
    case kXmlCData: out += "<[" + Gbk(n->value) + "]>"; return;
    case kXmlComment: out += "<!" + Gbk(n->value) + "!>"; return;
    case kXmlProcessingInstruction: out += "?"; break;
    default: break;
  }
  out += Gbk(n->name);
  if (XmlAttribute* a = n->firstAttribute) {
    out += "{";
    do {
      if (a != n->firstAttribute) out += ";";
      out += Gbk(a->name);
      if (a->value) out += "='" + Gbk(a->value) + "'";
      a = a->next;
    } while (a != n->firstAttribute);
    out += "}";
  }
  if (XmlNode* c = n->firstChild) {
    out += "(";
    do {
      if (c != n->firstChild) out += ",";
      DumpNode(c, out, depth + 1);
      c = c->next;
    } while (c != n->firstChild);
    out += ")";
  }
}

inline std::string Dump(XmlNode* document) {
  std::string out;
  if (XmlNode* c = document ? document->firstChild : nullptr) {
    do {
      if (c != document->firstChild) out += ",";
      DumpNode(c, out);
      c = c->next;
    } while (c != document->firstChild);
  }
  return out;
}

}  // namespace quelvo::xmltest
