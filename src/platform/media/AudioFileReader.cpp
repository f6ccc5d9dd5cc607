/*
 * Decodes one sound track into float planes by pulling: the decoder is asked for frames first and
 * is fed another packet only when it runs dry. Each frame passes through a resampler that changes
 * sample format and channel count, then is cut to the room left under the caller's limit. Every
 * call opens its own demuxer, decoder and resampler, so calls share no state here.
 */
#include "platform/media/AudioFileReader.h"

#include <algorithm>

#include "platform/media/FFmpegSupport.h"

namespace qv {
using namespace media_detail;

DecodedAudio AudioFileReader::read(const std::string& path, int64_t maxFrames) {
    DecodedAudio out;
    if (maxFrames <= 0) maxFrames = 0;
    FormatPtr format = openInput(path);
    if (!format) return out;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return out;
    AVStream* stream = format->streams[index];
    CodecPtr decoder = openDecoder(stream);
    if (!decoder || decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0) return out;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;

    const int rate = decoder->sample_rate;
    const int inChannels = decoder->ch_layout.nb_channels;
    // The track's own duration wins over the container's, and each is rescaled from its time base
    // to frames: 2000 ticks of 1/1000 s at 44100 Hz give 88200.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        out.fileLengthFrames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        out.fileLengthFrames = av_rescale_q(format->duration, AV_TIME_BASE_Q, AVRational{1, rate});

    // Mono stays one plane (copied to both afterwards); more channels mix to stereo.
    AVChannelLayout outLayout;
    if (inChannels == 1) av_channel_layout_default(&outLayout, 1);
    else av_channel_layout_default(&outLayout, 2);
    const int outChannels = outLayout.nb_channels;
    SwrContext* rawSwr = nullptr;
    if (swr_alloc_set_opts2(&rawSwr, &outLayout, AV_SAMPLE_FMT_FLTP, rate, &decoder->ch_layout, decoder->sample_fmt,
                            rate, 0, nullptr) < 0)
        return out;
    SwrPtr swr(rawSwr);
    if (swr_init(swr.get()) < 0) return out;

    // The declared length only sizes the reservation, with a second to spare; an unknown length
    // reserves at most that second, and the planes still grow as needed.
    const size_t reserve = static_cast<size_t>(std::min<int64_t>(maxFrames, out.fileLengthFrames + rate));
    out.left.reserve(reserve);
    if (outChannels == 2) out.right.reserve(reserve);

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    std::vector<float> planes[2];
    auto append = [&](const uint8_t** data, int samples) {
        const int64_t room = maxFrames - static_cast<int64_t>(out.left.size());
        if (room <= 0) return;
        const int capacity = swr_get_out_samples(swr.get(), samples);
        if (capacity <= 0) return;
        planes[0].resize(capacity);
        planes[1].resize(capacity);
        uint8_t* outData[2] = {reinterpret_cast<uint8_t*>(planes[0].data()),
                               reinterpret_cast<uint8_t*>(planes[1].data())};
        const int made = swr_convert(swr.get(), outData, capacity, data, samples);
        if (made <= 0) return;
        // With maxFrames 1 and 1024 samples made, room is 1 and one is kept. Both planes take the
        // same count, so they stay equally long.
        const int take = static_cast<int>(std::min<int64_t>(made, room));
        out.left.insert(out.left.end(), planes[0].begin(), planes[0].begin() + take);
        if (outChannels == 2) out.right.insert(out.right.end(), planes[1].begin(), planes[1].begin() + take);
    };
    bool draining = false;
    while (static_cast<int64_t>(out.left.size()) < maxFrames) {
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            append(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
            continue;
        }
        // EAGAIN means the decoder wants input. Any other code, or no frame while draining, ends
        // the loop and keeps what was decoded.
        if (received != AVERROR(EAGAIN) || draining) break;
        if (av_read_frame(format.get(), packet.get()) < 0) {
            // A failed read, whether end of file or an error, counts as the end: the null packet
            // makes the decoder release its delayed frames.
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
    }
    append(nullptr, 0);  // what the resampler still holds
    if (outChannels == 1) out.right = out.left;
    // Set last, so the early returns leave it 0. A track that yielded no samples still gets a
    // rate, so callers must check frameCount() too.
    out.sampleRate = rate;
    return out;
}

}  // namespace qv
