#pragma once
// Layer transactions: between begin and commit, changes of animatable
// properties of layers that are not a view's own animate implicitly over
// the transaction's duration (0.25 s unless set), unless actions are
// disabled. Transactions nest; the completion block runs when the
// animations added during the outermost one have run out.
#include <functional>

namespace qv {

class Transaction {
public:
    static void begin();
    static void commit();
    // The innermost open transaction's values (0.25 and false when none).
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static bool disableActions();
    static void setDisableActions(bool disabled);
    static void setCompletionBlock(std::function<void()> block);
    // Whether a change now gets an implicit animation.
    static bool actionsWanted();
    // Used by layers: an animation of `activeDuration` seconds was added.
    static void noteAnimationAdded(double activeDuration);
};

}  // namespace qv
