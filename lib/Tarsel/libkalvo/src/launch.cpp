#include <exception>
#include <string>
#include <thread>

#include "N64Kalvo/instruction.h"
#include "events/emulation.h"
#include "events/errors.h"
#include "events/event_threads.h"
#include "events/hooks.h"
#include "game_start.h"
#include "kalvo/launch.h"
#include "kalvo/mod_access.h"
#include "kalvo/memory.h"
#include "kalvo/mods/mod_exports.h"
#include "kalvo/pi.h"
#include "kalvo/rom.h"
#include "kalvo/rsp.h"
#include "kalvo/runtime_state.h"
#include "kalvo/save.h"
#include "kalvo/mods/hooks.h"
#include "platform/clock.h"
#include "platform/host_thread.h"
#include "queues/queues.h"
#include "threads/threads.h"

namespace kalvo {

namespace {

constexpr int64_t main_loop_sleep_ns = 1'000'000;

void post_pi_completion_message(uint8_t*, uint32_t queue) {
    vornic::post_external_message(queue, 0, false, vornic::MessageSource::pi);
}

}  // namespace

void request_quit() {
    set_exit_flag();
    advance_start_state_from_idle(StartState::quit);
    drop_selected_game();
}

void game_start_thread_body(GameStartArgument argument) {
    vornic::set_host_thread_name("Game Start Thread");
    vornic::install_signal_stack();
    // An exception must not leave this thread (that would end the process without
    // a report): the failure is reported and the end is requested, so the main
    // loop ends and joins the threads that did start.
    try {
        vornic::init_console_emulation(argument.rdram, argument.window);
        kalvo_context ctx{};
        init_context(&ctx);
        // A quit that came while a failed start was still being reported found
        // the state at start, so nothing would end the wait for the next request.
        while (!run_game_once(argument.rdram, &ctx) && !exit_requested()) {
        }
    } catch (const std::exception& error) {
        vornic::report_error(error.what());
        request_quit();
    }
}

void start_runtime(const RuntimeConfiguration& config) {
    set_current_project_version(config.version);
    scan_stored_roms();
    set_rsp_hooks(config.rsp);
    vornic::install_host_callbacks(vornic::RspRunner{init_rsp_tables, run_rsp_task}, config.renderer, config.audio,
                                   config.input, config.window, config.events, config.error, config.threads);

    void* gfx_data = config.window.init_video ? config.window.init_video() : nullptr;
    vornic::WindowInfo window{config.window_handle, config.window_thread};
    if (config.window.open_window && config.window_handle == 0 && config.window_thread == 0xFFFFFFFF)
        config.window.open_window(&window, gfx_data);

    vornic::set_requeue_flags(config.requeue_on_full.data());
    set_pi_completion_sink(post_pi_completion_message);

    // The decoder's tables are built once here, before any mod's code is translated.
    N64Kalvo::initLiveTranslator();
    set_up_mod_folders();
    open_mods();
    // Before any game: mod code links against these by name when it loads.
    mods::register_heap_exports();
    mods::register_mod_api_exports();
    mods::register_return_hook_exports();

    if (!build_console_memory()) {
        vornic::report_error("Failed to allocate memory!");
        return;
    }
    uint8_t* rdram = rdram_base();

    std::thread start_thread(game_start_thread_body, GameStartArgument{rdram, window});
    handle_runtime_arguments(config.argc, config.argv);

    while (!exit_requested()) {
        vornic::platform::sleep_for_ns(main_loop_sleep_ns);
        if (config.window.pump) config.window.pump(gfx_data);
    }

    // The graphics thread waits for this before it shuts the renderer down.
    signal_renderer_shutdown();
    start_thread.join();
    vornic::join_event_threads();
    vornic::join_thread_cleaner();
    join_saving_thread();
    // Mod changes of the last second would otherwise be lost at exit.
    flush_mod_config_saves();
    // Console threads are never joined: they end with the process.
}

}  // namespace kalvo
