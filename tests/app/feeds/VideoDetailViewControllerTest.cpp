// The video detail page against the service stand-in with its demo
// content: comments paged by the last id, optimistic sends settled by their
// own results, refused sends taken back with the text kept as a draft of
// its target, comment deletion, the gone and private alerts, and the
// keyboard's scroll position on a short list.
#include <gtest/gtest.h>

#include "ClipDownloads.h"
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/accounts/LoginAlertView.h"
#include "app/accounts/LoginEngine.h"
#include "app/accounts/LoginPhoneView.h"
#include "app/accounts/LoginPhoneViewController.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/CommentModel.h"
#include "app/data/DBManager.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ServerConnection.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/VideoCell.h"
#include "app/feeds/VideoCellControlView.h"
#include "app/feeds/VideoCommentTableViewCell.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/personal/MineViewController.h"
#include "app/projects/ActivityViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Bundle.h"
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

using json = nlohmann::json;
using test::ServiceProcess;

std::string text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

class VideoDetailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo = new ServiceProcess(true);
        me = new ServiceProcess::Account(demo->login("13800000001"));
    }
    static void TearDownTestSuite() {
        delete me;
        delete demo;
        me = nullptr;
        demo = nullptr;
    }

    void SetUp() override {
        Sandbox::useTemporaryRoot();
        DBManager::createDefaultTableList_2_2_0();
        RunLoop::main().cancelAll();
        clock = std::make_shared<ManualClock>(1000.0);
        RunLoop::main().setClock(clock);
        setVideoServerBaseURL(demo->baseUrl());
        setVideoServerTimeout(0);
        AppSetting::saveUserID(me->uid);
        AppSetting::saveToken(me->token);
        UserInfoModel profile;
        profile.userID = me->uid;
        profile.userName = "我";
        AppSetting::saveUserInfoModel(profile);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<ViewController>();
        navigation = std::make_shared<NavigationController>(root);
        window->setRootViewController(navigation);
        host = std::make_unique<HeadlessHost>(window);
        demo->resetScripts();
        demo->clearLog();
        VideoDetailViewController::forgetUnsentComments();
    }
    void TearDown() override {
        if (page) page->keyboardView()->textView()->resignFirstResponder();
        page.reset();
        host.reset();
        window->setRootViewController(nullptr);
        test::cancelClipDownloads();
        ProgressHUD::dismiss();
        Keyboard::reset();
        RunLoop::main().cancelAll();
        AppSetting::removeUserID();
        AppSetting::removeToken();
        demo->resetScripts();
    }

    json get(const std::string& pathAndQuery) {
        httplib::Client client("127.0.0.1", demo->port());
        client.set_read_timeout(30);
        auto res = client.Get(("/snsvideo/" + pathAndQuery).c_str());
        if (!res) return json();
        json body = json::parse(res->body, nullptr, false);
        return body.is_object() ? body["data"] : json();
    }
    std::string mine() const { return "uid=" + me->uid + "&token=" + me->token; }
    json comments(const std::string& videoID) {
        return get("api/videocomment/list?videoid=" + videoID + "&offsetcommentid=0&size=100&" + mine());
    }
    // Clip ids of the hot feed.
    std::vector<std::string> hotClips() {
        std::vector<std::string> ids;
        for (const auto& p : get("api/v2/common/plist?pagenum=0&pagesize=50&category=r&" + mine())) {
            for (const auto& v : p["videos"]) ids.push_back(text(v["videoid"]));
        }
        return ids;
    }
    // A clip of others with at least `least` comments.
    std::string clipWithComments(size_t least) {
        for (const auto& id : hotClips()) {
            if (comments(id).size() >= least) return id;
        }
        ADD_FAILURE() << "no clip with " << least << " comments";
        return {};
    }
    // A clip nobody has commented yet; each call gives another one.
    std::string quietClip() {
        for (const auto& id : hotClips()) {
            if (comments(id).empty() && std::find(used.begin(), used.end(), id) == used.end()) {
                used.push_back(id);
                return id;
            }
        }
        ADD_FAILURE() << "no clip without comments";
        return {};
    }
    // A landscape clip without label, description or comments: a short header.
    std::string shortQuietClip() {
        for (const auto& p : get("api/v2/common/plist?pagenum=0&pagesize=50&category=r&" + mine())) {
            for (const auto& v : p["videos"]) {
                const std::string id = text(v["videoid"]);
                if (v.value("pixelw", 0) > v.value("pixelh", 0) && text(v["description"]).empty() &&
                    !v.contains("labelDetail") && comments(id).empty() &&
                    std::find(used.begin(), used.end(), id) == used.end()) {
                    used.push_back(id);
                    return id;
                }
            }
        }
        ADD_FAILURE() << "no short clip";
        return {};
    }
    void postComment(const std::string& videoID, const std::string& words) {
        httplib::Client client("127.0.0.1", demo->port());
        httplib::Params form{{"uid", me->uid}, {"token", me->token}, {"videoid", videoID},
                             {"replyto", "0"}, {"comment", words},   {"clienttype", "16"}};
        auto res = client.Post("/snsvideo/api/videocomment/create", form);
        ASSERT_TRUE(res);
    }

    // Pushes the page and waits for the detail and the first comment page.
    void open(const std::string& videoID) {
        page = std::make_shared<VideoDetailViewController>(videoID);
        navigation->pushViewController(page, false);
        window->layoutIfNeeded();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return page->pjModel() && (page->isLoadAllData() || !page->commentModelArray().empty()); }, 20));
        HeadlessHost::runFor(0.5);
        window->layoutIfNeeded();
    }
    bool waitFor(const std::function<bool()>& cond) { return RunLoop::main().runUntil(cond, 20); }
    std::string commentTitle() {
        return page->headView()->controlView()->buttonComment()->titleForState(ControlStateNormal).value_or("");
    }
    void typeAndSend(const std::string& words) {
        ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
        HeadlessHost::runFor(0.3);
        ASSERT_TRUE(host->typeText(words));
        ASSERT_TRUE(host->tap(*page->keyboardView()->sendBtn()));
        HeadlessHost::runFor(0.3);
    }
    void closeKeyboard() {
        page->keyboardView()->textView()->resignFirstResponder();
        HeadlessHost::runFor(0.3);
    }
    std::vector<std::string> rowTexts() {
        std::vector<std::string> texts;
        for (const auto& c : page->commentModelArray()) texts.push_back(c->commentContent);
        return texts;
    }

    static ServiceProcess* demo;
    static ServiceProcess::Account* me;
    std::vector<std::string> used;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<VideoDetailViewController> page;
};

ServiceProcess* VideoDetailTest::demo = nullptr;
ServiceProcess::Account* VideoDetailTest::me = nullptr;

// Guards against the owner's strip (avatar, name, time, follow button) lying
// under the translucent bar: the list starts below the bar, and the strip
// is drawn there and takes touches.
TEST_F(VideoDetailTest, TheOwnersStripShowsBelowTheBar) {
    open(shortQuietClip());
    auto table = page->tableView();
    EXPECT_EQ(table->contentInset().top, 64);
    EXPECT_EQ(table->contentOffset().y, -64);
    auto head = page->headView()->headView();
    ASSERT_TRUE(head);
    const Rect strip = head->convertRectTo(head->bounds(), nullptr);
    EXPECT_GE(strip.minY(), 64) << "below the status and navigation bars";
    EXPECT_FALSE(head->labelName()->text().empty());
    auto follow = head->buttonFollow();
    if (follow && !follow->isHidden()) {
        const Rect f = follow->convertRectTo(follow->bounds(), nullptr);
        auto hit = window->hitTest({f.midX(), f.midY()}, nullptr);
        EXPECT_TRUE(hit && (hit == follow || hit->isDescendantOf(follow.get()))) << "the follow button takes the tap";
    }
    if (const char* out = std::getenv("QV_SNAPSHOT_DIR")) host->snapshot(std::string(out) + "/detail-owner-strip.png");
    // Scrolled into the list and back by the status bar: the strip comes back.
    table->setContentOffset({0, 100});
    table->scrollToTop();
    for (int i = 0; i < 60 && !table->isAtRest(); ++i) RunLoop::main().advance(1.0 / 60);
    EXPECT_EQ(table->contentOffset().y, -64);
}

// Paging must follow the last row's id and stop after a short page, never
// asking again once the list is known to be complete; each page's rows lie
// below the rows before, each as high as its comment.
TEST_F(VideoDetailTest, CommentsArePagedByTheLastIdUntilAShortPage) {
    struct Case {
        size_t comments;   // on the clip
        size_t listCalls;  // requests until the list is complete
    };
    for (const Case& c : {Case{6, 2}, Case{9, 2}, Case{0, 1}}) {
        SCOPED_TRACE(c.comments);
        const std::string clip = quietClip();
        for (size_t i = 0; i < c.comments; ++i) postComment(clip, "第" + std::to_string(i) + "条");
        demo->clearLog();
        open(clip);
        auto first = demo->requests("api/videocomment/list");
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(text(first[0]["params"]["offsetcommentid"]), "0");
        EXPECT_EQ(text(first[0]["params"]["size"]), "6");
        EXPECT_EQ(page->commentModelArray().size(), std::min<size_t>(c.comments, 6));
        if (c.listCalls > 1) {
            EXPECT_FALSE(page->isLoadAllData());
            const std::string lastId = page->commentModelArray().back()->commentId;
            page->loadMoreTableView(*page->tableView());
            ASSERT_TRUE(waitFor([&] { return !page->tableView()->isLoadingMore(); }));
            auto second = demo->requests("api/videocomment/list");
            ASSERT_EQ(second.size(), 2u);
            EXPECT_EQ(text(second[1]["params"]["offsetcommentid"]), lastId);
        }
        EXPECT_EQ(page->commentModelArray().size(), c.comments);
        EXPECT_TRUE(page->isLoadAllData());
        const auto& table = *page->tableView();
        ASSERT_EQ(table.numberOfRowsInSection(0), static_cast<int>(c.comments));
        double bottom = table.rectForRowAtIndexPath(IndexPath::forRow(0, 0)).y();
        for (size_t row = 0; row < c.comments; ++row) {
            const Rect rect = table.rectForRowAtIndexPath(IndexPath::forRow(static_cast<int>(row), 0));
            EXPECT_EQ(rect.y(), bottom) << row;
            EXPECT_EQ(rect.height(), VideoCommentTableViewCell::getCellHeightWithModel(*page->commentModelArray()[row]))
                << row;
            bottom = rect.maxY();
        }
        // Complete: a further load-more asks nothing and ends its state,
        // and the footer says the list ends there.
        page->loadMoreTableView(*page->tableView());
        HeadlessHost::runFor(0.5);
        EXPECT_FALSE(page->tableView()->isLoadingMore());
        EXPECT_EQ(demo->requests("api/videocomment/list").size(), c.listCalls);
        auto footer =
            std::dynamic_pointer_cast<Label>(table.tableFooterView()->viewWithTag(QVTableView::kFooterLabelTag));
        ASSERT_TRUE(footer);
        EXPECT_FALSE(footer->isHidden());
        EXPECT_EQ(footer->text(), Bundle::main().localizedString("NoMoreContent"));
        navigation->popViewController(false);
        page.reset();
    }
}

// Two sends in a row must get their own local ids and each result must
// settle its own row, the shown count one higher for each.
TEST_F(VideoDetailTest, QuickSendsAreSettledEachByItsOwnResult) {
    const std::string clip = quietClip();
    open(clip);
    EXPECT_EQ(commentTitle(), "评论");
    // Both replies are held, so that the other send goes out meanwhile and
    // the unconfirmed rows are seen.
    demo->script({{"path", "api/videocomment/create"}, {"hold", true}, {"times", 2}});
    typeAndSend("第一条 100% 评论");
    typeAndSend("second & more");
    ASSERT_EQ(page->commentModelArray().size(), 2u);
    EXPECT_EQ(page->commentModelArray()[0]->fakeCommentId, "100001");
    EXPECT_EQ(page->commentModelArray()[1]->fakeCommentId, "100000");
    EXPECT_EQ(commentTitle(), "2");
    demo->release("api/videocomment/create");
    ASSERT_TRUE(waitFor([&] {
        for (const auto& c : page->commentModelArray()) {
            if (c->isFakeComment) return false;
        }
        return true;
    }));
    const json stored = comments(clip);
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& row : page->commentModelArray()) {
        bool found = false;
        for (const auto& s : stored) {
            if (text(s["commentid"]) == row->commentId) {
                EXPECT_EQ(text(s["comment"]), row->commentContent);
                found = true;
            }
        }
        EXPECT_TRUE(found) << row->commentContent;
    }
    // The two sends go out on connections of their own, so either may reach
    // the service first.
    std::map<std::string, std::string> replyTo;
    for (const auto& create : demo->requests("api/videocomment/create")) {
        replyTo[text(create["params"]["comment"])] = text(create["params"]["replyto"]);
    }
    EXPECT_EQ(replyTo, (std::map<std::string, std::string>{{"第一条 100% 评论", "0"}, {"second & more", "0"}}));
    ASSERT_TRUE(waitFor([&] { return commentTitle() == "2" && demo->requests("api/video/detail").size() >= 3; }));
}

// A refused send must remove its row, take the count back and give the
// typed text back as the draft of the same target.
TEST_F(VideoDetailTest, RefusedSendIsTakenBackAndItsTextComesBack) {
    const std::string clip = quietClip();
    postComment(clip, "已有一条");
    open(clip);
    EXPECT_EQ(commentTitle(), "1");
    demo->script({{"path", "api/videocomment/create"}, {"hold", true}});
    typeAndSend("这是违禁内容");
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"这是违禁内容", "已有一条"}));
    EXPECT_EQ(commentTitle(), "2");
    demo->release("api/videocomment/create");
    ASSERT_TRUE(
        waitFor([&] { return page->commentModelArray().size() == 1 && !page->commentModelArray()[0]->isFakeComment; }));
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"已有一条"});
    EXPECT_EQ(commentTitle(), "1");
    EXPECT_EQ(page->replyContent(), "这是违禁内容");
    // Opening the bar for a plain comment brings the text back.
    ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
    HeadlessHost::runFor(0.3);
    EXPECT_EQ(page->keyboardView()->textView()->text(), "这是违禁内容");
    EXPECT_TRUE(page->keyboardView()->sendBtn()->isEnabled());
}

// A reply draft belongs to the replied user: it comes back for that user's
// comment only, never for another user's or for a plain comment.
TEST_F(VideoDetailTest, ReplyDraftComesBackOnlyForTheSameRepliedUser) {
    const std::string clip = clipWithComments(7);
    open(clip);
    const auto& rows = page->commentModelArray();
    int other = -1, own = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        int& slot = rows[i]->commentUserId == me->uid ? own : other;
        if (slot < 0) slot = static_cast<int>(i);
    }
    ASSERT_GE(other, 0);
    ASSERT_GE(own, 0);
    const std::string otherId = rows[static_cast<size_t>(other)]->commentUserId;
    auto select = [&](int row) {
        page->didSelectRowAtIndexPath(*page->tableView(), IndexPath::forRow(row, 0));
        HeadlessHost::runFor(0.3);
    };
    select(other);
    EXPECT_TRUE(page->isReplyUser());
    // The refusal is held, so that the row is seen first.
    demo->script({{"path", "api/videocomment/create"}, {"hold", true}});
    ASSERT_TRUE(host->typeText("违禁的回复"));
    EXPECT_EQ(page->keyboardView()->textView()->text(), "违禁的回复");
    EXPECT_TRUE(page->keyboardView()->sendBtn()->isEnabled());
    const size_t before = rows.size();
    ASSERT_TRUE(host->tap(*page->keyboardView()->sendBtn()));
    HeadlessHost::runFor(0.3);
    ASSERT_EQ(page->commentModelArray().size(), before + 1);
    EXPECT_EQ(page->commentModelArray()[0]->commentedUserId, otherId);
    demo->release("api/videocomment/create");
    // The stand-in refuses the word: the row goes, the text is a draft for that user.
    ASSERT_TRUE(waitFor([&] { return page->commentModelArray().size() == before; }));
    EXPECT_EQ(page->replyContent(), "违禁的回复");
    EXPECT_EQ(page->replyedUserId(), otherId);

    struct Step {
        const char* what;
        std::function<void()> open;
        std::string shown;
    };
    const std::vector<Step> steps = {
        {"another user's comment", [&] { select(own); }, ""},
        {"a plain comment",
         [&] {
             page->videoDetailHeadViewCommentAction();
             HeadlessHost::runFor(0.3);
         },
         ""},
        {"the same user's comment", [&] { select(other); }, "违禁的回复"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.open();
        EXPECT_EQ(page->keyboardView()->textView()->text(), step.shown);
        closeKeyboard();
    }
}

// Deleting one's own comment asks first, then removes the row and reports.
TEST_F(VideoDetailTest, DeletingOwnCommentAsksThenReports) {
    const std::string clip = quietClip();
    postComment(clip, "要删掉的");
    open(clip);
    ASSERT_EQ(page->commentModelArray().size(), 1u);
    const std::string id = page->commentModelArray()[0]->commentId;
    page->deleteCommentWithCommentId(id);
    ASSERT_TRUE(page->alertView());
    EXPECT_EQ(page->alertView()->title(), VideoDetailViewController::kDeleteCommentQuestion);
    page->clickedButtonAtIndex(*page->alertView(), 1);
    ASSERT_TRUE(waitFor([&] { return page->commentModelArray().empty(); }));
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->labelText(), "删除成功");
    auto deletes = demo->requests("api/videocomment/delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(text(deletes[0]["params"]["commentid"]), id);
    EXPECT_TRUE(comments(clip).empty());
}

// The feed row that opened the page shows the same comment count as the
// page once the service has it: after a send (the page takes its own +1 back
// when the send is confirmed) and after a delete. A row showing another
// clip keeps its count.
TEST_F(VideoDetailTest, TheFeedRowKeepsTheCommentCountOfThePage) {
    const std::string clip = quietClip();
    const std::string other = quietClip();
    postComment(clip, "已有一条");
    auto rowFor = [&](const std::string& id, int counter) {
        auto video = std::make_shared<VideoModel>();
        video->videoID = id;
        video->commentCounter = counter;
        auto project = std::make_shared<ProjectListModel>();
        project->videosArr.push_back(video);
        auto cell = VideoCell::create();
        cell->setFrame(Rect(0, 0, 320, VideoCell::GetCellHeight(*project)));
        cell->setVideoCell(project);
        return std::pair{cell, video};
    };
    const auto [row, shown] = rowFor(clip, 0);
    const auto [otherRow, otherShown] = rowFor(other, 0);
    auto title = [](const VideoCell& cell) {
        return cell.controlView()->buttonComment()->titleForState(ControlStateNormal).value_or("");
    };
    open(clip);
    EXPECT_EQ(commentTitle(), "1");
    EXPECT_EQ(shown->commentCounter, 1);
    EXPECT_EQ(title(*row), "1");

    typeAndSend("第二条");
    const auto video = shown;
    ASSERT_TRUE(waitFor([&] {
        return !page->commentModelArray()[0]->isFakeComment && commentTitle() == "2" && video->commentCounter == 2;
    }));
    EXPECT_EQ(title(*row), "2");

    page->deleteCommentWithCommentId(page->commentModelArray()[0]->commentId);
    page->clickedButtonAtIndex(*page->alertView(), 1);
    ASSERT_TRUE(waitFor([&] { return page->commentModelArray().size() == 1 && video->commentCounter == 1; }));
    EXPECT_EQ(title(*row), "1");
    EXPECT_EQ(otherShown->commentCounter, 0);
    EXPECT_EQ(title(*otherRow), "评论");
}

// A clip that is gone or turned private shows its alert and closes the page.
TEST_F(VideoDetailTest, GoneOrPrivateClipShowsItsAlertAndPops) {
    struct Case {
        int code;
        const char* title;
    };
    const std::string clip = clipWithComments(1);
    for (const Case& c : {Case{207, "视频已删除"}, Case{209, "该视频已改为隐私状态"}}) {
        SCOPED_TRACE(c.code);
        demo->script({{"path", "api/video/detail"}, {"resultcode", c.code}, {"times", 1}});
        page = std::make_shared<VideoDetailViewController>(clip);
        navigation->pushViewController(page, false);
        ASSERT_TRUE(waitFor([&] { return page->alertView() != nullptr; }));
        EXPECT_EQ(page->alertView()->title(), c.title);
        EXPECT_FALSE(page->emptyView()->isHidden());
        page->clickedButtonAtIndex(*page->alertView(), 0);
        HeadlessHost::runFor(0.5);
        EXPECT_EQ(navigation->topViewController(), root);
        page.reset();
    }
}

// Guards against the header's user, label and report buttons opening
// nothing, or opening with the tab bar over a page that hides it: they open
// the screens the application's root installs.
TEST_F(VideoDetailTest, HeaderOpensUserLabelAndReportScreens) {
    installScreenOpeners();
    open(clipWithComments(1));
    auto& head = *page->headView();
    auto label = std::make_shared<AddLabelModel>();
    label->labelId = 31;
    label->labelName = "春天";
    label->type = 2;
    struct Case {
        const char* what;
        std::function<void()> tap;
        std::function<bool(const std::shared_ptr<ViewController>&)> opened;  // null: nothing opens
        bool hidesTabBar;
    };
    const std::vector<Case> cases = {
        {"another user", [&] { page->videoDetailHeadViewToHomeVC(head, "42"); },
         [](const auto& top) {
             auto user = std::dynamic_pointer_cast<MineViewController>(top);
             return user && user->userID() == "42";
         },
         true},
        {"the signed-in user", [&] { page->videoDetailHeadViewToHomeVC(head, me->uid); }, nullptr, false},
        {"a label", [&] { page->videoDetailHeadViewToActivitityVC(head, label); },
         [](const auto& top) {
             auto activity = std::dynamic_pointer_cast<ActivityViewController>(top);
             return activity && activity->activityModel() && activity->activityModel()->activityId == 31 &&
                    activity->activityModel()->activityName == "春天" && !activity->activityModel()->isLabelOrActivity;
         },
         true},
        {"a report", [&] { page->videoDetailHeadViewReportVideo(head, "v7", "p7"); },
         [](const auto& top) {
             auto form = std::dynamic_pointer_cast<FeedBackViewController>(top);
             return form && form->inputTextViewType() == InputTextViewType_Report && form->reportVideoID() == "v7" &&
                    form->reportProjectID() == "p7";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.tap();
        HeadlessHost::runFor(0.5);
        auto top = navigation->topViewController();
        if (!c.opened) {
            EXPECT_EQ(top, page);
            continue;
        }
        ASSERT_NE(top, page);
        EXPECT_TRUE(c.opened(top));
        EXPECT_EQ(top->hidesBottomBarWhenPushed(), c.hidesTabBar);
        navigation->popToViewController(page.get(), false);
        HeadlessHost::runFor(0.5);
    }
}

// A load-more with only unconfirmed comments has no id to page from: it
// sends nothing and must end its state rather than spin for ever.
TEST_F(VideoDetailTest, LoadMoreWithoutConfirmedCommentEndsItsState) {
    const std::string clip = quietClip();
    demo->clearLog();
    demo->script({{"path", "api/videocomment/list"}, {"status", 500}, {"times", 1}});
    page = std::make_shared<VideoDetailViewController>(clip);
    navigation->pushViewController(page, false);
    ASSERT_TRUE(waitFor([&] { return page->pjModel() && demo->requests("api/videocomment/list").size() == 1; }));
    HeadlessHost::runFor(0.5);
    ProgressHUD::dismiss();
    EXPECT_FALSE(page->isLoadAllData());
    demo->script({{"path", "api/videocomment/create"}, {"hold", true}});
    typeAndSend("还没确认");
    ASSERT_EQ(page->commentModelArray().size(), 1u);
    ASSERT_TRUE(page->commentModelArray()[0]->isFakeComment);
    page->loadMoreTableView(*page->tableView());
    EXPECT_FALSE(page->tableView()->isLoadingMore());
    EXPECT_EQ(demo->requests("api/videocomment/list").size(), 1u);
    demo->release("api/videocomment/create");
    // Once confirmed, the comment's id pages the list.
    ASSERT_TRUE(waitFor([&] { return !page->commentModelArray()[0]->isFakeComment; }));
    page->loadMoreTableView(*page->tableView());
    ASSERT_TRUE(waitFor([&] { return demo->requests("api/videocomment/list").size() == 2; }));
    EXPECT_EQ(text(demo->requests("api/videocomment/list")[1]["params"]["offsetcommentid"]),
              page->commentModelArray()[0]->commentId);
}

// When the keyboard goes, a list shorter than the page rests at its top,
// never above it, whether it was scrolled for a reply or by hand.
TEST_F(VideoDetailTest, KeyboardHidingKeepsAShortListAtItsTop) {
    const std::string clip = shortQuietClip();
    postComment(clip, "短短的一条");
    open(clip);
    ASSERT_LT(page->tableView()->contentSize().height, 568 - 44);
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"plain comment",
         [&] {
             page->tableView()->setContentOffset({0, 30});
             ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
         }},
        {"reply", [&] { page->didSelectRowAtIndexPath(*page->tableView(), IndexPath::forRow(0, 0)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        HeadlessHost::runFor(0.3);
        ASSERT_TRUE(Keyboard::isVisible());
        closeKeyboard();
        EXPECT_EQ(page->tableView()->contentOffset().y, -64) << "at the top, below the bar";
        EXPECT_EQ(page->keyboardView()->frame().minY(),
                  page->tableView()->frame().maxY() - page->tableView()->contentInset().bottom);
        EXPECT_FALSE(page->overlayerView());
    }
}

// Guards against the end of the list lying under the comment bar: with no
// comments the 播放 / 赞 / 评论 / 分享 row opened half under the bar and no
// drag brought it out. Dragged to its end, the list shows that row whole
// above the bar, also once the bar has grown to two lines.
TEST_F(VideoDetailTest, TheControlRowScrollsClearOfTheCommentBar) {
    open(quietClip());
    auto table = page->tableView();
    auto bar = page->keyboardView();
    auto row = page->headView()->controlView();
    ASSERT_TRUE(row);
    auto dragToEnd = [&] {
        const Rect t = table->convertRectTo(table->bounds(), nullptr);
        for (int i = 0; i < 3; ++i) {
            host->dragBy({t.midX(), t.minY() + 400}, {0, -300});
            host->runUntilAtRest(5);
        }
    };
    struct Case {
        const char* what;
        std::function<void()> setUp;
    };
    const std::vector<Case> cases = {
        {"one-line bar", [] {}},
        {"two-line bar",
         [&] {
             ASSERT_TRUE(host->tap(*bar->textView()));
             HeadlessHost::runFor(0.3);
             ASSERT_TRUE(host->typeText("这一条评论写得很长很长，长到一行放不下，评论栏就长高了一行"));
             ASSERT_TRUE(bar->isChange()) << "the bar grew";
             closeKeyboard();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        dragToEnd();
        const Rect barRect = bar->convertRectTo(bar->bounds(), nullptr);
        const Rect rowRect = row->convertRectTo(row->bounds(), nullptr);
        EXPECT_LE(rowRect.maxY(), barRect.minY() + 0.5) << "the row ends above the bar";
        EXPECT_GE(rowRect.minY(), 64) << "and below the navigation bar";
        EXPECT_DOUBLE_EQ(table->contentInset().bottom, table->frame().maxY() - barRect.minY())
            << "the list's inset is what the bar covers";
    }
    if (const char* out = std::getenv("QV_SNAPSHOT_DIR"))
        host->snapshot(std::string(out) + "/detail-row-above-bar.png");
}

// A login asked from the page (a like while signed out, the phone way): the
// login screen takes the keyboard over the page, and once it has closed
// the comment bar lies at the foot of the page again, where it was; the
// signed-in user's own comment then shows the user's name and "删除"
// without any page of the user's having been opened.
TEST_F(VideoDetailTest, ALoginFromThePageKeepsTheCommentBarAndNamesTheUser) {
    AppSetting::removeUserID();
    AppSetting::removeToken();
    AppSetting::deleteMyUserInfo();
    open(shortQuietClip());
    const Rect before = page->keyboardView()->convertRectTo(page->keyboardView()->bounds(), nullptr);
    ASSERT_EQ(before.maxY(), 568);
    LoginEngine::shareInstance().showLoginAlertFrom(page, [] {});
    ASSERT_TRUE(waitFor([] { return LoginEngine::shareInstance().isLoginAlertShown(); }));
    HeadlessHost::runFor(LoginEngine::kFadeDuration);
    ASSERT_TRUE(host->tap(*LoginEngine::shareInstance().popView()->marrayButtons()[LoginAlertView::kEntryPhone]));
    std::shared_ptr<LoginPhoneViewController> screen;
    ASSERT_TRUE(HeadlessHost::runUntil(
        [&] {
            auto stack = std::dynamic_pointer_cast<NavigationController>(page->presentedViewController());
            screen = stack ? std::dynamic_pointer_cast<LoginPhoneViewController>(stack->topViewController()) : nullptr;
            return screen && !stack->isBeingPresented();
        },
        5));
    HeadlessHost::runFor(0.5);
    auto login = screen->loginView();
    ASSERT_TRUE(host->tap(*login->fieldPhone()));
    ASSERT_TRUE(host->typeText("13800000001"));
    ASSERT_TRUE(Keyboard::isVisible());
    ASSERT_TRUE(host->tap(*login->buttonPasswordView()));
    ASSERT_TRUE(waitFor([&] { return login->type() == LoginPhoneView::kTypeCounting; }));
    ASSERT_TRUE(host->tap(*login->fieldPassword()));
    ASSERT_TRUE(host->typeText("123456"));
    ASSERT_TRUE(host->tap(*login->buttonLoginView()));
    std::weak_ptr<View> loginPage = screen->view();
    screen.reset();
    ASSERT_TRUE(waitFor([&] { return AppSetting::isLogin(); }));
    // The screen closes once the sign-in is on disk, which the settings'
    // writer tells from its own thread: the page's time runs on while the
    // writer is waited for, within a bound of real time.
    const auto closed = [&] {
        auto shown = loginPage.lock();
        return !shown || !shown->window();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed() && std::chrono::steady_clock::now() < deadline) HeadlessHost::runUntil(closed, 0.5);
    ASSERT_TRUE(closed());
    HeadlessHost::runFor(1);
    window->layoutIfNeeded();
    const Rect after = page->keyboardView()->convertRectTo(page->keyboardView()->bounds(), nullptr);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(page->keyboardView()->isHidden());
    EXPECT_FALSE(page->overlayerView());

    // The login stored the user's profile: the user's own new comment
    // carries the name at once and, once confirmed, the delete button.
    ASSERT_TRUE(waitFor([] {
        auto profile = AppSetting::getUserInfoModel<UserInfoModel>();
        return profile && profile->userID == AppSetting::getUserID();
    }));
    const std::string name = AppSetting::getUserInfoModel<UserInfoModel>()->userName;
    ASSERT_FALSE(name.empty());
    typeAndSend("登录后的第一条");
    ASSERT_EQ(page->commentModelArray().size(), 1u);
    EXPECT_EQ(page->commentModelArray()[0]->commentUserName, name);
    ASSERT_TRUE(waitFor([&] { return !page->commentModelArray()[0]->isFakeComment; }));
    HeadlessHost::runFor(0.3);
    window->layoutIfNeeded();
    auto row = std::dynamic_pointer_cast<VideoCommentTableViewCell>(
        page->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->userNameBtn()->titleForState(ControlStateNormal).value_or(""), name);
    EXPECT_FALSE(row->deleteBtn()->isHidden());
}

// Guards against a page whose clip could not be fetched covering its
// comment bar with "暂无内容" and offering no way back: the failure shows
// with a 重试 and the bar stays; a send that fails on the way says so and
// keeps the text; 重试 then brings the clip.
TEST_F(VideoDetailTest, AFailedPageKeepsItsCommentBarAndAFailedSendItsText) {
    const std::string clip = quietClip();
    const std::string failed = Bundle::main().localizedString("NetErrorTryLater");
    demo->script({{"path", "api/video/detail"}, {"status", 500}, {"body", "broken"}});
    demo->script({{"path", "api/videocomment/list"}, {"status", 500}, {"body", "broken"}});
    page = std::make_shared<VideoDetailViewController>(clip);
    navigation->pushViewController(page, false);
    window->layoutIfNeeded();
    ASSERT_TRUE(
        waitFor([&] { return page->tableView()->isShowingLoadFailure() && !page->tableView()->isLoadingMore(); }));
    HeadlessHost::runFor(0.5);
    window->layoutIfNeeded();
    EXPECT_TRUE(page->emptyView()->isHidden());
    auto texts = host->visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), failed), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), Bundle::main().localizedString("NoData")), texts.end());

    // The bar takes the text; the send is cut on its way.
    demo->script({{"path", "api/videocomment/create"}, {"drop", true}});
    typeAndSend("还在吗");
    ASSERT_TRUE(waitFor([&] { return page->commentModelArray().empty() && !page->replyContent().empty(); }));
    EXPECT_EQ(page->replyContent(), "还在吗");
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->labelText(), failed);
    ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
    HeadlessHost::runFor(0.3);
    EXPECT_EQ(page->keyboardView()->textView()->text(), "还在吗");
    closeKeyboard();

    std::function<std::shared_ptr<Button>(const std::shared_ptr<View>&)> retryIn =
        [&](const std::shared_ptr<View>& view) -> std::shared_ptr<Button> {
        if (auto button = std::dynamic_pointer_cast<Button>(view);
            button && button->titleForState(ControlStateNormal) == std::string("重试"))
            return button;
        for (const auto& sub : view->subviews()) {
            if (auto found = retryIn(sub)) return found;
        }
        return nullptr;
    };
    auto retry = retryIn(page->tableView()->loadFailureView());
    ASSERT_TRUE(retry);
    ASSERT_TRUE(host->tap(*retry));
    ASSERT_TRUE(waitFor([&] { return page->pjModel() != nullptr; }));
    EXPECT_FALSE(page->tableView()->isShowingLoadFailure());
    EXPECT_TRUE(page->emptyView()->isHidden());
}

// A comment left unsent is the clip's for the run: a page of the clip
// opened again offers it when its bar is opened, whether the page was left
// with the keyboard down or still up; a sent one, another clip, or the clip
// after a sign-out (the text was the person's) offers nothing.
TEST_F(VideoDetailTest, AnUnsentCommentStaysWithItsClipForTheRun) {
    const std::string clip = quietClip();
    const std::string other = quietClip();
    struct Case {
        const char* what;
        std::function<void()> then;  // after the text is typed in the bar
        std::string reopened;        // the clip opened again
        std::string offered;
        bool signOut = false;  // once the page is gone
    };
    const std::vector<Case> cases = {
        {"keyboard closed, then left", [&] { closeKeyboard(); }, clip, "还没发出去的话"},
        {"left with the keyboard up", [] {}, clip, "还没发出去的话"},
        {"sent",
         [&] {
             ASSERT_TRUE(host->tap(*page->keyboardView()->sendBtn()));
             HeadlessHost::runFor(0.3);
         },
         clip, ""},
        {"another clip", [&] { closeKeyboard(); }, other, ""},
        {"signed out after leaving", [&] { closeKeyboard(); }, clip, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VideoDetailViewController::forgetUnsentComments();
        open(clip);
        ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
        HeadlessHost::runFor(0.3);
        ASSERT_TRUE(host->typeText("还没发出去的话"));
        c.then();
        navigation->popViewController(false);
        HeadlessHost::runFor(0.3);
        page.reset();
        if (c.signOut) NotificationCenter::defaultCenter().post(NotificationLogoutTokenSucceed);
        open(c.reopened);
        EXPECT_EQ(page->replyContent(), c.offered);
        ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
        HeadlessHost::runFor(0.3);
        EXPECT_EQ(page->keyboardView()->textView()->text(), c.offered);
        closeKeyboard();
        navigation->popViewController(false);
        HeadlessHost::runFor(0.3);
        page.reset();
    }
}

// A close with the page open keeps what the bar holds, with the key its
// unanswered send went out with, in the settings file only its owner reads:
// after the next start a page of the clip offers it to that person alone,
// and sending it again repeats the first send's key (the service answers
// that key once). A sign-out takes what is kept out of the file, and a
// page still open then keeps nothing when it is left.
TEST_F(VideoDetailTest, AnUnsentCommentOutlivesACloseForItsPersonAlone) {
    const std::string clip = quietClip();
    const std::string words = "关掉之前没发出去";
    const std::string path = "api/videocomment/create";
    auto keptInFile = [] {
        UserDefaults onDisk(UserDefaults::standard().path());  // reads the file, pending writes first
        return onDisk.dictionaryForKey("UnsentComments").has_value();
    };

    open(clip);
    demo->script({{"path", path}, {"drop", true}});
    typeAndSend(words);
    ASSERT_TRUE(waitFor([&] { return page->replyContent() == words; }));
    ASSERT_TRUE(demo->waitForRequests(path, 1));
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);
    ASSERT_TRUE(keptInFile());
    struct stat file {};
    ASSERT_EQ(::stat(UserDefaults::standard().path().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    // The next start: the settings are read again from the file.
    std::weak_ptr<VideoDetailViewController> first = page;
    page.reset();
    window->setRootViewController(nullptr);
    root = std::make_shared<ViewController>();
    navigation = std::make_shared<NavigationController>(root);
    window->setRootViewController(navigation);
    ASSERT_TRUE(waitFor([&] { return first.expired(); }));
    const std::string container = Sandbox::rootPath();
    Sandbox::useRoot(container + "-meanwhile");
    Sandbox::useRoot(container);
    std::filesystem::remove_all(container + "-meanwhile");

    const auto other = demo->login("13800000077");  // another person signed in since
    AppSetting::saveUserID(other.uid);
    AppSetting::saveToken(other.token);
    open(clip);
    EXPECT_EQ(page->replyContent(), "");
    navigation->popViewController(false);
    page.reset();
    AppSetting::saveUserID(me->uid);
    AppSetting::saveToken(me->token);
    open(clip);
    EXPECT_EQ(page->replyContent(), words);
    ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
    HeadlessHost::runFor(0.3);
    ASSERT_EQ(page->keyboardView()->textView()->text(), words);
    ASSERT_TRUE(host->tap(*page->keyboardView()->sendBtn()));
    ASSERT_TRUE(demo->waitForRequests(path, 2));
    ASSERT_TRUE(waitFor([&] { return comments(clip).size() == 1; }));
    const auto sends = demo->requests(path);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_FALSE(text(sends[0]["headers"].value("idempotency-key", json())).empty());
    EXPECT_EQ(sends[1]["headers"].value("idempotency-key", json()),
              sends[0]["headers"].value("idempotency-key", json()));
    HeadlessHost::runFor(0.3);
    EXPECT_FALSE(keptInFile());

    // Typed again, kept, and the person signs out with the page still open.
    ASSERT_TRUE(host->tap(*page->keyboardView()->textView()));
    HeadlessHost::runFor(0.3);
    ASSERT_TRUE(host->typeText("下一句"));
    closeKeyboard();
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);
    ASSERT_TRUE(keptInFile());
    NotificationCenter::defaultCenter().post(NotificationLogoutTokenSucceed);
    EXPECT_FALSE(keptInFile());
    navigation->popViewController(false);
    HeadlessHost::runFor(0.3);
    page.reset();
    EXPECT_FALSE(keptInFile()) << "the page left after the sign-out keeps nothing";
}

}  // namespace
}  // namespace qv
