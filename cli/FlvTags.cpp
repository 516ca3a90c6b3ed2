#include "cli/FlvTags.h"

#include <cstring>

namespace quelvo::cli {

namespace {

std::uint32_t Be24(const char* p) {
  auto b = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  return b(0) << 16 | b(1) << 8 | b(2);
}

void PutBe24(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 16 & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void PutBe32(std::string& out, std::uint32_t v) {
  PutBe24(out, v >> 8);
  out += static_cast<char>(v & 0xFF);
}

bool KnownType(std::uint8_t type) { return type == kFlvAudio || type == kFlvVideo || type == kFlvScript; }

// The key-frame and configuration marks of a tag, from the first bytes of its data.
void Classify(FlvTag& tag) {
  if (tag.data.empty()) return;
  const auto b0 = static_cast<unsigned char>(tag.data[0]);
  const int b1 = tag.data.size() > 1 ? static_cast<unsigned char>(tag.data[1]) : -1;
  if (tag.type == kFlvVideo) {
    int frameType, packetType;
    if (b0 & 0x80) {  // the extended header: frame type and packet type in the first byte
      frameType = b0 >> 4 & 7;
      packetType = b0 & 0x0F;
    } else {
      frameType = b0 >> 4;
      const int codec = b0 & 0x0F;
      packetType = codec == 7 || codec == 12 ? b1 : 1;  // AVC, HEVC: 0 is the sequence header
    }
    tag.configuration = packetType == 0;
    tag.keyframe = frameType == 1 && !tag.configuration;
  } else if (tag.type == kFlvAudio) {
    tag.configuration = (b0 >> 4) == 10 && b1 == 0;  // the AAC sequence header
  }
}

}  // namespace

void FlvReader::Feed(std::string_view bytes, const TagCallback& onTag) {
  // An item begun in an earlier piece is completed with just the bytes it lacks; the
  // rest of the piece is read in place, without a copy.
  while (!pending_.empty() && !bytes.empty() && !broken_) {
    const std::size_t need = NextItemBytes(pending_);
    const std::size_t take = need - pending_.size() < bytes.size() ? need - pending_.size() : bytes.size();
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (pending_.size() < need) continue;  // now the item's size may be known: ask again
    if (need == NextItemBytes(pending_)) {
      Take(pending_, onTag);
      pending_.clear();
    }
  }
  while (!bytes.empty() && !broken_) {
    std::size_t used = Take(bytes, onTag);
    if (used == 0) {
      if (!broken_) pending_.assign(bytes);
      return;
    }
    bytes.remove_prefix(used);
  }
}

std::size_t FlvReader::NextItemBytes(std::string_view front) const {
  if (headerLeft_ > 0) {
    if (front.size() < kFlvHeaderBytes) return kFlvHeaderBytes + kFlvTagSizeBytes;
    const auto size = static_cast<std::uint32_t>(Be24(front.data() + 5) << 8 | static_cast<unsigned char>(front[8]));
    return (size < kFlvHeaderBytes || size > 1024 ? kFlvHeaderBytes : size) + kFlvTagSizeBytes;
  }
  if (front.size() < kFlvTagHeaderBytes) return kFlvTagHeaderBytes;
  return kFlvTagHeaderBytes + Be24(front.data() + 1) + kFlvTagSizeBytes;
}

std::size_t FlvReader::Take(std::string_view bytes, const TagCallback& onTag) {
  std::size_t at = 0;
  if (headerLeft_ > 0) {
    if (bytes.size() < kFlvHeaderBytes + kFlvTagSizeBytes) return 0;
    if (bytes.substr(0, 3) != "FLV") {
      broken_ = true;
      return 0;
    }
    flags_ = static_cast<std::uint8_t>(bytes[4]) & 0x05;
    // The header's own size says where the first previous-tag size is.
    const auto size = static_cast<std::uint32_t>(Be24(bytes.data() + 5) << 8 | static_cast<unsigned char>(bytes[8]));
    if (size < kFlvHeaderBytes || size > 1024) {
      broken_ = true;
      return 0;
    }
    if (bytes.size() < size + kFlvTagSizeBytes) return 0;
    at = size + kFlvTagSizeBytes;
    headerLeft_ = 0;
    headerSeen_ = true;
  }
  for (;;) {
    std::string_view rest = bytes.substr(at);
    if (rest.size() < kFlvTagHeaderBytes) return at;
    FlvTag tag;
    tag.type = static_cast<std::uint8_t>(rest[0]) & 0x1F;
    if (!KnownType(tag.type) || (static_cast<std::uint8_t>(rest[0]) & 0x20)) {  // unknown, or encrypted
      broken_ = true;
      return at;
    }
    const std::uint32_t size = Be24(rest.data() + 1);
    const std::size_t whole = kFlvTagHeaderBytes + size + kFlvTagSizeBytes;
    if (rest.size() < whole) return at;
    tag.timestampMs = Be24(rest.data() + 4) | static_cast<std::uint32_t>(static_cast<unsigned char>(rest[7])) << 24;
    tag.data = rest.substr(kFlvTagHeaderBytes, size);
    Classify(tag);
    onTag(tag);
    at += whole;
  }
}

void FlvWriter::Begin(std::string& out) {
  out.append("FLV\x01", 4);
  out += static_cast<char>(flags_);
  PutBe32(out, kFlvHeaderBytes);
  PutBe32(out, 0);
  written_ += kFlvHeaderBytes + kFlvTagSizeBytes;
}

std::string FlvWriter::DurationNumber() const {
  const double seconds = static_cast<double>(lastMs_) / 1000;
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof seconds);
  std::memcpy(&bits, &seconds, sizeof bits);
  std::string out;
  PutBe32(out, static_cast<std::uint32_t>(bits >> 32));
  PutBe32(out, static_cast<std::uint32_t>(bits));
  return out;
}

void FlvWriter::Append(const FlvTag& tag, std::string& out) {
  // The file's clock starts at its first media tag; what precedes it (metadata, codec
  // configuration) and any stray earlier timestamp is written at 0.
  if (!based_ && tag.type != kFlvScript && !tag.configuration) {
    based_ = true;
    baseMs_ = tag.timestampMs;
  }
  std::uint32_t ms = based_ && tag.timestampMs > baseMs_ ? tag.timestampMs - baseMs_ : 0;
  if (ms > lastMs_) lastMs_ = ms;
  const auto size = static_cast<std::uint32_t>(tag.data.size());
  const std::size_t dataAt = out.size() + kFlvTagHeaderBytes;
  out += static_cast<char>(tag.type);
  PutBe24(out, size);
  PutBe24(out, ms & 0xFFFFFF);
  out += static_cast<char>(ms >> 24 & 0xFF);
  PutBe24(out, 0);
  out.append(tag.data);
  PutBe32(out, static_cast<std::uint32_t>(kFlvTagHeaderBytes) + size);
  if (tag.type == kFlvScript && !durationAt_) {
    // The "duration" key (a 2-byte length 8, the name) and a number marker, then the number.
    static constexpr std::string_view kKey("\x00\x08" "duration" "\x00", 11);
    const std::size_t key = tag.data.find(kKey);
    if (key != std::string_view::npos && key + kKey.size() + 8 <= tag.data.size()) {
      const std::size_t number = dataAt + key + kKey.size();
      std::memset(out.data() + number, 0, 8);
      durationAt_ = written_ + kFlvTagHeaderBytes + key + kKey.size();
    }
  }
  written_ += kFlvTagHeaderBytes + size + kFlvTagSizeBytes;
}

void FlvStartTags::Remember(const FlvTag& tag) {
  Kept* slot = tag.type == kFlvScript        ? &script_
               : !tag.configuration          ? nullptr
               : tag.type == kFlvAudio       ? &audio_
                                             : &video_;
  if (!slot) return;
  slot->present = true;
  slot->type = tag.type;
  slot->data.assign(tag.data);
}

void FlvStartTags::Replay(const std::function<void(const FlvTag&)>& write) const {
  for (const Kept* k : {&script_, &video_, &audio_}) {
    if (!k->present) continue;
    FlvTag tag;
    tag.type = k->type;
    tag.data = k->data;
    tag.configuration = k->type != kFlvScript;
    write(tag);
  }
}

}  // namespace quelvo::cli
