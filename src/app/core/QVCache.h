#pragma once
// A memory cache of files by path: images decoded from image files and the
// bytes of any file. Images and bytes are kept apart, so a path read both
// ways gives each caller the kind it asked for.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class Image;

class QVCache {
public:
    static QVCache& sharedInstance();
    QVCache() = default;

    // The cached image of the path; on a miss, the image read from the file,
    // cached under the path. Null (and nothing cached) when the file does
    // not exist or is not an image.
    std::shared_ptr<const Image> cacheImageForPath(const std::string& path);
    // The same with the file's bytes.
    std::shared_ptr<const std::vector<uint8_t>> cacheForPath(const std::string& path);
    void removeAllObjects();

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Image>> images_;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> bytes_;
};

}  // namespace qv
