// The message centre against the service stand-in: the message record and
// row, the page the unread counts open, both lists asked and marked read,
// paging by the last id, deletion by swipe and clearing a page.
#include <gtest/gtest.h>

#include <set>

#include "app/core/AppNotifications.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/personal/MessageAllView.h"
#include "app/personal/MessageCellModel.h"
#include "app/personal/MessageCountModel.h"
#include "app/personal/MessageTableViewCell.h"
#include "app/personal/MessageView.h"
#include "app/personal/MessageViewController.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/toolkit/QVTableView.h"
#include "PersonalScreenFixture.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "support/SnapshotFile.h"
#include "support/TextFit.h"

namespace qv {
namespace {

constexpr const char* kListPath = "api/user/getmessagelist";

Json message(const std::string& mid, int midtype, const std::string& content = "好看") {
    Json m = {{"midtype", midtype},   {"userid", 42},       {"username", "Ann"},
              {"userportrait", ""},   {"relationuid", 7},   {"urlthumb", ""},
              {"videoid", "v" + mid}, {"content", content}, {"createtime", 1000}};
    if (!mid.empty()) m["mid"] = mid;
    return m;
}

Json page(int count, int firstId = 100) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(message(std::to_string(firstId - i), 3));
    return list;
}

// Guards against a field read from the wrong key, a kind mapped wrongly, a
// numeric id lost, and line breaks kept in a comment.
TEST(MessageCellModel, ReadsOneMessageOfTheReply) {
    Json dict = {{"mid", 1024},
                 {"midtype", 3},
                 {"userid", "u9"},
                 {"username", "Ann"},
                 {"userportrait", "p"},
                 {"relationuid", 5},
                 {"urlthumb", "t"},
                 {"videoid", 77},
                 {"content", "a\r\nb\nc\rd"},
                 {"createtime", 1500000000000}};
    auto m = MessageCellModel::initWithMessageDict(&dict);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->messageID, "1024");
    EXPECT_EQ(m->type, MessageKind_Comment);
    EXPECT_EQ(m->otherID, "u9");
    EXPECT_EQ(m->otherName, "Ann");
    EXPECT_EQ(m->otherPhotoUrl, "p");
    EXPECT_EQ(m->userID, "5");
    EXPECT_EQ(m->videoThumbUrl, "t");
    EXPECT_EQ(m->videoID, "77");
    EXPECT_EQ(m->content, "abcd");
    EXPECT_EQ(m->creatTime, 1500000000000);

    for (auto [midtype, kind] : std::vector<std::pair<int, int32_t>>{{1, MessageKind_Praise},
                                                                     {2, MessageKind_Follow},
                                                                     {3, MessageKind_Comment},
                                                                     {4, MessageKind_Reply},
                                                                     {0, MessageKind_Plain},
                                                                     {9, MessageKind_Unknown},
                                                                     {-1, MessageKind_Unknown}}) {
        Json d = {{"midtype", midtype}};
        EXPECT_EQ(MessageCellModel::initWithMessageDict(&d)->type, kind) << midtype;
    }
    Json empty = Json::object();
    auto bare = MessageCellModel::initWithMessageDict(&empty);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->type, MessageKind_Plain);
    EXPECT_EQ(bare->creatTime, 0);
    Json notObject = "x";
    EXPECT_FALSE(MessageCellModel::initWithMessageDict(&notObject));
    EXPECT_FALSE(MessageCellModel::initWithMessageDict(nullptr));
}

// Guards against a row showing the parts of another kind, and a comment
// row whose height does not follow its text.
TEST(MessageTableViewCell, EachKindShowsItsParts) {
    struct Case {
        int midtype;
        std::string content;
        bool action, content_, thumbnail;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1, "", true, false, true, MessageTableViewCell::kPraiseText},
        {2, "", true, false, false, MessageTableViewCell::kFollowText},
        {3, "不错", false, true, true, "评论了我：不错"},
        {4, "", false, true, true, "回复了我："},
        {0, "", false, false, false, ""},
    };
    const Json emptyReply = message("1", 4, "");
    const double oneLine =
        MessageTableViewCell::heightWithMessageCellModel(*MessageCellModel::initWithMessageDict(&emptyReply));
    EXPECT_GT(oneLine, 59);
    EXPECT_LT(oneLine, 59 + 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.midtype);
        Json dict = message("1", c.midtype, c.content);
        auto model = MessageCellModel::initWithMessageDict(&dict);
        auto cell = std::make_shared<MessageTableViewCell>("id");
        cell->setMessageCell(model);
        EXPECT_EQ(cell->labelAction()->isHidden(), !c.action);
        EXPECT_EQ(cell->labelContent()->isHidden(), !c.content_);
        EXPECT_EQ(cell->iVideo()->isHidden(), !c.thumbnail);
        if (c.action) {
            EXPECT_EQ(cell->labelAction()->text(), c.text);
        }
        if (c.content_) {
            EXPECT_EQ(cell->labelContent()->text(), c.text);
        }
        const double h = MessageTableViewCell::heightWithMessageCellModel(*model);
        if (c.content_) {
            EXPECT_EQ(h, oneLine);
        } else {
            EXPECT_EQ(h, 64);
        }
    }
    Json longOne = message("1", 3, std::string(300, 'w'));
    EXPECT_GT(MessageTableViewCell::heightWithMessageCellModel(*MessageCellModel::initWithMessageDict(&longOne)),
              oneLine + 20);
}

// Guards against a long sender name running off the screen over the
// thumbnail (a name as wide as its text on comment and reply rows) or into
// "赞了你的视频": at every length the name stays clear of both and ends with
// "…", and a short one shows whole.
TEST(MessageTableViewCell, LongNamesEndWithAnEllipsisClearOfTheirNeighbours) {
    Sandbox::useTemporaryRoot();
    const double W = Screen::mainScreen().bounds().width();
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::whiteColor());
    double y = 0;
    for (int midtype : {1, 2, 3, 4, 0}) {
        for (int n : {1, 4, 8, 12, 20, 40, 100}) {
            for (const std::string unit : {"影", "w"}) {
                std::string name;
                for (int i = 0; i < n; ++i) name += unit;
                SCOPED_TRACE(std::to_string(midtype) + " " + name);
                Json dict = message("1", midtype, "好看");
                dict["username"] = name;
                auto model = MessageCellModel::initWithMessageDict(&dict);
                auto cell = std::make_shared<MessageTableViewCell>("id");
                cell->setMessageCell(model);
                cell->setFrame({0, y, W, MessageTableViewCell::heightWithMessageCellModel(*model)});
                window->addSubview(cell);
                window->layoutIfNeeded();
                auto label = cell->buttonNameBG()->titleLabel();
                const Rect f = test::windowFrame(*label);
                EXPECT_TRUE(test::withinWidth(f, W));
                EXPECT_LE(f.maxX(), test::windowFrame(*cell->buttonNameBG()).maxX() + 0.01);
                for (const std::shared_ptr<View>& other : {std::static_pointer_cast<View>(cell->iVideo()),
                                                           std::static_pointer_cast<View>(cell->labelAction())})
                    if (!other->isHidden()) {
                        EXPECT_FALSE(test::overlap(f, test::windowFrame(*other)));
                    }
                const test::Shown shown = test::shownText(*label);
                EXPECT_NE(shown, test::Shown::Cut);
                if (n <= 4) {
                    EXPECT_EQ(shown, test::Shown::Whole);
                }
                // The picture keeps a row of each kind with the name of 40.
                if (n == 40 && unit == "影") y = cell->frame().maxY();
                else cell->removeFromSuperview();
            }
        }
    }
    std::string error;
    EXPECT_TRUE(Renderer::writePng(*window, test::snapshotFile("NamesInTheMessageRows.png"), &error)) << error;
}

class MessageCentreTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        PersonalScreenTest::SetUp();
        observer =
            NotificationCenter::defaultCenter().addObserver(NotificationMessageReceived, [this](const Notification&) {
                ++posted;
                auto counts = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
                postedSums.push_back(counts ? counts->countSum() : -1);
            });
    }
    void TearDown() override {
        observer.reset();
        PersonalScreenTest::TearDown();
    }
    // Opens the centre with both first pages scripted and waits until both
    // lists have their replies. The two requests go out together, so a test
    // that tells the lists apart gives both the same page.
    std::shared_ptr<MessageViewController> open(const Json& comments, const Json& notes) {
        service.script({{"path", kListPath}, {"resultcode", 200}, {"data", comments}});
        service.script({{"path", kListPath}, {"resultcode", 200}, {"data", notes}});
        auto screen = std::make_shared<MessageViewController>();
        push(screen);
        EXPECT_TRUE(service.waitForRequests(kListPath, 2, 20));
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                return !screen->messageView()->viewComment()->tableView()->loadingRefresh() &&
                       !screen->messageView()->viewNote()->tableView()->loadingRefresh();
            },
            20));
        window->layoutIfNeeded();
        return screen;
    }
    void storeCounts(int64_t note, int64_t comment) {
        AppSetting::saveUnReadMessageCountInfo(*MessageCountModel::MessageWithCountNote(note, comment));
    }

    ObserverToken observer;
    int posted = 0;
    std::vector<int64_t> postedSums;
};

// Guards against opening on the wrong page for the unread counts.
TEST_F(MessageCentreTest, OpeningPageFollowsTheUnreadCounts) {
    struct Case {
        std::optional<std::pair<int64_t, int64_t>> counts;  // comments, notifications
        int32_t type;
    };
    // The first case runs before anything is stored.
    for (const auto& c : std::vector<Case>{{std::nullopt, MessageListType_Comment},
                                           {std::pair{3, 2}, MessageListType_Comment},
                                           {std::pair{0, 2}, MessageListType_Notification},
                                           {std::pair{0, 0}, MessageListType_Comment}}) {
        if (c.counts) storeCounts(c.counts->second, c.counts->first);
        auto view = std::make_shared<MessageAllView>(Rect{0, 0, 320, 504});
        view->drawMainUI();
        EXPECT_EQ(view->type(), c.type);
        EXPECT_EQ(view->topView()->selectIndex(), c.type == MessageListType_Comment ? 0 : 1);
        // One set of tabs, the page's own selected (drawn dark, not grey).
        std::vector<std::shared_ptr<Button>> tabs;
        for (const auto& sub : view->topView()->subviews())
            if (auto tab = std::dynamic_pointer_cast<Button>(sub)) tabs.push_back(tab);
        ASSERT_EQ(tabs.size(), 2u);
        EXPECT_TRUE(tabs[c.type == MessageListType_Comment ? 0 : 1]->isSelected());
        EXPECT_FALSE(tabs[c.type == MessageListType_Comment ? 1 : 0]->isSelected());
        EXPECT_FALSE(view->scrollView()->isScrollEnabled());
        EXPECT_TRUE(view->scrollView()->isPagingEnabled());
        RunLoop::main().cancelAll();
    }
}

// Guards the bar of the centre: pushed from the Mine page, which leaves the
// bar transparent, it shows the bar's own picture again, opaque.
TEST_F(MessageCentreTest, PushedOverATransparentBarShowsTheBarsPicture) {
    auto bar = navigation->navigationBar();
    showNavigationBar(*bar);
    const auto picture = bar->backgroundImage();
    ASSERT_TRUE(picture);
    // The bar's picture is opaque where the transparent one is clear.
    auto opaqueAt = [](const std::shared_ptr<const Image>& image, int y) {
        return image && image->pixelAt(image->pixelWidth() / 2, y).alpha > 0.9;
    };
    const int bottom = picture->pixelHeight() - 1;
    ASSERT_TRUE(opaqueAt(picture, bottom));
    hideNavigationBar(*bar);
    bar->setTranslucent(true);
    ASSERT_FALSE(opaqueAt(bar->backgroundImage(), 0));
    open(Json::array(), Json::array());
    ASSERT_TRUE(bar->backgroundImage());
    EXPECT_EQ(bar->backgroundImage()->pixelHeight(), picture->pixelHeight());
    EXPECT_TRUE(opaqueAt(bar->backgroundImage(), bottom));
    EXPECT_EQ(bar->backgroundImage()->pixelAt(picture->pixelWidth() / 2, bottom),
              picture->pixelAt(picture->pixelWidth() / 2, bottom));
    EXPECT_FALSE(bar->isTranslucent());
}

// Guards against one list not asked, a kind not marked read, and the badge
// notice posted while the other kind still has unread messages.
TEST_F(MessageCentreTest, OpeningAsksBothListsAndMarksThemRead) {
    logIn();
    storeCounts(2, 3);
    auto screen = open(page(2), page(2));
    std::set<std::string> categories;
    for (const auto& r : service.requests(kListPath)) {
        categories.insert(r["params"].value("category", ""));
        EXPECT_EQ(r["params"].value("offset", ""), "0");
        EXPECT_EQ(r["params"].value("pagesize", ""), "20");
    }
    EXPECT_EQ(categories, (std::set<std::string>{"0", "1"}));
    auto counts = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->countComment(), 0);
    EXPECT_EQ(counts->countNote(), 0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(postedSums, std::vector<int64_t>{0});
    EXPECT_TRUE(screen->clearButton()->isEnabled());
    EXPECT_EQ(screen->messageView()->viewComment()->marrayInfo().size(), 2u);
}

// Guards against a short page that still asks for more, a full page that
// pages from the wrong id, and a last message without an id that leaves the
// list loading for ever.
TEST_F(MessageCentreTest, PagingFollowsTheLastId) {
    logIn();
    struct Case {
        Json first;
        std::optional<std::string> offset;  // none: no further request
    };
    Json noId = page(6);
    noId[5].erase("mid");
    for (const auto& c : std::vector<Case>{{page(5), std::nullopt}, {page(6), "95"}, {noId, std::nullopt}}) {
        SCOPED_TRACE(c.first.dump());
        service.clearLog();
        auto screen = open(c.first, c.first);
        auto& list = *screen->messageView()->viewComment();
        EXPECT_EQ(list.isLoadAllData(), c.first.size() < 6);
        service.script({{"path", kListPath}, {"resultcode", 200}, {"data", page(2, 10)}});
        list.getMoreMessageList();
        if (c.offset) {
            ASSERT_TRUE(service.waitForRequests(kListPath, 3, 20));
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list.tableView()->isLoadingMore(); }, 20));
            auto sent = service.requests(kListPath);
            EXPECT_EQ(sent.back()["params"].value("offset", ""), *c.offset);
            EXPECT_EQ(sent.back()["params"].value("category", ""), "0");
            EXPECT_EQ(list.marrayInfo().size(), 8u);
            EXPECT_TRUE(list.isLoadAllData());
        } else {
            RunLoop::main().runUntil([] { return false; }, 0.3);
            EXPECT_EQ(service.requests(kListPath).size(), 2u);
            EXPECT_FALSE(list.tableView()->isLoadingMore());
        }
        navigation->popToRootViewController(false);
        HeadlessHost::runFor(0.5);
        service.resetScripts();
    }
}

// Guards against a further page that fails (here its last message id is
// no number, which the service refuses) being asked again at every move
// of the same drag: one request per drag, and the footer says it failed.
TEST_F(MessageCentreTest, FailedFurtherPageIsAskedOncePerDrag) {
    logIn();
    Json odd = page(6);
    odd[5]["mid"] = "x95";
    auto screen = open(odd, odd);
    auto& list = *screen->messageView()->viewComment();
    auto& table = *list.tableView();
    auto asked = [&] {
        int n = 0;
        for (const auto& r : service.requests(kListPath)) n += r["params"].value("offset", "") == "x95";
        return n;
    };
    for (int drags = 1; drags <= 2; ++drags) {
        SCOPED_TRACE(drags);
        dragUp(table);
        EXPECT_EQ(asked(), drags);
        auto footer =
            std::dynamic_pointer_cast<Label>(table.tableFooterView()->viewWithTag(QVTableView::kFooterLabelTag));
        ASSERT_TRUE(footer);
        EXPECT_FALSE(footer->isHidden());
        EXPECT_EQ(footer->text(), localized("NetErrorTryLater"));
        EXPECT_EQ(list.marrayInfo().size(), 6u);
    }
}

// Guards against a further page asked while a first page is on its way
// (its reply would land on the new list) and a load-more left spinning.
TEST_F(MessageCentreTest, NoFurtherPageDuringAFirstPage) {
    logIn();
    auto screen = open(page(6), page(6));
    auto& list = *screen->messageView()->viewComment();
    service.script({{"path", kListPath}, {"resultcode", 200}, {"data", page(6, 300)}, {"delay", 0.5}});
    list.getMessageList();
    ASSERT_TRUE(list.tableView()->loadingRefresh());
    list.getMoreMessageList();
    EXPECT_FALSE(list.tableView()->isLoadingMore());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list.tableView()->loadingRefresh(); }, 20));
    auto sent = service.requests(kListPath);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back()["params"].value("offset", ""), "0");
    EXPECT_EQ(list.marrayInfo().front()->messageID, "300");
    EXPECT_EQ(list.marrayInfo().size(), 6u);
}

// Guards against a deletion sent without its message id, a second deletion
// offered while one is in flight, and the wrong row removed after a reload
// moved the rows.
TEST_F(MessageCentreTest, SwipeDeletesByMessageId) {
    logIn();
    auto screen = open(page(3), page(3));
    auto& list = *screen->messageView()->viewComment();
    auto table = list.tableView();
    const Rect row1 = table->convertRectTo(table->rectForRowAtIndexPath({0, 1}), nullptr);
    const double y = row1.midY();
    service.script({{"path", "api/user/deletemsg"}, {"resultcode", 200}, {"hold", true}});
    host->drag({300, y}, {150, y}, 0.2, 10);
    auto buttons = host->findViewsByText("删除");
    ASSERT_FALSE(buttons.empty());
    host->tap(*buttons[0]);
    ASSERT_TRUE(service.waitForRequests("api/user/deletemsg", 1, 20));
    EXPECT_EQ(service.requests("api/user/deletemsg")[0]["params"].value("mid", ""), "99");
    EXPECT_TRUE(list.isDeleting());
    EXPECT_FALSE(list.canEditRowAtIndexPath(*table, {0, 0}));

    // A reload lands first and puts the message elsewhere.
    Json moved = Json::array({message("101", 3), message("100", 3), message("99", 3), message("98", 3)});
    service.script({{"path", kListPath}, {"resultcode", 200}, {"data", moved}});
    list.getMessageList();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list.tableView()->loadingRefresh(); }, 20));
    service.release("api/user/deletemsg");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list.isDeleting(); }, 20));
    std::vector<std::string> ids;
    for (const auto& m : list.marrayInfo()) ids.push_back(m->messageID);
    EXPECT_EQ(ids, (std::vector<std::string>{"101", "100", "98"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_TRUE(list.canEditRowAtIndexPath(*table, {0, 0}));
}

// Guards against a clear-all of the wrong page, a list kept after success,
// and an unexpected answer that leaves the blocking overlay up.
TEST_F(MessageCentreTest, ClearAllEmptiesTheShownPage) {
    logIn();
    for (int result : {207, 200}) {
        SCOPED_TRACE(result);
        storeCounts(2, 0);
        service.clearLog();
        auto screen = open(page(3), page(3));
        ASSERT_EQ(screen->messageView()->type(), MessageListType_Notification);
        ASSERT_TRUE(host->tap(*screen->clearButton()));
        auto alerts = host->findViewsOfClass<AlertView>();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "是否清除所有通知消息");
        // Held back: the tap runs the loop for a moment, and a quick reply
        // would replace the overlay before it is looked at.
        service.script({{"path", "api/user/removeallmsg"}, {"resultcode", result}, {"hold", true}});
        ASSERT_TRUE(host->tap(*buttonTitled(alerts[0], "确定")));
        EXPECT_EQ(toast(), MessageViewController::kDeletingText);
        ASSERT_TRUE(service.waitForRequests("api/user/removeallmsg", 1, 20));
        service.release("api/user/removeallmsg");
        ASSERT_TRUE(RunLoop::main().runUntil([] { return toast() != MessageViewController::kDeletingText; }, 20));
        EXPECT_EQ(service.requests("api/user/removeallmsg")[0]["params"].value("category", ""), "1");
        auto& notes = *screen->messageView()->viewNote();
        if (result == 200) {
            EXPECT_EQ(toast(), MessageViewController::kClearedText);
            EXPECT_TRUE(notes.isEmpty());
            EXPECT_FALSE(notes.viewEmptyNote()->isHidden());
        } else {
            EXPECT_EQ(toast(), localized("ActionFailed"));
            EXPECT_FALSE(ProgressHUD::current()->blocksTouches());
            EXPECT_EQ(notes.marrayInfo().size(), 3u);
        }
        EXPECT_EQ(screen->messageView()->viewComment()->marrayInfo().size(), 3u);
        navigation->popToRootViewController(false);
        HeadlessHost::runFor(2);
        service.resetScripts();
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Guards against a comment or reply message that opens nothing, or opens
// another clip, and a praise or follow message that opens a page.
TEST_F(MessageCentreTest, CommentAndReplyRowsOpenTheVideoDetail) {
    logIn();
    Json comments = Json::array({message("9", 3), message("8", 4), message("7", 1), message("6", 2)});
    auto screen = open(comments, comments);
    auto list = screen->messageView()->viewComment();
    struct Case {
        int row;
        const char* video;  // nullptr: nothing is opened
    };
    for (const Case& c : {Case{2, nullptr}, Case{3, nullptr}, Case{0, "v9"}, Case{1, "v8"}}) {
        SCOPED_TRACE(c.row);
        list->didSelectRowAtIndexPath(*list->tableView(), IndexPath::forRow(c.row, 0));
        HeadlessHost::runFor(0.5);
        auto detail = std::dynamic_pointer_cast<VideoDetailViewController>(navigation->topViewController());
        if (!c.video) {
            EXPECT_EQ(navigation->topViewController(), screen);
            continue;
        }
        ASSERT_TRUE(detail);
        EXPECT_EQ(detail->videoId(), c.video);
        EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
        navigation->popViewController(false);
        HeadlessHost::runFor(0.5);
    }
}

}  // namespace
}  // namespace qv
