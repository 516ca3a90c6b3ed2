#pragma once
// Whether a recorded file is whole by its own structure, which a player's reader does not
// insist on: an FLV file is one header, then complete tags each followed by its right
// previous-tag size, up to the last byte; a TS file is whole 188-byte packets, each
// beginning with the sync byte. Written apart from the recorder's own readers, so it
// judges them. Portable.
#include <cstdint>
#include <string>
#include <string_view>

namespace quelvo::testing {

struct MediaStructure {
  bool whole = false;
  std::string problem;         // why not, with the byte offset
  std::uint64_t units = 0;     // tags or packets
  std::uint32_t lastTimestampMs = 0;  // FLV: the largest tag timestamp
  int keyframes = 0;           // FLV: video key frames
  int headers = 0;             // FLV: "FLV" signatures found at tag boundaries and the start
  bool startsAtKeyframe = false;  // FLV: the first video frame (after configurations) is a key frame
};

MediaStructure CheckFlvStructure(std::string_view file);
MediaStructure CheckTsStructure(std::string_view file);

}  // namespace quelvo::testing
