#include "platform/base/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// zlib's crc32, by its signature (the test links no zlib).
using Crc32 = unsigned long (*)(unsigned long crc, const unsigned char* data, unsigned int length);

// A function found in a library opened on demand is the library's own, and
// asking again gives the same one.
TEST(OnDemandLibrary, FindsTheLibrarysOwnFunction) {
    auto crc = reinterpret_cast<Crc32>(qv::onDemandSymbol("libz.so.1", "crc32"));
    ASSERT_NE(crc, nullptr);
    const std::string check = "123456789";
    EXPECT_EQ(crc(0, reinterpret_cast<const unsigned char*>(check.data()), 9), 0xCBF43926ul);
    EXPECT_EQ(reinterpret_cast<void*>(crc), qv::onDemandSymbol("libz.so.1", "crc32"));
    std::string error = "untouched";
    EXPECT_TRUE(qv::openOnDemandLibrary("libz.so.1", &error));
    EXPECT_EQ(error, "untouched");
}

using Adler32 = unsigned long (*)(unsigned long adler, const unsigned char* data, unsigned int length);

// Named before main, as the forwarders name theirs: looked up as the library
// opens. A name the library lacks spoils neither the opening nor the others.
const qv::OnDemandName kAdler32("libz.so.1", "adler32");
const qv::OnDemandName kMissing("libz.so.1", "qv_no_such_function");

// A function named ahead is the library's own, looked up once as it opened.
TEST(OnDemandLibrary, AFunctionNamedAheadIsTheLibrarysOwn) {
    std::string error;
    ASSERT_TRUE(qv::openOnDemandLibrary("libz.so.1", &error)) << error;
    auto adler = reinterpret_cast<Adler32>(qv::onDemandSymbol("libz.so.1", "adler32"));
    ASSERT_NE(adler, nullptr);
    const std::string text = "Wikipedia";
    EXPECT_EQ(adler(1, reinterpret_cast<const unsigned char*>(text.data()), 9), 0x11E60398ul);
    EXPECT_EQ(reinterpret_cast<void*>(adler), qv::onDemandSymbol("libz.so.1", "adler32"));
}

// A library that is not there is said to be missing, with its name, every
// time it is asked for.
TEST(OnDemandLibrary, AMissingLibraryIsRefusedWithItsName) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        EXPECT_FALSE(qv::openOnDemandLibrary("libqv-not-installed.so.7", &error));
        EXPECT_NE(error.find("cannot load libqv-not-installed.so.7"), std::string::npos) << error;
    }
    EXPECT_FALSE(qv::openOnDemandLibrary("libqv-not-installed.so.7"));
}

// A call that cannot be forwarded ends the process saying what is missing,
// never returning something that is not the function.
TEST(OnDemandLibrary, AFunctionThatCannotBeHadEndsTheProcessSayingWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qv::onDemandSymbol("libz.so.1", "qv_no_such_function"), "libz.so.1 has no qv_no_such_function");
    EXPECT_DEATH(qv::onDemandSymbol("libqv-not-installed.so.7", "crc32"), "cannot load libqv-not-installed.so.7");
}

}  // namespace
