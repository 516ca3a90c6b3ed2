// Reading GBK text straight from its bytes: every text must give what decoding it with the
// text layer and reading the UTF-16 gives (success, code, position, kind and written text),
// whether the byte reader takes it or leaves it to the wide path. The texts aim at the
// spots where a pair's second byte looks like JSON syntax (0x40 to 0xFE: backslash,
// brackets, braces, letters), at bytes no pair table holds, and at every kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/JsonDocument.h"
#include "json/JsonNode.h"
#include "json/JsonParser.h"
#include "tests/text/Stopwatch.h"
#include "text/Encoding.h"

namespace quelvo {
namespace {

// Test texts are written with <hex> for raw bytes: "<D6D0>" is the pair of U+4E2D.
Text Bytes(const std::string& pattern) {
  Text out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '<') {
      out += pattern[i];
      continue;
    }
    std::size_t close = pattern.find('>', i);
    for (std::size_t k = i + 1; k + 1 < close; k += 2)
      out += static_cast<char>(std::stoi(pattern.substr(k, 2), nullptr, 16));
    i = close;
  }
  return out;
}

Text CutAtZero(const Text& t) { return t.substr(0, t.find('\0')); }

// The pair table the document uses, built the same way from the text layer: one UTF-16 unit
// of 0x80 or above that converts back to the same pair.
const std::vector<char16_t>& PairTable() {
  static const std::vector<char16_t> table = [] {
    std::vector<char16_t> t(126 * 256, 0);
    for (unsigned l = 0x81; l <= 0xFE; ++l)
      for (unsigned r = 0x40; r <= 0xFE; ++r) {
        if (r == 0x7F) continue;
        Text pair{static_cast<char>(l), static_cast<char>(r)};
        std::u16string w = AnsiToWide(pair, kCodePageGbk);
        if (w.size() == 1 && w[0] >= 0x80 && WideToAnsi(w, kCodePageGbk) == pair) t[(l - 0x81) * 256 + r] = w[0];
      }
    return t;
  }();
  return table;
}

struct Outcome {
  bool ok;
  int code, position, kind;
  std::u16string escaped, raw;
};

Outcome Describe(const JsonDocument& doc, bool ok, int code, int position) {
  return {ok, code, position, doc.TypeOf(), doc.ToJsonWide(), doc.ToJsonWide({}, false, false)};
}

// Reads the GBK text (or, decodedFirst, its decoding by the text layer as UTF-16). into: -2
// reads into a fresh document (Parse); otherwise into a root first made of that kind
// (ParseInto).
Outcome Read(const Text& gbk, bool decode, int into, bool decodedFirst) {
  JsonDocument doc = into == kJsonArray    ? JsonDocument::NewArray()
                     : into == kJsonString ? JsonDocument::NewString("s")
                                           : JsonDocument::NewObject();
  int code = 99, position = -1;
  bool ok;
  if (decodedFirst) {
    std::u16string wide = AnsiToWide(CutAtZero(gbk), kCodePageGbk);
    ok = into == -2 ? doc.ParseWide(WideView(wide), decode, &code, &position)
                    : doc.ParseWideInto(WideView(wide), decode, &code, &position);
  } else {
    ok = into == -2 ? doc.Parse(TextView(gbk), decode, &code, &position)
                    : doc.ParseInto(TextView(gbk), decode, &code, &position);
  }
  return Describe(doc, ok, code, position);
}

std::string Hex(const Text& t) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : t) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += '<';
      out += digits[c >> 4];
      out += digits[c & 15];
      out += '>';
    }
  }
  return out;
}

void ExpectSameAsDecoded(const Text& gbk, bool decode, int into = -2) {
  Outcome a = Read(gbk, decode, into, false), b = Read(gbk, decode, into, true);
  const std::string what = Hex(gbk.substr(0, 160)) + (decode ? " (decoding \\u)" : "") + " into " + std::to_string(into);
  EXPECT_EQ(a.ok, b.ok) << what;
  EXPECT_EQ(a.code, b.code) << what;
  EXPECT_EQ(a.position, b.position) << what;
  EXPECT_EQ(a.kind, b.kind) << what;
  EXPECT_TRUE(a.escaped == b.escaped) << what;
  EXPECT_TRUE(a.raw == b.raw) << what;
}

// Whether the byte reader itself takes the text (kJsonOk) and gives what the wide reader
// gives for the decoded text.
bool ByteReaderTakes(const Text& gbk, bool decode) {
  JsonNode* mine = json::NewNode(kJsonObject, false);
  JsonNode* wide = json::NewNode(kJsonObject, false);
  std::u16string units = AnsiToWide(gbk, kCodePageGbk);
  int code = json::ParseGbkText(mine, reinterpret_cast<const unsigned char*>(gbk.data()), gbk.size(),
                                PairTable().data(), decode);
  bool same = false;
  if (code == kJsonOk && json::ParseText(wide, units.data(), units.size(), decode, nullptr) == kJsonOk) {
    JsonDocument a, b;
    a.AttachRoot(mine);
    b.AttachRoot(wide);
    same = a.TypeOf() == b.TypeOf() && a.ToJsonWide({}, false, false) == b.ToJsonWide({}, false, false);
  }
  json::Release(mine);
  json::Release(wide);
  return same;
}

struct GbkCase {
  const char* pattern;
  bool takenFromBytes;  // valid JSON of pairs the table holds: read without the UTF-16 copy
};

const GbkCase kCases[] = {
    // Second bytes that look like a backslash, brackets, braces, letters, inside strings.
    {R"(["<815C>"])", true},
    {R"(["<815C>\"x", "<815C>\\", "\\<815C>"])", true},
    {R"(["<815C><815C><815C>", "<815B><815D><817B><817D>", "<8175>"])", true},
    {R"({"<D6D0><CEC4>":"<D6D0><815C>", "<815C>":"<815C>", "<815C>\"":1})", true},
    {R"({'<815C>':'<815C>\'', '<817D>':"'<815C>'"})", true},
    // A backslash before a pair, and pairs inside \u escapes.
    {R"(["\<815C>x", "\<D6D0>", "a\<815C>\<815C>"])", true},
    {R"(["\u<815C>123", "\u12<D6D0>3x", "\u4E2D<D6D0>", "\u<D6D0><D6D0><D6D0><D6D0>\"", "\u4e2d"])", true},
    {R"({"\u4E2D<D6D0>":1, "<D6D0>\u4e2d":2, "\u<815C>123":3})", true},
    {R"(["<D6D0>\n", "<D6D0>\r\n", "\r<D6D0>\n", "<D6D0>\t\b\f\/"])", true},
    // Unquoted names.
    {R"({<D6D0><815C>:1, a<815C>b : 2, <815C>\:x:3, <817D>:4, <815B>:5, <815D> <817B> :6})", true},
    {R"({ <D6D0>\u4e2d :1, \<815C>:2})", true},
    // Nested containers, stray commas, repeated names.
    {R"([[<D6D0>],"<815C>"])", false},
    {R"({"<D6D0>":[{"<815C>":"<817D>"},{}],"<D6D0>":{"a":"<815D>"},,"b":["<815B>",,]})", true},
    // Roots that are one value.
    {R"("<D6D0><815C>")", true},
    {R"(  "<815C>\"<D6D0>"  )", true},
    {R"('<815C>')", true},
    {R"(<D6D0>)", false},
    {R"(12<D6D0>)", false},
    // Barewords with pairs, and pairs right after a string.
    {R"([<D6D0>])", false},
    {R"([tr<815C>ue])", false},
    {R"({"a":<817D>})", false},
    {R"(["<815C>" <D6D0>, 1])", false},
    {R"(["<815C>"x])", false},
    // Bytes no pair table holds: 0x80, 0xFF, a lead byte at the end or before a quote, bad
    // second bytes, zero bytes.
    {R"(["<80>"])", false},
    {R"(["<FF>"])", false},
    {R"(["<D6D0>"]<D6>)", false},
    {R"(["<D6>"])", false},
    {R"(["<D6>", 1])", false},
    {R"(["<8130>"])", false},
    {R"(["<817F>"])", false},
    {R"(["<81FF>"])", false},
    {R"({<812C>:1})", false},
    {R"({<813A>1:2})", false},
    {R"(["a"]<00>garbage)", true},
    {R"(["<D6><00>"])", false},
    {R"(<00>)", false},
    // Failures at every kind of place, after pairs (positions count UTF-16 units).
    {R"({"<D6D0>":1)", false},
    {R"({"<D6D0><D6D0>":1,)", false},
    {R"({"<D6D0>" x:1})", false},
    {R"({"<D6D0>":"abc})", false},
    {R"(["<D6D0><815C>)", false},
    {R"(["<815C>)", false},
    {R"({<D6D0>})", false},
    {R"({<D6D0>[:1})", false},
    {R"({"<D6D0>":1}<D6D0>)", false},
    {R"([1,"<D6D0>",{"a":1]])", false},
    {R"({"<D6D0>":})", false},
    {R"({"<D6D0>"})", false},
    {R"({"<D6D0>":1}"<815C>)", false},
    {R"(["<D6D0>",[1,"<815C>"}])", false},
    {R"({"a":"<815C>"x, "b":1})", false},
    {R"("<D6D0>)", false},
};

// A text as is, and shifted by 0 to 16 blanks (so each byte meets every place of a 16-byte
// step) with blanks after it up to past the length where the byte reader starts.
std::vector<Text> Variants(const Text& core) {
  std::vector<Text> out{core};
  for (std::size_t shift = 0; shift <= 16; ++shift) {
    Text t = Text(shift, ' ') + core;
    t += Text(t.size() < 300 ? 300 - t.size() : 1, '\n');
    out.push_back(t);
  }
  // After a long string of pairs, inside an array.
  Text longString = "[\"";
  for (int i = 0; i < 200; ++i) longString += i % 7 == 3 ? Bytes("<815C>") : Bytes("<D6D0>");
  out.push_back(longString + "\", " + core + "]");
  return out;
}

void PrintTo(const GbkCase& c, std::ostream* out) { *out << c.pattern; }

class GbkTable : public ::testing::TestWithParam<GbkCase> {};

TEST_P(GbkTable, SameAsDecodingFirst) {
  const Text core = Bytes(GetParam().pattern);
  for (const Text& t : Variants(core))
    for (bool decode : {false, true})
      for (int into : {-2, static_cast<int>(kJsonObject), static_cast<int>(kJsonArray), static_cast<int>(kJsonString)})
        ExpectSameAsDecoded(t, decode, into);
}

TEST_P(GbkTable, ByteReaderTakesWhatItCovers) {
  const Text core = Bytes(GetParam().pattern);
  Text padded = core + Text(300, ' ');
  for (bool decode : {false, true})
    EXPECT_EQ(ByteReaderTakes(CutAtZero(padded), decode), GetParam().takenFromBytes) << Hex(core);
}

INSTANTIATE_TEST_SUITE_P(Json, GbkTable, ::testing::ValuesIn(kCases));

// Texts just below, at and just above the length where the byte reader starts.
TEST(JsonGbk, LengthsAroundTheThreshold) {
  Text body = "[";
  while (body.size() < 400) body += Bytes("\"<D6D0><815C>a\\\"\",");
  for (std::size_t length = 240; length <= 270; ++length) {
    Text open = body.substr(0, length);
    ExpectSameAsDecoded(open, false);  // cut anywhere: a failure, or a lead byte at the end
    if (open.size() >= 2) {
      Text closed = open.substr(0, length - 1) + "]";
      ExpectSameAsDecoded(closed, true);
    }
  }
}

// Every pair in one string reads as it decodes (the document's tables take each pair the
// text layer converts on its own, and no other), and each pair the text layer does not
// convert on its own gives what the text layer makes of it.
TEST(JsonGbk, EveryPairReadsAsItDecodes) {
  const std::vector<char16_t>& table = PairTable();
  Text all = "[\"";
  std::u16string expected;
  std::vector<Text> others;
  for (unsigned l = 0x81; l <= 0xFE; ++l)
    for (unsigned r = 0x40; r <= 0xFE; ++r) {
      Text pair{static_cast<char>(l), static_cast<char>(r)};
      if (char16_t u = table[(l - 0x81) * 256 + r]) {
        if (u == u'\\' || u == u'"') continue;
        all += pair;
        expected += u;
      } else {
        others.push_back(pair);
      }
    }
  all += "\"]";
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(all)));
  EXPECT_TRUE(doc.GetTextWide(u"[0]") == expected);
  EXPECT_TRUE(ByteReaderTakes(all, false));
  for (const Text& pair : others) {
    ExpectSameAsDecoded("[\"" + pair + "\"]" + Text(300, ' '), false);
    if (HasFailure()) break;
  }
}

// Random edits of a document like a room answer: every edited text reads the same both ways.
TEST(JsonGbk, EditedDocumentsMatchDecodingFirst) {
  const Text base = Bytes(
      R"({"error":0,"data":{"room_id":288016,"room_name":"<D6D0><CEC4><815C><D6B1><B2A5>\"<815C>\\",)"
      R"("owner_name":'<815B><815D>\u4E2D',"tags":["<817B>","<817D>",12.5e3,-7,true,null,,],)"
      R"(online:1234, <D6D0>\:<815C> : "x\n<D6D0>\r\n", "nested":[[{"<815C>":{}}],[]]}})");
  const unsigned char interesting[] = {0x5C, 0x22, 0x27, 0x81, 0x80, 0xFF, 0x7B, 0x7D, 0x5B, 0x5D, 0x3A,
                                       0x2C, 0x00, 0x20, 'u',  0x5C, 0xD6, 0x40, 0x7F, 0xFE, '0'};
  std::mt19937 random(18);
  for (int round = 0; round < 1500; ++round) {
    Text t = base + Text(260, ' ');
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % base.size();
      char b = static_cast<char>(random() % 3 ? interesting[random() % sizeof interesting] : random() % 256);
      switch (random() % 3) {
        case 0: t[at] = b; break;
        case 1: t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), b); break;
        default: t.erase(at, 1); break;
      }
    }
    ExpectSameAsDecoded(t, round % 2 == 1);
    if (HasFailure()) break;
  }
}

// A string full of pairs whose second byte is a backslash: deciding each backslash hit walks
// from the last known character start, so it costs about what a string of other pairs costs
// (restarting the walk at the string's start made it quadratic).
TEST(JsonGbk, BackslashSecondBytesCostLinearTime) {
  auto text = [](const char* pair, int count) {
    Text t = "[\"";
    for (int i = 0; i < count; ++i) t += Bytes(pair);
    return t + "\",\"" + Bytes(pair) + "\"]";
  };
  auto seconds = [](const Text& t) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      JsonDocument doc;
      double t0 = testsupport::MonotonicSeconds();
      EXPECT_TRUE(doc.Parse(TextView(t)));
      best = std::min(best, testsupport::MonotonicSeconds() - t0);
      EXPECT_EQ(doc.Count(), 2);
    }
    return best;
  };
  const int count = 200000;
  double hostile = seconds(text("<815C>", count)), plain = seconds(text("<D6D0>", count));
  double small = seconds(text("<815C>", count / 8));
  EXPECT_LT(hostile, 10.0 * plain) << "backslash pairs " << hostile << " s, other pairs " << plain << " s";
  EXPECT_LT(hostile, 8.0 * 2.5 * small) << count << " pairs " << hostile << " s, " << count / 8 << " pairs " << small
                                        << " s";
  // And the text reads as it decodes.
  ExpectSameAsDecoded(text("<815C>", 1000), false);
}

}  // namespace
}  // namespace quelvo
