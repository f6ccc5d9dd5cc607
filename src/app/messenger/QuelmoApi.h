#pragma once
// The messenger SDK's facade instance: the state of a messenger login that
// lives between calls, and the delegate through which every result leaves
// the SDK. The flows themselves (detection, login, requests, card messages)
// grow on this class.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/PlistValue.h"

namespace qv {

class QLBaseResp;
class ViewController;

// Receiver of the SDK's results; every operation is optional.
class QuelmoApiDelegate {
public:
    virtual ~QuelmoApiDelegate() = default;
    virtual void onResponse(const std::shared_ptr<QLBaseResp>& /*response*/) {}
    virtual void onRespErr(const std::shared_ptr<QLBaseResp>& /*response*/) {}
    virtual void availableTokenData(const PlistValue::Dictionary& /*token*/) {}
    virtual void userCancledOauth() {}
    virtual void QuelmoApiViewController(const std::shared_ptr<ViewController>& /*controller*/, bool /*animated*/) {}
};

// Client types: the word placed between a messenger URL's fixed part and
// the application id.
inline constexpr const char* clientTypeList[] = {"app", "gms"};

class QuelmoApi {
public:
    // The facade; the first call creates it, it lives for the whole run.
    static QuelmoApi& sharedInstance();

    // Not retained: a delegate that went away is skipped.
    std::shared_ptr<QuelmoApiDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QuelmoApiDelegate>& delegate) { delegate_ = delegate; }

    const std::string& appid() const { return appid_; }
    void setAppid(std::string value) { appid_ = std::move(value); }
    const std::string& key() const { return key_; }
    void setKey(std::string value) { key_ = std::move(value); }
    // Authorisation code of the last hand-back from the messenger.
    const std::string& code() const { return code_; }
    void setCode(std::string value) { code_ = std::move(value); }
    // Messenger user id of the last hand-back; empty when none (as after a
    // login through the web page). The token file records it.
    const std::string& uid() const { return uid_; }
    void setUid(std::string value) { uid_ = std::move(value); }
    const std::string& appid2() const { return appid2_; }
    void setAppid2(std::string value) { appid2_ = std::move(value); }
    int32_t clientType() const { return clientType_; }
    void setClientType(int32_t value) { clientType_ = value; }
    bool isTokenAvailable() const { return isTokenAvailable_; }
    void setIsTokenAvailable(bool value) { isTokenAvailable_ = value; }

    // Back to the state of a new facade (tests).
    void reset();

private:
    QuelmoApi() = default;

    std::weak_ptr<QuelmoApiDelegate> delegate_;
    std::string appid_, key_, code_, uid_, appid2_;
    int32_t clientType_ = 0;
    bool isTokenAvailable_ = false;
};

}  // namespace qv
