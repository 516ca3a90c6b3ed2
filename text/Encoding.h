#pragma once
// Conversions between GBK, UTF-16 and other code pages (through runtime/CodePage.h).
#include <string>
#include <string_view>

#include "text/Text.h"

namespace quelvo {

constexpr unsigned kCodePageGbk = 936;
constexpr unsigned kCodePageUtf8 = 65001;

// Code page 0 (CP_ACP) and 3 (CP_THREAD_ACP) name GBK here: conversions never depend on
// the system locale. Code pages 1200 and 1201 are UTF-16 bytes (little, big endian).
unsigned ExplicitCodePage(unsigned codePage);

// UTF-16 of the whole text; the result's c_str() carries the terminating zero unit, so
// the byte array of the system is (size() + 1) * 2 bytes. A failed conversion gives "".
std::u16string AnsiToWide(TextView text, unsigned codePage = kCodePageGbk);
// Text in the code page from all the units given, cut at the first zero byte.
Text WideToAnsi(std::u16string_view wide, unsigned codePage = kCodePageGbk);
Text Utf8ToAnsi(TextView text, unsigned sourceCodePage = kCodePageUtf8);

}  // namespace quelvo
