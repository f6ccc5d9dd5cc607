#pragma once
// The image loader's cache: decoded images in memory by address, and one file
// per image in the picture cache folder, so images survive restarts.
//
// Every cached image file is named by filePathForKey(): the MD5 of the whole
// address, so two addresses never share a file (two addresses that end in
// the same file name, or differ only in their query, keep their own images).
// Code that looks a cached image up by its address must go through it.
//
// The memory part is bounded by a count and by bytes (four per pixel of each
// image); past either bound the least recently used images leave memory
// (their files stay). A memory warning still empties it, where a host posts one.
#include <cstddef>
#include <list>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/ObserverToken.h"

namespace qv {

class Image;
struct HttpRequest;

// Posted by the host when the system runs short of memory; the default
// cache empties its memory part.
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

class NQImageCache {
public:
    NQImageCache();
    ~NQImageCache();
    NQImageCache(const NQImageCache&) = delete;
    NQImageCache& operator=(const NQImageCache&) = delete;

    // Made on first use; empties its memory part on a memory warning.
    static std::shared_ptr<NQImageCache> defaultCache();

    // The picture cache folder + "/" + the 32 hexadecimal digits of the MD5 of
    // the key (an image's address); empty for an empty key.
    static std::string filePathForKey(const std::string& key);

    // Memory first, then the file (read and decoded on the caller's thread).
    // Nothing for a request that must reload (cache policy 1 or 4).
    std::shared_ptr<const Image> cachedImageForRequest(const HttpRequest& request);
    // Into memory at once; the file is encoded and written on a global queue
    // (JPEG at full quality, PNG for an image with transparency, so a
    // transparent picture comes back as it was).
    void cacheImage(const std::shared_ptr<const Image>& image, const HttpRequest& request);

    void removeAllObjects();
    std::size_t memoryCount() const;
    // The bytes the images in memory take.
    std::size_t memoryCost() const;

    // The bounds of the memory part; lowering one evicts at once.
    static constexpr std::size_t kDefaultCountLimit = 200;
    static constexpr std::size_t kDefaultTotalCostLimit = 48u * 1024 * 1024;
    std::size_t countLimit() const;
    void setCountLimit(std::size_t limit);
    std::size_t totalCostLimit() const;
    void setTotalCostLimit(std::size_t bytes);

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Image> image;
        std::size_t cost;
    };
    // Under the lock.
    void remember(const std::string& key, std::shared_ptr<const Image> image);
    void evictLocked();

    mutable std::mutex mutex_;
    std::list<Entry> recency_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> memory_;
    std::size_t cost_ = 0;
    std::size_t countLimit_ = kDefaultCountLimit;
    std::size_t costLimit_ = kDefaultTotalCostLimit;
    ObserverToken memoryWarning_;
};

}  // namespace qv
