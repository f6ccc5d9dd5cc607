#pragma once
// The screens that one subsystem opens in another above it, by name. A
// lower subsystem never includes a higher one's screens: it asks these
// openers, which the application's root installs at start-up (it alone
// knows every concrete screen). Each opener makes the screen, set up with
// its arguments; the caller pushes or presents it as it always did.
//
// An opener the root has not installed makes nothing: `openScreen` logs the
// missing name and gives null, and the caller opens nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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
    std::function<Screen(const std::string& name, int64_t maxNum, std::weak_ptr<FeedBackViewControllerDelegate> delegate)>
        diaryNameInput;
    // The editing screen for a recorded clip and its post.
    std::function<Screen(const std::string& videoPath, std::shared_ptr<PostModel> post)> editor;
    // The post screen for an edited clip.
    std::function<Screen(std::shared_ptr<PostModel> post, bool isFromDraftbox)> postScreen;
    // The post screen's diary chooser, which writes the chosen diary into the
    // post and tells the delegate.
    std::function<Screen(std::shared_ptr<PostModel> post, std::weak_ptr<ProjectListVCDelegate> delegate)> projectChooser;
    // Presents the recording screen, in a navigation stack of its own, from
    // the given screen.
    std::function<void(ViewController& from)> presentRecorder;

    // The one instance every subsystem asks.
    static ScreenOpeners& shared();
};

// Logs that a screen was asked for whose opener is not installed.
void reportMissingOpener(std::string_view name);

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
