#pragma once
// Ctrl+C for the commands that run until stopped (serve, and those that watch): the
// first press asks the command to stop, and the command ends cleanly; a second press
// while it is still stopping ends the process at once.
#include <windows.h>

namespace quelvo::cli {

// Installs the console handler; call once, before the command starts waiting.
void InstallStopSignal();
// A manual-reset event, set by the first Ctrl+C (or a closing console).
HANDLE StopEvent();
bool StopRequested();
// The command has finished stopping: a closing console may end the process now.
void MarkStopped();

}  // namespace quelvo::cli
