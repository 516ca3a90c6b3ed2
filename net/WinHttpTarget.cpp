#include "net/WinHttpTarget.h"

#include "text/Encoding.h"

namespace quelvo {

std::optional<HttpTarget> CrackHttpTarget(TextView url) {
  std::u16string wideUrl = AnsiToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (wideUrl.empty() || !WinHttpCrackUrl(W(wideUrl), static_cast<DWORD>(wideUrl.size()), 0, &parts))
    return std::nullopt;
  HttpTarget t;
  std::u16string hostPart(reinterpret_cast<const char16_t*>(parts.lpszHostName), parts.dwHostNameLength);
  t.host = AnsiToWide(TextReplace(WideToAnsi(hostPart), "?", std::nullopt));
  t.port = parts.nPort;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  t.object.assign(reinterpret_cast<const char16_t*>(parts.lpszUrlPath), parts.dwUrlPathLength);
  if (t.object.empty()) t.object = u"/";
  t.object.append(reinterpret_cast<const char16_t*>(parts.lpszExtraInfo), parts.dwExtraInfoLength);
  // A query without a path ("http://h?q") still needs the root in front of it.
  if (t.object.front() != u'/') t.object.insert(0, u"/");
  return t;
}

}  // namespace quelvo
