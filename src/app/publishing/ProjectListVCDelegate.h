#pragma once
// What the post screen hears from its diary chooser: the chooser has written
// the chosen diary into the post and is going back. The chooser stands with
// the project screens, above the post screen, and is opened through
// ScreenOpeners.
namespace qv {

class ViewController;

class ProjectListVCDelegate {
public:
    virtual ~ProjectListVCDelegate() = default;
    virtual void projectListVCBackToPostVC(ViewController& /*chooser*/) {}
};

}  // namespace qv
