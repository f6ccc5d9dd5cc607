/*
 * Produces capture samples from FFmpeg's generated test signals or from a media file played round
 * and round. A factory at the end builds a source and opens it at once, so a caller gets either
 * one that is ready or nullptr with the reason. After that each next() pulls one sample, on the
 * calling thread and without locking, and gives it a time on the source's own timeline. Generated
 * signals take that time from the filter graph, while files add an offset that grows with every
 * pass. Video leaves as packed UYVY at two bytes a pixel.
 */
#include "platform/media/CaptureSource.h"

#include <algorithm>
#include <cstring>

#include "platform/media/AssetReader.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/FilterLibrary.h"
#include "platform/media/SampleBufferPool.h"

namespace qv::media_detail {
namespace {

struct GraphFreer {
    // A graph exists only once the library is loaded.
    void operator()(AVFilterGraph* g) const { filterLibrary()->avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFreer>;

// av_strerror writes a generic text even for a code it does not know, so messages built on this
// still say something.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// A filter graph without inputs ending in a buffer sink: FFmpeg's test sources.
class FilterSource : public CaptureSource {
public:
    // Builds the graph from its end backwards: the sink is created first, then the description is
    // parsed onto it, then the whole is configured. Any failure returns false, and the graph is
    // freed with the source.
    bool open(const std::string& description, bool audio, std::string* error) {
        initialiseFFmpeg();
        audio_ = audio;
        std::string unloaded;
        filters_ = filterLibrary(&unloaded);
        if (!filters_) return fail(unloaded, error);
        const FilterLibrary& f = *filters_;
        graph_.reset(f.avfilter_graph_alloc());
        const AVFilter* sinkFilter = f.avfilter_get_by_name(audio ? "abuffersink" : "buffersink");
        if (!graph_ || !sinkFilter) return fail("the filter library has no buffer sink", error);
        int rc = f.avfilter_graph_create_filter(&sink_, sinkFilter, "out", nullptr, nullptr, graph_.get());
        if (rc < 0) return fail(avError(rc), error);
        // Names are seen from the parsed text: its last, unlabelled output counts as "out", and
        // this entry says that "out" leads into pad 0 of the sink. FFmpeg frees the name with the
        // entry, hence av_strdup and not a literal.
        AVFilterInOut* inputs = f.avfilter_inout_alloc();
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        AVFilterInOut* outputs = nullptr;
        rc = f.avfilter_graph_parse_ptr(graph_.get(), description.c_str(), &inputs, &outputs, nullptr);
        // Parsing updates both lists to what stayed unconnected, so they are freed here before rc
        // is looked at, on success and failure alike.
        f.avfilter_inout_free(&inputs);
        f.avfilter_inout_free(&outputs);
        if (rc < 0) return fail(avError(rc), error);
        rc = f.avfilter_graph_config(graph_.get(), nullptr);
        if (rc < 0) return fail(avError(rc), error);
        // Makes the sink regroup audio into buffers of 1024 frames, about 23.2 ms each at 44.1
        // kHz, whatever sizes the filters produce.
        if (audio) f.av_buffersink_set_frame_size(sink_, 1024);
        frame_.reset(av_frame_alloc());
        return true;
    }

    std::shared_ptr<SampleBuffer> next(std::string* error) override {
        // The one frame is reused for each call. Its last content can be dropped because the
        // sample handed out then holds its own copy.
        av_frame_unref(frame_.get());
        const int rc = filters_->av_buffersink_get_frame(sink_, frame_.get());
        if (rc < 0) {
            if (error) *error = "The test source stopped: " + avError(rc);
            return nullptr;
        }
        const AVRational tb = filters_->av_buffersink_get_time_base(sink_);
        const AVFrame& f = *frame_;
        // Pictures are written whole below, so they may reuse a let-go one.
        auto sample =
            audio_ ? std::make_shared<SampleBuffer>() : pictures_.take(static_cast<size_t>(f.width) * 2 * f.height);
        // pts counts ticks of the sink's time base: at 1/30, a pts of 45 becomes 45/30, which is
        // 1.5 s.
        sample->presentationTime = MediaTime::make(frame_->pts * tb.num, tb.den);
        if (audio_) {
            sample->mediaType = MediaType::Audio;
            sample->sampleRate = f.sample_rate;
            sample->channels = f.ch_layout.nb_channels;
            // Two bytes a value, interleaved in data[0]: this holds because the tone's description
            // forces s16. 1024 mono frames give 2048 bytes.
            const size_t bytes = static_cast<size_t>(f.nb_samples) * 2 * sample->channels;
            sample->data.assign(f.data[0], f.data[0] + bytes);
        } else {
            sample->mediaType = MediaType::Video;
            sample->width = f.width;
            sample->height = f.height;
            const size_t row = static_cast<size_t>(f.width) * 2;
            // Copied row by row because FFmpeg may pad its rows: linesize can exceed the width * 2
            // bytes that the sample keeps.
            for (int y = 0; y < f.height; ++y)
                std::memcpy(sample->data.data() + row * y, f.data[0] + static_cast<size_t>(f.linesize[0]) * y, row);
        }
        return sample;
    }

private:
    bool fail(const std::string& message, std::string* error) {
        if (error) *error = message;
        return false;
    }

    const FilterLibrary* filters_ = nullptr;
    GraphPtr graph_;
    // Belongs to graph_ and goes away with it, so it is not freed separately.
    AVFilterContext* sink_ = nullptr;
    FramePtr frame_;
    bool audio_ = false;
    SampleBufferPool pictures_{4};
};

// Shared looping over a file's track through the asset reader.
class FileSource : public CaptureSource {
public:
    FileSource(std::string path, MediaType type) : path_(std::move(path)), type_(type) {}

    // Serves the first opening and each later pass. It starts a fresh reader and count but leaves
    // loopOffset_ alone, so times run on across passes.
    bool open(std::string* error) {
        std::string why;
        reader_ = AssetReader::assetReaderWithPath(path_, &why);
        if (!reader_) return fail("Cannot read the capture file " + path_ + ": " + why, error);
        const AssetTrack* track = reader_->firstTrack(type_);
        if (!track)
            return fail("The capture file " + path_ + " has no " + (type_ == MediaType::Video ? "video" : "audio"),
                        error);
        output_ = reader_->addOutput(*track);
        if (!reader_->startReading())
            return fail("Cannot read the capture file " + path_ + ": " + reader_->error(), error);
        samplesThisLoop_ = 0;
        return true;
    }

    std::shared_ptr<SampleBuffer> next(std::string* error) override {
        // Two attempts are enough: the first may meet the end of the file and drop the reader, the
        // second then reopens it and reads the first sample of the new pass.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!reader_ && !open(error)) return nullptr;
            auto sample = output_->copyNextSampleBuffer();
            if (sample) {
                ++samplesThisLoop_;
                // Time and duration are taken before the offset is added, since both must be in
                // the file's own times: adding times that already hold the offset would count
                // earlier passes twice.
                lastTime_ = sample->presentationTime;
                lastDuration_ = durationOf(*sample);
                sample->presentationTime = loopOffset_ + sample->presentationTime;
                return convert(std::move(sample));
            }
            // A missing sample means either a failure or the end of the file, and only the status
            // tells them apart.
            if (reader_->status() == AssetReader::Status::Failed) {
                if (error) *error = "The capture file " + path_ + " failed: " + reader_->error();
                reader_.reset();
                return nullptr;
            }
            // A whole pass without a sample would repeat without end and never move the offset, so
            // it counts as the source's death.
            if (samplesThisLoop_ == 0) {
                if (error) *error = "The capture file " + path_ + " holds nothing to play";
                return nullptr;
            }
            // End of the file: go round again after the last sample.
            loopOffset_ = loopOffset_ + lastTime_ + lastDuration_;
            reader_.reset();
        }
        if (error) *error = "The capture file " + path_ + " holds nothing to play";
        return nullptr;
    }

protected:
    // Called once for each sample, in reading order and with the file's own time. An override may
    // keep state between calls, as the video one does.
    virtual MediaTime durationOf(const SampleBuffer& sample) const = 0;
    virtual std::shared_ptr<SampleBuffer> convert(std::shared_ptr<SampleBuffer> sample) { return sample; }

private:
    bool fail(const std::string& message, std::string* error) {
        if (error) *error = message;
        reader_.reset();
        return false;
    }

    std::string path_;
    MediaType type_;
    std::unique_ptr<AssetReader> reader_;
    // Replaced with each new reader and used only while reader_ is set.
    AssetReaderTrackOutput* output_ = nullptr;
    int64_t samplesThisLoop_ = 0;
    // Start of the current pass on the source's timeline. If the last sample lies at 2.00 s and
    // lasts 0.02 s, the second pass starts at 2.02 s and the third at 4.04 s.
    MediaTime loopOffset_ = MediaTime::zero();
    MediaTime lastTime_ = MediaTime::zero();
    MediaTime lastDuration_ = MediaTime::zero();
};

class VideoFileSource : public FileSource {
public:
    // The width is made even (853 becomes 852) because UYVY stores pixels in pairs that share
    // their colour.
    VideoFileSource(std::string path, int width, int height)
        : FileSource(std::move(path), MediaType::Video), width_(width & ~1), height_(height) {}

protected:
    MediaTime durationOf(const SampleBuffer& sample) const override {
        // The time to the previous picture, as the best guess of the last one's.
        MediaTime d = previous_.isValid() ? sample.presentationTime - previous_ : MediaTime::make(1, 30);
        previous_ = sample.presentationTime;
        // Covers a new pass, whose first picture lies before the previous one and gives a negative
        // step, and a file of a single picture, where the step is zero.
        if (!d.isValid() || d <= MediaTime::zero()) d = MediaTime::make(1, 30);
        return d;
    }

    std::shared_ptr<SampleBuffer> convert(std::shared_ptr<SampleBuffer> in) override {
        if (in->width == width_ && in->height == height_) return in;
        // Cut the picture to the target's aspect, then scale.
        int cw = in->width, ch = in->height, cx = 0, cy = 0;
        // Compares the aspects by cross-multiplying in 64 bits, with no rounding. 1920x1080 into
        // 640x480 is too wide: cw is 1080 * 640 / 480 = 1440 and cx is 240. 640x480 into 1280x720
        // is too tall: ch is 360 and cy is 60.
        if (static_cast<int64_t>(in->width) * height_ > static_cast<int64_t>(in->height) * width_) {
            cw = static_cast<int>(static_cast<int64_t>(in->height) * width_ / height_) & ~1;
            // An even column keeps the cut at the start of a pixel pair; an odd one would swap the
            // colour bytes. Rows need no such care in 4:2:2.
            cx = ((in->width - cw) / 2) & ~1;
        } else {
            ch = static_cast<int>(static_cast<int64_t>(in->width) * height_ / width_);
            cy = (in->height - ch) / 2;
        }
        if (cw <= 0 || ch <= 0) return nullptr;
        // The scaler is kept between pictures and rebuilt only when the cut's size changes, as the
        // target's size is fixed.
        if (!sws_ || cw != swsW_ || ch != swsH_) {
            sws_.reset(sws_getContext(cw, ch, AV_PIX_FMT_UYVY422, width_, height_, AV_PIX_FMT_UYVY422, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr));
            swsW_ = cw;
            swsH_ = ch;
        }
        if (!sws_) return nullptr;
        // The scaler writes every byte of the picture.
        auto out = pictures_.take(static_cast<size_t>(width_) * 2 * height_);
        out->assignFieldsFrom(*in);
        // Set after the fields are taken over, so that the target's size stands and not the
        // input's.
        out->width = width_;
        out->height = height_;
        const int inStride = in->width * 2;
        // The cut costs no copy: the pointer starts at its first pixel, and the stride still spans
        // the full input row.
        const uint8_t* src[4] = {in->data.data() + static_cast<size_t>(cy) * inStride + cx * 2, nullptr, nullptr,
                                 nullptr};
        const int srcStride[4] = {inStride, 0, 0, 0};
        uint8_t* dst[4] = {out->data.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {width_ * 2, 0, 0, 0};
        sws_scale(sws_.get(), src, srcStride, 0, ch, dst, dstStride);
        return out;
    }

private:
    int width_;
    int height_;
    mutable MediaTime previous_ = MediaTime::invalid();
    SwsPtr sws_;
    int swsW_ = 0;
    int swsH_ = 0;
    SampleBufferPool pictures_{4};
};

class AudioFileSource : public FileSource {
public:
    explicit AudioFileSource(std::string path) : FileSource(std::move(path), MediaType::Audio) {}

protected:
    MediaTime durationOf(const SampleBuffer& sample) const override {
        // 1024 frames at 44100 Hz last 1024/44100 s. Without a rate the last buffer adds nothing
        // to the next pass's offset.
        return sample.sampleRate > 0 ? MediaTime::make(sample.audioFrameCount(), sample.sampleRate) : MediaTime::zero();
    }
};

}  // namespace

std::unique_ptr<CaptureSource> makePatternSource(int width, int height, int frameRate, std::string* error) {
    auto source = std::make_unique<FilterSource>();
    // The closing format filter makes the picture packed, which next() relies on when it copies
    // data[0] alone. A rate below 1 is raised to 1.
    const std::string description = "testsrc2=size=" + std::to_string(width & ~1) + "x" + std::to_string(height) +
                                    ":rate=" + std::to_string(std::max(1, frameRate)) + ",format=uyvy422";
    if (!source->open(description, false, error)) return nullptr;
    return source;
}

std::unique_ptr<CaptureSource> makeVideoFileSource(const std::string& path, int width, int height, std::string* error) {
    auto source = std::make_unique<VideoFileSource>(path, width, height);
    if (!source->open(error)) return nullptr;
    return source;
}

std::unique_ptr<CaptureSource> makeToneSource(std::string* error) {
    auto source = std::make_unique<FilterSource>();
    // aformat pins 16-bit mono, the layout that the audio branch of next() assumes when it counts
    // bytes.
    if (!source->open("sine=frequency=1000:sample_rate=44100,aformat=sample_fmts=s16:channel_layouts=mono", true,
                      error))
        return nullptr;
    return source;
}

std::unique_ptr<CaptureSource> makeAudioFileSource(const std::string& path, std::string* error) {
    auto source = std::make_unique<AudioFileSource>(path);
    if (!source->open(error)) return nullptr;
    return source;
}

}  // namespace qv::media_detail
