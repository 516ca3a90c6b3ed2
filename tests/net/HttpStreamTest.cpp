// The streaming request against the loopback server: the body reaches the sink while it
// is still being sent, a silent server ends the transfer at the stall limit, the stop
// event ends it at once from another thread, and memory stays flat over a long body.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <string>
#include <thread>

#include "net/HttpStream.h"
#include "runtime/WinHandles.h"
#include "tests/support/LoopbackServer.h"

namespace quelvo {
namespace {

using testing::HttpResponse;
using testing::LoopbackServer;
using testing::Reply;

// A generous bound for a loaded machine: a transfer that should end does so well within it.
constexpr ULONGLONG kPromptMs = 10000;

const std::string kStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n";

// An answer with no length that goes on in paced pieces, numbered so order shows.
Reply EndlessPaced(int paceMs, std::atomic<int>* sent = nullptr) {
  Reply r;
  r.bytes = kStreamHead;
  auto counter = std::make_shared<int>(0);
  r.more = [counter, sent] {
    if (sent) ++*sent;
    return "piece " + std::to_string((*counter)++) + ";";
  };
  r.paceMs = paceMs;
  return r;
}

struct Collected {
  std::string body;
  int calls = 0;
};

HttpSink Into(Collected& c) {
  return [&c](std::string_view piece) {
    c.body.append(piece);
    ++c.calls;
    return true;
  };
}

TEST(HttpStream, WholeBodyArrivesInOrderAndCompletes) {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += std::to_string(i) + ",";
  LoopbackServer server([&](const std::string&) { return Reply{HttpResponse("200 OK", "", body)}; });
  Collected c;
  HttpStreamResult r = HttpStream(server.Url("/live.flv"), {.stallMs = 5000}, Into(c));
  EXPECT_EQ(r.end, HttpStreamEnd::kComplete) << r.Describe();
  EXPECT_TRUE(r);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(c.body, body);
  EXPECT_EQ(r.bytes, body.size());
  EXPECT_NE(server.LastRequest().find("GET /live.flv HTTP/1.1"), std::string::npos);
}

TEST(HttpStream, PiecesReachTheSinkWhileTheServerIsStillSending) {
  std::atomic<int> sent{0};
  LoopbackServer server([&](const std::string&) { return EndlessPaced(20, &sent); });
  int sentWhenFirstSeen = -1;
  std::string body;
  HttpStreamResult r = HttpStream(server.Url("/"), {.stallMs = 5000}, [&](std::string_view piece) {
    if (sentWhenFirstSeen < 0) sentWhenFirstSeen = sent;
    body.append(piece);
    return body.size() < 200;  // enough seen: stop
  });
  EXPECT_EQ(r.end, HttpStreamEnd::kRefused);
  EXPECT_EQ(body.rfind("piece 0;piece 1;", 0), 0u) << body;
  // An endless answer: a request that waited for the whole body would never get here.
  EXPECT_GE(sentWhenFirstSeen, 0);
  EXPECT_LT(sentWhenFirstSeen, 10);
}

struct StallCase {
  const char* name;
  std::string bytes;        // sent before the server goes silent
  HttpFailure failure;      // the step that was waiting
  std::string bodyBefore;   // what reached the sink
};

class HttpStreamStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(HttpStreamStall, SilenceEndsTheTransferAtTheStallLimit) {
  const StallCase& c = GetParam();
  LoopbackServer server([&](const std::string&) {
    Reply r;
    r.bytes = c.bytes;  // empty: never a byte
    r.stall = true;
    return r;
  });
  Collected got;
  ULONGLONG start = GetTickCount64();
  HttpStreamResult r = HttpStream(server.Url("/"), {.stallMs = 700}, Into(got));
  ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(r.end, HttpStreamEnd::kStalled) << r.Describe();
  EXPECT_EQ(r.failure, c.failure);
  EXPECT_EQ(got.body, c.bodyBefore);
  EXPECT_GE(took, 600u);
  EXPECT_LT(took, kPromptMs);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HttpStreamStall,
    ::testing::Values(StallCase{"NoAnswer", "", HttpFailure::kNoResponse, ""},
                      StallCase{"HeadOnly", kStreamHead, HttpFailure::kRead, ""},
                      StallCase{"PartOfTheBody", kStreamHead + "FLV\x01", HttpFailure::kRead, "FLV\x01"}),
    [](const ::testing::TestParamInfo<StallCase>& i) { return std::string(i.param.name); });

TEST(HttpStream, StopEventEndsItAtOnceFromAnotherThreadInEveryStep) {
  for (bool beforeAnswer : {true, false}) {
    SCOPED_TRACE(beforeAnswer ? "waiting for the answer" : "in the body");
    LoopbackServer server([&](const std::string&) {
      if (!beforeAnswer) return EndlessPaced(50);
      Reply r;
      r.stall = true;
      return r;
    });
    UniqueKernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<ULONGLONG> setAt{0};
    std::thread stopper([&] {
      Sleep(600);
      setAt = GetTickCount64();
      SetEvent(stop.get());
    });
    Collected got;
    HttpStreamResult r = HttpStream(server.Url("/"), {.stallMs = 60000, .stop = stop.get()}, Into(got));
    ULONGLONG endedAt = GetTickCount64();
    stopper.join();
    EXPECT_EQ(r.end, HttpStreamEnd::kStopped) << r.Describe();
    EXPECT_LT(endedAt - setAt, 2000u);
    EXPECT_EQ(got.body.empty(), beforeAnswer);
  }
}

TEST(HttpStream, EndsOtherThanCompleteAreResults) {
  LoopbackServer server([](const std::string& request) {
    if (request.find("GET /missing") == 0) return Reply{HttpResponse("404 Not Found", "", "no such stream")};
    // Declares more than it sends, then closes: the body is cut.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nFLV"};
  });
  Collected missing;
  HttpStreamResult r = HttpStream(server.Url("/missing"), {.stallMs = 5000}, Into(missing));
  EXPECT_EQ(r.end, HttpStreamEnd::kStatus);
  EXPECT_EQ(r.statusCode, 404);
  EXPECT_EQ(missing.calls, 0);
  EXPECT_EQ(r.Describe(), "status 404");

  Collected cut;
  r = HttpStream(server.Url("/cut"), {.stallMs = 5000}, Into(cut));
  EXPECT_EQ(r.end, HttpStreamEnd::kFailed) << r.Describe();
  EXPECT_EQ(r.failure, HttpFailure::kRead);
  EXPECT_EQ(cut.body, "FLV");

  Collected refused;
  r = HttpStream(testing::LoopbackServer([](const std::string&) { return Reply{}; }).Url("/"), {.stallMs = 3000},
                 Into(refused));
  EXPECT_NE(r.end, HttpStreamEnd::kComplete);

  r = HttpStream("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/", {.stallMs = 3000}, Into(refused));
  EXPECT_EQ(r.end, HttpStreamEnd::kFailed);
  EXPECT_NE(r.failure, HttpFailure::kNone);
  EXPECT_EQ(r.statusCode, 0);

  r = HttpStream("not a url", {}, Into(refused));
  EXPECT_EQ(r.failure, HttpFailure::kBadUrl);
}

std::size_t WorkingSet(std::size_t* peak) {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  *peak = c.PeakWorkingSetSize;
  return c.WorkingSetSize;
}

TEST(HttpStream, MemoryStaysFlatOverALongBody) {
  constexpr std::size_t kPiece = 64u << 10;
  constexpr std::size_t kTotal = 160u << 20;
  const std::string piece(kPiece, 'x');
  LoopbackServer server([&](const std::string&) {
    Reply r;
    r.bytes = kStreamHead;
    auto sent = std::make_shared<std::size_t>(0);
    r.more = [sent, &piece] {
      if (*sent >= kTotal) return std::string();
      *sent += piece.size();
      return piece;
    };
    return r;
  });
  std::size_t peakBefore = 0;
  const std::size_t before = WorkingSet(&peakBefore);
  std::uint64_t seen = 0;
  HttpStreamResult r = HttpStream(server.Url("/"), {.stallMs = 10000}, [&](std::string_view p) {
    seen += p.size();
    return true;
  });
  std::size_t peak = 0;
  WorkingSet(&peak);
  EXPECT_EQ(r.end, HttpStreamEnd::kComplete) << r.Describe();
  EXPECT_EQ(seen, kTotal);
  // A body held whole would add 160 MB; the server's and the platform's buffers are a few.
  EXPECT_LT(peak > before ? peak - before : 0, 16u << 20) << "peak grew by " << (peak - before) / 1024 << " KB";
}

}  // namespace
}  // namespace quelvo
