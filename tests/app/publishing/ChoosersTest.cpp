// The label chooser against the service stand-in and the diary settings
// chooser: what each row shows, what a choice hands back, that the page then
// pops, and that a gone opener is told nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/personal/PersonalScreenFixture.h"
#include "app/publishing/AddLabeTableViewCell.h"
#include "app/publishing/AddLabelView.h"
#include "app/publishing/AddLabelViewController.h"
#include "app/publishing/MakeSelectionViewController.h"
#include "app/publishing/PostVideoView.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/publishing/SendToNetView.h"
#include "app/toolkit/SettingCell.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

// The post screen's side of both choosers.
class Opener : public ViewController,
               public AddLabelViewControllerDelegate,
               public MakeSelectionViewControllerDelegate {
public:
    void selectLabelAction(const std::shared_ptr<AddLabelModel>& model) override {
        // A null model is recorded like any other, because that is how the "无标签" row arrives. The
        // tests can then tell one call with null (size 1, empty entry) from no call at all (size
        // 0).
        labels.push_back(model);
        auto navigation = navigationController();
        // True if another page still covers the opener at the moment of the call, so the report
        // came before the pop. The navigation controller is tested first because an opener that is
        // off the stack has none to ask.
        chooserShownWhenCalled = navigation && navigation->viewControllers().back().get() != this;
    }
    // Both callbacks write to one list with their own prefix, so a report through the wrong
    // callback fails the comparison even when the id is right.
    void didSelectPjTypeWithId(const std::string& id) override { reports.push_back("type " + id); }
    void didSelectPjPrivacyWithId(const std::string& id) override { reports.push_back("privacy " + id); }

    std::vector<std::shared_ptr<AddLabelModel>> labels;
    std::vector<std::string> reports;
    bool chooserShownWhenCalled = false;
};

// One record of a label reply, with the type in the service's numbering, which is one lower than
// the type the models carry afterwards.
Json label(int id, const std::string& name, int type) { return Json{{"id", id}, {"name", name}, {"type", type}}; }

class ChooserScreensTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        PersonalScreenTest::SetUp();
        opener = std::make_shared<Opener>();
        // The opener goes on top of the fixture's root page instead of replacing it. The tests
        // that destroy the opener rely on this: they rebuild the stack from root and chooser alone
        // and still have a page to pop to.
        push(opener);
    }
    void idle(double seconds = 0.6) {
        // Running the loop lets pushes, pops and delayed work finish. The layout pass follows so
        // that frames are current before a test looks up or taps a view.
        HeadlessHost::runFor(seconds);
        window->layoutIfNeeded();
    }
    ViewController* top() const { return navigation->viewControllers().back().get(); }

    // Opens the label chooser with the reply scripted for its first pull.
    std::shared_ptr<AddLabelViewController> openLabels(const Json& data, int code = 200) {
        service.script({{"path", "api/label/get"}, {"resultcode", code}, {"data", data}});
        // Requests are counted before the push because the page pulls by itself when it appears,
        // and earlier openings in the same test have already added to the total. On the third
        // opening, before is 2 and the wait is for request 3.
        const size_t before = service.requests("api/label/get").size();
        auto chooser = std::make_shared<AddLabelViewController>();
        chooser->setDelegate(std::static_pointer_cast<AddLabelViewControllerDelegate>(opener));
        push(chooser);
        waitForPull(*chooser, before + 1);
        return chooser;
    }
    void waitForPull(AddLabelViewController& chooser, size_t requests) {
        // The number is the total since the test began, not an increase. Waiting for the request
        // comes first: the loading flag is also down before a pull has started, so the flag alone
        // could end the wait too early.
        EXPECT_TRUE(service.waitForRequests("api/label/get", requests));
        EXPECT_TRUE(
            RunLoop::main().runUntil([&] { return !chooser.addLabelView()->tableView()->loadingRefresh(); }, 20));
        idle();
    }
    static std::shared_ptr<AddLabeTableViewCell> row(AddLabelViewController& chooser, int section, int index) {
        auto& table = *chooser.addLabelView()->tableView();
        // Asks the view's own row method for the cell, so its contents can be checked whether or
        // not the table has that row on screen. A cell of another class comes back as null. Taps
        // need a cell from the table itself instead.
        return std::dynamic_pointer_cast<AddLabeTableViewCell>(
            chooser.addLabelView()->cellForRowAtIndexPath(table, IndexPath::forRow(index, section)));
    }
    static std::vector<int> rowCounts(AddLabelViewController& chooser) {
        auto& view = *chooser.addLabelView();
        auto& table = *view.tableView();
        // Section 0 holds the single "无标签" row, section 1 the activities one to a row, and section
        // 2 the labels two to a row, rounded up: three labels give two rows.
        return {view.numberOfRowsInSection(table, 0), view.numberOfRowsInSection(table, 1),
                view.numberOfRowsInSection(table, 2)};
    }

    std::shared_ptr<Opener> opener;
};

// Guards against types other than label (0) and activity (1) being shown,
// and a label row without its middle line when it holds one label only.
TEST_F(ChooserScreensTest, LabelsTwoARowActivitiesOneARowOtherTypesDropped) {
    // The kinds are interleaved on purpose, so the lists prove that each kind keeps the order of
    // the reply after sorting out: labels 1, 2, 3 and activity 101.
    auto chooser = openLabels(Json::array({label(1, "搞笑", 0), label(101, "夏日随手拍", 1), label(7, "不认识", 2),
                                           label(2, "萌宠", 0), label(9, "也不认识", -1), label(3, "美食", 0)}));
    EXPECT_EQ(chooser->navigationItem().title(), "添加标签");
    EXPECT_EQ(rowCounts(*chooser), (std::vector<int>{1, 1, 2}));
    const auto& labels = chooser->addLabelView()->labelList();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[2]->labelId, 3);
    // The model's type is the service's plus one: label 0 becomes 1 and activity 1 becomes 2. That
    // leaves 0 free to mean no label, which the post screen test relies on.
    EXPECT_EQ(labels[2]->type, 1);
    ASSERT_EQ(chooser->addLabelView()->activityList().size(), 1u);
    EXPECT_EQ(chooser->addLabelView()->activityList()[0]->type, 2);

    auto none = row(*chooser, 0, 0);
    EXPECT_EQ(none->noneLabel()->text(), "无标签");
    EXPECT_FALSE(none->noneLabel()->isHidden());
    EXPECT_TRUE(none->labelBtn()->isHidden());

    auto activity = row(*chooser, 1, 0);
    EXPECT_EQ(activity->activityName()->text(), "夏日随手拍");
    EXPECT_FALSE(activity->activityMark()->isHidden());
    EXPECT_TRUE(activity->bottomLine()->isHidden()) << "the last activity has no line";

    // An empty right means the row has no second label. Its button must then be hidden, and
    // rightTag is not compared.
    struct Expect {
        int row;
        std::string left;
        int leftTag;
        std::optional<std::string> right;
        int rightTag;
    };
    // A button's tag is 1000 plus the label's index in the label list, so row r carries 1000 + 2r
    // on the left and 1001 + 2r on the right. Label 3 has index 2 and therefore sits on the left
    // of row 1 with tag 1002.
    for (const Expect& e : {Expect{0, "搞笑", 1000, "萌宠", 1001}, Expect{1, "美食", 1002, std::nullopt, 0}}) {
        SCOPED_TRACE(e.row);
        auto cell = row(*chooser, 2, e.row);
        EXPECT_FALSE(cell->labelBtn()->isHidden());
        EXPECT_EQ(cell->labelBtn()->titleForState(ControlStateNormal), e.left);
        EXPECT_EQ(cell->labelBtn()->tag(), e.leftTag);
        EXPECT_EQ(cell->rightBtn()->isHidden(), !e.right.has_value());
        if (e.right) {
            EXPECT_EQ(cell->rightBtn()->titleForState(ControlStateNormal), *e.right);
            EXPECT_EQ(cell->rightBtn()->tag(), e.rightTag);
        }
        EXPECT_FALSE(cell->middleLine()->isHidden());
        EXPECT_FALSE(cell->bottomLine()->isHidden());
        EXPECT_TRUE(cell->noneLabel()->isHidden()) << "a reused row shows nothing of its last use";
    }
    // The row checks would miss a dropped name drawn elsewhere, so the texts of the whole screen
    // are searched as well.
    const auto texts = host->visibleTexts();
    for (const char* dropped : {"不认识", "也不认识"}) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), dropped), 0) << dropped;
    }
}

// Guards against a choice not reaching the opener, the wrong model for a
// button, the page staying on screen, and "无标签" handing a record.
TEST_F(ChooserScreensTest, ChoiceGoesToTheOpenerAndThePagePops) {
    const Json reply = Json::array({label(1, "搞笑", 0), label(2, "萌宠", 0), label(101, "夏日随手拍", 1)});
    struct Case {
        const char* name;
        int section;
        std::optional<int> button;  // tag of a label button, or the row itself
        std::optional<int> id;
        int type;
    };
    // Tag 1001 is index 1 among the labels, which is the record with id 2. The activity between
    // the kinds must not shift that index. The last case expects a null model, so its type is
    // never compared.
    for (const Case& c : {Case{"label on the right", 2, 1001, 2, 1}, Case{"activity row", 1, std::nullopt, 101, 2},
                          Case{"no label", 0, std::nullopt, std::nullopt, 0}}) {
        SCOPED_TRACE(c.name);
        opener->labels.clear();
        auto chooser = openLabels(reply);
        std::shared_ptr<View> target;
        if (c.button) {
            target = host->findViewByTag(*c.button);
        } else {
            auto& table = *chooser->addLabelView()->tableView();
            // The target has to be the cell the table is showing, because the tap goes to a view
            // on screen.
            target = table.cellForRowAtIndexPath(IndexPath::forRow(0, c.section));
        }
        ASSERT_TRUE(target);
        ASSERT_TRUE(host->tap(*target));
        idle();
        // Exactly one report: a choice sent twice fails here as well as one that is lost. The
        // assertion stops the case before the next lines read an entry that is not there.
        ASSERT_EQ(opener->labels.size(), 1u);
        if (c.id) {
            ASSERT_TRUE(opener->labels[0]);
            EXPECT_EQ(opener->labels[0]->labelId, *c.id);
            EXPECT_EQ(opener->labels[0]->type, c.type);
        } else {
            EXPECT_FALSE(opener->labels[0]);
        }
        EXPECT_EQ(top(), opener.get());
    }
}

// Guards against an error reply wiping the rows shown, a second pull while
// one runs, and no new pull when the page appears again.
TEST_F(ChooserScreensTest, ErrorKeepsRowsAndEachAppearancePullsAgain) {
    auto chooser = openLabels(Json::array({label(1, "搞笑", 0), label(101, "夏日随手拍", 1)}));
    EXPECT_EQ(rowCounts(*chooser), (std::vector<int>{1, 1, 1}));

    // Back from a page pushed over it: pulled again with the same animation.
    // The reply is held back, so the reload is still under way when the
    // second one is asked, however quick the stand-in.
    service.script({{"path", "api/label/get"}, {"resultcode", 201}, {"data", Json::array()}, {"hold", true}});
    // Covering the chooser with a plain page and popping that page makes the chooser appear a
    // second time, which is what starts the new pull.
    push(std::make_shared<ViewController>());
    navigation->popViewController(false);
    auto& table = *chooser->addLabelView()->tableView();
    // Only a short run, so that the pull-down is caught while the list is still displaced. A
    // longer wait could miss the negative offset.
    HeadlessHost::runFor(0.1);
    EXPECT_LT(table.contentOffset().y, 0) << "the list is being pulled down";
    EXPECT_TRUE(HeadlessHost::runUntil([&] { return table.loadingRefresh(); }, 1)) << "the pull started a reload";
    ASSERT_TRUE(service.waitForRequests("api/label/get", 2));
    chooser->addLabelView()->loadData();  // a second reload while one runs is ignored
    // The reply was held until both reload requests had been made. Letting it go now ends the one
    // reload that is running.
    service.release("api/label/get");
    waitForPull(*chooser, 2);
    // One request from the opening and one from the reappearance. A third would mean that the
    // direct loadData call had gone through.
    EXPECT_EQ(service.requests("api/label/get").size(), 2u);
    // The error reply carries an empty array, so a page that ignored the result code would drop to
    // {1, 0, 0} here.
    EXPECT_EQ(rowCounts(*chooser), (std::vector<int>{1, 1, 1})) << "an error keeps what was shown";

    // An empty list leaves only "无标签".
    service.script({{"path", "api/label/get"}, {"resultcode", 200}, {"data", Json::array()}});
    push(std::make_shared<ViewController>());
    navigation->popViewController(false);
    HeadlessHost::runFor(0.5);
    // The third request in total: the opening, the reappearance with the error, and this one.
    waitForPull(*chooser, 3);
    EXPECT_EQ(rowCounts(*chooser), (std::vector<int>{1, 0, 0}));
    // The header of the activity section keeps its height although the section now has no rows.
    EXPECT_EQ(chooser->addLabelView()->heightForHeaderInSection(table, 1), 5);
}

// Guards against a destroyed opener being called: the delegate is weak.
TEST_F(ChooserScreensTest, GoneOpenerIsToldNothing) {
    auto chooser = openLabels(Json::array({label(1, "搞笑", 0)}));
    std::weak_ptr<Opener> weak = opener;
    // Takes the opener off the stack, so the navigation controller no longer owns it and the
    // fixture's pointer is the last one to let go. The chooser is on top of root and stays usable.
    navigation->setViewControllers({root, chooser}, false);
    opener.reset();
    idle();
    // Without this the test could pass for the wrong reason: an opener that something still held
    // would be called and nobody would notice.
    ASSERT_TRUE(weak.expired());
    ASSERT_TRUE(host->tap(*host->findViewByTag(1000)));
    idle();
    EXPECT_EQ(top(), root.get()) << "the page still pops";
}

// Guards against the post screen's label row not opening the chooser, a
// chosen label not reaching the form, and "无标签" not clearing it.
TEST_F(ChooserScreensTest, PostScreenLabelRowSetsAndClearsTheLabel) {
    test::ScratchDir dir;
    const std::string clip = dir.path() + "/1420000000000.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i testsrc=s=160x160:r=30:d=0.5 -c:v libx264 -preset veryfast "
                        "-pix_fmt yuv420p -y '" +
                        clip + "'"));
    auto post = std::make_shared<PostModel>();
    post->videoModel->recordTime = 1420000000000;
    post->localVideoPath = clip;
    post->localImagePath = dir.path() + "/1420000000000.jpg";
    post->videoPathFolder = dir.path();
    // Must come before the screen is made and pushed.
    logIn();  // the publish page is the one shown to a signed-in user
    auto screen = std::make_shared<PostVideoViewController>();
    screen->setPostModel(post);
    push(screen);
    const auto form = screen->postVideoView();
    const Json reply = Json::array({label(1, "搞笑", 0), label(101, "夏日随手拍", 1)});

    struct Step {
        const char* name;
        // A function rather than a view, because the chooser and its rows do not exist until the
        // step has tapped the label button.
        std::function<std::shared_ptr<View>(AddLabelViewController&)> target;
        int type;
        std::string shown;
    };
    // The order matters: the second step clears the label that the first one set, and the button
    // goes back to its "添加标签" text.
    const std::vector<Step> steps = {
        {"a label", [&](AddLabelViewController&) { return host->findViewByTag(1000); }, 1, "搞笑"},
        {"no label",
         [&](AddLabelViewController& c) {
             return std::static_pointer_cast<View>(
                 c.addLabelView()->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
         },
         0, "添加标签"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        service.script({{"path", "api/label/get"}, {"resultcode", 200}, {"data", reply}});
        // Taken before the tap, since the chooser sends its request as soon as it appears. The
        // second step thus waits for one request more than the first.
        const size_t asked = service.requests("api/label/get").size();
        ASSERT_TRUE(host->tap(*form->sendNetView()->labelNameButton()));
        idle(1.0);  // the push, then the pull
        auto chooser = std::dynamic_pointer_cast<AddLabelViewController>(navigation->topViewController());
        ASSERT_TRUE(chooser);
        waitForPull(*chooser, asked + 1);
        auto target = step.target(*chooser);
        ASSERT_TRUE(target);
        ASSERT_TRUE(host->tap(*target));
        idle();
        EXPECT_EQ(navigation->topViewController(), screen);
        // The form has a label model even after "无标签", although the chooser hands over null for
        // it. No label is expressed by type 0, not by a missing model.
        ASSERT_TRUE(form->postModel()->videoModel->labelModel);
        EXPECT_EQ(form->postModel()->videoModel->labelModel->type, step.type);
        EXPECT_EQ(form->sendNetView()->labelNameButton()->titleForState(ControlStateNormal), step.shown);
    }
    EXPECT_EQ(post->videoModel->labelModel->type, 0) << "the opener's post is not the form's copy";
}

// --- the diary settings chooser ---

class SelectionTest : public ChooserScreensTest {
protected:
    std::shared_ptr<MakeSelectionViewController> openSelection(int64_t mode, int64_t typeId, int64_t privacyId) {
        auto chooser = std::make_shared<MakeSelectionViewController>();
        // Mode 0 lists the six diary types and reads only the type id. The other modes used here,
        // 1 and 2, list the two privacy choices and read the privacy id. All three values are set
        // before the push, so the page has them when it loads.
        chooser->selectionNum = mode;
        chooser->selectedTypeId = typeId;
        chooser->selectedPrivacyId = privacyId;
        chooser->setDelegate(std::static_pointer_cast<MakeSelectionViewControllerDelegate>(opener));
        push(chooser);
        return chooser;
    }
    static std::shared_ptr<SettingCell> cell(MakeSelectionViewController& chooser, int index) {
        // Taken from the table, so the same cell serves both for reading and as a tap target.
        return std::dynamic_pointer_cast<SettingCell>(
            chooser.selectionTableView()->cellForRowAtIndexPath(IndexPath::forRow(index, 0)));
    }
    // The row marked as chosen (text colour and check), or -1 for none.
    static int marked(MakeSelectionViewController& chooser, int rows) {
        int found = -1;
        for (int r = 0; r < rows; ++r) {
            auto c = cell(chooser, r);
            const bool check = !c->selectedImageView()->isHidden();
            const bool orange = c->nameLab()->textColor() == Color::rgb255(239, 103, 62);
            // The two signs must agree on each row, so a row that is coloured but not checked, or
            // the reverse, fails even if the right row is found.
            EXPECT_EQ(check, orange) << "row " << r;
            if (!orange) {
                EXPECT_EQ(c->nameLab()->textColor(), Color::rgb255(32, 38, 38));
            }
            if (check) {
                // A second checked row fails here, since found then already holds the first.
                EXPECT_EQ(found, -1) << "one row at most";
                found = r;
            }
        }
        return found;
    }
};

// Guards against an id out of range marking a row and the wrong row marked.
TEST_F(SelectionTest, CurrentIdMarksItsRowOnly) {
    struct Case {
        int64_t mode, typeId, privacyId;
        int rows;
        int marked;
    };
    // A type id is its row plus one: 1 marks row 0, 6 marks row 5, while 0 and 7 mark none.
    // Privacy runs the other way: 1 is row 0 and 0 is row 1, so 0 is a real choice there, and 5 or
    // -1 marks none.
    for (const Case& c : {Case{0, 1, 0, 6, 0}, Case{0, 6, 0, 6, 5}, Case{0, 0, 0, 6, -1}, Case{0, 7, 0, 6, -1},
                          Case{1, 0, 1, 2, 0}, Case{1, 0, 0, 2, 1}, Case{1, 0, 5, 2, -1}, Case{2, 0, -1, 2, -1}}) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.typeId << "/" << c.privacyId);
        // Drops the chooser of the round before, so pages do not pile up. In the first round the
        // opener is already on top and nothing is popped.
        navigation->popToViewController(opener.get(), false);
        auto chooser = openSelection(c.mode, c.typeId, c.privacyId);
        EXPECT_EQ(chooser->navigationItem().title(), c.mode == 0 ? "日记分类" : "日记隐私");
        ASSERT_EQ(chooser->numberOfRowsInSection(*chooser->selectionTableView(), 0), c.rows);
        EXPECT_EQ(marked(*chooser, c.rows), c.marked);
        // The separator belongs to the upper edge of the list's inner rows: the first row hides it
        // and the second shows it.
        EXPECT_TRUE(cell(*chooser, 0)->separatorLineBgView()->isHidden());
        EXPECT_FALSE(cell(*chooser, 1)->separatorLineBgView()->isHidden());
    }
    auto chooser = openSelection(0, 2, 0);
    std::vector<std::string> names;
    for (int r = 0; r < 6; ++r) names.push_back(cell(*chooser, r)->nameLab()->text());
    EXPECT_EQ(names, (std::vector<std::string>{"健身", "娱乐", "家庭", "宠物", "美食", "其它"}));
    auto privacy = openSelection(1, 0, 1);
    EXPECT_EQ(cell(*privacy, 0)->nameLab()->text(), "公开");
    EXPECT_EQ(cell(*privacy, 1)->nameLab()->text(), "隐私");
}

// Guards against a tap reporting the wrong id, not reporting the row already
// chosen, or leaving the page open.
TEST_F(SelectionTest, TapReportsTheIdAsTextAndPops) {
    struct Case {
        int64_t mode, typeId, privacyId;
        int row;
        std::string report;
    };
    // The report follows the tapped row, not the id the page was opened with: row 3 gives type 4,
    // and an opening id of 99 still gives type 6 for row 5. The second case taps the row already
    // marked, which must report like any other.
    for (const Case& c : {Case{0, 3, 0, 3, "type 4"}, Case{0, 3, 0, 2, "type 3"}, Case{0, 99, 0, 5, "type 6"},
                          Case{1, 0, 1, 0, "privacy 1"}, Case{1, 0, 1, 1, "privacy 0"}}) {
        SCOPED_TRACE(c.report);
        opener->reports.clear();
        navigation->popToViewController(opener.get(), false);
        auto chooser = openSelection(c.mode, c.typeId, c.privacyId);
        ASSERT_TRUE(host->tap(*cell(*chooser, c.row)));
        idle();
        // Comparing the whole list checks the callback, the id as text and that there was only one
        // report.
        EXPECT_EQ(opener->reports, std::vector<std::string>{c.report});
        EXPECT_EQ(top(), opener.get());
        // Opened with privacy 1 and tapped on row 1, the page reports 0 but its own field still
        // reads 1. The opener has to keep the new value.
        EXPECT_EQ(chooser->selectedPrivacyId, c.privacyId) << "the privacy id itself stays";
    }
}

// Guards against a destroyed opener being called and the back button
// reporting anything.
TEST_F(SelectionTest, BackReportsNothingAndAGoneOpenerIsSkipped) {
    auto chooser = openSelection(0, 1, 0);
    // The back action is called directly and must take the page off the stack by itself, without
    // passing through the row handling that reports.
    chooser->stackBackAction();
    idle();
    EXPECT_TRUE(opener->reports.empty());
    EXPECT_EQ(top(), opener.get());

    chooser = openSelection(1, 0, 1);
    std::weak_ptr<Opener> weak = opener;
    // Same steps as for the label chooser: only the fixture's pointer still owns the opener, so
    // resetting it destroys the opener while the chooser stays open.
    navigation->setViewControllers({root, chooser}, false);
    opener.reset();
    idle();
    ASSERT_TRUE(weak.expired());
    // Row 1 would report privacy 0 to a living opener. With the opener gone the tap has nobody to
    // tell, and the page must still close down to root.
    ASSERT_TRUE(host->tap(*cell(*chooser, 1)));
    idle();
    EXPECT_EQ(top(), root.get());
}

}  // namespace
}  // namespace qv
