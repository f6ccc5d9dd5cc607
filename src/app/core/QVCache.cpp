/*
 * Serves decoded images and raw file bytes from memory and reads the file on a miss. One mutex
 * guards two maps and a recency list; a map value holds the shared object and an iterator to its
 * list node, so a hit can move that node to the front, and eviction takes the map key from the
 * node at the back. Files are read outside the lock, so a miss locks a second time and looks again
 * before storing.
 */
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
        if (auto it = images_.find(path); it != images_.end()) {
            touchLocked(it->second.second);
            return it->second.first;
        }
    }
    std::shared_ptr<const Image> image = Image::fromFile(path);
    if (!image) return nullptr;
    std::lock_guard lock(mutex_);
    // Read twice at once: the first one stored stays.
    if (auto it = images_.find(path); it != images_.end()) return it->second.first;
    // Must be stored before insertLocked, which may evict this very entry: a 3000 by 3000 image
    // costs 36000000 bytes, above the default bound of 33554432. The caller still gets the image
    // through its own pointer.
    images_[path].first = image;
    insertLocked(Kind::Image, path, static_cast<std::size_t>(image->pixelWidth()) * image->pixelHeight() * 4);
    return image;
}

std::shared_ptr<const std::vector<uint8_t>> QVCache::cacheForPath(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = bytes_.find(path); it != bytes_.end()) {
            touchLocked(it->second.second);
            return it->second.first;
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto data =
        std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    std::lock_guard lock(mutex_);
    if (auto it = bytes_.find(path); it != bytes_.end()) return it->second.first;
    bytes_[path].first = data;
    insertLocked(Kind::Bytes, path, data->size());
    return data;
}

// splice relinks the node without copying it, so the iterators kept in the maps stay valid.
void QVCache::touchLocked(Recency::iterator entry) { recency_.splice(recency_.begin(), recency_, entry); }

void QVCache::insertLocked(Kind kind, const std::string& path, std::size_t cost) {
    recency_.push_front({kind, path, cost});
    (kind == Kind::Image ? images_[path].second : bytes_[path].second) = recency_.begin();
    cost_ += cost;
    evictLocked();
}

void QVCache::evictLocked() {
    while (!recency_.empty() && (recency_.size() > countLimit_ || cost_ > costLimit_)) {
        // This reference points into the list node, so pop_back has to come after the last use of
        // its path and cost.
        const Entry& oldest = recency_.back();
        if (oldest.kind == Kind::Image) images_.erase(oldest.path);
        else bytes_.erase(oldest.path);
        cost_ -= oldest.cost;
        recency_.pop_back();
    }
}

void QVCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    images_.clear();
    bytes_.clear();
    recency_.clear();
    cost_ = 0;
}

void QVCache::setCountLimit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    countLimit_ = limit;
    evictLocked();
}

void QVCache::setTotalCostLimit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    costLimit_ = bytes;
    evictLocked();
}

std::size_t QVCache::count() const {
    std::lock_guard lock(mutex_);
    return recency_.size();
}

std::size_t QVCache::cost() const {
    std::lock_guard lock(mutex_);
    return cost_;
}

}  // namespace qv
