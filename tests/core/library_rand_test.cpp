/*
 * Checks that an unseeded new thread draws the same sequence as LibrarySrand(1), and that values
 * stay within 0 to kLibraryRandMax.
 */
#include "core/library_rand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> FirstValues(int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(LibraryRand());
  return values;
}

// The first values from state 1 are the ones noise patterns were drawn with.
const std::vector<int> kFromOne = {41, 18467, 6334, 26500, 19169};

}  // namespace

TEST(LibraryRand, StartsAtOneOnEveryThreadAndRestartsFromASeed) {
  std::vector<int> onOtherThread;
  // The temporary thread is joined at once, so the vector is complete before it is compared.
  std::thread([&] { onOtherThread = FirstValues(5); }).join();
  EXPECT_EQ(onOtherThread, kFromOne);

  LibrarySrand(1);
  EXPECT_EQ(FirstValues(5), kFromOne);
  LibrarySrand(1);
  EXPECT_EQ(LibraryRand(), 41);
  // ASSERT ends the test at the first value out of range.
  for (int i = 0; i < 100000; ++i) {
    const int v = LibraryRand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kLibraryRandMax);
  }
}
