#pragma once
// Remote images for image views: each load runs as an operation of the HTTP
// client on one shared queue, answers from the image cache when it can, and
// stores every image it loads there. A view has at most one load in flight;
// a new load cancels the old one. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "app/toolkit/NQImageResponseSerializer.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/NetError.h"

namespace qv {

class HttpOperation;
class HttpOperationQueue;
class Image;
class ImageView;
class NQImageCache;

class UIImageViewNetworking {
public:
    // request and response are null when the image came from the cache.
    using Success =
        std::function<void(const HttpRequest* request, const HttpResponse* response, const NQImageResponse& result)>;
    using Failure =
        std::function<void(const HttpRequest& request, const HttpResponse& response, const NetError& error)>;

    UIImageViewNetworking() = delete;

    static void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url);
    // Accept "image/*"; the view shows the image when it arrives.
    static void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                                std::shared_ptr<const Image> placeholder);
    // Accept "image/png"; the handler gets the image and the view's image is
    // left alone.
    static void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                                std::shared_ptr<const Image> placeholder, Success completeHandler);
    static void setImageWithURLRequest(const std::shared_ptr<ImageView>& view, HttpRequest request,
                                       std::shared_ptr<const Image> placeholder, Success success, Failure failure);
    static void cancelImageRequestOperation(const std::shared_ptr<ImageView>& view);

    static std::shared_ptr<NQImageCache> sharedImageCache();
    static void setSharedImageCache(std::shared_ptr<NQImageCache> cache);
    // The view's decoder, or the default one.
    static std::shared_ptr<const NQImageResponseSerializer> imageResponseSerializer(
        const std::shared_ptr<ImageView>& view);
    static void setImageResponseSerializer(const std::shared_ptr<ImageView>& view,
                                           std::shared_ptr<const NQImageResponseSerializer> serializer);

    static HttpOperationQueue& nq_sharedImageRequestOperationQueue();
    static std::shared_ptr<HttpOperation> nq_imageRequestOperation(const std::shared_ptr<ImageView>& view);
};

}  // namespace qv
