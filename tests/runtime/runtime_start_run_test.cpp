// Whole runs of start_runtime. The runtime's exit flag goes from false to true
// once per process, so every run happens in a fresh child process (a death test
// in threadsafe style) that reports what it saw on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/memory.h"
#include "kalvo/pi.h"
#include "kalvo/rom.h"
#include "support/cartridge.h"
#include "support/fake_renderer.h"
#include "support/test_game.h"

namespace runtime_start_run_test {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// Recognisable bytes of the boot segment (ROM 0x1000 to 0x100FFF).
constexpr uint32_t kFirstBootWord = 0x3C1D8040;
// Sits at ROM 0x100FFF, the far end of the segment. Together with the first word it shows that
// both ends were copied.
constexpr uint8_t kLastBootByte = 0xA5;

// What the hooks and the game's entry observe during a run. The members are atomic because runtime
// threads write them while the child's main thread prints them later. Most start at zero or false
// and are raised by an event; the gfx data flag starts true and is cleared by the first mismatch.
struct Seen {
    std::atomic<int> pump_calls{0};
    std::atomic<int> entry_calls{0};
    std::atomic<uint32_t> memory_size{0};
    std::atomic<bool> boot_segment_placed{false};
    std::atomic<bool> vi_thread_while_running{false};
    std::atomic<int> vi_ticks{0};
    std::atomic<int> errors_shown{0};
    std::atomic<bool> vi_thread_at_error{false};
    std::atomic<int> windows_opened{0};
    std::atomic<uint64_t> renderer_window{0};
    std::atomic<uint32_t> renderer_window_thread{0};
    std::atomic<bool> pump_got_gfx_data{true};
};
// Never reset: each run has its own process and so starts with fresh values.
Seen g_seen;
// Set while the child is prepared, before the runtime starts its threads, and only read after
// that, so it needs no lock.
std::string g_game_id;

// Stands in for the game's code. It records the state it was launched into and then asks for the
// quit, without which the launched run would not end.
void game_entry(uint8_t* rdram, kalvo_context*) {
    g_seen.entry_calls++;
    g_seen.memory_size = kalvo::read_u32(rdram, 0x80000318);
    // ROM 0x1000 lands at 0x80000400, so the last byte, ROM 0x100FFF, is found 0xFFFFF further on.
    // The flag also covers three words in low memory, so a report of "missing" can mean a wrong
    // value there as well as an incomplete copy.
    g_seen.boot_segment_placed = kalvo::read_u32(rdram, 0x80000400) == kFirstBootWord &&
                                 kalvo::read_u8(rdram, 0x80000400 + 0xFFFFF) == kLastBootByte &&
                                 kalvo::read_u32(rdram, 0x80000300) == 1 &&
                                 kalvo::read_u32(rdram, 0x80000308) == 0xB0000000 &&
                                 kalvo::read_u32(rdram, 0x8000030C) == 0;
    g_seen.vi_thread_while_running = fh_test::thread_named("VI Thread");
    kalvo::request_quit();
}

// The host's event loop asks for the game on its first call.
void pump_requesting_start(void*) {
    // The counter's old value is tested, so only the first call sees 0 and makes the request;
    // later calls just count.
    if (g_seen.pump_calls++ == 0) kalvo::start_game_by_id(g_game_id, "");
}
// A window closed before the game was asked for.
void pump_requesting_quit(void*) {
    if (g_seen.pump_calls++ == 0) kalvo::request_quit();
}
// Asks for neither a start nor a quit, so a run using it has to end for another reason, here the
// failed renderer set-up.
void pump_only(void*) { g_seen.pump_calls++; }

// The host's video set-up result, handed to the window hooks.
int g_gfx_data = 0;
// Only the address matters: the other hooks compare it to tell whether the same pointer was handed
// on.
void* init_video() { return &g_gfx_data; }
// Fills in the window only when the set-up pointer arrives intact. A lost pointer therefore shows
// up as a renderer window other than ABCD on thread 3.
void open_window(vornic::WindowInfo* out, void* gfx_data) {
    g_seen.windows_opened++;
    if (gfx_data == &g_gfx_data) *out = vornic::WindowInfo{0xABCD, 3};
}
// Checks the pointer on every call but never sets the flag back to true, so one bad call is enough
// to be reported.
void pump_requesting_quit_checking_gfx_data(void* gfx_data) {
    if (gfx_data != &g_gfx_data) g_seen.pump_got_gfx_data = false;
    pump_requesting_quit(gfx_data);
}
// Notes which window reached the renderer, then leaves the construction to the fake context, which
// keeps its own counts.
std::unique_ptr<vornic::renderer::RendererContext> create_renderer(uint8_t* rdram, vornic::WindowInfo window,
                                                                   bool developer_mode) {
    g_seen.renderer_window = window.window;
    g_seen.renderer_window_thread = window.thread_id;
    return fh_test::FakeRendererContext::create(rdram, window, developer_mode);
}
void count_vi_tick() { g_seen.vi_ticks++; }
void show_error(const std::string&) {
    g_seen.errors_shown++;
    // Sampled while the message is being shown. With several errors the last one decides the
    // value.
    g_seen.vi_thread_at_error = fh_test::thread_named("VI Thread");
}

// Common settings for the runs. No window is set here, so a caller adds a handle or an opening
// hook where it needs one, and may replace the error hook before starting the runtime.
kalvo::RuntimeConfiguration configuration(void (*pump)(void*)) {
    kalvo::RuntimeConfiguration config;
    kalvo::parse_project_version("0.1.0", config.version);
    config.renderer.create_render_context = create_renderer;
    config.window.pump = pump;
    config.events.on_vi_tick = count_vi_tick;
    config.error.display_error = show_error;
    config.requeue_on_full = {1, 1, 1, 0, 0, 0, 1};
    return config;
}

// Two names A and B give "A, B". An empty list gives "none", so the parent can match the absence
// of threads as text.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? "none" : out;
}

// The threads left once the runtime returned: a joined thread may stay listed
// for a moment after its join, so wait (generously) for the expected set.
std::string threads_left(const std::vector<std::string>& expected) {
    // Polls up to 500 times at 10 ms, about five seconds. When the time runs out the actual names
    // are returned, so the parent's match fails and shows which thread stayed. The lists are
    // compared in order, so several expected names must be given in the order the helper lists
    // them.
    std::vector<std::string> names = fh_test::other_thread_names();
    for (int i = 0; i < 500 && names != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        names = fh_test::other_thread_names();
    }
    return joined(names);
}

// Child-process set-up: standard output joins standard error unbuffered, so the
// runtime's stdout lines are part of what the parent matches; a data folder
// holding the imported test cartridge.
std::filesystem::path prepare_child(bool import_game) {
    // The parent matches standard error only. Buffering has to be off because the child leaves
    // through _exit, which does not flush stdio and would lose pending lines.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The process id keeps the folders of different children apart.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("fh_runtime_start_" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    kalvo::set_data_folder(data);
    fh_test::TestGame game;
    // The entry is set before the game is registered below, so the registration can include it.
    game.entry = game_entry;
    g_game_id = game.game_id;
    const std::vector<uint8_t> image = fh_test::CartridgeBuilder()
                                           .name(game.internal_name)
                                           .u32(0x1000, kFirstBootWord)
                                           .u8(0x100FFF, kLastBootByte)
                                           .big_endian();
    if (import_game && !game.register_and_import(image, data.string())) {
        std::fprintf(stderr, "test cartridge import failed\n");
        // Any code but 0 fails the parent's exit check, so a broken set-up cannot pass for a
        // finished run.
        _exit(2);
    }
    return data;
}

// Leaves through _exit, so no static destructors run while a timer thread may still be alive.
// Removal errors go into an ignored code instead of throwing, since a leftover folder should not
// change the outcome.
[[noreturn]] void finish_child(const std::filesystem::path& data) {
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    _exit(0);
}

// Takes a run through its full course: the first pump call requests the game, its entry records
// what it finds and requests the quit, and start_runtime returns once the threads are done. The
// results are printed after that, when the counters have settled.
void launch_game_then_quit() {
    const std::filesystem::path data = prepare_child(true);
    kalvo::RuntimeConfiguration config = configuration(pump_requesting_start);
    // A window the host opened itself: the runtime must not open another.
    config.window_handle = 0x1234;
    config.window_thread = 7;
    // Installed although it must not be called: a count of 0 proves something only if the hook was
    // there to use. Its window, ABCD on thread 3, also differs from the host's 1234 on thread 7.
    config.window.open_window = open_window;
    kalvo::start_runtime(config);
    std::fprintf(stderr, "entry calls %d, memory size %08X, boot segment %s, VI thread %s\n",
                 g_seen.entry_calls.load(), g_seen.memory_size.load(),
                 g_seen.boot_segment_placed ? "placed" : "missing",
                 g_seen.vi_thread_while_running ? "running" : "absent");
    std::fprintf(stderr, "windows opened %d, renderer window %llX on thread %u\n", g_seen.windows_opened.load(),
                 static_cast<unsigned long long>(g_seen.renderer_window.load()), g_seen.renderer_window_thread.load());
    const fh_test::FakeRendererCounts& renderer = fh_test::FakeRendererContext::counts();
    std::fprintf(stderr, "renderer shut down %d, destroyed %d\n", renderer.shut_downs.load(),
                 renderer.destroyed.load());
    std::fprintf(stderr, "threads left: %s\n", threads_left({"Timer Thread"}).c_str());
    // The start request queued the mod list less than a quiet period before the end.
    std::fprintf(stderr, "mod list %s\n", std::filesystem::is_regular_file(data / "mods.json") ? "written" : "missing");
    finish_child(data);
}

// Matches the child's report piece by piece, in no particular order. In the heap line the offset
// and size add up to 0x20000000, so the heap reaches the 512 MiB mark.
TEST(RuntimeStartRunTest, LaunchesTheGameAndJoinsEveryRuntimeThreadAfterTheQuit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(launch_game_then_quit(), ExitedWithCode(0),
                AllOf(HasSubstr("Initializing kalvo heap at offset 0x01000000 with size 0x1F000000\n"),
                      HasSubstr("entry calls 1, memory size 00800000, boot segment placed, VI thread running\n"),
                      HasSubstr("windows opened 0, renderer window 1234 on thread 7\n"),
                      HasSubstr("renderer shut down 1, destroyed 1\n"),
                      // The timer thread is the one runtime thread that is never joined.
                      HasSubstr("threads left: Timer Thread\n"), HasSubstr("mod list written\n")));
}

// Quits on the first pump call, while the start thread is still waiting for a game. The cartridge
// is imported all the same, so an empty ROM image means that nothing asked for it, not that it was
// unavailable.
void quit_before_the_start_request() {
    const std::filesystem::path data = prepare_child(true);
    kalvo::RuntimeConfiguration config = configuration(pump_requesting_quit_checking_gfx_data);
    config.window.init_video = init_video;
    config.window.open_window = open_window;
    kalvo::start_runtime(config);
    std::fprintf(stderr, "windows opened %d, renderer window %llX on thread %u, pump got the gfx data %s\n",
                 g_seen.windows_opened.load(), static_cast<unsigned long long>(g_seen.renderer_window.load()),
                 g_seen.renderer_window_thread.load(), g_seen.pump_got_gfx_data ? "yes" : "no");
    // Console memory is still readable after the runtime has returned. The word that a launch sets
    // to 00800000 must still be zero.
    std::fprintf(stderr, "entry calls %d, ROM image %s, memory size word %08X\n", g_seen.entry_calls.load(),
                 kalvo::has_rom_image() ? "loaded" : "empty", kalvo::read_u32(kalvo::rdram_base(), 0x80000318));
    std::fprintf(stderr, "threads left: %s\n", threads_left({"Timer Thread"}).c_str());
    finish_child(data);
}

TEST(RuntimeStartRunTest, QuitBeforeAnyStartRequestEndsTheStartThreadAndReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The heap line goes to standard output, so its absence means something only because the child
    // joins that stream to standard error.
    EXPECT_EXIT(quit_before_the_start_request(), ExitedWithCode(0),
                AllOf(HasSubstr("entry calls 0, ROM image empty, memory size word 00000000\n"),
                      HasSubstr("windows opened 1, renderer window ABCD on thread 3, pump got the gfx data yes\n"),
                      HasSubstr("threads left: Timer Thread\n"), Not(HasSubstr("Initializing kalvo heap"))));
}

void renderer_fails_to_set_up() {
    const std::filesystem::path data = prepare_child(true);
    using namespace vornic::renderer;
    // Has to come before the start, since the renderer is created during it.
    fh_test::FakeRendererContext::set_outcome(setup_no_compatible_device, api_vulkan);
    kalvo::start_runtime(configuration(pump_only));
    std::fprintf(stderr, "errors shown %d, VI thread at the report %s, VI ticks %d, entry calls %d\n",
                 g_seen.errors_shown.load(), g_seen.vi_thread_at_error ? "running" : "absent", g_seen.vi_ticks.load(),
                 g_seen.entry_calls.load());
    std::fprintf(stderr, "renderer created %d, destroyed %d\n", fh_test::FakeRendererContext::counts().created.load(),
                 fh_test::FakeRendererContext::counts().destroyed.load());
    // With nothing expected, the wait ends as soon as no other thread is listed.
    std::fprintf(stderr, "threads left: %s\n", threads_left({}).c_str());
    finish_child(data);
}

TEST(RuntimeStartRunTest, RendererSetUpFailureIsReportedAndEveryStartedThreadIsJoined) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The three message lines form one substring, so they must follow each other directly. The VI
    // thread has to be absent while the error is shown, and zero ticks show that it did no work
    // earlier either.
    EXPECT_EXIT(renderer_fails_to_set_up(), ExitedWithCode(0),
                AllOf(HasSubstr("An error has been encountered on startup: Unable to find compatible graphics device.\n"
                                "Please make sure your GPU drivers and your OS are up to date.\n"
                                "Failed to initialize the renderer\n"),
                      HasSubstr("errors shown 2, VI thread at the report absent, VI ticks 0, entry calls 0\n"),
                      HasSubstr("renderer created 1, destroyed 1\n"),
                      // No timer thread either: the emulation's start stopped at the renderer.
                      HasSubstr("threads left: none\n")));
}

// The user closes the window while the failed start's message is still shown:
// the quit arrives before the start thread goes back to waiting.
void close_window_while_error_shown(const std::string&) {
    // Takes the place of the usual error hook, so the quit request is made from inside the report
    // itself.
    g_seen.errors_shown++;
    kalvo::request_quit();
}

// The pump asks for a game whose stored copy is gone, the start fails, and the error hook requests
// the quit before it returns. The start thread must notice that request instead of waiting for
// another game.
void quit_during_a_failed_start() {
    // A hang in the joins must end the child, not the test run.
    alarm(60);
    const std::filesystem::path data = prepare_child(true);
    // The game stays registered and only its file disappears, so the start gets as far as opening
    // the stored ROM and fails there.
    std::filesystem::remove(kalvo::stored_rom_path(g_game_id));
    kalvo::RuntimeConfiguration config = configuration(pump_requesting_start);
    config.error.display_error = close_window_while_error_shown;
    kalvo::start_runtime(config);
    std::fprintf(stderr, "errors shown %d, entry calls %d\n", g_seen.errors_shown.load(), g_seen.entry_calls.load());
    std::fprintf(stderr, "threads left: %s\n", threads_left({"Timer Thread"}).c_str());
    finish_child(data);
}

// A hang would end the child by the alarm's signal, which is not an exit with code 0 and so fails
// the test. The timer thread is expected here, unlike after a renderer failure, because the
// emulation itself had started.
TEST(RuntimeStartRunTest, QuitWhileAFailedStartIsReportedEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quit_during_a_failed_start(), ExitedWithCode(0),
                AllOf(HasSubstr("Error opening stored ROM! Please restart this program.\n"),
                      HasSubstr("errors shown 1, entry calls 0\n"), HasSubstr("threads left: Timer Thread\n")));
}

}  // namespace
