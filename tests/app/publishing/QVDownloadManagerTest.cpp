#include <gtest/gtest.h>

#include <filesystem>

#include "app/capture/CommonCameraTool.h"
#include "app/publishing/QVDownloadManager.h"
#include "platform/base/Sandbox.h"
#include "app/publishing/DownloadTestServer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct MovieView : QVDownloadDelegate {
    void undateDownloadProgress(double p) override { progress.push_back(p); }
    void downloadFinished(bool success, const std::string& url) override { ends.push_back({success, url}); }
    std::vector<double> progress;
    std::vector<std::pair<bool, std::string>> ends;
};

class QVDownloadManagerTest : public test::DownloadTestServer {
protected:
    void SetUp() override {
        DownloadTestServer::SetUp();
        Sandbox::useTemporaryRoot();
        fs::create_directories(CommonCameraTool::videoPathWithName(""));
        manager = QVDownloadManager::create();
        view = std::make_shared<MovieView>();
    }
    std::vector<std::string> heldUrls() const {
        std::vector<std::string> out;
        for (auto& j : manager->opeationArray()) out.push_back(j->MovieUrl());
        return out;
    }
    void waitHeld(size_t waiting) {
        ASSERT_TRUE(waitFor([&] { return gate.waiting() >= static_cast<int>(waiting); }));
    }
    std::shared_ptr<QVDownloadManager> manager;
    std::shared_ptr<MovieView> view;
};

// Four clips: the oldest is cancelled silently; asking again for a held clip
// makes it current without a new transfer or a move in the list.
TEST_F(QVDownloadManagerTest, AtMostThreeAndReuse) {
    std::string a = fileUrl("held-a.mp4"), b = fileUrl("held-b.mp4"), c = fileUrl("held-c.mp4"),
                d = fileUrl("held-d.mp4");
    for (auto& u : {a, b, c}) manager->DownloadMovie(u, view);
    waitHeld(3);
    manager->DownloadMovie(d, view);
    EXPECT_EQ(heldUrls(), (std::vector<std::string>{b, c, d}));
    manager->DownloadMovie(b, view);
    EXPECT_EQ(manager->currentDownloadObject()->MovieUrl(), b);
    EXPECT_EQ(heldUrls(), (std::vector<std::string>{b, c, d}));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return manager->opeationArray().empty(); }));
    // Only B, the current one, reported; A was cancelled and reported nothing.
    ASSERT_EQ(view->ends.size(), 1u);
    EXPECT_EQ(view->ends[0], (std::pair<bool, std::string>{true, b}));
    EXPECT_EQ(requestsFor("held-b.mp4").size(), 1u);
    EXPECT_FALSE(view->progress.empty());
    // A finished clip asked again starts a new job.
    manager->DownloadMovie(b, view);
    EXPECT_EQ(manager->opeationArray().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return view->ends.size() == 2; }));
    EXPECT_EQ(requestsFor("held-b.mp4").size(), 2u);
}

// Cancelling by address: the current clip drops and clears the current one;
// a held one drops and keeps the current; an unknown one changes nothing.
TEST_F(QVDownloadManagerTest, CancelByUrl) {
    std::string a = fileUrl("held-a.mp4"), b = fileUrl("held-b.mp4");
    manager->DownloadMovie(a, view);
    manager->DownloadMovie(b, view);
    waitHeld(2);
    struct Step {
        std::string url;
        std::vector<std::string> held;
        bool hasCurrent;
    } steps[] = {
        {fileUrl("never.mp4"), {a, b}, true},
        {a, {b}, true},
        {b, {}, false},
    };
    for (const auto& s : steps) {
        manager->CancelDownloadWithUrl(s.url);
        EXPECT_EQ(heldUrls(), s.held) << s.url;
        EXPECT_EQ(manager->currentDownloadObject() != nullptr, s.hasCurrent) << s.url;
    }
    gate.open();
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(view->ends.empty());
}

// With the delegate set to nothing the current download still completes and
// drops without a call; a failure of the current one reaches its view.
TEST_F(QVDownloadManagerTest, SilentDelegateAndFailure) {
    std::string a = fileUrl("held-a.mp4");
    manager->DownloadMovie(a, view);
    waitHeld(1);
    manager->setDownloadDelegate({});
    gate.open();
    ASSERT_TRUE(waitFor([&] { return manager->opeationArray().empty(); }));
    EXPECT_TRUE(view->ends.empty());
    EXPECT_TRUE(fs::exists(CommonCameraTool::videoPathWithName("held-a.mp4")));

    manager->DownloadMovie(fileUrl("error.mp4"), view);
    ASSERT_TRUE(waitFor([&] { return !view->ends.empty(); }));
    EXPECT_EQ(view->ends[0], (std::pair<bool, std::string>{false, fileUrl("error.mp4")}));
    manager->DownloadMovie("", view);
    EXPECT_TRUE(manager->opeationArray().empty());
}

// A clip without an address fails at once: its view hears of it (so it can
// offer a retry) without any transfer; a newer request or a cancel before
// that turn of the loop withdraws the failure, and a held download goes on.
TEST_F(QVDownloadManagerTest, ClipWithoutAnAddressFailsAtOnce) {
    manager->DownloadMovie("", view);
    EXPECT_TRUE(manager->opeationArray().empty());
    EXPECT_FALSE(manager->currentDownloadObject());
    ASSERT_TRUE(waitFor([&] { return !view->ends.empty(); }, 5));
    EXPECT_EQ(view->ends, (std::vector<std::pair<bool, std::string>>{{false, ""}}));
    EXPECT_TRUE(seen.empty());

    // A held clip stays; the view that asks for nothing is told, the other not.
    const std::string a = fileUrl("held-a.mp4");
    auto other = std::make_shared<MovieView>();
    manager->DownloadMovie(a, other);
    waitHeld(1);
    manager->DownloadMovie("", view);
    ASSERT_TRUE(waitFor([&] { return view->ends.size() == 2; }, 5));
    EXPECT_EQ(view->ends.back(), (std::pair<bool, std::string>{false, ""}));
    EXPECT_EQ(heldUrls(), (std::vector<std::string>{a}));

    // Withdrawn before the loop turns: by another clip, or by a cancel.
    manager->DownloadMovie("", view);
    manager->DownloadMovie(a, other);
    manager->DownloadMovie("", other);
    manager->CancelDownloadWithUrl("");
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view->ends.size(), 2u);
    EXPECT_TRUE(other->ends.empty());
    gate.open();
    ASSERT_TRUE(waitFor([&] { return manager->opeationArray().empty(); }));
    EXPECT_TRUE(other->ends.empty());  // no longer the current download
}

}  // namespace
}  // namespace qv
