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

// A console program's one request, as a resolve makes it (the resolvers' bounds and
// deadline, the mobile user agent), or the bare client's; the body's length goes to
// standard output. No COM on the thread, as in the console program.
int RunColdChild(const std::string& side, int port, const std::string& path) {
  std::size_t got = 0;
  if (side == "engine") {
    quelvo::HttpRequestOptions o;
    o.headers = quelvo::Text("user-agent: Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) Mobile");
    o.maxBodyBytes = 16u << 20;
    o.maxHeaderBytes = 64u << 10;
    o.deadlineMs = 60000;
    got = quelvo::HttpRequest("http://127.0.0.1:" + std::to_string(port) + path, o).size();
  } else {
    std::wstring wide(path.begin(), path.end());
    got = BareGet(port, wide.c_str());
  }
  std::printf("%zu\n", got);
  return got > 0 ? 0 : 1;
}

// Starts this program as a cold child: on a desktop of its own that no process has used
// yet (so nothing of the window system is up for it, as for a console program started
// from a shell), its standard output and error in one pipe. Answers the seconds until
// the pipe reports its end (every holder of its write end is gone, the way `| cat` waits)
// and the child's output; a negative time when it could not be started.
double RunColdOnce(const std::string& side, int port, const std::string& path, int run, std::string& output) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --cold-child " + std::wstring(side.begin(), side.end()) +
                         L" " + std::to_wstring(port) + L" " + std::wstring(path.begin(), path.end());
  std::wstring desktop = L"qv-cold-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(run);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = si.hStdError = writeEnd;
  si.lpDesktop = desktop.data();
  PROCESS_INFORMATION pi{};
  double start = Now();
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return -1;
  }
  output.clear();
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
  double elapsed = Now() - start;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(readEnd);
  return elapsed;
}

// Cold console requests, engine and bare client in alternating runs, each on a fresh
// desktop; the sums over the runs.
// The bare client's body is the raw one, the engine's the decoded text.
bool RunColdRow(const char* what, int port, const std::string& path, std::size_t engineSize, std::size_t bareSize,
                const char* note) {
  const int runs = 6;
  double engine = 0, bare = 0;
  static int run = 0;
  for (int i = 0; i < runs; ++i) {
    for (int side = 0; side < 2; ++side) {
      bool isEngine = (side == 0) == (i % 2 == 0);
      std::string output;
      double t = RunColdOnce(isEngine ? "engine" : "bare", port, path, ++run, output);
      while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
      if (t < 0 || output != std::to_string(isEngine ? engineSize : bareSize)) {
        std::printf("cold %s: the %s child answered \"%s\"\n", what, isEngine ? "engine" : "bare", output.c_str());
        return false;
      }
      (isEngine ? engine : bare) += t;
    }
  }
  std::printf("cold console request, %s (%d runs each, a fresh desktop each, output captured through a pipe): "
              "HttpRequest %.3f s each, bare WinHTTP %.3f s each, ratio %.2f%s\n",
              what, runs, engine / runs, bare / runs, engine / bare, note);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--cold-child") return RunColdChild(argv[2], std::atoi(argv[3]), argv[4]);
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

  // The machine's load drifts, so both sides run in alternating rounds, short ones so
  // that a drift lands on both: the small requests summed over the rounds, the large
  // body the best of three each. A deadline (as the resolvers set one) puts the engine
  // on an asynchronous session, the platform's thread reading the whole answer before
  // the caller's wait ends; without one it stays synchronous.
  quelvo::HttpRequestOptions plain, bounded;
  bounded.deadlineMs = 60000;
  auto runSmall = [&](const std::string& url, const wchar_t* path, Figures& figures,
                      const quelvo::HttpRequestOptions& o) {
    std::size_t checkEngine = 0, checkBare = 0;
    const int rounds = 25;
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
  std::printf("with a 60 s deadline (an asynchronous session, the answer read on the platform's thread; bare WinHTTP stays synchronous):\n"
              "  %d GET of 1 KB: HttpRequest %.3f s (%.2f ms each), bare WinHTTP %.3f s (%.2f ms each), ratio %.2f "
              "(target <= 1.20)\n"
              "  1 GET of 64 MB (best of 3): HttpRequest %.3f s (%.1f MB/s), bare WinHTTP %.3f s (%.1f MB/s), ratio %.2f "
              "(target <= 1.50)\n",
              smallCount, smallDeadlineRun.engine, 1000 * smallDeadlineRun.engine / smallCount, smallDeadlineRun.bare,
              1000 * smallDeadlineRun.bare / smallCount, smallDeadlineRun.engine / smallDeadlineRun.bare,
              largeDeadlineRun.engine, 64 / largeDeadlineRun.engine, largeDeadlineRun.bare, 64 / largeDeadlineRun.bare,
              largeDeadlineRun.engine / largeDeadlineRun.bare);
  std::printf("(COM %s on the calling thread)\n", processCom ? "initialised by the process, as the tool does" : "not initialised");

  // A console resolve started cold: a room page as the Huya resolver fetches it, a JSON
  // answer as the Douyu one does, and a page whose declared charset is decoded.
  const std::string huyaBody =
      "<html><head><title>huya</title></head><body><script>\nvar liveRoomName = 'r';\nvar videoTitle = 's';\n"
      "var liveLineUrl = { hasvedio: '//h/p', other: 1 };\n</script></body></html>";
  const std::string jsonBody = "{\"error\":0,\"data\":{\"rate\":0,\"live_url\":\"http://h/p.flv\"}}";
  const std::string utf8Body = "<html><head><meta charset=\"utf-8\"></head><body>\xE6\x88\xBF</body></html>";
  const std::size_t utf8InGbk = utf8Body.size() - 1;  // 房: three bytes in UTF-8, two in GBK
  LoopbackServer pages([&](const std::string& request) -> Reply {
    if (request.find("GET /room") == 0) return {HttpResponse("200 OK", "Content-Type: text/html\r\n", huyaBody)};
    if (request.find("GET /utf8") == 0) return {HttpResponse("200 OK", "Content-Type: text/html\r\n", utf8Body)};
    return {HttpResponse("200 OK", "Content-Type: application/json\r\n", jsonBody)};
  });
  if (!RunColdRow("a room page", pages.Port(), "/room", huyaBody.size(), huyaBody.size(), " (target <= 1.5)") ||
      !RunColdRow("a JSON answer", pages.Port(), "/json", jsonBody.size(), jsonBody.size(), " (target <= 1.5)") ||
      !RunColdRow("a page declaring utf-8", pages.Port(), "/utf8", utf8InGbk, utf8Body.size(),
                  " (target <= 1.5)\n  (the decoding's COM is multithreaded: an apartment-threaded one makes a "
                  "window, and under Wine the desktop's first window starts the desktop process, which inherits "
                  "the pipe)"))
    return 1;
  if (!RunHeaderFlood()) return 1;
#ifdef QV_BENCH_SERVE
  if (!quelvo::bench::RunServeBench(10000)) return 1;
#endif
  if (processCom) CoUninitialize();
  return 0;
}
