#pragma once
// A memory cache of files by path: images decoded from image files and the
// bytes of any file. Images and bytes are kept apart, so a path read both
// ways gives each caller the kind it asked for.
//
// Bounded by a count and by bytes (four per pixel of an image, the length
// of a file's bytes), both kinds together; past either bound the least
// recently used entries leave (a caller still holding one keeps it).
#include <cstddef>
#include <cstdint>
#include <list>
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

    // The bounds; lowering one evicts at once.
    static constexpr std::size_t kDefaultCountLimit = 100;
    static constexpr std::size_t kDefaultTotalCostLimit = 32u * 1024 * 1024;
    void setCountLimit(std::size_t limit);
    void setTotalCostLimit(std::size_t bytes);
    // Entries and the bytes they take, both kinds together.
    std::size_t count() const;
    std::size_t cost() const;

private:
    enum class Kind { Image, Bytes };
    struct Entry {
        Kind kind;
        std::string path;
        std::size_t cost;
    };
    using Recency = std::list<Entry>;  // most recently used first
    // Under the lock.
    void touchLocked(Recency::iterator entry);
    void insertLocked(Kind kind, const std::string& path, std::size_t cost);
    void evictLocked();

    mutable std::mutex mutex_;
    Recency recency_;
    std::map<std::string, std::pair<std::shared_ptr<const Image>, Recency::iterator>> images_;
    std::map<std::string, std::pair<std::shared_ptr<const std::vector<uint8_t>>, Recency::iterator>> bytes_;
    std::size_t cost_ = 0;
    std::size_t countLimit_ = kDefaultCountLimit;
    std::size_t costLimit_ = kDefaultTotalCostLimit;
};

}  // namespace qv
