#pragma once
// The process-wide map from native window handle to window record. It exists once the
// application's initialisation (or Create) made it; without it no window is registered.
#include <windows.h>

#include "ui/WindowRecord.h"

namespace quelvo {

class WindowRegistry {
 public:
  // Makes the registry when it does not exist yet; answers whether it exists.
  static bool Create();
  static bool Exists();

  static WindowRecord* Find(HWND window);
  // False without a registry.
  static bool Add(HWND window, WindowRecord* record);
  static bool Remove(HWND window);
  static int Count();
  // The table itself (integer keys and values), null before Create.
  static PropertyTable* Table();
};

}  // namespace quelvo
