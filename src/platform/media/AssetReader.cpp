/*
 * Lists a clip's video and audio tracks, then pulls decoded samples out of them on demand.
 * assetReaderWithPath opens the clip just to fill tracks_; startReading opens it again for each
 * output and gives that output its own Decoder. From then on copyNextSampleBuffer drives the work:
 * it asks the codec for a frame, has feedDecoder send another packet when the codec wants input,
 * and converts what arrives. Status, error text and the count of ended outputs are shared under
 * the reader's mutex, while an output's decoding state has no lock, so one output belongs to one
 * thread at a time.
 */
#include "platform/media/AssetReader.h"

#include <cstring>

#include "platform/media/FFmpegSupport.h"
#include "platform/media/SampleBufferPool.h"

namespace qv {

using namespace media_detail;

// Members are destroyed in reverse order, so the codec goes before the demuxer whose stream it was
// opened for. The packet and frame are allocated here but checked later, in startReading.
struct AssetReaderTrackOutput::Decoder {
    FormatPtr format;
    CodecPtr codec;
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};
    SwsPtr sws;
    SwrPtr swr;
    AVRational timeBase{1, 1};
    // Set once the codec has been told that no more packets follow; after that, a codec asking for
    // input means the track is over.
    bool draining = false;
    // Set by flushAudio on its single pass, so the resampler's tail is handed out at most once.
    bool flushed = false;
    // Where the next converted audio run begins, in the output's rate.
    MediaTime nextAudioTime = MediaTime::invalid();
    // The pictures handed out, reused once their readers let them go.
    SampleBufferPool pictures{4};
};

AssetReaderTrackOutput::AssetReaderTrackOutput(AssetReader* reader, AssetTrack track, AudioReadSettings audio)
    : reader_(reader), track_(track), audio_(audio) {}

AssetReaderTrackOutput::~AssetReaderTrackOutput() = default;

namespace {

// Brings a stream's own ticks to 1/90000 s: with a time base of 1/15360, pts 512 becomes 512 *
// 90000 / 15360 = 3000. A frame without a timestamp counts as time 0.
MediaTime frameTime(const AVFrame* frame, AVRational timeBase) {
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = 0;
    const int64_t ticks = av_rescale_q(pts, timeBase, AVRational{1, 90000});
    return MediaTime::make(ticks, 90000);
}

}  // namespace

// Turns the audio in d.frame into one buffer; the caller sets its time. The buffer can be empty,
// because a resampler may keep back what it was given. On failure the reader has already been
// failed here, so the caller only has to return.
std::shared_ptr<SampleBuffer> AssetReaderTrackOutput::convertAudio() {
    Decoder& d = *decoder_;
    const AVFrame* f = d.frame.get();
    const bool planar = audio_.floatNonInterleaved;
    const AVSampleFormat outFormat = planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    const int outRate = audio_.sampleRate > 0 ? audio_.sampleRate : f->sample_rate;
    AVChannelLayout outLayout{};
    if (audio_.channels > 0) {
        av_channel_layout_default(&outLayout, audio_.channels);
    } else {
        av_channel_layout_copy(&outLayout, &f->ch_layout);
    }
    const int channels = outLayout.nb_channels;
    // Built from the first decoded frame and then kept: when the rate changes, the resampler
    // carries samples over from one frame to the next, and a fresh one per frame would lose them.
    if (!d.swr) {
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, const_cast<AVChannelLayout*>(&f->ch_layout),
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            av_channel_layout_uninit(&outLayout);
            reader_->fail("cannot convert the audio samples");
            return nullptr;
        }
        d.swr.reset(raw);
    }
    // The resampler keeps its own copy of the layout, and a layout may own memory, so it is
    // released on this path as well as on the failing one.
    av_channel_layout_uninit(&outLayout);
    auto sample = std::make_shared<SampleBuffer>();
    sample->mediaType = MediaType::Audio;
    sample->sampleRate = outRate;
    sample->channels = channels;
    sample->floatNonInterleaved = planar;
    // An upper bound that includes samples still held from earlier frames, so it can exceed what
    // this frame alone would give.
    const int capacity = swr_get_out_samples(d.swr.get(), f->nb_samples);
    if (capacity < 0 || channels <= 0) {
        reader_->fail("cannot convert the audio samples");
        return nullptr;
    }
    const size_t bytes = planar ? 4 : 2;
    sample->data.resize(static_cast<size_t>(capacity) * channels * bytes);
    uint8_t* out[AV_NUM_DATA_POINTERS] = {};
    // Planes start capacity samples apart for now, as the true count is known only after the
    // conversion. Interleaved output uses the first pointer alone.
    for (int c = 0; c < (planar ? channels : 1); ++c)
        out[c] = sample->data.data() + static_cast<size_t>(c) * capacity * bytes;
    const int n = swr_convert(d.swr.get(), out, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n < 0) {
        reader_->fail("cannot convert the audio samples");
        return nullptr;
    }
    // With 2 channels, capacity 1056 and n 1024, plane 1 moves from byte 4224 to byte 4096. Source
    // and target can overlap, hence memmove, and going upwards no plane is overwritten before it
    // has moved.
    if (planar && n < capacity) {
        // Close the planes up so that they follow one another.
        for (int c = 1; c < channels; ++c)
            std::memmove(sample->data.data() + static_cast<size_t>(c) * n * bytes, out[c],
                         static_cast<size_t>(n) * bytes);
    }
    sample->data.resize(static_cast<size_t>(n) * channels * bytes);
    return sample;
}

// Called when the codec reports its end. If the first call returns a tail, the next
// copyNextSampleBuffer meets the codec's end again, gets nullptr from here and closes the track.
std::shared_ptr<SampleBuffer> AssetReaderTrackOutput::flushAudio() {
    Decoder& d = *decoder_;
    if (track_.mediaType != MediaType::Audio || !d.swr || d.flushed) return nullptr;
    d.flushed = true;
    const int capacity = swr_get_out_samples(d.swr.get(), 0);
    if (capacity <= 0) return nullptr;
    const bool planar = audio_.floatNonInterleaved;
    const size_t bytes = planar ? 4 : 2;
    auto sample = std::make_shared<SampleBuffer>();
    sample->mediaType = MediaType::Audio;
    sample->floatNonInterleaved = planar;
    // The last frame has been released by now, so the track's own figures are used where the
    // settings leave rate or channels open.
    sample->sampleRate = audio_.sampleRate > 0 ? audio_.sampleRate : track_.sampleRate;
    sample->channels = audio_.channels > 0 ? audio_.channels : track_.channels;
    if (sample->channels <= 0 || sample->sampleRate <= 0) return nullptr;
    sample->data.resize(static_cast<size_t>(capacity) * sample->channels * bytes);
    uint8_t* out[AV_NUM_DATA_POINTERS] = {};
    for (int c = 0; c < (planar ? sample->channels : 1); ++c)
        out[c] = sample->data.data() + static_cast<size_t>(c) * capacity * bytes;
    // Null input with a count of zero makes the resampler give up what it still holds.
    const int n = swr_convert(d.swr.get(), out, capacity, nullptr, 0);
    if (n <= 0) return nullptr;
    if (planar && n < capacity) {
        for (int c = 1; c < sample->channels; ++c)
            std::memmove(sample->data.data() + static_cast<size_t>(c) * n * bytes, out[c],
                         static_cast<size_t>(n) * bytes);
    }
    sample->data.resize(static_cast<size_t>(n) * sample->channels * bytes);
    // The tail begins where the last converted run ended; the time is invalid only if no run was
    // converted.
    sample->presentationTime = d.nextAudioTime.isValid() ? d.nextAudioTime : MediaTime::zero();
    return sample;
}

std::shared_ptr<SampleBuffer> AssetReaderTrackOutput::convertPicture(const MediaTime& at) {
    Decoder& d = *decoder_;
    const AVFrame* f = d.frame.get();
    const int w = f->width;
    const int h = f->height;
    // sws_getCachedContext reuses or frees the context passed in, so the pointer must let go of it
    // first, or it would be freed twice. Pictures of unchanged size and format reuse the same
    // context.
    d.sws.reset(sws_getCachedContext(d.sws.release(), w, h, static_cast<AVPixelFormat>(f->format), w, h,
                                     AV_PIX_FMT_UYVY422, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!d.sws) return nullptr;
    // Every byte is written by the conversion below. Packed 4:2:2 holds
    // pixels in pairs: with an odd width the converter fills a whole pair at
    // the end of each row, two bytes past it. A row's spill lands on the
    // next row before that one is written; the last row's needs room of its
    // own, cut off after.
    const size_t bytes = static_cast<size_t>(w) * h * 2;
    // A 5 by 4 picture takes 40 bytes and asks for 42; the resize after the conversion brings it
    // back to 40.
    auto sample = d.pictures.take(bytes + (w % 2 != 0 ? 2 : 0));
    sample->mediaType = MediaType::Video;
    sample->presentationTime = at;
    sample->width = w;
    sample->height = h;
    uint8_t* dst[4] = {sample->data.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 2, 0, 0, 0};
    sws_scale(d.sws.get(), f->data, f->linesize, 0, h, dst, dstStride);
    sample->data.resize(bytes);
    return sample;
}

// Loops over packets of other streams and returns after one packet of this stream, or the end
// marker, has gone to the codec. The caller then asks for a frame again.
bool AssetReaderTrackOutput::feedDecoder() {
    Decoder& d = *decoder_;
    for (;;) {
        int read = av_read_frame(d.format.get(), d.packet.get());
        if (read == AVERROR_EOF) {
            // A null packet starts draining: the codec now hands out the frames it was holding
            // back, and then reports its end.
            avcodec_send_packet(d.codec.get(), nullptr);
            d.draining = true;
            return true;
        }
        if (read < 0) {
            reader_->fail("the clip cannot be read to its end");
            return false;
        }
        // startReading asks the demuxer to discard the other streams, but the index is still
        // checked so that no foreign packet reaches this codec.
        if (d.packet->stream_index != track_.streamIndex) {
            av_packet_unref(d.packet.get());
            continue;
        }
        if (d.packet->flags & AV_PKT_FLAG_CORRUPT) {
            // A sample read short: the file ends inside it.
            av_packet_unref(d.packet.get());
            reader_->fail(cutShort(reader_->path_));
            return false;
        }
        int sent = avcodec_send_packet(d.codec.get(), d.packet.get());
        av_packet_unref(d.packet.get());
        // Data the codec finds invalid is passed over and reading goes on with the next packet;
        // other errors end the reading.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
            reader_->fail("the clip's data cannot be decoded");
            return false;
        }
        return true;
    }
}

// Returns one converted frame per call. The status is looked at once, on entry, so a cancel from
// another thread takes effect at the next call and does not interrupt a running one.
std::shared_ptr<SampleBuffer> AssetReaderTrackOutput::copyNextSampleBuffer() {
    if (!decoder_ || ended_ || reader_->status() != AssetReader::Status::Reading) {
        return nullptr;
    }
    Decoder& d = *decoder_;
    for (;;) {
        int got = avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (got == 0) {
            std::shared_ptr<SampleBuffer> sample;
            const MediaTime at = frameTime(d.frame.get(), d.timeBase);
            AVFrame* f = d.frame.get();
            if (track_.mediaType == MediaType::Video) {
                // A picture without a size cannot be converted; it is dropped and the loop goes on
                // to the next.
                if (f->width <= 0 || f->height <= 0) {
                    av_frame_unref(f);
                    continue;
                }
                sample = convertPicture(at);
                // Unlike convertAudio, convertPicture does not fail the reader itself, so that is
                // done here.
                if (!sample) {
                    av_frame_unref(f);
                    reader_->fail("cannot convert the video pictures");
                    return nullptr;
                }
            } else {
                auto converted = convertAudio();
                if (!converted) {
                    av_frame_unref(f);
                    return nullptr;
                }
                converted->presentationTime = at;
                // Start of this run in output samples plus its length: a frame at 1 s with 1024
                // samples at 48000 Hz gives 48000 + 1024 = 49024. flushAudio uses it as the tail's
                // time.
                d.nextAudioTime = MediaTime::make(av_rescale_q(frameTime(f, d.timeBase).value, AVRational{1, 90000},
                                                               AVRational{1, converted->sampleRate}) +
                                                      converted->audioFrameCount(),
                                                  converted->sampleRate);
                sample = std::move(converted);
            }
            av_frame_unref(f);
            return sample;
        }
        if (got == AVERROR_EOF) {
            if (auto rest = flushAudio()) return rest;
            ended_ = true;
            reader_->outputEnded();
            return nullptr;
        }
        if (got != AVERROR(EAGAIN)) {
            reader_->fail("the clip's data cannot be decoded");
            return nullptr;
        }
        if (d.draining) {
            ended_ = true;
            reader_->outputEnded();
            return nullptr;
        }
        // Feed the decoder the next packet of this output's stream.
        if (!feedDecoder()) return nullptr;
    }
}

// The demuxer opened here serves only to list the tracks and closes on return. Streams other than
// video and audio are left out, so a readable clip may give an empty list without an error.
std::unique_ptr<AssetReader> AssetReader::assetReaderWithPath(const std::string& path, std::string* error) {
    FormatPtr format = openInput(path);
    if (!format) {
        if (error) *error = "\"" + path + "\" is not a readable clip";
        return nullptr;
    }
    std::unique_ptr<AssetReader> reader(new AssetReader());
    reader->path_ = path;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        AssetTrack track;
        track.streamIndex = static_cast<int>(i);
        // Cover art is stored as a video stream with this flag and is not a track to play.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            track.mediaType = MediaType::Video;
            track.width = par->width;
            track.height = par->height;
            size_t size = 0;
            const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
            // The size is checked before copying, so a matrix that is too short leaves the default
            // transform.
            if (matrix && size >= sizeof(track.preferredTransform.matrix)) {
                std::memcpy(track.preferredTransform.matrix, matrix, sizeof(track.preferredTransform.matrix));
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            track.mediaType = MediaType::Audio;
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
        } else {
            continue;
        }
        reader->tracks_.push_back(track);
    }
    return reader;
}

AssetReader::~AssetReader() = default;

const AssetTrack* AssetReader::firstTrack(MediaType type) const {
    for (const auto& track : tracks_) {
        if (track.mediaType == type) return &track;
    }
    return nullptr;
}

// The reader owns the output. Outputs are held by pointer, so the returned address stays valid
// when more are added.
AssetReaderTrackOutput* AssetReader::addOutput(const AssetTrack& track, const AudioReadSettings& audio) {
    std::lock_guard lock(mutex_);
    if (status_ != Status::Unknown) return nullptr;
    outputs_.push_back(std::unique_ptr<AssetReaderTrackOutput>(new AssetReaderTrackOutput(this, track, audio)));
    return outputs_.back().get();
}

// Opens the decoders without holding the lock, because fail() takes the same mutex. If one output
// fails, earlier ones may already have decoders, but the Failed status keeps them from handing
// anything out.
bool AssetReader::startReading() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::Unknown) return false;
    }
    for (auto& output : outputs_) {
        auto decoder = std::make_unique<AssetReaderTrackOutput::Decoder>();
        decoder->format = openInput(path_);
        if (!decoder->format || output->track_.streamIndex >= static_cast<int>(decoder->format->nb_streams)) {
            fail("\"" + path_ + "\" cannot be opened for reading");
            return false;
        }
        for (unsigned i = 0; i < decoder->format->nb_streams; ++i) {
            decoder->format->streams[i]->discard =
                static_cast<int>(i) == output->track_.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        if (samplesPastEnd(decoder->format.get(), output->track_.streamIndex)) {
            fail(cutShort(path_));
            return false;
        }
        const AVStream* stream = decoder->format->streams[output->track_.streamIndex];
        decoder->codec = openDecoder(stream);
        if (!decoder->codec || !decoder->packet || !decoder->frame) {
            fail("no decoder for a track of \"" + path_ + "\"");
            return false;
        }
        decoder->timeBase = stream->time_base;
        output->decoder_ = std::move(decoder);
    }
    std::lock_guard lock(mutex_);
    // With no outputs nothing would ever call outputEnded, so the reader is complete at once.
    status_ = outputs_.empty() ? Status::Completed : Status::Reading;
    return true;
}

void AssetReader::cancelReading() {
    std::lock_guard lock(mutex_);
    if (status_ == Status::Unknown || status_ == Status::Reading) status_ = Status::Cancelled;
}

AssetReader::Status AssetReader::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string AssetReader::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// An output calls this once, as its own ended_ flag bars it from decoding again. The last one
// completes the reader, unless it was cancelled or failed before.
void AssetReader::outputEnded() {
    std::lock_guard lock(mutex_);
    if (++ended_ >= outputs_.size() && status_ == Status::Reading) status_ = Status::Completed;
}

// Keeps the first failure's message, and leaves a cancelled reader cancelled.
void AssetReader::fail(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (status_ == Status::Cancelled || status_ == Status::Failed) return;
    status_ = Status::Failed;
    error_ = message;
}

}  // namespace qv
