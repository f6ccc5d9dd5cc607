#include "app/capture/CommonCameraTool.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/core/FileUtil.h"
#include "platform/base/FileManager.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/ui/Image.h"

namespace qv {

namespace fs = std::filesystem;

std::string CommonCameraTool::videoPathWithName(const std::string& name) {
    return FileUtil::getMoviePath() + "/" + name;
}

std::string CommonCameraTool::getThumbPathWithPath(const std::string& videoPath) {
    if (videoPath.empty()) return {};
    std::string folder = fs::path(videoPath).parent_path().filename().string();
    return FileUtil::getRecordMoviePath() + "/" + folder + "/" + folder + ".jpg";
}

std::shared_ptr<Image> CommonCameraTool::createThumbImageWithPath(const std::string& videoPath) {
    if (videoPath.empty()) return nullptr;
    auto reader = VideoFrameReader::open(videoPath);
    auto frame = reader ? reader->copyNextFrame() : nullptr;
    if (!frame || frame->width <= 0 || frame->height <= 0) return nullptr;
    double fit = std::min(1.0, 480.0 / std::max(frame->width, frame->height));
    int w = std::max(1, static_cast<int>(std::lround(frame->width * fit)));
    int h = std::max(1, static_cast<int>(std::lround(frame->height * fit)));
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    const double kr = frame->bt709 ? 0.2126 : 0.299, kb = frame->bt709 ? 0.0722 : 0.114;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sx = std::min(frame->width - 1, static_cast<int>(x / fit));
            int sy = std::min(frame->height - 1, static_cast<int>(y / fit));
            double Y = frame->lumaAt(sx, sy), cb = frame->cbAt(sx / 2, sy / 2) - 128.0,
                   cr = frame->crAt(sx / 2, sy / 2) - 128.0;
            if (!frame->fullRange) {
                Y = (Y - 16) * 255.0 / 219.0;
                cb *= 255.0 / 224.0;
                cr *= 255.0 / 224.0;
            }
            double r = Y + 2 * (1 - kr) * cr;
            double b = Y + 2 * (1 - kb) * cb;
            double g = (Y - kr * r - kb * b) / (1 - kr - kb);
            auto c = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
            pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
        }
    }
    return Image::fromPixels(w, h, std::move(pixels), 1);
}

bool CommonCameraTool::SaveThumbImageWith(const std::shared_ptr<Image>& image, const std::string& videoPath) {
    if (!image) return false;
    auto jpeg = image->jpegData(0.4);
    std::string path = getThumbPathWithPath(videoPath);
    if (jpeg.empty() || path.empty()) return false;
    return FileManager::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

bool CommonCameraTool::fileExist(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

}  // namespace qv
