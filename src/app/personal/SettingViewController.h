#pragma once
// The settings screen: the auto-play choice for the video lists, feedback,
// the cache size and its clearing, the store's review page, the about
// screen, and the button that logs the user out (or in).
#include <cstdint>
#include <memory>
#include <string>

#include "app/toolkit/StackViewController.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"

namespace qv {

class Button;
class Notification;

class SettingViewController : public StackViewController,
                              public TableViewDataSource,
                              public TableViewDelegate,
                              public ActionSheetDelegate {
public:
    static constexpr const char* kTitle = "设置";
    static constexpr int kLogoutSheetTag = 1000;
    static constexpr int kClearCacheSheetTag = 1001;
    static constexpr const char* kLogoutTitle = "退出登录";
    static constexpr const char* kLoginTitle = "登录";
    static constexpr const char* kLoggingOutText = "正在注销...";
    static constexpr const char* kLogoutFailedText = "注销失败";
    // How long a Weibo or QQ logout may stay unanswered before it counts as
    // failed.
    static constexpr double kLogoutTimeout = 15;
    // The application's identifier in the store.
    static constexpr const char* kStoreAppID = "900000001";

    SettingViewController();
    ~SettingViewController() override;
    std::string className() const override { return "SettingViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<TableView>& settingTableView() const { return settingTableView_; }
    const std::shared_ptr<Button>& logoutBtn() const { return logoutBtn_; }

    void buttonClick(Control& sender);
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override;
    void setLoginOutButtonStatus();
    void setAutoPlayNumAndStateWithRow(int64_t row);
    void logout();
    void postLogoutSucess();
    void logoutTokenSucceed(const Notification& notification);
    // Empties the caches and the search history.
    void clearCaches();

    // Megabytes (of 1,048,576 bytes) under the movie, picture and music
    // caches, a folder named twice counted once.
    static float getMovieCacheSize();
    static double folderSizeAtPath(const std::string& path);
    static double fileSizeAtPath(const std::string& path);
    // The store's review page: the store application's form below system
    // version 7, the web form from 7 on.
    static std::string reviewPageURL();

    // Table.
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 44; }
    double heightForHeaderInSection(TableView&, int section) override;
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

private:
    // Ends a logout attempt through a share kit: success or failure, once.
    void finishKitLogout(uint64_t attempt, bool success);
    void kitLogout(int64_t kind);

    std::shared_ptr<TableView> settingTableView_;
    std::shared_ptr<Button> logoutBtn_;
    ObserverToken logoutObserver_;
    uint64_t logoutAttempt_ = 0;
    bool logoutPending_ = false;
};

}  // namespace qv
