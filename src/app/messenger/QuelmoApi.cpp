#include "app/messenger/QuelmoApi.h"

namespace qv {

QuelmoApi& QuelmoApi::sharedInstance() {
    static QuelmoApi* instance = new QuelmoApi();
    return *instance;
}

void QuelmoApi::reset() {
    delegate_.reset();
    appid_.clear();
    key_.clear();
    code_.clear();
    uid_.clear();
    appid2_.clear();
    clientType_ = 0;
    isTokenAvailable_ = false;
}

}  // namespace qv
