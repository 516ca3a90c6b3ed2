// Windows: the platform's conversion, each direction in the usual two calls (measure,
// then convert). Natively: iconv, with the platform's handling of bytes and units the
// code page cannot convert. UTF-16 bytes are the same on both.
#include "runtime/CodePage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#endif

namespace quelvo::runtime {
namespace {

// UTF-16 bytes have no platform converter on Windows (1200 and 1201 are known only to
// managed code there), so both builds read and write them here.
void FromUtf16Bytes(std::string_view bytes, bool bigEndian, std::u16string& out) {
  out.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (a | b << 8));
  }
}

void ToUtf16Bytes(std::u16string_view units, bool bigEndian, std::string& out) {
  out.resize(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char lo = static_cast<char>(units[i] & 0xFF), hi = static_cast<char>(units[i] >> 8);
    out[2 * i] = bigEndian ? hi : lo;
    out[2 * i + 1] = bigEndian ? lo : hi;
  }
}

#ifdef _WIN32

bool KnownCodePage(unsigned codePage) {
  CPINFO info;
  return GetCPInfo(codePage, &info) != 0;
}

bool PlatformToWide(unsigned codePage, std::string_view bytes, std::u16string& out) {
  if (bytes.empty()) return KnownCodePage(codePage);
  if (bytes.size() > 0x7FFFFFFF) return false;
  int count = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(codePage, 0, bytes.data(), count, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  n = MultiByteToWideChar(codePage, 0, bytes.data(), count, reinterpret_cast<WCHAR*>(out.data()), n);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

bool PlatformToBytes(unsigned codePage, std::u16string_view units, std::string& out) {
  if (units.empty()) return KnownCodePage(codePage);
  if (units.size() > 0x3FFFFFFF) return false;
  const WCHAR* in = reinterpret_cast<const WCHAR*>(units.data());
  int count = static_cast<int>(units.size());
  int n = WideCharToMultiByte(codePage, 0, in, count, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  n = WideCharToMultiByte(codePage, 0, in, count, out.data(), n, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

#else  // native

const char* IconvName(unsigned codePage) {
  switch (codePage) {
    case 936: return "CP936";
    case 65001: return "UTF-8";
    case 54936: return "GB18030";
    case 20936: return "GB2312";
    case 950: return "CP950";
    case 932: return "CP932";
    case 949: return "CP949";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 50220: return "ISO-2022-JP";
    case 874: return "CP874";
    case 437: return "CP437";
    case 850: return "CP850";
    case 852: return "CP852";
    case 866: return "CP866";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    default: return nullptr;
  }
}

// One converter per direction and code page, opened at first use and kept.
struct Converter {
  unsigned codePage = 0;
  bool toWide = false;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

std::mutex g_lock;
Converter g_cache[32];
int g_cacheUsed = 0;

// Runs fn(cd) with the converter for the code page under the lock; false when there is
// no such code page.
template <class Fn>
bool WithConverter(unsigned codePage, bool toWide, Fn fn) {
  const char* name = IconvName(codePage);
  if (!name) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  Converter* found = nullptr;
  for (int i = 0; i < g_cacheUsed; ++i) {
    if (g_cache[i].codePage == codePage && g_cache[i].toWide == toWide) found = &g_cache[i];
  }
  if (!found) {
    iconv_t cd = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    if (g_cacheUsed == static_cast<int>(sizeof g_cache / sizeof g_cache[0])) {
      iconv_close(g_cache[0].cd);
      std::memmove(&g_cache[0], &g_cache[1], sizeof(Converter) * (g_cacheUsed - 1));
      --g_cacheUsed;
    }
    found = &g_cache[g_cacheUsed++];
    found->codePage = codePage;
    found->toWide = toWide;
    found->cd = cd;
  }
  iconv(found->cd, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
  fn(found->cd);
  return true;
}


// Code page 936 read as the Windows converter reads it. iconv's CP936 knows the assigned
// pairs but refuses the rest, where Windows gives every pair with a trail byte of
// 0x40..0x7E or 0x80..0xFE a unit: the three user-defined areas map to private-use units
// from U+E000, U+E234 and U+E4C6, and the other unassigned pairs, in code order, to
// private-use units from U+E766. A lead byte before any other trail byte (except zero)
// makes one default character of the two bytes; a lead byte at the end or before a zero
// byte makes one of itself.
class Gbk {
 public:
  static const Gbk& Get() {
    static const Gbk table;
    return table;
  }

  void Decode(std::string_view bytes, std::u16string& out) const {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    out.resize(n);
    char16_t* o = out.data();
    std::size_t i = 0, w = 0;
    while (i < n) {
      unsigned c = b[i];
      if (c < 0x80) {
        o[w++] = static_cast<char16_t>(c);
        ++i;
      } else if (c == 0x80 || c == 0xFF) {
        o[w++] = c == 0x80 ? u'\u20AC' : u'\uF8F5';
        ++i;
      } else if (i + 1 == n || b[i + 1] == 0) {
        o[w++] = u'?';
        ++i;
      } else {
        o[w++] = pairs_[c - 0x81][b[i + 1]];
        i += 2;
      }
    }
    out.resize(w);
  }

 private:
  // A row's pairs go to iconv in one call, which converts up to the first pair it refuses
  // (asking pair by pair was 32,000 calls, 4 ms at the first conversion of a process).
  Gbk() {
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    char16_t privateUse = 0xE766;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      char16_t* row = pairs_[lead - 0x81];
      unsigned char asked[256];  // the trail bytes of the row that iconv is asked about
      std::size_t count = 0;
      for (unsigned trail = 0; trail <= 0xFF; ++trail) {
        row[trail] = u'?';
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) continue;
        if (UserDefined(lead, trail, row[trail])) continue;
        asked[count++] = static_cast<unsigned char>(trail);
      }
      for (std::size_t k = 0; k < count;) {
        k += MapRun(cd, lead, asked + k, count - k, row);
        if (k < count) row[asked[k++]] = privateUse++;  // refused: the next private-use unit
      }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  // Converts the pairs of lead and trails[0, n) and stores their units in row; answers how
  // many pairs from the first were mapped, each to one unit, before one that is not.
  static std::size_t MapRun(iconv_t cd, unsigned lead, const unsigned char* trails, std::size_t n, char16_t* row) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[512];
    char16_t got[512];
    for (std::size_t k = 0; k < n; ++k) {
      in[2 * k] = static_cast<char>(lead);
      in[2 * k + 1] = static_cast<char>(trails[k]);
    }
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(got);
    size_t inLeft = 2 * n, outLeft = sizeof got;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const std::size_t pairs = (2 * n - inLeft) / 2;
    const std::size_t units = (sizeof got - outLeft) / sizeof(char16_t);
    if (units == pairs && (2 * n - inLeft) % 2 == 0) {
      for (std::size_t k = 0; k < pairs; ++k) row[trails[k]] = got[k];
      return pairs;
    }
    // Some pair did not give exactly one unit: ask about the first pair alone.
    inPtr = in;
    outPtr = reinterpret_cast<char*>(got);
    inLeft = 2;
    outLeft = 2 * sizeof(char16_t);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outLeft != sizeof(char16_t))
      return 0;
    row[trails[0]] = got[0];
    return 1;
  }

  static bool UserDefined(unsigned lead, unsigned trail, char16_t& unit) {
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1 && trail <= 0xFE) {
      unit = static_cast<char16_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
    } else if (lead >= 0xF8 && trail >= 0xA1 && trail <= 0xFE) {
      unit = static_cast<char16_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
    } else if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0) {
      unit = static_cast<char16_t>(0xE4C6 + (lead - 0xA1) * 96 + (trail < 0x7F ? trail - 0x40 : trail - 0x41));
    } else {
      return false;
    }
    return true;
  }

  char16_t pairs_[0xFE - 0x81 + 1][256];
};

// Well-formed UTF-8 read directly (iconv's call overhead and its generic loop were most of
// the cost of reading a UTF-8 document). False at the first ill-formed sequence, which is
// left to iconv and its replacement rules, so broken texts read as they always have.
bool DecodeUtf8(std::string_view bytes, std::u16string& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  out.resize(n);  // never more units than bytes
  char16_t* o = out.data();
  std::size_t i = 0, w = 0;
  auto cont = [&](std::size_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
  while (i < n) {
    unsigned c = b[i];
    if (c < 0x80) {
      o[w++] = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
      o[w++] = static_cast<char16_t>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
      unsigned u = ((c & 0x0F) << 12) | ((b[i + 1] & 0x3Fu) << 6) | (b[i + 2] & 0x3Fu);
      if (u < 0x800 || (u >= 0xD800 && u < 0xE000)) return false;  // overlong, or a surrogate
      o[w++] = static_cast<char16_t>(u);
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      unsigned u = ((c & 0x07) << 18) | ((b[i + 1] & 0x3Fu) << 12) | ((b[i + 2] & 0x3Fu) << 6) | (b[i + 3] & 0x3Fu);
      if (u < 0x10000 || u > 0x10FFFF) return false;
      u -= 0x10000;
      o[w++] = static_cast<char16_t>(0xD800 + (u >> 10));
      o[w++] = static_cast<char16_t>(0xDC00 + (u & 0x3FF));
      i += 4;
    } else {
      return false;
    }
  }
  out.resize(w);
  return true;
}

bool PlatformToWide(unsigned codePage, std::string_view bytes, std::u16string& out) {
  out.clear();
  if (!IconvName(codePage)) return false;
  if (bytes.empty()) return true;
  if (codePage == 936) {
    Gbk::Get().Decode(bytes, out);
    return true;
  }
  if (codePage == 65001) {
    if (DecodeUtf8(bytes, out)) return true;
    out.clear();
  }
  // Invalid input becomes U+FFFD for UTF-8 and the code page's default character
  // otherwise, as the platform does without MB_ERR_INVALID_CHARS.
  const char16_t bad = codePage == 65001 ? u'\uFFFD' : (codePage == 932 ? u'\u30FB' : u'?');
  // Code pages in which every byte 0x81..0xFE leads a pair.
  const bool pairedLeads = codePage == 950 || codePage == 949;
  return WithConverter(codePage, true, [&](iconv_t cd) {
    std::string buffer(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
      char* outPtr = buffer.data();
      size_t outLeft = buffer.size();
      size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
      size_t produced = (buffer.size() - outLeft) / 2;
      size_t old = out.size();
      out.resize(old + produced);
      std::memcpy(out.data() + old, buffer.data(), produced * 2);
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (incomplete sequence at the end): the default unit. A lead byte
      // with an unusable trail takes the trail with it, as the platform does.
      auto byte = static_cast<unsigned char>(*in);
      size_t skip = 1;
      out.push_back(bad);
      if (pairedLeads && byte >= 0x81 && byte <= 0xFE && inLeft >= 2 && in[1] != 0) skip = 2;
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    size_t produced = (buffer.size() - outLeft) / 2;
    size_t old = out.size();
    out.resize(old + produced);
    std::memcpy(out.data() + old, buffer.data(), produced * 2);
  });
}

bool PlatformToBytes(unsigned codePage, std::u16string_view units, std::string& out) {
  out.clear();
  if (!IconvName(codePage)) return false;
  if (units.empty()) return true;
  return WithConverter(codePage, false, [&](iconv_t cd) {
    std::string buffer(units.size() * 4 + 16, '\0');
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
    size_t inLeft = units.size() * 2;
    while (inLeft > 0) {
      char* outPtr = buffer.data();
      size_t outLeft = buffer.size();
      size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer.data(), buffer.size() - outLeft);
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // A unit the code page cannot hold (or a lone surrogate): the default character.
      if (codePage == 65001) {
        out.append("\xEF\xBF\xBD");
      } else {
        out.push_back('?');
      }
      size_t skip = 2;
      char16_t unit;
      std::memcpy(&unit, in, 2);
      if (unit >= 0xD800 && unit < 0xDC00 && inLeft >= 4) {
        char16_t next;
        std::memcpy(&next, in + 2, 2);
        if (next >= 0xDC00 && next < 0xE000) skip = 4;
      }
      in += skip;
      inLeft -= skip < inLeft ? skip : inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
  });
}

#endif

// Either direction: UTF-16 bytes here, every other code page by the platform; a failure
// leaves nothing in out.
template <class In, class Out>
bool Convert(unsigned codePage, In in, Out& out, void (*utf16)(In, bool, Out&), bool (*platform)(unsigned, In, Out&)) {
  out.clear();
  bool ok = true;
  if (codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be) {
    utf16(in, codePage == kCodePageUtf16Be, out);
  } else {
    ok = platform(codePage, in, out);
  }
  if (!ok) out.clear();
  return ok;
}

}  // namespace

bool MultiByteToWide(unsigned codePage, std::string_view bytes, std::u16string& out) {
  return Convert(codePage, bytes, out, &FromUtf16Bytes, &PlatformToWide);
}

bool WideToMultiByte(unsigned codePage, std::u16string_view units, std::string& out) {
  return Convert(codePage, units, out, &ToUtf16Bytes, &PlatformToBytes);
}

}  // namespace quelvo::runtime
