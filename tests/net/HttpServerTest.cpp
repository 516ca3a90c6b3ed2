// The HTTP server on 127.0.0.1 with a small handler, driven by raw Winsock clients: what
// it answers, what it refuses, that it keeps serving after each refusal, its time-out,
// its connection cap and who makes room at it, a crowd of clients that never finish,
// concurrency and its stop.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpServer.h"
#include "tests/support/RawHttpClient.h"

namespace quelvo {
namespace {

using testing::ConnectLoopback;
using testing::GetRequest;
using testing::PeerClosed;
using testing::ReadAnswer;
using testing::SendBytes;
using testing::ExchangeOnce;
using Response = testing::RawResponse;

// Answers 200 with "METHOD path query local" as the body; "/wait" blocks until released,
// "/barrier" until `barrier` calls are inside at once (or 60 s pass); "/now" is answered at
// once with the body "now".
class TestHandler : public HttpHandler {
 public:
  std::optional<HttpAnswer> AnswerAtOnce(const HttpServerRequest& request) override {
    if (request.head.path != "/now") return std::nullopt;
    ++atOnce;
    HttpAnswer a;
    a.body = "now";
    return a;
  }
  HttpAnswer Answer(const HttpServerRequest& request) override {
    ++calls;
    const RequestHead& h = request.head;
    HttpAnswer a;
    a.fields.emplace_back("Content-Type", "text/plain");
    if (h.path == "/wait") {
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    } else if (h.path == "/barrier") {
      std::unique_lock<std::mutex> lock(mutex);
      ++inside;
      changed.notify_all();
      bool all = changed.wait_for(lock, std::chrono::seconds(60), [&] { return inside >= barrier; });
      a.body = all ? "together" : "alone";
      return a;
    }
    a.body = std::string(h.method) + " " + std::string(h.path) + " " + std::string(h.query) + " " +
             std::string(request.localAddress);
    return a;
  }
  void Refused(int status, std::string_view why, std::string_view) override {
    std::lock_guard<std::mutex> lock(mutex);
    refusals.push_back(std::to_string(status) + " " + std::string(why));
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool WaitForWaiting(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting >= n; });
  }
  std::vector<std::string> Refusals() {
    std::lock_guard<std::mutex> lock(mutex);
    return refusals;
  }

  std::atomic<int> calls{0}, atOnce{0};
  // A plain int, so it has to be set before the first client starts; the handler threads just read
  // it.
  int barrier = 0;

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int waiting = 0, inside = 0;
  std::vector<std::string> refusals;
};

class HttpServerTest : public ::testing::Test {
 protected:
  // Start reports failure by value, and its description goes into the test output. The port is
  // asked back from the server, so tests connect to the one really in use.
  void StartServer(HttpServerOptions options = {}) {
    server_ = std::make_unique<HttpServer>(handler_);
    HttpServerStart start = server_->Start(options);
    ASSERT_TRUE(start.ok) << start.Describe();
    port_ = server_->Port();
    ASSERT_NE(port_, 0);
  }
  // Opens a new connection and so adds one to the handler's call count, which the tests that check
  // calls have to include.
  void ExpectStillServing() {
    Response r = ExchangeOnce(port_, GetRequest("/alive"));
    EXPECT_EQ(r.status, 200);
    // "GET /alive " is 11 characters long. The rest of the body holds the port, which changes from
    // run to run.
    EXPECT_EQ(r.body.substr(0, 11), "GET /alive ");
  }
  // Connections are opened and closed on the server's own threads, so their number lags behind the
  // client. Polls every 10 ms for up to 30 seconds, then reads the number once more for the
  // result.
  bool WaitForOpen(int n) {
    for (int i = 0; i < 3000 && server_->OpenConnections() != n; ++i) Sleep(10);
    return server_->OpenConnections() == n;
  }

  // Declared before server_ on purpose: members are destroyed in reverse order, so the server goes
  // first and the handler it calls outlives it.
  TestHandler handler_;
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
};

TEST_F(HttpServerTest, AnswersRequestsOnOnePersistentConnection) {
  StartServer();
  UniqueSocket s = ConnectLoopback(port_);
  ASSERT_TRUE(s);
  // Passed to every ReadAnswer on this connection, because answers to pipelined requests can
  // arrive together and the surplus must be kept for the next call.
  std::string pending;
  ASSERT_TRUE(SendBytes(s.get(), GetRequest("/a?x=1")));
  Response r = ReadAnswer(s.get(), pending);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(r.body, "GET /a x=1 127.0.0.1:" + std::to_string(port_));
  EXPECT_TRUE(r.Has("Content-Type: text/plain"));
  EXPECT_TRUE(r.Has("Content-Length: " + std::to_string(r.body.size())));
  EXPECT_NE(r.head.find("\r\nDate: "), std::string::npos);
  EXPECT_EQ(r.head.find("Connection: close"), std::string::npos);

  // Two pipelined requests in one write, the second a HEAD: answered in order, the HEAD
  // with the GET's length and no body.
  ASSERT_TRUE(SendBytes(s.get(), GetRequest("/b") + "HEAD /c HTTP/1.1\r\nHost: h\r\n\r\n"));
  r = ReadAnswer(s.get(), pending);
  EXPECT_EQ(r.body.substr(0, 7), "GET /b ");
  r = ReadAnswer(s.get(), pending, true);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.Has("Content-Length: " + std::to_string(std::string("HEAD /c  127.0.0.1:").size() +
                                                        std::to_string(port_).size())));
  // Nothing may be left over: a body sent after the HEAD answer would show up here.
  EXPECT_EQ(pending, "");

  // "Connection: close" is honoured.
  ASSERT_TRUE(SendBytes(s.get(), GetRequest("/d", "Connection: close\r\n")));
  r = ReadAnswer(s.get(), pending);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.Has("Connection: close"));
  EXPECT_TRUE(PeerClosed(s.get()));
  // The four calls are /a, /b, /c and /d.
  EXPECT_EQ(handler_.calls, 4);
}

// HTTP/1.0 reverses the default: the connection closes unless the client asks for keep-alive. Host
// is not required either, unlike in HTTP/1.1.
TEST_F(HttpServerTest, HttpTen) {
  StartServer();
  Response r = ExchangeOnce(port_, "GET /old HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.Has("Connection: close"));
  UniqueSocket s = ConnectLoopback(port_);
  std::string pending;
  ASSERT_TRUE(SendBytes(s.get(), "GET /k HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  r = ReadAnswer(s.get(), pending);
  EXPECT_TRUE(r.Has("Connection: keep-alive"));
  // Sent on the same socket, so an answer proves that the connection really stayed open and was
  // not just announced as kept.
  ASSERT_TRUE(SendBytes(s.get(), "GET /k2 HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(ReadAnswer(s.get(), pending).status, 200);
}

struct Refusal {
  const char* what;
  std::string request;
  int status;
};

TEST_F(HttpServerTest, RefusesBadRequestsAndKeepsServing) {
  StartServer();
  // The 9000-character pieces exceed the 8 KB limit of 8192 bytes: in the request line that gives
  // 414, in the headers 431. The unfinished line of 20000 must be refused without waiting for its
  // end.
  const Refusal cases[] = {
      {"malformed request line", "HELLO\r\n\r\n", 400},
      {"control character in the target", "GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"header without colon", "GET / HTTP/1.1\r\nHost: h\r\nbroken\r\n\r\n", 400},
      {"smuggling framing", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
       400},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"request line over 8 KB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", 414},
      {"request line over 8 KB, never ended", "GET /" + std::string(20000, 'a'), 414},
      {"headers over 8 KB", "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(9000, 'b') + "\r\n\r\n", 431},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
  };
  for (const Refusal& c : cases) {
    UniqueSocket s = ConnectLoopback(port_);
    ASSERT_TRUE(s) << c.what;
    std::string pending;
    // The result is not asserted, since the server may refuse and close before the last bytes have
    // been sent.
    SendBytes(s.get(), c.request);
    Response r = ReadAnswer(s.get(), pending);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(r.Has("Connection: close")) << c.what;
    // The body of a refusal starts with its three-digit status, which tells it from an answer of
    // the handler.
    EXPECT_EQ(r.body.substr(0, 3), std::to_string(c.status)) << c.what;
    EXPECT_TRUE(PeerClosed(s.get())) << c.what;
    // Comes after every single case, so a failure here points to the refusal that upset the
    // server.
    ExpectStillServing();
  }
  EXPECT_EQ(handler_.calls, static_cast<int>(std::size(cases)));  // only the "still serving" requests
  auto refusals = handler_.Refusals();
  ASSERT_EQ(refusals.size(), std::size(cases));
  EXPECT_EQ(refusals[0], "400 malformed request line");
}

TEST_F(HttpServerTest, ARequestWithABodyIsAnsweredAndItsConnectionClosed) {
  StartServer();
  UniqueSocket s = ConnectLoopback(port_);
  std::string pending;
  // The body claims 5 bytes but holds a whole request line. The single handler call at the end
  // shows that none of these bytes were taken for a second request.
  ASSERT_TRUE(SendBytes(s.get(), "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nGET /smuggled HTTP/1.1\r\n"));
  Response r = ReadAnswer(s.get(), pending);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.substr(0, 7), "POST /p");
  EXPECT_TRUE(r.Has("Connection: close"));
  EXPECT_TRUE(PeerClosed(s.get()));
  EXPECT_EQ(pending, "");
  EXPECT_EQ(handler_.calls, 1);
}

TEST_F(HttpServerTest, ClosesClientsThatSendNothingCompleteWithinTheTimeOut) {
  EXPECT_EQ(HttpServerOptions{}.idleTimeoutMs, 10000u);
  HttpServerOptions options;
  options.idleTimeoutMs = 600;
  StartServer(options);

  // Silent: closed without an answer.
  UniqueSocket silent = ConnectLoopback(port_);
  std::string pending;
  // Status 0 means that no answer was read before the connection ended. A client that sent nothing
  // gets no 408, in contrast to the next one.
  EXPECT_EQ(ReadAnswer(silent.get(), pending).status, 0);
  EXPECT_EQ(pending, "");

  // Half a request: 408, then closed.
  UniqueSocket half = ConnectLoopback(port_);
  SendBytes(half.get(), "GET /slow HTTP/1.1\r\nHo");
  Response r = ReadAnswer(half.get(), pending);
  EXPECT_EQ(r.status, 408);
  EXPECT_TRUE(PeerClosed(half.get()));

  // Drip-fed, a byte every 100 ms: each byte would restart a per-read time-out, but the
  // head must be complete within the time-out from its start, so the server closes it
  // before the request is whole.
  UniqueSocket drip = ConnectLoopback(port_);
  const std::string request = GetRequest("/drip");
  size_t sent = 0;
  for (; sent < request.size(); ++sent) {
    if (send(drip.get(), &request[sent], 1, 0) != 1) break;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(drip.get(), &readable);
    // select doubles as the 100 ms pause between bytes (100,000 microseconds) and ends early once
    // an answer can be read. With a limit of 600 ms that happens after about six bytes.
    timeval wait{0, 100000};
    if (select(0, &readable, nullptr, nullptr, &wait) > 0) break;  // the server spoke
  }
  EXPECT_LT(sent, request.size());
  r = ReadAnswer(drip.get(), pending);
  EXPECT_EQ(r.status, 408);
  // None of the three clients completed a request, so the handler must not have been called.
  EXPECT_EQ(handler_.calls, 0);

  // An idle persistent connection is closed after the time-out too.
  UniqueSocket idle = ConnectLoopback(port_);
  SendBytes(idle.get(), GetRequest("/once"));
  EXPECT_EQ(ReadAnswer(idle.get(), pending).status, 200);
  EXPECT_TRUE(PeerClosed(idle.get()));
  ExpectStillServing();
}

// The threads of this process, as the system counts them.
int ProcessThreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  ScopeExit closeSnapshot([snapshot] { CloseHandle(snapshot); });
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Thread32First(snapshot, &e); more; more = Thread32Next(snapshot, &e))
    n += e.th32OwnerProcessID == GetCurrentProcessId();
  return n;
}

TEST_F(HttpServerTest, AThousandDripFeedingClientsLockNobodyOutAndCostNoThreads) {
  EXPECT_EQ(HttpServerOptions{}.maxConnections, 10000);
  StartServer();
  const int threadsBefore = ProcessThreads();
  // Each sends the start of a request, then another byte now and then, and never ends it.
  const std::string request = GetRequest("/never");
  std::vector<UniqueSocket> drip;
  for (int i = 0; i < 1000; ++i) {
    drip.push_back(ConnectLoopback(port_));
    ASSERT_TRUE(drip.back()) << i;
    ASSERT_TRUE(SendBytes(drip.back().get(), request.substr(0, 1))) << i;
  }
  for (size_t at = 1; at < 3; ++at)
    for (auto& s : drip) ASSERT_TRUE(SendBytes(s.get(), request.substr(at, 1)));
  ASSERT_TRUE(WaitForOpen(1000)) << server_->OpenConnections();

  // A good request still gets its answer, on a new connection and on an old one.
  ExpectStillServing();
  UniqueSocket player = ConnectLoopback(port_);
  std::string pending;
  ASSERT_TRUE(SendBytes(player.get(), GetRequest("/play")));
  EXPECT_EQ(ReadAnswer(player.get(), pending).status, 200);
  EXPECT_EQ(server_->OpenConnections(), 1001);
  // The connections are waiting, not each holding a thread.
  EXPECT_LT(ProcessThreads() - threadsBefore, 10);
  EXPECT_EQ(handler_.calls, 2);
  EXPECT_TRUE(handler_.Refusals().empty());
}

TEST_F(HttpServerTest, AtTheCapTheConnectionWaitingLongestForItsHeadMakesRoom) {
  HttpServerOptions options;
  options.maxConnections = 4;
  options.idleTimeoutMs = 120000;  // nothing times out during the test
  StartServer(options);
  std::string pending;
  // In the order the server waits for their heads: a, b, c, then d once its first answer
  // is out.
  UniqueSocket a = ConnectLoopback(port_);
  ASSERT_TRUE(WaitForOpen(1));
  UniqueSocket b = ConnectLoopback(port_);
  ASSERT_TRUE(WaitForOpen(2));
  UniqueSocket c = ConnectLoopback(port_);
  ASSERT_TRUE(WaitForOpen(3));
  UniqueSocket d = ConnectLoopback(port_);
  ASSERT_TRUE(WaitForOpen(4));
  SendBytes(a.get(), "GET /a HTTP/1.1\r\nHo");
  SendBytes(c.get(), "GET /c HTTP/1.1\r\n");
  ASSERT_TRUE(SendBytes(d.get(), GetRequest("/d")));
  EXPECT_EQ(ReadAnswer(d.get(), pending).status, 200);

  // A fifth connection: a, the oldest without a complete head, is closed without an
  // answer, and the newcomer is served.
  UniqueSocket e = ConnectLoopback(port_);
  ASSERT_TRUE(SendBytes(e.get(), GetRequest("/e")));
  EXPECT_EQ(ReadAnswer(e.get(), pending).status, 200);
  EXPECT_EQ(ReadAnswer(a.get(), pending).status, 0);
  // A sixth: b goes, though it sent nothing.
  UniqueSocket f = ConnectLoopback(port_);
  ASSERT_TRUE(SendBytes(f.get(), GetRequest("/f")));
  EXPECT_EQ(ReadAnswer(f.get(), pending).status, 200);
  EXPECT_EQ(ReadAnswer(b.get(), pending).status, 0);
  EXPECT_EQ(server_->OpenConnections(), 4);

  // c and d were kept: both are still answered.
  ASSERT_TRUE(SendBytes(c.get(), "Host: h\r\n\r\n"));
  Response r = ReadAnswer(c.get(), pending);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.substr(0, 7), "GET /c ");
  ASSERT_TRUE(SendBytes(d.get(), GetRequest("/d2")));
  EXPECT_EQ(ReadAnswer(d.get(), pending).status, 200);
  auto refusals = handler_.Refusals();
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].substr(0, 36), "0 closed to admit a new connection: ");
}

TEST_F(HttpServerTest, AtTheCapWithEveryConnectionBeingAnsweredANewOneGets503) {
  HttpServerOptions options;
  options.maxConnections = 3;
  StartServer(options);
  std::vector<std::string> bodies(3);
  std::vector<std::thread> waiting;
  for (int i = 0; i < 3; ++i)
    waiting.emplace_back([&, i] { bodies[i] = ExchangeOnce(port_, GetRequest("/wait")).body; });
  ASSERT_TRUE(handler_.WaitForWaiting(3));

  // Refused at once with 503 and closed, not queued.
  for (int i = 0; i < 3; ++i) {
    UniqueSocket extra = ConnectLoopback(port_);
    std::string pending;
    SendBytes(extra.get(), GetRequest("/extra"));
    Response r = ReadAnswer(extra.get(), pending);
    EXPECT_EQ(r.status, 503);
    EXPECT_TRUE(r.Has("Connection: close"));
    EXPECT_TRUE(PeerClosed(extra.get()));
  }
  EXPECT_EQ(server_->OpenConnections(), 3);
  handler_.Release();
  for (auto& t : waiting) t.join();
  for (const std::string& body : bodies) EXPECT_EQ(body.substr(0, 9), "GET /wait");
  ExpectStillServing();
  EXPECT_EQ(handler_.calls, 4);
  auto refusals = handler_.Refusals();
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_EQ(refusals[0], "503 too many open connections");
}

TEST_F(HttpServerTest, ASlowHandlerCallHoldsUpNoOtherConnection) {
  StartServer();
  std::string waitBody;
  std::thread slow([&] { waitBody = ExchangeOnce(port_, GetRequest("/wait")).body; });
  ASSERT_TRUE(handler_.WaitForWaiting(1));
  ExpectStillServing();
  handler_.Release();
  slow.join();
  EXPECT_EQ(waitBody.substr(0, 9), "GET /wait");
}

// Answers given at once need no worker, and go out while slow calls hold a worker each,
// on every connection thread (eight slow calls, on connections spread over all of them).
TEST_F(HttpServerTest, AnswersGivenAtOnceNeedNoWorkerAndPassSlowCalls) {
  StartServer();
  UniqueSocket kept = ConnectLoopback(port_);
  ASSERT_TRUE(kept);
  std::string pending;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(SendBytes(kept.get(), GetRequest("/now")));
    EXPECT_EQ(ReadAnswer(kept.get(), pending).body, "now") << i;
  }
  EXPECT_EQ(server_->HandlerThreads(), 0);
  EXPECT_EQ(handler_.calls, 0);

  std::vector<std::string> slowBodies(8);
  std::vector<std::thread> slow;
  for (int i = 0; i < 8; ++i) slow.emplace_back([&, i] { slowBodies[i] = ExchangeOnce(port_, GetRequest("/wait")).body; });
  ASSERT_TRUE(handler_.WaitForWaiting(8));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ExchangeOnce(port_, GetRequest("/now")).body, "now") << i;
    ASSERT_TRUE(SendBytes(kept.get(), GetRequest("/now")));
    EXPECT_EQ(ReadAnswer(kept.get(), pending).body, "now") << i;
  }
  EXPECT_EQ(handler_.atOnce, 60);
  handler_.Release();
  for (auto& t : slow) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(slowBodies[i].substr(0, 9), "GET /wait") << i;
  EXPECT_EQ(handler_.calls, 8);
}

TEST_F(HttpServerTest, SixtyFourConcurrentClientsAreAllServedAtOnce) {
  StartServer();
  handler_.barrier = 64;
  std::vector<std::string> bodies(64);
  std::vector<std::thread> clients;
  for (int i = 0; i < 64; ++i)
    clients.emplace_back([&, i] { bodies[i] = ExchangeOnce(port_, GetRequest("/barrier")).body; });
  for (auto& t : clients) t.join();
  // Every handler call waited until all 64 were inside at the same moment.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bodies[i], "together") << i;
  EXPECT_EQ(handler_.calls, 64);
  // The burst over, its worker threads end (one stays).
  for (int i = 0; i < 1000 && server_->HandlerThreads() > 1; ++i) Sleep(10);
  EXPECT_EQ(server_->HandlerThreads(), 1);
}

TEST_F(HttpServerTest, StopEndsEveryConnectionAndWaitsForRunningHandlers) {
  StartServer();
  std::vector<UniqueSocket> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(ConnectLoopback(port_));
  std::string waitBody;
  std::thread busy([&] { waitBody = ExchangeOnce(port_, GetRequest("/wait")).body; });
  // Without this wait Stop could run before the request has reached the handler, and the test
  // would prove nothing.
  ASSERT_TRUE(handler_.WaitForWaiting(1));
  // Five idle connections and the busy one.
  ASSERT_TRUE(WaitForOpen(6));

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server_->Stop();
    stopped = true;
  });
  // Gives a Stop that does not wait for handlers the time to return, which the next check would
  // then catch.
  Sleep(300);
  EXPECT_FALSE(stopped);  // the handler is still running
  handler_.Release();
  stopper.join();
  busy.join();
  EXPECT_EQ(waitBody.substr(0, 9), "GET /wait");  // its answer still went out
  EXPECT_EQ(server_->OpenConnections(), 0);
  for (auto& s : idle) EXPECT_TRUE(PeerClosed(s.get()));
  EXPECT_FALSE(ConnectLoopback(port_, 2000));  // nothing listens any more
  server_->Stop();                      // again: nothing to do
}

TEST_F(HttpServerTest, StartFailuresAreDescribed) {
  StartServer();
  HttpServer second(handler_);
  HttpServerOptions same;
  same.port = static_cast<std::uint16_t>(port_);
  // Asks for the port the first server already holds, so the failure must come from the bind step
  // with a system error code.
  HttpServerStart start = second.Start(same);
  EXPECT_FALSE(start.ok);
  // Turned into a string so that the text is compared and not the pointer.
  EXPECT_EQ(std::string(start.step), "bind");
  EXPECT_NE(start.error, 0);
  EXPECT_NE(start.Describe().find("bind failed"), std::string::npos);

  HttpServer third(handler_);
  HttpServerOptions bad;
  // A host name is not looked up: the address has to be numeric, so this fails before any socket
  // step.
  bad.address = "localhost";
  EXPECT_EQ(std::string(third.Start(bad).step), "address");
}

}  // namespace
}  // namespace quelvo
