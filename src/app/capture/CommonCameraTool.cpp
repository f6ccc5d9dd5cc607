#include "app/capture/CommonCameraTool.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/core/DateFormatting.h"
#include "app/core/FileUtil.h"
#include "app/data/GlobalData.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/media/AssetReader.h"
#include "platform/ui/Image.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbSide = 480;
constexpr double kThumbQuality = 0.4;

// The last path component of a remote address, without query or fragment;
// empty unless it is one plain file name.
std::string remoteFileName(const std::string& url) {
    std::string rest = url.substr(0, url.find_first_of("?#"));
    const size_t slash = rest.find_last_of('/');
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    return name;
}

void copyIfMissing(const std::string& target, const std::string& source) {
    std::error_code ec;
    if (target.empty() || !fs::exists(source, ec) || fs::exists(target, ec)) return;
    fs::copy_file(source, target, ec);
}

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

std::string CommonCameraTool::recordStamp(double secondsSince1970) {
    return formatDate(secondsSince1970, "yyyyMMddhhmmssSSS");
}

std::optional<std::string> CommonCameraTool::CreatRecordFileFoldAndPath() {
    const std::string stamp = recordStamp(currentTimeSince1970());
    if (stamp.empty() || !creatFolderInRecordMovie(stamp)) return std::nullopt;
    return getRecordMoviePathFolder(stamp) + "/" + stamp + ".mp4";
}

std::string CommonCameraTool::getRecordMoviePathFolder(const std::string& name) {
    return FileUtil::getRecordMoviePath() + "/" + name;
}

bool CommonCameraTool::creatFolderInRecordMovie(const std::string& name) {
    const std::string folder = getRecordMoviePathFolder(name);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    return !ec && fs::is_directory(folder, ec);
}

bool CommonCameraTool::deleteFolderInRecordMovie(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return true;
    if (!GlobalData::isRecordFolder(folder)) {
        logMessage(LogLevel::Warning, "not removing " + folder + ": it is not a record folder");
        return false;
    }
    return FileUtil::clearFile(folder);
}

void CommonCameraTool::deleteRecordMovieAllFile() {
    const std::string root = FileUtil::getRecordMoviePath();
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
}

std::optional<std::string> CommonCameraTool::getThumbPathWithPath(const std::string& videoPath) {
    if (videoPath.empty()) return std::nullopt;
    const std::string name = fs::path(videoPath).parent_path().filename().string();
    if (name.empty()) return std::nullopt;
    return FileUtil::getRecordMoviePath() + "/" + name + "/" + name + ".jpg";
}

std::shared_ptr<Image> CommonCameraTool::createThumbImageWithPath(const std::string& videoPath) {
    if (videoPath.empty()) return nullptr;
    auto reader = AssetReader::assetReaderWithPath(videoPath);
    if (!reader) return nullptr;
    const AssetTrack* track = reader->firstTrack(MediaType::Video);
    if (!track) return nullptr;
    auto* output = reader->addOutput(*track);
    if (!reader->startReading()) return nullptr;
    auto picture = output->copyNextSampleBuffer();
    reader->cancelReading();
    if (!picture || picture->width <= 0 || picture->height <= 0) return nullptr;

    const double fit = std::min(1.0, std::min(static_cast<double>(kThumbSide) / picture->width,
                                              static_cast<double>(kThumbSide) / picture->height));
    const int w = std::max(1, static_cast<int>(std::lround(picture->width * fit)));
    const int h = std::max(1, static_cast<int>(std::lround(picture->height * fit)));
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    const auto& d = picture->data;
    for (int y = 0; y < h; ++y) {
        const int sy = std::min(picture->height - 1, static_cast<int>((y + 0.5) / fit));
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(picture->width - 1, static_cast<int>((x + 0.5) / fit));
            const size_t pair = (static_cast<size_t>(sy) * picture->width + (sx & ~1)) * 2;
            const double cb = d[pair] - 128.0, cr = d[pair + 2] - 128.0;
            const double luma = 1.164 * (d[pair + (sx & 1 ? 3 : 1)] - 16.0);
            const uint8_t r = clampByte(luma + 1.596 * cr);
            const uint8_t g = clampByte(luma - 0.392 * cb - 0.813 * cr);
            const uint8_t b = clampByte(luma + 2.017 * cb);
            pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        }
    }
    return Image::fromPixels(w, h, std::move(pixels), 1);
}

bool CommonCameraTool::SaveThumbImageWith(const std::shared_ptr<Image>& image, const std::string& videoPath) {
    if (!image) return false;
    const auto path = getThumbPathWithPath(videoPath);
    if (!path) return false;
    const auto jpeg = image->jpegData(kThumbQuality);
    if (jpeg.empty()) return false;
    return FileManager::writeFileAtomically(*path,
                                            std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

bool CommonCameraTool::createAndSaveThumbImageWithPath(const std::string& videoPath) {
    std::error_code ec;
    if (videoPath.empty() || !fs::exists(videoPath, ec)) return false;
    return SaveThumbImageWith(createThumbImageWithPath(videoPath), videoPath);
}

bool CommonCameraTool::fileExist(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool CommonCameraTool::moveFileToFolder(const std::string& target, const std::string& source) {
    if (!fileExist(source) || fileExist(target)) return false;
    std::error_code ec;
    fs::rename(source, target, ec);
    return !ec;
}

std::string CommonCameraTool::videoPathWithName(const std::string& name) {
    return FileUtil::getMoviePath() + "/" + name;
}

bool CommonCameraTool::videoFileValid(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size > 100;
}

void CommonCameraTool::saveVideoToMovieCacheIfUploadSuccess(const std::string& remoteUrl,
                                                            const std::string& localPath) {
    const std::string name = remoteFileName(remoteUrl);
    if (!name.empty()) copyIfMissing(videoPathWithName(name), localPath);
}

void CommonCameraTool::saveImageToTempPicCacheIfUploadSuccess(const std::string& remoteUrl,
                                                              const std::string& localPath) {
    const std::string name = remoteFileName(remoteUrl);
    if (!name.empty()) copyIfMissing(videoPathWithName(name), localPath);
}

}  // namespace qv
