// The clean-address check, as a table: what may be handed to a player, a script or a
// Location field, and what may not.
#include <gtest/gtest.h>

#include <string>

#include "app/StreamAddress.h"

namespace quelvo::app {
namespace {

// One address and the verdict expected for it; the name is printed when a row fails.
struct Case {
  const char* what;
  std::string address;
  bool clean;
};

TEST(StreamAddress, OnlyAbsoluteHttpUrlsWithoutControlsSpacesOrBackslashes) {
  const Case cases[] = {
      {"https", "https://hw.flv.huya.com/src/1.flv?wsSecret=a&t=1", true},
      {"http", "http://x/1.flv?a=1&b=2", true},
      {"scheme in capitals", "HTTPS://Host/p", true},
      {"host only", "http://h", true},
      {"port and user", "http://u@h:8080/p", true},
      {"GBK text in the path", "https://h/\xD6\xD0\xCE\xC4.flv", true},
      {"GBK trail byte equal to a backslash", "https://h/\x95\x5C.flv", true},
      {"empty", "", false},
      {"bare https://", "https://", false},
      {"no host", "http:///p", false},
      {"query without host", "http://?q", false},
      {"relative", "//h/p", false},
      {"other scheme", "file:///C:/Windows/win.ini?http", false},
      {"ftp", "ftp://h/p", false},
      {"scheme later", " http://h/p", false},
      {"rtmp", "rtmp://h/live", false},
      {"line break", "http://h/p\r\nSet-Cookie: a=1", false},
      {"LF", "http://h/p\nx", false},
      {"escape", "http://h/\x1b[2J", false},
      {"NUL", std::string("http://h/a\0b", 12), false},
      {"DEL", "http://h/a\x7f", false},
      {"tab", "http://h/a\tb", false},
      {"space", "http://h/a b", false},
      {"backslash", "http://h\\evil/p", false},
      {"lead byte cut off", "http://h/\xD6", false},
      {"lead byte before a control", "http://h/\xD6\n", false},
      {"4,096 bytes", "http://h/" + std::string(kMaxStreamAddressBytes - 9, 'a'), true},
      {"4,097 bytes", "http://h/" + std::string(kMaxStreamAddressBytes - 8, 'a'), false},
      {"10 MB", "http://h/" + std::string(10u << 20, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCleanStreamAddress(c.address), c.clean) << c.what;
}

}  // namespace
}  // namespace quelvo::app
