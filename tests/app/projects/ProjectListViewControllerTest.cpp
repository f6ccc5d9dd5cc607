// The diary chooser of the post screen against the service stand-in: which
// rows can be chosen, what a choice writes into the post, the limit of 20
// ongoing diaries, the empty and error views, and a reply nobody waits for.
#include <gtest/gtest.h>

#include "ProjectFormFixture.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/data/VideoModel.h"
#include "app/projects/CreateNewPjViewController.h"
#include "app/projects/PersonalProjectCell.h"
#include "app/projects/ProjectListView.h"
#include "app/projects/ProjectListViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {
namespace {

class PostScreen : public ViewController, public ProjectListVCDelegate {
public:
    void projectListVCBackToPostVC(ViewController& chooser) override {
        ++backs;
        auto navigation = navigationController();
        stillShownWhenCalled = navigation && navigation->viewControllers().back().get() == &chooser;
    }
    int backs = 0;
    bool stillShownWhenCalled = true;
};

class ChooserTest : public ProjectFormTest {
protected:
    std::shared_ptr<ProjectListViewController> open(const Json& reply) {
        service.script({{"path", "api/project/list/setting"}, {"resultcode", 200}, {"data", reply}});
        return openScripted();
    }
    std::shared_ptr<ProjectListViewController> openScripted() {
        postScreen = std::make_shared<PostScreen>();
        push(postScreen);
        post = std::make_shared<PostModel>();
        post->videoModel = std::make_shared<VideoModel>();
        post->isShareToWeibo = true;
        post->isShareToBesides = true;
        auto chooser = std::make_shared<ProjectListViewController>();
        chooser->setPostModel(post);
        chooser->setDelegate(std::static_pointer_cast<ProjectListVCDelegate>(postScreen));
        push(chooser);
        const size_t asked = service.requests("api/project/list/setting").size();
        EXPECT_TRUE(service.waitForRequests("api/project/list/setting", std::max<size_t>(asked, 1)));
        EXPECT_TRUE(settle([&] { return !chooser->listView()->tableView()->loadingRefresh(); }));
        window->layoutIfNeeded();
        return chooser;
    }
    static std::shared_ptr<PersonalProjectCell> row(ProjectListViewController& chooser, int index) {
        return std::dynamic_pointer_cast<PersonalProjectCell>(
            chooser.listView()->tableView()->cellForRowAtIndexPath(IndexPath::forRow(index, 0)));
    }
    static std::vector<std::string> texts(const std::shared_ptr<View>& view) {
        std::vector<std::string> found;
        if (auto label = std::dynamic_pointer_cast<Label>(view)) found.push_back(label->text());
        for (const auto& sub : view->subviews()) {
            for (auto& t : texts(sub)) found.push_back(t);
        }
        return found;
    }
    // The image views under the view that show the named image.
    static std::vector<std::shared_ptr<ImageView>> imagesNamed(const std::shared_ptr<View>& view, const char* name) {
        std::vector<std::shared_ptr<ImageView>> found;
        auto image = std::dynamic_pointer_cast<ImageView>(view);
        if (image && image->image() && image->image() == Image::named(name)) found.push_back(image);
        for (const auto& sub : view->subviews()) {
            for (auto& i : imagesNamed(sub, name)) found.push_back(i);
        }
        return found;
    }

    std::shared_ptr<PostScreen> postScreen;
    std::shared_ptr<PostModel> post;
};

// Guards against a diary that took today's clip, or has ended, being
// chosen, and a wrong day count for a cycle without end.
TEST_F(ChooserTest, DoneRowsAreGreyAndIgnoreTaps) {
    logIn();
    auto chooser = open(Json::array({project("1", "今天传过", 0, 21, 7, 1), project("2", "无尽", 0, 2147483647, 40),
                                     project("3", "结束了", 1, 21, 21)}));
    ASSERT_EQ(chooser->listView()->projectListCount(), 2);  // only ongoing diaries
    EXPECT_EQ(AppSetting::getProjectList<ProjectListModel>().size(), 2u);
    auto done = row(*chooser, 0);
    EXPECT_EQ(done->pjNameLabel()->textColor(), Color::rgb255(118, 118, 118));
    EXPECT_EQ(done->rightLabel()->text(), "7/21");
    auto endless = row(*chooser, 1);
    EXPECT_EQ(endless->pjNameLabel()->textColor(), Color::rgb255(222, 52, 135));
    EXPECT_EQ(endless->rightLabel()->text(), "40/无限");
    EXPECT_TRUE(endless->separatorLineBgView()->isHidden());
    EXPECT_FALSE(done->separatorLineBgView()->isHidden());
    const auto header = texts(chooser->listView()->viewForHeaderInSection(*chooser->listView()->tableView(), 0));
    EXPECT_EQ(header, std::vector<std::string>{ProjectListView::kHeaderText});

    ASSERT_TRUE(host->tap(*done));
    idle();
    EXPECT_EQ(top(), chooser.get());
    EXPECT_TRUE(post->videoModel->projectID.empty());
    EXPECT_EQ(postScreen->backs, 0);
}

// Guards against a private diary leaving the post's sharing on, a public
// one switching it off, and the callback before the chooser has gone.
TEST_F(ChooserTest, ChoiceWritesThePostAndGoesBack) {
    logIn();
    for (int isPublic : {0, 1}) {
        SCOPED_TRACE(isPublic);
        navigation->popToRootViewController(false);
        idle();
        auto chooser = open(Json::array({project("9", isPublic ? "公开的" : "私密的", 0, 100, 3, 0, isPublic)}));
        ASSERT_TRUE(host->tap(*row(*chooser, 0)));
        idle();
        EXPECT_EQ(postScreen->backs, 1);
        EXPECT_FALSE(postScreen->stillShownWhenCalled);
        EXPECT_EQ(top(), postScreen.get());
        EXPECT_EQ(post->videoModel->projectID, "9");
        EXPECT_EQ(post->videoModel->projectName, isPublic ? "公开的" : "私密的");
        EXPECT_EQ(post->videoModel->isPublicProject, isPublic == 1);
        EXPECT_EQ(post->isShareToWeibo, isPublic == 1);
        EXPECT_EQ(post->isShareToBesides, isPublic == 1);
    }
}

// Guards against the limit off by one and the click recorded for a refusal.
TEST_F(ChooserTest, TwentyOngoingRefuseCreationNineteenOpenIt) {
    logIn();
    const int clicksBefore =
        static_cast<int>(QVStatistics::defaultStatistics().fileController().countsByTid()["500100022"]);
    for (int count : {20, 19}) {
        SCOPED_TRACE(count);
        navigation->popToRootViewController(false);
        idle(2);
        Json projects = Json::array();
        for (int i = 0; i < count; ++i) projects.push_back(project(std::to_string(100 + i), "第" + std::to_string(i)));
        auto chooser = open(projects);
        ASSERT_EQ(chooser->listView()->projectListCount(), count);
        ASSERT_TRUE(host->tap(*rightButton(*chooser)));
        idle();
        auto form = std::dynamic_pointer_cast<CreateNewPjViewController>(navigation->viewControllers().back());
        const int clicks =
            static_cast<int>(QVStatistics::defaultStatistics().fileController().countsByTid()["500100022"]) -
            clicksBefore;
        if (count == 20) {
            EXPECT_FALSE(form);
            EXPECT_EQ(*toast(), localized("NotMoreThan20Pj"));
            EXPECT_EQ(clicks, 0);
        } else {
            ASSERT_TRUE(form);
            EXPECT_TRUE(form->isFromProjectList());
            EXPECT_EQ(clicks, 1);
        }
    }
}

// Guards against an empty or failed list left blank, the empty view kept
// over rows, and ended diaries alone showing the empty view.
TEST_F(ChooserTest, EmptyAndErrorViews) {
    logIn();
    auto chooser = open(Json::array());
    ASSERT_TRUE(chooser->listView()->viewBG());
    auto shown = texts(chooser->listView()->viewBG());
    EXPECT_NE(std::find(shown.begin(), shown.end(), ProjectListView::kEmptyTitle), shown.end());
    EXPECT_FALSE(host->findViewsOfClassName("ImageView").empty());
    // Its arrow points at the create button.
    auto arrows = imagesNamed(chooser->listView()->viewBG(), "personal_pj_arrow.png");
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0]->frame().origin, (Point{210, 30}));

    // A pull that brings rows takes the empty view away.
    service.script(
        {{"path", "api/project/list/setting"}, {"resultcode", 200}, {"data", Json::array({project("5", "有了")})}});
    chooser->listView()->loadInfo();
    ASSERT_TRUE(settle([&] { return chooser->listView()->projectListCount() == 1; }));
    EXPECT_FALSE(chooser->listView()->viewBG());

    // Only ended diaries: blank, no header text, no empty view.
    service.script(
        {{"path", "api/project/list/setting"}, {"resultcode", 200}, {"data", Json::array({project("6", "完", 1)})}});
    chooser->listView()->loadInfo();
    ASSERT_TRUE(settle([&] { return chooser->listView()->projectListCount() == 0; }));
    EXPECT_FALSE(chooser->listView()->viewBG());
    EXPECT_TRUE(texts(chooser->listView()->viewForHeaderInSection(*chooser->listView()->tableView(), 0)).empty());

    // A failed first load shows the error view.
    navigation->popToRootViewController(false);
    idle(2);
    service.script({{"path", "api/project/list/setting"}, {"status", 500}, {"body", "down"}});
    auto failed = openScripted();
    ASSERT_TRUE(failed->listView()->viewBG());
    shown = texts(failed->listView()->viewBG());
    EXPECT_NE(std::find(shown.begin(), shown.end(), ProjectListView::kErrorTitle), shown.end());
    EXPECT_TRUE(imagesNamed(failed->listView()->viewBG(), "personal_pj_arrow.png").empty()) << "no arrow on the error";
}

// A reply that arrives while no reload is flagged changes nothing.
TEST_F(ChooserTest, LateReplyIsIgnored) {
    logIn();
    auto chooser = open(Json::array({project("7", "在的")}));
    ASSERT_EQ(chooser->listView()->projectListCount(), 1);
    auto stray = API::initWithDelegate(chooser->listView(), &ProjectListView::receivedProjectList);
    service.script({{"path", "api/project/list/setting"}, {"resultcode", 200}, {"data", Json::array()}});
    const size_t before = service.requests("api/project/list/setting").size();
    stray->api_getSettingProjectList();
    ASSERT_TRUE(service.waitForRequests("api/project/list/setting", before + 1));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(chooser->listView()->projectListCount(), 1);
    EXPECT_FALSE(chooser->listView()->viewBG());
}

}  // namespace
}  // namespace qv
