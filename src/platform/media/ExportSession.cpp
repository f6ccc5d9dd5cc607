/*
 * Writes a composition, or a range of it, to a file on a background queue. Starting queues run(),
 * which checks the request, cuts out the range and takes one of two ways. Pass-through copies
 * compressed packets: one PassLane per medium reads the clips, and the lanes are merged by time
 * into a muxer. The other presets decode with AssetReader and encode through AssetWriter, with
 * LayerFilter between them for a laid-out picture. Both ways write a temporary file that run()
 * renames at the end. Status and error are shared under a mutex; the copying loops poll an atomic
 * cancel flag.
 */
#include "platform/media/ExportSession.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "platform/base/DispatchQueue.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/Composition.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/FilterLibrary.h"

#include <cmath>

namespace qv {

using namespace media_detail;

// Presets and file types are compared as text, not by pointer, so a caller may pass an equal
// string of its own.
const char* const ExportPresetPassthrough = "ExportPresetPassthrough";
const char* const ExportPresetHighestQuality = "ExportPresetHighestQuality";
const char* const ExportPresetM4A = "ExportPresetM4A";

const char* const FileTypeMPEG4 = "mp4";
const char* const FileTypeQuickTime = "mov";
const char* const FileTypeM4V = "m4v";
const char* const FileTypeM4A = "m4a";

namespace {

std::string exportError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// For an unknown type the answer is nullptr, which would make libavformat guess from the file
// name, and that ends in ".part". run() checks the type against supportedFileTypes() before it
// comes to this.
const char* muxerFor(const std::string& fileType) {
    if (fileType == FileTypeMPEG4) return "mp4";
    if (fileType == FileTypeQuickTime) return "mov";
    if (fileType == FileTypeM4V || fileType == FileTypeM4A) return "ipod";
    return nullptr;
}

// Rescales to ticks of `base`, rounding to the nearest: 1/30 s in a base of 1/90000 is 3000. An
// invalid time counts as 0.
int64_t toStream(MediaTime t, AVRational base) {
    return t.isValid() ? av_rescale_q(t.value, AVRational{1, t.timescale}, base) : 0;
}

// The track of the medium a piece takes from its file, or nullptr.
const AssetTrack* pieceTrack(const AssetReader& reader, const CompositionSegment& s, MediaType medium) {
    // n counts down on tracks of the right medium only: with sourceTrack 1 the first match brings
    // it to 0 and the second is the answer.
    int n = s.sourceTrack;
    for (const auto& t : reader.tracks())
        if (t.mediaType == medium && n-- == 0) return &t;
    return nullptr;
}

// The pictures of a video composition: a libavfilter graph that turns,
// scales and cuts each source picture (packed 4:2:2) into the render size
// and evens the frame rate out.
class LayerFilter {
public:
    // graph_ is set only after filters_, so the library is called here only when it was loaded.
    ~LayerFilter() {
        if (graph_) filters_->avfilter_graph_free(&graph_);
        // Buffers still held by the graph's frames free themselves.
        av_buffer_pool_uninit(&inputs_);
    }

    // Builds the filter chain for source pictures of width by height; push() refuses other sizes
    // afterwards. The layer transform, divided by its scale and rounded, must come down to one of
    // the eight turns and mirrors listed below. On failure the reason is in `error` and the object
    // cannot be fed.
    bool open(int width, int height, const VideoComposition& vc, std::string* error) {
        const AffineTransform& m = vc.layerTransform;
        // The root of the determinant's size is the scale: for a = 0, b = 0.5, c = -0.5, d = 0 it
        // is sqrt(0.25) = 0.5, and dividing by it gives 0, 1, -1, 0, a clockwise quarter turn.
        // Mirrors have a negative determinant, hence fabs.
        const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        // Put as !(scale > 0) so that a NaN is refused along with zero; the divisions below rely
        // on a positive scale, and the frame rate on a positive duration.
        if (!(scale > 0) || vc.renderWidth <= 0 || vc.renderHeight <= 0 || !vc.frameDuration.isValid() ||
            vc.frameDuration.value <= 0) {
            *error = "the video composition cannot be rendered";
            return false;
        }
        auto unit = [scale](double v) { return static_cast<int>(std::lround(v / scale)); };
        const int a = unit(m.a), b = unit(m.b), c = unit(m.c), d = unit(m.d);
        std::string turn;
        if (a == 1 && b == 0 && c == 0 && d == 1) turn = "";
        else if (a == 0 && b == 1 && c == -1 && d == 0) turn = "transpose=clock,";
        else if (a == 0 && b == -1 && c == 1 && d == 0) turn = "transpose=cclock,";
        else if (a == -1 && b == 0 && c == 0 && d == -1) turn = "hflip,vflip,";
        else if (a == -1 && b == 0 && c == 0 && d == 1) turn = "hflip,";
        else if (a == 1 && b == 0 && c == 0 && d == -1) turn = "vflip,";
        else if (a == 0 && b == 1 && c == 1 && d == 0) turn = "transpose=cclock_flip,";
        else if (a == 0 && b == -1 && c == -1 && d == 0) turn = "transpose=clock_flip,";
        else {
            *error = "the video composition's transform is not made of quarter turns";
            return false;
        }
        // b is nonzero in just the four cases that exchange the sides: a 1920x1080 source turns
        // into 1080x1920 and, at scale 0.5, into 540x960.
        const bool swap = b != 0;
        const int tw = swap ? height : width, th = swap ? width : height;
        // At least one pixel, because the scale filter reads a size of 0 as the input's own size.
        const int sw = std::max(1, static_cast<int>(std::lround(tw * scale)));
        const int sh = std::max(1, static_cast<int>(std::lround(th * scale)));
        // Where the turned and scaled picture's corner lands in the render.
        const Rect box = m.apply(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
        const int rw = vc.renderWidth, rh = vc.renderHeight;
        // The crop never exceeds the scaled picture and its offset is clamped to stay inside it. A
        // 540x960 picture in a 540x540 render, with the box corner at y = -210, is cut to 540x540
        // from cy = 210, where 960 - 540 = 420 is the largest offset allowed.
        const int cw = std::min(rw, sw), ch = std::min(rh, sh);
        const int cx = std::clamp(static_cast<int>(std::lround(-box.origin.x)), 0, sw - cw);
        const int cy = std::clamp(static_cast<int>(std::lround(-box.origin.y)), 0, sh - ch);
        // push() stamps the source's pictures in this base and the argument string below spells
        // out the same one, so the two must change together. 1/30 s is 20000 ticks.
        timeBase_ = AVRational{1, 600000};
        // The rate is the frame duration turned over: 1/30 s gives 30/1.
        const AVRational fps{vc.frameDuration.timescale, static_cast<int>(vc.frameDuration.value)};
        // The turn comes first, since sw and sh are measured on the turned picture. setsar=1
        // clears the pixel aspect that scaling sets when rounding changes the sides' ratio.
        // start_time=0 makes the fps filter begin at time zero, repeating a first picture that
        // comes later. The closing format is the packed one that push() copies out at two bytes
        // per pixel.
        const std::string chain = turn + "scale=" + std::to_string(sw) + ":" + std::to_string(sh) +
                                  ":flags=bicubic,crop=" + std::to_string(cw) + ":" + std::to_string(ch) + ":" +
                                  std::to_string(cx) + ":" + std::to_string(cy) + ",pad=" + std::to_string(rw) + ":" +
                                  std::to_string(rh) + ":0:0:black,setsar=1,fps=fps=" + std::to_string(fps.num) + "/" +
                                  std::to_string(fps.den) + ":start_time=0,format=uyvy422";
        std::string unloaded;
        filters_ = filterLibrary(&unloaded);
        if (!filters_) {
            *error = unloaded;
            return false;
        }
        const FilterLibrary& f = *filters_;
        graph_ = f.avfilter_graph_alloc();
        const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                                 ":pix_fmt=" + std::to_string(AV_PIX_FMT_UYVY422) +
                                 ":time_base=1/600000:pixel_aspect=1/1";
        if (!graph_ ||
            f.avfilter_graph_create_filter(&src_, f.avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                           graph_) < 0 ||
            f.avfilter_graph_create_filter(&sink_, f.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           graph_) < 0) {
            *error = "cannot set up the picture filter";
            return false;
        }
        // The names are seen from outside the chain: its open input is fed by the output of src_,
        // so `outputs` carries "in", and `inputs` carries "out" for sink_. The names are
        // duplicated because avfilter_inout_free frees them.
        AVFilterInOut* outputs = f.avfilter_inout_alloc();
        AVFilterInOut* inputs = f.avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        // The parser takes over both lists and leaves in them whatever it did not connect, so they
        // are freed before its result is looked at.
        int parsed = f.avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr);
        f.avfilter_inout_free(&inputs);
        f.avfilter_inout_free(&outputs);
        if (parsed < 0 || f.avfilter_graph_config(graph_, nullptr) < 0) {
            *error = "cannot set up the picture filter (" + chain + ")";
            return false;
        }
        width_ = width;
        height_ = height;
        frameDuration_ = vc.frameDuration;
        return true;
    }

    // Feeds one picture (time on the composition's timeline); nullptr: the
    // end. The pictures that came out are in pictures() until the next push.
    bool push(const SampleBuffer* picture) {
        // Only the count is reset. The buffers stay in pictures_ with their storage, so later
        // pushes of the same size can fill them without allocating, and after a failure
        // pictureCount() does not speak for an earlier push.
        count_ = 0;
        if (picture) {
            // Two bytes per pixel, so 1920 pixels are a row of 3840 bytes. The size test that
            // follows keeps the copies below from reading past the sample's data.
            const size_t row = static_cast<size_t>(width_) * 2;
            if (picture->width != width_ || picture->height != height_ || picture->data.size() < row * height_)
                return false;
            // A buffer of the filter's own pool (handed back when the graph lets go of it), laid
            // out as a freshly allocated frame would be.
            if (!inputs_) {
                // The probe frame only shows which line size and buffer size the library picks; it
                // is dropped once the pool is set up. If lines come out at 2176 bytes for a
                // picture 1080 wide, whose rows are 2160, the copy goes row by row instead of in
                // one piece.
                FramePtr probe(av_frame_alloc());
                probe->format = AV_PIX_FMT_UYVY422;
                probe->width = width_;
                probe->height = height_;
                if (av_frame_get_buffer(probe.get(), 0) < 0) return false;
                inputLinesize_ = probe->linesize[0];
                inputs_ = av_buffer_pool_init(probe->buf[0]->size, nullptr);
            }
            AVBufferRef* buffer = inputs_ ? av_buffer_pool_get(inputs_) : nullptr;
            if (!buffer) return false;
            if (inputLinesize_ == static_cast<int>(row)) {
                std::memcpy(buffer->data, picture->data.data(), row * height_);
            } else {
                for (int y = 0; y < height_; ++y)
                    std::memcpy(buffer->data + static_cast<size_t>(y) * inputLinesize_,
                                picture->data.data() + static_cast<size_t>(y) * row, row);
            }
            // The frame owns the buffer from here on, so there is no separate release of `buffer`
            // below.
            input_->buf[0] = buffer;
            input_->data[0] = buffer->data;
            input_->linesize[0] = inputLinesize_;
            input_->format = AV_PIX_FMT_UYVY422;
            input_->width = width_;
            input_->height = height_;
            input_->pts = toStream(picture->presentationTime, timeBase_);
            // The source takes the frame's reference and leaves it blank.
            const int added = filters_->av_buffersrc_add_frame(src_, input_.get());
            // After a failed add the frame still holds its buffer, and this hands it back to the
            // pool. After a successful one it merely leaves the frame blank for the next push.
            av_frame_unref(input_.get());
            if (added < 0) return false;
        } else if (filters_->av_buffersrc_add_frame(src_, nullptr) < 0) {
            return false;
        }
        // The fps filter gives its output a base of one tick per picture, unlike the source's: at
        // 30/1 the picture with pts 3 becomes 60000 ticks of 1/600000, or 0.1 s.
        const AVRational base = filters_->av_buffersink_get_time_base(sink_);
        // One push may yield no picture, one or several, since the fps filter drops and repeats
        // pictures to even out the rate. The sink answers with a negative code when it needs more
        // input and also at the end.
        while (filters_->av_buffersink_get_frame(sink_, got_.get()) >= 0) {
            if (count_ == pictures_.size()) pictures_.emplace_back();
            SampleBuffer& s = pictures_[count_++];
            s.mediaType = MediaType::Video;
            s.width = got_->width;
            s.height = got_->height;
            s.presentationTime = MediaTime::make(av_rescale_q(got_->pts, base, AVRational{1, 600000}), 600000);
            s.duration = frameDuration_;
            // The sink's lines may be padded too, while a SampleBuffer's rows are packed tight.
            const size_t row = static_cast<size_t>(s.width) * 2;
            s.data.resize(row * s.height);
            if (got_->linesize[0] == static_cast<int>(row)) {
                std::memcpy(s.data.data(), got_->data[0], row * s.height);
            } else {
                for (int y = 0; y < s.height; ++y)
                    std::memcpy(s.data.data() + static_cast<size_t>(y) * row,
                                got_->data[0] + static_cast<size_t>(y) * got_->linesize[0], row);
            }
            av_frame_unref(got_.get());
        }
        return true;
    }
    // What the last push gave, in time order.
    const SampleBuffer* pictures() const { return pictures_.data(); }
    // Entries of pictures_ from this count on are leftovers of earlier pushes and must not be
    // read. The next push may also grow the vector, so a pointer from pictures() must not be kept
    // across it.
    size_t pictureCount() const { return count_; }

private:
    // The table the filter calls go through; null until open() has loaded it, so push() needs a
    // successful open() first.
    const FilterLibrary* filters_ = nullptr;
    AVFilterGraph* graph_ = nullptr;
    // The source's pictures and the sink's, reused from one push to the next.
    AVBufferPool* inputs_ = nullptr;
    // Bytes per line in the pool's buffers, which can be more than two per pixel of width_.
    int inputLinesize_ = 0;
    FramePtr input_{av_frame_alloc()};
    FramePtr got_{av_frame_alloc()};
    std::vector<SampleBuffer> pictures_;
    size_t count_ = 0;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVRational timeBase_{1, 600000};
    int width_ = 0;
    int height_ = 0;
    MediaTime frameDuration_;
};

}  // namespace

// Gives nullptr for a missing asset or a preset not in allExportPresets(). The session has to live
// in a shared_ptr, because starting the export calls shared_from_this().
std::shared_ptr<ExportSession> ExportSession::exportSessionWithAsset(std::shared_ptr<const Composition> asset,
                                                                     const std::string& presetName) {
    const auto presets = allExportPresets();
    if (!asset || std::find(presets.begin(), presets.end(), presetName) == presets.end()) return nullptr;
    initialiseFFmpeg();
    std::shared_ptr<ExportSession> session(new ExportSession());
    session->asset_ = std::move(asset);
    session->preset_ = presetName;
    return session;
}

std::vector<std::string> ExportSession::allExportPresets() {
    return {ExportPresetPassthrough, ExportPresetHighestQuality, ExportPresetM4A};
}

ExportSession::~ExportSession() = default;

std::vector<std::string> ExportSession::supportedFileTypes() const {
    if (preset_ == ExportPresetM4A) return {FileTypeM4A};
    return {FileTypeMPEG4, FileTypeQuickTime, FileTypeM4V};
}

ExportSession::Status ExportSession::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string ExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Raises a flag and returns without waiting. The copying loops look at it between packets or
// samples and wind down on the export's own thread. run() looks once more before the rename; a
// cancel after that no longer stops the export.
void ExportSession::cancelExport() { cancelled_ = true; }

// The status is tested and set under one lock, so of two callers only one queues a run; the other
// returns at once and its handler is not called. A session that has finished, failed or been
// cancelled can be started again.
void ExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::Waiting || status_ == Status::Exporting) return;
        status_ = Status::Waiting;
        error_.clear();
    }
    cancelled_ = false;
    progress_ = 0.f;
    // The captured pointer keeps the session alive until the handler has returned, even if the
    // caller lets go of it. The handler runs on the queue after run(), so status() and error()
    // already hold the outcome.
    auto self = shared_from_this();
    DispatchQueue::global()->async([self, handler = std::move(handler)] {
        self->run();
        if (handler) handler();
    });
}

// Sets both under one lock, so a status is never set without the error text that belongs to it.
// run() leaves through here on each of its paths.
void ExportSession::finish(Status status, const std::string& error) {
    std::lock_guard lock(mutex_);
    status_ = status;
    error_ = error;
}

// Works on output_ plus ".part" and renames at the very end, so a failed or cancelled export does
// not leave a half-written file under the output's name. The temporary file is removed on each
// path that fails after it may have been made.
void ExportSession::run() {
    {
        std::lock_guard lock(mutex_);
        status_ = Status::Exporting;
    }
    const auto types = supportedFileTypes();
    if (output_.empty()) return finish(Status::Failed, "no output file was set");
    if (std::find(types.begin(), types.end(), fileType_) == types.end())
        return finish(Status::Failed, "the file type \"" + fileType_ + "\" does not fit the preset " + preset_);
    std::shared_ptr<const Composition> piece = asset_;
    // The range counts only when both of its times are valid; otherwise the whole composition is
    // exported. The cut piece starts at time zero, so the code after this need not know about the
    // range.
    if (timeRange_.start.isValid() && timeRange_.duration.isValid()) piece = asset_->subComposition(timeRange_);
    if (piece->segments().empty()) return finish(Status::Failed, "there is nothing to export");
    const bool soundOnly = preset_ == ExportPresetM4A;
    // The M4A preset needs sound; the others make do with either medium.
    if (soundOnly ? !piece->hasAudio() : !piece->hasVideo() && !piece->hasAudio())
        return finish(Status::Failed, "there is nothing to export");

    const std::string temporary = output_ + ".part";
    // Clears away a leftover of that name. There usually is none, so the result is not looked at.
    std::remove(temporary.c_str());
    std::string error;
    bool ok = preset_ == ExportPresetPassthrough ? passThrough(*piece, temporary, &error)
                                                 : reencode(*piece, temporary, soundOnly, &error);
    // Tested before `ok`, since a cancelled copy also answers false, without a reason: the other
    // order would report a failure with an empty text. A cancel that comes after the last sample
    // still wins over a success.
    if (cancelled_) {
        std::remove(temporary.c_str());
        return finish(Status::Cancelled, "the export was cancelled");
    }
    if (!ok) {
        std::remove(temporary.c_str());
        return finish(Status::Failed, error);
    }
    if (std::rename(temporary.c_str(), output_.c_str()) != 0) {
        // The text is taken before the removal, which may change errno.
        const std::string why = std::strerror(errno);
        std::remove(temporary.c_str());
        return finish(Status::Failed, "cannot write \"" + output_ + "\": " + why);
    }
    // The loops stop at 0.99, so 1 appears only once the file is in place, and before the status
    // says Completed.
    progress_ = 1.f;
    finish(Status::Completed, "");
}

namespace {

// The n-th stream of a kind in a file (attached pictures left out), or -1.
int nthStream(const AVFormatContext* in, AVMediaType type, int n) {
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        // Cover art is stored as a video stream with this mark; if it were counted, it could be
        // taken for the clip's first picture track.
        if (st->codecpar->codec_type != type || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        if (n-- == 0) return static_cast<int>(i);
    }
    return -1;
}

// One output stream of a pass-through, fed by the pieces of one medium in
// timeline order: hands out their packets one at a time, time stamps moved
// to where each piece stands and kept strictly increasing.
struct PassLane {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVStream* out = nullptr;
    std::vector<const CompositionSegment*> pieces;
    // The piece being read. It moves on when that piece's file ends, and `in` is empty between two
    // pieces.
    size_t current = 0;
    FormatPtr in;
    int index = -1;
    // This and preRoll belong to the piece being read and are set anew when its file is opened.
    bool keyFrameSeen = false;
    bool preRoll = false;
    // In the output stream's time base. It carries over from one piece to the next, because the
    // order has to hold across their seam.
    int64_t lastDts = AV_NOPTS_VALUE;
    PacketPtr packet{av_packet_alloc()};
    bool ready = false;  // packet holds the next one to write

    // Fills packet with the next packet; false on a read failure. With
    // nothing left, ready stays false.
    bool pull(const std::atomic<bool>& cancelled, std::string* error) {
        // Each turn of the loop opens a piece if none is open, reads one packet, and drops it if
        // it belongs to another stream, lies outside the range or precedes the first key picture.
        // The first packet to pass is moved to its output time. A cancel also returns true with
        // ready unset, which looks like the end to interleaveLanes(); passThrough() checks the
        // flag afterwards.
        ready = false;
        while (!cancelled) {
            if (!in) {
                if (current >= pieces.size()) return true;
                const auto& s = *pieces[current];
                in = openInput(s.path);
                index = in ? nthStream(in.get(), type, s.sourceTrack) : -1;
                if (index < 0) {
                    *error = "cannot read \"" + s.path + "\"";
                    return false;
                }
                // Its reading would end early without an error, and the range
                // would come out shorter than asked.
                if (samplesPastEnd(in.get(), index, toStream(s.sourceRange.end(), in->streams[index]->time_base))) {
                    *error = cutShort(s.path);
                    return false;
                }
                // A new piece cannot be decoded from the pictures of the one before, so it has to
                // wait for a key picture of its own.
                keyFrameSeen = false;
                // The piece that opens the timeline starts at the key picture
                // before its range; the pictures ahead of the range get times
                // below zero, which the muxer hides behind an edit list.
                preRoll = type == AVMEDIA_TYPE_VIDEO && s.start.isValid() && s.start.value == 0 &&
                          s.sourceRange.start.isValid() && s.sourceRange.start.value > 0;
                // Pre-roll lifts the lower limit of the range test below, so without this seek all
                // pictures from the file's start would be copied. With a range from 2.5 s and key
                // pictures at each full second, reading begins at 2 s and the first pictures get
                // times from -0.5 s. If the seek fails, reading falls back to the beginning.
                if (preRoll) {
                    const AVRational base = in->streams[index]->time_base;
                    if (av_seek_frame(in.get(), index, toStream(s.sourceRange.start, base), AVSEEK_FLAG_BACKWARD) < 0)
                        av_seek_frame(in.get(), index, 0, AVSEEK_FLAG_BACKWARD);
                }
            }
            const auto& s = *pieces[current];
            int got = av_read_frame(in.get(), packet.get());
            if (got == AVERROR_EOF) {
                // Closing the file and stepping on makes the next turn open the following piece,
                // or return with nothing ready after the last.
                in.reset();
                ++current;
                continue;
            }
            if (got < 0) {
                *error = "cannot read \"" + s.path + "\": " + exportError(got);
                return false;
            }
            if (packet->stream_index != index || packet->pts == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                continue;
            }
            const AVRational inBase = in->streams[index]->time_base;
            const int64_t from = toStream(s.sourceRange.start, inBase);
            const int64_t to = toStream(s.sourceRange.end(), inBase);
            // The range includes its start and excludes its end, so a packet on the border of two
            // adjoining ranges goes into one of them only. A packet past the end is skipped rather
            // than ending the piece, since with B-frames an earlier picture may still follow it.
            if ((packet->pts < from && !preRoll) || packet->pts >= to) {
                av_packet_unref(packet.get());
                continue;
            }
            // Tested after the range, so damage in a part of the file that is not used does not
            // fail the export.
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                *error = cutShort(s.path);
                return false;
            }
            // Pictures ahead of the first key picture refer to ones that are not copied. Without
            // pre-roll, a piece cut from 2.5 s with key pictures at each full second therefore
            // opens with the picture at 3 s.
            if (type == AVMEDIA_TYPE_VIDEO && !keyFrameSeen) {
                if (!(packet->flags & AV_PKT_FLAG_KEY)) {
                    av_packet_unref(packet.get());
                    continue;
                }
                keyFrameSeen = true;
            }
            // Rebase: the piece's source start lands on its place on the timeline.
            const int64_t shift = toStream(s.start, inBase) - from;
            // In a base of 1/1000, a range from 2000 placed at 5000 gives a shift of 3000, so a
            // packet at 2500 comes out at 5500. Both stamps move alike, which keeps the distance
            // between decoding and display.
            packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
            av_packet_rescale_ts(packet.get(), inBase, out->time_base);
            if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
            // The first packet of a piece can fall at or before the last one of the piece ahead,
            // and the muxer refuses decode times that do not rise. The display time moves along so
            // as not to drop below it: after 900, a packet with dts 880 and pts 890 is moved by 21
            // to 901 and 911.
            if (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts) {
                const int64_t bump = lastDts + 1 - packet->dts;
                packet->dts += bump;
                packet->pts += bump;
            }
            lastDts = packet->dts;
            // The packet still names its input's stream; the muxer goes by this number. The byte
            // position in the input means nothing in the output, and -1 stands for unknown.
            packet->stream_index = out->index;
            packet->pos = -1;
            ready = true;
            return true;
        }
        return true;
    }
};

}  // namespace

namespace {

// A picture track takes the clip's turn, or the composition's own.
void copyDisplayMatrix(const AVStream* from, const Composition& piece, AVStream* to) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The composition's own matrix goes before the clip's, also when the clip has none.
    if (piece.preferredTransform()) {
        matrix = reinterpret_cast<const uint8_t*>(piece.preferredTransform()->matrix);
        size = sizeof(TrackTransform::matrix);
    }
    // A display matrix is nine 32-bit values, 36 bytes; anything shorter is left out.
    if (!matrix || size < 36) return;
    auto* copy = static_cast<uint8_t*>(av_malloc(size));
    if (!copy) return;
    std::memcpy(copy, matrix, size);
    // On success the stream owns the copy, which is why it comes from av_malloc; on failure it is
    // still ours to free.
    if (av_stream_add_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, copy, size) < 0) av_free(copy);
}

// Gives each lane the pieces that have its medium and a track in `out`
// shaped after the first of them; refuses pieces of another format.
bool addPassTracks(AVFormatContext* out, const Composition& piece, PassLane (&lanes)[2], std::string* error) {
    // Each clip is opened once and both lanes look for their stream in it. A piece that names a
    // medium its file lacks is left out of that lane without an error.
    for (const auto& s : piece.segments()) {
        FormatPtr in = openInput(s.path);
        if (!in) {
            *error = "cannot read \"" + s.path + "\"";
            return false;
        }
        for (auto& lane : lanes) {
            if (!(lane.type == AVMEDIA_TYPE_VIDEO ? s.hasVideo : s.hasAudio)) continue;
            const int index = nthStream(in.get(), lane.type, s.sourceTrack);
            if (index < 0) continue;
            const AVStream* st = in->streams[index];
            // The lanes keep pointers into the composition's segments, so it must stay alive and
            // unchanged while they are in use.
            lane.pieces.push_back(&s);
            if (lane.out) {
                // The output stream has a single description, taken from the first piece, so a
                // later piece of another codec cannot go into it.
                if (lane.out->codecpar->codec_id != st->codecpar->codec_id) {
                    *error = "the clips' formats differ; they cannot be passed through";
                    return false;
                }
                continue;
            }
            lane.out = avformat_new_stream(out, nullptr);
            if (!lane.out || avcodec_parameters_copy(lane.out->codecpar, st->codecpar) < 0) {
                *error = "cannot add a track to the file";
                return false;
            }
            // The tag belongs to the input's container and may not suit the output's; zero lets
            // the muxer choose. The time base set next is a wish that writing the header may
            // override.
            lane.out->codecpar->codec_tag = 0;
            lane.out->time_base = st->time_base;
            if (lane.type == AVMEDIA_TYPE_VIDEO) copyDisplayMatrix(st, piece, lane.out);
        }
    }
    return true;
}

// Writes the lanes' packets in the order of their times on the timeline
// until both run out or a cancel; false, with the reason, on a failure.
bool interleaveLanes(AVFormatContext* out, PassLane (&lanes)[2], double total, const std::atomic<bool>& cancelled,
                     std::atomic<float>& progress, const std::string& outputPath, std::string* error) {
    // The muxer may have changed the streams' time bases: pieces are rebased
    // into the final ones.
    for (auto& lane : lanes)
        if (lane.out && !lane.pull(cancelled, error)) return false;
    // A merge of two ordered rows: each lane holds one packet ready, the earlier one is written,
    // and only its lane is refilled.
    while (!cancelled) {
        // Write whichever medium's next packet comes first on the timeline.
        PassLane* next = nullptr;
        for (auto& lane : lanes) {
            if (!lane.ready) continue;
            // The lanes' time bases differ, so raw numbers cannot be compared: 45000 at 1/90000 is
            // 0.5 s and goes before 24000 at 1/44100, about 0.54 s. On equal times the picture
            // lane goes first, as it stands first in the array.
            if (!next ||
                av_compare_ts(lane.packet->dts, lane.out->time_base, next->packet->dts, next->out->time_base) < 0)
                next = &lane;
        }
        if (!next) break;
        // Pre-roll pictures have times below zero, which the clamp shows as no progress.
        progress = static_cast<float>(
            std::clamp(av_q2d(next->out->time_base) * static_cast<double>(next->packet->pts) / total, 0.0, 0.99));
        // The call takes over the packet's reference and leaves the packet blank, so the lane can
        // read its next one into it.
        int written = av_interleaved_write_frame(out, next->packet.get());
        if (written < 0) {
            *error = "cannot write \"" + outputPath + "\": " + exportError(written);
            return false;
        }
        if (!next->pull(cancelled, error)) return false;
    }
    return true;
}

}  // namespace

// Keeps the order libavformat asks for: context, streams, open file, header, packets, trailer. The
// packets are pulled only after the header, when the streams' time bases are final.
bool ExportSession::passThrough(const Composition& piece, const std::string& temporary, std::string* error) {
    // Cleans up on each return. It is declared before the lanes, so they go first, while the
    // streams they point to still exist. The file is closed only if avio_open succeeded.
    struct Output {
        AVFormatContext* context = nullptr;
        bool open = false;
        ~Output() {
            if (!context) return;
            if (open) avio_closep(&context->pb);
            avformat_free_context(context);
        }
    } out;
    if (avformat_alloc_output_context2(&out.context, nullptr, muxerFor(fileType_), temporary.c_str()) < 0 ||
        !out.context) {
        *error = "cannot make a " + fileType_ + " file";
        return false;
    }
    // One output stream per medium, shaped after the first piece that has it.
    PassLane lanes[2];
    lanes[0].type = AVMEDIA_TYPE_VIDEO;
    lanes[1].type = AVMEDIA_TYPE_AUDIO;
    if (!addPassTracks(out.context, piece, lanes, error)) return false;
    if (!lanes[0].out && !lanes[1].out) {
        *error = "there is nothing to export";
        return false;
    }
    int io = avio_open(&out.context->pb, temporary.c_str(), AVIO_FLAG_WRITE);
    if (io < 0) {
        *error = "cannot write \"" + output_ + "\": " + exportError(io);
        return false;
    }
    out.open = true;
    AVDictionary* options = nullptr;
    // Has the muxer move the index to the front of the file when the trailer is written, so that
    // playback can start before the whole file has arrived.
    if (optimize_) av_dict_set(&options, "movflags", "+faststart", 0);
    int header = avformat_write_header(out.context, &options);
    av_dict_free(&options);
    if (header < 0) {
        *error = "cannot start the file: " + exportError(header);
        return false;
    }

    // The floor keeps the progress division away from zero for an empty duration.
    const double total = std::max(piece.duration().seconds(), 1e-6);
    if (!interleaveLanes(out.context, lanes, total, cancelled_, progress_, output_, error)) return false;
    // interleaveLanes() answers true on a cancel, so the flag is checked here; run() removes the
    // file, which then needs no trailer.
    if (cancelled_) return false;
    if (av_write_trailer(out.context) < 0) {
        *error = "cannot finish \"" + output_ + "\"";
        return false;
    }
    return true;
}

namespace {

// What a re-encoding export writes with: the writer, its inputs and, for a
// laid-out export, the layout filter its pictures go through.
struct Reencoding {
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> videoIn, audioIn;
    std::unique_ptr<LayerFilter> layer;

    // Leaves the file unfinished; answers false.
    bool cancel() {
        writer->cancelWriting();
        return false;
    }
};

// The shapes of the output, from the first clip that has each kind.
bool outputShapes(const Composition& piece, bool soundOnly, std::optional<AssetTrack>& videoShape,
                  std::optional<AssetTrack>& audioShape, std::string* error) {
    // Goes on after both shapes are known, so a clip that cannot be opened fails here, before a
    // writer exists. The shapes are copies and outlast the readers.
    for (const auto& s : piece.segments()) {
        auto reader = AssetReader::assetReaderWithPath(s.path, error);
        if (!reader) return false;
        if (!videoShape && !soundOnly && s.hasVideo)
            if (const auto* t = pieceTrack(*reader, s, MediaType::Video)) videoShape = *t;
        if (!audioShape && s.hasAudio)
            if (const auto* t = pieceTrack(*reader, s, MediaType::Audio)) audioShape = *t;
    }
    return true;
}

// The picture input: the first clip's size and turn, or those of the layout.
void addVideoInput(Reencoding& r, const Composition& piece, const AssetTrack& shape, const VideoComposition* layout) {
    VideoOutputSettings vs;
    // Pictures in 4:2:0 need even sides; clearing the lowest bit turns 853 into 852.
    vs.width = shape.width & ~1;
    vs.height = shape.height & ~1;
    vs.averageBitRate = 0;  // constant quality
    vs.transform = piece.preferredTransform() ? *piece.preferredTransform() : shape.preferredTransform;
    if (layout) {
        vs.width = layout->renderWidth & ~1;
        vs.height = layout->renderHeight & ~1;
        // The layout filter has already turned the pixels, so neither the clip's matrix nor the
        // composition's is passed on; a player would apply it a second time.
        vs.transform = TrackTransform{};
        // LayerFilter::open() has refused a frame duration of zero or less before this is reached.
        // A duration of 1/30 s gives 30.
        vs.expectedSourceFrameRate = 1.0 / layout->frameDuration.seconds();
    }
    r.videoIn = AssetWriterInput::videoInput(vs);
    r.writer->addInput(r.videoIn);
}

// The sound input: the first clip's rate and channels, or without a shape
// (a laid-out export) the writer's own sound settings.
void addAudioInput(Reencoding& r, const AssetTrack* shape) {
    AudioOutputSettings as;
    if (shape) {
        as.sampleRate = shape->sampleRate;
        as.channels = shape->channels;
    }
    r.audioIn = AssetWriterInput::audioInput(as);
    r.writer->addInput(r.audioIn);
}

// Reads one clip of the composition and writes its samples at its place on
// the timeline. False, with the reason, on a failure or a cancel (the
// writing is then to be cancelled).
bool copySegment(const CompositionSegment& s, Reencoding& r, double total, const std::atomic<bool>& cancelled,
                 std::atomic<float>& progress, std::string* error) {
    auto reader = AssetReader::assetReaderWithPath(s.path, error);
    if (!reader) return false;
    // Joins each decoded track to the writer's input for its medium. A medium the piece does not
    // use, or the export has no input for, gets no pair and is not decoded.
    std::vector<std::pair<AssetReaderTrackOutput*, std::shared_ptr<AssetWriterInput>>> pairs;
    if (r.videoIn && s.hasVideo)
        if (const auto* t = pieceTrack(*reader, s, MediaType::Video))
            pairs.emplace_back(reader->addOutput(*t), r.videoIn);
    if (r.audioIn && s.hasAudio)
        if (const auto* t = pieceTrack(*reader, s, MediaType::Audio))
            pairs.emplace_back(reader->addOutput(*t), r.audioIn);
    if (!reader->startReading()) {
        *error = reader->error();
        return false;
    }
    const MediaTime from = s.sourceRange.start, to = s.sourceRange.end();
    // The tracks are drained one after the other, so the writer gets a clip's pictures before its
    // sound, and progress runs over the clip's span twice when it has both.
    for (auto& [output, input] : pairs) {
        while (auto sample = output->copyNextSampleBuffer()) {
            if (cancelled) return false;
            const MediaTime t = sample->presentationTime;
            if (!(t < to)) continue;
            const MediaTime length = sample->totalDuration();
            // A sample that begins before the range but reaches into it is kept whole. With a
            // range from 1 s, a sound buffer at 0.99 s lasting 0.02 s ends at 1.01 s and goes in,
            // 0.01 s ahead of the piece's place. Without a valid length it is dropped.
            if (t < from && !(length.isValid() && from < t + length)) continue;
            sample->presentationTime = s.start + (t - from);
            // The decode time still belongs to the clip's own timeline and would contradict the
            // new presentation time.
            sample->decodeTime = MediaTime::invalid();
            if (r.layer && input == r.videoIn) {
                // One picture in may give none or several out. They are appended in order, and
                // once one fails the && skips the rest.
                bool fed = r.layer->push(sample.get());
                for (size_t i = 0; i < r.layer->pictureCount(); ++i)
                    fed = fed && r.videoIn->appendSampleBuffer(r.layer->pictures()[i]);
                if (!fed) {
                    *error = r.writer->error().empty() ? "cannot lay out the pictures of \"" + s.path + "\""
                                                       : r.writer->error();
                    return false;
                }
            } else if (!input->appendSampleBuffer(*sample)) {
                *error = r.writer->error().empty() ? "cannot encode \"" + s.path + "\"" : r.writer->error();
                return false;
            }
            progress = static_cast<float>(std::clamp(sample->presentationTime.seconds() / total, 0.0, 0.99));
        }
    }
    // The outputs end with a null sample after an error as well as at the end of the file; only
    // the status tells the two apart.
    if (reader->status() == AssetReader::Status::Failed) {
        *error = reader->error();
        return false;
    }
    return true;
}

// The layout filter's last pictures, up to the composition's end.
bool flushLayout(Reencoding& r, const Composition& piece, std::string* error) {
    // The null push marks the end and makes the filter give out what it still holds.
    bool fed = r.layer->push(nullptr);
    for (size_t i = 0; i < r.layer->pictureCount(); ++i) {
        const SampleBuffer& picture = r.layer->pictures()[i];
        // Repeated pictures could run past the end: with a duration of 2 s at 30 pictures a
        // second, number 59 at about 1.97 s is kept and number 60 at 2 s is not.
        if (picture.presentationTime < piece.duration()) fed = fed && r.videoIn->appendSampleBuffer(picture);
    }
    if (!fed) *error = "cannot lay out the last pictures";
    return fed;
}

// Silence under the whole of `duration`.
bool appendSilence(Reencoding& r, const MediaTime& duration, std::string* error) {
    const int rate = r.audioIn->audioSettings().sampleRate, channels = r.audioIn->audioSettings().channels;
    // 0.05 s at 44100 Hz is 2205 samples, sent as buffers of 1024, 1024 and 157. At two bytes per
    // sample and channel, the last one is 628 bytes for two channels. Each time is made from the
    // sample count itself, so no rounding adds up.
    const int64_t total = static_cast<int64_t>(std::llround(duration.seconds() * rate));
    for (int64_t at = 0; at < total; at += 1024) {
        SampleBuffer quiet;
        quiet.mediaType = MediaType::Audio;
        quiet.sampleRate = rate;
        quiet.channels = channels;
        quiet.presentationTime = MediaTime::make(at, rate);
        quiet.data.assign(static_cast<size_t>(std::min<int64_t>(1024, total - at)) * channels * 2, 0);
        if (!r.audioIn->appendSampleBuffer(quiet)) {
            *error = r.writer->error();
            return false;
        }
    }
    return true;
}

}  // namespace

// The shapes come first because the inputs must be added before startWriting(). Then the pieces
// are copied in timeline order, the layout filter is emptied and the inputs are closed. While
// samples are being fed, a failure or cancel goes through r.cancel(), which ends the writer's work
// as well.
bool ExportSession::reencode(const Composition& piece, const std::string& temporary, bool soundOnly,
                             std::string* error) {
    std::optional<AssetTrack> videoShape, audioShape;
    if (!outputShapes(piece, soundOnly, videoShape, audioShape, error)) return false;
    Reencoding r;
    // The writer renames its own temporary file to `temporary` when done.
    const std::string writerType = soundOnly                  ? std::string(FileTypeM4A)
                                   : fileType_ == FileTypeM4V ? std::string(FileTypeMPEG4)
                                                              : fileType_;
    r.writer = AssetWriter::assetWriterWithPath(temporary, writerType, error);
    if (!r.writer) return false;
    r.writer->setShouldOptimizeForNetworkUse(optimize_);
    // A layout is used only with the highest quality preset and only when some piece has a
    // picture; otherwise it is passed over without an error.
    const bool laidOut = videoComposition_ && videoShape && preset_ == ExportPresetHighestQuality;
    if (laidOut) {
        r.layer = std::make_unique<LayerFilter>();
        if (!r.layer->open(videoShape->width, videoShape->height, *videoComposition_, error)) return false;
    }
    if (videoShape) addVideoInput(r, piece, *videoShape, laidOut ? &*videoComposition_ : nullptr);
    // A laid-out file gets a sound track in any case, with the writer's own settings rather than
    // the clip's. If no piece has sound, appendSilence() fills it below.
    if (audioShape || laidOut) addAudioInput(r, audioShape && !laidOut ? &*audioShape : nullptr);
    if (!r.writer->startWriting()) {
        *error = r.writer->error();
        return false;
    }
    // Samples are stamped on the composition's timeline, which starts at zero, so the session does
    // too.
    r.writer->startSessionAtSourceTime(MediaTime::zero());
    const double total = std::max(piece.duration().seconds(), 1e-6);
    for (const auto& s : piece.segments())
        if (!copySegment(s, r, total, cancelled_, progress_, error)) return r.cancel();
    // Has to follow the last piece, since the filter takes no more pictures once its end is
    // marked.
    if (r.layer && !flushLayout(r, piece, error)) return r.cancel();
    if (laidOut && !audioShape && !appendSilence(r, piece.duration(), error)) return r.cancel();
    r.writer->endSessionAtSourceTime(piece.duration());
    if (r.videoIn) r.videoIn->markAsFinished();
    if (r.audioIn) r.audioIn->markAsFinished();
    if (!r.writer->finishWriting()) {
        *error = r.writer->error();
        return false;
    }
    return true;
}

}  // namespace qv
