// Resumable downloads against a server in the test process.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/net/HttpOperation.h"
#include "platform/net/NetError.h"
#include "platform/net/NetTestSupport.h"

namespace qv {
namespace {

enum class Mode { Normal, CutAt, GateAt, IgnoreRange, ServerError };

class DownloadTest : public test::NetTestFixture {
protected:
    void SetUp() override {
        content.resize(1 << 20);
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        server.server().Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                ranges.push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
            }
            Mode m = mode.load();
            // The server library would answer the range itself; these modes
            // reply as a server that knows nothing of ranges.
            if (m == Mode::IgnoreRange || m == Mode::ServerError) const_cast<httplib::Request&>(req).ranges.clear();
            switch (m) {
                case Mode::IgnoreRange:
                    res.status = 200;
                    res.set_content(content, "application/octet-stream");
                    return;
                case Mode::ServerError:
                    res.status = 500;
                    res.set_content("boom", "text/plain");
                    return;
                default: break;
            }
            // Ranges are cut by the server library from what the provider writes.
            res.set_content_provider(content.size(), "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         size_t end = offset + length;
                                         Mode m = mode.load();
                                         if (m == Mode::CutAt || m == Mode::GateAt) end = std::min(end, stopAt);
                                         if (end > offset && !sink.write(content.data() + offset, end - offset))
                                             return false;
                                         if (m == Mode::CutAt && end < offset + length)
                                             return false;  // drop the connection
                                         if (m == Mode::GateAt && end < offset + length) {
                                             gate.wait();
                                             return false;
                                         }
                                         return true;
                                     });
        });
        server.start();
        target = folder.file("clip.mp4");
    }

    std::shared_ptr<HttpOperation> download() {
        auto op = HttpOperation::download(HttpRequest::get(server.url("/file")), target);
        return op;
    }

    std::vector<std::string> rangesSeen() {
        std::lock_guard lock(mutex);
        return ranges;
    }

    std::string content;
    std::atomic<Mode> mode{Mode::Normal};
    size_t stopAt = 0;
    std::mutex mutex;
    std::vector<std::string> ranges;
    test::TemporaryFolder folder;
    std::string target;
};

// A transfer cut off half-way must keep its bytes, and the next download to
// the same target must ask only for the rest and end with the exact file.
TEST_F(DownloadTest, InterruptedDownloadResumesToTheExactBytes) {
    mode = Mode::CutAt;
    stopAt = 300000;
    auto first = run(download());
    EXPECT_TRUE(first.error.isUnreachable()) << first.error.code << " " << first.error.message;
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(HttpOperation::temporaryPathFor(target)), stopAt);

    mode = Mode::Normal;
    std::vector<TransferProgress> reports;
    auto op = download();
    op->setDownloadProgress([&](const TransferProgress& p) { reports.push_back(p); });
    auto second = run(op);
    ASSERT_TRUE(second.succeeded()) << second.error.message;
    EXPECT_EQ(second.response.statusCode, 206);
    EXPECT_EQ(rangesSeen().back(), "bytes=300000-");
    EXPECT_TRUE(test::readFile(target) == content);
    EXPECT_FALSE(std::filesystem::exists(HttpOperation::temporaryPathFor(target)));
    // Progress counts the bytes of the earlier run.
    ASSERT_FALSE(reports.empty());
    EXPECT_GT(reports.front().totalBytes, static_cast<int64_t>(stopAt));
    EXPECT_EQ(reports.back().totalBytes, static_cast<int64_t>(content.size()));
    EXPECT_EQ(reports.back().expectedTotalBytes, static_cast<int64_t>(content.size()));
    EXPECT_DOUBLE_EQ(reports.back().fraction(), 1.0);
}

// Pause must stop the transfer without finishing it; resume must continue
// from the bytes received, and a cancelled download must leave its bytes
// for a new download to the same target.
TEST_F(DownloadTest, PauseResumeAndCancelContinueWhereTheyStopped) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "pause");
        std::filesystem::remove(target);
        mode = Mode::GateAt;
        stopAt = cancel ? 200000 : 400000;
        int64_t received = 0;
        std::optional<HttpResult> result;
        auto op = download();
        op->setDownloadProgress([&](const TransferProgress& p) { received = p.totalBytes; });
        op->setCompletion([&](const HttpResult& r) { result = r; });
        op->start();
        ASSERT_TRUE(waitFor([&] { return received == static_cast<int64_t>(stopAt); }));
        mode = Mode::Normal;
        if (cancel) {
            op->cancel();
            ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
            EXPECT_EQ(result->error.code, NetErrorCode::Cancelled);
            EXPECT_EQ(std::filesystem::file_size(op->temporaryPath()), stopAt);
            op = download();
            op->setDownloadProgress([&](const TransferProgress& p) { received = p.totalBytes; });
            op->setCompletion([&](const HttpResult& r) { result = r; });
            result.reset();
            op->start();
        } else {
            op->pause();
            EXPECT_TRUE(op->isPaused());
            EXPECT_FALSE(waitFor([&] { return result.has_value(); }, 0.05));
            op->resume();
        }
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        ASSERT_TRUE(result->succeeded()) << result->error.message;
        EXPECT_EQ(rangesSeen().back(), "bytes=" + std::to_string(stopAt) + "-");
        EXPECT_EQ(received, static_cast<int64_t>(content.size()));
        EXPECT_TRUE(test::readFile(target) == content);
    }
}

// Bytes kept from an earlier run must never be mixed with a reply that
// starts the file again (200 to a range request, or a refused range).
TEST_F(DownloadTest, ReplyFromTheStartReplacesKeptBytes) {
    struct Case {
        const char* label;
        Mode mode;
        size_t keptBytes;
        std::vector<std::string> ranges;  // as the server saw them
    };
    std::vector<Case> cases = {
        {"200 to a range", Mode::IgnoreRange, 1000, {"bytes=1000-"}},
        // 416: the kept bytes do not fit; the download starts again without a range.
        {"range past the end", Mode::Normal, (1 << 20) + 10, {"bytes=1048586-", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(target);
        test::writeFile(HttpOperation::temporaryPathFor(target), std::string(c.keptBytes, 'G'));
        ranges.clear();
        mode = c.mode;
        auto result = run(download());
        ASSERT_TRUE(result.succeeded()) << result.error.message;
        EXPECT_EQ(rangesSeen(), c.ranges);
        EXPECT_TRUE(test::readFile(target) == content);
    }
}

// An error reply must fail the download with its status and body, and its
// body must never be written into the file being downloaded.
TEST_F(DownloadTest, ErrorReplyNeverLandsInTheFile) {
    std::string kept = content.substr(0, 1000);
    std::string partial = HttpOperation::temporaryPathFor(target);
    test::writeFile(partial, kept);
    mode = Mode::ServerError;
    auto failed = run(download());
    EXPECT_EQ(failed.error.code, NetErrorCode::BadServerResponse);
    EXPECT_EQ(failed.response.statusCode, 500);
    EXPECT_EQ(failed.response.body, "boom");
    EXPECT_EQ(test::readFile(partial), kept);
    EXPECT_FALSE(std::filesystem::exists(target));

    mode = Mode::Normal;
    auto resumed = run(download());
    ASSERT_TRUE(resumed.succeeded()) << resumed.error.message;
    EXPECT_EQ(rangesSeen().back(), "bytes=1000-");
    EXPECT_TRUE(test::readFile(target) == content);

    // Without any kept bytes, a failure creates no file at all.
    std::filesystem::remove(target);
    mode = Mode::ServerError;
    EXPECT_FALSE(run(download()).succeeded());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(partial));
}

// A hostile service's bodies: one that announces more than its kind may
// have, or that never ends, fails as soon as it passes the bound, whether it
// goes to a file or to memory, and a refused download leaves no bytes
// behind (kept ones from before included); a reply that trickles on fails at
// the overall deadline though it is never idle for long.
TEST_F(DownloadTest, HostileBodiesEndAtTheirBounds) {
    const int64_t kLimit = 256 * 1024;
    std::atomic<bool> quit{false};  // outlives the server's handlers
    test::LocalServer hostile;
    auto& s = hostile.server();
    s.Get("/announced", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    s.Get("/endless", [&quit](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&quit](size_t, httplib::DataSink& sink) {
            const std::string chunk(64 * 1024, 'y');
            return !quit && sink.write(chunk.data(), chunk.size());
        });
    });
    s.Get("/trickle", [&quit](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [&quit](size_t offset, httplib::DataSink& sink) {
            if (quit || offset > 200) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sink.write("z", 1);
        });
    });
    hostile.start();

    struct Case {
        const char* label;
        const char* path;
        bool toFile;
        bool keptBefore;
        double deadline;
        int code;
    };
    const std::vector<Case> cases = {
        {"a file announcing more", "/announced", true, false, 0, NetErrorCode::DataLengthExceedsMaximum},
        {"a file without end", "/endless", true, false, 0, NetErrorCode::DataLengthExceedsMaximum},
        {"a file without end after kept bytes", "/endless", true, true, 0, NetErrorCode::DataLengthExceedsMaximum},
        {"a reply in memory announcing more", "/announced", false, false, 0, NetErrorCode::DataLengthExceedsMaximum},
        {"a reply in memory without end", "/endless", false, false, 0, NetErrorCode::DataLengthExceedsMaximum},
        {"a file trickling", "/trickle", true, false, 1.0, NetErrorCode::TimedOut},
        {"a reply in memory trickling", "/trickle", false, false, 1.0, NetErrorCode::TimedOut},
    };
    const std::string partial = HttpOperation::temporaryPathFor(target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        if (c.keptBefore) test::writeFile(partial, std::string(1000, 'k'));
        HttpRequest request = HttpRequest::get(hostile.url(c.path));
        if (c.deadline > 0) request.deadlineInterval = c.deadline;
        auto op = c.toFile ? HttpOperation::download(request, target) : HttpOperation::create(request);
        op->setMaximumBodyLength(kLimit);
        int64_t received = 0;
        op->setDownloadProgress([&](const TransferProgress& p) { received = p.totalBytes; });
        auto result = run(op);
        EXPECT_EQ(result.error.code, c.code) << result.error.message;
        EXPECT_LE(received, kLimit);
        EXPECT_LE(result.response.body.size(), static_cast<size_t>(kLimit));
        EXPECT_FALSE(std::filesystem::exists(target));
        if (c.code == NetErrorCode::DataLengthExceedsMaximum) {
            EXPECT_FALSE(std::filesystem::exists(partial));
        }
    }
    quit = true;
}

}  // namespace
}  // namespace qv
