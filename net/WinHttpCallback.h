#pragma once
// The status callback of a WinHTTP request, set up once for the engine's requests: the
// request handle gets a context value (what the callback reports to) and the callback,
// for the notifications named.
//
// On an asynchronous request the context is an object counted with AddRef and Release:
// the handle holds one reference from then on, which the object's callback gives back
// at WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING (the handle's last notification). So a step
// still pending when its caller has gone completes into that object, never into freed
// memory.
#include <windows.h>
#include <winhttp.h>

namespace quelvo {

// Sets the request's context value and its status callback for the notifications in
// flags (WINHTTP_CALLBACK_FLAG_...); false when the platform refuses either.
bool SetRequestCallback(HINTERNET request, DWORD_PTR context, WINHTTP_STATUS_CALLBACK callback, DWORD flags);

// The same, with owner as the context: the request handle takes a reference to it, to be
// released by callback at the handle's closing. False, and no reference kept, when the
// platform refuses.
template <class Owner>
bool AttachRequestOwner(HINTERNET request, Owner* owner, WINHTTP_STATUS_CALLBACK callback, DWORD flags) {
  owner->AddRef();
  if (SetRequestCallback(request, reinterpret_cast<DWORD_PTR>(owner), callback, flags)) return true;
  owner->Release();
  return false;
}

}  // namespace quelvo
