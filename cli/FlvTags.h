#pragma once
// FLV as the recorder reads and writes it. Pure and portable (no platform calls), so it
// is tested natively under the sanitizers too.
//
// An FLV stream is a 9-byte header ("FLV", version 1, the audio/video flags, the header
// size), a 4-byte previous-tag size of 0, then tags: an 11-byte tag header (type, data
// size, timestamp with its extension byte, stream id 0), the data, and the 4-byte size of
// the tag just ended (11 + data size). Sizes and timestamps are big-endian.
//
//   FlvReader reader;
//   reader.Feed(piece, [&](const FlvTag& tag) { writer.Append(tag, out); });
//   if (reader.Broken()) ...not FLV, or a tag of no known type: stop reading...
// A tag is handed on only once all of it (and its trailing size) has arrived; the bytes of
// a tag still incomplete are held back, so a stream cut in the middle of a tag loses that
// tag and nothing else.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo::cli {

inline constexpr std::size_t kFlvHeaderBytes = 9;
inline constexpr std::size_t kFlvTagHeaderBytes = 11;
inline constexpr std::size_t kFlvTagSizeBytes = 4;

enum FlvTagType : std::uint8_t { kFlvAudio = 8, kFlvVideo = 9, kFlvScript = 18 };

struct FlvTag {
  std::uint8_t type = 0;           // kFlvAudio, kFlvVideo or kFlvScript
  std::uint32_t timestampMs = 0;   // with the extension byte
  std::string_view data;           // the tag's data (valid during the callback only)
  // A video key frame (frame type 1) that is not a codec configuration: a file may begin here.
  bool keyframe = false;
  // A codec configuration (AVC/HEVC sequence header, AAC sequence header): a file that
  // begins later needs it again before its media.
  bool configuration = false;
};

class FlvReader {
 public:
  using TagCallback = std::function<void(const FlvTag&)>;

  // Reads the bytes that follow the ones fed before; calls onTag once per complete tag, in order.
  void Feed(std::string_view bytes, const TagCallback& onTag);

  bool HeaderSeen() const { return headerSeen_; }
  // The audio/video flags of the header (bit 2 audio, bit 0 video).
  std::uint8_t Flags() const { return flags_; }
  // The stream is not FLV, or holds a tag of no known type: nothing more is read.
  bool Broken() const { return broken_; }
  // Bytes held back: the part of a tag (or of the header) that has not all arrived.
  std::size_t Pending() const { return pending_.size(); }

 private:
  // Reads what it can from the front of bytes; answers how many it used.
  std::size_t Take(std::string_view bytes, const TagCallback& onTag);
  // The length of the item (header or tag) that begins front, as far as front tells it:
  // the whole item's once its size is in front, else the least that tells the size.
  std::size_t NextItemBytes(std::string_view front) const;

  std::string pending_;
  std::size_t headerLeft_ = kFlvHeaderBytes + kFlvTagSizeBytes;  // header bytes still to skip
  bool headerSeen_ = false;
  bool broken_ = false;
  std::uint8_t flags_ = 0;
};

// Writes one FLV file from the tags of a stream: the header, then each tag with its
// timestamp made relative to the file's first media tag (configuration and script tags
// before it get 0) and a right previous-tag size after it.
class FlvWriter {
 public:
  explicit FlvWriter(std::uint8_t flags) : flags_(flags) {}

  // The header and the first previous-tag size.
  void Begin(std::string& out);
  void Append(const FlvTag& tag, std::string& out);
  // The file's length in time: the last timestamp written (relative), in milliseconds.
  std::uint32_t DurationMs() const { return lastMs_; }
  bool HasMedia() const { return based_; }

  // A stream's metadata tells the length of the stream it came from (a live one's is 0 or
  // wrong); it is written as 0, and its place in the file is kept, so the closed file can
  // be given its own length there: the byte offset of the 8-byte number, if there is one.
  std::optional<std::uint64_t> DurationOffset() const { return durationAt_; }
  // The 8 bytes (an AMF0 number, big-endian double) of the file's length in seconds.
  std::string DurationNumber() const;

 private:
  std::uint8_t flags_;
  std::uint64_t written_ = 0;  // bytes of the file so far
  std::optional<std::uint64_t> durationAt_;
  bool based_ = false;
  std::uint32_t baseMs_ = 0;
  std::uint32_t lastMs_ = 0;
};

// What a file that begins in the middle of a stream needs before its first key frame:
// the last script tag (metadata) and the last configuration of each track, kept as whole
// tags to write again.
class FlvStartTags {
 public:
  void Remember(const FlvTag& tag);
  // Calls write for each kept tag, script first.
  void Replay(const std::function<void(const FlvTag&)>& write) const;

 private:
  struct Kept {
    bool present = false;
    std::uint8_t type = 0;
    std::string data;
  };
  Kept script_, audio_, video_;
};

}  // namespace quelvo::cli
