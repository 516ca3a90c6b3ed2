#pragma once
// A live room on the loopback address for the recorder's tests and benchmark: one server
// that stands in for Douyu (room information and room player, answering the room with a
// loopback stream address that changes at every resolve) and serves that stream, live,
// from media ffmpeg made at test time. Its clock can run faster than real time, and it
// can cut a stream in the middle of a tag or packet, be unreachable for a while, stall a
// playlist, answer a segment with 404, or send a stream that never starts.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quelvo::testing {

// ---- media of the tests, made by ffmpeg ----

// A fresh, empty folder for one test's files (under the build folder); its Windows path.
std::wstring FreshFolder(const std::string& name);
// The Linux path of a Windows path on Z: (ffmpeg and ffprobe run as Linux programs).
std::string UnixPath(const std::wstring& windowsPath);
// Runs ffmpeg with these arguments; true when it succeeded.
bool Ffmpeg(const std::vector<std::string>& args);
// ffprobe's duration of a file in seconds; nothing when ffprobe reports any error.
std::optional<double> ProbeSeconds(const std::wstring& file);
// The files of a folder (names only), sorted.
std::vector<std::wstring> FilesIn(const std::wstring& folder);

struct ClipTag {
  std::string bytes;  // the whole tag with its trailing size
  std::uint32_t ms = 0;
  bool keyframe = false;
  bool start = false;  // metadata or a codec configuration: sent at the start of every connection
};

// An FLV clip taken apart into tags, repeated for as long as the room is live: the k-th
// repetition's timestamps are shifted by k periods.
struct FlvClip {
  std::string header;  // the 9-byte header and the first previous-tag size
  std::vector<ClipTag> starts;
  std::vector<ClipTag> media;
  std::uint32_t periodMs = 0;
};

// Makes an FLV clip of that many seconds (H.264 with a key frame each second, AAC).
bool MakeFlvClip(const std::wstring& folder, int seconds, FlvClip& clip);

struct HlsClip {
  std::vector<std::string> segments;  // the bytes of each .ts segment
  std::vector<double> seconds;        // their durations
  double targetSeconds = 1;
};
// Makes HLS segments of about one second each, that many seconds in all.
bool MakeHlsClip(const std::wstring& folder, int seconds, HlsClip& clip);

// Makes an MPEG-TS stream of that many seconds.
bool MakeTsClip(const std::wstring& folder, int seconds, std::string& ts);

// ---- the room ----

enum class StreamForm { kFlv, kHls, kTs };

struct LivePlan {
  StreamForm form = StreamForm::kFlv;
  double speed = 1;             // simulated milliseconds per real millisecond
  std::uint64_t endMs = 0;      // the room goes offline then (simulated); 0: live for ever
  std::uint64_t cutEveryMs = 0;  // each FLV/TS connection is cut (mid-tag or mid-packet) after this much media
  // The room and its streams cannot be reached in these simulated windows [from, to).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> outages;
  bool neverStarts = false;          // the stream answers its head and then sends nothing
  std::set<std::uint64_t> missingSegments;  // HLS: these sequence numbers answer 404
  std::optional<std::uint64_t> stallAfterSegment;  // HLS: the playlist stops advancing after it
  double tsSeconds = 1;               // TS: the clip's length, to pace it
  std::uint64_t cutTsAfterBytes = 0;  // TS: the connection is cut in the packet at this byte
  int paceMs = 10;
  bool fullSpeed = false;  // FLV: send as fast as the client reads, no clock (benchmarks)
  std::uint64_t fullSpeedBytes = 0;  // with fullSpeed: stop after this many bytes
};

// What one stream connection was sent.
struct ServedConnection {
  std::uint64_t firstMs = 0, lastMs = 0;  // media time of its first and last complete tag
  bool media = false;
  ULONGLONG openedAt = 0, closedAt = 0;   // real time (GetTickCount64)
  std::uint64_t bytes = 0;
  bool cut = false;
};

class LiveRoom {
 public:
  LiveRoom(LivePlan plan, FlvClip flv = {}, HlsClip hls = {}, std::string ts = {});
  ~LiveRoom();
  LiveRoom(const LiveRoom&) = delete;
  LiveRoom& operator=(const LiveRoom&) = delete;

  // The Douyu root to resolve against ("http://127.0.0.1:PORT").
  std::string DouyuRoot() const;
  std::uint64_t SimulatedMs() const;  // 0 until the first request
  // A new stream address, as the room player answers it (the one before stops working).
  std::string NextStreamUrl();
  std::vector<ServedConnection> Served() const;
  // HLS: the segments answered whole, and how often each sequence number was asked for.
  std::vector<std::pair<std::uint64_t, double>> ServedSegments() const;
  int SegmentRequests(std::uint64_t sequence) const;
  int Resolves() const { return resolves_; }
  bool Unreachable() const;

 private:
  Reply Route(const std::string& request);
  std::size_t OpenConnection();  // a new entry of Served(); its index
  Reply Stream(const std::string& path);
  Reply Flv();
  Reply Ts();
  Reply Playlist();
  Reply Segment(std::uint64_t sequence);

  LivePlan plan_;
  FlvClip flv_;
  HlsClip hls_;
  std::string ts_;
  // The room's clock starts at the first request that reaches it, so a recorder that comes
  // late on a busy machine, or whose first attempts fail, still meets the room at its start.
  std::atomic<ULONGLONG> startedAt_{0};
  mutable std::mutex mutex_;
  std::vector<ServedConnection> served_;
  std::vector<std::pair<std::uint64_t, double>> servedSegments_;
  std::vector<int> segmentRequests_;
  std::atomic<int> resolves_{0};
  std::atomic<int> token_{0};
  std::unique_ptr<LoopbackServer> server_;  // last: it stops before the rest goes
};

}  // namespace quelvo::testing
