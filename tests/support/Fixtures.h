#pragma once
// Fixture answers of the two services shared by the resolver and command-line tests.
#include <string>

namespace quelvo::testing {

// A UTF-8 literal as plain bytes (narrow literals of the tests are GBK).
inline std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

inline std::string HuyaPage(const std::string& name, const std::string& streamer, const std::string& stream) {
  return "<html><head><title>huya</title></head><body><script>\nvar TT_ROOM_DATA = {};\n"
         "var liveRoomName = '" + name + "';\nvar videoTitle = '" + streamer + "';\n"
         "var liveLineUrl = { hasvedio: '//" + stream + "', other: 1 };\n</script></body></html>";
}

inline std::string DouyuInfo(const std::string& code, const std::string& status, const std::string& name = "Room",
                             const std::string& nickname = "Host", const std::string& online = "12345") {
  return "{\"code\":" + code + ",\"msg\":\"ok\",\"data\":{\"room_id\":288016,\"room_name\":\"" + name +
         "\",\"nickname\":\"" + nickname + "\",\"online_num\":" + online + ",\"show_status\":" + status + "}}";
}

inline std::string DouyuPlayer(const std::string& liveUrl) {
  return "{\"error\":0,\"data\":{\"rate\":0,\"live_url\":\"" + liveUrl + "\"}}";
}

// A room player answer that lists the rates the room offers: multirates is the JSON of
// the array's elements, as the service writes them.
inline std::string DouyuPlayerWithRates(const std::string& liveUrl, int rate, const std::string& multirates) {
  return "{\"error\":0,\"data\":{\"rate\":" + std::to_string(rate) + ",\"live_url\":\"" + liveUrl +
         "\",\"multirates\":[" + multirates + "]}}";
}

inline const char kDouyuPlayerBodyTail[] = "&big_ct=cpn-androidmpro&did=5e2f8a61c4b3e7092f6d15ab8c40e7d3&mt=1&rate=0";

}  // namespace quelvo::testing
