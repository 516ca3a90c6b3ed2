/*
 * Connects layout objects to the record-based message chain. Stage stores a new size, forwards
 * size, arrange and minimum-size messages to the object's methods, and passes the rest to the base
 * handler. The record is reference-counted and may outlive its object, so the bounds and a pointer
 * back to the object live in it. SetLayout attaches a layout's record to a window.
 */
#include "ui/qvLayout.h"

#include <algorithm>

#include "runtime/Fatal.h"
#include "ui/FrameworkMessages.h"
#include "ui/MessageDispatch.h"
#include "ui/PropNames.h"
#include "ui/qvWindowBase.h"

namespace quelvo {
namespace {

constexpr PropName kRectBuffer{"pRect"};
// The live object behind the record; cleared when the object goes first.
constexpr PropName kLayoutObject{"qvLayoutObject"};

RECT* Buffer(const WindowRecord* record) { return reinterpret_cast<RECT*>(record->Get(kRectBuffer)); }

// Limits the value before narrowing: 40000 becomes 32767, where a plain cast would wrap to -25536.
WORD Signed16(LONG value) { return static_cast<WORD>(static_cast<short>(std::clamp<LONG>(value, -32768, 32767))); }

}  // namespace

qvLayout::qvLayout() : record_(RecordRef::Adopt(WindowRecord::Create())) {
  WindowRecord* record = record_.get();
  record->handlers.message = &qvLayout::Stage;
  record->handlers.destroy = &qvLayout::Destroy;
  record->Set(kRectBuffer, reinterpret_cast<std::intptr_t>(runtime::HeapAllocOrDie(sizeof(RECT))));
  record->Set(kLayoutObject, reinterpret_cast<std::intptr_t>(this));
}

// A window may still hold the record; with the pointer cleared, Stage answers messages without
// calling the dead object.
qvLayout::~qvLayout() { record_->Set(kLayoutObject, 0); }

RECT qvLayout::Bounds() const { return *Buffer(record_.get()); }

LRESULT qvLayout::Stage(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        int* handled) {
  auto* layout = reinterpret_cast<qvLayout*>(record->Get(kLayoutObject));
  switch (message) {
    case kLayoutSizeChanged: {
      const int width = static_cast<int>(wParam), height = static_cast<int>(lParam);
      *Buffer(record) = RECT{0, 0, width, height};
      // The buffer is already updated, so Bounds gives the new size inside SizeChanged.
      if (layout) layout->SizeChanged(width, height);
      *handled = 1;
      return 0;
    }
    case kLayoutArrange:
      if (layout) layout->Arrange();
      *handled = 1;
      return 0;
    case kLayoutMinimumSize: {
      const SIZE minimum = layout ? layout->MinimumSize() : SIZE{0, 0};
      *handled = 1;
      // Width is in the low word and height in the high word, both to be read as signed; without
      // an object the answer is 0 by 0.
      return static_cast<LRESULT>(MAKELONG(Signed16(minimum.cx), Signed16(minimum.cy)));
    }
    default:
      return BaseMessageHandler(record, window, message, wParam, lParam, handled);
  }
}

void qvLayout::Destroy(WindowRecord* record) {
  if (void* buffer = Buffer(record)) {
    record->Set(kRectBuffer, 0);
    runtime::HeapFreeBlock(buffer);
  }
  BaseDestroyHandler(record);
}

bool qvWindowBase::SetLayout(qvLayout& layout) {
  WindowRecord* held = layout.Record();
  if (!record_ || !held) return false;
  // The new reference is taken before the old one is released, so setting the same layout again
  // leaves its count unchanged.
  held->AddRef();
  // A replaced layout is released here, so it does not outlive the window unowned.
  if (auto* previous = reinterpret_cast<WindowRecord*>(record_->Get(props::kQvLayout))) previous->Release();
  record_->Set(props::kQvLayout, reinterpret_cast<std::intptr_t>(held));
  // Stays all zero when the window does not exist yet. The bounds are stored before Initialise so
  // that it can read them.
  RECT client{};
  if (HWND window = record_->Window()) GetClientRect(window, &client);
  if (auto* buffer = Buffer(held)) *buffer = client;
  layout.Initialise();
  return true;
}

}  // namespace quelvo
