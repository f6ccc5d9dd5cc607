#pragma once
// The fixture of the tests that drive a whole engine: the main run loop on a
// manual clock, a fresh engine per test, and a teardown that checks the
// released engine ended its decoding threads. Also the frame at a time as the
// export draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/ExportBuffers.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEMediaCodec.h"
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/GLContext.h"

namespace qv::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().cancelAll();
        RunLoop::main().setClock(clock);
        engine = LEAnimeEngine::create();
        ASSERT_TRUE(engine->context());
    }
    void TearDown() override {
        engine.reset();
        // A released engine ends its clip decoders; their threads must end too.
        EXPECT_TRUE(LEMediaCodec::waitForDecodingThreads(10));
        RunLoop::main().cancelAll();
    }

    // Draws the frame at t into the export buffers and reads it back as
    // 480x480 RGBA, as the writer gets it: in GL's row order, which for an
    // effect that turns its picture over for export (as every effect does)
    // is the picture from the top. Answers whether t was at or past the end
    // (nothing drawn).
    bool exportFrame(const MediaTime& t, std::vector<uint8_t>& rgba) {
        GLContextScope scope(engine->context());
        EXPECT_TRUE(scope);
        EXPECT_TRUE(scene_build_buffer(480, 480));
        const bool end = engine->drawExportFrame(t);
        rgba.assign(480 * 480 * 4, 0);
        scene_resolve_buffer(480, 480, rgba.data());
        scene_destroy_buffer();
        return end;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50.0);
    std::unique_ptr<LEAnimeEngine> engine;
};

}  // namespace qv::test
