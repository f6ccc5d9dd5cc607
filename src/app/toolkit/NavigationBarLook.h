#pragma once
// The application's look of navigation bars and the right-swipe pop of a
// navigation controller.
namespace qv {

class NavigationBar;
class NavigationController;
class SwipeGestureRecognizer;

// The bar look: the stretched "navigation_bar_bg.png" as background, white
// bold 18-point titles; from system version 7.0 an opaque default-style bar
// tinted (246, 246, 246).
void customNavigationBar(NavigationBar& bar);
// The stretched background again.
void showNavigationBar(NavigationBar& bar);
// The transparent "clear.png" as background, so the bar shows through.
void hideNavigationBar(NavigationBar& bar);
// No background image, black at alpha 0.8, translucent.
void resetNavigationBar(NavigationBar& bar);
// Rounds the bar's two top corners (radii 5 x 5) with a shape layer of the
// bounds made 10 points taller, added as a sublayer and set as the mask, and
// gives the bar a shadow: offset (3, 0), opacity 0.6, path of the bounds.
void drawRoundCornerAndShadow(NavigationBar& bar);

// Installs nothing; kept for the screens that call it after creating a
// navigation controller.
void addSwipeRightGesture(NavigationController& navigation);
// Pops the top screen on a right swipe when the stack holds two or more
// (or hands the swipe to a top screen that asks for it). A second swipe
// within 1 s of a handled one is dropped.
void swipeRightGestureOfNaviVCToPop(NavigationController& navigation, const SwipeGestureRecognizer& recognizer);

}  // namespace qv
