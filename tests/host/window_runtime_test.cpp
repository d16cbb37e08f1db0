// The host's window loop inside the runtime: the first pump starts the game, an
// SDL quit event ends start_runtime, and the process then exits normally. The
// program itself cannot get this far in a test (no test has the game's ROM), so
// the start-up steps run here in-process with a registration whose expected ROM
// is a synthetic image; the shipped program's ROM check is not touched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "entry/startup.h"
#include "events/event_threads.h"
#include "fh_os/fh_os.h"
#include "host_state.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "settings/settings.h"
#include "support/cartridge.h"
#include "window/window.h"

namespace {

void push_quit_entry(uint8_t*, kalvo_context*) {
    std::fprintf(stderr, "[test] entry ran\n");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// Everything from the registration to the runtime's end, then exit() as main's
// return would; writes what it saw on standard error for the parent to match.
[[noreturn]] void run_until_quit(kalvo_func entry) {
    alarm(240);  // a hang fails the test instead of blocking it
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("FH_WINDOW");
    unsetenv("FH_DISPLAY");
    static fh_test::TempFolder data;
    kalvo::set_data_folder(data.path());
    std::string message;
    fh::load_settings(data.path(), message);
    fh::derive_setting_values();

    const auto image = fh_test::CartridgeBuilder().name("Fernhollow").big_endian();
    const std::string rom = data.file("test.z64");
    fh_test::write_file(rom, image);
    kalvo::GameRegistration game = fh::game_registration();
    game.rom_hash = kalvo::rom_image_hash(image);  // the test image stands in for the game's
    game.entry = entry;
    kalvo::register_game(game);
    fh::register_game_sections();
    kalvo::scan_stored_roms();
    fh::ensure_stored_rom(rom, fh::fernhollow_game_id);
    vornic::store_graphics_config(fh::make_graphics_config(fh::fullscreen_flag.load()));

    kalvo::ProjectVersion version;
    kalvo::parse_project_version(fh::program_version, version);
    kalvo::start_runtime(fh::make_runtime_configuration(version));

    SDL_Window* window = fh::game_window.load();
    int w = 0, h = 0;
    if (window != nullptr) SDL_GetWindowSize(window, &w, &h);
    std::fprintf(stderr, "[test] runtime returned: exit flag %d, window \"%s\" %dx%d resizable %d\n",
                 kalvo::exit_requested() ? 1 : 0, window ? SDL_GetWindowTitle(window) : "", w, h,
                 window && (SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE) ? 1 : 0);
    std::exit(0);
}

class RuntimeLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window loop needs an X server (Xvfb)";
    }
};

TEST_F(RuntimeLoop, QuitEventEndsTheRuntimeAndTheProcessExitsZero) {
    EXPECT_EXIT(run_until_quit(push_quit_entry), ::testing::ExitedWithCode(0),
                "\\[test\\] entry ran\n(.|\n)*\\[test\\] runtime returned: exit flag 1, window \"Fernhollow: "
                "Rozazuded\" 1280x960 resizable 1\n");
}

// The program's own entry on the synthetic cartridge: the code is mapped and the
// boot routine runs on the start thread, setting the game's defaults before it
// starts the game's threads and returns.
void program_entry_then_quit(uint8_t* rdram, kalvo_context* ctx) {
    fh::kalvo_entrypoint(rdram, ctx);
    push_quit_entry(rdram, ctx);
}

TEST_F(RuntimeLoop, ProgramEntryRunsTheBootRoutine) {
    EXPECT_EXIT(run_until_quit(program_entry_then_quit), ::testing::ExitedWithCode(0),
                "\\[game\\] options_set_defaults 0x00276728 is not translated yet; returning\n(.|\n)*"
                "\\[test\\] entry ran\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");
}

}  // namespace
