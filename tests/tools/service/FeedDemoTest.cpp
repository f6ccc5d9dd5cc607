// Guards the demo content that the feeds, the Find tab, the detail page, the
// user pages and the diaries show: enough others' projects in every clip
// shape, the demo user's diaries in every state with its people and unread
// messages, running and finished activities with clips, and a clip with many
// comments.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <set>
#include <string>

#include "StandInFixture.h"

namespace {

using json = nlohmann::json;
using qv::test::ServiceProcess;

std::string text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A diary's day ("2/100天", "已完成 2 天") is the number of its clips, one on
// each day it ran; a running diary made today may wait for its first. A
// finished one shows its last day, so it ran all of them and is perfect.
void expectOneClipADay(const json& diary) {
    const std::string name = diary.value("projectname", "");
    const int clips = static_cast<int>(diary["videos"].size());
    const int day = diary.value("currentday", 0);
    if (diary.value("status", 0) == 1) {
        EXPECT_EQ(day, diary.value("durationday", -1)) << name;
        EXPECT_EQ(diary.value("isperfect", 0), 1) << name;
    } else {
        EXPECT_EQ(diary.value("isuploaded", 0), clips > 0 ? 1 : 0) << name << ": today's clip";
    }
    EXPECT_EQ(day, std::max(clips, 1)) << name;
    std::set<int> days;
    for (const auto& v : diary["videos"]) {
        const int on = v.value("currentday", 0);
        EXPECT_GE(on, 1) << name;
        EXPECT_LE(on, day) << name;
        days.insert(on);
    }
    EXPECT_EQ(static_cast<int>(days.size()), clips) << name << ": one clip a day";
}

class FeedDemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo = new ServiceProcess(true);
        me = new ServiceProcess::Account(demo->login("13800000001"));
    }
    static void TearDownTestSuite() {
        delete me;
        delete demo;
    }
    json get(const std::string& pathAndQuery) { return serviceData(*demo, pathAndQuery); }
    std::string mine() const { return "uid=" + me->uid + "&token=" + me->token; }

    static ServiceProcess* demo;
    static ServiceProcess::Account* me;
};

ServiceProcess* FeedDemoTest::demo = nullptr;
ServiceProcess::Account* FeedDemoTest::me = nullptr;

TEST_F(FeedDemoTest, HotFeedHoldsFifteenOthersProjectsInEveryShape) {
    const json hot = get("api/v2/common/plist?pagenum=0&pagesize=50&category=r&" + mine());
    int others = 0;
    std::set<std::string> shapes;
    bool labelled = false, longText = false, shortText = false;
    for (const auto& p : hot) {
        if (text(p["userid"]) != me->uid) ++others;
        const bool inDiary = text(p["projectid"]) != "0";
        for (const auto& v : p["videos"]) {
            // No clip is older than its diary (it would fall on day 0).
            if (inDiary) {
                EXPECT_GE(v.value("currentday", 0), 1) << p.value("projectname", "");
            }
            const int w = v.value("pixelw", 0), h = v.value("pixelh", 0);
            shapes.insert(w == h ? "square" : w > h ? "landscape" : "portrait");
            labelled |= v.contains("labelDetail");
            const std::string text = v.value("description", "");
            longText |= text.size() > 120;
            shortText |= !text.empty() && text.size() < 40;
        }
    }
    EXPECT_GE(others, 15);
    // The feed's diaries have one clip for each day they ran: a diary on
    // "3/21天" that search counts as "1个视频" reads as lost clips.
    int dayCounted = 0;
    for (const auto& p : hot) {
        if (text(p["projectid"]) == "0") continue;
        ++dayCounted;
        expectOneClipADay(p);
    }
    EXPECT_GE(dayCounted, 18);
    EXPECT_EQ(shapes, (std::set<std::string>{"square", "landscape", "portrait"}));
    EXPECT_TRUE(labelled);
    EXPECT_TRUE(longText);
    EXPECT_TRUE(shortText);
    const json newest = get("api/new/plist?pagenum=0&pagesize=50&" + mine());
    EXPECT_GE(newest.size(), 15u);
    bool singleActivityClip = false;
    for (const auto& e : newest) singleActivityClip |= text(e["projectid"]) == "0" && e.contains("labelDetail");
    EXPECT_TRUE(singleActivityClip);
}

TEST_F(FeedDemoTest, DemoUserHasDiariesOfEveryStatePeopleAndUnreadMessages) {
    const json diaries = get("api/project/list/setting?" + mine());
    bool ongoing = false, finished = false, privateOne = false, clipless = false;
    for (const auto& p : diaries) {
        ongoing |= p.value("status", -1) == 0;
        finished |= p.value("status", -1) == 1;
        privateOne |= p.value("ispublic", 1) == 0;
    }
    const json own = get("api/v2/project/list/byuid?pagenum=0&pagesize=20&" + mine());
    for (const auto& p : own) clipless |= p.contains("videos") && p["videos"].empty();
    EXPECT_TRUE(ongoing);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(privateOne);
    EXPECT_TRUE(clipless);
    EXPECT_GE(get("api/user/list/concerncells?pagenum=0&pagesize=20&type=0&" + mine()).size(), 3u);
    EXPECT_GE(get("api/user/list/concerncells?pagenum=0&pagesize=20&type=1&" + mine()).size(), 3u);
    const json counts = get("api/v2/user/getnewmsgcount?" + mine());
    EXPECT_GT(counts.value("noticecount", 0), 0);
    EXPECT_GT(counts.value("commentcount", 0), 0);
}

// Every demo user's diaries, private ones included, agree with their clips,
// and what search counts is what their pages list: "日记:N个", "视频:N个" on a
// user row and "N个视频" on a diary row, for the owner and for another user.
TEST_F(FeedDemoTest, EveryDiaryShowsAsManyDaysAsItHasClipsAndSearchCountsWhatIsListed) {
    struct Demo {
        const char* mobile;
        const char* name;
    };
    const Demo people[] = {{"13800000001", "小鹿"}, {"13800000002", "阿杰"}, {"13800000003", "Mia"},
                           {"13800000011", "小雨"}, {"13800000012", "大海"}, {"13800000013", "阿宁"},
                           {"13800000014", "Leo"},  {"13800000015", "朵朵"}};
    const auto stranger = demo->login("13900000063");
    std::set<std::string> seen;
    for (const Demo& d : people) {
        SCOPED_TRACE(d.name);
        const auto owner = demo->login(d.mobile);
        for (const auto* viewer : {&owner, &stranger}) {
            const bool own = viewer == &owner;
            const std::string as = "uid=" + viewer->uid + "&token=" + viewer->token;
            json list = get("api/v2/project/list/byuid?pagenum=0&pagesize=50&friendid=" + owner.uid + "&" + as);
            ASSERT_TRUE(list.is_array());
            size_t diaries = 0, clips = 0;
            for (const auto& entry : list) {
                if (!entry.contains("videos")) {
                    ++clips;  // a clip outside any diary
                    continue;
                }
                ++diaries;
                clips += entry["videos"].size();
                seen.insert(entry.value("projectname", ""));
                expectOneClipADay(entry);
                if (entry.value("ispublic", 1) == 0) continue;
                // The diary's search row counts the same clips.
                bool found = false;
                for (const auto& row :
                     get("api/project/list/search?pagenum=0&pagesize=50&name=" +
                         httplib::detail::encode_query_param(entry.value("projectname", "")) + "&" + as)) {
                    if (row["projectid"] != entry["projectid"]) continue;
                    found = true;
                    EXPECT_EQ(row.value("num", -1), static_cast<int>(entry["videos"].size())) << entry["projectname"];
                }
                EXPECT_TRUE(found) << entry["projectname"];
            }
            bool listed = false;
            for (const auto& row : get(std::string("api/user/list/search?pagenum=0&pagesize=50&name=") +
                                       httplib::detail::encode_query_param(d.name) + "&" + as)) {
                if (text(row["userid"]) != owner.uid) continue;
                listed = true;
                EXPECT_EQ(row.value("projectcounter", -1), static_cast<int>(diaries)) << (own ? "own" : "other");
                EXPECT_EQ(row.value("videocounter", -1), static_cast<int>(clips)) << (own ? "own" : "other");
            }
            EXPECT_TRUE(listed);
        }
    }
    for (const char* name :
         {"天空日记", "早餐21天", "旅行没有终点", "晨跑日记", "还没开始拍", "只给自己看", "二十一天早起"}) {
        EXPECT_TRUE(seen.count(name)) << name;
    }
}

TEST_F(FeedDemoTest, ActivitiesRunAndEndWithClipsAndOneClipHasManyComments) {
    const json running = get("api/activity/getunderway");
    const json ended = get("api/activity/getfinish?pagenum=0&pagesize=50");
    EXPECT_EQ(running.size(), 3u);
    EXPECT_EQ(ended.size(), 12u);
    for (const json* list : {&running, &ended}) {
        for (const auto& a : *list) {
            const std::string id = text(a["id"]);
            EXPECT_FALSE(get("api/activity/list/getvideos?id=" + id + "&pagenum=0&pagesize=6").empty()) << id;
        }
    }
    const json hot = get("api/v2/common/plist?pagenum=0&pagesize=50&category=r");
    size_t most = 0;
    for (const auto& p : hot)
        for (const auto& v : p["videos"]) most = std::max<size_t>(most, v.value("commentcounter", 0));
    EXPECT_GE(most, 7u);
}

}  // namespace
