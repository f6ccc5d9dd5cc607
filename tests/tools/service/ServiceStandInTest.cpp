// The service stand-in over loopback: accounts, uploads, social state, feeds,
// scripted replies, the request log and the neighbours.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <vector>

using nlohmann::json;
using qv::test::ServiceProcess;

namespace {

class StandIn : public ::testing::Test {
protected:
    ServiceProcess service;
    httplib::Client client{"127.0.0.1", service.port()};

    StandIn() {
        client.set_read_timeout(30);
        client.set_write_timeout(60);
    }

    static std::string query(const httplib::Params& params) {
        return httplib::detail::params_to_query_str(params);
    }
    json get(const std::string& path, const httplib::Params& params = {}) {
        auto res = client.Get(("/snsvideo/" + path + "?" + query(params)).c_str());
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    json postForm(const std::string& path, const httplib::Params& params) {
        auto res = client.Post(("/snsvideo/" + path).c_str(), params);
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    static int code(const json& reply) { return reply.is_object() ? reply.value("resultcode", -1) : -1; }
};

httplib::Params withAccount(const ServiceProcess::Account& a, httplib::Params p) {
    p.emplace("uid", a.uid);
    p.emplace("token", a.token);
    return p;
}

} // namespace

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
    // A token login makes the given token valid for that user.
    EXPECT_EQ(code(get("api/user/login", {{"uid", uid}, {"token", "messenger-token"}, {"channel", "0"}})), 200);
    EXPECT_EQ(code(get("api/v2/user/getnewmsgcount", {{"uid", uid}, {"token", "messenger-token"}})), 200);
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

    json project = get("api/project/create", withAccount(me, {{"name", "每日 100%"}, {"duration", "21"}, {"ispublic", "1"}}));
    ASSERT_EQ(code(project), 200);
    EXPECT_EQ(project["data"]["projectname"], "每日 100%");
    EXPECT_TRUE(project["data"]["videos"].is_array());
    std::string pid = std::to_string(project["data"]["projectid"].get<long long>());

    json created = postForm("api/v3/video/create",
                            withAccount(me, {{"projectid", pid}, {"label", "101"}, {"recordtime", "1420000000000"},
                                             {"length", "9"}, {"description", "第一段"},
                                             {"video_path", paths["video_path"]}, {"thumb_l_path", paths["thumb_l_path"]},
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
    EXPECT_EQ(code(postForm("api/v3/video/create", withAccount(me, {{"description", "有敏感词"},
                                                                    {"video_path", paths["video_path"]}}))), 208);
    EXPECT_EQ(code(postForm("api/v3/video/create", withAccount(me, {{"projectid", "1"},
                                                                    {"video_path", paths["video_path"]}}))), 207);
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

    json found = get("api/project/list/search", withAccount(me, {{"name", "晨跑"}, {"pagenum", "0"}, {"pagesize", "20"}}));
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
        json made = get("api/project/create", withAccount(owner, {{"name", name}, {"duration", "21"}, {"ispublic", isPublic}}));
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
        json made = get("api/project/create", withAccount(owner, {{"name", name}, {"duration", "21"}, {"ispublic", isPublic}}));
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

    json comment = postForm("api/videocomment/create", withAccount(fan, {{"videoid", vid}, {"replyto", "0"}, {"comment", "好看"}}));
    ASSERT_EQ(code(comment), 200);
    EXPECT_EQ(comment["data"]["comment"], "好看");
    EXPECT_EQ(code(postForm("api/videocomment/create", withAccount(fan, {{"videoid", vid}, {"comment", "违禁"}}))), 208);

    json counts = get("api/v2/user/getnewmsgcount", withAccount(owner, {}));
    EXPECT_EQ(counts["data"]["noticecount"], 2);  // the praise and the follow
    EXPECT_EQ(counts["data"]["commentcount"], 1);
    json notices = get("api/user/getmessagelist", withAccount(owner, {{"offset", "0"}, {"category", "1"}, {"pagesize", "20"}}));
    ASSERT_EQ(notices["data"].size(), 2u);
    EXPECT_EQ(notices["data"][0]["midtype"], 2);
    EXPECT_EQ(get("api/v2/user/getnewmsgcount", withAccount(owner, {}))["data"]["noticecount"], 0);

    json profile = get("api/user/getinfo", withAccount(fan, {{"fuid", owner.uid}}));
    EXPECT_EQ(profile["data"]["isconcerned"], 1);
    EXPECT_EQ(get("api/user/getinfo", withAccount(owner, {{"fuid", owner.uid}}))["data"]["isconcerned"], -1);
    json fans = get("api/user/list/concerncells", {{"uid", owner.uid}, {"token", owner.token}, {"pagenum", "0"},
                                                    {"pagesize", "20"}, {"type", "1"}});
    ASSERT_EQ(fans["data"].size(), 1u);
    EXPECT_EQ(fans["data"][0]["status"], 2);

    EXPECT_EQ(code(get("api/video/delete", withAccount(fan, {{"projectid", "0"}, {"videoid", vid}}))), 203);
    EXPECT_EQ(code(get("api/video/delete", withAccount(owner, {{"projectid", "0"}, {"videoid", vid}}))), 200);
    EXPECT_EQ(code(get("api/video/delete", withAccount(owner, {{"projectid", "0"}, {"videoid", vid}}))), 213);
    EXPECT_EQ(code(postForm("api/video/detail", withAccount(fan, {{"videoid", vid}}))), 207);
}

// Tests script the service's failures; a script that leaks into the next
// request or ignores its fields would make those tests lie.
TEST_F(StandIn, ScriptedRepliesAreTakenOnceInOrder) {
    service.script({{"path", "api/label/get"}, {"resultcode", 503}});
    service.script({{"path", "api/label/get"}, {"body", ""}, {"times", 2}});
    service.script({{"path", "/lookup"}, {"status", 500}, {"body", "oops"}, {"contentType", "text/plain"}});
    service.script({{"path", "api/label/get"}, {"drop", true}});

    EXPECT_EQ(code(get("api/label/get")), 503);
    for (int i = 0; i < 2; ++i) {
        auto empty = client.Get("/snsvideo/api/label/get");
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->status, 200);
        EXPECT_TRUE(empty->body.empty());
    }
    auto dropped = client.Get("/snsvideo/api/label/get");
    EXPECT_FALSE(dropped && dropped->status == 200 && !dropped->body.empty());
    json labels = get("api/label/get");
    EXPECT_EQ(code(labels), 200);
    EXPECT_FALSE(labels["data"].empty());

    auto lookup = client.Get("/lookup?id=900000001");
    EXPECT_EQ(lookup->status, 500);
    EXPECT_EQ(json::parse(client.Get("/lookup?id=900000001")->body)["resultCount"], 0);

    service.script({{"path", "api/label/get"}, {"resultcode", 201}});
    service.resetScripts();
    EXPECT_EQ(code(get("api/label/get")), 200);

    auto bad = client.Post("/__control/script", "{\"resultcode\": 200}", "application/json");
    EXPECT_EQ(bad->status, 400);
}

// Tests that look at what a request leaves in flight hold its reply: a hold
// that lets a reply through early, or a release that is lost when it comes
// before the request, would make them fail only on a busy machine.
TEST_F(StandIn, HeldRepliesWaitForTheirRelease) {
    auto later = [this] {
        return std::async(std::launch::async, [port = service.port()] {
            httplib::Client other("127.0.0.1", port);
            other.set_read_timeout(60);
            auto res = other.Get("/snsvideo/api/label/get");
            return res ? code(json::parse(res->body, nullptr, false)) : -1;
        });
    };
    service.script({{"path", "api/label/get"}, {"resultcode", 204}, {"hold", true}, {"times", 2}});
    auto held = later();
    ASSERT_TRUE(service.waitForRequests("api/label/get", 1));
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered before the release";
    service.release("api/label/get");
    EXPECT_EQ(held.get(), 204);
    EXPECT_EQ(code(get("api/label/get")), 204) << "a released path holds no more";
    EXPECT_EQ(code(get("api/label/get")), 200);

    // A release that comes before the request is kept for it.
    service.script({{"path", "api/label/get"}, {"resultcode", 205}, {"hold", true}});
    service.release("api/label/get");
    EXPECT_EQ(code(get("api/label/get")), 205);

    // A new hold holds again; a reset lets it go with the reply it had.
    service.clearLog();
    service.script({{"path", "api/label/get"}, {"resultcode", 206}, {"hold", true}});
    auto again = later();
    ASSERT_TRUE(service.waitForRequests("api/label/get", 1));
    EXPECT_EQ(again.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    service.resetScripts();
    EXPECT_EQ(again.get(), 206);
}

// The control route is driven by hand with `curl -d`, which sends the
// script as a form; the script is JSON whatever the content type says.
TEST_F(StandIn, ControlScriptIsJsonWhateverItsContentType) {
    for (const char* type : {"application/x-www-form-urlencoded", "text/plain", "application/json"}) {
        SCOPED_TRACE(type);
        auto set = client.Post("/__control/script", R"({"path":"api/label/get","resultcode":204,"times":2})", type);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, 200) << set->body;
        EXPECT_EQ(code(get("api/label/get")), 204);
        EXPECT_EQ(code(get("api/label/get")), 204);
        EXPECT_EQ(code(get("api/label/get")), 200);
    }
    auto form = client.Post("/__control/script", "path=api/label/get&resultcode=204", "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 400);
    EXPECT_EQ(code(get("api/label/get")), 200);
}

// The control route scripts what the next login receives: no web page on
// the same machine may reach it, neither by naming the stand-in under a name
// of its own that resolves to 127.0.0.1 (a foreign Host) nor directly (a
// browser sends an Origin), and it queues nothing that is no reply: a form,
// a status that is no HTTP status, a delay past its bound.
TEST_F(StandIn, ControlRouteTakesOnlyLocalJsonScriptsWithinBounds) {
    const std::string script = R"({"path":"api/label/get","resultcode":204})";
    auto withStatus = [](const std::string& field) { return R"({"path":"api/label/get",)" + field + "}"; };
    struct Case {
        const char* name;
        const char* path;
        httplib::Headers headers;
        std::string body;
        const char* contentType;
        int status;
    };
    const Case refused[] = {
        {"foreign host", "/__control/script", {{"Host", "pages.example"}}, script, "application/json", 403},
        {"loopback address as a prefix", "/__control/script", {{"Host", "127.0.0.1.pages.example"}}, script,
         "application/json", 403},
        {"localhost as a prefix", "/__control/script", {{"Host", "localhost.pages.example:8080"}}, script,
         "application/json", 403},
        {"port that is no number", "/__control/script", {{"Host", "127.0.0.1:80x"}}, script, "application/json", 403},
        {"empty host", "/__control/script", {{"Host", ""}}, script, "application/json", 403},
        {"origin of a page", "/__control/script", {{"Origin", "http://pages.example"}}, script, "text/plain", 403},
        {"origin of the stand-in", "/__control/script", {{"Origin", service.origin()}}, script, "application/json",
         403},
        {"opaque origin", "/__control/script", {{"Origin", "null"}}, script, "application/json", 403},
        {"reset from a foreign host", "/__control/reset", {{"Host", "pages.example"}}, "{}", "application/json", 403},
        {"reset with an origin", "/__control/reset", {{"Origin", "http://pages.example"}}, "{}", "application/json",
         403},
        {"reset as a form", "/__control/reset", {}, "reset=1", "application/x-www-form-urlencoded", 400},
        {"form", "/__control/script", {}, "path=api/label/get&resultcode=204", "application/x-www-form-urlencoded",
         400},
        {"JSON list", "/__control/script", {}, "[" + script + "]", "application/json", 400},
        {"status below 100", "/__control/script", {}, withStatus(R"("status":99)"), "application/json", 400},
        {"status past 599", "/__control/script", {}, withStatus(R"("status":600)"), "application/json", 400},
        {"status past 32 bits", "/__control/script", {}, withStatus(R"("status":4294967496)"), "application/json",
         400},
        {"status not whole", "/__control/script", {}, withStatus(R"("status":200.5)"), "application/json", 400},
        {"delay past the bound", "/__control/script", {}, withStatus(R"("delay":121)"), "application/json", 400},
        {"negative delay", "/__control/script", {}, withStatus(R"("delay":-1)"), "application/json", 400},
        {"hold that is no flag", "/__control/script", {}, withStatus(R"("hold":1)"), "application/json", 400},
        {"release without a path", "/__control/release", {}, "{}", "application/json", 400},
        {"release from a foreign host", "/__control/release", {{"Host", "pages.example"}}, script,
         "application/json", 403},
    };
    service.script({{"path", "api/label/get"}, {"resultcode", 205}});
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto res = client.Post(c.path, c.headers, c.body, c.contentType);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    // Nothing was queued and nothing reset: the script queued first answers.
    EXPECT_EQ(code(get("api/label/get")), 205);
    EXPECT_EQ(code(get("api/label/get")), 200);

    // The loopback names, with a port or without, and the bounds themselves.
    const Case accepted[] = {
        {"localhost", "/__control/script", {{"Host", "localhost"}}, script, "application/json", 200},
        {"localhost in capitals with a port", "/__control/script", {{"Host", "LOCALHOST:8080"}}, script,
         "application/json", 200},
        {"IPv6 loopback", "/__control/script", {{"Host", "[::1]:8080"}}, script, "application/json", 200},
        {"IPv4 loopback", "/__control/script", {{"Host", "127.0.0.1"}}, script, "application/json", 200},
        {"status 599", "/__control/script", {}, withStatus(R"("status":599,"body":"late")"), "application/json",
         200},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        auto res = client.Post(c.path, c.headers, c.body, c.contentType);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(code(get("api/label/get")), 204) << i;
    }
    auto late = client.Get("/snsvideo/api/label/get");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 599);
    EXPECT_EQ(late->body, "late");
    // The longest delay is taken, and a reset forgets it.
    auto longest = client.Post("/__control/script", withStatus(R"("delay":120)"), "application/json");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->status, 200) << longest->body;
    service.resetScripts();
    EXPECT_EQ(code(get("api/label/get")), 200);
}

// The request log is what the client tests read; a missing field or a
// merged-away parameter would hide a wrong request.
TEST_F(StandIn, RequestLogHoldsMethodPathParamsHeadersAndParts) {
    client.Post("/snsvideo/api/smspwd/send?clienttype=16", {{"Screen", "1136X640"}},
                httplib::Params{{"mobile", "13900000003"}});
    client.Post("/snsvideo/api/v3/video/fileupload", httplib::MultipartFormDataItems{
                                                         {"note", "text", "", ""}, {"thumb", "jpg", "0.jpg", ""},
                                                         {"video", "mp4", "0.mp4", ""}});
    client.Post("/snsvideo/api/video/playcounter", "{\"data\":[]}", "application/json");

    auto sends = service.requests("api/smspwd/send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["method"], "POST");
    EXPECT_EQ(sends[0]["params"], (json{{"clienttype", "16"}, {"mobile", "13900000003"}}));
    EXPECT_EQ(sends[0]["headers"]["screen"], "1136X640");
    EXPECT_FALSE(sends[0].contains("body"));

    auto uploads = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["params"]["note"], "text");
    ASSERT_EQ(uploads[0]["files"].size(), 2u);
    EXPECT_EQ(uploads[0]["files"][0]["name"], "thumb");
    EXPECT_EQ(uploads[0]["files"][0]["filename"], "0.jpg");
    EXPECT_EQ(uploads[0]["files"][1]["size"], 3);

    EXPECT_EQ(service.requests("api/video/playcounter").at(0)["body"], "{\"data\":[]}");
    EXPECT_TRUE(service.requests("/__control/script").empty());
    service.clearLog();
    EXPECT_TRUE(service.requests().empty());
}

// Malformed parameters must come back as a clear 203 (or 404), never as a
// crash of the stand-in or a 200 with made-up data.
TEST_F(StandIn, MalformedParametersAreRefused) {
    EXPECT_EQ(code(get("api/resource/list", {{"categorys", "[{\"category\":"}})), 203);
    EXPECT_EQ(code(get("api/new/plist", {{"pagenum", "x"}, {"pagesize", "6"}})), 203);
    EXPECT_EQ(code(get("api/new/plist", {{"pagenum", "0"}, {"pagesize", "-1"}})), 203);
    EXPECT_EQ(code(get("api/user/getmessagelist", withAccount(service.login(), {{"offset", "0"}, {"category", "2"},
                                                                                 {"pagesize", "20"}}))), 203);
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
    json list = get("api/resource/list", {{"categorys", R"([{"category":101,"version":2},{"category":103,"version":1}])"}});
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

// The demo run needs real, playable content and a known login.
TEST(StandInDemo, SeedsUsersProjectsAndPlayableClips) {
    ServiceProcess demo(true);
    httplib::Client client("127.0.0.1", demo.port());
    auto account = demo.login("13800000001");
    auto res = client.Get(("/snsvideo/api/v2/project/list/byuid?pagenum=0&pagesize=6&uid=" + account.uid +
                           "&token=" + account.token).c_str());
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
                               "&offset=0&pagesize=100&uid=" + account.uid + "&token=" + account.token).c_str());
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

// A hostile client must not kill the stand-in, nor a worker of it, nor make
// it store what it would never serve: page numbers whose offset overflows,
// bodies nested twenty thousand deep (also as a control script), play
// counts that overflow, a NUL in an upload path, a path that is not UTF-8.
// Each is answered, and the stand-in keeps serving.
TEST_F(StandIn, HostileRequestsAreAnsweredWithoutDying) {
    auto me = service.login();
    const std::string kLargest = "9223372036854775807";
    struct PagingCase {
        const char* path;
        httplib::Params extra;
    };
    const PagingCase paging[] = {
        {"api/v2/common/plist", {}},
        {"api/new/plist", {}},
        {"api/activity/list/getvideos", {{"id", "101"}}},
        {"api/v2/project/list/byconcern", {}},
        {"api/v2/project/list/byuid", {{"friendid", me.uid}}},
        {"api/project/list/search", {{"name", "a"}}},
        {"api/project/list/query", {{"name", "a"}}},
        {"api/project/list/channel", {{"typeid", "1"}}},
        {"api/activity/getfinish", {}},
        {"api/user/list/concerncells", {{"type", "0"}}},
        {"api/user/list/search", {{"name", "a"}}},
    };
    for (const auto& c : paging) {
        for (const char* page : {"9223372036854775807", "-1", "99999999999999999999"}) {
            SCOPED_TRACE(std::string(c.path) + " page " + page);
            httplib::Params params = withAccount(me, c.extra);
            params.emplace("pagenum", page);
            params.emplace("pagesize", "20");
            EXPECT_EQ(code(get(c.path, params)), 203);
        }
    }

    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    auto deepPlays = client.Post("/snsvideo/api/video/playcounter", "{\"data\":" + deep + "}", "application/json");
    ASSERT_TRUE(deepPlays);
    EXPECT_EQ(code(json::parse(deepPlays->body, nullptr, false)), 203);
    auto deepScript = client.Post("/__control/script", "{\"path\":\"api/label/get\",\"data\":" + deep + "}",
                                  "application/json");
    ASSERT_TRUE(deepScript);
    EXPECT_EQ(deepScript->status, 400);
    // The stand-in stops reading and answers; the rest of the body then
    // meets a closed socket.
    std::signal(SIGPIPE, SIG_IGN);
    auto hugeForm = client.Post("/snsvideo/api/smspwd/send", "mobile=" + std::string(20u << 20, '1'),
                                "application/x-www-form-urlencoded");
    EXPECT_TRUE(!hugeForm || hugeForm->status == 413);

    // A play count at the largest integer, twice, stays the largest integer.
    httplib::MultipartFormDataItems parts = {{"video", std::string(1000, 'v'), "0.mp4", ""}};
    auto up = client.Post("/snsvideo/api/v3/video/fileupload", parts);
    ASSERT_TRUE(up);
    const json paths = json::parse(up->body)["data"];
    json created = postForm("api/v3/video/create", withAccount(me, {{"video_path", paths["video_path"]}}));
    ASSERT_EQ(code(created), 200) << created.dump();
    const std::string vid = std::to_string(created["data"]["videoid"].get<long long>());
    for (const char* count : {"9223372036854775807", "\"9223372036854775807\"", "1e300", "-5"}) {
        auto plays = client.Post("/snsvideo/api/video/playcounter",
                                 "{\"data\":[{\"videoid\":" + vid + ",\"playcounter\":" + count + "}]}",
                                 "application/json");
        ASSERT_TRUE(plays);
        EXPECT_EQ(code(json::parse(plays->body, nullptr, false)), 200) << count;
    }
    json newest = get("api/new/plist", {{"pagenum", "0"}, {"pagesize", "6"}});
    ASSERT_EQ(newest["data"].size(), 1u);
    EXPECT_TRUE(newest["data"][0]["playcounter"].is_number_integer()) << newest["data"][0]["playcounter"];
    EXPECT_EQ(newest["data"][0]["playcounter"].get<long long>(), std::stoll(kLargest));

    // An upload path with a NUL names no uploaded file, though what precedes
    // the NUL does.
    const std::string withNul = "video_path=" + httplib::detail::encode_query_param(paths["video_path"]) +
                                "%00.jpg&uid=" + me.uid + "&token=" + me.token;
    for (const char* route : {"/snsvideo/api/v3/video/create", "/snsvideo/api/v3/anonvideo/create"}) {
        auto nul = client.Post(route, withNul, "application/x-www-form-urlencoded");
        ASSERT_TRUE(nul);
        EXPECT_EQ(code(json::parse(nul->body, nullptr, false)), 203) << route;
    }

    // Paths that are not UTF-8 or hold a NUL are no path of the service.
    for (const char* path : {"/snsvideo/api/label/get%C3%28", "/snsvideo/api/%FF%FE", "/snsvideo/api/label/get%00",
                             "/snsvideo/files/%C0%AF"}) {
        auto bad = client.Get(path);
        ASSERT_TRUE(bad) << path;
        EXPECT_EQ(bad->status, 404) << path;
    }

    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(code(get("api/label/get")), 200);
}

// Sends a request head and returns the head of the first answer (or what
// came before the connection closed or went quiet for 20 s).
std::string firstAnswerHead(int port, const std::string& head) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval quiet{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
        char buffer[4096];
        for (ssize_t n; answer.find("\r\n\r\n") == std::string::npos &&
                        (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// A body announced past what the stand-in reads at all (a 600 MB upload,
// say) is "too large", not "malformed": 413, before a byte of it is sent
// for a client that asks first, for a multipart upload and a plain body
// alike. A body within the limit is let through.
TEST_F(StandIn, BodiesPastTheUploadLimitAreTooLarge) {
    const std::string multipart = "multipart/form-data; boundary=qvideo-boundary-2";
    struct Case {
        const char* name;
        const char* path;
        std::string contentType;
        const char* length;
        const char* status;
    };
    const Case cases[] = {
        {"600 MB upload", "/snsvideo/api/v3/video/fileupload", multipart, "629145600", "413"},
        {"600 MB form", "/snsvideo/api/smspwd/send", "application/x-www-form-urlencoded", "629145600", "413"},
        {"length past 64 bits", "/snsvideo/api/v3/video/fileupload", multipart, "99999999999999999999999", "413"},
        {"100 MB upload", "/snsvideo/api/v3/video/fileupload", multipart, "104857600", "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = std::string("POST ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                                 c.contentType + "\r\nContent-Length: " + c.length +
                                 "\r\nExpect: 100-continue\r\n\r\n";
        const std::string answer = firstAnswerHead(service.port(), head);
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answer;
    }
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(code(get("api/label/get")), 200);
}

// A large upload must reach disk without the stand-in holding it in
// memory, and an upload that needs a login must be refused before its file
// is read or kept.
TEST_F(StandIn, UploadsStreamToDiskAndNeedALoginWhereTheServiceAsks) {
    const size_t kSize = 100u << 20;
    const std::string boundary = "qvideo-boundary-1";
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"video\"; filename=\"0.mp4\"\r\n"
                             "Content-Type: video/mp4\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    const size_t total = head.size() + kSize + tail.size();
    auto provider = [&](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string chunk;
        while (chunk.size() < length && offset + chunk.size() < total) {
            const size_t at = offset + chunk.size();
            if (at < head.size()) {
                chunk += head.substr(at, length - chunk.size());
            } else if (at < head.size() + kSize) {
                chunk += std::string(std::min(length - chunk.size(), head.size() + kSize - at), 'v');
            } else {
                chunk += tail.substr(at - head.size() - kSize, length - chunk.size());
            }
        }
        sink.write(chunk.data(), chunk.size());
        return true;
    };
    const long before = service.peakResidentKiB();
    ASSERT_GT(before, 0);
    auto up = client.Post("/snsvideo/api/v3/video/fileupload", total, provider,
                          "multipart/form-data; boundary=" + boundary);
    ASSERT_TRUE(up);
    json uploaded = json::parse(up->body, nullptr, false);
    ASSERT_EQ(code(uploaded), 200) << up->body;
    const std::string stored = uploaded["data"]["video_path"];
    EXPECT_EQ(std::filesystem::file_size(service.dataDir() / stored), kSize);
    // Far less than the upload: it went to disk in pieces.
    EXPECT_LT(service.peakResidentKiB() - before, 32 * 1024);

    // Creating a video with its files needs a login; nothing is kept.
    httplib::MultipartFormDataItems parts = {{"description", "x", "", ""}, {"video", std::string(4096, 'v'), "0.mp4", ""}};
    auto refused = client.Post("/snsvideo/api/v2/video/create", parts);
    ASSERT_TRUE(refused);
    EXPECT_EQ(code(json::parse(refused->body, nullptr, false)), 201);
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(service.dataDir())) {
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "resources" &&
            entry.path().extension() == ".mp4") {
            ++files;
        }
    }
    EXPECT_EQ(files, 1u);  // the anonymous upload above only
    auto me = service.login();
    httplib::MultipartFormDataItems signedIn = {{"uid", me.uid, "", ""}, {"token", me.token, "", ""},
                                                {"video", std::string(4096, 'v'), "0.mp4", ""}};
    auto accepted = client.Post("/snsvideo/api/v2/video/create", signedIn);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(code(json::parse(accepted->body, nullptr, false)), 200) << accepted->body;
    EXPECT_TRUE(service.isRunning());
}

} // namespace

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
    while (sqlite3_step(list) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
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

} // namespace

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
        json created = call("api/v3/video/create", withAccount(me, {{"description", "第一次运行"},
                                                                    {"video_path", paths["video_path"]}}));
        ASSERT_EQ(created.value("resultcode", 0), 200) << created.dump();
        vid = std::to_string(created["data"]["videoid"].get<long long>());
        json comment = call("api/videocomment/create", withAccount(fan, {{"videoid", vid}, {"replyto", "0"}, {"comment", "留个脚印"}}));
        ASSERT_EQ(comment.value("resultcode", 0), 200) << comment.dump();
        auto follow = json::parse(
            client.Get(("/snsvideo/api/v2/user/concern?" +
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
    json comments = get("api/videocomment/list", withAccount(me, {{"videoid", vid}, {"offsetcommentid", "0"}, {"size", "20"}}));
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
