/*
 * Creates and tears down the counted records behind windows. Create gives each record its own copy
 * of the default handlers, so replacing a stage affects that record alone. Release goes through
 * this table to DefaultRelease, which frees everything once the count reaches 0.
 */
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
  // Runs while the properties still exist, because destroy stages may read them. The count is
  // already 0 here, so a stage must not take and drop a reference: going to 1 and back to 0 would
  // start the teardown again.
  record->handlers.destroy(record);
  PropertyTable::Destroy(record->props);
  // A stale pointer to a freed record then fails at once instead of running old stages.
  std::memset(record, 0, sizeof(WindowRecord));
  runtime::HeapFreeBlock(record);
  g_liveRecords.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace quelvo
