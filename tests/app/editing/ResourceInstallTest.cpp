// Installing a downloadable effect package from the service stand-in: the
// item's badge, ring and tap, and what a bad archive may leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/core/FileUtil.h"
#include "app/data/ServerConnection.h"
#include "app/editing/LEThemeButton.h"
#include "app/editing/ResourcePackageInstall.h"
#include "app/engine/VPModelManager.h"
#include "app/engine/ZipFixture.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UiTestFixture.h"
#include "app/capture/QVDownloadObject.h"
#include "support/NetProxy.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// The least an effect file must hold to parse: a root with a scene and an engine.
const char* const kEffect = "<effect><scene objects=\"0\"/><engine/></effect>";

struct Pushes : LEThemeButtonDelegate {
    void buttonPushed(int tag) override { tags.push_back(tag); }
    std::vector<int> tags;
};

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(e.path(), folder).string());
    return names;
}

class ResourceInstallTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        service = std::make_unique<test::ServiceProcess>();
        setVideoServerBaseURL(service->baseUrl());
        resources = FileUtil::getVideoProcessResourcePathFolder();
    }
    void TearDown() override {
        QVDownloadObject::setStallTimeout(0);
        button.reset();
        service.reset();
        setVideoServerBaseURL("");
        UiTestFixture::TearDown();
    }
    Json item(int id, const std::string& name = "theme_rain.zip") {
        return {{"index", 500 + id},
                {"id", id},
                {"name", "雨天"},
                {"resourceName", name},
                {"configXml", "rain.xml"},
                {"musicName", "rain.m4a"},
                {"icon", "http://127.0.0.1:1/none/rain.png"}};
    }
    void serve(int id, const std::vector<ZipEntry>& entries, bool truncate = false) {
        fs::path zip = service->dataDir() / "resources" / (std::to_string(id) + ".zip");
        ASSERT_TRUE(test::writeZip(zip.string(), entries));
        if (truncate) fs::resize_file(zip, fs::file_size(zip) / 2);
    }
    void place(const Json& it) {
        button = LEThemeButton::initWithTitle(it, nullptr, 1, 101);
        button->setTag(3);
        button->setDelegate(pushes);
        window->addSubview(button);
        button->setFrame({100, 300, 63, 63});
    }
    void tapPicture() {
        host->tap({131, 331});
        advance(0.5);
    }
    bool waitUntil(const std::function<bool()>& cond) { return RunLoop::main().runUntil(cond, 20); }
    static std::optional<std::string> shownText() {
        return ProgressHUD::current() ? ProgressHUD::current()->displayedText() : std::nullopt;
    }

    std::unique_ptr<test::ServiceProcess> service;
    std::string resources;
    std::shared_ptr<LEThemeButton> button;
    std::shared_ptr<Pushes> pushes = std::make_shared<Pushes>();
};

// The request carries clienttype 16, the version and the item's id; an item
// without id or an application without version leaves them out.
TEST(ResourceInstallRequest, Parameters) {
    auto params = ResourcePackageInstall::requestParams(Json{{"id", 7}, {"index", 3}});
    EXPECT_EQ(params.at("clienttype"), "16");
    EXPECT_EQ(params.at("id"), "7");
    EXPECT_FALSE(ResourcePackageInstall::requestParams(Json{{"index", 3}}).contains("id"));
}

// Names from the service build paths only as single safe components.
TEST(ResourceInstallRequest, TargetPathNeedsSafeNames) {
    Sandbox::useTemporaryRoot();
    std::string r = FileUtil::getVideoProcessResourcePathFolder();
    struct Case {
        Json item;
        std::optional<std::string> path;
    } cases[] = {
        {Json{{"index", 7}, {"resourceName", "a.zip"}}, r + "/7/a.zip"},
        {Json{{"index", "8"}, {"resourceName", "b.zip"}}, r + "/8/b.zip"},
        {Json{{"index", 7}, {"resourceName", "../a.zip"}}, std::nullopt},
        {Json{{"index", 7}, {"resourceName", "x/a.zip"}}, std::nullopt},
        {Json{{"index", 7}, {"resourceName", "..zip"}}, std::nullopt},
        {Json{{"index", 7}, {"resourceName", "noextension"}}, std::nullopt},
        {Json{{"index", "../7"}, {"resourceName", "a.zip"}}, std::nullopt},
        {Json{{"resourceName", "a.zip"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ResourcePackageInstall::targetPath(c.item), c.path) << c.item.dump();
}

// Tap: badge gives way to the ring; the package lands, the ring and badge go,
// the song joins the music list; the next tap chooses the item.
TEST_F(ResourceInstallTest, TapInstallsThenChooses) {
    serve(41, {{"rain.xml", kEffect}, {"rain.m4a", std::string(200000, 'm')}});
    place(item(41));
    ASSERT_TRUE(button->needDownload());
    ASSERT_TRUE(button->imageNew());
    EXPECT_FALSE(button->imageNew()->isHidden());
    EXPECT_TRUE(button->progressBar()->isHidden());
    // The package's address is held until the download's look is checked.
    service->script({{"path", "api/resource/get"}, {"hold", true}});
    tapPicture();
    EXPECT_TRUE(pushes->tags.empty());
    ASSERT_TRUE(button->zipDownloadObj());
    EXPECT_TRUE(button->imageNew()->isHidden());
    EXPECT_FALSE(button->progressBar()->isHidden());
    auto job = button->zipDownloadObj();
    tapPicture();  // a second tap during the download does nothing
    EXPECT_EQ(button->zipDownloadObj(), job);
    service->release("api/resource/get");
    ASSERT_TRUE(waitUntil([&] { return !button->needDownload(); }))
        << "job " << (button->zipDownloadObj() ? "held" : "dropped") << "; files: " <<
        [&] {
            std::string all;
            for (auto& n : listing(resources)) all += n + " ";
            return all;
        }()
        << "; requests " << service->requests("api/resource/get").size();
    EXPECT_FALSE(button->imageNew());
    EXPECT_FALSE(button->progressBar());
    EXPECT_TRUE(fs::is_regular_file(resources + "/541/theme_rain/rain.xml"));
    EXPECT_FALSE(fs::exists(resources + "/541/theme_rain.zip"));
    EXPECT_TRUE(VPModelManager::sharedVPModelManager()->checkIsDownloadedResouce(item(41)));
    auto requests = service->requests("api/resource/get");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["params"]["id"], "41");
    EXPECT_EQ(requests[0]["params"]["clienttype"], "16");
    // The song is in the music list file.
    std::ifstream list(VPModelManager::musicListFilePath());
    std::string text((std::istreambuf_iterator<char>(list)), {});
    EXPECT_NE(text.find("rain.m4a"), std::string::npos);
    EXPECT_NE(text.find(">rain<"), std::string::npos);
    tapPicture();
    EXPECT_EQ(pushes->tags, std::vector<int>{3});
}

// Mid-download the badge is hidden and the ring shows the share received.
TEST_F(ResourceInstallTest, RingMidDownload) {
    serve(43, {{"rain.xml", kEffect}});
    place(item(43));
    service->script({{"path", "api/resource/get"}, {"hold", true}});
    tapPicture();
    ASSERT_TRUE(button->zipDownloadObj());
    button->undateDownloadProgress(0.46, *button->zipDownloadObj());
    EXPECT_EQ(button->progressBar()->label()->text(), "46%");
    EXPECT_FALSE(button->progressBar()->isHidden());
    EXPECT_TRUE(button->imageNew()->isHidden());
    const char* out = std::getenv("QV_SNAPSHOT_DIR");
    std::string error;
    EXPECT_TRUE(host->snapshot((out ? std::string(out) : Sandbox::tmpPath()) + "/item-ring-mid-download.png", &error))
        << error;
    service->release("api/resource/get");
    ASSERT_TRUE(waitUntil([&] { return !button->needDownload(); }));
}

// A failed download (no such package) puts the badge back, the ring at 0
// and hidden, and says that nothing was installed; the next tap starts a new
// job.
TEST_F(ResourceInstallTest, FailedDownloadReturnsToMissing) {
    place(item(42));
    tapPicture();
    ASSERT_TRUE(waitUntil([&] { return !button->zipDownloadObj(); }));
    EXPECT_EQ(shownText(), std::optional<std::string>(ResourcePackageInstall::kNotInstalledText));
    advance(ProgressHUD::kToastDuration + 1);
    EXPECT_TRUE(button->needDownload());
    EXPECT_FALSE(button->imageNew()->isHidden());
    EXPECT_TRUE(button->progressBar()->isHidden());
    EXPECT_EQ(button->progressBar()->label()->text(), "0%");
    // The second job may fail while the tap is still being handled: what
    // shows that it ran is its request.
    tapPicture();
    ASSERT_TRUE(waitUntil([&] { return service->requests("api/resource/get").size() == 2u; }));
    ASSERT_TRUE(waitUntil([&] { return !button->zipDownloadObj(); }));
}

// Guards against a package download that hangs on a connection gone quiet:
// the item kept its badge hidden and its ring empty, with no word, for as
// long as one watched. Once nothing arrived for the stall bound the download
// ends, says that nothing was installed and offers the tap again, which
// installs over a network that moves again.
TEST_F(ResourceInstallTest, AStalledDownloadEndsWithItsMessage) {
    QVDownloadObject::setStallTimeout(1);
    test::NetProxy proxy("127.0.0.1", service->port());
    test::NetProxy::Rules stall;
    stall.match = "GET /snsvideo/api/resource/get";
    stall.stall = true;
    stall.times = 1;
    proxy.setRules(stall);
    setVideoServerBaseURL(proxy.origin() + "/snsvideo/");
    serve(77, {{"rain.xml", kEffect}});
    place(item(77));
    tapPicture();
    EXPECT_FALSE(button->progressBar()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !button->zipDownloadObj(); }));
    EXPECT_EQ(proxy.stalls(), 1);
    EXPECT_EQ(shownText(), std::optional<std::string>(ResourcePackageInstall::kNotInstalledText));
    EXPECT_TRUE(button->needDownload());
    EXPECT_FALSE(button->imageNew()->isHidden());
    EXPECT_TRUE(button->progressBar()->isHidden());
    advance(ProgressHUD::kToastDuration + 1);
    tapPicture();
    ASSERT_TRUE(waitUntil([&] { return !button->needDownload(); }));
    EXPECT_TRUE(fs::is_regular_file(resources + "/577/theme_rain/rain.xml"));
}

// A bad archive leaves the item missing, the resource folder as it was (no
// archive, no partial folder), nothing registered, and no choice reported.
TEST_F(ResourceInstallTest, BadArchivesLeaveTheItemMissing) {
    const std::string big(300000, 'b');
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        bool truncate;
    } cases[] = {
        {"zip slip", {{"rain.xml", "x"}, {"../../escaped.txt", "x"}}, false},
        {"absolute", {{"/tmp/escaped.txt", "x"}}, false},
        {"drive", {{"C:escaped.txt", "x"}}, false},
        {"backslash", {{"..\\escaped.txt", "x"}}, false},
        {"link", {{"rain.xml", "x"}, {"link", "/etc", S_IFLNK | 0777}}, false},
        {"truncated", {{"rain.xml", big}, {"rain.m4a", big}}, true},
    };
    int id = 60;
    for (const auto& c : cases) {
        ++id;
        serve(id, c.entries, c.truncate);
        fs::create_directories(resources + "/" + std::to_string(500 + id));
        auto before = listing(resources);
        auto musicBefore = VPModelManager::sharedVPModelManager()->localMusicArray().size();
        place(item(id));
        tapPicture();
        ASSERT_TRUE(waitUntil([&] { return !button->zipDownloadObj(); })) << c.what;
        EXPECT_EQ(shownText(), std::optional<std::string>(ResourcePackageInstall::kNotInstalledText)) << c.what;
        advance(ProgressHUD::kToastDuration + 1);
        EXPECT_TRUE(button->needDownload()) << c.what;
        EXPECT_FALSE(button->imageNew()->isHidden()) << c.what;
        EXPECT_EQ(listing(resources), before) << c.what;
        EXPECT_EQ(VPModelManager::sharedVPModelManager()->localMusicArray().size(), musicBefore) << c.what;
        tapPicture();
        ASSERT_TRUE(waitUntil([&] { return !button->zipDownloadObj(); })) << c.what;
        EXPECT_EQ(shownText(), std::optional<std::string>(ResourcePackageInstall::kNotInstalledText)) << c.what;
        advance(ProgressHUD::kToastDuration + 1);
        EXPECT_TRUE(pushes->tags.empty()) << c.what;
        button->removeFromSuperview();
    }
    EXPECT_FALSE(fs::exists(fs::path(resources).parent_path() / "escaped.txt"));
}

// What the service sends may end early: a reply body that is half an
// archive, a connection closed before the body, an error status. Each says
// that nothing was installed and leaves the item missing for a new tap.
TEST_F(ResourceInstallTest, RepliesThatEndEarlySayNothingWasInstalled) {
    fs::path whole = service->dataDir() / "whole.zip";
    ASSERT_TRUE(test::writeZip(whole.string(), {{"rain.xml", kEffect}, {"rain.m4a", std::string(4000, 'm')}}));
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A scripted body is JSON text: the archive's opening bytes up to the
    // first that is not ASCII, never more than half of it.
    size_t cut = 0;
    while (cut < bytes.size() / 2 && static_cast<unsigned char>(bytes[cut]) < 0x80) ++cut;
    ASSERT_GE(cut, 4u) << "the archive's signature";
    struct Case {
        const char* what;
        Json reply;
    } cases[] = {
        {"archive cut short", {{"body", bytes.substr(0, cut)}, {"contentType", "application/zip"}}},
        {"connection closed", {{"drop", true}}},
        {"server error", {{"status", 500}, {"body", "busy"}}},
    };
    int id = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        serve(id, {{"rain.xml", kEffect}});  // what an unscripted request would get
        Json reply = c.reply;
        reply["path"] = "api/resource/get";
        service->script(reply);
        const std::string package = resources + "/" + std::to_string(500 + id) + "/theme_rain";
        place(item(id));
        tapPicture();
        ASSERT_TRUE(waitUntil([&] { return !button->zipDownloadObj(); }));
        EXPECT_EQ(shownText(), std::optional<std::string>(ResourcePackageInstall::kNotInstalledText));
        EXPECT_TRUE(button->needDownload());
        EXPECT_FALSE(button->imageNew()->isHidden());
        // Neither a package nor an archive (bytes kept for a resumed
        // download may lie beside it).
        EXPECT_FALSE(fs::exists(package));
        EXPECT_FALSE(fs::exists(package + ".zip"));
        EXPECT_FALSE(ResourcePackageInstall::wasRefused(item(id)));
        advance(ProgressHUD::kToastDuration + 1);
        // The next tap downloads again and installs.
        tapPicture();
        ASSERT_TRUE(waitUntil([&] { return !button->needDownload(); }));
        EXPECT_TRUE(fs::is_regular_file(package + "/rain.xml"));
        EXPECT_FALSE(ProgressHUD::isVisible());
        button->removeFromSuperview();
    }
}

// A package that arrives whole but brings no effect file that parses is
// refused: the item stays missing, the folder as it was, and the tap says
// that it could not be installed. Later taps say so again without
// downloading the same package once more.
TEST_F(ResourceInstallTest, PackageWithoutAnEffectFileThatParsesIsRefusedOnce) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"no effect file", {{"rain.m4a", "x"}, {"rain.png", "x"}}},
        {"effect file is a folder", {{"rain.xml/inner.txt", "x"}, {"rain.m4a", "x"}}},
        {"effect file is not XML", {{"rain.xml", "not an effect"}, {"rain.m4a", "x"}}},
        {"effect file ends early", {{"rain.xml", "<effect><scene objects=\"0\"/><engine>"}}},
        {"effect file without engine", {{"rain.xml", "<effect><scene objects=\"0\"/></effect>"}}},
    };
    int id = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        serve(id, c.entries);
        fs::create_directories(resources + "/" + std::to_string(500 + id));
        const auto before = listing(resources);
        const auto requests = service->requests("api/resource/get").size();
        place(item(id));
        EXPECT_FALSE(ResourcePackageInstall::wasRefused(item(id)));
        tapPicture();
        ASSERT_TRUE(waitUntil([&] { return !button->zipDownloadObj(); }));
        EXPECT_TRUE(ResourcePackageInstall::wasRefused(item(id)));
        ASSERT_TRUE(ProgressHUD::current());
        EXPECT_EQ(ProgressHUD::current()->displayedText(),
                  std::optional<std::string>(ResourcePackageInstall::kNotInstalledText));
        EXPECT_TRUE(button->needDownload());
        EXPECT_FALSE(button->imageNew()->isHidden());
        EXPECT_EQ(listing(resources), before);
        advance(ProgressHUD::kToastDuration + 1);
        EXPECT_FALSE(ProgressHUD::isVisible());
        // Again: no new download, the same answer.
        tapPicture();
        EXPECT_FALSE(button->zipDownloadObj());
        ASSERT_TRUE(ProgressHUD::current());
        EXPECT_EQ(ProgressHUD::current()->displayedText(),
                  std::optional<std::string>(ResourcePackageInstall::kNotInstalledText));
        EXPECT_EQ(service->requests("api/resource/get").size(), requests + 1);
        EXPECT_TRUE(pushes->tags.empty());
        advance(ProgressHUD::kToastDuration + 1);
        button->removeFromSuperview();
    }
}

// An oversized package is refused by the unpacker's caps, the same way.
TEST(ResourceInstallUnpack, OversizedAndNotAZipAreDeleted) {
    Sandbox::useTemporaryRoot();
    fs::path folder = fs::path(FileUtil::getVideoProcessResourcePathFolder()) / "9";
    fs::create_directories(folder);
    { std::ofstream(folder / "pack.zip") << "not a zip"; }
    std::string error;
    EXPECT_FALSE(ResourcePackageInstall::unpack((folder / "pack.zip").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(listing(folder).empty());
    std::vector<ZipEntry> many;
    for (int i = 0; i < 5000; ++i) many.push_back({"f" + std::to_string(i), "x"});
    ASSERT_TRUE(test::writeZip((folder / "pack.zip").string(), many));
    EXPECT_FALSE(ResourcePackageInstall::unpack((folder / "pack.zip").string(), &error));
    EXPECT_TRUE(listing(folder).empty());
}

// A package folder present at build time needs no download, even beside an archive.
TEST_F(ResourceInstallTest, PresentPackageIsChosenAtOnce) {
    fs::create_directories(resources + "/570/theme_rain");
    std::ofstream(resources + "/570/theme_rain/rain.xml") << kEffect;
    std::ofstream(resources + "/570/theme_rain.zip") << "old archive";
    place(item(70));
    EXPECT_FALSE(button->needDownload());
    EXPECT_FALSE(button->imageNew());
    tapPicture();
    EXPECT_EQ(pushes->tags, std::vector<int>{3});
}

// A package folder whose effect file is missing (an earlier install that
// unpacked only part of it) is no package: the item shows its badge and a
// tap downloads it again instead of choosing an effect that renders black.
TEST_F(ResourceInstallTest, PackageWithoutItsEffectFileIsMissing) {
    fs::create_directories(resources + "/571/theme_rain");
    std::ofstream(resources + "/571/theme_rain/rain.m4a") << "song";
    EXPECT_FALSE(VPModelManager::sharedVPModelManager()->checkIsDownloadedResouce(item(71)));
    place(item(71));
    EXPECT_TRUE(button->needDownload());
    ASSERT_TRUE(button->imageNew());
    EXPECT_FALSE(button->imageNew()->isHidden());
}

}  // namespace
}  // namespace qv
