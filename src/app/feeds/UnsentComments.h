#pragma once
// Comments typed on a clip's page and not sent. Each clip keeps the last
// one its pages left (its text, whom it answers, and the key it went out
// with when a send of it was not answered), so that a page of the clip
// opened again offers it: later in the run, and after the program was
// closed and started again. They are the signed-in person's: kept with the
// person's settings (a file only its owner reads), offered to that person
// alone, and forgotten when the person signs out.
#include <cstddef>
#include <optional>
#include <string>

#include "app/data/IdempotencyKey.h"

namespace qv {

struct UnsentComment {
    std::string text;
    std::string replyedUserId;
    CreateActionKey key;
};

class UnsentComments {
public:
    // The most clips kept (the ones left longest ago go first), and the
    // longest text kept of one (far beyond what the bar sends).
    static constexpr std::size_t kMaxClips = 50;
    static constexpr std::size_t kMaxTextBytes = 4096;

    // The signed-in person's unsent comment on the clip, if any.
    static std::optional<UnsentComment> find(const std::string& videoId);
    // Keeps the comment as the clip's newest; an empty text forgets the clip's.
    static void keep(const std::string& videoId, const UnsentComment& comment);
    // Forgets every one (main thread).
    static void forgetAll();
};

}  // namespace qv
