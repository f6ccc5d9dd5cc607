#pragma once
// Test media made with the ffmpeg command line from patterns whose colours
// are known. Each helper writes into `dir` and returns the file's path, or an
// empty string when ffmpeg failed.
#include <string>
#include <vector>

namespace qv::test {

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every entry below `dir` as a path relative to it ("/" after a folder),
// sorted; links are listed, not followed. What a test compares to see that
// nothing in a tree was added or removed.
std::vector<std::string> treeListing(const std::string& dir);

// Several test files made by one run of the ffmpeg command line: starting
// ffmpeg costs far more than making the small files tests need, so a fixture
// that needs many of them adds them to a batch and runs it once. The single
// file makers below are batches of one.
class MediaBatch {
public:
    // A file made from a lavfi source with the output options `options`. The
    // source must end by itself (a still picture takes a duration and
    // "-frames:v 1"): ffmpeg runs until every input has ended.
    MediaBatch& lavfi(const std::string& graph, const std::string& options, const std::string& path);
    // A copy of the streams of `source` with the output options `options`
    // (such as the display matrix of "-metadata:s:v:0 rotate=90").
    MediaBatch& copy(const std::string& source, const std::string& options, const std::string& path);
    // makeColourClip's clip.
    MediaBatch& colourClip(int blocks, const std::string& path, int fps = 30, int framesPerBlock = 0);
    // makeSolidPng's picture.
    MediaBatch& solidPng(const std::string& colour, int width, int height, const std::string& path);
    // makeSplitClip's clip before it is turned.
    MediaBatch& splitClip(const std::string& path);
    // `plain` turned by `rotate` degrees by its display matrix, which is only
    // written when the streams are copied: a clip made in a batch is turned
    // by the next one.
    MediaBatch& turned(const std::string& plain, int rotate, const std::string& path);
    // Makes every file added since the last run; true when ffmpeg succeeded.
    bool run();

private:
    MediaBatch& add(const std::string& input, const std::string& options, const std::string& path);
    std::string inputs_, outputs_;
    int count_ = 0;
};

// 64x64 H.264 at `fps` frames per second: `blocks` blocks of red, lime and
// blue (cycling), each `framesPerBlock` frames long (one second by default).
std::string makeColourClip(const std::string& dir, const std::string& name, int blocks = 3, int fps = 30,
                           int framesPerBlock = 0);
// 64x32 H.264, red left half and blue right half, whose display matrix turns
// it by `rotate` degrees.
std::string makeSplitClip(const std::string& dir, const std::string& name, int rotate);
// A WAV of a sine tone; `channels` 1 or 2 (stereo: tone left, silence right).
std::string makeToneWav(const std::string& dir, const std::string& name, int sampleRate, double seconds, int channels);
// A PNG of one colour (ffmpeg colour syntax, "red@0.5" for alpha) and size.
std::string makeSolidPng(const std::string& dir, const std::string& name, const std::string& colour, int width,
                         int height);
// An MP4 holding only a tone, no picture.
std::string makeAudioOnlyMp4(const std::string& dir, const std::string& name, double seconds);
// An MP4 without a single frame (no track at all) whose header still
// declares `seconds` of length.
std::string makeFramelessMp4(const std::string& dir, const std::string& name, double seconds);
// A file of bytes that no decoder reads.
std::string makeGarbageFile(const std::string& dir, const std::string& name);
// Puts an EXIF block with the orientation tag (1 to 8) right after a JPEG's
// start marker; false when the file is no JPEG or cannot be rewritten.
bool addExifOrientation(const std::string& path, int orientation);
// Runs an ffmpeg command line (arguments after "ffmpeg"); true on success.
bool runFfmpeg(const std::string& arguments);

// The mean colour, 0..1 a channel, of the square of `size` pixels at (x, y)
// in the frame of `clip` shown at `seconds`; the frame is decoded into
// `dir`. {-1, -1, -1} when no frame could be read.
struct MeanColour {
    double r, g, b;
};
MeanColour meanColourAt(const std::string& dir, const std::string& clip, double seconds, int x, int y, int size);
// The same square in the frames shown at each of `seconds`, for a clip of
// `fps` frames a second starting at 0, the times at different frames, read by
// one ffmpeg run that decodes the clip once (one run per frame would decode it
// from its start again for each). When the frames cannot all be read, every
// colour is {-1, -1, -1}.
std::vector<MeanColour> meanColoursAt(const std::string& dir, const std::string& clip,
                                      const std::vector<double>& seconds, int x, int y, int size, double fps = 30);

}  // namespace qv::test
