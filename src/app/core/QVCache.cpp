#include "app/core/QVCache.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/Image.h"

namespace qv {

QVCache& QVCache::sharedInstance() {
    static auto* cache = new QVCache();  // never destroyed: lives until the process ends
    return *cache;
}

std::shared_ptr<const Image> QVCache::cacheImageForPath(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = images_.find(path); it != images_.end()) return it->second;
    }
    std::shared_ptr<const Image> image = Image::fromFile(path);
    if (!image) return nullptr;
    std::lock_guard lock(mutex_);
    return images_.emplace(path, image).first->second;
}

std::shared_ptr<const std::vector<uint8_t>> QVCache::cacheForPath(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = bytes_.find(path); it != bytes_.end()) return it->second;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto data = std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                       std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    std::lock_guard lock(mutex_);
    return bytes_.emplace(path, std::move(data)).first->second;
}

void QVCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    images_.clear();
    bytes_.clear();
}

}  // namespace qv
