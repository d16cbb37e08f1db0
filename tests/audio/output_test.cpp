// The sound output on SDL's dummy driver: scaling, the lead-in, backlog thinning,
// the pending count and the rate, read back from what reaches SDL's queue. The
// device stays paused, so nothing drains it while a test looks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "audio/sound.h"
#include "audio/audio_output.h"
#include "audio/queue_tap.h"
#include "rsp/aspMain.h"
#include "rsp/task.h"

namespace fh_test {
namespace {

class OutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        SDL_AudioSpec want{};
        want.freq = 48000;
        want.format = AUDIO_F32LSB;
        want.channels = 2;
        want.samples = 256;
        s_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        ASSERT_NE(s_device, 0u) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        SDL_CloseAudioDevice(s_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void SetUp() override {
        SDL_ClearQueuedAudio(s_device);
        clear_queue_tap();
        output = std::make_unique<fh::AudioOutput>(s_device);
    }

    // Frames as the console memory holds them: right, left.
    static std::vector<int16_t> frames(uint32_t n, int16_t left, int16_t right) {
        std::vector<int16_t> v;
        for (uint32_t i = 0; i < n; ++i) v.insert(v.end(), {right, left});
        return v;
    }
    // Frame i: left = i + 1, right = -(i + 1), plus `base`.
    static std::vector<int16_t> counting_frames(uint32_t n, int16_t base = 0) {
        std::vector<int16_t> v;
        for (uint32_t i = 0; i < n; ++i) {
            const int16_t s = static_cast<int16_t>(base + static_cast<int16_t>(i) + 1);
            v.insert(v.end(), {static_cast<int16_t>(-s), s});
        }
        return v;
    }
    void queue(const std::vector<int16_t>& values, float volume = 1.0f) {
        output->queue(values.data(), static_cast<uint32_t>(values.size()), volume);
    }

    static SDL_AudioDeviceID s_device;
    std::unique_ptr<fh::AudioOutput> output;
};
SDL_AudioDeviceID OutputTest::s_device = 0;

constexpr float unit = 1.0f / 65536.0f;

TEST_F(OutputTest, SamplesScaleByVolumeOver65536) {
    struct Row {
        float volume;
        int16_t left, right;
        float want_left, want_right;
    };
    const Row rows[] = {
        {1.0f, 16384, -16384, 0.25f, -0.25f},
        {0.5f, 16384, 8192, 0.125f, 0.0625f},
        {1.0f, -32768, 32767, -0.5f, 32767 * unit},
        {0.0f, 1000, -1000, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.volume);
        SetUp();
        queue(frames(20, r.left, r.right), r.volume);
        const std::vector<float> got = queued_floats();
        ASSERT_EQ(got.size(), 40u);
        // Two frames of the (silent) history first, then the buffer.
        EXPECT_EQ(got[0], 0.0f);
        EXPECT_EQ(got[3], 0.0f);
        for (size_t i = 4; i < got.size(); i += 2) {
            EXPECT_EQ(got[i], r.want_left) << i;
            EXPECT_EQ(got[i + 1], r.want_right) << i;
        }
    }
}

TEST_F(OutputTest, ConsecutiveCallsJoinWithoutGapOrOverlap) {
    queue(frames(4, 500, 500));  // 8 values: not played, and no history kept
    EXPECT_TRUE(queued_lengths().empty());
    queue(counting_frames(1000));
    queue(counting_frames(1000, 1000));
    const std::vector<float> got = queued_floats();
    ASSERT_EQ(queued_lengths(), (std::vector<uint32_t>{8000, 8000}));
    // First call: 2 silent frames, then its frames 1-998. Second: the first's
    // frames 999 and 1000, then its own 1001-1998.
    for (size_t f = 0; f < 2000; ++f) {
        const float want = f < 2 ? 0.0f : static_cast<float>(f - 1) * unit;
        ASSERT_EQ(got[2 * f], want) << f;
        ASSERT_EQ(got[2 * f + 1], -want) << f;
    }
}

TEST_F(OutputTest, BacklogThinsWhatIsQueued) {
    struct Row {
        uint32_t backlog_ms;
        uint32_t step;  // 0: nothing queued
    };
    for (const Row r : {Row{99, 1}, Row{100, 2}, Row{250, 4}, Row{799, 128}}) {
        SCOPED_TRACE(r.backlog_ms);
        SetUp();
        queue_unrecorded(s_device, 48 * 8 * r.backlog_ms);
        queue(counting_frames(1000));
        const std::vector<float> got = queued_floats();
        ASSERT_EQ(got.size(), 2 * (1000 / r.step));
        // Frame j of what is queued is frame j·step of the stretch (which starts
        // with the two history frames).
        for (size_t j = 0; j < got.size() / 2; ++j) {
            const size_t f = j * r.step;
            ASSERT_EQ(got[2 * j], f < 2 ? 0.0f : static_cast<float>(f - 1) * unit) << j;
        }
    }
    // 32 units and more of backlog add nothing at all (counted at the game's rate).
    SetUp();
    output->set_rate(1000);
    queue_unrecorded(s_device, 3200 * 8);
    queue(counting_frames(100));
    EXPECT_TRUE(queued_lengths().empty());
}

TEST_F(OutputTest, PendingFramesBeyondOneSixtiethAtTheGameRate) {
    struct Row {
        uint32_t rate;
        uint32_t queued_bytes;
        uint32_t want;
    };
    const Row rows[] = {
        {48000, 0, 0},
        {22050, 0, 0},
        {22050, 6392, 0},     // 2936 bytes at 22050 Hz: one 1/60 s of frames
        {22050, 6416, 1},     // 2947 bytes: one frame beyond
        {22050, 16000, 551},  // 7350 bytes: (7350 - 2936) / 8
        {48000, 12800, 800},  // 1600 frames, 800 of them one 1/60 s
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " " << r.queued_bytes);
        SetUp();
        output->set_rate(r.rate);
        queue_unrecorded(s_device, r.queued_bytes);
        EXPECT_EQ(output->pending_frames(), r.want);
    }
}

TEST_F(OutputTest, RatesSetTheLeadInAndZeroIsIgnored) {
    struct Row {
        uint32_t rate;
        uint32_t lead_in;
    };
    for (const Row r : {Row{48000, 4}, Row{22050, 8}, Row{32000, 6}, Row{0, 6}, Row{38400, 5}}) {
        SCOPED_TRACE(r.rate);
        output->set_rate(r.rate);
        EXPECT_EQ(output->rate(), r.rate == 0 ? 32000u : r.rate);
        EXPECT_EQ(output->lead_in(), r.lead_in);
    }
    // 1000 frames behind 4 of history, at 22050 Hz, take about 2186 frames at
    // 48000; the lead-in of 8 is split between this call and the next.
    SetUp();
    output->set_rate(22050);
    queue(frames(1000, 100, -100));
    const std::vector<uint32_t> lengths = queued_lengths();
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_NEAR(static_cast<double>(lengths[0]) / 8, (1004.0 * 48000 / 22050) - 8, 2.0);
}

TEST_F(OutputTest, AnOddLeadInStartsOnAWholeFrame) {
    output->set_rate(38400);  // lead-in 5
    queue(frames(400, 8000, -8000));
    clear_queue_tap();
    queue(frames(400, 8000, -8000));
    const std::vector<float> got = queued_floats();
    ASSERT_EQ(queued_lengths().size(), 1u);
    EXPECT_EQ(queued_lengths()[0] % 8, 0u);
    ASSERT_GT(got.size(), 900u);
    // Steady input: every frame keeps left positive and right negative.
    for (size_t i = 0; i < got.size(); i += 2) {
        ASSERT_GT(got[i], 0.0f) << i;
        ASSERT_LT(got[i + 1], 0.0f) << i;
    }
}

TEST_F(OutputTest, AConverterThatCannotBeBuiltDropsTheSoundWithOneLine) {
    testing::internal::CaptureStderr();
    output->set_rate(5000000);
    output->set_rate(6000000);
    queue(frames(100, 1000, 1000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(queued_lengths().empty());
    EXPECT_THAT(err, testing::StartsWith("[fh] Error creating SDL audio converter at 5000000 Hz: "));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // A usable rate brings the sound back.
    output->set_rate(48000);
    queue(frames(100, 1000, 1000));
    EXPECT_EQ(queued_lengths().size(), 1u);
}

TEST_F(OutputTest, TheDumpFileTakesEveryBufferAsItArrived) {
    const std::filesystem::path dump = std::filesystem::temp_directory_path() / "fh_audio_dump_test.raw";
    setenv("FH_AUDIO_DUMP", dump.c_str(), 1);
    output = std::make_unique<fh::AudioOutput>(s_device);
    queue({1, 2, 3, 4, 5, 6, 7, 8}, 0.5f);  // too short to play, still dumped
    queue({-1, 0x7FFF, 9, 10, 11, 12, 13, 14, 15, 16}, 0.5f);
    unsetenv("FH_AUDIO_DUMP");
    output.reset();
    std::ifstream file(dump, std::ios::binary);
    std::vector<int16_t> got(19, 0);
    file.read(reinterpret_cast<char*>(got.data()), 2 * 19);
    EXPECT_EQ(file.gcount(), 36);
    got.resize(18);
    EXPECT_EQ(got, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8, -1, 0x7FFF, 9, 10, 11, 12, 13, 14, 15, 16}));
    std::filesystem::remove(dump);
}

TEST(MicrocodeLookupTest, AudioTasksGetTheAudioMicrocode) {
    vornic::OSTask task{};
    task.type = vornic::task_type_audio;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fh::microcode_for_task(&task), &fh::aspMain);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // FH_TRACE is not set here
    task.type = vornic::task_type_graphics;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fh::microcode_for_task(&task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown RSP task type: 1\n");
}

}  // namespace
}  // namespace fh_test
