#pragma once
// One resolve's outcome as fields, from which both the result text and the JSON form of
// the command-line front end are made.
#include <string>

#include "text/Text.h"

namespace quelvo::app {

enum class Service { kHuya, kDouyu };

struct RoomResult {
  Service service = Service::kHuya;
  Text room;        // the identifier as given (GBK)
  Text name;        // room name (GBK)
  Text streamer;    // streamer's name (GBK)
  Text popularity;  // Douyu only
  // The address line as the result text shows it: for Huya "https://" and the cut (so the
  // bare "https://" when the page had none), for Douyu the live_url read.
  Text address;
  bool found = false;  // a stream address was found
  Text error;          // a failure text ("获取失败:..."); empty when none
};

// The result text, lines separated by "\r\n", exactly as the main window shows it.
Text ResultText(const RoomResult& result);

// The stream address when one was found, else empty.
Text StreamAddress(const RoomResult& result);

// One JSON object in UTF-8: service, room, name, streamer, popularity (Douyu only), url
// (null when no address was found) and error (null when none).
std::string ResultJson(const RoomResult& result);

// A GBK text as a JSON string literal in UTF-8, quotes included.
std::string JsonQuoted(TextView gbk);

}  // namespace quelvo::app
