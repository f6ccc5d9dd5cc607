#pragma once
// A request in flight keeps its delegate until the reply is delivered. For a
// screen or view that may go before its replies arrive, the request is given
// a stand-in delegate (the relay, which the receiver keeps) and the reply
// goes on to the receiver only while it still lives: a gone receiver gets
// nothing and is not kept alive by its requests. The relay is made on first
// use.
#include <memory>

#include "app/data/API.h"

namespace qv {

class ReplyRelay : public ServerConnectionDelegate {};

template <class D>
std::shared_ptr<API> apiForWeakReceiver(const std::shared_ptr<D>& receiver, ServerConnection::ResultSelector<D> action,
                                        std::shared_ptr<ReplyRelay>& relay) {
    if (!relay) relay = std::make_shared<ReplyRelay>();
    auto api = std::make_shared<API>();
    std::weak_ptr<D> weak = receiver;
    api->setTarget(relay, [weak, action](ServerConnectionDelegate&, ServerConnection& request, const Json* reply) {
        if (auto d = weak.lock()) ((*d).*action)(request, reply);
    });
    return api;
}

}  // namespace qv
