// The RSP/RDP task scheduler on console threads. A "main" thread creates the
// scheduler, submits tasks and posts the completion and retrace messages itself
// (667 RSP done, 668 RDP done, 666 retrace), noting every step in a journal; the
// task starts, buffer swaps and loader notes reach the same journal through
// seams, and the replies as the main thread takes them. One scenario runs with
// the runtime's real graphics and SP task threads and the fake renderer; another
// shows the fatal end on a full audio reply queue. Both run in child processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "events/event_threads.h"
#include "events/hooks.h"
#include "kalvo/runtime_state.h"
#include "kernel_fixture.h"
#include "os/entry_points.h"
#include "platform/clock.h"
#include "queues/queues.h"
#include "support/console_threads.h"
#include "support/fake_renderer.h"
#include "support/seams.h"
#include "vi/vi.h"

namespace kernel_test {
namespace scheduler_test {

using kalvo::read_u32;
using kalvo::write_u32;
using ::testing::ElementsAreArray;
namespace sc = game::kernel::sched;
namespace st = game::kernel::sched_task;
namespace pc = game::kernel::pacing;
namespace fr = game::kernel::frame_record;

constexpr uint32_t sched = sc::record;
constexpr uint32_t main_queue = 0x800CD398;
constexpr uint32_t main_client = 0x800CD988;
constexpr uint32_t sched_stack_top = 0x801033B0;
constexpr int32_t sched_priority = 20;
constexpr int32_t main_priority = 10;
constexpr uint32_t dl_buffer_0 = 0x80103E38, dl_buffer_1 = 0x80103E3C;
constexpr uint32_t rdp_end_word = 0x80103E00;
// Framebuffers and audio tasks.
constexpr uint32_t fb_a = 0x80380000, fb_b = 0x803A5800, fb_c = 0x803CB000, fb_d = 0x803F0800;
constexpr uint32_t audio_task = 0x80108000, audio_task_2 = 0x80108080;
constexpr uint32_t audio_reply_queue = 0x80109000, audio_reply_ring = 0x80109040;
constexpr uint32_t audio_reply = 0xA0D10000;

uint32_t frame(int i) { return game::kernel::game_state + fr::size * static_cast<uint32_t>(i); }

// ---- the journal ----------------------------------------------------------------------------
std::mutex g_mutex;
std::vector<std::string> g_journal;
std::map<uint32_t, std::string> g_names;

void note(const std::string& line) {
    std::lock_guard lock(g_mutex);
    g_journal.push_back(line);
}
std::string name_of(uint32_t v) {
    std::lock_guard lock(g_mutex);
    auto it = g_names.find(v);
    if (it != g_names.end()) return it->second;
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}
std::vector<std::string> journal() {
    std::lock_guard lock(g_mutex);
    return g_journal;
}

// Seams: task starts are only noted (the emulated RSP is not asked); swaps are
// noted and passed on; the resource loader's note is recorded.
void noted_start(uint8_t*, kalvo_context* ctx) { note("start " + name_of(static_cast<uint32_t>(ctx->r4) - st::os_task)); }
void noted_swap(uint8_t* rdram, kalvo_context* ctx) {
    note("swap " + name_of(static_cast<uint32_t>(ctx->r4)));
    fh_test::call_real("vornic::osViSwapBuffer_kalvo", rdram, ctx);
}
void noted_loader(uint8_t*, kalvo_context* ctx) { note("loader " + std::to_string(static_cast<uint32_t>(ctx->r5))); }

// ---- steps of the main thread ------------------------------------------------------------------
// Takes every reply waiting in the main queue and the audio reply queue.
void take_replies(uint8_t* rdram) {
    const uint32_t slot = fh_test::word_at(90);
    for (uint32_t q : {main_queue, audio_reply_queue})
        while (vornic::receive_console_message(rdram, q, slot, 0) == 0) note("reply " + name_of(read_u32(rdram, slot)));
}

void post(uint8_t* rdram, uint32_t message) {
    note("post " + std::to_string(message));
    vornic::send_console_message(rdram, sched + sc::interrupt_queue, message, 0);
    take_replies(rdram);
}

void submit(uint8_t* rdram, kalvo_context* ctx, uint32_t task) {
    note("submit " + name_of(task));
    run(game::sched_submit_task, rdram, ctx, {sched, task});
    take_replies(rdram);
}

void create_scheduler(uint8_t* rdram, kalvo_context* ctx) {
    vornic::create_mesg_queue(rdram, main_queue, fh_test::ring_at(0), 16);
    vornic::create_mesg_queue(rdram, audio_reply_queue, audio_reply_ring, 4);
    run(game::osCreateScheduler, rdram, ctx, {sched, sched_stack_top, sched_priority, 0, 1});
    run(game::osScAddClient, rdram, ctx, {sched, main_client, main_queue});
}

class SchedulerTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        vornic::vi_reset();
        {
            std::lock_guard lock(g_mutex);
            g_journal.clear();
            g_names = {{fb_a, "fbA"}, {fb_b, "fbB"}, {fb_c, "fbC"}, {fb_d, "fbD"}, {audio_task, "A1"}, {audio_task_2, "A2"}};
            for (int i = 0; i < 3; ++i) {
                g_names[frame(i)] = "F" + std::to_string(i);
                g_names[frame(i) + 0xD0] = "F" + std::to_string(i) + " done";
            }
            g_names[sched + sc::retrace_message] = "retrace";
            g_names[sched + sc::prenmi_message] = "pre-reset";
            g_names[audio_reply + 1] = "A1 done";
            g_names[audio_reply + 2] = "A2 done";
        }
        write_u32(rdram, pc::frame_record_count, 3);
        write_u32(rdram, dl_buffer_0, 0x80110000);
        write_u32(rdram, dl_buffer_1, 0x80118000);
        set_priority(game::kernel::priority::scheduler, sched_priority);
        // Frames 0-2 draw into A, B, C with display-list buffers 0, 1, 0.
        frame_task(0, fb_a, 1);
        frame_task(1, fb_b, 1);
        frame_task(2, fb_c, 1);
        audio(audio_task, 1);
        audio(audio_task_2, 2);
    }
    void TearDown() override {
        vornic::set_event_message(vornic::event_sp, 0, 0);
        vornic::set_event_message(vornic::event_dp, 0, 0);
        vornic::vi_reset();
        KernelTest::TearDown();
    }

    // Frame record i as the frame code leaves it: its task needs both units and is
    // the last of its frame; the reply is the frame-done message to main_queue.
    void frame_task(int i, uint32_t fb, uint32_t retraces) {
        const uint32_t f = frame(i);
        write_u32(rdram, f + fr::framebuffer, fb);
        write_u32(rdram, f + fr::dl_start, read_u32(rdram, i == 1 ? dl_buffer_1 : dl_buffer_0));
        write_u32(rdram, f + fr::retrace_count, retraces);
        task(f, st::type_graphics, st::last_task | st::needs_rsp | st::needs_rdp, fb, main_queue, f + 0xD0);
    }
    void audio(uint32_t t, uint32_t n) { task(t, st::type_audio, st::needs_rsp, 0, audio_reply_queue, audio_reply + n); }
    void task(uint32_t t, uint32_t type, uint32_t flags, uint32_t fb, uint32_t queue, uint32_t message) {
        for (uint32_t off = 0; off < 0x68; off += 4) write_u32(rdram, t + off, 0);
        write_u32(rdram, t + st::flags, flags);
        write_u32(rdram, t + st::framebuffer, fb);
        write_u32(rdram, t + st::type, type);
        write_u32(rdram, t + st::output_buffer, 0x80120000);
        write_u32(rdram, t + st::output_buffer_end, rdp_end_word);
        write_u32(rdram, t + st::reply_queue, queue);
        write_u32(rdram, t + st::reply_message, message);
    }

    // Runs `body` as the main thread beside the scheduler (and the worker, for
    // the tests that create it); returns the journal.
    std::vector<std::string> run_main(kalvo_func body) {
        fh_test::ScopedSeam start("fh::osSpTaskStartGo_fh", noted_start);
        fh_test::ScopedSeam swap("vornic::osViSwapBuffer_kalvo", noted_swap);
        fh_test::ScopedSeam loader("game::res_loader_notify", noted_loader);
        fh_test::ThreadScenario s(rdram);
        s.service(sched + sc::thread);
        s.service(game::kernel::worker_object);
        s.create_thread(0, 1, main_priority, body);
        EXPECT_TRUE(s.run({0}));
        return journal();
    }
};

// Retrace count 2 for both frames, one retrace since the last swap, and both
// drawings end within one interval: the first frame is swapped at its RDP
// completion (its retraces since the swap plus one reach 2); the second waits in
// the ring, the first swap counts as shown at the next retrace, and the second is
// swapped at the retrace after that. Each frame's reply comes with its RSP
// completion, before its RDP work is done.
TEST_F(SchedulerTest, TwoFramesOfRetraceCountTwoSwapAtRdpDoneAndAtTheRetraceAfterNext) {
    write_u32(rdram, frame(0) + fr::retrace_count, 2);
    write_u32(rdram, frame(1) + fr::retrace_count, 2);
    write_u32(rdram, pc::swap_retrace_count, 1);
    const auto got = run_main([](uint8_t* rdram, kalvo_context* ctx) {
        create_scheduler(rdram, ctx);
        submit(rdram, ctx, frame(0));
        submit(rdram, ctx, frame(1));
        for (uint32_t m : {sc::msg_rsp_done, sc::msg_rdp_done, sc::msg_rsp_done, sc::msg_rdp_done, sc::msg_retrace,
                           sc::msg_retrace, sc::msg_retrace})
            post(rdram, m);
    });
    EXPECT_THAT(got, ElementsAreArray<std::string>({
                         "submit F0", "start F0",                                   // message 6 starts it at once
                         "submit F1",                                               // both units are busy
                         "post 667", "loader 0", "reply F0 done",                   // reply before the RDP is done
                         "post 668", "swap fbA", "start F1",                        // h0 = 2 >= 2, nothing waits
                         "post 667", "loader 1", "reply F1 done",                   //
                         "post 668",                                                // a swap is pending: into the ring
                         "post 666", "reply retrace",                               // fbA shown; 0 + 1 < 2
                         "post 666", "swap fbB", "reply retrace",                   // 1 + 1 >= 2
                         "post 666", "reply retrace",                               // nothing left
                     }));
    EXPECT_EQ(read_u32(rdram, pc::shown_fb), fb_b);
    EXPECT_EQ(read_u32(rdram, pc::history0), 2u);
    EXPECT_EQ(read_u32(rdram, pc::history1), 2u);
    EXPECT_EQ(read_u32(rdram, pc::ring_count), 0u);
    EXPECT_EQ(read_u32(rdram, pc::ring_read), 1u);
    EXPECT_EQ(read_u32(rdram, sched + sc::retrace_count), 3u);
}

// A frame whose buffer is on screen, being shown by the video interface, or
// about to be shown does not start even with both units free; it starts at a
// later dispatch once that has moved on.
TEST_F(SchedulerTest, TaskDrawingIntoAShownOrPendingBufferWaits) {
    struct Row {
        const char* what;
        kalvo_func block;
        kalvo_func unblock;
    };
    const Row rows[] = {
        {"shown", [](uint8_t* rdram, kalvo_context*) { write_u32(rdram, pc::shown_fb, fb_a); },
         // The pending swap to D counts as shown at the next retrace.
         [](uint8_t* rdram, kalvo_context*) {
             write_u32(rdram, pc::swap_pending, 1);
             write_u32(rdram, pc::swap_pending_fb, fb_d);
         }},
        {"being shown",
         [](uint8_t*, kalvo_context*) {
             vornic::vi_use_placeholder(fb_a);
             vornic::vi_latch_pending();
         },
         [](uint8_t*, kalvo_context*) {
             vornic::vi_use_placeholder(fb_d);
             vornic::vi_latch_pending();
         }},
        {"about to be shown",
         [](uint8_t* rdram, kalvo_context*) {
             write_u32(rdram, pc::swap_pending, 1);
             write_u32(rdram, pc::swap_pending_fb, fb_a);
             write_u32(rdram, pc::shown_fb, fb_d);
         },
         // The next retrace shows A; a swap to D after it moves A off the screen.
         [](uint8_t* rdram, kalvo_context*) {
             write_u32(rdram, pc::swap_pending, 1);
             write_u32(rdram, pc::swap_pending_fb, fb_d);
         }},
    };
    static const Row* current = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        current = &row;
        const auto got = run_main([](uint8_t* rdram, kalvo_context* ctx) {
            create_scheduler(rdram, ctx);
            current->block(rdram, ctx);
            submit(rdram, ctx, frame(0));
            post(rdram, sc::msg_retrace);
            current->unblock(rdram, ctx);
            post(rdram, sc::msg_retrace);
        });
        EXPECT_THAT(got, ElementsAreArray<std::string>(
                             {"submit F0", "post 666", "reply retrace", "post 666", "start F0", "reply retrace"}));
        TearDown();
    }
}

// An audio task submitted while a graphics task without the parallel flag runs:
// the graphics task is asked to yield; it never does here, so the audio task
// starts as soon as the RSP is free, ahead of the graphics task queued before it.
TEST_F(SchedulerTest, AudioWhileGraphicsRunsAsksForAYieldAndGoesAheadOfTheGraphicsList) {
    const auto got = run_main([](uint8_t* rdram, kalvo_context* ctx) {
        create_scheduler(rdram, ctx);
        submit(rdram, ctx, frame(0));
        submit(rdram, ctx, frame(1));
        submit(rdram, ctx, audio_task);
        note("F0 state " + std::to_string(read_u32(rdram, frame(0) + st::state)));
        post(rdram, sc::msg_rsp_done);  // F0's RSP part
        post(rdram, sc::msg_rdp_done);  // F0's RDP part: F1 still needs the RSP
        post(rdram, sc::msg_rsp_done);  // the audio task
    });
    EXPECT_THAT(got, ElementsAreArray<std::string>({
                         "submit F0", "start F0", "submit F1", "submit A1",
                         "F0 state 19",  // needs both units, yield requested
                         "post 667", "loader 0", "start A1", "reply F0 done",
                         "post 668", "swap fbA",
                         "post 667", "start F1", "reply A1 done",
                     }));
    EXPECT_EQ(read_u32(rdram, sched + sc::audio_pending), 0u);
    EXPECT_EQ(read_u32(rdram, sched + sc::gfx_head), 0u);
}

// The worker is raised when a frame's last task is submitted and lowered two
// retraces later; a frame submitted during the countdown does not restart it.
TEST_F(SchedulerTest, WorkerIsRaisedForTwoRetracesFromAFramesSubmission) {
    const auto got = run_main([](uint8_t* rdram, kalvo_context* ctx) {
        run(game::worker_create, rdram, ctx, {game::kernel::worker_object, 3});
        create_scheduler(rdram, ctx);
        auto state = [rdram] {
            note("worker " + std::to_string(kalvo::read_s32(rdram, game::kernel::worker_object + 0x04)) + " count " +
                 std::to_string(read_u32(rdram, pc::worker_boost_count)));
        };
        state();
        submit(rdram, ctx, audio_task);  // audio never raises it
        state();
        post(rdram, sc::msg_rsp_done);
        submit(rdram, ctx, frame(0));
        state();
        post(rdram, sc::msg_retrace);
        state();
        submit(rdram, ctx, frame(1));
        state();
        post(rdram, sc::msg_retrace);
        state();
        post(rdram, sc::msg_retrace);
        state();
    });
    std::vector<std::string> states;
    for (const std::string& line : got)
        if (line.rfind("worker", 0) == 0) states.push_back(line);
    EXPECT_THAT(states, ElementsAreArray<std::string>({"worker 2 count 0", "worker 2 count 0", "worker 9 count 2",
                                                       "worker 9 count 1", "worker 9 count 1", "worker 2 count 0",
                                                       "worker 2 count 0"}));
}

// Clients get the retrace message at every retrace and the pre-reset message
// once, without blocking: a client whose queue is full misses them and the
// others still get theirs.
TEST_F(SchedulerTest, RetraceAndPreResetMessagesReachEveryClient) {
    constexpr uint32_t client_b = 0x8010A000, client_c = 0x8010A010;
    const auto got = run_main([](uint8_t* rdram, kalvo_context* ctx) {
        vornic::create_mesg_queue(rdram, fh_test::queue_at(1), fh_test::ring_at(1), 8);
        vornic::create_mesg_queue(rdram, fh_test::queue_at(2), fh_test::ring_at(2), 1);
        vornic::send_console_message(rdram, fh_test::queue_at(2), 0x5555, 0);  // full
        create_scheduler(rdram, ctx);
        run(game::osScAddClient, rdram, ctx, {sched, client_b, fh_test::queue_at(1)});
        run(game::osScAddClient, rdram, ctx, {sched, client_c, fh_test::queue_at(2)});
        post(rdram, sc::msg_prenmi);
        post(rdram, sc::msg_retrace);
        const uint32_t slot = fh_test::word_at(91);
        while (vornic::receive_console_message(rdram, fh_test::queue_at(1), slot, 0) == 0)
            note("b " + name_of(read_u32(rdram, slot)));
        while (vornic::receive_console_message(rdram, fh_test::queue_at(2), slot, 0) == 0)
            note("c " + name_of(read_u32(rdram, slot)));
    });
    EXPECT_THAT(got, ElementsAreArray<std::string>({"post 669", "reply pre-reset", "post 666", "reply retrace",
                                                    "b pre-reset", "b retrace", "c 00005555"}));
    EXPECT_EQ(kalvo::read_s16(rdram, sched + sc::retrace_message), 1);
    EXPECT_EQ(kalvo::read_s16(rdram, sched + sc::prenmi_message), 4);
}

// ---- child processes ------------------------------------------------------------------------

// The audio manager has stopped taking its replies: its full reply queue halts the game.
void audio_reply_into_a_full_queue() {
    uint8_t* rdram = fh_test::console_memory();
    fh_test::ScopedSeam start("fh::osSpTaskStartGo_fh", noted_start);
    fh_test::ThreadScenario s(rdram);
    s.service(sched + sc::thread);
    s.create_thread(0, 1, main_priority, [](uint8_t* rdram, kalvo_context* ctx) {
        create_scheduler(rdram, ctx);
        vornic::create_mesg_queue(rdram, audio_reply_queue, audio_reply_ring, 1);
        vornic::send_console_message(rdram, audio_reply_queue, 0x1234, 0);
        run(game::sched_submit_task, rdram, ctx, {sched, audio_task});
        vornic::send_console_message(rdram, sched + sc::interrupt_queue, sc::msg_rsp_done, 0);
        std::fprintf(stderr, "the scheduler went on\n");
    });
    s.run({0});
    std::_Exit(0);
}

TEST_F(SchedulerTest, FullAudioReplyQueueEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(audio_reply_into_a_full_queue(), ::testing::ExitedWithCode(1),
                ::testing::AllOf(::testing::HasSubstr("[game] the reply queue 0x80109000 of audio task 0x80108000 is full"),
                                 ::testing::HasSubstr("Exiting with exit status '1'. Function sched_handle_rsp_done"),
                                 ::testing::Not(::testing::HasSubstr("the scheduler went on"))));
}

// The runtime's graphics thread (with the fake renderer) and SP task thread send
// the completions. Two frames of retrace count 2 and an audio task are
// submitted; the main thread keeps taking its replies (each take delivers what
// the host threads posted) until all three are back and the second frame is in
// the ring; then it posts two retraces.
bool run_audio_task(uint8_t*, const vornic::OSTask*) { return true; }

void completions_from_the_runtime_threads() {
    uint8_t* rdram = fh_test::console_memory();
    vornic::install_host_callbacks(vornic::RspRunner{nullptr, run_audio_task},
                                   vornic::RendererHooks{fh_test::FakeRendererContext::create, nullptr}, {}, {}, {},
                                   {}, {}, {});
    vornic::start_event_threads(rdram, vornic::WindowInfo{});
    fh_test::ScopedSeam swap("vornic::osViSwapBuffer_kalvo", noted_swap);
    fh_test::ScopedSeam loader("game::res_loader_notify", noted_loader);
    fh_test::ThreadScenario s(rdram);
    s.service(sched + sc::thread);
    s.create_thread(0, 1, main_priority, [](uint8_t* rdram, kalvo_context* ctx) {
        create_scheduler(rdram, ctx);
        submit(rdram, ctx, frame(0));
        submit(rdram, ctx, frame(1));
        submit(rdram, ctx, audio_task);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto replies = [] {
            int n = 0;
            for (const std::string& line : journal()) n += line.rfind("reply", 0) == 0;
            return n;
        };
        while ((replies() < 3 || read_u32(rdram, pc::ring_count) != 1 || read_u32(rdram, sched + sc::rdp_task) != 0) &&
               std::chrono::steady_clock::now() < deadline) {
            vornic::platform::sleep_for_ns(1000000);
            take_replies(rdram);
        }
        note("settled");
        post(rdram, sc::msg_retrace);
        post(rdram, sc::msg_retrace);
    });
    const bool ended = s.run({0});
    std::string swaps, replies;
    bool settled_before_retraces = false;
    for (const std::string& line : journal()) {
        if (line.rfind("swap", 0) == 0) swaps += line + (settled_before_retraces ? " (retrace); " : " (rdp); ");
        if (line.rfind("reply", 0) == 0) replies += line + "; ";
        if (line == "settled") settled_before_retraces = true;
    }
    std::fprintf(stderr, "ended: %d\nswaps: %s\nreplies: %s\nrenderer tasks: %d\n", ended ? 1 : 0, swaps.c_str(),
                 replies.c_str(), fh_test::FakeRendererContext::counts().tasks.load());
    kalvo::set_exit_flag();
    kalvo::signal_renderer_shutdown();
    vornic::join_event_threads();
    std::fflush(stderr);
    std::_Exit(0);
}

TEST_F(SchedulerTest, CompletionsFromTheRuntimesGraphicsAndTaskThreadsDriveRepliesAndSwaps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_u32(rdram, frame(0) + fr::retrace_count, 2);
    write_u32(rdram, frame(1) + fr::retrace_count, 2);
    write_u32(rdram, pc::swap_retrace_count, 1);
    // The placeholder frames the VI thread shows before the game starts are not
    // among the frames' buffers.
    EXPECT_EXIT(completions_from_the_runtime_threads(), ::testing::ExitedWithCode(0),
                ::testing::AllOf(::testing::HasSubstr("ended: 1\n"),
                                 ::testing::HasSubstr("swaps: swap fbA (rdp); swap fbB (retrace); \n"),
                                 ::testing::ContainsRegex("replies: [^\n]*F0 done"),
                                 ::testing::ContainsRegex("replies: [^\n]*F1 done"),
                                 ::testing::ContainsRegex("replies: [^\n]*A1 done"),
                                 ::testing::HasSubstr("renderer tasks: 2\n")));
}

}  // namespace
}  // namespace kernel_test
