#pragma once
// The reading side of XML window layouts (xml/WindowLayout.h): attribute values of a
// layout's root element turned into placement records, style words, font and cursor
// references. Pure functions over the document tree; no window is involved, so every rule
// can be checked on its own. Names and values are UTF-16 as the document holds them.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/Text.h"
#include "xml/XmlNode.h"

namespace quelvo::layout {

// Which placement fields the layout gave.
enum PlacementBits : std::int32_t {
  kHasX = 0x1,
  kHasY = 0x2,
  kHasWidth = 0x4,
  kHasHeight = 0x8,
  kHasTitle = 0x10,
  kHasId = 0x20,
  kHasStyle = 0x40,
  kHasExStyle = 0x80,
};

// Numeric fields start at 0, so absent position fields mean 0.
struct Placement {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t style = 0, exStyle = 0;
  std::u16string title;
  std::int32_t id = 0;
  std::int32_t mask = 0;
};

// Creation defaults of one control class, used for the fields the layout left out.
struct ClassDefaults {
  std::u16string_view title;
  SIZE size;
  DWORD style;
  DWORD exStyle;
};

// An integer as StrToIntW reads it: decimal, optional sign, 0 without digits (and for a
// missing value).
std::int32_t ReadInt(const char16_t* value);
// Switches: the one-switch is true exactly for 1, the non-zero switch for anything but 0.
inline bool ReadOneSwitch(const char16_t* value) { return ReadInt(value) == 1; }
inline bool ReadNonZeroSwitch(const char16_t* value) { return ReadInt(value) != 0; }

// The value of the element's first attribute with that name, compared without regard to
// case (the document's GetAttribute); null when there is none, and for an attribute
// written without a value, which so counts as absent.
const char16_t* FindAttribute(XmlNode* element, std::u16string_view name);

// Calls f(name, value) for every attribute of the element in document order (value ""
// when the attribute has none).
template <class F>
void ForEachAttribute(XmlNode* element, F&& f) {
  XmlAttribute* first = FirstAttribute(element);
  if (!first) return;
  XmlAttribute* a = first;
  do {
    f(std::u16string_view(a->name ? a->name : u""), a->value ? a->value : u"");
    a = NextAttribute(a);
  } while (a && a != first);
}

// The standard attributes in document order (a later duplicate overwrites); names exact,
// except "id", which is compared without regard to case.
Placement ReadPlacement(XmlNode* element);
// Fills every field whose mask bit is not set from the class defaults.
void FillDefaults(Placement& placement, const ClassDefaults& defaults);

// The edit box's style attributes (多行, 自动换行, 密码输入, 数字输入, 隐藏选择) applied to
// a style word.
DWORD ApplyEditStyleAttributes(XmlNode* element, DWORD style);
// Whether 多行 is present with a non-zero value.
bool IsMultiLineEdit(XmlNode* element);

// The font attribute, "family[,size[,style]]": one part keeps the current size, two give
// the size in points, three also the GDI+ style bits; any other count keeps the current
// font.
struct FontReference {
  enum class Kind { kKeepFont, kKeepSize, kSized } kind = Kind::kKeepFont;
  std::u16string family;
  float points = 0;
  int style = 0;
};
FontReference ReadFontReference(std::u16string_view value);

// The cursor attribute, "kind:name" split at the first colon: 文件名 (a cursor file),
// 资源名 (a Base64 cursor in the same document), 系统 (a system cursor identifier); any
// other kind, or no colon, makes the whole value a file name.
struct CursorReference {
  enum class Kind { kFile, kResource, kSystem } kind = Kind::kFile;
  std::u16string name;
};
CursorReference ReadCursorReference(std::u16string_view value);
// The selector of a resource cursor's CDATA section: the first 鼠标指针 element (pre-order)
// whose 名称 is the name, then its first child if that child is a CDATA section.
std::u16string CursorResourcePath(std::u16string_view name);
// Base64 text (CRYPT_STRING_BASE64) as bytes; empty when it does not decode.
Bytes DecodeBase64(const char16_t* text);

}  // namespace quelvo::layout
