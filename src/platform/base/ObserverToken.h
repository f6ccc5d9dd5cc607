#pragma once
// The registration of one observer of a NotificationCenter. Destroying the
// token (or calling reset()) unregisters the observer: from then on it is
// never called, and when it is being called on another thread at that moment,
// reset() waits until that call has returned. Move-only.
#include <memory>

namespace qv {

class NotificationCenter;

class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken();
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Unregisters now; safe to call again and from inside the observer itself.
    void reset();
    bool isRegistered() const { return static_cast<bool>(registration_); }

    struct Registration;

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<void> center, std::shared_ptr<Registration> registration);

    std::weak_ptr<void> center_;
    std::shared_ptr<Registration> registration_;
};

}  // namespace qv
