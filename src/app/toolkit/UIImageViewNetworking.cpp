/*
 * Loads remote images into image views and keeps the per-view state of those loads in a
 * process-wide table keyed by the view's address. The setImageWithURL overloads build a GET
 * request and end in setImageWithURLRequest, which drops the view's previous load, tries the
 * shared cache, and otherwise queues an operation whose completion updates the view and fills the
 * cache. The operation attached to a view decides whether a result still matters: a completion
 * acts on the view only while an operation for the same address is attached.
 */
#include "app/toolkit/UIImageViewNetworking.h"

#include <map>

#include "app/toolkit/NQImageCache.h"
#include "platform/net/HttpOperation.h"
#include "platform/net/HttpOperationQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace qv {

namespace {

// What is attached to one image view.
struct Attachment {
    // Weak, so the table never keeps a view alive; expiry is also how attachmentOf finds the
    // entries to drop.
    std::weak_ptr<ImageView> view;
    // The load in flight; null when there is none.
    std::shared_ptr<HttpOperation> operation;
    // Null means that the default serializer is used.
    std::shared_ptr<const NQImageResponseSerializer> serializer;
};

std::map<const ImageView*, Attachment>& attachments() {
    static auto* table = new std::map<const ImageView*, Attachment>();  // never destroyed: lives until the process ends
    return *table;
}

// The view's attachment; a stale one of a view gone at the same address is dropped.
Attachment& attachmentOf(const std::shared_ptr<ImageView>& view) {
    // Each lookup sweeps the whole table first, so an entry of a destroyed view goes at the next
    // call for any view. Callers rule out a null view beforehand.
    auto& table = attachments();
    std::erase_if(table, [](const auto& entry) { return entry.second.view.expired(); });
    auto& entry = table[view.get()];
    // A new entry holds an empty weak pointer, which differs from the view and is filled in here.
    if (entry.view.lock() != view) entry = Attachment{view, nullptr, nullptr};
    return entry;
}

// An empty slot stands for the default cache, which sharedImageCache puts in its place.
std::shared_ptr<NQImageCache>& sharedCacheSlot() {
    static auto* cache = new std::shared_ptr<NQImageCache>();  // never destroyed: lives until the process ends
    return *cache;
}

std::shared_ptr<const NQImageResponseSerializer> defaultSerializer() {
    static const auto* serializer = new std::shared_ptr<const NQImageResponseSerializer>(
        std::make_shared<const NQImageResponseSerializer>());  // never destroyed: lives until the process ends
    return *serializer;
}

}  // namespace

void UIImageViewNetworking::setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url) {
    setImageWithURL(view, url, nullptr);
}

void UIImageViewNetworking::setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                                            std::shared_ptr<const Image> placeholder) {
    HttpRequest request = HttpRequest::get(url);
    request.headers.add("Accept", "image/*");
    setImageWithURLRequest(view, std::move(request), std::move(placeholder), nullptr, nullptr);
}

// With an empty completeHandler the loaded image goes to the view instead.
void UIImageViewNetworking::setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                                            std::shared_ptr<const Image> placeholder, Success completeHandler) {
    HttpRequest request = HttpRequest::get(url);
    request.headers.add("Accept", "image/png");
    setImageWithURLRequest(view, std::move(request), std::move(placeholder), std::move(completeHandler), nullptr);
}

void UIImageViewNetworking::setImageWithURLRequest(const std::shared_ptr<ImageView>& view, HttpRequest request,
                                                   std::shared_ptr<const Image> placeholder, Success success,
                                                   Failure failure) {
    if (!view) return;
    // Comes before the cache lookup, so a cache hit also ends the view's earlier load.
    cancelImageRequestOperation(view);
    auto cache = sharedImageCache();
    if (auto cached = cache->cachedImageForRequest(request)) {
        if (success) {
            success(nullptr, nullptr, NQImageResponse{std::nullopt, cached});
        } else {
            view->setImage(cached);
        }
        attachmentOf(view).operation = nullptr;
        return;
    }
    // On a cache hit the placeholder is never shown; without one the view keeps its present image
    // while loading.
    if (placeholder) view->setImage(placeholder);

    // The limit also serves as the default: with a limit of L, 0 and 2L both become L, while L/2
    // stays.
    if (request.deadlineInterval <= 0 || request.deadlineInterval > kImageRequestDeadline) {
        request.deadlineInterval = kImageRequestDeadline;
    }
    auto operation = HttpOperation::create(request);
    operation->setResponseSerializer(imageResponseSerializer(view));
    // Both captures are weak: a load does not hold its view, and the operation does not hold
    // itself through its own completion.
    std::weak_ptr<ImageView> weakView = view;
    std::weak_ptr<HttpOperation> weakOperation = operation;
    operation->setCompletion([weakView, weakOperation, request, success = std::move(success),
                              failure = std::move(failure)](const HttpResult& result) {
        auto view = weakView.lock();
        if (!view) return;  // the view is gone: nothing shown, nothing stored
        auto& attachment = attachmentOf(view);
        auto finished = weakOperation.lock();
        // Not superseded: the view still waits for this address.
        bool current = attachment.operation && attachment.operation->request().url == request.url;
        // Matters when one address is loaded twice: if the first operation still completes, it
        // counts as current and may show its image, but it is not the attached one, so the second
        // stays attached.
        bool isOwn = attachment.operation && attachment.operation == finished;
        // The pointer form of any_cast gives null for another type instead of throwing; a success
        // handler then gets an empty NQImageResponse, and without a handler the view is left
        // unchanged.
        const auto* decoded = std::any_cast<NQImageResponse>(&result.responseObject);
        if (result.succeeded()) {
            if (current) {
                if (success) {
                    success(&request, &result.response, decoded ? *decoded : NQImageResponse{});
                } else if (decoded && decoded->image) {
                    view->setImage(decoded->image);
                }
                if (isOwn) attachment.operation = nullptr;
            }
            // Outside the check for current, so a superseded load that succeeded still fills the
            // cache. The cache is looked up now, not when the load began.
            if (decoded && decoded->image) sharedImageCache()->cacheImage(decoded->image, request);
        } else if (current) {
            // The view keeps what it shows, such as the placeholder; the failure of a superseded
            // load is not reported.
            if (failure) failure(request, result.response, result.error);
            if (isOwn) attachment.operation = nullptr;
        }
    });
    // Attached before it is queued, so the completion finds it however soon it runs.
    attachmentOf(view).operation = operation;
    nq_sharedImageRequestOperationQueue().addOperation(operation);
}

// Leaves the view's serializer in place; with no load attached it does nothing.
void UIImageViewNetworking::cancelImageRequestOperation(const std::shared_ptr<ImageView>& view) {
    if (!view) return;
    auto& attachment = attachmentOf(view);
    if (attachment.operation) attachment.operation->cancel();
    attachment.operation = nullptr;
}

std::shared_ptr<NQImageCache> UIImageViewNetworking::sharedImageCache() {
    auto& slot = sharedCacheSlot();
    return slot ? slot : NQImageCache::defaultCache();
}

// Null brings the default cache back. Images in the former cache are not carried over.
void UIImageViewNetworking::setSharedImageCache(std::shared_ptr<NQImageCache> cache) {
    sharedCacheSlot() = std::move(cache);
}

std::shared_ptr<const NQImageResponseSerializer> UIImageViewNetworking::imageResponseSerializer(
    const std::shared_ptr<ImageView>& view) {
    if (view) {
        if (auto& own = attachmentOf(view).serializer) return own;
    }
    return defaultSerializer();
}

// Applies to loads started afterwards, since the serializer is handed to an operation when it is
// created. Null returns the view to the default.
void UIImageViewNetworking::setImageResponseSerializer(const std::shared_ptr<ImageView>& view,
                                                       std::shared_ptr<const NQImageResponseSerializer> serializer) {
    if (view) attachmentOf(view).serializer = std::move(serializer);
}

HttpOperationQueue& UIImageViewNetworking::nq_sharedImageRequestOperationQueue() {
    // The default limit of concurrent operations; never destroyed: lives until the process ends.
    static auto* queue = new HttpOperationQueue();
    return *queue;
}

std::shared_ptr<HttpOperation> UIImageViewNetworking::nq_imageRequestOperation(const std::shared_ptr<ImageView>& view) {
    return view ? attachmentOf(view).operation : nullptr;
}

}  // namespace qv
