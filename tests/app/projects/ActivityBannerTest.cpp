// The activity record and the banner of running activities: the record
// read from replies and labels and archived, the banner's pages, dots and
// five-second turns on the manual clock, dragging, swiping right past the
// first page, taps, failed refreshes and a banner that goes while its timer
// runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/feeds/ActivityImageView.h"
#include "app/personal/PersonalScreenFixture.h"
#include "platform/base/PlistValue.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {

constexpr const char* kUnderwayPath = "api/activity/getunderway";

Json activities(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"id", 101 + i},
                        {"name", "活动" + std::to_string(i + 1)},
                        {"picture", ""},
                        {"description", "说明"},
                        {"isfinish", 0}});
    }
    return list;
}

// Guards against fields read from the wrong key or of the wrong kind, a
// label of the wrong type taken for an activity, and an archive that keeps
// more (or less) than the id and the name.
TEST(ActivityModel, ReadsRepliesLabelsAndArchives) {
    Json dict = {{"id", "42"},
                 {"name", "夏日"},
                 {"picture", "p.jpg"},
                 {"description", "d"},
                 {"startdate", "2015-06-01"},
                 {"enddate", "2015-12-31"},
                 {"isfinish", 1}};
    auto m = ActivityModel::initWithJsonDict(dict);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->activityId, 42);
    EXPECT_EQ(m->activityName, "夏日");
    EXPECT_EQ(m->goingActivityImageUrl, "p.jpg");
    EXPECT_EQ(m->pastActivityImageUrl, "p.jpg");
    EXPECT_EQ(m->activityDescription, "d");
    EXPECT_EQ(m->startDate, "2015-06-01");
    EXPECT_EQ(m->endDate, "2015-12-31");
    EXPECT_TRUE(m->isFinished);
    EXPECT_FALSE(m->isLabelOrActivity);

    Json odd = {{"id", nullptr}, {"isfinish", nullptr}};
    auto bare = ActivityModel::initWithJsonDict(odd);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->activityId, 0);
    EXPECT_FALSE(bare->isFinished);
    EXPECT_TRUE(bare->activityName.empty());
    EXPECT_FALSE(ActivityModel::initWithJsonDict(Json("x")));
    EXPECT_FALSE(ActivityModel::initWithJsonDict(Json()));

    m->isLabelOrActivity = true;
    auto copy = m->deepCopy();
    EXPECT_EQ(copy->activityId, 42);
    EXPECT_EQ(copy->activityDescription, "d");
    EXPECT_FALSE(copy->isLabelOrActivity);

    struct Case {
        int type;
        bool label, finished;
    };
    for (const auto& c : std::vector<Case>{{1, true, true}, {2, false, false}, {0, false, false}, {5, false, false}}) {
        AddLabelModel label;
        label.labelId = 9;
        label.labelName = "萌宠";
        label.type = c.type;
        auto r = ActivityModel::initWithLabelModel(label);
        EXPECT_EQ(r->activityId, 9) << c.type;
        EXPECT_EQ(r->activityName, "萌宠");
        EXPECT_EQ(r->isLabelOrActivity, c.label) << c.type;
        EXPECT_EQ(r->isFinished, c.finished) << c.type;
    }

    auto back = ActivityModel::initWithCoder(m->encodeWithCoder());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->activityId, 42);
    EXPECT_EQ(back->activityName, "夏日");
    EXPECT_TRUE(back->goingActivityImageUrl.empty());
    EXPECT_TRUE(back->activityDescription.empty());
    EXPECT_FALSE(back->isFinished);
}

class Owner : public ActivityImageViewDelegate {
public:
    void activityViewToActivityController(const std::shared_ptr<ActivityModel>& a) override { tapped.push_back(a); }
    void activityViewDataReceived(ActivityImageView&) override { ++received; }
    std::vector<std::shared_ptr<ActivityModel>> tapped;
    int received = 0;
};

class ActivityBannerTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        PersonalScreenTest::SetUp();
        W = Screen::mainScreen().bounds().width();
        owner = std::make_shared<Owner>();
        banner = ActivityImageView::create(Rect{});
        banner->setDelegate(owner);
        root->view()->addSubview(banner);
    }
    // Loads a reply of `count` running activities and lays the pages out,
    // as the Find tab does.
    void load(int count) {
        const int before = owner->received;
        service.script({{"path", kUnderwayPath}, {"resultcode", 200}, {"data", activities(count)}});
        banner->loadData();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return owner->received > before; }, 20));
        banner->setActivityImageView();
    }
    double offset() const { return banner->scrollView()->contentOffset().x; }
    int dot() const { return banner->pageControl() ? banner->pageControl()->currentPage() : -1; }

    double W = 320;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<ActivityImageView> banner;
};

// Guards against a banner for no or one activity that shows dots or turns.
TEST_F(ActivityBannerTest, NoneOrOneActivityNeverTurns) {
    load(0);
    EXPECT_FALSE(banner->isHasData());
    EXPECT_EQ(banner->frame(), Rect{});

    load(1);
    EXPECT_TRUE(banner->isHasData());
    EXPECT_EQ(banner->activityList().size(), 1u);
    EXPECT_EQ(banner->frame(), (Rect{0, 0, W, 160}));
    EXPECT_FALSE(banner->pageControl());
    EXPECT_FALSE(banner->hasTimer());
    banner->startActivityTimer();
    EXPECT_FALSE(banner->hasTimer());
    HeadlessHost::runFor(12);
    EXPECT_EQ(offset(), 0);
    banner->tapAction();
    ASSERT_EQ(owner->tapped.size(), 1u);
    EXPECT_EQ(owner->tapped[0]->activityId, 101);
}

// Guards against a wrong order of pages, the wrong first page, a turn at
// the wrong time, a visible jump back after the last activity, and a drag
// that does not hold the turning.
TEST_F(ActivityBannerTest, ThreeActivitiesTurnEveryFiveSecondsWithoutJumpingBack) {
    load(3);
    std::vector<int32_t> ids;
    for (const auto& a : banner->activityList()) ids.push_back(a->activityId);
    EXPECT_EQ(ids, (std::vector<int32_t>{103, 101, 102, 103, 101}));
    ASSERT_TRUE(banner->pageControl());
    EXPECT_EQ(banner->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(offset(), W);
    EXPECT_EQ(dot(), 0);
    EXPECT_TRUE(banner->hasTimer());

    HeadlessHost::runFor(4.9);
    EXPECT_EQ(offset(), W);
    HeadlessHost::runFor(0.1);
    HeadlessHost::runFor(0.5);
    EXPECT_EQ(offset(), 2 * W);
    EXPECT_EQ(dot(), 1);
    HeadlessHost::runFor(5);
    EXPECT_EQ(offset(), 3 * W);
    EXPECT_EQ(dot(), 2);
    // After the third comes the first: the scroll goes on to the copy of the
    // first and lands on the real first without moving back on screen.
    HeadlessHost::runFor(5);
    std::vector<double> seen;
    for (int i = 0; i < 10; ++i) {
        HeadlessHost::runFor(0.05);
        seen.push_back(offset());
    }
    HeadlessHost::runFor(0.5);
    EXPECT_EQ(offset(), W);
    EXPECT_EQ(dot(), 0);
    // Forward all the way to the copy of the first, then in place on the
    // real first.
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] != W) {
            EXPECT_GT(seen[i], 3 * W) << "moved back at step " << i;
        }
        if (seen[i] != W) {
            EXPECT_GE(seen[i], seen[i - 1]) << "moved back at step " << i;
        }
    }
    EXPECT_EQ(seen.back(), W);

    // A drag holds the turning; the release starts it again, counting anew.
    banner->scrollViewWillBeginDragging(*banner->scrollView());
    EXPECT_FALSE(banner->hasTimer());
    HeadlessHost::runFor(12);
    EXPECT_EQ(offset(), W);
    banner->scrollViewDidEndDragging(*banner->scrollView(), false);
    EXPECT_TRUE(banner->hasTimer());
    HeadlessHost::runFor(4.5);
    EXPECT_EQ(offset(), W);
    HeadlessHost::runFor(1);
    EXPECT_EQ(offset(), 2 * W);
}

// Guards against a swipe right from the first activity that shows a copy or
// the wrong dot, taps on copies, and a failed refresh that clears the banner.
TEST_F(ActivityBannerTest, SwipingRightFromTheFirstShowsTheLast) {
    load(3);
    banner->scrollView()->setContentOffset({0, 0});
    EXPECT_EQ(offset(), 3 * W);
    EXPECT_EQ(dot(), 2);
    banner->tapAction();
    ASSERT_EQ(owner->tapped.size(), 1u);
    EXPECT_EQ(owner->tapped[0]->activityId, 103);

    const int received = owner->received;
    service.script({{"path", kUnderwayPath}, {"resultcode", 500}, {"data", Json::array()}});
    banner->loadData();
    ASSERT_TRUE(service.waitForRequests(kUnderwayPath, 2, 20));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(owner->received, received);
    EXPECT_EQ(banner->activityList().size(), 5u);
    EXPECT_TRUE(banner->pageControl());
}

// Guards against a timer that keeps a gone banner alive or calls into it.
TEST_F(ActivityBannerTest, AGoneBannerGetsNoTimerOrReply) {
    load(3);
    ASSERT_TRUE(banner->hasTimer());
    std::weak_ptr<ActivityImageView> weak = banner;
    service.script({{"path", kUnderwayPath}, {"resultcode", 200}, {"data", activities(2)}, {"delay", 0.3}});
    banner->loadData();
    banner->removeFromSuperview();
    banner.reset();
    EXPECT_TRUE(weak.expired());
    HeadlessHost::runFor(11);
    RunLoop::main().runUntil([] { return false; }, 0.8);
    EXPECT_EQ(owner->received, 1);
}

}  // namespace
}  // namespace qv
