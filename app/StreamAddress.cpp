#include "app/StreamAddress.h"

namespace quelvo::app {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsCleanStreamAddress(std::string_view gbk) {
  if (gbk.size() > kMaxStreamAddressBytes) return false;
  std::size_t schemeEnd = 0;
  if (StartsWithIgnoringCase(gbk, "http://")) {
    schemeEnd = 7;
  } else if (StartsWithIgnoringCase(gbk, "https://")) {
    schemeEnd = 8;
  } else {
    return false;
  }
  // An absolute URL names its host: "http:///x" and "http://?x" do not.
  if (schemeEnd == gbk.size() || gbk[schemeEnd] == '/' || gbk[schemeEnd] == '?' || gbk[schemeEnd] == '#')
    return false;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    auto c = static_cast<unsigned char>(gbk[i]);
    if (c >= 0x81 && c <= 0xFE) {
      if (i + 1 == gbk.size()) return false;  // a lead byte cut off
      auto trail = static_cast<unsigned char>(gbk[i + 1]);
      if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ++i;  // the pair is one character
      continue;  // otherwise the next byte is checked on its own
    }
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '\\') return false;
  }
  return true;
}

}  // namespace quelvo::app
