#pragma once
// The recorder behind "quelvo-cli record": it watches one room and saves its stream.
//
// While the room is not live it is resolved again on the watcher's schedule (every
// interval, backing off while the service cannot be reached). Once live, the stream is
// downloaded into the folder as service-room-YYYYMMDD-HHMMSS.flv or .ts (local time; a
// name that exists gets -2, -3, ...; a file is never overwritten):
//   - HTTP-FLV: the body is written as it arrives, tag by tag; every file is a complete
//     FLV file of its own (header, metadata and codec configurations, then media from a
//     key frame, timestamps from 0).
//   - HLS (.m3u8): the playlist is read again every target duration; new segments are
//     fetched once each, in media-sequence order, and their whole packets appended to a
//     .ts file. A segment that fails is tried twice more, then skipped. A playlist that
//     does not advance for three target durations has ended.
//   - MPEG-TS over HTTP (.ts): whole packets as they arrive.
// When a download ends (cut, stalled, ended), the file is closed and the room resolved
// again at once. With a segment length, a new file begins at the first clean boundary
// after it (an FLV key frame, an HLS segment, a TS random-access point).
//
// No file ever ends in a cut tag or packet: the part of one that has not all arrived is
// held back and dropped when the stream stops there. The stop event ends the recording
// after the write in progress, with the file closed. Low free space in the folder, or a
// write that fails, ends it too, with the file closed (as far as the system lets it be).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/RoomAddress.h"
#include "app/RoomResult.h"

namespace quelvo::cli {

inline constexpr std::uint64_t kMinFreeBytes = 200ull << 20;  // 200 MB
inline constexpr std::uint64_t kRecordPollIntervalMs = 60000;
inline constexpr int kRecordStallMs = 20000;

enum class RecordEventKind {
  kLive,            // detail: the stream address
  kOffline,         // detail: the service's verdict (offline, unknown room, banned)
  kUnreachable,     // detail: the failed poll (no answer, an error status, no address in it)
  kFileStarted,     // file
  kFileClosed,      // file, bytes, durationMs
  kCut,             // detail: how the download ended
  kReResolve,       // the room is resolved again after a cut
  kSkippedSegment,  // detail: the segment's number and address, and why
  kStopped,         // the stop event ended the recording
  kFailed,          // detail: the message (low disk space, a failed write)
};

struct RecordEvent {
  RecordEventKind kind = RecordEventKind::kLive;
  std::string file;  // UTF-8
  std::uint64_t bytes = 0;
  std::uint64_t durationMs = 0;
  std::string detail;  // UTF-8
};

// "live", "offline", "unreachable", "file-started", "file-closed", "cut", "re-resolve",
// "skipped-segment", "stopped", "failed".
const char* RecordEventName(RecordEventKind kind);

struct RecorderSettings {
  app::RoomRef room;
  std::u16string folder = u".";  // where files go (it must exist)
  std::uint64_t segmentMs = 0;   // 0: one file per download
  // Resolves the room (the services' resolvers unless a test stands in).
  std::function<app::RoomResult()> resolve;
  std::uint64_t pollIntervalMs = kRecordPollIntervalMs;
  int stallMs = kRecordStallMs;  // a download that gets nothing this long has ended
  std::uint64_t minFreeBytes = kMinFreeBytes;
  // The free bytes where the files go; nullptr asks the folder's volume. Nothing: unknown
  // (the recording goes on).
  std::function<std::optional<std::uint64_t>()> freeBytes;
  HANDLE stop = nullptr;  // an event that ends the recording; nullptr: never
  std::function<void(const RecordEvent&)> log;
};

enum class RecordEnd {
  kStopped,  // by the stop event: exit status 0
  kFailed,   // low disk space or a failed write: exit status 1
};

struct RecordOutcome {
  RecordEnd end = RecordEnd::kStopped;
  std::string message;  // kFailed: why, in English, UTF-8
};

RecordOutcome Record(const RecorderSettings& settings);

// The file name's stem for a room at a local time: "douyu-288016-20270102-211500"
// (characters no file name may hold become "_").
std::u16string RecordingStem(const app::RoomRef& room, const SYSTEMTIME& localTime);

}  // namespace quelvo::cli
