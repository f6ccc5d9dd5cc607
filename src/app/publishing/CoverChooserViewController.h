#pragma once
// The cover chooser: a large square preview of the rendered clip, a strip of
// 8 evenly spaced thumbnails under it and a movable frame over the strip.
// Dragging the frame or tapping a thumbnail seeks one paused player, whose
// picture both the preview and the frame's window show; the confirm button
// grabs the frame shown (at most 480 by 480 pixels), hands it to the
// delegate and pops the page. The page plays nothing.
//
// The thumbnails are made one by one on a global queue, each handed to the
// main thread before the next is grabbed; the worker holds the page weakly
// and stops once it has gone. The delegate is held weakly too.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace qv {

class AssetImageGenerator;
class Button;
class GestureRecognizer;
class Image;
class ImageView;
class Label;
class Player;
class PlayerItem;
class PlayerLayer;
class View;

class CoverChooserDelegate {
public:
    virtual ~CoverChooserDelegate() = default;
    // The chosen frame, or nullptr when none could be grabbed.
    virtual void CoverBeenChosed(const std::shared_ptr<Image>& image) = 0;
};

class CoverChooserViewController : public ViewController {
public:
    static constexpr int kThumbnailCount = 8;
    static constexpr double kSliderItemGap = 5;
    static constexpr int kMaximumPixels = 480;

    CoverChooserViewController();
    ~CoverChooserViewController() override;
    std::string className() const override { return "CoverChooserViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setAssetUrl(const std::string& url) { assetUrl_ = url; }
    const std::string& assetUrl() const { return assetUrl_; }
    void setDelegate(std::weak_ptr<CoverChooserDelegate> d) { delegate_ = std::move(d); }

    // Moves the frame by a horizontal distance and seeks when the target
    // time moved by more than 0.1 s since the last drag seek.
    void updateCoverPreview(double dx);
    void handleSliderPan(GestureRecognizer& recognizer);
    void handleSliderTap(GestureRecognizer& recognizer);
    void confirmAction();
    void stackBackAction();

    const std::shared_ptr<ImageView>& coverPreview() const { return coverPreview_; }
    const std::shared_ptr<ImageView>& sliderView() const { return sliderView_; }
    const std::shared_ptr<ImageView>& sliderViewFrame() const { return sliderViewFrame_; }
    const std::shared_ptr<ImageView>& sliderBg() const { return sliderBg_; }
    const std::shared_ptr<View>& tapArea() const { return tapArea_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    const std::shared_ptr<Button>& confirmButton() const { return confirmButton_; }
    const std::shared_ptr<Player>& videoPlayer() const { return videoPlayer_; }
    const std::shared_ptr<AssetImageGenerator>& imageGenerator() const { return imageGenerator_; }
    const std::shared_ptr<PlayerLayer>& previewPlayLayer() const { return previewPlayLayer_; }
    const std::shared_ptr<PlayerLayer>& sliderPlayLayer() const { return sliderPlayLayer_; }
    double itemHeight() const { return itemHeight_; }
    double sliderPosition() const { return sliderPosition_; }
    double durationSeconds() const { return durationSeconds_; }
    double preRequestTime() const { return preRequestTime_; }
    // The times the thumbnails are grabbed at, in strip order.
    const std::vector<double>& thumbnailTimes() const { return thumbnailTimes_; }
    // How many thumbnails have been handed to the strip.
    int thumbnailsDelivered() const { return thumbnailsDelivered_; }

private:
    void createTopBar();
    void initViews();
    void loadAsset();
    void placeFrame();
    double maxSliderPosition() const;
    void thumbnailArrived(int index, const std::shared_ptr<Image>& image);

    std::string assetUrl_;
    std::weak_ptr<CoverChooserDelegate> delegate_;
    std::shared_ptr<ImageView> coverPreview_;
    std::shared_ptr<ImageView> sliderView_;
    std::shared_ptr<ImageView> sliderViewFrame_;
    std::shared_ptr<ImageView> sliderBg_;
    std::shared_ptr<View> tapArea_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<Button> confirmButton_;
    std::shared_ptr<Label> hintLabel_;
    double itemHeight_ = 0;
    double sliderItemGap_ = kSliderItemGap;
    double sliderPosition_ = 0;
    double durationSeconds_ = 0;
    double preRequestTime_ = 0;
    std::vector<double> thumbnailTimes_;
    int thumbnailsDelivered_ = 0;
    std::shared_ptr<AssetImageGenerator> imageGenerator_;
    std::shared_ptr<Player> videoPlayer_;
    std::shared_ptr<PlayerItem> playerItem_;
    std::shared_ptr<PlayerLayer> previewPlayLayer_;
    std::shared_ptr<PlayerLayer> sliderPlayLayer_;
    // Set when the page goes: the thumbnail worker stops at once.
    std::shared_ptr<std::atomic<bool>> gone_;
};

}  // namespace qv
