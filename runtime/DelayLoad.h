#pragma once
// The loader of the system DLLs a program delay-loads (quelvo.exe: qv_delay_load in
// cmake/DelayLoad.cmake): such a DLL is loaded at the first call into it instead of at
// process start. Linking this file installs the loader's two hooks:
//  - gdiplus.dll: GDI+ is started as the DLL arrives, before the call that loaded it runs,
//    so a program that draws nothing with GDI+ before its first window loads no GDI+
//    before then;
//  - a DLL or a function that cannot be found ends the process through FatalError (a box,
//    or standard error in the console mode), naming the DLL and the function, instead of
//    an unhandled exception.
// Windows only.

namespace quelvo::runtime {

// GDI+ for the whole process: started once (version 1, no debug callback, background
// thread and external codecs on) and never shut down. When gdiplus.dll is loaded, GDI+
// runs when this returns; when it is not loaded yet, the program delay-loads it and the
// loader starts GDI+ as the first GDI+ call loads it. Answers false only when a start-up
// that ran failed.
bool StartGdiplus();

// Whether GDI+ has been started in this process (by StartGdiplus or by the loader).
bool GdiplusStarted();

}  // namespace quelvo::runtime
