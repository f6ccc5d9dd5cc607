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

#include "support/ServiceProcess.h"

namespace {

using json = nlohmann::json;
using qv::test::ServiceProcess;

std::string text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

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
    json get(const std::string& pathAndQuery) {
        httplib::Client client("127.0.0.1", demo->port());
        client.set_read_timeout(30);
        auto res = client.Get(("/snsvideo/" + pathAndQuery).c_str());
        EXPECT_TRUE(res) << pathAndQuery;
        if (!res) return json();
        json body = json::parse(res->body, nullptr, false);
        EXPECT_EQ(body.value("resultcode", 0), 200) << pathAndQuery;
        return body["data"];
    }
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
    // The feed demo's diaries have one clip for each day they ran: a diary
    // on "3/21天" that search counts as "1个视频" reads as lost clips.
    const std::set<std::string> baseDiaries = {"天空日记", "早餐21天", "旅行没有终点"};
    int dayCounted = 0;
    for (const auto& p : hot) {
        const std::string name = p.value("projectname", "");
        if (text(p["projectid"]) == "0" || text(p["userid"]) == me->uid || baseDiaries.count(name)) continue;
        ++dayCounted;
        EXPECT_EQ(p.value("currentday", 0), static_cast<int>(p["videos"].size())) << name;
        std::set<int> days;
        for (const auto& v : p["videos"]) days.insert(v.value("currentday", 0));
        EXPECT_EQ(days.size(), p["videos"].size()) << name << ": one clip a day";
    }
    EXPECT_GE(dayCounted, 15);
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
