#pragma once
// The detail page of one clip, as the lists that open it know it: made for
// a clip id, it tells its opener when it deleted that clip.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace qv {

class VideoDetailViewControllerDelegate {
public:
    virtual ~VideoDetailViewControllerDelegate() = default;
    // The page deleted its clip.
    virtual void videoDetaiVCDataChanged() {}
};

class VideoDetailViewController : public ViewController {
public:
    // initWithVideoID:
    explicit VideoDetailViewController(std::string videoID);
    std::string className() const override { return "VideoDetailViewController"; }

    const std::string& videoID() const { return videoID_; }
    void setDelegate(std::weak_ptr<VideoDetailViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<VideoDetailViewControllerDelegate> delegate() const { return delegate_.lock(); }

private:
    std::string videoID_;
    std::weak_ptr<VideoDetailViewControllerDelegate> delegate_;
};

}  // namespace qv
