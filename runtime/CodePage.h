#pragma once
// The one code-page converter of the system: bytes in a named code page to UTF-16 and
// back. Every call names its code page; the process's ANSI code page is never used.
// Code pages 1200 and 1201 are UTF-16 bytes (little, big endian) and are converted
// here; every other one by the platform (MultiByteToWideChar / WideCharToMultiByte
// without flags on Windows, iconv natively, with the platform's default characters).
#include <string>
#include <string_view>

namespace quelvo::runtime {

constexpr unsigned kCodePageUtf16Le = 1200;
constexpr unsigned kCodePageUtf16Be = 1201;

// Converts exactly the bytes given: no terminator is added and a zero byte converts like
// any other. UTF-16 bytes are read in pairs (an odd last byte is dropped). False when
// the code page is unknown or the platform refuses the conversion; out is then empty.
bool MultiByteToWide(unsigned codePage, std::string_view bytes, std::u16string& out);

// Converts exactly the units given; characters the code page cannot hold become its
// default character. False (out empty) as above.
bool WideToMultiByte(unsigned codePage, std::u16string_view units, std::string& out);

}  // namespace quelvo::runtime
