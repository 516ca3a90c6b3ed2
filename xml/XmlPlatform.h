#pragma once
// The XML library's one door to the platform: the document's private heap and the
// string routines the reader and the path evaluator rely on. On Windows these are the
// system's own (HeapCreate, StrStrA from shell32, lstrcmpW, lstrcmpiW); natively a small
// arena of ours and portable equivalents.
#include <cstddef>
#include <string_view>

namespace quelvo::xmlplatform {

// An opaque private heap. Blocks are 8-byte aligned.
using Heap = void*;

Heap HeapNew();                                   // null when it cannot be made
void* HeapAllocate(Heap heap, std::size_t bytes);  // null when exhausted
void HeapRelease(Heap heap, void* block) noexcept;  // null block: nothing
void HeapDelete(Heap heap) noexcept;              // frees every block at once

// StrStrA: the position of the first occurrence of sought in text at or after from
// (byte-exact, case-sensitive), or npos. text holds no zero byte.
std::size_t FindBytes(std::string_view text, std::size_t from, const char* sought);
// lstrcmpW / lstrcmpiW of two zero-terminated texts: negative, zero or positive.
int CompareWide(const char16_t* a, const char16_t* b);
int CompareWideNoCase(const char16_t* a, const char16_t* b);

}  // namespace quelvo::xmlplatform
