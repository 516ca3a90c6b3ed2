#pragma once
// Controls built from XML layout documents: the root element of a small document (its tag
// name is free) describes one push button, edit box, label or radio button with attributes
// named in Chinese - placement (左边 顶边 宽度 高度 标题 id 窗口风格 扩展风格), the common
// ones (鼠标指针 字体 边框 QV窗口风格), the class's own switches and colours, and 名称, the
// name under which the control is registered in its top-level window's "Controls" table.
// A cursor picture may sit in the same document as Base64 text in a CDATA section.
//
// CreateFromXml is an operation of the control classes; it lives here, as free functions
// over the wrappers, so that the window library does not depend on the XML library.
//
// Ownership: the document exists only during the call. The created control belongs to its
// parent window; its name entry holds one reference on the control's record and belongs
// to the root window, which releases it when it is destroyed. On success the wrapper
// given shares the registered record (its previous record released).
//
// A layout-built control is always a child of its parent: WS_POPUP is dropped from the
// layout's style, and the control keeps its creation place among its siblings whatever
// its attributes do to the Z order.
//
// Failure: false when the text does not parse, has no element, the window cannot be
// created, the control's root window is not a framework window (or is the control
// itself), or the name is taken in that root window. In the last two cases the native control stays as a child of its
// parent, not attached to any wrapper. Unloadable cursors, unknown fonts and unknown
// attributes are ignored; numbers read as StrToIntW reads them (0 for no digits).
#include <string_view>

#include "text/Text.h"
#include "ui/qvButton.h"
#include "ui/qvEdit.h"
#include "ui/qvLabel.h"
#include "ui/qvRadio.h"

namespace quelvo {

// Why a layout did or did not become a registered control.
enum class LayoutStatus : int {
  kCreated = 0,
  kNotParsed,       // the text is no XML document (the parser's code is in LayoutResult::parseCode)
  kNoElement,       // the document holds no element
  kNotCreated,      // the system refused the window (or the parent is no window)
  kNoRootRecord,    // the control's root window has no framework record
  kNameTaken,       // the root's "Controls" table has that name already
};

struct LayoutResult {
  LayoutStatus status = LayoutStatus::kNotParsed;
  int parseCode = 0;  // the parser's negative code for kNotParsed, else 0
  explicit operator bool() const noexcept { return status == LayoutStatus::kCreated; }
  // A short English description of the status, for messages in our own tools and tests.
  const char* Describe() const noexcept;
};

// The layout text is in the system code page (or in the encoding its XML declaration
// names). The described forms answer why; CreateFromXml answers whether.
LayoutResult CreateFromXmlDescribed(qvButton& button, ControlParent parent, TextView layout);
LayoutResult CreateFromXmlDescribed(qvEdit& edit, ControlParent parent, TextView layout);
LayoutResult CreateFromXmlDescribed(qvLabel& label, ControlParent parent, TextView layout);
LayoutResult CreateFromXmlDescribed(qvRadio& radio, ControlParent parent, TextView layout);

inline bool CreateFromXml(qvButton& button, ControlParent parent, TextView layout) {
  return static_cast<bool>(CreateFromXmlDescribed(button, parent, layout));
}
inline bool CreateFromXml(qvEdit& edit, ControlParent parent, TextView layout) {
  return static_cast<bool>(CreateFromXmlDescribed(edit, parent, layout));
}
inline bool CreateFromXml(qvLabel& label, ControlParent parent, TextView layout) {
  return static_cast<bool>(CreateFromXmlDescribed(label, parent, layout));
}
inline bool CreateFromXml(qvRadio& radio, ControlParent parent, TextView layout) {
  return static_cast<bool>(CreateFromXmlDescribed(radio, parent, layout));
}

}  // namespace quelvo
