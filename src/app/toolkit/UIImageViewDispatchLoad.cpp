/*
 * Downloads an image for a view without blocking the caller: a global-queue task fetches the bytes
 * and decodes them, then hands both to the main queue, which shows the picture and writes the
 * original bytes to the cache path. The view is held weakly, so one that is destroyed meanwhile is
 * skipped while the file is still written. The cache file is not consulted first, so each call
 * starts a new download.
 */
#include "app/toolkit/UIImageViewDispatchLoad.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>

#include "app/toolkit/NQImageCache.h"
#include "app/toolkit/NQImageResponseSerializer.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/net/HttpOperation.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

// Fetches the address on the calling thread; nothing on any failure.
std::optional<std::string> downloadNow(const std::string& url) {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<HttpResult> outcome;
    HttpRequest request = HttpRequest::get(url);
    request.deadlineInterval = kImageRequestDeadline;
    auto operation = HttpOperation::create(std::move(request));
    operation->setMaximumBodyLength(static_cast<int64_t>(kMaxImageBodyLength));
    // The result is wanted here, not on the main loop.
    operation->setCompletionExecutor([](std::function<void()> work) { work(); });
    // The lambda captures this function's locals by reference, which holds only because the
    // function waits below until the outcome is set. Notifying under the lock keeps the waiter
    // from returning and destroying the condition variable while notify_all is still using it.
    operation->setCompletion([&](const HttpResult& result) {
        std::lock_guard lock(mutex);
        outcome = result;
        finished.notify_all();
    });
    operation->start();
    std::unique_lock lock(mutex);
    // The predicate also covers a completion that ran before the wait began, whose notification
    // would otherwise be missed.
    finished.wait(lock, [&] { return outcome.has_value(); });
    if (!outcome->succeeded()) return std::nullopt;
    return std::move(outcome->response.body);
}

void writeAtomically(const std::string& path, const std::string& data) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // The random suffix gives simultaneous writers of the same path separate temporary files.
    std::string temporary = path + ".tmp" + std::to_string(random());
    {
        // The enclosing scope closes the stream before the rename gives the file its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out.good()) {
            out.close();
            std::filesystem::remove(temporary, ec);
            return;
        }
    }
    std::filesystem::rename(temporary, path, ec);
}

}  // namespace

void UIImageViewDispatchLoad::setImageFromUrl(const std::shared_ptr<ImageView>& view, const std::string& url) {
    setImageFromUrl(view, url, nullptr);
}

void UIImageViewDispatchLoad::setImageFromUrl(const std::shared_ptr<ImageView>& view, const std::string& url,
                                              std::function<void()> completion) {
    std::weak_ptr<ImageView> weakView = view;
    double scale = Screen::mainScreen().scale();
    DispatchQueue::global()->async([weakView, url, scale, completion = std::move(completion)]() mutable {
        std::string path = NQImageCache::filePathForKey(url);
        auto data = downloadNow(url);
        if (!data || path.empty()) return;
        std::shared_ptr<const Image> image = NQImageWithDataAtScale(*data, scale);
        if (!image) return;
        dispatchMainAsync(
            [weakView, image, path, data = std::move(*data), completion = std::move(completion)]() mutable {
                if (auto view = weakView.lock()) view->setImage(image);
                writeAtomically(path, data);
                if (completion) dispatchMainAsync(std::move(completion));
            });
    });
}

}  // namespace qv
