// The draft box on real files: the list and its row texts, swipe to delete,
// reopening in the editing screen, and the merge of a segmented draft from
// its session file, including the merges that must fail without losing
// anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/capture/CommonCameraTool.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/core/DateFormatting.h"
#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/VideoModel.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/personal/MoreViewController.h"
#include "app/publishing/DraftboxCell.h"
#include "app/publishing/DraftboxViewController.h"
#include "platform/base/Bundle.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UiTestFixture.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The colour of a picture's centre, as one letter: r, g, b, or ? for another.
char colourOf(const std::shared_ptr<Image>& image) {
    if (!image) return '-';
    const Color c = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
    if (c.red > 0.8 && c.green < 0.2 && c.blue < 0.2) return 'r';
    if (c.green > 0.8 && c.red < 0.2 && c.blue < 0.2) return 'g';
    if (c.blue > 0.8 && c.red < 0.2 && c.green < 0.2) return 'b';
    return '?';
}

class DraftboxTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        DBManager::resetConnection();
        DBManager::createDefaultTableList_2_2_0();
        GlobalData::sharedInstance().resetForTesting();
        AppSetting::removeUserID();
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        // As the Mine tab's stack shows it: an opaque bar above the pages.
        nav->navigationBar()->setTranslucent(false);
        window->setRootViewController(nav);
        advance(0.5);
    }
    void TearDown() override {
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
        box.reset();
        window->setRootViewController(nullptr);
        nav.reset();
        RunLoop::main().drain();
        LEAnimeEngine::sharedInstance().engineStop();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        UiTestFixture::TearDown();
    }

    // A record folder named by its stamp.
    static std::string recordFolder(const std::string& stamp) {
        const std::string folder = FileUtil::getRecordMoviePath() + "/" + stamp;
        fs::create_directories(folder);
        return folder;
    }
    // 160x160 H.264 (high profile) and AAC segments of one colour each, for
    // the colours and lengths given, all encoded in one ffmpeg run. Each
    // colour and length is encoded once per test and copied from then on.
    void makeSegments(const std::vector<std::pair<const char*, double>>& wanted) {
        std::string inputs, outputs;
        std::vector<std::pair<std::string, std::string>> made;  // key, file
        for (const auto& [colour, seconds] : wanted) {
            const std::string d = std::to_string(seconds);
            const std::string key = std::string(colour) + "-" + d;
            if (madeSegments.count(key) ||
                std::any_of(made.begin(), made.end(), [&](const auto& m) { return m.first == key; }))
                continue;
            const std::string file = madeDir.path() + "/" + key + ".mp4";
            const std::string picture = std::to_string(2 * made.size()), sound = std::to_string(2 * made.size() + 1);
            inputs += " -f lavfi -i color=c=" + std::string(colour) + ":s=160x160:r=30:d=" + d +
                      " -f lavfi -i sine=frequency=440:sample_rate=44100:d=" + d;
            outputs += " -map " + picture + ":v -map " + sound +
                       ":a -c:v libx264 -profile:v high -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest "
                       "-y '" +
                       file + "'";
            made.emplace_back(key, file);
        }
        if (made.empty()) return;
        ASSERT_TRUE(test::runFfmpeg(inputs.substr(1) + outputs));
        for (auto& [key, file] : made) madeSegments[key] = file;
    }
    // Such a segment as `name` in `folder`.
    std::string segment(const std::string& folder, const std::string& name, const char* colour, double seconds) {
        makeSegments({{colour, seconds}});
        const std::string path = folder + "/" + name;
        std::error_code error;
        fs::copy_file(madeSegments[std::string(colour) + "-" + std::to_string(seconds)], path,
                      fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << error.message();
        return path;
    }
    // The session file as the recording screen writes it: full paths (of
    // where the folder lay then) in recording order.
    static void writeSession(const std::string& folder, const std::vector<std::string>& names) {
        PlistValue::Array list;
        for (const auto& n : names) list.emplace_back("/somewhere/else/recordMovie/old/" + n);
        PlistValue::Dictionary dictionary{{"RecordSegments", PlistValue(list)}};
        ASSERT_TRUE(PropertyList::writeFile(folder + "/sessionConfig.dat", PlistValue(dictionary)));
    }
    // A segmented draft saved as the recording screen saves it.
    static std::shared_ptr<PostModel> segmentedDraft(const std::string& folder, int64_t recordTime) {
        auto post = std::make_shared<PostModel>();
        post->videoModel->recordTime = recordTime;
        post->videoModel->isPartVideos = true;
        post->videoPathFolder = folder;
        post->editTime = recordTime * 1000;
        EXPECT_TRUE(DBManager::saveVideoDraft(*post));
        return post;
    }
    static std::shared_ptr<PostModel> storedDraft(int64_t recordTime) {
        std::vector<std::shared_ptr<PostModel>> drafts;
        DBManager::readVideoDraftTo(drafts);
        for (auto& d : drafts)
            if (d->videoModel->recordTime == recordTime) return d;
        return nullptr;
    }

    void openBox() {
        box = std::make_shared<DraftboxViewController>();
        nav->pushViewController(box, false);
        advance(0.5);
        window->layoutIfNeeded();
    }
    std::shared_ptr<DraftboxCell> row(int index) {
        return std::dynamic_pointer_cast<DraftboxCell>(
            box->tableView()->cellForRowAtIndexPath(IndexPath::forRow(index, 0)));
    }
    std::shared_ptr<VideoProcessViewController> editor() const {
        return std::dynamic_pointer_cast<VideoProcessViewController>(nav->topViewController());
    }
    // Taps a row and waits until the editor is on top or a toast shows.
    void openRow(int index) {
        ASSERT_TRUE(host->tap(*row(index)));
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return editor() || (ProgressHUD::current() && !ProgressHUD::current()->labelText().empty()); }, 60));
        advance(0.5);
    }

    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<DraftboxViewController> box;
    test::ScratchDir madeDir;
    std::map<std::string, std::string> madeSegments;  // colour and length -> made file
};

// Guards against the wrong order, a missing placeholder title, dates in the
// wrong form, and a placeholder left over a list with drafts.
TEST_F(DraftboxTest, RowsNewestFirstWithTheirTextsAndDates) {
    openBox();
    EXPECT_EQ(box->navigationItem().title(), "草稿箱");
    EXPECT_FALSE(box->viewEmpty()->isHidden());
    EXPECT_FALSE(host->findViewsByText("暂无草稿").empty());
    box->viewWillDisappear(false);

    const double now = currentTimeSince1970();
    const std::string folder = recordFolder("20140101000000000");
    const std::string image = folder + "/20140101000000000.jpg";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i color=c=red:s=100x100 -frames:v 1 -y '" + image + "'"));
    struct Case {
        double secondsAgo;  // or, when negative, an absolute time
        std::string description;
        std::string title;
        std::string date;
    };
    const double oct5At1530 = 1412494200;  // 2014-10-05 15:30 in Shanghai
    const std::vector<Case> cases = {
        {30, "", "Quelmo视频", "刚刚"},
        {5 * 60 + 10, "(null)", "Quelmo视频", "5分钟前"},
        {3 * 3600 + 10, "带引号的\"描述\"", "带引号的\"描述\"", "3小时前"},
        {-oct5At1530, "旧的", "旧的", "2014年10月05日 15:30"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto post = std::make_shared<PostModel>();
        post->videoModel->recordTime = 100 + static_cast<int64_t>(i);
        post->videoModel->videoDes = cases[i].description;
        const double at = cases[i].secondsAgo >= 0 ? now - cases[i].secondsAgo : -cases[i].secondsAgo;
        post->editTime = static_cast<int64_t>(at * 1000);
        post->localImagePath = i == 0 ? image : folder + "/missing.jpg";
        ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    }
    box->viewWillAppear(false);
    window->layoutIfNeeded();
    EXPECT_TRUE(box->viewEmpty()->isHidden());
    ASSERT_EQ(box->listArr().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto cell = row(static_cast<int>(i));
        EXPECT_EQ(box->listArr()[i]->videoModel->recordTime, 100 + static_cast<int64_t>(i));
        EXPECT_EQ(cell->projectNameLab()->text(), cases[i].title);
        EXPECT_EQ(cell->createDateLab()->text(), cases[i].date);
        EXPECT_EQ(cell->frame().height(), 74);
    }
    // The thumbnails are read on a worker.
    auto shown = [&](int index) { return std::const_pointer_cast<Image>(row(index)->videoIV()->image()); };
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return colourOf(shown(0)) == 'r' && !shown(1); }, 10))
        << "a readable thumbnail shows, an unreadable one leaves no picture";
}

// Guards against drafts that cannot be read (another program holds the
// database alone) showing as an empty box: the box says it could not read
// them, and shows the draft once it can.
TEST_F(DraftboxTest, DraftsThatCannotBeReadAreNotAnEmptyBox) {
    auto post = std::make_shared<PostModel>();
    post->videoModel->recordTime = 100;
    post->videoModel->videoDes = "海边";
    post->editTime = 100000;
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    const std::string unread = Bundle::main().localizedString(DraftboxViewController::kUnreadKey);
    ASSERT_FALSE(unread.empty());
    ASSERT_NE(unread, DraftboxViewController::kUnreadKey) << "the string table has the text";
    {
        // Another program takes the file for itself before the next opening
        // (a write-ahead log lets readers past a mere writer).
        DBManager::resetConnection();
        SQLiteConnection other(Sandbox::documentsPath() + "/" + DBManager::kDatabaseFileName);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.execute("PRAGMA locking_mode = EXCLUSIVE"));
        ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));
        ASSERT_TRUE(other.execute("SELECT count(*) FROM videodraft"));
        openBox();
        EXPECT_TRUE(box->listArr().empty());
        EXPECT_FALSE(host->findViewsByText(unread).empty());
        EXPECT_TRUE(host->findViewsByText(DraftboxViewController::kEmptyText).empty());
        std::string error;
        const char* out = std::getenv("QV_SNAPSHOT_DIR");
        EXPECT_TRUE(host->snapshot((out ? std::string(out) : Sandbox::tmpPath()) + "/draftbox-unread.png", &error))
            << error;
        ASSERT_TRUE(other.execute("ROLLBACK"));
    }
    box->viewWillAppear(false);
    window->layoutIfNeeded();
    ASSERT_EQ(box->listArr().size(), 1u);
    EXPECT_TRUE(host->findViewsByText(unread).empty());
    EXPECT_TRUE(host->findViewsByText(DraftboxViewController::kEmptyText).empty());
    EXPECT_FALSE(host->findViewsByText("海边").empty());
}

// Guards against a swipe delete that keeps the row, the row or the folder,
// the own-list flag set for a draft that is not in it, and no placeholder
// after the last draft.
TEST_F(DraftboxTest, SwipeDeleteRemovesRowDraftAndFolder) {
    std::vector<std::string> folders;
    for (int i = 0; i < 2; ++i) {
        folders.push_back(recordFolder("2014010100000000" + std::to_string(i)));
        auto post = std::make_shared<PostModel>();
        post->videoModel->recordTime = 500 + i;
        post->videoPathFolder = folders.back();
        post->editTime = 1000 * (500 + i);
        ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    }
    // Draft 500 is also the failed head of the own-video list.
    auto failed = std::make_shared<PostModel>();
    failed->videoModel->recordTime = 500;
    failed->uploadType = 2;
    GlobalData::sharedInstance().marrayVideos().push_back(failed);
    openBox();
    ASSERT_EQ(box->listArr().size(), 2u);

    struct Step {
        int64_t recordTime;
        bool flagged;
    };
    for (const Step& step : {Step{501, false}, Step{500, true}}) {
        SCOPED_TRACE(step.recordTime);
        GlobalData::sharedInstance().setIsSelfPageDraftChanged(false);
        auto cell = row(0);
        ASSERT_EQ(box->listArr()[0]->videoModel->recordTime, step.recordTime);
        const Rect f = cell->convertRectTo(cell->bounds(), nullptr);
        host->drag({f.maxX() - 20, f.midY()}, {f.maxX() - 170, f.midY()}, 0.2, 10);
        std::shared_ptr<View> button;
        for (const auto& v : host->findViewsByText("删除"))
            if (v->className() == "Button") button = v;
        ASSERT_TRUE(button);
        ASSERT_TRUE(host->tap(*button));
        advance(0.5);
        EXPECT_FALSE(storedDraft(step.recordTime));
        EXPECT_EQ(GlobalData::sharedInstance().isSelfPageDraftChanged(), step.flagged);
    }
    EXPECT_TRUE(box->listArr().empty());
    EXPECT_EQ(box->tableView()->numberOfRowsInSection(0), 0);
    for (const auto& f : folders) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_FALSE(box->viewEmpty()->isHidden());
}

// Guards against a merged draft opened with the wrong file, a merge out of
// recorded order or of the wrong length, a draft not saved as merged, and a
// second opening that merges again.
TEST_F(DraftboxTest, ThreeSegmentsMergeInOrderAndOpenDirectlyAfter) {
    const std::string stamp = "20261212101010123";
    const std::string folder = recordFolder(stamp);
    makeSegments({{"red", 1.0}, {"lime", 0.5}, {"blue", 1.5}});
    segment(folder, "0.mp4", "red", 1.0);
    segment(folder, "1.mp4", "lime", 0.5);
    segment(folder, "2.mp4", "blue", 1.5);
    writeSession(folder, {"0.mp4", "1.mp4", "2.mp4"});
    segmentedDraft(folder, 1000);
    openBox();
    openRow(0);
    auto opened = editor();
    ASSERT_TRUE(opened) << ProgressHUD::current()->labelText();
    const std::string merged = folder + "/" + stamp + ".mp4";
    EXPECT_EQ(opened->videoPath, merged);
    EXPECT_TRUE(opened->isFromDraft);
    EXPECT_FALSE(ProgressHUD::isVisible());

    const auto probe = test::probeFile(merged);
    ASSERT_TRUE(probe.ok);
    EXPECT_NEAR(probe.duration, 3.0, 0.1);
    auto grabber = AssetImageGenerator::assetImageGeneratorWithPath(merged);
    grabber->setRequestedTimeToleranceBefore(0);
    grabber->setRequestedTimeToleranceAfter(0);
    std::string order;
    for (double t : {0.5, 1.25, 2.5}) order += colourOf(grabber->copyImageAtTime(t));
    EXPECT_EQ(order, "rgb");

    auto saved = storedDraft(1000);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->videoModel->isPartVideos);
    EXPECT_EQ(saved->localVideoPath, merged);
    EXPECT_NEAR(saved->videoModel->videoLength, 3.0, 0.1);
    EXPECT_EQ(saved->localImagePath, folder + "/" + stamp + ".jpg");
    EXPECT_TRUE(fs::exists(saved->localImagePath));
    EXPECT_EQ(opened->postModel->videoPathFolder, folder);

    // Second time: the merged clip directly, nothing merged again.
    nav->popViewController(false);
    advance(0.5);
    const auto before = fs::last_write_time(merged);
    fs::remove(folder + "/1.mp4");  // a merge now would fail
    ASSERT_TRUE(host->tap(*row(0)));
    advance(0.5);
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->videoPath, merged);
    EXPECT_EQ(fs::last_write_time(merged), before);
}

// Guards against re-encoding a single segment, and a low screen not copying
// the segments' streams as they are.
TEST_F(DraftboxTest, OneSegmentIsCopiedAndALowScreenPassesStreamsThrough) {
    makeSegments({{"lime", 1.0}, {"red", 1.0}, {"blue", 1.0}});
    const std::string one = recordFolder("20261212101010001");
    const std::string source = segment(one, "seg.mp4", "lime", 1.0);
    writeSession(one, {"seg.mp4"});
    segmentedDraft(one, 2000);
    openBox();
    openRow(0);
    ASSERT_TRUE(editor());
    EXPECT_EQ(readBytes(one + "/20261212101010001.mp4"), readBytes(source)) << "byte for byte";

    // A 480-point-high screen.
    nav->popToRootViewController(false);
    advance(0.5);
    DeviceProfile low;
    low.screenHeight = 480;
    DeviceProfile::setCurrent(low);
    const std::string two = recordFolder("20261212101010002");
    segment(two, "a.mp4", "red", 1.0);
    segment(two, "b.mp4", "blue", 1.0);
    writeSession(two, {"a.mp4", "b.mp4"});
    segmentedDraft(two, 3000);
    openBox();
    // The copied draft was saved when opened, so it is the newest.
    ASSERT_EQ(box->listArr().size(), 2u);
    ASSERT_EQ(box->listArr()[1]->videoModel->recordTime, 3000);
    openRow(1);
    ASSERT_TRUE(editor());
    const auto probe = test::probeFile(two + "/20261212101010002.mp4");
    ASSERT_TRUE(probe.ok);
    ASSERT_TRUE(probe.first("video"));
    EXPECT_EQ(probe.first("video")->profile, "High") << "the segments' own stream, not encoded again";
    EXPECT_NEAR(probe.duration, 2.0, 0.1);
}

// Guards against a bad merge that reports success, opens the editor, changes
// the draft or destroys an earlier merged clip.
TEST_F(DraftboxTest, BadMergesFailWithoutLosingAnything) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> spoil;
        bool folderKept;
    };
    const std::vector<Case> cases = {
        {"missing segment", [](const std::string& f) { fs::remove(f + "/1.mp4"); }, true},
        {"unreadable segment", [](const std::string& f) { writeBytes(f + "/1.mp4", "not a clip"); }, true},
        {"no session file", [](const std::string& f) { fs::remove(f + "/sessionConfig.dat"); }, true},
        {"no folder", [](const std::string& f) { fs::remove_all(f); }, false},
        {"failing export",
         [](const std::string& f) {
             // The export's temporary file cannot be made.
             const std::string part = f + "/" + fs::path(f).filename().string() + ".mp4.part";
             fs::create_directories(part + "/in-the-way");
         },
         true},
    };
    makeSegments({{"red", 0.5}, {"lime", 0.5}});
    int64_t recordTime = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav->popToRootViewController(false);
        advance(0.5);
        ProgressHUD::dismiss();
        const std::string stamp = "2026121210101" + std::to_string(recordTime);
        const std::string folder = recordFolder(stamp);
        segment(folder, "0.mp4", "red", 0.5);
        segment(folder, "1.mp4", "lime", 0.5);
        writeSession(folder, {"0.mp4", "1.mp4"});
        const std::string merged = folder + "/" + stamp + ".mp4";
        writeBytes(merged, "an earlier merged clip");
        auto draft = segmentedDraft(folder, recordTime);
        draft->localVideoPath = merged;
        ASSERT_TRUE(DBManager::saveVideoDraft(*draft));
        c.spoil(folder);
        openBox();
        openRow(0);
        EXPECT_FALSE(editor());
        EXPECT_EQ(nav->topViewController(), box);
        ASSERT_TRUE(ProgressHUD::current());
        EXPECT_EQ(ProgressHUD::current()->labelText(), "视频文件损坏");
        auto saved = storedDraft(recordTime);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->videoModel->isPartVideos);
        EXPECT_EQ(saved->localVideoPath, merged);
        EXPECT_EQ(saved->editTime, recordTime * 1000);
        EXPECT_TRUE(box->listArr()[0]->videoModel->isPartVideos);
        if (c.folderKept) {
            EXPECT_EQ(readBytes(merged), "an earlier merged clip");
        }
        ++recordTime;
    }
}

// Guards the draft box against damaged session files: one cut short or
// grown past any session file's size is not trusted, and the segments are
// taken from the folder's segment files in their order; one that lists a
// segment over and over, past the recording limit, is refused as damaged
// and loses nothing.
TEST_F(DraftboxTest, DamagedSessionFilesAreRebuiltOrRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& stamp)> spoil;
        double merged;  // seconds of the merged clip; 0: refused
    };
    auto listing = [](const std::string& folder, const std::vector<std::string>& names, size_t padding) {
        PlistValue::Array list;
        for (const auto& n : names) list.emplace_back(folder + "/" + n);
        PlistValue::Dictionary dictionary{{"RecordSegments", PlistValue(list)}};
        if (padding) dictionary["Padding"] = PlistValue(std::string(padding, 'p'));
        ASSERT_TRUE(PropertyList::writeFile(folder + "/sessionConfig.dat", PlistValue(dictionary)));
    };
    const std::vector<Case> cases = {
        {"cut short",
         [](const std::string& f, const std::string&) {
             fs::resize_file(f + "/sessionConfig.dat", fs::file_size(f + "/sessionConfig.dat") / 2);
         },
         2.0},
        {"overgrown", [&](const std::string& f, const std::string& s) { listing(f, {s + ".1.mp4"}, 400 * 1024); }, 2.0},
        // Twelve one-second listings are past the ten seconds already; every
        // listing is opened to add up the length, so more only cost time.
        {"one segment twelve times",
         [&](const std::string& f, const std::string& s) { listing(f, std::vector<std::string>(12, s + ".0.mp4"), 0); },
         0},
    };
    makeSegments({{"red", 1.0}, {"lime", 1.0}});
    int64_t recordTime = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav->popToRootViewController(false);
        advance(0.5);
        ProgressHUD::dismiss();
        ASSERT_TRUE(DBManager::clearAllVideoDraft());  // the case's draft is the only row
        const std::string stamp = "2026121210102" + std::to_string(recordTime);
        const std::string folder = recordFolder(stamp);
        segment(folder, stamp + ".0.mp4", "red", 1.0);
        segment(folder, stamp + ".1.mp4", "lime", 1.0);
        listing(folder, {stamp + ".0.mp4", stamp + ".1.mp4"}, 0);
        segmentedDraft(folder, recordTime);
        c.spoil(folder, stamp);
        openBox();
        openRow(0);
        const std::string merged = folder + "/" + stamp + ".mp4";
        if (c.merged > 0) {
            ASSERT_TRUE(editor()) << ProgressHUD::current()->labelText();
            const auto probe = test::probeFile(merged);
            ASSERT_TRUE(probe.ok);
            EXPECT_NEAR(probe.duration, c.merged, 0.1);
            auto grabber = AssetImageGenerator::assetImageGeneratorWithPath(merged);
            grabber->setRequestedTimeToleranceBefore(0);
            grabber->setRequestedTimeToleranceAfter(0);
            std::string order;
            for (double t : {0.5, 1.5}) order += colourOf(grabber->copyImageAtTime(t));
            EXPECT_EQ(order, "rg");
        } else {
            EXPECT_FALSE(editor());
            ASSERT_TRUE(ProgressHUD::current());
            EXPECT_EQ(ProgressHUD::current()->labelText(), "视频文件损坏");
            EXPECT_FALSE(fs::exists(merged));
            EXPECT_TRUE(fs::exists(folder + "/" + stamp + ".0.mp4"));
            auto saved = storedDraft(recordTime);
            ASSERT_TRUE(saved);
            EXPECT_TRUE(saved->videoModel->isPartVideos);
        }
        ++recordTime;
    }
}

// Guards against a long box losing, repeating or misordering drafts, a row
// showing another draft's text or picture, a draft whose picture is gone
// breaking its row, and a delete deep in the list taking the wrong draft.
TEST_F(DraftboxTest, ManyDraftsAreAllListedInOrderAndDeleteTheOneSwiped) {
    constexpr int kDrafts = 300;
    const std::string pictures = recordFolder("20140101000000000");
    const std::string red = pictures + "/red.jpg";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i color=c=red:s=100x100 -frames:v 1 -y '" + red + "'"));
    // Edit times in another order than the saves; every third draft has a
    // picture, the others name one that is missing.
    std::map<int64_t, int64_t> editTimes;  // record time -> edit time
    for (int i = 0; i < kDrafts; ++i) {
        auto post = std::make_shared<PostModel>();
        post->videoModel->recordTime = 1000 + i;
        post->videoModel->videoDes = "草稿 " + std::to_string(i);
        post->editTime = 1000000 + static_cast<int64_t>((i * 7) % kDrafts) * 1000;
        post->localImagePath = i % 3 == 0 ? red : pictures + "/missing-" + std::to_string(i) + ".jpg";
        post->videoPathFolder = recordFolder("2015010100000" + std::to_string(1000 + i));
        ASSERT_TRUE(DBManager::saveVideoDraft(*post));
        editTimes[post->videoModel->recordTime] = post->editTime;
    }
    openBox();
    auto expectList = [&](const std::map<int64_t, int64_t>& wanted) {
        std::vector<std::pair<int64_t, int64_t>> order;  // edit time, record time
        for (const auto& [recordTime, editTime] : wanted) order.emplace_back(editTime, recordTime);
        std::sort(order.rbegin(), order.rend());
        ASSERT_EQ(box->listArr().size(), order.size());
        ASSERT_EQ(box->tableView()->numberOfRowsInSection(0), static_cast<int>(order.size()));
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(box->listArr()[i]->videoModel->recordTime, order[i].second) << "row " << i;
        }
    };
    expectList(editTimes);
    EXPECT_TRUE(box->viewEmpty()->isHidden());

    auto shown = [&](int index) { return std::const_pointer_cast<Image>(row(index)->videoIV()->image()); };
    for (int index : {0, 1, 149, 150, kDrafts - 2, kDrafts - 1}) {
        SCOPED_TRACE(index);
        box->tableView()->scrollToRowAtIndexPath(IndexPath::forRow(index, 0), TableViewScrollPosition::Middle, false);
        window->layoutIfNeeded();
        auto cell = row(index);
        ASSERT_TRUE(cell);
        const auto& draft = *box->listArr()[static_cast<size_t>(index)];
        const int64_t i = draft.videoModel->recordTime - 1000;
        EXPECT_EQ(cell->projectNameLab()->text(), "草稿 " + std::to_string(i));
        EXPECT_EQ(draft.videoPathFolder, FileUtil::getRecordMoviePath() + "/2015010100000" + std::to_string(1000 + i));
        const char wanted = i % 3 == 0 ? 'r' : '-';
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return colourOf(shown(index)) == wanted; }, 10))
            << "wanted " << wanted << ", shows " << colourOf(shown(index));
    }

    // The middle row, as its swipe's 删除 deletes it.
    const auto middle = box->listArr()[150];
    const int64_t gone = middle->videoModel->recordTime;
    box->commitEditingStyle(*box->tableView(), TableViewCellEditingStyle::Delete, IndexPath::forRow(150, 0));
    editTimes.erase(gone);
    expectList(editTimes);
    EXPECT_FALSE(storedDraft(gone));
    EXPECT_FALSE(fs::exists(middle->videoPathFolder));
    EXPECT_TRUE(storedDraft(box->listArr()[150]->videoModel->recordTime));
    // Shown again, the box reads the same list.
    box->viewWillDisappear(false);
    box->viewWillAppear(false);
    window->layoutIfNeeded();
    expectList(editTimes);
}

// Guards the box's opening against reading every draft it lists (a box of
// thousands read them all, and kept them, before it showed): it reads the
// drafts of the rows it shows and those about them, and a row scrolled to
// later reads its own, showing the draft that the list names there.
TEST_F(DraftboxTest, OpeningReadsTheDraftsOfTheRowsShownOnly) {
    constexpr int kDrafts = 200;
    for (int i = 0; i < kDrafts; ++i) {
        auto post = std::make_shared<PostModel>();
        post->videoModel->recordTime = 1000 + i;
        post->videoModel->videoDes = "草稿 " + std::to_string(i);
        post->editTime = 1000000 + static_cast<int64_t>(i) * 1000;
        ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    }
    openBox();
    ASSERT_EQ(box->listArr().size(), static_cast<size_t>(kDrafts));
    const size_t shownRows = box->tableView()->visibleCells().size();
    ASSERT_GT(shownRows, 3u);
    EXPECT_LE(box->listArr().readCount(), shownRows + 2 * DraftList::kRowsAround + 1);
    // Newest edit first.
    EXPECT_EQ(row(0)->projectNameLab()->text(), "草稿 " + std::to_string(kDrafts - 1));

    for (int index : {kDrafts / 2, kDrafts - 1, 0}) {
        SCOPED_TRACE(index);
        box->tableView()->scrollToRowAtIndexPath(IndexPath::forRow(index, 0), TableViewScrollPosition::Middle, false);
        window->layoutIfNeeded();
        ASSERT_TRUE(row(index));
        EXPECT_EQ(row(index)->projectNameLab()->text(), "草稿 " + std::to_string(kDrafts - 1 - index));
    }
    EXPECT_LT(box->listArr().readCount(), static_cast<size_t>(kDrafts) / 2);
}

// Guards against the More page's draft entry opening nothing.
TEST_F(DraftboxTest, MorePageOpensTheDraftBox) {
    auto more = std::make_shared<MoreViewController>();
    nav->pushViewController(more, false);
    advance(0.5);
    more->moreViewToDraftVC(*more->moreView());
    advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<DraftboxViewController>(nav->topViewController()));
}

}  // namespace
}  // namespace qv
