#pragma once
// The share manager of the Weibo work: the one instance is the Weibo kit's
// delegate when the Weibo application comes back.
#include <memory>

#include "platform/kits/WeiboKit.h"

namespace qv {

class QVShareManager : public WeiboKitDelegate {
public:
    // The one instance, made on first use.
    static std::shared_ptr<QVShareManager> shareQueue();
};

}  // namespace qv
