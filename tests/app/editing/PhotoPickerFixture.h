#pragma once
// A photo library of folders in a temporary sandbox, photos of known colours
// written as PNG or JPEG, the shared selection emptied around each test, and
// the album chooser presented as the root of a navigation stack, as the
// create page and the activity page present it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/PersonalChPhCellView.h"
#include "app/editing/PersonalChosePhotoMainViewController.h"
#include "app/editing/SelectedImageModel.h"
#include "app/toolkit/RCSUIAlertView.h"
#include "platform/base/Sandbox.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UiTestFixture.h"

namespace qv::test {

namespace fs = std::filesystem;

// Opaque ARGB.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00,
                   kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

inline std::shared_ptr<Image> solidImage(int w, int h, uint32_t argb) {
    return Image::fromPixels(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb));
}

// Top half one colour, bottom half another.
inline std::shared_ptr<Image> splitImage(int w, int h, uint32_t top, uint32_t bottom) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = y < h / 2 ? top : bottom;
    return Image::fromPixels(w, h, std::move(pixels));
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class PhotoPickerFixture : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        PhotoLibrary::setMediaRoot("");
        roll = PhotoLibrary::savedPhotosPath();
        fs::create_directories(roll);
        SelectedImageModel::sharedSelectedImageModel().resetData();
    }
    void TearDown() override {
        nav.reset();
        if (window) window->setRootViewController(nullptr);
        RunLoop::main().drain();
        SelectedImageModel::sharedSelectedImageModel().resetData();
        UiTestFixture::TearDown();
    }

    // A photo file in a folder of the photos root ("Camera Roll" or an album).
    std::string addPhoto(const std::string& album, const std::string& name, const Image& image) {
        const std::string path = PhotoLibrary::rootPath() + "/" + album + "/" + name;
        const bool jpeg = name.size() > 4 && name.substr(name.size() - 4) == ".jpg";
        writeBytes(path, jpeg ? image.jpegData(0.95) : image.pngData());
        return path;
    }
    // `count` small photos of one colour named p00.png, p01.png, ...
    void addPhotos(const std::string& album, int count, uint32_t argb = kRed) {
        for (int i = 0; i < count; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "p%02d.png", i);
            addPhoto(album, name, *solidImage(40, 40, argb));
        }
    }

    // Presents the chooser as the create page does and waits for its covers.
    std::shared_ptr<PersonalChosePhotoMainViewController> openChooser(size_t expectedAlbums,
                                                                      std::shared_ptr<ActivityModel> activity = {}) {
        chooser = std::make_shared<PersonalChosePhotoMainViewController>();
        chooser->setChosePhotoMaxSize(6);
        chooser->setActivityModel(std::move(activity));
        nav = std::make_shared<NavigationController>(chooser);
        window->setRootViewController(nav);
        advance(0.05);
        RunLoop::main().runUntil([&] { return chooser->covers().size() >= expectedAlbums; }, 20);
        advance(0.05);
        return chooser;
    }

    // Tiles decode their thumbnails off the main thread; waits until each is back.
    static void waitForThumbnails(const std::vector<std::shared_ptr<PersonalChPhCellView>>& tiles) {
        RunLoop::main().runUntil(
            [&] {
                for (const auto& t : tiles)
                    if (!t->thumbnailLoaded()) return false;
                return true;
            },
            30);
    }

    std::vector<std::shared_ptr<RCSUIAlertView>> alerts() const { return host->findViewsOfClass<RCSUIAlertView>(); }
    void closeAlerts() {
        for (auto& a : alerts()) a->dismissWithAnimate();
        advance(0.5);
    }

    std::string roll;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<PersonalChosePhotoMainViewController> chooser;
};

}  // namespace qv::test
