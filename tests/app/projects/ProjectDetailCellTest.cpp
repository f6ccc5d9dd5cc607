// The rows of the project pages: what the button bar offers for private and
// public projects, the folding of long descriptions, the count texts, the
// deletion result reaching the page from any row, and the placeholder row of
// a project without clips.
#include <gtest/gtest.h>

#include <any>
#include <string>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/projects/ProjectDetailCell.h"
#include "app/toolkit/QWLabel.h"
#include "platform/base/Json.h"
#include "platform/base/ManualClock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {

// Expected sizes are worked out from the real screen width, not a fixed one: descriptions wrap at
// W() - 35, and a row without one has its button bar at 45 + W().
double W() { return Screen::mainScreen().bounds().width(); }

// The ids are fixed because later checks name them: "report 701 77" is this clip and its project,
// and user 9 is the uploader. No publish time is set, which the date band test relies on.
std::shared_ptr<VideoModel> clip(const std::string& text = "") {
    auto v = VideoModel::initDataWithJsonDict(Json::object());
    v->videoID = "701";
    v->userID = "9";
    v->projectID = "77";
    v->videoDes = text;
    v->currentDay = 5;
    return v;
}

// Passing the clip puts the same object in the project's list that the cell receives. Without one
// the list stays empty, which is what the placeholder row needs.
std::shared_ptr<ProjectListModel> project(int isPublic, std::shared_ptr<VideoModel> v = nullptr) {
    auto m = ProjectListModel::initDataWithJsonDict(Json{{"videos", Json::array()}});
    m->projectID = "77";
    m->userID = "9";
    m->projectName = "早餐21天";
    m->isPublic = isPublic;
    if (v) m->videosArr = {std::move(v)};
    return m;
}

// A text of `lines` full lines of the description's font at its width.
std::string textOfLines(int lines) {
    std::string text;
    const Font font = Font::systemFont(15);
    auto height = [&](const std::string& t) {
        return CommonToolsMethods::sizeOfLabelWithString(t, font, W() - 35).height;
    };
    // One character gives the height of a line, and characters are added only while one more still
    // fits in `lines` of them. For 2 lines the loop ends just before the character that would
    // start a third, so the result sits exactly on the fold limit. The extra 0.5 tolerates small
    // differences in measured height.
    const double one = height("早");
    while (height(text + "早") <= one * lines + 0.5) text += "早";
    return text;
}

class ProjectRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The run loop is shared by all tests of the process, so work left over from an earlier
        // one is dropped before the manual clock takes over.
        RunLoop::main().cancelAll();
        clock = std::make_shared<ManualClock>(1000.0);
        RunLoop::main().setClock(clock);
        // The temporary root has to be in place before anything is stored, so that the tests work
        // on their own files.
        Sandbox::useTemporaryRoot();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::createDefaultTableList_2_2_0();
        // Every test starts signed out; a test that needs a user saves an id itself.
        AppSetting::removeUserID();
        owner = std::make_shared<Owner>();
    }
    void TearDown() override { RunLoop::main().cancelAll(); }

    // Writes each delegate call as a line of text, so a test can compare what was called, how
    // often and in which order. The praise and the more button both record "login", so the text
    // alone does not tell them apart.
    struct Owner : ProjectDetailCellDelegate {
        void deleteVideoWithModel(const std::shared_ptr<VideoModel>& v) override {
            events.push_back("delete " + v->videoID);
        }
        void changeProjectDetailCellHeight() override { events.push_back("height"); }
        void pjDetailCellButtonPraiseClick(ProjectDetailCell&) override { events.push_back("login"); }
        void pjDetailCellButtonMoreClick(ProjectDetailCell&) override { events.push_back("login"); }
        void reportVideo(const std::string& v, const std::string& p) override {
            events.push_back("report " + v + " " + p);
        }
        std::vector<std::string> events;
    };

    std::shared_ptr<ProjectDetailCell> cellFor(const std::shared_ptr<VideoModel>& v,
                                               const std::shared_ptr<ProjectListModel>& p) {
        auto cell = ProjectDetailCell::create();
        // The cell is given only a weak pointer. The fixture's `owner` keeps the recorder alive; a
        // temporary passed here would be gone before the first event.
        cell->setDelegate(std::weak_ptr<ProjectDetailCellDelegate>(owner));
        cell->customDataToCell(v, p);
        return cell;
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Owner> owner;
};

TEST_F(ProjectRowsTest, APrivateProjectOffersOnlyThePlayCountAndMore) {
    struct Case {
        int isPublic;
        bool barShown;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        auto v = clip();
        auto cell = cellFor(v, project(c.isPublic, v));
        // The views have different types, so those that are not plain views are cast to View to
        // share one list. All seven must follow the project's public flag together.
        for (const std::shared_ptr<View>& view :
             {std::static_pointer_cast<View>(cell->praiseButton()), std::static_pointer_cast<View>(cell->praiseLabel()),
              std::static_pointer_cast<View>(cell->commentButton()),
              std::static_pointer_cast<View>(cell->shareButton()), cell->separatorLine(), cell->separatorLineSecond(),
              cell->separatorLineThird()}) {
            EXPECT_EQ(view->isHidden(), !c.barShown) << "public " << c.isPublic;
        }
        EXPECT_FALSE(cell->moreButton()->isHidden());
        EXPECT_FALSE(cell->playCountLabel()->isHidden());
        EXPECT_EQ(cell->playCountTextLabel()->text(), "播放");
    }
}

TEST_F(ProjectRowsTest, CountsPraiseWithEveryDigitAndCommentsShortened) {
    struct Case {
        int praise, comments, shares;
        const char* praiseText;
        const char* commentText;
        const char* shareText;
    };
    // At zero each count gives way to its word. 123456 stays whole as praise, while as comments it
    // is 12.3456 times ten thousand and shows as 12.3万.
    const Case cases[] = {
        {0, 0, 0, "赞", "评论", "分享"},
        {1, 5, 3, "1", "5", "3"},
        {123456, 123456, 42, "123456", "12.3万", "42"},
    };
    for (const auto& c : cases) {
        auto v = clip();
        v->praiseCount = c.praise;
        v->commentCounter = c.comments;
        v->shareCount = c.shares;
        auto cell = cellFor(v, project(1, v));
        EXPECT_EQ(cell->praiseLabel()->text(), c.praiseText);
        EXPECT_EQ(cell->commentButton()->titleForState(ControlStateNormal), c.commentText);
        EXPECT_EQ(cell->shareButton()->titleForState(ControlStateNormal), c.shareText);
        const Color blue = Color::rgba(120 / 255.0, 135 / 255.0, 243 / 255.0);
        // The blue is required only once there is praise; the colour at zero is left open.
        if (c.praise) {
            EXPECT_EQ(cell->praiseLabel()->textColor(), blue);
        }
    }
}

TEST_F(ProjectRowsTest, ALongDescriptionFoldsToTwoLinesAndUnfoldsOnTap) {
    // The width of 1000 leaves ample room for one character, so this is the height of a single
    // line.
    const double oneLine = CommonToolsMethods::sizeOfLabelWithString("早", Font::systemFont(15), 1000).height;
    // Two lines: no fold button, full height.
    auto two = clip(textOfLines(2));
    auto cellTwo = cellFor(two, project(1, two));
    EXPECT_TRUE(cellTwo->foldButton()->isHidden());
    EXPECT_NEAR(cellTwo->descriptionLabel()->frame().height(), 2 * oneLine, 0.5);

    // Three lines: two shown with the unfold icon; a tap shows all three.
    auto three = clip(textOfLines(3));
    auto p = project(1, three);
    auto cell = cellFor(three, p);
    EXPECT_FALSE(cell->foldButton()->isHidden());
    EXPECT_NEAR(cell->descriptionLabel()->frame().height(), 2 * oneLine, 0.5);
    EXPECT_EQ(cell->foldButton()->imageForState(ControlStateNormal), Image::named("videoCell_unfold_icon.png"));
    // The band is 26 points taller than its label, folded or not, and the bar starts where the
    // band ends. A change of fold therefore moves the bar, which is why the page must hear of the
    // new height.
    EXPECT_NEAR(cell->descriptionBgView()->frame().height(), 2 * oneLine + 26, 0.5);
    EXPECT_NEAR(cell->functionBar()->frame().minY(), cell->descriptionBgView()->frame().maxY(), 1e-9);

    cell->foldBtnPress(*cell->foldButton());
    // The fold state lives in the clip's model, not in the cell, so it survives when the row is
    // filled again below.
    EXPECT_TRUE(three->isOpenDesc);
    EXPECT_EQ(owner->events, std::vector<std::string>{"height"});
    EXPECT_NEAR(cell->descriptionLabel()->frame().height(), 3 * oneLine, 0.5);
    cell->customDataToCell(three, p);  // the page reloads the row
    EXPECT_EQ(cell->foldButton()->imageForState(ControlStateNormal), Image::named("videoCell_fold_icon.png"));

    // No description: no band, the bar right below the movie.
    auto none = clip("null");
    // The text "null" counts as no description. The band then has no height and adds nothing above
    // the bar.
    auto bare = cellFor(none, project(1, none));
    EXPECT_EQ(bare->descriptionBgView()->frame().height(), 0);
    EXPECT_TRUE(bare->foldButton()->isHidden());
    EXPECT_NEAR(bare->functionBar()->frame().minY(), 45 + W(), 1e-9);
}

// A description of tens of thousands of characters (the service takes any
// length) folds to its first two lines and unfolds to all of them, whatever
// its make: measured by its first lines while folded.
TEST_F(ProjectRowsTest, AVeryLongDescriptionFoldsAndUnfoldsLikeAShortOne) {
    const Font font = Font::systemFont(15);
    const double oneLine = CommonToolsMethods::sizeOfLabelWithString("早", font, 1000).height;
    // The three makes break lines differently: a sentence with punctuation, digits without a
    // space, and a line break after every three characters.
    for (const char* unit : {"我们喜欢跑步，今天天气很好，和朋友一起去公园拍了这段视频。", "0123456789", "第一行\n"}) {
        SCOPED_TRACE(unit);
        // The limit counts bytes, not characters. "第一行\n" is 10 bytes in UTF-8, so it is repeated
        // 3000 times.
        std::string text;
        while (text.size() < 30000) text += unit;
        auto v = clip(text);
        auto p = project(1, v);
        auto cell = cellFor(v, p);
        // Folding shortens only the label's frame; the label holds the whole text all along.
        EXPECT_EQ(cell->descriptionLabel()->text(), text);
        EXPECT_FALSE(cell->foldButton()->isHidden());
        EXPECT_NEAR(cell->descriptionLabel()->frame().height(), 2 * oneLine, 0.5);
        cell->foldBtnPress(*cell->foldButton());
        const double whole = CommonToolsMethods::sizeOfLabelWithString(text, font, W() - 35).height;
        // Makes sure the text really is long, so that the height check below cannot pass on a text
        // of a few lines.
        EXPECT_GT(whole, 100 * oneLine);
        EXPECT_NEAR(cell->descriptionLabel()->frame().height(), whole, 0.5);
        EXPECT_NEAR(cell->descriptionBgView()->frame().height(), whole + 26, 0.5);
    }
}

TEST_F(ProjectRowsTest, TheDateBandShowsTheDayAndPublishTime) {
    auto v = clip();
    v->currentDay = 12;
    auto cell = cellFor(v, project(1, v));
    EXPECT_EQ(cell->pjDateView()->dayLabel()->text(), "第 12 天");
    EXPECT_EQ(cell->pjDateView()->timeLabel()->text(), "") << "a missing publish time leaves the label as it was";
    EXPECT_EQ(cell->pjDateView()->dayLabel()->frame().minX(), 50);
}

TEST_F(ProjectRowsTest, EveryRowForwardsADeletionOnceAndIgnoresFailuresAndEmptyResults) {
    auto shown = clip();
    auto p = project(1, shown);
    auto cell = cellFor(shown, p);
    auto gone = clip();
    gone->videoID = "999";
    // The result travels as a shared pointer inside std::any, and a receiver must cast to exactly
    // that type. The checks follow without running the loop, so delivery has to happen within the
    // post.
    auto post = [&](bool error, std::shared_ptr<VideoModel> v) {
        auto r = std::make_shared<APIResultNotiModel>();
        r->type = APIResultType_DeleteInPjDetail;
        r->hasError = error;
        r->videoModel = v;
        NotificationCenter::defaultCenter().post(NOTIFICATIONVIDEOCELLAPIRESULT, std::any(r));
    };
    post(false, gone);  // a row showing another clip still forwards it
    post(true, gone);
    post(false, nullptr);
    EXPECT_EQ(owner->events, std::vector<std::string>{"delete 999"});
    // Filling the row again keeps one registration.
    cell->customDataToCell(shown, p);
    // Three fills in all, then one more post. The count goes from 1 to 2; if each fill added a
    // registration, it would reach 4.
    cell->customDataToCell(shown, p);
    post(false, gone);
    EXPECT_EQ(owner->events.size(), 2u);
}

TEST_F(ProjectRowsTest, SignedOutPraiseAndMoreGoToTheLoginGateAndThePulseRunsOnce) {
    auto v = clip();
    auto cell = cellFor(v, project(1, v));
    cell->praiseAction(*cell->praiseButton());
    // The second press comes while the pulse is still running and must be ignored, so only one
    // "login" is recorded.
    cell->praiseAction(*cell->praiseButton());
    EXPECT_TRUE(cell->isPraiseAnimation());
    EXPECT_EQ(owner->events, std::vector<std::string>{"login"});
    // Advancing the manual clock lets the pulse end without real waiting, and draining then runs
    // what is still queued.
    RunLoop::main().advance(0.5);
    RunLoop::main().drain();
    EXPECT_FALSE(cell->isPraiseAnimation());
    cell->moreAction(*cell->moreButton());
    EXPECT_EQ(owner->events.back(), "login");

    // User 9 uploaded the clip and gets the sheet tagged 3. User 10 did not and gets tag 2, whose
    // first button reports the clip.
    AppSetting::saveUserID("9");
    cell->moreAction(*cell->moreButton());
    ASSERT_TRUE(cell->actionSheet());
    EXPECT_EQ(cell->actionSheet()->tag(), 3) << "the uploader may delete";
    AppSetting::saveUserID("10");
    cell->moreAction(*cell->moreButton());
    EXPECT_EQ(cell->actionSheet()->tag(), 2);
    cell->clickedButtonAtIndex(*cell->actionSheet(), 0);
    EXPECT_EQ(owner->events.back(), "report 701 77");
}

TEST_F(ProjectRowsTest, NoVideoCellMeasures78AndNamesTheProjectState) {
    struct Case {
        int isPublic, status;
        std::string name;
        const char* title;
        bool privateMark;
    };
    const Case cases[] = {
        {1, 0, "早餐21天", NoVideoCell::kNoVideoTitle, false},
        {0, 0, std::string(200, 'x'), NoVideoCell::kNoVideoTitle, true},
        {1, 1, "跑步", NoVideoCell::kEndedTitle, false},
    };
    for (const auto& c : cases) {
        auto p = project(c.isPublic);
        p->projectName = c.name;
        p->status = c.status;
        // The second argument is true for a private project. The 200-letter name checks that a
        // long title does not make the row taller.
        EXPECT_EQ(NoVideoCell::GetCellHeight(c.name, c.isPublic == 0), 78);
        EXPECT_EQ(p->getModelHeightIsHomePage(false), 78) << "the data layer measures an empty project as the row";
        auto cell = NoVideoCell::create();
        cell->customDataToCell(p);
        EXPECT_EQ(cell->cameraBtn()->titleForState(ControlStateNormal), c.title);
        // The button only displays the project's state, so it is disabled in all three cases.
        EXPECT_FALSE(cell->cameraBtn()->isEnabled());
        EXPECT_EQ(cell->projectNameLab()->frame().origin, Point(11, 13));
        EXPECT_EQ(cell->projectNameLab()->superview().get(), static_cast<View*>(cell->userinfoBg().get()));
        EXPECT_EQ(cell->frame().height(), 78);
    }
}

}  // namespace
}  // namespace qv
