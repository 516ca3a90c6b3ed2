#include "bench/net/ServeBench.h"

#include <winsock2.h>
#include <windows.h>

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

}  // namespace

bool RunServeBench(int requests, int clients) {
  // The Douyu stand-in, asked once: every measured request is answered from the cache.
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
  if (!serve.Start(HttpServerOptions{}).ok) return false;
  BareServer bare;

  Side served, peer;
  std::vector<double> warm;
  if (!RunClient(serve.Port(), 1, warm) || !RunClient(bare.Port(), 1, warm)) {
    std::printf("serve: the warm-up request failed\n");
    return false;
  }
  // The machine's load drifts, so the two sides take turns in rounds.
  const int rounds = 4;
  for (int round = 0; round < rounds; ++round) {
    int n = requests / rounds + (round < requests % rounds ? 1 : 0);
    for (int turn = 0; turn < 2; ++turn) {
      bool ours = (turn == 0) == (round % 2 == 0);
      if (!Round(ours ? serve.Port() : bare.Port(), n, clients, ours ? served : peer)) {
        std::printf("serve: a wrong answer from the %s server\n", ours ? "serve" : "bare");
        return false;
      }
    }
  }
  if (handler.Resolves() != 1 || logged == 0) {
    std::printf("serve: %d resolves (1 expected)\n", handler.Resolves());
    return false;
  }
  const double servedMedian = served.Percentile(0.5), peerMedian = peer.Percentile(0.5);
  std::printf("serve: %d GET of a cached room from %d clients (target <= 1.50): quelvo-cli serve %.0f req/s, median "
              "%.3f ms, p99 %.3f ms; bare Winsock 302 %.0f req/s, median %.3f ms, p99 %.3f ms; median ratio %.2f\n",
              requests, clients, 1000.0 * requests / served.wallMs, servedMedian, served.Percentile(0.99),
              1000.0 * requests / peer.wallMs, peerMedian, peer.Percentile(0.99), servedMedian / peerMedian);
  return true;
}

}  // namespace quelvo::bench
