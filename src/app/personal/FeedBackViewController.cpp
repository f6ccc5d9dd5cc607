#include "app/personal/FeedBackViewController.h"

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace qv {

FeedBackViewController::FeedBackViewController() = default;

void FeedBackViewController::viewDidLoad() { view()->setBackgroundColor(Color::whiteColor()); }

}  // namespace qv
