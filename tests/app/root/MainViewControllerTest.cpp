#include "app/root/MainViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "RootUiFixture.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppSetting.h"
#include "app/root/UIEngine.h"
#include "app/editing/PersonalChosePhotoMainViewController.h"
#include "app/editing/VideoAlbumListViewController.h"
#include "app/editing/VideoPickerController.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TabBarController.h"
#include "support/ServiceProcess.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

class CreatePageTest : public RootUiFixture {
protected:
    // The page as the root of its navigation stack on the window.
    void show() {
        page = std::make_shared<MainViewController>();
        stack = std::make_shared<NavigationController>(page);
        window->setRootViewController(stack);
        advance(0.5);
    }
    void TearDown() override {
        if (page) RunLoop::main().runUntil([&] { return !page->isLoading(); }, 10);
        closeRecorderOnTop();
        if (window) window->setRootViewController(nullptr);
        stack.reset();
        page.reset();
        RootUiFixture::TearDown();
    }
    // The controller shown inside what the page presented.
    std::shared_ptr<ViewController> presentedScreen() {
        auto presented = page->presentedViewController();
        auto navigation = std::dynamic_pointer_cast<NavigationController>(presented);
        return navigation ? navigation->topViewController() : presented;
    }

    std::shared_ptr<MainViewController> page;
    std::shared_ptr<NavigationController> stack;
};

// Guards against an entry opening the wrong screen, over the tab bar
// without a stack of its own, or recording the wrong click event.
TEST_F(CreatePageTest, EachButtonOpensItsScreen) {
    show();
    EXPECT_TRUE(stack->isNavigationBarHidden());
    auto shown = host->visibleTexts();
    for (const char* title : {"本地视频", "动感相册", "拍摄视频"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), title), shown.end()) << title;

    const int videoClicks = clickCount("500100024");
    ASSERT_TRUE(host->tap(*page->videoButton()));
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<VideoPickerController>(page->presentedViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->mediaType(), VideoPickerController::kMediaTypeVideo);
    EXPECT_EQ(picker->imagePickerDelegate().get(), static_cast<VideoPickerControllerDelegate*>(page.get()));
    EXPECT_TRUE(picker->hidesBottomBarWhenPushed());
    EXPECT_EQ(clickCount("500100024"), videoClicks + 1);
    page->dismissViewController(false);
    advance(0.5);

    const int albumClicks = clickCount("500100025");
    ASSERT_TRUE(host->tap(*page->albumButton()));
    advance(0.5);
    auto album = std::dynamic_pointer_cast<PersonalChosePhotoMainViewController>(presentedScreen());
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->chosePhotoMaxSize(), 6);
    EXPECT_EQ(clickCount("500100025"), albumClicks + 1);
    page->dismissViewController(false);
    advance(0.5);

    const int recorderOpens = clickCount("500100001");
    ASSERT_TRUE(host->tap(*page->cameraButton()));
    advance(0.5);
    EXPECT_NE(std::dynamic_pointer_cast<QVRecorderViewController>(presentedScreen()), nullptr);
    EXPECT_EQ(clickCount("500100001"), recorderOpens + 1);
    EXPECT_EQ(clickCount("500100024"), videoClicks + 1);
    EXPECT_EQ(clickCount("500100025"), albumClicks + 1);

    // A tap on the Shoot tab while it is selected does the same.
    page->dismissViewController(false);
    advance(0.5);
    page->doubleClick();
    advance(0.5);
    EXPECT_NE(std::dynamic_pointer_cast<QVRecorderViewController>(presentedScreen()), nullptr);
}

// Guards against the import entry presenting a picker without its album
// list, with the status bar showing over it, or leaving the bar hidden
// once the picker is closed.
TEST_F(CreatePageTest, ImportEntryPresentsTheAlbumListWithoutTheStatusBar) {
    show();
    StatusBar::setHidden(false);
    ASSERT_TRUE(host->tap(*page->videoButton()));
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<VideoPickerController>(page->presentedViewController());
    ASSERT_NE(picker, nullptr);
    auto list = picker->albumList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(picker->topViewController(), list);
    EXPECT_TRUE(StatusBar::isHidden());
    EXPECT_TRUE(picker->isNavigationBarHidden());
    ASSERT_TRUE(host->tap(*list->closeButton()));
    advance(0.5);
    EXPECT_EQ(page->presentedViewController(), nullptr);
    EXPECT_FALSE(StatusBar::isHidden());
}

// Guards against the page's light status bar being lost: whatever style a
// screen before it left, the page sets light content each time it appears.
TEST_F(CreatePageTest, StatusBarIsLightEachTimeThePageAppears) {
    StatusBar::setStyle(StatusBarStyleDefault);
    show();
    EXPECT_EQ(StatusBar::style(), StatusBarStyleLightContent);
    auto other = std::make_shared<ViewController>();
    page->presentViewController(other, false);
    advance(0.5);
    StatusBar::setStyle(StatusBarStyleDefault);
    page->dismissViewController(false);
    advance(0.5);
    EXPECT_EQ(StatusBar::style(), StatusBarStyleLightContent);
}

// Guards against the entries drifting on the screens the layout knows:
// the lowest button's centre sits 48 points plus the bottom gap above the
// screen's bottom, the others one spacing apart.
TEST_F(CreatePageTest, ButtonsStackFromTheBottomPerScreen) {
    struct Case {
        const char* name;
        double width, height, scale;
        std::string version;
        double bottomGap, spacing, buttonHeight;
    };
    const Case cases[] = {
        {"320x480 points at scale 1 before 7", 320, 480, 1, "6.1", 52.5, 480 * static_cast<double>(30.666666f) / 736,
         46},
        {"640x960 pixels", 320, 480, 2, "8.0", 32.5, 16, 46},
        {"320x568", 320, 568, 2, "8.0", 568 * static_cast<double>(58.266666f) / 736,
         568 * static_cast<double>(30.666666f) / 736, 46},
        {"375x667", 375, 667, 2, "8.0", 667 * static_cast<double>(58.266666f) / 736,
         667 * static_cast<double>(30.666666f) / 736, 667 * 55.20000076293945 / 736},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfile profile;
        profile.screenWidth = c.width;
        profile.screenHeight = c.height;
        profile.scale = c.scale;
        profile.systemVersion = c.version;
        DeviceProfile::setCurrent(profile);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
        show();
        const Rect video = page->videoButton()->frame();
        const Rect album = page->albumButton()->frame();
        const Rect camera = page->cameraButton()->frame();
        EXPECT_NEAR(video.height(), c.buttonHeight, 1e-9);
        EXPECT_NEAR(video.origin.y + video.height() / 2, c.height - 48 - c.bottomGap - c.buttonHeight / 2, 1e-6);
        EXPECT_NEAR(video.minY() - album.maxY(), c.spacing, 1e-6);
        EXPECT_NEAR(album.minY() - camera.maxY(), c.spacing, 1e-6);
        EXPECT_NEAR(video.origin.x + video.width() / 2, c.width / 2, 1e-9);
        RunLoop::main().runUntil([&] { return !page->isLoading(); }, 10);
    }
}

// The word under the mark must read as the name, not as a row of bars that
// stand in for it: its ink falls into letters (more than five separate
// marks, the dot of the "i" among them) and the round letters have closed
// counters (holes that do not reach the edge).
TEST_F(CreatePageTest, TheWordUnderTheMarkIsDrawnInLetters) {
    auto word = Image::named("main_word");
    ASSERT_TRUE(word);
    const int w = word->pixelWidth(), h = word->pixelHeight();
    std::vector<int> seen(static_cast<size_t>(w * h), 0);
    auto ink = [&](int x, int y) { return word->pixelAt(x, y).alpha > 0.5; };
    constexpr std::pair<int, int> kSteps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    // Regions of like pixels (ink or not, four-connected); whether each
    // touches the border.
    auto regions = [&](bool ofInk) {
        std::vector<bool> touchesEdge;
        for (int y0 = 0; y0 < h; ++y0) {
            for (int x0 = 0; x0 < w; ++x0) {
                if (seen[static_cast<size_t>(y0 * w + x0)] || ink(x0, y0) != ofInk) continue;
                bool edge = false;
                std::vector<std::pair<int, int>> todo{{x0, y0}};
                seen[static_cast<size_t>(y0 * w + x0)] = 1;
                while (!todo.empty()) {
                    auto [x, y] = todo.back();
                    todo.pop_back();
                    edge |= x == 0 || y == 0 || x == w - 1 || y == h - 1;
                    for (auto [dx, dy] : kSteps) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        auto& mark = seen[static_cast<size_t>(ny * w + nx)];
                        if (mark || ink(nx, ny) != ofInk) continue;
                        mark = 1;
                        todo.push_back({nx, ny});
                    }
                }
                touchesEdge.push_back(edge);
            }
        }
        return touchesEdge;
    };
    const size_t marks = regions(true).size();
    size_t counters = 0;
    for (bool edge : regions(false)) counters += edge ? 0 : 1;
    EXPECT_GE(marks, 6u);
    EXPECT_GE(counters, 3u);
}

// Guards against a first start that shows no background or never copies
// the bundle's picture into place.
TEST_F(CreatePageTest, FirstStartCopiesTheBundlePicture) {
    const std::string copy = MainViewController::backgroundCopyPath();
    ASSERT_FALSE(std::filesystem::exists(copy));
    show();
    ASSERT_TRUE(std::filesystem::exists(copy));
    auto bundled = Bundle::main().pathForResource(MainViewController::kBundleBackgroundName);
    ASSERT_TRUE(bundled);
    EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(*bundled));
    ASSERT_NE(page->imageViewBG()->image(), nullptr);
    EXPECT_EQ(page->imageViewBG()->image()->pixelWidth(), 640);
}

// Guards against an unreadable picture file taking the buttons with it.
TEST_F(CreatePageTest, UnreadablePictureLeavesTheBackgroundEmptyAndButtonsWorking) {
    std::filesystem::create_directories(std::filesystem::path(MainViewController::backgroundCopyPath()).parent_path());
    std::ofstream(MainViewController::backgroundCopyPath()) << "not a picture";
    show();
    EXPECT_EQ(page->imageViewBG()->image(), nullptr);
    ASSERT_TRUE(host->tap(*page->cameraButton()));
    advance(0.5);
    EXPECT_NE(std::dynamic_pointer_cast<QVRecorderViewController>(presentedScreen()), nullptr);
}

class CreatePageServiceTest : public CreatePageTest {
protected:
    void SetUp() override {
        CreatePageTest::SetUp();
        setVideoServerBaseURL(service.baseUrl());
    }
    // A picture the service offers under files/<name>.
    void offerPicture(const std::string& name, const Color& colour) {
        auto picture = UIImageEffects::imageWithColor(colour, {64, 64});
        auto jpeg = picture->jpegData(1.0);
        std::filesystem::create_directories(service.dataDir() / "files");
        std::ofstream(service.dataDir() / "files" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    void answerPicture(Json data) { service.script({{"path", "api/getpicture"}, {"resultcode", 200}, {"data", data}}); }
    bool settle() {
        return RunLoop::main().runUntil([&] { return !page->isLoading(); }, 20);
    }
    // Shows the page again, as a tab switch does.
    void reappear() {
        page->beginAppearanceTransition(false, false);
        page->endAppearanceTransition();
        page->beginAppearanceTransition(true, false);
        page->endAppearanceTransition();
    }

    test::ServiceProcess service;
};

// Guards against a new picture that is not stored, shown or remembered,
// so it would be fetched at every appearance.
TEST_F(CreatePageServiceTest, NewVersionIsDownloadedOnceAndShown) {
    offerPicture("bg7.jpg", Color::rgb255(10, 200, 30));
    answerPicture({{"id", "7"}, {"picture_big", service.origin() + "/snsvideo/files/bg7.jpg"}});
    show();
    ASSERT_TRUE(settle());
    EXPECT_EQ(AppSetting::getImageVersion(), 7);
    auto shown = page->imageViewBG()->image();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pixelWidth(), 64);
    Color centre = shown->pixelAt(32, 32);
    EXPECT_NEAR(centre.green, 200.0 / 255, 0.05);
    auto downloads = service.requests("/snsvideo/files/bg7.jpg");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]["headers"]["accept"], "image/png");

    // The same version again: nothing is downloaded.
    answerPicture({{"id", 7}, {"picture_big", service.origin() + "/snsvideo/files/bg7.jpg"}});
    reappear();
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.requests("api/getpicture").size(), 2u);
    EXPECT_EQ(service.requests("/snsvideo/files/bg7.jpg").size(), 1u);
}

// Guards against overlapping requests when the page shows again while the
// first is still under way.
TEST_F(CreatePageServiceTest, ShowingAgainWhileLoadingSendsNoSecondRequest) {
    // The reply is held back until the page has shown again, so the first
    // request is still under way.
    service.script({{"path", "api/getpicture"}, {"resultcode", 200}, {"data", {{"id", 0}}}, {"hold", true}});
    show();
    EXPECT_TRUE(page->isLoading());
    reappear();
    service.release("api/getpicture");
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.requests("api/getpicture").size(), 1u);
}

// Guards against a failed download or an unexpected answer keeping the
// old picture's version wrong, or leaving the page unable to ask again.
TEST_F(CreatePageServiceTest, FailuresKeepThePictureAndAskAgainNextTime) {
    answerPicture({{"id", 9}, {"picture_big", service.origin() + "/snsvideo/files/missing.jpg"}});
    show();
    ASSERT_TRUE(settle());
    EXPECT_EQ(AppSetting::getImageVersion(), 0);
    ASSERT_NE(page->imageViewBG()->image(), nullptr);
    EXPECT_EQ(page->imageViewBG()->image()->pixelWidth(), 640);

    // A reply with another status: the page asks again at the next
    // appearance.
    service.script({{"path", "api/getpicture"}, {"resultcode", 500}});
    reappear();
    ASSERT_TRUE(settle());
    reappear();
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.requests("api/getpicture").size(), 3u);
}

// The Shoot tab as people see it: the create page with its three buttons
// over the background and the three-tab bar, written as a PNG.
TEST_F(CreatePageTest, SnapshotOfTheShootTab) {
    UIEngine engine;
    window->setRootViewController(engine.rootVC());
    advance(0.5);
    auto shoot = std::static_pointer_cast<MainViewController>(engine.marrayControllors()[1]);
    const std::string path = std::string(qv::test::buildDir()) + "/shoot_tab.png";
    ASSERT_TRUE(host->snapshot(path));
    auto image = Image::fromFile(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);
    // The middle tab's round button is drawn in the brand colour.
    Color middle = image->pixelAt(320, 2 * (568 - 61 + 8));
    EXPECT_GT(middle.red, 0.8);
    EXPECT_LT(middle.green, 0.5);
    // The lowest entry button is drawn where the layout put it.
    const Rect video = shoot->videoButton()->frame();
    Color button = image->pixelAt(static_cast<int>(2 * (video.minX() + 8)), static_cast<int>(2 * video.midY()));
    EXPECT_GT(button.red, 0.8);
    RunLoop::main().runUntil([&] { return !shoot->isLoading(); }, 10);
    window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace qv
