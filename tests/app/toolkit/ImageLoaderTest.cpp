// Remote image loading with its memory and disk cache, against a server in
// the test process.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/toolkit/NQImageCache.h"
#include "app/toolkit/NQImageResponseSerializer.h"
#include "app/toolkit/UIImageViewDispatchLoad.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Sandbox.h"
#include "platform/net/HttpOperationQueue.h"
#include "platform/net/NetTestSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace qv {
namespace {

std::string solidPng(uint32_t argb) {
    auto image = Image::fromPixels(4, 4, std::vector<uint32_t>(16, argb));
    auto png = image->pngData();
    return std::string(png.begin(), png.end());
}

class ImageLoaderTest : public test::NetTestFixture {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        UIImageViewNetworking::setSharedImageCache(std::make_shared<NQImageCache>());
        // /a/p.jpg red, /b/p.jpg blue, /a/p.jpg?w=100 green; /ghost.png is half-transparent.
        server.server().Get(R"(/(a|b)/p\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            uint32_t colour = req.matches[1] == "a" ? 0xFFFF0000 : 0xFF0000FF;
            if (req.has_param("w")) colour = 0xFF00FF00;
            res.set_content(solidPng(colour), "image/png");
        });
        server.server().Get("/ghost.png", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(solidPng(0x80000080), "image/png");  // premultiplied: blue at half alpha
        });
        server.server().Get("/held.png", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            gate.wait();
            res.set_content(solidPng(0xFFFF0000), "image/png");
        });
        server.server().Get("/endless.png", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_chunked_content_provider("image/png", [this](size_t, httplib::DataSink& sink) {
                const std::string chunk(64 * 1024, 'p');
                return !quit && sink.write(chunk.data(), chunk.size());
            });
        });
        server.server().Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("<p>", "text/html");
        });
        server.start();
    }
    void TearDown() override {
        quit = true;
        NetTestFixture::TearDown();
        UIImageViewNetworking::setSharedImageCache(nullptr);
    }

    // Loads the address into a fresh view and waits for its image.
    std::shared_ptr<const Image> load(const std::string& path) {
        auto view = std::make_shared<ImageView>();
        UIImageViewNetworking::setImageWithURL(view, server.url(path));
        EXPECT_TRUE(waitFor([&] { return view->image() != nullptr; })) << path;
        return view->image();
    }

    // The disk copy is written on a global queue; wait until it is there.
    bool waitForFile(const std::string& path) {
        return waitFor([&] { return std::filesystem::exists(NQImageCache::filePathForKey(server.url(path))); });
    }

    // A new run of the application: nothing in memory, the files kept.
    void restart() { UIImageViewNetworking::setSharedImageCache(std::make_shared<NQImageCache>()); }

    std::atomic<int> hits{0};
    std::atomic<bool> quit{false};
};

Color colourOf(const std::shared_ptr<const Image>& image) { return image ? image->pixelAt(1, 1) : Color{}; }

// A second load of an address must come from memory at once, with no
// request, and after a restart from the disk file.
TEST_F(ImageLoaderTest, LoadedImagesComeBackFromMemoryThenFromDisk) {
    auto first = load("/a/p.jpg");
    EXPECT_NEAR(colourOf(first).red, 1.0, 0.02);
    EXPECT_EQ(hits, 1);

    auto view = std::make_shared<ImageView>();
    UIImageViewNetworking::setImageWithURL(view, server.url("/a/p.jpg"));
    EXPECT_EQ(view->image(), first);  // at once, from memory
    EXPECT_EQ(UIImageViewNetworking::nq_imageRequestOperation(view), nullptr);

    ASSERT_TRUE(waitForFile("/a/p.jpg"));
    restart();
    auto again = std::make_shared<ImageView>();
    UIImageViewNetworking::setImageWithURL(again, server.url("/a/p.jpg"));
    ASSERT_NE(again->image(), nullptr);  // at once, from the file
    EXPECT_NEAR(colourOf(again->image()).red, 1.0, 0.02);
    EXPECT_EQ(hits, 1);

    // A request that must reload goes to the network all the same.
    auto reload = HttpRequest::get(server.url("/a/p.jpg"));
    reload.cachePolicy = UrlCachePolicy::ReloadIgnoringLocalCacheData;
    bool done = false;
    UIImageViewNetworking::setImageWithURLRequest(
        again, reload, nullptr,
        [&](const HttpRequest* request, const HttpResponse* response, const NQImageResponse& result) {
            EXPECT_TRUE(request && response && result.data && result.image);
            done = true;
        },
        nullptr);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(hits, 2);
}

// Addresses that share their last path component (or differ only in the
// query) must each keep an image of their own on disk.
TEST_F(ImageLoaderTest, AddressesWithTheSameFileNameKeepTheirOwnImages) {
    const std::vector<std::pair<std::string, Color>> cases = {{"/a/p.jpg", Color::rgba(1, 0, 0)},
                                                              {"/b/p.jpg", Color::rgba(0, 0, 1)},
                                                              {"/a/p.jpg?w=100", Color::rgba(0, 1, 0)}};
    for (const auto& [path, colour] : cases) {
        load(path);
        ASSERT_TRUE(waitForFile(path));
    }
    restart();
    for (const auto& [path, colour] : cases) {
        SCOPED_TRACE(path);
        auto image = load(path);
        EXPECT_NEAR(colourOf(image).red, colour.red, 0.02);
        EXPECT_NEAR(colourOf(image).green, colour.green, 0.02);
        EXPECT_NEAR(colourOf(image).blue, colour.blue, 0.02);
    }
    EXPECT_EQ(hits, 3);
    EXPECT_NE(NQImageCache::filePathForKey(server.url("/a/p.jpg")),
              NQImageCache::filePathForKey(server.url("/b/p.jpg")));
    EXPECT_EQ(NQImageCache::filePathForKey(""), "");
}

// A transparent picture must come back from disk still transparent.
TEST_F(ImageLoaderTest, TransparencySurvivesTheDiskCopy) {
    load("/ghost.png");
    ASSERT_TRUE(waitForFile("/ghost.png"));
    restart();
    auto image = load("/ghost.png");
    EXPECT_NEAR(colourOf(image).alpha, 0.5, 0.02);
    EXPECT_NEAR(colourOf(image).blue, 1.0, 0.02);
    EXPECT_EQ(hits, 1);
}

// A reply that is not an image must fail the load through the failure
// handler and leave nothing in the cache.
TEST_F(ImageLoaderTest, NonImageReplyFailsAndIsNotCached) {
    auto view = std::make_shared<ImageView>();
    auto placeholder = Image::fromPixels(1, 1, {0xFF000000});
    std::optional<NetError> failed;
    UIImageViewNetworking::setImageWithURLRequest(
        view, HttpRequest::get(server.url("/page.html")), placeholder, nullptr,
        [&](const HttpRequest&, const HttpResponse& response, const NetError& error) {
            EXPECT_EQ(response.statusCode, 200);
            failed = error;
        });
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->code, NetErrorCode::CannotDecodeContentData);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(UIImageViewNetworking::sharedImageCache()->memoryCount(), 0u);
}

// A hostile service's pictures: a body that never ends fails at its bound
// and the view keeps its placeholder; a picture larger than the screen needs
// comes back reduced to what covers the screen, and one that would still
// take more than the pixel bound is refused instead of decoded.
TEST_F(ImageLoaderTest, HostilePicturesStayWithinTheirBounds) {
    auto view = std::make_shared<ImageView>();
    auto placeholder = Image::fromPixels(1, 1, {0xFF000000});
    std::optional<NetError> failed;
    UIImageViewNetworking::setImageWithURLRequest(
        view, HttpRequest::get(server.url("/endless.png")), placeholder, nullptr,
        [&](const HttpRequest&, const HttpResponse&, const NetError& error) { failed = error; });
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->code, NetErrorCode::DataLengthExceedsMaximum);
    EXPECT_EQ(view->image(), placeholder);

    auto png = [](int w, int h) {
        auto bytes = Image::fromPixels(w, h, std::vector<uint32_t>(size_t(w) * h, 0xFF336699))->pngData();
        return std::string(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* label;
        int width, height;
        int expectedWidth;  // 0: refused
    };
    const std::vector<Case> cases = {
        {"a small picture whole", 300, 200, 300},
        {"a square of 9 million pixels halved", 3000, 3000, 1500},
        {"a banner too narrow to reduce, over the bound", 9000, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = NQImageWithDataAtScale(png(c.width, c.height), 2);
        if (c.expectedWidth == 0) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelWidth(), c.expectedWidth);
        EXPECT_LE(int64_t(image->pixelWidth()) * image->pixelHeight(), kMaxImagePixels);
    }
}

// A view released while its image is on the way must show and store nothing;
// a view given another address must show only the newer image.
TEST_F(ImageLoaderTest, GoneOrRedirectedViewsTakeNoStaleImage) {
    auto view = std::make_shared<ImageView>();
    UIImageViewNetworking::setImageWithURL(view, server.url("/held.png"));
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    UIImageViewNetworking::setImageWithURL(view, server.url("/b/p.jpg"));
    ASSERT_TRUE(waitFor([&] { return view->image() != nullptr; }));
    EXPECT_NEAR(colourOf(view->image()).blue, 1.0, 0.02);

    auto doomed = std::make_shared<ImageView>();
    UIImageViewNetworking::setImageWithURL(doomed, server.url("/ghost.png"));
    doomed.reset();
    gate.open();
    auto& queue = UIImageViewNetworking::nq_sharedImageRequestOperationQueue();
    ASSERT_TRUE(waitFor([&] { return queue.operationCount() == 0; }));
    RunLoop::main().drain();
    EXPECT_NEAR(colourOf(view->image()).blue, 1.0, 0.02);
    EXPECT_EQ(UIImageViewNetworking::sharedImageCache()->memoryCount(), 1u);  // only /b/p.jpg
}

// The plain download must show the image, keep the bytes under the cache's
// name for the address, then run its completion.
TEST_F(ImageLoaderTest, PlainDownloadShowsAndKeepsTheImage) {
    auto view = std::make_shared<ImageView>();
    bool completed = false;
    UIImageViewDispatchLoad::setImageFromUrl(view, server.url("/b/p.jpg"), [&] {
        EXPECT_NE(view->image(), nullptr);
        completed = true;
    });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_EQ(test::readFile(NQImageCache::filePathForKey(server.url("/b/p.jpg"))), solidPng(0xFF0000FF));

    bool never = false;
    UIImageViewDispatchLoad::setImageFromUrl(view, server.url("/page.html"), [&] { never = true; });
    ASSERT_TRUE(waitFor([&] { return hits == 2; }));
    EXPECT_FALSE(waitFor([&] { return never; }, 0.1));
}

// The memory part must stay within its count and byte bounds by dropping
// the least recently used images (a lookup counts as a use); a dropped image
// still comes back from its file.
TEST_F(ImageLoaderTest, MemoryIsBoundedAndEvictsTheLeastRecentlyUsed) {
    NQImageCache cache;
    auto square = [](int side) {
        return Image::fromPixels(side, side, std::vector<uint32_t>(size_t(side) * side, 0xFF00FF00));
    };
    auto request = [](const std::string& name) { return HttpRequest::get("http://127.0.0.1:1/" + name); };
    auto inMemory = [&](const std::string& name) {
        // Looked up with the file out of the way: only memory can answer.
        const std::string path = NQImageCache::filePathForKey(request(name).url);
        std::error_code ec;
        std::filesystem::rename(path, path + ".aside", ec);
        const bool hit = cache.cachedImageForRequest(request(name)) != nullptr;
        std::filesystem::rename(path + ".aside", path, ec);
        return hit;
    };
    EXPECT_EQ(cache.countLimit(), NQImageCache::kDefaultCountLimit);
    EXPECT_GT(cache.totalCostLimit(), 0u);

    auto filed = [&](const std::string& name) {
        return waitFor([&] { return std::filesystem::exists(NQImageCache::filePathForKey(request(name).url)); });
    };
    cache.setCountLimit(3);
    for (const char* name : {"a", "b", "c"}) cache.cacheImage(square(4), request(name));
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(filed(name));
    EXPECT_TRUE(inMemory("a"));  // "a" is now the most recently used
    cache.cacheImage(square(4), request("d"));
    ASSERT_TRUE(filed("d"));
    EXPECT_EQ(cache.memoryCount(), 3u);
    EXPECT_FALSE(inMemory("b"));
    EXPECT_TRUE(inMemory("a"));
    EXPECT_TRUE(inMemory("c"));
    EXPECT_TRUE(inMemory("d"));
    // The file still answers, and the image is in memory again.
    EXPECT_TRUE(cache.cachedImageForRequest(request("b")));
    EXPECT_TRUE(inMemory("b"));

    // Bytes: four per pixel. Two 10 x 10 images fit in 800 bytes, a third
    // pushes the oldest out; one larger than the bound is not kept at all.
    cache.removeAllObjects();
    cache.setCountLimit(100);
    cache.setTotalCostLimit(800);
    cache.cacheImage(square(10), request("e"));
    cache.cacheImage(square(10), request("f"));
    EXPECT_EQ(cache.memoryCost(), 800u);
    cache.cacheImage(square(10), request("g"));
    EXPECT_EQ(cache.memoryCount(), 2u);
    EXPECT_EQ(cache.memoryCost(), 800u);
    cache.cacheImage(square(20), request("h"));
    EXPECT_EQ(cache.memoryCount(), 0u);
    EXPECT_EQ(cache.memoryCost(), 0u);
    // Replacing an image under its key counts its bytes once.
    cache.cacheImage(square(10), request("e"));
    cache.cacheImage(square(10), request("e"));
    EXPECT_EQ(cache.memoryCost(), 400u);
    // Lowering a bound evicts at once.
    cache.setTotalCostLimit(100);
    EXPECT_EQ(cache.memoryCount(), 0u);
    for (const char* name : {"e", "f", "g", "h"}) EXPECT_TRUE(filed(name));
}

}  // namespace
}  // namespace qv
