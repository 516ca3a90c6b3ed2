// Every numbered failure of the engine between 700 and 712, and 718 (a redirect to
// another scheme): the ones a loopback set-up causes for real, and the ones only a
// platform failure causes, shown by making that WinHTTP call fail (WinHttpFault). What
// cannot be caused here for real, and why:
//  702 WinHttpOpen fails only when memory runs out or no proxy name is given for a named
//      proxy; the engine always gives one.
//  703 WinHttpConnect checks only that a host name and a session are given; resolving
//      and connecting happen when the request is sent (711).
//  704 WinHttpOpenRequest fails only on a bad handle or exhausted memory: the method is
//      always one of four and any object name is taken (escaped where needed).
//  705 WinHttpSetTimeouts refuses only values below -1; the engine passes 1000 ms to
//      INT_MAX ms.
//  707 WinHttpSetCredentials refuses only missing names or an unknown scheme; the engine
//      passes both names, with the basic scheme.
//  708, 709 the disable-feature option with the cookie and redirect flags is taken by
//      every request handle.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "net/HttpRequest.h"
#include "tests/net/WinHttpFault.h"
#include "tests/support/LoopbackServer.h"

namespace quelvo {
namespace {

using quelvo::testing::HttpResponse;
using quelvo::testing::LoopbackServer;
using quelvo::testing::Reply;
using quelvo::testing::WinHttpFault;

constexpr UINT kProbe = WM_APP + 7;

// The out arguments of a failed call keep the caller's values.
struct Outs {
  Text status, newCookies = "keep", headers = "keep", location = "keep";
  Bytes bytes = {1};
  HttpRequestOptions Into(HttpRequestOptions o) {
    o.newCookies = &newCookies;
    o.responseHeaders = &headers;
    o.location = &location;
    o.status = &status;
    o.responseBytes = &bytes;
    return o;
  }
  void Expect(HttpFailure f, const std::string& what) const {
    EXPECT_EQ(status, Describe(f)) << what;
    EXPECT_EQ(newCookies, "keep") << what;
    EXPECT_EQ(headers, "keep") << what;
    EXPECT_EQ(location, "keep") << what;
    EXPECT_EQ(bytes, Bytes{1}) << what;
  }
};

// Posts a thread message, runs the request, and answers whether the message was
// still pending afterwards (no drain ran).
bool ProbeLeftPending(const std::function<void()>& request) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists
  PostThreadMessageW(GetCurrentThreadId(), kProbe, 0, 0);
  request();
  bool pending = PeekMessageW(&msg, nullptr, kProbe, kProbe, PM_REMOVE) != FALSE;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  return pending;
}

HINTERNET WINAPI NoSession(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}
HINTERNET WINAPI NoConnection(HINTERNET, LPCWSTR, INTERNET_PORT, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}
HINTERNET WINAPI NoRequest(HINTERNET, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}
BOOL WINAPI NoPlatform() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
BOOL WINAPI NoTimeouts(HINTERNET, int, int, int, int) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
BOOL WINAPI NoCredentials(HINTERNET, DWORD, DWORD, LPCWSTR, LPCWSTR, LPVOID) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
BOOL WINAPI NoHeaders(HINTERNET, LPCWSTR, DWORD, DWORD) {
  SetLastError(ERROR_WINHTTP_INVALID_HEADER);
  return FALSE;
}

// WinHttpSetOption refusing only the disable-feature call with one flag.
using SetOptionFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
SetOptionFn g_setOption = nullptr;
DWORD g_refusedFeature = 0;
BOOL WINAPI RefuseFeature(HINTERNET h, DWORD option, LPVOID buffer, DWORD length) {
  if (option == WINHTTP_OPTION_DISABLE_FEATURE && length == sizeof(DWORD) &&
      *static_cast<DWORD*>(buffer) == g_refusedFeature) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return g_setOption(h, option, buffer, length);
}

TEST(HttpFailureCodes, EachPlatformFailureHasItsCode) {
  LoopbackServer server([](const std::string&) { return Reply{HttpResponse("200 OK", "Set-Cookie: a=1\r\n", "x")}; });
  std::string proxy = "127.0.0.1:" + std::to_string(server.Port());
  Text cookies = "c=1";
  struct Case {
    const char* function;
    void* standIn;
    DWORD refusedFeature;
    HttpRequestOptions options;
    HttpFailure failure;
    bool drains;  // false: the call ends at once, leaving messages for later
  } cases[] = {
      {"WinHttpCheckPlatform", reinterpret_cast<void*>(&NoPlatform), 0, {}, HttpFailure::kNoWinHttp, false},
      {"WinHttpOpen", reinterpret_cast<void*>(&NoSession), 0, {}, HttpFailure::kNoSession, true},
      {"WinHttpConnect", reinterpret_cast<void*>(&NoConnection), 0, {}, HttpFailure::kNoConnection, true},
      {"WinHttpOpenRequest", reinterpret_cast<void*>(&NoRequest), 0, {}, HttpFailure::kNoRequest, true},
      {"WinHttpSetTimeouts", reinterpret_cast<void*>(&NoTimeouts), 0, {}, HttpFailure::kTimeouts, true},
      {"WinHttpSetCredentials", reinterpret_cast<void*>(&NoCredentials), 0, {.user = "u", .password = "p"},
       HttpFailure::kCredentials, false},
      {"WinHttpSetCredentials", reinterpret_cast<void*>(&NoCredentials), 0,
       {.proxy = proxy, .proxyUser = "pu", .proxyPassword = "pp"}, HttpFailure::kCredentials, false},
      {"WinHttpSetOption", reinterpret_cast<void*>(&RefuseFeature), WINHTTP_DISABLE_COOKIES, {},
       HttpFailure::kCookieOption, false},
      {"WinHttpSetOption", reinterpret_cast<void*>(&RefuseFeature), WINHTTP_DISABLE_COOKIES, {.cookies = &cookies},
       HttpFailure::kCookieOption, false},
      {"WinHttpSetOption", reinterpret_cast<void*>(&RefuseFeature), WINHTTP_DISABLE_REDIRECTS,
       {.noRedirect = true}, HttpFailure::kRedirectOption, false},
      {"WinHttpAddRequestHeaders", reinterpret_cast<void*>(&NoHeaders), 0, {}, HttpFailure::kHeaders, true},
  };
  // A deadline far off changes none of them (its requests run on an asynchronous session).
  for (std::optional<int> deadline : {std::optional<int>(), std::optional<int>(60000)}) {
    for (Case& c : cases) {
      std::string what = std::string(c.function) + " -> " + Describe(c.failure) + (deadline ? ", with a deadline" : "");
      Outs outs;
      HttpRequestOptions o = outs.Into(c.options);
      o.deadlineMs = deadline;
      int connections = server.Connections();
      Text body = "unset";
      bool pending = false;
      {
        WinHttpFault fault(c.function, c.standIn);
        ASSERT_TRUE(fault.Valid()) << what;
        g_setOption = fault.Original<SetOptionFn>();
        g_refusedFeature = c.refusedFeature;
        pending = ProbeLeftPending([&] { body = HttpRequest(server.Url("/"), o); });
      }
      EXPECT_EQ(body, "") << what;
      outs.Expect(c.failure, what);
      EXPECT_EQ(cookies, "c=1") << what;  // no merge
      EXPECT_EQ(server.Connections(), connections) << what;  // nothing was sent
      EXPECT_EQ(pending, !c.drains) << what;
    }
  }
  // With the fault gone the same requests get through.
  Text status;
  EXPECT_EQ(HttpRequest(server.Url("/"), {.noRedirect = true, .status = &status}), "x");
  EXPECT_EQ(status, "200 OK");
}

TEST(HttpFailureCodes, LoopbackCausesOfFailure) {
  LoopbackServer silent([](const std::string&) { return Reply{"", true}; });
  LoopbackServer plain([](const std::string&) { return Reply{HttpResponse("200 OK", "", "plain")}; });
  int refusing = quelvo::testing::ClosedPort();
  struct Case {
    const char* what;
    std::string url;
    HttpRequestOptions options;
    HttpFailure failure;
  } cases[] = {
      // A header line without a colon is refused by the platform.
      {"header line without a colon", plain.Url("/"), {.headers = "no colon here"}, HttpFailure::kHeaders},
      {"port that refuses", "http://127.0.0.1:" + std::to_string(refusing) + "/", {}, HttpFailure::kSend},
      {"host name that cannot be resolved", "http://a..b/", {.timeoutSeconds = 5}, HttpFailure::kSend},
      // The peer answers a TLS greeting with plain HTTP: no secure channel comes about.
      {"TLS handshake with a plain peer", "https://127.0.0.1:" + std::to_string(plain.Port()) + "/",
       {.timeoutSeconds = 5}, HttpFailure::kSend},
      {"time-out that runs out", silent.Url("/"), {.timeoutSeconds = 1}, HttpFailure::kNoResponse},
  };
  // A deadline far off changes none of them (its requests run on an asynchronous session).
  for (std::optional<int> deadline : {std::optional<int>(), std::optional<int>(60000)}) {
    for (Case& c : cases) {
      std::string what = std::string(c.what) + (deadline ? ", with a deadline" : "");
      Outs outs;
      HttpRequestOptions o = outs.Into(c.options);
      o.deadlineMs = deadline;
      EXPECT_EQ(HttpRequest(c.url, o), "") << what;
      outs.Expect(c.failure, what);
    }
  }
}

// WinHttpReceiveResponse as a platform that refuses a redirect itself answers it: the
// redirect is not followed, the call fails and the refused answer's headers stay readable.
using ReceiveResponseFn = BOOL(WINAPI*)(HINTERNET, LPVOID);
ReceiveResponseFn g_receiveResponse = nullptr;
BOOL WINAPI RefuseEveryRedirect(HINTERNET request, LPVOID reserved) {
  DWORD noRedirect = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirect, sizeof noRedirect);
  if (!g_receiveResponse(request, reserved)) return FALSE;
  DWORD code = 0, size = sizeof code;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &code, &size, WINHTTP_NO_HEADER_INDEX);
  if (code < 300 || code > 399) return TRUE;
  SetLastError(ERROR_WINHTTP_REDIRECT_FAILED);
  return FALSE;
}

TEST(HttpFailureCodes, ARedirectToAnotherSchemeIsRefused) {
  LoopbackServer server([](const std::string& request) {
    const std::string line = quelvo::testing::RequestLine(request);
    if (line.rfind("GET /go?to=", 0) == 0) {
      std::string to = line.substr(11, line.find(' ', 11) - 11);
      return Reply{HttpResponse("302 Found", "Location: " + to + "\r\n", "moved")};
    }
    return Reply{HttpResponse("200 OK", "", "landed")};
  });
  const std::string self = "http://127.0.0.1:" + std::to_string(server.Port());
  const char* refused[] = {"file:///etc/passwd", "FILE:///C:/Windows/win.ini", "ftp://127.0.0.1/x", "mailto:a@b",
                           "gopher://x/", "javascript:x"};
  const std::string followed[] = {"/landed", "landed", self + "/landed", "HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/x"};
  for (std::optional<int> deadline : {std::optional<int>(), std::optional<int>(60000)}) {
    const std::string how = deadline ? ", with a deadline" : "";
    for (const char* to : refused) {
      Outs outs;
      HttpRequestOptions o = outs.Into({});
      o.deadlineMs = deadline;
      EXPECT_EQ(HttpRequest(server.Url("/go?to=") + to, o), "") << to << how;
      outs.Expect(HttpFailure::kRedirectRefused, to + how);
    }
    for (const std::string& to : followed) {
      Text status;
      EXPECT_EQ(HttpRequest(server.Url("/go?to=") + to, {.status = &status, .deadlineMs = deadline}), "landed")
          << to << how;
      EXPECT_EQ(status, "200 OK") << to << how;
    }
  }

  // Where the platform refuses the redirect itself, the refused answer's Location names
  // the cause; its refusal of an http redirect (too many of them) stays a missing response.
  WinHttpFault fault("WinHttpReceiveResponse", reinterpret_cast<void*>(&RefuseEveryRedirect));
  ASSERT_TRUE(fault.Valid());
  g_receiveResponse = fault.Original<ReceiveResponseFn>();
  for (const char* to : refused) {
    Outs outs;
    EXPECT_EQ(HttpRequest(server.Url("/go?to=") + to, outs.Into({})), "") << to;
    outs.Expect(HttpFailure::kRedirectRefused, std::string(to) + ", refused by the platform");
  }
  Outs outs;
  EXPECT_EQ(HttpRequest(server.Url("/go?to=/landed"), outs.Into({})), "");
  outs.Expect(HttpFailure::kNoResponse, "an http redirect refused by the platform");
}

}  // namespace
}  // namespace quelvo
