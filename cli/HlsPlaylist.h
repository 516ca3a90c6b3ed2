#pragma once
// HLS playlists as the recorder follows them: a media playlist's segments with their
// media-sequence numbers, or a master playlist's best variant. Pure and portable.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo::cli {

struct HlsSegment {
  std::uint64_t sequence = 0;  // the media-sequence number: segments are told apart by it
  double seconds = 0;          // its #EXTINF duration
  std::string uri;             // as written (relative to the playlist's address, or absolute)
};

struct HlsPlaylist {
  bool valid = false;               // it begins with #EXTM3U
  std::string variant;              // a master playlist: the variant of the highest bandwidth
  double targetSeconds = 0;         // #EXT-X-TARGETDURATION
  std::uint64_t firstSequence = 0;  // #EXT-X-MEDIA-SEQUENCE (0 when absent)
  bool ended = false;               // #EXT-X-ENDLIST: no segment will follow
  std::vector<HlsSegment> segments;
};

// Reads a playlist's text (LF or CR LF lines; unknown tags are passed over).
HlsPlaylist ReadHlsPlaylist(std::string_view text);

// The address a reference in a document at base names: absolute references as they are,
// "//host/..." with base's scheme, "/path" on base's host, others beside base's last "/"
// (base's query and fragment dropped).
std::string ResolveReference(std::string_view base, std::string_view reference);

}  // namespace quelvo::cli
