/*
 * Turns the bytes of a response body into GBK text by one of two routes. DecodeDeclaredCharset
 * tries a late-bound stream object first and turns to DecodeWithCodePage when that object cannot
 * be made or one of its steps fails. The second route resolves the charset name to a code page,
 * from the built-in table or else from MLang, and converts by way of UTF-16. Failure travels as
 * nullopt throughout, and both the stream and MLang need COM initialised on the calling thread.
 */
#include "net/CharsetDecoder.h"

#include <mlang.h>

#include <cstring>

#include "runtime/CodePage.h"
#include "text/Encoding.h"

namespace quelvo {
namespace {

using runtime::Dispatch;
using runtime::Variant;

// Declared here rather than taken from a GUID library, which not every toolchain ships.
const CLSID kClsidMultiLanguage = {0x275c23e2, 0x3747, 0x11d0, {0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46}};
const IID kIidMultiLanguage = {0x275c23e1, 0x3747, 0x11d0, {0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46}};

constexpr long kStreamBinary = 1;
constexpr long kStreamText = 2;
constexpr long kModeReadWrite = 3;

struct NamedCodePage {
  const char* name;
  unsigned codePage;
};

// The charsets web pages commonly declare.
constexpr NamedCodePage kCommonCharsets[] = {
    {"utf-8", 65001},        {"utf8", 65001},          {"unicode-1-1-utf-8", 65001},
    {"gbk", 936},            {"gb2312", 936},          {"x-gbk", 936},
    {"cp936", 936},          {"gb18030", 54936},       {"big5", 950},
    {"big5-hkscs", 950},     {"shift_jis", 932},       {"shift-jis", 932},
    {"sjis", 932},           {"x-sjis", 932},          {"euc-jp", 20932},
    {"iso-2022-jp", 50220},  {"euc-kr", 949},          {"ks_c_5601-1987", 949},
    {"iso-8859-1", 28591},   {"latin1", 28591},        {"iso-8859-2", 28592},
    {"iso-8859-5", 28595},   {"iso-8859-15", 28605},   {"windows-1250", 1250},
    {"windows-1251", 1251},  {"windows-1252", 1252},   {"windows-1253", 1253},
    {"windows-1254", 1254},  {"windows-1256", 1256},   {"koi8-r", 20866},
    {"koi8-u", 21866},       {"us-ascii", 20127},      {"ascii", 20127},
    {"utf-16", 1200},        {"utf-16le", 1200},       {"unicode", 1200},
    {"utf-16be", 1201},
};

std::optional<unsigned> CodePageFromMlang(TextView charset) {
  IMultiLanguage* ml = nullptr;
  if (FAILED(CoCreateInstance(kClsidMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, kIidMultiLanguage,
                              reinterpret_cast<void**>(&ml))) ||
      !ml)
    return std::nullopt;
  std::u16string wide = AnsiToWide(charset);
  BSTR name = SysAllocStringLen(reinterpret_cast<const wchar_t*>(wide.c_str()), static_cast<UINT>(wide.size()));
  MIMECSETINFO info{};
  // A failed string allocation is turned into an ordinary error code, so it takes the same
  // clean-up path as a failed lookup.
  HRESULT hr = name ? ml->GetCharsetInfo(name, &info) : E_OUTOFMEMORY;
  SysFreeString(name);
  // The interface is released before the result is judged, so the early return below leaks
  // nothing.
  ml->Release();
  if (FAILED(hr) || info.uiInternetEncoding == 0) return std::nullopt;
  return info.uiInternetEncoding;
}

}  // namespace

std::optional<Text> DecodeWithStream(const Dispatch& stream, ByteView body, TextView charset) {
  if (!stream) return std::nullopt;
  if (!stream.Put(u"Type", Variant::FromLong(kStreamBinary))) return std::nullopt;
  if (!stream.Put(u"Mode", Variant::FromLong(kModeReadWrite))) return std::nullopt;
  if (!stream.Call(u"Open")) return std::nullopt;
  std::optional<Text> result;
  {
    Variant bytes = Variant::FromBytes(body.data(), body.size());
    Variant text;
    // Writing leaves the position behind the last byte, and ADO lets Type change only at position
    // 0, so the rewind must precede the switch to text. Charset must be set before ReadText, which
    // decodes by it. The first step that fails skips the rest and leaves result empty.
    if (!bytes.Empty() && stream.Call(u"Write", bytes) && stream.Put(u"Position", Variant::FromLong(0)) &&
        stream.Put(u"Type", Variant::FromLong(kStreamText)) &&
        stream.Put(u"Charset", Variant::FromWide(AnsiToWide(charset))) && stream.Call(u"ReadText", std::span<const Variant>(), &text)) {
      if (auto wide = text.ToWide()) result = WideToAnsi(*wide);
    }
  }
  // Reached whether or not the chain above succeeded, so a stream that was opened is closed on
  // both paths.
  stream.Call(u"Close");
  return result;
}

std::optional<unsigned> CodePageOfCharset(TextView charset) {
  if (charset.empty()) return std::nullopt;
  // The table is searched before MLang, so a common name costs no COM object: "GBK" matches "gbk"
  // and gives 936.
  for (const auto& entry : kCommonCharsets) {
    if (TextCompare(charset, entry.name, false) == 0) return entry.codePage;
  }
  // Names beyond the common ones: the platform's own list.
  if (auto cp = CodePageFromMlang(charset)) {
    // IsValidCodePage rejects the UTF-16 pages 1200 and 1201, so they are admitted by number.
    if (IsValidCodePage(*cp) || *cp == 1200 || *cp == 1201) return cp;
  }
  return std::nullopt;
}

std::optional<Text> DecodeWithCodePage(ByteView body, TextView charset) {
  auto cp = CodePageOfCharset(charset);
  if (!cp) return std::nullopt;
  std::u16string wide;
  if (!runtime::MultiByteToWide(*cp, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), wide))
    return std::nullopt;
  // A byte-order mark is not part of the text.
  if (!wide.empty() && wide.front() == u'\xFEFF') wide.erase(0, 1);
  return WideToAnsi(wide);
}

std::optional<Text> DecodeDeclaredCharset(ByteView body, TextView charset, std::u16string_view streamProgId) {
  {
    // The inner block ends the stream object's lifetime before the code-page conversion starts.
    Dispatch stream = Dispatch::Create(streamProgId);
    if (stream) {
      if (auto text = DecodeWithStream(stream, body, charset)) return text;
    }
  }
  return DecodeWithCodePage(body, charset);
}

}  // namespace quelvo
