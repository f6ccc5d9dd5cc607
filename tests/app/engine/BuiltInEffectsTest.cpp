// The effects that ship in the bundle: every item of the built-in lists has
// its files, every effect reads and draws through the engine, and each one
// looks like its name over a picture of known colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/EngineTestSupport.h"
#include "app/engine/ExportBuffers.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEMediaCodec.h"
#include "app/engine/LEAudioFile.h"
#include "platform/base/Bundle.h"
#include "platform/base/ManualClock.h"
#include "platform/base/PropertyList.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Image.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

// Mean colour of a square patch, and how much its pixels vary.
struct Patch {
    double r = 0, g = 0, b = 0, spread = 0, brightest = 0;
    double lum() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
    double saturation() const { return std::max({r, g, b}) - std::min({r, g, b}); }
};

std::ostream& operator<<(std::ostream& os, const Patch& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << " spread " << p.spread << ")";
}

using Frame = std::vector<uint8_t>;  // 480x480 RGBA, rows from the top

Patch patch(const Frame& f, int cx, int cy, int half = 12) {
    Patch p;
    std::vector<double> lums;
    for (int y = cy - half; y < cy + half; ++y)
        for (int x = cx - half; x < cx + half; ++x) {
            const uint8_t* px = &f[(static_cast<size_t>(y) * 480 + x) * 4];
            p.r += px[0];
            p.g += px[1];
            p.b += px[2];
            lums.push_back(0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]);
        }
    const double n = static_cast<double>(lums.size());
    p.r /= n;
    p.g /= n;
    p.b /= n;
    const double mean = p.lum();
    for (double l : lums) {
        p.spread += (l - mean) * (l - mean);
        p.brightest = std::max(p.brightest, l);
    }
    p.spread = std::sqrt(p.spread / n);
    return p;
}

// The four quadrants of the test picture: grey, orange, dark grey, light grey.
struct Quadrants {
    Patch grey, colour, dark, light;
};
Quadrants quadrants(const Frame& f) {
    return {patch(f, 120, 120), patch(f, 360, 120), patch(f, 120, 360), patch(f, 360, 360)};
}

std::optional<PlistValue> bundleList(const std::string& name) {
    const auto path = Bundle::main().pathForResource(name, "plist");
    if (!path) return std::nullopt;
    return PropertyList::readFile(*path);
}

std::string itemXml(const PlistValue& item) {
    const PlistValue* xml = item.find("xml");
    if (!xml || !xml->string()) return {};
    return Bundle::main().pathForResource(*xml->string(), "XML").value_or("");
}

class BuiltInEffectsTest : public test::EngineTest {
protected:
    static void SetUpTestSuite() {
        scratch_ = new test::ScratchDir();
        // 96x96, one second: grey, orange / dark grey, light grey.
        clip_ = scratch_->path() + "/quadrants.mp4";
        if (!test::runFfmpeg("-f lavfi -i color=c=0x808080:s=96x96:r=30:d=1 -vf "
                             "drawbox=x=48:y=0:w=48:h=48:color=0xC86440:t=fill,"
                             "drawbox=x=0:y=48:w=48:h=48:color=0x303030:t=fill,"
                             "drawbox=x=48:y=48:w=48:h=48:color=0xD0D0D0:t=fill "
                             "-c:v libx264 -preset veryfast -crf 8 -pix_fmt yuv420p '" +
                             clip_ + "'"))
            clip_.clear();
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(clip_.empty());
        test::EngineTest::SetUp();
    }

    // The item `name` of a built-in list, with its effect read as the theme
    // of the clip (or of `photos`, for a photo album).
    bool load(const std::string& list, const std::string& name,
              const std::vector<std::shared_ptr<Image>>& photos = {}) {
        auto items = bundleList(list);
        if (!items) return false;
        const PlistValue* item = items->find(name);
        if (!item) return false;
        const std::string xml = itemXml(*item);
        if (xml.empty()) return false;
        if (photos.empty()) engine->addVideoGroup({clip_}, 0);
        else engine->addImageGroup(photos, 0);
        engine->engineParse(xml, std::filesystem::path(xml).parent_path().string(), 0);
        EXPECT_TRUE(engine->hasThemeScene(0)) << name << ": " << engine->lastParseError();
        return engine->hasThemeScene(0);
    }

    // The frame at t (1/600 s) as the export draws it.
    Frame frameAt(int64_t t) {
        Frame rgba;
        EXPECT_FALSE(exportFrame(MediaTime::make(t, 600), rgba));
        return rgba;
    }

    // Reads every item of every built-in list in turn as the theme of the
    // clip (of a grey photo, for an album) and calls `check` with its name.
    void forEveryEffect(const std::function<void(const std::string& name, bool album)>& check) {
        std::vector<uint32_t> grey(64 * 64, 0xFF808080u);
        const std::vector<std::shared_ptr<Image>> photos = {Image::fromPixels(64, 64, grey)};
        for (const char* list : {"localThemeConfig", "localFilterConfig", "localBorderConfig", "localWatermarkConfig",
                                 "localAlbumConfig"}) {
            auto items = bundleList(list);
            ASSERT_TRUE(items && items->dictionary()) << list;
            const bool album = std::string(list) == "localAlbumConfig";
            for (const auto& [name, item] : *items->dictionary()) {
                SCOPED_TRACE(name);
                ASSERT_TRUE(load(list, name, album ? photos : std::vector<std::shared_ptr<Image>>{}));
                check(name, album);
            }
        }
    }

    // The frame at t drawn into the export target of the given kind,
    // whatever it holds.
    Frame frameDrawnAt(int64_t t, bool multisampled) {
        GLContextScope scope(engine->context());
        EXPECT_TRUE(scene_build_buffer(480, 480));
        scene_prepare_buffer(multisampled);
        EXPECT_FALSE(engine->updateTexture(MediaTime::make(t, 600), true));
        Frame rgba(480 * 480 * 4, 0);
        scene_resolve_buffer(480, 480, rgba.data());
        scene_destroy_buffer();
        return rgba;
    }

    static inline test::ScratchDir* scratch_ = nullptr;
    static inline std::string clip_;
};

// Guards against a list that names an item the bundle cannot deliver: each
// chooser's name is there, with its effect file and the music or picture it
// brings, and every song decodes to real sound of a few seconds.
TEST_F(BuiltInEffectsTest, ListsNameEveryItemWithItsFiles) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
        const char* extra;  // "music", "image" or nothing
    } cases[] = {
        {"localThemeConfig", {"无主题", "梦境", "阳光", "怀旧", "老电影", "雨中"}, "music"},
        {"localFilterConfig",
         {"无滤镜", "午后", "暖冬", "雨后", "黑白", "清晰", "晚霞", "美白", "淡雅", "重彩"},
         nullptr},
        {"localBorderConfig", {"录制中", "新年美食"}, "image"},
        {"localAlbumConfig", {"生活故事", "玫瑰人生", "家有宝贝", "美食", "PARTY"}, "music"},
        {"localWatermarkConfig", {"萌妹子", "羊年"}, "image"},
    };
    std::set<std::string> songs;
    for (const Case& c : cases) {
        auto list = bundleList(c.list);
        ASSERT_TRUE(list && list->isDictionary()) << c.list;
        EXPECT_EQ(list->dictionary()->size(), c.names.size()) << c.list;
        for (const std::string& name : c.names) {
            const PlistValue* item = list->find(name);
            ASSERT_TRUE(item) << c.list << " lacks " << name;
            EXPECT_TRUE(item->find("LocalItem")) << name;
            ASSERT_TRUE(item->find("name") && item->find("name")->string()) << name;
            EXPECT_EQ(*item->find("name")->string(), name);
            const std::string xml = itemXml(*item);
            EXPECT_FALSE(xml.empty()) << name << " has no effect file";
            EXPECT_EQ(std::filesystem::path(xml).extension(), ".XML") << name;
            if (!c.extra) continue;
            const PlistValue* extra = item->find(c.extra);
            if (std::string(c.extra) == "music" && name == "无主题") {
                EXPECT_FALSE(extra) << "no theme brings no music";
                continue;
            }
            ASSERT_TRUE(extra && extra->string()) << name << " lacks " << c.extra;
            if (std::string(c.extra) == "music") {
                EXPECT_TRUE(Bundle::main().pathForResource(*extra->string())) << *extra->string();
                songs.insert(*extra->string());
            } else {
                EXPECT_TRUE(Bundle::main().pathForResource(*extra->string(), "png")) << *extra->string();
            }
        }
    }

    auto music = bundleList("musicConfig");
    ASSERT_TRUE(music && music->isArray());
    ASSERT_FALSE(music->array()->empty());
    std::set<std::string> listed;
    for (const PlistValue& entry : *music->array()) {
        ASSERT_TRUE(entry.find("name") && entry.find("name")->string());
        ASSERT_TRUE(entry.find("showName") && entry.find("showName")->string());
        const std::string name = *entry.find("name")->string();
        listed.insert(name);
        const auto path = Bundle::main().pathForResource(name);
        ASSERT_TRUE(path) << name;
        EXPECT_LT(std::filesystem::file_size(*path), 300u * 1024) << name;
        auto sound = LEAudioFile::initWithAudioFile(*path, LEAnimeEngine::kAudioLengthLimit);
        ASSERT_TRUE(sound) << name;
        EXPECT_GT(sound->playableSample(), 44100u * 8) << name << " is not a song of some seconds";
    }
    for (const std::string& song : songs) EXPECT_TRUE(listed.count(song)) << song << " is not in the music list";
}

// Guards against an effect that the reader rejects or whose shaders do not
// build: every built-in effect reads, and draws a picture (not the cleared
// black) over the clip or the photos, at its start and near its end.
TEST_F(BuiltInEffectsTest, EveryEffectReadsAndDraws) {
    forEveryEffect([&](const std::string&, bool album) {
        for (int64_t t : {int64_t{0}, album ? int64_t{5900} : int64_t{580}}) {
            const Frame f = frameAt(t);
            const Patch centre = patch(f, 240, 200);
            EXPECT_GT(centre.lum(), 40) << "at " << t << ": " << centre;
        }
    });
}

// Guards against an exported frame that looks different for the export
// leaving out multisampling where it finds no edge to smooth: every built-in
// effect gives the picture the multisampled target gives.
TEST_F(BuiltInEffectsTest, ExportedFramesLookAsIfMultisampledThroughout) {
    forEveryEffect([&](const std::string&, bool album) {
        for (int64_t t : {int64_t{0}, album ? int64_t{3100} : int64_t{300}}) {
            const Frame exported = frameAt(t);
            const Frame sampled = frameDrawnAt(t, true);
            // The software driver interpolates a pixel's place a rounding
            // apart with and without samples: a pattern repeated with
            // fract() may land across its seam in one and not the other,
            // one step of the 16-bit colour for a pixel here and there. A
            // missed edge would change whole rows of pixels.
            int differing = 0, largest = 0;
            for (size_t i = 0; i < exported.size(); i += 4) {
                int d = 0;
                for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(exported[i + k] - sampled[i + k]));
                differing += d > 0;
                largest = std::max(largest, d);
            }
            EXPECT_LE(differing, 8) << "at " << t;
            EXPECT_LE(largest, 8) << "at " << t;
        }
    });
}

// Guards against a colour filter that does not do what its name says: each
// one against the plain picture, quadrant by quadrant.
TEST_F(BuiltInEffectsTest, FiltersLookLikeTheirNames) {
    ASSERT_TRUE(load("localFilterConfig", "无滤镜"));
    const Quadrants base = quadrants(frameAt(60));
    // The plain filter shows the picture as it is (the export's 16-bit colour allows some steps).
    EXPECT_NEAR(base.grey.r, 128, 10);
    EXPECT_NEAR(base.grey.b, 128, 10);
    EXPECT_GT(base.colour.r - base.colour.b, 100) << base.colour;
    EXPECT_LT(base.dark.lum(), 60);
    EXPECT_GT(base.light.lum(), 190);

    struct Case {
        const char* name;
        std::function<void(const Quadrants&)> check;
    } cases[] = {
        {"午后",
         [&](const Quadrants& q) {
             EXPECT_GT(q.grey.r - q.grey.b, base.grey.r - base.grey.b + 25) << "warm: " << q.grey;
         }},
        {"暖冬",
         [&](const Quadrants& q) {
             EXPECT_GT(q.grey.r, q.grey.b + 12) << "warm: " << q.grey;
             EXPECT_GT(q.grey.lum(), base.grey.lum() + 8) << "brighter";
         }},
        {"雨后", [&](const Quadrants& q) { EXPECT_GT(q.grey.b, q.grey.r + 15) << "cool: " << q.grey; }},
        {"黑白",
         [&](const Quadrants& q) {
             for (const Patch& p : {q.grey, q.colour, q.dark, q.light}) EXPECT_LT(p.saturation(), 9) << p;
         }},
        {"清晰",
         [&](const Quadrants& q) {
             EXPECT_GT(q.light.lum() - q.dark.lum(), base.light.lum() - base.dark.lum() + 15) << "more contrast";
         }},
        {"晚霞",
         [&](const Quadrants& q) {
             EXPECT_GT(q.grey.r, q.grey.g + 12) << q.grey;
             EXPECT_GT(q.grey.g, q.grey.b + 8) << q.grey;
         }},
        {"美白",
         [&](const Quadrants& q) {
             EXPECT_GT(q.grey.lum(), base.grey.lum() + 15);
             EXPECT_GT(q.dark.lum(), base.dark.lum() + 15);
             EXPECT_GE(q.light.lum(), base.light.lum() - 2);
         }},
        {"淡雅",
         [&](const Quadrants& q) {
             EXPECT_LT(q.colour.saturation(), base.colour.saturation() * 0.6) << q.colour;
             EXPECT_LT(q.light.lum() - q.dark.lum(), base.light.lum() - base.dark.lum() - 20) << "softer";
         }},
        {"重彩",
         [&](const Quadrants& q) {
             EXPECT_GT(q.colour.saturation(), base.colour.saturation() * 1.2) << q.colour;
             EXPECT_LT(q.grey.saturation(), 9) << "grey stays grey";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load("localFilterConfig", c.name));
        c.check(quadrants(frameAt(60)));
    }
}

// Guards against two filters whose row pictures look alike: each picture
// shows what its filter does, so any two of them differ clearly in at
// least two of the three channels (mean difference over the picture).
TEST_F(BuiltInEffectsTest, FilterPicturesDifferFromEachOther) {
    auto list = bundleList("localFilterConfig");
    ASSERT_TRUE(list && list->isDictionary());
    std::vector<std::pair<std::string, std::shared_ptr<Image>>> pictures;
    for (const auto& [name, item] : *list->dictionary()) {
        const PlistValue* xml = item.find("xml");
        ASSERT_TRUE(xml && xml->string()) << name;
        auto picture = Image::named("filter_" + *xml->string() + ".png");
        ASSERT_TRUE(picture) << name;
        pictures.emplace_back(name, picture);
    }
    ASSERT_GE(pictures.size(), 2u);
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j) {
            const Image& a = *pictures[i].second;
            const Image& b = *pictures[j].second;
            ASSERT_EQ(a.pixelWidth(), b.pixelWidth());
            ASSERT_EQ(a.pixelHeight(), b.pixelHeight());
            double sum[3] = {0, 0, 0};
            for (int y = 0; y < a.pixelHeight(); ++y)
                for (int x = 0; x < a.pixelWidth(); ++x) {
                    const Color p = a.pixelAt(x, y), q = b.pixelAt(x, y);
                    sum[0] += std::abs(p.red - q.red);
                    sum[1] += std::abs(p.green - q.green);
                    sum[2] += std::abs(p.blue - q.blue);
                }
            const double n = static_cast<double>(a.pixelWidth()) * a.pixelHeight() / 255.0;
            int clear = 0;
            for (double s : sum) clear += s / n >= 5 ? 1 : 0;
            EXPECT_GE(clear, 2) << pictures[i].first << " and " << pictures[j].first << ": " << sum[0] / n << ", "
                                << sum[1] / n << ", " << sum[2] / n;
        }
}

// Guards against a theme that does not look like its name.
TEST_F(BuiltInEffectsTest, ThemesLookLikeTheirNames) {
    ASSERT_TRUE(load("localFilterConfig", "无滤镜"));
    const Frame plain = frameAt(60);
    const Quadrants base = quadrants(plain);

    ASSERT_TRUE(load("localThemeConfig", "无主题"));
    const Quadrants none = quadrants(frameAt(60));
    for (auto [a, b] : {std::pair{none.grey, base.grey}, {none.colour, base.colour}, {none.light, base.light}}) {
        EXPECT_NEAR(a.r, b.r, 4);
        EXPECT_NEAR(a.g, b.g, 4);
        EXPECT_NEAR(a.b, b.b, 4);
    }

    ASSERT_TRUE(load("localThemeConfig", "梦境"));
    {
        const Quadrants q = quadrants(frameAt(60));
        EXPECT_GT(q.grey.lum(), base.grey.lum() + 10) << "a glow: " << q.grey;
        EXPECT_GT(q.dark.lum(), base.dark.lum() + 10) << "lifted shadows: " << q.dark;
        EXPECT_LT(q.colour.saturation(), base.colour.saturation()) << "softer colour";
    }

    ASSERT_TRUE(load("localThemeConfig", "阳光"));
    {
        const Frame f = frameAt(60);
        const Quadrants q = quadrants(f);
        EXPECT_GT(q.grey.r - q.grey.b, base.grey.r - base.grey.b + 30) << "warm light: " << q.grey;
        EXPECT_GT(q.light.r - q.light.b, 25) << q.light;
        // The light leak brightens the upper left more than the lower right.
        EXPECT_GT(patch(f, 40, 40).lum(), patch(plain, 40, 40).lum() + 30);
    }

    ASSERT_TRUE(load("localThemeConfig", "怀旧"));
    {
        const Frame f = frameAt(60);
        const Quadrants q = quadrants(f);
        EXPECT_GT(q.grey.r, q.grey.g + 6) << "sepia: " << q.grey;
        EXPECT_GT(q.grey.g, q.grey.b + 10) << "sepia: " << q.grey;
        EXPECT_LT(q.colour.saturation(), base.colour.saturation() * 0.6) << "old colour: " << q.colour;
        EXPECT_LT(patch(f, 14, 14).lum(), q.grey.lum() - 20) << "darkened corner";
    }

    ASSERT_TRUE(load("localThemeConfig", "老电影"));
    {
        double low = 255, high = 0;
        Frame previous;
        for (int64_t t = 0; t < 600; t += 60) {
            const Frame f = frameAt(t);
            const Quadrants q = quadrants(f);
            EXPECT_GT(q.grey.spread, base.grey.spread + 4) << "grain at " << t;
            EXPECT_LT(q.colour.saturation(), base.colour.saturation() * 0.4) << "faded colour at " << t;
            low = std::min(low, q.grey.lum());
            high = std::max(high, q.grey.lum());
            if (!previous.empty()) {
                EXPECT_NE(f, previous) << "the grain moves";
            }
            previous = f;
        }
        EXPECT_GT(high - low, 5) << "flicker";
    }

    ASSERT_TRUE(load("localThemeConfig", "雨中"));
    {
        const Frame first = frameAt(60);
        const Frame later = frameAt(240);
        const Patch wide = patch(first, 120, 120, 60);
        EXPECT_GT(wide.b, wide.r + 10) << "a cool day: " << wide;
        EXPECT_GT(wide.brightest, base.grey.lum() + 40) << "streaks of rain";
        EXPECT_NE(first, later) << "the rain falls";
    }
}

// Guards against a decoration drawn in the wrong place or upside down, as an
// effect of its own and as the watermark picture the editor hands the engine.
TEST_F(BuiltInEffectsTest, DecorationsLieWhereTheyBelong) {
    struct Probe {
        int x, y;
        test::Rgba colour;
    };
    struct Case {
        const char* list;
        const char* name;
        Probe inEffect;     // drawn by the item's own effect file
        Probe asWatermark;  // drawn by the engine's watermark file from the item's picture
    } cases[] = {
        {"localBorderConfig", "录制中", {50, 26, {255, 255, 255, 255}}, {50, 26, {255, 255, 255, 255}}},
        {"localBorderConfig", "新年美食", {240, 8, {200, 22, 30, 255}}, {240, 8, {200, 22, 30, 255}}},
        {"localWatermarkConfig", "萌妹子", {408, 420, {255, 224, 204, 255}}, {240, 290, {255, 224, 204, 255}}},
        {"localWatermarkConfig", "羊年", {408, 425, {244, 230, 207, 255}}, {240, 300, {244, 230, 207, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.list, c.name));
        Frame f = frameAt(60);
        const Patch p = patch(f, c.inEffect.x, c.inEffect.y, 2);
        test::expectRgbaNear({int(p.r), int(p.g), int(p.b), 255}, c.inEffect.colour, 16, "own effect");
        EXPECT_NEAR(patch(f, 120, 200).lum(), 128, 12) << "the clip shows elsewhere";

        auto items = bundleList(c.list);
        const std::string image = *items->find(c.name)->find("image")->string();
        auto picture = Image::fromFile(Bundle::main().pathForResource(image, "png").value_or(""));
        ASSERT_TRUE(picture) << image;
        ASSERT_TRUE(load("localThemeConfig", "无主题"));
        engine->engineAddWatermark(picture);
        ASSERT_EQ(engine->watermarkSceneCount(), 1u);
        f = frameAt(60);
        const Patch w = patch(f, c.asWatermark.x, c.asWatermark.y, 2);
        test::expectRgbaNear({int(w.r), int(w.g), int(w.b), 255}, c.asWatermark.colour, 16, "as watermark");
        engine->engineAddWatermark(nullptr);
    }
}

// Guards against photo albums that lose photos or distort them: photo k of n
// has its turn in order over the 10 seconds, a photo of another shape fills
// the square without being squeezed, and the album's picture lies on top.
TEST_F(BuiltInEffectsTest, AlbumsShowEveryPhotoInTurn) {
    std::vector<uint32_t> grey(64 * 64, 0xFF808080u), orange(64 * 64, 0xFFC86440u), wide(128 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)  // red outer quarters, blue middle half
            wide[static_cast<size_t>(y) * 128 + x] = (x < 32 || x >= 96) ? 0xFFFF0000u : 0xFF0000FFu;
    const std::vector<std::shared_ptr<Image>> photos = {
        Image::fromPixels(64, 64, grey), Image::fromPixels(64, 64, orange), Image::fromPixels(128, 64, wide)};
    struct Case {
        const char* name;
        int frameX, frameY;  // a point of the album's own picture
    } cases[] = {
        {"生活故事", 8, 240}, {"玫瑰人生", 40, 40}, {"家有宝贝", 24, 24}, {"美食", 16, 240}, {"PARTY", -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load("localAlbumConfig", c.name, photos));
        const Patch first = patch(frameAt(600), 240, 240, 30);
        EXPECT_LT(std::abs(first.r - first.b), 60) << "the grey photo first: " << first;
        const Patch second = patch(frameAt(3000), 240, 240, 30);
        EXPECT_GT(second.r - second.b, 80) << "then the orange one: " << second;
        const Frame third = frameAt(5900);
        const Patch middle = patch(third, 240, 240, 20), side = patch(third, 70, 240, 6);
        EXPECT_GT(middle.b, middle.r + 80) << "then the wide one: " << middle;
        EXPECT_GT(side.b, side.r) << "cropped to its middle, not squeezed: " << side;
        // Two thirds into the second photo's fade: a mix of both, not black.
        const Patch fading = patch(frameAt(1900), 240, 240, 30);
        EXPECT_GT(fading.r - fading.b, first.r - first.b + 15) << "cross-fade: " << fading;
        EXPECT_LT(fading.r - fading.b, second.r - second.b - 15) << "cross-fade: " << fading;
        EXPECT_GT(fading.lum(), 90) << "cross-fade: " << fading;
        if (c.frameX >= 0) {
            const Patch own = patch(third, c.frameX, c.frameY, 2);
            EXPECT_GT(std::abs(own.r - middle.r) + std::abs(own.g - middle.g) + std::abs(own.b - middle.b), 60)
                << "the album's picture: " << own;
        }
    }
}

}  // namespace
}  // namespace qv
