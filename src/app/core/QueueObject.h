#pragma once
// A holder of one dispatch queue.
#include <memory>

namespace qv {

class DispatchQueue;

class QueueObject {
public:
    explicit QueueObject(std::shared_ptr<DispatchQueue> queue) : t_(std::move(queue)) {}
    const std::shared_ptr<DispatchQueue>& getQueue() const { return t_; }

private:
    std::shared_ptr<DispatchQueue> t_;
};

}  // namespace qv
