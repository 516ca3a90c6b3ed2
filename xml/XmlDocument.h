#pragma once
// XmlDocument: a handle on a document node (and so on its private heap). Copies share
// the document and add a reference; the last handle's release disposes of the whole tree.
#include <string_view>

#include "text/Text.h"
#include "xml/XPath.h"
#include "xml/XmlNode.h"

namespace quelvo {

class XmlDocument {
 public:
  // A new empty document (Valid() false if none could be made).
  XmlDocument() : node_(XmlNodeRef::Adopt(CreateDocument())) {}

  bool Valid() const noexcept { return static_cast<bool>(node_); }
  XmlNode* Node() const noexcept { return node_.get(); }

  int LoadText(TextView text) { return quelvo::LoadText(node_.get(), text); }
  XmlNode* RootElement() const { return quelvo::RootElement(node_.get()); }
  XmlNode* SelectNode(std::u16string_view path) const { return quelvo::SelectNode(node_.get(), path); }
  XmlNode* SelectNode(TextView path) const { return quelvo::SelectNode(node_.get(), path); }
  int CodePage() const { return DocumentCodePage(node_.get()); }

 private:
  XmlNodeRef node_;
};

}  // namespace quelvo
