// Feeds arbitrary bytes, read as a video-service reply, to every model that
// is built from replies; nothing may stop the program, and a feed entry
// keeps the invariants its readers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/data/AddLabelModel.h"
#include "app/data/CommentModel.h"
#include "app/data/FriendModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Json.h"

namespace {

void readAll(const qv::Json& value) {
    if (auto project = qv::ProjectListModel::initDataWithJsonDict(value)) {
        if (project->currentIndex != 0) std::abort();
        for (const auto& clip : project->videosArr)
            if (!clip) std::abort();
        if (!value.contains("videos") && project->videosArr.size() != 1) std::abort();
    }
    qv::ProjectListModel::initDetailVCDataWithJsonDict(value);
    if (auto clip = qv::VideoModel::initDataWithJsonDict(value)) clip->deepCopy();
    qv::UserInfoModel::initWithUserInfoDict(value);
    qv::CommentModel::initWithJsonDict(value);
    qv::FriendModel::initWithFriendModelDict(value);
    qv::AddLabelModel::initDataWithJsonDict(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    qv::Json reply = qv::parseJson(input);
    if (reply.is_discarded()) return 0;
    readAll(reply);
    if (reply.is_object() && reply.contains("data")) {
        const qv::Json& payload = reply["data"];
        readAll(payload);
        if (payload.is_array())
            for (const auto& entry : payload) readAll(entry);
    }
    return 0;
}
