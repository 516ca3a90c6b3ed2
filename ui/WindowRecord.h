#pragma once
// The reference-counted record behind every window wrapper: its handler table (the
// stages of its class), its reference count and its named properties.
#include <windows.h>

#include <cstdint>

#include "runtime/IntrusiveRef.h"
#include "ui/PropertyTable.h"

namespace quelvo {

struct WindowRecord;

// Message and reflect stages: (record, window, message, wParam, lParam, handled flag).
// A stage that finishes the message sets *handled and returns the result; otherwise it
// passes the call on to the stage of the level above.
using MessageHandlerFn = LRESULT (*)(WindowRecord* record, HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam, int* handled);
using DestroyHandlerFn = void (*)(WindowRecord* record);

struct HandlerTable {
  int (*query)(WindowRecord* record);
  long (*addRef)(WindowRecord* record);
  long (*release)(WindowRecord* record);
  MessageHandlerFn message;
  MessageHandlerFn reflect;
  DestroyHandlerFn destroy;
};

struct WindowRecord {
  HandlerTable handlers;  // private to this record
  volatile LONG refs;     // starts at 1
  PropertyTable* props;   // text keys, integer values

  // A new record: one reference, an empty property table, the window-base stages.
  static WindowRecord* Create();

  long AddRef() { return handlers.addRef(this); }
  long Release() { return handlers.release(this); }
  long RefCount() const { return refs; }

  PropertyTable::Value Get(const PropName& name) const { return props->Get(name); }
  bool Has(const PropName& name) const { return props->Has(name); }
  void Set(const PropName& name, PropertyTable::Value value) { props->Set(name, value); }
  HWND Window() const;

  // Records alive in the process (leak checks).
  static long LiveCount();
};

// Default entries of the handler table.
int DefaultQuery(WindowRecord* record);
long DefaultAddRef(WindowRecord* record);
// At zero: the destroy chain, then the property table (keys and owned values), the record.
long DefaultRelease(WindowRecord* record);

// An owning reference to a record: copying adds a reference, destruction releases one.
using RecordRef = IntrusiveRef<WindowRecord>;

}  // namespace quelvo
