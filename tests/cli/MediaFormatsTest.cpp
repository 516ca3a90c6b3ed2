// The recorder's readers and writer of FLV, MPEG-TS and HLS, on streams built byte by
// byte: whatever the pieces a stream arrives in, the same whole tags or packets come
// out, a cut part is held back, and every file written is whole by its own structure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/FlvTags.h"
#include "cli/HlsPlaylist.h"
#include "cli/TsPackets.h"
#include "tests/cli/MediaStructure.h"

namespace quelvo::cli {
namespace {

using testing::CheckFlvStructure;
using testing::CheckTsStructure;

// Writes the lowest bytes of v, highest first: Be(300, 3) gives 00 01 2C.
std::string Be(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// Flags 5 announce audio (4) and video (1). The header states its own length of 9, and a
// previous-tag size of 0 follows because no tag comes before it.
const std::string kFlvHead = std::string("FLV\x01\x05", 5) + Be(9, 4) + Be(0, 4);

// The low 24 bits of the time come first and the top 8 after them, then a stream id of 0. The
// trailing size counts the 11 header bytes and the data but not itself, so 8 bytes of data give
// 19.
std::string Tag(std::uint8_t type, std::uint32_t ms, const std::string& data) {
  return std::string(1, static_cast<char>(type)) + Be(static_cast<std::uint32_t>(data.size()), 3) + Be(ms & 0xFFFFFF, 3) +
         static_cast<char>(ms >> 24) + Be(0, 3) + data + Be(static_cast<std::uint32_t>(11 + data.size()), 4);
}

// AVC: key frame 0x17, inter frame 0x27; packet type 0 is the sequence header. AAC: 0xAF.
const std::string kAvcConfig("\x17\x00\x00\x00\x00\x01\x64", 7);
// The length is passed because the bytes include a zero, at which a plain literal would end.
const std::string kAacConfig("\xAF\x00\x12\x10", 4);
// Packet type 1 marks coded frames, and the three zero bytes are the composition time. The number
// makes each payload different, so a lost, repeated or swapped tag shows in a comparison.
std::string Key(int n) { return std::string("\x17\x01\x00\x00\x00", 5) + "key" + std::to_string(n); }
std::string Inter(int n) { return std::string("\x27\x01\x00\x00\x00", 5) + "inter" + std::to_string(n); }
std::string Audio(int n) { return std::string("\xAF\x01", 2) + "aac" + std::to_string(n); }

// A live stream joined at 5000 ms: metadata, the two configurations, then two seconds of
// frames (a key frame each second) and audio between them.
std::string SampleFlv(std::vector<std::string>* datas = nullptr) {
  std::string s = kFlvHead;
  auto add = [&](std::uint8_t type, std::uint32_t ms, const std::string& d) {
    s += Tag(type, ms, d);
    if (datas) datas->push_back(d);
  };
  add(kFlvScript, 0, "\x02\x00\x0AonMetaData");
  add(kFlvVideo, 0, kAvcConfig);
  add(kFlvAudio, 0, kAacConfig);
  // Key frames fall at i = 0 and 25, so at 5000 and 6000 ms, and the last audio tag is at 5000 +
  // 49 * 40 + 10 = 6970. With the three start tags that makes 103 tags.
  for (int i = 0; i < 50; ++i) {
    const std::uint32_t ms = 5000 + static_cast<std::uint32_t>(i) * 40;
    add(kFlvVideo, ms, i % 25 == 0 ? Key(i) : Inter(i));
    add(kFlvAudio, ms + 10, Audio(i));
  }
  return s;
}

// Feeds the stream in pieces of the given size, which must not be 0 or the loop would not end. The
// reader belongs to the caller, who can ask it afterwards what is still pending.
std::vector<std::string> ReadTags(std::string_view stream, std::size_t piece, FlvReader& reader) {
  std::vector<std::string> got;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    reader.Feed(stream.substr(at, piece), [&](const FlvTag& t) { got.emplace_back(t.data); });
  return got;
}

TEST(FlvReader, SameTagsWhateverThePiecesTheStreamArrivesIn) {
  std::vector<std::string> sent;
  const std::string stream = SampleFlv(&sent);
  // A piece of 1 splits every field, and 11 to 15 lie around the sizes of a tag header, the file
  // head and a header with its trailing size. The largest delivers the whole stream at once.
  for (std::size_t piece : {1u, 2u, 7u, 11u, 12u, 13u, 15u, 64u, 1000u, 100000u}) {
    SCOPED_TRACE(piece);
    FlvReader reader;
    EXPECT_EQ(ReadTags(stream, piece, reader), sent);
    EXPECT_TRUE(reader.HeaderSeen());
    EXPECT_EQ(reader.Flags(), 5);
    EXPECT_FALSE(reader.Broken());
    EXPECT_EQ(reader.Pending(), 0u);
  }
}

TEST(FlvReader, ACutInsideATagHoldsThatTagBackAndNothingElse) {
  std::vector<std::string> sent;
  const std::string stream = SampleFlv(&sent);
  // Every cut point within the last tag (its header, its data, its trailing size).
  const std::size_t lastTag = stream.size() - (11 + sent.back().size() + 4);
  // The last tag has 7 bytes of data and is 22 bytes long, so the cuts leave 1 to 21 bytes of it.
  // Even with its data complete, the tag must be held back until its trailing size has arrived
  // too.
  for (std::size_t cut = lastTag + 1; cut < stream.size(); ++cut) {
    FlvReader reader;
    std::vector<std::string> got = ReadTags(std::string_view(stream).substr(0, cut), 5, reader);
    ASSERT_EQ(got.size(), sent.size() - 1) << cut;
    EXPECT_EQ(reader.Pending(), cut - lastTag);
  }
}

TEST(FlvReader, MarksKeyFramesAndConfigurations) {
  FlvReader reader;
  std::vector<std::pair<bool, bool>> marks;
  reader.Feed(SampleFlv(), [&](const FlvTag& t) { marks.emplace_back(t.keyframe, t.configuration); });
  // An assertion that ends the test here, since the lines below index the first six marks.
  ASSERT_GE(marks.size(), 6u);
  EXPECT_EQ(marks[0], std::make_pair(false, false));  // metadata
  EXPECT_EQ(marks[1], std::make_pair(false, true));   // AVC sequence header: a key frame, yet no start
  EXPECT_EQ(marks[2], std::make_pair(false, true));   // AAC sequence header
  EXPECT_EQ(marks[3], std::make_pair(true, false));   // the first key frame
  EXPECT_EQ(marks[4], std::make_pair(false, false));  // audio
  EXPECT_EQ(marks[5], std::make_pair(false, false));  // an inter frame
}

TEST(FlvReader, ABrokenStreamStopsTheReading) {
  struct Case {
    const char* name;
    std::string stream;
  } cases[] = {
      {"not FLV", "<html>not a stream</html>............"},
      {"unknown tag type", kFlvHead + Tag(7, 0, "x")},
      {"header size", std::string("FLV\x01\x05", 5) + Be(5000, 4) + Be(0, 4)},
  };
  for (const Case& c : cases) {
    FlvReader reader;
    int tags = 0;
    reader.Feed(c.stream, [&](const FlvTag&) { ++tags; });
    // A sound stream after the bad one must give no tags either: once broken, a reader stays so.
    reader.Feed(SampleFlv(), [&](const FlvTag&) { ++tags; });
    EXPECT_TRUE(reader.Broken()) << c.name;
    EXPECT_EQ(tags, 0) << c.name;
  }
}

// A file written from a stream joined part-way: one header, whole tags, right sizes, and
// timestamps from 0 at its first media tag.
TEST(FlvWriter, FileFromAStreamJoinedPartWayIsWholeAndStartsAtZero) {
  FlvReader reader;
  FlvWriter writer(5);
  std::string file;
  writer.Begin(file);
  std::vector<std::uint32_t> times;
  reader.Feed(SampleFlv(), [&](const FlvTag& t) {
    writer.Append(t, file);
    times.push_back(t.timestampMs);
  });
  auto m = CheckFlvStructure(file);
  EXPECT_TRUE(m.whole) << m.problem;
  EXPECT_EQ(m.units, times.size());
  EXPECT_EQ(m.headers, 1);
  EXPECT_EQ(m.keyframes, 2);
  // The first media tag at 5000 becomes 0, so the last audio tag at 6970 ends the file at 1970 ms.
  EXPECT_EQ(writer.DurationMs(), 49u * 40 + 10);
  EXPECT_EQ(m.lastTimestampMs, writer.DurationMs());
  FlvReader again;
  std::vector<std::uint32_t> written;
  again.Feed(file, [&](const FlvTag& t) { written.push_back(t.timestampMs); });
  // The start tags are at 0 in the source already. They must not set the file's zero point, or the
  // first key frame would be written at 5000 instead of 0.
  EXPECT_EQ(written[0], 0u);
  EXPECT_EQ(written[3], 0u);  // the first key frame
  EXPECT_EQ(written[4], 10u);
}

TEST(FlvStartTags, AFileBegunAtALaterKeyFrameGetsTheMetadataAndConfigurationsFirst) {
  FlvReader reader;
  FlvStartTags start;
  std::string second;
  std::unique_ptr<FlvWriter> writer;
  reader.Feed(SampleFlv(), [&](const FlvTag& t) {
    // Remembering begins with the first tag, long before a file is opened, because the metadata
    // and configurations are sent just once, at the start of the stream.
    start.Remember(t);
    if (t.keyframe && t.timestampMs == 6000) {
      writer = std::make_unique<FlvWriter>(5);
      writer->Begin(second);
      // The kept tags go in ahead of the key frame, which the line after this block then appends,
      // as the writer now exists. Until then tags are remembered but not written.
      start.Replay([&](const FlvTag& kept) { writer->Append(kept, second); });
    }
    if (writer) writer->Append(t, second);
  });
  auto m = CheckFlvStructure(second);
  EXPECT_TRUE(m.whole) << m.problem;
  std::vector<std::string> datas;
  FlvReader again;
  again.Feed(second, [&](const FlvTag& t) { datas.emplace_back(t.data); });
  ASSERT_GE(datas.size(), 4u);
  EXPECT_EQ(datas[0], "\x02\x00\x0AonMetaData");
  EXPECT_EQ(datas[1], kAvcConfig);
  EXPECT_EQ(datas[2], kAacConfig);
  EXPECT_EQ(datas[3], Key(25));
  // The file begins at 6000 and its last audio tag is at 6970, which leaves 970 ms.
  EXPECT_EQ(writer->DurationMs(), 24u * 40 + 10);
}

// A stream's metadata states the length of what it came from; the file states its own.
TEST(FlvWriter, MetadataLengthIsZeroUntilTheFileGivesItsOwn) {
  // An AMF property: a two-byte name length, the name, the number marker 0 and a big-endian
  // double, here 6.0. The literal is split after \x08 because the d of duration is a hex digit and
  // would be read as part of the escape.
  const std::string amfDuration = std::string("\x00\x08" "duration" "\x00", 11) + std::string("\x40\x18\0\0\0\0\0\0", 8);
  // A string marker with the name onMetaData, then an array marker 8 with a count of 1; the bytes
  // 00 00 09 close the array.
  const std::string script = std::string("\x02\x00\x0AonMetaData\x08\x00\x00\x00\x01", 18) + amfDuration +
                             std::string("\x00\x00\x09", 3);
  // The video runs from 100 to 1600 ms, so the file's own length is 1.5 s, unlike the 6 s its
  // metadata claims.
  std::string stream = kFlvHead + Tag(kFlvScript, 0, script) + Tag(kFlvVideo, 0, kAvcConfig) + Tag(kFlvVideo, 100, Key(0)) +
                       Tag(kFlvVideo, 1600, Inter(1));
  FlvReader reader;
  FlvWriter writer(1);
  std::string file;
  writer.Begin(file);
  reader.Feed(stream, [&](const FlvTag& t) { writer.Append(t, file); });
  ASSERT_TRUE(writer.DurationOffset());
  const std::size_t at = static_cast<std::size_t>(*writer.DurationOffset());
  EXPECT_EQ(file.substr(at - 10, 10), std::string("\x08" "duration" "\x00", 10));  // the key, the number marker
  EXPECT_EQ(file.substr(at, 8), std::string(8, '\0'));  // the 6 s of the source is not the file's
  // Overwrites 8 bytes with 8, so no tag size changes and the file must still pass the structure
  // check below.
  file.replace(at, 8, writer.DurationNumber());
  EXPECT_EQ(file.substr(at, 8), std::string("\x3F\xF8\0\0\0\0\0\0", 8));  // 1.5 s
  EXPECT_TRUE(CheckFlvStructure(file).whole);
  FlvWriter bare(1);
  std::string other;
  // Script data without a duration property leaves no place to fill in later.
  bare.Append(FlvTag{kFlvScript, 0, "\x02\x00\x0AonMetaData"}, other);
  EXPECT_FALSE(bare.DurationOffset());
}

TEST(MediaStructure, FindsWhatIsNotWhole) {
  const std::string good = SampleFlv();
  EXPECT_TRUE(CheckFlvStructure(good).whole);
  EXPECT_FALSE(CheckFlvStructure(good.substr(0, good.size() - 3)).whole);
  // Both parts are whole on their own, but a second file header in the middle is not a tag.
  EXPECT_FALSE(CheckFlvStructure(good + kFlvHead + Tag(9, 0, Key(0))).whole);
  std::string wrongSize = good;
  // Flipping the lowest bit turns the last trailing size from 22 into 23, so it no longer matches
  // its tag.
  wrongSize[wrongSize.size() - 1] ^= 1;
  EXPECT_FALSE(CheckFlvStructure(wrongSize).whole);
  // Three packets of 188 bytes, filled with the sync byte so that each one starts with it. One
  // byte less leaves the last packet short.
  EXPECT_TRUE(CheckTsStructure(std::string(188 * 3, '\x47')).whole);
  EXPECT_FALSE(CheckTsStructure(std::string(188 * 3 - 1, '\x47')).whole);
}

// A packet: sync, PID, flags; with a PES start and a PTS when pts is given.
std::string Packet(std::uint16_t pid, bool randomAccess, std::optional<std::uint64_t> pts, char fill = 'p') {
  std::string p;
  p += kTsSync;
  // 0x40 marks the start of a payload unit. The 13-bit PID is split, its top 5 bits here and the
  // rest in the next byte.
  p += static_cast<char>((pts ? 0x40 : 0) | (pid >> 8 & 0x1F));
  p += static_cast<char>(pid & 0xFF);
  // 0x10 means payload alone, 0x30 an adaptation field before it. That field is then 1 byte long
  // and holds just the random access flag 0x40.
  p += static_cast<char>(randomAccess ? 0x30 : 0x10);
  if (randomAccess) p += std::string("\x01\x40", 2);
  if (pts) {
    const std::uint64_t t = *pts;
    // A PES start code with video stream id 0xE0 and an open length of 0; the flags 0x80 announce
    // a PTS and no DTS, in 5 more header bytes.
    p += std::string("\x00\x00\x01\xE0\x00\x00\x80\x80\x05", 9);
    // The 33 bits of the PTS are spread as 3, 15 and 15, each group followed by a marker bit of 1.
    // For 90000 the five bytes are 21 00 05 BF 21.
    p += static_cast<char>(0x21 | (t >> 29 & 0x0E));
    p += static_cast<char>(t >> 22 & 0xFF);
    p += static_cast<char>(0x01 | (t >> 14 & 0xFE));
    p += static_cast<char>(t >> 7 & 0xFF);
    p += static_cast<char>(0x01 | (t << 1 & 0xFE));
  }
  p.resize(kTsPacketBytes, fill);
  return p;
}

TEST(TsPacketReader, WholePacketsWhateverThePiecesAndStepsBackIntoSync) {
  std::string stream;
  // Steps of 3600 on the 90 kHz clock are 40 ms, one frame at 25 a second.
  for (int i = 0; i < 20; ++i) stream += Packet(256, i % 10 == 0, 90000 + i * 3600ull);
  for (std::size_t piece : {1u, 100u, 188u, 189u, 5000u}) {
    TsPacketReader reader;
    std::string out;
    int packets = 0;
    // Joined out of step: a stray tail of a packet before the first whole one.
    std::string joined = stream.substr(100, 88) + stream;
    for (std::size_t at = 0; at < joined.size(); at += piece)
      reader.Feed(std::string_view(joined).substr(at, piece), [&](std::string_view p) {
        out.append(p);
        ++packets;
      });
    EXPECT_EQ(packets, 20) << piece;
    EXPECT_EQ(out, stream) << piece;
    // The 88 stray bytes must have been dropped, not kept as the beginning of a packet.
    EXPECT_EQ(reader.Pending(), 0u);
  }
  TsPacketReader cut;
  int packets = 0;
  // 1000 bytes are five whole packets and 60 bytes of the sixth, which has to wait for the rest.
  cut.Feed(std::string_view(stream).substr(0, 188 * 5 + 60), [&](std::string_view) { ++packets; });
  EXPECT_EQ(packets, 5);
  EXPECT_EQ(cut.Pending(), 60u);
}

TEST(TsPackets, ReadsPidMarksAndPresentationTimes) {
  // The largest 33-bit value has all bits set, so a bit lost in any of the three PTS groups would
  // show.
  TsPacketInfo a = ReadTsPacket(Packet(0x100, true, 0x1FFFFFFFFull));
  EXPECT_EQ(a.pid, 0x100);
  EXPECT_TRUE(a.payloadStart);
  EXPECT_TRUE(a.randomAccess);
  ASSERT_TRUE(a.pts);
  EXPECT_EQ(*a.pts, 0x1FFFFFFFFull);
  TsPacketInfo b = ReadTsPacket(Packet(0x101, false, std::nullopt));
  EXPECT_EQ(b.pid, 0x101);
  EXPECT_FALSE(b.payloadStart);
  EXPECT_FALSE(b.pts);

  TsClock clock;
  // The times lie 90000 and 45000 ticks before the wrap and 45000 after it. That is 135000 ticks,
  // or 1500 ms; a plain subtraction of the first from the last would go below zero.
  for (std::uint64_t t : {(1ull << 33) - 90000, (1ull << 33) - 45000, 45000ull}) clock.See(ReadTsPacket(Packet(1, false, t)));
  EXPECT_EQ(clock.SpanMs(), 1500u);  // across the wrap of the 33-bit clock
}

TEST(HlsPlaylist, ReadsSegmentsWithTheirSequenceNumbers) {
  // The lines end in CR LF and a blank one comes last, so the addresses must come out without the
  // CR. The sequence counts up from 41 by segment; the discontinuity line between them does not
  // use up a number.
  HlsPlaylist p = ReadHlsPlaylist(
      "#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:2\r\n#EXT-X-MEDIA-SEQUENCE:41\r\n"
      "#EXTINF:2.000000,\r\nseg41.ts\r\n#EXT-X-DISCONTINUITY\r\n#EXTINF:1.5,\r\n/abs/seg42.ts?t=1\r\n\r\n");
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.targetSeconds, 2);
  EXPECT_EQ(p.firstSequence, 41u);
  EXPECT_FALSE(p.ended);
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_EQ(p.segments[0].sequence, 41u);
  EXPECT_EQ(p.segments[0].uri, "seg41.ts");
  EXPECT_DOUBLE_EQ(p.segments[1].seconds, 1.5);
  EXPECT_EQ(p.segments[1].sequence, 42u);
  EXPECT_EQ(p.segments[1].uri, "/abs/seg42.ts?t=1");

  EXPECT_TRUE(ReadHlsPlaylist("#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n").ended);
  EXPECT_FALSE(ReadHlsPlaylist("<html>").valid);
  // The highest bandwidth is in the middle, so picking the first or the last variant would fail.
  // The comma inside the quoted CODECS value must not be taken for the end of an attribute.
  HlsPlaylist master = ReadHlsPlaylist(
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\"\nlow.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2400000\nhigh.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1200000\nmid.m3u8\n");
  EXPECT_EQ(master.variant, "high.m3u8");
  EXPECT_TRUE(master.segments.empty());
}

TEST(HlsPlaylist, ResolvesReferencesAgainstThePlaylistAddress) {
  struct Case {
    const char* base;
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"http://h:81/live/a/index.m3u8?token=1", "seg1.ts", "http://h:81/live/a/seg1.ts"},
      {"http://h:81/live/a/index.m3u8", "/other/seg1.ts", "http://h:81/other/seg1.ts"},
      {"https://h/live/index.m3u8", "//cdn/x.ts", "https://cdn/x.ts"},
      {"http://h/live/index.m3u8", "http://cdn/x.ts?k=v", "http://cdn/x.ts?k=v"},
      {"http://h", "x.ts", "http://h/x.ts"},
      {"http://h/index.m3u8#f", "x.ts", "http://h/x.ts"},
  };
  // Covers a relative name, an absolute path, a reference that keeps just the scheme, and a full
  // address. The base's query and fragment must not reach the result, and a base with no path gets
  // a slash before the name.
  for (const Case& c : cases) EXPECT_EQ(ResolveReference(c.base, c.reference), c.resolved) << c.base << " " << c.reference;
}

}  // namespace
}  // namespace quelvo::cli
