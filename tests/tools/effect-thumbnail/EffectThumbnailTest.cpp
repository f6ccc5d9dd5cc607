// The program that makes the effect rows' pictures: it draws an effect of
// the bundle over a clip or a photo at the size asked, and a file it cannot
// use gets a clear error and no picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ui/Image.h"
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string errors;
};

class EffectThumbnailTest : public ::testing::Test {
protected:
    Outcome run(const std::string& arguments) {
        const std::string errors = dir.path() + "/stderr.txt";
        const std::string command =
            std::string(qv::test::buildDir()) + "/bin/qvideo-effect-thumbnail " + arguments + " 2>'" + errors + "'";
        const int raw = std::system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        r.errors = text.str();
        return r;
    }
    static std::string effect(const std::string& name) {
        return std::string(qv::test::resourcesDir()) + "/effects/" + name + "/" + name + ".XML";
    }
    test::ScratchDir dir;
};

// Guards against a picture that is not the effect's frame: the plain filter
// shows the red first second of the clip, the black-and-white one the same
// in grey, each at the size asked and at scale 2.
TEST_F(EffectThumbnailTest, DrawsTheEffectOverTheClipAtTheSizeAsked) {
    const std::string clip = test::makeColourClip(dir.path(), "rgb.mp4");
    ASSERT_FALSE(clip.empty());
    struct Case {
        const char* effect;
        int size;
        bool grey;
    } cases[] = {{"filter_none", 118, false}, {"filter_mono", 118, true}, {"border_recording", 176, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const std::string out = dir.path() + "/" + c.effect + "@2x.png";
        const Outcome r = run("--effect '" + effect(c.effect) + "' --clip '" + clip + "' --at 0.5 --size " +
                              std::to_string(c.size) + " --out '" + out + "'");
        ASSERT_EQ(r.status, 0) << r.errors;
        auto picture = Image::fromFile(out);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelWidth(), c.size);
        EXPECT_EQ(picture->pixelHeight(), c.size);
        EXPECT_EQ(picture->size().width, c.size / 2.0);
        const Color middle = picture->pixelAt(c.size / 2, c.size / 2);
        if (c.grey) {
            EXPECT_NEAR(middle.red, middle.blue, 0.04);
            EXPECT_GT(middle.red, 0.1) << "not black";
        } else {
            EXPECT_GT(middle.red, 0.8);
            EXPECT_LT(middle.blue, 0.15);
        }
    }
}

// Guards against albums drawn without their photos: an album effect takes
// the photos in place of a clip.
TEST_F(EffectThumbnailTest, DrawsAnAlbumOverPhotos) {
    const std::string photo = test::makeSolidPng(dir.path(), "blue.png", "blue", 64, 64);
    ASSERT_FALSE(photo.empty());
    const std::string out = dir.path() + "/album.png";
    const Outcome r =
        run("--effect '" + effect("album_rose") + "' --photo '" + photo + "' --at 1 --size 118 --out '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto picture = Image::fromFile(out);
    ASSERT_TRUE(picture);
    const Color middle = picture->pixelAt(59, 59);
    EXPECT_GT(middle.blue, middle.red + 0.3) << "the photo shows";
}

// Guards against a bad file stopping the process or leaving a picture: an
// effect the reader refuses, a clip that does not decode and a photo that is
// no picture each end with 1 and a reason; bad arguments end with 2.
TEST_F(EffectThumbnailTest, BadInputSaysWhyAndWritesNothing) {
    const std::string clip = test::makeColourClip(dir.path(), "rgb.mp4");
    const std::string garbage = test::makeGarbageFile(dir.path(), "garbage.XML");
    const std::string out = dir.path() + "/out.png";
    struct Case {
        std::string arguments;
        int status;
        const char* says;
    } cases[] = {
        {"--effect '" + garbage + "' --clip '" + clip + "' --out '" + out + "'", 1, "garbage.XML"},
        {"--effect '" + effect("filter_none") + "' --clip '" + garbage + "' --out '" + out + "'", 1, ""},
        {"--effect '" + effect("album_rose") + "' --photo '" + garbage + "' --out '" + out + "'", 1, "garbage.XML"},
        {"--effect '" + effect("filter_none") + "' --clip '" + clip + "' --at 30 --out '" + out + "'", 1, "ends"},
        {"--effect '" + effect("filter_none") + "' --out '" + out + "'", 2, "usage"},
        {"--effect '" + effect("filter_none") + "' --clip '" + clip + "' --size 0 --out '" + out + "'", 2, "usage"},
        {"--colour red", 2, "unknown argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace qv
