#pragma once
// Several test files made by one run of the ffmpeg command line. Starting
// ffmpeg costs far more than making the small files the tests need, so a
// fixture that needs many of them makes them together. The recipes are those
// of MediaFixtures.h.
#include <string>

#include "support/MediaFixtures.h"

namespace qv::test {

class MediaTestBatch {
public:
    // A file made from a lavfi source with the output options `options`. The
    // source must end by itself (a still picture takes a duration and
    // "-frames:v 1"): ffmpeg runs until every input has ended.
    MediaTestBatch& lavfi(const std::string& graph, const std::string& options, const std::string& path) {
        return add("-f lavfi -i '" + graph + "'", options, path);
    }
    // A copy of the streams of `source`, with the output options `options`
    // (such as the display matrix of "-metadata:s:v:0 rotate=90").
    MediaTestBatch& copy(const std::string& source, const std::string& options, const std::string& path) {
        return add("-i '" + source + "'", "-c copy " + options, path);
    }
    // As makeColourClip: 64x64 H.264, `blocks` seconds of red, lime and blue.
    MediaTestBatch& colourClip(int blocks, const std::string& path) {
        static const char* colours[] = {"red", "lime", "blue"};
        std::string graph;
        for (int i = 0; i < blocks; ++i)
            graph += "color=c=" + std::string(colours[i % 3]) + ":s=64x64:r=30,trim=end_frame=30[c" +
                     std::to_string(i) + "];";
        for (int i = 0; i < blocks; ++i) graph += "[c" + std::to_string(i) + "]";
        graph += "concat=n=" + std::to_string(blocks) + ":v=1:a=0";
        return lavfi(graph, "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 15", path);
    }
    // As makeSolidPng: one colour, one picture.
    MediaTestBatch& solidPng(const std::string& colour, int width, int height, const std::string& path) {
        return lavfi("color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height) +
                         ":d=1,format=rgba",
                     "-frames:v 1", path);
    }
    // The unturned clip of makeSplitClip: 64x32, red left half, blue right half.
    MediaTestBatch& splitClip(const std::string& path) {
        return lavfi("color=c=red:s=32x32:r=30:d=1[l];color=c=blue:s=32x32:r=30:d=1[r];[l][r]hstack",
                     "-c:v libx264 -preset veryfast -pix_fmt yuv420p", path);
    }
    // As makeSplitClip, from the unturned clip: the display matrix (set when
    // the streams are copied) turns it by `rotate` degrees.
    MediaTestBatch& turned(const std::string& plain, int rotate, const std::string& path) {
        return copy(plain, "-metadata:s:v:0 rotate=" + std::to_string(rotate), path);
    }

    // Makes every file added since the last run; true when ffmpeg succeeded.
    bool run() {
        const bool ok = count_ > 0 && runFfmpeg(inputs_ + outputs_);
        inputs_.clear();
        outputs_.clear();
        count_ = 0;
        return ok;
    }

private:
    MediaTestBatch& add(const std::string& input, const std::string& options, const std::string& path) {
        inputs_ += " " + input;
        outputs_ += " -map " + std::to_string(count_++) + " " + options + " '" + path + "'";
        return *this;
    }
    std::string inputs_, outputs_;
    int count_ = 0;
};

}  // namespace qv::test
