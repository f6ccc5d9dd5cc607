// The photo and media library over folders: groups come in a fixed order
// with their counts under a filter, assets carry their durations, posters and
// one address wherever listed, a photo turned by its EXIF tag comes upright,
// links out of the root are not followed, songs carry their tags, and the
// ".denied" marker refuses everything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaQuery.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::addExifOrientation;

// Builds a small media tree on disk and checks what the photo library, the song query and the
// single-file lookup report about it. SetUp makes real pictures, clips and songs with ffmpeg below
// a scratch folder and points the library at its "Media" folder, with a folder beside it as the
// place no lookup may reach. The library answers through callbacks on the main run loop, so a test
// starts a request and then runs the loop until a flag or counter shows the answer. Several tests
// add files of their own after SetUp and before their first request.
class PhotoLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is a subfolder of the scratch folder, so that "outside" and the intermediate
        // clips can lie next to it without being part of the library.
        root = dir.path() + "/Media";
        PhotoLibrary::setMediaRoot(root);
        const std::string photos = root + "/Photos";
        // Trips is made before Birthdays on purpose of the order check: albums are expected by
        // name, not in the order they were created. Empty gets no file and still has to be listed,
        // with a count of zero.
        for (const char* folder :
             {"Camera Roll", "Photo Stream", "Trips", "Birthdays", "Events/Summer", "Faces/Ann", "Empty"})
            fs::create_directories(photos + "/" + folder);
        fs::create_directories(root + "/Music");
        fs::create_directories(dir.path() + "/outside");
        const std::string roll = photos + "/Camera Roll";
        // Every file in one run of ffmpeg, the turned clip's display matrix in a second.
        test::MediaBatch make;
        // A 40x20 landscape JPEG, red left and blue right, tagged "turn 90 clockwise" below.
        make.lavfi("color=c=red:s=20x20:d=1[l];color=c=blue:s=20x20:d=1[r];[l][r]hstack", "-frames:v 1 -q:v 2",
                   roll + "/a-turned.jpg")
            .solidPng("lime", 30, 30, roll + "/b-green.png")
            .colourClip(3, roll + "/c-clip.mp4")
            .splitClip(dir.path() + "/plain-turned.mp4")
            .colourClip(2, photos + "/Trips/trip.m4v")
            .solidPng("blue", 8, 8, photos + "/Photo Stream/s.png")
            .solidPng("yellow", 8, 8, photos + "/Events/Summer/e.jpeg")
            .solidPng("white", 8, 8, photos + "/Faces/Ann/f.png")
            .solidPng("pink", 8, 8, photos + "/Birthdays/cake.png")
            // Links that lead out of the root are not followed.
            .solidPng("black", 8, 8, dir.path() + "/outside/secret.png")
            .lavfi("sine=frequency=440:duration=5", "-metadata title='晴天' -metadata artist='Someone' -c:a aac",
                   root + "/Music/b.m4a")
            .lavfi("sine=frequency=440:duration=3", "", root + "/Music/a-untagged.wav");
        ASSERT_TRUE(make.run());
        // This needs its own run because ffmpeg opens its inputs before it writes any output, so
        // plain-turned.mp4 has to exist first. The same batch object can be used again, since a
        // run empties it.
        ASSERT_TRUE(make.turned(dir.path() + "/plain-turned.mp4", 90, dir.path() + "/turned.mp4").run());
        // The tag can only be added once ffmpeg has written the JPEG. The pixels stay 40x20; only
        // the tag says that the picture is to be shown turned.
        ASSERT_TRUE(addExifOrientation(roll + "/a-turned.jpg", 6));
        // The container is the same under another extension, which puts a .mov among the saved
        // photos. turned.mp4 stays outside the root and serves the refused save in the denied test
        // as its source.
        fs::copy_file(dir.path() + "/turned.mp4", roll + "/d-portrait.mov");
        fs::copy_file(roll + "/b-green.png", photos + "/Trips/b-green.png");  // a copy of a saved photo
        std::ofstream(photos + "/Birthdays/notes.txt") << "not an asset";
        // If the link were followed, Linked would show up as one more album and break the exact
        // group list of the first test.
        fs::create_directory_symlink(dir.path() + "/outside", photos + "/Linked");
        // This link has a picture's extension inside a real album, so only its being a link out of
        // the root keeps it out of the count of Trips.
        fs::create_symlink(dir.path() + "/outside/secret.png", photos + "/Trips/secret.png");
        std::ofstream(root + "/Music/readme.txt") << "not a song";
    }
    // The media root is set by a static call and outlives the fixture. Setting it again here keeps
    // later tests in the same process from working on this test's folders.
    void TearDown() override { PhotoLibrary::setMediaRoot(""); }

    // Turns the callback enumeration into a plain list. A null group marks the end, and an error
    // ends the wait as well, since after a refusal no closing null need come. With an error the
    // list holds whatever arrived before it, and the message reaches the caller only if `failure`
    // is given.
    std::vector<std::shared_ptr<AssetsGroup>> groups(unsigned types, std::string* failure = nullptr) {
        std::vector<std::shared_ptr<AssetsGroup>> list;
        bool done = false;
        library->enumerateGroupsWithTypes(
            types,
            [&](std::shared_ptr<AssetsGroup> g) {
                if (g) list.push_back(g);
                else done = true;
            },
            [&](std::string error) {
                if (failure) *failure = error;
                done = true;
            });
        // The callbacks write to the locals above by reference, so the loop is run here until one
        // of them sets `done`. The limit turns a missing answer into a test failure instead of a
        // hang.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 20));
        return list;
    }

    test::ScratchDir dir;
    std::string root;
    // The handle is fetched while the fixture is constructed, before SetUp sets the root. The
    // tests therefore rely on the root taking effect for a handle that already exists.
    std::shared_ptr<PhotoLibrary> library = PhotoLibrary::library();
};

TEST_F(PhotoLibraryTest, GroupsComeInOrderWithTheirCountsUnderEachFilter) {
    // Saved photos first, then the photo stream, albums, events and faces; links and plain files are no groups.
    struct Row {
        const char* name;
        AssetsGroupType type;
        int all, photos, videos;
    };
    // The counts follow from SetUp: the Camera Roll holds a-turned.jpg and b-green.png as photos
    // and c-clip.mp4 and d-portrait.mov as videos, so 4, 2, 2. Birthdays counts 1 because
    // notes.txt is no asset, and Trips counts 2 because the link is left out. Events and faces are
    // named after the inner folder, Summer and Ann.
    const Row expected[] = {
        {"Camera Roll", AssetsGroupSavedPhotos, 4, 2, 2},
        {"Photo Stream", AssetsGroupPhotoStream, 1, 1, 0},
        {"Birthdays", AssetsGroupAlbum, 1, 1, 0},
        {"Empty", AssetsGroupAlbum, 0, 0, 0},
        {"Trips", AssetsGroupAlbum, 2, 1, 1},
        {"Summer", AssetsGroupEvent, 1, 1, 0},
        {"Ann", AssetsGroupFaces, 1, 1, 0},
    };
    auto list = groups(AssetsGroupAll);
    // This has to stop the test on a mismatch, because the loop below indexes `expected` by the
    // position in the list.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(list[i]->name(), expected[i].name);
        EXPECT_EQ(list[i]->type(), expected[i].type);
        // Read before any filter is set, so this also checks that a fresh group counts photos and
        // videos together.
        EXPECT_EQ(list[i]->numberOfAssets(), expected[i].all);
        list[i]->setAssetsFilter(AssetsFilter::AllPhotos);
        EXPECT_EQ(list[i]->numberOfAssets(), expected[i].photos);
        list[i]->setAssetsFilter(AssetsFilter::AllVideos);
        EXPECT_EQ(list[i]->numberOfAssets(), expected[i].videos);
        // The video filter is still set here, and the poster obeys it: Photo Stream has a picture
        // but no video, so it has no poster, while Trips takes one from its clip. Moving this line
        // above the filter would change what is expected.
        EXPECT_EQ(list[i]->posterImage() != nullptr, expected[i].videos > 0);
    }
    // One type at a time, as the photo chooser asks.
    auto events = groups(AssetsGroupEvent);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->name(), "Summer");
}

// A clip file without pictures (sound only, or not one frame behind a header
// that declares seconds) is no video of the library: neither listed, nor
// counted, nor found by its file. A fragmented clip, whose header counts no
// frames, still is one.
TEST_F(PhotoLibraryTest, ClipsWithoutPicturesAreNoVideos) {
    // The album is made after SetUp, so it also shows that folders are read when the groups are
    // asked for.
    const std::string album = root + "/Photos/Clips";
    fs::create_directories(album);
    ASSERT_TRUE(test::MediaBatch()
                    .colourClip(1, album + "/a-real.mp4")
                    .lavfi("sine=frequency=440:sample_rate=44100:d=4", "-c:a aac", album + "/b-sound.mp4")
                    .lavfi("testsrc=s=64x64:d=2", "-c:v libx264 -movflags frag_keyframe+empty_moov",
                           album + "/d-fragmented.mp4")
                    .run());
    ASSERT_FALSE(test::makeFramelessMp4(album, "c-frameless.mp4", 4).empty());
    // Shows that the header alone would pass this file as a clip of four seconds. The library
    // therefore can't tell a video by its duration and has to look for pictures.
    EXPECT_NEAR(MediaAsset::open(album + "/c-frameless.mp4")->duration().seconds(), 4, 0.01)
        << "the header declares a length";
    std::shared_ptr<AssetsGroup> clips;
    for (const auto& g : groups(AssetsGroupAlbum))
        if (g->name() == "Clips") clips = g;
    ASSERT_TRUE(clips);
    clips->setAssetsFilter(AssetsFilter::AllVideos);
    // Two of the four files remain, the ordinary clip and the fragmented one.
    EXPECT_EQ(clips->numberOfAssets(), 2);
    std::vector<std::string> names;
    for (const auto& a : clips->assets()) names.push_back(fs::path(a->defaultRepresentation().url()).filename());
    EXPECT_EQ(names, (std::vector<std::string>{"a-real.mp4", "d-fragmented.mp4"}));
    // Without the video filter the count must stay at two; otherwise a rejected clip would have
    // come back as some other kind of asset.
    clips->setAssetsFilter(AssetsFilter::AllAssets);
    EXPECT_EQ(clips->numberOfAssets(), 2);
    // The lookup by file must agree with the listing, or a clip hidden from the album could still
    // be reached by its path.
    EXPECT_FALSE(PhotoLibrary::assetForFile(album + "/b-sound.mp4"));
    EXPECT_FALSE(PhotoLibrary::assetForFile(album + "/c-frameless.mp4"));
    EXPECT_TRUE(PhotoLibrary::assetForFile(album + "/d-fragmented.mp4"));
}

TEST_F(PhotoLibraryTest, AssetsCarryTypeDurationThumbnailAndOneAddress) {
    auto list = groups(AssetsGroupSavedPhotos | AssetsGroupAlbum);
    ASSERT_GE(list.size(), 1u);
    std::vector<std::shared_ptr<LibraryAsset>> roll;
    bool done = false;
    // A null asset with index -1 closes the enumeration. Before that the index must equal the
    // number of assets already collected, so it starts at 0 and has no gaps.
    list[0]->enumerateAssetsUsingBlock([&](std::shared_ptr<LibraryAsset> a, int index) {
        if (!a) {
            EXPECT_EQ(index, -1);
            done = true;
            return;
        }
        EXPECT_EQ(index, static_cast<int>(roll.size()));
        roll.push_back(a);
    });
    // The flag must still be false when the call returns, so callers may finish their own setup
    // after starting an enumeration. The run loop below then delivers the assets.
    EXPECT_FALSE(done) << "enumeration reports on the main queue, not at once";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 20));
    ASSERT_EQ(roll.size(), 4u);
    // Assets come by file name, so 0 is a-turned.jpg and 2 is c-clip.mp4. A photo's duration is
    // exactly 0, while the clip of three one-second blocks lasts about 3.
    EXPECT_EQ(roll[0]->type(), LibraryAssetType::Photo);
    EXPECT_EQ(roll[0]->duration(), 0);
    EXPECT_EQ(roll[2]->type(), LibraryAssetType::Video);
    EXPECT_NEAR(roll[2]->duration(), 3.0, 0.05);
    // A saved photo's address holds the file name without its folder, whereas an album's own file
    // has the album in front, as in Trips/trip.m4v below. The representation gives the real path
    // on disk instead.
    EXPECT_EQ(roll[2]->url(), "assets-library://asset/c-clip.mp4");
    EXPECT_EQ(roll[2]->defaultRepresentation().url(), root + "/Photos/Camera Roll/c-clip.mp4");
    EXPECT_EQ(roll[2]->defaultRepresentation().size(),
              static_cast<int64_t>(fs::file_size(root + "/Photos/Camera Roll/c-clip.mp4")));
    for (const auto& a : roll) {
        auto thumb = a->thumbnail();
        ASSERT_TRUE(thumb);
        // Thumbnails are 150x150 whatever the shape of the asset: the roll holds square pictures
        // as well as upright ones of 20x40 and 32x64.
        EXPECT_EQ(thumb->pixelWidth(), 150);
        EXPECT_EQ(thumb->pixelHeight(), 150);
    }
    // A copy of a saved photo in an album keeps the saved photo's address; the album's own file has its own.
    auto trips = *std::find_if(list.begin(), list.end(), [](auto& g) { return g->name() == "Trips"; });
    auto tripAssets = trips->assets();
    ASSERT_EQ(tripAssets.size(), 2u) << "the link to a file outside is not listed";
    // SetUp copied b-green.png from the Camera Roll into Trips, so the address lacks the album's
    // name although the asset was listed through Trips.
    EXPECT_EQ(tripAssets[0]->url(), "assets-library://asset/b-green.png");
    EXPECT_EQ(tripAssets[1]->url(), "assets-library://asset/Trips/trip.m4v");
    // Addresses lead back to their assets; one that climbs out leads nowhere.
    std::shared_ptr<LibraryAsset> found, outside;
    // Counts answers because a null result is a valid one: `outside` is null both before its
    // answer and after it, and only the counter tells the two apart.
    int answers = 0;
    library->assetForLibraryURL("assets-library://asset/Trips/trip.m4v", [&](auto a) { found = a, ++answers; });
    // Counted from the photos folder, the two steps up end in the scratch folder, where
    // outside/secret.png does exist. A null answer thus means the address was refused and not that
    // the file was absent.
    library->assetForLibraryURL("assets-library://asset/../../outside/secret.png",
                                [&](auto a) { outside = a, ++answers; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answers == 2; }, 20));
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->duration(), 2.0, 0.05);
    EXPECT_FALSE(outside);
}

// Pictures and clips put straight into the photos folder are saved photos:
// beside "Camera Roll" (a name in both is the Camera Roll's) and without it,
// listed, counted, addressed and found again like the Camera Roll's own.
TEST_F(PhotoLibraryTest, FilesDirectlyInThePhotosFolderAreTheCameraRoll) {
    const std::string photos = root + "/Photos";
    // The loose b-green.png is 8x8 and the Camera Roll's is 30x30, two different pictures of one
    // name. Since the address is made from the name, only one of them can be listed.
    ASSERT_TRUE(test::MediaBatch()
                    .solidPng("red", 8, 8, photos + "/z-loose.png")
                    .colourClip(1, photos + "/y-loose.mp4")
                    .solidPng("red", 8, 8, photos + "/b-green.png")  // the Camera Roll has one of that name
                    .run());
    std::ofstream(photos + "/notes.txt") << "not an asset";
    // The cases share one tree and run in this order: the second removes the Camera Roll folder,
    // so it has to stay last. Only then does the loose b-green.png appear, as nothing hides it any
    // more.
    struct Case {
        const char* what;
        bool withCameraRollFolder;
        std::vector<std::string> files;  // the saved photos' files, relative to the photos folder
    } cases[] = {
        {"beside the Camera Roll",
         true,
         {"Camera Roll/a-turned.jpg", "Camera Roll/b-green.png", "Camera Roll/c-clip.mp4", "Camera Roll/d-portrait.mov",
          "y-loose.mp4", "z-loose.png"}},
        {"no Camera Roll folder", false, {"b-green.png", "y-loose.mp4", "z-loose.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.withCameraRollFolder) fs::remove_all(photos + "/Camera Roll");
        auto list = groups(AssetsGroupSavedPhotos);
        ASSERT_EQ(list.size(), 1u);
        // The group keeps its fixed name even when it has no folder of that name and consists of
        // loose files alone.
        EXPECT_EQ(list[0]->name(), PhotoLibrary::kSavedPhotosName);
        EXPECT_EQ(list[0]->numberOfAssets(), static_cast<int>(c.files.size()));
        std::vector<std::string> files;
        for (const auto& a : list[0]->assets()) {
            const std::string path = a->defaultRepresentation().url();
            files.push_back(fs::path(path).lexically_relative(photos).string());
            // Loose files and those in the Camera Roll have the same form of address, the bare
            // file name, so the address doesn't tell where the file lies.
            const std::string url = "assets-library://asset/" + fs::path(path).filename().string();
            EXPECT_EQ(a->url(), url);
            // Each asset goes round twice, from path to address and from address back to path. In
            // the first case this shows that b-green.png leads to the Camera Roll's file and not
            // to the loose one.
            auto again = PhotoLibrary::assetForFile(path);
            ASSERT_TRUE(again) << path;
            EXPECT_EQ(again->url(), url);
            std::shared_ptr<LibraryAsset> found;
            bool answered = false;
            library->assetForLibraryURL(url, [&](auto f) { found = f, answered = true; });
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }, 20));
            ASSERT_TRUE(found) << url;
            EXPECT_EQ(found->defaultRepresentation().url(), path);
        }
        EXPECT_EQ(files, c.files);
        list[0]->setAssetsFilter(AssetsFilter::AllVideos);
        // With the folder the videos are c-clip.mp4, d-portrait.mov and y-loose.mp4; without it
        // only y-loose.mp4 is left.
        EXPECT_EQ(list[0]->numberOfAssets(), c.withCameraRollFolder ? 3 : 1);
    }
    // An album can take a copy of a loose saved photo.
    bool added = false, answered = false;
    // The Camera Roll folder is gone by now, so the address can only be resolved to the loose
    // file. The copy keeps its file name in the album's folder.
    library->addAssetToGroup("assets-library://asset/z-loose.png", "Trips",
                             [&](bool ok) { added = ok, answered = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }, 20));
    EXPECT_TRUE(added);
    EXPECT_TRUE(fs::is_regular_file(photos + "/Trips/z-loose.png"));
}

TEST_F(PhotoLibraryTest, PicturesComeUprightByExifOrDisplayMatrix) {
    // The 40x20 JPEG tagged "turn 90 clockwise" shows 20x40 with red on top; the
    // clip turned by its display matrix likewise.
    auto photo = PhotoLibrary::assetForFile(root + "/Photos/Camera Roll/a-turned.jpg");
    ASSERT_TRUE(photo);
    auto full = photo->defaultRepresentation().fullScreenImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixelWidth(), 20);
    EXPECT_EQ(full->pixelHeight(), 40);
    // The full height is 40, so row 5 lies in the upper half and row 35 in the lower. Turning
    // clockwise brings the red left side to the top; a turn the other way would give the right
    // size but swap the colours. The limit is 0.8 and not 1 because JPEG is lossy.
    EXPECT_GT(full->pixelAt(10, 5).red, 0.8);
    EXPECT_GT(full->pixelAt(10, 35).blue, 0.8);
    auto video = PhotoLibrary::assetForFile(root + "/Photos/Camera Roll/d-portrait.mov");
    ASSERT_TRUE(video);
    auto frame = video->defaultRepresentation().fullScreenImage();
    ASSERT_TRUE(frame);
    // The clip is stored as 64x32, so the swapped size shows that the display matrix was applied
    // to the frame.
    EXPECT_EQ(frame->pixelWidth(), 32);
    EXPECT_EQ(frame->pixelHeight(), 64);
}

TEST_F(PhotoLibraryTest, SongsCarryTheirTags) {
    auto songs = MediaQuery::songs();
    ASSERT_EQ(songs.size(), 2u);
    // Without a title tag the file name without its extension stands in, and the artist stays
    // empty. readme.txt in the same folder is not counted among the songs.
    EXPECT_EQ(songs[0].title, "a-untagged");
    EXPECT_EQ(songs[0].artist, "");
    EXPECT_NEAR(songs[0].playbackDuration, 3.0, 0.1);
    EXPECT_EQ(songs[1].title, "晴天");
    EXPECT_EQ(songs[1].artist, "Someone");
    // The tolerance leaves room for AAC, which stores sound in whole frames and so needn't end
    // exactly at five seconds.
    EXPECT_NEAR(songs[1].playbackDuration, 5.0, 0.1);
    EXPECT_EQ(songs[1].assetURL, root + "/Music/b.m4a");
}

TEST_F(PhotoLibraryTest, DeniedMarkerRefusesEveryRequest) {
    // The marker is an empty file, so its presence alone counts. It is written after the library
    // handle was made, which means access is checked at the request and not when the handle is
    // fetched.
    std::ofstream(root + "/.denied") << "";
    std::string failure;
    EXPECT_TRUE(groups(AssetsGroupAll, &failure).empty());
    EXPECT_EQ(failure, PhotoLibrary::kAccessDeniedError);
    EXPECT_TRUE(MediaQuery::songs().empty());
    EXPECT_FALSE(PhotoLibrary::assetForFile(root + "/Photos/Camera Roll/c-clip.mp4"));
    // The outer optional tells whether the callback has come, the inner one holds the address of
    // the saved clip. A refusal is therefore an engaged outer value with an empty inner one, which
    // the last check looks for.
    std::optional<std::optional<std::string>> saved;
    library->writeVideoAtPathToSavedPhotosAlbum(dir.path() + "/turned.mp4", [&](auto url) { saved = url; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return saved.has_value(); }, 20));
    EXPECT_FALSE(*saved);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Runs the parser on hand-made bytes, without files or the fixture. Whatever can't be read as a
// valid orientation has to give 1, the value for a picture shown as stored.
TEST(ExifOrientation, ReadsBothByteOrdersAndStaysInsideTruncatedBytes) {
    // Builds the same small block in either byte order, 12 + 8 + 18 + 4 = 42 bytes in all. The
    // orientation sits at index 10 of the little-endian entry and at index 11 of the big-endian
    // one, because the two bytes of the value change places.
    auto tagged = [](bool little, uint8_t orientation) {
        std::vector<uint8_t> d = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0};
        const uint8_t header[] = {'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
        const uint8_t headerBig[] = {'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
        d.insert(d.end(), little ? std::begin(header) : std::begin(headerBig),
                 little ? std::end(header) : std::end(headerBig));
        const uint8_t entryLe[] = {0x01, 0x00,        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00,
                                   0x00, orientation, 0,    0,    0,    0,    0,    0,    0};
        const uint8_t entryBe[] = {0x00, 0x01, 0x01,        0x12, 0x00, 0x03, 0x00, 0x00, 0x00,
                                   0x01, 0,    orientation, 0,    0,    0,    0,    0,    0};
        d.insert(d.end(), little ? std::begin(entryLe) : std::begin(entryBe),
                 little ? std::end(entryLe) : std::end(entryBe));
        d.insert(d.end(), {0xFF, 0xDA, 0x00, 0x02});
        return d;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int expected;
    };
    auto cut = tagged(true, 6);
    // Of 42 bytes 24 remain: the first 12, the header's 8 and only 4 of the entry. The orientation
    // would be at offset 30, so a parser that trusted the lengths inside the data would read past
    // the end.
    cut.resize(24);
    // EXIF orientations run from 1 to 8, so 9 is well-formed but has no meaning.
    auto outOfRange = tagged(true, 9);
    const Case cases[] = {
        {"little endian", tagged(true, 6), 6}, {"big endian", tagged(false, 8), 8}, {"truncated", cut, 1},
        {"tag out of range", outOfRange, 1},   {"no jpeg", {'P', 'N', 'G', 0}, 1},  {"empty", {}, 1},
    };
    // The data pointer of the empty vector may be null, so the length has to be checked before the
    // first byte is read.
    for (const auto& c : cases)
        EXPECT_EQ(PhotoLibrary::exifOrientation(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

}  // namespace
}  // namespace qv
