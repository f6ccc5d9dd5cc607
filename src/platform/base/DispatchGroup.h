#pragma once
// A group of work items: notify blocks run once every item entered into the
// group has left it. Copies of a group share one state, and pending work keeps
// that state alive after the caller has dropped its copy.
#include <functional>
#include <memory>

namespace qv {

class DispatchQueue;

class DispatchGroup {
public:
    DispatchGroup();

    void enter();
    // A leave without a matching enter is logged and ignored.
    void leave();
    // Runs work on queue as a member of the group.
    void async(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work);
    // Queues work on queue once the group is empty (at once when it is empty
    // now). Each notify block runs once.
    void notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work);
    // Waits up to timeoutSeconds of real time (infinity waits for ever) for
    // the group to be empty; true when it is.
    bool wait(double timeoutSeconds);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv
