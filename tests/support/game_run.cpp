#include "support/game_run.h"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "kalvo/game.h"
#include "kalvo/launch.h"
#include "kalvo/rom.h"
#include "kalvo/sections.h"
#include "fh_os/fh_os.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rsp/aspMain.h"
#include "sections.h"
#include "support/audio_data.h"
#include "support/console_memory.h"
#include "support/fake_renderer.h"
#include "support/test_game.h"

namespace fh_test {

namespace {
constexpr uint32_t k_dl0 = 0x80900000, k_dl1 = 0x80920000;
constexpr uint32_t k_fbs[3] = {0x80940000, 0x80966000, 0x8098C000};
constexpr uint32_t k_depth = 0x809B2000, k_rdp_output = 0x809D8000;
// The sound heap the video set-up allocates (132 KiB) and the first region the
// pager gives out, where the bank region of the sound set lies.
constexpr uint32_t k_sound_heap = 0x80B00000, k_sound_heap_bytes = 0x21000;
constexpr uint32_t k_bank_region = 0x00480000;
constexpr size_t k_bank_rom = 0x100000;
constexpr uint32_t k_audio_frame_factor = 0x800A9B60;  // seconds per video field
constexpr uint32_t k_audio_microcode_data = 0x800BB8A8;

// The event loop's one call: the game's start at the first, the stop once the
// test is done or the time is up.
// The time is only a guard against a run that stops moving: a busy machine
// slows a run several times over (a short run that takes 6 s alone took half a
// minute beside a full parallel test run), and each test program's own limit
// is longer still.
constexpr auto k_run_guard = std::chrono::minutes(10);
std::string g_game_id;
std::function<bool()> g_done;
std::chrono::steady_clock::time_point g_deadline;
bool g_started = false;
bool g_stopped = false;
void pump(void*) {
    if (!g_started) {
        g_started = true;
        kalvo::start_game_by_id(g_game_id, "");
    }
    if (g_stopped) return;
    if (g_done()) {
        g_stopped = true;
        kalvo::request_quit();
    } else if (std::chrono::steady_clock::now() > g_deadline) {
        g_stopped = true;
        std::fprintf(stderr, "[test] the game run did not finish within %lld minutes: stopped\n",
                     static_cast<long long>(k_run_guard.count()));
        kalvo::request_quit();
    }
}

uint32_t g_no_overlays[] = {0xFFFFFFFF};

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

// Audio tasks run through the translated microcode; there are no others.
vornic::RspMicrocode microcode(const vornic::OSTask* task) {
    return task->type == vornic::task_type_audio ? fh::aspMain : nullptr;
}

// The audio sink: counts what the audio interface hands over and plays it out in
// real time at the interface's rate, so the audio thread is paced as by a device.
std::atomic<uint32_t> g_rate{22050};
std::mutex g_sink_mutex;
double g_queued_frames = 0;  // under the mutex
std::chrono::steady_clock::time_point g_sink_start, g_drained_at;
std::atomic<int> g_buffers{0};
std::atomic<uint32_t> g_last_bytes{0};
std::atomic<int64_t> g_first_push_ns{0}, g_last_push_ns{0};
// Takes off what has played since the last look (the mutex held).
void drain() {
    const auto now = std::chrono::steady_clock::now();
    g_queued_frames -= std::chrono::duration<double>(now - g_drained_at).count() * g_rate.load();
    if (g_queued_frames < 0) g_queued_frames = 0;
    g_drained_at = now;
}
int64_t since_start_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_sink_start).count();
}
void push_samples(const int16_t*, uint32_t count) {
    {
        std::lock_guard lock(g_sink_mutex);
        drain();
        g_queued_frames += count / 2;
    }
    g_last_bytes = 2 * count;
    if (g_buffers++ == 0) g_first_push_ns = since_start_ns();
    g_last_push_ns = since_start_ns();
}
uint32_t pending_frames() {
    std::lock_guard lock(g_sink_mutex);
    drain();
    return static_cast<uint32_t>(g_queued_frames);
}
void set_rate(uint32_t rate) { g_rate = rate; }

void poll() {}
bool read_pad(int channel, uint16_t* buttons, float* x, float* y) {
    if (channel != 0) return false;
    *buttons = 0;
    *x = *y = 0.0f;
    return true;
}
void rumble(int, bool) {}
uint64_t device_info(int channel) { return channel == 0 ? 1 : 0; }
}  // namespace

vornic::InputHooks idle_pads() { return vornic::InputHooks{poll, read_pad, rumble, device_info}; }

void data_word(CartridgeBuilder& rom, uint32_t address, uint32_t value) { rom.u32(data_image_offset(address), value); }

void add_sound_set(CartridgeBuilder& rom) {
    // A bank file of one instrument without sounds, for both the effects and the
    // music, its pointers made for the first pager region. The definition region
    // lies past the cartridge's end and reads as empty tables.
    const uint32_t bank_file = k_bank_region + 0x20, bank = k_bank_region + 0x30, instrument = k_bank_region + 0x40;
    rom.u32(k_bank_rom + 0x04, bank_file).u32(k_bank_rom + 0x0C, bank_file);
    rom.u16(k_bank_rom + 0x20, 1).u16(k_bank_rom + 0x22, 1).u32(k_bank_rom + 0x24, bank);
    rom.u16(k_bank_rom + 0x30, 1).u32(k_bank_rom + 0x3C, instrument);
    rom.u32(k_bank_rom + 0x40, 0x7F400500).u16(k_bank_rom + 0x4C, 200).u16(k_bank_rom + 0x4E, 0);
    data_word(rom, k_audio_frame_factor, fb(1.0f / 60.0f));
}

void play_mode_rows(CartridgeBuilder& rom, uint32_t enter, uint32_t retrace, uint32_t draw) {
    const uint32_t table = game::kernel::mode_row::table;
    for (uint32_t mode : {0u, 1u}) {
        data_word(rom, table + 12 * mode, enter);
        data_word(rom, table + 12 * mode + 4, retrace);
        data_word(rom, table + 12 * mode + 8, draw);
    }
    data_word(rom, table + 12 * 16 + 4, 0x0020910C);  // game_switch_mode
}

void start_with_play_mode(uint8_t* rdram, kalvo_context* ctx, const PlayMode& mode) {
    kalvo::add_function_lookup(mode.enter, mode.on_enter);
    kalvo::add_function_lookup(mode.retrace, mode.on_retrace);
    kalvo::add_function_lookup(mode.draw, mode.on_draw);
    kalvo::write_u32(rdram, game::kernel::loop::os_tv_type, 1);
    fh::kalvo_entrypoint(rdram, ctx);
}

CartridgeBuilder boot_cartridge(const std::string& name) {
    CartridgeBuilder rom;
    rom.name(name);
    const uint32_t priorities[] = {1, 20, 0, 30, 0, 10, 35, 40, 45, 50, 60};
    for (uint32_t i = 0; i < 11; ++i) data_word(rom, game::kernel::thread_priority_table + 4 * i, priorities[i]);
    const std::pair<uint32_t, uint32_t> words[] = {
        {0x800A75F4, fb(50.0f)}, {0x800A75F8, fb(60.0f)},  // TV rates
        {0x800A75FC, fb(1.0f)},  {0x800A7600, fb(1.0f)},   // measured-time scales
        {0x800A7604, fb(255.0f)}, {0x800A7608, fb(1.0f)},  // fade rectangle
        {0x800A7610, fb(64.0f)}, {0x800A7614, fb(1.0f)},  {0x800A7618, fb(0.5f)},
        {0x800A761C, fb(0.0f)},  {0x800A7620, fb(0.0f)},  {0x800A7624, fb(255.0f)},  // mode fade
        {0x800A75D0, fb(1.0f)},                            // scissor scale
        {0x800A76E8, fb(20.0f)},                           // the title's length
        {game::world::fade_table, fb(6.0f)},               // a level change of style 0 fades out over 6
        {game::kernel::pacing::frame_record_count, 3},
        {game::kernel::frame::screen_width, 320},
        {game::kernel::frame::screen_height, 240},
    };
    for (const auto& [address, value] : words) data_word(rom, address, value);
    add_sound_set(rom);
    return rom;
}

void write_sound_set(uint8_t* rdram) {
    kalvo::write_u32(rdram, 0x80103E00, k_sound_heap);
    kalvo::write_u32(rdram, 0x80103E34, k_sound_heap_bytes);
    write_audio_library_constants(rdram);
    write_sequence_constants(rdram);
    // The custom effect (type 6): one plain section over a line of 2048 samples.
    BeWriter(rdram, 0x800B1994).u32(1).u32(2048).u32(0).u32(1024).u32(0).u32(0).u32(0x4000).u32(0).u32(0).u32(0);
    AudioSegment segment;
    lay_out_for_library(segment);
    write_audio_segment(rdram, k_audio_microcode_data, segment);
}

AudioSinkStats audio_sink() {
    return {g_buffers.load(), g_last_bytes.load(), static_cast<double>(g_last_push_ns - g_first_push_ns) * 1e-9};
}

void write_video_buffers(uint8_t* rdram) {
    namespace fm = game::kernel::frame;
    kalvo::write_u32(rdram, fm::rdp_output_length, 40960);
    kalvo::write_u32(rdram, fm::rdp_output, k_rdp_output);
    for (uint32_t i = 0; i < 3; ++i) kalvo::write_u32(rdram, fm::framebuffers + 4 * i, k_fbs[i]);
    kalvo::write_u32(rdram, fm::depth_image, k_depth);
    kalvo::write_u32(rdram, fm::dl_buffer_0, k_dl0);
    kalvo::write_u32(rdram, fm::dl_buffer_1, k_dl1);
    write_sound_set(rdram);
}

bool run_game(const GameRun& run) {
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("fh_" + run.folder_tag + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    kalvo::set_data_folder(data);
    TestGame game;
    game.entry = run.entry;
    g_game_id = game.game_id;
    if (!game.register_and_import(run.image, data.string())) return false;
    kalvo::register_code_sections(game::code_sections(), kalvo::OverlayIndexList{g_no_overlays, 1});
    FakeRendererContext::set_task_delay(run.task_delay);

    g_done = run.done;
    g_started = false;
    g_stopped = false;
    g_deadline = std::chrono::steady_clock::now() + k_run_guard;
    kalvo::RuntimeConfiguration config;
    kalvo::parse_project_version("0.1.0", config.version);
    config.renderer.create_render_context = FakeRendererContext::create;
    config.window.pump = pump;
    config.input = run.input;
    config.rsp.get_microcode = microcode;
    g_sink_start = g_drained_at = std::chrono::steady_clock::now();
    config.audio.push_samples = push_samples;
    config.audio.pending_frames = pending_frames;
    config.audio.set_rate = set_rate;
    config.requeue_on_full = {1, 1, 1, 0, 0, 0, 1};
    if (run.configure) run.configure(config);
    kalvo::start_runtime(config);

    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return true;
}

void run_game_in_child(const GameRun& run) {
    if (run_game(run)) return;
    std::fprintf(stderr, "test cartridge import failed\n");
    _exit(2);
}

}  // namespace fh_test
