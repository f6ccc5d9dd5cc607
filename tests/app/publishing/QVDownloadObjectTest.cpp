#include <gtest/gtest.h>

#include <filesystem>

#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVDownloadObject.h"
#include "platform/base/Sandbox.h"
#include "app/publishing/DownloadTestServer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct Recorder : QVDownloadObjectDelegate {
    void undateDownloadProgress(double progress, QVDownloadObject&) override { progress_.push_back(progress); }
    void downloadFinished(bool success, QVDownloadObject&) override { ends.push_back(success); }
    std::vector<double> progress_;
    std::vector<bool> ends;
};

class QVDownloadObjectTest : public test::DownloadTestServer {
protected:
    void SetUp() override {
        DownloadTestServer::SetUp();
        Sandbox::useTemporaryRoot();
        recorder = std::make_shared<Recorder>();
        target = folder.file("pack.zip");
    }
    void TearDown() override {
        QVDownloadObject::setStallTimeout(0);
        DownloadTestServer::TearDown();
    }
    bool waitEnd(const std::shared_ptr<Recorder>& r, size_t n = 1) {
        return waitFor([&] { return r->ends.size() >= n; });
    }
    std::shared_ptr<Recorder> recorder;
    test::TemporaryFolder folder;
    std::string target;
};

// Query pairs must arrive exactly as given: a value holding "&", "=", "%" or
// a space must not split or change on its way.
TEST(QVDownloadObjectAddress, ParametersPercentEncoded) {
    struct Case {
        std::map<std::string, std::string> params;
        std::string address;
    } cases[] = {
        {{}, "http://h/api/resource/get"},
        {{{"id", "7"}}, "http://h/api/resource/get?id=7"},
        {{{"clienttype", "16"}, {"id", "7"}, {"version", "2.1.0"}},
         "http://h/api/resource/get?clienttype=16&id=7&version=2.1.0"},
        {{{"id", "a&b=c 100%"}}, "http://h/api/resource/get?id=a%26b%3Dc%20100%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVDownloadObject::resourceAddress("http://h/api/resource/get", c.params), c.address);
}

// The server must see the encoded query, and the file land whole at the target.
TEST_F(QVDownloadObjectTest, ResourceJobFetchesExactBytesWithProgress) {
    auto job = QVDownloadObject::initDownloadPath(fileUrl("pack"), recorder, {{"id", "x y&z"}}, target);
    EXPECT_FALSE(fs::exists(target));
    job->startDownload();
    ASSERT_TRUE(waitEnd(recorder));
    EXPECT_EQ(recorder->ends, std::vector<bool>{true});
    EXPECT_EQ(test::readFile(target), content);
    ASSERT_FALSE(recorder->progress_.empty());
    EXPECT_DOUBLE_EQ(recorder->progress_.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(recorder->progress_.begin(), recorder->progress_.end()));
    ASSERT_EQ(requestsFor("pack").size(), 1u);
    EXPECT_EQ(requestsFor("pack")[0].target, "/files/pack?id=x%20y%26z");
    EXPECT_TRUE(job->MovieUrl().empty());
}

// An interrupted transfer ends with NO and leaves the target as it was; a new
// job for the same target asks only for the rest and ends with the exact file,
// its progress counting the bytes of the first run.
TEST_F(QVDownloadObjectTest, InterruptedResourceJobResumesToExactBytes) {
    test::writeFile(target, "older archive");
    auto first = QVDownloadObject::initDownloadPath(fileUrl("cut"), recorder, {}, target);
    first->startDownload();
    ASSERT_TRUE(waitEnd(recorder));
    EXPECT_EQ(recorder->ends, std::vector<bool>{false});
    EXPECT_EQ(test::readFile(target), "older archive");

    cutting = false;
    auto again = std::make_shared<Recorder>();
    auto second = QVDownloadObject::initDownloadPath(fileUrl("cut"), again, {}, target);
    second->startDownload();
    ASSERT_TRUE(waitEnd(again));
    EXPECT_EQ(again->ends, std::vector<bool>{true});
    EXPECT_EQ(test::readFile(target), content);
    auto requests = requestsFor("cut");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cutAt) + "-");
    ASSERT_FALSE(again->progress_.empty());
    EXPECT_GE(again->progress_.front(), static_cast<double>(cutAt) / content.size());
}

// Guards against a package download that waits for ever on a connection
// that went quiet: with nothing arriving for the stall bound the job ends
// with NO (leaving the target as it was), and a new job goes on from the
// bytes the stalled one received. A download still moving is never cut.
TEST_F(QVDownloadObjectTest, StalledResourceJobEndsAndTheNextResumes) {
    EXPECT_EQ(QVDownloadObject::stallTimeout(), 30.0) << "a stall ends in half a minute, not an hour";
    QVDownloadObject::setStallTimeout(0.5);
    test::writeFile(target, "older archive");
    auto first = QVDownloadObject::initDownloadPath(fileUrl("held"), recorder, {}, target);
    first->startDownload();
    ASSERT_TRUE(waitEnd(recorder));
    EXPECT_EQ(recorder->ends, std::vector<bool>{false});
    EXPECT_EQ(test::readFile(target), "older archive");
    EXPECT_EQ(fs::file_size(first->targetPath() + ".download"), cutAt);

    gate.open();
    auto again = std::make_shared<Recorder>();
    auto second = QVDownloadObject::initDownloadPath(fileUrl("held"), again, {}, target);
    second->startDownload();
    ASSERT_TRUE(waitEnd(again));
    QVDownloadObject::setStallTimeout(0);
    EXPECT_EQ(QVDownloadObject::stallTimeout(), QVDownloadObject::kTimeoutInterval);
    EXPECT_EQ(again->ends, std::vector<bool>{true});
    EXPECT_EQ(test::readFile(target), content);
    auto requests = requestsFor("held");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cutAt) + "-");
}

// A resume answered by 200 starts the file again; an error reply never
// writes its body anywhere.
TEST_F(QVDownloadObjectTest, PlainReplyRestartsAndErrorWritesNothing) {
    // Leave half a file as a cut transfer would.
    {
        auto cut = QVDownloadObject::initDownloadPath(fileUrl("cut-plain"), recorder, {}, target);
        cut->startDownload();
        ASSERT_TRUE(waitEnd(recorder));
    }
    auto plain = std::make_shared<Recorder>();
    auto job = QVDownloadObject::initDownloadPath(fileUrl("plain"), plain, {}, target);
    job->startDownload();
    ASSERT_TRUE(waitEnd(plain));
    EXPECT_EQ(plain->ends, std::vector<bool>{true});
    EXPECT_EQ(test::readFile(target), content);

    std::string other = folder.file("other.zip");
    auto failed = std::make_shared<Recorder>();
    auto bad = QVDownloadObject::initDownloadPath(fileUrl("error"), failed, {}, other);
    bad->startDownload();
    ASSERT_TRUE(waitEnd(failed));
    EXPECT_EQ(failed->ends, std::vector<bool>{false});
    EXPECT_FALSE(fs::exists(other));
    for (auto& e : fs::directory_iterator(folder.path()))
        EXPECT_EQ(test::readFile(e.path().string()).find("server error body"), std::string::npos) << e.path();
}

// A movie job lands in the movie cache under the address's last component;
// a failed one leaves no file there; a name that is no single component fails.
TEST_F(QVDownloadObjectTest, MovieJobsUseTheMovieCache) {
    fs::create_directories(CommonCameraTool::videoPathWithName(""));
    auto ok = QVDownloadObject::initWithMovieUrl(fileUrl("clip1.mp4"), recorder);
    EXPECT_EQ(ok->MovieUrl(), fileUrl("clip1.mp4"));
    ok->startDownload();
    ASSERT_TRUE(waitEnd(recorder));
    EXPECT_EQ(test::readFile(CommonCameraTool::videoPathWithName("clip1.mp4")), content);

    struct Case {
        const char* name;
        const char* file;
    } cases[] = {{"error.mp4", "error.mp4"}, {"cut.mp4", "cut.mp4"}, {"..", nullptr}, {"", nullptr}};
    for (const auto& c : cases) {
        auto r = std::make_shared<Recorder>();
        auto job = QVDownloadObject::initWithMovieUrl(fileUrl(c.name), r);
        job->startDownload();
        ASSERT_TRUE(waitEnd(r)) << c.name;
        EXPECT_EQ(r->ends, std::vector<bool>{false}) << c.name;
        if (c.file) {
            EXPECT_FALSE(fs::exists(CommonCameraTool::videoPathWithName(c.file))) << c.name;
        }
    }
    EXPECT_TRUE(requestsFor("..").empty());
}

// A clip is refused past the size a clip can have, before a byte is kept,
// while a package of that size still comes: a service that sends endless
// or huge clips to a scrolling feed costs a clip's worth of writes each.
TEST_F(QVDownloadObjectTest, AClipLargerThanAnyClipIsRefused) {
    fs::create_directories(CommonCameraTool::videoPathWithName(""));
    bigLength = QVDownloadObject::kMaximumMovieLength + 1;
    auto clip = QVDownloadObject::initWithMovieUrl(fileUrl("big.mp4"), recorder);
    clip->startDownload();
    ASSERT_TRUE(waitEnd(recorder));
    EXPECT_EQ(recorder->ends, std::vector<bool>{false});
    for (auto& e : fs::directory_iterator(CommonCameraTool::videoPathWithName("")))
        ADD_FAILURE() << "left in the movie cache: " << e.path();

    auto package = std::make_shared<Recorder>();
    auto job = QVDownloadObject::initDownloadPath(fileUrl("big.zip"), package, {}, target);
    job->startDownload();
    ASSERT_TRUE(waitEnd(package));
    EXPECT_EQ(package->ends, std::vector<bool>{true});
    EXPECT_EQ(fs::file_size(target), bigLength);
}

// A cancelled job reports nothing; a new job with the same address continues
// the transfer where it stopped.
TEST_F(QVDownloadObjectTest, CancelReportsNothingAndResumesLater) {
    fs::create_directories(CommonCameraTool::videoPathWithName(""));
    auto job = QVDownloadObject::initWithMovieUrl(fileUrl("held.mp4"), recorder);
    job->startDownload();
    ASSERT_TRUE(waitFor([&] { return gate.waiting() > 0 && !recorder->progress_.empty(); }));
    job->cancelDownload();
    EXPECT_FALSE(job->delegate());
    // The transfer has stopped before the server sends the rest.
    ASSERT_TRUE(waitFor([&] { return job->isFinished(); }));
    gate.open();
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(recorder->ends.empty());

    auto again = std::make_shared<Recorder>();
    auto next = QVDownloadObject::initWithMovieUrl(fileUrl("held.mp4"), again);
    next->startDownload();
    ASSERT_TRUE(waitEnd(again));
    EXPECT_EQ(again->ends, std::vector<bool>{true});
    EXPECT_EQ(test::readFile(CommonCameraTool::videoPathWithName("held.mp4")), content);
    auto requests = requestsFor("held.mp4");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].range, "");
}

// A job whose creator and delegate both went still completes and moves the
// file into place, calling no one.
TEST_F(QVDownloadObjectTest, JobOutlivesCreatorAndDelegate) {
    std::weak_ptr<QVDownloadObject> weakJob;
    {
        auto gone = std::make_shared<Recorder>();
        auto job = QVDownloadObject::initDownloadPath(fileUrl("held-2"), gone, {}, target);
        job->startDownload();
        weakJob = job;
    }
    ASSERT_TRUE(waitFor([&] { return gate.waiting() > 0; }));
    EXPECT_FALSE(weakJob.expired());
    gate.open();
    ASSERT_TRUE(waitFor([&] { return fs::exists(target); }));
    EXPECT_EQ(test::readFile(target), content);
    ASSERT_TRUE(waitFor([&] { return weakJob.expired(); }));
}

}  // namespace
}  // namespace qv
