/*
 * Turns an account call into an operation on this queue. Each request method makes a new
 * QVLoginObject on the caller's thread and queues a lambda that sends the request from it. The
 * lambda owns the object and a copy of the argument, so the caller may return at once.
 */
#include "app/accounts/QVLoginManager.h"

#include "app/accounts/QVLoginObject.h"
#include "app/data/VideoModel.h"

namespace qv {

QVLoginManager& QVLoginManager::shareInstance() {
    static auto* instance = new QVLoginManager();  // lives until the process ends
    return *instance;
}

void QVLoginManager::Register(const std::shared_ptr<QuelmoUserInfo>& info) {
    auto object = QVLoginObject::init();
    // Copies the pointer, not the record: the operation writes its fid and mobileNO defaults into
    // the caller's own QuelmoUserInfo.
    addOperation([object, info] { object->Register(info); });
}

void QVLoginManager::RegisterWithInfo(const std::shared_ptr<LoginModel>& model) {
    auto object = QVLoginObject::init();
    addOperation([object, model] { object->registerWithInfo(model); });
}

void QVLoginManager::loginWithToken(const std::string& token) {
    auto object = QVLoginObject::init();
    addOperation([object, token] { object->loginWithToken(token); });
}

void QVLoginManager::loadUserInfo(const std::string& userID) {
    auto object = QVLoginObject::init();
    addOperation([object, userID] { object->loadUserInfo(userID); });
}

void QVLoginManager::ShareRecord(const VideoModel& video) {
    auto object = QVLoginObject::init();
    addOperation([object, video] { object->ShareRecord(video); });
}

}  // namespace qv
