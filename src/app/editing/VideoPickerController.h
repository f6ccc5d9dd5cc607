#pragma once
// The library-video picker: a navigation stack of its own that lists the
// media of the photo library and carries a chosen video on into the import.
#include <map>
#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"

namespace qv {

class VideoPickerController;

class VideoPickerControllerDelegate {
public:
    virtual ~VideoPickerControllerDelegate() = default;
    virtual void videoPickerControllerDidFinishPickingMediaWithInfo(VideoPickerController& /*picker*/,
                                                                    const std::map<std::string, std::string>& /*info*/) {}
    virtual void videoPickerControllerDidCancel(VideoPickerController& /*picker*/) {}
};

class VideoPickerController : public NavigationController {
public:
    // The media kinds the picker lists.
    static constexpr int kMediaTypeVideo = 2;

    VideoPickerController();
    std::string className() const override { return "VideoPickerController"; }

    void setImagePickerDelegate(std::weak_ptr<VideoPickerControllerDelegate> delegate) {
        pickerDelegate_ = std::move(delegate);
    }
    std::shared_ptr<VideoPickerControllerDelegate> imagePickerDelegate() const { return pickerDelegate_.lock(); }
    int mediaType() const { return mediaType_; }
    void setMediaType(int type) { mediaType_ = type; }

    // Closes the picker and tells the delegate.
    void cancel();

private:
    std::weak_ptr<VideoPickerControllerDelegate> pickerDelegate_;
    int mediaType_ = 0;
};

}  // namespace qv
