/*
 * Checks how typed or stored text becomes a service and a room, without any network. A page
 * address is accepted only when its host belongs to one of the two services and its room is plain.
 * The input rule builds on that: it trims the text, takes the room from a page of its own service
 * and otherwise keeps the text. Service names and the lines of a room list are checked separately.
 */
#include "app/RoomAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quelvo::app {
namespace {

TEST(RoomAddress, PageAddressesNameTheirServiceAndRoom) {
  struct Case {
    const char* text;
    std::optional<RoomRef> room;
  };
  // The host is compared without regard to case, and the scheme may be missing. A query, a
  // fragment or a final slash is cut, so 288016?x=1 gives 288016. Surrounding spaces are not
  // accepted here; trimming is left to RoomFromInput.
  const Case cases[] = {
      {"https://www.douyu.com/288016", RoomRef{Service::kDouyu, "288016"}},
      {"https://m.douyu.com/288016?x=1", RoomRef{Service::kDouyu, "288016"}},
      {"http://douyu.com/9999/", RoomRef{Service::kDouyu, "9999"}},
      {"HTTPS://WWW.DOUYU.COM/288016", RoomRef{Service::kDouyu, "288016"}},
      {"https://www.huya.com/lpl#a", RoomRef{Service::kHuya, "lpl"}},
      {"www.huya.com/lpl", RoomRef{Service::kHuya, "lpl"}},
      {"m.huya.com/a_b-1", RoomRef{Service::kHuya, "a_b-1"}},
      // Not room pages: other hosts, look-alike hosts, no room, a room that is not plain.
      {"https://www.douyu.com/", std::nullopt},
      {"https://www.douyu.com", std::nullopt},
      {"https://evil.com/www.douyu.com/1", std::nullopt},
      {"https://www.douyu.com.evil.com/1", std::nullopt},
      {"https://xdouyu.com/1", std::nullopt},
      {"ftp://www.huya.com/lpl", std::nullopt},
      {"https://www.huya.com/a%20b", std::nullopt},
      {"https://www.huya.com/a.b", std::nullopt},
      {" https://www.huya.com/lpl", std::nullopt},
      {"288016", std::nullopt},
      {"", std::nullopt},
  };
  // The address is printed on failure, since the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(RoomFromPageAddress(c.text), c.room) << c.text;
}

TEST(RoomAddress, TheWindowsInputIsTrimmedAndTakesOnlyItsServicesPages) {
  EXPECT_EQ(RoomFromInput("  288016\t", Service::kDouyu), "288016");
  EXPECT_EQ(RoomFromInput(" https://www.douyu.com/288016 ", Service::kDouyu), "288016");
  EXPECT_EQ(RoomFromInput("https://www.huya.com/lpl#a", Service::kHuya), "lpl");
  // A page of the other service, or any other text, is used as typed (trimmed).
  EXPECT_EQ(RoomFromInput("https://www.huya.com/lpl", Service::kDouyu), "https://www.huya.com/lpl");
  EXPECT_EQ(RoomFromInput("a b", Service::kHuya), "a b");
  EXPECT_EQ(RoomFromInput("   ", Service::kHuya), "");
}

TEST(RoomAddress, ServiceNames) {
  EXPECT_EQ(ServiceFromName("Douyu"), Service::kDouyu);
  EXPECT_EQ(ServiceFromName("HUYA"), Service::kHuya);
  // Case is ignored but spaces are not: the name is not trimmed.
  EXPECT_EQ(ServiceFromName("huya "), std::nullopt);
  EXPECT_STREQ(ServiceName(Service::kDouyu), "douyu");
}

TEST(RoomAddress, RoomLinesSkipBlankAndCommentLines) {
  // Lines are trimmed before they are judged, so an indented # still starts a comment. Both \r\n
  // and \n end a line, and the last line needs neither.
  EXPECT_EQ(RoomLines(u"douyu:1\r\n\r\n  # a comment\n  huya:lpl  \n#x\ndouyu:2"),
            (std::vector<std::u16string>{u"douyu:1", u"huya:lpl", u"douyu:2"}));
  EXPECT_TRUE(RoomLines(u"\n\n# only\n").empty());
  // A byte order mark belongs to the file, not to its first room or comment.
  EXPECT_EQ(RoomLines(u"\xFEFF" u"douyu:1\n"), (std::vector<std::u16string>{u"douyu:1"}));
  // With the mark left in place the line would not begin with # and would count as a room. One
  // literal is enough here because # cannot continue the hex escape, while the d of douyu would.
  EXPECT_TRUE(RoomLines(u"\xFEFF# only\n").empty());
}

}  // namespace
}  // namespace quelvo::app
