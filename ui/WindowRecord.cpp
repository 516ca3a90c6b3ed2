#include "ui/WindowRecord.h"

#include <atomic>
#include <cstring>

#include "runtime/Fatal.h"
#include "ui/MessageDispatch.h"
#include "ui/PropNames.h"

namespace quelvo {
namespace {

std::atomic<long> g_liveRecords{0};

}  // namespace

WindowRecord* WindowRecord::Create() {
  auto* r = static_cast<WindowRecord*>(runtime::HeapAllocOrDie(sizeof(WindowRecord)));
  r->handlers = HandlerTable{&DefaultQuery,       &DefaultAddRef,      &DefaultRelease,
                             &BaseMessageHandler, &BaseReflectHandler, &BaseDestroyHandler};
  r->refs = 1;
  r->props = PropertyTable::Create();
  if (!r->props) runtime::FatalError("window record: property table");
  g_liveRecords.fetch_add(1, std::memory_order_relaxed);
  return r;
}

HWND WindowRecord::Window() const { return reinterpret_cast<HWND>(props->Get(props::kHWnd)); }

long WindowRecord::LiveCount() { return g_liveRecords.load(std::memory_order_relaxed); }

int DefaultQuery(WindowRecord*) { return 1; }

long DefaultAddRef(WindowRecord* record) { return InterlockedIncrement(&record->refs); }

long DefaultRelease(WindowRecord* record) {
  long left = InterlockedDecrement(&record->refs);
  if (left != 0) return left;
  // Messages the destroy chain causes may still reach the record and share it for a
  // moment; held here, their release cannot reach zero a second time.
  InterlockedIncrement(&record->refs);
  record->handlers.destroy(record);
  left = InterlockedDecrement(&record->refs);
  if (left != 0) return left;  // kept by someone during the chain: theirs is the last release
  PropertyTable::Destroy(record->props);
  // A stale pointer to a freed record then fails at once instead of running old stages.
  std::memset(record, 0, sizeof(WindowRecord));
  runtime::HeapFreeBlock(record);
  g_liveRecords.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace quelvo
