#include "cli/Recorder.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "app/PollSchedule.h"
#include "cli/FlvTags.h"
#include "cli/HlsPlaylist.h"
#include "cli/TsPackets.h"
#include "net/HttpStream.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo::cli {

namespace {

constexpr std::size_t kMaxPlaylistBytes = 4u << 20;
constexpr std::size_t kMaxSegmentBytes = 256u << 20;
constexpr int kSegmentAttempts = 3;  // the first and two more
// Free space is asked before every file, and again after this many bytes written or
// this much time, whichever comes first.
constexpr std::uint64_t kFreeSpaceStepBytes = 8u << 20;
constexpr ULONGLONG kFreeSpaceStepMs = 1000;
constexpr double kDefaultTargetSeconds = 2;

std::string Utf8(std::u16string_view wide) { return WideToAnsi(wide, kCodePageUtf8); }
std::string Utf8FromGbk(TextView gbk) { return Utf8(AnsiToWide(gbk)); }

enum class StreamKind { kFlv, kHls, kTs };

// The kind of a stream from its address's path (an HLS playlist or a TS stream by their
// extensions; anything else is taken for HTTP-FLV, as the services serve it).
StreamKind KindOf(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  auto endsWith = [&](std::string_view ext) {
    if (path.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = path[path.size() - ext.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ext[i]) return false;
    }
    return true;
  };
  if (endsWith(".m3u8")) return StreamKind::kHls;
  if (endsWith(".ts")) return StreamKind::kTs;
  return StreamKind::kFlv;
}

// One recorded file: created new (never over another), written in order, closed once.
class RecordFile {
 public:
  // Creates stem.ext in folder, or stem-2.ext, stem-3.ext, ... when the name is taken.
  bool Create(const std::u16string& folder, const std::u16string& stem, const char16_t* ext) {
    for (int n = 1; n < 10000; ++n) {
      std::u16string name = stem + (n == 1 ? u"" : u"-" + AnsiToWide(std::to_string(n))) + ext;
      std::u16string path = folder.empty() ? name : folder + u"\\" + name;
      HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        handle_.reset(h);
        path_ = std::move(path);
        return true;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
  }
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD wrote = 0;
      if (!WriteFile(handle_.get(), bytes.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
      bytes.remove_prefix(wrote);
      bytes_ += wrote;
    }
    return true;
  }
  // Writes bytes over the file's own at offset (written before), then goes on at its end.
  bool WriteAt(std::uint64_t offset, std::string_view bytes) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD wrote = 0;
    const bool ok = SetFilePointerEx(handle_.get(), at, nullptr, FILE_BEGIN) &&
                    WriteFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
                    wrote == bytes.size();
    at.QuadPart = 0;
    return SetFilePointerEx(handle_.get(), at, nullptr, FILE_END) && ok;
  }
  // Closes the file; false when the system could not write all of it out.
  bool Close() {
    bool flushed = FlushFileBuffers(handle_.get()) != FALSE;
    handle_.reset();
    return flushed;
  }
  bool IsOpen() const { return static_cast<bool>(handle_); }
  const std::u16string& Path() const { return path_; }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  UniqueKernelHandle handle_;
  std::u16string path_;
  std::uint64_t bytes_ = 0;
};

// How one download went.
struct Download {
  bool media = false;          // something was written
  std::optional<std::string> failure;  // low disk space or a failed write: the recording ends
  bool stopped = false;
  std::string how;             // for the cut line
};

// What every download shares: the settings, the events, the files and the disk checks.
class Recording {
 public:
  explicit Recording(const RecorderSettings& s) : s_(s) {}

  void Log(RecordEventKind kind, std::string detail = {}) {
    if (!s_.log) return;
    RecordEvent e;
    e.kind = kind;
    e.detail = std::move(detail);
    s_.log(e);
  }
  bool Stopped() const { return s_.stop && WaitForSingleObject(s_.stop, 0) == WAIT_OBJECT_0; }
  // Waits up to ms; false when the stop event came first.
  bool Wait(std::uint64_t ms) const {
    DWORD wait = ms > 0x7FFFFFF0ull ? 0x7FFFFFF0u : static_cast<DWORD>(ms);
    if (!s_.stop) {
      Sleep(wait);
      return true;
    }
    return WaitForSingleObject(s_.stop, wait) != WAIT_OBJECT_0;
  }
  const RecorderSettings& Settings() const { return s_; }
  // A download with the recording's stall limit and stop event.
  HttpStreamResult Stream(const std::string& url, const HttpSink& sink) const {
    HttpStreamOptions o;
    o.stallMs = s_.stallMs;
    o.stop = s_.stop;
    return HttpStream(url, o, sink);
  }

  // Opens the next file; false (with the failure set) when there is no room for it.
  bool OpenFile(const char16_t* ext, Download& d) {
    if (!RoomLeft(d)) return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (!file_.Create(s_.folder, RecordingStem(s_.room, now), ext)) {
      d.failure = "cannot create a file in " + Utf8(s_.folder) + " (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    sinceCheck_ = 0;
    checkedAt_ = GetTickCount64();
    RecordEvent e;
    e.kind = RecordEventKind::kFileStarted;
    e.file = Utf8(file_.Path());
    if (s_.log) s_.log(e);
    return true;
  }
  bool FileOpen() const { return file_.IsOpen(); }
  // Writes to the open file; false (with the failure set) when the write fails or the
  // disk is getting full.
  bool Write(std::string_view bytes, Download& d) {
    if (bytes.empty()) return true;
    if (!file_.Write(bytes)) {
      d.failure = "writing " + Utf8(file_.Path()) + " failed (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    d.media = true;
    sinceCheck_ += bytes.size();
    const ULONGLONG now = GetTickCount64();
    if (sinceCheck_ >= kFreeSpaceStepBytes || now - checkedAt_ >= kFreeSpaceStepMs) {
      sinceCheck_ = 0;
      checkedAt_ = now;
      return RoomLeft(d);
    }
    return true;
  }
  // Puts bytes at offset of the open file (its own length in its metadata).
  void Patch(std::uint64_t offset, std::string_view bytes, Download& d) {
    if (file_.IsOpen() && !file_.WriteAt(offset, bytes) && !d.failure)
      d.failure = "writing " + Utf8(file_.Path()) + " failed (error " + std::to_string(GetLastError()) + ")";
  }
  void CloseFile(std::uint64_t durationMs, Download& d) {
    if (!file_.IsOpen()) return;
    RecordEvent e;
    e.kind = RecordEventKind::kFileClosed;
    e.file = Utf8(file_.Path());
    e.bytes = file_.Bytes();
    e.durationMs = durationMs;
    if (!file_.Close() && !d.failure) d.failure = "writing " + e.file + " out failed";
    file_ = RecordFile();
    if (s_.log) s_.log(e);
  }

 private:
  bool RoomLeft(Download& d) {
    std::optional<std::uint64_t> free = s_.freeBytes ? s_.freeBytes() : FolderFreeBytes();
    if (!free || *free >= s_.minFreeBytes) return true;
    d.failure = "free disk space in " + Utf8(s_.folder) + " is below " + std::to_string(s_.minFreeBytes >> 20) +
                " MB (" + std::to_string(*free >> 20) + " MB left)";
    return false;
  }
  std::optional<std::uint64_t> FolderFreeBytes() const {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t*>(s_.folder.c_str()), &available, nullptr, nullptr))
      return std::nullopt;
    return available.QuadPart;
  }

  const RecorderSettings& s_;
  RecordFile file_;
  std::uint64_t sinceCheck_ = 0;
  ULONGLONG checkedAt_ = 0;

 public:
  // HLS: the last segment taken, kept across re-resolves, so a playlist that goes on
  // with the same numbering after a cut is not recorded twice.
  std::optional<std::uint64_t> lastSegment;
};

std::string EndOf(const HttpStreamResult& r, std::string_view complete) {
  if (r.end == HttpStreamEnd::kComplete) return std::string(complete);
  return Utf8FromGbk(r.Describe());
}

// HTTP-FLV: tags written as they arrive, each file a complete FLV file of its own.
class FlvDownload {
 public:
  FlvDownload(Recording& rec, Download& d) : rec_(rec), d_(d) {}

  void Run(const std::string& url) {
    HttpStreamResult r = rec_.Stream(url, [this](std::string_view piece) { return Take(piece); });
    Flush();
    d_.stopped = r.end == HttpStreamEnd::kStopped;
    if (reader_.Broken()) {
      d_.how = "not an FLV stream";
    } else if (r.end == HttpStreamEnd::kRefused) {
      d_.how = "recording stopped";
    } else {
      d_.how = EndOf(r, "the stream ended");
    }
    if (reader_.Pending() > 0 && writer_) d_.how += " (" + std::to_string(reader_.Pending()) + " bytes of a cut tag dropped)";
    Close();
  }

 private:
  bool Take(std::string_view piece) {
    reader_.Feed(piece, [this](const FlvTag& tag) { OnTag(tag); });
    return Flush() && !reader_.Broken() && !d_.failure;
  }
  void OnTag(const FlvTag& tag) {
    if (d_.failure) return;
    start_.Remember(tag);
    const bool video = (reader_.Flags() & 0x01) != 0;
    const bool clean = video ? tag.keyframe : tag.type == kFlvAudio && !tag.configuration;
    const std::uint64_t segmentMs = rec_.Settings().segmentMs;
    if (writer_ && segmentMs && clean && writer_->DurationMs() >= segmentMs) {
      if (!Flush()) return;
      Close();
    }
    if (!writer_) {
      // A file begins at a clean point, with what a player needs before it.
      if (tag.type == kFlvScript || tag.configuration) return;  // kept, and written first
      if (video && !tag.keyframe) return;
      if (!rec_.OpenFile(u".flv", d_)) return;
      writer_ = std::make_unique<FlvWriter>(reader_.Flags() ? reader_.Flags() : 0x05);
      writer_->Begin(out_);
      start_.Replay([this](const FlvTag& kept) { writer_->Append(kept, out_); });
    }
    writer_->Append(tag, out_);
  }
  bool Flush() {
    if (out_.empty() || d_.failure) return !d_.failure;
    bool ok = rec_.Write(out_, d_);
    out_.clear();
    return ok;
  }
  void Close() {
    if (!writer_) return;
    if (writer_->DurationOffset() && rec_.FileOpen()) rec_.Patch(*writer_->DurationOffset(), writer_->DurationNumber(), d_);
    rec_.CloseFile(writer_->DurationMs(), d_);
    writer_.reset();
  }

  Recording& rec_;
  Download& d_;
  FlvReader reader_;
  FlvStartTags start_;
  std::unique_ptr<FlvWriter> writer_;
  std::string out_;
};

// MPEG-TS over HTTP: whole packets as they arrive, written up to the last video frame
// that is complete (the packets of the frame still arriving wait for the next one to
// begin), so a file that ends where the stream did holds no part of a frame.
class TsDownload {
 public:
  TsDownload(Recording& rec, Download& d) : rec_(rec), d_(d) {}

  void Run(const std::string& url) {
    HttpStreamResult r = rec_.Stream(url, [this](std::string_view piece) { return Take(piece); });
    Flush();
    d_.stopped = r.end == HttpStreamEnd::kStopped;
    d_.how = r.end == HttpStreamEnd::kRefused ? "recording stopped" : EndOf(r, "the stream ended");
    if (rec_.FileOpen() && (reader_.Pending() > 0 || out_.size() > 0))
      d_.how += " (" + std::to_string(reader_.Pending() + out_.size()) + " bytes of a cut frame dropped)";
    if (rec_.FileOpen()) rec_.CloseFile(clock_.SpanMs(), d_);
  }

 private:
  bool Take(std::string_view piece) {
    reader_.Feed(piece, [this](std::string_view packet) { OnPacket(packet); });
    return Flush() && !d_.failure;
  }
  void OnPacket(std::string_view packet) {
    if (d_.failure) return;
    TsPacketInfo info = ReadTsPacket(packet);
    if (info.pid == 0) pat_.assign(packet);
    // What came before a frame begins is whole (without video: before any PES begins).
    sawVideo_ = sawVideo_ || info.videoStart;
    if (info.videoStart || (!sawVideo_ && info.payloadStart)) complete_ = out_.size();
    const std::uint64_t segmentMs = rec_.Settings().segmentMs;
    if (rec_.FileOpen() && segmentMs && info.randomAccess && clock_.SpanMs() >= segmentMs) {
      if (!Flush()) return;
      rec_.CloseFile(clock_.SpanMs(), d_);
      clock_ = TsClock();
    }
    if (!rec_.FileOpen()) {
      if (!rec_.OpenFile(u".ts", d_)) return;
      // A file begun part-way gets the program table first, so a player finds its streams.
      if (!pat_.empty() && info.pid != 0) {
        out_.insert(complete_, pat_);
        complete_ += pat_.size();
      }
    }
    clock_.See(info);
    out_.append(packet);
  }
  // Writes what is complete; the frame still arriving stays.
  bool Flush() {
    if (complete_ == 0 || d_.failure) return !d_.failure;
    bool ok = rec_.Write(std::string_view(out_).substr(0, complete_), d_);
    out_.erase(0, complete_);
    complete_ = 0;
    return ok;
  }

  Recording& rec_;
  Download& d_;
  TsPacketReader reader_;
  TsClock clock_;
  std::string pat_;
  std::string out_;
  std::size_t complete_ = 0;  // out_'s bytes before the frame still arriving
  bool sawVideo_ = false;
};

// HLS: the playlist followed, its new segments appended to a .ts file.
class HlsDownload {
 public:
  HlsDownload(Recording& rec, Download& d) : rec_(rec), d_(d) {}

  void Run(std::string url) {
    std::optional<std::uint64_t>& last = rec_.lastSegment;
    bool firstReading = true;
    ULONGLONG advancedAt = GetTickCount64();
    int playlistFailures = 0;
    for (;;) {
      const ULONGLONG readAt = GetTickCount64();
      std::string text, how;
      if (!Fetch(url, kMaxPlaylistBytes, text, how)) {
        if (d_.stopped) break;
        if (++playlistFailures >= kSegmentAttempts) {
          d_.how = "the playlist cannot be read: " + how;
          break;
        }
        if (!rec_.Wait(1000)) break;
        continue;
      }
      playlistFailures = 0;
      HlsPlaylist p = ReadHlsPlaylist(text);
      if (!p.valid) {
        d_.how = "not an HLS playlist";
        break;
      }
      if (p.segments.empty() && !p.variant.empty()) {
        url = ResolveReference(url, p.variant);
        continue;
      }
      // A stream that begins again with lower numbers is a new stream.
      if (firstReading && last && !p.segments.empty() && p.segments.back().sequence < *last) last.reset();
      firstReading = false;
      const double target = p.targetSeconds > 0 ? p.targetSeconds : kDefaultTargetSeconds;
      bool advanced = false;
      for (const HlsSegment& segment : p.segments) {
        if (last && segment.sequence <= *last) continue;
        last = segment.sequence;
        advanced = true;
        Take(ResolveReference(url, segment.uri), segment);
        if (d_.failure || d_.stopped || rec_.Stopped()) break;
      }
      if (d_.failure || d_.stopped || rec_.Stopped()) break;
      const ULONGLONG now = GetTickCount64();
      if (advanced) advancedAt = now;
      if (p.ended) {
        d_.how = "the playlist ended";
        break;
      }
      const auto targetMs = static_cast<ULONGLONG>(target * 1000);
      if (now - advancedAt >= 3 * targetMs) {
        d_.how = "the playlist stopped advancing";
        break;
      }
      // The next reading one target duration after this one began.
      if (!rec_.Wait(readAt + targetMs > now ? readAt + targetMs - now : 0)) break;
    }
    if (rec_.Stopped()) d_.stopped = true;
    if (d_.stopped && d_.how.empty()) d_.how = "stopped";
    if (d_.failure && d_.how.empty()) d_.how = "recording stopped";
    if (rec_.FileOpen()) rec_.CloseFile(fileMs_, d_);
  }

 private:
  // One whole answer into text; false with how set when it failed (stopped: d_.stopped).
  bool Fetch(const std::string& url, std::size_t most, std::string& text, std::string& how) {
    HttpStreamResult r = rec_.Stream(url, [&](std::string_view piece) {
      if (text.size() + piece.size() > most) return false;
      text.append(piece);
      return true;
    });
    if (r) return true;
    d_.stopped = r.end == HttpStreamEnd::kStopped;
    how = r.end == HttpStreamEnd::kRefused ? "larger than " + std::to_string(most >> 20) + " MB" : EndOf(r, "");
    return false;
  }
  void Take(const std::string& url, const HlsSegment& segment) {
    std::string bytes, how;
    for (int attempt = 0; attempt < kSegmentAttempts; ++attempt) {
      bytes.clear();
      if (Fetch(url, kMaxSegmentBytes, bytes, how)) break;
      if (d_.stopped) return;
      if (attempt + 1 == kSegmentAttempts) {
        rec_.Log(RecordEventKind::kSkippedSegment,
                 "segment " + std::to_string(segment.sequence) + " " + url + ": " + how);
        return;
      }
    }
    // Only its whole packets: a segment that ends in part of one loses that part.
    out_.clear();
    TsPacketReader packets;
    packets.Feed(bytes, [this](std::string_view packet) { out_.append(packet); });
    if (out_.empty()) return;
    const std::uint64_t segmentMs = rec_.Settings().segmentMs;
    if (rec_.FileOpen() && segmentMs && fileMs_ >= segmentMs) {
      rec_.CloseFile(fileMs_, d_);
      fileMs_ = 0;
    }
    if (!rec_.FileOpen() && !rec_.OpenFile(u".ts", d_)) return;
    if (!rec_.Write(out_, d_)) return;
    fileMs_ += static_cast<std::uint64_t>(segment.seconds * 1000 + 0.5);
  }

  Recording& rec_;
  Download& d_;
  std::uint64_t fileMs_ = 0;
  std::string out_;
};

std::string DescribeFailure(const app::RoomFailure& f) { return Utf8FromGbk(app::Describe(f)); }

}  // namespace

const char* RecordEventName(RecordEventKind kind) {
  switch (kind) {
    case RecordEventKind::kLive: return "live";
    case RecordEventKind::kOffline: return "offline";
    case RecordEventKind::kUnreachable: return "unreachable";
    case RecordEventKind::kFileStarted: return "file-started";
    case RecordEventKind::kFileClosed: return "file-closed";
    case RecordEventKind::kCut: return "cut";
    case RecordEventKind::kReResolve: return "re-resolve";
    case RecordEventKind::kSkippedSegment: return "skipped-segment";
    case RecordEventKind::kStopped: return "stopped";
    case RecordEventKind::kFailed: return "failed";
  }
  return "";
}

std::u16string RecordingStem(const app::RoomRef& room, const SYSTEMTIME& t) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  std::u16string stem = AnsiToWide(app::ServiceName(room.service)) + u"-";
  for (char16_t c : AnsiToWide(room.room)) {
    const bool refused = c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
                         c == u'<' || c == u'>' || c == u'|';
    stem += refused ? u'_' : c;
  }
  return stem + AnsiToWide(stamp);
}

RecordOutcome Record(const RecorderSettings& s) {
  Recording rec(s);
  app::PollSchedule schedule(1, s.pollIntervalMs, GetTickCount64());
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const std::uint64_t due = schedule.NextDueMs();
    if (due > now && !rec.Wait(due - now)) break;
    if (rec.Stopped()) break;
    std::optional<std::size_t> taken = schedule.TakeDue(GetTickCount64());
    if (!taken) continue;
    app::RoomResult r = s.resolve();
    if (!r.found) {
      // The service's word that the room is not live is an answer; anything else (no
      // connection, an error status, an answer without an address) is a failed poll.
      const bool answered = r.failure.kind == app::FailureKind::kOffline ||
                            r.failure.kind == app::FailureKind::kUnknownRoom ||
                            r.failure.kind == app::FailureKind::kBanned;
      rec.Log(answered ? RecordEventKind::kOffline : RecordEventKind::kUnreachable, DescribeFailure(r.failure));
      schedule.Finished(*taken, !answered, GetTickCount64());
      continue;
    }
    const std::string url = app::StreamAddress(r);
    rec.Log(RecordEventKind::kLive, url);
    Download d;
    switch (KindOf(url)) {
      case StreamKind::kFlv: FlvDownload(rec, d).Run(url); break;
      case StreamKind::kHls: HlsDownload(rec, d).Run(url); break;
      case StreamKind::kTs: TsDownload(rec, d).Run(url); break;
    }
    if (d.failure) {
      rec.Log(RecordEventKind::kFailed, *d.failure);
      return {RecordEnd::kFailed, *d.failure};
    }
    if (d.stopped || rec.Stopped()) break;
    rec.Log(RecordEventKind::kCut, d.how);
    // A stream that gave something is resolved again at once; one that gave nothing is
    // a failed poll, so a dead address is not asked for in a tight loop.
    schedule.Finished(*taken, !d.media, GetTickCount64());
    if (d.media) schedule.DueAllNow(GetTickCount64());
    rec.Log(RecordEventKind::kReResolve);
  }
  rec.Log(RecordEventKind::kStopped);
  return {RecordEnd::kStopped, {}};
}

}  // namespace quelvo::cli
