/*
 * Makes short test clips by running ffmpeg as a Linux program under Wine, then plays them to a
 * client as a live room over loopback HTTP. The Make functions let ffmpeg write into a folder and
 * read the result back as tags, segments or raw bytes, which the room takes over when it is built.
 * A request enters through Route, which starts the simulated clock, applies outages, answers the
 * two room queries and hands other paths to Stream for the token check. FLV and TS replies carry a
 * closure that yields the next bytes as the clock advances. One mutex guards the records of
 * connections and segments that tests read back.
 */
#include "tests/cli/LiveRoom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"

namespace quelvo::testing {

namespace {

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Reads a big-endian number, so the bytes 00 01 2C give 300. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended into the higher bits. The caller has to make sure that at
// + bytes lies within s.
std::uint32_t Be(std::string_view s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// FLV keeps the low 24 bits of a timestamp first, big-endian, and the top 8 bits after them:
// 0x01020304 is stored as 02 03 04 01. Bits above 32 are dropped. The tag must hold at least its
// first 8 bytes.
void SetTimestamp(std::string& tag, std::uint64_t ms) {
  tag[4] = static_cast<char>(ms >> 16 & 0xFF);
  tag[5] = static_cast<char>(ms >> 8 & 0xFF);
  tag[6] = static_cast<char>(ms & 0xFF);
  tag[7] = static_cast<char>(ms >> 24 & 0xFF);
}

// There is no Content-Length, so the body runs until the connection closes; a live stream has no
// length to announce.
const char kStreamHead[] = "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nConnection: close\r\n\r\n";

std::string StreamHead(const char* type) {
  char head[160];
  std::snprintf(head, sizeof head, kStreamHead, type);
  return head;
}

// A one-second GOP test picture and tone, as the services' live streams look.
std::vector<std::string> SourceArguments(int seconds) {
  // At 25 frames a second, a GOP of 25 with the same minimum and no scene-cut frames puts key
  // frames at 0, 25, 50 and so on. HLS segments of about one second depend on this, since ffmpeg
  // cuts them at key frames. Callers append the output options, which must come after the inputs.
  return {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), "-c:v", "libx264", "-preset",
          "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-c:a", "aac",
          "-b:a", "64k"};
}

}  // namespace

std::wstring FreshFolder(const std::string& name) {
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  std::wstring base = std::wstring(current) + L"\\record-work";
  // The result is ignored because the call also fails when the folder is already there, which is
  // the usual case after the first run.
  CreateDirectoryW(base.c_str(), nullptr);
  std::wstring folder = base + L"\\" + Wide(name);
  CreateDirectoryW(folder.c_str(), nullptr);
  // Clears what an earlier run left behind. FilesIn lists no subfolders, so those would stay.
  for (const std::wstring& file : FilesIn(folder)) DeleteFileW((folder + L"\\" + file).c_str());
  return folder;
}

// Wine's Z: drive is the Linux root, so Z:\tmp\a.flv becomes /tmp/a.flv. Other drive letters are
// kept as they are, and characters are narrowed to one byte, so the path has to be ASCII and on Z:
// to be of use to a Linux program.
std::string UnixPath(const std::wstring& windowsPath) {
  std::wstring p = windowsPath;
  if (p.size() >= 2 && (p[0] == L'Z' || p[0] == L'z') && p[1] == L':') p = p.substr(2);
  std::string out;
  for (wchar_t c : p) out += c == L'\\' ? '/' : static_cast<char>(c);
  return out;
}

namespace {

// ran tells whether the status file appeared in time. A tool that could not be started or took too
// long leaves ran false and status -1, while one that ran and failed has ran true and its own exit
// status.
struct ToolRun {
  bool ran = false;
  int status = -1;
  std::string out, err;
};

// Runs a Linux program (ffmpeg, ffprobe) from the Windows test. Wine starts it, but gives
// no handle to wait on nor its exit status, so a shell runs it and writes its status to a
// file last, which is awaited.
ToolRun RunLinuxTool(const std::vector<std::string>& argv) {
  // Together with the process id, the counter gives each run its own file names, so parallel tests
  // cannot read each other's results.
  static std::atomic<int> serial{0};
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  std::wstring base = std::wstring(current) + L"\\record-work";
  CreateDirectoryW(base.c_str(), nullptr);
  base += L"\\tool-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
  const std::wstring out = base + L".out", err = base + L".err", status = base + L".status";
  // The word sh after the script becomes $0 and the three paths become $1 to $3; shift 3 then
  // leaves exactly the tool's own argv in "$@", with spaces inside an argument preserved. The
  // status goes to a .part file that is renamed at the end, so the polling below cannot find the
  // status file while it is still empty.
  std::vector<std::wstring> args = {L"-c",
                                    L"o=$1; e=$2; s=$3; shift 3; \"$@\" >\"$o\" 2>\"$e\"; echo $? >\"$s.part\"; "
                                    L"mv \"$s.part\" \"$s\"",
                                    L"sh", Wide(UnixPath(out)), Wide(UnixPath(err)), Wide(UnixPath(status))};
  for (const std::string& a : argv) args.push_back(Wide(a));
  ToolRun run;
  PROCESS_INFORMATION pi{};
  if (!StartChild(L"Z:\\bin\\sh", args, nullptr, nullptr, nullptr, pi)) return run;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  // Polls every 20 ms, up to 6000 times, so for about two minutes. The rename is the shell's last
  // step, so once the status file exists the output files are complete.
  for (int waited = 0; waited < 120000; waited += 20) {
    if (GetFileAttributesW(status.c_str()) != INVALID_FILE_ATTRIBUTES) {
      run.ran = true;
      run.status = std::atoi(ReadWholeFile(status).c_str());
      break;
    }
    Sleep(20);
  }
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  for (const std::wstring& f : {out, err, status}) DeleteFileW(f.c_str());
  return run;
}

}  // namespace

// The caller's arguments follow the common ones and end with the output file; -y lets ffmpeg
// overwrite it without asking. A tool that never reported back is printed with status -1.
bool Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolRun r = RunLinuxTool(argv);
  if (r.status != 0) std::fprintf(stderr, "ffmpeg failed (%d): %s\n", r.status, r.err.c_str());
  return r.ran && r.status == 0;
}

// Text on stderr counts as a failure even with exit status 0, because ffprobe can complain about
// damaged media and still exit normally. The output format leaves a bare number, such as 2.040000,
// for atof to read.
std::optional<double> ProbeSeconds(const std::wstring& file) {
  ToolRun r = RunLinuxTool({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                            "default=nw=1:nk=1", UnixPath(file)});
  if (!r.ran || r.status != 0 || !r.err.empty()) {
    std::fprintf(stderr, "ffprobe %s: %s\n", UnixPath(file).c_str(), r.err.c_str());
    return std::nullopt;
  }
  return std::atof(r.out.c_str());
}

// The order in which the file system lists names is not relied on, hence the sort. It compares
// characters, so a10 comes before a2. A folder that cannot be opened gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// Splits ffmpeg's file into start tags, which open a connection, and media tags, which are
// repeated. Returns false when ffmpeg fails, when a tag runs past the end of the file or when no
// key frame was found.
bool MakeFlvClip(const std::wstring& folder, int seconds, FlvClip& clip) {
  std::vector<std::string> args = SourceArguments(seconds);
  const std::wstring file = folder + L"\\clip.flv";
  args.insert(args.end(), {"-f", "flv", UnixPath(file)});
  if (!Ffmpeg(args)) return false;
  const std::string f = ReadWholeFile(file);
  if (f.size() < 13) return false;
  clip = FlvClip();
  clip.header = f.substr(0, 13);
  std::uint32_t last = 0;
  // A tag is an 11-byte header, its data and a 4-byte trailing size, so 100 bytes of data take up
  // 115. The first tag follows the 13 bytes of the file head.
  for (std::size_t at = 13; at + 11 <= f.size();) {
    const std::uint32_t size = Be(f, at + 1, 3);
    if (at + 11 + size + 4 > f.size()) return false;
    ClipTag tag;
    tag.bytes = f.substr(at, 11 + size + 4);
    tag.ms = Be(f, at + 4, 3) | static_cast<std::uint32_t>(static_cast<unsigned char>(f[at + 7])) << 24;
    const unsigned type = static_cast<unsigned char>(f[at]);
    const unsigned b0 = size > 0 ? static_cast<unsigned char>(f[at + 11]) : 0;
    // The default of 1 keeps a tag too short to hold a packet type from being taken for a codec
    // configuration, which is packet type 0.
    const unsigned b1 = size > 1 ? static_cast<unsigned char>(f[at + 12]) : 1;
    // Type 18 is script data, 9 is video and 8 is audio, where sound format 10 means AAC. An AVC
    // configuration is also marked as frame type 1, so the key frame test below has to exclude
    // start tags.
    tag.start = type == 18 || (type == 9 && b1 == 0) || (type == 8 && (b0 >> 4) == 10 && b1 == 0);
    tag.keyframe = type == 9 && (b0 >> 4) == 1 && !tag.start;
    // Moves on before the skip below; otherwise a skipped tag would be read again for ever.
    at += 11 + size + 4;
    // The clip's media begins at its first key frame, as each repetition does.
    if (!tag.start && clip.media.empty() && !tag.keyframe) continue;
    last = std::max(last, tag.ms);
    (tag.start ? clip.starts : clip.media).push_back(std::move(tag));
  }
  // Adds one frame at 25 frames a second, so that a repetition does not begin at the time of the
  // last tag before it. With the last tag at 1960 the period is 2000, and a tag at 0 is sent as
  // 2000 in the second round.
  clip.periodMs = last + 40;
  return !clip.media.empty();
}

// A list size of 0 makes ffmpeg keep all segments in the playlist. They are read in playlist
// order, so seconds and segments share an index, which the room later uses as the sequence number.
bool MakeHlsClip(const std::wstring& folder, int seconds, HlsClip& clip) {
  std::vector<std::string> args = SourceArguments(seconds);
  const std::string dir = UnixPath(folder);
  args.insert(args.end(), {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
                           dir + "/seg%03d.ts", dir + "/clip.m3u8"});
  if (!Ffmpeg(args)) return false;
  const std::string playlist = ReadWholeFile(folder + L"\\clip.m3u8");
  clip = HlsClip();
  // Skips the 8 characters of "#EXTINF:", lets atof read the duration up to the comma, and takes
  // the next line as the file name.
  for (std::size_t at = 0; (at = playlist.find("#EXTINF:", at)) != std::string::npos;) {
    at += 8;
    clip.seconds.push_back(std::atof(playlist.c_str() + at));
    std::size_t nl = playlist.find('\n', at);
    std::size_t end = playlist.find('\n', nl + 1);
    std::string name = playlist.substr(nl + 1, end - nl - 1);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    clip.segments.push_back(ReadWholeFile(folder + L"\\" + Wide(name)));
  }
  // The target duration is written as a whole number and must not be below a segment's length, so
  // a longest segment of 1.04 s gives 2.
  for (double s : clip.seconds) clip.targetSeconds = std::max(clip.targetSeconds, std::ceil(s));
  return !clip.segments.empty();
}

bool MakeTsClip(const std::wstring& folder, int seconds, std::string& ts) {
  std::vector<std::string> args = SourceArguments(seconds);
  const std::wstring file = folder + L"\\clip.ts";
  args.insert(args.end(), {"-f", "mpegts", UnixPath(file)});
  if (!Ffmpeg(args)) return false;
  ts = ReadWholeFile(file);
  return ts.size() >= 188 && ts.size() % 188 == 0;
}

LiveRoom::LiveRoom(LivePlan plan, FlvClip flv, HlsClip hls, std::string ts)
    : plan_(std::move(plan)), flv_(std::move(flv)), hls_(std::move(hls)), ts_(std::move(ts)) {
  // The counters get their size before the server exists, because from then on requests can arrive
  // and Segment indexes this vector.
  segmentRequests_.assign(hls_.segments.size(), 0);
  server_ = std::make_unique<LoopbackServer>([this](const std::string& request) { return Route(request); });
}

LiveRoom::~LiveRoom() { server_.reset(); }

std::string LiveRoom::DouyuRoot() const {
  std::string url = server_->Url("/");
  // Paths appended to the root begin with a slash of their own.
  url.pop_back();
  return url;
}

// Scales the real time since the first request: at speed 10, 250 real milliseconds are 2500
// simulated ones. A start of 0 means that the clock is not running yet.
std::uint64_t LiveRoom::SimulatedMs() const {
  const ULONGLONG started = startedAt_.load();
  if (started == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<double>(GetTickCount64() - started) * plan_.speed);
}

// Route uses this to refuse requests and Flv's closure uses it to cut a stream that is already
// open. A window from 1000 to 2000 includes 1000 but not 2000.
bool LiveRoom::Unreachable() const {
  const std::uint64_t now = SimulatedMs();
  for (const auto& [from, to] : plan_.outages) {
    if (now >= from && now < to) return true;
  }
  return false;
}

std::vector<ServedConnection> LiveRoom::Served() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return served_;
}

std::vector<std::pair<std::uint64_t, double>> LiveRoom::ServedSegments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return servedSegments_;
}

// Requests for a segment listed as missing are counted too, so tests can see how often it was
// retried. Numbers beyond the clip give 0.
int LiveRoom::SegmentRequests(std::uint64_t sequence) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sequence < segmentRequests_.size() ? segmentRequests_[sequence] : 0;
}

// Raising the token is what makes the previous address stop working, as Stream compares the number
// in the path with the latest one. HLS has it as a folder, so relative segment names resolve to
// paths that carry it as well.
std::string LiveRoom::NextStreamUrl() {
  const std::string token = std::to_string(++token_);
  switch (plan_.form) {
    case StreamForm::kFlv: return DouyuRoot() + "/live/" + token + ".flv?token=" + token;
    case StreamForm::kHls: return DouyuRoot() + "/hls/" + token + "/index.m3u8";
    case StreamForm::kTs: return DouyuRoot() + "/ts/" + token + ".ts";
  }
  return "";
}

Reply LiveRoom::Route(const std::string& request) {
  ULONGLONG notStarted = 0;
  // Sets the start only while it is still 0, so first requests that arrive together agree on one
  // start time.
  startedAt_.compare_exchange_strong(notStarted, GetTickCount64());
  ParsedRequest r;
  ParseRequest(request, r);
  const bool live = plan_.endMs == 0 || SimulatedMs() < plan_.endMs;
  // Comes before the room queries, so that an outage hides the whole room and a refused query is
  // not counted as a resolve.
  if (Unreachable()) return {HttpResponse("503 Service Unavailable", "", "down")};
  if (r.path.rfind("/Live/Room/info/", 0) == 0) {
    ++resolves_;
    return {JsonResponse(DouyuInfo("0", live ? "1" : "2"))};
  }
  if (r.path == "/api/nc/stream/roomPlayer") return {JsonResponse(DouyuPlayer(NextStreamUrl()))};
  if (!live) return {HttpResponse("404 Not Found", "", "offline")};
  return Stream(r.path);
}

Reply LiveRoom::Stream(const std::string& path) {
  // Only the address of the latest resolve works: each resolve changes it.
  const std::size_t digits = path.find_first_of("0123456789");
  if (digits == std::string::npos || std::atoi(path.c_str() + digits) != token_)
    return {HttpResponse("403 Forbidden", "", "expired")};
  if (path.rfind("/live/", 0) == 0) return Flv();
  if (path.rfind("/ts/", 0) == 0) return Ts();
  if (path.find("/index.m3u8") != std::string::npos) return Playlist();
  const std::size_t seg = path.find("/seg");
  if (seg != std::string::npos) return Segment(std::strtoull(path.c_str() + seg + 4, nullptr, 10));
  return {HttpResponse("404 Not Found", "", "no such path")};
}

// Returns an index, not a reference, because another connection may make the vector reallocate.
// Entries are not removed, so the index stays valid.
std::size_t LiveRoom::OpenConnection() {
  std::lock_guard<std::mutex> lock(mutex_);
  served_.push_back({});
  served_.back().openedAt = GetTickCount64();
  return served_.size() - 1;
}

Reply LiveRoom::Flv() {
  Reply reply;
  reply.bytes = StreamHead("video/x-flv");
  const std::size_t index = OpenConnection();
  if (plan_.neverStarts) {
    reply.stall = true;
    return reply;
  }
  reply.bytes += flv_.header;
  for (const ClipTag& t : flv_.starts) {
    std::string tag = t.bytes;
    SetTimestamp(tag, 0);
    reply.bytes += tag;
  }
  // A live server starts a viewer at the latest key frame (its cache of the current GOP).
  struct State {
    std::uint64_t next = 0;  // index into the endless repetition of the clip's media
    bool ended = false;
    std::uint64_t sent = 0;
  };
  // The position has to outlast this call, so it is held on the heap and shared with the closure.
  auto state = std::make_shared<State>();
  const std::uint64_t n = flv_.media.size();
  if (plan_.fullSpeed) {
    // As fast as the client takes it: one repetition of the clip sent again and again
    // (its timestamps repeat), so the server's share of the work stays small.
    auto block = std::make_shared<std::string>();
    for (const ClipTag& t : flv_.media) *block += t.bytes;
    reply.paceMs = 0;
    reply.more = [this, state, index, block]() -> std::string {
      if (state->sent >= plan_.fullSpeedBytes) return std::string();
      // The last piece is cut to the byte budget: a block of 1000 bytes and a budget of 2500 give
      // 1000, 1000 and 500, then an empty string.
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>(block->size(), plan_.fullSpeedBytes - state->sent));
      state->sent += take;
      std::lock_guard<std::mutex> lock(mutex_);
      served_[index].bytes = state->sent;
      served_[index].media = true;
      return block->substr(0, take);
    };
    return reply;
  }
  // g / n is the repetition and g % n the tag within it. With 3 tags and a period of 2000, tag 7
  // is the second tag of the third round, at 4000 plus its own time. The clip must have media, or
  // this divides by zero.
  auto timeOf = [this, n](std::uint64_t g) { return (g / n) * flv_.periodMs + flv_.media[g % n].ms; };
  {
    const std::uint64_t now = SimulatedMs();
    // Starts at the first tag of the current repetition and looks for the latest key frame already
    // due. With a period of 2000 and key frames at 0 and 1000, a viewer joining at 5300 starts at
    // 5000.
    std::uint64_t g = (now / flv_.periodMs) * n;
    std::uint64_t start = g;
    for (std::uint64_t i = g; i < g + n && timeOf(i) <= now; ++i) {
      if (flv_.media[i % n].keyframe) start = i;
    }
    state->next = start;
  }
  reply.paceMs = plan_.paceMs;
  // Waits until at least one tag is due and returns all that are. An empty string comes back only
  // once the stream has ended.
  reply.more = [this, state, index, n, timeOf]() -> std::string {
    std::string out;
    for (;;) {
      if (state->ended) break;
      const bool down = Unreachable();
      const std::uint64_t now = SimulatedMs();
      std::unique_lock<std::mutex> lock(mutex_);
      ServedConnection& c = served_[index];
      if (down) {
        c.cut = true;
        state->ended = true;
        break;
      }
      while (!state->ended) {
        const std::uint64_t ms = timeOf(state->next);
        if (ms > now) break;
        // The room's end is not a cut: with an end at 3000, a tag at 2960 still goes out whole and
        // one at 3000 is not sent.
        if (plan_.endMs && ms >= plan_.endMs) {
          state->ended = true;
          break;
        }
        std::string tag = flv_.media[state->next % n].bytes;
        SetTimestamp(tag, ms);
        // Needs a whole tag to have been sent first, as the span counts from firstMs. With a first
        // tag at 5000 and a limit of 2000, the first tag at 7000 or later is halved; lastMs keeps
        // the time of the last whole one.
        if (plan_.cutEveryMs && c.media && ms >= c.firstMs + plan_.cutEveryMs) {
          out.append(tag, 0, tag.size() / 2);  // cut in the middle of a tag
          c.cut = true;
          state->ended = true;
          break;
        }
        out += tag;
        if (!c.media) c.firstMs = ms;
        c.media = true;
        c.lastMs = ms;
        ++state->next;
      }
      c.bytes += out.size();
      state->sent += out.size();
      if (state->ended) c.closedAt = GetTickCount64();
      if (!out.empty() || state->ended) break;
      // Sleeping with the lock held would block the other connections and the tests' getters.
      lock.unlock();
      Sleep(2);
    }
    return out;
  };
  return reply;
}

Reply LiveRoom::Ts() {
  Reply reply;
  reply.bytes = StreamHead("video/mp2t");
  const std::size_t index = OpenConnection();
  // The clip's bytes at an even rate over its length, cut in the middle of a packet.
  auto offset = std::make_shared<std::size_t>(0);
  // Each TS connection plays the clip from its beginning, paced from the moment it opened.
  const std::uint64_t openedMs = SimulatedMs();
  const double bytesPerMs = static_cast<double>(ts_.size()) / (plan_.tsSeconds * 1000);
  reply.paceMs = plan_.paceMs;
  reply.more = [this, offset, index, openedMs, bytesPerMs]() -> std::string {
    for (;;) {
      // The extra 188 bytes make the first packet due at once. A clip of 188000 bytes over 2 s
      // runs at 94 bytes per millisecond, so after 250 ms 23688 bytes are due.
      const auto due = std::min<std::size_t>(
          ts_.size(), static_cast<std::size_t>(static_cast<double>(SimulatedMs() - openedMs) * bytesPerMs) + 188);
      std::unique_lock<std::mutex> lock(mutex_);
      ServedConnection& c = served_[index];
      if (*offset >= ts_.size() || c.cut) {
        c.closedAt = GetTickCount64();
        return std::string();
      }
      std::size_t upTo = due;
      if (plan_.cutTsAfterBytes && upTo >= plan_.cutTsAfterBytes) {
        // A limit of 1000 falls in the packet that starts at 940, so sending stops at 1040.
        // Setting cut makes the next pass end the stream.
        upTo = plan_.cutTsAfterBytes / 188 * 188 + 100;  // in the middle of a packet
        c.cut = true;
      }
      if (upTo > *offset) {
        std::string out = ts_.substr(*offset, upTo - *offset);
        *offset = upTo;
        c.media = true;
        c.bytes += out.size();
        return out;
      }
      lock.unlock();
      Sleep(2);
    }
  };
  return reply;
}

Reply LiveRoom::Playlist() {
  const std::uint64_t now = SimulatedMs();
  std::size_t available = 0;
  double total = 0;
  // A segment is listed once its whole duration has passed, as a live encoder could not offer it
  // earlier: with segments of 1 s, two are available at 2500 ms.
  while (available < hls_.segments.size() && (total + hls_.seconds[available]) * 1000 <= static_cast<double>(now)) {
    total += hls_.seconds[available];
    ++available;
  }
  if (plan_.stallAfterSegment && available > *plan_.stallAfterSegment + 1) available = *plan_.stallAfterSegment + 1;
  // Lists at most the four newest segments. With 6 available the list runs from seg2 to seg5 and
  // the media sequence is 2, the index of the first one listed.
  const std::size_t first = available > 4 ? available - 4 : 0;
  std::string body = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                     std::to_string(static_cast<int>(hls_.targetSeconds)) + "\n#EXT-X-MEDIA-SEQUENCE:" +
                     std::to_string(first) + "\n";
  for (std::size_t i = first; i < available; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "#EXTINF:%.3f,\nseg%zu.ts\n", hls_.seconds[i], i);
    body += line;
  }
  return {HttpResponse("200 OK", "Content-Type: application/vnd.apple.mpegurl\r\n", body)};
}

Reply LiveRoom::Segment(std::uint64_t sequence) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sequence >= hls_.segments.size()) return {HttpResponse("404 Not Found", "", "no such segment")};
  // Counted before the check for missing segments, so that a 404 answer counts as a request.
  ++segmentRequests_[sequence];
  if (plan_.missingSegments.count(sequence)) return {HttpResponse("404 Not Found", "", "gone")};
  // Recorded at the first request alone, so a segment fetched twice appears once in
  // ServedSegments.
  if (segmentRequests_[sequence] == 1) servedSegments_.emplace_back(sequence, hls_.seconds[sequence]);
  return {HttpResponse("200 OK", "Content-Type: video/mp2t\r\n", hls_.segments[sequence])};
}

}  // namespace quelvo::testing
