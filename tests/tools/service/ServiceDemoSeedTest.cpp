// The stand-in's demo seeding: playable content and a known login, message
// senders, the anonymous-posting ban, and a data folder started again.
#include "StandInFixture.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The demo run needs real, playable content and a known login.
TEST(StandInDemo, SeedsUsersProjectsAndPlayableClips) {
    ServiceProcess demo(true);
    httplib::Client client("127.0.0.1", demo.port());
    auto account = demo.login("13800000001");
    auto res = client.Get(
        ("/snsvideo/api/v2/project/list/byuid?pagenum=0&pagesize=6&uid=" + account.uid + "&token=" + account.token)
            .c_str());
    json projects = json::parse(res->body);
    ASSERT_EQ(projects["resultcode"], 200);
    ASSERT_FALSE(projects["data"].empty());
    const json& clip = projects["data"][0]["videos"].at(0);
    std::string url = clip["url_video"];
    auto video = client.Get(url.substr(demo.origin().size()).c_str());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->status, 200);
    EXPECT_GT(video->body.size(), 10000u);
    EXPECT_EQ(video->body.substr(4, 4), "ftyp");
}

// A message row shows its sender's portrait and name, and a comment or reply
// row puts "评论了我：" or "回复了我：" before the content itself: a notice
// without a sender is a row with a time alone, and content that carries a
// prefix of its own reads doubled ("回复了我：回复了你：...").
TEST(StandInDemo, MessagesHaveASenderAndThePlainText) {
    ServiceProcess demo(true);
    httplib::Client client("127.0.0.1", demo.port());
    client.set_read_timeout(30);
    auto account = demo.login("13800000001");
    int notices = 0, comments = 0;
    for (const char* category : {"0", "1"}) {
        auto res = client.Get(("/snsvideo/api/user/getmessagelist?category=" + std::string(category) +
                               "&offset=0&pagesize=100&uid=" + account.uid + "&token=" + account.token)
                                  .c_str());
        ASSERT_TRUE(res);
        json reply = json::parse(res->body, nullptr, false);
        ASSERT_EQ(reply.value("resultcode", 0), 200) << res->body;
        for (const json& m : reply["data"]) {
            SCOPED_TRACE(m.dump());
            const int kind = m["midtype"].get<int>();
            const std::string content = m["content"];
            EXPECT_NE(m["userid"], 0);
            EXPECT_FALSE(m["username"].get<std::string>().empty());
            const std::string portrait = m["userportrait"];
            ASSERT_EQ(portrait.rfind(demo.origin(), 0), 0u);
            auto picture = client.Get(portrait.substr(demo.origin().size()).c_str());
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->status, 200);
            EXPECT_EQ(picture->body.substr(1, 3), "PNG");
            notices += kind == 0;
            if (kind == 3 || kind == 4) {
                ++comments;
                EXPECT_FALSE(content.empty());
                for (const char* prefix : {"评论了", "回复了"}) {
                    EXPECT_NE(content.rfind(prefix, 0), 0u) << prefix;
                }
            }
        }
    }
    EXPECT_GE(notices, 2);
    EXPECT_GE(comments, 2);
}

// The upload screens' "anonymous posting banned" path needs the service to
// refuse from its own state: after the demo's banned account signed in,
// anonymous creates get 218 and the status says so; after another account
// signed in, both open again.
TEST(StandInDemo, AnonymousPostingFollowsTheBanOfTheSignedInAccount) {
    ServiceProcess demo(true);
    httplib::Client client("127.0.0.1", demo.port());
    client.set_read_timeout(30);
    auto status = [&] {
        auto res = client.Get("/snsvideo/api/server/status");
        json body = res ? json::parse(res->body, nullptr, false) : json();
        EXPECT_EQ(body.value("resultcode", 0), 200);
        return body.value("allowPublishAnonVideo", json()).is_boolean() ? body["allowPublishAnonVideo"].get<bool>()
                                                                        : false;
    };
    httplib::MultipartFormDataItems parts = {{"video", std::string(2000, 'v'), "0.mp4", ""}};
    auto up = client.Post("/snsvideo/api/v3/video/fileupload", parts);
    ASSERT_TRUE(up);
    const std::string videoPath = json::parse(up->body)["data"]["video_path"];
    auto anonymousCreate = [&] {
        auto res = client.Post("/snsvideo/api/v3/anonvideo/create",
                               httplib::Params{{"video_path", videoPath}, {"recordtime", "1420000000000"}});
        json body = res ? json::parse(res->body, nullptr, false) : json();
        return body.is_object() ? body.value("resultcode", -1) : -1;
    };

    EXPECT_TRUE(status());
    demo.login("13800000004");
    EXPECT_FALSE(status());
    EXPECT_EQ(anonymousCreate(), 218);

    demo.login("13800000001");
    EXPECT_TRUE(status());
    EXPECT_EQ(anonymousCreate(), 200);
}

namespace {

// The number of rows of every table of a stopped stand-in's database.
std::map<std::string, long long> rowCounts(const std::filesystem::path& dataDir) {
    std::map<std::string, long long> counts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dataDir / "service.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open the database";
        sqlite3_close(db);
        return counts;
    }
    std::vector<std::string> names;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const auto& name : names) {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, ("SELECT count(*) FROM \"" + name + "\"").c_str(), -1, &count, nullptr);
        if (count && sqlite3_step(count) == SQLITE_ROW) counts[name] = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return counts;
}

}  // namespace

// A stand-in started again on its data folder (as every run of the
// application does) must keep what people made there: a signed-in session
// refused after a restart signs the person out, and lost clips, comments or
// follows are lost work. Its demo content is made once: a second seeding
// must neither add a copy nor reset anything.
TEST(StandInDataFolder, SecondDemoStartKeepsSessionsPostsAndTheDemoOnce) {
    char pattern[] = "/tmp/qv-service-kept-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::filesystem::path data = std::filesystem::path(pattern) / "data";
    struct Removal {
        std::filesystem::path folder;
        ~Removal() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } removal{pattern};

    ServiceProcess::Account me, fan;
    std::string vid, weiboToken;
    {
        ServiceProcess first(true, data);
        httplib::Client client("127.0.0.1", first.port());
        client.set_read_timeout(30);
        auto call = [&](const std::string& path, const httplib::Params& params) {
            auto res = client.Post(("/snsvideo/" + path).c_str(), params);
            return res ? json::parse(res->body, nullptr, false) : json();
        };
        me = first.login("13800000001");
        fan = first.login("13900000031");
        auto up = client.Post("/snsvideo/api/v3/video/fileupload",
                              httplib::MultipartFormDataItems{{"video", "clip-of-the-first-run", "0.mp4", ""}});
        ASSERT_TRUE(up);
        json paths = json::parse(up->body, nullptr, false)["data"];
        json created = call("api/v3/video/create",
                            withAccount(me, {{"description", "第一次运行"}, {"video_path", paths["video_path"]}}));
        ASSERT_EQ(created.value("resultcode", 0), 200) << created.dump();
        vid = std::to_string(created["data"]["videoid"].get<long long>());
        json comment = call("api/videocomment/create",
                            withAccount(fan, {{"videoid", vid}, {"replyto", "0"}, {"comment", "留个脚印"}}));
        ASSERT_EQ(comment.value("resultcode", 0), 200) << comment.dump();
        auto follow =
            json::parse(client
                            .Get(("/snsvideo/api/v2/user/concern?" +
                                  httplib::detail::params_to_query_str(withAccount(fan, {{"concerneduid", me.uid}})))
                                     .c_str())
                            ->body,
                        nullptr, false);
        ASSERT_EQ(follow.value("resultcode", 0), 200) << follow.dump();
        // A Weibo sign-in's token, which sharing to Weibo uses later.
        auto weibo = client.Get("/weibo/test/token?client_id=2900000001");
        ASSERT_TRUE(weibo);
        weiboToken = json::parse(weibo->body, nullptr, false).value("access_token", "");
        ASSERT_FALSE(weiboToken.empty()) << weibo->body;
        first.stop();
    }
    const auto before = rowCounts(data);
    ASSERT_GT(before.at("users"), 4);

    ServiceProcess second(true, data);
    httplib::Client client("127.0.0.1", second.port());
    client.set_read_timeout(30);
    auto get = [&](const std::string& path, const httplib::Params& params) {
        auto res = client.Get(("/snsvideo/" + path + "?" + httplib::detail::params_to_query_str(params)).c_str());
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    // The sessions of the first run are still good.
    EXPECT_EQ(get("api/v2/user/getnewmsgcount", withAccount(me, {})).value("resultcode", 0), 200);
    EXPECT_EQ(get("api/v2/user/getnewmsgcount", withAccount(fan, {})).value("resultcode", 0), 200);
    // The clip, its comment and the follow are there, the clip's file served.
    auto detail = client.Post("/snsvideo/api/video/detail", httplib::Params(withAccount(me, {{"videoid", vid}})));
    ASSERT_TRUE(detail);
    json shown = json::parse(detail->body, nullptr, false);
    ASSERT_EQ(shown.value("resultcode", 0), 200) << detail->body;
    EXPECT_EQ(shown["data"].value("description", ""), "第一次运行");
    const std::string url = shown["data"].value("url_video", "");
    ASSERT_EQ(url.rfind(second.origin(), 0), 0u) << url;
    auto file = client.Get(url.substr(second.origin().size()).c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "clip-of-the-first-run");
    json comments =
        get("api/videocomment/list", withAccount(me, {{"videoid", vid}, {"offsetcommentid", "0"}, {"size", "20"}}));
    ASSERT_EQ(comments["data"].size(), 1u) << comments.dump();
    EXPECT_EQ(comments["data"][0]["comment"], "留个脚印");
    EXPECT_EQ(get("api/user/getinfo", withAccount(fan, {{"fuid", me.uid}}))["data"]["isconcerned"], 1);
    auto weibo = client.Get(("/weibo/2/users/show.json?uid=5900000001&access_token=" + weiboToken).c_str());
    ASSERT_TRUE(weibo);
    EXPECT_EQ(weibo->status, 200) << weibo->body;
    second.stop();
    // Nothing was seeded again or reset: every table holds what it held.
    EXPECT_EQ(rowCounts(data), before);
}
