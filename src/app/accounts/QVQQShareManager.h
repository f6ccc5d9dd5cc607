#pragma once
// The QQ share manager: keeps the QQ kit's OAuth object and answers the URLs
// with which the QQ application comes back.
#include <memory>
#include <string>

#include "platform/kits/QQKit.h"

namespace qv {

class QVQQShareManager : public QQKitDelegate, public std::enable_shared_from_this<QVQQShareManager> {
public:
    static std::shared_ptr<QVQQShareManager> shareInstance();

    // Makes the kit's OAuth object with the QQ application identifier and this
    // manager as its delegate, and keeps it.
    void registerQQApp();
    // Hands the URL to the kit's API interface, then answers the OAuth
    // handler's result when the OAuth class takes the URL, true otherwise.
    bool handleOpenURL(const std::string& url);

    const std::shared_ptr<QQOAuth>& tencentOAuth() const { return tencentOAuth_; }

private:
    std::shared_ptr<QQOAuth> tencentOAuth_;
};

}  // namespace qv
