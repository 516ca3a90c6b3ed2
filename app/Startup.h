#pragma once
#include "text/Text.h"

namespace quelvo::app {

// The start-up notice: a Douyu stream address stays valid for about thirty minutes.
Text StartupNoticeText();
// Shows it: information icon, one OK button, no owner; returns when it is answered.
void ShowStartupNotice();

// Initialises the application object, creates the main window (its creation handler
// builds the form and shows the notice) and runs the message loop until the window is
// gone. Needs the global objects (MainFormObjects); answers 0, also when the window
// could not be created.
int StartupRoutine();

// The whole process after the runtime services: COM on the thread, the global objects,
// the start-up routine, then the objects go and COM is uninitialised. Answers the exit
// code (0).
int RunTool();

}  // namespace quelvo::app
