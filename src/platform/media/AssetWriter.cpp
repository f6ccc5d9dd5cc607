/*
 * Encodes appended pictures and sound to H.264 and AAC and muxes them into a mov, mp4 or m4a file.
 * startWriting builds one encoder per input, in the same order as inputs_, and opens a temporary
 * file. An input passes its samples to AssetWriter::append, which converts them, shifts them to
 * the session's start and sends the resulting packets to the muxer. finishWriting drains the
 * encoders, writes the trailer and renames the file into place. Writer state is guarded by the
 * writer's mutex, and methods ending in Locked, like the append helpers, expect it to be held.
 * Inputs must be added before startWriting.
 */
#include "platform/media/AssetWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/media/EncoderSetup.h"
#include "platform/media/FFmpegSupport.h"

namespace qv {

using namespace media_detail;

namespace {

// Offline appends after which an input reports itself not ready, until pump starts the next round.
constexpr int kSamplesPerRequest = 8;
// Fine enough for whole frame lengths at common rates: 1/30 s is 3000 ticks and 1/25 s is 3600.
constexpr AVRational kVideoTimeBase{1, 90000};

struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The part of a picture that is kept.
struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
};

// All of a width by height picture, or for aspect fill the middle part of
// the output's shape (left edge on a pixel pair).
Crop keptPart(int width, int height, int outWidth, int outHeight, bool aspectFill) {
    Crop crop{0, 0, width, height};
    if (!aspectFill) return crop;
    // Compares the two shapes by cross-multiplying, in 64 bits, so there is no rounding and no
    // overflow of int.
    const int64_t lhs = static_cast<int64_t>(width) * outHeight;
    const int64_t rhs = static_cast<int64_t>(height) * outWidth;
    if (lhs > rhs) {
        // The picture is wider than the output, so the sides go. For 1920x1080 into 1080x1920:
        // 1166400 / 1920 = 607, made even = 606; the left edge is 1314 / 2 = 657, made even = 656.
        // In 4:2:2 two pixels share their colour, so an odd edge would split a pair.
        crop.width = std::max<int>(2, static_cast<int>(rhs / outHeight) & ~1);
        crop.x = ((width - crop.width) / 2) & ~1;
    } else if (lhs < rhs) {
        // The picture is taller, so top and bottom go. For 1080x1920 into 1920x1080 the height is
        // 1166400 / 1920 = 607 and y is 656. Rows stand alone in 4:2:2, so no even number is
        // needed.
        crop.height = std::max<int>(1, static_cast<int>(lhs / outWidth));
        crop.y = (height - crop.height) / 2;
    }
    return crop;
}

}  // namespace

// Owns the container and its streams. The file has to be closed before the context is freed, since
// the context holds the only pointer to it; fileOpen says whether there is one to close.
struct AssetWriter::Muxer {
    AVFormatContext* context = nullptr;
    bool fileOpen = false;
    ~Muxer() {
        if (context) {
            if (fileOpen) avio_closep(&context->pb);
            avformat_free_context(context);
        }
    }
};

struct AssetWriterInput::Encoder {
    CodecPtr codec;
    // Owned by the muxer's context, so it must not be used once the muxer is gone.
    AVStream* stream = nullptr;
    FramePtr frame{av_frame_alloc()};
    PacketPtr packet{av_packet_alloc()};
    SwsPtr sws;
    SwrPtr swr;
    int swrRate = 0;
    int swrChannels = 0;
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo;
    // The time of the first sample still waiting in the fifo, counted in samples; the end of the
    // sound received so far is this plus the fifo's size.
    int64_t nextAudioPts = 0;
    bool audioStarted = false;
    AVSampleFormat swrFormat = AV_SAMPLE_FMT_NONE;
    // Starts at -1 so that the first picture may have time 0.
    int64_t lastVideoPts = -1;
    // Video holds back its latest packet until the next one (or the
    // session's end) says how long it lasts, so the track ends where the
    // last picture ends rather than where it begins.
    PacketPtr held{av_packet_alloc()};
    bool holding = false;
    int64_t lastDuration = 0;

    // Writes a packet the encoder made (in the codec's time base).
    int write(AVFormatContext* out, AVPacket* packet) {
        // Rescaled with the stream's time base as it is now, because writing the header may have
        // changed the one makeEncoder set.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (codec->codec_type != AVMEDIA_TYPE_VIDEO) return av_interleaved_write_frame(out, packet);
        if (holding) {
            // Without a duration of its own, a picture lasts until the next packet: decoding times
            // 3000 and 6000 give 3000. The minimum of 1 keeps it from having no length.
            if (held->duration <= 0) held->duration = std::max<int64_t>(1, packet->dts - held->dts);
            lastDuration = held->duration;
            // Cleared before writing, as the muxer takes over the packet's data whether or not the
            // write succeeds.
            holding = false;
            int written = av_interleaved_write_frame(out, held.get());
            if (written < 0) return written;
        }
        av_packet_move_ref(held.get(), packet);
        holding = true;
        return 0;
    }
    // `count` samples from the front of the fifo as the frame to encode
    // next, at nextAudioPts; nullptr when out of memory (nothing taken).
    AVFrame* takeAudioFrame(int count) {
        AVCodecContext* c = codec.get();
        AVFrame* f = frame.get();
        // Drops the previous frame's buffer and takes a new one, since the encoder may still refer
        // to the old one.
        av_frame_unref(f);
        f->nb_samples = count;
        f->format = c->sample_fmt;
        f->sample_rate = c->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        // Nothing has left the fifo before this point, so a failure loses no samples and does not
        // move the clock.
        if (av_frame_get_buffer(f, 0) < 0) return nullptr;
        av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), count);
        f->pts = nextAudioPts;
        nextAudioPts += count;
        return f;
    }
    // Writes the held picture, lasting up to end (in the codec's time base)
    // when that is later than its start, else as long as the one before.
    int flush(AVFormatContext* out, int64_t end, bool hasEnd) {
        if (!holding) return 0;
        holding = false;
        if (hasEnd) {
            const int64_t endInStream = av_rescale_q(end, codec->time_base, stream->time_base);
            // A held picture at 87000 with the session ending at 90000 lasts 3000 ticks.
            if (endInStream > held->pts) held->duration = endInStream - held->pts;
        }
        if (held->duration <= 0) held->duration = std::max<int64_t>(1, lastDuration);
        return av_interleaved_write_frame(out, held.get());
    }
};

// --- input ---

AssetWriterInput::AssetWriterInput(MediaType type) : mediaType_(type) {}
AssetWriterInput::~AssetWriterInput() = default;

std::shared_ptr<AssetWriterInput> AssetWriterInput::audioInput(const AudioOutputSettings& settings) {
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::Audio));
    input->audio_ = settings;
    return input;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::videoInput(const VideoOutputSettings& settings) {
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::Video));
    input->video_ = settings;
    return input;
}

void AssetWriterInput::setExpectsMediaDataInRealTime(bool realTime) {
    std::lock_guard lock(mutex_);
    realTime_ = realTime;
}

bool AssetWriterInput::expectsMediaDataInRealTime() const {
    std::lock_guard lock(mutex_);
    return realTime_;
}

// The matrix is read when startWriting builds the encoder, so a call after that does not change
// the file.
void AssetWriterInput::setTransform(const TrackTransform& transform) {
    std::lock_guard lock(mutex_);
    video_.transform = transform;
}

// The input's lock is released before the writer is asked, since status() takes the writer's own
// lock. An input whose writer is gone, or that was never added, is not ready.
bool AssetWriterInput::isReadyForMoreMediaData() const {
    {
        std::lock_guard lock(mutex_);
        if (finished_ || (!realTime_ && batch_ >= kSamplesPerRequest)) return false;
    }
    auto writer = writer_.lock();
    return writer && writer->status() == AssetWriter::Status::Writing;
}

bool AssetWriterInput::appendSampleBuffer(const SampleBuffer& sample) {
    {
        // A real-time input refuses what it is not ready for; an offline
        // one counts the batch as a hint to its media-request loop.
        std::lock_guard lock(mutex_);
        if (finished_) return false;
        // Counted even if the writer then refuses the sample. The count never makes an offline
        // append fail; it only turns isReadyForMoreMediaData false so that the block returns to
        // the queue.
        if (!realTime_) ++batch_;
    }
    if (expectsMediaDataInRealTime() && !isReadyForMoreMediaData()) return false;
    auto writer = writer_.lock();
    return writer && writer->append(*this, sample);
}

// Only sets the flag: further appends are refused and the request loop stops. What the encoder
// still holds is written by finishWriting.
void AssetWriterInput::markAsFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
}

bool AssetWriterInput::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// The queued task holds a reference to the input, so the input lives as long as the loop runs. The
// block has to call markAsFinished to end the loop, also when the writer has stopped accepting
// samples.
void AssetWriterInput::requestMediaDataWhenReadyOnQueue(const std::shared_ptr<DispatchQueue>& queue,
                                                        std::function<void()> block) {
    auto self = shared_from_this();
    queue->async([self, queue, block = std::move(block)] { self->pump(queue, block); });
}

void AssetWriterInput::pump(const std::shared_ptr<DispatchQueue>& queue, const std::function<void()>& block) {
    {
        std::lock_guard lock(mutex_);
        // The input may have been finished between queueing this round and running it.
        if (finished_) return;
        batch_ = 0;
    }
    // Called without the lock, because the block is expected to call appendSampleBuffer, which
    // takes it.
    block();
    if (!isFinished()) {
        auto self = shared_from_this();
        // Queued as a new task instead of looping here, so other work on the same queue gets its
        // turn between rounds.
        queue->async([self, queue, block] { self->pump(queue, block); });
    }
}

// --- writer ---

std::shared_ptr<AssetWriter> AssetWriter::assetWriterWithPath(const std::string& path, const std::string& fileType,
                                                              std::string* error) {
    // Only the arguments are checked here; the disk is not touched before startWriting.
    initialiseFFmpeg();
    if (fileType != "mov" && fileType != "mp4" && fileType != "m4a") {
        if (error) *error = "unknown file type \"" + fileType + "\"";
        return nullptr;
    }
    if (path.empty()) {
        if (error) *error = "no output path";
        return nullptr;
    }
    // The writer has to live in a shared_ptr: addInput and finishWritingWithCompletionHandler take
    // references to it from itself.
    std::shared_ptr<AssetWriter> writer(new AssetWriter());
    writer->path_ = path;
    writer->fileType_ = fileType;
    return writer;
}

AssetWriter::~AssetWriter() {
    std::lock_guard lock(mutex_);
    // The unfinished file of a writer let go while writing, or of one that
    // failed on the way (a full disk), is not left behind.
    if ((status_ == Status::Writing || status_ == Status::Failed) && muxer_) {
        // Closes the file before it is removed.
        muxer_.reset();
        std::remove(temporaryPath().c_str());
    }
}

// Beside the final file, so the closing rename stays within one folder: clip.mov is written as
// clip.mov.part.
std::string AssetWriter::temporaryPath() const { return path_ + ".part"; }

void AssetWriter::setShouldOptimizeForNetworkUse(bool optimize) {
    std::lock_guard lock(mutex_);
    // The header is written with this choice, so a change after startWriting is ignored.
    if (status_ == Status::Unknown) optimizeForNetwork_ = optimize;
}

bool AssetWriter::shouldOptimizeForNetworkUse() const {
    std::lock_guard lock(mutex_);
    return optimizeForNetwork_;
}

// At most one input per kind of media, and only sound in an m4a. The answer holds only until
// writing starts.
bool AssetWriter::canAddInput(const AssetWriterInput& input) const {
    std::lock_guard lock(mutex_);
    if (status_ != Status::Unknown) return false;
    if (fileType_ == "m4a" && input.mediaType() != MediaType::Audio) return false;
    for (const auto& existing : inputs_) {
        if (existing->mediaType() == input.mediaType()) return false;
    }
    return true;
}

void AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input) {
    // An input that does not fit is ignored without an error, so callers should ask canAddInput
    // first. The check comes before the lock because canAddInput locks for itself.
    if (!input || !canAddInput(*input)) return;
    std::lock_guard lock(mutex_);
    input->writer_ = weak_from_this();
    inputs_.push_back(input);
}

// The caller holds mutex_. The muxer is left alone, so a half-written file stays until its writer
// is cancelled or destroyed, unless the failing method removes it itself.
void AssetWriter::failLocked(const std::string& message) {
    status_ = Status::Failed;
    error_ = message;
}

// The order matters: encoders add their streams to the context, the file is opened, and then the
// header describes those streams. Until avio_open the disk is untouched, and an early return frees
// the local muxer.
bool AssetWriter::startWriting() {
    std::lock_guard lock(mutex_);
    if (status_ != Status::Unknown) return false;
    auto muxer = std::make_unique<Muxer>();
    const std::string temporary = temporaryPath();
    // FFmpeg's name for its m4a muxer; the other two types carry the muxer's own name.
    const char* muxerName = fileType_ == "m4a" ? "ipod" : fileType_.c_str();
    if (avformat_alloc_output_context2(&muxer->context, nullptr, muxerName, temporary.c_str()) < 0 || !muxer->context) {
        failLocked("cannot make a " + fileType_ + " file");
        return false;
    }
    AVFormatContext* out = muxer->context;
    for (auto& input : inputs_) {
        auto encoder = makeEncoder(*input, out);
        if (!encoder) return false;
        // Kept in step with inputs_: append and finishWriting find an input's encoder by its
        // index.
        encoders_.push_back(std::move(encoder));
    }
    if (FileManager::writesRefused(temporary)) {
        failLocked("cannot write \"" + path_ + "\": " + std::strerror(ENOSPC));
        return false;
    }
    int io = avio_open(&out->pb, temporary.c_str(), AVIO_FLAG_WRITE);
    if (io < 0) {
        failLocked("cannot write \"" + path_ + "\": " + ffmpegError(io));
        return false;
    }
    muxer->fileOpen = true;
    AVDictionary* muxerOptions = nullptr;
    // Has the muxer move the index to the front of the file when the trailer is written, so that
    // playback can begin before the whole file has arrived.
    if (optimizeForNetwork_) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    int header = avformat_write_header(out, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0) {
        // Moving the muxer and resetting it closes the file, so that the remove after it works on
        // a closed one.
        muxer_ = std::move(muxer);
        muxer_.reset();
        std::remove(temporary.c_str());
        failLocked("cannot start the file: " + ffmpegError(header));
        return false;
    }
    muxer_ = std::move(muxer);
    status_ = Status::Writing;
    return true;
}

// Opens the encoder, adds its stream to the file and prepares its buffers. When it returns
// nullptr, failLocked has already recorded the reason.
std::unique_ptr<AssetWriterInput::Encoder> AssetWriter::makeEncoder(const AssetWriterInput& input,
                                                                    AVFormatContext* out) {
    auto encoder = std::make_unique<AssetWriterInput::Encoder>();
    // Such containers keep the codec's parameters in the file header, not in the packets, and the
    // encoder must know this before it is opened.
    const bool globalHeader = (out->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    std::string why;
    if (input.mediaType() == MediaType::Video) {
        const auto& s = input.videoSettings();
        // 4:2:0 pictures need even sides; refused here rather than by the
        // encoder, whose failed opening leaks.
        if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2) {
            failLocked("no H.264 encoder for " + std::to_string(s.width) + "x" + std::to_string(s.height));
            return nullptr;
        }
        H264EncoderSettings settings;
        settings.width = s.width;
        settings.height = s.height;
        settings.timeBase = kVideoTimeBase;
        // Turns the rate into a fraction: 29.97 becomes 2997/100. A rate of 0 or less leaves the
        // encoder settings' default.
        if (s.expectedSourceFrameRate > 0) settings.frameRate = av_d2q(s.expectedSourceFrameRate, 100000);
        settings.profile = s.profile;
        settings.level = s.level;
        settings.averageBitRate = s.averageBitRate;
        settings.constantRateFactor = s.constantRateFactor;
        settings.globalHeader = globalHeader;
        encoder->codec.reset(openH264Encoder(settings, why));
    } else {
        const auto& s = input.audioSettings();
        encoder->codec.reset(openAacEncoder({s.sampleRate, s.channels, s.bitRate, globalHeader}, why));
    }
    AVCodecContext* c = encoder->codec.get();
    if (!c) {
        failLocked(why);
        return nullptr;
    }
    encoder->stream = avformat_new_stream(out, nullptr);
    if (!encoder->stream || avcodec_parameters_from_context(encoder->stream->codecpar, c) < 0) {
        failLocked("cannot add a track to the file");
        return nullptr;
    }
    encoder->stream->time_base = c->time_base;
    // The default transform needs no matrix in the file.
    if (input.mediaType() == MediaType::Video && !(input.videoSettings().transform == TrackTransform{})) {
        // Allocated with av_malloc because the stream takes the block over when it is added; only
        // when adding fails is it still ours to free.
        auto* matrix = static_cast<uint8_t*>(av_malloc(sizeof(TrackTransform::matrix)));
        if (matrix) {
            std::memcpy(matrix, input.videoSettings().transform.matrix, sizeof(TrackTransform::matrix));
            if (av_stream_add_side_data(encoder->stream, AV_PKT_DATA_DISPLAYMATRIX, matrix,
                                        sizeof(TrackTransform::matrix)) < 0) {
                av_free(matrix);
            }
        }
    }
    if (input.mediaType() == MediaType::Audio) {
        // Holds float planes, as do the buffers appendAudio fills, so the encoder's sample format
        // has to be planar float. It starts with room for one encoder frame and grows when more is
        // written.
        encoder->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, c->ch_layout.nb_channels, c->frame_size));
    }
    if (!encoder->frame || !encoder->packet) {
        failLocked("out of memory");
        return nullptr;
    }
    return encoder;
}

// Appended times are measured from this point, which becomes 0 in the file. Set it before the
// first append, because samples already encoded are not shifted again.
void AssetWriter::startSessionAtSourceTime(MediaTime time) {
    std::lock_guard lock(mutex_);
    sessionStart_ = time.isValid() ? time : MediaTime::zero();
}

// An invalid time means no end: samples are not cut and the last picture's length is taken from
// its packet or the one before.
void AssetWriter::endSessionAtSourceTime(MediaTime time) {
    std::lock_guard lock(mutex_);
    sessionEnd_ = time;
}

// The single way in for samples from an input. The lock is held through conversion and encoding,
// so inputs fed from different threads take turns here.
bool AssetWriter::append(AssetWriterInput& input, const SampleBuffer& sample) {
    std::lock_guard lock(mutex_);
    if (status_ != Status::Writing || sample.mediaType != input.mediaType()) return false;
    size_t slot = 0;
    while (slot < inputs_.size() && inputs_[slot].get() != &input) ++slot;
    // Also refuses an input that is not one of this writer's, since the search then stops at the
    // end of the list.
    if (slot >= encoders_.size()) return false;
    if (FileManager::writesRefused(path_)) {
        failLocked("cannot write \"" + path_ + "\": " + std::strerror(ENOSPC));
        return false;
    }
    auto& e = *encoders_[slot];
    return sample.mediaType == MediaType::Video ? appendVideo(input, e, sample) : appendAudio(e, sample);
}

// Sends one frame and then collects packets until the encoder wants more input, so the next send
// is not turned away for a full output. No packet at all is a normal result, as an encoder may
// hold frames back.
bool AssetWriter::encodeLocked(AssetWriterInput::Encoder& e, const AVFrame* frame) {
    AVCodecContext* c = e.codec.get();
    int sent = avcodec_send_frame(c, frame);
    if (sent < 0 && sent != AVERROR_EOF) {
        failLocked("encoding failed: " + ffmpegError(sent));
        return false;
    }
    for (;;) {
        int got = avcodec_receive_packet(c, e.packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) {
            failLocked("encoding failed: " + ffmpegError(got));
            return false;
        }
        int written = e.write(muxer_->context, e.packet.get());
        if (written < 0) {
            failLocked("cannot write \"" + path_ + "\": " + ffmpegError(written));
            return false;
        }
    }
}

bool AssetWriter::appendVideo(AssetWriterInput& input, AssetWriterInput::Encoder& e, const SampleBuffer& sample) {
    AVCodecContext* c = e.codec.get();
    if (sample.width <= 0 || sample.height <= 0 ||
        sample.data.size() < static_cast<size_t>(sample.width) * sample.height * 2) {
        return false;
    }
    AVFrame* f = e.frame.get();
    // The buffer is made for the first picture and reused for later ones.
    if (!f->data[0]) {
        f->format = c->pix_fmt;
        f->width = c->width;
        f->height = c->height;
        if (av_frame_get_buffer(f, 0) < 0) {
            failLocked("out of memory");
            return false;
        }
    }
    // The encoder may still refer to the last picture's buffer. This gives the frame a buffer of
    // its own in that case; otherwise the conversion below would paint over a picture waiting to
    // be encoded.
    if (av_frame_make_writable(f) < 0) {
        failLocked("out of memory");
        return false;
    }
    const Crop crop = keptPart(sample.width, sample.height, c->width, c->height, input.videoSettings().scaleAspectFill);
    e.sws.reset(sws_getCachedContext(e.sws.release(), crop.width, crop.height, AV_PIX_FMT_UYVY422, c->width, c->height,
                                     c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!e.sws) {
        failLocked("cannot convert the pictures");
        return false;
    }
    MediaTime at = sample.presentationTime - sessionStart_;
    // Pictures outside the session return true: they were accepted, and the caller should carry
    // on. The end itself is outside, so a picture exactly at sessionEnd_ is not written.
    if (at.isValid() && at < MediaTime::zero()) return true;  // before the session: not written
    if (sessionEnd_.isValid() && !(sample.presentationTime < sessionEnd_)) return true;  // after its end
    // Skips to the kept part, at two bytes a pixel: x 656 and y 0 start at byte 1312. The stride
    // below stays that of the full row, so each step down lands on the same column.
    const uint8_t* src[4] = {sample.data.data() + (static_cast<size_t>(crop.y) * sample.width + crop.x) * 2, nullptr,
                             nullptr, nullptr};
    int srcStride[4] = {sample.width * 2, 0, 0, 0};
    sws_scale(e.sws.get(), src, srcStride, 0, crop.height, f->data, f->linesize);
    int64_t pts = at.isValid() ? av_rescale_q(at.value, AVRational{1, at.timescale}, c->time_base) : 0;
    // Encoders want rising times. A second picture at 3000 is moved to 3001, and one that arrives
    // with an earlier time also lands just after the last.
    if (pts <= e.lastVideoPts) pts = e.lastVideoPts + 1;
    e.lastVideoPts = pts;
    f->pts = pts;
    return encodeLocked(e, f);
}

// Makes sure the resampler fits the sample's rate, channel count and format, and builds a new one
// when any of them differs from the last buffer's. The remembered values are updated only after
// success.
bool AssetWriter::prepareResampler(AssetWriterInput::Encoder& e, const SampleBuffer& sample) {
    AVCodecContext* c = e.codec.get();
    const AVSampleFormat inFormat = sample.floatNonInterleaved ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    if (e.swr && e.swrRate == sample.sampleRate && e.swrChannels == sample.channels && e.swrFormat == inFormat)
        return true;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, sample.channels);
    SwrContext* raw = nullptr;
    int made = swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout, inFormat,
                                   sample.sampleRate, 0, nullptr);
    // The resampler has copied the layout by now, so it can go whether or not that worked.
    av_channel_layout_uninit(&inLayout);
    if (made < 0 || swr_init(raw) < 0) {
        swr_free(&raw);
        failLocked("cannot convert the audio");
        return false;
    }
    e.swr.reset(raw);
    e.swrRate = sample.sampleRate;
    e.swrChannels = sample.channels;
    e.swrFormat = inFormat;
    return true;
}

// The first sound sets where the track begins on the file's timeline; what
// lies before the session's start is cut off. Later sound that leaves a gap
// gets silence before it; sound that overlaps what is written loses its
// overlapping start.
bool AssetWriter::alignAudio(AssetWriterInput::Encoder& e, const SampleBuffer& sample, int converted, size_t channels,
                             int& skip) {
    AVCodecContext* c = e.codec.get();
    skip = 0;
    const MediaTime at = sample.presentationTime - sessionStart_;
    // Where the next sample belongs if the sound runs on without a break. The time base is taken
    // to be one tick per sample, since ticks and sample counts are added here.
    const int64_t expected = e.nextAudioPts + av_audio_fifo_size(e.fifo.get());
    // Sound without a usable time follows on from what came before, or starts the track at 0.
    int64_t first = at.isValid() ? av_rescale_q(at.value, AVRational{1, at.timescale}, c->time_base)
                                 : (e.audioStarted ? expected : 0);
    if (!e.audioStarted) {
        if (first < 0) {
            // A first buffer at -300 with 1024 samples loses 300 and starts the track at 0. One
            // lying wholly before the session is skipped entirely and leaves audioStarted false,
            // so the next buffer sets the start.
            skip = static_cast<int>(std::min<int64_t>(-first, converted));
            first = 0;
        }
        if (skip < converted) {
            e.audioStarted = true;
            e.nextAudioPts = first;
        }
        return true;
    }
    // Timestamps are rounded, so small differences are ignored: 5 ms, or 240 samples at 48000 Hz.
    // Without this, tiny cuts and silences would be put between buffers that really join.
    const int64_t tolerance = std::max(2, c->sample_rate / 200);
    const int64_t gap = first - expected;
    if (gap < -tolerance) {
        // Capped at the buffer's length, so skip never exceeds converted; the clamp in appendAudio
        // needs that. A gap of -480 drops the first 480 samples.
        skip = static_cast<int>(std::min<int64_t>(-gap, converted));
    } else if (gap > tolerance) {
        const int64_t limit = static_cast<int64_t>(c->sample_rate) * 60;  // at most a minute of silence
        // At 48000 Hz one buffer can bring at most 2880000 samples of silence, which bounds the
        // memory taken when a timestamp jumps far ahead.
        const int silence = static_cast<int>(std::min(gap, limit));
        std::vector<std::vector<float>> zeros(channels, std::vector<float>(static_cast<size_t>(silence)));
        std::vector<uint8_t*> zeroPlanes;
        for (auto& z : zeros) zeroPlanes.push_back(reinterpret_cast<uint8_t*>(z.data()));
        if (av_audio_fifo_write(e.fifo.get(), reinterpret_cast<void**>(zeroPlanes.data()), silence) < silence) {
            failLocked("out of memory");
            return false;
        }
    }
    return true;
}

// Audio: to the encoder's format through the fifo, one encoder frame at a time.
bool AssetWriter::appendAudio(AssetWriterInput::Encoder& e, const SampleBuffer& sample) {
    if (sample.sampleRate <= 0 || sample.channels <= 0) return false;
    if (!prepareResampler(e, sample)) return false;
    AVCodecContext* c = e.codec.get();
    const int inFrames = static_cast<int>(sample.audioFrameCount());
    const int capacity = swr_get_out_samples(e.swr.get(), inFrames);
    if (capacity < 0) return false;
    // The extra sample keeps the planes from being empty, so they have a usable address even when
    // the capacity is 0.
    std::vector<std::vector<float>> planes(static_cast<size_t>(c->ch_layout.nb_channels),
                                           std::vector<float>(static_cast<size_t>(capacity) + 1));
    std::vector<uint8_t*> outPlanes;
    for (auto& p : planes) outPlanes.push_back(reinterpret_cast<uint8_t*>(p.data()));
    std::vector<const uint8_t*> in;
    if (sample.floatNonInterleaved) {
        for (int ch = 0; ch < sample.channels; ++ch) in.push_back(reinterpret_cast<const uint8_t*>(sample.plane(ch)));
    } else {
        in.push_back(sample.data.data());
    }
    int converted = swr_convert(e.swr.get(), outPlanes.data(), capacity, in.data(), inFrames);
    if (converted < 0) {
        failLocked("cannot convert the audio");
        return false;
    }
    int skip = 0;
    // Has to come before the session's end is applied: it may set nextAudioPts and put silence
    // into the fifo, and both count in the room that is left.
    if (!alignAudio(e, sample, converted, planes.size(), skip)) return false;
    if (sessionEnd_.isValid()) {
        const int64_t room = sessionLength(c->time_base) - e.nextAudioPts - av_audio_fifo_size(e.fifo.get());
        // converted still includes the skipped start here. With room 500, skip 100 and 1024
        // converted it becomes 600, of which 500 are written. Once the session is full it falls to
        // skip, and nothing is.
        converted = static_cast<int>(std::clamp<int64_t>(room + skip, skip, converted));
    }
    if (converted - skip > 0) {
        for (auto& p : outPlanes) p += static_cast<size_t>(skip) * sizeof(float);
        converted -= skip;
    } else {
        converted = 0;
    }
    if (converted > 0 &&
        av_audio_fifo_write(e.fifo.get(), reinterpret_cast<void**>(outPlanes.data()), converted) < converted) {
        failLocked("out of memory");
        return false;
    }
    // Takes whole encoder frames only: with a frame size of 1024, 2500 waiting samples give two
    // frames and leave 452 for the next append or for finishWriting.
    while (av_audio_fifo_size(e.fifo.get()) >= c->frame_size) {
        AVFrame* f = e.takeAudioFrame(c->frame_size);
        if (!f) {
            failLocked("out of memory");
            return false;
        }
        if (!encodeLocked(e, f)) return false;
    }
    return true;
}

// The session's length in ticks of the given time base, or 0 if it cannot be worked out. Callers
// check first that an end was set.
int64_t AssetWriter::sessionLength(AVRational timeBase) const {
    const MediaTime span = sessionEnd_ - sessionStart_;
    return span.isValid() ? av_rescale_q(span.value, AVRational{1, span.timescale}, timeBase) : 0;
}

// Drains the encoders one after another, then completes the container. The final path gets a file
// only at the rename, so a failure before that leaves whatever was there untouched.
bool AssetWriter::finishWriting() {
    std::lock_guard lock(mutex_);
    if (status_ != Status::Writing) return false;
    AVFormatContext* out = muxer_->context;
    for (auto& input : inputs_) {
        // The index comes from the element's address, which works because input is a reference
        // into inputs_ and not a copy.
        auto& e = *encoders_[static_cast<size_t>(&input - inputs_.data())];
        AVCodecContext* c = e.codec.get();
        if (input->mediaType() == MediaType::Audio) {
            // The rest of the fifo as one short last frame, cut at the session's end.
            int rest = av_audio_fifo_size(e.fifo.get());
            // nextAudioPts is the time of the first waiting sample. With a session of 48000
            // samples, 47104 already encoded and 1000 waiting, 896 are kept.
            if (sessionEnd_.isValid())
                rest = static_cast<int>(std::clamp<int64_t>(sessionLength(c->time_base) - e.nextAudioPts, 0, rest));
            if (rest > 0) {
                if (AVFrame* f = e.takeAudioFrame(rest)) avcodec_send_frame(c, f);
            }
        }
        // A null frame tells the encoder that nothing more follows, so the loop below receives all
        // it was holding back.
        avcodec_send_frame(c, nullptr);
        bool failed = false;
        for (;;) {
            int got = avcodec_receive_packet(c, e.packet.get());
            if (got < 0) break;
            if (e.write(out, e.packet.get()) < 0) {
                failed = true;
                break;
            }
        }
        MediaTime span = sessionEnd_ - sessionStart_;
        const bool hasEnd = sessionEnd_.isValid() && span.isValid();
        // Writes the picture held back by write(), now that its end is known. An audio encoder
        // never holds one, so for sound this does nothing.
        if (failed || e.flush(out, hasEnd ? av_rescale_q(span.value, AVRational{1, span.timescale}, c->time_base) : 0,
                              hasEnd) < 0) {
            failLocked("cannot write \"" + path_ + "\"");
            muxer_.reset();
            std::remove(temporaryPath().c_str());
            return false;
        }
    }
    int trailer = av_write_trailer(out);
    // Closing writes out what is still buffered, so a full disk may show only here; that is why
    // its result counts as well as the trailer's. fileOpen is then cleared so that the muxer does
    // not close the file again.
    int closed = avio_closep(&out->pb);
    muxer_->fileOpen = false;
    muxer_.reset();
    if (trailer < 0 || closed < 0) {
        failLocked("cannot finish \"" + path_ + "\"");
        std::remove(temporaryPath().c_str());
        return false;
    }
    if (std::rename(temporaryPath().c_str(), path_.c_str()) != 0) {
        // The reason is read from errno before std::remove can change it.
        failLocked("cannot finish \"" + path_ + "\": " + std::strerror(errno));
        std::remove(temporaryPath().c_str());
        return false;
    }
    status_ = Status::Completed;
    return true;
}

// The task holds a reference, so the writer lives until it is done. The handler runs whether
// finishing worked or not and should look at status(); the lock is free again by then.
void AssetWriter::finishWritingWithCompletionHandler(std::function<void()> handler) {
    auto self = shared_from_this();
    DispatchQueue::global()->async([self, handler = std::move(handler)] {
        self->finishWriting();
        if (handler) handler();
    });
}

void AssetWriter::cancelWriting() {
    std::lock_guard lock(mutex_);
    if (status_ == Status::Completed || status_ == Status::Cancelled) return;
    // Noted before the reset, because only a writer that got as far as a muxer has a temporary
    // file to remove. One that never started is marked cancelled and can no longer be started.
    const bool hadFile = muxer_ != nullptr;
    muxer_.reset();
    if (hadFile) std::remove(temporaryPath().c_str());
    // A writer that failed keeps saying why; its unfinished file goes all the same.
    if (status_ != Status::Failed) status_ = Status::Cancelled;
}

AssetWriter::Status AssetWriter::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string AssetWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace qv
