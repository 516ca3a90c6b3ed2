/*
 * Cuts a transport stream into 188-byte packets, reads the few header fields the recorder needs,
 * and measures the time they span. TsPacketReader passes each whole packet to its callback,
 * ReadTsPacket turns one into a TsPacketInfo, and TsClock takes those infos in stream order. No
 * step keeps a view of the bytes after its call returns, except for the copy in pending_.
 */
#include "cli/TsPackets.h"

namespace quelvo::cli {

namespace {

unsigned Byte(std::string_view p, std::size_t i) { return static_cast<unsigned char>(p[i]); }

}  // namespace

void TsPacketReader::Feed(std::string_view bytes, const PacketCallback& onPacket) {
  if (!pending_.empty()) {
    // With 100 bytes pending and 300 fed, take is 88; that completes a packet and leaves 212 bytes
    // for the loop below.
    const std::size_t take = kTsPacketBytes - pending_.size() < bytes.size() ? kTsPacketBytes - pending_.size()
                                                                              : bytes.size();
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (pending_.size() < kTsPacketBytes) return;
    onPacket(pending_);
    pending_.clear();
  }
  while (!bytes.empty()) {
    if (bytes[0] != kTsSync) {
      std::size_t next = bytes.find(kTsSync);
      std::size_t skip = next == std::string_view::npos ? bytes.size() : next;
      skipped_ += skip;
      bytes.remove_prefix(skip);
      continue;
    }
    if (bytes.size() < kTsPacketBytes) {
      // Whatever is held back starts with the sync byte, so completing it needs no second search.
      pending_.assign(bytes);
      return;
    }
    onPacket(bytes.substr(0, kTsPacketBytes));
    bytes.remove_prefix(kTsPacketBytes);
  }
}

TsPacketInfo ReadTsPacket(std::string_view p) {
  TsPacketInfo info;
  if (p.size() < kTsPacketBytes || p[0] != kTsSync) return info;
  info.payloadStart = (Byte(p, 1) & 0x40) != 0;
  info.pid = static_cast<std::uint16_t>((Byte(p, 1) & 0x1F) << 8 | Byte(p, 2));
  const unsigned control = Byte(p, 3) >> 4 & 0x03;
  std::size_t at = 4;
  if (control & 0x02) {  // an adaptation field
    const unsigned length = Byte(p, 4);
    if (length > 0 && 5 < kTsPacketBytes) info.randomAccess = (Byte(p, 5) & 0x40) != 0;
    // A length of 7 puts the payload at byte 12; an oversized length is caught by the bounds check
    // below.
    at = 5 + length;
  }
  if (!(control & 0x01) || !info.payloadStart || at + 14 > kTsPacketBytes) return info;
  // A PES header: start code 00 00 01, stream id, length, flags, header length, PTS.
  if (Byte(p, at) != 0 || Byte(p, at + 1) != 0 || Byte(p, at + 2) != 1) return info;
  info.videoStart = (Byte(p, at + 3) & 0xF0) == 0xE0;
  if (!(Byte(p, at + 7) & 0x80)) return info;
  const std::size_t t = at + 9;
  // The 33 bits lie in five bytes as 3, 8, 7, 8 and 7, with marker bits shifted out: 21 00 05 BF
  // 21 gives 65536 + 24448 + 16 = 90000, one second.
  info.pts = static_cast<std::uint64_t>(Byte(p, t) >> 1 & 0x07) << 30 | static_cast<std::uint64_t>(Byte(p, t + 1)) << 22 |
             static_cast<std::uint64_t>(Byte(p, t + 2) >> 1) << 15 | static_cast<std::uint64_t>(Byte(p, t + 3)) << 7 |
             static_cast<std::uint64_t>(Byte(p, t + 4) >> 1);
  return info;
}

void TsClock::See(const TsPacketInfo& info) {
  if (!info.pts) return;
  constexpr std::uint64_t kWrap = 1ull << 33;
  // A time far below the one before is the clock wrapping round, not going back.
  if (seen_ && *info.pts + kWrap / 2 < previous_) ++wraps_;
  previous_ = *info.pts;
  const std::uint64_t t = *info.pts + wraps_ * kWrap;
  if (!seen_) {
    seen_ = true;
    first_ = last_ = t;
    return;
  }
  // Frames may arrive out of display order, so a later packet can still lower the start.
  if (t < first_) first_ = t;
  if (t > last_) last_ = t;
}

}  // namespace quelvo::cli
