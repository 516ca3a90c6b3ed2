#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/Fatal.h"

namespace {

TEST(HeapAllocOrDie, ZeroFillsAndGrows) {
  auto* p = static_cast<unsigned char*>(quelvo::runtime::HeapAllocOrDie(64));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
  std::memset(p, 0xAB, 64);
  p = static_cast<unsigned char*>(quelvo::runtime::HeapReAllocOrDie(p, 4096));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0xAB) << i;
  quelvo::runtime::HeapFreeBlock(p);
}

#ifndef _WIN32
// Natively there is no box: the handler reports on standard error and ends the process.
TEST(OutOfMemory, FailedHeapAllocationEndsTheProcess) {
  EXPECT_EXIT(
      {
        volatile std::size_t huge = static_cast<std::size_t>(-1) / 4;
        quelvo::runtime::HeapAllocOrDie(huge);
      },
      ::testing::ExitedWithCode(3), "out of memory");
}

// The sanitizers replace operator new without calling the handler, so the handler is
// invoked the way a failing operator new would.
TEST(OutOfMemory, NewHandlerEndsTheProcess) {
  EXPECT_EXIT(
      {
        quelvo::runtime::InstallOutOfMemoryHandler();
        std::new_handler handler = std::get_new_handler();
        if (handler) handler();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "out of memory");
}
#endif

}  // namespace
