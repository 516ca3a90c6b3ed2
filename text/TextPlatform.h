#pragma once
// The text services' one door to the platform: code-page conversion, width and case
// mapping, the wide string routines and the message box. TextPlatformWin32.cpp calls
// the Windows functions; TextPlatformPosix.cpp gives equivalents on Linux (iconv for
// code pages, the C library for the rest).
#include <cstddef>
#include <string>
#include <string_view>

namespace quelvo::textplatform {

// MultiByteToWideChar without flags over exactly the bytes given (no terminator added).
// False when the code page is unknown or the platform refuses the conversion.
bool MultiByteToWide(unsigned codePage, std::string_view bytes, std::u16string& out);
// WideCharToMultiByte without flags over exactly the units given; characters the code
// page cannot hold become its default character.
bool WideToMultiByte(unsigned codePage, std::u16string_view units, std::string& out);

// Width mapping of UTF-16 text (locale zh-CN): LCMAP_FULLWIDTH or LCMAP_HALFWIDTH.
std::u16string MapWidth(std::u16string_view units, bool toFullWidth);

// lstrcmpiW of two zero-terminated texts.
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

// The message box: answers the platform's button identifier (0 when it failed).
int ShowBox(std::u16string_view content, std::u16string_view title, unsigned flags, void* parent,
               bool hasParent);

}  // namespace quelvo::textplatform
