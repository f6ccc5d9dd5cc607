/*
 * Presents a folder tree as a photo library: groups are folders, assets are photo and video files,
 * and addresses are a fixed prefix followed by a file's name or relative path. Most library
 * requests run on the object's serial queue and answer on the main thread, while the group methods
 * mostly work on the caller's thread. Listing, lookup and writing share the same helpers, which
 * judge files by extension and pass over links and unsafe names. Access is checked anew at each
 * request. Pictures are decoded near the size asked for, turned upright, then cropped or shrunk.
 */
#include "platform/media/PhotoLibrary.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"
#include "platform/base/Sandbox.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Callback and arguments are moved into the queued lambda, because the worker's locals are gone by
// the time the main thread runs it. An empty callback is dropped without queueing anything.
template <typename Fn, typename... Args>
void answerOnMain(Fn&& fn, Args&&... args) {
    if (!fn) return;
    dispatchMainAsync(
        [fn = std::forward<Fn>(fn), ... args = std::forward<Args>(args)]() mutable { fn(std::move(args)...); });
}

// Copies through a temporary name in the same folder, so a reader never
// sees half a file.
bool copyWhole(const std::string& from, const std::string& to) {
    std::error_code ec;
    // isSafeName refuses names ending in ".part", so listings pass over a copy that is still under
    // way.
    const std::string part = to + ".part";
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    // A rename within one folder swaps the whole file in at once. If it fails, the partial copy is
    // removed and the target stays as it was.
    fs::rename(part, to, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    return true;
}

// Guards rootOverride. The mutex is not recursive, so code holding it must not call mediaRoot or
// anything built on it, such as rootPath or accessDenied.
std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

// Read and write it only with rootMutex held, since it is handed out by reference and requests run
// on several threads.
std::string& rootOverride() {
    static std::string root;
    return root;
}

std::string lowerExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // a non-ASCII name can be.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Goes by the extension alone, in either case, so "A.JPG" is a photo. The contents are not looked
// at here.
std::optional<LibraryAssetType> typeOfFile(const fs::path& p) {
    const std::string ext = lowerExtension(p);
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") return LibraryAssetType::Photo;
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") return LibraryAssetType::Video;
    return std::nullopt;
}

// A clip file that reads is a video of the library only when it holds
// pictures: an audio-only file or one without a single frame has nothing to
// trim or show. A file that does not read at all stays listed; the picker
// refuses it when it is tapped.
bool hasPictures(const MediaAsset& clip) {
    if (!clip.isReadable()) return true;
    return clip.hasVideo() && clip.naturalWidth() > 0 && clip.naturalHeight() > 0 && clip.videoFrameCount() > 0;
}

bool passes(AssetsFilter filter, LibraryAssetType type) {
    // The two comparisons must agree: the photo filter with a photo is true == true, and the video
    // filter with a video is false == false. Mixed pairs fail.
    return filter == AssetsFilter::AllAssets ||
           (filter == AssetsFilter::AllPhotos) == (type == LibraryAssetType::Photo);
}

// A real folder (not a link) directly at path.
bool isPlainDirectory(const fs::path& p) {
    std::error_code ec;
    // symlink_status reports a link as a link rather than as its target. A missing path or an
    // error is not a directory either, so it gives false.
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool isPlainFile(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// The plain entries of a folder in name order; links and unsafe names left out.
std::vector<std::string> entriesOf(const fs::path& folder, bool folders) {
    std::vector<std::string> names;
    if (!isPlainDirectory(folder)) return names;
    std::error_code ec;
    // An error while reading ends the loop and keeps the names found so far. The checks inside use
    // error codes of their own, so one bad entry does not end the listing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!PhotoLibrary::isSafeName(name) || name.starts_with(".")) continue;
        if (folders ? isPlainDirectory(it->path()) : isPlainFile(it->path())) names.push_back(name);
    }
    // The file system hands out entries in no set order, and poster choice and numbering rely on
    // this one.
    std::sort(names.begin(), names.end());
    return names;
}

// The file of a saved photo by name: the one in "Camera Roll", else one
// lying directly in the photos folder (which counts as the camera roll too);
// empty when neither is a plain file.
std::string savedPhotoFile(const std::string& name) {
    // The name may come out of an address, so it is checked before it is joined to a path. A name
    // with a slash in it gives an empty result.
    if (!PhotoLibrary::isSafeName(name) || name.starts_with(".") || !typeOfFile(name)) return {};
    for (const std::string& folder : {PhotoLibrary::savedPhotosPath(), PhotoLibrary::rootPath()}) {
        const fs::path file = fs::path(folder) / name;
        if (isPlainFile(file)) return file.string();
    }
    return {};
}

// The files of a group as (folder relative to the photos folder, name), in
// name order. The saved photos are those of "Camera Roll" and those lying
// directly in the photos folder; a name in both is the Camera Roll's.
std::vector<std::pair<std::string, std::string>> filesOfGroup(AssetsGroupType type, const std::string& folder) {
    const fs::path root(PhotoLibrary::rootPath());
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : entriesOf(root / folder, false)) files.emplace_back(folder, name);
    if (type != AssetsGroupSavedPhotos) return files;
    for (const auto& name : entriesOf(root, false)) {
        // Skips files that are not media and names the saved folder already supplied, so a name
        // appears once.
        if (!typeOfFile(name) || isPlainFile(root / folder / name)) continue;
        files.emplace_back("", name);
    }
    // Both lists are sorted but the second was appended to the first, so the whole is sorted again
    // by name, whatever the folder.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return files;
}

// Whether media files lie directly in the photos folder.
bool hasLooseMedia() {
    for (const auto& name : entriesOf(PhotoLibrary::rootPath(), false))
        if (typeOfFile(name)) return true;
    return false;
}

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// The orientation tag of a file's first 256 KiB (the EXIF block comes first).
int exifOrientationOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d(256 * 1024);
    in.read(reinterpret_cast<char*>(d.data()), static_cast<std::streamsize>(d.size()));
    // Cuts the buffer to the bytes really read. A file that does not open leaves none, and the
    // orientation is then 1.
    d.resize(static_cast<size_t>(in.gcount()));
    return PhotoLibrary::exifOrientation(d.data(), d.size());
}

// The pixels turned and mirrored as the EXIF orientation asks.
std::shared_ptr<Image> upright(const std::shared_ptr<Image>& image, int orientation) {
    // 1 means already upright, and values outside 2 to 8 are treated the same way. The image is
    // returned itself, not copied.
    if (!image || orientation <= 1 || orientation > 8) return image;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    // Orientations 5 to 8 include a quarter turn, so width and height change places.
    const bool swap = orientation >= 5;
    const int dw = swap ? h : w, dh = swap ? w : h;
    const auto& src = image->pixels();
    std::vector<uint32_t> out(src.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // (nx, ny) is where source pixel (x, y) lands. With orientation 6 and a 4 by 3 image
            // the result is 3 by 4, and the top left pixel (0, 0) goes to (2, 0), the top right: a
            // clockwise quarter turn.
            int nx = x, ny = y;
            switch (orientation) {
                case 2: nx = w - 1 - x; break;
                case 3: nx = w - 1 - x, ny = h - 1 - y; break;
                case 4: ny = h - 1 - y; break;
                case 5: nx = y, ny = x; break;
                case 6: nx = h - 1 - y, ny = x; break;
                case 7: nx = h - 1 - y, ny = w - 1 - x; break;
                case 8: nx = y, ny = w - 1 - x; break;
                default: break;
            }
            out[static_cast<size_t>(ny) * dw + nx] = src[static_cast<size_t>(y) * w + x];
        }
    }
    return Image::fromPixels(dw, dh, std::move(out));
}

// Part of an image (pixels) scaled to w x h by area averaging of nearest samples.
std::shared_ptr<Image> scaled(const Image& image, int sx, int sy, int sw, int sh, int w, int h) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    const auto& src = image.pixels();
    const int iw = image.pixelWidth();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each output pixel copies the one source pixel under its centre. Going from 600 to
            // 150 wide, x = 0 reads column 2 and x = 149 reads column 598. The min keeps the index
            // inside the part.
            const int px = sx + std::min(sw - 1, static_cast<int>((x + 0.5) * sw / w));
            const int py = sy + std::min(sh - 1, static_cast<int>((y + 0.5) * sh / h));
            out[static_cast<size_t>(y) * w + x] = src[static_cast<size_t>(py) * iw + px];
        }
    }
    return Image::fromPixels(w, h, std::move(out));
}

// With `cover`, the photo is decoded no smaller than needed to cover the
// box (the caller crops it); otherwise it is fitted into the box.
std::shared_ptr<Image> uprightImageOf(const std::string& path, bool video, int maxWidth, int maxHeight,
                                      bool cover = false) {
    if (video) {
        auto generator = AssetImageGenerator::assetImageGeneratorWithPath(path);
        generator->setAppliesPreferredTrackTransform(true);
        generator->setMaximumSize(maxWidth, maxHeight);
        // The generator has already turned and fitted the frame at time 0, so the steps below for
        // photos are not needed.
        return generator->copyImageAtTime(0);
    }
    // A big photo is decoded at about the size shown, never whole.
    const int orientation = exifOrientationOfFile(path);
    const bool turned = orientation >= 5 && orientation <= 8;
    // Decoding comes before turning, so the box is given in the stored picture's direction: 640 by
    // 1136 is asked for as 1136 by 640 when the photo will be turned a quarter.
    ImageDecodeSize need{turned ? maxHeight : maxWidth, turned ? maxWidth : maxHeight, cover};
    auto image = upright(imageFromFileForSize(path, need), orientation);
    if (!image) return nullptr;
    if (cover) return image;
    // The 1.0 keeps small pictures from being enlarged. A decoded 1200 by 1600 photo in a 640 by
    // 1136 box gets 0.533 and becomes 640 by 853.
    const double fit = std::min({1.0, static_cast<double>(maxWidth) / image->pixelWidth(),
                                 static_cast<double>(maxHeight) / image->pixelHeight()});
    if (fit >= 1.0) return image->scale() == 1 ? image : image->withScale(1);
    // A very thin picture could round to zero on its short side, so one pixel is the least.
    const int w = std::max(1, static_cast<int>(std::lround(image->pixelWidth() * fit)));
    const int h = std::max(1, static_cast<int>(std::lround(image->pixelHeight() * fit)));
    return scaled(*image, 0, 0, image->pixelWidth(), image->pixelHeight(), w, h);
}

}  // namespace

std::shared_ptr<Image> AssetRepresentation::fullScreenImage() const { return uprightImageOf(path_, video_, 640, 1136); }

std::shared_ptr<Image> LibraryAsset::thumbnail() const {
    const bool video = type_ == LibraryAssetType::Video;
    // Videos are fitted into the box, not made to cover it, so the box is larger: a 16:9 frame
    // comes out about 600 by 338, and its short side still exceeds the 150 needed.
    auto image = video ? uprightImageOf(representation_.path_, true, 600, 600)
                       : uprightImageOf(representation_.path_, false, 150, 150, true);
    if (!image) return nullptr;
    const int w = image->pixelWidth(), h = image->pixelHeight(), side = std::min(w, h);
    // Takes the middle square, so a 200 by 150 picture is read from x = 25. A smaller picture is
    // enlarged to 150.
    return scaled(*image, (w - side) / 2, (h - side) / 2, side, side, 150, 150);
}

std::vector<std::shared_ptr<LibraryAsset>> AssetsGroup::assets() const {
    std::vector<std::shared_ptr<LibraryAsset>> list;
    if (PhotoLibrary::accessDenied()) return list;
    for (const auto& [folder, name] : filesOfGroup(type_, folder_)) {
        const auto type = typeOfFile(name);
        if (!type || !passes(filter_, *type)) continue;
        // makeAsset opens each video to check it for pictures and read its length, so listing a
        // folder of clips takes time. Files it turns down are left out.
        if (auto asset = PhotoLibrary::makeAsset(folder, name)) list.push_back(std::move(asset));
    }
    return list;
}

// Counts without building assets. Its tests repeat those of assets() and makeAsset and have to
// change along with them, or the count and the list would disagree.
int AssetsGroup::numberOfAssets() const {
    if (PhotoLibrary::accessDenied()) return 0;
    int n = 0;
    const fs::path root(PhotoLibrary::rootPath());
    for (const auto& [folder, name] : filesOfGroup(type_, folder_)) {
        const auto type = typeOfFile(name);
        if (!type || !passes(filter_, *type)) continue;
        if (*type == LibraryAssetType::Video && !hasPictures(*MediaAsset::open((root / folder / name).string())))
            continue;
        ++n;
    }
    return n;
}

std::shared_ptr<Image> AssetsGroup::posterImage() const {
    auto list = assets();
    // The last asset in name order serves as the poster. An empty group has none.
    return list.empty() ? nullptr : list.back()->thumbnail();
}

void AssetsGroup::loadPosterImage(std::function<void(std::shared_ptr<Image>)> completion) const {
    // One serial queue is shared by all groups, so posters are made one after another instead of
    // many decodes at once.
    static const auto queue = DispatchQueue::serial("album posters");
    auto group = std::make_shared<AssetsGroup>(*this);  // as it is now, whatever happens to this one
    queue->async([group, completion = std::move(completion)]() mutable {
        auto poster = group->posterImage();
        dispatchMainAsync([completion = std::move(completion), poster = std::move(poster)] {
            if (completion) completion(poster);
        });
    });
}

void AssetsGroup::enumerateAssetsUsingBlock(std::function<void(std::shared_ptr<LibraryAsset>, int)> block) const {
    if (!block) return;
    auto list = assets();
    // The list is built on the calling thread and handed over in a single main-thread task. Two
    // assets give calls with 0 and 1, then one with null and -1 to mark the end.
    dispatchMainAsync([list = std::move(list), block = std::move(block)] {
        for (size_t i = 0; i < list.size(); ++i) block(list[i], static_cast<int>(i));
        block(nullptr, -1);
    });
}

std::shared_ptr<LibraryAsset> PhotoLibrary::makeAsset(const std::string& folder, const std::string& name) {
    const fs::path file = fs::path(PhotoLibrary::rootPath()) / folder / name;
    const auto type = typeOfFile(name);
    // Null for a file that is neither photo nor video by extension, or is a link, a folder or
    // missing.
    if (!type || !isPlainFile(file)) return nullptr;
    std::shared_ptr<LibraryAsset> asset(new LibraryAsset());
    asset->type_ = *type;
    std::error_code ec;
    asset->representation_.path_ = file.string();
    asset->representation_.size_ = static_cast<int64_t>(fs::file_size(file, ec));
    asset->representation_.video_ = *type == LibraryAssetType::Video;
    if (*type == LibraryAssetType::Video) {
        auto clip = MediaAsset::open(file.string());
        if (!hasPictures(*clip)) return nullptr;
        // An invalid length gives NaN seconds, and max with 0.0 first turns that into 0.
        asset->duration_ = std::max(0.0, clip->duration().seconds());
    }
    // A copy of a saved photo keeps the saved photo's address.
    const std::string saved = savedPhotoFile(name);
    // A copy is recognised by having the name and size of a saved photo; contents are not
    // compared. "a.jpg" in album "Trip" then gets the prefix plus "a.jpg", otherwise the prefix
    // plus "Trip/a.jpg".
    if (folder.empty() || folder == PhotoLibrary::kSavedPhotosName ||
        (!saved.empty() && static_cast<int64_t>(fs::file_size(saved, ec)) == asset->representation_.size_))
        asset->url_ = std::string(PhotoLibrary::kAssetURLPrefix) + name;
    else asset->url_ = std::string(PhotoLibrary::kAssetURLPrefix) + folder + "/" + name;
    return asset;
}

std::shared_ptr<AssetsGroup> PhotoLibrary::makeGroup(AssetsGroupType type, const std::string& name,
                                                     const std::string& folder) {
    std::shared_ptr<AssetsGroup> group(new AssetsGroup());
    group->type_ = type;
    group->name_ = name;
    group->folder_ = folder;
    return group;
}

// Walks the segments of a JPEG up to the first EXIF block. Whatever is absent, cut short or out of
// range gives 1, so callers need no error case.
int PhotoLibrary::exifOrientation(const uint8_t* d, size_t size) {
    if (!d || size < 4 || d[0] != 0xFF || d[1] != 0xD8) return 1;
    size_t i = 2;
    while (i + 4 <= size && d[i] == 0xFF) {
        const uint8_t marker = d[i + 1];
        // The length is big-endian and counts its own two bytes but not the two marker bytes,
        // which is why the next segment starts at i + 2 + len.
        const size_t len = (size_t{d[i + 2]} << 8) | d[i + 3];
        // After the start-of-scan marker comes compressed picture data, which has no such segments
        // to walk.
        if (marker == 0xDA || len < 2) break;
        const size_t body = i + 4, end = std::min(size, i + 2 + len);
        // 14 bytes are the 6 of the EXIF header and the 8 of the TIFF header, so the byte order
        // mark and the offset read below lie within the block.
        if (marker == 0xE1 && end >= body + 14 && std::equal(d + body, d + body + 6, kExifHeader)) {
            const size_t t = body + 6;  // TIFF header
            const bool le = d[t] == 'I';
            auto u16 = [&](size_t at) -> unsigned {
                if (at < t || at + 2 > end) return 0;
                return le ? d[at] | (d[at + 1] << 8) : (d[at] << 8) | d[at + 1];
            };
            auto u32 = [&](size_t at) -> size_t {
                if (at + 4 > end) return 0;
                return le ? d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (size_t{d[at + 3]} << 24)
                          : (size_t{d[at]} << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
            };
            const size_t offset = u32(t + 4);
            // Compares with the space left instead of adding first, so a huge offset cannot wrap
            // around.
            if (offset > end - t) return 1;
            const size_t ifd = t + offset;
            const unsigned count = u16(ifd);
            for (unsigned k = 0; k < count; ++k) {
                // The directory is a 2-byte count followed by 12-byte entries. The tag comes first
                // in an entry and its value at byte 8; a 16-bit value fills the first two bytes
                // there in either byte order.
                const size_t e = ifd + 2 + size_t{k} * 12;
                if (e + 12 > end) break;
                if (u16(e) == 0x0112) {
                    const unsigned v = u16(e + 8);
                    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
                }
            }
            return 1;
        }
        i = i + 2 + len;
    }
    return 1;
}

std::string PhotoLibrary::mediaRoot() {
    // Returns a copy made under the lock, so a change of root during the caller's work does not
    // touch the string it holds.
    std::lock_guard lock(rootMutex());
    return rootOverride().empty() ? Sandbox::rootPath() + "/Media" : rootOverride();
}

void PhotoLibrary::setMediaRoot(const std::string& path) {
    std::lock_guard lock(rootMutex());
    // An empty path brings back the default folder in the sandbox.
    rootOverride() = path;
}

bool PhotoLibrary::accessDenied() {
    std::error_code ec;
    // The marker's mere presence counts, whatever kind of entry it is; even a link to nothing
    // denies access.
    return fs::exists(fs::symlink_status(mediaRoot() + "/" + kDeniedMarker, ec));
}

std::shared_ptr<LibraryAsset> PhotoLibrary::assetForFile(const std::string& path) {
    if (accessDenied()) return nullptr;
    const fs::path p(path), root(rootPath());
    // Works on the text of the paths. A file outside the root comes out starting with "..", which
    // the name check below refuses, as it does the "." of the root itself.
    const fs::path rel = p.lexically_relative(root);
    if (rel.empty() || rel.begin() == rel.end()) return nullptr;
    std::vector<std::string> parts;
    for (const auto& c : rel) parts.push_back(c.string());
    if (parts.empty()) return nullptr;
    for (const auto& c : parts)
        if (!isSafeName(c)) return nullptr;
    std::string folder;
    fs::path walk = root;
    // Checks each folder on the way down, so a link in the middle cannot lead out of the root. For
    // "Events/Trip/a.jpg" the folder becomes "Events/Trip", and makeAsset checks the file.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        walk /= parts[i];
        if (!isPlainDirectory(walk)) return nullptr;
        folder += (folder.empty() ? "" : "/") + parts[i];
    }
    return makeAsset(folder, parts.back());
}

void PhotoLibrary::enumerateGroupsWithTypes(unsigned types, std::function<void(std::shared_ptr<AssetsGroup>)> block,
                                            std::function<void(std::string)> failure) {
    // The task holds the library through self, so the object and its queue outlive the request
    // even if the caller lets go.
    queue_->async([self = shared_from_this(), types, block = std::move(block), failure = std::move(failure)]() mutable {
        if (accessDenied()) {
            // With access refused only the failure callback is called; block does not even get its
            // closing null.
            answerOnMain(std::move(failure), std::string(kAccessDeniedError));
            return;
        }
        std::vector<std::shared_ptr<AssetsGroup>> groups;
        const fs::path root(rootPath());
        if ((types & AssetsGroupSavedPhotos) && (isPlainDirectory(root / kSavedPhotosName) || hasLooseMedia()))
            groups.push_back(makeGroup(AssetsGroupSavedPhotos, kSavedPhotosName, kSavedPhotosName));
        if ((types & AssetsGroupPhotoStream) && isPlainDirectory(root / kPhotoStreamName))
            groups.push_back(makeGroup(AssetsGroupPhotoStream, kPhotoStreamName, kPhotoStreamName));
        // "Events" and "Faces" hold groups of their own one level down, and the two named folders
        // are handled above, so none of the four is an album. enumerateAlbumGroups repeats this
        // list.
        if (types & AssetsGroupAlbum)
            for (const auto& name : entriesOf(root, true))
                if (name != kSavedPhotosName && name != kPhotoStreamName && name != "Events" && name != "Faces")
                    groups.push_back(makeGroup(AssetsGroupAlbum, name, name));
        if (types & AssetsGroupEvent)
            for (const auto& name : entriesOf(root / "Events", true))
                groups.push_back(makeGroup(AssetsGroupEvent, name, "Events/" + name));
        if (types & AssetsGroupFaces)
            for (const auto& name : entriesOf(root / "Faces", true))
                groups.push_back(makeGroup(AssetsGroupFaces, name, "Faces/" + name));
        if (!block) return;
        // The groups arrive in one main-thread task, followed by a null that marks the end, also
        // when there are none.
        dispatchMainAsync([groups = std::move(groups), block = std::move(block)] {
            for (const auto& g : groups) block(g);
            block(nullptr);
        });
    });
}

void PhotoLibrary::assetForLibraryURL(const std::string& assetURL,
                                      std::function<void(std::shared_ptr<LibraryAsset>)> result) {
    queue_->async([self = shared_from_this(), assetURL, result = std::move(result)]() mutable {
        std::shared_ptr<LibraryAsset> asset;
        if (assetURL.starts_with(kAssetURLPrefix)) {
            const std::string rel = assetURL.substr(std::string(kAssetURLPrefix).size());
            // A slash means a path relative to the photos folder. A bare name is a saved photo and
            // may lie in either of two places, so it is looked up first.
            if (rel.find('/') != std::string::npos) {
                asset = assetForFile(rootPath() + "/" + rel);
            } else if (const std::string file = savedPhotoFile(rel); !file.empty()) {
                asset = assetForFile(file);
            }
        }
        answerOnMain(std::move(result), std::move(asset));
    });
}

PhotoLibrary::PhotoLibrary() : queue_(DispatchQueue::serial("photo-library")) {}

// Each call makes a new object with its own serial queue, so requests run in order only when made
// on the same object.
std::shared_ptr<PhotoLibrary> PhotoLibrary::library() { return std::shared_ptr<PhotoLibrary>(new PhotoLibrary()); }

std::string PhotoLibrary::rootPath() { return mediaRoot() + "/Photos"; }

std::string PhotoLibrary::savedPhotosPath() { return rootPath() + "/" + kSavedPhotosName; }

std::string PhotoLibrary::albumPath(const std::string& name) { return rootPath() + "/" + name; }

// Accepts a single path component, so a checked name cannot climb out of its folder. Names
// starting with a dot pass here; the listing code leaves them out itself.
bool PhotoLibrary::isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && !name.ends_with(".part");
}

void PhotoLibrary::addAssetsGroupAlbum(const std::string& name, std::function<void(bool)> result) {
    queue_->async([self = shared_from_this(), name, result = std::move(result)]() mutable {
        bool created = false;
        // False also when the album already exists, so true means this call made the folder.
        if (!accessDenied() && isSafeName(name) && name != kSavedPhotosName &&
            !FileManager::isDirectory(albumPath(name)))
            created = FileManager::createDirectory(albumPath(name), true);
        answerOnMain(std::move(result), created);
    });
}

void PhotoLibrary::enumerateAlbumGroups(std::function<void(std::vector<std::string>)> result) {
    queue_->async([self = shared_from_this(), result = std::move(result)]() mutable {
        std::vector<std::string> names;
        if (!accessDenied())
            for (const auto& name : entriesOf(rootPath(), true))
                if (name != kSavedPhotosName && name != kPhotoStreamName && name != "Events" && name != "Faces")
                    names.push_back(name);
        answerOnMain(std::move(result), std::move(names));
    });
}

void PhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(const std::string& path,
                                                      std::function<void(std::optional<std::string>)> result) {
    queue_->async([self = shared_from_this(), path, result = std::move(result)]() mutable {
        std::optional<std::string> url;
        std::error_code ec;
        if (!accessDenied() && fs::is_regular_file(path, ec) && FileManager::createDirectory(savedPhotosPath(), true)) {
            fs::path source(path);
            const std::string stem = source.stem().string(), ext = source.extension().string();
            std::string name = source.filename().string();
            // Both places count as saved photos and share one form of address, so the name must be
            // free in both. With "clip.mov" and "clip-1.mov" taken, the copy becomes "clip-2.mov".
            for (int n = 1; fs::exists(savedPhotosPath() + "/" + name, ec) || fs::exists(rootPath() + "/" + name, ec);
                 ++n)
                name = stem + "-" + std::to_string(n) + ext;
            if (isSafeName(name) && copyWhole(path, savedPhotosPath() + "/" + name))
                url = std::string(kAssetURLPrefix) + name;
            else logMessage(LogLevel::Warning, "cannot write " + path + " into the saved photos");
        }
        answerOnMain(std::move(result), std::move(url));
    });
}

void PhotoLibrary::assetForURL(const std::string& assetURL, std::function<void(std::optional<std::string>)> result) {
    queue_->async([self = shared_from_this(), assetURL, result = std::move(result)]() mutable {
        std::optional<std::string> file;
        if (!accessDenied() && assetURL.starts_with(kAssetURLPrefix)) {
            // The address of a file in an album contains a slash, which savedPhotoFile refuses, so
            // this answers for saved photos alone.
            const std::string saved = savedPhotoFile(assetURL.substr(std::string(kAssetURLPrefix).size()));
            if (!saved.empty()) file = saved;
        }
        answerOnMain(std::move(result), std::move(file));
    });
}

void PhotoLibrary::addAssetToGroup(const std::string& assetURL, const std::string& album,
                                   std::function<void(bool)> result) {
    queue_->async([self = shared_from_this(), assetURL, album, result = std::move(result)]() mutable {
        bool added = false;
        if (!accessDenied() && assetURL.starts_with(kAssetURLPrefix) && isSafeName(album) &&
            album != kSavedPhotosName && FileManager::isDirectory(albumPath(album))) {
            const std::string name = assetURL.substr(std::string(kAssetURLPrefix).size());
            const std::string target = albumPath(album) + "/" + name;
            const std::string saved = savedPhotoFile(name);
            // A file of that name already in the album counts as added and is not overwritten. The
            // name is used for a copy only once savedPhotoFile has accepted it, and keeping it
            // lets makeAsset recognise the copy.
            if (!saved.empty()) added = FileManager::isRegularFile(target) || copyWhole(saved, target);
        }
        answerOnMain(std::move(result), added);
    });
}

}  // namespace qv
