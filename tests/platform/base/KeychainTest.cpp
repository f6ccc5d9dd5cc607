#include "platform/base/FileManager.h"
#include "platform/base/Keychain.h"
#include "platform/base/Sandbox.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

class KeychainTest : public testing::Test {
protected:
    void SetUp() override { Sandbox::useTemporaryRoot(); }
};

// Guards against items mixing across services or accounts, a save that adds
// a second item instead of replacing, and a removal that touches a neighbour.
TEST_F(KeychainTest, ItemsAreFoundByServiceAndAccount) {
    EXPECT_FALSE(Keychain::password("svc", "ann"));
    ASSERT_TRUE(Keychain::setPassword("svc", "ann", "first"));
    ASSERT_TRUE(Keychain::setPassword("svc", "bob", "b-secret"));
    ASSERT_TRUE(Keychain::setPassword("other", "ann", "o-secret"));
    ASSERT_TRUE(Keychain::setPassword("svc", "ann", "pa<ss>&\"word\" 密码"));

    EXPECT_EQ(Keychain::password("svc", "ann"), "pa<ss>&\"word\" 密码");
    EXPECT_EQ(Keychain::password("svc", "bob"), "b-secret");
    EXPECT_EQ(Keychain::password("other", "ann"), "o-secret");

    EXPECT_TRUE(Keychain::removePassword("svc", "ann"));
    EXPECT_TRUE(Keychain::removePassword("svc", "ann"));  // gone already: still fine
    EXPECT_FALSE(Keychain::password("svc", "ann"));
    EXPECT_EQ(Keychain::password("svc", "bob"), "b-secret");
    EXPECT_EQ(Keychain::password("other", "ann"), "o-secret");
}

// Guards against credentials that other users of the machine can read.
TEST_F(KeychainTest, FileIsReadableByTheUserOnly) {
    ASSERT_TRUE(Keychain::setPassword("svc", "ann", "secret"));
    struct stat file {};
    ASSERT_EQ(::stat(Keychain::path().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(std::filesystem::path(Keychain::path()).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0077, 0u);
}

// Guards against a crash or a silent overwrite on a damaged file: it is set
// aside, reads as no items, and new items are kept again.
TEST_F(KeychainTest, DamagedFileIsSetAsideAndStoreWorksAgain) {
    ASSERT_TRUE(Keychain::setPassword("svc", "ann", "secret"));
    ASSERT_TRUE(FileManager::writeFileAtomically(Keychain::path(), "<plist><dict><key>svc"));

    EXPECT_FALSE(Keychain::password("svc", "ann"));
    EXPECT_FALSE(FileManager::fileExists(Keychain::path()));
    bool setAside = false;
    for (const auto& name :
         FileManager::contentsOfDirectory(std::filesystem::path(Keychain::path()).parent_path().string()))
        setAside = setAside || name.find(".damaged-") != std::string::npos;
    EXPECT_TRUE(setAside);

    ASSERT_TRUE(Keychain::setPassword("svc", "ann", "again"));
    EXPECT_EQ(Keychain::password("svc", "ann"), "again");
}

}  // namespace
}  // namespace qv
