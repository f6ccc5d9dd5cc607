// The service stand-in over loopback: accounts, uploads, search, a user's
// list, social state, malformed parameters and the neighbours.
#include "StandInFixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <vector>

// A login path that hands out users without the code, or tokens that never
// fail, would let every account test pass against a broken service.
TEST_F(StandIn, SmsLoginIssuesTokensAndRefusesBadOnes) {
    EXPECT_EQ(code(postForm("api/smspwd/send", {{"mobile", "13900000009"}})), 200);
    EXPECT_EQ(code(postForm("api/smspwd/send", {{"mobile", "13900000009"}})), 200);
    EXPECT_EQ(code(postForm("api/smspwd/send", {{"mobile", "13900000009"}})), 200);
    EXPECT_EQ(code(postForm("api/smspwd/send", {{"mobile", "13900000009"}})), 214);
    EXPECT_EQ(code(postForm("api/smspwd/send", {{"mobile", "17000000001"}})), 215);
    EXPECT_EQ(code(postForm("api/smspwd/send", {{"mobile", "12ab"}})), 203);
    EXPECT_EQ(code(postForm("api/smspwd/verify", {{"mobile", "13900000009"}, {"smspwd", "654321"}})), 212);

    json ok = postForm("api/smspwd/verify", {{"mobile", "13900000009"}, {"smspwd", "123456"}, {"deviceid", "d"}});
    ASSERT_EQ(code(ok), 200);
    std::string uid = std::to_string(ok["data"]["userid"].get<long long>());
    std::string token = ok["data"]["token"];
    EXPECT_FALSE(token.empty());
    EXPECT_FALSE(ok["data"]["quelmoid"].get<std::string>().empty());

    EXPECT_EQ(code(get("api/v2/user/getnewmsgcount", {{"uid", uid}, {"token", token}})), 200);
    EXPECT_EQ(code(get("api/v2/user/getnewmsgcount", {{"uid", uid}, {"token", "stale"}})), 201);
    EXPECT_EQ(code(get("api/v2/user/getnewmsgcount", {{"uid", uid}})), 201);
    // A token login takes the token the service issued, never one the
    // client chose (ServiceAccountsTest has the outside identities).
    EXPECT_EQ(code(get("api/user/login", {{"uid", uid}, {"token", token}, {"channel", "0"}})), 200);
    EXPECT_EQ(code(get("api/user/login", {{"uid", uid}, {"token", "messenger-token"}, {"channel", "0"}})), 201);
    EXPECT_EQ(code(get("api/v2/user/getnewmsgcount", {{"uid", uid}, {"token", "messenger-token"}})), 201);
    EXPECT_EQ(code(get("api/user/login", {{"uid", "99"}, {"token", "t"}})), 207);
}

// An SMS code that never expires would leave the login screen's "code
// expired" path untestable; one that expires without a newer code being
// honoured would lock a user out.
TEST_F(StandIn, SmsCodeExpiresAfterItsLifetime) {
    const std::string mobile = "13900000011";
    ASSERT_EQ(code(postForm("api/smspwd/send", {{"mobile", mobile}})), 200);
    EXPECT_EQ(code(postForm("api/smspwd/verify", {{"mobile", mobile}, {"smspwd", "123456"}})), 200);

    // The code was sent a lifetime ago (plus a second): the service's own
    // record of it is moved back, as time would.
    const long long lifetimeMs = 10 * 60 * 1000;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((service.dataDir() / "service.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* back = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE smssent SET sentms = sentms - ? WHERE mobile = ?", -1, &back, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int64(back, 1, lifetimeMs + 1000);
        sqlite3_bind_text(back, 2, mobile.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(back), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_finalize(back);
        sqlite3_close(db);
    }
    EXPECT_EQ(code(postForm("api/smspwd/verify", {{"mobile", mobile}, {"smspwd", "123456"}})), 219);
    EXPECT_EQ(code(postForm("api/smspwd/verify", {{"mobile", mobile}, {"smspwd", "654321"}})), 212);
    // A new code is good again; a number never sent one is not affected.
    ASSERT_EQ(code(postForm("api/smspwd/send", {{"mobile", mobile}})), 200);
    EXPECT_EQ(code(postForm("api/smspwd/verify", {{"mobile", mobile}, {"smspwd", "123456"}})), 200);
    EXPECT_EQ(code(postForm("api/smspwd/verify", {{"mobile", "13900000012"}, {"smspwd", "123456"}})), 200);
}

// An upload that the service loses or serves back altered breaks publishing
// and playback; Range requests are what players send.
TEST_F(StandIn, UploadedClipIsPublishedAndServedBackWithRange) {
    auto me = service.login();
    std::string clip(100000, '\0');
    for (size_t i = 0; i < clip.size(); ++i) {
        clip[i] = static_cast<char>(i * 31 + 7);
    }
    httplib::MultipartFormDataItems parts = {{"thumb", "jpeg-bytes", "0.jpg", ""}, {"video", clip, "0.mp4", ""}};
    auto up = client.Post("/snsvideo/api/v3/video/fileupload", parts);
    ASSERT_TRUE(up);
    json uploaded = json::parse(up->body);
    ASSERT_EQ(code(uploaded), 200);
    const json& paths = uploaded["data"];

    json project =
        get("api/project/create", withAccount(me, {{"name", "每日 100%"}, {"duration", "21"}, {"ispublic", "1"}}));
    ASSERT_EQ(code(project), 200);
    EXPECT_EQ(project["data"]["projectname"], "每日 100%");
    EXPECT_TRUE(project["data"]["videos"].is_array());
    std::string pid = std::to_string(project["data"]["projectid"].get<long long>());

    json created = postForm("api/v3/video/create", withAccount(me, {{"projectid", pid},
                                                                    {"label", "101"},
                                                                    {"recordtime", "1420000000000"},
                                                                    {"length", "9"},
                                                                    {"description", "第一段"},
                                                                    {"video_path", paths["video_path"]},
                                                                    {"thumb_l_path", paths["thumb_l_path"]},
                                                                    {"thumb_m_path", paths["thumb_m_path"]},
                                                                    {"thumb_s_path", paths["thumb_s_path"]}}));
    ASSERT_EQ(code(created), 200) << created.dump();
    for (const char* key : {"videoid", "projectid", "url_video", "url_thumb", "url_thumb_m", "url_thumb_s"}) {
        EXPECT_TRUE(created["data"].contains(key)) << key;
    }

    std::string url = created["data"]["url_video"];
    std::string path = url.substr(service.origin().size());
    auto whole = client.Get(path.c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, clip);
    auto part = client.Get(path.c_str(), {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, clip.substr(100, 100));

    json newest = get("api/new/plist", {{"pagenum", "0"}, {"pagesize", "6"}});
    ASSERT_EQ(code(newest), 200);
    ASSERT_EQ(newest["data"].size(), 1u);
    EXPECT_EQ(newest["data"][0]["videoid"], created["data"]["videoid"]);
    EXPECT_EQ(newest["data"][0]["category"], 1);
    EXPECT_FALSE(newest["data"][0].contains("videos"));
    json activity = get("api/activity/list/getvideos", {{"id", "101"}, {"pagenum", "0"}, {"pagesize", "6"}});
    EXPECT_EQ(activity["data"].size(), 1u);

    // Refusals: sensitive words, an unknown project, a missing upload, no account.
    EXPECT_EQ(code(postForm("api/v3/video/create",
                            withAccount(me, {{"description", "有敏感词"}, {"video_path", paths["video_path"]}}))),
              208);
    EXPECT_EQ(code(postForm("api/v3/video/create",
                            withAccount(me, {{"projectid", "1"}, {"video_path", paths["video_path"]}}))),
              207);
    EXPECT_EQ(code(postForm("api/v3/video/create", withAccount(me, {{"video_path", "files/../service.sqlite"}}))), 203);
    EXPECT_EQ(code(postForm("api/v3/video/create", {{"video_path", paths["video_path"]}})), 201);
    EXPECT_EQ(client.Get("/snsvideo/files/..%2Fservice.sqlite")->status, 404);
}

// The search's rows show each diary's cover and "N个视频": a reply without
// "thumb" and "num" shows placeholders and a count without a number.
TEST_F(StandIn, DiarySearchRowsCarryTheCoverAndTheClipCount) {
    auto me = service.login();
    auto upload = [&](const std::string& thumb) {
        httplib::MultipartFormDataItems parts = {{"video", "mp4-bytes", "0.mp4", ""}};
        if (!thumb.empty()) parts.insert(parts.begin(), {"thumb", thumb, "0.jpg", ""});
        auto up = client.Post("/snsvideo/api/v3/video/fileupload", parts);
        return up ? json::parse(up->body, nullptr, false)["data"] : json();
    };
    auto project = [&](const std::string& name) {
        json made = get("api/project/create", withAccount(me, {{"name", name}, {"duration", "21"}, {"ispublic", "1"}}));
        return std::to_string(made["data"]["projectid"].get<long long>());
    };
    auto addClip = [&](const std::string& pid, const json& paths) {
        httplib::Params p = withAccount(me, {{"projectid", pid}, {"video_path", paths["video_path"]}});
        if (!paths["thumb_l_path"].get<std::string>().empty()) p.emplace("thumb_l_path", paths["thumb_l_path"]);
        return postForm("api/v3/video/create", p);
    };
    const std::string full = project("晨跑日记");
    ASSERT_EQ(code(addClip(full, upload("older-cover"))), 200);
    json newest = addClip(full, upload("newest-cover"));
    ASSERT_EQ(code(newest), 200);
    ASSERT_EQ(code(addClip(full, upload(""))), 200);  // the newest clip has no picture
    project("晨跑空日记");

    json found =
        get("api/project/list/search", withAccount(me, {{"name", "晨跑"}, {"pagenum", "0"}, {"pagesize", "20"}}));
    ASSERT_EQ(code(found), 200) << found.dump();
    ASSERT_EQ(found["data"].size(), 2u);
    const json& empty = found["data"][0];
    const json& withClips = found["data"][1];
    EXPECT_EQ(empty["projectname"], "晨跑空日记");
    EXPECT_EQ(empty["num"], 0);
    EXPECT_EQ(empty["thumb"], "");
    EXPECT_EQ(withClips["num"], 3);
    ASSERT_TRUE(withClips["thumb"].is_string());
    EXPECT_EQ(withClips["thumb"], newest["data"]["url_thumb"]);
    const std::string cover = withClips["thumb"];
    ASSERT_EQ(cover.rfind(service.origin(), 0), 0u) << cover;
    auto picture = client.Get(cover.substr(service.origin().size()).c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->body, "newest-cover");
}

// A user row reads "粉丝:N | 日记:N个 | 视频:N个": a reply without
// "projectcounter" and "videocounter" leaves the last two without a number.
// The counts are what the searcher can open: another's private diary and its
// clips, and deleted clips, are not counted; one's own private diary is.
TEST_F(StandIn, UserSearchRowsCarryDiaryAndClipCounts) {
    auto owner = service.login("13900000031");
    auto other = service.login("13900000032");
    auto project = [&](const char* name, const char* isPublic) {
        json made =
            get("api/project/create", withAccount(owner, {{"name", name}, {"duration", "21"}, {"ispublic", isPublic}}));
        return std::to_string(made["data"]["projectid"].get<long long>());
    };
    auto addClip = [&](const std::string& pid) {
        auto up = client.Post("/snsvideo/api/v3/video/fileupload",
                              httplib::MultipartFormDataItems{{"video", "clip", "0.mp4", ""}});
        json paths = json::parse(up->body)["data"];
        httplib::Params p = withAccount(owner, {{"video_path", paths["video_path"]}});
        if (!pid.empty()) p.emplace("projectid", pid);
        json made = postForm("api/v3/video/create", p);
        return std::to_string(made["data"]["videoid"].get<long long>());
    };
    const std::string open = project("公开日记", "1");
    const std::string closed = project("私密日记", "0");
    addClip(open);
    addClip(open);
    const std::string removed = addClip(open);
    addClip(closed);
    addClip("");
    ASSERT_EQ(code(get("api/video/delete", withAccount(owner, {{"videoid", removed}}))), 200);

    struct Case {
        const char* who;
        ServiceProcess::Account searcher;
        int diaries, clips;
    } cases[] = {{"another user", other, 1, 3}, {"the owner", owner, 2, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        json found = get("api/user/list/search",
                         withAccount(c.searcher, {{"name", "用户0031"}, {"pagenum", "0"}, {"pagesize", "20"}}));
        ASSERT_EQ(code(found), 200) << found.dump();
        ASSERT_EQ(found["data"].size(), 1u) << found.dump();
        const json& row = found["data"][0];
        EXPECT_EQ(row["userid"].get<long long>(), std::stoll(owner.uid));
        EXPECT_EQ(row["projectcounter"], c.diaries);
        EXPECT_EQ(row["videocounter"], c.clips);
    }
}

// A user's list holds the clips published outside any diary beside the
// diaries, newest first: a list of diaries alone leaves 我的视频 empty after a
// first clip. A clip is an entry without "videos" (the application makes it a
// one-clip row); a deleted clip and another's private diary are not listed,
// and pages follow the same order.
TEST_F(StandIn, UserListMixesLooseClipsWithDiariesNewestFirst) {
    auto owner = service.login("13900000041");
    auto other = service.login("13900000042");
    auto project = [&](const char* name, const char* isPublic) {
        json made =
            get("api/project/create", withAccount(owner, {{"name", name}, {"duration", "21"}, {"ispublic", isPublic}}));
        return std::to_string(made["data"]["projectid"].get<long long>());
    };
    auto publish = [&](const std::string& pid, const char* text) {
        auto up = client.Post("/snsvideo/api/v3/video/fileupload",
                              httplib::MultipartFormDataItems{{"video", "clip", "0.mp4", ""}});
        json paths = json::parse(up->body)["data"];
        httplib::Params p = withAccount(owner, {{"video_path", paths["video_path"]}, {"description", text}});
        if (!pid.empty()) p.emplace("projectid", pid);
        json made = postForm("api/v3/video/create", p);
        return std::to_string(made["data"]["videoid"].get<long long>());
    };
    const std::string open = project("公开日记", "1");
    const std::string loose = publish("", "日记外的一段");
    publish(open, "日记里的一段");
    project("私密日记", "0");
    const std::string removed = publish("", "删掉的一段");
    ASSERT_EQ(code(get("api/video/delete", withAccount(owner, {{"videoid", removed}}))), 200);

    auto list = [&](const ServiceProcess::Account& viewer, int page, int size) {
        httplib::Params p = {{"pagenum", std::to_string(page)}, {"pagesize", std::to_string(size)}};
        if (viewer.uid != owner.uid) p.emplace("friendid", owner.uid);
        json reply = get("api/v2/project/list/byuid", withAccount(viewer, p));
        EXPECT_EQ(code(reply), 200) << reply.dump();
        return reply["data"];
    };
    struct Case {
        const char* who;
        ServiceProcess::Account viewer;
        std::set<std::string> names;
    } cases[] = {{"the owner", owner, {"公开日记", "私密日记", "日记外的一段"}},
                 {"another user", other, {"公开日记", "日记外的一段"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const json all = list(c.viewer, 0, 20);
        ASSERT_TRUE(all.is_array());
        std::set<std::string> names;
        long long previous = std::numeric_limits<long long>::max();
        for (const auto& entry : all) {
            EXPECT_LE(entry["createtime"].get<long long>(), previous) << "newest first";
            previous = entry["createtime"].get<long long>();
            EXPECT_EQ(entry["userid"].get<long long>(), std::stoll(owner.uid));
            if (entry.contains("videos")) {
                names.insert(entry["projectname"].get<std::string>());
                continue;
            }
            // The clip is itself the entry, as the newest feed gives it.
            names.insert(entry["description"].get<std::string>());
            EXPECT_EQ(std::to_string(entry["videoid"].get<long long>()), loose);
            EXPECT_EQ(entry["category"], 1);
            EXPECT_EQ(entry["projectid"], 0);
            EXPECT_TRUE(entry["url_video"].is_string());
        }
        EXPECT_EQ(names, c.names);
        // Pages of two follow the same order.
        json paged = list(c.viewer, 0, 2);
        for (const auto& entry : list(c.viewer, 1, 2)) paged.push_back(entry);
        EXPECT_EQ(paged, all);
    }
}

// Social state that does not hold (double praise, follow status, unread
// counts) would make the app's "already done" and badge paths untestable.
TEST_F(StandIn, PraiseFollowCommentsAndMessagesKeepState) {
    auto owner = service.login("13900000001");
    auto fan = service.login("13900000002");
    auto up = client.Post("/snsvideo/api/v3/video/fileupload",
                          httplib::MultipartFormDataItems{{"video", "clip", "0.mp4", ""}});
    json paths = json::parse(up->body)["data"];
    json created = postForm("api/v3/video/create", withAccount(owner, {{"video_path", paths["video_path"]}}));
    std::string vid = std::to_string(created["data"]["videoid"].get<long long>());

    EXPECT_EQ(code(get("api/video/praise", withAccount(fan, {{"projectid", "0"}, {"videoid", vid}}))), 200);
    EXPECT_EQ(code(get("api/video/praise", withAccount(fan, {{"projectid", "0"}, {"videoid", vid}}))), 213);
    EXPECT_EQ(code(get("api/video/praise", withAccount(fan, {{"projectid", "0"}, {"videoid", "1"}}))), 207);

    json follow = get("api/v2/user/concern", withAccount(fan, {{"concerneduid", owner.uid}}));
    EXPECT_EQ(code(follow), 200);
    EXPECT_EQ(follow["data"]["status"], 1);
    json again = get("api/v2/user/concern", withAccount(fan, {{"concerneduid", owner.uid}}));
    EXPECT_EQ(code(again), 213);
    EXPECT_EQ(again["data"]["status"], 1);
    EXPECT_EQ(get("api/v2/user/concern", withAccount(owner, {{"concerneduid", fan.uid}}))["data"]["status"], 2);

    json comment = postForm("api/videocomment/create",
                            withAccount(fan, {{"videoid", vid}, {"replyto", "0"}, {"comment", "好看"}}));
    ASSERT_EQ(code(comment), 200);
    EXPECT_EQ(comment["data"]["comment"], "好看");
    EXPECT_EQ(code(postForm("api/videocomment/create", withAccount(fan, {{"videoid", vid}, {"comment", "违禁"}}))),
              208);

    json counts = get("api/v2/user/getnewmsgcount", withAccount(owner, {}));
    EXPECT_EQ(counts["data"]["noticecount"], 2);  // the praise and the follow
    EXPECT_EQ(counts["data"]["commentcount"], 1);
    json notices =
        get("api/user/getmessagelist", withAccount(owner, {{"offset", "0"}, {"category", "1"}, {"pagesize", "20"}}));
    ASSERT_EQ(notices["data"].size(), 2u);
    EXPECT_EQ(notices["data"][0]["midtype"], 2);
    EXPECT_EQ(get("api/v2/user/getnewmsgcount", withAccount(owner, {}))["data"]["noticecount"], 0);

    json profile = get("api/user/getinfo", withAccount(fan, {{"fuid", owner.uid}}));
    EXPECT_EQ(profile["data"]["isconcerned"], 1);
    EXPECT_EQ(get("api/user/getinfo", withAccount(owner, {{"fuid", owner.uid}}))["data"]["isconcerned"], -1);
    json fans = get("api/user/list/concerncells",
                    {{"uid", owner.uid}, {"token", owner.token}, {"pagenum", "0"}, {"pagesize", "20"}, {"type", "1"}});
    ASSERT_EQ(fans["data"].size(), 1u);
    EXPECT_EQ(fans["data"][0]["status"], 2);

    EXPECT_EQ(code(get("api/video/delete", withAccount(fan, {{"projectid", "0"}, {"videoid", vid}}))), 203);
    EXPECT_EQ(code(get("api/video/delete", withAccount(owner, {{"projectid", "0"}, {"videoid", vid}}))), 200);
    EXPECT_EQ(code(get("api/video/delete", withAccount(owner, {{"projectid", "0"}, {"videoid", vid}}))), 213);
    EXPECT_EQ(code(postForm("api/video/detail", withAccount(fan, {{"videoid", vid}}))), 207);
}

// Malformed parameters must come back as a clear 203 (or 404), never as a
// crash of the stand-in or a 200 with made-up data.
TEST_F(StandIn, MalformedParametersAreRefused) {
    EXPECT_EQ(code(get("api/resource/list", {{"categorys", "[{\"category\":"}})), 203);
    EXPECT_EQ(code(get("api/new/plist", {{"pagenum", "x"}, {"pagesize", "6"}})), 203);
    EXPECT_EQ(code(get("api/new/plist", {{"pagenum", "0"}, {"pagesize", "-1"}})), 203);
    EXPECT_EQ(code(get("api/user/getmessagelist",
                       withAccount(service.login(), {{"offset", "0"}, {"category", "2"}, {"pagesize", "20"}}))),
              203);
    auto body = client.Post("/snsvideo/api/video/playcounter", "[1,2", "application/json");
    EXPECT_EQ(code(json::parse(body->body)), 203);
    EXPECT_EQ(client.Get("/snsvideo/api/no/such")->status, 404);
    // Still serving.
    EXPECT_EQ(code(get("api/label/get")), 200);
}

// The resource catalogue and packages come from files in the data folder;
// a client whose version is current must get an empty list for that type.
TEST_F(StandIn, ResourcesStoreLookupAndStatistics) {
    std::ofstream(service.dataDir() / "resources" / "list.json")
        << R"([{"id":101,"version":3,"data":[{"id":7,"index":1,"name":"晴天","resourceName":"sun.zip"}]},
              {"id":103,"version":1,"data":[{"id":8,"index":2}]}])";
    std::ofstream(service.dataDir() / "resources" / "7.zip") << "PK-bytes";
    json list =
        get("api/resource/list", {{"categorys", R"([{"category":101,"version":2},{"category":103,"version":1}])"}});
    ASSERT_EQ(code(list), 200);
    ASSERT_EQ(list["data"].size(), 2u);
    EXPECT_EQ(list["data"][0]["data"].size(), 1u);
    EXPECT_TRUE(list["data"][1]["data"].empty());
    auto zip = client.Get("/snsvideo/api/resource/get?clienttype=16&id=7");
    EXPECT_EQ(zip->status, 200);
    EXPECT_EQ(zip->body, "PK-bytes");
    EXPECT_EQ(client.Get("/snsvideo/api/resource/get?id=9")->status, 404);

    auto stats = client.Post("/dap/recvdata.da", {{"Credence", "12-3456"}}, "<root/>", "application/xml");
    EXPECT_EQ(stats->status, 200);
    EXPECT_EQ(client.Post("/dap/recvdata.da", {{"Credence", "123456"}}, "<root/>", "application/xml")->status, 403);
    EXPECT_FALSE(std::filesystem::is_empty(service.dataDir() / "statistics"));
}

// A client reads a reply's age from the service's own clock, not the
// device's; a reply without a Date, or with one in another form or zone,
// would leave every relative time to a device clock that may be hours off.
TEST_F(StandIn, EveryReplyIsDatedByTheServicesClock) {
    for (const std::string path : {"/snsvideo/api/v2/user/getnewmsgcount?uid=1", "/snsvideo/no/such/route"}) {
        auto res = client.Get(path.c_str());
        ASSERT_TRUE(res) << path;
        ASSERT_TRUE(res->has_header("Date")) << path;
        const std::string date = res->get_header_value("Date");
        std::tm t{};
        const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &t);
        ASSERT_TRUE(end && *end == '\0') << date;
        const auto stamped = static_cast<long long>(timegm(&t));
        EXPECT_LE(std::llabs(stamped - static_cast<long long>(std::time(nullptr))), 60) << date;
    }
}
