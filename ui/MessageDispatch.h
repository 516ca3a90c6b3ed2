#pragma once
// Message dispatch of framework windows: the subclass window procedure, the window-base
// stages of every record's handler chain, the generic event dispatcher and reflection of
// parent notifications to the control that sent them.
//
// A class stage (top-level window, controls) is a MessageHandlerFn that handles what
// belongs to its level and otherwise returns the result of the next stage up, ending with
// BaseMessageHandler; reflect and destroy stages chain the same way to BaseReflectHandler
// and BaseDestroyHandler. A class installs its stages with qvWindowBase::InstallStages.
#include <windows.h>

#include <cstdint>

#include "ui/WindowRecord.h"

namespace quelvo {

// Event callbacks, stored as integer properties under the event names. The result's
// meaning is the event's (see DefaultMessageHandler).
using EventResult = std::intptr_t;
using PaintCallback = EventResult (*)(HWND window, HDC dc, int left, int top, int right, int bottom);
using MouseCallback = EventResult (*)(HWND window, int x, int y, int keyState);
using WindowCallback = EventResult (*)(HWND window);
using KeyCallback = EventResult (*)(HWND window, int virtualKey, int keyState);
using WheelCallback = EventResult (*)(HWND window, int delta, int keyState);
using CharCallback = EventResult (*)(HWND window, int code);
using DropFilesCallback = EventResult (*)(HWND window, const wchar_t* paths);
using TimerCallback = EventResult (*)(HWND window, UINT_PTR timerId);
// Sets *handled to a non-zero value to make its result the message result.
using WndMsgCallback = EventResult (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, int* handled);

// Bits of the key state passed to mouse and key events, read from the asynchronous key
// state when the event is raised.
enum KeyStateBits : int { kKeyCtrl = 1, kKeyShift = 2, kKeyAlt = 4 };
int KeyState();

// The window procedure Attach installs.
LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the record's MessageHandler for one message while holding a reference to the
// record, so a callback may destroy the window or drop the last wrapper meanwhile.
LRESULT RunMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                          int* handled);

// Window-base stages (the last class stage passes on to these).
LRESULT BaseMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           int* handled);
LRESULT BaseReflectHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           int* handled);
void BaseDestroyHandler(WindowRecord* record);

// The generic dispatcher at the end of every chain (BaseMessageHandler calls it).
LRESULT DefaultMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              int* handled);

// What the base stage frees at WM_NCDESTROY: cursor, font, child-record table, "Border".
void BaseReleaseOwned(WindowRecord* record);

// Ends the record's attachment: puts the replaced procedure back, removes the registry
// entry and clears "hWnd"; with releaseLayout also releases "qvLayout". 1 when it was
// attached.
int DetachRecord(WindowRecord* record, bool releaseLayout);

// Hands a reflected message to the control's ReflectHandler (by registry lookup); the
// control's answer becomes the parent's. Unhandled when the control has no record.
LRESULT ReflectToControl(HWND control, HWND parent, UINT message, WPARAM wParam, LPARAM lParam, int* handled);

}  // namespace quelvo
