/*
 * Checks how response bytes in a named charset become text, and how that charset is found in an
 * HTML head. FakeStream scripts a stream object that refuses calls made in the wrong state, so
 * DecodeWithStream is tested for both its result and its call order. The code page tests run the
 * platform's own conversion, and the fallback test joins the two routes through
 * DecodeDeclaredCharset. The last two tests hold FindDeclaredCharset against the platform's
 * regular-expression engine, first on chosen heads and then on generated ones.
 */
#include "net/CharsetDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "net/RegexObject.h"
#include "runtime/CodePage.h"
#include "tests/net/FakeDispatch.h"
#include "text/Encoding.h"

namespace quelvo {
namespace {

using quelvo::testing::FakeDispatch;
using runtime::Dispatch;

// A plain literal ends at its first zero byte here, so input with zeros must arrive as a
// std::string of known length.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A stream object that decodes like the platform's for UTF-8 and records the calls.
struct FakeStream {
  FakeDispatch object;
  Bytes written;
  std::u16string charset;
  // These starting values suit no step: Write wants type 1, Charset type 2 and ReadText position
  // 0, so a caller that leaves out a property put gets an error.
  long type = 0, mode = 0, position = -1;
  bool failRead = false;

  // The handlers hold references to this object's fields, so a FakeStream must stay where it was
  // built for as long as its dispatch object is in use.
  FakeStream() {
    auto prop = [](long& field) {
      return [&field](WORD flags, const std::vector<const VARIANT*>& args, VARIANT* result) -> HRESULT {
        if (flags & DISPATCH_PROPERTYPUT) {
          field = args.at(0)->lVal;
        } else {
          V_VT(result) = VT_I4;
          V_I4(result) = field;
        }
        return S_OK;
      };
    };
    object.Add(u"Type", prop(type));
    object.Add(u"Mode", prop(mode));
    object.Add(u"Position", prop(position));
    object.Add(u"Open", [](WORD, const std::vector<const VARIANT*>&, VARIANT*) -> HRESULT { return S_OK; });
    object.Add(u"Close", [](WORD, const std::vector<const VARIANT*>&, VARIANT*) -> HRESULT { return S_OK; });
    object.Add(u"Write", [this](WORD, const std::vector<const VARIANT*>& args, VARIANT*) -> HRESULT {
      runtime::Variant copy;
      // VariantCopy takes a non-const source but leaves it unchanged, which is why the const_cast
      // is harmless.
      VariantCopy(copy.Out(), const_cast<VARIANT*>(args.at(0)));
      auto bytes = copy.ToBytes();
      if (!bytes || type != 1) return E_INVALIDARG;
      written = *bytes;
      return S_OK;
    });
    object.Add(u"Charset", [this](WORD, const std::vector<const VARIANT*>& args, VARIANT*) -> HRESULT {
      // The charset is accepted only once the type has gone from 1 to 2, that is, after the bytes
      // are written.
      if (type != 2) return E_FAIL;
      charset = reinterpret_cast<const char16_t*>(args.at(0)->bstrVal);
      return S_OK;
    });
    object.Add(u"ReadText", [this](WORD, const std::vector<const VARIANT*>&, VARIANT* result) -> HRESULT {
      // Position must have been put back to 0 after the write, and utf-8 is matched in exactly
      // this spelling.
      if (failRead || charset != u"utf-8" || position != 0) return E_FAIL;
      std::u16string wide;
      runtime::MultiByteToWide(65001, std::string_view(reinterpret_cast<const char*>(written.data()), written.size()),
                               wide);
      V_VT(result) = VT_BSTR;
      // The length is passed on, so a zero unit would not cut the text short; the string then
      // belongs to whoever receives the result.
      V_BSTR(result) = SysAllocStringLen(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
      return S_OK;
    });
  }
  // The object is a member and not a heap allocation, so a Dispatch from here must not outlive the
  // FakeStream.
  Dispatch Ref() {
    object.AddRef();
    return Dispatch(&object);
  }
};

TEST(CharsetDecoder, DrivesTheStreamObjectInOrder) {
  runtime::ComInit com;
  FakeStream stream;
  auto text = DecodeWithStream(stream.Ref(), B("\xE6\x88\xBF\xE9\x97\xB4!"), "utf-8");  // 房间! in UTF-8
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "房间!");
  // The whole log is compared, so an extra, missing or swapped call fails. Type appears twice
  // because it is 1 for the write and 2 for the read.
  EXPECT_EQ(stream.object.log,
            (std::vector<std::string>{"Put Type", "Put Mode", "Call Open", "Call Write", "Put Position", "Put Type",
                                      "Put Charset", "Call ReadText", "Call Close"}));
  EXPECT_EQ(stream.mode, 3);
  EXPECT_EQ(stream.type, 2);
  EXPECT_EQ(stream.written.size(), 7u);
}

TEST(CharsetDecoder, StreamThatCannotDecodeIsNoAnswer) {
  runtime::ComInit com;
  FakeStream stream;
  stream.failRead = true;
  EXPECT_FALSE(DecodeWithStream(stream.Ref(), B("abc"), "utf-8"));
  EXPECT_EQ(stream.object.log.back(), "Call Close");  // closed all the same
  EXPECT_FALSE(DecodeWithStream(Dispatch(), B("abc"), "utf-8"));
}

TEST(CharsetDecoder, CodePagesOfCommonNames) {
  runtime::ComInit com;
  struct Case {
    const char* name;
    std::optional<unsigned> cp;
  } cases[] = {{"utf-8", 65001u}, {"UTF-8", 65001u}, {"GBK", 936u}, {"big5", 950u}, {"Shift_JIS", 932u},
               {"iso-8859-1", 28591u}, {"windows-1251", 1251u}, {"utf-16", 1200u}, {"no-such-charset", {}},
               {"", {}}};
  for (const Case& c : cases) EXPECT_EQ(CodePageOfCharset(c.name), c.cp) << c.name;
}

TEST(CharsetDecoder, PlatformConversion) {
  runtime::ComInit com;
  struct Case {
    const char* charset;
    // A std::string keeps the zero bytes of the two UTF-16 cases, which give their length of 4:
    // U+623F is 3F 62 in little-endian order and 62 3F in big-endian.
    std::string bytes;
    std::optional<Text> text;
  } cases[] = {
      {"utf-8", "\xE6\x88\xBF\xE9\x97\xB4", Text("房间")},
      {"utf-8", "\xEF\xBB\xBF" "ab", Text("ab")},  // the byte-order mark goes
      {"big5", "\xA9\xD0", Text("房")},
      {"iso-8859-1", "caf\xE9", Text("caf\xA8\xA6")},  // e-acute, a pinyin letter in GBK
      {"utf-16le", std::string("a\0\x3F\x62", 4), Text("a房")},
      {"utf-16be", std::string("\0a\x62\x3F", 4), Text("a房")},
      {"utf-8", "", Text("")},
      {"x-unknown-charset", "abc", std::nullopt},
  };
  // Empty input in a known charset gives empty text, while an unknown charset gives nullopt;
  // callers can tell the two apart.
  for (const Case& c : cases) EXPECT_EQ(DecodeWithCodePage(B(c.bytes), c.charset), c.text) << c.charset;
}

TEST(CharsetDecoder, FallsBackWhenTheStreamObjectIsMissingOrMute) {
  runtime::ComInit com;
  const Bytes utf8 = B("<meta charset=utf-8>\xE6\x88\xBF");
  // No such object: the platform's conversion serves.
  EXPECT_EQ(DecodeDeclaredCharset(utf8, "utf-8", u"Quelvo.NoSuchStream"), Text("<meta charset=utf-8>房"));
  // The platform's own stream object: whether it decodes or not, the text comes back right.
  EXPECT_EQ(DecodeDeclaredCharset(utf8, "utf-8"), Text("<meta charset=utf-8>房"));
  // With both routes failing, the answer is nullopt and not the undecoded bytes.
  EXPECT_EQ(DecodeDeclaredCharset(utf8, "x-unknown-charset", u"Quelvo.NoSuchStream"), std::nullopt);
}

TEST(CharsetDecoder, FindsTheDeclaredCharsetAsThePlatformEngineDoes) {
  struct Case {
    std::string head;
    std::optional<Text> charset;  // nullopt: the engines' dialects differ
  } cases[] = {
      {"<meta charset=\"utf-8\">", "utf-8"},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=Big5\">", "Big5"},
      {"<Meta Charset=UTF-8>", "UTF-8"},
      {"<meta charset=-utf8>", "utf8"},
      {"<meta charset=->", "-"},
      {"<meta charset=\">", ""},
      {"<meta charset=\"\" charset=utf_8 >", "utf_8"},
      {"<meta x charset=  utf>", ""},
      {"<metacharset=x>", ""},
      {"<meta charset=charset=x>", "charset"},
      {"<meta\ncharset=utf-8>", ""},
      {"<meta a>\n<meta charset=gbk>", "gbk"},
      {"<meta a>\r\n<meta charset=koi8-r>", "koi8-r"},
      {"<meta a\rcharset=koi8-r>", std::nullopt},
      {"<meta \xD6\xD0\xCE\xC4 charset=gb2312>", "gb2312"},
      {"<html><head><title>charset=x</title><meta content=\"text/html; charset=utf-8\">", "utf-8"},
      {"", ""},
  };
  RegexObject regex;
  // The pattern skips at most one non-word character after the equals sign. In "charset=-utf8" it
  // skips the dash and captures utf8; in "charset=->" nothing would be left to capture, so the
  // dash itself is taken. Two spaces are one too many, hence the empty answer for "charset=  utf".
  for (const Case& c : cases) {
    EXPECT_EQ(FindDeclaredCharset(c.head), c.charset) << c.head;
    // The platform's own engine agrees wherever the answer does not hang on its dialect.
    if (!regex.Search("<meta.+?charset=[^\\w]?([-\\w]+)", c.head)) continue;
    if (c.charset) {
      EXPECT_EQ(regex.SubMatchText(1, 1), *c.charset) << c.head;
    }
  }
}

// Heads put together from the pieces declarations are made of, in a fixed pseudo-random
// order: wherever FindDeclaredCharset answers, the platform's engine finds the same, so
// the engine needs creating only where the answer hangs on its dialect.
TEST(CharsetDecoder, FindsWhatThePlatformEngineFindsOnTwentyThousandHeads) {
  static const char* const kPieces[] = {
      "<meta",  "<META ", "<Meta\t", " charset=", "charset=", "CHARSET=", "charset", "=",      "\"",      "'",
      "-",      "utf-8",  "gbk",      "Big5",      "x_y",      " ",       "\n",     "\r",      "\r\n",
      ">",      "<",      "\xD6\xD0", "9",         "content=\"text/html; ", "<title>", "\t", "==", "\"-"};
  RegexObject regex;
  // Without the engine there is nothing to compare with, so the test is skipped instead of passing
  // unproved.
  if (!regex.Search("a", "a")) GTEST_SKIP() << "the platform's regular-expression engine is not installed";
  std::uint32_t state = 2027;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The low bits of a generator modulo a power of two repeat after very few steps, and the small
    // remainders taken below would show it; the shift drops the lowest eight.
    return state >> 8;
  };
  int compared = 0, declared = 0;
  for (int page = 0; page < 20000; ++page) {
    // Three heads in four start with an open meta tag; the rest get one only if the pieces happen
    // to supply it.
    std::string head = next() % 4 ? "<meta " : "";
    for (unsigned n = 1 + next() % 14; n > 0; --n) head += kPieces[next() % std::size(kPieces)];
    std::optional<Text> ours = FindDeclaredCharset(head);
    if (!ours) continue;
    // Search has to succeed even for heads that declare nothing, so its result tells that the
    // engine ran, not that the pattern matched; a head without a match must show as an empty
    // submatch.
    ASSERT_TRUE(regex.Search("<meta.+?charset=[^\\w]?([-\\w]+)", head)) << head;
    ASSERT_EQ(regex.SubMatchText(1, 1), *ours) << head;
    ++compared;
    // The capture needs at least one character, so an empty answer means that no charset was
    // declared.
    if (!ours->empty()) ++declared;
  }
  // Only heads whose answer hangs on a line break other than "\n" are left to the engine,
  // and a good share of those compared declare a charset.
  EXPECT_GT(compared, 15000);
  EXPECT_GT(declared, 3000);
}

}  // namespace
}  // namespace quelvo
