#pragma once
// What a lower subsystem asks of the subsystems above it: the screens it
// opens there, by name, and the few rules and actions only a higher floor
// knows (the rendered file's name, a row's height, a tab switch, the upload
// queue, the share sheet). A lower subsystem never includes a higher one: it
// asks these, which the application's root installs together at start-up
// (it alone knows every concrete piece); tests install them with the same
// installer. Each opener makes the screen, set up with its arguments; the
// caller pushes or presents it as it always did.
//
// Nothing here falls back to a guess. An opener the root has not installed
// makes nothing: `openScreen` logs the missing name as an error and gives
// null, and the caller opens nothing. A missing hook is logged the same way
// (`reportMissingHook`) and its caller refuses the operation.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/JsonFwd.h"

namespace qv {

class ActivityModel;
class FeedBackViewControllerDelegate;
class PostModel;
class ProjectListModel;
class ProjectListVCDelegate;
class ViewController;

struct ScreenOpeners {
    using Screen = std::shared_ptr<ViewController>;

    // Another user's home page (any id: callers decide whose).
    std::function<Screen(const std::string& userID)> userPage;
    // A project's detail page.
    std::function<Screen(std::shared_ptr<ProjectListModel> project)> projectPage;
    // An activity's page, or a plain label's.
    std::function<Screen(std::shared_ptr<ActivityModel> activity)> activityPage;
    // The search of projects and users.
    std::function<Screen()> findList;
    // The text input screen in report mode; an empty video id reports the
    // project alone.
    std::function<Screen(const std::string& videoID, const std::string& projectID)> reportScreen;
    // The text input screen asking for a diary's name, handed back to the
    // delegate; maxNum is the number of UTF-16 units still allowed.
    std::function<Screen(const std::string& name, int64_t maxNum,
                         std::weak_ptr<FeedBackViewControllerDelegate> delegate)>
        diaryNameInput;
    // The editing screen for a recorded clip and its post.
    std::function<Screen(const std::string& videoPath, std::shared_ptr<PostModel> post)> editor;
    // The post screen for an edited clip.
    std::function<Screen(std::shared_ptr<PostModel> post, bool isFromDraftbox)> postScreen;
    // The post screen's diary chooser, which writes the chosen diary into the
    // post and tells the delegate.
    std::function<Screen(std::shared_ptr<PostModel> post, std::weak_ptr<ProjectListVCDelegate> delegate)>
        projectChooser;
    // Presents the recording screen, in a navigation stack of its own, from
    // the given screen.
    std::function<void(ViewController& from)> presentRecorder;

    // --- Rules and actions of the floors above ---
    // Installed once at start-up, before any worker thread reads them.

    // The file name into which an effect choice renders, next to the clip
    // (the resource catalogue's rule); an empty name means the clip itself
    // needs no rendering.
    std::function<std::string(const Json& filterDict, int64_t filterType)> renderedVideoName;
    // The height of the clip row of a project with clips (the feeds' clip cell).
    std::function<double(const ProjectListModel& project, bool isHomePage)> videoCellHeight;
    // Selects a tab of the interface root (0 Mine, 1 Shoot, 2 Find); the
    // drawn tab bar follows.
    std::function<void(int64_t index)> selectTab;
    // Queues a post in the one upload queue.
    std::function<void(const std::shared_ptr<PostModel>& post)> uploadVideoData;
    // Shows the share sheet for the payload held in GlobalData and runs the
    // block after a successful share.
    std::function<void(std::function<void()> succeeded)> sharePresenter;

    // The one instance every subsystem asks.
    static ScreenOpeners& shared();
};

// Logs, as an error, that a screen was asked for whose opener is not installed.
void reportMissingOpener(std::string_view name);
// Logs, as an error, that the named hook is not installed and what the
// caller refuses for that.
void reportMissingHook(std::string_view name, std::string_view refused);

// The screen the installed maker gives, or null (logged) when none is installed.
template <typename Maker, typename... Args>
std::shared_ptr<ViewController> openScreen(const Maker& maker, std::string_view name, Args&&... args) {
    if (!maker) {
        reportMissingOpener(name);
        return nullptr;
    }
    return maker(std::forward<Args>(args)...);
}

}  // namespace qv
