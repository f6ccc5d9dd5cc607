#pragma once
// The photo album picker of the photos-to-video album: the user chooses up
// to chosePhotoMaxSize photos of the library.
#include <string>

#include "platform/ui/ViewController.h"

namespace qv {

class Control;

class PersonalChosePhotoMainViewController : public ViewController {
public:
    PersonalChosePhotoMainViewController();
    std::string className() const override { return "PersonalChosePhotoMainViewController"; }
    void viewDidLoad() override;

    int chosePhotoMaxSize() const { return chosePhotoMaxSize_; }
    void setChosePhotoMaxSize(int size) { chosePhotoMaxSize_ = size; }

    // The back button: closes the presented stack.
    void backButtonPressed(Control& sender);

private:
    int chosePhotoMaxSize_ = 0;
};

}  // namespace qv
