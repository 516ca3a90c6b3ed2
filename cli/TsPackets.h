#pragma once
// MPEG transport streams as the recorder cuts them: whole 188-byte packets, each starting
// with the sync byte 0x47. Pure and portable, tested natively too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo::cli {

inline constexpr std::size_t kTsPacketBytes = 188;
inline constexpr char kTsSync = 0x47;

// Whole packets out of a byte stream that may be cut anywhere: the bytes of a packet not
// yet complete are held back (and lost when the stream ends there), and bytes that do not
// begin a packet (a stream joined out of step) are skipped until the sync byte returns.
class TsPacketReader {
 public:
  using PacketCallback = std::function<void(std::string_view packet)>;

  void Feed(std::string_view bytes, const PacketCallback& onPacket);
  std::size_t Pending() const { return pending_.size(); }
  std::uint64_t SkippedBytes() const { return skipped_; }

 private:
  std::string pending_;
  std::uint64_t skipped_ = 0;
};

// What the recorder needs of one packet.
struct TsPacketInfo {
  std::uint16_t pid = 0;
  bool payloadStart = false;  // a PES packet or a table section begins in it
  bool randomAccess = false;  // the adaptation field marks a point a player may start at
  bool videoStart = false;    // a video PES packet (stream id 0xE0-0xEF) begins in it
  // The presentation time of a PES packet that begins here, in 90 kHz units.
  std::optional<std::uint64_t> pts;
};

// Reads one whole packet (kTsPacketBytes, sync byte first).
TsPacketInfo ReadTsPacket(std::string_view packet);

// The time a run of packets spans, from the presentation times of the PES packets that
// begin in it (the earliest to the latest, a wrap of the 33-bit clock allowed for).
class TsClock {
 public:
  void See(const TsPacketInfo& info);
  std::uint64_t SpanMs() const { return seen_ ? (last_ - first_) / 90 : 0; }
  bool Seen() const { return seen_; }

 private:
  bool seen_ = false;
  std::uint64_t first_ = 0, last_ = 0;  // unwrapped
  std::uint64_t wraps_ = 0, previous_ = 0;
};

}  // namespace quelvo::cli
