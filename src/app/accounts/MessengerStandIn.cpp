/*
 * Routes MessengerApplication's write and read items to QDGeneralPasterboard's shared instance,
 * looked up inside each lambda at call time, so installing them captures nothing and passes the
 * type number through unchanged.
 */
#include "app/accounts/MessengerStandIn.h"

#include "app/messenger/QDGeneralPasterboard.h"
#include "platform/kits/MessengerApplication.h"

namespace qv {

void installMessengerApplicationStandIn() {
    MessengerApplication::Items items;
    items.write = [](const KeyedValue::Dictionary& content, int type) {
        QDGeneralPasterboard::sharedInstance().copyToPasterboardWithDictionary(content, type);
    };
    items.read = [](int type) { return QDGeneralPasterboard::sharedInstance().getPasterboardDataWithType(type); };
    MessengerApplication::install(std::move(items));
}

}  // namespace qv
