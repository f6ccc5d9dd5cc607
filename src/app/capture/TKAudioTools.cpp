#include "app/capture/TKAudioTools.h"

#include "platform/audio/AudioSession.h"

namespace qv {

void TKAudioTools::overrideCategoryMixWithOthers() {
    auto& session = AudioSession::sharedInstance();
    session.setCategory(session.category(), session.categoryOptions() | AudioSession::CategoryOptionMixWithOthers);
}

}  // namespace qv
