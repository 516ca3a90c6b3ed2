// A program that delay-loads gdiplus.dll, as quelvo.exe does (qv_delay_load): the DLL
// arrives with the first GDI+ call, and GDI+ is started before that call runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "runtime/DelayLoad.h"

namespace {

using namespace Gdiplus;

TEST(DelayLoad, GdiplusArrivesWithItsFirstCallAndIsStartedBeforeIt) {
  ASSERT_EQ(GetModuleHandleW(L"gdiplus.dll"), nullptr) << "a delay-loaded DLL is not loaded at start";
  EXPECT_TRUE(quelvo::runtime::StartGdiplus());
  EXPECT_EQ(GetModuleHandleW(L"gdiplus.dll"), nullptr) << "starting GDI+ waits for its first call";
  EXPECT_FALSE(quelvo::runtime::GdiplusStarted());

  // Windows answers GdiplusNotInitialized to a call made before the start-up.
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(DllExports::GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
  EXPECT_NE(GetModuleHandleW(L"gdiplus.dll"), nullptr);
  EXPECT_TRUE(quelvo::runtime::GdiplusStarted());
  EXPECT_TRUE(quelvo::runtime::StartGdiplus()) << "once started, it stays started";

  ASSERT_EQ(DllExports::GdipBitmapSetPixel(bitmap, 1, 2, 0xFF336699), Ok);
  ARGB colour = 0;
  ASSERT_EQ(DllExports::GdipBitmapGetPixel(bitmap, 1, 2, &colour), Ok);
  EXPECT_EQ(colour, 0xFF336699u);
  EXPECT_EQ(DllExports::GdipDisposeImage(bitmap), Ok);
}

}  // namespace
