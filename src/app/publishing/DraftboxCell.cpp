/*
 * Lays out a draft row once, with fixed frames, and refills the same views each time the table
 * reuses the row. A fill sets both texts at once, but the picture comes later: a global queue
 * decodes the file and the main thread sets the result. Each fill or clearing raises
 * thumbnailRequest_, and a decoded picture is shown only while its number is still the current
 * one.
 */
#include "app/publishing/DraftboxCell.h"

#include <cmath>

#include "app/core/CommonToolsMethods.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace qv {

DraftboxCell::DraftboxCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    const double w = Screen::mainScreen().bounds().width();
    setFrame(Rect{0, 0, w, kHeight});
    setBackgroundColor(Color::clearColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);

    videoIV_ = View::make<ImageView>(Rect{11, 12, 50, 50});
    videoIV_->setImage(Image::named("video_default_50"));
    videoIV_->layer()->setCornerRadius(2);
    videoIV_->setClipsToBounds(true);
    videoIV_->setUserInteractionEnabled(true);
    addSubview(videoIV_);

    // Added after the picture and with its frame, so it darkens exactly that square; the play mark
    // comes later still and stays undimmed.
    auto shade = View::make<View>(videoIV_->frame());
    shade->setBackgroundColor(Color::blackColor());
    shade->setAlpha(0.5);
    shade->layer()->setCornerRadius(2);
    shade->setUserInteractionEnabled(true);
    addSubview(shade);

    auto play = View::make<ImageView>(Rect{0, 0, 20, 22.5});
    play->setImage(Image::named("publish_play.png"));
    play->setBackgroundColor(Color::clearColor());
    play->setCenter(videoIV_->center());
    addSubview(play);

    projectNameLab_ = View::make<Label>(Rect{72, 12, 237, 33});
    projectNameLab_->setFont(Font::systemFont(13));
    projectNameLab_->setNumberOfLines(2);
    projectNameLab_->setTextColor(Color::rgb255(51, 51, 51));
    projectNameLab_->setBackgroundColor(Color::clearColor());
    addSubview(projectNameLab_);

    createDateLab_ = View::make<Label>(Rect{72, 47, 237, 15});
    createDateLab_->setFont(Font::systemFont(12));
    createDateLab_->setTextColor(Color::rgb255(112, 115, 119));
    createDateLab_->setBackgroundColor(Color::clearColor());
    addSubview(createDateLab_);

    // Ends at 73.5 + 0.5 = 74, the row's kHeight, so it sits on the bottom edge.
    viewLine_ = View::make<View>(Rect{11, 73.5, w - 11, 0.5});
    viewLine_->setBackgroundColor(Color::rgb255(211, 223, 224));
    addSubview(viewLine_);
}

void DraftboxCell::customCellWithDict(const PostModel& draft) {
    showThumbnail(draft.localImagePath);
    const std::string description = draft.videoModel ? draft.videoModel->videoDes : std::string();
    // The literal text "(null)" counts as no description, like an empty one or a missing video
    // model.
    projectNameLab_->setText(description.empty() || description == "(null)" ? kDefaultTitle : description);
    createDateLab_->setText(CommonToolsMethods::timeWithDateIntervalNoSecond(static_cast<double>(draft.editTime)));
}

void DraftboxCell::showNothing() {
    // Drops a picture still being read, which would otherwise appear in the cleared row.
    ++thumbnailRequest_;
    videoIV_->setImage(nullptr);
    projectNameLab_->setText("");
    createDateLab_->setText("");
}

void DraftboxCell::showThumbnail(const std::string& path) {
    // Raised before the empty path returns, so a draft without a picture also cancels the earlier
    // read.
    const uint64_t request = ++thumbnailRequest_;
    // No readable file: no picture (the placeholder goes too).
    if (path.empty()) {
        videoIV_->setImage(nullptr);
        return;
    }
    videoIV_->setImage(Image::named("video_default_50"));
    const double scale = Screen::mainScreen().scale();
    const Size shown = videoIV_->bounds().size;
    // Points become pixels, rounded up: 50 points at scale 3 ask for 150. Worked out here because
    // the worker must not touch views.
    const ImageDecodeSize need{static_cast<int>(std::ceil(shown.width * scale)),
                               static_cast<int>(std::ceil(shown.height * scale)), true};
    std::weak_ptr<DraftboxCell> weak = std::static_pointer_cast<DraftboxCell>(shared_from_this());
    DispatchQueue::global()->async([weak, request, path, need] {
        std::shared_ptr<Image> image = imageFromFileForSize(path, need);
        dispatchMainAsync([weak, request, image = std::move(image)] {
            auto self = weak.lock();
            // If the row went from request 1 to 2 during the read, picture 1 is dropped. A null
            // image for the current request removes the placeholder.
            if (self && self->thumbnailRequest_ == request) self->videoIV_->setImage(image);
        });
    });
}

}  // namespace qv
