// The recorder against a bare WinHTTP read loop writing the same file, in one run: a
// 200 MB FLV stream served at full speed on loopback, the same server for both. Figures:
// throughput, CPU time of the process (the server's share is the same both ways) and
// resident memory after 20 MB and after 200 MB.
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/Recorder.h"
#include "net/HttpStream.h"
#include "runtime/WinHandles.h"
#include "tests/cli/LiveRoom.h"

namespace {

using quelvo::testing::FlvClip;
using quelvo::testing::LivePlan;
using quelvo::testing::LiveRoom;

constexpr std::uint64_t kStreamBytes = 200ull << 20;
constexpr std::uint64_t kEarlyBytes = 20ull << 20;

// The low bytes of v, highest first, as FLV stores its numbers: Be(400, 3) gives 00 01 90.
std::string Be(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// One FLV tag and the size field after it. The timestamp is split: its low 24 bits come first,
// then its top 8 bits in a byte of their own. The closing size counts the 11 header bytes and the
// data but not itself, so 4 bytes of data give a size of 15 and 19 bytes in all.
std::string Tag(std::uint8_t type, std::uint32_t ms, const std::string& data) {
  return std::string(1, static_cast<char>(type)) + Be(static_cast<std::uint32_t>(data.size()), 3) + Be(ms & 0xFFFFFF, 3) +
         static_cast<char>(ms >> 24) + Be(0, 3) + data + Be(static_cast<std::uint32_t>(11 + data.size()), 4);
}

// Ten seconds of a 4 Mbit/s stream: 25 frames a second (a key frame each second), AAC.
FlvClip SyntheticClip() {
  FlvClip clip;
  clip.header = std::string("FLV\x01\x05", 5) + Be(9, 4) + Be(0, 4);
  // The lengths are passed because the literals hold zero bytes, at which a plain C string would
  // end.
  clip.starts.push_back({Tag(18, 0, std::string("\x02\x00\x0AonMetaData", 13)), 0, false, true});
  clip.starts.push_back({Tag(9, 0, std::string("\x17\x00\x00\x00\x00\x01\x64\x00\x1F", 9)), 0, false, true});
  clip.starts.push_back({Tag(8, 0, std::string("\xAF\x00\x12\x10", 4)), 0, false, true});
  for (int i = 0; i < 250; ++i) {
    const auto ms = static_cast<std::uint32_t>(i * 40);
    const bool key = i % 25 == 0;
    // Ten key frames of 60000 bytes and 240 others of 18000 make 4.92 MB; with 250 audio pieces of
    // 400 bytes that is about 5.02 MB in ten seconds, or 4 Mbit/s.
    std::string video = std::string(key ? "\x17\x01\x00\x00\x00" : "\x27\x01\x00\x00\x00", 5) +
                        std::string(key ? 60000 : 18000, static_cast<char>('a' + i % 26));
    clip.media.push_back({Tag(9, ms, video), ms, key, false});
    // Audio sits halfway between two frames, so the timestamps rise evenly: 0, 20, 40, 60.
    clip.media.push_back({Tag(8, ms + 20, std::string("\xAF\x01", 2) + std::string(400, 'z')), ms + 20, false, false});
  }
  // The last tag stands at 9980 ms, so a repeat starting at 10000 keeps the 20 ms step.
  clip.periodMs = 10000;
  return clip;
}

// Seconds from an arbitrary starting point; only the difference of two readings means anything.
double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Kernel and user time of all the process's threads. FILETIME counts units of 100 ns, so
// 25,000,000 of them are 2.5 seconds.
double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto s = [](const FILETIME& t) {
    return static_cast<double>(static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
  };
  return s(kernel) + s(user);
}

// The present working set, not its peak, so a later reading can be lower than an earlier one.
std::size_t WorkingSet() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return c.WorkingSetSize;
}

// The transfer fills in bytes; Measure sets the other fields.
struct Figures {
  double seconds = 0, cpu = 0;
  std::uint64_t bytes = 0;
  std::size_t earlyMemory = 0, lateMemory = 0;
};

// Samples resident memory as the server's count of bytes sent passes 20 MB and at the end.
class MemoryWatch {
 public:
  // The thread starts in the constructor's body, when the flags it reads are already initialised.
  // The room must outlive this object, which holds only a reference to it.
  explicit MemoryWatch(const LiveRoom& room) : room_(room) {
    thread_ = std::thread([this] {
      while (!done_) {
        std::vector<quelvo::testing::ServedConnection> served = room_.Served();
        // Zero means no sample yet, so the first reading past the mark is kept. With a look every
        // 5 ms it can come a little late: at 1000 MB/s, up to about 5 MB.
        if (!early_ && !served.empty() && served.back().bytes >= kEarlyBytes) early_ = WorkingSet();
        Sleep(5);
      }
    });
  }
  // Must be called before the object goes, since destroying a thread that was not joined ends the
  // program. Answers 0 when the mark was never seen.
  std::size_t Finish() {
    done_ = true;
    thread_.join();
    return early_;
  }

 private:
  const LiveRoom& room_;
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> early_{0};
  std::thread thread_;
};

LivePlan FullSpeed() {
  LivePlan plan;
  plan.fullSpeed = true;
  plan.fullSpeedBytes = kStreamBytes;
  return plan;
}

std::wstring Folder() {
  std::wstring folder = quelvo::testing::FreshFolder("bench");
  return folder;
}

// One run against a fresh full-speed room: transfer(room, url, folder, figures) moves the
// stream into a file and answers when it ended (Now()); the rest is measured around it.
template <class Transfer>
Figures Measure(const FlvClip& clip, Transfer transfer) {
  const std::wstring folder = Folder();
  LiveRoom room(FullSpeed(), clip);
  const std::string url = room.NextStreamUrl();
  Figures f;
  MemoryWatch watch(room);
  const double cpu0 = CpuSeconds();
  const double start = Now();
  const double ended = transfer(room, url, folder, f);
  // The transfer names its own end, so work it does after that moment counts in the CPU time but
  // not in the seconds.
  f.seconds = ended - start;
  f.cpu = CpuSeconds() - cpu0;
  f.lateMemory = WorkingSet();
  f.earlyMemory = watch.Finish();
  return f;
}

// Runs the recorder on a made-up resolver: the first call gives the served URL, later ones say the
// room is offline. The offline event then sets the stop event, which lets the recorder return. The
// time answered is that of the file's closing, not of the return.
double Record(const LiveRoom&, const std::string& url, const std::wstring& folder, Figures& f) {
  quelvo::cli::RecorderSettings s;
  s.room = {quelvo::app::Service::kDouyu, "288016"};
  s.folder = std::u16string(folder.begin(), folder.end());
  // Manual reset: once set, the event stays set for every later wait on it.
  quelvo::UniqueKernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  s.stop = stop.get();
  int resolves = 0;
  s.resolve = [&] {
    quelvo::app::RoomResult r;
    r.service = quelvo::app::Service::kDouyu;
    if (resolves++ > 0) {  // one stream, then the room is over
      r.failure = {quelvo::app::FailureKind::kOffline, 0, "offline"};
      return r;
    }
    r.found = true;
    r.address = url;
    return r;
  };
  double endedAt = 0;
  s.log = [&](const quelvo::cli::RecordEvent& e) {
    if (e.kind == quelvo::cli::RecordEventKind::kFileClosed) {
      endedAt = Now();
      f.bytes = e.bytes;
    }
    if (e.kind == quelvo::cli::RecordEventKind::kOffline) SetEvent(stop.get());
  };
  quelvo::cli::Record(s);
  return endedAt;
}

double Bare(const LiveRoom& room, const std::string& url, const std::wstring& folder, Figures& f) {
  const std::string root = room.DouyuRoot();
  // The URL starts with the server's root, so what follows the root is the request path. The port
  // is read after the root's last colon, as the scheme has a colon too: a root ending in ":5000"
  // gives 5000.
  const std::wstring path(url.begin() + static_cast<std::ptrdiff_t>(root.size()), url.end());
  const int port = std::atoi(root.c_str() + root.rfind(':') + 1);
  HANDLE file = CreateFileW((folder + L"\\bare.flv").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  HINTERNET s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET c = WinHttpConnect(s, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
  HINTERNET r = WinHttpOpenRequest(c, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  if (WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(r, nullptr)) {
    std::vector<char> buffer(64u << 10);
    DWORD available = 0;
    while (WinHttpQueryDataAvailable(r, &available) && available > 0) {
      DWORD got = 0;
      // More may be waiting than the 64 KB buffer holds; the rest is reported by the next query. A
      // query that finds 0 bytes marks the end of the response.
      DWORD ask = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
      if (!WinHttpReadData(r, buffer.data(), ask, &got) || got == 0) break;
      DWORD wrote = 0;
      WriteFile(file, buffer.data(), got, &wrote, nullptr);
      f.bytes += got;
    }
  }
  WinHttpCloseHandle(r);
  WinHttpCloseHandle(c);
  WinHttpCloseHandle(s);
  // Flushed before the clock is read, so the time includes getting the data to the disk.
  FlushFileBuffers(file);
  CloseHandle(file);
  return Now();
}

// The streaming request alone, its pieces written to the file as they come: the engine's
// share of the recorder's figures.
double StreamAlone(const LiveRoom&, const std::string& url, const std::wstring& folder, Figures& f) {
  HANDLE file = CreateFileW((folder + L"\\stream.flv").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  quelvo::HttpStream(url, {}, [&](std::string_view piece) {
    DWORD wrote = 0;
    f.bytes += piece.size();
    return WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &wrote, nullptr) != FALSE;
  });
  // Flushed and closed before the clock is read, as in Bare, so that the two times cover the same
  // work.
  FlushFileBuffers(file);
  CloseHandle(file);
  return Now();
}

void Print(const char* name, const Figures& f) {
  // MB here is 2^20 bytes, so the full stream prints as 200.0; moved in 0.5 s it gives 400.0 MB/s.
  std::printf("  %-18s %7.1f MB in %6.3f s = %7.1f MB/s, CPU %6.3f s, resident %6.1f MB after 20 MB, %6.1f MB after %.0f MB\n",
              name, static_cast<double>(f.bytes) / (1 << 20), f.seconds,
              static_cast<double>(f.bytes) / (1 << 20) / f.seconds, f.cpu, static_cast<double>(f.earlyMemory) / (1 << 20),
              static_cast<double>(f.lateMemory) / (1 << 20), static_cast<double>(f.bytes) / (1 << 20));
}

}  // namespace

int wmain() {
  // The files go beside the program.
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  SetCurrentDirectoryW(dir.substr(0, dir.find_last_of(L"\\/")).c_str());

  const FlvClip clip = SyntheticClip();
  std::printf("record: a 200 MB FLV stream at full speed on loopback, quelvo-cli's recorder against a bare WinHTTP "
              "read loop writing the file (best of 3 each, alternating)\n");
  Figures bestRecord, bestBare, bestStream;
  // Larger than a real run takes, so the first round replaces it.
  bestRecord.seconds = bestBare.seconds = bestStream.seconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    // Each round runs all three, so a slow spell of the machine does not fall on one contender
    // alone.
    Figures b = Measure(clip, Bare);
    Figures r = Measure(clip, Record);
    Figures h = Measure(clip, StreamAlone);
    // The fastest run is kept whole: its CPU and memory figures belong to that same run and are
    // not the best of each.
    if (b.seconds < bestBare.seconds) bestBare = b;
    if (r.seconds < bestRecord.seconds) bestRecord = r;
    if (h.seconds < bestStream.seconds) bestStream = h;
  }
  Print("bare WinHTTP loop", bestBare);
  Print("HttpStream alone", bestStream);
  Print("recorder", bestRecord);
  // A ratio of rates, so above 1 the recorder is faster: 400 MB/s against 500 gives 0.80x. The CPU
  // ratio below reads the other way, lower being better.
  const double throughput = (static_cast<double>(bestRecord.bytes) / bestRecord.seconds) /
                            (static_cast<double>(bestBare.bytes) / bestBare.seconds);
  const double cpu = bestRecord.cpu / bestBare.cpu;
  // Converted before subtracting, because memory can shrink during a run and an unsigned
  // difference would wrap.
  const double growth = (static_cast<double>(bestRecord.lateMemory) - static_cast<double>(bestRecord.earlyMemory)) /
                        (1 << 20);
  std::printf("  throughput %.2fx the bare loop (target >= 0.9x), CPU time %.2fx (target <= 1.2x), the recorder's "
              "resident memory from 20 MB to 200 MB %+.1f MB (bare loop %+.1f MB)\n",
              throughput, cpu, growth,
              (static_cast<double>(bestBare.lateMemory) - static_cast<double>(bestBare.earlyMemory)) / (1 << 20));
  // The targets are only printed; missing one does not change the exit code.
  return 0;
}
