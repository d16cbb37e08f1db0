/*
 * Walks through the program's start-up with a synthetic cartridge and a test's entry, runs the
 * runtime and ends the process. Each step in run_until_quit relies on the ones before it: the data
 * folder comes first, then settings, ROM, registration and configuration. The second half supplies
 * a made-up microcode: the same pattern functions fill console memory and feed the hashes in the
 * renderer's database, which is how the renderer recognises it. The last part writes a video mode
 * and watches the window from a separate thread, which ends the run by pushing a quit event.
 */
#include "support/program_start.h"

#include <SDL2/SDL.h>
#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/application.h"
#include "display_list/gbi_database.h"
#include "entry/startup.h"
#include "events/event_threads.h"
#include "host_state.h"
#include "kalvo/memory.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "renderer/vesmer_context.h"
#include "settings/settings.h"
#include "support/cartridge.h"
#include "window/window.h"

// SDL's start-up opens the desktop bus, and without a session bus (as under
// Xvfb on a bare machine) the bus library keeps a buffer it never frees: the
// leak check at the child's exit would turn every run of the program's
// start-up into a failure that is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace fh_test {

void push_quit_event() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void run_until_quit(const ProgramStart& start) {
    alarm(240);  // a hang fails the test instead of blocking it
    // The environment is settled before anything else starts: no real audio device is needed, and
    // the two variables cannot carry over from the shell that runs the tests.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("FH_WINDOW");
    unsetenv("FH_DISPLAY");
    // Static because this function never returns: a local object would not be destroyed, while
    // std::exit runs the destructors of statics.
    static TempFolder own_data;
    const std::string folder = start.data_folder.empty() ? own_data.path() : start.data_folder;
    kalvo::set_data_folder(folder);
    std::string message;
    fh::load_settings(folder, message);
    fh::derive_setting_values();

    const auto image = start.image.empty() ? CartridgeBuilder().name("Fernhollow").big_endian() : start.image;
    const std::string rom = folder + "/test.z64";
    write_file(rom, image);
    // The hash and entry are filled in before start.game runs, so a test can override them too.
    // Registration comes after it, and the game_id used below to store the ROM is the one the test
    // may have changed.
    kalvo::GameRegistration game = fh::game_registration();
    game.rom_hash = kalvo::rom_image_hash(image);  // the test image stands in for the game's
    game.entry = start.entry;
    if (start.game) start.game(game);
    kalvo::register_game(game);
    if (start.sections) {
        start.sections();
    } else {
        fh::register_game_sections();
    }
    kalvo::scan_stored_roms();
    fh::ensure_stored_rom(rom, game.game_id);
    // Built only now because it takes the fullscreen flag as it stands after the settings were
    // loaded and derived.
    vornic::store_graphics_config(fh::make_graphics_config(fh::fullscreen_flag.load()));

    kalvo::ProjectVersion version;
    kalvo::parse_project_version(fh::program_version, version);
    kalvo::RuntimeConfiguration config = fh::make_runtime_configuration(version);
    if (start.configure) start.configure(config);
    kalvo::start_runtime(config);

    // The window may be null here; the report then gives an empty title, 0x0 and resizable 0.
    SDL_Window* window = fh::game_window.load();
    int w = 0, h = 0;
    if (window != nullptr) SDL_GetWindowSize(window, &w, &h);
    std::fprintf(stderr, "[test] runtime returned: exit flag %d, window \"%s\" %dx%d resizable %d\n",
                 kalvo::exit_requested() ? 1 : 0, window ? SDL_GetWindowTitle(window) : "", w, h,
                 window && (SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE) ? 1 : 0);
    std::exit(0);
}

void run_until_quit(kalvo_func entry, void (*adjust)(kalvo::RuntimeConfiguration&)) {
    ProgramStart start;
    start.entry = entry;
    if (adjust != nullptr) start.configure = adjust;
    run_until_quit(start);
}

// ---- the real renderer with a stand-in microcode ---------------------------------------------

namespace {

constexpr uint32_t stand_in_text_size = 0x400;
constexpr uint32_t stand_in_data_size = 0x100;

// The stand-in's text and data segments: patterns of their own, at the kit's
// sizes or at the sizes the game's frame task names.
std::vector<uint8_t> pattern(uint32_t size, uint32_t step, uint32_t start) {
    std::vector<uint8_t> bytes(size);
    // The cast keeps the low eight bits, so the pattern wraps: text bytes run 1, 8, 15 and so on,
    // and at i = 37 the sum 260 is stored as 4.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * step + start);
    return bytes;
}
std::vector<uint8_t> stand_in_text(uint32_t size) { return pattern(size, 7, 1); }
std::vector<uint8_t> stand_in_data(uint32_t size) { return pattern(size, 13, 5); }

// The built-in builds and the stand-in, at both sizes.
const Vesmer::GBIDatabase& stand_in_database() {
    // Built once, on first use, and kept until the process ends, so the pointer stand_in_renderer
    // hands out stays valid for every renderer.
    static const Vesmer::GBIDatabase database = [] {
        Vesmer::GBIDatabase d = Vesmer::builtInGBIDatabase();
        Vesmer::GBIDescriptor build;
        build.id = "end-to-end F3DEX2";
        build.family = Vesmer::GBIFamily::F3DEX2;
        const uint32_t index = d.addDescriptor(build);
        for (const auto& [text_size, data_size] : {std::pair{stand_in_text_size, stand_in_data_size},
                                                   std::pair{game_stand_in_text_size, game_stand_in_data_size}}) {
            const std::vector<uint8_t> text = stand_in_text(text_size), data = stand_in_data(data_size);
            // Each record pairs a length with the hash of exactly that many bytes. Both sizes
            // point to the same descriptor through `index`. A change to the pattern reaches the
            // hashes and the memory writers together, as both call stand_in_text and
            // stand_in_data.
            d.textRecords.push_back({text_size, XXH3_64bits(text.data(), text_size), {index}});
            d.dataRecords.push_back({data_size, XXH3_64bits(data.data(), data_size), {index}});
        }
        return d;
    }();
    return database;
}

void write_bytes(uint8_t* rdram, uint32_t at, const std::vector<uint8_t>& bytes) {
    std::memcpy(kalvo::host_address(rdram, at), bytes.data(), bytes.size());
}

// Atomic so that the thread that makes the renderer and the one that asks for it may differ. It is
// a plain pointer and keeps nothing alive.
std::atomic<Vesmer::Application*> g_stand_in_application{nullptr};

}  // namespace

void write_stand_in_microcode(uint8_t* rdram) {
    write_bytes(rdram, stand_in_text_at, stand_in_text(stand_in_text_size));
    write_bytes(rdram, stand_in_data_at, stand_in_data(stand_in_data_size));
}

void write_game_stand_in_microcode(uint8_t* rdram, uint32_t text_at, uint32_t data_at) {
    write_bytes(rdram, text_at, stand_in_text(game_stand_in_text_size));
    write_bytes(rdram, data_at, stand_in_data(game_stand_in_data_size));
}

void write_stand_in_task(uint8_t* rdram, uint32_t task_at, uint32_t list_at) {
    // Fields not named below stay zero. The addresses and sizes must match what
    // write_stand_in_microcode put into memory, or the hashes would not be those in the database.
    vornic::OSTask task{};
    task.type = vornic::task_type_graphics;
    task.ucode = stand_in_text_at;
    task.ucode_size = stand_in_text_size;
    task.ucode_data = stand_in_data_at;
    task.ucode_data_size = stand_in_data_size;
    task.data_ptr = list_at;
    std::memcpy(kalvo::host_address(rdram, task_at), &task, sizeof task);
}

std::unique_ptr<vornic::renderer::RendererContext> stand_in_renderer(uint8_t* rdram, vornic::WindowInfo window,
                                                                     bool developer_mode) {
    Vesmer::ApplicationSystem system = Vesmer::ApplicationSystem::real();
    system.gbiDatabase = &stand_in_database();
    Vesmer::Application* application = nullptr;
    auto context = fh::renderer::make_vesmer_context(rdram, window, developer_mode, system, &application);
    // A context that is not ready stores null, which also clears the pointer left by an earlier
    // renderer.
    g_stand_in_application.store(context->is_ready() ? application : nullptr);
    return context;
}

Vesmer::Application* stand_in_application() { return g_stand_in_application.load(); }

void write_video_mode(uint8_t* rdram, uint32_t mode_at, uint32_t width) {
    // Type, common registers, then the two fields' sets.
    const uint32_t words[] = {2u << 24,   0x3102,     width,  0x03E52239, 525,        0x0C15,     0x0C150C15,
                              0x006C02EC, 0x200,      0,      640,        0x400,      0x002501FF, 0x000E0204,
                              2,          640,        0x400,  0x002501FF, 0x000E0204, 2};
    uint32_t at = mode_at;
    for (uint32_t w : words) {
        kalvo::write_u32(rdram, at, w);
        at += 4;
    }
}

void watch_game_window_then_quit(WindowCheck ready, std::string shown, std::string missing) {
    // The window is read on the calling thread; the detached thread owns copies of everything else
    // it uses, so the caller may return at once.
    const uint64_t handle = x11_window_id(fh::game_window.load());
    std::thread([handle, ready = std::move(ready), shown = std::move(shown), missing = std::move(missing)] {
        void* display = open_x_display();
        // If the redirect fails, the wait is skipped and `missing` is written. The quit event
        // follows in either case, so a window that never becomes ready does not keep the program
        // running.
        const bool seen = redirect_window_on(display, handle) && wait_for_window(handle, display, ready);
        std::fprintf(stderr, "[test] %s\n", seen ? shown.c_str() : missing.c_str());
        close_x_display(display);
        push_quit_event();
    }).detach();
}

}  // namespace fh_test
