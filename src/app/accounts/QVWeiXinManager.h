#pragma once
// The WeChat manager: registers the WeChat application identifier with the
// kit and answers the URLs with which the WeChat application comes back.
#include <memory>
#include <string>

#include "platform/kits/WeChatKit.h"

namespace qv {

class QVWeiXinManager : public WeChatKitDelegate, public std::enable_shared_from_this<QVWeiXinManager> {
public:
    static std::shared_ptr<QVWeiXinManager> shareInstance();

    void registerApp();
    // The kit's URL handler's answer, with this manager as its delegate.
    bool handleOpenURL(const std::string& url);
};

}  // namespace qv
