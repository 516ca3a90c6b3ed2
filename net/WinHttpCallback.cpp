#include "net/WinHttpCallback.h"

namespace quelvo {

bool SetRequestCallback(HINTERNET request, DWORD_PTR context, WINHTTP_STATUS_CALLBACK callback, DWORD flags) {
  if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return false;
  return WinHttpSetStatusCallback(request, callback, flags, 0) != WINHTTP_INVALID_STATUS_CALLBACK;
}

}  // namespace quelvo
