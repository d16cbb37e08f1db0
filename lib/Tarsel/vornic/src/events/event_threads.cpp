/*
 * Runs graphics work and other RSP tasks on two host threads, each fed by its own queue.
 * enqueue_rsp_task picks the queue by task type; screen updates, placeholder frames and config
 * changes also go to the graphics thread, which owns the renderer and publishes VI registers,
 * refresh rate and resolution scale for readers elsewhere. start_event_threads waits until both
 * threads report in and starts the VI thread only if the renderer came up; join_event_threads
 * counts on an exit request, since a running graphics loop ends on that.
 */
#include "events/event_threads.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <mutex>
#include <semaphore>
#include <thread>
#include <variant>

#include "blockingconcurrentqueue.h"
#include "kalvo/runtime.h"
#include "kalvo/runtime_state.h"
#include "events/debug_events.h"
#include "platform/host_thread.h"
#include "queues/queues.h"

namespace vornic {

namespace {

struct SpTaskAction {
    OSTask task;
};
struct ScreenUpdateAction {
    renderer::ViRegisters registers;
};
// Carries no settings: the graphics thread reads the stored config when it gets here, so it picks
// up the latest one.
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    uint32_t framebuffer;
};
using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

struct EventThreads {
    moodycamel::BlockingConcurrentQueue<GfxAction> gfx_queue;
    moodycamel::BlockingConcurrentQueue<const OSTask*> task_queue;
    std::thread gfx_thread;
    std::thread task_thread;
    bool vi_started = false;

    std::mutex config_mutex;
    renderer::GraphicsConfig config;

    // Written by the graphics thread, read by any thread (the host's VI trace).
    std::mutex published_mutex;
    renderer::ViRegisters published{};
    std::atomic<int32_t> chosen_api{0};
    // Written only on failure; after a working setup the initial 0 is what start_event_threads
    // compares with setup_success.
    std::atomic<int32_t> setup_result{0};
    std::atomic<uint32_t> refresh_rate{0};
    // The float's bit pattern, so 1.0 is held as 0x3F800000; the initial 0 reads back as 0.0.
    std::atomic<uint32_t> resolution_scale_bits{0};
};

// Never destroyed: console threads still running while the process exits may
// submit tasks.
EventThreads& threads() {
    static auto* t = new EventThreads;
    return *t;
}

void graphics_thread_body(uint8_t* rdram, WindowInfo window, std::binary_semaphore* ready) {
    set_host_thread_name("Gfx Thread");
    install_signal_stack();
    check_host_thread_level(1);
    EventThreads& t = threads();
    renderer::GraphicsConfig old_config = current_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, old_config.developer_mode);
    // Stored before the semaphore is released, so the start thread can name the API in its error
    // message.
    t.chosen_api.store(context->chosen_graphics_api());
    if (!context->is_ready()) {
        t.setup_result.store(context->setup_result());
        ready->release();
        return;
    }
    // Both hooks finish before the release, so the start thread does not go on, and no queued
    // action is handled, until they have returned.
    if (auto on_ready = host_callbacks().events.on_gfx_ready) on_ready();
    if (auto setup = host_callbacks().rsp.setup) setup();
    ready->release();

    while (!kalvo::exit_requested()) {
        GfxAction action;
        // The 1 ms limit lets an idle thread notice an exit request; actions still queued at that
        // point are not handled.
        if (!t.gfx_queue.wait_dequeue_timed(action, std::chrono::milliseconds(1))) continue;
        if (auto* task = std::get_if<SpTaskAction>(&action)) {
            context->process_graphics_task(task->task);
            // Sent after the renderer returns, so the game is not told of completion while its
            // task is still being processed.
            send_rsp_done();
            send_rdp_done();
        } else if (auto* update = std::get_if<ScreenUpdateAction>(&action)) {
            {
                // The lock covers the copy alone and is released before presenting, so
                // get_vi_registers does not wait for a whole frame.
                std::lock_guard lock(t.published_mutex);
                t.published = update->registers;
            }
            note_ring_event("screen update origin", update->registers.origin, 0, 0);
            context->present_vi_frame();
            t.refresh_rate.store(context->display_refresh_rate());
            t.resolution_scale_bits.store(std::bit_cast<uint32_t>(context->resolution_scale()));
        } else if (std::holds_alternative<UpdateConfigAction>(action)) {
            renderer::GraphicsConfig new_config = current_graphics_config();
            // old_config advances only when the renderer reports the change as applied; otherwise
            // the next update is still compared with the last applied settings.
            if (context->apply_graphics_config(old_config, new_config)) old_config = new_config;
        } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
            context->run_placeholder_frame(dummy->framebuffer);
        }
    }
    kalvo::wait_renderer_shutdown();
    context->shut_down();
}

void task_thread_func(uint8_t* rdram, std::binary_semaphore* ready) {
    set_host_thread_name("SP Task Thread");
    install_signal_stack();
    check_host_thread_level(1);
    ready->release();
    EventThreads& t = threads();
    for (;;) {
        const OSTask* task = nullptr;
        t.task_queue.wait_dequeue(task);
        // Null is the stop signal from join_event_threads.
        if (!task) return;
        // A missing runner or a false result ends the process with status 1, and no completion is
        // sent for that task.
        auto run = host_callbacks().rsp.run_task;
        if (run && run(rdram, task)) {
            send_rsp_done();
            continue;
        }
        std::fprintf(stderr, "Failed to execute task type: %u\n", task->type);
        exit_with_error("lib/Tarsel/vornic/src/events", 314, "task_thread_func", 1);
    }
}

}  // namespace

void report_startup_error(const std::string& message) {
    report_error("An error has been encountered on startup: " + message);
}

void start_event_threads(uint8_t* rdram, WindowInfo window) {
    EventThreads& t = threads();
    std::binary_semaphore gfx_ready{0};
    std::binary_semaphore task_ready{0};
    t.gfx_thread = std::thread(graphics_thread_body, rdram, window, &gfx_ready);
    t.task_thread = std::thread(task_thread_func, rdram, &task_ready);
    // The semaphores live on this stack frame and the new threads hold pointers to them, so both
    // must be acquired before leaving, even when setup failed.
    gfx_ready.acquire();
    task_ready.acquire();

    int32_t result = t.setup_result.load();
    if (result == renderer::setup_success) {
        start_vi_thread(rdram);
        t.vi_started = true;
        return;
    }
    const std::string name = renderer::graphics_api_name(t.chosen_api.load());
    const std::string tail = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
        case renderer::setup_dynamic_libraries_missing:
            report_startup_error("Failed to load dynamic libraries. Make sure the DLLs are next to the kalvo executable.");
            break;
        case renderer::setup_graphics_api_not_supported:
            report_startup_error(name + " is not supported on this platform. Please select a different graphics API.");
            break;
        case renderer::setup_graphics_api_failed:
            report_startup_error("Unable to initialize " + name + "." + tail);
            break;
        case renderer::setup_no_compatible_device:
            report_startup_error("Unable to find compatible graphics device." + tail);
            break;
        default:
            break;
    }
    // Both thread objects are still joinable here, and the task thread is waiting on its queue;
    // join_event_threads collects them.
    throw renderer_init_error();
}

void join_event_threads() {
    EventThreads& t = threads();
    // After a successful setup this blocks until kalvo::exit_requested turns true; after a failed
    // one the thread has already returned.
    if (t.gfx_thread.joinable()) t.gfx_thread.join();
    if (t.vi_started) {
        join_vi_thread();
        t.vi_started = false;
    }
    if (t.task_thread.joinable()) {
        // The task thread waits without a time limit, so it needs this null to wake and return.
        t.task_queue.enqueue(nullptr);
        t.task_thread.join();
    }
}

void enqueue_rsp_task(uint8_t* rdram, uint32_t task) {
    const auto* record = reinterpret_cast<const OSTask*>(kalvo::host_address(rdram, task));
    // The record is copied for graphics, so the console may reuse it at once; the other queue
    // holds only its address.
    if (record->type == task_type_graphics) threads().gfx_queue.enqueue(SpTaskAction{*record});
    else threads().task_queue.enqueue(record);
}

void queue_screen_update(const renderer::ViRegisters& registers) {
    threads().gfx_queue.enqueue(ScreenUpdateAction{registers});
}

void queue_placeholder_frame(uint32_t framebuffer) { threads().gfx_queue.enqueue(DummyWorkloadAction{framebuffer}); }

void store_graphics_config(const renderer::GraphicsConfig& config) {
    EventThreads& t = threads();
    std::lock_guard lock(t.config_mutex);
    t.config = config;
    // Queued after the store and under the same lock, so the graphics thread cannot read the
    // config before the new value is in place.
    t.gfx_queue.enqueue(UpdateConfigAction{});
}

renderer::GraphicsConfig current_graphics_config() {
    EventThreads& t = threads();
    std::lock_guard lock(t.config_mutex);
    return t.config;
}

renderer::ViRegisters get_vi_registers() {
    EventThreads& t = threads();
    std::lock_guard lock(t.published_mutex);
    return t.published;
}
renderer::ViRegisters* published_vi_registers() { return &threads().published; }
// Stays 0 until the first screen update has been presented.
uint32_t latest_display_refresh_rate() { return threads().refresh_rate.load(); }
float latest_resolution_scale() { return std::bit_cast<float>(threads().resolution_scale_bits.load()); }

}  // namespace vornic
