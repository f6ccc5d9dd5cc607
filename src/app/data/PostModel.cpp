#include "app/data/PostModel.h"

#include <array>
#include <filesystem>
#include <utility>

#include "app/core/ObjectParseJson.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"

namespace qv {

PostModel::PostModel()
    : videoModel(std::make_shared<VideoModel>()), uploadModel(std::make_shared<UploadResultModel>()) {}

namespace {

// The folders a chosen song may lie in, most particular first (the caches
// may lie inside the container), each with the mark its songs are kept
// under: a song is stored relative to its folder, so that a container or
// an installation moved elsewhere keeps its drafts' music.
std::array<std::pair<const char*, std::string>, 3> musicRoots() {
    return {{{"resources:", Bundle::main().resourcePath()},
             {"caches:", Sandbox::cachesPath()},
             {"container:", Sandbox::rootPath()}}};
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string storedMusicPath(const std::string& path) {
    for (const auto& [mark, root] : musicRoots()) {
        const std::string folder = withoutTrailingSlash(root);
        if (folder.empty() || folder == "/") continue;
        if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/')
            return mark + path.substr(folder.size() + 1);
    }
    return path;
}

// The song's path now. A path stored whole (as earlier versions did) that
// is gone is looked for under the folders as they are now, by the longest
// tail of it found there: a moved container or installation keeps the
// song's place within it.
std::string musicPathNow(const std::string& stored) {
    namespace fs = std::filesystem;
    const auto roots = musicRoots();
    for (const auto& [mark, root] : roots) {
        const std::string m = mark;
        if (stored.compare(0, m.size(), m) == 0) return withoutTrailingSlash(root) + "/" + stored.substr(m.size());
    }
    std::error_code ec;
    if (stored.empty() || stored[0] != '/' || fs::exists(stored, ec)) return stored;
    const fs::path old(stored);
    std::vector<fs::path> parts(old.begin(), old.end());
    for (size_t from = 1; from < parts.size(); ++from) {
        fs::path tail;
        for (size_t i = from; i < parts.size(); ++i) tail /= parts[i];
        for (const auto& [mark, root] : roots) {
            if (root.empty()) continue;
            const fs::path candidate = fs::path(root) / tail;
            if (fs::is_regular_file(candidate, ec)) return candidate.string();
        }
    }
    return stored;
}

}  // namespace

Json PostModel::filterDict() const {
    if (filterString.empty()) return nullptr;
    auto parsed = parseJSONStringToNSDictionary(filterString);
    if (!parsed) return Json();
    if (auto music = parsed->find("music"); music != parsed->end() && music->is_string())
        *music = musicPathNow(music->get<std::string>());
    return *parsed;
}

void PostModel::setFilterDict(const Json& dict) {
    std::optional<std::string> text;
    if (dict.is_object() && dict.contains("music") && dict["music"].is_string()) {
        Json stored = dict;
        stored["music"] = storedMusicPath(stored["music"].get<std::string>());
        text = convertToJsonString(stored);
    } else {
        text = convertToJsonString(dict);
    }
    filterString = text ? *text : std::string();
}

std::string PostModel::videoFilterUrl() const {
    const auto& name = ScreenOpeners::shared().renderedVideoName;
    if (!name) {
        // Without the catalogue's rule the clip itself would be taken for
        // the rendered file, and an export would write over the recording.
        reportMissingHook("rendered-video name", "the post has no file to render into or upload");
        return {};
    }
    std::string rendered = name(filterDict(), filterType);
    if (rendered.empty() || localVideoPath.empty()) return localVideoPath;
    auto slash = localVideoPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : localVideoPath.substr(0, slash);
    return folder.empty() ? rendered : folder + "/" + rendered;
}

bool PostModel::isReadyProcess() const { return !htmlUrl.empty() && videoModel && !videoModel->videoUrl.empty(); }

std::shared_ptr<PostModel> PostModel::deepCopy() const {
    auto copy = std::make_shared<PostModel>();
    copy->htmlUrl = htmlUrl;
    copy->createKey = createKey;
    copy->sendKey = sendKey;
    copy->localVideoPath = localVideoPath;
    copy->localImagePath = localImagePath;
    copy->videoPathFolder = videoPathFolder;
    copy->filterType = filterType;
    copy->filterString = filterString;
    copy->uploadFileType = uploadFileType;
    copy->progress = progress;
    copy->uploadType = uploadType;
    copy->editTime = editTime;
    copy->isInQueue = isInQueue;
    copy->isShareToBesides = isShareToBesides;
    copy->isShareToWeibo = isShareToWeibo;
    copy->createUnanswered = createUnanswered;
    copy->videoModel = videoModel ? videoModel->deepCopy() : nullptr;
    copy->uploadModel = uploadModel ? uploadModel->deepCopy() : nullptr;
    return copy;
}

}  // namespace qv
