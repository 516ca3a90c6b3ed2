#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "runtime/IntrusiveRef.h"

namespace quelvo {
namespace {

// An object counted through free functions, as the JSON and XML nodes are; the log shows
// each step and the object is gone (freed flag) exactly when the count reaches zero.
struct Counted {
  int refs = 1;
  bool freed = false;
};
std::vector<const char*> g_steps;

struct CountedTraits {
  static void AddRef(Counted* c) noexcept {
    ++c->refs;
    g_steps.push_back("add");
  }
  static void Release(Counted* c) noexcept {
    g_steps.push_back("release");
    if (--c->refs == 0) c->freed = true;
  }
};
using CountedRef = IntrusiveRef<Counted, CountedTraits>;

TEST(IntrusiveRef, AdoptTakesTheFirstReferenceAndShareAddsOne) {
  g_steps.clear();
  Counted c;
  {
    CountedRef owner = CountedRef::Adopt(&c);
    EXPECT_EQ(c.refs, 1);
    CountedRef second = CountedRef::Share(&c);
    EXPECT_EQ(c.refs, 2);
    EXPECT_EQ(second, owner);
    EXPECT_EQ(owner.get(), &c);
  }
  EXPECT_TRUE(c.freed);
  EXPECT_EQ(g_steps, (std::vector<const char*>{"add", "release", "release"}));
}

TEST(IntrusiveRef, CopyMoveAndAssignmentKeepTheCountRight) {
  Counted a, b;
  {
    CountedRef ra = CountedRef::Adopt(&a);
    CountedRef rb = CountedRef::Adopt(&b);
    CountedRef copy = ra;
    EXPECT_EQ(a.refs, 2);
    CountedRef& same = copy;
    copy = same;  // self-assignment changes nothing
    EXPECT_EQ(a.refs, 2);
    copy = rb;  // drops a, shares b
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 2);
    CountedRef moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(b.refs, 2);
    moved = std::move(ra);  // b loses moved's reference; a's passes over unchanged
    EXPECT_EQ(b.refs, 1);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(moved.get(), &a);
  }
  EXPECT_TRUE(a.freed);
  EXPECT_TRUE(b.freed);
}

TEST(IntrusiveRef, ResetReleasesAndReleaseHandsTheReferenceOver) {
  Counted c;
  CountedRef r = CountedRef::Adopt(&c);
  Counted* handed = r.release();
  EXPECT_FALSE(r);
  EXPECT_EQ(handed, &c);
  EXPECT_EQ(c.refs, 1);
  EXPECT_FALSE(c.freed);
  r = CountedRef::Adopt(handed);
  r.reset();
  EXPECT_TRUE(c.freed);
  r.reset();  // empty: nothing to release
  EXPECT_EQ(CountedRef::Share(nullptr).get(), nullptr);
}

// The default traits call the members, as window records and holders have them.
struct WithMembers {
  long refs = 1;
  void AddRef() noexcept { ++refs; }
  void Release() noexcept { --refs; }
};

TEST(IntrusiveRef, DefaultTraitsUseTheMembers) {
  WithMembers m;
  {
    IntrusiveRef<WithMembers> a = IntrusiveRef<WithMembers>::Adopt(&m);
    IntrusiveRef<WithMembers> b = a;
    EXPECT_EQ(m.refs, 2);
    EXPECT_EQ(b->refs, 2);
  }
  EXPECT_EQ(m.refs, 0);
}

}  // namespace
}  // namespace quelvo
