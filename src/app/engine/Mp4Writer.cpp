#include "app/engine/Mp4Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/EncoderSetup.h"

namespace qv {

namespace {

// What an export draws, reads back and mixes its frames and sound with.
struct Sources {
    graphic_render_callback_t graphic;
    audio_render_callback_t audio;
    std::function<void()> prepare;
    graphic_readback_callback_t readback;
    std::function<void()> resolve;
    std::function<void()> fetch;
};

struct WriterCallbacks {
    std::mutex mutex;
    cropping_process_callback_t progress;
    Sources sources;
};

WriterCallbacks& callbacks() {
    static WriterCallbacks* c = new WriterCallbacks();
    return *c;
}

std::mutex gCancelMutex;
bool gCancel = false;

std::mutex gErrorMutex;
std::string gLastError;

void setError(const std::string& text) {
    std::lock_guard<std::mutex> lock(gErrorMutex);
    gLastError = text;
}

bool cancelled() {
    std::lock_guard<std::mutex> lock(gCancelMutex);
    return gCancel;
}

std::string averr(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Everything one convert() builds, released in reverse order whatever happens.
struct Writer {
    AVFormatContext* oc = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* converter = nullptr;
    AVPacket* packet = nullptr;
    bool fileOpen = false;
    bool headerWritten = false;
    std::string error;

    ~Writer() {
        av_packet_free(&packet);
        sws_freeContext(converter);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (oc) {
            if (fileOpen) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }

    bool fail(const std::string& what, int code = 0) {
        error = code ? what + ": " + averr(code) : what;
        return false;
    }

    bool setUp(const std::string& tempPath) {
        int rc = avformat_alloc_output_context2(&oc, nullptr, "mp4", tempPath.c_str());
        if (rc < 0 || !oc) return fail("mp4 muxer unavailable", rc);

        // Frames arrive a few milliseconds apart, so two frame threads keep
        // up; each one more holds two more pictures of the encoder's (1.4 MB
        // each at this size) for nothing. The look-ahead runs in step with
        // the encoding, which would otherwise hold one more.
        const bool globalHeader = (oc->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        H264EncoderSettings pictures;
        pictures.width = kWriterVideoSize;
        pictures.height = kWriterVideoSize;
        pictures.timeBase = AVRational{1, 12000};
        pictures.frameRate = AVRational{30, 1};
        pictures.profile = "baseline";
        pictures.level = "41";
        pictures.constantRateFactor = 18;
        pictures.frameThreads = 2;
        pictures.lookAheadInStep = true;
        pictures.globalHeader = globalHeader;
        std::string why;
        video = openH264Encoder(pictures, why);
        if (!video) return fail(why);
        videoStream = avformat_new_stream(oc, nullptr);
        if (!videoStream) return fail("out of memory");
        videoStream->time_base = video->time_base;
        rc = avcodec_parameters_from_context(videoStream->codecpar, video);
        if (rc < 0) return fail("video stream parameters", rc);

        // Sound: AAC LC, stereo float planes at 44.1 kHz.
        audio = openAacEncoder({44100, 2, 128000, globalHeader}, why);
        if (!audio) return fail(why);
        audioStream = avformat_new_stream(oc, nullptr);
        if (!audioStream) return fail("out of memory");
        audioStream->time_base = audio->time_base;
        rc = avcodec_parameters_from_context(audioStream->codecpar, audio);
        if (rc < 0) return fail("audio stream parameters", rc);

        if (!buildConverter()) return false;

        packet = av_packet_alloc();
        if (!packet) return fail("out of memory");

        rc = avio_open(&oc->pb, tempPath.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return fail("cannot open the output file", rc);
        fileOpen = true;
        // The index goes ahead of the media ("faststart": the trailer moves
        // the media up behind it), so that a player fetching the published
        // clip over the network starts before the whole file is in.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        rc = avformat_write_header(oc, &options);
        av_dict_free(&options);
        if (rc < 0) return fail("cannot write the container header", rc);
        headerWritten = true;
        return true;
    }

    // RGBA frames in, the encoder's yuv420p out. This is the very conversion
    // FFmpeg's "format" filter makes (its scaler, bicubic, the same picture
    // byte for byte) without loading libavfilter, whose many libraries would
    // add a good part of the export's start-up.
    bool buildConverter() {
        converter = sws_getContext(kWriterVideoSize, kWriterVideoSize, AV_PIX_FMT_RGBA, kWriterVideoSize,
                                   kWriterVideoSize, video->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!converter) return fail("no colour conversion to the encoder's format");
        return true;
    }

    // Sends `frame` (or a flush when null) and writes every packet the
    // encoder yields. A frame the encoder rejects is dropped; a packet that
    // cannot be written fails the export.
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int rc = avcodec_send_frame(codec, frame);
        if (rc < 0 && frame) return true;  // this frame is lost, the export goes on
        while (true) {
            rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return frame ? true : fail("encoder flush", rc);
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(oc, packet);
            av_packet_unref(packet);
            if (rc < 0) return fail("cannot write to the output file", rc);
        }
    }

    // Writes the trailer and closes the file; answers `ok`, or false when
    // either fails (the first failure is the writer's error).
    bool close(bool ok) {
        if (headerWritten) {
            const int rc = av_write_trailer(oc);
            if (rc < 0 && ok) ok = fail("cannot write the container trailer", rc);
        }
        if (fileOpen) {
            const int rc = avio_closep(&oc->pb);
            fileOpen = false;
            if (rc < 0 && ok) ok = fail("cannot close the output file", rc);
        }
        return ok;
    }

    // Converts a 480x480 RGBA picture (rows of 480 * 4 bytes) into `out`, a
    // picture of the encoder's format and size.
    void convertPicture(const uint8_t* rgba, AVFrame* out) const {
        const uint8_t* const in[4] = {rgba, nullptr, nullptr, nullptr};
        const int inRows[4] = {kWriterVideoSize * 4, 0, 0, 0};
        sws_scale(converter, in, inRows, 0, kWriterVideoSize, out->data, out->linesize);
    }
};

using FramePtr = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;

void freeFrame(AVFrame* frame) { av_frame_free(&frame); }

FramePtr newFrame() { return FramePtr(av_frame_alloc(), freeFrame); }

// Pictures of the encoder's format, reused once it has taken them in: a new
// buffer per frame would be fresh memory for the kernel to fault in every
// time. Freed when the last one returns.
class PicturePool {
public:
    explicit PicturePool(AVPixelFormat format)
        : format_(format),
          bytes_(av_image_get_buffer_size(format, kWriterVideoSize, kWriterVideoSize, kAlign)),
          // Room past the last row for readers that run over in vector widths.
          pool_(bytes_ > 0 ? av_buffer_pool_init(static_cast<size_t>(bytes_) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr)
                           : nullptr) {}
    ~PicturePool() { av_buffer_pool_uninit(&pool_); }
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // A 480x480 picture of the pool's memory; null when out of memory.
    FramePtr take() {
        FramePtr frame = newFrame();
        if (!frame || !pool_) return FramePtr(nullptr, freeFrame);
        frame->buf[0] = av_buffer_pool_get(pool_);
        if (!frame->buf[0]) return FramePtr(nullptr, freeFrame);
        frame->format = format_;
        frame->width = kWriterVideoSize;
        frame->height = kWriterVideoSize;
        if (av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format_, kWriterVideoSize,
                                 kWriterVideoSize, kAlign) < 0)
            return FramePtr(nullptr, freeFrame);
        return frame;
    }

private:
    static constexpr int kAlign = 64;
    AVPixelFormat format_;
    int bytes_;
    AVBufferPool* pool_;
};

// The picture at `t` (1/600 s): read back as RGBA into `rgba` (480 * 480 * 4
// bytes and padding), then converted on this thread into a picture of the pool for the
// encoder, so that the encoding thread only encodes.
FramePtr readPicture(int64_t t, std::vector<uint8_t>& rgba, PicturePool& pictures, const Writer& writer,
                     const graphic_readback_callback_t& readback, std::string& error) {
    FramePtr frame = pictures.take();
    if (!frame) {
        error = "out of memory";
        return frame;
    }
    if (readback) readback(rgba.data(), kWriterVideoSize, kWriterVideoSize);
    else std::fill_n(rgba.begin(), static_cast<size_t>(kWriterVideoSize) * kWriterVideoSize * 4, uint8_t{0});
    writer.convertPicture(rgba.data(), frame.get());
    frame->pts = t * 20;
    return frame;
}

// `frameSize` samples from sample `position` on, as a planar stereo frame.
FramePtr readAudio(int64_t position, int frameSize, const audio_render_callback_t& render, std::string& error) {
    FramePtr frame = newFrame();
    if (!frame) {
        error = "out of memory";
        return frame;
    }
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = frameSize;
    frame->sample_rate = 44100;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&frame->ch_layout, &stereo);
    int rc = av_frame_get_buffer(frame.get(), 0);
    if (rc < 0) {
        error = "out of memory: " + averr(rc);
        return FramePtr(nullptr, freeFrame);
    }
    float* left = reinterpret_cast<float*>(frame->data[0]);
    float* right = reinterpret_cast<float*>(frame->data[1]);
    if (render) {
        render(left, right, frameSize * 4, static_cast<double>(position));
    } else {
        std::fill_n(left, frameSize, 0.0f);
        std::fill_n(right, frameSize, 0.0f);
    }
    frame->pts = position;
    return frame;
}

// Encodes and writes, on a thread of its own, the frames that the drawing
// thread hands over, strictly in the order they were handed over, so that
// both encoders run while the next picture is drawn and converted.
// At most kVideoInFlight pictures wait at a time. The first failure is kept
// in the writer's error; later frames are dropped. Joins when destroyed.
class EncodeThread {
public:
    explicit EncodeThread(Writer& writer) : writer_(writer), thread_([this] { run(); }) {}
    ~EncodeThread() { finish(true); }

    // Hands a frame over; waits while too many pictures are pending. False
    // once encoding has failed (the frame is dropped).
    bool push(FramePtr frame, bool isVideo) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (isVideo) space_.wait(lock, [&] { return pendingVideo_ < kVideoInFlight || failed_; });
        if (failed_) return false;
        if (isVideo) ++pendingVideo_;
        jobs_.push_back(Job{std::move(frame), isVideo});
        ready_.notify_one();
        return true;
    }

    bool failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

    // Stops the thread and waits for it: after every pending frame has been
    // encoded, or at once with the pending frames dropped when `abandon`.
    // Answers whether everything handed over was encoded and written.
    bool finish(bool abandon) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            if (abandon) jobs_.clear();
            ready_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
        return !failed_;
    }

private:
    static constexpr int kVideoInFlight = 2;

    struct Job {
        FramePtr frame;
        bool isVideo;
    };

    void run() {
        for (;;) {
            Job job{FramePtr(nullptr, freeFrame), false};
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            const bool ok = job.isVideo ? writer_.encode(writer_.video, writer_.videoStream, job.frame.get())
                                        : writer_.encode(writer_.audio, writer_.audioStream, job.frame.get());
            job.frame.reset();
            std::lock_guard<std::mutex> lock(mutex_);
            if (job.isVideo) --pendingVideo_;
            if (!ok) {
                failed_ = true;
                jobs_.clear();
            }
            space_.notify_one();
        }
    }

    Writer& writer_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable space_;
    std::deque<Job> jobs_;
    int pendingVideo_ = 0;
    bool closed_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// The callbacks as registered when an export starts.
Sources registeredSources() {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    return callbacks().sources;
}

// Draws the frame at `time` (1/600 s) into the export target; answers true
// at or past the end of the timeline.
bool drawFrame(const Sources& sources, int64_t time) {
    if (sources.prepare) sources.prepare();
    return sources.graphic(time);
}

// Draws the timeline frame after frame from time zero, reads each picture
// back and hands it, with the sound that goes with it, to the encoder thread
// until the end, a cancel or a failure.
class FrameLoop {
public:
    FrameLoop(const Sources& sources, const Writer& writer, PicturePool& pictures, EncodeThread& encoder)
        : sources_(sources),
          writer_(writer),
          audioFrameSize_(writer.audio->frame_size),
          pictures_(pictures),
          encoder_(encoder) {}

    // Each answers whether the timeline was drawn to its end; `firstEnd` is
    // what drawing frame zero answered.
    bool runOneAtATime(bool firstEnd);
    bool runPipelined(bool firstEnd);

    bool ok() const { return ok_; }
    const std::string& readError() const { return readError_; }
    int64_t framesWritten() const { return framesWritten_; }

private:
    bool renderSound(int64_t time, std::vector<FramePtr>& out);
    bool handOver(FramePtr picture, std::vector<FramePtr>& sound);
    bool going() { return ok_ && !cancelled() && !encoder_.failed(); }
    FramePtr readVideo(int64_t time) {
        return readPicture(time, rgba_, pictures_, writer_, sources_.readback, readError_);
    }

    const Sources& sources_;
    const Writer& writer_;
    const int audioFrameSize_;
    // Where each picture is read back to before it is converted, with room
    // past the last row for the converter's reads in vector widths.
    std::vector<uint8_t> rgba_ = std::vector<uint8_t>(static_cast<size_t>(kWriterVideoSize) * kWriterVideoSize * 4 +
                                                      AV_INPUT_BUFFER_PADDING_SIZE);
    PicturePool& pictures_;
    EncodeThread& encoder_;
    bool ok_ = true;
    std::string readError_;
    int64_t t_ = 0;  // 1/600 s
    int64_t a_ = 0;  // samples at 44.1 kHz
    int64_t framesWritten_ = 0;
};

// The sound that goes with the frame at `time`: audio frames up to the
// frame's end (time + 20, times 73.5, halves up).
bool FrameLoop::renderSound(int64_t time, std::vector<FramePtr>& out) {
    const int64_t target = ((time + 20) * 147 + 1) / 2;
    while (a_ < target) {
        FramePtr sound = readAudio(a_, audioFrameSize_, sources_.audio, readError_);
        if (!sound) return ok_ = false;
        out.push_back(std::move(sound));
        a_ += audioFrameSize_;
    }
    return true;
}

// The encoder gets every picture before its sound.
bool FrameLoop::handOver(FramePtr picture, std::vector<FramePtr>& sound) {
    if (!encoder_.push(std::move(picture), true)) return false;
    ++framesWritten_;
    for (FramePtr& frame : sound)
        if (!encoder_.push(std::move(frame), false)) return false;
    sound.clear();
    return true;
}

// One frame at a time: drawn, read back, handed over.
bool FrameLoop::runOneAtATime(bool firstEnd) {
    std::vector<FramePtr> sound;
    bool first = true;
    while (going()) {
        const bool end = first ? firstEnd : drawFrame(sources_, t_);
        first = false;
        if (end) return true;
        FramePtr picture = readVideo(t_);
        if (!picture) {
            ok_ = false;
            break;
        }
        if (!renderSound(t_, sound) || !handOver(std::move(picture), sound)) break;
        t_ += 20;
    }
    return false;
}

// While the frame at t is drawn, the one before it waits resolved. Per
// frame: fetch that one, resolve this one, draw the next, and only then
// convert and hand over the fetched picture, so that GL always has work
// queued while the CPU converts, mixes and encodes.
bool FrameLoop::runPipelined(bool firstEnd) {
    bool waiting = false;  // a resolved frame waits to be fetched
    int64_t waitingTime = 0;
    std::vector<FramePtr> waitingSound;
    bool end = firstEnd;
    while (going()) {
        if (end) {
            if (waiting) {
                sources_.fetch();
                FramePtr picture = readVideo(waitingTime);
                if (!picture) {
                    ok_ = false;
                    break;
                }
                if (!handOver(std::move(picture), waitingSound)) break;
            }
            return true;
        }
        const bool fetched = waiting;
        if (fetched) sources_.fetch();
        sources_.resolve();
        const int64_t fetchedTime = waitingTime;
        std::vector<FramePtr> fetchedSound = std::move(waitingSound);
        waitingSound.clear();
        waiting = true;
        waitingTime = t_;
        t_ += 20;
        end = !cancelled() && drawFrame(sources_, t_);
        if (fetched) {
            FramePtr picture = readVideo(fetchedTime);
            if (!picture) {
                ok_ = false;
                break;
            }
            if (!handOver(std::move(picture), fetchedSound)) break;
        }
        if (!renderSound(waitingTime, waitingSound)) break;
    }
    return false;
}

// What writing the file came to.
struct Outcome {
    bool ok = true;
    bool finished = false;  // drawn to the end and every frame encoded and written
    int64_t framesWritten = 0;
    std::string error;
};

// Encodes the whole timeline into the open writer.
void encodeTimeline(Writer& w, const Sources& sources, bool firstEnd, Outcome& outcome) {
    PicturePool pictures(w.video->pix_fmt);  // outlives the encoder thread, which returns its frames
    EncodeThread encoder(w);
    FrameLoop loop(sources, w, pictures, encoder);
    const bool drawnToEnd =
        sources.resolve && sources.fetch ? loop.runPipelined(firstEnd) : loop.runOneAtATime(firstEnd);
    outcome.ok = loop.ok();
    outcome.framesWritten = loop.framesWritten();
    // Pending frames are encoded only when the timeline was drawn to its
    // end; a cancel or a failure drops them.
    if (!encoder.finish(!(outcome.ok && drawnToEnd))) outcome.ok = false;
    if (!loop.readError().empty() && w.error.empty()) w.error = loop.readError();
    if (outcome.ok && drawnToEnd) {
        outcome.ok = w.encode(w.video, w.videoStream, nullptr) && w.encode(w.audio, w.audioStream, nullptr);
        outcome.finished = outcome.ok;
    }
}

// Writes the whole file at `tempPath`.
Outcome writeFile(const std::string& tempPath, const Sources& sources) {
    Outcome outcome;
    Writer w;
    // The writer opens its file and its encoders on a thread of its own
    // while the first frame is drawn, which is the slowest frame (the clips'
    // decoders open and the shaders are built): neither waits for the
    // other. Nothing of the writer is touched until it is open.
    auto opened = std::async(std::launch::async, [&w, &tempPath] { return w.setUp(tempPath); });
    const bool firstEnd = !cancelled() && drawFrame(sources, 0);
    outcome.ok = opened.get();
    if (outcome.ok) encodeTimeline(w, sources, firstEnd, outcome);
    outcome.ok = w.close(outcome.ok);
    outcome.error = w.error;
    return outcome;
}

// Moves a complete file into place, or removes what was written and says
// why in `error`; answers whether the file is in place.
bool placeFile(const Outcome& outcome, const std::string& tempPath, const std::string& path, std::string& error) {
    bool ok = outcome.ok;
    error = outcome.error;
    if (ok && outcome.finished && outcome.framesWritten == 0) {
        ok = false;
        error = "the timeline has no frames";
    }
    if (ok && (!outcome.finished || cancelled())) {  // a cancel after the last frame still counts
        ok = false;
        error = "cancelled";
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(tempPath, path, ec);
        if (ec) {
            ok = false;
            error = "cannot move the file into place: " + ec.message();
        }
    }
    if (!ok) std::filesystem::remove(tempPath, ec);
    return ok;
}

}  // namespace

void register_ffmpeg() {
    // FFmpeg 5 registers its formats, codecs and filters by itself; keep the
    // library quiet but for errors.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

void register_cropping_process_callback(cropping_process_callback_t callback) {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    callbacks().progress = std::move(callback);
}
void register_graphic_render_callback(graphic_render_callback_t callback) {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    callbacks().sources.graphic = std::move(callback);
}
void register_audio_render_callback(audio_render_callback_t callback) {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    callbacks().sources.audio = std::move(callback);
}
void register_graphic_prepare_callback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    callbacks().sources.prepare = std::move(callback);
}
void register_graphic_resolve_callback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    callbacks().sources.resolve = std::move(callback);
}
void register_graphic_fetch_callback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    callbacks().sources.fetch = std::move(callback);
}
void register_graphic_readback_callback(graphic_readback_callback_t callback) {
    std::lock_guard<std::mutex> lock(callbacks().mutex);
    callbacks().sources.readback = std::move(callback);
}

void convert_cancel() {
    std::lock_guard<std::mutex> lock(gCancelMutex);
    gCancel = true;
}
void convert_reset_cancel() {
    std::lock_guard<std::mutex> lock(gCancelMutex);
    gCancel = false;
}
bool convert_is_cancelled() { return cancelled(); }

std::string convert_last_error() {
    std::lock_guard<std::mutex> lock(gErrorMutex);
    return gLastError;
}

int convert(const std::string& path) {
    setError("");
    if (path.empty()) {
        setError("no output path");
        return -1;
    }
    const Sources sources = registeredSources();
    if (!sources.graphic) {
        setError("no frame source registered");
        return -1;
    }
    const std::string tempPath = path + ".part";
    // An export of this file killed half-way left its ".part" here. Other
    // ".part" files of the folder are not this export's: another export may
    // be writing one at this moment (the start-up sweep removes the stale).
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
    const Outcome outcome = writeFile(tempPath, sources);
    std::string error;
    if (!placeFile(outcome, tempPath, path, error)) {
        setError(error);
        return -1;
    }
    return 0;
}

}  // namespace qv
