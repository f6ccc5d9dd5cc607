/*
 * Keeps a stack of open transactions shared by the static methods, where setters and queries touch
 * only the top frame and setters do nothing when none is open. Committing a nested frame folds its
 * longest animation and completion into its parent; committing the last one schedules the
 * completion.
 */
#include "platform/ui/Transaction.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/base/MainQueue.h"

namespace qv {

namespace {

struct Frame {
    double duration = 0.25;
    bool disabled = false;
    std::function<void()> completion;
    double longest = 0;
};

std::vector<Frame>& stack() {
    static std::vector<Frame> s;
    return s;
}

}  // namespace

void Transaction::begin() {
    Frame f;
    // A nested frame starts with its parent's settings, but its own changes to them end with its
    // commit.
    if (!stack().empty()) {
        f.duration = stack().back().duration;
        f.disabled = stack().back().disabled;
    }
    stack().push_back(std::move(f));
}

void Transaction::commit() {
    if (stack().empty()) return;
    Frame f = std::move(stack().back());
    stack().pop_back();
    if (!stack().empty()) {
        // An inner completion waits with the outer one's animations.
        auto& outer = stack().back();
        // With 0.25 s outside and 1 s inside, the completions wait 1 s from the outermost commit.
        outer.longest = std::max(outer.longest, f.longest);
        if (f.completion) {
            if (outer.completion) {
                auto a = std::move(outer.completion), b = std::move(f.completion);
                // The inner completion runs before the one the outer frame already holds.
                outer.completion = [a, b] {
                    b();
                    a();
                };
            } else {
                outer.completion = std::move(f.completion);
            }
        }
        return;
    }
    if (!f.completion) return;
    // One endless animation, even from a nested frame, drops the merged completion.
    if (std::isinf(f.longest)) return;  // never runs out
    dispatchAfter(f.longest, std::move(f.completion));
}

double Transaction::animationDuration() { return stack().empty() ? 0.25 : stack().back().duration; }

void Transaction::setAnimationDuration(double seconds) {
    // A negative, infinite or NaN duration is ignored and the previous one stays.
    if (!stack().empty() && std::isfinite(seconds) && seconds >= 0) stack().back().duration = seconds;
}

bool Transaction::disableActions() { return !stack().empty() && stack().back().disabled; }

void Transaction::setDisableActions(bool disabled) {
    if (!stack().empty()) stack().back().disabled = disabled;
}

void Transaction::setCompletionBlock(std::function<void()> block) {
    if (!stack().empty()) stack().back().completion = std::move(block);
}

bool Transaction::actionsWanted() { return !stack().empty() && !stack().back().disabled; }

void Transaction::noteAnimationAdded(double activeDuration) {
    if (!stack().empty()) stack().back().longest = std::max(stack().back().longest, activeDuration);
}

}  // namespace qv
