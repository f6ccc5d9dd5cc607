#include "app/feeds/VideoDetailViewController.h"

namespace qv {

VideoDetailViewController::VideoDetailViewController(std::string videoID) : videoID_(std::move(videoID)) {}

}  // namespace qv
