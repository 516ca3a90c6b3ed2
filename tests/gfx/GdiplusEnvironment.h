#pragma once
// Test helpers: GDI+ is started once for the test program, as the application object
// starts it for the tool, and a few pixel and leak helpers.
#include <windows.h>

#include <cstdint>
#include <string>

#include "gfx/GpBitmap.h"
#include "text/Text.h"

namespace quelvo::testing {

// The components of a 0xAARRGGBB colour.
inline int A(Argb c) { return static_cast<int>(c >> 24); }
inline int R(Argb c) { return static_cast<int>((c >> 16) & 0xFF); }
inline int G(Argb c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int B(Argb c) { return static_cast<int>(c & 0xFF); }

// Whether two colours differ by at most tolerance in every channel.
bool Near(Argb a, Argb b, int tolerance = 8);

// Bytes of a file under the source tree, or a file written to the binary tree.
std::wstring TempPath(const wchar_t* name);
Bytes ReadWholeFile(const std::wstring& path);
bool WriteWholeFile(const std::wstring& path, const Bytes& bytes);

// Whether the program runs under Wine (for skips where Wine differs from Windows).
bool RunningUnderWine();

// A UTF-16 text as GBK bytes.
Text ToGbk(const std::wstring& wide);

// Private bytes of the process (for the memory leak check).
std::size_t ProcessPrivateBytes();

// A .ico file in memory with one 32-bit image per given size, each filled with pixels
// from fill(x, y, size) (0xAARRGGBB, top row first) and an all-zero AND mask.
Bytes MakeIconFile(const std::vector<int>& sizes, Argb (*fill)(int x, int y, int size), bool cursor = false,
                   int hotX = 0, int hotY = 0);

}  // namespace quelvo::testing
