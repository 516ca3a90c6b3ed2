// Fuzz entry point: any bytes as a document text. The load must answer one of its codes,
// leave a sound tree (an empty one on failure), survive a reload and release cleanly.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/xml/XmlTreeCheck.h"
#include "xml/XPath.h"
#include "xml/XmlNode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  XmlNode* doc = CreateDocument();
  if (!doc) return 0;
  for (int round = 0; round < 2; ++round) {
    int r = LoadText(doc, text);
    if (r != 0 && r != -2 && r != -3 && r != -9) std::abort();
    long nodes = xmltest::CheckTree(doc);
    if (nodes < 0 || (r != 0 && nodes != 0)) std::abort();
    if (r == 0 && (doc->firstChild != nullptr) != (nodes > 0)) std::abort();
  }
  // Hold a node across a reload, then let it go on its own.
  XmlNode* held = RootElement(doc);
  if (held) {
    AddRef(held);
    SelectNode(doc, u"//*[@id]/node()[last()]");
    LoadText(doc, "<a/>");
    if (held->parent || xmltest::CheckTree(held) < 0) std::abort();
    Release(held);
  }
  Release(doc);
  return 0;
}
