#include "platform/base/Bundle.h"
#include "platform/base/BundlePlace.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/FileManager.h"
#include "platform/base/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv {
namespace {

// Guards against the application's table missing the keys the screens show,
// and against a missing key showing nothing.
TEST(Bundle, LocalisationTableHasTheNetworkTextsAndMissingKeysShowTheKey) {
    Bundle& bundle = Bundle::main();
    for (const char* key : {"NetErrorTryLater", "NetLinkTimeout", "NetLinkInterrupt", "SensitiveWords"}) {
        const std::string text = bundle.localizedString(key);
        EXPECT_NE(text, key);
        EXPECT_FALSE(text.empty());
    }
    EXPECT_EQ(bundle.localizedString("NoSuchKey"), "NoSuchKey");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString")->string() != nullptr, true);
}

// Guards against resources not found by full name, by name and extension,
// in a sub-folder or only as the "@2x" variant, and against names that
// climb out of the bundle.
TEST(Bundle, FindsResourcesByNameExtensionAndScaleVariant) {
    const std::string root = Sandbox::useTemporaryRoot() + "/bundle";
    ASSERT_TRUE(FileManager::createDirectory(root + "/effects/theme1"));
    ASSERT_TRUE(FileManager::writeFileAtomically(root + "/icon.png", "1x"));
    ASSERT_TRUE(FileManager::writeFileAtomically(root + "/badge@2x.png", "2x"));
    ASSERT_TRUE(FileManager::writeFileAtomically(root + "/effects/theme1/theme.xml", "<x/>"));
    ASSERT_TRUE(FileManager::writeFileAtomically(root + "/README", "r"));
    Bundle bundle(root);
    EXPECT_EQ(bundle.pathForResource("icon", "png"), root + "/icon.png");
    EXPECT_EQ(bundle.pathForResource("icon.png"), root + "/icon.png");
    EXPECT_EQ(bundle.pathForResource("icon", ".png"), root + "/icon.png");
    EXPECT_EQ(bundle.pathForResource("badge", "png"), root + "/badge@2x.png");
    EXPECT_EQ(bundle.pathForResource("theme", "xml"), root + "/effects/theme1/theme.xml");
    EXPECT_EQ(bundle.pathForResource("theme", "xml", "effects/theme1"), root + "/effects/theme1/theme.xml");
    EXPECT_EQ(bundle.pathForResource("README"), root + "/README");
    EXPECT_FALSE(bundle.pathForResource("missing", "png"));
    EXPECT_FALSE(bundle.pathForResource("../bundle/icon", "png"));
    EXPECT_FALSE(bundle.pathForResource("theme", "xml", "../.."));
    EXPECT_FALSE(bundle.pathForResource(""));
}

// Guards against the resources being looked for where the program was built
// rather than beside it: an installed program reads share/qvideo beside its
// own folder, a build's test program the build's link to resources/, and
// QVIDEO_RESOURCES wins over both; a folder without Info.plist holds none.
TEST(Bundle, ResourcesAreFoundBesideTheProgramsFolder) {
    std::string saved;
    const bool hadVariable = std::getenv("QVIDEO_RESOURCES") != nullptr;
    if (hadVariable) saved = std::getenv("QVIDEO_RESOURCES");
    unsetenv("QVIDEO_RESOURCES");
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    const std::string beside = (program.parent_path().parent_path() / "share" / "qvideo").string();
    EXPECT_EQ(defaultResourcePath(), beside);
    EXPECT_TRUE(holdsResources(Bundle(beside))) << beside;
    EXPECT_EQ(Bundle::main().resourcePath(), beside);
    const std::string empty = Sandbox::useTemporaryRoot() + "/elsewhere";
    ASSERT_TRUE(FileManager::createDirectory(empty));
    EXPECT_FALSE(holdsResources(Bundle(empty)));
    setenv("QVIDEO_RESOURCES", empty.c_str(), 1);
    EXPECT_EQ(defaultResourcePath(), empty);
    if (hadVariable) setenv("QVIDEO_RESOURCES", saved.c_str(), 1);
    else unsetenv("QVIDEO_RESOURCES");
}

// Guards against a malformed strings table crashing or losing the entries
// read before the fault, and against escapes being taken literally.
TEST(Bundle, StringsTableParsingAndErrors) {
    std::string error;
    auto table = Bundle::parseStrings(
        "/* c */ \"a\" = \"一\\n二\";\n// line\n\"b\"=\"say \\\"hi\\\" \\U4E2D\";\n\"c\" = \"x\"\n\"d\" = \"y\";",
        &error);
    EXPECT_EQ(table.at("a"), "一\n二");
    EXPECT_EQ(table.at("b"), "say \"hi\" 中");
    EXPECT_EQ(table.count("c"), 0u);
    EXPECT_NE(error.find("after the value of \"c\""), std::string::npos) << error;
    for (const char* bad : {"\"a\" = ", "\"a", "/* open", "a = \"b\";", "\"a\" = \"\\U12\";"}) {
        std::string e;
        Bundle::parseStrings(bad, &e);
        EXPECT_FALSE(e.empty()) << bad;
    }
}

// Guards against the device profile defaulting to anything but the phone the
// layout is written for, or a test's profile leaking.
TEST(DeviceProfile, DefaultsToThePhoneAndIsSettable) {
    DeviceProfile::reset();
    DeviceProfile profile = DeviceProfile::current();
    EXPECT_EQ(profile.screenWidth, 320.0);
    EXPECT_EQ(profile.screenHeight, 568.0);
    EXPECT_EQ(profile.scale, 2.0);
    EXPECT_EQ(profile.systemVersion, "8.0");
    EXPECT_EQ(profile.locale, "zh_CN");
    EXPECT_NE(profile.machine, "x86_64");
    EXPECT_NE(profile.machine, "i386");
    profile.screenHeight = 480.0;
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(DeviceProfile::current().screenHeight, 480.0);
    DeviceProfile::reset();
    EXPECT_EQ(DeviceProfile::current().screenHeight, 568.0);
}

}  // namespace
}  // namespace qv
