/*
 * Caches images on two levels, in memory and as files named by a hash of the request's URL. A
 * lookup tries memory first, then the file, and puts a file hit back into memory; a store fills
 * memory at once and leaves the file to a background queue. The list recency_ owns the entries,
 * newest first, memory_ finds them by URL, and cost_ is the sum of their costs. These three have
 * to change together under mutex_, while file access and decoding stay outside the lock.
 */
#include "app/toolkit/NQImageCache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app/core/FileUtil.h"
#include "app/core/StringAddition.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/HttpRequest.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

// Such requests skip the lookup only. cacheImage does not check the policy, so the freshly loaded
// picture still replaces the old one.
bool mustReload(const HttpRequest& request) {
    return request.cachePolicy == UrlCachePolicy::ReloadIgnoringLocalCacheData ||
           request.cachePolicy == UrlCachePolicy::ReloadIgnoringLocalAndRemoteCacheData;
}

// The top 8 bits of a pixel are its alpha. One pixel below 0xFF is enough to choose PNG, since
// JPEG cannot store transparency.
bool hasTransparency(const Image& image) {
    return std::any_of(image.pixels().begin(), image.pixels().end(), [](uint32_t p) { return (p >> 24) != 0xFF; });
}

// Written under a name of its own and renamed, so a reader never meets half a file.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& data) {
    // One generator per thread needs no lock, and the random suffix keeps two writers of the same
    // path apart.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string temporary = path + ".tmp" + std::to_string(random());
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out.good()) {
            out.close();
            std::filesystem::remove(temporary, ec);
            return;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) std::filesystem::remove(temporary, ec);
}

}  // namespace

NQImageCache::NQImageCache() = default;
NQImageCache::~NQImageCache() = default;

std::shared_ptr<NQImageCache> NQImageCache::defaultCache() {
    // Only this shared instance listens for memory warnings; a cache constructed directly does
    // not. The observer may hold a raw pointer because the instance is never destroyed.
    static const auto* instance = new std::shared_ptr<NQImageCache>([] {
        auto cache = std::make_shared<NQImageCache>();
        NQImageCache* raw = cache.get();
        cache->memoryWarning_ = NotificationCenter::defaultCenter().addObserver(
            kApplicationDidReceiveMemoryWarningNotification, [raw](const Notification&) { raw->removeAllObjects(); });
        return cache;
    }());  // never destroyed: lives until the process ends
    return *instance;
}

std::string NQImageCache::filePathForKey(const std::string& key) {
    if (key.empty()) return {};
    return FileUtil::getCachePicPath() + "/" + md5Value(key);
}

std::shared_ptr<const Image> NQImageCache::cachedImageForRequest(const HttpRequest& request) {
    if (mustReload(request) || request.url.empty()) return nullptr;
    const std::string& key = request.url;
    {
        std::lock_guard lock(mutex_);
        if (auto it = memory_.find(key); it != memory_.end()) {
            // splice moves the node without invalidating iterators, so the one stored in memory_
            // stays good.
            recency_.splice(recency_.begin(), recency_, it->second);  // now the most recent
            return it->second->image;
        }
    }
    std::ifstream in(filePathForKey(key), std::ios::binary);
    if (!in) return nullptr;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // At the main screen's scale, like the image first loaded from the network.
    std::shared_ptr<const Image> image = Image::decode(data, Screen::mainScreen().scale());
    if (!image) return nullptr;  // unreadable or undecodable: a miss
    // The lock was free during the decode, so another thread may have stored the same key
    // meanwhile; remember then replaces that entry.
    std::lock_guard lock(mutex_);
    remember(key, image);
    return image;
}

void NQImageCache::cacheImage(const std::shared_ptr<const Image>& image, const HttpRequest& request) {
    if (!image || request.url.empty()) return;
    const std::string& key = request.url;
    // Encoded off the caller's thread: a list's row asks for its picture on
    // the main thread, where a full-quality JPEG of a clip's cover held a
    // scroll for tens of milliseconds. The image is immutable.
    DispatchQueue::global()->async([path = filePathForKey(key), image] {
        auto data = hasTransparency(*image) ? image->pngData() : image->jpegData(1.0);
        if (!data.empty()) writeFileAtomically(path, data);
    });
    std::lock_guard lock(mutex_);
    remember(key, image);
}

// The caller holds mutex_ and passes a non-null image. An entry under the same key is taken out
// first, cost included, or cost_ would count it twice.
void NQImageCache::remember(const std::string& key, std::shared_ptr<const Image> image) {
    // Four bytes a pixel: 1000 x 500 costs 2,000,000. The cast comes first so that the product is
    // computed in size_t.
    const std::size_t cost = static_cast<std::size_t>(image->pixelWidth()) * image->pixelHeight() * 4;
    if (auto it = memory_.find(key); it != memory_.end()) {
        cost_ -= it->second->cost;
        recency_.erase(it->second);
        memory_.erase(it);
    }
    recency_.push_front({key, std::move(image), cost});
    memory_[key] = recency_.begin();
    cost_ += cost;
    evictLocked();
}

void NQImageCache::evictLocked() {
    // Drops the least recently used entries until both limits hold. With a cost limit of
    // 5,000,000, a third image of 2,000,000 pushes out the oldest. An image larger than the limit
    // pushes out everything, itself included, though the caller still has it.
    while (!recency_.empty() && (recency_.size() > countLimit_ || cost_ > costLimit_)) {
        cost_ -= recency_.back().cost;
        // The key is read from the node, so this has to come before pop_back.
        memory_.erase(recency_.back().key);
        recency_.pop_back();
    }
}

// Empties memory only; the files stay, so a later lookup can load from them again.
void NQImageCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    memory_.clear();
    recency_.clear();
    cost_ = 0;
}

std::size_t NQImageCache::memoryCount() const {
    std::lock_guard lock(mutex_);
    return memory_.size();
}

std::size_t NQImageCache::memoryCost() const {
    std::lock_guard lock(mutex_);
    return cost_;
}

std::size_t NQImageCache::countLimit() const {
    std::lock_guard lock(mutex_);
    return countLimit_;
}

void NQImageCache::setCountLimit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    countLimit_ = limit;
    // A lower limit takes effect at once, and 0 empties the memory level.
    evictLocked();
}

std::size_t NQImageCache::totalCostLimit() const {
    std::lock_guard lock(mutex_);
    return costLimit_;
}

void NQImageCache::setTotalCostLimit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    costLimit_ = bytes;
    evictLocked();
}

}  // namespace qv
