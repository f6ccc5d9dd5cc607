/*
 * Registers with ProgressHUD one factory for its bar mode and one for its circle mode; each run of
 * a factory builds a new view.
 */
#include "app/toolkit/ProgressIndicators.h"

#include "app/toolkit/PHBarProgressView.h"
#include "app/toolkit/PHCircleProgressView.h"

namespace qv {

void installProgressIndicators() {
    ProgressHUD::setIndicatorFactory(ProgressHUDMode::DeterminateHorizontalBar,
                                     [] { return std::make_shared<PHBarProgressView>(); });
    ProgressHUD::setIndicatorFactory(ProgressHUDMode::Circle, [] { return std::make_shared<PHCircleProgressView>(); });
}

}  // namespace qv
