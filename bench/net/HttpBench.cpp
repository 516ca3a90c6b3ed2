// HttpRequest against bare WinHTTP calls on loopback, in one run: many small GETs and
// one large body, each request with its own session both ways, the same server.
#include <windows.h>
#include <winhttp.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/HttpRequest.h"
#ifdef QV_BENCH_SERVE
#include "bench/net/ServeBench.h"
#endif
#include "tests/support/HostileServer.h"
#include "tests/support/LoopbackServer.h"

namespace {

using quelvo::testing::HttpResponse;
using quelvo::testing::LoopbackServer;
using quelvo::testing::Reply;

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// What an application writes without the engine: one session, connection and request,
// the body read to the end, the headers read once.
std::size_t BareGet(int port, const wchar_t* path) {
  std::size_t total = 0;
  HINTERNET s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET c = s ? WinHttpConnect(s, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0) : nullptr;
  HINTERNET r = c ? WinHttpOpenRequest(c, L"GET", path, nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                  : nullptr;
  if (r && WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(r, nullptr)) {
    std::vector<unsigned char> body;
    DWORD available = 0;
    while (WinHttpQueryDataAvailable(r, &available) && available > 0) {
      std::size_t old = body.size();
      body.resize(old + available);
      DWORD got = 0;
      if (!WinHttpReadData(r, body.data() + old, available, &got)) break;
      body.resize(old + got);
    }
    DWORD size = 0;
    WinHttpQueryHeaders(r, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring headers(size / 2 + 1, L'\0');
    WinHttpQueryHeaders(r, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, headers.data(), &size,
                        WINHTTP_NO_HEADER_INDEX);
    total = body.size();
  }
  if (r) WinHttpCloseHandle(r);
  if (c) WinHttpCloseHandle(c);
  if (s) WinHttpCloseHandle(s);
  return total;
}

struct Figures {
  double engine = 0, bare = 0;
};

// A header flood under the resolvers' 64 KB header limit: 10,000 distinct headers
// against 100, the best of five each. Where the platform honours the limit it ends the
// flood after a bounded block, so the request stays linear in what it takes instead of in
// what the server sends.
bool RunHeaderFlood() {
  quelvo::testing::HostileServer hostile;
  quelvo::HttpRequestOptions o;
  o.maxHeaderBytes = 64u << 10;
  auto best = [&](const char* name, quelvo::HttpFailure expected) {
    double fastest = 1e9;
    for (int round = 0; round < 5; ++round) {
      double t = Now();
      quelvo::HttpFailure f = quelvo::HttpFetch(hostile.Url(name), o).failure;
      double elapsed = Now() - t;
      if (f != expected) {
        std::printf("header flood: %s ended with %d\n", name, static_cast<int>(f));
        return -1.0;
      }
      if (elapsed < fastest) fastest = elapsed;
    }
    return fastest;
  };
  double few = best("header-flood-100", quelvo::HttpFailure::kNone);
  double flood = best("header-flood-10000", quelvo::HttpFailure::kHeadersTooLarge);
  if (few < 0 || flood < 0) return false;
  std::printf("header flood (64 KB limit, best of 5; the time to refuse 10000 headers against the time to take "
              "100): 10000 headers %.3f s (refused, 715), 100 headers %.3f s, ratio %.2f (100x the headers)\n",
              flood, few, flood / few);
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    std::printf("(not linear under Wine, a platform gap: its WinHTTP ignores the header-size limit, parses the\n"
                " whole flood into a quadratic table and reports the response only once the block is whole,\n"
                " also on an asynchronous session, so nothing can stop it earlier; on Windows the platform\n"
                " stops at 64 KB)\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int smallCount = argc > 1 ? std::atoi(argv[1]) : 500;
  // The tool initialises COM on its thread at start-up; "--no-com" measures a thread
  // without it (each call then loads and unloads the COM libraries itself).
  bool processCom = !(argc > 2 && std::string(argv[2]) == "--no-com");
  if (processCom) CoInitialize(nullptr);
  const std::string small = HttpResponse("200 OK", "Content-Type: text/html\r\n", std::string(1024, 's'));
  // A page that declares its charset: the engine runs its charset search on it.
  std::string pageBody = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head>";
  pageBody.resize(1024, 'p');
  const std::string page = HttpResponse("200 OK", "Content-Type: text/html\r\n", pageBody);
  std::string largeBody(64u << 20, 'L');
  for (std::size_t i = 0; i < largeBody.size(); i += 4096) largeBody[i] = static_cast<char>('a' + (i / 4096) % 26);
  const std::string large = HttpResponse("200 OK", "Content-Type: application/octet-stream\r\n", largeBody);
  largeBody.clear();
  largeBody.shrink_to_fit();

  LoopbackServer server([&](const std::string& request) -> Reply {
    if (request.find("GET /large") == 0) return {large};
    return {request.find("GET /page") == 0 ? page : small};
  });
  const std::string smallUrl = server.Url("/small"), largeUrl = server.Url("/large"), pageUrl = server.Url("/page");

  // One of each first, so neither side pays for loading the libraries.
  quelvo::HttpRequest(smallUrl);
  BareGet(server.Port(), L"/small");

  // The machine's load drifts, so both sides run in alternating rounds: the small
  // requests summed over the rounds, the large body the best of three each.
  // A deadline (as the resolvers set one) makes the engine await each step on an
  // asynchronous session; without one it stays synchronous.
  quelvo::HttpRequestOptions plain, bounded;
  bounded.deadlineMs = 60000;
  auto runSmall = [&](const std::string& url, const wchar_t* path, Figures& figures,
                      const quelvo::HttpRequestOptions& o) {
    std::size_t checkEngine = 0, checkBare = 0;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
      int n = smallCount / rounds + (round < smallCount % rounds ? 1 : 0);
      for (int side = 0; side < 2; ++side) {
        bool engine = (side == 0) == (round % 2 == 0);
        double t = Now();
        for (int i = 0; i < n; ++i) {
          if (engine) checkEngine += quelvo::HttpRequest(url, o).size();
          else checkBare += BareGet(server.Port(), path);
        }
        (engine ? figures.engine : figures.bare) += Now() - t;
      }
    }
    if (checkEngine != checkBare || checkEngine != static_cast<std::size_t>(smallCount) * 1024) {
      std::printf("small bodies differ: %zu vs %zu bytes\n", checkEngine, checkBare);
      return false;
    }
    return true;
  };
  Figures smallRun, pageRun, largeRun, smallDeadlineRun, largeDeadlineRun;
  if (!runSmall(smallUrl, L"/small", smallRun, plain) || !runSmall(pageUrl, L"/page", pageRun, plain) ||
      !runSmall(smallUrl, L"/small", smallDeadlineRun, bounded))
    return 1;

  auto runLarge = [&](Figures& figures, const quelvo::HttpRequestOptions& o) {
    figures.engine = figures.bare = 1e9;
    for (int round = 0; round < 3; ++round) {
      for (int side = 0; side < 2; ++side) {
        bool engine = (side == 0) == (round % 2 == 0);
        double t = Now();
        std::size_t got = engine ? quelvo::HttpRequest(largeUrl, o).size() : BareGet(server.Port(), L"/large");
        double elapsed = Now() - t;
        if (got != (64u << 20)) {
          std::printf("large body short: %zu bytes\n", got);
          return false;
        }
        double& best = engine ? figures.engine : figures.bare;
        if (elapsed < best) best = elapsed;
      }
    }
    return true;
  };
  if (!runLarge(largeRun, plain) || !runLarge(largeDeadlineRun, bounded)) return 1;

  std::printf("%d GET of 1 KB:  HttpRequest %.3f s (%.2f ms each), bare WinHTTP %.3f s (%.2f ms each), ratio %.2f "
              "(target <= 1.15)\n",
              smallCount, smallRun.engine, 1000 * smallRun.engine / smallCount, smallRun.bare,
              1000 * smallRun.bare / smallCount, smallRun.engine / smallRun.bare);
  std::printf("%d GET of a 1 KB page declaring its charset: HttpRequest %.3f s (%.2f ms each), bare WinHTTP %.3f s "
              "(%.2f ms each), ratio %.2f (target <= 1.30)\n",
              smallCount, pageRun.engine, 1000 * pageRun.engine / smallCount, pageRun.bare,
              1000 * pageRun.bare / smallCount, pageRun.engine / pageRun.bare);
  std::printf("1 GET of 64 MB (best of 3): HttpRequest %.3f s (%.1f MB/s), bare WinHTTP %.3f s (%.1f MB/s), ratio %.2f "
              "(target <= 1.30)\n",
              largeRun.engine, 64 / largeRun.engine, largeRun.bare, 64 / largeRun.bare,
              largeRun.engine / largeRun.bare);
  std::printf("with a 60 s deadline (each step awaited on an asynchronous session; bare WinHTTP stays synchronous):\n"
              "  %d GET of 1 KB: HttpRequest %.3f s (%.2f ms each), bare WinHTTP %.3f s (%.2f ms each), ratio %.2f\n"
              "  1 GET of 64 MB (best of 3): HttpRequest %.3f s (%.1f MB/s), bare WinHTTP %.3f s (%.1f MB/s), ratio %.2f\n",
              smallCount, smallDeadlineRun.engine, 1000 * smallDeadlineRun.engine / smallCount, smallDeadlineRun.bare,
              1000 * smallDeadlineRun.bare / smallCount, smallDeadlineRun.engine / smallDeadlineRun.bare,
              largeDeadlineRun.engine, 64 / largeDeadlineRun.engine, largeDeadlineRun.bare, 64 / largeDeadlineRun.bare,
              largeDeadlineRun.engine / largeDeadlineRun.bare);
  std::printf("(COM %s on the calling thread)\n", processCom ? "initialised by the process, as the tool does" : "not initialised");
  if (!RunHeaderFlood()) return 1;
#ifdef QV_BENCH_SERVE
  if (!quelvo::bench::RunServeBench(10000, 8)) return 1;
#endif
  if (processCom) CoUninitialize();
  return 0;
}
