#pragma once
// The query protocol of quelvo_probe.exe, a test build of the tool: the same process as
// quelvo.exe plus a message-only window of class kProbeClass on the user-interface
// thread. Sent kProbeQuery with a ProbeCount in wParam, it answers that live count read
// inside the tool's process.
#include <windows.h>

namespace quelvo::testing {

inline constexpr wchar_t kProbeClass[] = L"QuelvoFormProbe";
inline constexpr UINT kProbeQuery = WM_APP + 0x51;

enum ProbeCount : int {
  kProbeWindows = 0,       // windows of the thread (top-level and all descendants), the probe excluded
  kProbeRecords = 1,       // live window records
  kProbePropertyTables = 2,
  kProbeRegistered = 3,    // handles in the window registry
  kProbeBrushes = 4,       // brushes the program created and has not deleted
  kProbeFonts = 5,
  kProbeIcons = 6,         // icons and cursors
  kProbeRegions = 7,
  kProbeBitmaps = 8,
  kProbeDcs = 9,
  kProbeGdiplus = 10,      // live GDI+ natives of the framework's wrappers
};

}  // namespace quelvo::testing
