/*
 * Checks that the root library links, by calling its one declared function.
 */
#include <gtest/gtest.h>

namespace qv {
int rootLibraryLinked();
}

TEST(RootLibrary, Links) { EXPECT_EQ(qv::rootLibraryLinked(), 1); }
