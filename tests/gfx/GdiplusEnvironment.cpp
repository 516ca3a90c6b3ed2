/*
 * Starts GDI+ once for the whole test program and supplies what the graphics tests share:
 * temporary files, a colour comparison, a memory figure and a builder for icon and cursor files.
 * The environment is registered during static initialisation, so GDI+ is up before the first test
 * body runs. The helpers report failure by an empty buffer, false or 0 and leave the asserting to
 * the tests.
 */
#include "tests/gfx/GdiplusEnvironment.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdlib>
#include <fstream>

#include "text/Encoding.h"

namespace quelvo::testing {
namespace {

class GdiplusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    // A fatal failure here keeps googletest from running the tests at all.
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  // Never shut down, as in the tool: objects freed by static destructors stay valid.
  void TearDown() override {}

 private:
  ULONG_PTR token_ = 0;
};

// The variable exists for its initialiser, which must run before RUN_ALL_TESTS. Googletest takes
// ownership of the object.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

// Low byte first, as icon files need: 0x1234 becomes 34 12.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool Near(Argb a, Argb b, int t) {
  return std::abs(A(a) - A(b)) <= t && std::abs(R(a) - R(b)) <= t && std::abs(G(a) - G(b)) <= t &&
         std::abs(B(a) - B(b)) <= t;
}

std::wstring TempPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  // GetTempPathW ends the directory with a backslash, so none is added. The process id keeps
  // parallel runs apart.
  return std::wstring(dir) + L"qv_gfx_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
}

Bytes ReadWholeFile(const std::wstring& path) {
  Bytes out;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return out;
  DWORD size = GetFileSize(f, nullptr), got = 0;
  out.resize(size);
  // A failed read counts as 0 bytes, so the result is empty, just as for a missing file.
  if (size && !ReadFile(f, out.data(), size, &got, nullptr)) got = 0;
  out.resize(got);
  CloseHandle(f);
  return out;
}

bool WriteWholeFile(const std::wstring& path, const Bytes& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // A short write counts as failure too.
  const bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
  CloseHandle(f);
  return ok;
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Text ToGbk(const std::wstring& wide) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(wide.c_str()), wide.size()));
}

std::size_t ProcessPrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof(pmc);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc)))
    return 0;
  // Wine leaves the private usage at 0 but fills the committed (page-file) figure.
  if (pmc.PrivateUsage) return pmc.PrivateUsage;
  if (pmc.PagefileUsage) return pmc.PagefileUsage;
  return pmc.WorkingSetSize;
}

Bytes MakeIconFile(const std::vector<int>& sizes, Argb (*fill)(int, int, int), bool cursor, int hotX, int hotY) {
  std::vector<Bytes> images;
  for (int s : sizes) {
    Bytes img;
    Put32(img, 40);
    Put32(img, s);
    Put32(img, s * 2);  // colour rows and mask rows
    Put16(img, 1);
    Put16(img, 32);
    Put32(img, BI_RGB);
    Put32(img, 0);
    Put32(img, 0);
    Put32(img, 0);
    Put32(img, 0);
    Put32(img, 0);
    for (int y = s - 1; y >= 0; --y)  // bottom-up
      for (int x = 0; x < s; ++x) Put32(img, fill(x, y, s));
    // Mask rows hold one bit per pixel, padded to 4 bytes: 24 pixels take 4 bytes, 48 take 8.
    const int maskRow = (s + 31) / 32 * 4;
    img.insert(img.end(), static_cast<size_t>(maskRow) * s, 0);
    images.push_back(std::move(img));
  }
  Bytes file;
  Put16(file, 0);
  Put16(file, cursor ? 2 : 1);
  Put16(file, static_cast<std::uint16_t>(sizes.size()));
  // Image data starts after the 6-byte header and the 16-byte entries, at 54 for three images.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    // A byte cannot hold 256, which the format writes as 0.
    file.push_back(static_cast<std::uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));
    file.push_back(static_cast<std::uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));
    file.push_back(0);
    file.push_back(0);
    // Cursor entries keep the hotspot where icon entries keep planes and bit count.
    Put16(file, cursor ? hotX : 1);
    Put16(file, cursor ? hotY : 32);
    Put32(file, static_cast<std::uint32_t>(images[i].size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (auto& img : images) file.insert(file.end(), img.begin(), img.end());
  return file;
}

}  // namespace quelvo::testing
