/*
 * Checks the reference count first by hand through AddRef and Release, then through CefRefPtr
 * copies, moves and scopes. Counted reports its destruction through a flag outside the object,
 * which can still be read after the deletion.
 */
#include "include/cef_base.h"

#include <gtest/gtest.h>

namespace {

class Counted : public virtual CefBaseRefCounted {
 public:
  explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { *destroyed_ = true; }

 private:
  bool* const destroyed_;

  IMPLEMENT_REFCOUNTING(Counted);
};

TEST(RefCountingTest, ReleaseDeletesAtTheLastReferenceAndSaysSo) {
  bool destroyed = false;
  const Counted* counted = new Counted(&destroyed);
  // The count starts at 0, so a new object belongs to nobody until the first AddRef.
  EXPECT_FALSE(counted->HasAtLeastOneRef());
  counted->AddRef();
  EXPECT_TRUE(counted->HasOneRef());
  counted->AddRef();
  EXPECT_FALSE(counted->HasOneRef());
  EXPECT_TRUE(counted->HasAtLeastOneRef());
  EXPECT_FALSE(counted->Release());
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(counted->Release());
  EXPECT_TRUE(destroyed);
}

TEST(RefCountingTest, PointersHoldOneReferenceEach) {
  bool destroyed = false;
  {
    CefRefPtr<Counted> first(new Counted(&destroyed));
    EXPECT_TRUE(first->HasOneRef());
    {
      CefRefPtr<Counted> copy = first;
      CefRefPtr<CefBaseRefCounted> as_base = copy;
      EXPECT_FALSE(first->HasOneRef());
      // The move takes over copy's reference and leaves copy null.
      CefRefPtr<Counted> moved = std::move(copy);
      EXPECT_FALSE(copy);
    }
    EXPECT_TRUE(first->HasOneRef());
    // Self-assignment, through a second name as it happens in real code.
    const CefRefPtr<Counted>& same = first;
    // The count is 1 here, so an assignment that released the old object before adding its
    // reference would delete it.
    first = same;
    EXPECT_TRUE(first->HasOneRef());
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
