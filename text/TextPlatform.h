#pragma once
// The portable libraries' one door to the platform (text/, and json/ and xml/ through
// it): width and case mapping, comparison and the wide string routines. Code pages are
// converted by runtime/CodePage.h. TextPlatformWin32.cpp calls the Windows functions;
// TextPlatformPosix.cpp gives equivalents on Linux (the C library).
#include <cstddef>
#include <string>
#include <string_view>

namespace quelvo::textplatform {

// Width mapping of UTF-16 text (locale zh-CN): LCMAP_FULLWIDTH or LCMAP_HALFWIDTH.
std::u16string MapWidth(std::u16string_view units, bool toFullWidth);

// lstrcmpW / lstrcmpiW of two zero-terminated texts: negative, zero or positive.
int Compare(const char16_t* a, const char16_t* b);
int CompareNoCase(const char16_t* a, const char16_t* b);
// CharUpperBuffW / CharLowerBuffW in place.
void UpperInPlace(char16_t* units, std::size_t count);
void LowerInPlace(char16_t* units, std::size_t count);

// StrStrW / StrStrIW over zero-terminated texts: the first occurrence or null.
const char16_t* FindWide(const char16_t* text, const char16_t* sought, bool ignoreCase);
// StrRStrW / StrRStrIW: the last occurrence that begins before end (null: the text's
// end), or null.
const char16_t* FindLastWide(const char16_t* text, const char16_t* end, const char16_t* sought, bool ignoreCase);
// StrTrimW: removes the units of set at both ends of the zero-terminated text in place.
bool TrimWide(char16_t* text, const char16_t* set);

// LoadStringW from the program's module into buffer (room for maxUnits + 1 units);
// answers the number of units copied (0 when there is no such string).
int LoadResourceString(unsigned id, char16_t* buffer, int maxUnits);

// StrToIntExW over a zero-terminated text; false when nothing could be read.
bool WideToInt(const char16_t* text, bool allowHex, int& value);

// Zero-filled blocks straight from the system for the arenas of the data libraries:
// VirtualAlloc on Windows; natively mapped, aligned to kLargePage and advised for huge
// pages (with 4 KB pages a large document cost one fault per page on first touch; the
// advice is a hint and costs nothing where refused). Null when the system refuses;
// UnmapLargeBlock takes the same size back.
inline constexpr std::size_t kLargePage = 2 * 1024 * 1024;
void* MapLargeBlock(std::size_t bytes) noexcept;
void UnmapLargeBlock(void* block, std::size_t bytes) noexcept;

// Asks the system to back part of a mapped block now, before it is written: natively one
// call backs the pages for about two thirds of what faulting them in one by one costs
// where huge pages are refused, and takes the same huge pages where they are granted.
// A hint, from any start: does nothing where the system cannot, and on Windows, whose
// committed pages are backed on first touch.
void PrefaultBlock(void* block, std::size_t bytes) noexcept;

}  // namespace quelvo::textplatform
