// The notification-area watcher's texts, from a watcher whose resolves are stood in for.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/TrayWatcher.h"

namespace quelvo::app {
namespace {

// Runs the watcher's first round: every room resolved once.
std::vector<RoomChange> FirstRound(RoomWatcher& w) {
  std::vector<RoomChange> changes;
  for (int i = 0; i < 500 && changes.size() < w.Rooms(); ++i) {
    RoomWatcher::Pumped p = w.Pump();
    changes.insert(changes.end(), p.changes.begin(), p.changes.end());
    Sleep(5);
  }
  return changes;
}

WatchSettings Rooms(int n, std::function<RoomResult(const RoomRef&, const ResolverSettings&)> resolve) {
  WatchSettings s;
  for (int i = 0; i < n; ++i) s.rooms.push_back(RoomRef{Service::kDouyu, std::to_string(i)});
  s.resolve = std::move(resolve);
  return s;
}

RoomResult Live(const RoomRef& room, const Text& streamer, const Text& name) {
  RoomResult r;
  r.service = room.service;
  r.room = room.room;
  r.streamer = streamer;
  r.name = name;
  r.address = "http://cdn.test/" + room.room + ".flv";
  r.found = true;
  return r;
}

TEST(TrayTexts, TheTipNamesTheLiveStreamersOrCountsThem) {
  RoomWatcher some(Rooms(3,
                         [](const RoomRef& room, const ResolverSettings&) {
                           if (room.room == "1") {
                             RoomResult off;
                             off.failure.kind = FailureKind::kOffline;
                             return off;
                           }
                           return Live(room, "主播" + room.room, "房间" + room.room);
                         }),
                   [] {});
  EXPECT_EQ(WatchTip(some), u"Quelvo: 没有房间在直播 (共 3 个)");
  std::vector<RoomChange> changes = FirstRound(some);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(WatchTip(some), u"直播中: 主播0, 主播2");
  for (const RoomChange& c : changes) {
    if (c.state != RoomState::kLive) continue;
    const Balloon b = LiveBalloon(some, c);
    EXPECT_EQ(b.title, u"主播" + std::u16string(1, static_cast<char16_t>(u'0' + c.room)) + u" 开播了");
    EXPECT_EQ(b.text, u"房间" + std::u16string(1, static_cast<char16_t>(u'0' + c.room)));
  }

  // Names that do not fit in 127 characters: the count instead.
  RoomWatcher many(Rooms(4, [](const RoomRef& room, const ResolverSettings&) {
                     return Live(room, Text(40, 'x'), "n");
                   }),
                   [] {});
  FirstRound(many);
  EXPECT_EQ(WatchTip(many), u"Quelvo: 4 个房间在直播 (共 4 个)");
}

TEST(TrayTexts, ALongStreamerIsCutToTheBalloonsTitle) {
  RoomWatcher w(Rooms(1, [](const RoomRef& room, const ResolverSettings&) {
                  return Live(room, Text(300, 's'), Text(400, 'n'));
                }),
                [] {});
  std::vector<RoomChange> changes = FirstRound(w);
  ASSERT_EQ(changes.size(), 1u);
  const Balloon b = LiveBalloon(w, changes[0]);
  EXPECT_LE(b.title.size(), 63u);
  EXPECT_EQ(b.title.substr(b.title.size() - 4), u" 开播了");
  EXPECT_LE(b.text.size(), 255u);
}

}  // namespace
}  // namespace quelvo::app
