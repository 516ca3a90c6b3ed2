#pragma once
// XmlDocument: a handle on a document node (and so on its private heap). Copies share
// the document and add a reference; the last handle's release disposes of the whole tree.
#include <string_view>
#include <utility>

#include "text/Text.h"
#include "xml/XPath.h"
#include "xml/XmlNode.h"

namespace quelvo {

class XmlDocument {
 public:
  XmlDocument() : node_(CreateDocument()) {}   // a new empty document (Valid() false if none could be made)
  ~XmlDocument() { Release(node_); }
  XmlDocument(const XmlDocument& other) noexcept : node_(other.node_) { AddRef(node_); }
  XmlDocument(XmlDocument&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  XmlDocument& operator=(XmlDocument other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }

  bool Valid() const noexcept { return node_ != nullptr; }
  XmlNode* Node() const noexcept { return node_; }

  int LoadText(TextView text) { return quelvo::LoadText(node_, text); }
  XmlNode* RootElement() const { return quelvo::RootElement(node_); }
  XmlNode* SelectNode(std::u16string_view path) const { return quelvo::SelectNode(node_, path); }
  XmlNode* SelectNode(TextView path) const { return quelvo::SelectNode(node_, path); }
  int CodePage() const { return DocumentCodePage(node_); }

 private:
  XmlNode* node_;
};

}  // namespace quelvo
