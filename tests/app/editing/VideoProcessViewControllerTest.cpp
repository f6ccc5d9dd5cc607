// The editing screen on the real engine with short generated clips: the
// effect choice after sequences of choices, the post at confirmation, drafts,
// the render relay and the messenger hand-back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/accounts/ShareLocalDataManager.h"
#include "app/capture/CommonCameraTool.h"
#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/DecoratorViewController.h"
#include "app/editing/ImageCropView.h"
#include "app/editing/IncidentalMusicViewController.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEMediaCodec.h"
#include "app/engine/LEGLView.h"
#include "app/engine/VPModelManager.h"
#include "app/publishing/PostVideoView.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/publishing/SendToNetView.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/base/Bundle.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UiTestFixture.h"
#include "support/GeneratedMedia.h"
#include "support/Contrast.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

Json listItem(int type, const std::string& name) {
    for (const auto& item : VPModelManager::sharedVPModelManager()->GetResourceListByName(type))
        if (item.value("name", std::string()) == name) return item;
    return Json();
}

int64_t listIndex(int type, const std::string& name) {
    Json list = VPModelManager::sharedVPModelManager()->GetResourceListByName(type);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].value("name", std::string()) == name) return static_cast<int64_t>(i);
    return -1;
}

class VideoProcessTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        // Confirming opens the post screen the root installs.
        installScreenOpeners();
        folder = FileUtil::getRecordMoviePath() + "/20261212101010123";
        fs::create_directories(folder);
        clip = folder + "/20261212101010123.mp4";
        ASSERT_TRUE(
            test::runFfmpeg("-f lavfi -i color=c=0x20a040:s=480x480:r=30:d=1.5 -f lavfi -i "
                            "sine=frequency=440:sample_rate=44100:d=1.5 -c:v libx264 -preset veryfast "
                            "-pix_fmt yuv420p -c:a aac -shortest -y '" +
                            clip + "'"));
        music = folder + "/song.m4a";
        ASSERT_TRUE(
            test::runFfmpeg("-f lavfi -i sine=frequency=660:sample_rate=44100:d=2 -c:a aac -y '" + music + "'"));
        ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData = false;
        URLSchemeRegistry::shared().clear();
    }
    void TearDown() override {
        // A render the post screen started ends before the next test.
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
        nav.reset();
        editor.reset();
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        LEAnimeEngine::sharedInstance().engineStop();
        ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData = false;
        URLSchemeRegistry::shared().clear();
        UiTestFixture::TearDown();
    }
    void open(std::shared_ptr<PostModel> post = nullptr, bool fromDraft = false) {
        editor = std::make_shared<VideoProcessViewController>();
        editor->videoPath = clip;
        editor->postModel = post ? post : std::make_shared<PostModel>();
        editor->isFromDraft = fromDraft;
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(nav);
        nav->pushViewController(editor, false);
        advance(0.5);
    }
    bool waitUntil(const std::function<bool()>& cond, double seconds = 120) {
        return RunLoop::main().runUntil(cond, seconds);
    }
    // A tap on the theme row's item at index, as a finger's reaches the editor.
    void chooseTheme(int64_t index) { editor->themeTab()->themeScroller()->buttonPushed(static_cast<int>(index)); }
    std::shared_ptr<PostVideoViewController> postScreen() const {
        return std::dynamic_pointer_cast<PostVideoViewController>(nav->topViewController());
    }

    std::string folder, clip, music;
    std::shared_ptr<VideoProcessViewController> editor;
    std::shared_ptr<NavigationController> nav;
};

// The effect choice after sequences of choices: themes drop the user's
// music except the first, tab switches apply the remembered item of the
// other tab, decorations and muting land in the record.
TEST_F(VideoProcessTest, EffectChoiceAfterSequences) {
    open();
    const int64_t sunshine = listIndex(101, "阳光");
    ASSERT_GT(sunshine, 0);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> keys;  // the record's keys afterwards
        int32_t type;
    };
    auto& e = LEAnimeEngine::sharedInstance();
    Json border = listItem(107, "录制中");
    Json mark = listItem(202, "羊年");
    ASSERT_TRUE(border.is_object());
    ASSERT_TRUE(mark.is_object());
    std::vector<Step> steps = {
        {"music chosen", [&] { editor->selectedLocalMusicUrl(music, false); }, {"music"}, 101},
        {"无主题 keeps music", [&] { chooseTheme(0); }, {"music"}, 101},
        {"a theme drops music", [&] { chooseTheme(sunshine); }, {"theme"}, 101},
        {"music again", [&] { editor->selectedLocalMusicUrl(music, false); }, {"music", "theme"}, 101},
        {"filter tab: first filter, theme kept",
         [&] { editor->themeTab()->switchToFilterTab(*editor->themeTab()->middle()); },
         {"music", "theme"},
         102},
        {"back to the theme tab drops music again",
         [&] { editor->themeTab()->switchToThemeTab(*editor->themeTab()->left()); },
         {"theme"},
         101},
        {"border", [&] { editor->DecoratorViewChosed(border, 107); }, {"theme", "watermark"}, 101},
        {"watermark", [&] { editor->DecoratorViewChosed(mark, 202); }, {"theme", "watermark"}, 101},
        {"mute", [&] { editor->clearVoiceAction(); }, {"mute", "theme", "watermark"}, 101},
        {"no decoration, sound on",
         [&] {
             editor->DecoratorViewChosed(Json(), 0);
             editor->clearVoiceAction();
         },
         {"theme"},
         101},
        {"no music chosen", [&] { editor->selectedLocalMusicUrl(std::nullopt, true); }, {"theme"}, 101},
        {"an index beyond the row changes nothing", [&] { editor->choosedTab(0, 999); }, {"theme"}, 101},
        {"any other tab changes nothing", [&] { editor->choosedTab(5, 1); }, {"theme"}, 101},
    };
    for (const auto& s : steps) {
        s.act();
        std::vector<std::string> keys;
        for (auto it = editor->effectDic().begin(); it != editor->effectDic().end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, s.keys) << s.what;
        EXPECT_EQ(editor->currentSeletedEffect(), s.type) << s.what;
        if (std::string(s.what) == "border") {
            EXPECT_EQ(editor->effectDic()["watermark"]["ResouceType"], 107);
            EXPECT_TRUE(editor->cropView()->isHidden());
            EXPECT_EQ(e.watermarkSceneCount(), 1u);
            EXPECT_TRUE(editor->themeTab()->decorator()->isSelected());
        }
        if (std::string(s.what) == "watermark") {
            EXPECT_EQ(editor->effectDic()["watermark"]["ResouceType"], 202);
            EXPECT_FALSE(editor->cropView()->isHidden());
            EXPECT_EQ(e.watermarkSceneCount(), 0u);
        }
        if (std::string(s.what) == "mute") {
            EXPECT_TRUE(e.muted());
            EXPECT_TRUE(editor->clearVoiceBtn()->isSelected());
        }
    }
    ASSERT_TRUE(editor->effectDic().contains("theme"));
    EXPECT_EQ(editor->effectDic()["theme"]["name"], "阳光");
    EXPECT_FALSE(e.muted());
    EXPECT_FALSE(editor->themeTab()->decorator()->isSelected());
}

// Guards against a play left behind by a tap: a theme's first picture is
// drawn in the turns after its tap, and a later tap, the play button's end,
// confirming or going back before then wins. The theme chosen last is the one
// playing, and a screen left has its engine stopped.
TEST_F(VideoProcessTest, APlayAskedByATapGivesWayToWhatFollows) {
    open();
    auto& e = LEAnimeEngine::sharedInstance();
    const int64_t sunshine = listIndex(101, "阳光"), nostalgia = listIndex(101, "怀旧");
    ASSERT_GT(sunshine, 0);
    ASSERT_GT(nostalgia, 0);
    ASSERT_TRUE(waitUntil([&] { return e.running(); }, 30));
    chooseTheme(sunshine);
    chooseTheme(nostalgia);
    EXPECT_FALSE(e.running()) << "the tap itself draws nothing";
    ASSERT_TRUE(waitUntil([&] { return e.running(); }, 30));
    EXPECT_EQ(editor->effectDic()["theme"]["name"], "怀旧");
    EXPECT_TRUE(e.hasThemeScene(0));

    struct Case {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"gone back at once", [&] { editor->backClick(); }},
        // The clip's decoder is being opened away from the loop.
        {"gone back while the clip opens",
         [&] {
             RunLoop::main().drain();
             editor->backClick();
         }},
        {"confirmed at once", [&] { editor->confirmAction(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        ASSERT_TRUE(waitUntil([&] { return e.running(); }, 30));
        chooseTheme(sunshine);
        c.leave();
        advance(1);
        EXPECT_FALSE(e.running());
        EXPECT_NE(nav->topViewController(), editor);
        if (std::string(c.what) != "confirmed at once") {
            // What was opened for the play is let go, and no play starts.
            ASSERT_TRUE(DispatchQueue::waitForWorkers(30));
            ASSERT_TRUE(waitUntil([] { return LEMediaCodec::waitForDecodingThreads(0); }, 30));
            EXPECT_FALSE(e.running());
            EXPECT_TRUE(e.groups().empty() || e.groups()[0].entries.empty());
        }
    }
}

// Confirmation writes the record into the post, with the clip's paths and
// a thumbnail, and opens the post screen.
TEST_F(VideoProcessTest, PostModelAtConfirmation) {
    open();
    chooseTheme(listIndex(101, "阳光"));
    editor->clearVoiceAction();
    editor->confirmAction();
    advance(1);
    auto post = postScreen();
    ASSERT_TRUE(post);
    auto model = post->postModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->filterType, 101);
    EXPECT_EQ(model->filterDict(), editor->effectDic());
    EXPECT_EQ(Json::parse(model->filterString).dump(), model->filterString);  // compact JSON
    EXPECT_EQ(model->localVideoPath, clip);
    EXPECT_EQ(model->videoPathFolder, folder);
    EXPECT_EQ(model->localImagePath, folder + "/20261212101010123.jpg");
    EXPECT_TRUE(fs::is_regular_file(model->localImagePath));
    EXPECT_EQ(model->videoModel->recordTime, model->editTime);
    EXPECT_FALSE(model->videoModel->isPartVideos);
    EXPECT_EQ(fs::path(model->videoFilterUrl()).filename(), "theme_theme_sunshine_mute.mp4");
    EXPECT_EQ(editor->postVC(), post);
}

// Drafts come back with their filter tab, mute and music; a missing music
// file or theme file falls back without touching the rest of the record.
TEST_F(VideoProcessTest, DraftsRestored) {
    Json filter = VPModelManager::sharedVPModelManager()->GetResourceListByName(102)[2];
    struct Case {
        const char* what;
        Json record;
        int64_t type;
        int32_t effect;
        int64_t tab;
        bool muted;
        bool music;
    } cases[] = {
        {"filter tab", Json{{"filter", filter}}, 102, 102, 1, false, false},
        {"muted", Json{{"mute", true}}, 101, 101, 0, true, false},
        {"music kept", Json{{"music", music}}, 101, 101, 0, false, true},
        {"missing music dropped", Json{{"music", folder + "/gone.m4a"}}, 101, 101, 0, false, false},
        {"102 without filter: default theme", Json{{"theme", listItem(101, "阳光")}}, 102, 101, 0, false, false},
    };
    for (const auto& c : cases) {
        auto post = std::make_shared<PostModel>();
        post->setFilterDict(c.record);
        post->filterType = c.type;
        open(post, true);
        EXPECT_EQ(editor->currentSeletedEffect(), c.effect) << c.what;
        EXPECT_EQ(editor->themeTab()->selectedTab(), c.tab) << c.what;
        EXPECT_EQ(LEAnimeEngine::sharedInstance().muted(), c.muted) << c.what;
        EXPECT_EQ(editor->clearVoiceBtn()->isSelected(), c.muted) << c.what;
        EXPECT_EQ(editor->effectDic().contains("music"), c.music) << c.what;
        EXPECT_EQ(editor->themeTab()->music()->isSelected(), c.music) << c.what;
        if (c.tab == 1) {
            EXPECT_EQ(editor->themeTab()->selectedFilterIndex(), 2) << c.what;
        }
        editor->backClick();
        advance(1);
    }
}

// A draft confirmed with another effect choice starts its upload again: the
// old upload step and server paths belong to the old file.
TEST_F(VideoProcessTest, ChangedDraftResetsItsUploadStep) {
    for (bool change : {false, true}) {
        auto post = std::make_shared<PostModel>();
        post->localVideoPath = clip;
        post->localImagePath = folder + "/20261212101010123.jpg";
        post->setFilterDict(Json{{"theme", listItem(101, "阳光")}});
        post->filterType = 101;
        post->uploadFileType = UploadFileType_FileUploaded;
        post->uploadModel->urlVideo = "http://old/video.mp4";
        open(post, true);
        if (change) editor->clearVoiceAction();
        editor->confirmAction();
        advance(1);
        EXPECT_EQ(post->uploadFileType, change ? UploadFileType_None : UploadFileType_FileUploaded) << change;
        EXPECT_EQ(post->uploadModel->urlVideo.empty(), change) << change;
        // The post screen renders on the engine the editor previews on: leave
        // it the way its own back routes do, with the render cancelled.
        LEAnimeEngine::sharedInstance().engineCancel();
        nav->popToRootViewController(false);
        advance(1);
    }
}

class HandBackTest : public VideoProcessTest {
protected:
    void SetUp() override {
        VideoProcessTest::SetUp();
        auto manager = ShareLocalDataManager::sharedShareLocalDataManager();
        manager->isShareLocalData = true;
        manager->appCallBackScheme = "messengercb";
        URLSchemeRegistry::shared().registerScheme("messengercb", "messenger",
                                                   [this](const std::string&, const std::string&) {
                                                       ++callbacks;
                                                       return true;
                                                   });
        Pasteboard::general().removeType(ShareLocalDataManager::pasteboardType());
    }
    // The record the hand-back put on the pasteboard.
    std::optional<KeyedValue> handedBack() const {
        auto bytes = Pasteboard::general().dataForType(ShareLocalDataManager::pasteboardType());
        if (!bytes) return std::nullopt;
        return KeyedUnarchiver::unarchiveObjectWithData(std::vector<uint8_t>(bytes->begin(), bytes->end()));
    }
    std::string handedBackBytes() const {
        auto record = handedBack();
        if (!record) return {};
        const KeyedValue* entry = record->find("videoData");
        const auto* data = entry ? entry->data() : nullptr;
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void confirmAndWait() {
        ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData = true;
        editor->confirmAction();
        ASSERT_TRUE(waitUntil([] { return !ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData; }));
    }
    int callbacks = 0;
};

// With no effect the source clip itself goes back, with no overlay.
TEST_F(HandBackTest, NoEffectSendsTheSourceBytes) {
    open();
    editor->confirmAction();
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData);
    EXPECT_EQ(editor->outputPath(), clip);
    EXPECT_EQ(handedBackBytes(), readAll(clip));
}

// A theme renders "theme_<xml>.mp4" beside the clip (H.264 480x480); a second
// confirmation reuses it; a placed watermark renders again.
TEST_F(HandBackTest, ThemeRendersBesideTheClipAndIsReused) {
    open();
    chooseTheme(listIndex(101, "阳光"));
    confirmAndWait();
    const std::string rendered = folder + "/theme_theme_sunshine.mp4";
    EXPECT_EQ(editor->outputPath(), rendered);
    ASSERT_TRUE(fs::is_regular_file(rendered));
    auto asset = MediaAsset::open(rendered);
    ASSERT_TRUE(asset);
    EXPECT_NEAR(asset->duration().seconds(), 1.5, 0.2);
    auto reader = VideoFrameReader::open(rendered);
    ASSERT_TRUE(reader);
    auto frame = reader->copyNextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 480);
    EXPECT_EQ(frame->height, 480);
    EXPECT_EQ(handedBackBytes(), readAll(rendered));
    EXPECT_EQ(callbacks, 0);  // the callback is queued for the messenger
    advance(0.1);
    EXPECT_EQ(callbacks, 1);

    auto stamp = fs::last_write_time(rendered);
    confirmAndWait();
    EXPECT_EQ(fs::last_write_time(rendered), stamp) << "reused, not rendered again";
    EXPECT_FALSE(ProgressHUD::isVisible());

    chooseTheme(0);
    editor->DecoratorViewChosed(listItem(202, "羊年"), 202);
    chooseTheme(listIndex(101, "阳光"));
    confirmAndWait();
    std::string out = editor->outputPath();
    ASSERT_TRUE(fs::is_regular_file(out)) << out;
    auto first = fs::last_write_time(out);
    editor->cropView()->setImage(editor->cropView()->image());  // moved back to start
    confirmAndWait();
    EXPECT_NE(fs::last_write_time(out), first) << "a placed watermark renders again";
}

// Guards against a theme tap's play starting beside the render a confirmation
// at once begins: the preview stays stopped while the clip renders, and the
// rendered clip is the theme's.
TEST_F(HandBackTest, AConfirmationRightAfterATapRendersWithoutThePreview) {
    open();
    auto& e = LEAnimeEngine::sharedInstance();
    chooseTheme(listIndex(101, "阳光"));
    ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData = true;
    editor->confirmAction();
    RunLoop::main().drain();
    EXPECT_FALSE(e.running() && LEAnimeEngine::isExporting()) << "the preview plays beside the render";
    ASSERT_TRUE(waitUntil([] { return !ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData; }));
    EXPECT_EQ(editor->outputPath(), folder + "/theme_theme_sunshine.mp4");
    EXPECT_EQ(handedBackBytes(), readAll(editor->outputPath()));
}

// A render that fails ends the overlay with the toast and leaves the
// hand-back pending.
TEST_F(HandBackTest, FailedRenderEndsTheOverlayWithTheToast) {
    open();
    chooseTheme(listIndex(101, "阳光"));
    // A folder where the rendered file would go: the writer cannot make it.
    fs::create_directories(folder + "/theme_theme_sunshine.mp4/blocked");
    editor->confirmAction();
    EXPECT_TRUE(ProgressHUD::isVisible());
    ASSERT_TRUE(waitUntil([&] {
        return host->shownToast() == std::optional<std::string>(VideoProcessViewController::kRenderFailedText);
    }));
    EXPECT_TRUE(ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData);
    EXPECT_FALSE(handedBack());
}

// The relay: progress from the export queue reaches the post screen on the
// main thread; a failure reaches it as an error, a cancel does not.
TEST_F(VideoProcessTest, RelayToThePostScreen) {
    open();
    editor->confirmAction();
    advance(1);
    auto post = postScreen();
    ASSERT_TRUE(post);
    std::thread exportQueue([e = editor] { e->encodingProgress(42); });
    exportQueue.join();
    EXPECT_EQ(post->lastProgress(), 0);
    RunLoop::main().drain();
    EXPECT_EQ(post->lastProgress(), 42);
    NotificationCenter::defaultCenter().post(LEEncodingFailedNotificationName, {},
                                             {{LEEncodingCancelledKey, std::any(true)}});
    EXPECT_EQ(post->errorCount(), 0);
    EXPECT_FALSE(host->shownToast());
    NotificationCenter::defaultCenter().post(LEEncodingFailedNotificationName);
    EXPECT_EQ(post->errorCount(), 1);
    EXPECT_EQ(host->shownToast(), std::optional<std::string>(VideoProcessViewController::kRenderFailedText));
    NotificationCenter::defaultCenter().post(LEEncodingFinishNotificationName);
    EXPECT_EQ(post->finishedCount(), 1);
    // A post screen that went receives nothing; a late progress touches nothing.
    nav->popViewController(false);
    post.reset();
    advance(1);
    std::thread late([e = editor] { e->encodingProgress(50); });
    late.join();
    RunLoop::main().drain();
    EXPECT_EQ(post, nullptr);
}

// A cut of a device song chosen in the music picker for a muted clip: the
// rendered file is named after the cut and the muting, and its sound track
// carries the song (the clip's own sound is silent).
TEST_F(HandBackTest, ACutSongOnAMutedClip) {
    test::ScratchDir media;
    PhotoLibrary::setMediaRoot(media.path());
    fs::create_directories(media.path() + "/Music");
    ASSERT_TRUE(
        test::runFfmpeg("-loglevel error -f lavfi -i sine=frequency=523:sample_rate=44100:d=8 -c:a aac "
                        "-metadata title=song -y '" +
                        media.path() + "/Music/song.m4a'"));
    open();
    editor->selectIncidentalMusic();
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<IncidentalMusicViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    auto view = picker->incidentalMusicView();
    view->localMusicPressed();
    view->didSelectRowAtIndexPath(*view->tableView(), IndexPath::forRow(0, 0));
    view->completeAction();
    ASSERT_TRUE(waitUntil([&] { return editor->effectDic().contains("music"); }, 60));
    advance(0.5);
    EXPECT_EQ(nav->topViewController(), editor);
    PhotoLibrary::setMediaRoot("");
    const std::string cut = editor->effectDic()["music"].get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(cut));
    editor->clearVoiceAction();
    confirmAndWait();
    const std::string name = fs::path(editor->outputPath()).filename().string();
    EXPECT_NE(name.find("Music_" + fs::path(cut).filename().string()), std::string::npos) << name;
    EXPECT_TRUE(name.size() > 9 && name.substr(name.size() - 9) == "_mute.mp4") << name;
    auto probe = test::probeFile(editor->outputPath());
    ASSERT_TRUE(probe.ok);
    ASSERT_TRUE(probe.first("audio"));
    DecodedAudio sound = AudioFileReader::read(editor->outputPath(), 44100 * 2);
    float peak = 0;
    for (float v : sound.left) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.05f) << "the song sounds on the muted clip";
}

// Leaving by the back button resets the engine's music, decoration and muting.
// The application closed while the clip is being dressed: what the editor
// (or the post screen above it) holds is a draft row, read back here as the
// next start reads it.
class EditorCloseTest : public VideoProcessTest {
protected:
    void SetUp() override {
        VideoProcessTest::SetUp();
        DBManager::resetConnection();
        DBManager::createDefaultTableList_2_2_0();
        GlobalData::sharedInstance().resetForTesting();
        ApplicationLifecycle::reset();
    }
    void TearDown() override {
        ApplicationLifecycle::reset();
        VideoProcessTest::TearDown();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
    }
    // The close as the program's end runs it: to the background, then the end.
    static void closeTheWindow() {
        ApplicationLifecycle::launch();
        ApplicationLifecycle::becomeActive();
        ApplicationLifecycle::moveTo(ApplicationLifecycle::State::Background);
        ApplicationLifecycle::terminate();
    }
    static std::vector<std::shared_ptr<PostModel>> drafts() {
        std::vector<std::shared_ptr<PostModel>> rows;
        EXPECT_TRUE(DBManager::readVideoDraftTo(rows));
        return rows;
    }
    static std::string themeOf(const PostModel& post) {
        const Json record = post.filterDict();
        return record.contains("theme") ? record["theme"].value("name", std::string()) : std::string();
    }
    // The cover shows the clip's own picture (a plain green), not a blank.
    static void expectClipCover(const std::string& path) {
        auto cover = Image::fromFile(path);
        ASSERT_TRUE(cover) << path;
        const Color c = cover->pixelAt(cover->pixelWidth() / 2, cover->pixelHeight() / 2);
        EXPECT_NEAR(c.red, 0x20 / 255.0, 0.08);
        EXPECT_NEAR(c.green, 0xa0 / 255.0, 0.08);
        EXPECT_NEAR(c.blue, 0x40 / 255.0, 0.08);
    }
};

// The editor on top keeps its theme and music with a cover made from the
// clip; under the post screen, the form keeps the text too; left with the
// back button, nothing is kept.
TEST_F(EditorCloseTest, TheCloseKeepsTheDressedClipAsADraft) {
    const int64_t nostalgia = listIndex(101, "怀旧");
    ASSERT_GT(nostalgia, 0);
    struct Case {
        const char* what;
        std::function<void()> before;  // after the theme and the song are chosen
        size_t rows;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"in the editor", [] {}, 1, ""},
        {"in the post screen, a description typed",
         [&] {
             editor->confirmAction();
             advance(1);
             ASSERT_TRUE(postScreen());
             auto& publish = *postScreen()->postVideoView()->sendNetView();
             publish.postIntroTextView()->setText("海边的傍晚");
             publish.textViewDidChange(*publish.postIntroTextView());
         },
         1, "海边的傍晚"},
        {"in the editor again after the post screen's 重新编辑",
         [&] {
             editor->confirmAction();
             advance(1);
             ASSERT_TRUE(postScreen());
             postScreen()->goonEditVideo();
             advance(1);
         },
         1, ""},
        {"left with the back button", [&] { editor->backClick(); }, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& row : drafts()) DBManager::deleteVideoOneDraftWith(*row);
        fs::remove(folder + "/20261212101010123.jpg");
        open();
        chooseTheme(nostalgia);
        editor->selectedLocalMusicUrl(music, false);
        c.before();
        closeTheWindow();
        auto rows = drafts();
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows == 0) continue;
        const PostModel& draft = *rows[0];
        EXPECT_EQ(draft.filterType, 101);
        EXPECT_EQ(themeOf(draft), "怀旧");
        EXPECT_EQ(draft.filterDict().value("music", std::string()), music);
        EXPECT_EQ(draft.videoModel->videoDes, c.text);
        EXPECT_EQ(draft.localVideoPath, clip);
        EXPECT_EQ(draft.videoPathFolder, folder);
        EXPECT_FALSE(draft.videoModel->isPartVideos);
        expectClipCover(draft.localImagePath);
        ApplicationLifecycle::reset();
        LEAnimeEngine::sharedInstance().engineCancel();
    }
}

TEST_F(VideoProcessTest, BackResetsTheEngine) {
    open();
    editor->selectedLocalMusicUrl(music, false);
    editor->DecoratorViewChosed(listItem(107, "录制中"), 107);
    editor->clearVoiceAction();
    auto& e = LEAnimeEngine::sharedInstance();
    ASSERT_TRUE(e.muted());
    editor->backClick();
    advance(1);
    EXPECT_FALSE(e.muted());
    EXPECT_EQ(e.watermarkSceneCount(), 0u);
    EXPECT_FALSE(e.audioTrack());
    EXPECT_FALSE(e.musicLoading()) << "the song still decoding when the screen was left is dropped";
    EXPECT_EQ(nav->topViewController(), nav->viewControllers().front());
}

// The decoration chooser opened from the editor: a border chosen there
// shows on the engine's preview, a watermark in the placement view, and the
// rendered-video name carries the decoration.
TEST_F(VideoProcessTest, DecorationsFromTheChooser) {
    open();
    auto& e = LEAnimeEngine::sharedInstance();
    auto centreAndCorner = [&] {
        auto image = e.preview()->presentedImage();
        EXPECT_TRUE(image);
        if (!image) return std::pair<Color, Color>{};
        return std::pair{image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2),
                         image->pixelAt(image->pixelWidth() / 20, image->pixelHeight() - 4)};
    };
    // The play starts once its clip's first picture is decoded.
    ASSERT_TRUE(waitUntil([&] { return e.running(); }, 30));
    advance(0.2);
    auto [plainCentre, plainCorner] = centreAndCorner();
    auto choose = [&](int type) {
        editor->buttonDecoratorPressed();
        advance(0.5);
        auto chooser = std::dynamic_pointer_cast<DecoratorViewController>(nav->topViewController());
        EXPECT_TRUE(chooser);
        if (!chooser) return;
        EXPECT_EQ(chooser->noneDecorator(), !editor->effectDic().contains("watermark"));
        auto tile = type == 107 ? chooser->borderArray()[0] : chooser->watermarkArray()[0];
        chooser->tableView()->layoutIfNeeded();
        Rect r = tile->convertRectTo(tile->bounds(), nullptr);
        host->tap({r.midX(), r.midY()});
        advance(0.6);
        EXPECT_EQ(nav->topViewController(), editor);
        EXPECT_TRUE(waitUntil([&] { return e.running(); }, 30));
        advance(0.5);
    };
    choose(107);
    ASSERT_TRUE(editor->effectDic().contains("watermark"));
    Json border = editor->effectDic()["watermark"];
    EXPECT_EQ(border["ResouceType"], 107);
    EXPECT_EQ(e.watermarkSceneCount(), 1u);
    EXPECT_TRUE(editor->cropView()->isHidden());
    auto [borderCentre, borderCorner] = centreAndCorner();
    auto distance = [](const Color& a, const Color& b) {
        return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
    };
    EXPECT_GT(distance(borderCorner, plainCorner), 0.15) << "the border's strip covers the frame's bottom";
    EXPECT_LT(distance(borderCentre, plainCentre), 0.15) << "the clip shows through the middle";
    auto catalogue = VPModelManager::sharedVPModelManager();
    EXPECT_NE(
        catalogue->getOutputFileName(editor->effectDic(), 101).find("Watermark_" + border["image"].get<std::string>()),
        std::string::npos);

    choose(202);
    Json mark = editor->effectDic()["watermark"];
    EXPECT_EQ(mark["ResouceType"], 202);
    EXPECT_EQ(e.watermarkSceneCount(), 0u) << "a watermark is put on the engine only when confirmed";
    EXPECT_FALSE(editor->cropView()->isHidden());
    EXPECT_TRUE(editor->cropView()->image());
    EXPECT_NE(
        catalogue->getOutputFileName(editor->effectDic(), 101).find("Watermark_" + mark["image"].get<std::string>()),
        std::string::npos);
    Json downloaded = {{"id", 77}, {"index", 12}, {"resourceName", "m.zip"}, {"ResouceType", 202}};
    EXPECT_EQ(catalogue->getOutputFileName(Json{{"watermark", downloaded}}, 101), "Watermark_77.mp4");

    // Back to no decoration: "无装饰", then back.
    editor->buttonDecoratorPressed();
    advance(0.5);
    auto chooser = std::dynamic_pointer_cast<DecoratorViewController>(nav->topViewController());
    ASSERT_TRUE(chooser);
    chooser->selectNoneDecorator();
    chooser->back();
    advance(0.5);
    EXPECT_FALSE(editor->effectDic().contains("watermark"));
    EXPECT_TRUE(editor->cropView()->isHidden());
}

// The editor as people see it, at both screen heights.
TEST_F(VideoProcessTest, SnapshotsAtBothHeights) {
    const char* out = std::getenv("QV_SNAPSHOT_DIR");
    for (double height : {568.0, 480.0}) {
        DeviceProfile p;
        p.screenHeight = height;
        DeviceProfile::setCurrent(p);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
        open();
        chooseTheme(listIndex(101, "阳光"));
        advance(0.4);
        EXPECT_EQ(editor->themeTab()->screenType(), height > 480 ? 1 : 0);
        EXPECT_EQ(editor->themeTab()->frame().maxY(), height);
        std::string path = (out ? std::string(out) : Sandbox::tmpPath()) + "/editor-320x" +
                           std::to_string(static_cast<int>(height)) + ".png";
        std::string error;
        EXPECT_TRUE(host->snapshot(path, &error)) << error;
        // The bar's titles read on its dark ground (3:1 at least).
        for (const auto& [text, colour] : {std::pair{std::string("下一步"), Color::rgb255(251, 91, 166)},
                                           {Bundle::main().localizedString("Edit"), Color::rgb255(226, 216, 194)}}) {
            auto shown = host->findViewsByText(text);
            ASSERT_FALSE(shown.empty()) << text;
            EXPECT_GE(test::titleContrastOnScreen(*window, *shown.front(), colour), 3.0) << text;
        }
        nav.reset();
        editor.reset();
        window->setRootViewController(nullptr);
    }
}

}  // namespace
}  // namespace qv
