#include <mutex>
#include <optional>

#include "events/errors.h"
#include "game_start.h"
#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/memory.h"
#include "kalvo/memory_map.h"
#include "kalvo/mod_access.h"
#include "kalvo/mods/mod_heap.h"
#include "kalvo/pi.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "kalvo/save.h"
#include "kalvo/sections.h"
#include "threads/threads.h"

namespace kalvo {

namespace {

// The console boot code copies this much of the ROM, from this offset, to the
// game's entry address.
constexpr uint32_t boot_segment_rom_offset = 0x1000;
constexpr uint32_t boot_segment_size = 0x100000;

// Low-memory words the console's boot code leaves for the game.
constexpr uint32_t os_tv_type = 0x80000300;     // 1: NTSC
constexpr uint32_t os_rom_base = 0x80000308;    // 64-bit store: ROM base, then reset type
constexpr uint32_t os_mem_size = 0x80000318;    // 8 MiB
constexpr uint32_t cartridge_rom_base = 0xB0000000;

// Guards the selected game id and the game mode.
struct GameStart {
    std::mutex mutex;
    std::optional<std::string> game_id;
    std::string game_mode;
};

GameStart& game_start() {
    static GameStart s;
    return s;
}

// "Error loading mods:" followed by one line per failed mod.
std::string mod_failure_message(const std::vector<mods::ModLoadErrorDetails>& failures) {
    std::string message = "Error loading mods:\n\n";
    for (const mods::ModLoadErrorDetails& failure : failures) {
        std::optional<mods::ModSummary> details = mod_details_by_id(failure.mod_id);
        message += details ? details->display_name : failure.mod_id;
        message += ": " + mods::mod_load_status_text(failure.status);
        if (!failure.detail.empty()) message += " (" + failure.detail + ")";
        message += "\n";
    }
    return message;
}

}  // namespace

void start_game_by_id(const std::string& game_id, const std::string& game_mode) {
    GameStart& s = game_start();
    std::lock_guard lock(s.mutex);
    s.game_mode = game_mode;
    s.game_id = game_id;
    set_start_state(StartState::start);
    set_latest_game_mode_locked(game_mode);
}

std::string current_game_id() {
    GameStart& s = game_start();
    std::lock_guard lock(s.mutex);
    return s.game_id.value();
}

std::string current_mod_game_id() {
    GameStart& s = game_start();
    std::lock_guard lock(s.mutex);
    if (!s.game_id) return {};
    const GameRegistration* game = find_game(*s.game_id);
    return game ? game->mod_game_id : std::string{};
}

void drop_selected_game() {
    GameStart& s = game_start();
    std::lock_guard lock(s.mutex);
    s.game_id.reset();
}

void prepare_game_memory(uint8_t* rdram, kalvo_context* ctx, uint64_t entry_address) {
    const auto entry = static_cast<uint32_t>(entry_address);
    reset_code_sections();
    load_code_sections(boot_segment_rom_offset, entry, boot_segment_size);
    read_rom(rdram, entry, pi_rom_base + boot_segment_rom_offset, boot_segment_size);
    write_base_patch_data(rdram, memory_map::base_patch_begin);
    ctx->f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) + offsetof(kalvo_context, f0) + 4);
    ctx->fr_mode = false;
    write_u32(rdram, os_tv_type, 1);
    write_u32(rdram, os_rom_base, cartridge_rom_base);
    write_u32(rdram, os_rom_base + 4, 0);  // cold start
    write_u32(rdram, os_mem_size, memory_map::game_ram_end - memory_map::game_ram_begin);
}

bool run_game_once(uint8_t* rdram, kalvo_context* ctx) {
    if (wait_while_idle() != StartState::start) return true;
    std::string game_id;
    std::string game_mode;
    {
        GameStart& s = game_start();
        std::lock_guard lock(s.mutex);
        // A quit request that came after the start request dropped the selection.
        if (!s.game_id) return true;
        game_id = *s.game_id;
        game_mode = s.game_mode;
    }
    if (!load_stored_rom(game_id)) {
        vornic::report_error("Error opening stored ROM! Please restart this program.");
        set_start_state(StartState::idle);
        return false;
    }
    const GameRegistration& game = *find_game(game_id);
    prepare_game_memory(rdram, ctx, game.entry_address);
    if (game.init_callback) game.init_callback(rdram, ctx);

    uint32_t heap_start = memory_map::mod_code_base;
    if (!game.mod_game_id.empty()) {
        uint32_t bytes_used = 0;
        std::vector<mods::ModLoadErrorDetails> failures;
        {
            std::lock_guard lock(mod_context_mutex());
            failures = mod_registry().load_enabled_mods(game, game_mode, rdram, memory_map::mod_code_base, bytes_used);
        }
        // The message looks the names up through the access layer, which takes
        // the mod-context mutex itself.
        if (!failures.empty()) {
            vornic::report_error(mod_failure_message(failures));
            set_start_state(StartState::idle);
            return false;
        }
        heap_start += bytes_used;
    }
    mods::setup_mod_heap(rdram, heap_start);

    set_save_type(game.save_type);
    init_save_memory(game_id);
    set_thread_create_callback(game.thread_create_callback);
    try {
        game.entry(rdram, ctx);
    } catch (const vornic::thread_terminated&) {
        // The start thread runs the entry as a game thread, so the thread
        // machinery may end it; that ends the entry like a return.
    }
    return true;
}

}  // namespace kalvo
