// quelvo-cli end to end against a server that misbehaves on purpose: it always exits by
// itself, with no box, never prints an escape character, and hands on no address that
// is not a clean http(s) URL.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Fixtures.h"
#include "tests/support/HostileServer.h"

namespace quelvo::testing {
namespace {

std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// RunChild stops a child after two minutes with this code: the child did not end by itself.
constexpr DWORD kStopped = 0xDEAD;

class HostileCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
    // A short deadline, so the drip-fed cases end soon; the limits are the resolvers' own.
    SetEnvironmentVariableW(L"QUELVO_DEADLINE_SECONDS", L"2");
  }
  static void TearDownTestSuite() { SetEnvironmentVariableW(L"QUELVO_DEADLINE_SECONDS", nullptr); }

  ChildResult Cli(std::vector<std::wstring> args) {
    std::vector<std::wstring> all{L"--huya-root", W(server_.Root() + "/"), L"--douyu-root", W(server_.Root())};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(BuiltProgram(L"quelvo-cli.exe"), all);
  }

  static void ExpectNoEscape(const ChildResult& r, const std::string& what) {
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << what << ": " << r.out;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << what << ": " << r.err;
  }

  HostileServer server_;
};

// Every misbehaviour, both services, all three outputs: exit 1 by itself, nothing on
// standard output for --url-only, a JSON failure with url null.
TEST_F(HostileCliTest, EveryMisbehaviourEndsWithExitOneAndNoAddress) {
  std::vector<const char*> cases = {"endless-body",    "huge-body",      "drip-body",           "header-flood-1600",
                                    "long-header",     "length-overflow", "length-doubled",     "redirect-loop",
                                    "close-in-body",   "close-before-status", "silent",         "dirty-douyu",
                                    "dirty-huya",      "drip-headers"};
  for (const char* name : cases) {
    for (const wchar_t* service : {L"huya", L"douyu"}) {
      const std::string what = std::string(name) + (service[0] == L'h' ? " huya" : " douyu");
      ChildResult json = Cli({L"--json", service, W(name)});
      ASSERT_TRUE(json.started);
      EXPECT_NE(json.exitCode, kStopped) << what;
      EXPECT_EQ(json.exitCode, 1u) << what;
      EXPECT_NE(json.out.find("\"url\":null"), std::string::npos) << what << ": " << json.out;
      EXPECT_EQ(json.out.find("\"error\":null"), std::string::npos) << what << ": " << json.out;
      ExpectNoEscape(json, what + " --json");

      ChildResult url = Cli({L"--url-only", service, W(name)});
      EXPECT_EQ(url.exitCode, 1u) << what;
      EXPECT_EQ(url.out, "") << what;
      ExpectNoEscape(url, what + " --url-only");
    }
  }
}

TEST_F(HostileCliTest, ALimitOrTheDeadlineIsTheReasonGivenInJson) {
  struct Case {
    const char* name;
    const char* code;
  } cases[] = {{"endless-body", "\"code\":714"}, {"drip-body", "\"code\":716"}, {"length-doubled", "\"code\":71"}};
  for (const Case& c : cases) {
    // The body limit, not the deadline, is to end the endless body, also on a loaded machine.
    const bool endless = std::string(c.name) == "endless-body";
    if (endless) SetEnvironmentVariableW(L"QUELVO_DEADLINE_SECONDS", L"60");
    ChildResult r = Cli({L"--json", L"douyu", W(c.name)});
    if (endless) SetEnvironmentVariableW(L"QUELVO_DEADLINE_SECONDS", L"2");
    EXPECT_EQ(r.exitCode, 1u) << c.name;
    EXPECT_NE(r.out.find("\"kind\":\"unreachable\""), std::string::npos) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.code), std::string::npos) << c.name << ": " << r.out;
  }
}

TEST_F(HostileCliTest, DirtyAddressesAreRefusedAndShownWithoutControlCharacters) {
  // Douyu: "\x1b[2J\r\nfile:///C:/Windows/win.ini?http" holds "http", so the service's rule
  // calls it found; it is still no address to hand on.
  ChildResult json = Cli({L"--json", L"douyu", L"dirty-douyu"});
  EXPECT_EQ(json.exitCode, 1u);
  EXPECT_NE(json.out.find("\"url\":null"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"kind\":\"unclean-address\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("not a clean http(s) URL"), std::string::npos) << json.out;

  // The text is the one failure line: nothing of the address reaches the terminal.
  ChildResult text = Cli({L"douyu", L"dirty-douyu"});
  EXPECT_EQ(text.exitCode, 1u);
  EXPECT_EQ(text.out, U8(u8"获取失败:直播地址无效\r\n"));
  ExpectNoEscape(text, "douyu text");

  // Huya: the name's ESC and the address's line break.
  text = Cli({L"huya", L"dirty-huya"});
  EXPECT_EQ(text.exitCode, 1u);
  EXPECT_EQ(text.out, U8(u8"获取失败:直播地址无效\r\n"));
  ExpectNoEscape(text, "huya text");
  json = Cli({L"--json", L"huya", L"dirty-huya"});
  EXPECT_EQ(json.exitCode, 1u);
  EXPECT_NE(json.out.find("\\u001b[31mRed"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"kind\":\"unclean-address\""), std::string::npos) << json.out;
}

TEST_F(HostileCliTest, ACleanAddressBesideADirtyNameIsHandedOn) {
  ChildResult url = Cli({L"--url-only", L"douyu", L"dirty-name"});
  EXPECT_EQ(url.exitCode, 0u);
  EXPECT_EQ(url.out, "http://x/1.flv\r\n");
  ChildResult text = Cli({L"douyu", L"dirty-name"});
  EXPECT_EQ(text.exitCode, 0u);
  ExpectNoEscape(text, "dirty name text");
  EXPECT_NE(text.out.find("?[31mRed"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("http://x/1.flv\r\n"), std::string::npos) << text.out;
  ChildResult json = Cli({L"--json", L"douyu", L"dirty-name"});
  EXPECT_EQ(json.exitCode, 0u);
  ExpectNoEscape(json, "dirty name json");
  EXPECT_NE(json.out.find("\"url\":\"http:\\/\\/x\\/1.flv\""), std::string::npos) << json.out;
}

// The console mode quelvo-cli selects at start: out of memory is a line on standard
// error and exit 3; a box would hold the program until the two-minute stop.
TEST(ConsoleFatal, OutOfMemoryWritesToStandardErrorAndExitsThree) {
  ChildResult r = RunChild(TestProgram(L"cli_fatal_probe.exe"), {});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_EQ(r.out, "");
  // 内存不足，程序将退出。 in UTF-8, then the detail.
  EXPECT_EQ(r.err,
            "\xE5\x86\x85\xE5\xAD\x98\xE4\xB8\x8D\xE8\xB6\xB3\xEF\xBC\x8C\xE7\xA8\x8B\xE5\xBA\x8F\xE5\xB0\x86"
            "\xE9\x80\x80\xE5\x87\xBA\xE3\x80\x82 (out of memory)\n");
}

}  // namespace
}  // namespace quelvo::testing
