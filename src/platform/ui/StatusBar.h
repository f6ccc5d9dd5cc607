#pragma once
// The application's status bar: the style its content is drawn in and
// whether it shows. One per application, used from the main thread.
namespace qv {

enum StatusBarStyle : int {
    StatusBarStyleDefault = 0,       // dark content
    StatusBarStyleLightContent = 1,  // light content, for dark bars
    StatusBarStyleBlackOpaque = 2,   // light content on an opaque black bar
};

class StatusBar {
public:
    static StatusBarStyle style();
    static void setStyle(StatusBarStyle style);
    static bool isHidden();
    static void setHidden(bool hidden);
    // Back to the launch state: default style, shown.
    static void reset();
};

}  // namespace qv
