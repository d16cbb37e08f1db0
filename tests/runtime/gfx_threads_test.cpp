// The graphics and SP task threads with a recording renderer and fake host
// callbacks. The graphics thread ends only with the runtime's exit flag, which
// never goes back, so every scenario runs in a fresh child process (a death test
// in threadsafe style) and reports what it saw on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "events/event_threads.h"
#include "events/hooks.h"
#include "kalvo/runtime_state.h"
#include "platform/clock.h"
#include "queues/queues.h"
#include "support/console_memory.h"
#include "support/test_game.h"

namespace gfx_threads_test {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using vornic::renderer::GraphicsConfig;

constexpr uint32_t completion_queue = 0x80210000;
constexpr uint32_t completion_ring = 0x80210040;
constexpr uint32_t sp_message = 0x5350;
constexpr uint32_t dp_message = 0x4450;
constexpr uint32_t audio_task = 0x80250000;
constexpr uint32_t graphics_task = 0x80250040;
constexpr uint32_t display_list = 0x80123450;
constexpr auto patience = std::chrono::seconds(60);

// What the graphics thread asked of the renderer, in order, with a gate that
// holds process_graphics_task until the test lets it return.
struct Recording {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<bool> apply_results;  // consumed by apply_graphics_config in order
    bool hold_tasks = false;
    bool task_entered = false;
    bool task_released = false;

    void add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        changed.notify_all();
    }
    template <typename Pred>
    bool wait_for(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience, pred);
    }
};
Recording g_rec;

class RecordingRenderer final : public vornic::renderer::RendererContext {
public:
    static std::unique_ptr<vornic::renderer::RendererContext> create(uint8_t*, vornic::WindowInfo, bool) {
        return std::make_unique<RecordingRenderer>();
    }
    ~RecordingRenderer() override { g_rec.add("destroyed"); }
    bool is_ready() override { return true; }
    bool apply_graphics_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override {
        std::lock_guard lock(g_rec.mutex);
        bool result = true;
        if (!g_rec.apply_results.empty()) {
            result = g_rec.apply_results.front();
            g_rec.apply_results.erase(g_rec.apply_results.begin());
        }
        g_rec.calls.push_back("apply msaa " + std::to_string(old_config.msaa_mode) + " -> " +
                              std::to_string(new_config.msaa_mode) + (result ? " taken" : " refused"));
        g_rec.changed.notify_all();
        return result;
    }
    void request_present_early() override { g_rec.add("present early"); }
    void process_graphics_task(const vornic::OSTask& task) override {
        char line[64];
        std::snprintf(line, sizeof line, "graphics task %08X", task.data_ptr);
        std::unique_lock lock(g_rec.mutex);
        g_rec.calls.push_back(line);
        g_rec.task_entered = true;
        g_rec.changed.notify_all();
        if (g_rec.hold_tasks) g_rec.changed.wait(lock, [] { return g_rec.task_released; });
    }
    // Frames of the VI thread arrive all the time; they are not recorded.
    void run_placeholder_frame(uint32_t) override {}
    void present_vi_frame() override {}
    void shut_down() override { g_rec.add("shut down"); }
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

// The SP task thread's runner: succeeds unless the test said otherwise.
bool g_audio_fails = false;
bool run_audio_task(uint8_t*, const vornic::OSTask* task) {
    g_rec.add("audio task " + std::to_string(task->type));
    return !g_audio_fails;
}

void start_threads(uint8_t* rdram) {
    vornic::install_host_callbacks(vornic::RspRunner{nullptr, run_audio_task},
                                   vornic::RendererHooks{RecordingRenderer::create, nullptr}, {}, {}, {}, {}, {}, {});
    vornic::create_mesg_queue(rdram, completion_queue, completion_ring, 16);
    vornic::set_event_message(vornic::event_sp, completion_queue, sp_message);
    vornic::set_event_message(vornic::event_dp, completion_queue, dp_message);
    vornic::start_event_threads(rdram, vornic::WindowInfo{});
}

// Ends the threads the way the runtime's shutdown does.
void stop_threads() {
    kalvo::set_exit_flag();
    kalvo::signal_renderer_shutdown();
    vornic::join_event_threads();
}

void write_task(uint8_t* rdram, uint32_t address, uint32_t type) {
    fh_test::BeWriter w(rdram, address);
    w.u32(type);
    for (int i = 1; i < 16; ++i) w.u32(i == 12 ? display_list : 0);
}

// Completion messages delivered so far: the posted ones are moved into the
// queue's ring first (no console thread runs here, so this thread may do it).
std::vector<uint32_t> delivered(uint8_t* rdram) {
    vornic::drain_external_messages(rdram);
    std::vector<uint32_t> out;
    const uint32_t count = kalvo::read_u32(rdram, completion_queue + vornic::os_mesg_queue::valid_count);
    const uint32_t first = kalvo::read_u32(rdram, completion_queue + vornic::os_mesg_queue::first);
    for (uint32_t i = 0; i < count; ++i) out.push_back(kalvo::read_u32(rdram, completion_ring + 4 * ((first + i) % 16)));
    return out;
}

std::string names(const std::vector<uint32_t>& messages) {
    std::string out;
    for (uint32_t m : messages) out += m == sp_message ? "SP " : m == dp_message ? "DP " : "? ";
    return out.empty() ? "none" : out;
}

std::vector<uint32_t> wait_delivered(uint8_t* rdram, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<uint32_t> got = delivered(rdram);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        vornic::platform::sleep_for_ns(1000000);
        got = delivered(rdram);
    }
    return got;
}

std::string joined_calls() {
    std::lock_guard lock(g_rec.mutex);
    std::string out;
    for (const std::string& c : g_rec.calls) out += c + "; ";
    return out;
}

// ---- completions ------------------------------------------------------------------------------

void graphics_and_audio_completions() {
    uint8_t* rdram = fh_test::console_memory();
    g_rec.hold_tasks = true;
    start_threads(rdram);

    write_task(rdram, audio_task, vornic::task_type_audio);
    vornic::enqueue_rsp_task(rdram, audio_task);
    std::fprintf(stderr, "after the audio task: %s\n", names(wait_delivered(rdram, 1)).c_str());

    write_task(rdram, graphics_task, vornic::task_type_graphics);
    vornic::enqueue_rsp_task(rdram, graphics_task);
    g_rec.wait_for([] { return g_rec.task_entered; });
    // While the renderer still holds the display list nothing may have been sent;
    // give a premature completion a moment to show.
    vornic::platform::sleep_for_ns(50000000);
    std::fprintf(stderr, "while the renderer holds the display list: %s\n", names(delivered(rdram)).c_str());
    {
        std::lock_guard lock(g_rec.mutex);
        g_rec.task_released = true;
        g_rec.changed.notify_all();
    }
    std::fprintf(stderr, "after the graphics task: %s\n", names(wait_delivered(rdram, 3)).c_str());

    stop_threads();
    std::fprintf(stderr, "calls: %s\n", joined_calls().c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(GfxThreadsTest, GraphicsTasksSendSpThenDpAfterTheRendererReturnedAudioTasksOnlySp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(graphics_and_audio_completions(), ExitedWithCode(0),
                AllOf(HasSubstr("after the audio task: SP \n"),
                      HasSubstr("while the renderer holds the display list: SP \n"),
                      HasSubstr("after the graphics task: SP SP DP \n"),
                      // The task record reached the renderer as a copy; shutdown in order.
                      HasSubstr("calls: audio task 2; graphics task 80123450; shut down; destroyed; \n")));
}

// ---- configuration ----------------------------------------------------------------------------

void store_msaa(int32_t mode) {
    GraphicsConfig config;
    config.msaa_mode = mode;
    vornic::store_graphics_config(config);
}

void refused_configuration_is_compared_again() {
    uint8_t* rdram = fh_test::console_memory();
    g_rec.apply_results = {false, true, true};
    start_threads(rdram);
    // The thread reads the configuration when it takes the change, so each change
    // waits for the previous one to be taken.
    for (int32_t mode = 1; mode <= 3; ++mode) {
        store_msaa(mode);
        g_rec.wait_for([mode] { return g_rec.calls.size() >= static_cast<size_t>(mode); });
    }
    stop_threads();
    std::fprintf(stderr, "calls: %s\n", joined_calls().c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(GfxThreadsTest, RefusedConfigurationKeepsTheOldOneForTheNextComparison) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(refused_configuration_is_compared_again(), ExitedWithCode(0),
                HasSubstr("calls: apply msaa 0 -> 1 refused; apply msaa 0 -> 2 taken; apply msaa 2 -> 3 taken; "
                          "shut down; destroyed; \n"));
}

// ---- a task that cannot run -------------------------------------------------------------------

void audio_task_fails() {
    uint8_t* rdram = fh_test::console_memory();
    g_audio_fails = true;
    start_threads(rdram);
    write_task(rdram, audio_task, vornic::task_type_audio);
    vornic::enqueue_rsp_task(rdram, audio_task);
    // The SP task thread ends the process; reaching the end of the wait is a failure.
    vornic::platform::sleep_for_ns(120'000'000'000);
    std::fprintf(stderr, "still running\n");
    std::_Exit(0);
}

TEST(GfxThreadsDeathTest, FailedNonGraphicsTaskEndsTheProcessWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(audio_task_fails(), ExitedWithCode(1),
                "Failed to execute task type: 2\nExiting with exit status '1'. Function task_thread_func");
}

}  // namespace
