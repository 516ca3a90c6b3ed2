/*
 * Checks that holder references share one counted object, that its dispose function runs once when
 * the last reference goes, and that a new holder is zero-filled with a count of one.
 */
#include <gtest/gtest.h>

#include "runtime/Fatal.h"
#include "runtime/GpHolder.h"

namespace quelvo {
namespace {

int g_disposed = 0;
void CountingDispose(GpHolder& h) noexcept {
  ++g_disposed;
  GpHolder::DefaultDispose(h);
}

TEST(GpHolder, CopiesShareAndTheLastReleaseDisposesOnce) {
  g_disposed = 0;
  // Comparing against a starting count keeps the check independent of holders that are already
  // alive.
  const long before = GpHolder::LiveCount();
  {
    HolderRef a = HolderRef::Adopt(GpHolder::Create(&CountingDispose));
    (*a)[8] = reinterpret_cast<GpHolder::Cell>(runtime::HeapAllocOrDie(32));  // freed by dispose
    EXPECT_EQ(GpHolder::LiveCount(), before + 1);
    HolderRef b = a;
    HolderRef c = HolderRef::Share(a.get());
    EXPECT_EQ(a->RefCount(), 3);
    EXPECT_EQ(b.get(), a.get());
    // From three references, dropping a and b leaves c as the sole owner until the block ends.
    a.reset();
    b = HolderRef();
    EXPECT_EQ(g_disposed, 0);
    EXPECT_EQ(c->RefCount(), 1);
  }
  EXPECT_EQ(g_disposed, 1);
  EXPECT_EQ(GpHolder::LiveCount(), before);
}

TEST(GpHolder, StartsZeroFilledWithOneReference) {
  HolderRef h = HolderRef::Adopt(GpHolder::Create());
  EXPECT_EQ(h->RefCount(), 1);
  for (int i = 0; i < GpHolder::kCellCount; ++i) EXPECT_EQ((*h)[i], 0u) << i;
  EXPECT_EQ(GpHolder::Query(), 1);
}

}  // namespace
}  // namespace quelvo
