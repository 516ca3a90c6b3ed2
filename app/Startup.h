#pragma once
#include "text/Text.h"

namespace quelvo::app {

// The start-up notice: a Douyu stream address stays valid for about thirty minutes.
Text StartupNoticeText();

// Runs the tool; answers the process exit code (0).
int StartupRoutine();

}  // namespace quelvo::app
