// Accounts as the service stand-in gives them: tokens that only the service
// or an outside identity's platform issues, and every user's things answered
// to that user alone, whoever else's token comes.
#include "StandInFixture.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

extern char** environ;

namespace {

// Two users and B's things: a public and a private diary with a clip each,
// B's comment on the private clip, a message to B (A follows B) and a file
// B uploaded under its account but made no clip of yet.
class Accounts : public StandIn {
protected:
    ServiceProcess::Account a, b;
    std::string publicDiary, privateDiary, publicClip, privateClip, comment, message, upload;
    int uploads = 0;

    void SetUp() override {
        a = service.login("13900000101");
        b = service.login("13900000102");
        publicDiary =
            idOf(get("api/project/create", withAccount(b, {{"name", "公开"}, {"duration", "7"}})), "projectid");
        privateDiary =
            idOf(get("api/project/create", withAccount(b, {{"name", "私密"}, {"duration", "7"}, {"ispublic", "0"}})),
                 "projectid");
        publicClip = clipIn(publicDiary, uploadAs(nullptr));
        privateClip = clipIn(privateDiary, uploadAs(nullptr));
        comment =
            idOf(postForm("api/videocomment/create", withAccount(b, {{"videoid", privateClip}, {"comment", "私"}})),
                 "commentid");
        ASSERT_EQ(code(get("api/v2/user/concern", withAccount(a, {{"concerneduid", b.uid}}))), 200);
        json notices =
            get("api/user/getmessagelist", withAccount(b, {{"category", "1"}, {"offset", "0"}, {"pagesize", "9"}}));
        ASSERT_EQ(notices["data"].size(), 1u);
        message = std::to_string(notices["data"][0]["mid"].get<long long>());
        upload = uploadAs(&b);
    }

    static std::string idOf(const json& reply, const char* key) {
        EXPECT_EQ(code(reply), 200) << reply.dump();
        return reply.is_object() && reply["data"].contains(key) ? std::to_string(reply["data"][key].get<long long>())
                                                                : std::string("0");
    }
    // A clip file of bytes of its own (the service keeps equal bytes once)
    // uploaded with the account given (or none); its path.
    std::string uploadAs(const ServiceProcess::Account* who) {
        httplib::MultipartFormDataItems parts;
        if (who) {
            parts.push_back({"uid", who->uid, "", ""});
            parts.push_back({"token", who->token, "", ""});
        }
        parts.push_back({"video", std::string(2048, 'v') + std::to_string(++uploads), "0.mp4", ""});
        auto up = client.Post("/snsvideo/api/v3/video/fileupload", parts);
        json body = up ? json::parse(up->body, nullptr, false) : json();
        EXPECT_EQ(code(body), 200) << (up ? up->body : "no reply");
        return code(body) == 200 ? body["data"]["video_path"].get<std::string>() : std::string();
    }
    std::string clipIn(const std::string& diary, const std::string& path) {
        return idOf(postForm("api/v3/video/create", withAccount(b, {{"projectid", diary}, {"video_path", path}})),
                    "videoid");
    }
    json call(const std::string& method, const std::string& path, const httplib::Params& params) {
        return method == "GET" ? get(path, params) : postForm(path, params);
    }
};

// Every request that acts on a user's things or reads what only that user
// may: a token the client made up, another user's token and no token for
// B's uid are refused 201; A acting on B's things with A's own token gets
// the code each request gives; nothing of B's changes; B's own token then
// succeeds, so no refusal above came from a malformed request.
TEST_F(Accounts, EveryRequestOnAUsersThingsIsAnsweredToThatUserAlone) {
    constexpr int kNotAsked = 0;
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        httplib::Params params;
        int byOther;   // A's own token
        int byNobody;  // no uid, no token
    };
    const std::vector<Row> rows = {
        {"delete a clip", "GET", "api/video/delete", {{"videoid", publicClip}}, 203, 201},
        {"delete a comment", "GET", "api/videocomment/delete", {{"commentid", comment}}, 203, 201},
        {"rename a diary", "GET", "api/project/update", {{"projectid", privateDiary}, {"name", "改"}}, 207, 201},
        {"remove a diary", "GET", "api/project/remove", {{"projectid", publicDiary}}, 203, 201},
        {"change the profile", "GET", "api/user/setinfo", {{"info", "被改了"}}, kNotAsked, 201},
        {"read the messages",
         "GET",
         "api/user/getmessagelist",
         {{"category", "1"}, {"offset", "0"}, {"pagesize", "9"}},
         kNotAsked,
         201},
        {"count unread messages", "GET", "api/v2/user/getnewmsgcount", {}, kNotAsked, 201},
        {"delete a message", "GET", "api/user/deletemsg", {{"mid", message}}, 207, 201},
        {"clear the messages", "GET", "api/user/removeallmsg", {{"category", "0"}}, kNotAsked, 201},
        {"list own diaries", "GET", "api/project/list/setting", {}, kNotAsked, 201},
        {"read a private diary",
         "GET",
         "api/video/getlist",
         {{"projectid", privateDiary}, {"offset", "0"}, {"pagesize", "9"}},
         209,
         209},
        {"read a private clip", "POST", "api/video/detail", {{"videoid", privateClip}}, 209, 209},
        {"read a private clip's comments",
         "GET",
         "api/videocomment/list",
         {{"videoid", privateClip}, {"offsetcommentid", "0"}, {"size", "9"}},
         209,
         209},
        {"praise a private clip", "GET", "api/video/praise", {{"videoid", privateClip}}, 209, 201},
        {"comment on a private clip",
         "POST",
         "api/videocomment/create",
         {{"videoid", privateClip}, {"comment", "看"}},
         209,
         201},
        {"share a private clip",
         "GET",
         "api/share/create",
         {{"owner", b.uid}, {"projectid", privateDiary}, {"videoid", privateClip}},
         209,
         209},
        {"make a clip of another's upload", "POST", "api/v3/video/create", {{"video_path", upload}}, 203, 201},
        {"follow", "GET", "api/v2/user/concern", {{"concerneduid", a.uid}}, kNotAsked, 201},
        {"make a diary", "GET", "api/project/create", {{"name", "新"}, {"duration", "3"}}, kNotAsked, 201},
        {"send feedback", "GET", "api/user/suggest", {{"contents", "意见"}}, kNotAsked, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::string& token : {std::string("made-up"), a.token, std::string()}) {
            httplib::Params asB = row.params;
            asB.emplace("uid", b.uid);
            if (!token.empty()) asB.emplace("token", token);
            EXPECT_EQ(code(call(row.method, row.path, asB)), 201) << "token \"" << token << "\"";
        }
        if (row.byOther != kNotAsked) {
            EXPECT_EQ(code(call(row.method, row.path, withAccount(a, row.params))), row.byOther);
        }
        EXPECT_EQ(code(call(row.method, row.path, row.params)), row.byNobody);
    }

    // Nothing of B's changed.
    json detail = postForm("api/video/detail", withAccount(b, {{"videoid", privateClip}}));
    ASSERT_EQ(code(detail), 200);
    EXPECT_EQ(detail["data"]["praisecounter"], 0);
    EXPECT_EQ(detail["data"]["commentcounter"], 1);
    EXPECT_EQ(detail["data"]["sharecounter"], 0);
    EXPECT_EQ(code(postForm("api/video/detail", withAccount(b, {{"videoid", publicClip}}))), 200);
    EXPECT_EQ(serviceData(service, "api/user/getinfo?fuid=" + b.uid)["userinfo"], "");
    json diaries = get("api/project/list/setting", withAccount(b, {}));
    ASSERT_EQ(diaries["data"].size(), 2u);
    EXPECT_EQ(diaries["data"][0]["projectname"], "私密");
    json notices =
        get("api/user/getmessagelist", withAccount(b, {{"category", "1"}, {"offset", "0"}, {"pagesize", "9"}}));
    EXPECT_EQ(notices["data"].size(), 1u);

    // B's own token does each of them.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(code(call(row.method, row.path, withAccount(b, row.params))), 200);
    }
}

// Plays, shares and uploads: a counter counts only the clips its viewer can
// see, and a request that names a user needs that user's token.
TEST_F(Accounts, CountersAndUploadsCheckTheirViewer) {
    const std::string counts = "{\"data\": [{\"videoid\": " + privateClip +
                               ", \"playcounter\": 5}, {\"videoid\": " + publicClip + ", \"playcounter\": 3}]}";
    auto played = client.Post("/snsvideo/api/video/playcounter", counts, "application/json");
    ASSERT_TRUE(played);
    EXPECT_EQ(code(json::parse(played->body, nullptr, false)), 200);
    auto impersonated = client.Post(("/snsvideo/api/video/playcounter?uid=" + b.uid + "&token=" + a.token).c_str(),
                                    counts, "application/json");
    ASSERT_TRUE(impersonated);
    EXPECT_EQ(code(json::parse(impersonated->body, nullptr, false)), 201);
    auto plays = [&](const std::string& clip) {
        return postForm("api/video/detail", withAccount(b, {{"videoid", clip}}))["data"]["playcounter"];
    };
    EXPECT_EQ(plays(privateClip), 0);
    EXPECT_EQ(plays(publicClip), 3);
    // B's own plays of its private clip count.
    auto own = client.Post(("/snsvideo/api/video/playcounter?uid=" + b.uid + "&token=" + b.token).c_str(), counts,
                           "application/json");
    ASSERT_TRUE(own);
    EXPECT_EQ(plays(privateClip), 5);

    // An upload that names B with A's token is refused before its file is kept.
    httplib::MultipartFormDataItems parts = {
        {"uid", b.uid, "", ""}, {"token", a.token, "", ""}, {"video", std::string(2048, 'v'), "0.mp4", ""}};
    auto up = client.Post("/snsvideo/api/v3/video/fileupload", parts);
    ASSERT_TRUE(up);
    EXPECT_EQ(code(json::parse(up->body, nullptr, false)), 201);
    // An anonymous upload belongs to the first clip made of it.
    const std::string loose = uploadAs(nullptr);
    EXPECT_EQ(code(postForm("api/v3/video/create", withAccount(a, {{"video_path", loose}}))), 200);
    EXPECT_EQ(code(postForm("api/v3/video/create", withAccount(b, {{"video_path", loose}}))), 203);
    EXPECT_EQ(code(postForm("api/v3/anonvideo/create", {{"video_path", loose}})), 203);
}

// A token login takes only a token the service issued to that user or a
// live access token of the account's own outside identity; a made-up one,
// another user's, or another identity's is refused and stays invalid.
TEST_F(Accounts, TokenLoginTakesOnlyTheAccountsOwnTokens) {
    auto messenger = service.outsideIdentity("messenger", "600000001");
    json registered =
        postForm("api/v4/user/register",
                 {{"bindtype", "0"}, {"thirdid", messenger.thirdid}, {"token", messenger.token}, {"username", "林"}});
    ASSERT_EQ(code(registered), 200) << registered.dump();
    const std::string m = std::to_string(registered["data"]["userid"].get<long long>());
    const auto refreshed = service.outsideIdentity("messenger", "600000001");
    const auto stranger = service.outsideIdentity("messenger", "600000002");

    struct Case {
        const char* name;
        std::string uid;
        std::string token;
        int code;
    };
    const std::vector<Case> cases = {
        {"a made-up token", b.uid, "made-up", 201},
        {"another user's service token", b.uid, a.token, 201},
        {"a messenger token of another identity", m, stranger.token, 201},
        {"a messenger token for an account without that identity", b.uid, refreshed.token, 201},
        {"the user's own service token", b.uid, b.token, 200},
        {"a fresh messenger token of the account's identity", m, refreshed.token, 200},
        {"an unknown user", "99", "made-up", 207},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code(get("api/user/login", {{"uid", c.uid}, {"token", c.token}, {"channel", "0"}})), c.code);
        EXPECT_EQ(code(get("api/v2/user/getnewmsgcount", {{"uid", c.uid}, {"token", c.token}})),
                  c.code == 200 ? 200 : 201);
    }
}

// A registration takes an outside identity only with a live access token
// its platform issued for that identity: a made-up token, another
// identity's, another platform's or none takes nothing; the right one signs
// the account in and is its token from then on.
TEST_F(Accounts, RegistrationTakesAnIdentityOnlyWithItsOwnToken) {
    const auto wechat = service.outsideIdentity("wechat");
    const auto other = service.outsideIdentity("messenger", "600000002");
    for (const char* platform : {"messenger", "qq", "wechat", "weibo"}) {
        SCOPED_TRACE(platform);
        const auto id = service.outsideIdentity(platform);
        ASSERT_FALSE(id.token.empty());
        ASSERT_FALSE(id.thirdid.empty());
        auto registration = [&](const std::string& thirdid, const std::string& token) {
            httplib::Params form = {{"bindtype", id.bindtype}, {"thirdid", thirdid}, {"username", "名"}};
            if (!token.empty()) form.emplace("token", token);
            return postForm("api/v4/user/register", form);
        };
        EXPECT_EQ(code(registration(id.thirdid, "made-up")), 201);
        EXPECT_EQ(code(registration(id.thirdid, "")), 201);
        EXPECT_EQ(code(registration(id.thirdid, b.token)), 201) << "a service token is no outside identity";
        EXPECT_EQ(code(registration(id.thirdid, other.token)), 201) << "another messenger user's token";
        if (std::string(platform) != "wechat") {
            EXPECT_EQ(code(registration(id.thirdid, wechat.token)), 201) << "another platform's token";
        }
        EXPECT_EQ(code(registration("someone-else", id.token)), 201);
        json taken = registration(id.thirdid, id.token);
        ASSERT_EQ(code(taken), 200) << taken.dump();
        const std::string uid = std::to_string(taken["data"]["userid"].get<long long>());
        EXPECT_EQ(code(get("api/v2/user/getnewmsgcount", {{"uid", uid}, {"token", id.token}})), 200);
    }
    // A number named in a registration is not the account's unless the
    // messenger knows it for that user: an SMS login of it gets an account
    // of its own.
    const auto messenger = service.outsideIdentity("messenger", "600000002");
    json taken = postForm(
        "api/v4/user/register",
        {{"bindtype", "0"}, {"thirdid", messenger.thirdid}, {"token", messenger.token}, {"mobileNo", "13900000199"}});
    ASSERT_EQ(code(taken), 200);
    auto owner = service.login("13900000199");
    EXPECT_NE(owner.uid, std::to_string(taken["data"]["userid"].get<long long>()));
}

}  // namespace

// A person who starts the stand-in (or reads the demo run's output file)
// learns the SMS code there, on the line after its address.
TEST(StandInOutput, SaysTheSmsCodeBesideItsAddress) {
#ifndef QV_SERVICE_PROGRAM
    GTEST_SKIP() << "the stand-in is not part of this build";
#else
    char pattern[] = "/tmp/qv-output-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::string> args = {QV_SERVICE_PROGRAM, "--port", "0", "--data", std::string(pattern) + "/data"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The stand-in ends with this process however it ends.
    std::vector<std::string> env = {"QVIDEO_SERVICE_PARENT=" + std::to_string(getpid())};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("QVIDEO_SERVICE_PARENT=", 0) != 0) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::count(output.begin(), output.end(), '\n') < 2 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);

    const auto end = output.find('\n');
    ASSERT_NE(end, std::string::npos) << output;
    EXPECT_EQ(output.rfind("listening on http://127.0.0.1:", 0), 0u) << output;
    const std::string second = output.substr(end + 1);
    EXPECT_NE(second.find("123456"), std::string::npos) << output;
    EXPECT_NE(second.find("短信验证码"), std::string::npos) << output;
#endif
}
