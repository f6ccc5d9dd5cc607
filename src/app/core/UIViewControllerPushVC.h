#pragma once
// What every screen can open the same way: a project's detail page, another
// user's home page, the report form for a video, the recording screen. The pushing helpers use the
// source screen's navigation stack; the recording screen is presented by
// the receiver, in a navigation stack of its own, over the tab bar. The
// screens come from the installed openers (ScreenOpeners.h).
#include <memory>
#include <optional>
#include <string>

namespace qv {

class ProjectListModel;
class ViewController;

// Pushes the project's detail page, without the tab bar while it is shown.
void goToProjectDetailVC(ViewController& receiver, ViewController& source, std::shared_ptr<ProjectListModel> model);
// Pushes a home page for the user when the id is present, not empty and
// not the signed-in user's own (the Mine tab shows that one).
void goToMineVC(ViewController& receiver, ViewController& source, const std::optional<std::string>& userID);
// Pushes the feedback form in report mode for the video and its project.
void goToFeedbackVC(ViewController& receiver, ViewController& source, const std::string& videoID,
                    const std::string& projectID);
// Presents the recording screen from the receiver (never from the source,
// and the project id does not reach it); does nothing on a simulator.
void goToCameraVC(ViewController& receiver, ViewController& source, const std::string& projectID);
// Does nothing.
void goToLoginVC(ViewController& receiver, ViewController& source);
// Pushes a home page for any user id (the signed-in user's own included)
// on the source screen's stack, without the tab bar while it is shown: the
// pages whose rows name users open them this way.
void pushUserPage(ViewController& source, const std::string& userID);

}  // namespace qv
