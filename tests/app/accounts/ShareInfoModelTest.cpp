// The share payload: the page address and its channel code, the four texts,
// the thumbnail and its size limit, and the Weibo message made from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/accounts/ShareInfoBuilder.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/core/AppSetting.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ServerConnection.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/NQImageCache.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

// Ends with a slash because the expected addresses below append "share/16/..." straight to it.
constexpr const char* kBase = "http://share.test/snsvideo/";

// Raw file bytes of the bundled icon, or an empty vector when the resource is missing. Callers
// must check for empty first, or a comparison with the icon would prove nothing.
std::vector<std::uint8_t> defaultIconBytes() {
    auto path = Bundle::main().pathForResource("default_share_icon", "png");
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture with some detail, so its JPEG is not trivially small.
std::shared_ptr<Image> picture(int width, int height) {
    // The width is widened before the multiplication, so the product is computed in size_t and not
    // in int.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // Each pixel is opaque, with red from x, green from y and blue from both, each cut to eight
    // bits. At x = 10, y = 20 that gives red 70, green 100 and blue 10 ^ 20 = 30, so 0xFF46641E.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] =
                0xFF000000u | static_cast<std::uint32_t>((x * 7) & 0xFF) << 16 |
                static_cast<std::uint32_t>((y * 5) & 0xFF) << 8 | static_cast<std::uint32_t>((x ^ y) & 0xFF);
    return Image::fromPixels(width, height, std::move(pixels));
}

// Sets the process-wide state that the builder reads: the server base address, the signed-in user
// "7" and that user's profile. TearDown clears all three so that nothing leaks into other tests. A
// video owned by "7" therefore counts as the user's own, and any other owner as somebody else's.
class ShareInfoModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        setVideoServerBaseURL(kBase);
        AppSetting::saveUserID(std::string("7"));
        UserInfoModel me;
        me.userID = "7";
        me.userName = "小鹿";
        AppSetting::saveUserInfoModel(me);
    }
    void TearDown() override {
        setVideoServerBaseURL("");
        AppSetting::removeUserID();
        AppSetting::deleteMyUserInfo();
    }
    // Project 31 and video 501 are fixed, which is why the expected addresses end in
    // share/16/31/501. Only the owner and the two texts vary between cases.
    static std::shared_ptr<VideoModel> video(const std::string& owner, const std::string& projectName,
                                             const std::string& description) {
        auto v = std::make_shared<VideoModel>();
        v->userID = owner;
        v->projectID = "31";
        v->videoID = "501";
        v->projectName = projectName;
        v->videoDes = description;
        v->thumbUrl = "http://img.test/thumbs/501.jpg";
        return v;
    }
};

// Guards against suffixes that pile up, a code 1000 that strips the last
// stamp, and a payload that was never stamped reading as empty.
TEST_F(ShareInfoModelTest, ChannelCodeReplacesTheSuffix) {
    ShareInfoModel model;
    model.urlWithOutWebSource = std::string(kBase) + "share/16/31/501";
    EXPECT_EQ(model.url(), model.urlWithOutWebSource);
    struct Step {
        std::int32_t code;
        std::string url;
    };
    // The steps run in order on one model, and the third depends on the second: code None must
    // leave the 1003 stamp in place. Each other step starts again from urlWithOutWebSource, so
    // 1007 replaces 1003 and is not added after it.
    const std::vector<Step> steps = {
        {UrlWebSource_QQ, model.urlWithOutWebSource + "?shareto=1006"},
        {UrlWebSource_WeiXinSession, model.urlWithOutWebSource + "?shareto=1003"},
        {UrlWebSource_None, model.urlWithOutWebSource + "?shareto=1003"},
        {UrlWebSource_QZone, model.urlWithOutWebSource + "?shareto=1007"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.code);
        model.setUrlWebSource(step.code);
        EXPECT_EQ(model.url(), step.url);
    }
}

// Guards against the wrong title, author, placeholder or text for the
// three ways of filling a payload.
TEST_F(ShareInfoModelTest, TextsFollowOwnerProjectAndDescription) {
    struct Case {
        const char* name;
        std::string owner, projectName, description;
        std::string placeholder, desc;
    };
    // The description is "[project] text" when both are present, and the part alone when one is
    // missing, with no stray space after the bracket. With neither, it falls back to the same text
    // as the placeholder, which depends on whether the owner is user "7".
    const std::vector<Case> cases = {
        {"mine with both", "7", "日记", "第一天", ShareInfoModel::kMineText, "[日记] 第一天"},
        {"other with project only", "8", "日记", "", ShareInfoModel::kOthersText, "[日记]"},
        {"other with description only", "8", "", "海边", ShareInfoModel::kOthersText, "海边"},
        {"other with neither", "8", "", "", ShareInfoModel::kOthersText, ShareInfoModel::kOthersText},
        {"mine with neither", "7", "", "", ShareInfoModel::kMineText, ShareInfoModel::kMineText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostModel post;
        post.videoModel = video(c.owner, c.projectName, c.description);
        auto posted = ShareInfoBuilder::modelWithPostModel(post);
        // Title and author come from the signed-in profile in every case, also when the video
        // belongs to user "8"; only the placeholder follows the owner.
        EXPECT_EQ(posted->name, "小鹿的视频");
        EXPECT_EQ(posted->author, "小鹿");
        EXPECT_EQ(posted->defaultPlaceHold, c.placeholder);
        EXPECT_EQ(posted->desc, c.desc);
        EXPECT_EQ(posted->source, "Quelmo视频");
        EXPECT_EQ(posted->thumb, "http://img.test/thumbs/501.jpg");
        EXPECT_EQ(posted->url(), std::string(kBase) + "share/16/31/501");

        ProjectListModel project;
        project.projectID = "31";
        project.userName = "";
        project.videosArr = {post.videoModel};
        // Refilling an existing payload must keep its file path and its stamped address. Only
        // urlWithOutWebSource takes the new page, so url() goes on returning the old address until
        // a channel code is set again.
        ShareInfoModel refilled;
        refilled.filePath = "/kept.mp4";
        refilled.setUrl("http://old/stamped?shareto=1001");
        ShareInfoBuilder::CopyWithProjectModel(refilled, project);
        EXPECT_EQ(refilled.name, "的视频");  // the project's owner name, even when empty
        EXPECT_EQ(refilled.desc, c.desc);
        EXPECT_EQ(refilled.filePath, "/kept.mp4");
        EXPECT_EQ(refilled.url(), "http://old/stamped?shareto=1001");
        EXPECT_EQ(refilled.urlWithOutWebSource, std::string(kBase) + "share/16/31/501");
    }
    PostModel anonymous;
    // The video is the user's own and has both texts, so everything the anonymous payload must
    // hold back is there to leak: the name, the project, the description and the ownership. Its
    // address also leaves out project 31 and carries the video ID alone.
    anonymous.videoModel = video("7", "日记", "第一天");
    auto anon = ShareInfoBuilder::modelWithAnonymousPostModel(anonymous);
    EXPECT_EQ(anon->name, "Quelmo用户的视频");
    EXPECT_EQ(anon->defaultPlaceHold, ShareInfoModel::kOthersText);
    EXPECT_EQ(anon->desc, ShareInfoModel::kOthersText);
    EXPECT_EQ(anon->url(), std::string(kBase) + "anonvideo/play/16/501");
}

// Guards against a profile without a name giving an empty title.
TEST_F(ShareInfoModelTest, EmptyProfileNameGivesTheDefaultName) {
    UserInfoModel me;
    me.userName = "";
    // Replaces the profile saved by SetUp; the user ID stays "7", so only the name is missing.
    AppSetting::saveUserInfoModel(me);
    PostModel post;
    post.videoModel = video("7", "", "");
    auto model = ShareInfoBuilder::modelWithPostModel(post);
    EXPECT_EQ(model->name, "Quelmo用户的视频");
    EXPECT_EQ(model->author, "Quelmo用户");
}

// Guards against thumbnail data at or over the limit being attached, and
// against a missing cover leaving the payload without any picture.
TEST_F(ShareInfoModelTest, ThumbnailLimitAndDefaultIcon) {
    const auto icon = defaultIconBytes();
    // An empty icon would make the comparisons below meaningless, so the test stops here if the
    // resource cannot be read.
    ASSERT_FALSE(icon.empty());
    auto scaled = picture(200, 150);
    struct Case {
        std::size_t size;
        bool used;
    };
    // The limit is exclusive: 32767 bytes are attached, 32768 are not. The filler bytes are no
    // real picture, so the single-byte case also shows that only the length decides. When the data
    // is refused, the picture goes with it and the icon's bytes take its place, so image and data
    // stay in step.
    for (const Case& c : {Case{32767, true}, Case{32768, false}, Case{1, true}}) {
        SCOPED_TRACE(c.size);
        ShareInfoModel model;
        ShareInfoBuilder::setThumbImage(model, scaled, std::vector<std::uint8_t>(c.size, 0x5A));
        EXPECT_EQ(model.imageData.size() == c.size, c.used);
        EXPECT_EQ(model.image == scaled, c.used);
        if (!c.used) {
            EXPECT_EQ(model.imageData, icon);
        }
    }
    ShareInfoModel missing;
    ShareInfoBuilder::setThumbFromFile(missing, "/nonexistent/cover.jpg");
    EXPECT_EQ(missing.imageData, icon);
    ASSERT_TRUE(missing.image);

    // A cached cover, found under the image cache's own name for its address.
    PostModel post;
    post.videoModel = video("8", "", "");
    // The path comes from the cache's own key function, so the test still finds the right place if
    // the naming scheme changes.
    const std::string cached = NQImageCache::filePathForKey(post.videoModel->thumbUrl);
    std::filesystem::create_directories(std::filesystem::path(cached).parent_path());
    const auto png = picture(640, 480)->pngData();
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the builder reads it.
    std::ofstream(cached, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    auto model = ShareInfoBuilder::modelWithPostModel(post);
    // Removed before the assertions, so a failing one cannot leave the cover behind in the cache.
    // The model already holds its picture in memory.
    std::filesystem::remove(cached);
    ASSERT_TRUE(model->image);
    EXPECT_NE(model->imageData, icon);
    EXPECT_LT(model->imageData.size(), ShareInfoModel::kThumbDataLimit);
    // The 640x480 cover must be scaled down so that its longer side is at most 200; at an
    // unchanged 4:3 ratio that is 200x150.
    EXPECT_LE(std::max(model->image->size().width, model->image->size().height), 200.0);
}

// Guards against the Weibo message reading the address before the channel
// code was set, or carrying the wrong fields.
TEST_F(ShareInfoModelTest, MessageCarriesThePayload) {
    ShareInfoModel model;
    model.projectID = "31";
    model.name = "小鹿的视频";
    model.desc = "[日记]";
    model.defaultPlaceHold = ShareInfoModel::kMineText;
    model.imageData = {1, 2, 3};
    model.urlWithOutWebSource = "http://s/share/16/31/501";
    // The stamp must come before the message is built, because the message takes the address as
    // url() returns it at that moment.
    model.setUrlWebSource(UrlWebSource_WeiBo);
    auto message = QVMessageObject::messageWithShareInfoModel(model);
    // The message text is the placeholder, while the description travels in the media object.
    EXPECT_EQ(message->text, ShareInfoModel::kMineText);
    EXPECT_FALSE(message->imageObject);
    ASSERT_TRUE(message->mediaObject);
    EXPECT_EQ(message->mediaObject->objectID, "31");
    EXPECT_EQ(message->mediaObject->title, "小鹿的视频");
    EXPECT_EQ(message->mediaObject->description, "[日记]");
    EXPECT_EQ(message->mediaObject->thumbnailData, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(message->mediaObject->videoUrl, "http://s/share/16/31/501?shareto=1002");
    EXPECT_EQ(message->mediaObject->scheme, "");
}

}  // namespace
}  // namespace qv
