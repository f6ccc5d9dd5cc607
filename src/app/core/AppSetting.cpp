/*
 * Reads and writes the application's small persistent settings as key-value pairs in the standard
 * UserDefaults, with passwords going to the keychain instead. Calls reach the settings through
 * store(), which names the keys that must survive a power cut before it first hands the store out.
 * Some values depend on others: the auto-play status is worked out from the stored choice and
 * network kind, and a password is found through the stored user name. Those inputs have to be
 * saved before the values that rest on them, and the user name removed after the password.
 */
#include "app/core/AppSetting.h"

#include "app/core/AppNotifications.h"
#include "app/core/CinUtil.h"
#include "app/core/StringMD5Addition.h"
#include "platform/base/Bundle.h"
#include "platform/base/Keychain.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qv {
namespace {

// These strings are the names under which values already lie on users' devices, so their exact
// spelling is part of the stored data. Changing one leaves the old value unread under its former
// name. kPasswordService is the exception: it names the keychain service, not a settings key.
constexpr const char* kAppVersionSaved = "AppVersionSaved";
constexpr const char* kDeviceID = "DeviceID_CFUUID";
constexpr const char* kFirstStart_2_0_0 = "isFirstStartVersion_2_0_0";
constexpr const char* kFirstStart_2_1_0 = "isFirstStartVersion_2_1_0";
constexpr const char* kFirstStart_2_2_0 = "isFirstStartVersion_2_2_0";
constexpr const char* kGuideSaveButton = "guideViewSaveButtonTouched";
constexpr const char* kGuideLabel = "guideLabelHasShowed";
constexpr const char* kAutoPlayNum = "autoPlayNum";
constexpr const char* kNetStatus = "currentNetStatus";
constexpr const char* kAutoPlayStatus = "autoPlayStaus";
constexpr const char* kBanAnonymous = "BanAnonymousStatus";
constexpr const char* kSinaToken = "sinaToken";
constexpr const char* kToken = "myToken";
constexpr const char* kUserName = "userName";
constexpr const char* kPasswordService = "qvideo:account";
constexpr const char* kUserID = "userID";
constexpr const char* kQuelmoID = "quelmoIDID";
constexpr const char* kLoginType = "loginType";
constexpr const char* kOauthToken = "OauthToken";
constexpr const char* kFirstActiveRun = "HasFirstActiveRun";
constexpr const char* kShareToBesides = "ShareToBesidesStatus";
constexpr const char* kShareToWeibo = "ShareToWeiboStatus";
constexpr const char* kDraftBoxChanged = "DraftBoxHasChangeStatus";
constexpr const char* kSearchHistory = "FindSearchHistoryArray";
constexpr const char* kImageVersion = "ImageVersion";
constexpr const char* kDataBaseVersion = "databaseversion";

// Counts the newly entered term too, so insertSearchArray trims the older ones to 19 before adding
// it.
constexpr std::size_t kSearchHistoryLimit = 20;

UserDefaults& store() {
    // The signed-in account, and its end, must outlive a power cut: a
    // sign-out that came back would sign a person in who left, a lost
    // sign-in signs out someone who did not, and a new device id counts the
    // phone twice. The rest (flags, counts, the search history) may go back
    // to an earlier value then.
    static const bool durable = [] {
        // Runs once, on the first call of store(), because it initialises a function-local static;
        // reaching UserDefaults::standard() directly could write an account key before it is
        // marked durable. A new key that belongs to the signed-in account has to be added to this
        // list. kQuelmoTokenKey comes from the class because its templates in the header use it as
        // well.
        UserDefaults::standard().setDurableKeys({kDeviceID, kToken, kUserName, kUserID, kQuelmoID, kLoginType,
                                                 kOauthToken, kSinaToken, AppSetting::kQuelmoTokenKey});
        return true;
    }();
    (void)durable;
    return UserDefaults::standard();
}

// Each write is held at once and written by the store behind the caller.
bool saveText(const char* key, const std::string& value) { return store().setString(key, value); }
// Unlike saveText, the flag and number writers report nothing back to their callers.
void saveFlag(const char* key, bool value) { store().setBool(key, value); }
void saveNumber(const char* key, std::int64_t value) { store().setInteger(key, value); }
void remove(const char* key) { store().removeObjectForKey(key); }
std::optional<std::string> text(const char* key) { return store().stringForKey(key); }

double nowSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The stored token's two times, 0 when absent.
std::pair<std::int64_t, std::int64_t> tokenTimes(const std::optional<PlistValue>& archive) {
    // Takes an integer as it is and cuts a real number towards zero, so 7200.9 becomes 7200.
    // Infinity and NaN give 0, since converting them to an integer is undefined in C++. A missing
    // archive, a missing key or another kind of value also gives 0.
    auto number = [&](const char* key) -> std::int64_t {
        if (!archive) return 0;
        const PlistValue* v = archive->find(key);
        if (!v) return 0;
        if (auto n = v->integer()) return *n;
        if (auto d = v->real()) return std::isfinite(*d) ? static_cast<std::int64_t>(*d) : 0;
        return 0;
    };
    return {number("expiresTime"), number("expiresBaseTime")};
}

}  // namespace

// --- application version and identity ---

std::string AppSetting::getAppVersionCurrent() {
    // A missing or non-text entry gives the empty string, which saveAppVersion would then store as
    // the saved version.
    auto version = Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
    if (version && version->string()) return *version->string();
    return {};
}

std::optional<std::string> AppSetting::getAppVersionSaved() { return text(kAppVersionSaved); }
void AppSetting::saveAppVersion() { saveText(kAppVersionSaved, getAppVersionCurrent()); }
void AppSetting::removeOldDataWhenInstallNewApp() { deleteSearchArray(); }

// The first call creates the id and stores it, so this getter can write. Later calls return the
// stored text, which keeps the id stable. If hashing gives nothing, the empty string is saved and
// returned; the next call treats it as absent and tries again.
std::string AppSetting::getDeviceID() {
    if (auto stored = text(kDeviceID); stored && !stored->empty()) return *stored;
    const std::string id = stringFromMD5(CinUtil::getUUID()).value_or("");
    saveText(kDeviceID, id);
    return id;
}

// The stored flag means the version has already been started, so the answer is its negation.
bool AppSetting::isFirstStartVersion_2_1_0() { return !store().boolForKey(kFirstStart_2_1_0); }
bool AppSetting::isFirstStartVersion_2_2_0() { return !store().boolForKey(kFirstStart_2_2_0); }

void AppSetting::firstHadStartedVersion_2_1_0() {
    remove(kFirstStart_2_0_0);
    saveFlag(kFirstStart_2_1_0, true);
}

void AppSetting::firstHadStartedVersion_2_2_0() { saveFlag(kFirstStart_2_2_0, true); }
bool AppSetting::isGuideViewSaveButtonTouched() { return store().boolForKey(kGuideSaveButton); }
void AppSetting::guideViewSaveButtonHasTouched() { saveFlag(kGuideSaveButton, true); }
void AppSetting::guideLabelHasShowed() { saveFlag(kGuideLabel, true); }
bool AppSetting::isGuideLabelShowed() { return store().boolForKey(kGuideLabel); }

// --- auto-play and network ---

void AppSetting::saveAutoPlaySettingNum(std::int64_t choice) {
    // The choice must be stored first: saveAutoPlayStatus reads it back from the store and would
    // otherwise work with the previous one.
    saveNumber(kAutoPlayNum, choice);
    saveAutoPlayStatus();
}

std::int64_t AppSetting::getAutoPlaySettingNum() { return store().integerForKey(kAutoPlayNum); }

void AppSetting::saveCurrentNetStatus(std::int64_t status) {
    // Same order as for the choice: the new network kind has to be in the store before the status
    // is derived from it.
    saveNumber(kNetStatus, status);
    saveAutoPlayStatus();
}

std::int64_t AppSetting::getCurrentNetStatus() { return store().integerForKey(kNetStatus); }

// With choice 0 (Wi-Fi only), network 2 gives true and network 1 gives false; choice 1 gives true
// on both. A choice outside the enum behaves like "always", while an unknown network kind, like no
// network, gives false.
bool AppSetting::autoPlayStatusFor(std::int64_t choice, std::int64_t netStatus) {
    if (netStatus == NetStatus_WiFi) return choice != AutoPlaySetting_Never;
    if (netStatus == NetStatus_Mobile) return choice != AutoPlaySetting_WiFiOnly && choice != AutoPlaySetting_Never;
    return false;
}

void AppSetting::saveAutoPlayStatus() {
    saveFlag(kAutoPlayStatus, autoPlayStatusFor(getAutoPlaySettingNum(), getCurrentNetStatus()));
}

// Returns the result stored by the last saveAutoPlayStatus and does not work it out again.
bool AppSetting::getAutoPlayStatus() { return store().boolForKey(kAutoPlayStatus); }
void AppSetting::saveBanAnonymousStatus(bool banned) { saveFlag(kBanAnonymous, banned); }
bool AppSetting::getBanAnonymousStatus() { return store().boolForKey(kBanAnonymous); }
void AppSetting::removeBanAnonymousStatus() { remove(kBanAnonymous); }

// --- tokens ---

void AppSetting::saveSinaToken(const std::string& token) { saveText(kSinaToken, token); }
std::optional<std::string> AppSetting::getSinaToken() { return text(kSinaToken); }
void AppSetting::removeSinaToken() { remove(kSinaToken); }

// Checks only that a non-empty token is stored; its age plays no part.
bool AppSetting::isValidSinaToken() {
    auto token = getSinaToken();
    return token && !token->empty();
}

void AppSetting::saveToken(const std::string& token) { saveText(kToken, token); }
std::optional<std::string> AppSetting::getToken() { return text(kToken); }
void AppSetting::removeToken() { remove(kToken); }
void AppSetting::removeQuelmoToken() { remove(kQuelmoTokenKey); }

// Rests on the stored user id alone. Removing the tokens leaves this true until removeUserID, or
// saveUserID without a value, takes the id away.
bool AppSetting::isLogin() {
    auto id = getUserID();
    return id && !id->empty();
}

bool AppSetting::isValidQuelmoToken() { return isValidQuelmoToken(nowSince1970()); }
bool AppSetting::isValidQuelmoTokenInOneDay() { return isValidQuelmoTokenInOneDay(nowSince1970()); }

// expiresTime is a lifetime in seconds counted from expiresBaseTime. With base 1000 and lifetime
// 7200, a time of 8199.9 is cut to 8199 and 7199 seconds have passed, so the token is valid; at
// 8200 it no longer is.
bool AppSetting::isValidQuelmoToken(double now) {
    auto archive = loadArchive(kQuelmoTokenKey);
    if (!archive) return false;
    const auto [expiresTime, expiresBaseTime] = tokenTimes(archive);
    const auto seconds = static_cast<std::int64_t>(std::trunc(now));
    return expiresTime > seconds - expiresBaseTime;
}

// True when at most 86400 seconds are left. With base 1000 and lifetime 100000, the end is 101000:
// at 14600 the rest is 86400 and the answer is true, at 14599 it is 86401 and the answer is false.
// An expired token also gives true, as does a missing one at present-day times, because its two
// times count as 0. Use isValidQuelmoToken to learn whether the token still holds.
bool AppSetting::isValidQuelmoTokenInOneDay(double now) {
    const auto [expiresTime, expiresBaseTime] = tokenTimes(loadArchive(kQuelmoTokenKey));
    const auto seconds = static_cast<std::int64_t>(std::trunc(now));
    return expiresTime + expiresBaseTime - seconds < 86401;
}

// --- account names and ids ---

void AppSetting::saveUserName(const std::string& name) { saveText(kUserName, name); }
std::optional<std::string> AppSetting::getUserName() { return text(kUserName); }
void AppSetting::removeUserName() { remove(kUserName); }

// The item is filed under the user name stored at this moment, so saveUserName has to come first.
// After a change of name, getPassword looks under the new name and no longer finds this item.
void AppSetting::savePassword(const std::string& password) {
    auto account = getUserName();
    if (account && !account->empty()) Keychain::setPassword(kPasswordService, *account, password);
}

std::optional<std::string> AppSetting::getPassword() {
    auto account = getUserName();
    if (!account || account->empty()) return std::nullopt;
    return Keychain::password(kPasswordService, *account);
}

void AppSetting::removePassword() {
    auto account = getUserName();
    if (account && !account->empty()) Keychain::removePassword(kPasswordService, *account);
}

bool AppSetting::saveUserID(const std::optional<std::string>& userID) {
    if (!userID) return store().removeObjectForKey(kUserID);
    // An ignored empty id also returns true, so true does not prove that an id is stored.
    if (userID->empty()) return true;
    return saveText(kUserID, *userID);
}

std::optional<std::string> AppSetting::getUserID() { return text(kUserID); }
void AppSetting::keepOnDisk(std::function<void(bool written)> done) { store().flush(std::move(done)); }
void AppSetting::removeUserID() { remove(kUserID); }

// Follows the rule of saveUserID: no value removes the key, an empty text keeps the old id, and
// other text replaces it.
void AppSetting::saveQuelmoID(const std::optional<std::string>& quelmoID) {
    if (!quelmoID) {
        remove(kQuelmoID);
    } else if (!quelmoID->empty()) {
        saveText(kQuelmoID, *quelmoID);
    }
}

std::optional<std::string> AppSetting::getQuelmoID() { return text(kQuelmoID); }
void AppSetting::removeQuelmoID() { remove(kQuelmoID); }

void AppSetting::saveLoginType(std::int64_t type) {
    if (type == LoginType_None) removeOauthToken();
    saveNumber(kLoginType, type);
}

std::int64_t AppSetting::getLoginType() { return store().integerForKey(kLoginType); }
// Drops only the type; unlike saving LoginType_None, it leaves the OAuth token in place.
void AppSetting::removeLoginType() { remove(kLoginType); }
void AppSetting::saveOauthToken(const std::string& token) { saveText(kOauthToken, token); }
std::optional<std::string> AppSetting::getOauthToken() { return text(kOauthToken); }
void AppSetting::removeOauthToken() { remove(kOauthToken); }

// The user name itself stays stored. A caller that also clears it must do so after this call, or
// the password item can no longer be found.
void AppSetting::removeOutsideAccounts() {
    removePassword();  // while the account name that finds it is still there
    removeSinaToken();
    removeOauthToken();
    removeQuelmoToken();
    removeQuelmoID();
    deleteQuelmoUserInfo();
}

// --- unread counts, other flags, profiles ---

void AppSetting::removeMessageCountInfo() { remove(kMessageCountKey); }
void AppSetting::saveHasFirstActiveRun() { saveFlag(kFirstActiveRun, true); }
bool AppSetting::getHasFirstActiveRun() { return store().boolForKey(kFirstActiveRun); }
void AppSetting::removeHasFirstActiveRun() { remove(kFirstActiveRun); }
void AppSetting::saveShareToBesidesStatus(bool on) { saveFlag(kShareToBesides, on); }
bool AppSetting::getShareToBesidesStatus() { return store().boolForKey(kShareToBesides); }
void AppSetting::removeShareToBesidesStatus() { remove(kShareToBesides); }
void AppSetting::saveShareToWeiboStatus(bool on) { saveFlag(kShareToWeibo, on); }
bool AppSetting::getShareToWeiboStatus() { return store().boolForKey(kShareToWeibo); }
void AppSetting::removeShareToWeiboStatus() { remove(kShareToWeibo); }

void AppSetting::saveDraftBoxHasChangeStatus(bool changed) {
    // Written before the post, so an observer that reads the status back gets the new value. The
    // post goes out even when the value is the same as before, whereas
    // removeDraftBoxHasChangeStatus posts nothing.
    saveFlag(kDraftBoxChanged, changed);
    NotificationCenter::defaultCenter().post(NotificationDraftBoxStatusChanged);
}

bool AppSetting::getDraftBoxHasChangeStatus() { return store().boolForKey(kDraftBoxChanged); }
void AppSetting::removeDraftBoxHasChangeStatus() { remove(kDraftBoxChanged); }
void AppSetting::deleteMyUserInfo() { remove(kUserInfoKey); }
void AppSetting::deleteQuelmoUserInfo() { remove(kQuelmoUserInfoKey); }

// --- search history ---

void AppSetting::saveSearchArray(const std::vector<std::string>& terms) {
    // Stores the list as given; the limit and the removal of equal terms are applied only by
    // insertSearchArray.
    store().setStringArray(kSearchHistory, terms);
}

std::vector<std::string> AppSetting::getSearchArray() {
    return store().stringArrayForKey(kSearchHistory).value_or(std::vector<std::string>{});
}

void AppSetting::deleteSearchArray() { remove(kSearchHistory); }

// Moves a known term to the front instead of listing it twice: entering b into a, b, c gives b, a,
// c. Terms are compared exactly, so a difference in case makes a separate entry.
void AppSetting::insertSearchArray(const std::string& term) {
    std::vector<std::string> history = getSearchArray();
    if (std::find(history.begin(), history.end(), term) != history.end()) {
        // Done before the trimming, so repeating a term in a full list of 20 leaves 19 and pushes
        // no other term out.
        history.erase(std::remove(history.begin(), history.end(), term), history.end());
    }
    while (history.size() >= kSearchHistoryLimit) history.pop_back();
    // At most 19 terms are left here, even if a longer list had been saved, so the result stays
    // within the limit.
    history.insert(history.begin(), term);
    saveSearchArray(history);
}

// --- versions ---

void AppSetting::saveImageVersion(std::int64_t version) { saveNumber(kImageVersion, version); }
std::int64_t AppSetting::getImageVersion() { return store().integerForKey(kImageVersion); }
void AppSetting::removeImageVersion() { remove(kImageVersion); }
void AppSetting::saveDataBaseVersion(std::int64_t version) { saveNumber(kDataBaseVersion, version); }
std::int64_t AppSetting::getDataBaseVersion() { return store().integerForKey(kDataBaseVersion); }
void AppSetting::removeDataBaseVersion() { remove(kDataBaseVersion); }

// --- archives ---

void AppSetting::saveArchive(const char* key, const PlistValue& archive) {
    // archiveOf turns a null record pointer into a none value, so saving a null record deletes the
    // stored one.
    if (archive.isNone()) {
        remove(key);
    } else {
        store().setObject(key, archive);
    }
}

// Gives the raw archive without checking its shape; unarchive hands it to the record type, and
// tokenTimes picks out single fields.
std::optional<PlistValue> AppSetting::loadArchive(const char* key) { return store().objectForKey(key); }

}  // namespace qv
