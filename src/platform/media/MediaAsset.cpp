/*
 * Reads a media file's stream headers once and keeps the results as plain values, so the file is
 * closed again when open returns. Each audio or video stream adds a time range, measured from the
 * start of the file's own timeline. The first video stream also supplies the size, rotation,
 * transform, frame rate and frame count. latestVideoEnd works from the stored ranges alone.
 */
#include "platform/media/MediaAsset.h"

#include <algorithm>
#include <cmath>

#include "platform/media/FFmpegSupport.h"

namespace qv {
using namespace media_detail;

namespace {

MediaTime streamTime(int64_t value, AVRational base) {
    // Keep the stream's own timescale when it is a plain 1/n.
    if (base.num == 1 && base.den > 0) return MediaTime::make(value, base.den);
    // Other bases go to a 600000 scale: 30 units of 1001/30000 s are 1.001 s and become 600600.
    return MediaTime::make(av_rescale_q(value, base, AVRational{1, 600000}), 600000);
}

}  // namespace

// The result is never null: an unreadable file gives an asset that has its path but was not marked
// readable.
std::shared_ptr<MediaAsset> MediaAsset::open(const std::string& path) {
    auto asset = std::make_shared<MediaAsset>();
    asset->path_ = path;
    FormatPtr format = openInput(path);
    if (!format) return asset;
    asset->readable_ = true;
    const int64_t formatStart = format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        asset->duration_ = MediaTime::make(format->duration, AV_TIME_BASE);

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const auto type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        // Cover art is exposed as a video stream, and would otherwise be taken for the first video
        // track.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        MediaTimeRange range;
        int64_t start = 0;
        if (stream->start_time != AV_NOPTS_VALUE)
            start = stream->start_time - av_rescale_q(formatStart, AV_TIME_BASE_Q, stream->time_base);
        // Starts are relative to the file's start: with a base of 1/90000, a stream at 135000 in a
        // file starting at 1 s gives 45000, or 0.5 s. A stream that begins earlier than the file's
        // start is clamped to 0.
        range.start = streamTime(start < 0 ? 0 : start, stream->time_base);
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            range.duration = streamTime(stream->duration, stream->time_base);
        else range.duration = asset->duration_;
        if (type == AVMEDIA_TYPE_VIDEO) {
            if (asset->videoTrackRanges_.empty()) {
                asset->naturalWidth_ = stream->codecpar->width;
                asset->naturalHeight_ = stream->codecpar->height;
                asset->rotation_ = displayRotation(stream);
                size_t size = 0;
                const auto* m =
                    reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
                if (m && size >= 9 * sizeof(int32_t)) {
                    // The matrix entries used here are 16.16 fixed point, so 65536 stands for 1.0.
                    // Indices 2, 5 and 8 form the projective column, which an affine transform
                    // does not need.
                    constexpr double one = 65536.0;
                    asset->transform_ = {m[0] / one, m[1] / one, m[3] / one, m[4] / one, m[6] / one, m[7] / one};
                }
                if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
                    asset->frameRate_ = av_q2d(stream->avg_frame_rate);
                if (stream->nb_frames > 0) {
                    asset->videoFrameCount_ = stream->nb_frames;
                } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
                    // Not counted (a fragmented file): estimated from the track's own length.
                    const double rate = asset->frameRate_ > 0 ? asset->frameRate_ : 1;
                    // Needs the frame rate set above. Ten seconds at 30000/1001 is 299.7 and
                    // rounds up to 300; with no known rate one frame per second is assumed, and
                    // the count is at least 1.
                    asset->videoFrameCount_ = std::max<int64_t>(
                        1, static_cast<int64_t>(std::ceil(av_q2d(stream->time_base) * stream->duration * rate)));
                }
            }
            asset->videoTrackRanges_.push_back(range);
        } else {
            asset->audioTrackRanges_.push_back(range);
        }
    }
    return asset;
}

// Gives zero when there is no video track, and skips ranges whose end is invalid. Tracks ending at
// 4 s and 6 s give 6 s, whatever their order.
MediaTime MediaAsset::latestVideoEnd() const {
    MediaTime latest = MediaTime::zero();
    for (const auto& range : videoTrackRanges_) {
        MediaTime end = range.end();
        if (end.isValid() && end > latest) latest = end;
    }
    return latest;
}

}  // namespace qv
