#pragma once
// A weak handle to an object that lives on one thread, for work that
// crosses to another thread and comes back: the owner keeps a
// WeakHandleFactory as its last member and hands out handles; a handle may
// be copied and carried by any thread, but is read (get()) only on the
// owner's thread, where it is null once the owner is gone or has
// invalidated its handles. So a reply posted back with dispatchMainAsync
// finds its receiver or nothing, without the receiver being shared.
//
//   class Loader {
//       void start() {
//           queue_.async([handle = handles_.handle(), ...] {
//               auto result = work();
//               dispatchMainAsync([handle, result] {
//                   if (Loader* self = handle.get()) self->finished(result);
//               });
//           });
//       }
//       WeakHandleFactory<Loader> handles_{this};  // last: invalidated first
//   };
//
// Reading a handle on another thread is a fault (QV_CHECK): the owner may
// be going away there and then.
#include <memory>
#include <thread>

#include "platform/base/Check.h"

namespace qv {

namespace weakhandle {
// Shared by the factory and its handles; touched on the owner's thread only,
// save for the reference count.
struct Flag {
    std::thread::id owner = std::this_thread::get_id();
    bool valid = true;
};
}  // namespace weakhandle

template <class T>
class WeakHandle {
public:
    WeakHandle() = default;

    // The object, or null when it is gone. On the owner's thread only.
    T* get() const {
        if (!flag_) return nullptr;
        QV_CHECK(std::this_thread::get_id() == flag_->owner);
        return flag_->valid ? object_ : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }

private:
    template <class>
    friend class WeakHandleFactory;
    WeakHandle(std::shared_ptr<const weakhandle::Flag> flag, T* object) : flag_(std::move(flag)), object_(object) {}

    std::shared_ptr<const weakhandle::Flag> flag_;
    T* object_ = nullptr;
};

template <class T>
class WeakHandleFactory {
public:
    // Made on the owner's thread, which its handles are read on.
    explicit WeakHandleFactory(T* owner) : owner_(owner) {}
    ~WeakHandleFactory() { invalidateHandles(); }
    WeakHandleFactory(const WeakHandleFactory&) = delete;
    WeakHandleFactory& operator=(const WeakHandleFactory&) = delete;

    WeakHandle<T> handle() {
        QV_CHECK(std::this_thread::get_id() == owner_thread_);
        if (!flag_) flag_ = std::make_shared<weakhandle::Flag>();
        return WeakHandle<T>(flag_, owner_);
    }
    // Every handle given so far reads null from now on; new ones work.
    void invalidateHandles() {
        if (!flag_) return;
        QV_CHECK(std::this_thread::get_id() == flag_->owner);
        flag_->valid = false;
        flag_.reset();
    }
    bool hasHandles() const { return flag_ && flag_.use_count() > 1; }

private:
    T* owner_;
    std::thread::id owner_thread_ = std::this_thread::get_id();
    std::shared_ptr<weakhandle::Flag> flag_;
};

}  // namespace qv
