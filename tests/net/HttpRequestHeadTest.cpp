// The request-head reader: well-formed heads, each refusal with its status, and heads
// that arrive in pieces.
#include <gtest/gtest.h>

#include <string>

#include "net/HttpRequestHead.h"

namespace quelvo {
namespace {

// The trailing NEXT stands for bytes that follow the head on the same connection; the reader must
// leave them alone.
TEST(HttpRequestHead, ReadsAWholeHead) {
  const std::string bytes =
      "GET /douyu/288016?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8780\r\nUser-Agent:  mpv 0.35 \r\nIcy-MetaData: 1\r\n\r\nNEXT";
  HeadReading r = ReadRequestHead(bytes);
  ASSERT_EQ(r.status, HeadStatus::kComplete) << r.why;
  // The count ends just after the empty line, which excludes the 4 bytes of NEXT and tells the
  // caller where the following data starts.
  EXPECT_EQ(r.consumed, bytes.size() - 4);
  EXPECT_EQ(r.head.method, "GET");
  EXPECT_EQ(r.head.target, "/douyu/288016?x=1");
  // The target is split at the question mark, which belongs to neither part, while target itself
  // keeps the whole text.
  EXPECT_EQ(r.head.path, "/douyu/288016");
  EXPECT_EQ(r.head.query, "x=1");
  EXPECT_EQ(r.head.versionMinor, 1);
  ASSERT_EQ(r.head.fields.size(), 3u);
  // Blanks around a value are trimmed, but the one inside "mpv 0.35" stays. Names are looked up
  // without regard to case, and an absent name gives an empty value.
  EXPECT_EQ(r.head.Field("user-agent"), "mpv 0.35");
  EXPECT_EQ(r.head.Field("HOST"), "127.0.0.1:8780");
  EXPECT_EQ(r.head.Field("Accept"), "");
  // Persistence is the default for HTTP/1.1 when no Connection field is present.
  EXPECT_TRUE(r.head.keepAlive);
  EXPECT_FALSE(r.head.hasBody);
}

struct GoodCase {
  const char* what;
  const char* bytes;
  const char* path;
  bool keepAlive;
  bool hasBody;
};

// The rows carry heads only. Even those announcing a body are complete at the empty line, because
// the reader reports the body without waiting for it.
TEST(HttpRequestHead, FramingPersistenceAndTargetForms) {
  const GoodCase cases[] = {
      {"bare LF line breaks", "GET /a HTTP/1.1\nHost: h\n\n", "/a", true, false},
      {"an empty line before the request", "\r\nGET /a HTTP/1.1\r\nHost: h\r\n\r\n", "/a", true, false},
      {"Connection: close", "GET /a HTTP/1.1\r\nHost: h\r\nConnection: Keep-Alive, Close\r\n\r\n", "/a", false, false},
      {"HTTP/1.0 closes", "GET /a HTTP/1.0\r\n\r\n", "/a", false, false},
      {"HTTP/1.0 keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "/a", true, false},
      {"absolute form", "GET http://127.0.0.1:8780/huya/1?q HTTP/1.1\r\nHost: h\r\n\r\n", "/huya/1", true, false},
      {"absolute form without path", "GET HTTPS://host HTTP/1.1\r\nHost: h\r\n\r\n", "/", true, false},
      {"Content-Length 0", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 000\r\n\r\n", "/a", true, false},
      {"Content-Length 5", "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n", "/a", true, true},
      {"equal Content-Lengths", "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", "/a",
       true, true},
      {"chunked", "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", "/a", true, true},
      {"HTTP/1.2 reads as 1.x", "GET /a HTTP/1.2\r\nHost: h\r\n\r\n", "/a", true, false},
      {"obs-text in a value", "GET /a HTTP/1.1\r\nHost: h\r\nX: \xE4\xBD\xA0\t\r\n\r\n", "/a", true, false},
  };
  for (const GoodCase& c : cases) {
    HeadReading r = ReadRequestHead(c.bytes);
    ASSERT_EQ(r.status, HeadStatus::kComplete) << c.what << ": " << r.why;
    EXPECT_EQ(r.head.path, c.path) << c.what;
    // HTTP/1.1 persists unless the Connection list contains close, which wins in "Keep-Alive,
    // Close"; HTTP/1.0 persists only when keep-alive is asked for.
    EXPECT_EQ(r.head.keepAlive, c.keepAlive) << c.what;
    // A length of 000 counts as zero and so means no body; a repeated length is accepted when both
    // values agree, as with 5 and 5.
    EXPECT_EQ(r.head.hasBody, c.hasBody) << c.what;
    // An empty line ahead of the request is skipped but still counted, so its two bytes are part
    // of consumed.
    EXPECT_EQ(r.consumed, std::string(c.bytes).size()) << c.what;
  }
}

// Owns its bytes, unlike GoodCase, because the oversized heads are built at run time.
struct BadCase {
  const char* what;
  std::string bytes;
  HeadStatus status;
};

TEST(HttpRequestHead, RefusesWithTheRightStatus) {
  const std::string longTarget = "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string longHeaders = "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(8200, 'b') + "\r\n\r\n";
  std::string manyFields = "GET / HTTP/1.1\r\nHost: h\r\n";
  // With Host this makes 102 fields in only 808 bytes, so the field count is what refuses the
  // head, not the size of the block.
  for (int i = 0; i < 101; ++i) manyFields += "X" + std::to_string(i) + ": 1\r\n";
  manyFields += "\r\n";
  const BadCase cases[] = {
      {"one word", "GARBAGE\r\n\r\n", HeadStatus::kBadRequest},
      {"no version", "GET /\r\n\r\n", HeadStatus::kBadRequest},
      {"two spaces", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"space in target", "GET /a b HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"control in target", "GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"non-ASCII target", "GET /\xE4\xBD\xA0 HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"fragment", "GET /a#b HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"relative target", "GET a HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"bad method", "G(T / HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"bad version", "GET / HTTP/1.x\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"lower-case protocol", "GET / http/1.1\r\nHost: h\r\n\r\n", HeadStatus::kBadRequest},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", HeadStatus::kBadVersion},
      {"stray CR", "\rGET / HTTP/1.1\r\n\r\n", HeadStatus::kBadRequest},
      {"CR inside a value", "GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n", HeadStatus::kBadRequest},
      {"no colon", "GET / HTTP/1.1\r\nHost: h\r\nNoColon\r\n\r\n", HeadStatus::kBadRequest},
      {"space before colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", HeadStatus::kBadRequest},
      {"folded line", "GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n", HeadStatus::kBadRequest},
      {"no Host in 1.1", "GET / HTTP/1.1\r\n\r\n", HeadStatus::kBadRequest},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", HeadStatus::kBadRequest},
      {"conflicting lengths", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       HeadStatus::kBadRequest},
      {"signed length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: +1\r\n\r\n", HeadStatus::kBadRequest},
      {"length and chunked", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       HeadStatus::kBadRequest},
      {"request line over 8 KB", longTarget, HeadStatus::kUriTooLong},
      {"request line over 8 KB, no line break yet", "GET /" + std::string(9000, 'a'), HeadStatus::kUriTooLong},
      {"header lines over 8 KB", longHeaders, HeadStatus::kHeadersTooLarge},
      {"header lines over 8 KB, no end yet", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'b'),
       HeadStatus::kHeadersTooLarge},
      {"101 fields", manyFields, HeadStatus::kHeadersTooLarge},
  };
  // The rows with no line break or end yet show that an oversized head is refused as soon as the
  // limit is passed, so a peer cannot keep the reader waiting for more.
  for (const BadCase& c : cases) {
    HeadReading r = ReadRequestHead(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.why;
    EXPECT_NE(std::string(r.why), "") << c.what;
  }
  EXPECT_EQ(HeadStatusCode(HeadStatus::kBadRequest), 400);
  EXPECT_EQ(HeadStatusCode(HeadStatus::kUriTooLong), 414);
  EXPECT_EQ(HeadStatusCode(HeadStatus::kHeadersTooLarge), 431);
  EXPECT_EQ(HeadStatusCode(HeadStatus::kBadVersion), 505);
  // Zero means there is no error to answer with.
  EXPECT_EQ(HeadStatusCode(HeadStatus::kComplete), 0);
}

TEST(HttpRequestHead, LimitsAreExactAtTheEdge) {
  // A request line of exactly 8192 bytes passes, one more is refused.
  std::string line = "GET /";
  // The 9 is the length of " HTTP/1.1": 8192 - 5 - 9 leaves 8178 letters for the target.
  line += std::string(8192 - line.size() - 9, 'a') + " HTTP/1.1";
  ASSERT_EQ(line.size(), 8192u);
  EXPECT_EQ(ReadRequestHead(line + "\r\nHost: h\r\n\r\n").status, HeadStatus::kComplete);
  // Swaps the 5 bytes "GET /" for the 6 of "GET /a", giving 8193. The line break is not counted
  // against this limit.
  std::string longer = "GET /a" + line.substr(5);
  EXPECT_EQ(ReadRequestHead(longer + "\r\nHost: h\r\n\r\n").status, HeadStatus::kUriTooLong);
  // While the line is on its way, 8192 bytes and a CR are still only incomplete.
  EXPECT_EQ(ReadRequestHead(line + "\r").status, HeadStatus::kIncomplete);

  // Header lines of 8192 bytes with their line breaks pass.
  std::string fields = "Host: h\r\nX: ";
  // The 2 is the closing CR LF, which does count here: 12 bytes of text, 8178 letters and 2 make
  // 8192. The empty line that ends the head is left out of the sum.
  fields += std::string(8192 - fields.size() - 2, 'b') + "\r\n";
  ASSERT_EQ(fields.size(), 8192u);
  EXPECT_EQ(ReadRequestHead("GET / HTTP/1.1\r\n" + fields + "\r\n").status, HeadStatus::kComplete);
  // The extra field adds 6 bytes, for 8198 in all.
  EXPECT_EQ(ReadRequestHead("GET / HTTP/1.1\r\n" + fields + "Y: 1\r\n\r\n").status, HeadStatus::kHeadersTooLarge);
}

// Cuts the head at every byte, including nothing at all, between a CR and its LF, and just before
// the last LF. None of these may be taken for an error or for a finished head.
TEST(HttpRequestHead, EveryPrefixOfAGoodHeadIsIncomplete) {
  const std::string bytes = "GET /huya/lpl.m3u HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // The substring is gone after this statement and the head's parts point into the bytes read,
    // so only the status and reason are used below.
    HeadReading r = ReadRequestHead(bytes.substr(0, n));
    EXPECT_EQ(r.status, HeadStatus::kIncomplete) << "prefix of " << n << " bytes: " << r.why;
  }
  HeadReading r = ReadRequestHead(bytes);
  ASSERT_EQ(r.status, HeadStatus::kComplete);
  EXPECT_EQ(r.head.path, "/huya/lpl.m3u");
}

// The reader judges form, not whether a method is supported. It also takes the targets "*" with
// OPTIONS and "host:443" with CONNECT, although a GET target without a leading slash is refused
// above.
TEST(HttpRequestHead, MethodsOtherThanGetParseForTheHandlerToRefuse) {
  for (const char* bytes : {"DELETE /a HTTP/1.1\r\nHost: h\r\n\r\n", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n",
                            "CONNECT host:443 HTTP/1.1\r\nHost: h\r\n\r\n"}) {
    HeadReading r = ReadRequestHead(bytes);
    EXPECT_EQ(r.status, HeadStatus::kComplete) << bytes << r.why;
  }
}

}  // namespace
}  // namespace quelvo
