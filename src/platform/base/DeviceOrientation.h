#pragma once
// The physical orientation of the device. The host (or a test) reports a
// turn with setDeviceOrientation(), which posts the orientation notification
// synchronously on the calling thread.
namespace qv {

inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

// Numbered as the platform numbers them: 1 to 4 are the upright and the
// three turned positions, 5 and 6 lying flat, 0 unknown.
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

DeviceOrientation currentDeviceOrientation();
// Stores the orientation and, when it changed, posts the notification.
void setDeviceOrientation(DeviceOrientation orientation);

}  // namespace qv
