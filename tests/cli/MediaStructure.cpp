/*
 * Both checks walk a file held in memory from its first byte to its last and return at the first
 * thing out of place, so a result names one problem and its byte. What was counted up to that
 * point stays in a failed result. Only a walk that lands exactly on the end sets the file whole.
 */
#include "tests/cli/MediaStructure.h"


namespace quelvo::testing {

namespace {

std::uint32_t Be(std::string_view s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  // Without the cast a byte from 0x80 up could be sign-extended and spoil the higher bits; 00 01
  // 2C gives 300. Nothing here checks the range, so callers do it first.
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

MediaStructure Broken(MediaStructure m, const std::string& why, std::size_t at) {
  m.whole = false;
  m.problem = why + " at byte " + std::to_string(at);
  return m;
}

}  // namespace

MediaStructure CheckFlvStructure(std::string_view f) {
  MediaStructure m;
  if (f.size() < 13 || f.substr(0, 4) != std::string_view("FLV\x01", 4)) return Broken(m, "no FLV header", 0);
  if (Be(f, 5, 4) != 9) return Broken(m, "header size not 9", 5);
  if (Be(f, 9, 4) != 0) return Broken(m, "first previous-tag size not 0", 9);
  m.headers = 1;
  bool videoSeen = false;
  std::size_t at = 13;
  while (at < f.size()) {
    if (f.substr(at, 3) == "FLV") {
      ++m.headers;
      return Broken(m, "a second FLV header", at);
    }
    if (f.size() - at < 11) return Broken(m, "a cut tag header", at);
    const unsigned type = static_cast<unsigned char>(f[at]);
    if (type != 8 && type != 9 && type != 18) return Broken(m, "tag type " + std::to_string(type), at);
    const std::uint32_t size = Be(f, at + 1, 3);
    if (Be(f, at + 8, 3) != 0) return Broken(m, "stream id not 0", at);
    if (f.size() - at < 11 + size + 4) return Broken(m, "a cut tag", at);
    // The stored size counts the 11-byte header too: 100 bytes of data must be followed by 111.
    if (Be(f, at + 11 + size, 4) != 11 + size) return Broken(m, "a wrong previous-tag size", at + 11 + size);
    const std::uint32_t ms = Be(f, at + 4, 3) | static_cast<std::uint32_t>(static_cast<unsigned char>(f[at + 7])) << 24;
    if (ms > m.lastTimestampMs) m.lastTimestampMs = ms;
    // Size above 1 keeps byte 12 inside the tag's own data.
    if (type == 9 && size > 1 && f[at + 12] != 0) {  // a video frame, not a configuration
      const bool key = (static_cast<unsigned char>(f[at + 11]) >> 4) == 1;
      if (key) ++m.keyframes;
      if (!videoSeen) m.startsAtKeyframe = key;
      videoSeen = true;
    }
    ++m.units;
    at += 11 + size + 4;
  }
  m.whole = true;
  return m;
}

MediaStructure CheckTsStructure(std::string_view f) {
  MediaStructure m;
  if (f.empty()) return Broken(m, "empty", 0);
  if (f.size() % 188 != 0) return Broken(m, "a cut packet", f.size() - f.size() % 188);
  for (std::size_t at = 0; at < f.size(); at += 188) {
    if (f[at] != 0x47) return Broken(m, "no sync byte", at);
    ++m.units;
  }
  m.whole = true;
  return m;
}

}  // namespace quelvo::testing
