#pragma once
// Searching UTF-16 text (and byte text) several units a step, and widening ASCII to UTF-16,
// for the scanners and converters of the data libraries. A
// 64-bit word holds four units; a lane test flags the zero units of a word, and the lowest
// flag marks the first one exactly (a borrow only runs upwards from it). Where the target
// has SSE2 (x86-64, and the 32-bit Windows build), FindUnit takes eight units a step.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quelvo {

inline constexpr std::uint64_t kUnitLanes = 0x0001000100010001ull;  // 1 in every unit of a word
inline constexpr std::uint64_t kUnitHighs = 0x8000800080008000ull;  // the top bit of every unit

// Four units from s as one word (the first unit in the low bits on little-endian targets).
inline std::uint64_t LoadUnits4(const char16_t* s) noexcept {
  std::uint64_t x;
  std::memcpy(&x, s, sizeof x);
  return x;
}

// Non-zero when some unit of the word is zero: the top bit of each such unit is set, and
// maybe of some above the first (never below it).
inline std::uint64_t ZeroUnits(std::uint64_t x) noexcept { return (x - kUnitLanes) & ~x & kUnitHighs; }

// Index of the first unit of s[i, limit) that equals one of wanted, or limit when none does.
// Nothing at or after limit is read.
template <class... Units>
inline std::size_t FindUnit(const char16_t* s, std::size_t i, std::size_t limit, Units... wanted) noexcept {
#ifdef __SSE2__
  for (; i + 8 <= limit; i += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi16(x, _mm_set1_epi16(static_cast<short>(wanted))))), ...);
    if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(std::countr_zero(
                                                          static_cast<unsigned>(mask))) / 2;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= limit; i += 4) {
      const std::uint64_t x = LoadUnits4(s + i);
      const std::uint64_t hit = (ZeroUnits(x ^ (kUnitLanes * static_cast<char16_t>(wanted))) | ...);
      if (hit) return i + static_cast<std::size_t>(std::countr_zero(hit)) / 16;
    }
  }
  while (i < limit && ((s[i] != static_cast<char16_t>(wanted)) && ...)) ++i;
  return i;
}

inline constexpr std::uint64_t kByteLanes = 0x0101010101010101ull;  // 1 in every byte of a word
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080ull;  // the top bit of every byte

// The lane test of ZeroUnits, one byte a lane.
inline std::uint64_t ZeroBytes(std::uint64_t x) noexcept { return (x - kByteLanes) & ~x & kByteHighs; }

// Index of the first byte of s[i, limit) that equals one of wanted, or limit when none does.
// Nothing at or after limit is read. Bytes only: the caller decides whether a hit is a
// character of its own or the second byte of a pair.
template <class... Bytes>
inline std::size_t FindByte(const unsigned char* s, std::size_t i, std::size_t limit, Bytes... wanted) noexcept {
#ifdef __SSE2__
  for (; i + 16 <= limit; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(wanted))))), ...);
    if (int mask = _mm_movemask_epi8(hit))
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= limit; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, s + i, sizeof x);
      const std::uint64_t hit = (ZeroBytes(x ^ (kByteLanes * static_cast<unsigned char>(wanted))) | ...);
      if (hit) return i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
    }
  }
  while (i < limit && ((s[i] != static_cast<unsigned char>(wanted)) && ...)) ++i;
  return i;
}

// Widens the ASCII bytes of b from i on (up to end) into w; answers where they stop (at end
// or at the first byte of 0x80 or above). Sixteen bytes a step with SSE2, else eight a word.
inline std::size_t WidenAscii(const unsigned char* b, std::size_t i, std::size_t end, char16_t* w) noexcept {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= end; i += 16, w += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    if (_mm_movemask_epi8(x)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(x, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(x, zero));
  }
#endif
  for (; i + 8 <= end; i += 8, w += 8) {
    std::uint64_t x;
    std::memcpy(&x, b + i, sizeof x);
    if (x & 0x8080808080808080ull) break;
    for (int k = 0; k < 8; ++k) w[k] = b[i + k];
  }
  while (i < end && b[i] < 0x80) *w++ = b[i++];
  return i;
}

// Widens all 16 bytes at b into w[0, 16), whatever they are, and answers how many of them
// lead the block below 0x80 (16 when all do): the caller counts only those.
inline std::size_t WidenBlock16(const unsigned char* b, char16_t* w) noexcept {
#ifdef __SSE2__
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(x, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(x, zero));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
  return high ? static_cast<std::size_t>(std::countr_zero(high)) : 16;
#else
  for (int k = 0; k < 16; ++k) w[k] = b[k];
  std::uint64_t lo, hi;
  std::memcpy(&lo, b, sizeof lo);
  std::memcpy(&hi, b + 8, sizeof hi);
  lo &= kByteHighs;
  hi &= kByteHighs;
  if constexpr (std::endian::native == std::endian::little) {
    if (lo) return static_cast<std::size_t>(std::countr_zero(lo)) / 8;
    return hi ? 8 + static_cast<std::size_t>(std::countr_zero(hi)) / 8 : 16;
  } else {
    std::size_t k = 0;
    while (k < 16 && b[k] < 0x80) ++k;
    return k;
  }
#endif
}

// Copies n units from from to to (not overlapping). Short texts (names, attribute values)
// are copied inline by a few fixed-size, possibly overlapping moves, without a call: where
// the platform's memcpy is a call with a set-up of its own (32-bit Windows), that cost more
// than such a copy; longer ones go to memcpy.
inline void CopyUnits(char16_t* to, const char16_t* from, std::size_t n) noexcept {
  auto move = [to, from](std::size_t at, auto block) {
    std::memcpy(&block, from + at, sizeof block);
    std::memcpy(to + at, &block, sizeof block);
  };
  struct Units8 {
    std::uint64_t a, b;
  };
  if (n >= 16) {
    if (n > 32) {
      std::memcpy(to, from, n * sizeof(char16_t));
      return;
    }
    move(0, Units8{}), move(8, Units8{}), move(n - 16, Units8{}), move(n - 8, Units8{});
  } else if (n >= 8) {
    move(0, Units8{}), move(n - 8, Units8{});
  } else if (n >= 4) {
    move(0, std::uint64_t{}), move(n - 4, std::uint64_t{});
  } else if (n >= 2) {
    move(0, std::uint32_t{}), move(n - 2, std::uint32_t{});
  } else if (n == 1) {
    to[0] = from[0];
  }
}

}  // namespace quelvo
