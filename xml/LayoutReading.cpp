/*
 * Turns the text of a layout element's attributes into plain values from which a control can be
 * built. ReadPlacement notes in a mask which fields were given, FillDefaults then supplies the
 * others, and for an edit box ApplyEditStyleAttributes works last on the resulting style word. The
 * font and cursor readers only split their text; the caller does the loading. No state is kept
 * between calls, and unusable input comes back as 0, null, an empty result or a fallback kind.
 */
#include "xml/LayoutReading.h"

#include <shlwapi.h>
#include <wincrypt.h>

#include "text/Encoding.h"
#include "xml/XPath.h"

namespace quelvo::layout {
namespace {

const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Sets or clears bits of a style word as a present switch attribute says.
DWORD SwitchBits(XmlNode* element, std::u16string_view name, DWORD style, DWORD bits) {
  // Three outcomes: an absent attribute keeps the bits as they are, "0" clears them and "1" sets
  // them.
  const char16_t* value = FindAttribute(element, name);
  if (!value) return style;
  return ReadNonZeroSwitch(value) ? (style | bits) : (style & ~bits);
}

bool IsIdName(std::u16string_view name) {
  return name.size() == 2 && (name[0] == u'i' || name[0] == u'I') && (name[1] == u'd' || name[1] == u'D');
}

}  // namespace

std::int32_t ReadInt(const char16_t* value) { return value ? StrToIntW(AsWide(value)) : 0; }

const char16_t* FindAttribute(XmlNode* element, std::u16string_view name) {
  return GetAttribute(element, WideToAnsi(name));
}

Placement ReadPlacement(XmlNode* element) {
  Placement p;
  ForEachAttribute(element, [&](std::u16string_view name, const char16_t* value) {
    if (name == u"左边") {
      p.x = ReadInt(value), p.mask |= kHasX;
    } else if (name == u"顶边") {
      p.y = ReadInt(value), p.mask |= kHasY;
    } else if (name == u"宽度") {
      p.width = ReadInt(value), p.mask |= kHasWidth;
    } else if (name == u"高度") {
      p.height = ReadInt(value), p.mask |= kHasHeight;
    } else if (name == u"标题") {
      p.title = value, p.mask |= kHasTitle;
    } else if (IsIdName(name)) {
      p.id = ReadInt(value), p.mask |= kHasId;
    } else if (name == u"窗口风格") {
      p.style = ReadInt(value), p.mask |= kHasStyle;
    } else if (name == u"扩展风格") {
      p.exStyle = ReadInt(value), p.mask |= kHasExStyle;
    }
  });
  return p;
}

// The mask itself stays unchanged, so a caller can still tell afterwards whether an id was given.
// Position and id have no class default and stay 0.
void FillDefaults(Placement& p, const ClassDefaults& d) {
  if (!(p.mask & kHasTitle)) p.title = d.title;
  if (!(p.mask & kHasWidth)) p.width = d.size.cx;
  if (!(p.mask & kHasHeight)) p.height = d.size.cy;
  if (!(p.mask & kHasStyle)) p.style = static_cast<std::int32_t>(d.style);
  if (!(p.mask & kHasExStyle)) p.exStyle = static_cast<std::int32_t>(d.exStyle);
}

bool IsMultiLineEdit(XmlNode* element) { return ReadNonZeroSwitch(FindAttribute(element, u"多行")); }

DWORD ApplyEditStyleAttributes(XmlNode* element, DWORD style) {
  if (const char16_t* multi = FindAttribute(element, u"多行")) {
    if (ReadNonZeroSwitch(multi)) {
      // Assigns rather than adds: a style from the layout or the class defaults is dropped here.
      style = WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
      const char16_t* wrap = FindAttribute(element, u"自动换行");
      // No wrap attribute gives both scroll bars, a non-zero one only the vertical bar, and "0"
      // neither.
      if (!wrap) {
        style |= WS_HSCROLL | WS_VSCROLL;
      } else if (ReadNonZeroSwitch(wrap)) {
        style |= WS_VSCROLL;
      }
    } else {
      style = WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL;
    }
  }
  // These switches come after the multi-line choice, which would otherwise overwrite their bits.
  style = SwitchBits(element, u"密码输入", style, ES_PASSWORD);
  style = SwitchBits(element, u"数字输入", style, ES_NUMBER);
  style = SwitchBits(element, u"隐藏选择", style, ES_NOHIDESEL);
  return style;
}

FontReference ReadFontReference(std::u16string_view value) {
  std::u16string_view parts[3];
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t comma = value.find(u',', start);
    // Parts past the third are counted but not stored, so "a,12,1,x" reaches 4 and is refused
    // below.
    if (count < 3) parts[count] = value.substr(start, comma == value.npos ? value.npos : comma - start);
    ++count;
    if (comma == value.npos) break;
    start = comma + 1;
  }
  FontReference font;
  if (count < 1 || count > 3) return font;
  font.family = parts[0];
  if (count == 1) {
    font.kind = FontReference::Kind::kKeepSize;
    return font;
  }
  font.kind = FontReference::Kind::kSized;
  font.points = static_cast<float>(TextToDouble(WideToAnsi(parts[1])));
  // The part is a view into a longer string without its own terminator, so it is copied before
  // ReadInt.
  if (count == 3) font.style = ReadInt(std::u16string(parts[2]).c_str());
  return font;
}

CursorReference ReadCursorReference(std::u16string_view value) {
  // The fallback for an unknown kind: "C:\a.cur" splits into "C" and "\a.cur", matches nothing
  // below and stays whole as a file name.
  CursorReference cursor{CursorReference::Kind::kFile, std::u16string(value)};
  const std::size_t colon = value.find(u':');
  if (colon == value.npos) return cursor;
  const std::u16string_view kind = value.substr(0, colon);
  const std::u16string_view name = value.substr(colon + 1);
  if (kind == u"文件名") {
    cursor = {CursorReference::Kind::kFile, std::u16string(name)};
  } else if (kind == u"资源名") {
    cursor = {CursorReference::Kind::kResource, std::u16string(name)};
  } else if (kind == u"系统") {
    cursor = {CursorReference::Kind::kSystem, std::u16string(name)};
  }
  return cursor;
}

std::u16string CursorResourcePath(std::u16string_view name) {
  std::u16string path = u"//鼠标指针[@名称='";
  path += name;
  path += u"']/cdata()[0]";
  return path;
}

Bytes DecodeBase64(const char16_t* text) {
  Bytes bytes;
  DWORD size = 0;
  // The first call only asks for the decoded size, the second fills the buffer.
  if (!text || !*text || !CryptStringToBinaryW(AsWide(text), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr) ||
      size == 0)
    return bytes;
  bytes.resize(size);
  if (!CryptStringToBinaryW(AsWide(text), 0, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr)) return {};
  // The second call sets size to the bytes actually written, so the buffer is cut to that.
  bytes.resize(size);
  return bytes;
}

}  // namespace quelvo::layout
