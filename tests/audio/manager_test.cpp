// The audio manager: creation (frame size, records, queues, the thread), one
// audio frame against recording fakes of the scheduler, the audio interface and
// the sound player's hooks, and the audio thread's bursts as console threads,
// with an SDK sound started by a game thread heard in the buffers handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <string>

#include "audio/audio.h"
#include "audio/library/library.h"
#include "audio/library/library_kit.h"
#include "audio/library/sndplayer.h"
#include "audio/manager.h"
#include "kernel/calls.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "support/console_threads.h"

namespace fh_test {
namespace manager_test {

// The seams and tests read the message count of a queue at its address + 8, as an OSMesgQueue
// keeps it.
constexpr uint32_t frame_queue = 0x800E76C8, done_queue = 0x800E7748, sched = 0x800CD3F8;
constexpr uint32_t wave_rom = 0x4000;

// What the fakes saw, in call order. The seams write it through g_rec, and the tests compare it
// after the calls return.
struct Recorded {
    std::vector<std::string> events;
    std::vector<std::pair<uint32_t, uint32_t>> submitted;  // (scheduler, task)
    std::vector<uint32_t> done_waiting_at_update;          // messages in the done queue when snd_update ran
    std::vector<uint32_t> buffers;                         // osAiSetNextBuffer: address
    std::vector<uint32_t> sizes;                           // and size
    std::vector<std::vector<std::array<int16_t, 2>>> audio;  // the pairs of each buffer handed over
    // Each osAiGetStatus call takes one answer from the front. Once the queue is empty the answer
    // is 0x80000000, the full bit, so a loop that fills the interface comes to an end.
    std::deque<uint32_t> status;                           // osAiGetStatus answers; then full
    // Raw arguments: event_mesg holds event, queue and message; client holds the scheduler and the
    // queue, leaving out the argument between them; thread holds the six osCreateThread arguments
    // and then the thread passed to osStartThread.
    std::vector<uint32_t> event_mesg, client, thread;
};
// Valid from SetUp to TearDown. The seams dereference it without a check, so none of them may run
// outside that span.
Recorded* g_rec = nullptr;

// Runs the translated manager in console memory with its neighbours replaced: the scheduler, the
// audio interface and the sound player's lock, unlock and update. The synthesizer and the message
// queues are the real ones, so the command lists and the samples are computed rather than faked.
class ManagerTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        lay_out_segment_for_library();
        g_rec = &rec;
        rom.assign(0x10000, 0);
        seam("fh::osAiGetStatus_fh", [](uint8_t*, kalvo_context* ctx) {
            uint32_t s = 0x80000000;
            if (!g_rec->status.empty()) {
                s = g_rec->status.front();
                g_rec->status.pop_front();
            }
            kalvo::set_result_u32(ctx, s);
        });
        // Returns the requested rate unchanged, so a test can expect exactly the rate it passed to
        // create.
        seam("vornic::osAiSetFrequency_kalvo", [](uint8_t*, kalvo_context* ctx) { ctx->r2 = ctx->r4; });
        seam("fh::osSetEventMesg_fh", [](uint8_t*, kalvo_context* ctx) {
            g_rec->event_mesg = {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)};
        });
        seam("game::osScAddClient", [](uint8_t*, kalvo_context* ctx) {
            g_rec->client = {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r6)};
        });
        seam("game::snd_player_lock", [](uint8_t*, kalvo_context*) { g_rec->events.push_back("lock"); });
        seam("game::snd_player_unlock", [](uint8_t*, kalvo_context*) { g_rec->events.push_back("unlock"); });
        seam("game::snd_update", [](uint8_t* rdram, kalvo_context*) {
            g_rec->events.push_back("update");
            // The submit seam has already replied by now. A count of 1 therefore means the frame
            // has not yet received the reply, and 0 would mean it waited for the task before
            // updating the sounds.
            g_rec->done_waiting_at_update.push_back(kalvo::read_u32(rdram, done_queue + 8));
        });
        // The scheduler runs the task through the microcode at once and replies.
        seam("game::sched_submit_task", [this](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t s = static_cast<uint32_t>(ctx->r4), task = static_cast<uint32_t>(ctx->r5);
            rec.events.push_back("submit");
            rec.submitted.emplace_back(s, task);
            // The task pointer is the record + 8. From the record's start, +0x48 and +0x4C are the
            // command list's address and byte length, and +0x58 and +0x5C are the reply queue and
            // the reply message.
            const uint32_t r = task - 8;
            EXPECT_EQ(run_at(kalvo::read_u32(rdram, r + 0x48), kalvo::read_s32(rdram, r + 0x4C)), 1u);
            // The reply is queued before the submit returns, so the frame's later wait on the done
            // queue finds it and does not block.
            vornic::mesg_queue_send(rdram, kalvo::read_u32(rdram, r + 0x58), kalvo::read_u32(rdram, r + 0x5C), false, false);
        });
        seam("fh::osAiSetNextBuffer_fh", [](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t buffer = static_cast<uint32_t>(ctx->r4), size = static_cast<uint32_t>(ctx->r5);
            g_rec->events.push_back("hand over");
            g_rec->buffers.push_back(buffer);
            g_rec->sizes.push_back(size);
            std::vector<std::array<int16_t, 2>> pairs;
            // One pair is two 16-bit samples, 4 bytes, so 1472 bytes give 368 pairs. The limit of
            // 0x10000 bytes keeps a wildly wrong size from running through memory.
            for (uint32_t i = 0; i + 4 <= size && i < 0x10000; i += 4)
                pairs.push_back({kalvo::read_s16(rdram, buffer + i), kalvo::read_s16(rdram, buffer + i + 2)});
            // The samples are copied at the hand-over, so a test can compare them after later
            // frames have run.
            g_rec->audio.push_back(std::move(pairs));
        });
    }
    // The seams go before g_rec is cleared, because their replacements write through it.
    void TearDown() override {
        vornic::drain_external_messages(rdram);  // a start message sent from this host thread
        thread_seams.clear();
        seams.clear();
        g_rec = nullptr;
        LibraryTest::TearDown();
    }
    // A replacement lasts as long as its ScopedSeam object, so the vector keeps it in force until
    // it is cleared.
    void seam(const char* name, SeamReplacement r) { seams.push_back(std::make_unique<ScopedSeam>(name, std::move(r))); }

    // The manager as the sound player's set-up creates it, with the test's factor.
    void create(float factor, int32_t rate, int32_t voices = 4) {
        // The factor is the length of a frame in seconds; creation multiplies it by the rate. It
        // must be in memory before audio_mgr_create runs.
        at(0x800A9B60).f32(factor);
        call(game::audlib_heap_init, {heap, heap_area, heap_bytes});
        setup_sample_dma();  // the cartridge behind the DMA thread's read
        // Written from +0: the two voice counts, 64, 0, then a zero word at +0x10, the heap at
        // +0x14 and a zero rate at +0x18. Creation fills in +0x10 and +0x18, which the first test
        // reads back.
        at(config).s32(voices).s32(voices).s32(64).s32(0).u32(0).u32(heap).s32(0).u8(0).skip(3).u32(0);
        const uint32_t mgr = place(12);
        at(mgr).s32(rate).u32(1).s32(2048);
        // Creating and starting the thread is replaced during creation, so the arguments are
        // recorded and no audio thread runs. A test can then inspect the manager, or call
        // audio_frame itself, without another thread taking messages.
        thread_seams.push_back(std::make_unique<ScopedSeam>("vornic::osCreateThread_kalvo", [](uint8_t* rdram, kalvo_context* ctx) {
            g_rec->thread = {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                             static_cast<uint32_t>(ctx->r7), kalvo::arg_u32(rdram, ctx, 4), kalvo::arg_u32(rdram, ctx, 5)};
        }));
        thread_seams.push_back(std::make_unique<ScopedSeam>("vornic::osStartThread_kalvo", [](uint8_t*, kalvo_context* ctx) {
            g_rec->thread.push_back(static_cast<uint32_t>(ctx->r4));
        }));
        call(game::audio_mgr_create, {config, 12, mgr});
        // The real thread calls are back in place before a test starts console threads of its own.
        thread_seams.clear();
    }
    // The three record pointers stand in a table of words, so record(2) is read from 0x800E76F8.
    uint32_t record(uint32_t i) const { return kalvo::read_u32(rdram, 0x800E76F0 + 4 * i); }
    int32_t frame_size() const { return kalvo::read_s32(rdram, 0x800E7760); }

    Recorded rec;
    std::vector<std::unique_ptr<ScopedSeam>> seams, thread_seams;
};

// Since the thread is not really started, everything creation left behind, including the start
// message, can still be read from memory and the frame queue.
TEST_F(ManagerTest, CreationSizesTheFrameAndLaysOutRecordsQueuesAndTheThread) {
    create(1.0f / 60.0f, 22050);
    EXPECT_EQ(frame_size(), 368) << "367.5 rounded up, then to a multiple of 16";
    EXPECT_EQ(kalvo::read_s32(rdram, config + 0x18), 22050) << "the interface's rate is the synthesizer's";
    EXPECT_EQ(kalvo::read_u32(rdram, config + 0x10), 0x0026E5D0u);
    // This is the same address the later test passes to syn_add_player as the synthesizer.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800B3140), 0x800E76FCu) << "the library is open";

    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t r = record(i);
        ASSERT_NE(r, 0u);
        EXPECT_NE(kalvo::read_u32(rdram, r), 0u) << "an output buffer";
        // Twelve words of an OSTask from +0x18 to +0x44: type 2 (audio), flags, the boot code,
        // microcode and microcode data with their sizes, then empty stack and output fields. The
        // list's address and length follow at +0x48 and +0x4C and are set by a frame.
        const std::vector<uint32_t> want = {2, 0, 0x800B7C88, 208, 0x800BA278, 4096, 0x800BB8A8, 2048, 0, 0, 0, 0};
        for (uint32_t k = 0; k < want.size(); ++k) EXPECT_EQ(kalvo::read_u32(rdram, r + 0x18 + 4 * k), want[k]) << i << " +" << 0x18 + 4 * k;
        EXPECT_EQ(kalvo::read_u32(rdram, r + 0x50), 0u);
        EXPECT_EQ(kalvo::read_u32(rdram, r + 0x58), done_queue);
        EXPECT_EQ(kalvo::read_u32(rdram, r + 0x5C), r) << "the reply is the record itself";
    }
    EXPECT_NE(record(0), record(1));
    // 60 windows, one chain from the first record, each with its own buffer.
    std::vector<uint32_t> chain = list_members(0x800E71F0);
    chain.insert(chain.begin(), 0x800E71F0);
    ASSERT_EQ(chain.size(), 60u);
    for (uint32_t i = 0; i < 60; ++i) {
        // The windows are 20 bytes apart and linked in address order, so the last stands at
        // 0x800E71F0 + 1180 = 0x800E768C.
        EXPECT_EQ(chain[i], 0x800E71F0 + 20 * i);
        EXPECT_NE(kalvo::read_u32(rdram, chain[i] + 0x10), 0u);
    }
    EXPECT_NE(kalvo::read_u32(rdram, 0x800E76E8), kalvo::read_u32(rdram, 0x800E76EC)) << "two command lists";
    // Event 6 is the audio interface's. Its message, 7, is the same value as the start message, so
    // the thread handles both alike.
    EXPECT_EQ(rec.event_mesg, (std::vector<uint32_t>{6, frame_queue, 7}));
    // Thread, id 8, entry, argument 0, stack pointer, and priority 12 as passed to
    // audio_mgr_create; the last value shows that the thread created is also the one started.
    EXPECT_EQ(rec.thread, (std::vector<uint32_t>{0x800E6FC0, 8, 0x0026E43C, 0, 0x800F7330, 12, 0x800E6FC0}));
    const uint32_t message = place(4);
    // Flag 0 means do not block: an empty queue would give -1 here instead of hanging the test.
    EXPECT_EQ(call(vornic::osRecvMesg_kalvo, {frame_queue, message, 0}).v0, 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, message), 7u) << "the start message waits in the frame queue";
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800E7768), heap);
}

TEST_F(ManagerTest, AFrameSizeThatIsAlreadyWholeIsNotRaised) {
    // 32768 / 64 is exactly 512, which is 32 * 16. Rounding that added one regardless would reach
    // 513 and then 528.
    create(1.0f / 64.0f, 32768);
    EXPECT_EQ(frame_size(), 512);
}

// No player is attached to the synthesizer, so the list stays empty and the frame returns 0. The
// lock is still taken and released, but the sounds are not updated and no buffer is handed over.
TEST_F(ManagerTest, AFrameWithoutCommandsSubmitsNothing) {
    create(1.0f / 60.0f, 22050);
    EXPECT_EQ(call(game::audio_frame, {record(0), 0}).v0, 0u);
    EXPECT_TRUE(rec.submitted.empty());
    EXPECT_TRUE(rec.buffers.empty());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"lock", "unlock"}));
}

TEST_F(ManagerTest, AFrameSubmitsItsListUpdatesTheSoundsWhileTheTaskRunsAndHandsTheBufferOver) {
    create(1.0f / 60.0f, 22050);
    // A client of the manager's synthesizer, so the frame has commands.
    const uint32_t client = place(0x14);
    // The word at +8 is the player's handler. It asks to be called again after 100000
    // microseconds, 2205 samples at this rate, while the two frames together take 736.
    kalvo::write_u32(rdram, client + 8, set_routine([](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 100000); }));
    call(game::syn_add_player, {0x800E76FC, client});
    const uint32_t lists[2] = {kalvo::read_u32(rdram, 0x800E76E8), kalvo::read_u32(rdram, 0x800E76EC)};
    for (uint32_t f = 0; f < 2; ++f) {
        const uint32_t r = record(f);
        EXPECT_EQ(call(game::audio_frame, {r, 0}).v0, 1u);
        EXPECT_EQ(kalvo::read_u32(rdram, r + 0x48), lists[f]) << "the lists alternate";
        const uint32_t bytes = kalvo::read_u32(rdram, r + 0x4C);
        // The byte length in the record marks the end of the list. If it were too short, the last
        // command read would not be the store of the output.
        const std::vector<AudioCommand> list = read_commands(rdram, lists[f], lists[f] + bytes);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().op(), aop::savebuff) << "the whole list, up to the output's store";
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const AudioCommand& c) { return c.op() == aop::segment; }), 3)
            << "slices of 160, 160 and 48";
        // The record keeps the frame's length in samples at +4; the size handed over is that times
        // 4 bytes, 368 * 4 = 1472.
        EXPECT_EQ(kalvo::read_s16(rdram, r + 4), 368);
        EXPECT_EQ(rec.submitted.back(), std::make_pair(sched, r + 8));
        EXPECT_EQ(rec.buffers.back(), kalvo::read_u32(rdram, r));
        EXPECT_EQ(rec.sizes.back(), 1472u);
    }
    // The order matters: building the list happens under the lock, while the update runs after the
    // lock is released and the task is submitted.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"lock", "unlock", "submit", "update", "hand over", "lock", "unlock",
                                                    "submit", "update", "hand over"}));
    EXPECT_EQ(rec.done_waiting_at_update, (std::vector<uint32_t>{1, 1})) << "the task-done wait comes after the update";
    EXPECT_EQ(kalvo::read_u32(rdram, done_queue + 8), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800B1978), 2u) << "each frame counted";
}

// ---- the audio thread ---------------------------------------------------------------------

struct ThreadPlan {
    // Shared between the test and game_thread, which has no parameter of its own for it. The test
    // sets player before the scenario starts and reads frames_after once it has finished.
    uint32_t player = 0;
    std::vector<size_t> frames_after;  // frames handed over after each step of the game thread
};
ThreadPlan* g_plan = nullptr;

void send(uint8_t* rdram, kalvo_context* ctx, uint32_t message) {
    // Flag 0 does not block, so a message sent to a full queue would be lost. The audio thread
    // empties the queue between sends.
    game::kernel::call(vornic::osSendMesg_kalvo, rdram, ctx, {frame_queue, message, 0});
}

// The game thread: starts a sound, then feeds the frame queue as the interface,
// the retrace and a reset would.
void game_thread(uint8_t* rdram, kalvo_context* ctx) {
    game::kernel::call(game::alSndpSetSound, rdram, ctx, {g_plan->player, 0});
    game::kernel::call(game::alSndpPlay, rdram, ctx, {g_plan->player});
    // Still 0: the start message was handled first, but the interface reported full.
    g_plan->frames_after.push_back(g_rec->buffers.size());
    send(rdram, ctx, 7);
    g_plan->frames_after.push_back(g_rec->buffers.size());
    // Message 1 stands for a retrace. Twenty of them make no frame; the next one, sent separately
    // below, completes the count of 21.
    for (int i = 0; i < 20; ++i) send(rdram, ctx, 1);
    g_plan->frames_after.push_back(g_rec->buffers.size());
    send(rdram, ctx, 1);
    g_plan->frames_after.push_back(g_rec->buffers.size());
    send(rdram, ctx, 4);
    g_plan->frames_after.push_back(g_rec->buffers.size());
}

TEST_F(ManagerTest, TheThreadRunsBurstsOnTheInterfacesEventAndEveryTwentyFirstRetrace) {
    create(1.0f / 60.0f, 22050);
    // The message has to be in the queue before the threads start, so that the audio thread finds
    // it at its first receive.
    vornic::drain_external_messages(rdram);  // the start message, sent from this host thread, into its queue
    // A raw 16-bit sine in the cartridge, played as an SDK sound of volume 96/127.
    std::vector<int16_t> x;
    // A period of 50 samples. The 1200 samples outlast the 3 * 368 = 1104 that are played, so the
    // comparison never reaches the end of the wave.
    for (int k = 0; k < 1200; ++k) x.push_back(static_cast<int16_t>(std::lround(10000.0 * std::sin(2 * M_PI * k / 50.0))));
    for (size_t i = 0; i < x.size(); ++i) {
        // Cartridge data is big-endian, so the high byte is stored first.
        rom[wave_rom + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(x[i]) >> 8);
        rom[wave_rom + 2 * i + 1] = static_cast<uint8_t>(x[i]);
    }
    at(0x800AA980).f32(1.0f);
    at(0x800AA9AC).f32(0.001f);
    at(0x800AA9C8).f64(2147483520.0);
    const uint32_t player = place(0x54), cfg = place(12), env = place(16), snd = place(16);
    at(cfg).s32(2).s32(8).u32(heap);
    call(game::alSndpNew, {player, cfg});
    // No attack time and 127 for both volumes give full level from the first sample, and a decay
    // time of -1 holds it. The expected gain can therefore be one constant.
    at(env).s32(0).s32(-1).s32(0).u8(127).u8(127);
    at(snd).u32(env).u32(0).u32(raw_wave(wave_rom, 2400)).u8(64).u8(96);
    // The first sound gets id 0, the one game_thread selects.
    ASSERT_EQ(static_cast<int32_t>(call(game::alSndpAllocate, {player, snd}).v0), 0);

    // Code books waiting in the cache: each burst counts the non-zero ones down.
    const uint32_t slots[3] = {place(144), place(144), place(144)};
    // The link is at +0 and the count at +8. Counts 5, 0 and 1 become 2, 0 and 0 after three
    // bursts: one falls normally, and the others must stop at 0 instead of wrapping to 65535.
    at(slots[0]).u32(slots[1]).u32(0).u16(5);
    at(slots[1]).u32(slots[2]).u32(0).u16(0);
    at(slots[2]).u32(0).u32(0).u16(1);
    kalvo::write_u32(rdram, 0x800E76C4, slots[0]);

    // The start message finds the interface full; the event then makes two frames
    // (status 0, 0x40000000, then full), the 21st retrace one more.
    rec.status = {0x80000000, 0, 0x40000000, 0xC0000000, 0, 0x80000000};
    ThreadPlan plan;
    plan.player = player;
    g_plan = &plan;
    {
        ThreadScenario s(rdram, kit_base_above_game);
        // Priority 20 against the game thread's 10: a message wakes the audio thread, which
        // finishes its burst before the send returns. The counts in frames_after depend on this.
        s.create_thread(0, 8, 20, game::audio_thread_main);
        s.create_thread(1, 30, 10, game_thread);
        s.end_when(ThreadScenario::End::all_waiting);
        s.start({0, 1});
        EXPECT_TRUE(s.finish());
    }
    g_plan = nullptr;
    EXPECT_EQ(plan.frames_after, (std::vector<size_t>{0, 2, 2, 3, 3}));
    EXPECT_TRUE(rec.status.empty());
    EXPECT_EQ(rec.client, (std::vector<uint32_t>{sched, frame_queue}));
    EXPECT_EQ(rec.buffers, (std::vector<uint32_t>{kalvo::read_u32(rdram, record(0)), kalvo::read_u32(rdram, record(1)),
                                                  kalvo::read_u32(rdram, record(2))}))
        << "records in order 0, 1, 2";
    EXPECT_EQ(kalvo::read_u16(rdram, slots[0] + 8), 2) << "three bursts";
    EXPECT_EQ(kalvo::read_u16(rdram, slots[1] + 8), 0);
    EXPECT_EQ(kalvo::read_u16(rdram, slots[2] + 8), 0);

    // The sound through the dry path: volume squared, the equal-power pan of 64
    // and the dry gain, the resampler's delay.
    const int32_t vol = 96 * 32767 / 127;
    // With volume 96, vol is 24768 and its square shifted down by 15 is 18721.
    const int32_t squared = (vol * vol) >> 15;
    std::vector<std::array<int16_t, 2>> out;
    for (const auto& b : rec.audio) out.insert(out.end(), b.begin(), b.end());
    ASSERT_EQ(out.size(), 3u * 368);
    for (size_t n = 0; n < out.size(); ++n) {
        // Output sample n carries wave sample n - resample_delay; the samples before that must be
        // silent.
        const int64_t k = static_cast<int64_t>(n) - resample_delay;
        const double s = k >= 0 ? x[static_cast<size_t>(k)] : 0.0;
        for (int side = 0; side < 2; ++side) {
            // The right side uses the mirrored pan, 127 - 64 = 63. The tolerance of 2 below leaves
            // room for fixed-point rounding along the way.
            const double gain = ((eqpower(side == 0 ? 64 : 63) * squared) >> 15) / 32768.0 * (eqpower(0) / 32768.0);
            ASSERT_NEAR(out[n][side], s * gain, 2.0) << "sample " << n << (side == 0 ? " left" : " right");
        }
    }
    // Guards against a gain that is wrongly near zero, with which silence would pass the
    // comparison above.
    EXPECT_GT(std::abs(out[14][0]), 2000) << "the sine is heard";
}

}  // namespace
}  // namespace fh_test
