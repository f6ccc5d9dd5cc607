// The service stand-in against hostile and oversized requests: each is
// answered, and the stand-in keeps serving.
#include "StandInFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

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
    auto deepScript =
        client.Post("/__control/script", "{\"path\":\"api/label/get\",\"data\":" + deep + "}", "application/json");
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
        auto plays =
            client.Post("/snsvideo/api/video/playcounter",
                        "{\"data\":[{\"videoid\":" + vid + ",\"playcounter\":" + count + "}]}", "application/json");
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
        for (ssize_t n;
             answer.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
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
        const std::string head = std::string("POST ") + c.path +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.contentType +
                                 "\r\nContent-Length: " + c.length + "\r\nExpect: 100-continue\r\n\r\n";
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
    auto up =
        client.Post("/snsvideo/api/v3/video/fileupload", total, provider, "multipart/form-data; boundary=" + boundary);
    ASSERT_TRUE(up);
    json uploaded = json::parse(up->body, nullptr, false);
    ASSERT_EQ(code(uploaded), 200) << up->body;
    const std::string stored = uploaded["data"]["video_path"];
    EXPECT_EQ(std::filesystem::file_size(service.dataDir() / stored), kSize);
    // Far less than the upload: it went to disk in pieces.
    EXPECT_LT(service.peakResidentKiB() - before, 32 * 1024);

    // Creating a video with its files needs a login; nothing is kept.
    httplib::MultipartFormDataItems parts = {{"description", "x", "", ""},
                                             {"video", std::string(4096, 'v'), "0.mp4", ""}};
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
    httplib::MultipartFormDataItems signedIn = {
        {"uid", me.uid, "", ""}, {"token", me.token, "", ""}, {"video", std::string(4096, 'v'), "0.mp4", ""}};
    auto accepted = client.Post("/snsvideo/api/v2/video/create", signedIn);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(code(json::parse(accepted->body, nullptr, false)), 200) << accepted->body;
    EXPECT_TRUE(service.isRunning());
}

}  // namespace
