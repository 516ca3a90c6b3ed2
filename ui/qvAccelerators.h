#pragma once
// An accelerator table shared by copies: a counted GpHolder whose cell 0 is the HACCEL;
// the last release destroys the table. Top-level windows keep a reference under
// "pAccelTable" and the message loops translate keys against cell 0.
#include <windows.h>

#include "runtime/GpHolder.h"

namespace quelvo {

class qvAccelerators {
 public:
  qvAccelerators();

  // Builds the table from entries (fVirt, key, command). False, and no table, for no
  // entries or a failed CreateAcceleratorTableW; a present table is replaced.
  bool Create(const ACCEL* entries, int count);
  // Loads a table resource of the application instance (or module); false when missing.
  bool LoadResource(LPCWSTR nameOrId, HINSTANCE module = nullptr);
  HACCEL GetHandle() const noexcept;
  // The shared holder (no reference taken): what "pAccelTable" stores, with a reference.
  GpHolder* GetHolder() const noexcept { return holder_.get(); }

  // Tables held by accelerator objects right now (leak checks).
  static long LiveCount() noexcept;

 private:
  void Store(HACCEL table) noexcept;

  HolderRef holder_;
};

}  // namespace quelvo
