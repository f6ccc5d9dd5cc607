#pragma once
// The photo album picker of the photos-to-video album: the user chooses up
// to chosePhotoMaxSize photos of the library.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace qv {

class ActivityModel;
class Control;

class PersonalChosePhotoMainViewController : public ViewController {
public:
    PersonalChosePhotoMainViewController();
    std::string className() const override { return "PersonalChosePhotoMainViewController"; }
    void viewDidLoad() override;

    int chosePhotoMaxSize() const { return chosePhotoMaxSize_; }
    void setChosePhotoMaxSize(int size) { chosePhotoMaxSize_ = size; }
    // The activity the photo movie joins (its label on the new post).
    const std::shared_ptr<ActivityModel>& activityModel() const { return activityModel_; }
    void setActivityModel(std::shared_ptr<ActivityModel> activity) { activityModel_ = std::move(activity); }

    // The back button: closes the presented stack.
    void backButtonPressed(Control& sender);

private:
    int chosePhotoMaxSize_ = 0;
    std::shared_ptr<ActivityModel> activityModel_;
};

}  // namespace qv
