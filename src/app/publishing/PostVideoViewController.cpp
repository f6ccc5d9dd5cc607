#include "app/publishing/PostVideoViewController.h"

#include <cmath>
#include <filesystem>

#include "app/data/PostModel.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

PostVideoViewController::PostVideoViewController() = default;

void PostVideoViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::blackColor());
    status_ = std::make_shared<Label>(Rect(0, 200, view()->bounds().width(), 30));
    status_->setTextAlignment(TextAlignment::Center);
    status_->setTextColor(Color::whiteColor());
    status_->setFont(Font::systemFont(16));
    status_->setText("发布");
    view()->addSubview(status_);
}

void PostVideoViewController::viewWillAppear(bool) {
    if (shownOnce_) return;
    shownOnce_ = true;
    if (!postModel_) return;
    std::string target = postModel_->videoFilterUrl();
    std::error_code ec;
    if (target.empty() || target == postModel_->localVideoPath || std::filesystem::exists(target, ec)) return;
    renderStarted_ = true;
    LEAnimeEngine::sharedInstance().engineConvert(target);
}

void PostVideoViewController::videoProcessProgress(double percent) {
    lastProgress_ = percent;
    if (status_) status_->setText("正在处理... " + std::to_string(static_cast<int>(percent)) + "%");
}

void PostVideoViewController::convertFinished(const Notification&) {
    ++finishedCount_;
    if (status_) status_->setText("发布");
}

void PostVideoViewController::videoProcessErrorOccured() {
    ++errorCount_;
    if (status_) status_->setText("发布");
}

}  // namespace qv
