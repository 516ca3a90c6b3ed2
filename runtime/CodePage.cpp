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


bool PlatformToWide(unsigned codePage, std::string_view bytes, std::u16string& out) {
  out.clear();
  if (!IconvName(codePage)) return false;
  if (bytes.empty()) return true;
  // Invalid input becomes U+FFFD for UTF-8 and the code page's default character
  // otherwise, as the platform does without MB_ERR_INVALID_CHARS.
  const char16_t bad = codePage == 65001 ? u'\uFFFD' : (codePage == 932 ? u'\u30FB' : u'?');
  // Code pages in which every byte 0x81..0xFE leads a pair.
  const bool pairedLeads = codePage == 936 || codePage == 950 || codePage == 949;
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
      if (codePage == 936 && byte == 0xFF) {
        out.push_back(u'\uF8F5');  // 936 maps the byte 0xFF to a private-use unit
      } else {
        out.push_back(bad);
        if (pairedLeads && byte >= 0x81 && byte <= 0xFE && inLeft >= 2 && in[1] != 0) skip = 2;
      }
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
