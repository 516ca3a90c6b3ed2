// Fuzz entry point: any bytes (UTF-8) as a path over a fixed document, from one of its
// nodes chosen by the first byte. The answer is a node of that document or none.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tests/xml/XmlTreeCheck.h"
#include "text/Encoding.h"
#include "xml/XPath.h"
#include "xml/XmlNode.h"

namespace {

const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<r id='0'>text<a n='1' s='x'>A<b n='2'>B<c n='3'/></b></a><!-- c -->"
    "<x n='1.5'/><x n='2'/><p><q>12</q><q>7</q></p>"
    "<\xE9\xBC\xA0\xE6\xA0\x87\xE6\x8C\x87\xE9\x92\x88 \xE5\x90\x8D\xE7\xA7\xB0='arrow'>"  // 鼠标指针 名称
    "<![CDATA[QUJD]]></\xE9\xBC\xA0\xE6\xA0\x87\xE6\x8C\x87\xE9\x92\x88>"
    "<?pi k='v'?>tail</r>";

struct Fixture {
  quelvo::XmlNode* doc = quelvo::CreateDocument();
  std::vector<quelvo::XmlNode*> nodes;
  Fixture() {
    if (quelvo::LoadText(doc, kDocument) != 0) std::abort();
    for (quelvo::XmlNode* n = doc; n; n = quelvo::NextInScope(n, doc)) nodes.push_back(n);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  quelvo::XmlNode* context = fixture.nodes[data[0] % fixture.nodes.size()];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string path = quelvo::AnsiToWide(text, quelvo::kCodePageUtf8);
  quelvo::XmlNode* found = quelvo::SelectNode(context, path);
  if (found) {
    bool ours = false;
    for (quelvo::XmlNode* n : fixture.nodes) ours = ours || n == found;
    if (!ours) std::abort();
  }
  return 0;
}
