#pragma once
// The diary chooser of the post screen ("个人日记"): lists the signed-in
// user's ongoing diaries, lets the user create one (at most 20 ongoing),
// and hands the chosen diary back by writing it into the post.
#include <memory>
#include <string>

#include "app/projects/CreateNewPjViewController.h"
#include "app/projects/ProjectListView.h"
#include "app/publishing/ProjectListVCDelegate.h"
#include "app/toolkit/StackViewController.h"

namespace qv {

class PostModel;

class ProjectListViewController : public StackViewController,
                                  public ProjectListViewDelegate,
                                  public CreateNewPjViewControllerDelegate {
public:
    static constexpr const char* kTitle = "个人日记";
    static constexpr int kOngoingLimit = 20;

    ProjectListViewController();
    std::string className() const override { return "ProjectListViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setPostModel(std::shared_ptr<PostModel> post) { postModel_ = std::move(post); }
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }
    void setDelegate(std::weak_ptr<ProjectListVCDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<ProjectListView>& listView() const { return listView_; }

    void createButtonPress(Control& sender) override;
    void gestureRiht(GestureRecognizer& recognizer) override;
    void projectListViewBackToPostVC(ProjectListView& view) override;
    void createNewPjSucceedWithModel(const std::shared_ptr<ProjectListModel>& model) override;

private:
    std::shared_ptr<ProjectListView> listView_;
    bool firstStart_ = true;
    std::shared_ptr<PostModel> postModel_;
    std::weak_ptr<ProjectListVCDelegate> delegate_;
};

}  // namespace qv
