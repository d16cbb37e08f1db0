#include "audio/sound.h"
#include "entry/rom_identity.h"
#include "entry/startup.h"
#include "fh_os/fh_os.h"
#include "input/input.h"
#include "kalvo/save.h"
#include "kalvo/sections.h"
#include "renderer/vesmer_context.h"
#include "sections.h"
#include "window/window.h"

namespace fh {

namespace {

// The game's entry: its boot segment's first instruction, sign-extended.
constexpr uint64_t entry_address = 0xFFFFFFFF80000400ull;

// The game has no overlays.
uint32_t g_no_overlays[] = {0xFFFFFFFF};

}  // namespace

kalvo::GameRegistration game_registration() {
    kalvo::GameRegistration game;
    game.rom_hash = rom_identity().xxh3;
    game.internal_name = "Fernhollow";
    game.display_name = "Fernhollow";
    game.game_id = fernhollow_game_id;
    game.mod_game_id = "";  // no mods are loaded for this game
    game.save_type = static_cast<uint32_t>(kalvo::SaveKind::any);
    game.name_check_flag = true;
    game.entry_address = entry_address;
    game.entry = kalvo_entrypoint;
    game.init_callback = enable_fpr64_mode;
    game.thread_create_callback = enable_fpr64_mode;
    return game;
}

void register_game_sections() {
    kalvo::register_code_sections(game::code_sections(), kalvo::OverlayIndexList{g_no_overlays, 1});
}

kalvo::RuntimeConfiguration make_runtime_configuration(const kalvo::ProjectVersion& version) {
    kalvo::RuntimeConfiguration config;
    config.argc = 0;
    config.argv = nullptr;
    config.version = version;
    config.window_handle = 0;
    config.window_thread = 0xFFFFFFFF;
    config.rsp.get_microcode = microcode_for_task;
    config.renderer.create_render_context = renderer::create_vesmer_context;
    config.audio.push_samples = queue_audio_samples;
    config.audio.pending_frames = pending_audio_frames;
    config.audio.set_rate = set_audio_rate;
    config.window.init_video = init_sdl_video;
    config.window.open_window = open_game_window;
    config.window.pump = pump_events;
    config.error.display_error = display_runtime_error;
    config.events.on_vi_tick = vi_tick_hook;
    config.input.poll = poll_pads;
    config.input.read_pad = read_pad;
    config.input.rumble = set_pad_rumble;
    config.input.device_info = pad_device_info;
    // By message source: timer, SP, SI, AI, VI, PI, DP. Lost VI, AI and PI messages
    // are harmless (the next one follows); the others must arrive.
    config.requeue_on_full = {1, 1, 1, 0, 0, 0, 1};
    return config;
}

}  // namespace fh
