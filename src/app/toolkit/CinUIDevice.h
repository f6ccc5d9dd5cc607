#pragma once
// Device model, screen classes for layout branches and the main screen's
// measures for layout.
namespace qv {

// The main screen's bounds in points.
double screenWidth();
double screenHeight();

class CinUIDevice {
public:
    // 1..5 and 8 for known phone and player models, 9 for the simulator, 0 otherwise.
    static int machineName();
    // 4 (taller than 735 points), 3 (> 666), 2 (> 567), 1 (exactly 480), else 0.
    static int mainScreenType();
    static bool isScreen1135();
    static bool isScreen960();
    static bool isScreen480();
    // System version 7.0 or later.
    static bool transparentStatusbar();
};

}  // namespace qv
