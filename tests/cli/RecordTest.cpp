// The recorder against a live room on the loopback address (the Douyu stand-in answering
// the room with a loopback stream made by ffmpeg at test time), with faults. Every file it
// closes is read by ffprobe without error, with the duration that was served, and is
// whole by its own structure.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Resolvers.h"
#include "cli/Recorder.h"
#include "runtime/WinHandles.h"
#include "tests/cli/LiveRoom.h"
#include "tests/cli/MediaStructure.h"
#include "tests/support/BackgroundChild.h"
#include "tests/support/ChildProcess.h"

namespace quelvo::testing {
namespace {

using cli::RecordEvent;
using cli::RecordEventKind;
using cli::RecorderSettings;

std::wstring Wide(const std::string& utf8) { return Widen(utf8, CP_UTF8); }
// Keeps the low byte of each character, so the result is the same text only where the path is
// ASCII.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += static_cast<char>(c);
  return s;
}

// The clips are made once for the whole program.
struct Clips {
  FlvClip flv;
  HlsClip hls;
  std::string ts;
  bool made = false;
};
// The lambda runs at the first call only. A failure is kept as well: made stays false and the
// later tests skip without trying ffmpeg again.
Clips& SharedClips() {
  static Clips clips = [] {
    Clips c;
    const std::wstring folder = FreshFolder("clips");
    c.made = MakeFlvClip(folder, 6, c.flv) && MakeHlsClip(folder, 8, c.hls) && MakeTsClip(folder, 6, c.ts);
    return c;
  }();
  return clips;
}

// One recording run on a thread of its own, its events collected as they come.
class RecorderRun {
 public:
  RecorderRun(const LiveRoom& room, const std::wstring& folder, std::function<void(RecorderSettings&)> adjust = nullptr) {
    // A manual-reset event stays set once signalled, so each later wait on it also sees the stop,
    // and setting it twice does no harm.
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    settings_.room = {app::Service::kDouyu, "288016"};
    settings_.folder = std::u16string(folder.begin(), folder.end());
    app::ResolverSettings resolvers;
    resolvers.douyuRoot = room.DouyuRoot();
    resolvers.deadlineMs = 5000;
    // The resolver settings are captured by value because the local goes away with the constructor
    // while the recorder thread still calls this.
    settings_.resolve = [resolvers] { return app::ResolveDouyu("288016", resolvers); };
    settings_.pollIntervalMs = 200;
    settings_.stallMs = 2000;
    settings_.stop = stop_.get();
    // Events arrive while the test thread reads the list, so both sides take the mutex.
    settings_.log = [this](const RecordEvent& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(e);
    };
    // Runs after the defaults and before the thread starts: a test can override any of them, and
    // the recorder reads the settings without a lock.
    if (adjust) adjust(settings_);
    thread_ = std::thread([this] {
      // outcome_ is a plain field. It is written here and read in Stop after the join, which is
      // what orders the two; done_ alone is read while the thread runs.
      outcome_ = cli::Record(settings_);
      done_ = true;
    });
  }
  ~RecorderRun() { Stop(); }

  // Hands out a copy, so callers can walk it without the lock while the recorder goes on adding
  // events.
  std::vector<RecordEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int Count(RecordEventKind kind) {
    int n = 0;
    for (const RecordEvent& e : Events()) n += e.kind == kind;
    return n;
  }
  // Waits until the condition holds or the recorder ends (at most ms); answers the condition.
  bool WaitFor(const std::function<bool()>& condition, ULONGLONG ms = 120000) {
    const ULONGLONG until = GetTickCount64() + ms;
    // A recorder that has ended can add no more events, so waiting on would only use up the time.
    // The condition is asked once more after the loop, since the last events may have come between
    // the previous check and done_.
    while (GetTickCount64() < until && !done_) {
      if (condition()) return true;
      Sleep(20);
    }
    return condition();
  }
  // The event must be set before the join, or the join could wait for a recorder that nobody told
  // to end. A second call, as the destructor makes after a test has stopped the run itself, finds
  // the thread already joined and returns the same outcome.
  cli::RecordOutcome Stop() {
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }
  bool Done() const { return done_; }
  std::string Log() {
    std::string all;
    for (const RecordEvent& e : Events())
      all += std::string(cli::RecordEventName(e.kind)) + " " + e.file + " " + e.detail + "\n";
    return all;
  }
  // Keeps the order in which the files were closed; ExpectFilesMatchConnections pairs them with
  // the connections by position.
  std::vector<RecordEvent> Closed() {
    std::vector<RecordEvent> closed;
    for (const RecordEvent& e : Events())
      if (e.kind == RecordEventKind::kFileClosed) closed.push_back(e);
    return closed;
  }

 private:
  UniqueKernelHandle stop_;
  RecorderSettings settings_;
  std::mutex mutex_;
  std::vector<RecordEvent> events_;
  cli::RecordOutcome outcome_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Two separate opinions on one file: its byte structure, and the length ffprobe gives, which is
// empty when ffprobe reported an error.
struct FileVerdict {
  MediaStructure structure;
  std::optional<double> seconds;
};

FileVerdict Judge(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  FileVerdict v;
  const std::string bytes = ReadWholeFile(path);
  // The size test keeps the subtraction from wrapping below zero on a short name. Whatever does
  // not end in ".flv" is judged as TS.
  const bool flv = utf8Path.size() > 4 && utf8Path.substr(utf8Path.size() - 4) == ".flv";
  v.structure = flv ? CheckFlvStructure(bytes) : CheckTsStructure(bytes);
  v.seconds = ProbeSeconds(path);
  return v;
}

// Every closed file whole and playable; FLV files start at a key frame with one header.
void ExpectWholeAndPlayable(const std::vector<RecordEvent>& closed) {
  for (const RecordEvent& e : closed) {
    FileVerdict v = Judge(e.file);
    EXPECT_TRUE(v.structure.whole) << e.file << ": " << v.structure.problem;
    EXPECT_TRUE(v.seconds.has_value()) << e.file << ": ffprobe reported an error";
    if (e.file.size() > 4 && e.file.substr(e.file.size() - 4) == ".flv") {
      EXPECT_EQ(v.structure.headers, 1) << e.file;
      EXPECT_TRUE(v.structure.startsAtKeyframe) << e.file;
    }
  }
}

// Each FLV connection that carried media became one file with the duration it was sent.
void ExpectFilesMatchConnections(const std::vector<RecordEvent>& closed, const std::vector<ServedConnection>& served) {
  std::vector<ServedConnection> withMedia;
  for (const ServedConnection& c : served)
    if (c.media) withMedia.push_back(c);
  // Keeps the loop below from indexing past withMedia. A failed ASSERT leaves this helper only;
  // the calling test goes on with its next line.
  ASSERT_EQ(closed.size(), withMedia.size());
  for (std::size_t i = 0; i < closed.size(); ++i) {
    // Timestamps from 3000 to 6000 make 3.0 s sent, so a probed length from 2.0 to 4.0 passes.
    const double sent = static_cast<double>(withMedia[i].lastMs - withMedia[i].firstMs) / 1000;
    std::optional<double> probed = ProbeSeconds(Wide(closed[i].file));
    ASSERT_TRUE(probed) << closed[i].file;
    EXPECT_NEAR(*probed, sent, 1.0) << closed[i].file;
  }
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without ffmpeg shows skipped
    // tests and not failed ones.
    if (!SharedClips().made) GTEST_SKIP() << "ffmpeg could not make the test media (is ffmpeg installed?)";
  }
  const Clips& clips() { return SharedClips(); }
};

TEST_F(RecordTest, FlvCutInTheMiddleOfATagGivesANewWholeFileAfterTheReResolve) {
  const std::wstring folder = FreshFolder("flv-cut");
  // Names the recorder may pick in the coming seconds, taken already: they stay as they are.
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME ft;
  SystemTimeToFileTime(&now, &ft);
  std::vector<std::wstring> taken;
  // One name for each of the twenty seconds from now on, because the stem is made from the local
  // time.
  for (int s = 0; s < 20; ++s) {
    ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
    // FILETIME counts units of 100 ns, so 10000000 is one second and s = 3 adds 30000000. The sum
    // is made in 64 bits so that a carry out of the low half reaches the high one.
    t.QuadPart += static_cast<ULONGLONG>(s) * 10000000;
    FILETIME f{t.LowPart, t.HighPart};
    SYSTEMTIME st;
    FileTimeToSystemTime(&f, &st);
    std::u16string stem = cli::RecordingStem({app::Service::kDouyu, "288016"}, st);
    std::wstring path = folder + L"\\" + std::wstring(stem.begin(), stem.end()) + L".flv";
    // CREATE_NEW does not replace a file that exists. The share mode of 0 shuts out other opens
    // until the handle is closed, so it is closed before the recorder starts.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD wrote = 0;
    WriteFile(h, "keep", 4, &wrote, nullptr);
    CloseHandle(h);
    taken.push_back(path);
  }
  LivePlan plan;
  // The 12 simulated seconds take about 6 real ones at this speed, well within the 20 s of names
  // taken above, so the files opened on the way meet names that exist.
  plan.speed = 2;
  plan.cutEveryMs = 3000;
  plan.endMs = 12000;
  LiveRoom room(plan, clips().flv);
  RecorderRun run(room, folder);
  // The room going offline marks the end of the plan. Stop then joins the thread, so the events
  // read below can no longer change.
  EXPECT_TRUE(run.WaitFor([&] { return run.Count(RecordEventKind::kOffline) > 0; }));
  run.Stop();
  const std::vector<RecordEvent> closed = run.Closed();
  // Lower bounds, since the number of cuts that fall into the run depends on when the recorder
  // joins the stream.
  EXPECT_GE(closed.size(), 2u) << run.Log();
  EXPECT_GE(run.Count(RecordEventKind::kCut), 2) << run.Log();
  EXPECT_GE(run.Count(RecordEventKind::kReResolve), 2);
  EXPECT_GE(run.Count(RecordEventKind::kLive), 2);
  EXPECT_EQ(run.Count(RecordEventKind::kStopped), 1);
  for (const RecordEvent& e : run.Events()) {
    if (e.kind == RecordEventKind::kLive) {
      EXPECT_NE(e.detail.find("/live/"), std::string::npos) << e.detail;
    }
  }
  ExpectWholeAndPlayable(closed);
  ExpectFilesMatchConnections(closed, room.Served());
  // The content shows that the recorder neither replaced a taken file nor wrote into it; the loop
  // below shows that it did not report one as its own.
  for (const std::wstring& path : taken) EXPECT_EQ(ReadWholeFile(path), "keep") << Narrow(path);
  for (const RecordEvent& e : closed) EXPECT_NE(e.file.find("douyu-288016-"), std::string::npos) << e.file;
  for (const RecordEvent& e : closed) {
    for (const std::wstring& path : taken) EXPECT_NE(e.file, Narrow(path));
  }
}

TEST_F(RecordTest, ServerGoneForTwentySecondsAndBack) {
  const std::wstring folder = FreshFolder("flv-gone");
  LivePlan plan;
  plan.speed = 10;  // 20 simulated seconds in 2 real ones
  // In simulated time; at speed 10 the server is gone from 0.6 s to 2.6 s of the real run, and the
  // room ends at 4 s.
  plan.outages = {{6000, 26000}};
  plan.endMs = 40000;
  LiveRoom room(plan, clips().flv);
  RecorderRun run(room, folder);
  EXPECT_TRUE(run.WaitFor([&] { return run.Count(RecordEventKind::kOffline) > 0; }));
  run.Stop();
  EXPECT_GE(run.Count(RecordEventKind::kUnreachable), 1) << run.Log();
  const std::vector<RecordEvent> closed = run.Closed();
  // One file from before the outage and one from after it: the tries in between must leave no
  // file.
  EXPECT_EQ(closed.size(), 2u) << run.Log();
  ExpectWholeAndPlayable(closed);
  ExpectFilesMatchConnections(closed, room.Served());
}

TEST_F(RecordTest, StreamThatNeverStartsLeavesNoFileAndIsResolvedAgain) {
  const std::wstring folder = FreshFolder("never-starts");
  LivePlan plan;
  plan.neverStarts = true;
  LiveRoom room(plan, clips().flv);
  // Every try here ends by stalling, so a quarter of the usual 2000 ms makes the test shorter.
  RecorderRun run(room, folder, [](RecorderSettings& s) { s.stallMs = 500; });
  // The second cut is the proof of a new try: it can only come after the recorder has gone back to
  // the room and opened the stream again.
  EXPECT_TRUE(run.WaitFor([&] { return run.Count(RecordEventKind::kCut) >= 2; }));
  run.Stop();
  // The folder is read as well as the events, so an empty file left behind without an event fails
  // too.
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_EQ(run.Count(RecordEventKind::kFileStarted), 0);
  for (const RecordEvent& e : run.Events()) {
    if (e.kind == RecordEventKind::kCut) {
      EXPECT_NE(e.detail.find("stalled"), std::string::npos) << e.detail;
    }
  }
}

TEST_F(RecordTest, HlsSkipsAFailingSegmentAfterTwoRetriesAndEndsWhenThePlaylistStalls) {
  const std::wstring folder = FreshFolder("hls");
  LivePlan plan;
  plan.form = StreamForm::kHls;
  plan.speed = 2;
  // The two faults end differently: the missing segment is skipped and the recording goes on,
  // while the playlist that stops growing ends it with a cut.
  plan.missingSegments = {3};
  plan.stallAfterSegment = 6;
  plan.endMs = 30000;  // after three target durations without a new segment
  LiveRoom room(plan, {}, clips().hls);
  RecorderRun run(room, folder);
  EXPECT_TRUE(run.WaitFor([&] { return run.Count(RecordEventKind::kOffline) > 0; }));
  run.Stop();
  EXPECT_EQ(room.SegmentRequests(3), 3);  // the first try and two more
  EXPECT_EQ(run.Count(RecordEventKind::kSkippedSegment), 1) << run.Log();
  for (std::uint64_t s = 0; s <= 6; ++s) {
    // A live playlist goes on listing segments that were already fetched, so a recorder that lost
    // its place would ask for some of them again.
    if (s != 3) {
      EXPECT_EQ(room.SegmentRequests(s), 1) << "segment " << s << " fetched once";
    }
  }
  bool stalled = false;
  for (const RecordEvent& e : run.Events())
    stalled |= e.kind == RecordEventKind::kCut && e.detail.find("stopped advancing") != std::string::npos;
  EXPECT_TRUE(stalled) << run.Log();
  const std::vector<RecordEvent> closed = run.Closed();
  // Segment 3 is left out without closing the file; a new file after the hole would make the count
  // 2.
  ASSERT_EQ(closed.size(), 1u) << run.Log();
  ExpectWholeAndPlayable(closed);
  // What was served: segments 0 to 6, the missing one a hole in the timeline.
  double span = 0;
  for (std::uint64_t s = 0; s <= 6; ++s) span += clips().hls.seconds[s];
  std::optional<double> probed = ProbeSeconds(Wide(closed[0].file));
  ASSERT_TRUE(probed);
  EXPECT_NEAR(*probed, span, 1.0);
  EXPECT_NE(closed[0].file.find(".ts"), std::string::npos);
}

TEST_F(RecordTest, TsCutInTheMiddleOfAPacketKeepsWholePackets) {
  const std::wstring folder = FreshFolder("ts-cut");
  LivePlan plan;
  plan.form = StreamForm::kTs;
  plan.speed = 3;
  plan.tsSeconds = 6;
  // Half the clip need not be a multiple of 188, so the connection may end inside a packet.
  plan.cutTsAfterBytes = clips().ts.size() / 2;
  LiveRoom room(plan, {}, {}, clips().ts);
  RecorderRun run(room, folder);
  // One closed file is enough. The recorder may join the room again before Stop and close more, so
  // the count below is a lower bound and only the first file is compared.
  EXPECT_TRUE(run.WaitFor([&] { return run.Closed().size() >= 1; }));
  run.Stop();
  const std::vector<RecordEvent> closed = run.Closed();
  ASSERT_GE(closed.size(), 1u);
  ExpectWholeAndPlayable(closed);
  // The cut packet and the frame it belonged to are dropped: the file holds the whole
  // packets before that frame, as they were sent.
  const std::string first = ReadWholeFile(Wide(closed[0].file));
  // The integer division comes first and rounds down to whole packets: a half of 500000 bytes
  // gives 2659 packets, or 499892 bytes.
  const std::size_t wholePackets = clips().ts.size() / 2 / 188 * 188;
  EXPECT_LE(first.size(), wholePackets);
  // The dropped frame may cost less than 64 KB. Without this bound a file with hardly anything in
  // it would pass the other two checks.
  EXPECT_GT(first.size() + (64u << 10), wholePackets);
  // Byte for byte the start of what was sent, so nothing was rewritten, reordered or left out in
  // the middle.
  EXPECT_EQ(first, clips().ts.substr(0, first.size()));
}

TEST_F(RecordTest, SegmentLengthStartsNewFilesAtKeyFrames) {
  for (StreamForm form : {StreamForm::kFlv, StreamForm::kHls}) {
    SCOPED_TRACE(form == StreamForm::kFlv ? "FLV" : "HLS");
    const std::wstring folder = FreshFolder(form == StreamForm::kFlv ? "segment-flv" : "segment-hls");
    LivePlan plan;
    plan.form = form;
    plan.speed = 4;
    // A live FLV stream is joined where it is now, so a stream request that comes late
    // after the resolve on a busy machine misses its start: the room stays live long
    // enough for three whole segments even then. The playlist lists every segment from
    // the first.
    plan.endMs = form == StreamForm::kFlv ? 16000 : 9000;
    LiveRoom room(plan, clips().flv, clips().hls);
    // The length counts in stream time: at speed 4 a 2000 ms segment passes in about half a real
    // second, and ffprobe still reads about 2 s.
    RecorderRun run(room, folder, [](RecorderSettings& s) { s.segmentMs = 2000; });
    EXPECT_TRUE(run.WaitFor([&] { return run.Count(RecordEventKind::kOffline) > 0; }));
    run.Stop();
    const std::vector<RecordEvent> closed = run.Closed();
    EXPECT_GE(closed.size(), 3u) << run.Log();
    ExpectWholeAndPlayable(closed);
    // The last file ends with the stream and not at the limit, so it may be of any length. Written
    // as i + 1 < size, the test also holds for an empty list, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < closed.size(); ++i) {
      std::optional<double> probed = ProbeSeconds(Wide(closed[i].file));
      ASSERT_TRUE(probed);
      EXPECT_NEAR(*probed, 2.0, 1.0) << closed[i].file;  // cut at the first clean point after 2 s
    }
  }
}

TEST_F(RecordTest, LowDiskSpaceStopsWithTheFileClosedWhole) {
  const std::wstring folder = FreshFolder("disk-full");
  LivePlan plan;
  plan.speed = 2;
  LiveRoom room(plan, clips().flv);
  // A folder limit as a stand-in for a full disk: free space is what is left under it.
  const std::uint64_t limit = cli::kMinFreeBytes + 150000;
  RecorderRun run(room, folder, [&](RecorderSettings& s) {
    // The inner lambda holds copies, as it is kept in the settings and called from the recorder
    // thread.
    s.freeBytes = [folder, limit]() -> std::optional<std::uint64_t> {
      std::uint64_t used = 0;
      for (const std::wstring& f : FilesIn(folder)) used += ReadWholeFile(folder + L"\\" + f).size();
      // The values are unsigned: without the comparison a folder over the limit would wrap around
      // to a huge amount of free space.
      return used >= limit ? 0 : limit - used;
    };
  });
  // Nothing signals a stop here. The recorder must end by itself, so the wait is for the thread's
  // end and not for an event.
  EXPECT_TRUE(run.WaitFor([&] { return run.Done(); }, 60000));
  cli::RecordOutcome outcome = run.Stop();
  EXPECT_EQ(outcome.end, cli::RecordEnd::kFailed);
  EXPECT_NE(outcome.message.find("free disk space"), std::string::npos) << outcome.message;
  EXPECT_EQ(run.Count(RecordEventKind::kFailed), 1);
  const std::vector<RecordEvent> closed = run.Closed();
  ASSERT_EQ(closed.size(), 1u) << run.Log();
  // Shows that the recorder used the space down to the reserve and did not give up early.
  EXPECT_GE(closed[0].bytes, 150000u);
  ExpectWholeAndPlayable(closed);
}

TEST_F(RecordTest, CtrlCInTheMiddleOfAWriteClosesTheFileWholeAndExitsZero) {
  const std::wstring folder = FreshFolder("ctrl-c");
  LivePlan plan;
  LiveRoom room(plan, clips().flv);
  // Ctrl+C is delivered to a process and not to a thread, so this test runs the real program and
  // follows it through the JSON events on its standard error.
  BackgroundChild record(BuiltProgram(L"quelvo-cli.exe"),
                         {L"record", L"douyu:288016", L"-o", folder, L"--json", L"--douyu-root",
                          Wide(room.DouyuRoot())});
  ASSERT_TRUE(record.Started());
  ASSERT_TRUE(record.WaitForErr("\"file-started\"")) << record.Err();
  // Lets the stream run on after the file is opened, so that the signal comes while media is being
  // written.
  Sleep(2500);
  ASSERT_TRUE(record.SendCtrlC());
  EXPECT_EQ(record.WaitForExit(20000), 0u) << record.Err();
  // The last lines may still be on their way through the pipe.
  for (int i = 0; i < 200 && record.Err().find("\"stopped\"") == std::string::npos; ++i) Sleep(10);
  const std::string err = record.Err();
  EXPECT_NE(err.find("\"event\":\"stopped\""), std::string::npos) << err;
  // JSON Lines: one object a line.
  for (std::size_t at = 0; at < err.size();) {
    std::size_t nl = err.find('\n', at);
    // On a last line without a line break nl is npos and the count is huge; substr cuts it to what
    // is left.
    std::string line = err.substr(at, nl - at);
    // rfind from position 0 can match only there, so this means "begins with".
    EXPECT_EQ(line.rfind("{\"", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}') << line;
    at = nl == std::string::npos ? err.size() : nl + 1;
  }
  // The closed file's line carries its size and length as numbers.
  const std::size_t closedLine = err.find("\"event\":\"file-closed\"");
  ASSERT_NE(closedLine, std::string::npos) << err;
  // Cut to the one event, so that the fields looked for below cannot be found in a later line.
  const std::string closedJson = err.substr(closedLine, err.find('\n', closedLine) - closedLine);
  const std::size_t bytesAt = closedJson.find("\"bytes\":");
  ASSERT_NE(bytesAt, std::string::npos) << closedJson;
  // The searched text, quotes and colon included, is 8 characters long, so this is the first
  // character of the value: a digit, where a string would have a quote.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(closedJson[bytesAt + 8]))) << closedJson;
  EXPECT_NE(closedJson.find("\"seconds\":"), std::string::npos) << closedJson;
  std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  FileVerdict v = Judge(Narrow(folder + L"\\" + files[0]));
  EXPECT_TRUE(v.structure.whole) << v.structure.problem;
  ASSERT_TRUE(v.seconds);
  const std::vector<ServedConnection> served = room.Served();
  // With a single connection the whole file can be held against that connection's first and last
  // timestamps.
  ASSERT_EQ(served.size(), 1u);
  EXPECT_NEAR(*v.seconds, static_cast<double>(served[0].lastMs - served[0].firstMs) / 1000, 1.0);
}

TEST_F(RecordTest, CommandLineProblemsAreUsageErrors) {
  struct Case {
    std::vector<std::wstring> args;
    // A piece of the expected message, used also as the label when a case fails.
    const char* says;
  } cases[] = {
      {{L"record"}, "which room"},
      {{L"record", L"288016"}, "288016"},
      {{L"record", L"douyu:1", L"douyu:2"}, "one room per recorder"},
      {{L"record", L"douyu:1", L"--segment", L"0"}, "--segment"},
      {{L"record", L"douyu:1", L"-o", L"Z:\\no\\such\\folder"}, "no folder"},
      {{L"record", L"douyu:1", L"--bogus"}, "unknown argument"},
      {{L"record", L"douyu:1", L"--rate", L"10"}, "--rate takes a number from 0 to 9"},
      {{L"record", L"huya:lpl", L"--rate", L"4"}, "--rate is for Douyu rooms"},
  };
  for (const Case& c : cases) {
    ChildResult r = RunChild(BuiltProgram(L"quelvo-cli.exe"), c.args);
    // Status 2 is for a wrong command line; a room that cannot be resolved gives 1.
    EXPECT_EQ(r.exitCode, 2u) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// An hour of a live room, faster than real time: a cut every two minutes, the service
// unreachable twice for 30 s, a new address at every resolve. The files hold what was
// served, with no gap longer than the re-resolve took plus 2 s.
TEST_F(RecordTest, SimulatedHourLosesNothing) {
  const std::wstring folder = FreshFolder("hour");
  LivePlan plan;
  // The hour passes in 36 real seconds: a cut every 1.2 s, and each outage 0.3 s long.
  plan.speed = 100;
  plan.cutEveryMs = 120000;
  plan.outages = {{1200000, 1230000}, {2400000, 2430000}};
  plan.endMs = 3600000;
  LiveRoom room(plan, clips().flv);
  // The recorder waits in real time: 50 ms are 5 simulated seconds at this speed, where the usual
  // 200 ms would be 20.
  RecorderRun run(room, folder, [](RecorderSettings& s) { s.pollIntervalMs = 50; });
  EXPECT_TRUE(run.WaitFor([&] { return run.Count(RecordEventKind::kOffline) > 0; }, 300000));
  run.Stop();
  const std::vector<RecordEvent> closed = run.Closed();
  const std::vector<ServedConnection> served = room.Served();
  // worstGapOverMs starts far below any real value, so the first gap that counts replaces it.
  double servedMs = 0, recordedMs = 0, worstGapOverMs = -1e9;
  std::vector<ServedConnection> withMedia;
  for (const ServedConnection& c : served)
    if (c.media) withMedia.push_back(c);
  for (const ServedConnection& c : withMedia) servedMs += static_cast<double>(c.lastMs - c.firstMs);
  for (const RecordEvent& e : closed) recordedMs += static_cast<double>(e.durationMs);
  for (std::size_t i = 0; i + 1 < withMedia.size(); ++i) {
    // Cast before the subtraction, so connections that overlap give a negative gap and not a
    // wrapped one.
    const double gap = static_cast<double>(withMedia[i + 1].firstMs) - static_cast<double>(withMedia[i].lastMs);
    // The opening and closing times are real and are scaled to simulated time: 40 ms between two
    // connections count as 4000, so a gap of 5000 leaves 1000 over.
    const double reresolve = static_cast<double>(withMedia[i + 1].openedAt - withMedia[i].closedAt) * plan.speed;
    // True when the span between the two connections overlaps an outage: media up to 1199000 and
    // again from 1231000 lies around the one from 1200000 to 1230000. Such a gap is the plan's
    // doing and is left out.
    bool acrossOutage = false;
    for (const auto& [from, to] : plan.outages)
      acrossOutage |= withMedia[i].lastMs < to && withMedia[i + 1].firstMs > from;
    if (!acrossOutage) worstGapOverMs = std::max(worstGapOverMs, gap - reresolve);
  }
  // With nothing served the share is 0, which fails the check below instead of dividing by zero.
  const double share = servedMs > 0 ? recordedMs / servedMs : 0;
  std::printf("simulated hour: %zu files, %zu connections, recorded %.1f s of %.1f s served while reachable "
              "(%.2f %%), worst gap beyond the re-resolve time %.0f ms\n",
              closed.size(), withMedia.size(), recordedMs / 1000, servedMs / 1000, share * 100, worstGapOverMs);
  RecordProperty("recorded_share_percent", std::to_string(share * 100));
  // Guards the share: 99 % of a few minutes would prove little. The two outages leave at most
  // about 3540000 ms, and the rest of the margin is for the time that passes during each
  // re-resolve.
  EXPECT_GE(servedMs, 3000000.0);
  EXPECT_GE(share, 0.99);
  EXPECT_LE(worstGapOverMs, 2000.0);
  EXPECT_EQ(closed.size(), withMedia.size());
  for (const RecordEvent& e : closed) {
    // Only the structure is checked for these files, without starting ffprobe for each; their
    // lengths come from the recorder's own durationMs.
    MediaStructure m = CheckFlvStructure(ReadWholeFile(Wide(e.file)));
    EXPECT_TRUE(m.whole) << e.file << ": " << m.problem;
  }
}

}  // namespace
}  // namespace quelvo::testing
