#pragma once
// The post screen as far as the editing screen needs it: it takes the post,
// has the engine render the final file the first time it is shown (unless
// one already lies there) and receives the editor's relayed render events.
// Its form, cover, labels and upload come with the post screen proper.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace qv {

class Label;
class PostModel;
struct Notification;

class PostVideoViewController : public ViewController {
public:
    PostVideoViewController();
    std::string className() const override { return "PostVideoViewController"; }

    void setPostModel(std::shared_ptr<PostModel> model) { postModel_ = std::move(model); }
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }
    void setIsFromDraftbox(bool fromDraft) { isFromDraftbox_ = fromDraft; }
    bool isFromDraftbox() const { return isFromDraftbox_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The render events the editor relays.
    void videoProcessProgress(double percent);
    void convertFinished(const Notification& notification);
    void videoProcessErrorOccured();

    double lastProgress() const { return lastProgress_; }
    int finishedCount() const { return finishedCount_; }
    int errorCount() const { return errorCount_; }
    bool renderStarted() const { return renderStarted_; }

private:
    std::shared_ptr<PostModel> postModel_;
    bool isFromDraftbox_ = false;
    bool shownOnce_ = false;
    bool renderStarted_ = false;
    double lastProgress_ = 0;
    int finishedCount_ = 0;
    int errorCount_ = 0;
    std::shared_ptr<Label> status_;
};

}  // namespace qv
