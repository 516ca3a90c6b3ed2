#pragma once
// The document's private heap: every node, attribute and text of one document comes
// from it, and releasing the document frees it in one step. On Windows a private system
// heap (HeapCreate); natively a small arena of ours. String routines are the text
// library's (text/TextPlatform.h).
#include <cstddef>

namespace quelvo::xmlheap {

// An opaque private heap. Blocks are 8-byte aligned.
using Heap = void*;

Heap HeapNew();                                   // null when it cannot be made
void* HeapAllocate(Heap heap, std::size_t bytes);  // null when exhausted
void HeapRelease(Heap heap, void* block) noexcept;  // null block: nothing
void HeapDelete(Heap heap) noexcept;              // frees every block at once

}  // namespace quelvo::xmlheap
