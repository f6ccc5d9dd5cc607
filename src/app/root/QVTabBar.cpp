/*
 * Builds a three-tab bar out of labels, a stretched background and image views, and restyles them
 * when the selection changes. The constructor creates every subview once; setSelectIndex then only
 * stores the index and asks for a redraw, and drawRect applies the colours and pictures. Labels,
 * titles and image names share the tab's position as their index, so their order has to stay the
 * same.
 */
#include "app/root/QVTabBar.h"

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

QVTabBar::QVTabBar(const Rect& frame)
    : View(frame),
      imageNormal_{"tabBar_mine.png", "tabBar_camera.png", "tabBar_recommond.png"},
      imageSelect_{"tabBar_mine_hl.png", "tabBar_camera_hl.png", "tabBar_recommond_hl.png"},
      tabTitle_{"我的", "拍摄", "发现"} {
    // Columns come from the screen's width, not the frame's: a screen 375 wide gives columns of
    // 125 starting at 0, 125 and 250.
    const double third = Screen::mainScreen().bounds().width() / 3;
    labArr_.reserve(5);
    for (int i = 0; i < 3; ++i) {
        auto label = std::make_shared<Label>(Rect{i * third, 40, third, 16});
        label->setFont(Font::systemFont(11));
        label->setBackgroundColor(Color::clearColor());
        label->setText(tabTitle_[i]);
        label->setTag(i);
        label->setTextColor(i == selectIndex_ ? selectedTitleColor() : normalTitleColor());
        label->setTextAlignment(TextAlignment::Center);
        addSubview(label);
        labArr_.push_back(label);
        // The middle tab shows only its image.
        if (i == 1) label->setHidden(true);
    }

    auto background = Image::named("tabBar_bg.png");
    if (background) background = background->resizable({1, 0.1, 1, 0.1}, ImageResizingMode::Stretch);
    if (!backgroundView_) {
        backgroundView_ = std::make_shared<ImageView>(background);
        backgroundView_->setFrame(bounds());
        addSubview(backgroundView_);
        // Added after the labels, so it has to go to the back or it would cover them.
        sendSubviewToBack(backgroundView_.get());
    }

    for (size_t i = 0; i < imageNormal_.size(); ++i) {
        auto image = Image::named(imageNormal_[i]);
        auto imageView = std::make_shared<ImageView>(image);
        imageView->setTag(kImageTagBase + static_cast<int>(i));
        // A picture that cannot be loaded gets an empty size, yet its view still exists, so
        // tabImageView finds it.
        Size natural = image ? image->size() : Size{};
        double y = i == 1 ? 0 : 15;
        // Centred in its column at natural size: in a column of 125, a picture 25 wide for tab 2
        // starts at 250 + 50 = 300.
        imageView->setFrame({i * third + (third - natural.width) / 2, y, natural.width, natural.height});
        addSubview(imageView);
    }
    setBackgroundColor(Color::clearColor());
    setUserInteractionEnabled(false);
}

std::shared_ptr<ImageView> QVTabBar::tabImageView(int64_t index) {
    return std::dynamic_pointer_cast<ImageView>(viewWithTag(kImageTagBase + static_cast<int>(index)));
}

void QVTabBar::drawRect(GraphicsContext&, const Rect&) {
    for (size_t i = 0; i < labArr_.size(); ++i) {
        // An index outside the tabs matches none, so every tab is drawn in its normal look.
        bool selected = static_cast<int64_t>(i) == selectIndex_;
        labArr_[i]->setTextColor(selected ? selectedTitleColor() : normalTitleColor());
        if (auto imageView = tabImageView(static_cast<int64_t>(i)))
            imageView->setImage(Image::named(selected ? imageSelect_[i] : imageNormal_[i]));
    }
}

}  // namespace qv
