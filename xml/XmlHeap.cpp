// The document heap: an arena of chunks with free lists per size class (freed blocks are
// reused by later loads of the same document), released in one step with the document.
// Large chunks are mapped straight from the system; a released document's large chunks
// are kept for the next document, up to a bound, since touching fresh pages for the first
// time was what a large load cost beyond the scan (on Windows, which grants no huge pages,
// and natively where huge pages are refused).
#include "xml/XmlHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <cstring>

#include "text/TextPlatform.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_XML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_XML_ASAN 1
#endif
#endif
#ifdef QV_XML_ASAN
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quelvo::xmlheap {

namespace {

// Blocks up to kSmallLimit bytes come from chunks in steps of 8 and go back to a free
// list of their class; larger ones are separate allocations linked into the arena.
constexpr std::size_t kStep = 8;
constexpr std::size_t kSmallLimit = 512;
constexpr std::size_t kClasses = kSmallLimit / kStep + 1;
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kMaxChunk = 8 * 1024 * 1024;
constexpr std::uint32_t kLargeClass = 0xFFFFFFFFu;

struct Head {
  std::uint32_t cls;     // size class, or kLargeClass
  std::uint32_t magic;
};
constexpr std::uint32_t kMagic = 0x584D4C48u;  // "XMLH"
static_assert(sizeof(Head) == 8);

struct Large {
  Large* prev;
  Large* next;
  std::uint64_t bytes;  // of the whole allocation (64 bits: the head ends 8-aligned on 32-bit targets too)
  Head head;
};
static_assert(sizeof(Large) % 8 == 0);

struct Chunk {
  Chunk* next;
  std::size_t size;    // bytes after the chunk header
  std::size_t backed;  // bytes from the chunk's start that are backed (mapped chunks)
};
constexpr std::size_t kChunkHead = (sizeof(Chunk) + 15) & ~std::size_t(15);

// Blocks of a few megabytes and more are mapped directly, so that releasing a large
// document gives its memory back (and they get huge pages where the host grants them:
// faulting in a large tree's chunks page by page was a quarter of a load).
constexpr std::size_t kMapFrom = textplatform::kLargePage;

// Released mapped chunks kept for the next document, at most kKeptBytes (a 20 MB text
// takes about 80 MB of chunks on 32-bit Windows, 110 MB natively):
// a second large load then finds its pages backed instead of faulting each one in again
// (the platform heaps keep freed blocks the same way). More is given back at once.
constexpr std::size_t kKeptBytes = std::size_t(128) << 20;
constexpr std::size_t kKeptChunks = 32;
struct Kept {
  std::mutex lock;
  Chunk* chunks[kKeptChunks] = {};
  std::size_t count = 0;
  std::size_t bytes = 0;
};
Kept& KeptChunks() {
  static Kept* kept = new Kept;  // never destroyed: documents may be released at exit
  return *kept;
}

// A kept chunk of exactly total bytes, or null.
Chunk* TakeKept(std::size_t total) {
  Kept& k = KeptChunks();
  std::lock_guard<std::mutex> hold(k.lock);
  for (std::size_t i = k.count; i-- > 0;) {
    Chunk* c = k.chunks[i];
    if (kChunkHead + c->size != total) continue;
    k.chunks[i] = k.chunks[--k.count];
    k.bytes -= total;
    return c;
  }
  return nullptr;
}

bool Keep(Chunk* c) {
  const std::size_t total = kChunkHead + c->size;
  Kept& k = KeptChunks();
  std::lock_guard<std::mutex> hold(k.lock);
  if (k.count == kKeptChunks || k.bytes + total > kKeptBytes) return false;
  k.chunks[k.count++] = c;
  k.bytes += total;
  return true;
}

void* BlockAlloc(std::size_t bytes) {
  return bytes < kMapFrom ? std::malloc(bytes) : textplatform::MapLargeBlock(bytes);
}

void BlockFree(void* p, std::size_t bytes) {
  if (bytes < kMapFrom) std::free(p);
  else textplatform::UnmapLargeBlock(p, bytes);
}

struct Arena {
  Chunk* chunks = nullptr;
  char* bump = nullptr;
  char* end = nullptr;
  std::size_t nextChunk = kFirstChunk;
  Large* large = nullptr;
  void* free[kClasses] = {};
};

// A mapped chunk is backed ahead of the bump pointer a window at a time (one call instead of
// a fault per page; the last chunk of a document may stay mostly unused): end is the
// backed part, the chunk's own size says where it stops.
constexpr std::size_t kBackWindow = textplatform::kLargePage;

char* ChunkEnd(Chunk* c) { return reinterpret_cast<char*>(c) + kChunkHead + c->size; }

void BackUpTo(Arena* a, std::size_t need) {
  Chunk* c = a->chunks;
  char* stop = ChunkEnd(c);
  char* end = a->bump + need;
  std::size_t past = static_cast<std::size_t>(end - reinterpret_cast<char*>(c));
  end = reinterpret_cast<char*>(c) + (past + kBackWindow - 1) / kBackWindow * kBackWindow;
  if (end > stop) end = stop;
  if (end <= a->end) return;
  char* from = std::max(a->end, reinterpret_cast<char*>(c) + c->backed);
  if (end > from) textplatform::PrefaultBlock(from, static_cast<std::size_t>(end - from));
  a->end = end;
  c->backed = std::max(c->backed, static_cast<std::size_t>(end - reinterpret_cast<char*>(c)));
}

bool Grow(Arena* a, std::size_t need) {
  // Chunks are powers of two including their header, so mapped ones fill whole huge pages.
  std::size_t total = a->nextChunk;
  while (total - kChunkHead < need) total *= 2;
  if (a->nextChunk < kMaxChunk) a->nextChunk *= 2;
  const std::size_t size = total - kChunkHead;
  Chunk* c = total < kMapFrom ? nullptr : TakeKept(total);
  if (!c) {
    c = static_cast<Chunk*>(BlockAlloc(total));
    if (!c) return false;
    c->backed = kChunkHead;
  }
  c->next = a->chunks;
  c->size = size;
  a->chunks = c;
  a->bump = reinterpret_cast<char*>(c) + kChunkHead;
  QV_POISON(a->bump, size);
  if (total < kMapFrom) {
    a->end = a->bump + size;
  } else {
    a->end = a->bump;
    BackUpTo(a, need);
  }
  return true;
}

// Room for need bytes at the bump pointer: the rest of the current chunk backed, or a new chunk.
bool MakeRoom(Arena* a, std::size_t need) {
  if (a->chunks && static_cast<std::size_t>(ChunkEnd(a->chunks) - a->bump) >= need) {
    BackUpTo(a, need);
    return true;
  }
  return Grow(a, need);
}

}  // namespace

Heap HeapNew() { return new (std::nothrow) Arena; }

void* HeapAllocate(Heap heap, std::size_t bytes) {
  auto* a = static_cast<Arena*>(heap);
  if (!a) return nullptr;
  if (bytes == 0) bytes = 1;
  if (bytes > kSmallLimit) {
    if (bytes > SIZE_MAX / 2) return nullptr;
    auto* l = static_cast<Large*>(BlockAlloc(sizeof(Large) + bytes));
    if (!l) return nullptr;
    l->bytes = sizeof(Large) + bytes;
    l->prev = nullptr;
    l->next = a->large;
    if (a->large) a->large->prev = l;
    a->large = l;
    l->head.cls = kLargeClass;
    l->head.magic = kMagic;
    return l + 1;
  }
  std::size_t cls = (bytes + kStep - 1) / kStep;
  std::size_t payload = cls * kStep;
  if (void* p = a->free[cls]) {
    QV_UNPOISON(p, payload);
    std::memcpy(&a->free[cls], p, sizeof(void*));
    return p;
  }
  std::size_t total = sizeof(Head) + payload;
  if (static_cast<std::size_t>(a->end - a->bump) < total && !MakeRoom(a, total)) return nullptr;
  QV_UNPOISON(a->bump, total);
  auto* h = reinterpret_cast<Head*>(a->bump);
  h->cls = static_cast<std::uint32_t>(cls);
  h->magic = kMagic;
  a->bump += total;
  return h + 1;
}

void HeapRelease(Heap heap, void* block) noexcept {
  auto* a = static_cast<Arena*>(heap);
  if (!a || !block) return;
  Head* h = static_cast<Head*>(block) - 1;
  if (h->magic != kMagic) std::abort();  // not a block of this arena: memory is corrupt
  if (h->cls == kLargeClass) {
    Large* l = reinterpret_cast<Large*>(reinterpret_cast<char*>(h) - offsetof(Large, head));
    if (l->prev) l->prev->next = l->next; else a->large = l->next;
    if (l->next) l->next->prev = l->prev;
    BlockFree(l, static_cast<std::size_t>(l->bytes));
    return;
  }
  std::size_t cls = h->cls;
  std::memcpy(block, &a->free[cls], sizeof(void*));
  a->free[cls] = block;
  QV_POISON(block, cls * kStep);
}

void HeapDelete(Heap heap) noexcept {
  auto* a = static_cast<Arena*>(heap);
  if (!a) return;
  for (Chunk* c = a->chunks; c;) {
    Chunk* next = c->next;
    const std::size_t total = kChunkHead + c->size;
    if (total < kMapFrom || !Keep(c)) {
      QV_UNPOISON(reinterpret_cast<char*>(c) + kChunkHead, c->size);
      BlockFree(c, total);
    }
    c = next;
  }
  for (Large* l = a->large; l;) {
    Large* next = l->next;
    BlockFree(l, static_cast<std::size_t>(l->bytes));
    l = next;
  }
  delete a;
}

}  // namespace quelvo::xmlheap
