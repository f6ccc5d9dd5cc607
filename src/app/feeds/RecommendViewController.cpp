#include "app/feeds/RecommendViewController.h"

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace qv {

RecommendViewController::RecommendViewController() { navigationItem().setTitle(kTitle); }

void RecommendViewController::viewDidLoad() { view()->setBackgroundColor(Color::whiteColor()); }

void RecommendViewController::doubleClick() { reloadShownList(); }

void RecommendViewController::reloadShownList() { ++reloadCount_; }

}  // namespace qv
