#pragma once
// The document's private heap: every node, attribute and text of one document comes
// from it, and releasing the document frees it in one step. An arena of ours on every
// platform (a system heap took a third of a load on Windows, a call per node); the large
// chunks of released documents are kept, up to 128 MB, for the next document. String
// routines are the text library's (text/TextPlatform.h).
#include <cstddef>

namespace quelvo::xmlheap {

// An opaque private heap. Blocks are 8-byte aligned.
using Heap = void*;

Heap HeapNew();                                   // null when it cannot be made
void* HeapAllocate(Heap heap, std::size_t bytes);  // null when exhausted
void HeapRelease(Heap heap, void* block) noexcept;  // null block: nothing
void HeapDelete(Heap heap) noexcept;              // frees every block at once

}  // namespace quelvo::xmlheap
