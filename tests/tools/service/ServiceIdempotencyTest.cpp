// Creates done once per Idempotency-Key: a repeat after a lost reply gets
// the first reply and makes nothing, in the user's own scope, across a
// restart of the stand-in; a key reused for another request, or one that is
// no key, is refused as the header's draft says.
#include "StandInFixture.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace {

long long countRows(const std::filesystem::path& dataDir, const std::string& table) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2((dataDir / "service.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

std::string uploadClip(httplib::Client& client) {
    httplib::MultipartFormDataItems parts = {{"video", std::string(2048, 'v'), "0.mp4", ""}};
    auto up = client.Post("/snsvideo/api/v3/video/fileupload", parts);
    json body = up ? json::parse(up->body, nullptr, false) : json();
    return body.is_object() && body.value("resultcode", 0) == 200 ? body["data"]["video_path"].get<std::string>()
                                                                  : std::string();
}

struct Sent {
    int status = -1;
    std::string contentType;
    std::string body;
};

Sent send(httplib::Client& client, const std::string& method, const std::string& path, const httplib::Params& params,
          const std::string& key) {
    httplib::Headers headers;
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    auto res =
        method == "GET"
            ? client.Get(("/snsvideo/" + path + "?" + httplib::detail::params_to_query_str(params)).c_str(), headers)
            : client.Post(("/snsvideo/" + path).c_str(), headers, params);
    if (!res) return {};
    return {res->status, res->get_header_value("Content-Type"), res->body};
}

int resultCode(const Sent& sent) {
    json body = json::parse(sent.body, nullptr, false);
    return body.is_object() ? body.value("resultcode", -1) : -1;
}

}  // namespace

// Each create the application sends: the first request with a key creates,
// a repeat gets the same status and body and creates nothing, the same key
// with another body is refused 422, another user's same key is its own, and
// without a key a repeat creates again (the key is what holds it back).
TEST_F(StandIn, EachCreateIsDoneOncePerKeyOfItsUser) {
    auto me = service.login("13900000201");
    auto other = service.login("13900000202");
    const std::string diary = std::to_string(
        get("api/project/create", withAccount(me, {{"name", "日记"}, {"duration", "7"}}))["data"]["projectid"]
            .get<long long>());
    const std::string clip = std::to_string(
        postForm("api/v3/video/create",
                 withAccount(me, {{"projectid", diary}, {"video_path", uploadClip(client)}}))["data"]["videoid"]
            .get<long long>());

    struct Create {
        const char* name;
        const char* method;
        const char* path;
        const char* table;
        std::function<httplib::Params()> params;  // a fresh body each time it is asked
        const char* changed;                      // the field a different body changes
        bool scoped;                              // sent with an account
    };
    const std::vector<Create> creates = {
        {"clip", "POST", "api/v3/video/create", "videos",
         [&] {
             return httplib::Params{{"description", "一段"}, {"video_path", uploadClip(client)}};
         },
         "description", true},
        {"anonymous clip sent to friends", "POST", "api/v3/anonvideo/create", "videos",
         [&] {
             return httplib::Params{{"length", "9"}, {"video_path", uploadClip(client)}};
         },
         "length", false},
        {"comment", "POST", "api/videocomment/create", "comments",
         [&] {
             return httplib::Params{{"videoid", clip}, {"comment", "好看"}};
         },
         "comment", true},
        {"diary", "GET", "api/project/create", "projects",
         [&] {
             return httplib::Params{{"name", "又一本"}, {"duration", "3"}};
         },
         "name", true},
        {"feedback", "GET", "api/user/suggest", "suggestions",
         [&] {
             return httplib::Params{{"contents", "建议"}};
         },
         "contents", true},
    };
    int n = 0;
    for (const Create& c : creates) {
        SCOPED_TRACE(c.name);
        const std::string key = "\"key-" + std::to_string(++n) + "\"";
        httplib::Params body = c.params();
        auto as = [&](const ServiceProcess::Account& who, httplib::Params p) {
            return c.scoped ? withAccount(who, std::move(p)) : p;
        };
        const long long before = countRows(service.dataDir(), c.table);
        Sent first = send(client, c.method, c.path, as(me, body), key);
        ASSERT_EQ(first.status, 200);
        ASSERT_EQ(resultCode(first), 200) << first.body;
        EXPECT_EQ(countRows(service.dataDir(), c.table), before + 1);

        Sent again = send(client, c.method, c.path, as(me, body), key);
        EXPECT_EQ(again.status, first.status);
        EXPECT_EQ(again.body, first.body);
        EXPECT_EQ(countRows(service.dataDir(), c.table), before + 1);

        httplib::Params changed = body;
        changed.erase(c.changed);
        changed.emplace(c.changed, "7");
        Sent reused = send(client, c.method, c.path, as(me, changed), key);
        EXPECT_EQ(reused.status, 422);
        EXPECT_EQ(reused.contentType, "application/problem+json");
        EXPECT_EQ(json::parse(reused.body, nullptr, false).value("title", ""), "Idempotency-Key is already used");
        EXPECT_EQ(countRows(service.dataDir(), c.table), before + 1);

        if (c.scoped) {
            // The same key of another user is that user's own.
            Sent others = send(client, c.method, c.path, as(other, c.params()), key);
            EXPECT_EQ(resultCode(others), 200) << others.body;
            EXPECT_EQ(countRows(service.dataDir(), c.table), before + 2);
        }
        const long long keyed = countRows(service.dataDir(), c.table);
        const httplib::Params plain = c.params();
        send(client, c.method, c.path, as(me, plain), "");
        send(client, c.method, c.path, as(me, plain), "");
        EXPECT_EQ(countRows(service.dataDir(), c.table), keyed + 2);
    }
}

// The key as the header carries it: a structured-field string, or the bare
// text from a client that leaves the quotes out (the same key); anything
// else is refused 400 and creates nothing. A create that was refused is not
// kept: its retry runs again, whatever it sends.
TEST_F(StandIn, IdempotencyKeysAreReadAsTheHeaderSays) {
    auto me = service.login("13900000203");
    const httplib::Params body = {{"name", "一本"}, {"duration", "3"}};
    Sent quoted = send(client, "GET", "api/project/create", withAccount(me, body), "\"a-1\"");
    ASSERT_EQ(resultCode(quoted), 200);
    Sent bare = send(client, "GET", "api/project/create", withAccount(me, body), "a-1");
    EXPECT_EQ(bare.body, quoted.body);
    Sent escaped = send(client, "GET", "api/project/create", withAccount(me, body), "\"a\\-1\"");
    EXPECT_EQ(escaped.status, 400);
    EXPECT_EQ(countRows(service.dataDir(), "projects"), 1);

    for (const std::string& key : {std::string("\"\""), std::string("\"open"), std::string("\"a\" b"),
                                   std::string("two words"), "\"" + std::string(256, 'k') + "\""}) {
        SCOPED_TRACE(key);
        Sent refused = send(client, "GET", "api/project/create", withAccount(me, body), key);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.contentType, "application/problem+json");
    }
    EXPECT_EQ(countRows(service.dataDir(), "projects"), 1);
    Sent longest = send(client, "GET", "api/project/create", withAccount(me, body), std::string(255, 'k'));
    EXPECT_EQ(resultCode(longest), 200);

    Sent sensitive =
        send(client, "GET", "api/project/create", withAccount(me, {{"name", "敏感词"}, {"duration", "3"}}), "\"b-1\"");
    EXPECT_EQ(resultCode(sensitive), 208);
    Sent retried =
        send(client, "GET", "api/project/create", withAccount(me, {{"name", "好名"}, {"duration", "3"}}), "\"b-1\"");
    EXPECT_EQ(resultCode(retried), 200);
    // A request whose token is not its user's is refused before its key counts.
    Sent stranger = send(client, "GET", "api/project/create",
                         {{"uid", me.uid}, {"token", "made-up"}, {"name", "x"}, {"duration", "3"}}, "\"b-1\"");
    EXPECT_EQ(resultCode(stranger), 201);
}

// Uploads with their create (one multipart request) and messages to a
// messenger friend are done once per key too.
TEST_F(StandIn, UploadingCreatesAndMessengerMessagesAreDoneOncePerKey) {
    auto me = service.login("13900000204");
    httplib::MultipartFormDataItems parts = {{"uid", me.uid, "", ""},
                                             {"token", me.token, "", ""},
                                             {"description", "带文件", "", ""},
                                             {"video", std::string(4096, 'v'), "0.mp4", ""}};
    httplib::Headers keyed = {{"Idempotency-Key", "\"upload-1\""}};
    auto first = client.Post("/snsvideo/api/v2/video/create", keyed, parts);
    ASSERT_TRUE(first);
    ASSERT_EQ(code(json::parse(first->body, nullptr, false)), 200) << first->body;
    auto again = client.Post("/snsvideo/api/v2/video/create", keyed, parts);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, first->body);
    EXPECT_EQ(countRows(service.dataDir(), "videos"), 1);
    parts.back().content = std::string(4096, 'w');
    auto otherFile = client.Post("/snsvideo/api/v2/video/create", keyed, parts);
    ASSERT_TRUE(otherFile);
    EXPECT_EQ(otherFile->status, 422);

    const auto messenger = service.outsideIdentity("messenger");
    const std::string card = "<message><user><accessToken>" + messenger.token +
                             "</accessToken></user><toUserid>600000002</toUserid><content>看</content></message>";
    httplib::Headers message = {{"Idempotency-Key", "\"card-1\""}};
    auto sent = client.Post("/messenger/gms_interface/v1/usermodule/sendFaeMessage.xml", message, card, "text/xml");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    auto resent = client.Post("/messenger/gms_interface/v1/usermodule/sendFaeMessage.xml", message, card, "text/xml");
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->status, 200);
    EXPECT_EQ(resent->body, sent->body);
    auto otherCard =
        client.Post("/messenger/gms_interface/v1/usermodule/sendFaeMessage.xml", message, card + " ", "text/xml");
    ASSERT_TRUE(otherCard);
    EXPECT_EQ(otherCard->status, 422);
}

// A clip uploaded again (after a restart the application sends its files
// anew) gets the path it got before, so the create sent again with its key
// is the same request and gets the first clip; and a path is the uploader's
// only: each upload of the bytes goes into one user's clips, and a path
// named without an upload of its own is refused.
TEST_F(StandIn, AFileUploadedAgainKeepsItsPathAndItsCreateStaysOne) {
    auto me = service.login("13900000206");
    auto other = service.login("13900000207");
    const std::string path = uploadClip(client);
    ASSERT_FALSE(path.empty());
    const httplib::Params form = withAccount(me, {{"description", "又一次"}, {"video_path", path}});
    Sent first = send(client, "POST", "api/v3/video/create", form, "\"again-1\"");
    ASSERT_EQ(resultCode(first), 200) << first.body;

    const std::string again = uploadClip(client);
    EXPECT_EQ(again, path) << "the same bytes uploaded again are at the same path";
    Sent repeat = send(client, "POST", "api/v3/video/create",
                       withAccount(me, {{"description", "又一次"}, {"video_path", again}}), "\"again-1\"");
    EXPECT_EQ(repeat.status, first.status);
    EXPECT_EQ(repeat.body, first.body);
    EXPECT_EQ(countRows(service.dataDir(), "videos"), 1);

    // Another user who sends the same bytes makes a clip of them, and may
    // again; one who sent none may not.
    ASSERT_EQ(uploadClip(client), path);
    Sent theirs = send(client, "POST", "api/v3/video/create", withAccount(other, {{"video_path", path}}), "");
    EXPECT_EQ(resultCode(theirs), 200) << theirs.body;
    Sent third = send(client, "POST", "api/v3/video/create", withAccount(other, {{"video_path", path}}), "");
    EXPECT_EQ(resultCode(third), 200) << "a path the user holds already may go into another of its clips";
    auto stranger = service.login("13900000208");
    Sent unsent = send(client, "POST", "api/v3/video/create", withAccount(stranger, {{"video_path", path}}), "");
    EXPECT_NE(resultCode(unsent), 200) << "a path named without an upload of its own is refused";
    EXPECT_EQ(countRows(service.dataDir(), "videos"), 3);
}

// The keys are kept in the stand-in's database: a retry after the stand-in
// started again still gets the first reply and makes nothing.
TEST(StandInRestart, IdempotencyKeysOutliveTheStandIn) {
    char pattern[] = "/tmp/qv-idempotency-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::filesystem::path data = std::filesystem::path(pattern) / "data";
    Sent first;
    httplib::Params form;
    {
        ServiceProcess service(false, data);
        httplib::Client client("127.0.0.1", service.port());
        client.set_read_timeout(30);
        auto me = service.login("13900000205");
        form = withAccount(me, {{"description", "一次"}, {"video_path", uploadClip(client)}});
        first = send(client, "POST", "api/v3/video/create", form, "\"restart-1\"");
        ASSERT_EQ(resultCode(first), 200) << first.body;
    }
    {
        ServiceProcess service(false, data);
        httplib::Client client("127.0.0.1", service.port());
        client.set_read_timeout(30);
        Sent again = send(client, "POST", "api/v3/video/create", form, "\"restart-1\"");
        EXPECT_EQ(again.status, first.status);
        EXPECT_EQ(again.body, first.body);
        EXPECT_EQ(countRows(data, "videos"), 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}
