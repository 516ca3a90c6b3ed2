/*
 * Feeds single command-line arguments to ReadRoomForm, some with a service already named, and
 * checks the room or the complaint that comes back. A prefix or link carries its own service, so
 * it must agree with a named one, while a bare room needs a named one. Outer blanks are dropped
 * before the room is judged empty, but inner ones stay, as in "a b".
 */
#include "cli/RoomForms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quelvo::cli {
namespace {

using app::RoomRef;
using app::Service;

TEST(RoomForms, ArgumentsNameTheirRoomOrSayWhatIsWrong) {
  struct Case {
    const char16_t* arg;
    std::optional<Service> named;
    std::optional<RoomRef> room;
    const char16_t* problem;  // a part of the problem; empty when there is none
  };
  const Case cases[] = {
      {u"douyu:288016", std::nullopt, RoomRef{Service::kDouyu, "288016"}, u""},
      {u"Huya:lpl", std::nullopt, RoomRef{Service::kHuya, "lpl"}, u""},
      {u"https://www.douyu.com/9999", std::nullopt, RoomRef{Service::kDouyu, "9999"}, u""},
      {u"www.huya.com/lpl", Service::kHuya, RoomRef{Service::kHuya, "lpl"}, u""},
      {u"288016", Service::kDouyu, RoomRef{Service::kDouyu, "288016"}, u""},
      {u"douyu:288016", Service::kDouyu, RoomRef{Service::kDouyu, "288016"}, u""},
      {u"288016", std::nullopt, std::nullopt, u"'288016' names no service"},
      {u"https://www.huya.com/lpl", Service::kDouyu, std::nullopt, u"is a huya room, not douyu"},
      {u"huya:lpl", Service::kDouyu, std::nullopt, u"is a huya room, not douyu"},
      {u"douyu:", std::nullopt, std::nullopt, u"the room is empty"},
      {u"", Service::kHuya, std::nullopt, u"the room is empty"},
      {u" \t ", Service::kDouyu, std::nullopt, u"the room is empty"},
      {u"huya: ", std::nullopt, std::nullopt, u"the room is empty"},
      {u"  https://www.douyu.com/9999 ", std::nullopt, RoomRef{Service::kDouyu, "9999"}, u""},
      {u" 288016\t", Service::kDouyu, RoomRef{Service::kDouyu, "288016"}, u""},
      {u"a b", Service::kDouyu, RoomRef{Service::kDouyu, "a b"}, u""},
      {u"\U0001F600", Service::kHuya, std::nullopt, u"GBK cannot hold"},
  };
  for (const Case& c : cases) {
    RoomForm form = ReadRoomForm(c.arg, c.named);
    EXPECT_EQ(form.room, c.room);
    // Tests the first character, so an empty text means that no problem is expected. It needs its
    // own exact comparison, because find() with an empty text succeeds at position 0 of whatever
    // the problem says.
    if (*c.problem) {
      EXPECT_NE(form.problem.find(c.problem), std::u16string::npos);
    } else {
      EXPECT_EQ(form.problem, u"");
    }
  }
}

}  // namespace
}  // namespace quelvo::cli
