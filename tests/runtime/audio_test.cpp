/*
 * Checks how sample buffers in console memory reach the host and how many bytes are reported as
 * still pending. Hooks without captures write into one global record, which is reset before each
 * test installs them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio.h"
#include "events/hooks.h"
#include "support/console_memory.h"

namespace {

struct FakeAudio {
    std::vector<int16_t> pushed;
    int pushes = 0;
    uint32_t pending = 0;
    uint32_t rate = 0;
};
FakeAudio g_audio;

class AudioInterfaceTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        g_audio = FakeAudio{};
        install(true);
    }
    // The hooks go first, so restoring the rate, which outlives the test, no longer reaches the
    // fake host.
    void TearDown() override {
        install(false);
        vornic::set_audio_frequency(vornic::default_audio_rate);
    }
    static void install(bool with_hooks) {
        vornic::AudioHooks audio;
        if (with_hooks) {
            audio.push_samples = [](const int16_t* s, uint32_t n) {
                ++g_audio.pushes;
                g_audio.pushed.assign(s, s + n);
            };
            audio.pending_frames = [] { return g_audio.pending; };
            audio.set_rate = [](uint32_t r) { g_audio.rate = r; };
        }
        vornic::install_host_callbacks({}, {}, audio, {}, {}, {}, {}, {});
    }
};

TEST_F(AudioInterfaceTest, BuffersReachTheHostAsRightLeftPairs) {
    // One stereo frame per word: left in the upper half, right in the lower.
    at(0x80030000).s16(-2).s16(7).s16(100).s16(-100);
    vornic::queue_ai_buffer(rdram, 0x80030000, 8);
    EXPECT_EQ(g_audio.pushed, (std::vector<int16_t>{7, -2, -100, 100}));
    vornic::queue_ai_buffer(rdram, 0x80030000, 1);
    EXPECT_EQ(g_audio.pushes, 1);  // a 1-byte buffer pushes nothing
    // The sample count is the byte size halved: 8 gives 4, 1 gives 0 and 2 gives 1. Each push
    // replaces the recorded samples.
    vornic::queue_ai_buffer(rdram, 0x80030000, 2);
    EXPECT_EQ(g_audio.pushed.size(), 1u);
}

TEST_F(AudioInterfaceTest, PendingBytesSubtractOneVideoFrame) {
    vornic::set_audio_frequency(32000);
    EXPECT_EQ(g_audio.rate, 32000u);
    // 1000 frames of 4 bytes make 4000, less 32000 / 60 = 533. With 100 frames, 400 is below 533
    // and the result stops at 0 instead of wrapping.
    g_audio.pending = 1000;
    EXPECT_EQ(vornic::ai_pending_bytes(), 4000u - 533u);
    g_audio.pending = 100;
    EXPECT_EQ(vornic::ai_pending_bytes(), 0u);
    install(false);
    vornic::set_audio_frequency(48000);
    EXPECT_EQ(vornic::ai_pending_bytes(), 0u);  // 100 - 800 floors at 0
}

}  // namespace
