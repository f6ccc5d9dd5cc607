// The grown demo (--scale N) that measures long lists: N more diaries at
// the hot list's end, N comments on the much-commented clip, N comment
// messages and N follows each way for the demo user; the demo's own rows
// stay where they were; a scale that is not a number of rows, or without
// the demo, is refused before the stand-in listens.
#include <gtest/gtest.h>
#include <httplib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "StandInFixture.h"

namespace {

using json = nlohmann::json;
using qv::test::ServiceProcess;

constexpr size_t kGrown = 25;

json get(const ServiceProcess& service, const std::string& pathAndQuery) { return serviceData(service, pathAndQuery); }

// Every list the grown demo grows, as the demo user sees it, one page of all.
struct Lists {
    std::vector<std::string> hot;  // project names, in order
    size_t comments = 0, messages = 0, follows = 0, fans = 0;
};

Lists listsOf(ServiceProcess& service) {
    const auto me = service.login("13800000001");
    const std::string mine = "uid=" + me.uid + "&token=" + me.token;
    Lists lists;
    std::string commented;
    for (const auto& p : get(service, "api/v2/common/plist?pagenum=0&pagesize=1000&category=r&" + mine)) {
        lists.hot.push_back(p.value("projectname", ""));
        if (lists.hot.back() == "晨跑日记") commented = p["videos"].at(0)["videoid"].dump();
    }
    if (commented.size() > 1 && commented.front() == '"') commented = commented.substr(1, commented.size() - 2);
    EXPECT_FALSE(commented.empty()) << "the much-commented clip's diary is listed";
    lists.comments =
        get(service, "api/videocomment/list?videoid=" + commented + "&offsetcommentid=0&size=1000&" + mine).size();
    lists.messages = get(service, "api/user/getmessagelist?category=0&offset=0&pagesize=1000&" + mine).size();
    for (int type : {0, 1}) {
        const size_t people =
            get(service, "api/user/list/concerncells?type=" + std::to_string(type) + "&pagenum=0&pagesize=1000&" + mine)
                .size();
        (type == 0 ? lists.follows : lists.fans) = people;
    }
    return lists;
}

TEST(StandInScale, GrowsEveryListAtItsEndAndKeepsTheDemosRows) {
    ServiceProcess demo(true);
    ServiceProcess grown(true, {}, {"--scale", std::to_string(kGrown)});
    const Lists before = listsOf(demo);
    const Lists after = listsOf(grown);
    ASSERT_EQ(after.hot.size(), before.hot.size() + kGrown);
    for (size_t i = 0; i < before.hot.size(); ++i) EXPECT_EQ(after.hot[i], before.hot[i]) << i;
    EXPECT_EQ(after.hot.back(), "日记" + std::to_string(kGrown)) << "the oldest grown diary comes last";
    EXPECT_EQ(after.comments, before.comments + kGrown);
    EXPECT_EQ(after.messages, before.messages + kGrown);
    EXPECT_EQ(after.follows, before.follows + kGrown);
    EXPECT_EQ(after.fans, before.fans + kGrown);
}

TEST(StandInScale, ScaleThatIsNoCountOrWithoutTheDemoIsRefused) {
    struct Case {
        bool demo;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {true, {"--scale", "0"}}, {true, {"--scale", "-3"}}, {true, {"--scale", "12x"}},
        {true, {"--scale"}},      {false, {"--scale", "5"}}, {true, {"--scale", "99999999"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.demo ? "--demo " : "") + c.arguments.front() + " " + c.arguments.back());
        EXPECT_THROW(ServiceProcess(c.demo, {}, c.arguments), std::runtime_error);
    }
}

}  // namespace
