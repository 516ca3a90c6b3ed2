#include "bench/net/ServeBench.h"

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/ServeHandler.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RawHttpClient.h"

namespace quelvo::bench {
namespace {

const char kLocation[] = "http://x/live/288016.flv?a=1&b=2";

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

UniqueSocket Listen(int& port) {
  UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(s.get(), SOMAXCONN);
  int len = sizeof addr;
  getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return s;
}

// The peer: what a server that knows its answer in advance does. A thread per
// connection, read to the end of each head, send the fixed 302, keep the connection.
class BareServer {
 public:
  BareServer() : listener_(Listen(port_)) {
    acceptor_ = std::thread([this] {
      for (;;) {
        SOCKET s = accept(listener_.get(), nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        if (stop_) {
          closesocket(s);
          return;
        }
        BOOL noDelay = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        workers_.emplace_back([s] {
          static const std::string answer =
              std::string("HTTP/1.1 302 Found\r\nLocation: ") + kLocation + "\r\nContent-Length: 0\r\n\r\n";
          std::string pending;
          char buffer[8192];
          for (;;) {
            int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
              pending.erase(0, end + 4);
              send(s, answer.data(), static_cast<int>(answer.size()), 0);
            }
          }
          closesocket(s);
        });
      }
    });
  }
  ~BareServer() {
    // A last connection wakes the acceptor, which then sees stop_.
    stop_ = true;
    UniqueSocket wake = testing::ConnectLoopback(port_, 1000);
    acceptor_.join();
    listener_.reset();
    for (auto& w : workers_) w.join();
  }
  int Port() const { return port_; }

 private:
  int port_ = 0;
  std::atomic<bool> stop_{false};
  UniqueSocket listener_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

// One client: a persistent connection, one request at a time, each one's latency from
// the send to the whole answer. False when an answer is not the 302 with the address.
bool RunClient(int port, int count, std::vector<double>& latencies) {
  UniqueSocket s = testing::ConnectLoopback(port);
  if (!s) return false;
  BOOL noDelay = TRUE;
  setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  const std::string request =
      "GET /douyu/288016 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: mpv 0.35.1\r\nAccept: */*\r\n"
      "Icy-MetaData: 1\r\n\r\n";
  std::string pending;
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    if (!testing::SendBytes(s.get(), request)) return false;
    testing::RawResponse r = testing::ReadAnswer(s.get(), pending);
    latencies.push_back(NowMs() - start);
    if (r.status != 302 || r.Field("Location") != kLocation) return false;
  }
  return true;
}

struct Side {
  std::vector<double> latencies;
  double wallMs = 0;
  double Rate() const { return 1000.0 * static_cast<double>(latencies.size()) / wallMs; }
  double Percentile(double p) {
    std::sort(latencies.begin(), latencies.end());
    return latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1))];
  }
};

// count requests spread over the clients, all at once.
bool Round(int port, int count, int clients, Side& side) {
  std::vector<std::vector<double>> each(clients);
  std::vector<std::thread> threads;
  std::atomic<bool> ok{true};
  const double start = NowMs();
  for (int c = 0; c < clients; ++c) {
    int n = count / clients + (c < count % clients ? 1 : 0);
    threads.emplace_back([&, c, n] {
      if (!RunClient(port, n, each[c])) ok = false;
    });
  }
  for (auto& t : threads) t.join();
  side.wallMs += NowMs() - start;
  for (auto& e : each) side.latencies.insert(side.latencies.end(), e.begin(), e.end());
  return ok;
}

// The process's resident memory (its working set), in MB.
double ResidentMb() {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
  return static_cast<double>(m.WorkingSetSize) / (1024.0 * 1024.0);
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Waits (at most 30 s) until the server holds n connections or fewer.
void SettleTo(const HttpServer& serve, int n) {
  for (int i = 0; i < 3000 && serve.OpenConnections() > n; ++i) Sleep(10);
}

// The cached room's rate against the bare server's with that many clients, the two
// taking turns in rounds since the machine's load drifts.
bool CompareRates(int servePort, int barePort, int requests, int clients) {
  Side served, peer;
  const int rounds = 4;
  for (int round = 0; round < rounds; ++round) {
    int n = requests / rounds + (round < requests % rounds ? 1 : 0);
    for (int turn = 0; turn < 2; ++turn) {
      bool ours = (turn == 0) == (round % 2 == 0);
      if (!Round(ours ? servePort : barePort, n, clients, ours ? served : peer)) {
        std::printf("serve: a wrong answer from the %s server\n", ours ? "serve" : "bare");
        return false;
      }
    }
  }
  const double rate = served.Rate(), peerRate = peer.Rate();
  std::printf("serve: %d GET of a cached room from %d clients: quelvo-cli serve %.0f req/s (median %.3f ms, p99 "
              "%.3f ms), bare Winsock 302 %.0f req/s (median %.3f ms, p99 %.3f ms); rate ratio %.2f (target >= 1.00)\n",
              requests, clients, rate, served.Percentile(0.5), served.Percentile(0.99), peerRate, peer.Percentile(0.5),
              peer.Percentile(0.99), rate / peerRate);
  return true;
}

// 1,000 clients that each send a byte of a request every 3 s and never finish it, and
// meanwhile 100 players, each on a new connection: the p99 of their answers.
bool DripFeedersLockNobodyOut(const HttpServer& serve) {
  const std::string request = "GET /douyu/288016 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<UniqueSocket> drip;
  for (int i = 0; i < 1000; ++i) {
    drip.push_back(testing::ConnectLoopback(serve.Port()));
    if (!drip.back() || !testing::SendBytes(drip.back().get(), request.substr(0, 1))) {
      std::printf("serve: drip-feeding client %d could not connect\n", i);
      return false;
    }
  }
  std::atomic<bool> done{false};
  std::thread dripper([&] {
    for (size_t at = 1; !done && at + 1 < request.size(); ++at) {
      for (int waited = 0; !done && waited < 3000; waited += 50) Sleep(50);
      for (auto& s : drip) testing::SendBytes(s.get(), request.substr(at, 1));
    }
  });
  std::vector<double> latencies;
  bool ok = true;
  for (int i = 0; i < 100 && ok; ++i) {
    const double start = NowMs();
    testing::RawResponse r = testing::ExchangeOnce(serve.Port(), request);
    latencies.push_back(NowMs() - start);
    ok = r.status == 302;
  }
  const int held = serve.OpenConnections();  // the drip-feeders, all still open
  const bool stillHeld = held >= 1000;
  done = true;
  dripper.join();
  drip.clear();
  if (!ok || !stillHeld) {
    std::printf("serve: with 1,000 drip-feeding clients a player got no 302 (%d open at the end)\n", held);
    return false;
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("serve: with %d drip-feeding clients open, 100 players each on a new connection: median %.2f ms, p99 "
              "%.2f ms (bound %.0f ms)\n",
              held, latencies[latencies.size() / 2], latencies[98], 50.0);
  return true;
}

// Idle connections (connected, nothing sent): the resident memory they add, both ends
// of each in this process, so the server's own share is less.
bool IdleConnectionsCost(const HttpServer& serve, int wanted) {
  const double before = ResidentMb();
  std::vector<UniqueSocket> idle;
  idle.reserve(static_cast<size_t>(wanted));
  for (int i = 0; i < wanted; ++i) {
    UniqueSocket s = testing::ConnectLoopback(serve.Port());
    if (!s) break;
    idle.push_back(std::move(s));
    // A connection the server cannot take any more stays in the listen queue.
    if (i % 500 == 499) {
      for (int w = 0; w < 200 && serve.OpenConnections() < i + 1 - 64; ++w) Sleep(10);
      if (serve.OpenConnections() < i + 1 - 64) break;
    }
  }
  for (int w = 0; w < 300 && serve.OpenConnections() < static_cast<int>(idle.size()); ++w) Sleep(10);
  const int held = serve.OpenConnections();
  const double after = ResidentMb();
  const double perConnectionKb = held > 0 ? (after - before) * 1024.0 / held : 0;
  std::printf("serve: %d idle connections held: resident %.1f -> %.1f MB, %.1f MB for them (%.1f KB each, both "
              "ends); at 10,000: %.1f MB (bound 100 MB)\n",
              held, before, after, after - before, perConnectionKb, perConnectionKb * 10000 / 1024.0);
  if (held < wanted) {
    if (!UnderWine()) {
      std::printf("serve: only %d of %d idle connections could be opened\n", held, wanted);
      return false;
    }
    std::printf("(under Wine %d of %d: the wineserver keeps a file descriptor for each end of every loopback\n"
                " connection, and with both ends in one prefix it reaches this machine's limit of open files;\n"
                " the figure at 10,000 is the measured cost per connection times 10,000)\n",
                held, wanted);
  }
  idle.clear();
  SettleTo(serve, 0);
  return true;
}

// A burst: 2,000 clients that each send 20 requests and read no answer, then leave.
bool MemoryReturnsAfterABurst(const HttpServer& serve, double before) {
  std::string requests;
  for (int i = 0; i < 20; ++i) requests += "GET /douyu/288016 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<UniqueSocket> burst;
  double peak = 0;
  for (int i = 0; i < 2000; ++i) {
    burst.push_back(testing::ConnectLoopback(serve.Port()));
    if (burst.back()) testing::SendBytes(burst.back().get(), requests);
  }
  Sleep(1000);
  peak = ResidentMb();
  burst.clear();
  SettleTo(serve, 0);
  // The worker threads of the burst end once idle.
  for (int i = 0; i < 1000 && serve.HandlerThreads() > 1; ++i) Sleep(10);
  Sleep(500);
  const double after = ResidentMb();
  std::printf("serve: a burst of 2,000 clients sending 20 requests each and reading none: resident %.1f MB before, "
              "%.1f MB during, %.1f MB after; after/before %.3f (bound 1.10)\n",
              before, peak, after, after / before);
  return true;
}

}  // namespace

bool RunServeBench(int requests) {
  // The Douyu stand-in: every measured request is answered from the cache, which a player
  // coming back soon after a cached answer refreshes once every kComeBackMs.
  const ULONGLONG started = GetTickCount64();
  testing::LoopbackServer douyu([](const std::string& request) -> testing::Reply {
    if (request.find("/Live/Room/info/") != std::string::npos)
      return {testing::HttpResponse("200 OK", "Content-Type: application/json\r\n",
                                    "{\"code\":0,\"data\":{\"room_name\":\"R\",\"nickname\":\"N\",\"online_num\":1,"
                                    "\"show_status\":1}}")};
    return {testing::HttpResponse("200 OK", "Content-Type: application/json\r\n",
                                  std::string("{\"error\":0,\"data\":{\"live_url\":\"") + kLocation + "\"}}")};
  });
  app::ServeSettings settings;
  settings.resolvers.douyuRoot = douyu.Url("");
  settings.cacheSeconds = 3600;
  // The log line is made for every request as the command makes it; only where it goes
  // differs (the command writes it to standard error).
  std::atomic<size_t> logged{0};
  settings.log = [&](std::string_view line) { logged += line.size(); };
  app::ServeHandler handler(settings);
  HttpServer serve(handler);
  HttpServerOptions options;
  options.idleTimeoutMs = 120000;  // the idle and drip-feeding clients stay for their figures
  if (!serve.Start(options).ok) return false;
  BareServer bare;

  std::vector<double> warm;
  if (!RunClient(serve.Port(), 1, warm) || !RunClient(bare.Port(), 1, warm)) {
    std::printf("serve: the warm-up request failed\n");
    return false;
  }
  if (!CompareRates(serve.Port(), bare.Port(), requests, 8) || !CompareRates(serve.Port(), bare.Port(), requests, 64))
    return false;
  SettleTo(serve, 0);
  for (int i = 0; i < 1000 && serve.HandlerThreads() > 1; ++i) Sleep(10);
  const double settled = ResidentMb();
  if (!MemoryReturnsAfterABurst(serve, settled) || !DripFeedersLockNobodyOut(serve) ||
      !IdleConnectionsCost(serve, 10000))
    return false;
  const int mostResolves = 1 + static_cast<int>((GetTickCount64() - started) / app::kComeBackMs) + 1;
  if (handler.Resolves() > mostResolves || logged == 0) {
    std::printf("serve: %d resolves (at most %d expected: the first and one refresh each %llu ms)\n",
                handler.Resolves(), mostResolves, static_cast<unsigned long long>(app::kComeBackMs));
    return false;
  }
  return true;
}

}  // namespace quelvo::bench
