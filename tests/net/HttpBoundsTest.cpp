// The engine against a server that misbehaves on purpose: every request ends, in bounded
// time and memory, with its own failure.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "net/HttpRequest.h"
#include "tests/net/WinHttpFault.h"
#include "tests/support/HostileServer.h"
#include "tests/support/LoopbackServer.h"

namespace quelvo {
namespace {

using testing::HostileServer;

constexpr std::size_t kBodyLimit = 16u << 20;   // as the resolvers set them
constexpr std::size_t kHeaderLimit = 64u << 10;
constexpr int kDeadlineMs = 2000;
// The cases' body limit: small, so a loaded machine reaches it well within the deadline.
constexpr std::size_t kCaseBodyLimit = 1u << 20;
// A request ends within its deadline and this margin, for a slow machine.
constexpr ULONGLONG kMarginMs = 10000;

HttpRequestOptions Bounded(Text* status) {
  HttpRequestOptions o;
  o.maxBodyBytes = kBodyLimit;
  o.maxHeaderBytes = kHeaderLimit;
  o.deadlineMs = kDeadlineMs;
  o.status = status;
  return o;
}

std::size_t PeakWorkingSet(std::size_t* now = nullptr) {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  if (now) *now = c.WorkingSetSize;
  return c.PeakWorkingSetSize;
}

// First in this program, so no earlier test has raised the peak.
TEST(HttpBounds, EndlessBodyStopsAtTheLimitWithPeakMemoryUnderFourTimesIt) {
  HostileServer server;
  std::size_t before = 0;
  const std::size_t peakBefore = PeakWorkingSet(&before);
  // The measure means something only while the earlier peak is well below the bound.
  ASSERT_LT(peakBefore, before + kBodyLimit);
  Text status;
  HttpRequestOptions o = Bounded(&status);
  o.deadlineMs = 60000;  // the limit, not the deadline, ends it
  HttpResult r = HttpFetch(server.Url("endless-body"), o);
  EXPECT_EQ(r.failure, HttpFailure::kBodyTooLarge);
  EXPECT_EQ(status, "714 响应数据过大!");
  EXPECT_EQ(r.body, "");
  const std::size_t peak = PeakWorkingSet();
  EXPECT_LT(peak - before, 4 * kBodyLimit) << "peak grew by " << (peak - before) / 1024 << " KB";
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

struct HostileCase {
  const char* name;
  HttpFailure expected;
  HttpFailure alsoAllowed;  // a platform that refuses the answer itself (kNone: none)
  const char* wineGap = nullptr;  // why Wine's WinHTTP cannot be held to it
};

// Where Wine's WinHTTP falls short (the right behaviour above is Windows'):
const char kWineLongLine[] =
    "Wine's WinHTTP cuts an overlong header line itself and keeps what fits, so the block the engine "
    "sees stays under the limit";
const char kWineCutHead[] = "Wine's WinHTTP takes a header block cut by the close as complete";

class HostileCases : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileCases, EndsWithItsFailureWithinTheDeadline) {
  static HostileServer server;
  const HostileCase& c = GetParam();
  if (c.wineGap && UnderWine()) GTEST_SKIP() << c.wineGap;
  Text status = "unchanged";
  const ULONGLONG start = GetTickCount64();
  HttpRequestOptions o = Bounded(&status);
  o.maxBodyBytes = kCaseBodyLimit;
  HttpResult r = HttpFetch(server.Url(c.name), o);
  const ULONGLONG elapsed = GetTickCount64() - start;
  if (c.alsoAllowed == HttpFailure::kNone || r.failure != c.alsoAllowed) {
    EXPECT_EQ(r.failure, c.expected);
  }
  EXPECT_EQ(status, Describe(r.failure));
  if (r.failure != HttpFailure::kRead) {
    EXPECT_EQ(r.body, "");
  }
  EXPECT_LT(elapsed, kDeadlineMs + kMarginMs);
}

INSTANTIATE_TEST_SUITE_P(
    Server, HostileCases,
    ::testing::Values(HostileCase{"endless-body", HttpFailure::kBodyTooLarge, HttpFailure::kNone},
                      HostileCase{"huge-body", HttpFailure::kBodyTooLarge, HttpFailure::kNone},
                      HostileCase{"drip-body", HttpFailure::kDeadline, HttpFailure::kNone},
                      HostileCase{"drip-headers", HttpFailure::kDeadline, HttpFailure::kNone},
                      // Over the limit, and small enough for Wine's quadratic header table.
                      HostileCase{"header-flood-1600", HttpFailure::kHeadersTooLarge, HttpFailure::kNone},
                      // Where the platform has no header limit (Wine, whose header table is also
                      // quadratic: a minute for these) the deadline ends it instead.
                      HostileCase{"header-flood-20000", HttpFailure::kHeadersTooLarge, HttpFailure::kDeadline},
                      HostileCase{"long-header", HttpFailure::kHeadersTooLarge, HttpFailure::kNone, kWineLongLine},
                      HostileCase{"length-overflow", HttpFailure::kBadLength, HttpFailure::kNoResponse},
                      HostileCase{"length-doubled", HttpFailure::kBadLength, HttpFailure::kNoResponse},
                      HostileCase{"redirect-loop", HttpFailure::kNoResponse, HttpFailure::kDeadline},
                      HostileCase{"close-before-status", HttpFailure::kNoResponse, HttpFailure::kNone},
                      HostileCase{"close-in-status", HttpFailure::kNoResponse, HttpFailure::kNone},
                      HostileCase{"close-in-headers", HttpFailure::kNoResponse, HttpFailure::kNone, kWineCutHead},
                      HostileCase{"close-in-body", HttpFailure::kRead, HttpFailure::kNone},
                      HostileCase{"silent", HttpFailure::kDeadline, HttpFailure::kNone}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (ch == '-') ch = '_';
      }
      return n;
    });

// Well-formed answers at the limits still pass, byte for byte; one byte more does not.
TEST(HttpBounds, AnswersAtTheLimitsPassAndOneByteMoreFails) {
  const std::string exact(4096, 'b');
  testing::LoopbackServer server([&](const std::string& request) -> testing::Reply {
    if (request.find("GET /over") == 0) return {testing::HttpResponse("200 OK", "", exact + "!")};
    if (request.find("GET /undeclared") == 0) {
      return {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + exact + "!"};
    }
    if (request.find("GET /list") == 0) {
      return {"HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\nConnection: close\r\n\r\nabc"};
    }
    return {testing::HttpResponse("200 OK", "", exact)};
  });
  HttpRequestOptions o;
  Text status;
  o.status = &status;
  o.maxBodyBytes = exact.size();
  o.deadlineMs = 30000;
  HttpResult r = HttpFetch(server.Url("/exact"), o);
  EXPECT_EQ(r.failure, HttpFailure::kNone);
  EXPECT_EQ(r.body, exact);
  EXPECT_EQ(status, "200 OK");
  for (const char* path : {"/over", "/undeclared"}) {
    r = HttpFetch(server.Url(path), o);
    EXPECT_EQ(r.failure, HttpFailure::kBodyTooLarge) << path;
    EXPECT_EQ(status, "714 响应数据过大!") << path;
  }
  // A list of equal lengths agrees with itself.
  r = HttpFetch(server.Url("/list"), o);
  EXPECT_EQ(r.failure, HttpFailure::kNone);
  EXPECT_EQ(r.body, "abc");
}

// The header limit counts the whole block: a block just under it passes.
TEST(HttpBounds, HeaderBlockUnderTheLimitPasses) {
  HostileServer server;
  Text status, headers;
  HttpRequestOptions o = Bounded(&status);
  o.responseHeaders = &headers;
  HttpResult r = HttpFetch(server.Url("header-flood-100"), o);
  EXPECT_EQ(r.failure, HttpFailure::kNone);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(status, "200 OK");
  EXPECT_NE(headers.find("X-Flood-99: v"), Text::npos);
}

// The engine's status callback, watched: WinHttpSetStatusCallback is pointed at a
// stand-in (WinHttpFault) that puts a forwarder in front of the engine's callback and
// counts the requests given one and the closing notifications that come back. Each
// closing notification is where a request lets go of what its steps shared with the
// platform's workers.
using SetCallbackFn = WINHTTP_STATUS_CALLBACK(WINAPI*)(HINTERNET, WINHTTP_STATUS_CALLBACK, DWORD, DWORD_PTR);
SetCallbackFn g_setCallback = nullptr;
std::atomic<WINHTTP_STATUS_CALLBACK> g_engineCallback{nullptr};
std::atomic<int> g_attached{0}, g_closed{0}, g_afterClosing{0};
// The contexts whose handle has closed (a new request may be given a freed one's address).
std::mutex g_closedLock;
std::set<DWORD_PTR> g_closedContexts;

void CALLBACK Forward(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  {
    std::lock_guard<std::mutex> lock(g_closedLock);
    if (g_closedContexts.count(context)) ++g_afterClosing;  // nothing may follow the closing
  }
  g_engineCallback.load()(h, context, status, info, length);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    std::lock_guard<std::mutex> lock(g_closedLock);
    g_closedContexts.insert(context);
    ++g_closed;
  }
}
WINHTTP_STATUS_CALLBACK WINAPI WatchedSetCallback(HINTERNET h, WINHTTP_STATUS_CALLBACK callback, DWORD flags,
                                                  DWORD_PTR reserved) {
  DWORD_PTR context = 0;
  DWORD size = sizeof context;
  WinHttpQueryOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, &size);
  {
    std::lock_guard<std::mutex> lock(g_closedLock);
    g_closedContexts.erase(context);
  }
  g_engineCallback = callback;
  WINHTTP_STATUS_CALLBACK previous = g_setCallback(h, &Forward, flags, reserved);
  if (previous != WINHTTP_INVALID_STATUS_CALLBACK) ++g_attached;
  return previous;
}

class WatchedCallbacks {
 public:
  WatchedCallbacks() : fault_("WinHttpSetStatusCallback", reinterpret_cast<void*>(&WatchedSetCallback)) {
    g_setCallback = fault_.Original<SetCallbackFn>();
    g_attached = g_closed = g_afterClosing = 0;
    std::lock_guard<std::mutex> lock(g_closedLock);
    g_closedContexts.clear();
  }
  bool Valid() const { return fault_.Valid(); }
  // Waits (up to a minute) until every request given a callback has had its closing
  // notification; answers the closings seen.
  static int ClosingsOnceSettled() {
    for (int i = 0; i < 600 && g_closed < g_attached; ++i) Sleep(100);
    return g_closed;
  }

 private:
  testing::WinHttpFault fault_;
};

// Every finished request with a deadline hands back what its waits held.
TEST(HttpBounds, RequestsWithADeadlineReleaseTheirWaitState) {
  testing::LoopbackServer server(
      [](const std::string&) { return testing::Reply{testing::HttpResponse("200 OK", "", "fine")}; });
  WatchedCallbacks watch;
  ASSERT_TRUE(watch.Valid());
  Text status;
  HttpRequestOptions o;
  o.deadlineMs = 30000;
  o.status = &status;
  constexpr int kCycles = 100;
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_EQ(HttpRequest(server.Url("/"), o), "fine") << i;
    ASSERT_EQ(status, "200 OK");
  }
  EXPECT_EQ(g_attached, kCycles);
  EXPECT_EQ(WatchedCallbacks::ClosingsOnceSettled(), kCycles);
  EXPECT_EQ(g_afterClosing, 0);
}

// Requests given up at the deadline while the platform still waits on the peer: the
// caller gets 716 at once; once the peer is gone the platform's workers finish, and
// only then does each request let go (nothing they still used was freed early).
TEST(HttpBounds, RequestsGivenUpAtTheDeadlineAreReleasedOnceThePeerIsGone) {
  WatchedCallbacks watch;
  ASSERT_TRUE(watch.Valid());
  constexpr int kCycles = 16;
  {
    HostileServer server;
    for (int i = 0; i < kCycles; ++i) {
      const char* name = i % 2 ? "drip-headers" : "silent";
      Text status;
      const ULONGLONG start = GetTickCount64();
      HttpResult r = HttpFetch(server.Url(name), {.status = &status, .deadlineMs = 200});
      EXPECT_EQ(r.failure, HttpFailure::kDeadline) << name;
      EXPECT_EQ(status, "716 请求超时!") << name;
      EXPECT_LT(GetTickCount64() - start, 200 + kMarginMs) << name;
    }
  }
  EXPECT_EQ(g_attached, kCycles);
  EXPECT_EQ(WatchedCallbacks::ClosingsOnceSettled(), kCycles);
  EXPECT_EQ(g_afterClosing, 0);
}

TEST(HttpBounds, FailureTextsAreNumberedAfterThePlatformOnes) {
  EXPECT_STREQ(Describe(HttpFailure::kBodyTooLarge), "714 响应数据过大!");
  EXPECT_STREQ(Describe(HttpFailure::kHeadersTooLarge), "715 响应头过大!");
  EXPECT_STREQ(Describe(HttpFailure::kDeadline), "716 请求超时!");
  EXPECT_STREQ(Describe(HttpFailure::kBadLength), "717 响应长度无效!");
}

}  // namespace
}  // namespace quelvo
