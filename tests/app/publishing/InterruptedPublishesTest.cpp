// A publish under way when the run ends: its draft row stays marked queued
// while the job runs, and the next start turns it into a failed post kept
// as a draft and says so once, leaving alone the publishes of its own run.
#include <gtest/gtest.h>

#include <optional>

#include "app/publishing/InterruptedPublishes.h"
#include "app/publishing/UploadFixture.h"
#include "platform/net/HttpOperation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

class InterruptedPublishesTest : public UploadFixture {
protected:
    void TearDown() override {
        for (const auto& alert : alerts()) alert->dismissWithClickedButtonIndex(0, false);
        UploadFixture::TearDown();
    }
    std::vector<std::shared_ptr<AlertView>> alerts() const {
        std::vector<std::shared_ptr<AlertView>> found;
        for (const auto& view : window->subviews())
            if (auto alert = std::dynamic_pointer_cast<AlertView>(view)) found.push_back(alert);
        return found;
    }
    // The start's pass, waited for; the posts it kept as drafts.
    std::optional<std::vector<std::shared_ptr<PostModel>>> startPass() {
        std::optional<std::vector<std::shared_ptr<PostModel>>> kept;
        keepInterruptedPublishesAsDrafts([&](std::vector<std::shared_ptr<PostModel>> posts) { kept = posts; });
        if (!RunLoop::main().runUntil([&] { return kept.has_value(); }, 20)) return std::nullopt;
        return kept;
    }
    // The create goes out from the main loop, once the files' answer is in.
    bool waitForCreates(size_t n) {
        return RunLoop::main().runUntil([&] { return service.requests("api/v3/video/create").size() >= n; }, 20);
    }
    bool rowQueued(int64_t recordTime) {
        auto row = draftRow(recordTime);
        EXPECT_TRUE(row) << recordTime;
        return row && row->isInQueue;
    }
    // The process ends as the program's end has it: requests cancelled and
    // their answers dropped, and the memory of the run gone.
    static void endTheRun() {
        HttpOperation::cancelAllAndWait();
        RunLoop::main().cancelAll();
        GlobalData::sharedInstance().resetForTesting();
    }
};

// The mark follows the job (set by a publish and a retry, cleared by the
// failure); a run that ends with the job under way leaves it, and the next
// start keeps the post as a failed draft with its upload step, and says so.
TEST_F(InterruptedPublishesTest, ARunEndedDuringAPublishIsToldAtTheNextStart) {
    logIn();
    const int64_t time = 1420000009001;
    auto post = makePost(time);
    // The create is held, then refused: the files are on the service.
    service.script({{"path", "api/v3/video/create"}, {"hold", true}, {"resultcode", 500}});
    ASSERT_TRUE(GlobalData::sharedInstance().videoUploadPost(post));
    ASSERT_TRUE(waitForCreates(1));
    EXPECT_TRUE(rowQueued(time)) << "published";
    service.release("api/v3/video/create");
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_FALSE(rowQueued(time)) << "failed";
    ASSERT_EQ(post->uploadFileType, UploadFileType_FileUploaded);
    service.script({{"path", "api/v3/video/create"}, {"hold", true}});
    GlobalData::sharedInstance().videoUploadRetry(post);
    ASSERT_TRUE(waitForCreates(2));
    EXPECT_TRUE(rowQueued(time)) << "retried";

    endTheRun();
    service.release("api/v3/video/create");
    auto kept = startPass();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ((*kept)[0]->videoModel->recordTime, time);
    EXPECT_EQ((*kept)[0]->uploadType, UploadStatusType_Failed);
    auto row = draftRow(time);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isInQueue);
    EXPECT_EQ(row->uploadModel->urlVideo, post->uploadModel->urlVideo) << "the retry skips the file upload";
    auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title(), kInterruptedPublishText);
    EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), kInterruptedPublishButton);

    // Said once: the next start finds nothing more.
    shown[0]->dismissWithClickedButtonIndex(0, false);
    kept = startPass();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->empty());
    EXPECT_TRUE(alerts().empty());
}

// What the start's pass leaves alone: drafts never published, and a publish
// of its own run (the row is queued, and a job carries it).
TEST_F(InterruptedPublishesTest, DraftsAndThisRunsPublishesAreLeftAlone) {
    logIn();
    auto draft = makePost(1420000009101);
    ASSERT_TRUE(GlobalData::sharedInstance().saveVideoDraft(draft));
    auto publishing = makePost(1420000009102);
    service.script({{"path", "api/v3/video/fileupload"}, {"hold", true}});
    ASSERT_TRUE(GlobalData::sharedInstance().videoUploadPost(publishing));
    ASSERT_TRUE(service.waitForRequests("api/v3/video/fileupload", 1));
    auto kept = startPass();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->empty());
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(rowQueued(1420000009102));
    EXPECT_FALSE(rowQueued(1420000009101));
    service.release("api/v3/video/fileupload");
    ASSERT_TRUE(waitForEnds(1));
}

}  // namespace
}  // namespace qv
