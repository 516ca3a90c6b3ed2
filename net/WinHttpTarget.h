#pragma once
// What the engine's requests share in talking to the platform: their handles, wide texts
// as the platform takes them, and where a URL sends a request.
#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>

#include "runtime/UniqueHandle.h"
#include "text/Text.h"

namespace quelvo {

using UniqueHInternet = UniqueHandle<HINTERNET, &::WinHttpCloseHandle>;

inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Where a request goes: the parts of its URL in the form the platform takes them.
struct HttpTarget {
  std::u16string host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::u16string object;  // the path and query, beginning with "/"
};

// Nothing when the platform cannot take the URL apart.
std::optional<HttpTarget> CrackHttpTarget(TextView url);

}  // namespace quelvo
