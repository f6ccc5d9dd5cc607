#pragma once
// A plain image download for an image view: fetched on a global queue,
// shown on the main thread and kept in the picture cache folder under the
// same name the image cache uses for that address
// (NQImageCache::filePathForKey), as the bytes that came.
#include <functional>
#include <memory>
#include <string>

namespace qv {

class ImageView;

class UIImageViewDispatchLoad {
public:
    UIImageViewDispatchLoad() = delete;

    static void setImageFromUrl(const std::shared_ptr<ImageView>& view, const std::string& url);
    // The completion runs on the main thread after the image is shown and
    // the file written; it does not run when the download or decoding fails.
    static void setImageFromUrl(const std::shared_ptr<ImageView>& view, const std::string& url,
                                std::function<void()> completion);
};

}  // namespace qv
