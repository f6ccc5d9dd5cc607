#pragma once
// What the engine's own files share (LEAnimeEngine.cpp, its preview and
// its resources): not for other folders.
#include <cstdint>
#include <memory>
#include <string>

#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEMediaCodec.h"
#include "platform/media/MediaTime.h"

namespace qv::engine_detail {

// A decoder is opened this long before its group starts, so its first frame is ready.
inline const MediaTime kLookAhead = MediaTime::make(100, 600);

// A new clip decoder with its decoding thread started.
std::shared_ptr<LEMediaCodec> startDecoder(const std::string& path, const std::shared_ptr<GLContext>& context);

template <typename List>
bool inRange(const List& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

}  // namespace qv::engine_detail
