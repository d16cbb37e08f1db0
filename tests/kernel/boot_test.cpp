// The game's boot and main loop through the real runtime: start_runtime in a child
// process runs the program's entry on a test cartridge whose data image holds the
// priority table, the TV rates, the timing scales, the fade constants, the record
// count, the screen size and a mode table of test handlers; the front end's video
// buffer set-up and menu-page close are fakes that do what their routines would.
// Graphics tasks reach the fake renderer through the runtime's graphics thread,
// each taking a random time. The child reports what it saw on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/player/player.h"
#include "fh_os/fh_os.h"
#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/memory.h"
#include "kalvo/rom.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"
#include "sections.h"
#include "support/cartridge.h"
#include "support/fake_renderer.h"
#include "support/game_run.h"
#include "support/seams.h"
#include "support/test_game.h"

namespace kernel_test {
namespace boot_test {

using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
namespace gs = game::kernel::state;
namespace lp = game::kernel::loop;
namespace fm = game::kernel::frame;
namespace fr = game::kernel::frame_record;

constexpr uint32_t state = game::kernel::game_state;

// ---- the data image ------------------------------------------------------------------------
// Priorities by table offset: the idle thread starts above the main thread, so the
// main thread runs only once the idle thread has dropped to the lowest.
constexpr struct {
    uint32_t offset;
    uint32_t priority;
} k_priorities[] = {{0x00, 1},  {0x04, 20}, {0x08, 0},  {0x0C, 30}, {0x10, 0}, {0x14, 10},
                    {0x18, 35}, {0x1C, 40}, {0x20, 45}, {0x24, 50}, {0x28, 60}};

struct Floats {
    uint32_t address;
    float value;
};
constexpr Floats k_floats[] = {
    {0x800A75F4, 50.0f},  // TV rate, PAL
    {0x800A75F8, 60.0f},  // TV rate, other
    {0x800A75FC, 1.0f},   {0x800A7600, 1.0f},
    {0x800A7604, 255.0f},  // fade: clear level
    {0x800A7608, 1.0f},    // level-to-alpha scale
    {0x800A7610, 40.0f},   // speed
    {0x800A7614, 1.0f},    // step at 0
    {0x800A7618, 0.5f},    // fade-out end
    {0x800A761C, 0.0f},    {0x800A7620, 0.0f},
    {0x800A7624, 255.0f},  // fade-in end
    {0x800A75D0, 1.0f},    // scissor scale
};

// Mode handlers: modes 0 and 1 are the first mode A, mode 7 is B; row 16 the switch.
constexpr uint32_t k_handlers = 0x81F00000;
constexpr int32_t k_mode_b = 7;
// Menu pages and a camera view for the switch to close.
constexpr uint32_t k_page_a = 0x80A00000, k_page_b = 0x80A00400, k_page_c = 0x80A00800, k_view = 0x80A01000;
constexpr uint32_t k_timer = 0x80A02000, k_wait_queue = 0x80A02100, k_wait_ring = 0x80A02140;
constexpr uint32_t k_pointer_sentinel = 0x80A0F0F0;

using fh_test::data_image_offset;

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom;
    rom.name(name);
    for (const auto& p : k_priorities) rom.u32(data_image_offset(game::kernel::thread_priority_table + p.offset), p.priority);
    for (const Floats& f : k_floats) {
        uint32_t bits;
        std::memcpy(&bits, &f.value, 4);
        rom.u32(data_image_offset(f.address), bits);
    }
    rom.u32(data_image_offset(game::kernel::pacing::frame_record_count), 3);
    rom.u32(data_image_offset(fm::screen_width), 320);
    rom.u32(data_image_offset(fm::screen_height), 240);
    fh_test::add_sound_set(rom);
    const uint32_t table = game::kernel::mode_row::table;
    for (uint32_t mode : {0u, 1u})
        for (uint32_t h = 0; h < 3; ++h) rom.u32(data_image_offset(table + 12 * mode + 4 * h), k_handlers + 16 * h);
    for (uint32_t h = 0; h < 3; ++h) rom.u32(data_image_offset(table + 12 * k_mode_b + 4 * h), k_handlers + 0x30 + 16 * h);
    rom.u32(data_image_offset(table + 12 * 16 + 4), 0x0020910C);
    return rom.big_endian();
}

// ---- what the child sees -----------------------------------------------------------------------
struct Run {
    // Set-up
    bool ports[4] = {true, false, false, false};
    int start_port = -1;
    bool pal = false;
    bool pace = false;  // run 500 retraces of frames and mode changes
    // Boot facts, taken as the first mode is entered.
    std::string boot;
    // Pacing.
    std::mutex mutex;
    std::vector<std::string> events;
    int credit_faults = 0;
    int started = 0, returned = 0, submitted = 0, retraces = 0, prenmi_at = -1;
    int retraces_in_a = 0, retraces_in_b = 0, enters_after_prenmi = 0, retraces_in_16_after_reset = 0;
    int tasks_at_end = -1, submitted_at_end = -1;
    std::atomic<bool> done{false};
};
Run g_run;

void note(const std::string& line) {
    std::lock_guard lock(g_run.mutex);
    g_run.events.push_back(line);
}

int32_t credits(uint8_t* rdram) { return read_s32(rdram, lp::frame_credits); }
int32_t mode(uint8_t* rdram) { return read_s32(rdram, state + gs::current_mode); }

std::string thread_line(uint8_t* rdram) {
    const uint32_t records[] = {lp::idle_thread,          lp::main_thread,     game::kernel::worker_object,
                                game::kernel::dma_object, game::kernel::res::loader_thread,
                                game::kernel::sched::record + 0xB0,
                                game::kernel::vm::loader_thread, game::kernel::vm::manager_thread};
    std::string out;
    for (uint32_t r : records)
        out += std::to_string(read_s32(rdram, r + 0x14)) + ":" + std::to_string(read_s32(rdram, r + 0x4)) + " ";
    return out;
}

// Mode A: entered first. Its enter handler records the boot; its retrace handler
// puts up menu pages and requests mode B after 100 retraces.
void mode_a_enter(uint8_t* rdram, kalvo_context*) {
    char text[256];
    std::snprintf(text, sizeof text, "first mode %d, pointer %08X, option byte %u, tv rate %.1f, threads %s",
                  mode(rdram), read_u32(rdram, lp::active_controller), kalvo::read_u8(rdram, state + gs::option_controllers),
                  read_f32(rdram, lp::tv_rate), thread_line(rdram).c_str());
    g_run.boot = text;
    if (!g_run.pace) g_run.done = true;
}
void mode_a_retrace(uint8_t* rdram, kalvo_context* ctx) {
    if (++g_run.retraces_in_a != 100) return;
    // Two pages on the main stack and one on the only camera view's stack.
    write_u32(rdram, state + gs::menu_stack, k_page_a);
    write_u32(rdram, k_page_a + 0x1D4, k_page_b);
    write_u32(rdram, k_page_b + 0x1D4, 0);
    write_u32(rdram, state + gs::camera_used_head, k_view);
    write_u32(rdram, k_view + 4, 0);
    write_u32(rdram, k_view + 0x528, k_page_c);
    write_u32(rdram, k_page_c + 0x1D4, 0);
    // Every sound channel follows a position of the level being left; the switch lets go of them all.
    for (uint32_t k = 0; k < 17; ++k)
        write_u32(rdram, game::snd::player + game::snd::sp::slots + game::snd::ch::size * k + game::snd::ch::follow, state);
    note("request B");
    game::kernel::call(game::game_request_mode, rdram, ctx, {state, k_mode_b});
}
// Both modes draw nothing of their own.
void mode_draw(uint8_t*, kalvo_context*) {}
void mode_b_enter(uint8_t* rdram, kalvo_context*) {
    if (g_run.prenmi_at >= 0) ++g_run.enters_after_prenmi;
    int following = 0;
    for (uint32_t k = 0; k < 17; ++k)
        if (read_u32(rdram, game::snd::player + game::snd::sp::slots + game::snd::ch::size * k + game::snd::ch::follow) != 0)
            ++following;
    char text[192];
    std::snprintf(text, sizeof text,
                  "enter B: credits %d, play time %.1f, mode %d, entered byte %u, main stack %08X, channels following %d",
                  credits(rdram), read_f32(rdram, state + gs::play_time), mode(rdram),
                  kalvo::read_u8(rdram, state + gs::mode_entered), read_u32(rdram, state + gs::menu_stack), following);
    note(text);
}
// After 100 retraces in B the console's pre-reset interrupt reaches the scheduler.
void mode_b_retrace(uint8_t* rdram, kalvo_context* ctx) {
    if (++g_run.retraces_in_b != 100) return;
    g_run.prenmi_at = g_run.retraces;
    game::kernel::call(vornic::osSendMesg_kalvo, rdram, ctx,
                       {game::kernel::sched::record + game::kernel::sched::interrupt_queue,
                        game::kernel::sched::msg_prenmi, game::kernel::os_mesg_noblock});
}

// ---- seams ------------------------------------------------------------------------------------
// Every receive on main_queue: credits plus frames in flight must be 2 before it.
void main_receive(uint8_t* rdram, kalvo_context* ctx) {
    const bool main_queue = static_cast<uint32_t>(ctx->r4) == lp::main_queue;
    const uint32_t slot = static_cast<uint32_t>(ctx->r5);
    if (main_queue && g_run.pace && credits(rdram) + g_run.started - g_run.returned != 2) ++g_run.credit_faults;
    fh_test::call_real("vornic::osRecvMesg_kalvo", rdram, ctx);
    if (!main_queue || !g_run.pace) return;
    const int16_t kind = kalvo::read_s16(rdram, read_u32(rdram, slot));
    if (kind == 2) ++g_run.returned;
    if (kind == 4) note("pre-reset in mode " + std::to_string(mode(rdram)));
    if (kind != 1) return;
    ++g_run.retraces;
    const int32_t m = mode(rdram);
    if (g_run.prenmi_at >= 0 && m == 16) ++g_run.retraces_in_16_after_reset;
    if (g_run.retraces >= 500 && g_run.prenmi_at >= 0 && m == 16 && credits(rdram) == 2 && !g_run.done) {
        g_run.submitted_at_end = g_run.submitted;
        g_run.tasks_at_end = fh_test::FakeRendererContext::counts().tasks.load();
        g_run.done = true;
    }
}
void counted_render(uint8_t* rdram, kalvo_context* ctx) {
    ++g_run.started;
    fh_test::call_real("game::game_frame_render", rdram, ctx);
}
// The graphics tasks the scheduler is given (the audio thread's are not counted).
void counted_submit(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u32(rdram, static_cast<uint32_t>(ctx->r5) + 0x10) != 2) ++g_run.submitted;
    fh_test::call_real("game::sched_submit_task", rdram, ctx);
}
// The front end's video set-up: the buffers' words.
void fake_video_buffers(uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); }
// The front end's page close: unlinks the page from its stack.
void fake_page_close(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t stack = static_cast<uint32_t>(ctx->r4), page = static_cast<uint32_t>(ctx->r5);
    char text[64];
    std::snprintf(text, sizeof text, "close %08X from %08X", page, stack);
    note(text);
    write_u32(rdram, stack, read_u32(rdram, page + 0x1D4));
}

// ---- the child ---------------------------------------------------------------------------------
uint16_t g_buttons[4];
void poll() {}
bool read_pad(int channel, uint16_t* buttons, float* x, float* y) {
    if (!g_run.ports[channel]) return false;
    *buttons = g_buttons[channel];
    *x = *y = 0.0f;
    return true;
}
void rumble(int, bool) {}
uint64_t device_info(int channel) { return g_run.ports[channel] ? 1 : 0; }

// The program's entry, as the host runs it, on the chosen TV type, with the mode
// handlers reachable at their addresses (the game start resets the lookups).
void entry(uint8_t* rdram, kalvo_context* ctx) {
    const kalvo_func handlers[] = {mode_a_enter, mode_a_retrace, mode_draw, mode_b_enter, mode_b_retrace, mode_draw};
    for (uint32_t i = 0; i < 6; ++i) kalvo::add_function_lookup(k_handlers + 16 * i, handlers[i]);
    write_u32(rdram, lp::os_tv_type, g_run.pal ? 0 : 1);
    fh::kalvo_entrypoint(rdram, ctx);
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    for (int p = 0; p < 4; ++p) g_buttons[p] = p == g_run.start_port ? 0x1000 : 0;

    fh_test::ScopedSeam receive("vornic::osRecvMesg_kalvo", main_receive);
    fh_test::ScopedSeam render("game::game_frame_render", counted_render);
    fh_test::ScopedSeam submit("game::sched_submit_task", counted_submit);
    fh_test::ScopedSeam video("game::video_alloc_buffers", fake_video_buffers);
    fh_test::ScopedSeam close("game::menu_page_close", fake_page_close);
    // The pages this run puts up are bare records without templates: the list
    // passes leave them alone.
    fh_test::ScopedSeam list_update("game::menu_list_update", [](uint8_t*, kalvo_context*) {});
    fh_test::ScopedSeam list_draw("game::menu_list_draw", [](uint8_t*, kalvo_context*) {});
    // The world's set-up takes a while on the console, long enough for the
    // scheduler to read the pads; the fake waits a quarter second on a timer and
    // leaves a pointer for the start-up to keep or replace.
    fh_test::ScopedSeam world("game::world_init", [](uint8_t* rdram, kalvo_context* ctx) {
        write_u32(rdram, lp::active_controller, k_pointer_sentinel);
        game::kernel::call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {k_wait_queue, k_wait_ring, 1});
        const uint64_t ticks = 46875000ull / 4;
        game::kernel::call_stacked(vornic::osSetTimer_kalvo, rdram, ctx,
                                   {k_timer, 0, static_cast<uint32_t>(ticks >> 32), static_cast<uint32_t>(ticks), 0, 0,
                                    k_wait_queue, 1});
        game::kernel::call(vornic::osRecvMesg_kalvo, rdram, ctx, {k_wait_queue, 0, game::kernel::os_mesg_block});
    });

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = vornic::InputHooks{poll, read_pad, rumble, device_info};
    run.task_delay = g_run.pace ? 40000 : 0;
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "kernel_boot";
    fh_test::run_game_in_child(run);

    std::lock_guard lock(g_run.mutex);
    std::fprintf(stderr, "boot: %s\n", g_run.boot.c_str());
    if (g_run.pace) {
        std::fprintf(stderr, "credit faults %d; retraces %d; frames started %d, returned %d, submitted %d\n",
                     g_run.credit_faults, g_run.retraces, g_run.started, g_run.returned, g_run.submitted);
        std::fprintf(stderr, "at the end: submitted %d, renderer tasks %d, all reached the renderer: %s\n",
                     g_run.submitted_at_end, g_run.tasks_at_end,
                     g_run.submitted_at_end > 0 && g_run.submitted_at_end == g_run.tasks_at_end ? "yes" : "no");
        std::fprintf(stderr, "enters after pre-reset %d, retraces in 16 after it %d\n", g_run.enters_after_prenmi,
                     g_run.retraces_in_16_after_reset);
        for (const std::string& e : g_run.events) std::fprintf(stderr, "event: %s\n", e.c_str());
    }
    std::fflush(stderr);
    _exit(0);
}

class BootTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Thread id:priority of idle, main, worker, DMA, resource loader, scheduler and
// the two pager threads: the idle thread has dropped to the table's +0x0.
constexpr const char* k_threads = "threads 0:1 1:10 3:30 4:50 5:40 7:60 98:148 99:147 ";

TEST_F(BootTest, StartHeldOnAControllerEntersModeZeroWithItsRecord) {
    EXPECT_EXIT(
        {
            g_run.ports[0] = g_run.ports[2] = true;
            g_run.start_port = 2;
            run_child();
        },
        ExitedWithCode(0),
        HasSubstr(std::string("boot: first mode 0, pointer 800E4310, option byte 2, tv rate 60.0, ") + k_threads));
}

// The player-count byte keeps the settings' default of 2.
TEST_F(BootTest, WithoutStartModeOneLeavesThePointerAndPalTakesItsRate) {
    EXPECT_EXIT(
        {
            g_run.pal = true;
            run_child();
        },
        ExitedWithCode(0), HasSubstr("boot: first mode 1, pointer 80A0F0F0, option byte 2, tv rate 50.0, "));
}

// 500 retraces: mode A for 100, a fade-out into the switch, mode B for 100, then
// the pre-reset message, which fades out into mode 16 for good.
TEST_F(BootTest, FivehundredRetracesPaceFramesSwitchModesAndStopAfterPreReset) {
    EXPECT_EXIT(
        {
            g_run.pace = true;
            run_child();
        },
        ExitedWithCode(0),
        AllOf(HasSubstr("credit faults 0;"), HasSubstr("all reached the renderer: yes\n"),
              HasSubstr("event: request B\n"),
              HasSubstr("event: close 80A00000 from 800CC4B0\nevent: close 80A00400 from 800CC4B0\n"
                        "event: close 80A00800 from 80A01528\n"
                        "event: enter B: credits 2, play time 0.0, mode 7, entered byte 1, main stack 00000000, "
                        "channels following 0\n"),
              ::testing::ContainsRegex("enters after pre-reset 0, retraces in 16 after it [1-9][0-9][0-9]+\n")));
}

}  // namespace
}  // namespace kernel_test
