#pragma once
// The JSON reader (internal to json/): a single pass over UTF-16 text, or over GBK bytes, with
// an explicit stack.
#include <cstddef>

#include "json/JsonNode.h"
#include "text/UnitScan.h"

namespace quelvo::json {

// Reads text[0, length) into root (its content is replaced; the root keeps its kind unless
// the text makes it another one). Answers a JsonError code; *position receives the 0-based
// index where reading stopped (length + 1 when a container was left open, 0 on success).
// On failure the root is left empty.
int ParseText(JsonNode* root, const char16_t* text, std::size_t length, bool decodeUnicode,
              int* position) noexcept;

// Reads GBK bytes text[0, length) (no zero byte) into root straight from the bytes, strings
// and names decoded with pairs (the UTF-16 unit of lead l and trail t at (l - 0x81) * 256 + t,
// never below 0x80; 0 where the table holds none). On kJsonOk the root holds exactly what
// ParseText gives for the decoded text. Any other answer (a byte the table does not cover,
// or any failure, whose code may then differ from ParseText's) leaves the root empty in some
// kind, and the caller reads the text by the wide path instead.
int ParseGbkText(JsonNode* root, const unsigned char* text, std::size_t length, const char16_t* pairs,
                 bool decodeUnicode) noexcept;

// Decodes the GBK bytes b[0, n) through pairs (laid out as for ParseGbkText) into out; false
// when some byte of 0x80 or above does not lead a pair the table holds. Bytes up to
// b[readable) (readable >= n) may be read, and out needs room for n + kGbkDecodeSlack units,
// or readable ones if fewer: most bodies are short, so an ASCII run is widened a whole step
// at a time even past its end, and the units beyond are not counted.
inline constexpr std::size_t kGbkDecodeSlack = 16;
inline bool DecodeGbkPairs(const unsigned char* b, std::size_t n, std::size_t readable, const char16_t* pairs,
                           char16_t* out, std::size_t& written) noexcept {
  std::size_t i = 0, o = 0;
  while (i < n) {
    if (i + 16 <= readable) {
      const std::size_t run = WidenBlock16(b + i, out + o);
      if (run >= n - i) {
        o += n - i;
        break;
      }
      i += run;
      o += run;
      if (run == 16) continue;
    } else {
      while (i < n && b[i] < 0x80) out[o++] = b[i++];
      if (i >= n) break;
    }
    // Pairs mostly come in runs.
    do {
      if (b[i] < 0x81 || b[i] == 0xFF || i + 1 >= n) return false;  // 0x80, 0xFF, a lead at the end
      const char16_t u = pairs[(b[i] - 0x81) * 256 + b[i + 1]];
      if (!u) return false;
      out[o++] = u;
      i += 2;
    } while (i < n && b[i] >= 0x80);
  }
  written = o;
  return true;
}

}  // namespace quelvo::json
