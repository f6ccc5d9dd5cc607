#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SoleHolder.h"
#include "platform/base/Timer.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/PlaneScaling.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/media/WindowPicture.h"
#include "platform/media/YuvToBgra.h"
#include "platform/ui/Image.h"

namespace qv {

namespace {

std::string pathOfURL(const std::string& url) {
    static const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) == 0) return url.substr(scheme.size());
    return url;
}

// Turns NV12 pictures into the images a layer draws, keeping swscale's
// converter from one picture to the next. The exact conversion (swscale's
// general path) is the one every drawing outside a window shows. A picture
// for a window may take the quicker one where the size suits it: the chroma
// pairs split into planes, which our own converter (YuvToBgra) converts where
// the processor has its vector code, and swscale's vector code otherwise
// (five times as fast as its general path here); a colour component may
// round a step or two apart from the exact one, which nobody watching can
// tell. A picture for a window may also be scaled here, once, to the size
// the window shows it at (`shownWidth`), so that the window's drawing of it
// is a plain copy: its planes are scaled first (swscale's quick bilinear
// scaler), then converted by the quicker path at the size shown, which
// costs less than a bilinear paint of the converted picture (a clip shown
// at 4/3 of its size has a scaler of its own). Where the processor has our
// converter's vector code, a window's pictures at their own size or any
// other from half of it up are converted by WindowPicture instead, still
// here, and the window's frame copies the rows it shows.
struct PictureConverter {
    media_detail::SwsPtr sws;
    int64_t key = -1;
    std::vector<uint8_t> cb, cr;  // the quicker path's chroma planes, reused
    // A picture scaled for a window: its planes scaled first, then
    // converted by the quicker path at the size shown.
    media_detail::SwsPtr scaler;
    int64_t scalerKey = -1;
    std::vector<uint8_t> sy, su, sv;
    std::vector<uint8_t> roomyLuma;
    // The quicker path's own converter, where the processor has its vector
    // code, for the colour description of the pictures at hand.
    std::optional<YuvToBgra> own;
    int ownKey = -1;
    const YuvToBgra& ownConverter(const VideoFrame& frame) {
        const int want = (frame.bt709 ? 2 : 0) + (frame.fullRange ? 1 : 0);
        if (!own || ownKey != want) own.emplace(frame.bt709, frame.fullRange), ownKey = want;
        return *own;
    }

    // `reuse`, an image of the same size that nothing else holds any more,
    // is written over instead of making a new one (a playing clip then
    // costs no new memory from picture to picture).
    std::shared_ptr<const Image> imageOf(const VideoFrame& frame, bool quick, std::shared_ptr<const Image> reuse,
                                         int shownWidth = 0) {
        if (frame.width <= 0 || frame.height <= 0) return nullptr;
        // The vector code converts rows of whole blocks of pixels (a row's
        // last few pixels beyond them come out wrong) in pairs of rows.
        auto suitsQuick = [](int w, int h) { return w % 32 == 0 && h % 2 == 0; };
        // Scaled by one factor both ways (the image keeps its size in
        // points), for a window only, to a size the quicker path takes.
        int width = frame.width, height = frame.height;
        if (quick && shownWidth > 0 && shownWidth != frame.width && shownWidth <= 4096) {
            const int h = std::max(1, static_cast<int>(std::lround(double(frame.height) * shownWidth / frame.width)));
            if (suitsQuick(shownWidth, h)) width = shownWidth, height = h;
        }
        const bool scaled = width != frame.width;
        quick = quick && (scaled || suitsQuick(frame.width, frame.height));
        const size_t count = static_cast<size_t>(width) * height;
        std::vector<uint32_t> fresh;
        uint32_t* pixels = nullptr;
        if (isSoleHolder(reuse) && reuse->pixelWidth() == width && reuse->pixelHeight() == height &&
            reuse->pixels().size() == count) {
            // The image was made mutable (Image::fromPixels).
            pixels = const_cast<uint32_t*>(reuse->pixels().data());
        } else {
            reuse.reset();
            fresh.resize(count);
            pixels = fresh.data();
        }
        const uint8_t* src[4] = {frame.luma.data(), frame.chroma.data(), nullptr, nullptr};
        int srcStride[4] = {frame.lumaStride, frame.chromaStride, 0, 0};
        if (quick) {
            splitChroma(frame, cb, cr);
            // Room after the last row for swscale's reads past a row's end.
            cb.resize(cb.size() + AV_INPUT_BUFFER_PADDING_SIZE);
            cr.resize(cr.size() + AV_INPUT_BUFFER_PADDING_SIZE);
            src[1] = cb.data();
            src[2] = cr.data();
            srcStride[1] = srcStride[2] = frame.chromaWidth();
        }
        // This processor's vector path converts a picture for a window at
        // once (a window's frame mostly takes the picture's rows instead,
        // see WindowPicture).
        const bool ownPath = quick && YuvToBgra::hasVectorPath();
        const int cw = frame.chromaWidth(), ch = frame.chromaHeight();
        const bool byFourThirds = scaled && width * 3 == frame.width * 4 && height * 3 == frame.height * 4 &&
                                  scalesByFourThirds(frame.width, frame.height) && scalesByFourThirds(cw, ch) &&
                                  cw * 4 == width / 2 * 3 && ch * 4 == height / 2 * 3;
        if (scaled) {
            const size_t area = static_cast<size_t>(width) * height;
            sy.resize(area + AV_INPUT_BUFFER_PADDING_SIZE);
            su.resize(area / 4 + AV_INPUT_BUFFER_PADDING_SIZE);
            sv.resize(area / 4 + AV_INPUT_BUFFER_PADDING_SIZE);
            uint8_t* scaledPlanes[4] = {sy.data(), su.data(), sv.data(), nullptr};
            int strides[4] = {width, width / 2, width / 2, 0};
            // A clip shown at 4/3 of its size (480 pixels at 640) has a
            // scaler of its own, a few times quicker than swscale's.
            if (byFourThirds) {
                scalePlaneByFourThirds(src[0], srcStride[0], frame.width, frame.height, scaledPlanes[0], strides[0]);
                scalePlaneByFourThirds(src[1], srcStride[1], cw, ch, scaledPlanes[1], strides[1]);
                scalePlaneByFourThirds(src[2], srcStride[2], cw, ch, scaledPlanes[2], strides[2]);
            } else {
                const int64_t wantScaler = (int64_t{frame.width} * 65536 + frame.height) * 65536 + width;
                if (!scaler || scalerKey != wantScaler) {
                    scaler.reset(sws_getContext(frame.width, frame.height, AV_PIX_FMT_YUV420P, width, height,
                                                AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
                    if (!scaler) return nullptr;
                    scalerKey = wantScaler;
                }
                // Its quick horizontal pass reads a few bytes past each
                // row's end: the frame's luma, which ends with its last
                // row, is read from a copy with room after it.
                const size_t lumaBytes = static_cast<size_t>(frame.lumaStride) * frame.height;
                roomyLuma.resize(lumaBytes + AV_INPUT_BUFFER_PADDING_SIZE);
                std::copy_n(frame.luma.data(), std::min(lumaBytes, frame.luma.size()), roomyLuma.data());
                src[0] = roomyLuma.data();
                sws_scale(scaler.get(), src, srcStride, 0, frame.height, scaledPlanes, strides);
            }
            for (int i = 0; i < 3; ++i) {
                src[i] = scaledPlanes[i];
                srcStride[i] = strides[i];
            }
        }
        if (ownPath) {
            ownConverter(frame).picture(
                YuvPlanes{src[0], src[1], src[2], srcStride[0], srcStride[1], srcStride[2], width, height}, pixels,
                width);
        } else {
            // The converter fits one size, colour description and path.
            const int64_t want =
                ((int64_t{width} * 65536 + height) * 4 + (frame.bt709 ? 2 : 0) + (frame.fullRange ? 1 : 0)) * 2 +
                (quick ? 1 : 0);
            if (!sws || key != want) {
                sws.reset(sws_getContext(width, height, quick ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12, width, height,
                                         AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
                if (!sws) return nullptr;
                const int* coefficients = sws_getCoefficients(frame.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
                sws_setColorspaceDetails(sws.get(), coefficients, frame.fullRange ? 1 : 0,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                key = want;
            }
            uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
            const int dstStride[4] = {width * 4, 0, 0, 0};
            // Both paths write opaque pixels (the source has no alpha).
            sws_scale(sws.get(), src, srcStride, 0, height, dst, dstStride);
        }
        if (reuse) return reuse;
        return Image::fromOpaquePixels(width, height, std::move(fresh), double(width) / frame.width);
    }
};

// Every picture of every item has a number of its own (0 is none).
std::atomic<uint64_t> lastPictureNumber{0};

constexpr double kTimeSlack = 1e-9;
// Pictures decoded past the one shown.
constexpr size_t kPicturesAhead = 2;

}  // namespace

// The decoding state of an item. Once the item is loaded, its decoder
// thread (started when a picture is first asked for) owns the reader: it
// keeps the picture shown at the time last asked for and the next ones,
// converted to images, and reads again from the start when an earlier time
// is asked for. The main thread only reads the pictures and moves the time,
// waiting for the decoder when the picture it asks for is not ready.
struct PlayerItem::Impl {
    struct Picture {
        double start = 0;
        uint64_t number = 0;
        bool first = false;                 // the stream's first picture, also shown before its start
        std::shared_ptr<VideoFrame> frame;  // until converted
        // Converted: a window's picture, taken as rows (its image made only
        // where one is asked for), or the image.
        std::shared_ptr<WindowPicture> rows;
        std::shared_ptr<const Image> image;
        bool converted = false;
    };

    ~Impl();
    // On the main thread.
    void startDecoding();
    // The picture shown at `seconds` (under the lock): nullptr when there is
    // none; `known` is false while the pictures decoded cannot tell yet.
    const Picture* shownAt(double seconds, bool& known) const;
    // Moves the time asked for (under the lock).
    void askFor(double seconds);
    // Whether the decoder has anything to do for the time asked for (under
    // the lock): a time that moved on within the picture shown wakes it not.
    bool hasWork() const;
    void decode();
    void dropPast();
    void decodeNext(std::unique_lock<std::mutex>& lock);
    void convert(std::unique_lock<std::mutex>& lock, size_t index);

    std::string path;
    double duration = 0;
    std::shared_ptr<const DecodedAudio> audio;  // main thread
    bool soundTrack = false;                    // main thread: the clip has sound (decoded or not yet)
    // Main thread: the player to tell when the sound arrives.
    std::function<void()> soundArrived;

    // The decoder thread's own once it runs.
    std::unique_ptr<VideoFrameReader> reader;
    bool readerAtStart = true;
    PictureConverter converter;
    // Storage of pictures let go, filled again by the next ones.
    std::shared_ptr<VideoFrame> spareFrame;
    std::deque<std::shared_ptr<const Image>> spareImages;
    std::deque<std::shared_ptr<WindowPicture>> spareRows;
    void letGo(Picture& picture);
    // The shown picture at `seconds` once converted, waiting for the
    // decoder (on the main thread); nullptr when there is none.
    const Picture* waitForShown(std::unique_lock<std::mutex>& lock, double seconds);

    std::mutex mutex;
    std::condition_variable work;  // the decoder waits for a new time or the end
    std::condition_variable done;  // the main thread waits for a picture
    std::deque<Picture> pictures;  // in decoding order
    double target = 0;             // the time last asked for
    bool finished = false;         // the reader has no more pictures
    bool brokeOff = false;         // the data ended well before the item's end
    bool forWindow = false;        // a window's frame asked: the quicker conversion
    int shownWidth = 0;            // the width in pixels a window shows the pictures at
    // The rows of those pictures the window showed last.
    int shownFirstRow = 0, shownLastRow = WindowPicture::kAllRows;
    bool stop = false;
    std::thread thread;
};

PlayerItem::Impl::~Impl() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    work.notify_all();
    thread.join();
}

void PlayerItem::Impl::startDecoding() {
    if (!thread.joinable()) thread = std::thread([this] { decode(); });
}

const PlayerItem::Impl::Picture* PlayerItem::Impl::shownAt(double seconds, bool& known) const {
    if (pictures.empty()) {
        known = finished;
        return nullptr;
    }
    // Before the oldest picture kept: the decoder reads again from the start.
    if (seconds + kTimeSlack < pictures.front().start && !pictures.front().first) {
        known = false;
        return nullptr;
    }
    size_t i = 0;
    while (i + 1 < pictures.size() && pictures[i + 1].start <= seconds + kTimeSlack) ++i;
    known = i + 1 < pictures.size() || finished;
    return &pictures[i];
}

void PlayerItem::Impl::askFor(double seconds) {
    startDecoding();
    if (seconds == target) return;
    target = seconds;
    if (hasWork()) work.notify_one();
}

bool PlayerItem::Impl::hasWork() const {
    if (pictures.size() >= 2 && pictures[1].start <= target + kTimeSlack) return true;  // past pictures to let go
    if (!pictures.empty() && target + kTimeSlack < pictures.front().start && !pictures.front().first) return true;
    bool known = false;
    const Picture* shown = shownAt(target, known);
    if (!known || (shown && !shown->converted)) return true;
    if (!finished && pictures.size() < 1 + kPicturesAhead) return true;
    return std::any_of(pictures.begin(), pictures.end(), [](const Picture& p) { return !p.converted; });
}

void PlayerItem::Impl::letGo(Picture& picture) {
    if (picture.frame) spareFrame = std::move(picture.frame);
    // Pictures still held elsewhere are not waited for long.
    if (picture.rows) {
        spareRows.push_back(std::move(picture.rows));
        if (spareRows.size() > 3) spareRows.pop_front();
    }
    if (!picture.image) return;
    spareImages.push_back(std::move(picture.image));
    if (spareImages.size() > 3) spareImages.pop_front();
}

namespace {

// The first of the kept storage that nobody else holds any more, taken out.
template <class T>
std::shared_ptr<T> takeSole(std::deque<std::shared_ptr<T>>& spare) {
    for (auto it = spare.begin(); it != spare.end(); ++it) {
        if (!isSoleHolder(*it)) continue;
        auto taken = std::move(*it);
        spare.erase(it);
        return taken;
    }
    return nullptr;
}

}  // namespace

void PlayerItem::Impl::dropPast() {
    while (pictures.size() >= 2 && pictures[1].start <= target + kTimeSlack) {
        letGo(pictures.front());
        pictures.pop_front();
    }
}

void PlayerItem::Impl::decodeNext(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    auto frame = reader ? reader->copyNextFrame(std::move(spareFrame)) : nullptr;
    lock.lock();
    if (frame) {
        Picture picture;
        picture.start = frame->presentationTime.seconds();
        picture.number = ++lastPictureNumber;
        picture.first = readerAtStart;
        picture.frame = std::move(frame);
        pictures.push_back(std::move(picture));
        readerAtStart = false;
    } else {
        finished = true;
        // The last picture more than a second short of the end: the data broke off.
        if (!pictures.empty() && duration - pictures.back().start > 1.0) brokeOff = true;
    }
    done.notify_all();
}

void PlayerItem::Impl::convert(std::unique_lock<std::mutex>& lock, size_t index) {
    std::shared_ptr<VideoFrame> frame = pictures[index].frame;
    const uint64_t number = pictures[index].number;
    const bool quick = forWindow;
    const int width = shownWidth, firstRow = shownFirstRow, lastRow = shownLastRow;
    std::shared_ptr<WindowPicture> reuseRows = quick ? takeSole(spareRows) : nullptr;
    if (reuseRows && !spareFrame) spareFrame = reuseRows->takeFrame();
    std::shared_ptr<const Image> reuse = takeSole(spareImages);
    lock.unlock();
    // A window's frame takes the picture's rows where it can; an image
    // otherwise.
    auto rows = quick && frame ? WindowPicture::make(frame, width, std::move(reuseRows), firstRow, lastRow) : nullptr;
    auto image = frame && !rows ? converter.imageOf(*frame, quick, std::move(reuse), width) : nullptr;
    lock.lock();
    // Only this thread removes pictures, but look it up again all the same.
    for (auto& picture : pictures) {
        if (picture.number != number) continue;
        picture.rows = rows;
        picture.image = image;
        picture.frame.reset();
        picture.converted = true;
    }
    if (reuse) spareImages.push_back(std::move(reuse));
    // The window's picture holds its frame.
    if (!rows) spareFrame = std::move(frame);
    done.notify_all();
}

void PlayerItem::Impl::decode() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
        dropPast();
        if (!pictures.empty() && target + kTimeSlack < pictures.front().start && !pictures.front().first) {
            // Back in time: read again from the start.
            for (auto& picture : pictures) letGo(picture);
            pictures.clear();
            finished = false;
            lock.unlock();
            if (!reader || !reader->rewind()) reader = VideoFrameReader::open(path);
            readerAtStart = true;
            lock.lock();
            if (!reader) {
                finished = true;
                done.notify_all();
            }
            continue;
        }
        bool known = false;
        const Picture* shown = shownAt(target, known);
        if (!known) {
            decodeNext(lock);
            continue;
        }
        if (shown && !shown->converted) {
            convert(lock, static_cast<size_t>(shown - &pictures.front()));
            continue;
        }
        if (!finished && pictures.size() < 1 + kPicturesAhead) {
            decodeNext(lock);
            continue;
        }
        auto later = std::find_if(pictures.begin(), pictures.end(), [](const Picture& p) { return !p.converted; });
        if (later != pictures.end()) {
            convert(lock, static_cast<size_t>(later - pictures.begin()));
            continue;
        }
        // Nothing to do (askFor wakes it when a time needs work).
        work.wait(lock);
    }
}

PlayerItem::PlayerItem() : impl_(std::make_unique<Impl>()) {}
PlayerItem::~PlayerItem() = default;

std::shared_ptr<PlayerItem> PlayerItem::make(const std::string& url) {
    auto item = std::shared_ptr<PlayerItem>(new PlayerItem());
    item->url_ = url;
    item->path_ = pathOfURL(url);
    return item;
}

bool PlayerItem::hasAudio() const { return impl_->audio && impl_->audio->frameCount() > 0; }

namespace {

// The sounds of the items loaded, decoded one at a time off the main loop.
DispatchQueue& soundDecoding() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::serial("player sound"));
    return **queue;
}

}  // namespace

// The file is opened once, by the reader that decodes its pictures: its
// description comes from there, and the first picture is decoded here so
// that a clip whose pictures cannot be decoded fails at once. Its sound, a
// longer decode, is the worker's.
void PlayerItem::load() {
    if (status_ != PlayerItemStatus::Unknown) return;
    auto fail = [this](std::string why) {
        status_ = PlayerItemStatus::Failed;
        error_ = std::move(why);
        impl_->reader.reset();
    };
    impl_->reader = VideoFrameReader::open(path_);
    if (!impl_->reader || impl_->reader->isAttachedPicture()) {
        // Told apart for the reason given: a file with no clip, or a clip
        // whose pictures this machine cannot decode.
        auto asset = MediaAsset::open(path_);
        if (!asset->isReadable() || !asset->hasVideo()) return fail("the file holds no playable clip");
        return fail("the clip's pictures cannot be decoded");
    }
    auto first = impl_->reader->copyNextFrame();
    if (!first) return fail("the clip has no picture");
    duration_ = std::max(0.0, impl_->reader->duration());
    width_ = first->width;
    height_ = first->height;
    // The decoder thread does not run yet: nothing to lock.
    Impl& d = *impl_;
    d.path = path_;
    d.duration = duration_;
    Impl::Picture picture;
    picture.start = first->presentationTime.seconds();
    picture.number = ++lastPictureNumber;
    picture.first = true;
    picture.frame = std::move(first);
    d.pictures.push_back(std::move(picture));
    d.readerAtStart = false;
    status_ = PlayerItemStatus::ReadyToPlay;
    if (!d.reader->hasAudio()) return;
    d.soundTrack = true;
    const auto frames = static_cast<int64_t>(std::ceil((duration_ + 1) * 48000));
    std::weak_ptr<PlayerItem> weak = weak_from_this();
    soundDecoding().async([weak, path = path_, frames] {
        if (weak.expired()) return;  // gone before its turn
        auto audio = std::make_shared<const DecodedAudio>(AudioFileReader::read(path, frames));
        RunLoop::main().post([weak, audio = std::move(audio)]() mutable {
            if (auto item = weak.lock()) item->soundDecoded(std::move(audio));
        });
    });
}

void PlayerItem::soundDecoded(std::shared_ptr<const DecodedAudio> audio) {
    if (!audio || audio->sampleRate <= 0 || audio->frameCount() == 0) return;
    impl_->audio = std::move(audio);
    if (impl_->soundArrived) impl_->soundArrived();
}

const PlayerItem::Impl::Picture* PlayerItem::Impl::waitForShown(std::unique_lock<std::mutex>& lock, double seconds) {
    askFor(seconds);
    const Picture* shown = nullptr;
    done.wait(lock, [&] {
        bool known = false;
        shown = shownAt(seconds, known);
        return known && (!shown || shown->converted);
    });
    return shown;
}

std::shared_ptr<const Image> PlayerItem::imageAt(double seconds, uint64_t* number, double* start) {
    if (number) *number = 0;
    if (status_ != PlayerItemStatus::ReadyToPlay) return nullptr;
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lock(d.mutex);
    const Impl::Picture* shown = d.waitForShown(lock, seconds);
    if (!shown) return nullptr;
    if (number) *number = shown->number;
    if (start) *start = shown->start;
    if (shown->image || !shown->rows) return shown->image;
    // A window's picture asked for whole: its image is made here, once.
    std::shared_ptr<const WindowPicture> rows = shown->rows;
    const uint64_t shownNumber = shown->number;
    lock.unlock();
    auto image = rows->image();
    lock.lock();
    for (auto& picture : d.pictures)
        if (picture.number == shownNumber && !picture.image) picture.image = image;
    return image;
}

std::shared_ptr<const WindowPicture> PlayerItem::windowPictureAt(double seconds, uint64_t* number) {
    if (number) *number = 0;
    if (status_ != PlayerItemStatus::ReadyToPlay) return nullptr;
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lock(d.mutex);
    const Impl::Picture* shown = d.waitForShown(lock, seconds);
    if (!shown || !shown->rows) return nullptr;
    if (number) *number = shown->number;
    return shown->rows;
}

std::optional<uint64_t> PlayerItem::readyPictureAt(double seconds, bool forWindow) {
    if (status_ != PlayerItemStatus::ReadyToPlay) return 0;
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (forWindow) d.forWindow = true;
    d.askFor(seconds);
    bool known = false;
    const Impl::Picture* shown = d.shownAt(seconds, known);
    if (!known || (shown && !shown->converted)) return std::nullopt;
    return shown ? shown->number : 0;
}

std::optional<double> PlayerItem::nextPictureStart(double seconds) {
    if (status_ != PlayerItemStatus::ReadyToPlay) return std::nullopt;
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    bool known = false;
    const Impl::Picture* shown = d.shownAt(seconds, known);
    if (!known || !shown) return std::nullopt;
    for (size_t i = 0; i + 1 < d.pictures.size(); ++i)
        if (&d.pictures[i] == shown) return d.pictures[i + 1].start;
    return std::nullopt;
}

void PlayerItem::setWindowPictureWidth(int pixels, int firstRow, int lastRow) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->shownWidth = std::max(0, pixels);
    impl_->shownFirstRow = firstRow;
    impl_->shownLastRow = lastRow;
}

std::shared_ptr<const DecodedAudio> PlayerItem::decodedSound() const { return impl_->audio; }

bool PlayerItem::hasSoundTrack() const { return impl_->soundTrack; }

bool PlayerItem::brokeOff() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->brokeOff;
}

struct Player::Observers {
    ObserverToken interruption;
    ObserverToken background;
};

Player::Player() = default;

Player::~Player() {
    if (endTimer_) endTimer_->invalidate();
    for (auto& [token, observer] : timeObservers_)
        if (observer.timer) observer.timer->invalidate();
    stopSound();
}

std::shared_ptr<Player> Player::make(const std::optional<std::string>& url) {
    auto player = std::shared_ptr<Player>(new Player());
    player->initWithURL(url);
    return player;
}

void Player::initWithURL(const std::optional<std::string>& url) {
    observers_ = std::make_unique<Observers>();
    std::weak_ptr<Player> weak = weak_from_this();
    observers_->interruption = NotificationCenter::defaultCenter().addObserver(
        AudioSession::InterruptionNotification, [weak](const Notification& n) {
            auto it = n.userInfo.find(AudioSession::InterruptionTypeKey);
            if (it == n.userInfo.end()) return;
            const auto* type = std::any_cast<unsigned>(&it->second);
            if (!type || *type != AudioSession::InterruptionTypeBegan) return;
            if (auto self = weak.lock()) self->interruptionBegan();
        });
    // The platform pauses playback when the application leaves the screen;
    // the application plays on when it comes back, where it wants to.
    observers_->background = NotificationCenter::defaultCenter().addObserver(
        UIApplicationDidEnterBackgroundNotification, [weak](const Notification&) {
            if (auto self = weak.lock()) self->setRate(0.0f);
        });
    if (url) replaceCurrentItemWithPlayerItem(PlayerItem::make(*url));
}

void Player::interruptionBegan() {
    // The platform pauses playback for the other application.
    setRate(0.0f);
}

void Player::replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    if (item == item_) return;
    stopSound();
    item_ = std::move(item);
    anchorTime_ = 0;
    anchorClock_ = RunLoop::main().now();
    endReported_ = false;
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
    std::weak_ptr<Player> weak = weak_from_this();
    if (!item_) {
        RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (self && !self->item_ && self->statusObserver_) self->statusObserver_(std::nullopt);
        });
        return;
    }
    std::weak_ptr<PlayerItem> weakItem = item_;
    if (item_->status_ == PlayerItemStatus::Unknown && !item_->loadQueued_) {
        item_->loadQueued_ = true;
        RunLoop::main().post([weak, weakItem] {
            auto it = weakItem.lock();
            if (!it) return;
            it->load();
            if (auto self = weak.lock()) self->itemLoaded(it);
        });
    } else {
        RunLoop::main().post([weak, weakItem] {
            auto it = weakItem.lock();
            auto self = weak.lock();
            if (it && self) self->itemLoaded(it);
        });
    }
}

void Player::itemLoaded(const std::shared_ptr<PlayerItem>& item) {
    if (item != item_) return;
    // The sound decoded after the item loaded joins the playback where it
    // has got to.
    std::weak_ptr<Player> weak = weak_from_this();
    std::weak_ptr<PlayerItem> weakItem = item;
    item->impl_->soundArrived = [weak, weakItem] {
        auto self = weak.lock();
        if (self && self->item_ && self->item_ == weakItem.lock()) self->updateSound();
    };
    anchorClock_ = RunLoop::main().now();
    scheduleEnd();
    updateSound();
    notifyStatus();
}

void Player::notifyStatus() {
    if (!statusObserver_ || !item_) return;
    auto keep = shared_from_this();
    statusObserver_(item_->status());
}

double Player::currentTime() const { return timeAtClock(RunLoop::main().now()); }

double Player::timeAtClock(double clock) const {
    if (!item_ || item_->status() != PlayerItemStatus::ReadyToPlay) return anchorTime_;
    // The sound heard is the clock where the device plays it.
    if (const auto heard = soundTimeAt(clock)) return std::clamp(*heard, 0.0, item_->duration());
    // While the picture waits for the sound, its time stands.
    const double elapsed = holding_ ? std::max(0.0, clock - anchorClock_) : clock - anchorClock_;
    const double t = anchorTime_ + elapsed * rate_;
    return std::clamp(t, 0.0, item_->duration());
}

void Player::rebase() {
    anchorTime_ = currentTime();
    anchorClock_ = startClock();
}

void Player::setRate(float rate) {
    rebase();
    const bool changed = (rate_ > 0) != (rate > 0);
    rate_ = std::max(0.0f, rate);
    scheduleEnd();
    updateSound();
    if (changed) updateTimeObservers(true);
}

Player::TimeObserverToken Player::addPeriodicTimeObserverForInterval(double interval,
                                                                     std::function<void(double)> block) {
    const TimeObserverToken token = nextTimeObserver_++;
    if (!block || !(interval > 0)) return token;
    TimeObserver& observer = timeObservers_[token];
    observer.interval = interval;
    observer.block = std::make_shared<std::function<void(double)>>(std::move(block));
    updateTimeObservers(false);
    return token;
}

void Player::removeTimeObserver(TimeObserverToken token) {
    auto it = timeObservers_.find(token);
    if (it == timeObservers_.end()) return;
    if (it->second.timer) it->second.timer->invalidate();
    timeObservers_.erase(it);
}

void Player::updateTimeObservers(bool jumped) {
    std::weak_ptr<Player> weak = weak_from_this();
    const bool playing = rate_ > 0;
    for (auto& [token, observer] : timeObservers_) {
        if (!playing && observer.timer) {
            observer.timer->invalidate();
            observer.timer.reset();
        }
        if (playing && !observer.timer) {
            std::weak_ptr<std::function<void(double)>> block = observer.block;
            observer.timer = Timer::scheduled(observer.interval, true, [weak, block](Timer&) {
                auto self = weak.lock();
                auto call = block.lock();
                if (self && call) (*call)(self->currentTime());
            });
        }
        if (jumped) {
            std::weak_ptr<std::function<void(double)>> block = observer.block;
            RunLoop::main().post([weak, block] {
                auto self = weak.lock();
                auto call = block.lock();
                if (self && call) (*call)(self->currentTime());
            });
        }
    }
}

void Player::seekToTime(double seconds, double toleranceBefore, double toleranceAfter) {
    if ((toleranceBefore > 0 || toleranceAfter > 0) && item_ && item_->status() == PlayerItemStatus::ReadyToPlay) {
        // Any picture start inside the window will do: the one on screen at the time.
        double start = NAN;
        item_->imageAt(std::max(0.0, seconds), nullptr, &start);
        if (start <= seconds && seconds - start <= toleranceBefore) seconds = start;
    }
    seekToTime(seconds);
}

void Player::seekToTime(double seconds) {
    const double end = item_ && item_->status() == PlayerItemStatus::ReadyToPlay ? item_->duration() : 0;
    anchorTime_ = std::clamp(seconds, 0.0, end);
    anchorClock_ = startClock();
    endReported_ = false;
    scheduleEnd();
    seekSound();
    // A clip played to its end and sought (looped) is heard again.
    updateSound();
    updateTimeObservers(true);
}

void Player::scheduleEnd() {
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
    if (!item_ || item_->status() != PlayerItemStatus::ReadyToPlay || rate_ <= 0 || endReported_) return;
    // From the end of a hold while the picture waits for the sound.
    const double left = std::max(0.0, anchorClock_ + (item_->duration() - anchorTime_) / rate_ - RunLoop::main().now());
    std::weak_ptr<Player> weak = weak_from_this();
    endTimer_ = Timer::scheduled(std::max(0.0, left), false, [weak](Timer&) {
        if (auto self = weak.lock()) self->reachedEnd();
    });
}

void Player::reachedEnd() {
    endTimer_.reset();
    if (!item_) return;
    // The picture follows a sound that is not heard to the end yet (it
    // stalled, or its device's clock runs slow): the end is when it is.
    if (const auto heard = soundTimeAt(RunLoop::main().now()); heard && *heard < item_->duration() - 1e-3) {
        anchorTime_ = *heard;
        anchorClock_ = RunLoop::main().now();
        scheduleEnd();
        return;
    }
    rebase();
    endReported_ = true;
    auto item = item_;
    if (actionAtItemEnd_ == PlayerActionAtItemEnd::Pause) setRate(0.0f);
    auto keep = shared_from_this();
    if (item->brokeOff()) {
        NotificationCenter::defaultCenter().post(AVPlayerItemFailedToPlayToEndTimeNotification, item,
                                                 {{"error", std::string("the clip's data broke off")}});
    } else {
        NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, item);
    }
    // The sound ends with the clip, unless an observer sought (looped) it
    // meanwhile: then it plays on without a gap.
    updateSound();
}

std::shared_ptr<const Image> Player::currentImage() const { return imageAtClock(RunLoop::main().now()); }

std::shared_ptr<const Image> Player::imageAtClock(double clock, uint64_t* number) const {
    if (number) *number = 0;
    if (!item_) return nullptr;
    return item_->imageAt(timeAtClock(clock), number);
}

std::shared_ptr<const WindowPicture> Player::windowPictureAtClock(double clock, uint64_t* number) const {
    if (number) *number = 0;
    if (!item_) return nullptr;
    return item_->windowPictureAt(timeAtClock(clock), number);
}

std::optional<uint64_t> Player::readyPictureAtClock(double clock, bool forWindow) const {
    if (!item_) return 0;
    return item_->readyPictureAt(timeAtClock(clock), forWindow);
}

std::optional<double> Player::nextPictureClock(double clock) const {
    if (!item_ || rate_ <= 0) return std::nullopt;
    const double time = timeAtClock(clock);
    const auto start = item_->nextPictureStart(time);
    if (!start) return std::nullopt;
    // The sound's clock runs as the run loop's while the sound is heard.
    if (soundTimeAt(clock)) return clock + std::max(0.0, *start - time);
    return anchorClock_ + (*start - anchorTime_) / rate_;
}

void Player::setWindowPictureWidth(int pixels, int firstRow, int lastRow) const {
    if (item_) item_->setWindowPictureWidth(pixels, firstRow, lastRow);
}

}  // namespace qv
