#pragma once
// The share payload of a clip: title, text, thumbnail (address, image and
// compressed data), source label, author, local file and the address of the
// clip's share page, stamped with the channel it is shared to. Every share,
// to whichever service, starts from one.
//
// The record sits in the data layer because the app-wide state (GlobalData)
// makes one with itself and keeps it. It is filled by the sharing layer's
// ShareInfoBuilder (app/accounts/ShareInfoBuilder.h), which reads covers,
// the image cache and the service's configuration.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class Image;

// The channel code appended to a share page's address.
enum UrlWebSource : std::int32_t {
    UrlWebSource_None = 1000,
    UrlWebSource_Quelmo = 1001,
    UrlWebSource_WeiBo = 1002,
    UrlWebSource_WeiXinSession = 1003,
    UrlWebSource_WeiXinTimeline = 1004,
    UrlWebSource_QuelmoBesides = 1005,
    UrlWebSource_QQ = 1006,
    UrlWebSource_QZone = 1007,
};

class ShareInfoModel {
public:
    static constexpr const char* kDefaultUserName = "Quelmo用户";
    static constexpr const char* kSource = "Quelmo视频";
    static constexpr const char* kMineText = "我拍了个视频，大家来捧场啊！";
    static constexpr const char* kOthersText = "这个视频很好看，大家来围观呀！";
    static constexpr double kThumbMaxSide = 200;
    // Thumbnail data must stay below this many bytes.
    static constexpr std::size_t kThumbDataLimit = 32768;
    // The client type in the share page's address.
    static constexpr int kClientType = 16;

    std::string projectID;
    std::string userID;
    std::string defaultPlaceHold;
    std::string name;
    std::string desc;
    std::string thumb;
    std::shared_ptr<const Image> image;
    std::vector<std::uint8_t> imageData;
    std::string source;
    std::string urlWithOutWebSource;
    std::string author;
    std::string filePath;

    // 1000 changes nothing; any other code makes url the page address
    // followed by "?shareto=" and the code.
    void setUrlWebSource(std::int32_t source);
    // The stamped address, or the bare page address when none was set.
    std::string url() const;
    void setUrl(const std::string& value) { url_ = value; }

private:
    std::string url_;
};

}  // namespace qv
