// Fuzz entry for paths: every path operation with a fuzzed path over a fixed document.
// The document must stay readable JSON and every node must be freed afterwards.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/JsonDocument.h"

namespace {

// Aborting makes the fuzzer report the input that broke the rule, and unlike assert it still works
// in builds with NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

const char* kDocument =
    R"({"data":{"room_name":"x","online_num":12345,"list":[1,[2,3],{"k":"v"}]},"a.b":true,)"
    R"("n":null,"s":"text","d":1.5,"e":{},"f":[]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quelvo::JsonDocument;
  // Byte 0 picks the operation, byte 1 the index and the rest is the path, so an input of exactly
  // two bytes tests the empty path.
  if (size < 2) return 0;
  unsigned op = data[0];
  // Going through signed char gives indexes from -128 to 127 (byte 0xFF is -1), so negative
  // indexes are tried too.
  int index = static_cast<signed char>(data[1]);
  std::string path(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string name;
  // The first bar splits path from name: "a.b|k" gives path "a.b" and name "k". Without a bar the
  // name stays empty.
  std::size_t bar = path.find('|');
  if (bar != std::string::npos) {
    name = path.substr(bar + 1);
    path.resize(bar);
  }
  // Taken before the inner block, whose closing brace destroys every document and handle before
  // the count is compared.
  long before = quelvo::JsonLiveNodeCount();
  {
    JsonDocument doc;
    Check(doc.Parse(std::string_view(kDocument)));
    JsonDocument source;
    Check(source.Parse(std::string_view(R"({"m":[1,{"z":2}],"data":{"room_name":"y"}})")));
    JsonDocument self = doc;
    // Reading operations.
    int kind = doc.TypeOf(path);
    Check(kind >= -1 && kind <= 6);
    // Only one direction holds: for the empty path TypeOf gives the kind of the root while Exists
    // is false.
    Check(!doc.Exists(path) || kind != -1);
    (void)doc.GetText(path);
    (void)doc.GetLiteral(path);
    (void)doc.GetInt(path);
    (void)doc.GetInt64(path);
    (void)doc.GetDouble(path);
    (void)doc.GetLogical(path);
    (void)doc.Count(path);
    (void)doc.Key(path);
    (void)doc.ToJson(path, op & 1);
    std::vector<quelvo::Text> names;
    Check(doc.MemberNames(path, names) == static_cast<int>(names.size()));
    std::vector<JsonDocument> kids;
    Check(doc.Children(path, kids) == static_cast<int>(kids.size()));
    // These handles are taken before the write, so the tree changes while they are still held.
    // Cases 15, 18 and 22 also use them directly.
    JsonDocument parent = doc.Parent(path);
    JsonDocument member = doc.Member(path, name);
    JsonDocument element = doc.Element(path, index);
    // One writing operation, chosen by the first byte.
    switch (op % 24) {
      case 0: doc.SetString(path, name); break;
      case 1: doc.SetInt(path, index); break;
      case 2: doc.SetDouble(path, index / 3.0); break;
      case 3: doc.SetNull(path); break;
      case 4: doc.SetLogical(path, index & 1); break;
      case 5: doc.SetInt64(path, index * 1000000007LL); break;
      case 6: doc.ClearValue(path); break;
      case 7: doc.MakeObject(path); break;
      case 8: doc.MakeArray(path); break;
      case 9: doc.RemoveMember(path, name); break;
      case 10: doc.RemoveElement(path, index); break;
      // Bit 32 varies the operand without losing the case: op 11 stores source, while op 35 (35 %
      // 24 is 11) stores self.
      case 11: doc.SetMember(path, name, (op & 32) ? self : source); break;
      case 12: doc.Append(path, (op & 32) ? self : source); break;
      case 13: doc.Insert(path, index, source); break;
      case 14: doc.SetElement(path, index, (op & 32) ? self : source); break;
      case 15: doc.InsertMember(path, index, name, (op & 32) ? member : source); break;
      case 16: doc.MergeText(path, name, op & 32, op & 64); break;
      case 17: doc.MergeObject(path, (op & 32) ? self : source); break;
      case 18: doc.AppendArray(path, (op & 32) ? element : doc.Member("data", "list")); break;
      case 19: doc.SortMembers(path, op & 32); break;
      case 20: {
        // Value creates what the path lacks, so a path that cannot be created leaves v without a
        // root. The name then serves as a path inside v.
        JsonDocument v = doc.Value(path);
        if (v.HasRoot()) v.SetString(name, "w");
        break;
      }
      case 21: {
        JsonDocument c = doc.CopyValue(path);
        c.SetInt(name, 1);
        break;
      }
      case 22: member.Detach(); parent.Detach(); break;
      // Comparing kinds alone yields many ties.
      case 23: doc.SortWith(path, [](const quelvo::JsonNode* a, const quelvo::JsonNode* b, void*) {
                 return quelvo::JsonNodeKind(a) - quelvo::JsonNodeKind(b);
               });
               break;
    }
    // The document still writes readable JSON, and a copy writes the same.
    std::u16string text = doc.ToJsonWide();
    if (doc.HasRoot()) {
      JsonDocument back;
      // The text must parse again, and a copy must write exactly the same text.
      Check(back.ParseWide(text));
      Check(doc.CopyValue().ToJsonWide() == text);
    }
  }
  Check(quelvo::JsonLiveNodeCount() == before);
  return 0;
}
