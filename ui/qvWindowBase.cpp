#include "ui/qvWindowBase.h"

#include <cstring>

#include "runtime/Fatal.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"

namespace quelvo {

qvWindowBase::qvWindowBase() : record_(WindowRecord::Create()) {}

qvWindowBase::qvWindowBase(const qvWindowBase& other) : record_(other.record_) {
  if (record_) record_->AddRef();
}

qvWindowBase& qvWindowBase::operator=(const qvWindowBase& other) {
  if (other.record_ != record_) {
    WindowRecord* old = record_;
    record_ = other.record_;
    if (record_) record_->AddRef();
    if (old) old->Release();
  }
  return *this;
}

qvWindowBase::~qvWindowBase() {
  if (WindowRecord* r = record_) {
    record_ = nullptr;
    r->Release();
  }
}

int qvWindowBase::ReplaceRecord(WindowRecord* record) {
  if (!record || !record_) return 0;
  record->AddRef();
  WindowRecord* old = record_;
  record_ = record;
  old->Release();
  return 1;
}

long qvWindowBase::RefCount() const { return record_ ? record_->RefCount() : 0; }

std::intptr_t qvWindowBase::GetProp(TextView name) const { return record_ ? record_->props->Get(name) : 0; }

int qvWindowBase::SetProp(TextView name, std::intptr_t value) {
  if (!record_) return 0;
  record_->props->Set(name, value);
  return 1;
}

int qvWindowBase::RemoveProp(TextView name) { return record_ ? record_->props->Remove(name) : 0; }

int qvWindowBase::HasProp(TextView name) const { return record_ && record_->props->Has(name) ? 1 : 0; }

std::vector<Text> qvWindowBase::PropNames() const {
  return record_ ? record_->props->KeyTexts() : std::vector<Text>{};
}

void qvWindowBase::SetType(const char* constantText) {
  if (record_) record_->Set(props::kType, reinterpret_cast<std::intptr_t>(constantText));
}

Text qvWindowBase::GetType() const {
  if (!record_) return {};
  const char* type = reinterpret_cast<const char*>(record_->Get(props::kType));
  return type ? Text(type) : Text();
}

int qvWindowBase::SetName(TextView name) {
  if (!record_) return 0;
  char* copy = static_cast<char*>(runtime::HeapAllocOrDie(name.size() + 1));
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  runtime::HeapFreeBlock(reinterpret_cast<void*>(record_->Get(props::kName)));
  record_->Set(props::kName, reinterpret_cast<std::intptr_t>(copy));
  return 1;
}

Text qvWindowBase::GetName() const {
  if (!record_) return {};
  const char* name = reinterpret_cast<const char*>(record_->Get(props::kName));
  return name ? Text(name) : Text();
}

HWND qvWindowBase::GetHwnd() const { return record_ ? record_->Window() : nullptr; }

int qvWindowBase::Attach(HWND window) {
  if (!record_ || !window || !IsWindow(window)) return 0;
  if (!WindowRegistry::Exists()) return 0;  // nothing could reach the record
  if (WindowRecord* known = WindowRegistry::Find(window)) {
    ReplaceRecord(known);
    return 1;
  }
  if (record_->Window()) {
    if (record_->RefCount() == 1) {
      record_->handlers.destroy(record_);
    } else {
      // The other wrappers keep the record and its window; this one goes on with a fresh
      // record of the same class.
      WindowRecord* fresh = WindowRecord::Create();
      fresh->handlers.message = record_->handlers.message;
      fresh->handlers.reflect = record_->handlers.reflect;
      fresh->handlers.destroy = record_->handlers.destroy;
      if (record_->Has(props::kType)) fresh->Set(props::kType, record_->Get(props::kType));
      WindowRecord* old = record_;
      record_ = fresh;
      old->Release();
    }
  }
  auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  if (current == &SubclassProc) return 0;
  // Registered first, so a message sent while the procedure is replaced already finds it.
  WindowRegistry::Add(window, record_);
  record_->Set(props::kHWnd, reinterpret_cast<std::intptr_t>(window));
  SetLastError(0);
  LONG_PTR replaced = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc));
  if (!replaced && GetLastError() != 0) {
    WindowRegistry::Remove(window);
    record_->Set(props::kHWnd, 0);
    return 0;
  }
  record_->Set(props::kOldWndProc, replaced);
  return 1;
}

int qvWindowBase::Detach() { return record_ ? DetachRecord(record_, false) : 0; }

int qvWindowBase::BindExisting(HWND window) {
  if (!record_ || !window || !IsWindow(window)) return 0;
  WindowRecord* known = WindowRegistry::Find(window);
  if (!known) return 0;
  return ReplaceRecord(known);
}

void qvWindowBase::InstallStages(MessageHandlerFn message, MessageHandlerFn reflect, DestroyHandlerFn destroy) {
  if (!record_) return;
  if (message) record_->handlers.message = message;
  if (reflect) record_->handlers.reflect = reflect;
  if (destroy) record_->handlers.destroy = destroy;
}

void qvWindowBase::SetEvent(const PropName& name, std::intptr_t callback) {
  if (record_) record_->Set(name, callback);
}

#define QV_EVENT_SETTER(Name, Type)                          \
  void qvWindowBase::Name(Type callback) {                   \
    SetEvent(props::k##Name, reinterpret_cast<std::intptr_t>(callback)); \
  }
#define QV_HOVER_SETTER(Name, Type)                          \
  void qvWindowBase::Name(Type callback) {                   \
    if (record_) record_->Set(props::kEnableHover, 1);       \
    SetEvent(props::k##Name, reinterpret_cast<std::intptr_t>(callback)); \
  }

QV_EVENT_SETTER(OnPaint, PaintCallback)
QV_EVENT_SETTER(OnLButtonDown, MouseCallback)
QV_EVENT_SETTER(OnLButtonUp, MouseCallback)
QV_EVENT_SETTER(OnLButtonDblClk, MouseCallback)
QV_EVENT_SETTER(OnRButtonDown, MouseCallback)
QV_EVENT_SETTER(OnRButtonUp, MouseCallback)
QV_EVENT_SETTER(OnMouseMove, MouseCallback)
QV_HOVER_SETTER(OnMouseIn, MouseCallback)
QV_HOVER_SETTER(OnMouseHover, WindowCallback)
QV_HOVER_SETTER(OnMouseLeave, WindowCallback)
QV_EVENT_SETTER(OnSetFocus, WindowCallback)
QV_EVENT_SETTER(OnKillFocus, WindowCallback)
QV_EVENT_SETTER(OnKeyDown, KeyCallback)
QV_EVENT_SETTER(OnKeyUp, KeyCallback)
QV_EVENT_SETTER(OnMouseWheel, WheelCallback)
QV_EVENT_SETTER(OnChar, CharCallback)
QV_EVENT_SETTER(OnDropFiles, DropFilesCallback)
QV_EVENT_SETTER(OnTimer, TimerCallback)
QV_EVENT_SETTER(OnWndMsg, WndMsgCallback)

#undef QV_EVENT_SETTER
#undef QV_HOVER_SETTER

}  // namespace quelvo
