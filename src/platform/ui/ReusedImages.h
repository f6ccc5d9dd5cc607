#pragma once
// Pictures of one size made again and again (a video's frames, a preview's
// read-back) without asking the system for memory each time: the memory of
// a picture made earlier is written again once nothing but this list holds
// it. A picture handed out is never written while anyone else holds it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class Image;

class ReusedImages {
public:
    // At most `keep` pictures' memory is kept (at least one).
    explicit ReusedImages(size_t keep = 3);

    // A picture of `width` x `height` pixels at `scale` that nobody else
    // holds: one made earlier (its old pixels still in it) or a new one,
    // all clear. Pictures of another size or scale are let go. nullptr for
    // sizes that are not positive. Not safe from two threads at once.
    std::shared_ptr<Image> take(int width, int height, double scale = 1);

    // The pixels of a picture just taken, to be written before it is
    // handed to anyone.
    static uint32_t* pixelsToWrite(const std::shared_ptr<Image>& picture);

private:
    size_t keep_;
    std::vector<std::shared_ptr<Image>> made_;
};

}  // namespace qv
