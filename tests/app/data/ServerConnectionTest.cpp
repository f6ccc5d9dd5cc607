// The video-service transport against the service stand-in over loopback:
// headers, result codes and their toasts, the token-rejection path, the
// reply state, multipart parts and progress, cancel and time-outs, and which
// delegate hears a reply.
#include <fstream>

#include "ServiceTestFixture.h"
#include "app/data/IdempotencyKey.h"
#include "app/data/QuelmoTokenModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Toast.h"

namespace qv {

namespace {

const std::string kTryLater = "NetErrorTryLater";

std::string text(const char* key) { return Bundle::main().localizedString(key); }

}  // namespace

using ServerConnectionTest = ServiceTest;

// A send without the common headers, or a play-count post that carries them,
// is refused or misread by the service.
TEST_F(ServerConnectionTest, CommonHeadersGoWithEverySendButTheJsonDataPost) {
    auto request = api();
    request->asyncGet("api/label/get", {{"a", "1"}});
    request->asyncPost("api/smspwd/send", {{"mobile", "13900000005"}});
    request->asyncPostWithDataImage("api/v3/video/fileupload", std::string("img"), std::string("vid"), {});
    request->asyncPostWithJsonData("api/video/playcounter", R"({"data":[]})", {{"ignored", "1"}});
    ASSERT_TRUE(waitForReplies(4));

    for (const char* path : {"api/label/get", "api/smspwd/send", "api/v3/video/fileupload"}) {
        auto logged = service.requests(path);
        ASSERT_EQ(logged.size(), 1u) << path;
        EXPECT_EQ(logged[0]["headers"]["screen"], "1136X640") << path;
        EXPECT_EQ(logged[0]["headers"]["clienttype"], "16") << path;
        EXPECT_EQ(logged[0]["headers"]["version"], AppSetting::getAppVersionCurrent()) << path;
    }
    auto plays = service.requests("api/video/playcounter");
    ASSERT_EQ(plays.size(), 1u);
    const Json& headers = plays[0]["headers"];
    EXPECT_FALSE(headers.contains("screen"));
    EXPECT_FALSE(headers.contains("clienttype"));
    EXPECT_FALSE(headers.contains("version"));
    EXPECT_EQ(headers["content-type"], "application/json; encoding=utf-8");
    EXPECT_EQ(headers["content-length"], "11");
    EXPECT_EQ(plays[0]["body"], R"({"data":[]})");
    EXPECT_TRUE(plays[0]["params"].empty());
}

// A create sent again after a lost reply must carry the key of the first
// send, and no other send any key: the service makes a repeated key into the
// first result, so a key on the wrong send would swallow a new action.
TEST_F(ServerConnectionTest, IdempotencyKeyGoesWithTheSendsOfItsAction) {
    auto request = api();
    request->setIdempotencyKey("key-1");
    request->asyncPost("api/videocomment/create", {{"content", "a"}});
    ASSERT_TRUE(waitForReplies(1));
    request->asyncPost("api/videocomment/create", {{"content", "a"}});
    ASSERT_TRUE(waitForReplies(2));
    request->setIdempotencyKey("");
    request->asyncGet("api/label/get", {});
    ASSERT_TRUE(waitForReplies(3));

    auto creates = service.requests("api/videocomment/create");
    ASSERT_EQ(creates.size(), 2u);
    for (const auto& sent : creates) EXPECT_EQ(sent["headers"]["idempotency-key"], "key-1");
    auto reads = service.requests("api/label/get");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_FALSE(reads[0]["headers"].contains("idempotency-key"));

    // A key per action: the same content keeps its key until answered.
    CreateActionKey action;
    const std::string first = action.keyFor("hello");
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first[14], '4');
    EXPECT_EQ(action.keyFor("hello"), first);
    const std::string other = action.keyFor("hello again");
    EXPECT_NE(other, first);
    action.answered();
    EXPECT_NE(action.keyFor("hello again"), other);
    EXPECT_NE(makeIdempotencyKey(), makeIdempotencyKey());
}

// Guards against the service's refusal of a reused key reading as a network
// failure: a keyed send refused 422 says the key was used (its caller finds
// what the key made) without the network toast; the same status on a send
// without a key stays an ordinary failure.
TEST_F(ServerConnectionTest, AReusedKeyIsToldApartFromANetworkFailure) {
    const std::string problem = R"({"title":"Idempotency-Key is already used","status":422})";
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "without a key");
        qv::toast::dismiss();
        service.script({{"path", "api/videocomment/create"},
                        {"status", 422},
                        {"body", problem},
                        {"contentType", "application/problem+json"}});
        auto request = api();
        if (keyed) request->setIdempotencyKey("key-used");
        request->asyncPost("api/videocomment/create", {{"content", "b"}});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !screen->replies.empty(); }, 20));
        EXPECT_TRUE(screen->replies.back().hasError);
        EXPECT_EQ(request->httpStatusCode(), 422);
        EXPECT_EQ(request->idempotencyKeyReused(), keyed);
        EXPECT_EQ(toast().has_value(), !keyed);
        screen->replies.clear();
    }
}

// Each result code must set the flag, message and toast the screens rely
// on; a wrong one shows errors for successes or hides real failures.
TEST_F(ServerConnectionTest, ResultCodesSetFlagMessageAndToast) {
    struct Row {
        Json resultcode;  // null: the key is left out
        bool hasError;
        std::string message;
        std::optional<std::string> toast;
        bool overlayClosed;
    };
    const std::string sensitive = text("SensitiveWords");
    const std::vector<Row> rows = {
        {200, false, "", std::nullopt, false},
        {201, true, "", std::nullopt, true},
        {"201", true, "", std::nullopt, true},
        {203, true, "无效的参数", "无效的参数", false},
        {208, true, sensitive, sensitive, false},
        {500, true, "服务器开小差了", std::nullopt, true},
        {503, true, "服务器开小差了", std::nullopt, true},
        {504, true, "服务器开小差了", std::nullopt, true},
        {505, false, "", std::nullopt, false},
        {207, false, "", std::nullopt, false},
        {nullptr, false, "", std::nullopt, false},
    };
    auto request = api();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE("resultcode " + row.resultcode.dump());
        Json body = {{"data", Json::object()}};
        if (!row.resultcode.is_null()) {
            body["resultcode"] = row.resultcode;
        }
        service.script({{"path", "api/label/get"}, {"body", body.dump()}});
        qv::toast::showProgress("loading");
        request->asyncGet("api/label/get", {});
        ASSERT_TRUE(waitForReplies(i + 1));
        const ReplySeen& seen = screen->replies.back();
        EXPECT_EQ(seen.hasError, row.hasError);
        EXPECT_EQ(seen.errorMessage, row.message);
        EXPECT_TRUE(seen.reply.has_value());
        if (row.toast) {
            EXPECT_EQ(toast(), row.toast);
        } else if (row.overlayClosed) {
            EXPECT_FALSE(qv::toast::isVisible());
        } else {
            EXPECT_EQ(toast(), "loading");
        }
        qv::toast::dismiss();
    }
    // No user was logged in: the 201 replies started no token-rejection path.
    RunLoop::main().advance(1);
    EXPECT_EQ(std::count(screen->events.begin(), screen->events.end(), "dismiss"), 0);
}

// A rejected token while logged in must reach the result action first, then
// the dismiss call, then the notification half a second later; out of order
// the screen would handle a reply after it was sent to the login chooser.
TEST_F(ServerConnectionTest, RejectedTokenWhileLoggedInRunsTheLoginPathInOrder) {
    logIn();
    std::vector<double> posted;
    auto token =
        NotificationCenter::defaultCenter().addObserver(NotificationTokenInvalidToLoginVC, [&](const Notification&) {
            posted.push_back(RunLoop::main().now());
            screen->events.push_back("notification");
        });
    service.script({{"path", "api/label/get"}, {"resultcode", 201}});
    auto request = api();
    request->asyncGet("api/label/get", {});
    ASSERT_TRUE(waitForReplies(1));
    const double replyTime = RunLoop::main().now();
    EXPECT_TRUE(screen->replies[0].hasError);
    EXPECT_TRUE(request->needReLogin());
    EXPECT_EQ(screen->events, (std::vector<std::string>{"result"}));

    RunLoop::main().drain();
    EXPECT_EQ(screen->events, (std::vector<std::string>{"result", "dismiss"}));
    RunLoop::main().advance(0.49);
    EXPECT_TRUE(posted.empty());
    RunLoop::main().advance(0.01);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_DOUBLE_EQ(posted[0] - replyTime, 0.5);
    EXPECT_EQ(screen->events, (std::vector<std::string>{"result", "dismiss", "notification"}));

    // With toasts off the same reply only sets the flags.
    screen->events.clear();
    posted.clear();
    qv::toast::showProgress("loading");
    request->setShowNetErrToast(false);
    service.script({{"path", "api/label/get"}, {"resultcode", 201}});
    request->asyncGet("api/label/get", {});
    ASSERT_TRUE(waitForReplies(2));
    RunLoop::main().advance(1);
    EXPECT_TRUE(screen->replies[1].hasError);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(screen->events, (std::vector<std::string>{"result"}));
    EXPECT_EQ(toast(), "loading");
}

// A reply without a body used to vanish for GET requests, leaving the
// screen waiting forever; every send must report it as a failure.
TEST_F(ServerConnectionTest, ReplyWithoutBodyIsAFailureForGetAndForm) {
    auto request = api();
    service.script({{"path", "api/label/get"}, {"body", ""}});
    request->asyncGet("api/label/get", {});
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_TRUE(screen->replies[0].hasError);
    EXPECT_EQ(screen->replies[0].errorMessage, text("NetErrorTryLater"));
    EXPECT_FALSE(screen->replies[0].reply.has_value());
    EXPECT_EQ(toast(), text("NetErrorTryLater"));

    service.script({{"path", "api/smspwd/send"}, {"body", ""}});
    request->asyncPost("api/smspwd/send", {{"mobile", "13900000006"}});
    ASSERT_TRUE(waitForReplies(2));
    EXPECT_TRUE(screen->replies[1].hasError);
    EXPECT_FALSE(screen->replies[1].reply.has_value());
}

// Transport failures (a refused status, a reply that is not JSON, a dropped
// connection) must be failures with the try-later toast, not successes.
TEST_F(ServerConnectionTest, TransportFailuresAreFailuresWithTheTryLaterToast) {
    const std::vector<Json> scripts = {
        {{"path", "api/label/get"}, {"status", 500}, {"body", R"({"resultcode":200})"}},
        {{"path", "api/label/get"}, {"body", "<html>"}, {"contentType", "text/html"}},
        {{"path", "api/label/get"}, {"body", "{not json"}},
        {{"path", "api/label/get"}, {"drop", true}},
    };
    auto request = api();
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(scripts[i].dump());
        service.script(scripts[i]);
        request->asyncGet("api/label/get", {});
        ASSERT_TRUE(waitForReplies(i + 1));
        EXPECT_TRUE(screen->replies[i].hasError);
        EXPECT_TRUE(screen->replies[i].errorMessage.empty());
        EXPECT_FALSE(screen->replies[i].reply.has_value());
        EXPECT_EQ(toast(), text("NetErrorTryLater"));
        qv::toast::dismiss();
    }
}

// Reply state shared by every request of an object must hold exactly the
// last reply's data, and a code outside the table must clear an old error.
TEST_F(ServerConnectionTest, ReplyStateHoldsOnlyTheLastReply) {
    auto request = api();
    service.script({{"path", "api/label/get"}, {"resultcode", 200}, {"data", {1, 2, 3, 4, 5}}});
    service.script({{"path", "api/label/get"}, {"resultcode", 200}, {"data", {6, 7, 8}}});
    service.script({{"path", "api/label/get"}, {"resultcode", 503}, {"data", {{"a", 1}}}});
    service.script({{"path", "api/label/get"}, {"resultcode", 207}, {"data", nullptr}});
    for (int i = 0; i < 4; ++i) {
        request->asyncGet("api/label/get", {});
        ASSERT_TRUE(waitForReplies(static_cast<size_t>(i + 1)));
    }
    EXPECT_EQ(screen->replies[0].arr.size(), 5u);
    EXPECT_EQ(screen->replies[1].arr, (Json{6, 7, 8}));
    EXPECT_EQ(screen->replies[2].dict, (Json{{"a", 1}}));
    EXPECT_TRUE(screen->replies[2].arr.empty());
    EXPECT_FALSE(screen->replies[3].hasError);
    EXPECT_EQ(screen->replies[3].statusCode, 207);
    EXPECT_TRUE(screen->replies[3].arr.empty());
    EXPECT_TRUE(screen->replies[3].dict.empty());
}

// The service reads the upload's parts by name; a wrong name or file name
// loses the cover or the clip.
TEST_F(ServerConnectionTest, MultipartPartsAreNamedAndProgressIsReported) {
    auto request = api();
    std::string clip(300000, 'v');
    request->asyncPostWithDataImages("api/v3/video/fileupload", {"jpeg-1", "jpeg-2"}, {clip}, {{"k", "v"}});
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_FALSE(screen->replies[0].hasError);
    auto logged = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["params"]["k"], "v");
    const Json& files = logged[0]["files"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]["name"], "thumb");
    EXPECT_EQ(files[0]["filename"], "0.jpg");
    EXPECT_EQ(files[1]["name"], "thumb");
    EXPECT_EQ(files[1]["filename"], "1.jpg");
    EXPECT_EQ(files[2]["name"], "video");
    EXPECT_EQ(files[2]["filename"], "0.mp4");
    EXPECT_EQ(files[2]["size"], clip.size());
    EXPECT_EQ(files[0]["contentType"], "");

    // Every report has a known, non-zero size, so the upload row's
    // fraction never divides by zero; the last one is the whole body.
    ASSERT_FALSE(screen->progress.empty());
    for (const Json& p : screen->progress) {
        EXPECT_GT(p["totalBytesExpectedToWrite"].get<int64_t>(), 0);
        EXPECT_LE(p["totalBytesWritten"].get<int64_t>(), p["totalBytesExpectedToWrite"].get<int64_t>());
    }
    EXPECT_EQ(screen->progress.back()["totalBytesWritten"], screen->progress.back()["totalBytesExpectedToWrite"]);
    EXPECT_GT(screen->progress.back()["totalBytesWritten"].get<int64_t>(), static_cast<int64_t>(clip.size()));

    request->setIsAPIRegister(true);
    request->asyncPostWithDataImages("api/v3/video/fileupload", {"a", "b"}, {}, {});
    ASSERT_TRUE(waitForReplies(2));
    logged = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1]["files"][0]["name"], "1_1");
    EXPECT_EQ(logged[1]["files"][1]["name"], "1_1");
}

// Multipart replies read only 208 (a text toast even with toasts off); a
// 201 there must not start the token-rejection path.
TEST_F(ServerConnectionTest, MultipartInterpretsOnlySensitiveWords) {
    logIn();
    auto request = api();
    request->setShowNetErrToast(false);
    service.script({{"path", "api/v3/video/fileupload"}, {"resultcode", 208}});
    request->asyncPostWithDataImage("api/v3/video/fileupload", std::nullopt, std::string("v"), {});
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_TRUE(screen->replies[0].hasError);
    EXPECT_EQ(screen->replies[0].statusCode, 208);
    EXPECT_EQ(toast(), text("SensitiveWords"));
    qv::toast::dismiss();

    request->setShowNetErrToast(true);
    service.script({{"path", "api/v3/video/fileupload"}, {"resultcode", 201}});
    request->asyncPostWithDataImage("api/v3/video/fileupload", std::nullopt, std::string("v"), {});
    ASSERT_TRUE(waitForReplies(2));
    RunLoop::main().advance(1);
    EXPECT_FALSE(screen->replies[1].hasError);
    EXPECT_EQ(screen->replies[1].statusCode, 201);
    EXPECT_EQ(std::count(screen->events.begin(), screen->events.end(), "dismiss"), 0);
    EXPECT_FALSE(qv::toast::isVisible());
}

// A cancelled request is a failure without a toast; time-outs show the
// time-out text for uploads and the try-later text for the rest.
TEST_F(ServerConnectionTest, CancelAndTimeOutCodes) {
    auto request = api();
    service.script({{"path", "api/label/get"}, {"hold", true}});
    request->asyncGet("api/label/get", {});
    ASSERT_TRUE(service.waitForRequests("api/label/get", 1));
    request->cancel();
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_TRUE(screen->replies[0].hasError);
    EXPECT_FALSE(screen->replies[0].reply.has_value());
    EXPECT_FALSE(qv::toast::isVisible());

    setVideoServerTimeout(0.3);
    service.script({{"path", "api/v3/video/fileupload"}, {"hold", true}});
    request->asyncPostWithDataImage("api/v3/video/fileupload", std::nullopt, std::string("v"), {});
    ASSERT_TRUE(waitForReplies(2));
    EXPECT_TRUE(screen->replies[1].hasError);
    EXPECT_EQ(toast(), text("NetLinkTimeout"));
    qv::toast::dismiss();

    service.script({{"path", "api/label/get"}, {"hold", true}});
    request->asyncGet("api/label/get", {});
    ASSERT_TRUE(waitForReplies(3));
    EXPECT_TRUE(screen->replies[2].hasError);
    EXPECT_EQ(toast(), text("NetErrorTryLater"));
    qv::toast::dismiss();

    // The JSON-data post fails silently.
    service.script({{"path", "api/video/playcounter"}, {"status", 500}, {"body", ""}});
    request->asyncPostWithJsonData("api/video/playcounter", "{}", {});
    ASSERT_TRUE(waitForReplies(4));
    EXPECT_TRUE(screen->replies[3].hasError);
    EXPECT_FALSE(qv::toast::isVisible());
}

// GET replies belong to the delegate that asked; multipart replies go to
// whoever holds the object when they arrive, progress to the one that asked.
TEST_F(ServerConnectionTest, DelegateOfTheMomentOfSendingVersusTheCurrentOne) {
    auto first = std::make_shared<RecordingDelegate>("first");
    auto second = std::make_shared<RecordingDelegate>("second");
    auto request = API::initWithDelegate(first, &RecordingDelegate::received, &RecordingDelegate::progressed);

    service.script({{"path", "api/label/get"}, {"delay", 0.2}});
    request->asyncGet("api/label/get", {});
    request->setDelegate(second, &RecordingDelegate::received, &RecordingDelegate::progressed);
    ASSERT_TRUE(waitForReplies(1, first));
    EXPECT_TRUE(second->replies.empty());

    request->setDelegate(first, &RecordingDelegate::received, &RecordingDelegate::progressed);
    service.script({{"path", "api/v3/video/fileupload"}, {"delay", 0.2}});
    request->asyncPostWithDataImage("api/v3/video/fileupload", std::nullopt, std::string(200000, 'x'), {});
    request->setDelegate(second, &RecordingDelegate::received, &RecordingDelegate::progressed);
    ASSERT_TRUE(waitForReplies(1, second));
    EXPECT_EQ(first->replies.size(), 1u);
    EXPECT_FALSE(first->progress.empty());
    EXPECT_TRUE(second->progress.empty());

    // A GET keeps the delegate of the moment of sending alive until it
    // answered; a multipart reply whose delegate is gone reaches nobody.
    std::weak_ptr<RecordingDelegate> asked = first;
    request->setDelegate(first, &RecordingDelegate::received);
    service.script({{"path", "api/label/get"}, {"delay", 0.2}});
    request->asyncGet("api/label/get", {});
    first.reset();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return asked.expired(); }, 20));
    EXPECT_TRUE(service.waitForRequests("api/label/get", 2));
}

}  // namespace qv

namespace qv {
namespace {

// Guards against a hostile reply killing the application: nested ten
// thousand deep it overflowed the stack, ten megabytes of it were read into
// memory whole. Each now takes the request's ordinary transport-failure
// path (flag, the try-later toast, the result action with no reply).
TEST_F(ServerConnectionTest, DeepOrOversizedRepliesTakeTheOrdinaryErrorPath) {
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::vector<Json> scripts = {
        {{"path", "api/label/get"}, {"body", deep}},
        {{"path", "api/label/get"}, {"body", R"({"resultcode":200,"data":)" + deep + "}"}},
        {{"path", "api/label/get"}, {"body", std::string(10u << 20, '#')}},
        {{"path", "api/label/get"}, {"body", R"({"resultcode":200,"data":")" + std::string(10u << 20, 'a') + "\"}"}},
    };
    auto request = api();
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(i);
        service.script(scripts[i]);
        request->asyncGet("api/label/get", {});
        ASSERT_TRUE(waitForReplies(i + 1));
        EXPECT_TRUE(screen->replies[i].hasError);
        EXPECT_FALSE(screen->replies[i].reply.has_value());
        EXPECT_EQ(toast(), text("NetErrorTryLater"));
        qv::toast::dismiss();
    }
    // The same request then works as ever.
    request->asyncGet("api/label/get", {});
    ASSERT_TRUE(waitForReplies(scripts.size() + 1));
    EXPECT_FALSE(screen->replies.back().hasError);
    EXPECT_EQ(screen->replies.back().statusCode, 200);
}

// Tests of one program run in one process: a messenger token or a login
// kind that one test stored must not reach the next test's start.
TEST_F(ServerConnectionTest, NextTestStartsWithoutWhatThisOneStored) {
    QuelmoTokenModel token;
    token.accessToken = "left-behind";
    AppSetting::saveQuelmoToken(token);
    AppSetting::saveLoginType(3);
    const std::string root = Sandbox::rootPath();
    // As between two tests.
    TearDown();
    SetUp();
    EXPECT_EQ(AppSetting::getQuelmoToken<QuelmoTokenModel>(), nullptr);
    EXPECT_EQ(AppSetting::getLoginType(), 0);
    EXPECT_NE(Sandbox::rootPath(), root);
    EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace qv
