#pragma once
// JSON documents: a tree of reference-counted value nodes, read from JSON text, reached by
// paths ("data.room_name", "list[2].id") and written back as JSON text.
//
// Every operation has a plain form taking and answering GBK texts (code page 936) and a
// Wide form taking and answering UTF-16. Wide arguments end at their first zero unit.
// Failures are results: empty text, 0, false, -1, a document without root, or a parse code.
//
// A JsonDocument is a handle holding one reference to a root node (or none). Copying the
// handle shares the tree. Handles returned for sub-values (Member, Element, Value, Parent,
// Children) hold their own reference to a node inside the source tree and see its changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/IntrusiveRef.h"
#include "text/Text.h"

namespace quelvo {

// Value kinds; TypeOf answers these codes.
enum JsonKind : int {
  kJsonRaw = -1,      // raw literal, written out unchanged (TypeOf also answers -1 for "no value")
  kJsonNull = 0,
  kJsonDouble = 1,    // number with fraction, exponent or inner sign
  kJsonInteger = 2,   // whole number
  kJsonLogical = 3,
  kJsonString = 4,
  kJsonArray = 5,
  kJsonObject = 6,
};

// Parse results.
enum JsonError : int {
  kJsonOk = 0,
  kJsonNoRoot = -2,         // no root, or an empty text
  kJsonNoMemory = -3,       // creating or inserting a node failed
  kJsonObjectSyntax = -4,   // member name missing or malformed, or a container where no value fits
  kJsonUnclosed = -5,       // the text ended while an object or array was open
  kJsonValueSyntax = -6,    // unterminated string, unknown literal, bad number, trailing text
};

using WideString = std::u16string;
using WideView = std::u16string_view;

// A value node. Opaque: reach its content through the JsonNode* functions below or by
// attaching it to a document (JsonDocument::AttachRoot).
struct JsonNode;

// Comparison for SortWith: negative, zero or positive, like strcmp.
using JsonCompare = int (*)(const JsonNode* a, const JsonNode* b, void* user);

// Read-only views of a node, mainly for SortWith comparators. A null node gives -1 / empty / 0.
int JsonNodeKind(const JsonNode* node);
WideView JsonNodeKeyWide(const JsonNode* node);     // member name; empty for elements and roots
WideString JsonNodeTextWide(const JsonNode* node);  // as GetTextWide of the node
Text JsonNodeText(const JsonNode* node);            // as GetText of the node
double JsonNodeDouble(const JsonNode* node);        // as GetDouble of the node
std::int64_t JsonNodeInt64(const JsonNode* node);   // as GetInt64 of the node

// Nodes alive in the process (for leak checks in tests).
long JsonLiveNodeCount();

// A document handle's reference to its root: the node's own count decides when it goes.
struct JsonNodeRefTraits {
  static void AddRef(JsonNode* node) noexcept;
  static void Release(JsonNode* node) noexcept;
};
using JsonNodeRef = IntrusiveRef<JsonNode, JsonNodeRefTraits>;

class JsonDocument {
 public:
  JsonDocument() noexcept = default;   // no root
  ~JsonDocument();                     // releases the root reference
  JsonDocument(const JsonDocument& other) noexcept;  // shares the tree
  JsonDocument& operator=(const JsonDocument& other) noexcept;
  JsonDocument(JsonDocument&& other) noexcept;
  JsonDocument& operator=(JsonDocument&& other) noexcept;

  // A new handle on the same root (shared tree).
  JsonDocument Copy() const;

  // ---- parsing (true when the error code is 0) ----
  // Parse/ParseWide: a new empty object becomes the root, then the text is read into it.
  // Without a text nothing happens (the code is then -2). ParseInto/ParseWideInto read into
  // the existing root (an empty object is created when there is none). \u escapes are
  // decoded only when decodeUnicode is true. The error position is the 0-based UTF-16 index
  // where parsing stopped (length + 1 for -5), 0 on success.
  bool Parse(std::optional<TextView> text, bool decodeUnicode = false, int* outError = nullptr,
             int* outPosition = nullptr);
  bool ParseWide(std::optional<WideView> text, bool decodeUnicode = false, int* outError = nullptr,
                 int* outPosition = nullptr);
  bool ParseWideInto(WideView text, bool decodeUnicode = false, int* outError = nullptr,
                     int* outPosition = nullptr);
  bool ParseInto(TextView text, bool decodeUnicode = false, int* outError = nullptr,
                 int* outPosition = nullptr);

  // ---- the document itself ----
  void Close();                    // releases the root; afterwards every path operation acts on nothing
  JsonNode* RootNode() const noexcept;
  void AttachRoot(JsonNode* node);  // adds a reference to node and makes it the root; null changes nothing
  bool HasRoot() const noexcept { return static_cast<bool>(root_); }
  void Detach();                   // removes the root node from the container holding it

  static JsonDocument NewObject();
  static JsonDocument NewArray();
  static JsonDocument NewNull();
  static JsonDocument NewLogical(bool value);
  static JsonDocument NewStringWide(WideView text);
  static JsonDocument NewString(TextView text);
  static JsonDocument NewDouble(double value);
  static JsonDocument NewInt64(std::int64_t value);

  // ---- writing ----
  // JSON text of the value at the path; empty when the path names nothing. pretty lays
  // objects out over lines with tab indentation; escape backslash-escapes \ / " and the
  // control characters \b \t \n \r \f. bufferSize is the initial buffer (1024 when <= 0).
  Text ToJson(TextView path = {}, bool pretty = false, bool escape = true, int bufferSize = 1024) const;
  WideString ToJsonWide(WideView path = {}, bool pretty = false, bool escape = true,
                        int bufferSize = 1024) const;

  // ---- queries (reading resolution: nothing is created) ----
  int TypeOf(TextView path = {}) const;            // JsonKind code; -1 when there is no value
  int TypeOfWide(WideView path = {}) const;
  JsonDocument Parent(TextView path = {}) const;   // the container holding the value
  JsonDocument ParentWide(WideView path = {}) const;
  int Count(TextView path = {}) const;             // members or elements; 0 otherwise
  int CountWide(WideView path = {}) const;
  JsonDocument Member(TextView path, TextView name) const;
  JsonDocument MemberWide(WideView path, WideView name) const;
  Text Key(TextView path = {}) const;              // member name of the value; empty for elements/root
  WideString KeyWide(WideView path = {}) const;
  // The element at index of an array, or the member at that position of an object.
  JsonDocument Element(TextView path, int index) const;
  JsonDocument ElementWide(WideView path, int index) const;
  bool Exists(TextView path) const;                // every segment resolves; the empty path gives false
  bool ExistsWide(WideView path) const;

  Text GetLiteral(TextView path = {}) const;       // literal of null, numbers, logicals; else empty
  WideString GetLiteralWide(WideView path = {}) const;
  Text GetText(TextView path = {}) const;          // literal, or a string's text; empty for containers
  WideString GetTextWide(WideView path = {}) const;
  bool GetLogical(TextView path = {}) const;
  bool GetLogicalWide(WideView path = {}) const;
  double GetDouble(TextView path = {}) const;
  double GetDoubleWide(WideView path = {}) const;
  std::int64_t GetInt64(TextView path = {}) const;
  std::int64_t GetInt64Wide(WideView path = {}) const;
  int GetInt(TextView path = {}) const;
  int GetIntWide(WideView path = {}) const;

  // Member names of the object at the path, in insertion order; answers their number.
  int MemberNames(TextView path, std::vector<Text>& out) const;
  int MemberNamesWide(WideView path, std::vector<WideString>& out) const;
  // Handles on every member (insertion order) or element; answers their number.
  int Children(TextView path, std::vector<JsonDocument>& out) const;
  int ChildrenWide(WideView path, std::vector<JsonDocument>& out) const;

  // ---- edits (creating resolution: missing segments are made) ----
  bool RemoveMember(TextView path, TextView name);
  bool RemoveMemberWide(WideView path, WideView name);
  bool RemoveElement(TextView path, int index);
  bool RemoveElementWide(WideView path, int index);
  // Empties the value: string text, members and elements dropped, numbers and logicals 0,
  // the kind stays, the literal is dropped. True when the path resolved.
  bool ClearValue(TextView path = {});
  bool ClearValueWide(WideView path = {});
  // The following store deep copies of source's root.
  bool SetMember(TextView path, TextView name, const JsonDocument& source);
  bool SetMemberWide(WideView path, WideView name, const JsonDocument& source);
  bool Append(TextView path, const JsonDocument& source);
  bool AppendWide(WideView path, const JsonDocument& source);
  bool Insert(TextView path, int index, const JsonDocument& source);      // index 0..count
  bool InsertWide(WideView path, int index, const JsonDocument& source);
  bool SetElement(TextView path, int index, const JsonDocument& source);  // pads with nulls
  bool SetElementWide(WideView path, int index, const JsonDocument& source);
  // Existing member replaced in place; a new one inserted at position (0..count).
  bool InsertMember(TextView path, int position, TextView name, const JsonDocument& source);
  bool InsertMemberWide(WideView path, int position, WideView name, const JsonDocument& source);
  bool MergeObject(TextView path, const JsonDocument& source);  // source root must be an object
  bool AppendArray(TextView path, const JsonDocument& source);  // source root must be an array

  JsonDocument Value(TextView path = {});          // handle on the value, created as null when missing
  JsonDocument ValueWide(WideView path = {});
  bool MakeObject(TextView path = {});
  bool MakeObjectWide(WideView path = {});
  bool MakeArray(TextView path = {});
  bool MakeArrayWide(WideView path = {});
  bool SetString(TextView path, TextView text);
  bool SetStringWide(WideView path, WideView text);
  bool SetNull(TextView path = {});
  bool SetNullWide(WideView path = {});
  bool SetLogical(TextView path, bool value);
  bool SetLogicalWide(WideView path, bool value);
  bool SetDouble(TextView path, double value);
  bool SetDoubleWide(WideView path, double value);
  bool SetInt64(TextView path, std::int64_t value);
  bool SetInt64Wide(WideView path, std::int64_t value);
  bool SetInt(TextView path, int value);
  bool SetIntWide(WideView path, int value);

  JsonDocument CopyValue(TextView path = {});      // independent deep copy
  JsonDocument CopyValueWide(WideView path = {});

  // ---- sorting and merging ----
  bool SortMembers(TextView path = {}, bool descending = false);  // by name; false unless an object
  bool SortMembersWide(WideView path = {}, bool descending = false);
  bool SortWith(TextView path, JsonCompare compare, void* user = nullptr);  // object members or array elements
  bool SortWithWide(WideView path, JsonCompare compare, void* user = nullptr);
  // Parses json into a new object and merges it into the value at the path; false when
  // the text does not parse.
  bool MergeText(TextView path, TextView json, bool decodeUnicode = false, bool addMissing = true);
  bool MergeTextWide(WideView path, WideView json, bool decodeUnicode = false, bool addMissing = true);

 private:
  explicit JsonDocument(JsonNodeRef root) noexcept : root_(std::move(root)) {}
  JsonNodeRef root_;

  friend struct JsonDocumentAccess;
};

}  // namespace quelvo
