/*
 * Shows the settings table and carries out what its rows and its footer button start: the autoplay
 * choice, the clearing of caches, page pushes, login and logout. The rows hold no state of their
 * own; they are rebuilt from the stored settings and the folder sizes, so a change is saved first
 * and the table reloaded after it. Clearing and logging out are confirmed in an action sheet,
 * whose tag tells clickedButtonAtIndex which of the two was meant. Logout depends on the stored
 * login type, and its success is announced by a notification that this page also observes, which
 * is where the login type is reset and the button renamed.
 */
#include "app/personal/SettingViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/accounts/LoginEngine.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/personal/AboutViewController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/publishing/QVDownloadManager.h"
#include "app/toolkit/SettingCell.h"
#include "platform/base/Bundle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/FileManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {

constexpr const char* kCellIdentifier = "SettingCell";
// Indexed by row, and the row is also the number that gets saved, so a new order would change the
// meaning of settings already stored.
const char* const kAutoPlayTitles[] = {"仅在WIFI下自动播放", "始终自动播放", "从不自动播放"};
// The order is tied to the row numbers tested in cellForRowAtIndexPath and to the cases in
// didSelectRowAtIndexPath; change the three together.
const char* const kMoreTitles[] = {"意见反馈", "清理缓存", "给我评分", "关于"};
constexpr const char* kClearCacheTitle = "清理缓存";

Color chosenColor() { return Color::rgb255(222, 52, 135); }
Color plainColor() { return Color::rgb255(98, 98, 98); }

std::string localized(const char* key) { return Bundle::main().localizedString(key); }

// The cache folders that the clearing empties.
std::vector<std::string> cacheFolders() {
    // clearCaches goes through this list at the end to look for leftovers. It holds one path more
    // than the size row measures, getMovieCachePath.
    return {FileUtil::getMoviePath(), FileUtil::getCachePicPath(), FileUtil::getCacheIncidentalMusicPath(),
            FileUtil::getMovieCachePath()};
}

// The folders that the size row measures, each once: the picture cache may
// be the movie folder itself.
std::vector<std::string> measuredFolders() {
    std::vector<std::string> folders;
    for (const auto& folder :
         {FileUtil::getMoviePath(), FileUtil::getCachePicPath(), FileUtil::getCacheIncidentalMusicPath()}) {
        // Without this test a folder returned by two getters would be added up twice, and 10M on
        // disk would show as 20M.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

}  // namespace

SettingViewController::SettingViewController() = default;
SettingViewController::~SettingViewController() = default;

void SettingViewController::viewDidLoad() {
    navigationItem().setTitle(kTitle);
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    addBackBtn();
    addGestureRight();
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.width();

    settingTableView_ = View::make<TableView>(Rect{0, 0, w, screen.height() - 44 - 20}, TableViewStyle::Plain);
    settingTableView_->setBackgroundColor(Color::clearColor());
    settingTableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    auto self = std::dynamic_pointer_cast<SettingViewController>(shared_from_this());
    settingTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    settingTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));

    auto footer = View::make<View>(Rect{0, 0, w, 64});
    footer->setBackgroundColor(Color::clearColor());
    logoutBtn_ = View::make<Button>(Rect{11, 10, w - 22, 44});
    // Stretched in the middle only: the rounded corners keep their shape.
    for (const auto& [name, state] : {std::pair{"setting_logout_btn_normal.png", ControlStateNormal},
                                      std::pair{"setting_logout_btn_press.png", ControlStateHighlighted}}) {
        auto image = Image::named(name);
        if (image)
            image = image->stretchable(static_cast<int>(image->size().width / 2),
                                       static_cast<int>(image->size().height / 2));
        logoutBtn_->setBackgroundImage(image, state);
    }
    logoutBtn_->titleLabel()->setFont(Font::systemFont(15));
    // The button belongs to this page through its view, so its action holds the page weakly to
    // avoid a cycle.
    std::weak_ptr<SettingViewController> weak = self;
    logoutBtn_->addAction(ControlEventTouchUpInside, [weak](Control& sender) {
        if (auto s = weak.lock()) s->buttonClick(sender);
    });
    footer->addSubview(logoutBtn_);
    settingTableView_->setTableFooterView(footer);
    view()->addSubview(settingTableView_);

    setLoginOutButtonStatus();
    // The notification centre is shared and can outlive the page, so the observer also holds it
    // weakly. It is registered at load, which lets a logout posted from elsewhere reach this page
    // while another one covers it.
    logoutObserver_ =
        NotificationCenter::defaultCenter().addObserver(NotificationLogoutTokenSucceed, [weak](const Notification& n) {
            if (auto s = weak.lock()) s->logoutTokenSucceed(n);
        });
}

void SettingViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    auto navigation = navigationController();
    // strtod reads the leading number, so "7.1.2" gives 7.1 and "10.3" gives 10.3. Compared as
    // text, "10.3" would sort before "7".
    if (navigation && std::strtod(DeviceProfile::current().systemVersion.c_str(), nullptr) >= 7) {
        navigation->navigationBar()->setTranslucent(false);
    }
    // The reload also measures the cache folders again when the size row is rebuilt.
    if (settingTableView_) settingTableView_->reloadData();
    // A login or a refused token while this screen lay beneath another
    // (the phone login screen, a pushed page) changed the account without
    // telling it: the button names what a tap on it will do now.
    setLoginOutButtonStatus();
}

// These counts must match the lengths of kAutoPlayTitles and kMoreTitles, which
// cellForRowAtIndexPath indexes without a range check.
int SettingViewController::numberOfRowsInSection(TableView&, int section) { return section == 0 ? 3 : 4; }

std::shared_ptr<TableViewCell> SettingViewController::cellForRowAtIndexPath(TableView& table,
                                                                            const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = std::make_shared<SettingCell>(TableViewCellStyle::Default, kCellIdentifier);
    const int row = indexPath.row;
    // A dequeued cell still carries the look of the row it served before, so the parts that vary
    // between rows are reset before the row's own values are set.
    cell->separatorLineBgView()->setHidden(row == 0);
    cell->photoImageView()->setHidden(true);
    cell->hiddenActivityView();
    cell->detailLab()->setHidden(true);
    cell->selectedImageView()->setHidden(true);
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    cell->nameLab()->setTextColor(plainColor());
    if (indexPath.section == 0) {
        // A stored number outside 0 to 2 matches no row, and then none is marked.
        const bool chosen = AppSetting::getAutoPlaySettingNum() == row;
        cell->nameLab()->setText(kAutoPlayTitles[row]);
        cell->nameLab()->setTextColor(chosen ? chosenColor() : plainColor());
        cell->selectedImageView()->setHidden(!chosen);
        return cell;
    }
    cell->nameLab()->setText(kMoreTitles[row]);
    // The arrow marks the two rows that push a page, feedback and about.
    if (row == 0 || row == 3) cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    if (row == 1) {
        char text[32];
        // The folders are measured here, each time this row is built. A total of 1572864 bytes
        // comes out as "1.5M".
        std::snprintf(text, sizeof text, "%.1fM", static_cast<double>(getMovieCacheSize()));
        auto& detail = *cell->detailLab();
        detail.setText(text);
        detail.setTextAlignment(TextAlignment::Left);
        const Size size = detail.sizeThatFits({0, 0});
        const double w = Screen::mainScreen().bounds().width();
        // The label is sized to its text and set against the right side: on a width of 320, a text
        // 40 wide and 16 high starts at 260, ends 20 before the edge, and sits 14 from the top.
        detail.setFrame({w - 20 - size.width, (44 - size.height) / 2, size.width, size.height});
        detail.setHidden(false);
    }
    return cell;
}

// The heights must agree with the frames built in viewForHeaderInSection, 38 for the first section
// and 14 for the second.
double SettingViewController::heightForHeaderInSection(TableView&, int section) { return section == 0 ? 38 : 14; }

std::shared_ptr<View> SettingViewController::viewForHeaderInSection(TableView&, int section) {
    const double w = Screen::mainScreen().bounds().width();
    if (section != 0) {
        auto clear = View::make<View>(Rect{0, 0, w, 14});
        clear->setBackgroundColor(Color::clearColor());
        return clear;
    }
    auto header = View::make<View>(Rect{0, 0, w, 38});
    header->setBackgroundColor(Color::rgb255(228, 230, 233));
    auto label = View::make<Label>();
    label->setText("自动播放设置");
    label->setFont(Font::systemFont(13));
    label->setTextColor(Color::rgb255(112, 114, 118));
    label->setTextAlignment(TextAlignment::Left);
    label->setBackgroundColor(Color::clearColor());
    // The label is measured after its text and font are set, as both decide the size that centres
    // it in the 38 of the header.
    const Size size = label->sizeThatFits({0, 0});
    label->setFrame({10, (38 - size.height) / 2, size.width, size.height});
    header->addSubview(label);
    return header;
}

void SettingViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    const int row = indexPath.row;
    if (indexPath.section == 0) {
        // Marks the tapped row at once. The mark on the former choice goes with the reload in
        // setAutoPlayNumAndStateWithRow.
        if (auto cell = std::dynamic_pointer_cast<SettingCell>(table.cellForRowAtIndexPath(indexPath))) {
            cell->nameLab()->setTextColor(chosenColor());
            cell->selectedImageView()->setHidden(false);
        }
        setAutoPlayNumAndStateWithRow(row);
        return;
    }
    switch (row) {
        case 0: {
            auto form = std::make_shared<FeedBackViewController>();
            form->setInputTextViewType(InputTextViewType_Feedback);
            if (auto navigation = navigationController()) navigation->pushViewController(form, true);
            break;
        }
        case 1: {
            // Nothing is deleted yet: the sheet reports its answer to clickedButtonAtIndex, which
            // recognizes it by the tag set below.
            auto self = std::dynamic_pointer_cast<ActionSheetDelegate>(shared_from_this());
            auto sheet = std::make_shared<ActionSheet>("", self, std::string("取消"), std::string(kClearCacheTitle),
                                                       std::vector<std::string>{});
            sheet->setTag(kClearCacheSheetTag);
            sheet->showInView(view());
            break;
        }
        case 2: URLSchemeRegistry::shared().openURL(reviewPageURL()); break;
        case 3:
            if (auto navigation = navigationController()) {
                navigation->pushViewController(std::make_shared<AboutViewController>(), true);
            }
            break;
        default: break;
    }
}

std::string SettingViewController::reviewPageURL() {
    const std::string version = DeviceProfile::current().systemVersion;
    // Systems before 7 get an address in the store's own scheme, later ones a page address built
    // from the service host. The number is parsed, so "6.1.3" counts as 6.1.
    if (std::strtod(version.c_str(), nullptr) < 7) {
        return std::string(URLSchemeRegistry::kStoreScheme) + "://review?type=Purple+Software&id=" + kStoreAppID;
    }
    // The store's pages live on the host of its version lookup.
    std::string base = ServiceHosts::current().storeLookupURL();
    const std::string lookup = "/lookup";
    // The size test has to come first: for a base shorter than "/lookup" the unsigned subtraction
    // would wrap to a huge position and compare would throw. A base that does not end in "/lookup"
    // is used as it is.
    if (base.size() >= lookup.size() && base.compare(base.size() - lookup.size(), lookup.size(), lookup) == 0) {
        base.erase(base.size() - lookup.size());
    }
    return base + "/cn/app/id" + kStoreAppID + "?action=write-review";
}

void SettingViewController::buttonClick(Control&) {
    // The one button has two roles, and the login state is read at the tap, not taken from the
    // title shown.
    if (AppSetting::isLogin()) {
        auto self = std::dynamic_pointer_cast<ActionSheetDelegate>(shared_from_this());
        auto sheet = std::make_shared<ActionSheet>("", self, std::string("取消"), std::string(kLogoutTitle),
                                                   std::vector<std::string>{});
        sheet->setTag(kLogoutSheetTag);
        sheet->showInView(view());
        return;
    }
    // The login may finish after this page is gone; the weak pointer then yields null and the
    // title update is skipped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
        if (auto self = std::dynamic_pointer_cast<SettingViewController>(weak.lock())) self->setLoginOutButtonStatus();
    });
}

void SettingViewController::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    // Index 0 is the go-ahead on both sheets, and any other index leaves everything as it is.
    if (index != 0) return;
    if (sheet.tag() == kClearCacheSheetTag) {
        clearCaches();
    } else if (sheet.tag() == kLogoutSheetTag) {
        logout();
    }
}

void SettingViewController::setLoginOutButtonStatus() {
    if (logoutBtn_) logoutBtn_->setTitle(AppSetting::isLogin() ? kLogoutTitle : kLoginTitle, ControlStateNormal);
}

void SettingViewController::setAutoPlayNumAndStateWithRow(int64_t row) {
    // Saved before the reload, because the rows read the stored number back to find the one to
    // mark.
    AppSetting::saveAutoPlaySettingNum(row);
    if (settingTableView_) settingTableView_->reloadData();
}

void SettingViewController::clearCaches() {
    NotificationCenter::defaultCenter().post(NotificationReleaseVCWhenClearCache);
    // Nothing may write into the folders while they are emptied: the clip
    // downloads stop first (their partial files go with them).
    auto downloads = QVDownloadManager::shareInstance();
    // The addresses are copied first because cancelling can change the manager's list, which would
    // break a loop still running over it.
    std::vector<std::string> running;
    for (const auto& job : downloads->opeationArray()) {
        if (job) running.push_back(job->MovieUrl());
    }
    for (const auto& url : running) downloads->CancelDownloadWithUrl(url);

    AppSetting::deleteSearchArray();
    FileUtil::clearDir(FileUtil::getMoviePath());
    FileUtil::clearCache();
    // The picture folder may be the movie folder itself, which was emptied two steps earlier; it
    // is cleared here when it is a separate one.
    if (FileUtil::getCachePicPath() != FileUtil::getMoviePath()) FileUtil::clearDir(FileUtil::getCachePicPath());
    // Comes after the deletions so that the size row is measured on what is left.
    if (settingTableView_) settingTableView_->reloadData();

    // Success is judged by what is still in the folders, not by the calls above. A single entry
    // left in one of them is enough for the failure message.
    bool leftBehind = false;
    for (const auto& folder : cacheFolders()) {
        if (!FileManager::contentsOfDirectory(folder).empty()) leftBehind = true;
    }
    if (leftBehind) {
        ProgressHUD::showError(localized("ClearCacheFailed"));
    } else {
        ProgressHUD::showSuccess(localized("ClearCacheSucceed"));
    }
}

float SettingViewController::getMovieCacheSize() {
    double bytes = 0;
    for (const auto& folder : measuredFolders()) bytes += folderSizeAtPath(folder);
    // 1048576 bytes make one unit, so 5242880 bytes give 5.0. The sum is kept as a double and
    // narrowed at the end.
    return static_cast<float>(bytes / 1048576.0);
}

double SettingViewController::folderSizeAtPath(const std::string& path) {
    return static_cast<double>(FileManager::folderSize(path));
}

double SettingViewController::fileSizeAtPath(const std::string& path) {
    // A file whose size cannot be read counts as 0.
    return static_cast<double>(FileManager::fileSize(path).value_or(0));
}

void SettingViewController::logout() {
    // The stored type picks the way out. A type outside 1 to 5, such as the 0 that
    // logoutTokenSucceed saves, does nothing.
    const int64_t kind = AppSetting::getLoginType();
    switch (kind) {
        case 1: {
            ProgressHUD::showProgress(kLoggingOutText);
            auto token = AppSetting::getQuelmoToken<QuelmoTokenModel>();
            if (!token || token->accessToken.empty()) {
                // Nothing to revoke at the messenger: the account ends here.
                postLogoutSucess();
                return;
            }
            // No callback is passed, so this method is done once the call is made. On this page
            // the login type is reset when NotificationLogoutTokenSucceed arrives.
            QuelmoSDK::shareInstance()->logOutWithToken(token->accessToken, kQuelmoAppID);
            break;
        }
        // This type needs no answer from a service: the logout is announced at once, with no
        // progress overlay.
        case 2: postLogoutSucess(); break;
        case 3:
        case 4:
        case 5:
            ProgressHUD::showProgress(kLoggingOutText);
            kitLogout(kind);
            break;
        default: break;
    }
}

void SettingViewController::kitLogout(int64_t kind) {
    // The number lets an answer be matched to its attempt. Each new logout raises it, which makes
    // answers to earlier ones stale.
    const uint64_t attempt = ++logoutAttempt_;
    logoutPending_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Both outcomes go through this one closure, which carries the attempt number and holds the
    // page weakly, since a kit or the timer may call it after the page is gone.
    auto finish = [weak, attempt](bool success) {
        if (auto self = std::dynamic_pointer_cast<SettingViewController>(weak.lock())) {
            self->finishKitLogout(attempt, success);
        }
    };
    auto success = [finish] { finish(true); };
    // Serves for the kit's own failure and for the timeout alike, so a logout that runs out of
    // time ends in the same message as a refused one.
    auto failed = [finish] { finish(false); };
    if (kind == 3 || kind == 4) {
        // A kit that never answers would leave the blocking overlay up.
        dispatchAfter(kLogoutTimeout, failed);
    }
    if (kind == 3) {
        QVShareManager::shareQueue()->logoutWithSucess(success, failed);
    } else if (kind == 4) {
        QVQQShareManager::shareInstance()->logoutWithSucess(success, failed);
    } else {
        QVWeiXinManager::shareInstance()->logoutWithSucess(success, failed);
    }
}

// Takes the kit's answer or the timeout, whichever comes first. If attempt 1 succeeds, its timer
// finds logoutPending_ false and changes nothing; if attempt 1 timed out and attempt 2 is running,
// a late answer to 1 fails the number test.
void SettingViewController::finishKitLogout(uint64_t attempt, bool success) {
    // Only the first answer of the newest attempt counts.
    if (attempt != logoutAttempt_ || !logoutPending_) return;
    // Cleared before the outcome is acted on, so that a second answer arriving during the
    // notification is already ignored.
    logoutPending_ = false;
    if (success) {
        postLogoutSucess();
    } else {
        ProgressHUD::showText(kLogoutFailedText);
    }
}

void SettingViewController::postLogoutSucess() {
    // This page is among the observers, so its own logout ends in logoutTokenSucceed just as one
    // posted from elsewhere does.
    NotificationCenter::defaultCenter().post(NotificationLogoutTokenSucceed);
}

void SettingViewController::logoutTokenSucceed(const Notification&) {
    // With the type at 0, another call of logout falls through to its default case.
    AppSetting::saveLoginType(0);
    setLoginOutButtonStatus();
}

}  // namespace qv
