#pragma once
// Everything small the application keeps between runs (login state, tokens,
// choices, network kind, one-time flags, unread counts, search history,
// archived records), read from and written to the settings store at once;
// nothing is cached here. Every save and every removal is written through to
// disk.
//
// Archived records are the records' keyed dictionaries: a record type M
// archives with `PlistValue encodeWithCoder() const` and comes back through
// `static std::shared_ptr<M> M::initWithCoder(const PlistValue&)`; reads name
// the type, e.g. AppSetting::getQuelmoToken<QuelmoTokenModel>().
#include "platform/base/PlistValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

enum LoginType : std::int64_t {
    LoginType_None = 0,
    LoginType_Quelmo = 1,
    LoginType_Phone = 2,
    LoginType_WeiBo = 3,
    LoginType_QQ = 4,
    LoginType_WeiXin = 5,
};

enum NetStatus : std::int64_t {
    NetStatus_None = 0,
    NetStatus_Mobile = 1,
    NetStatus_WiFi = 2,
};

enum AutoPlaySetting : std::int64_t {
    AutoPlaySetting_WiFiOnly = 0,
    AutoPlaySetting_Always = 1,
    AutoPlaySetting_Never = 2,
};

class AppSetting {
public:
    AppSetting() = delete;

    // Application version and identity.
    static std::string getAppVersionCurrent();
    static std::optional<std::string> getAppVersionSaved();
    static void saveAppVersion();
    static void removeOldDataWhenInstallNewApp();
    static std::string getDeviceID();
    static bool isFirstStartVersion_2_1_0();
    static bool isFirstStartVersion_2_2_0();
    static void firstHadStartedVersion_2_1_0();
    static void firstHadStartedVersion_2_2_0();
    static bool isGuideViewSaveButtonTouched();
    static void guideViewSaveButtonHasTouched();
    static void guideLabelHasShowed();
    static bool isGuideLabelShowed();

    // Auto-play and network.
    static void saveAutoPlaySettingNum(std::int64_t choice);
    static std::int64_t getAutoPlaySettingNum();
    static void saveCurrentNetStatus(std::int64_t status);
    static std::int64_t getCurrentNetStatus();
    static void saveAutoPlayStatus();
    static bool getAutoPlayStatus();
    // The auto-play rule: on Wi-Fi unless never, on mobile data only always.
    static bool autoPlayStatusFor(std::int64_t choice, std::int64_t netStatus);
    static void saveBanAnonymousStatus(bool banned);
    static bool getBanAnonymousStatus();
    static void removeBanAnonymousStatus();

    // The user's projects, archived as one list.
    template <class M>
    static void saveProjectList(const std::vector<std::shared_ptr<M>>& projects);
    template <class M>
    static std::vector<std::shared_ptr<M>> getProjectList();
    template <class M>
    static void changeProjectList(const M& project);
    template <class M>
    static void addProjectToPjList(const M& project);
    template <class M>
    static void deleteProjectFromPjList(const M& project);

    // Tokens and the logged-in test.
    static void saveSinaToken(const std::string& token);
    static std::optional<std::string> getSinaToken();
    static void removeSinaToken();
    static bool isValidSinaToken();
    static void saveToken(const std::string& token);
    static std::optional<std::string> getToken();
    static void removeToken();
    template <class M>
    static void saveQuelmoToken(const M& token) {
        saveArchive(kQuelmoTokenKey, archiveOf(token));
    }
    template <class M>
    static auto getQuelmoToken() {
        return unarchive<M>(kQuelmoTokenKey);
    }
    static void removeQuelmoToken();
    static bool isLogin();
    static bool isValidQuelmoToken();
    static bool isValidQuelmoTokenInOneDay();
    // The same tests at a given time (seconds since 1970).
    static bool isValidQuelmoToken(double now);
    static bool isValidQuelmoTokenInOneDay(double now);

    // Account names and ids.
    static void saveUserName(const std::string& name);
    static std::optional<std::string> getUserName();
    static void removeUserName();
    // The password item of the keychain for the account getUserName(), under
    // the service "qvideo:account". Without a user name there is no item:
    // the save does nothing and the read gives none. Errors are ignored.
    static void savePassword(const std::string& password);
    static std::optional<std::string> getPassword();
    static void removePassword();
    // The empty text is ignored (the old id stays); no value removes the key.
    // False when the store refused the value. Whether it reached the disk is
    // keepOnDisk's answer.
    static bool saveUserID(const std::optional<std::string>& userID);
    // Has every setting made so far forced to the disk (the settings store
    // writes behind the caller's back), then runs done on the main queue,
    // with false when the file did not take them.
    static void keepOnDisk(std::function<void(bool written)> done);
    static std::optional<std::string> getUserID();
    static void removeUserID();
    static void saveQuelmoID(const std::optional<std::string>& quelmoID);
    static std::optional<std::string> getQuelmoID();
    static void removeQuelmoID();
    // Saving LoginType_None first removes the OAuth token.
    static void saveLoginType(std::int64_t type);
    static std::int64_t getLoginType();
    static void removeLoginType();
    static void saveOauthToken(const std::string& token);
    static std::optional<std::string> getOauthToken();
    static void removeOauthToken();
    // Every token and account record of the outside services that the
    // signed-in user brought (the Weibo token, the OAuth token, the
    // messenger's token, id and profile, the keychain password of the
    // account name): a logout, or a login that did not finish, leaves none of
    // them to the next user. The service's own token and ids are not touched.
    static void removeOutsideAccounts();

    // Unread counts.
    template <class M>
    static void saveUnReadMessageCountInfo(const M& counts) {
        saveArchive(kMessageCountKey, archiveOf(counts));
    }
    template <class M>
    static auto getUnReadMessageCountInfo() {
        return unarchive<M>(kMessageCountKey);
    }
    static void removeMessageCountInfo();

    // Other flags and options.
    static void saveHasFirstActiveRun();
    static bool getHasFirstActiveRun();
    static void removeHasFirstActiveRun();
    static void saveShareToBesidesStatus(bool on);
    static bool getShareToBesidesStatus();
    static void removeShareToBesidesStatus();
    static void saveShareToWeiboStatus(bool on);
    static bool getShareToWeiboStatus();
    static void removeShareToWeiboStatus();
    // Also posts NotificationDraftBoxStatusChanged after the write.
    static void saveDraftBoxHasChangeStatus(bool changed);
    static bool getDraftBoxHasChangeStatus();
    static void removeDraftBoxHasChangeStatus();

    // Profiles.
    template <class M>
    static void saveUserInfoModel(const M& info) {
        saveArchive(kUserInfoKey, archiveOf(info));
    }
    template <class M>
    static auto getUserInfoModel() {
        return unarchive<M>(kUserInfoKey);
    }
    static void deleteMyUserInfo();
    template <class M>
    static void saveQuelmoUserInfoModel(const M& info) {
        saveArchive(kQuelmoUserInfoKey, archiveOf(info));
    }
    template <class M>
    static auto getQuelmoUserInfoModel() {
        return unarchive<M>(kQuelmoUserInfoKey);
    }
    static void deleteQuelmoUserInfo();

    // Search history: newest first, at most 20, no two equal.
    static void saveSearchArray(const std::vector<std::string>& terms);
    static std::vector<std::string> getSearchArray();
    static void deleteSearchArray();
    static void insertSearchArray(const std::string& term);

    // Versions.
    static void saveImageVersion(std::int64_t version);
    static std::int64_t getImageVersion();
    static void removeImageVersion();
    static void saveDataBaseVersion(std::int64_t version);
    static std::int64_t getDataBaseVersion();
    static void removeDataBaseVersion();

    // The stored messenger token's key (one of the account's, kept through a
    // power cut).
    static constexpr const char* kQuelmoTokenKey = "quelmoToken";

private:
    static constexpr const char* kProjectListKey = "ProjectList";
    static constexpr const char* kMessageCountKey = "saveUnReadMessageCountInfo";
    static constexpr const char* kUserInfoKey = "userInfoData";
    static constexpr const char* kQuelmoUserInfoKey = "quelmoUserInfoData";

    // A none archive removes the key.
    static void saveArchive(const char* key, const PlistValue& archive);
    static std::optional<PlistValue> loadArchive(const char* key);

    template <class M>
    static PlistValue archiveOf(const M& record) {
        return record.encodeWithCoder();
    }
    template <class M>
    static PlistValue archiveOf(const std::shared_ptr<M>& record) {
        return record ? record->encodeWithCoder() : PlistValue();
    }
    template <class M>
    static auto unarchive(const char* key) -> decltype(M::initWithCoder(std::declval<const PlistValue&>())) {
        auto archive = loadArchive(key);
        if (!archive) return {};
        return M::initWithCoder(*archive);
    }
};

template <class M>
void AppSetting::saveProjectList(const std::vector<std::shared_ptr<M>>& projects) {
    PlistValue::Array list;
    for (const auto& project : projects) {
        if (!project) continue;
        PlistValue archive = project->encodeWithCoder();
        if (!archive.isNone()) list.push_back(std::move(archive));
    }
    saveArchive(kProjectListKey, PlistValue(std::move(list)));
}

template <class M>
std::vector<std::shared_ptr<M>> AppSetting::getProjectList() {
    std::vector<std::shared_ptr<M>> projects;
    auto archive = loadArchive(kProjectListKey);
    if (!archive || !archive->array()) return projects;
    for (const auto& item : *archive->array()) {
        if (auto project = M::initWithCoder(item)) projects.push_back(std::move(project));
    }
    return projects;
}

template <class M>
void AppSetting::changeProjectList(const M& project) {
    auto list = getProjectList<M>();
    for (auto& entry : list) {
        if (entry->projectID == project.projectID) {
            entry = std::make_shared<M>(project);
            break;
        }
    }
    saveProjectList(list);
}

template <class M>
void AppSetting::addProjectToPjList(const M& project) {
    auto list = getProjectList<M>();
    list.insert(list.begin(), std::make_shared<M>(project));
    saveProjectList(list);
}

template <class M>
void AppSetting::deleteProjectFromPjList(const M& project) {
    auto list = getProjectList<M>();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->projectID == project.projectID) {
            list.erase(it);
            break;
        }
    }
    saveProjectList(list);
}

}  // namespace qv
