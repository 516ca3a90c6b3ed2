#include "xml/WindowLayout.h"

#include <cstdint>
#include <string>
#include <type_traits>

#include "gfx/GpFont.h"
#include "gfx/GpIcon.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"
#include "xml/LayoutReading.h"
#include "xml/XmlDocument.h"

namespace quelvo {
namespace {

using layout::ClassDefaults;
using layout::CursorReference;
using layout::FindAttribute;
using layout::FontReference;
using layout::Placement;
using layout::ReadInt;
using layout::ReadOneSwitch;

const ClassDefaults kButtonDefaults{u"按钮", {80, 32}, WS_TABSTOP, 0};
const ClassDefaults kEditDefaults{u"", {80, 20}, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
const ClassDefaults kLabelDefaults{u"标签", {80, 32}, SS_CENTERIMAGE, 0};
const ClassDefaults kRadioDefaults{u"单选框", {80, 32}, 0, 0};

// ---- the cursor ----

bool LoadLayoutCursor(GpIcon& cursor, const CursorReference& reference, const XmlDocument& document) {
  switch (reference.kind) {
    case CursorReference::Kind::kFile:
      return cursor.LoadFromFile(WideView(reference.name), true);
    case CursorReference::Kind::kSystem: {
      // Only a 16-bit identifier is a resource number; anything else would be read as the
      // address of a resource name.
      const std::int32_t id = ReadInt(reference.name.c_str());
      return id > 0 && id <= 0xFFFF && cursor.LoadSystemCursor(MAKEINTRESOURCEW(id));
    }
    case CursorReference::Kind::kResource: {
      XmlNode* data = document.SelectNode(layout::CursorResourcePath(reference.name));
      if (!data || data->kind != kXmlCData) return false;
      const Bytes bytes = layout::DecodeBase64(data->value);
      return !bytes.empty() && cursor.LoadFromFileData(bytes);
    }
  }
  return false;
}

void ApplyCursor(qvControl& control, std::u16string_view value, const XmlDocument& document) {
  GpIcon cursor;
  if (LoadLayoutCursor(cursor, layout::ReadCursorReference(value), document)) control.SetClientCursor(cursor);
}

// ---- the font ----

// The font's size in points, whatever unit it was made in (a font read back from a window
// is sized in pixels of that window's device).
float PointSize(const GpFont& font, HWND window) {
  const float size = font.GetSize();
  switch (font.GetUnit()) {
    case Gdiplus::UnitPoint:
      return size;
    case Gdiplus::UnitInch:
      return size * 72.0f;
    case Gdiplus::UnitDocument:
      return size * 72.0f / 300.0f;
    case Gdiplus::UnitMillimeter:
      return size * 72.0f / 25.4f;
    default: {
      WindowDc dc(window);
      const int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
      return size * 72.0f / static_cast<float>(dpi > 0 ? dpi : 96);
    }
  }
}

void ApplyFont(qvControl& control, std::u16string_view value) {
  const FontReference reference = layout::ReadFontReference(value);
  const GpFont current = control.GetFont();
  if (reference.kind == FontReference::Kind::kKeepFont) {
    control.SetFont(current);
    return;
  }
  const float points =
      reference.kind == FontReference::Kind::kKeepSize ? PointSize(current, control.GetHwnd()) : reference.points;
  GpFont font;
  if (font.CreateByName(WideView(reference.family), points, reference.style, Gdiplus::UnitPoint))
    control.SetFont(font);
}

// ---- the attributes applied after creation ----

void ApplyCommonAttributes(qvControl& control, XmlNode* root, const XmlDocument& document) {
  if (const char16_t* cursor = FindAttribute(root, u"鼠标指针")) ApplyCursor(control, cursor, document);
  if (const char16_t* font = FindAttribute(root, u"字体")) ApplyFont(control, font);
  if (const char16_t* border = FindAttribute(root, u"边框")) control.Border(ReadInt(border));
  if (const char16_t* keys = FindAttribute(root, u"QV窗口风格")) {
    control.RemoveKeyFlags(7);
    control.AddKeyFlags(static_cast<std::uint32_t>(ReadInt(keys)));
  }
}

// The colour attributes every class but the button has.
bool ApplyColourAttribute(qvControl& control, std::u16string_view name, const char16_t* value) {
  if (name == u"背景色") {
    control.BackColor(ReadInt(value));
  } else if (name == u"文本色") {
    control.TextColor(ReadInt(value));
  } else {
    return false;
  }
  return true;
}

void ApplyOwnAttributes(qvButton& button, XmlNode* root) {
  layout::ForEachAttribute(root, [&](std::u16string_view name, const char16_t* value) {
    if (name == u"默认按钮") {
      button.DefaultButton(ReadOneSwitch(value));
    } else if (name == u"取消按钮") {
      button.CancelButton(ReadOneSwitch(value));
    }
  });
}

void ApplyOwnAttributes(qvEdit& edit, XmlNode* root) {
  layout::ForEachAttribute(root, [&](std::u16string_view name, const char16_t* value) {
    if (ApplyColourAttribute(edit, name, value)) return;
    if (name == u"只读") {
      edit.ReadOnly(ReadOneSwitch(value));
    } else if (name == u"最大长度") {
      edit.MaxLength(ReadInt(value));
    } else if (name == u"垂直居中") {
      edit.VCenter(ReadOneSwitch(value));
    }
  });
}

void ApplyOwnAttributes(qvLabel& label, XmlNode* root) {
  layout::ForEachAttribute(root, [&](std::u16string_view name, const char16_t* value) {
    ApplyColourAttribute(label, name, value);
  });
}

void ApplyOwnAttributes(qvRadio& radio, XmlNode* root) {
  layout::ForEachAttribute(root, [&](std::u16string_view name, const char16_t* value) {
    if (ApplyColourAttribute(radio, name, value)) return;
    if (name == u"选中") radio.Checked(ReadOneSwitch(value));
  });
}

// ---- the name ----

LayoutStatus RegisterName(qvControl& control, XmlNode* root) {
  HWND window = control.GetHwnd();
  const char16_t* given = FindAttribute(root, u"名称");
  const Text name = given ? WideToAnsi(given) : std::to_string(reinterpret_cast<std::uintptr_t>(window));
  control.SetName(name);
  // A control that is its own root (no parent chain to a framework window) has nowhere to
  // be registered but in itself, which would keep its record alive for ever.
  HWND rootWindow = GetAncestor(window, GA_ROOT);
  WindowRecord* top = rootWindow != window ? WindowRegistry::Find(rootWindow) : nullptr;
  if (!top) return LayoutStatus::kNoRootRecord;
  auto* table = reinterpret_cast<PropertyTable*>(top->Get(props::kControls));
  if (!table) {
    table = PropertyTable::Create();
    top->Set(props::kControls, reinterpret_cast<std::intptr_t>(table));
  }
  if (table->Has(name)) return LayoutStatus::kNameTaken;
  table->Set(name, reinterpret_cast<std::intptr_t>(control.Record()));
  control.Record()->AddRef();
  return LayoutStatus::kCreated;
}

// The control stays a plain child of its parent once its record goes; the font the record
// owns goes with it, so the control must not keep drawing with that font.
void LeaveUnattached(qvControl& control) {
  if (control.GetProp(props::kHFont.view()))
    control.SendMsg(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

// Some attribute operations recalculate the frame in a way that also brings the control to
// the top of its siblings; a layout-built control keeps its creation place, so sibling
// order (and with it Tab order) stays the order in which controls were built.
class KeepSiblingPlace {
 public:
  explicit KeepSiblingPlace(HWND window) : window_(window), previous_(GetWindow(window, GW_HWNDPREV)) {}
  ~KeepSiblingPlace() {
    if (!IsWindow(window_) || GetWindow(window_, GW_HWNDPREV) == previous_) return;
    if (previous_ && !IsWindow(previous_)) return;
    SetWindowPos(window_, previous_ ? previous_ : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
  KeepSiblingPlace(const KeepSiblingPlace&) = delete;
  KeepSiblingPlace& operator=(const KeepSiblingPlace&) = delete;

 private:
  HWND window_;
  HWND previous_;
};

// ---- the steps ----

XmlNode* LoadLayout(XmlDocument& document, TextView text, LayoutResult& result) {
  if (!document.Valid()) return nullptr;
  if (int code = document.LoadText(text); code != kXmlOk) {
    result = {LayoutStatus::kNotParsed, code};
    return nullptr;
  }
  XmlNode* root = document.RootElement();
  if (!root) result = {LayoutStatus::kNoElement, 0};
  return root;
}

template <class Control>
bool CreateFromPlacement(Control& control, ControlParent parent, const Placement& p) {
  const std::optional<int> id = (p.mask & layout::kHasId) ? std::optional<int>(p.id) : std::nullopt;
  // A control is a child window. With WS_POPUP beside WS_CHILD the system makes an owned
  // top-level window instead, which leaves its parent and becomes its own root, so its
  // roles and name entry would refer to itself and never be released.
  const DWORD style = static_cast<DWORD>(p.style) & ~static_cast<DWORD>(WS_POPUP);
  return control.CreateW(parent, std::u16string_view(p.title), POINT{p.x, p.y}, SIZE{p.width, p.height}, id, style,
                         static_cast<DWORD>(p.exStyle));
}

template <class Control>
LayoutResult BuildFromLayout(Control& wrapper, ControlParent parent, TextView text, const ClassDefaults& defaults) {
  LayoutResult result;
  XmlDocument document;
  XmlNode* root = LoadLayout(document, text, result);
  if (!root) return result;

  Placement placement = layout::ReadPlacement(root);
  layout::FillDefaults(placement, defaults);
  constexpr bool kEdit = std::is_same_v<Control, qvEdit>;
  if constexpr (kEdit)
    placement.style = static_cast<std::int32_t>(layout::ApplyEditStyleAttributes(root, static_cast<DWORD>(placement.style)));

  Control fresh;
  if (!CreateFromPlacement(fresh, parent, placement)) return {LayoutStatus::kNotCreated, 0};
  {
    KeepSiblingPlace place(fresh.GetHwnd());
    ApplyCommonAttributes(fresh, root, document);
    if constexpr (kEdit) {
      if (!layout::IsMultiLineEdit(root)) fresh.VCenter(true);
    }
    ApplyOwnAttributes(fresh, root);
  }

  const LayoutStatus registered = RegisterName(fresh, root);
  if (registered != LayoutStatus::kCreated) {
    LeaveUnattached(fresh);
    return {registered, 0};
  }
  wrapper.ReplaceRecord(fresh.Record());
  return {LayoutStatus::kCreated, 0};
}

}  // namespace

const char* LayoutResult::Describe() const noexcept {
  switch (status) {
    case LayoutStatus::kCreated:
      return "created and registered";
    case LayoutStatus::kNotParsed:
      return "the layout text does not parse";
    case LayoutStatus::kNoElement:
      return "the layout has no element";
    case LayoutStatus::kNotCreated:
      return "the window could not be created";
    case LayoutStatus::kNoRootRecord:
      return "the control's root window is not a framework window";
    case LayoutStatus::kNameTaken:
      return "the name is registered in the root window already";
  }
  return "unknown";
}

LayoutResult CreateFromXmlDescribed(qvButton& button, ControlParent parent, TextView layout) {
  return BuildFromLayout(button, parent, layout, kButtonDefaults);
}
LayoutResult CreateFromXmlDescribed(qvEdit& edit, ControlParent parent, TextView layout) {
  return BuildFromLayout(edit, parent, layout, kEditDefaults);
}
LayoutResult CreateFromXmlDescribed(qvLabel& label, ControlParent parent, TextView layout) {
  return BuildFromLayout(label, parent, layout, kLabelDefaults);
}
LayoutResult CreateFromXmlDescribed(qvRadio& radio, ControlParent parent, TextView layout) {
  return BuildFromLayout(radio, parent, layout, kRadioDefaults);
}

}  // namespace quelvo
