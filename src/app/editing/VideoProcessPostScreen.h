#pragma once
// The post screen that the editing screen opens, told how the final render it
// waits for goes. The post screen stands above the editor and implements
// this; the editor opens it through ScreenOpeners.
namespace qv {

struct Notification;

class VideoProcessPostScreen {
public:
    virtual ~VideoProcessPostScreen() = default;
    virtual void videoProcessProgress(double percent) = 0;
    virtual void convertFinished(const Notification& notification) = 0;
    virtual void videoProcessErrorOccured() = 0;
};

}  // namespace qv
