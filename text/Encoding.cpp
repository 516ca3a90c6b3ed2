#include "text/Encoding.h"

#include <cstring>

#include "runtime/CodePage.h"

namespace quelvo {
unsigned ExplicitCodePage(unsigned codePage) {
  // The process's or thread's ANSI code page (CP_ACP, CP_THREAD_ACP) would make the tool
  // read differently under another system locale: the system's texts are GBK.
  return (codePage == 0 || codePage == 3) ? kCodePageGbk : codePage;
}

std::u16string AnsiToWide(TextView text, unsigned codePage) {
  codePage = ExplicitCodePage(codePage);
  std::u16string out;
  if (codePage == runtime::kCodePageUtf16Le || codePage == runtime::kCodePageUtf16Be) {
    // The text ends at its first zero unit.
    if (!runtime::MultiByteToWide(codePage, text, out)) return std::u16string();
    if (std::size_t zero = out.find(u'\0'); zero != std::u16string::npos) out.resize(zero);
    return out;
  }
  // The text ends at its terminating zero.
  if (const void* zero = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size())) {
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  }
  if (!runtime::MultiByteToWide(codePage, text, out)) return std::u16string();
  return out;
}

Text WideToAnsi(std::u16string_view wide, unsigned codePage) {
  codePage = ExplicitCodePage(codePage);
  bool utf16 = codePage == runtime::kCodePageUtf16Le || codePage == runtime::kCodePageUtf16Be;
  // The text ends at its first zero unit; in UTF-16 bytes a zero byte is no such end.
  if (utf16) {
    if (std::size_t zero = wide.find(u'\0'); zero != std::u16string_view::npos) wide = wide.substr(0, zero);
  }
  Text out;
  if (!runtime::WideToMultiByte(codePage, wide, out)) return Text();
  if (!utf16) {
    if (size_t zero = out.find('\0'); zero != Text::npos) out.resize(zero);
  }
  return out;
}

Text Utf8ToAnsi(TextView text, unsigned sourceCodePage) {
  return WideToAnsi(AnsiToWide(text, sourceCodePage), kCodePageGbk);
}

}  // namespace quelvo
