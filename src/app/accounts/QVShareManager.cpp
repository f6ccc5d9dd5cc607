#include "app/accounts/QVShareManager.h"

namespace qv {

std::shared_ptr<QVShareManager> QVShareManager::shareQueue() {
    static const auto instance = std::make_shared<QVShareManager>();
    return instance;
}

}  // namespace qv
