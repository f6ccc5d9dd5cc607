// The feed row and the video detail header: their heights as one table, the
// optimistic praise and the follow against the service stand-in, the more
// menu, and a row drawn in a headless window with its clip playing.
#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <fstream>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/DBManager.h"
#include "app/data/DBManagerTestSupport.h"
#include "app/data/GlobalData.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ServiceTestFixture.h"
#include "app/data/VideoModel.h"
#include "app/data/ShareInfoModel.h"
#include "app/feeds/VideoCell.h"
#include "app/feeds/VideoDetailHeadView.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/core/CommonToolsMethods.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/MediaFixtures.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::string kShortText = "早餐";
// Has to need more than two lines at the row's text width, or the folded and unfolded cases would
// measure the same; the height table asserts this first.
const std::string kLongText =
    "今天的早餐是豆浆油条，还有一个煎蛋。路上的风很大，天很蓝，拍了一段路口的车流，"
    "又拍了一段小猫晒太阳。明天想早一点起床，去河边看日出，再拍一段。";

// Each call makes a separate model, but with the same IDs, so two results stand for the same clip
// unless a test changes videoID. The author "9" is not the account a test logs in with, which
// makes the clip someone else's until userID is overwritten.
std::shared_ptr<VideoModel> clip(int w, int h, const std::string& text = "", int labelType = 0) {
    auto v = VideoModel::initDataWithJsonDict(Json::object());
    v->videoID = "701";
    v->userID = "9";
    v->projectID = "77";
    v->videoPixelW = w;
    v->videoPixelH = h;
    v->videoDes = text;
    v->typeFold = DescriptionFoldTypeFolded;
    v->currentDay = 5;
    if (labelType) {
        v->labelModel = std::make_shared<AddLabelModel>();
        v->labelModel->type = labelType;
        v->labelModel->labelName = "早起";
    }
    return v;
}

// The row shares the clip it is given and does not copy it, so a test can keep its own pointer and
// watch the counts and flags the cell changes. One clip in the list means that index 0 is the
// single valid currentIndex.
std::shared_ptr<ProjectListModel> row(std::shared_ptr<VideoModel> v, int category = 0) {
    auto m = ProjectListModel::initDataWithJsonDict(Json::object());
    m->category = category;
    m->projectID = "77";
    m->userID = "9";
    m->userName = "阿杰";
    m->projectName = "早餐21天";
    m->durationDay = 21;
    m->currentDay = 5;
    m->isPublic = 1;
    m->videosArr = {std::move(v)};
    return m;
}

// Text is laid out in size 15 across the screen width less 41 points. The expected heights come
// from this measurement and not from literals, so they hold for whatever font the platform
// supplies.
double textHeight(const std::string& text) {
    const double W = Screen::mainScreen().bounds().width();
    return CommonToolsMethods::sizeOfLabelWithString(text, Font::systemFont(15), W - 41).height;
}

TEST(VideoCellHeights, RowsHeadersAndPartsAsOneTable) {
    const double W = Screen::mainScreen().bounds().width();
    const double longT = textHeight(kLongText);
    // Folded text takes 62 points: 40 for two lines and 22 around them. Text of 40 or less would
    // count as short and would leave the folding cases with nothing to test.
    ASSERT_GT(longT, 40) << "the long text must not fit two lines";
    struct Case {
        const char* name;
        // Kept as a function so that the measuring happens in table order inside the loop. The
        // repeated unfolded cases depend on that order to show that one measurement does not leak
        // into the next.
        std::function<double()> measure;
        double expected;
    };
    // With a width of 320, a bare row is 320 + 237 = 557; the home page takes 30 off, and category
    // 1 has 115 in place of 237. A 640x480 movie is 240 high, while portrait or non-positive sizes
    // fall back to a square of 320. A label strip adds 30 but cuts the folded text from 62 to 50,
    // so the full row is 557 + 80 = 637 and the detail header 240 + 103 + 80 = 423.
    const Case cases[] = {
        {"480x480 bare row", [] { return VideoCell::GetCellHeight(*row(clip(480, 480))); }, W + 237},
        {"480x480 on the home page", [] { return VideoCell::GetCellHeight(*row(clip(480, 480)), true); }, W + 207},
        {"category 1", [] { return VideoCell::GetCellHeight(*row(clip(480, 480), 1)); }, W + 115},
        {"640x480 movie", [] { return movieHeightForClip(clip(640, 480).get()); }, 0.75 * W},
        {"480x640 movie", [] { return movieHeightForClip(clip(480, 640).get()); }, W},
        {"pixel size 0 movie", [] { return movieHeightForClip(clip(0, 0).get()); }, W},
        {"pixel width 0 row", [] { return VideoCell::GetCellHeight(*row(clip(0, 480))); }, W + 237},
        {"negative height movie", [] { return movieHeightForClip(clip(480, -5).get()); }, W},
        {"index out of range",
         [] {
             // The list holds one clip, so 1 is the first index past its end. The height must come
             // out as 0 without the list being read there.
             auto m = row(clip(480, 480));
             m->currentIndex = 1;
             return VideoCell::GetCellHeight(*m);
         },
         0},
        {"negative index",
         [] {
             // The lower bound needs its own case, as a check against the list's size alone may
             // let a negative index through.
             auto m = row(clip(480, 480));
             m->currentIndex = -1;
             return VideoCell::GetCellHeight(*m);
         },
         0},
        {"no description", [] { return VideoCellDescriptionView::GetDescriptionViewHeight(clip(480, 480).get()); }, 0},
        {"short description",
         [] { return VideoCellDescriptionView::GetDescriptionViewHeight(clip(480, 480, kShortText).get()); },
         textHeight(kShortText) + 22},
        {"folded", [] { return VideoCellDescriptionView::GetDescriptionViewHeight(clip(480, 480, kLongText).get()); },
         62},
        {"unfolded",
         [] {
             // The fold state lives in the clip and not in the view, so changing it is enough to
             // change the measured height.
             auto v = clip(480, 480, kLongText);
             v->typeFold = DescriptionFoldTypeUnfolded;
             return VideoCellDescriptionView::GetDescriptionViewHeight(v.get());
         },
         longT + 22},
        // Measured after the one above: each text its own height, whatever
        // was measured before.
        {"unfolded, a longer text",
         [] {
             auto v = clip(480, 480, kLongText + kLongText);
             v->typeFold = DescriptionFoldTypeUnfolded;
             return VideoCellDescriptionView::GetDescriptionViewHeight(v.get());
         },
         textHeight(kLongText + kLongText) + 22},
        {"unfolded again",
         [] {
             // Back to the first text after a longer one: a remembered height has to belong to its
             // text, not to the last call.
             auto v = clip(480, 480, kLongText);
             v->typeFold = DescriptionFoldTypeUnfolded;
             return VideoCellDescriptionView::GetDescriptionViewHeight(v.get());
         },
         longT + 22},
        {"folded with a label",
         [] { return VideoCellDescriptionView::GetDescriptionViewHeight(clip(480, 480, kLongText, 2).get()); }, 50},
        {"label strip", [] { return VideoCellLabelActivitity::GetLabelActivitityHeight(clip(480, 480, "", 1).get()); },
         30},
        {"no label strip", [] { return VideoCellLabelActivitity::GetLabelActivitityHeight(clip(480, 480).get()); }, 0},
        {"row with label and folded text", [] { return VideoCell::GetCellHeight(*row(clip(480, 480, kLongText, 2))); },
         W + 237 + 30 + 50},
        {"detail header", [] { return VideoDetailHeadView::GetCellHeight(*row(clip(640, 480, kLongText, 2))); },
         0.75 * W + 103 + 30 + 50},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.measure(), c.expected, 1e-6) << c.name;

    // A short text marks its clip short; the fold buttons switch the state.
    auto v = clip(480, 480, kShortText);
    // Called for its side effect: measuring overwrites the folded state that clip() set. Code that
    // asks for a height must expect the model to change.
    VideoCellDescriptionView::GetDescriptionViewHeight(v.get());
    EXPECT_EQ(v->typeFold, DescriptionFoldTypeShort);
}

TEST(VideoCellHeights, TheDataLayerMeasuresRowsByTheCell) {
    test::ScopedScreenOpeners keep;
    // The data layer does not call the cell directly; the openers installed here supply the
    // measuring function. They are shared by the whole process, which is why the scoped keeper is
    // made before them.
    installScreenOpeners();
    const double W = Screen::mainScreen().bounds().width();
    EXPECT_NEAR(row(clip(480, 480))->getModelHeight(), W + 237, 1e-6);
}

class VideoCellTest : public ServiceTest {
protected:
    void SetUp() override {
        // Order matters. The base class comes first, since its window is handed to the headless
        // host; the temporary root comes before the tables and the movie folder, so that both are
        // created inside it; and the tables must exist before a play can be saved.
        ServiceTest::SetUp();
        Sandbox::useTemporaryRoot();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::createDefaultTableList_2_2_0();
        fs::create_directories(FileUtil::getMoviePath());
        host = std::make_unique<HeadlessHost>(window);
        QVPlayer::sharedPlayer()->resetPlayer();
        owner = std::make_shared<Owner>();
    }
    void TearDown() override {
        // Taken down roughly in reverse: the cells go before the player they may be showing, and
        // the host goes before the base class that supplied its window.
        cells.clear();
        QVPlayer::sharedPlayer()->resetPlayer();
        host.reset();
        GlobalData::sharedInstance().resetForTesting();
        ServiceTest::TearDown();
    }
    // Plays both delegate roles, for the row and for the header, and writes each call down as a
    // short string with its IDs. Comparing the whole list then checks the calls, their order and
    // the absence of others in one step.
    struct Owner : VideoCellDelegate, VideoDetailHeadViewDelegate {
        void videoCellToLoginVC(VideoCell&) override { events.push_back("login"); }
        void videoCellToChangeFollow(VideoCell&, const std::string& id) override { events.push_back("follow " + id); }
        void videoCellreportVideo(VideoCell&, const std::string& v, const std::string& p) override {
            events.push_back("report " + v + " " + p);
        }
        void videoCellDeleteVideo(VideoCell&, const std::shared_ptr<ProjectListModel>&) override {
            events.push_back("delete");
        }
        void videoDetailHeadViewToLoginVC(VideoDetailHeadView&) override { events.push_back("login"); }
        std::vector<std::string> events;
    };
    // The frame height comes from the same function a list would use, so taps land on controls
    // laid out at their real size. The delegate is passed weakly, so the fixture has to keep the
    // owner alive. Both the window and the cells list hold the cell. At a width of 320 a bare row
    // is 557 high, so a second one at y = 600 does not overlap the first.
    std::shared_ptr<VideoCell> addCell(const std::shared_ptr<ProjectListModel>& m, double y = 0) {
        auto cell = VideoCell::create();
        cell->setFrame(Rect(0, y, Screen::mainScreen().bounds().width(), VideoCell::GetCellHeight(*m)));
        cell->setDelegate(std::weak_ptr<VideoCellDelegate>(owner));
        cell->setVideoCell(m);
        window->addSubview(cell);
        cells.push_back(cell);
        return cell;
    }
    // A failed assertion in here ends just this helper: the failure is recorded, but the calling
    // test goes on.
    void tapPraise(VideoCell& cell) { ASSERT_TRUE(host->tap(*cell.controlView()->buttonPraiseArea())); }
    // Counts by class name among the window's direct subviews, so it tells one toast from several,
    // which reading the toast's text cannot do.
    int toasts() const {
        int n = 0;
        for (const auto& v : window->subviews()) n += v->className() == "ProgressHUD" ? 1 : 0;
        return n;
    }

    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<Owner> owner;
    std::vector<std::shared_ptr<VideoCell>> cells;
};

TEST_F(VideoCellTest, PraiseShowsAtOnceIgnoresASecondTapDuringThePulseAndSettlesOnTheReply) {
    logIn();
    // The reply is held until the count shown at once has been looked at.
    service.script({{"path", "api/video/praise"}, {"resultcode", 200}, {"hold", true}});
    auto v = clip(480, 480);
    auto cell = addCell(row(v));
    auto bar = cell->controlView();
    // A count of 0 is shown as the word for praise, not as a digit; the first praise replaces it
    // with "1".
    EXPECT_EQ(bar->labelPraise()->text(), "赞");
    tapPraise(*cell);
    EXPECT_EQ(bar->labelPraise()->text(), "1") << "shown at once";
    EXPECT_TRUE(bar->buttonPraise()->isSelected());
    clock->advance(0.2);
    tapPraise(*cell);  // within the pulse
    EXPECT_EQ(bar->labelPraise()->text(), "1");
    ASSERT_TRUE(service.waitForRequests("api/video/praise", 1));
    service.release("api/video/praise");
    // The flag on the clip stays up while the request is under way, so its fall marks the handled
    // reply. The drain after it runs whatever that reply queued for the bar.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !v->isPraisedLoading; }, 20));
    RunLoop::main().drain();
    // One request in the log shows that the second tap was dropped, not sent and then cancelled
    // out by a reply.
    EXPECT_EQ(service.requests("api/video/praise").size(), 1u);
    EXPECT_EQ(v->praiseCount, 1);
    EXPECT_EQ(bar->labelPraise()->text(), "1");
    EXPECT_TRUE(bar->buttonPraise()->isSelected());
}

TEST_F(VideoCellTest, RefusedPraiseShowsOneToastForAllCellsAndTheBarReturns) {
    logIn();
    service.script({{"path", "api/video/praise"}, {"resultcode", 215}, {"hold", true}});
    auto v = clip(480, 480);
    auto first = addCell(row(v));
    // A second live row is here to hear the same result. If each cell raised its own toast, the
    // count at the end would be 2.
    auto other = addCell(row(clip(480, 480)), 600);
    tapPraise(*first);
    // The bar runs ahead of the service here: it shows the praise before the reply. The refusal
    // therefore has to undo both the number and the selected state.
    EXPECT_EQ(first->controlView()->labelPraise()->text(), "1");
    service.release("api/video/praise");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !v->isPraisedLoading; }, 20));
    RunLoop::main().drain();
    EXPECT_EQ(first->controlView()->labelPraise()->text(), "赞") << "back to the clip's state";
    EXPECT_FALSE(first->controlView()->buttonPraise()->isSelected());
    EXPECT_EQ(toast(), Bundle::main().localizedString("ActionFailed"));
    EXPECT_EQ(toasts(), 1);
}

TEST_F(VideoCellTest, SignedOutPraiseAsksForTheLoginAndChangesNothing) {
    auto cell = addCell(row(clip(480, 480)));
    tapPraise(*cell);
    EXPECT_EQ(owner->events, std::vector<std::string>{"login"});
    EXPECT_EQ(cell->controlView()->labelPraise()->text(), "赞");
    // The pulse starts even when the tap leads to the login, and taps are ignored while it runs,
    // so it must also end without any reply. The clock is moved by exactly its length, and the
    // drain lets its completion run.
    EXPECT_TRUE(cell->controlView()->isPraiseAnimation());
    clock->advance(VideoCellControlView::kPulseDuration);
    RunLoop::main().drain();
    EXPECT_FALSE(cell->controlView()->isPraiseAnimation());
}

TEST_F(VideoCellTest, FollowFromTheHeaderSpinsSendsAndHidesTheButton) {
    logIn();
    auto target = service.login("13900000002");
    auto m = row(clip(480, 480));
    m->userID = target.uid;
    auto sameAuthorOther = row(clip(480, 480));
    sameAuthorOther->userID = target.uid;
    // Same author but another project. The follow result is matched on more than the author, so
    // this row must stay as it was.
    sameAuthorOther->projectID = "78";
    auto cell = addCell(m);
    auto other = addCell(sameAuthorOther, 600);
    auto button = cell->headView()->buttonFollow();
    ASSERT_FALSE(button->isHidden());
    service.script({{"path", "api/v2/user/concern"}, {"hold", true}});
    ASSERT_TRUE(host->tap(*button));
    EXPECT_TRUE(m->isConcernedLoading);
    // The button is disabled for as long as the request runs, which keeps a second tap from
    // sending another follow.
    EXPECT_FALSE(button->isEnabled()) << "the spinner is on";
    ASSERT_TRUE(service.waitForRequests("api/v2/user/concern", 1));
    service.release("api/v2/user/concern");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m->isConcernedLoading; }, 20));
    RunLoop::main().drain();
    EXPECT_EQ(m->isConcerned, 1);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(owner->events, std::vector<std::string>{"follow " + target.uid});
    EXPECT_EQ(sameAuthorOther->isConcerned, 0) << "another project of the author is not this row";
    EXPECT_FALSE(other->headView()->buttonFollow()->isHidden());

    // A user page's unfollow reaches every row of that author.
    NotificationCenter::defaultCenter().post(NotificationHomePageCancelAttentionSucess, target.uid);
    EXPECT_EQ(m->isConcerned, 0);
    EXPECT_FALSE(button->isHidden());
}

TEST_F(VideoCellTest, MoreOffersDeleteForOwnClipsReportForOthersAndTheLoginWhenSignedOut) {
    auto v = clip(480, 480);
    auto cell = addCell(row(v));
    ASSERT_TRUE(host->tap(*cell->controlView()->buttonMore()));
    EXPECT_EQ(owner->events, std::vector<std::string>{"login"});
    // Signed out, the tap ends at the login request, and no menu is left behind for later.
    EXPECT_FALSE(cell->actionSheet());

    auto me = logIn();
    ASSERT_TRUE(host->tap(*cell->controlView()->buttonMore()));
    ASSERT_TRUE(cell->actionSheet());
    EXPECT_EQ(cell->actionSheet()->buttonTitleAtIndex(0), VideoCell::kReportTitle);
    // The choice is handed straight to the cell's handler, which does not close the sheet the way
    // a real tap would. It is removed by hand on the next line, or it would lie over the more
    // button when that is tapped again.
    cell->clickedButtonAtIndex(*cell->actionSheet(), 0);
    cell->actionSheet()->removeFromSuperview();
    EXPECT_EQ(owner->events.back(), "report 701 77");

    // Makes the clip the user's own without binding the cell again. The menu is put together at
    // the tap and compares the author with the signed-in user then, so it changes from report to
    // delete.
    v->userID = me.uid;
    ASSERT_TRUE(host->tap(*cell->controlView()->buttonMore()));
    EXPECT_EQ(cell->actionSheet()->buttonTitleAtIndex(0), VideoCell::kDeleteTitle);
    EXPECT_EQ(cell->actionSheet()->destructiveButtonIndex(), 0);
    cell->clickedButtonAtIndex(*cell->actionSheet(), 0);
    ASSERT_TRUE(cell->alertView());
    EXPECT_EQ(cell->alertView()->title(), VideoCell::kDeleteAlertTitle);
    const size_t before = owner->events.size();
    // Index 0 of the alert cancels and index 1 confirms. In the sheet before it, index 0 was
    // already the delete entry, so the same number means opposite things in the two handlers.
    cell->clickedButtonAtIndex(*cell->alertView(), 0);
    EXPECT_EQ(owner->events.size(), before) << "cancelling tells nobody";
    cell->clickedButtonAtIndex(*cell->alertView(), 1);
    EXPECT_EQ(owner->events.back(), "delete");

    // While the clip is being deleted the more button is refused.
    v->isDeleteLoading = true;
    // Setting the flag on the clip does not reach the button by itself; the cell reads it when a
    // model is bound.
    cell->setVideoCell(cell->model());
    EXPECT_FALSE(cell->controlView()->buttonMore()->isEnabled());
}

TEST_F(VideoCellTest, DetailHeaderMoreMenuAndSignedOutGate) {
    // Created with no height, because the height depends on the model. The real frame follows once
    // the model is set.
    auto header = VideoDetailHeadView::create(Rect(0, 0, 320, 0));
    header->setDelegate(std::weak_ptr<VideoDetailHeadViewDelegate>(owner));
    header->setModelToView(row(clip(640, 480)));
    header->setFrame(Rect(0, 0, 320, VideoDetailHeadView::GetCellHeight(*row(clip(640, 480)))));
    window->addSubview(header);
    header->layoutIfNeeded();
    // 640x480 at a width of 320 gives 320 x 0.75 = 240.
    EXPECT_NEAR(header->movieView()->frame().height(), 240, 1e-6);
    ASSERT_TRUE(host->tap(*header->controlView()->buttonMore()));
    EXPECT_EQ(owner->events, std::vector<std::string>{"login"});
    logIn();
    ASSERT_TRUE(host->tap(*header->controlView()->buttonMore()));
    ASSERT_TRUE(header->actionSheet());
    EXPECT_EQ(header->actionSheet()->buttonTitleAtIndex(0), VideoCell::kReportTitle);
    EXPECT_FALSE(header->controlView()->imageViewBG()) << "no pointer under the detail bar";
}

TEST_F(VideoCellTest, GoneCellIsNeverCalledByAnActionResult) {
    auto v = clip(480, 480);
    auto m = row(v);
    addCell(m);
    // The cell has two holders, this list and the window. Both have to let go before the
    // notification is posted, or the cell would still be alive to receive it.
    cells.clear();
    window->subviews().back()->removeFromSuperview();
    auto result = std::make_shared<APIResultNotiModel>();
    result->type = APIResultType_Praise;
    result->videoModel = v;
    // The result names the very clip the cell was showing, so a registration that outlived the
    // cell would be called for it.
    NotificationCenter::defaultCenter().post(NOTIFICATIONVIDEOCELLAPIRESULT, result);
    EXPECT_EQ(toasts(), 0);
}

// Guards against a placeholder drawn again for every row a list shows: each
// row that scrolled into view made a screen-wide grey picture of its own
// while its cover loaded.
TEST_F(VideoCellTest, RowsShareOneCoverPlaceholderWhileTheirCoversLoad) {
    // Looked at before the loop runs: no cover has come yet.
    auto v = clip(480, 480);
    // Just the first row has a cover to load. The second has no address at all, and still has to
    // show the same placeholder.
    v->thumbUrl = service.baseUrl() + "files/cover.jpg";
    auto first = addCell(row(v), 0);
    auto second = addCell(row(clip(480, 480)), 600);
    auto shown = first->qvMovieView()->imageView()->image();
    ASSERT_TRUE(shown);
    // Compares the image objects, not their pixels: two equal pictures drawn separately would
    // fail.
    EXPECT_EQ(second->qvMovieView()->imageView()->image(), shown);
    first->setVideoCell(row(clip(480, 480)));
    EXPECT_EQ(first->qvMovieView()->imageView()->image(), shown) << "a reused row takes the same placeholder";
    // The middle pixel stands for the whole picture. The tolerance of 0.01 allows about two and a
    // half steps of 255 for rounding.
    const Color grey = shown->pixelAt(shown->pixelWidth() / 2, shown->pixelHeight() / 2);
    EXPECT_NEAR(grey.red, 233 / 255.0, 0.01);
    EXPECT_NEAR(grey.blue, 233 / 255.0, 0.01);
    const double W = Screen::mainScreen().bounds().width();
    EXPECT_EQ(shown->size(), (Size{W, W}));
}

TEST_F(VideoCellTest, RowInAHeadlessWindowShowsTheClipTheDaysAndThePlays) {
    test::ScratchDir dir;
    const std::string source = test::makeColourClip(dir.path(), "row.mp4", 2);
    ASSERT_FALSE(source.empty());
    // The name matches the last part of videoUrl below. With the file already in the movie folder,
    // the row can play it from there, so one drain of the loop is enough to start.
    fs::copy_file(source, FileUtil::getMoviePath() + "/row-clip.mp4");
    auto v = clip(480, 480, kShortText);
    v->videoUrl = service.baseUrl() + "files/row-clip.mp4";
    v->playCount = 30;
    // The number shown adds the service's count and the plays kept in the local database: 30 + 12
    // = 42.
    for (int i = 0; i < 12; ++i) DBManager::saveVideoPlayCountWithVideoID(v->videoID);
    auto m = row(v);
    auto cell = addCell(m, 0);
    EXPECT_EQ(cell->controlView()->labelPlayCount()->text(), "42");
    EXPECT_EQ(cell->labelDayOnMovie()->text(), "第 5 天");
    EXPECT_EQ(cell->outHeadView()->labelProgress()->text(), "5 /21天");
    cell->playVideo(true);
    RunLoop::main().drain();
    ASSERT_TRUE(cell->qvMovieView()->isPlaying());
    EXPECT_EQ(cell->controlView()->labelPlayCount()->text(), "43") << "the start counts one play here";
    // The start is written as well as shown: 12 + 1 = 13 in the database, while the clip's own
    // playCount plays no part in this figure.
    EXPECT_EQ(DBManager::readVideoCountWithVideoID(v->videoID), 13);
    // Half a second in, the clip is still in its red first second. The later step of 1.0 takes it
    // to 1.5, inside the second one.
    clock->advance(0.5);

    auto image = Renderer::render(*window);
    ASSERT_TRUE(image);
    const auto png = image->pngData();
    const char* out = std::getenv("QV_SNAPSHOT_DIR");
    // The picture is written out just when the variable is set, so an ordinary run leaves no file
    // behind.
    if (out)
        std::ofstream(std::string(out) + "/VideoCell.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Frames are in points and the rendered image is in pixels, hence the scale. The movie's frame
    // can be used as a place in the window because the row sits at its top left corner.
    const double scale = Screen::mainScreen().scale();
    const Rect movie = cell->qvMovieView()->frame();
    const Color c =
        image->pixelAt(static_cast<int>(movie.midX() * scale), static_cast<int>((movie.minY() + 30) * scale));
    // The wide tolerance is for video coding, which does not return pure colours exactly.
    EXPECT_NEAR(c.red, 1.0, 0.15);
    EXPECT_NEAR(c.green, 0.0, 0.15);
    EXPECT_NEAR(c.blue, 0.0, 0.15);
    clock->advance(1.0);
    const Color later = Renderer::render(*window)->pixelAt(static_cast<int>(movie.midX() * scale),
                                                           static_cast<int>((movie.minY() + 30) * scale));
    EXPECT_NEAR(later.green, 1.0, 0.15) << "the second second is lime";
    EXPECT_NEAR(later.red, 0.0, 0.15);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Guards against a share that fills no payload, a successful share that is
// not counted or not recorded at the service, and a row or header that
// counts differently from the other: both go through one share hook.
TEST_F(VideoCellTest, ShareFillsThePayloadAndASuccessfulShareCountsAndIsRecorded) {
    logIn();
    // Takes the place of the share screen's answer: the presenter below keeps the success
    // callback, and the test calls it when it wants the share to succeed.
    std::function<void()> pending;
    int shown = 0;
    test::ScopedScreenOpeners keep;
    ScreenOpeners::shared().sharePresenter = [&](std::function<void()> succeeded) {
        ++shown;
        pending = std::move(succeeded);
    };
    auto v = clip(480, 480);
    auto cell = addCell(row(v));
    auto header = VideoDetailHeadView::create(Rect(0, 0, 320, 0));
    auto w = clip(480, 480);
    // A second ID and a second model, so that the share counted for the row cannot show up as the
    // header's.
    w->videoID = "702";
    header->setModelToView(row(w));
    struct Case {
        const char* what;
        std::shared_ptr<VideoCellControlView> bar;
        std::shared_ptr<VideoModel> video;
    };
    for (const Case& c : {Case{"row", cell->controlView(), v}, Case{"header", header->controlView(), w}}) {
        SCOPED_TRACE(c.what);
        // The log and the share payload are emptied in each round. Otherwise the header's checks
        // could pass on what the row's round left behind.
        service.clearLog();
        GlobalData::sharedInstance().setShareModel(nullptr);
        // The action is sent to the button directly, since the header is not in the window and
        // could not be tapped.
        c.bar->buttonShare()->sendActionsForControlEvents(ControlEventTouchUpInside);
        // The counter runs on across both rounds, so it reads 1 after the row and 2 after the
        // header.
        ASSERT_EQ(shown, c.what == std::string("row") ? 1 : 2);
        ASSERT_TRUE(GlobalData::sharedInstance().shareModel());
        EXPECT_EQ(GlobalData::sharedInstance().shareModel()->projectID, "77");
        // Opening the share screen counts nothing; the count moves when the success callback runs.
        EXPECT_EQ(c.video->shareCount, 0);
        ASSERT_TRUE(pending);
        pending();
        EXPECT_EQ(c.video->shareCount, 1);
        EXPECT_EQ(c.bar->buttonShare()->titleForState(ControlStateNormal), "1");
        ASSERT_TRUE(service.waitForRequests("api/share/create", 1, 20));
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Guards against the follow title and the day captions drawn in one plain
// style: "+" pink and the word grey in 14; the day number in 20, the rest
// in 11; no title beside the spinner of a running follow.
TEST_F(VideoCellTest, FollowTitleAndDayCaptionsAreStyled) {
    auto v = clip(480, 480);
    v->currentDay = 5;
    auto m = row(v);
    auto cell = addCell(m);
    auto follow = cell->headView()->buttonFollow();
    auto title = follow->attributedTitleForState(ControlStateNormal);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->string(), "+ 关注");
    struct Probe {
        size_t index;
        Color colour;
    };
    // Indices count characters, not bytes: 0 is the plus sign, 1 the space, 2 and 3 the two
    // characters of the word. The space is left out, as its colour cannot be seen.
    for (const Probe& p : {Probe{0, Color::rgb255(222, 52, 135)}, Probe{2, Color::rgb255(76, 76, 76)},
                           Probe{3, Color::rgb255(76, 76, 76)}}) {
        const Color c = title->colorAt(p.index);
        EXPECT_NEAR(c.red, p.colour.red, 1e-6) << p.index;
        EXPECT_NEAR(c.green, p.colour.green, 1e-6) << p.index;
        EXPECT_NEAR(c.blue, p.colour.blue, 1e-6) << p.index;
        EXPECT_EQ(title->fontAt(p.index).pointSize(), 14) << p.index;
    }

    auto day = cell->imageViewVideos()->buttons()[0]->attributedTitleForState(ControlStateNormal);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->string(), "第 5 天");
    EXPECT_EQ(day->fontAt(0).pointSize(), 11);
    // In "第 5 天" the characters at 0 and 4 are the words, 1 and 3 are spaces, and the digit stands
    // at 2.
    EXPECT_EQ(day->fontAt(2).pointSize(), 20);
    EXPECT_EQ(day->fontAt(4).pointSize(), 11);
    EXPECT_EQ(day->colorAt(2).red, 1);

    m->isConcernedLoading = true;
    // Binding the same model again makes the button read the loading flag. The title must go while
    // the spinner shows and come back when the flag falls.
    cell->setVideoCell(m);
    EXPECT_FALSE(follow->attributedTitleForState(ControlStateNormal));
    // The plain title is checked too: removing just the styled one could let a plain title show in
    // its place.
    EXPECT_EQ(follow->displayedText().value_or(""), "");
    m->isConcernedLoading = false;
    cell->setVideoCell(m);
    EXPECT_EQ(follow->displayedText(), "+ 关注");
}

// Guards against a play shown as counted that the database refused: the row
// that counted it and every other row showing the clip (here the detail
// header) take it back once the write fails; a row of another clip is left.
TEST_F(VideoCellTest, APlayTheDatabaseRefusesIsTakenBackOnEveryRowShowingTheClip) {
    auto v = clip(480, 480);
    v->playCount = 30;
    auto cell = addCell(row(v));
    auto header = VideoDetailHeadView::create(Rect(0, 0, 320, 0));
    header->setDelegate(std::weak_ptr<VideoDetailHeadViewDelegate>(owner));
    // A new row model around the same clip. The header has to recognise the clip itself, as it
    // shares no row object with the cell.
    header->setModelToView(row(v));
    header->setFrame(Rect(0, 600, 320, VideoDetailHeadView::GetCellHeight(*row(v))));
    window->addSubview(header);
    auto other = clip(480, 480);
    other->videoID = "702";
    other->playCount = 5;
    auto otherCell = addCell(row(other), 1200);
    ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("702"));
    // Play counts are written in the background. Waiting here puts the first play into the
    // database before the next one is counted.
    DBManager::finishPlayCountWrites();
    otherCell->qvMovieViewPlayAgainAddCount(*otherCell->qvMovieView());
    DBManager::finishPlayCountWrites();
    RunLoop::main().drain();
    // 5 from the service, 1 saved directly and 1 counted by the row make 7.
    EXPECT_EQ(otherCell->controlView()->labelPlayCount()->text(), "7");

    // Another process holds the database past the time a write waits for it.
    dbmanager_test::RawDatabase holder(Sandbox::documentsPath() + "/" + DBManager::kDatabaseFileName);
    holder.exec("BEGIN EXCLUSIVE");
    cell->qvMovieViewPlayAgainAddCount(*cell->qvMovieView());
    EXPECT_EQ(cell->controlView()->labelPlayCount()->text(), "31") << "shown at once";
    // The write fails after its wait for the lock has run out, and the correction arrives through
    // the main loop. The limit of 30 has to stay above that wait.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cell->controlView()->labelPlayCount()->text() == "30"; }, 30));
    EXPECT_EQ(header->controlView()->labelPlayCount()->text(), "30");
    EXPECT_EQ(otherCell->controlView()->labelPlayCount()->text(), "7");
    // Nothing was stored for this clip, so the 30 on both bars is the service's count plus 0 local
    // plays.
    EXPECT_EQ(DBManager::readVideoCountWithVideoID(v->videoID), 0);
    // Lets go of the database before the fixture is taken down; the transaction itself changed
    // nothing.
    holder.exec("COMMIT");
}

// Guards against a description from the service of any length holding the
// main thread while it is measured whole on unfolding (30,000 characters
// took over a tenth of a second): the header unfolds at once at the height
// of its first lines, and takes the whole text's height, told to its owner,
// once the text is measured off the main thread; unfolded again later, the
// height is known at once.
TEST_F(VideoCellTest, AVeryLongDescriptionUnfoldsAtOnceAndGrowsWhenMeasured) {
    // The size is in bytes. The Chinese characters take three each, so 90,000 bytes come to about
    // 30,000 characters.
    std::string text;
    while (text.size() < 90000) text += kLongText + "\n1234567890";
    struct HeadOwner : VideoDetailHeadViewDelegate {
        int changes = 0;
        void videoDetailHeadViewFrameChange(VideoDetailHeadView&) override { ++changes; }
    };
    // Held here for the whole test, because the header keeps its delegate weakly.
    auto headOwner = std::make_shared<HeadOwner>();
    auto header = VideoDetailHeadView::create(Rect(0, 0, 320, 0));
    header->setDelegate(headOwner);
    auto v = clip(480, 480, text);
    header->setModelToView(row(v));
    const double folded = header->descriptionView()->frame().height();
    EXPECT_EQ(folded, VideoCellDescriptionView::kFoldedHeight);

    header->descriptionView()->buttonClick();
    ASSERT_EQ(v->typeFold, DescriptionFoldTypeUnfolded);
    EXPECT_EQ(headOwner->changes, 1) << "unfolded at once";
    const double firstLines = header->descriptionView()->frame().height();
    // With a folded height of 62 the lower bound is 32, and the upper bound of 200 is far below
    // the height of the whole text. The range leaves the exact number of first lines open.
    EXPECT_GT(firstLines, folded - 30);
    EXPECT_LT(firstLines, 200) << "the whole text is not measured on the main thread";

    const double whole = textHeight(text) + 22;
    // The main loop has not run since the click, so the second change can arrive no earlier than
    // here.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return headOwner->changes == 2; }, 60));
    EXPECT_NEAR(header->descriptionView()->frame().height(), whole, 1e-6);
    // The static function is asked through a new row around the same clip and must agree with the
    // view; otherwise a list would give the header the wrong height.
    EXPECT_NEAR(VideoDetailHeadView::GetCellHeight(*row(v)), movieHeightForClip(v.get()) + 103 + whole, 1e-6);

    header->descriptionView()->buttonClick();
    EXPECT_EQ(header->descriptionView()->frame().height(), folded);
    header->descriptionView()->buttonClick();
    EXPECT_NEAR(header->descriptionView()->frame().height(), whole, 1e-6) << "known at once";
    RunLoop::main().drain();
    // Two changes so far, one for folding and one for unfolding make 4. A second background
    // measurement would have added a fifth during the drain.
    EXPECT_EQ(headOwner->changes, 4) << "no measure again";
}

}  // namespace
}  // namespace qv
