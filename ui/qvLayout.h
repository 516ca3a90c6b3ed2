#pragma once
// The layout object a window hands its size changes to. A window holds one reference to
// the layout's record (its "qvLayout", attached with qvWindowBase::SetLayout) and talks to
// it only through the record's MessageHandler with the framework's layout messages: one
// size change (new client width and height), then one arrange, at every WM_SIZE, and the
// minimum-size question at every WM_GETMINMAXINFO of a top-level window.
//
// This class is the protocol, not an engine: a derived class decides how children are
// arranged and what the minimum client size is. The record owns the "pRect" buffer (the
// client rectangle, in pixels, kept current on every size change). When the object goes
// before the windows that hold its record, the record stays valid and answers the
// messages with nothing (minimum size 0 x 0).
#include <windows.h>

#include "ui/WindowRecord.h"

namespace quelvo {

class qvLayout {
 public:
  qvLayout();
  qvLayout(const qvLayout&) = delete;
  qvLayout& operator=(const qvLayout&) = delete;
  virtual ~qvLayout();

  // The layout's record (one reference held by this object).
  WindowRecord* Record() const { return record_.get(); }
  // The buffer "pRect" points to: the client rectangle of the last window attached or
  // resized.
  RECT Bounds() const;

  // Called by SetLayout after the client rectangle was copied into the buffer.
  virtual void Initialise() {}
  // The new client size (pixels), before each Arrange.
  virtual void SizeChanged(int /*width*/, int /*height*/) {}
  virtual void Arrange() {}
  // Minimum client size in pixels; each part must fit a signed 16-bit value (larger
  // values are clamped to 32767).
  virtual SIZE MinimumSize() const { return SIZE{0, 0}; }

 private:
  static LRESULT Stage(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       int* handled);
  static void Destroy(WindowRecord* record);

  RecordRef record_;
};

}  // namespace quelvo
