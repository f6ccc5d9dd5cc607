#pragma once
// The messenger SDK's client of the open platform's web interface. Each
// request operation registers the caller's target and its finish and
// failure actions under the request state, builds the URL (and for the user
// module an XML body), and sends it through the engine's HTTP client. When
// the reply arrives on the main thread, a 200 reply becomes the state's
// response object (ModelFactory) for the finish action; any other status or
// a transport failure becomes an error object for the failure action.
//
// Records are kept per request: a second request of a state supersedes the
// first, whose reply is then dropped; the newer request gets its own reply.
// Query values are percent-encoded; certificates are always verified (a
// test host's authority comes from the configuration, QVIDEO_CA_FILE).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/messenger/QLBaseResp.h"
#include "platform/base/WeakHandle.h"

namespace qv {

class HttpClient;
struct HttpRequest;
struct HttpResult;

// The open platform's requests.
enum ReqState : int64_t {
    R_SSOLOGIN = 1,
    R_SSOLOGOUT = 2,
    R_GETTOKEN = 3,
    R_REFRESHTOKEN = 4,
    R_USERINFO = 5,
    R_GETPORTRAIT = 6,
    R_GETFRIENDS = 7,
    R_GETFRIENDPORTRAIT = 8,
    R_VERIFY = 9,
    R_VERIFYTOKEN = 10,
    R_GETGAMESFRIENDS = 11,
    R_GETFRIENDSBYGAMES = 12,
    R_UPLOADBILL = 13,
    R_SENDFAEMESSGAE = 14,
    R_SHAREMEMONTS = 15,
    R_INTERFACELOG = 16,
};

// "R_GETTOKEN" for 3; "" for a number outside the table.
const char* reqStateName(int64_t state);

// A target's finish or failure action; empty when the target has none.
using ResponseAction = std::function<void(const std::shared_ptr<QLBaseResp>&)>;

// One outstanding request.
struct ReqInfoData {
    std::shared_ptr<void> delegate;  // the target, kept until the reply is dispatched
    int64_t reqState = 0;
    ResponseAction finishedAction;
    ResponseAction failedAction;
    uint64_t serial = 0;  // which request of the state this record belongs to
};

// An extra header queued for the next form or XML request.
struct HeadInfo {
    std::string key;
    std::string value;
};

// The MD5 digest of the bytes (16 bytes); empty for empty input.
std::string MD5Digest(std::string_view data);
// Two upper-case hexadecimal digits a byte; empty for empty data.
std::string binToHexWithData(std::string_view data);

class ProtoEngine {
public:
    // The engine on the configured open platform; created on first use.
    static ProtoEngine& sharedInstance();
    // Forgets the shared engine; the next use makes one from the
    // configuration as it is then (tests that start their own platform).
    static void resetSharedInstance();

    // An engine on the open platform at baseUrl (no trailing "/"), trusting
    // the authorities of caFile (empty: the system's).
    ProtoEngine(std::string baseUrl, std::string caFile = {});
    ~ProtoEngine();
    ProtoEngine(const ProtoEngine&) = delete;
    ProtoEngine& operator=(const ProtoEngine&) = delete;

    const std::string& baseUrl() const { return baseUrl_; }

    // MD5 of the application key followed by the state text, as 32
    // upper-case hexadecimal digits.
    static std::string clientSecret(std::string_view appKey, std::string_view state);

    // Registers a request: a record of the target, state and actions under
    // the state (superseding an earlier one of the same state), made current.
    void initWithTarget(std::shared_ptr<void> target, int64_t reqState, ResponseAction finishedAction,
                        ResponseAction failedAction);
    // Makes the record of the state current; false when there is none.
    bool getCurRequstDataWithState(int64_t reqState);
    // An XML request: POST of the body as text/xml.
    void postWithUrl(const std::string& url, const std::string& body, int64_t reqState);
    // A GET of the URL, whose query values are already percent-encoded.
    void getWithUrl(const std::string& url, int64_t reqState);
    // A GET of the URL text unchanged.
    void getWithUrlEncode(const std::string& url, int64_t reqState);
    // Queues a header for the next form or XML request.
    void addHeadValue(const std::string& value, const std::string& key);
    bool isHasReqest() const { return !mDictRequest_.empty(); }
    void removeReqWithState(int64_t reqState);
    // Forgets every record: replies still in flight are then dropped.
    void cancelAllRequest();

    int64_t reqState() const { return reqState_; }
    const std::vector<HeadInfo>& headerList() const { return headerList_; }

    // Requests of the open platform. Each ends in the state, the target and
    // its two actions.
    void verifyTokenWithToken(const std::string& accesstoken, int64_t reqState, std::shared_ptr<void> target,
                              ResponseAction finishedAction, ResponseAction failedAction);
    void verifyGameWithAppid(const std::string& appid, const std::string& scret, int64_t reqState,
                             std::shared_ptr<void> target, ResponseAction finishedAction, ResponseAction failedAction);
    void loginBySSOWithAppid(const std::string& appid, const std::string& redirectUri, const std::string& credential,
                             const std::string& userid, const std::string& stateValue, int64_t reqState,
                             std::shared_ptr<void> target, ResponseAction finishedAction, ResponseAction failedAction);
    void loginWithAppid(const std::string& appid, const std::string& redirectUri, const std::string& responseType,
                        const std::string& stateValue, int64_t reqState, std::shared_ptr<void> target,
                        ResponseAction finishedAction, ResponseAction failedAction);
    void getTokenWithAppid(const std::string& appid, const std::string& appKey, const std::string& grantType,
                           const std::string& code, const std::string& state, const std::string& redirectUri,
                           int64_t reqState, std::shared_ptr<void> target, ResponseAction finishedAction,
                           ResponseAction failedAction);
    void refreshTokenWithAppid(const std::string& appid, const std::string& appKey, const std::string& refreshToken,
                               const std::string& state, const std::string& grantType, int64_t reqState,
                               std::shared_ptr<void> target, ResponseAction finishedAction,
                               ResponseAction failedAction);
    void logOutWithToken(const std::string& token, const std::string& appid, const std::string& grantType,
                         int64_t reqState, std::shared_ptr<void> target, ResponseAction finishedAction,
                         ResponseAction failedAction);
    void getUserInfoWithToken(const std::string& accessToken, int64_t reqState, std::shared_ptr<void> target,
                              ResponseAction finishedAction, ResponseAction failedAction);
    void getUserPortraitWithaccessToken(const std::string& accessToken, const std::string& portraitType,
                                        const std::string& size, int64_t reqState, std::shared_ptr<void> target,
                                        ResponseAction finishedAction, ResponseAction failedAction);
    void interfaceLogToServerWithType(const std::string& type, const std::string& reqType, const std::string& appid,
                                      const std::string& sn, const std::string& sign, int64_t reqState,
                                      std::shared_ptr<void> target, ResponseAction finishedAction,
                                      ResponseAction failedAction);
    void reportIntegralWithaccessToken(const std::string& accessToken, const std::string& appid,
                                       const std::string& appKey, int32_t score, const std::string& timeStamp,
                                       const std::string& type, const std::string& osversion,
                                       const std::string& version, const std::string& oemtag, const std::string& area,
                                       int64_t reqState, std::shared_ptr<void> target, ResponseAction finishedAction,
                                       ResponseAction failedAction);
    void getRanklistWithaccessToken(const std::string& accessToken, const std::string& appid, const std::string& type,
                                    const std::string& osversion, const std::string& version, const std::string& oemtag,
                                    const std::string& area, const std::string& curlistpage,
                                    const std::string& pagesize, int64_t reqState, std::shared_ptr<void> target,
                                    ResponseAction finishedAction, ResponseAction failedAction);
    void getPlaygamersWithaccessToken(const std::string& accessToken, const std::string& appid,
                                      const std::string& playerNum, int64_t reqState, std::shared_ptr<void> target,
                                      ResponseAction finishedAction, ResponseAction failedAction);

    // The social and game calls.
    void getfriendsWithaccessToken(const std::string& accessToken, int64_t reqState, std::shared_ptr<void> target,
                                   ResponseAction finishedAction, ResponseAction failedAction);
    void getFriendPortraitWithaccessToken(const std::string& accessToken, const std::string& portraitType,
                                          const std::string& size, const std::vector<std::string>& friendsUid,
                                          int64_t reqState, std::shared_ptr<void> target, ResponseAction finishedAction,
                                          ResponseAction failedAction);
    void getGamesFriendsWithaccessToken(const std::string& accessToken, int64_t reqState, std::shared_ptr<void> target,
                                        ResponseAction finishedAction, ResponseAction failedAction);
    void getFriendsByGamesWithaccessToken(const std::string& accessToken, int64_t reqState,
                                          std::shared_ptr<void> target, ResponseAction finishedAction,
                                          ResponseAction failedAction);
    // Each result is a dictionary with the texts "creditor", "debtor" and "amount".
    void uploadBillWithaccessToken(const std::string& accessToken, const std::string& appid, const std::string& sn,
                                   const std::string& startTime, const std::string& endTime,
                                   const std::string& masterid, const std::vector<std::string>& playerIds,
                                   const std::string& state,
                                   const std::vector<std::map<std::string, std::string>>& results, int64_t reqState,
                                   std::shared_ptr<void> target, ResponseAction finishedAction,
                                   ResponseAction failedAction);
    void sendFaeMessageWithaccessToken(const std::string& accessToken, const std::string& toUserid,
                                       const std::string& url, const std::string& name, const std::string& thumb,
                                       const std::string& source, const std::string& desc, const std::string& text,
                                       const std::string& sendMsgTime, const std::string& supportList, int64_t reqState,
                                       std::shared_ptr<void> target, ResponseAction finishedAction,
                                       ResponseAction failedAction);
    void shareMemontsWithaccessToken(const std::string& accessToken, const std::string& categroy,
                                     const std::string& type, const std::string& range, const std::string& author,
                                     const std::string& title, const std::string& content, const std::string& source,
                                     const std::string& thumburi, const std::string& uri, const std::string& clienttype,
                                     const std::string& version, const std::string& broadcastcontent,
                                     const std::string& sharetype, int64_t reqState, std::shared_ptr<void> target,
                                     ResponseAction finishedAction, ResponseAction failedAction);

private:
    using Query = std::vector<std::pair<std::string, std::string>>;

    std::string urlFor(const std::string& path, const Query& query = {}) const;
    void postForm(const std::string& url, const std::string& contentType, int64_t reqState);
    void send(HttpRequest request, int64_t reqState);
    void takeQueuedHeaders(HttpRequest& request);
    void didFinished(uint64_t serial, int64_t reqState, const HttpResult& result);
    void didFailed(uint64_t serial, int64_t reqState, const HttpResult& result);
    // The record of the state when it belongs to this request; made current.
    bool takeRecord(uint64_t serial, int64_t reqState, ReqInfoData& record);
    void clearCurrent();

    std::string baseUrl_;
    std::unique_ptr<HttpClient> client_;

    ResponseAction finishedAction_;
    ResponseAction failedAction_;
    int64_t reqState_ = 0;
    std::map<std::string, ReqInfoData> mDictRequest_;
    std::vector<HeadInfo> headerList_;
    std::shared_ptr<void> delegate_;
    uint64_t nextSerial_ = 0;
    WeakHandleFactory<ProtoEngine> handles_{this};  // last: its handles go first
};

}  // namespace qv
