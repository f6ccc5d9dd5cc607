#pragma once
// The video service's clock as this device sees it. Ages of what the
// service dated ("3分钟前") are counted from the service's present, not the
// device's, so a device clock set hours off still shows the right age. The
// offset comes from the time the service gave its last reply (its "Date"
// header field), taken when the reply arrived. Any thread.
namespace qv {

class ServiceClock {
public:
    // The service's present in seconds since 1970: the device's present
    // corrected by the last offset known (the device's own before any).
    static double now();
    // The service said it was serviceSeconds when the device's clock read
    // deviceSeconds.
    static void noteServiceTime(double serviceSeconds, double deviceSeconds);
    // How far the service's clock is ahead of the device's, in seconds.
    static double offset();
    // Forgets the offset (tests).
    static void reset();
};

}  // namespace qv
