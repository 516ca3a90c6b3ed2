// quelvo.exe runs on a bare Windows: the import table names only the system's own DLLs,
// and the program stays under 1 MB. Checked on the release build (tools/release.sh) when
// it is beside this build, else on this build without its debug sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct Section {
  std::string name;
  std::uint32_t virtualAddress = 0, virtualSize = 0, rawOffset = 0, rawSize = 0;
};

// The parts of a PE image this test reads; empty names when the bytes are no PE image.
struct PeImage {
  std::vector<Section> sections;
  std::vector<std::string> imports;  // DLL names, lower case
  std::uint64_t loadedBytes = 0;     // the file without debug sections and symbols
  bool valid = false;
};

template <typename T>
bool Read(const std::string& bytes, std::size_t at, T& out) {
  if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + at, sizeof(T));
  return true;
}

bool FileOffset(const PeImage& pe, std::uint32_t rva, std::size_t& out) {
  for (const Section& s : pe.sections)
    if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize)) {
      out = s.rawOffset + (rva - s.virtualAddress);
      return true;
    }
  return false;
}

PeImage ParsePe(const std::string& bytes) {
  PeImage pe;
  std::uint16_t mz = 0;
  std::uint32_t peAt = 0, signature = 0;
  if (!Read(bytes, 0, mz) || mz != 0x5A4D || !Read(bytes, 0x3C, peAt) || !Read(bytes, peAt, signature) ||
      signature != 0x00004550)
    return pe;
  const std::size_t coff = peAt + 4;
  std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!Read(bytes, coff + 2, sectionCount) || !Read(bytes, coff + 16, optionalSize)) return pe;
  const std::size_t optional = coff + 20;
  if (!Read(bytes, optional, magic) || magic != 0x10B) return pe;  // PE32: the 32-bit program
  std::uint32_t importRva = 0;
  if (!Read(bytes, optional + 96 + 8, importRva)) return pe;  // data directory 1: imports
  for (std::size_t i = 0, at = optional + optionalSize; i < sectionCount; ++i, at += 40) {
    if (at + 40 > bytes.size()) return pe;
    Section s;
    s.name.assign(bytes.data() + at, strnlen(bytes.data() + at, 8));
    Read(bytes, at + 8, s.virtualSize);
    Read(bytes, at + 12, s.virtualAddress);
    Read(bytes, at + 16, s.rawSize);
    Read(bytes, at + 20, s.rawOffset);
    pe.sections.push_back(s);
    // Long section names ("/4") are the toolchain's debug sections.
    const bool debug = s.name.rfind("/", 0) == 0 || s.name.rfind(".debug", 0) == 0;
    if (!debug) pe.loadedBytes = std::max<std::uint64_t>(pe.loadedBytes, std::uint64_t{s.rawOffset} + s.rawSize);
  }
  std::size_t descriptor = 0;
  if (!FileOffset(pe, importRva, descriptor)) return pe;
  for (;; descriptor += 20) {
    std::uint32_t nameRva = 0, thunk = 0;
    if (!Read(bytes, descriptor + 12, nameRva) || !Read(bytes, descriptor + 16, thunk)) return pe;
    if (nameRva == 0 && thunk == 0) break;
    std::size_t nameAt = 0;
    if (!FileOffset(pe, nameRva, nameAt) || nameAt >= bytes.size()) return pe;
    std::string name(bytes.data() + nameAt, strnlen(bytes.data() + nameAt, bytes.size() - nameAt));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    pe.imports.push_back(name);
  }
  pe.valid = true;
  return pe;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Dos(std::string unix) {
  std::replace(unix.begin(), unix.end(), '/', '\\');
  return "Z:" + unix;
}

// DLLs every 32-bit Windows has in its system folder.
const std::set<std::string> kSystemDlls = {
    "kernel32.dll", "user32.dll",   "gdi32.dll",   "gdiplus.dll", "comctl32.dll", "msimg32.dll", "msvcrt.dll",
    "ole32.dll",    "oleaut32.dll", "shell32.dll", "shlwapi.dll", "winhttp.dll",  "advapi32.dll", "crypt32.dll",
    "ws2_32.dll",   "version.dll",  "uxtheme.dll", "atl.dll",     "ntdll.dll",    "imm32.dll",    "comdlg32.dll"};

TEST(PeReader, ReadsTheImportsOfASmallImage) {
  // A minimal PE32 image: one section holding one import descriptor naming "A.DLL".
  std::string b(0x400, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); };
  put16(0, 0x5A4D);
  put32(0x3C, 0x40);
  put32(0x40, 0x00004550);
  put16(0x44 + 2, 1);      // one section
  put16(0x44 + 16, 0xE0);  // optional header size
  put16(0x58, 0x10B);
  put32(0x58 + 104, 0x1000);  // import directory RVA
  std::memcpy(&b[0x138], ".idata", 6);
  put32(0x138 + 8, 0x100);
  put32(0x138 + 12, 0x1000);
  put32(0x138 + 16, 0x200);
  put32(0x138 + 20, 0x200);
  put32(0x200 + 12, 0x1040);  // name RVA
  put32(0x200 + 16, 0x1050);  // thunk
  std::memcpy(&b[0x240], "A.DLL", 5);
  const PeImage pe = ParsePe(b);
  ASSERT_TRUE(pe.valid);
  EXPECT_EQ(pe.imports, std::vector<std::string>{"a.dll"});
  EXPECT_EQ(pe.loadedBytes, 0x400u);
  EXPECT_FALSE(ParsePe(b.substr(0, 0x60)).valid);
  EXPECT_FALSE(ParsePe(std::string(0x400, 'x')).valid);
}

TEST(Package, QuelvoNeedsOnlySystemDllsAndStaysUnderOneMegabyte) {
  const char* bin = std::getenv("QV_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string release = Dos(std::string(bin) + "/../release/bin/quelvo.exe.stripped");
  std::string bytes = ReadFile(release);
  const bool fromRelease = !bytes.empty();
  const std::string path = fromRelease ? release : Dos(std::string(bin) + "/bin/quelvo.exe");
  if (!fromRelease) bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  std::printf("checking %s (%s)\n", path.c_str(),
              fromRelease ? "the stripped release build" : "this build, its debug sections left out");

  const PeImage pe = ParsePe(bytes);
  ASSERT_TRUE(pe.valid);
  EXPECT_FALSE(pe.imports.empty());
  for (const std::string& dll : pe.imports) EXPECT_TRUE(kSystemDlls.count(dll)) << dll << " is not a system DLL";
  const std::uint64_t size = fromRelease ? bytes.size() : pe.loadedBytes;
  EXPECT_LT(size, 1024u * 1024u) << size << " bytes";
}

}  // namespace
