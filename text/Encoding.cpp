#include "text/Encoding.h"

#include <cstring>

#include "text/TextPlatform.h"

namespace quelvo {
namespace {

constexpr unsigned kCodePageUtf16Le = 1200;
constexpr unsigned kCodePageUtf16Be = 1201;

// UTF-16 bytes (code pages 1200 and 1201) are read and written here rather than by the
// platform, which has no converter for them; the text ends at the first zero unit.
std::u16string FromUtf16Bytes(TextView bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    char16_t unit = static_cast<char16_t>(lo | (hi << 8));
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

Text ToUtf16Bytes(std::u16string_view wide, bool bigEndian) {
  Text out;
  out.reserve(wide.size() * 2);
  for (char16_t unit : wide) {
    if (unit == 0) break;
    char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

}  // namespace

unsigned ExplicitCodePage(unsigned codePage) {
  // The process's or thread's ANSI code page (CP_ACP, CP_THREAD_ACP) would make the tool
  // read differently under another system locale: the system's texts are GBK.
  return (codePage == 0 || codePage == 3) ? kCodePageGbk : codePage;
}

std::u16string AnsiToWide(TextView text, unsigned codePage) {
  codePage = ExplicitCodePage(codePage);
  if (codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be) {
    return FromUtf16Bytes(text, codePage == kCodePageUtf16Be);
  }
  // The text ends at its terminating zero.
  if (const void* zero = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size())) {
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  }
  std::u16string out;
  if (!textplatform::MultiByteToWide(codePage, text, out)) return std::u16string();
  return out;
}

Text WideToAnsi(std::u16string_view wide, unsigned codePage) {
  codePage = ExplicitCodePage(codePage);
  if (codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be) {
    return ToUtf16Bytes(wide, codePage == kCodePageUtf16Be);
  }
  Text out;
  if (!textplatform::WideToMultiByte(codePage, wide, out)) return Text();
  if (size_t zero = out.find('\0'); zero != Text::npos) out.resize(zero);
  return out;
}

Text Utf8ToAnsi(TextView text, unsigned sourceCodePage) {
  return WideToAnsi(AnsiToWide(text, sourceCodePage), kCodePageGbk);
}

Text MergeCookies(Text& cookies, Text& newCookies) {
  cookies = TextStripSpaces(cookies);
  newCookies = TextStripSpaces(newCookies);
  if (newCookies.empty()) return cookies;

  struct Pair {
    Text name;
    Text value;
  };
  auto parse = [](const Text& text) {
    std::vector<Pair> pairs;
    for (const Text& part : TextSplit(text, TextView(";"))) {
      int eq = TextFind(part, "=");
      if (eq < 0) {
        pairs.push_back({TextTrim(part), Text()});
      } else {
        pairs.push_back({TextTrim(TextLeft(part, eq - 1)), part.substr(static_cast<size_t>(eq))});
      }
    }
    return pairs;
  };
  std::vector<Pair> kept = parse(cookies);
  for (Pair& fresh : parse(newCookies)) {
    bool replaced = false;
    for (Pair& old : kept) {
      if (TextEquals(old.name, fresh.name)) {
        old.value = fresh.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) kept.push_back(std::move(fresh));
  }
  Text merged;
  for (const Pair& p : kept) {
    if (p.name.empty() || p.value.empty() || TextEquals(p.value, "deleted")) continue;
    merged += p.name;
    merged += '=';
    merged += p.value;
    merged += ';';
  }
  cookies = TextReplace(merged, ";;", TextView(";"));
  return cookies;
}

}  // namespace quelvo
