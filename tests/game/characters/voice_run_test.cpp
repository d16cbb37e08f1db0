// Voices on the real runtime and kernel: start_runtime in a child boots a test
// cartridge whose play mode (also the game's mode 13, so captions show) builds
// the level's voice slots with caption_system_init from the real heap, gives a
// character and a creature their slots, and spawns two of the creature's
// type-112 objects from the level's object pool. The play mode runs the object
// pass each frame; each object's first move (the collision faked to report the
// character's body: the run lays out no collision world) makes a real hit, whose
// outcome event reaches the character through the game's hit handler as a
// damage message to the body's message handler. The first hit speaks the hurt
// line; the second grabs the character and starts the view cover, whose
// clinger flag silences that hit's own line. The
// sound player's picks and voice starts are faked as its contract has them (a
// captioned line calls cue_caption_start); the kernel's frame render runs the
// slots each frame, and the play mode's draw runs the character's view cover and
// the captions' drawing. Over 90 frames the child reports the slot, the caption
// and the cover, and the glyph rectangles and band fills of each frame's list;
// the parent checks them against the text's widths and the cover's table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "actors/actor_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "support/cartridge.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"
#include "support/object_kit.h"
#include "support/test_game.h"
#include "world/objects/objects.h"

namespace voice_run_test {
namespace {

using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using ::testing::ExitedWithCode;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_pool = 0x800E6BC0, k_record0 = 0x800E4810;
constexpr uint32_t k_character = 0x80A00000, k_creature = 0x80A10000, k_view = 0x80A20000;
constexpr uint32_t k_ids = 0x80A30000, k_defs = 0x80A31000, k_text = 0x80A32000;
constexpr uint32_t k_image = 0x80A33000, k_tile = 0x80A34000;
constexpr uint32_t k_cover = k_character + 0xA58;
constexpr int k_frames = 90;
constexpr int32_t k_hurt_id = 15000 + 1 * 300 + 10;  // voice set 1, the type-112 object's event
constexpr int32_t k_said_id = 15000 + 1 * 300 + 20;  // the first character's line 20
constexpr uint16_t k_hurt_word = 8 << 2;               // length 8, no caption
constexpr uint16_t k_said_word = 0x2000 | (12 << 2);   // expression 2, length 12
constexpr const char* k_line = "OUCH THAT STINGS";       // 16 characters, 10 wide each
constexpr int32_t k_cover_table[] = {3, -40, -20, -10};  // count, then the first table
// The world objects: the level's pool, the grabber's kind, the event its hit on
// a part sends (handled by the game's hit handler without a reach check) and the
// damage it carries; the collision's query record.
constexpr uint32_t k_manager = 0x800C40FC, k_active_area = 0x800E6EB0, k_object_time = 0x800AB6A0;
constexpr uint32_t k_grabber = 112, k_hit_event = 3, k_hit_handler = 0x00263AE0, k_hit_damage = 4;
constexpr uint32_t k_event_table = 0x800B0EA0, k_message_hook = 0x234, k_body_on_message = 0x0022D5B4;
constexpr uint32_t k_query_pointer = 0x800EA264;
constexpr uint32_t k_level_bytes = 0x8000;

// The level flow's window: shut while the hit's line starts (cues are silent in
// it), open from then on (captions show only in it).
std::atomic<bool> g_window{false};

struct Run {
    std::string report;
    std::vector<int32_t> picks;
    int frame = 0;
    uint32_t grabber = 0;  // the spawned object that holds the character
    uint32_t stray = 0;    // the one that only hits it
    int moves = 0;         // the collision's moves of objects
    int grabs = 0;         // the creature's grabs of the character with the grabber
    std::atomic<bool> done{false};
};
Run g_run;

void say(const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0, double f = 0,
         double g = 0, double h = 0) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b, c, d, e, f, g, h);
    g_run.report += line;
}

// The game data the voices read, as the ROM image would hold it.
void game_data(uint8_t* rdram) {
    write_u16(rdram, 0x800ADF0C, 1);                   // type 101's voice set
    write_u16(rdram, 0x800ADF0C + 2 * (1004 - 101), 0);
    write_u32(rdram, 0x800EA078, 2);                   // the sorted id table: two definitions
    write_u32(rdram, 0x800EA07C, k_ids);
    write_u32(rdram, k_ids, static_cast<uint32_t>(k_hurt_id));
    write_u32(rdram, k_ids + 4, static_cast<uint32_t>(k_said_id));
    write_u16(rdram, k_defs + 2, k_hurt_word);
    write_u16(rdram, k_defs + 8 + 2, k_said_word);
    write_u32(rdram, 0x800AE02C, static_cast<uint32_t>(k_said_id));
    write_u32(rdram, 0x800AE030, k_text);
    for (uint32_t i = 0; k_line[i] != 0; ++i) write_u8(rdram, k_text + i, static_cast<uint8_t>(k_line[i]));
    for (uint32_t c = 0; c < 128; ++c) write_u8(rdram, 0x800C4412 + 2 * c, c == ' ' ? 0xFF : static_cast<uint8_t>(c));
    write_u16(rdram, 0x800ADF6C, 4);  // type 101's portrait frame
    // Caption constants: held length, margin, one-line scroll; fades, linger; band.
    const std::pair<uint32_t, float> k[] = {
        {0x800A87AC, 45}, {0x800A87B0, 20}, {0x800A87B4, 0},   {0x800A8864, 0.25f}, {0x800A8868, 1},
        {0x800A886C, 2},  {0x800A8870, 1},  {0x800A8874, 0.5f}, {0x800A8878, 255},  {0x800A887C, 10},
        {0x800A8880, 45}, {0x800A8884, 0.5f}, {0x800A888C, 1},  {0x800A8890, 1},    {0x800A8894, 1},
        {0x800A8898, 12}, {0x800A889C, 40}, {0x800A88A0, 1},   {0x800A88A4, 4},     {0x800A88B0, 0},
        {0x800A88E4, 40}, {0x800A88E8, 50}, {0x800A88B4, 100}, {0x800A8844, 0},     {0x800A8848, 30},
        // The view cover: frame x, waiting y, thresholds, reset and start offsets.
        {0x800A8750, 0},  {0x800A8754, -5}, {0x800A8758, 0.5f}, {0x800A875C, -5},   {0x800A8760, 0.25f},
        {0x800A8778, 0},  {0x800A877C, -60},
    };
    for (const auto& [address, value] : k) write_f32(rdram, address, value);
    for (uint32_t a = 0x800A87F0; a <= 0x800A8840; a += 4) write_f32(rdram, a, 40);
    for (uint32_t i = 0; i < 4; ++i) write_u32(rdram, 0x800ADE78 + 4 * i, static_cast<uint32_t>(k_cover_table[i]));
    write_u32(rdram, 0x800ADEBC, 0);
    // One glyph tile of 8 x 12 texels for every character.
    write_u32(rdram, k_tile + 8, 8);
    write_u32(rdram, k_tile + 0xC, 12);
}

// A character's body (its own owner, full health) or a creature.
void actor(uint8_t* rdram, uint32_t a, uint16_t type) {
    write_u8(rdram, a, 1);
    write_u16(rdram, a + 0xD8, type);
    write_u32(rdram, a + 0x1CC, a);
    write_u16(rdram, a + 0xA74, 100);
    write_u16(rdram, a + 0x16C, 100);
    write_u16(rdram, a + 0x16E, 100);
}

// One type-112 object thrown by the creature down -z from above the character,
// meant to hold `target` (0: none); the object made, 0 when none was.
uint32_t throw_grabber(uint8_t* rdram, kalvo_context* ctx, uint32_t target) {
    const uint32_t made = game::kernel::call_stacked(
        game::obj_spawn_from_params, rdram, ctx,
        {k_manager, 0, 0, 0, 0, k_grabber, 0, 0, std::bit_cast<uint32_t>(-4.0f), 0, 0, 0,
         std::bit_cast<uint32_t>(1.0f), 0, 0, std::bit_cast<uint32_t>(2.0f), 0, 0, 0, 0});
    const uint32_t o = made == 1 ? read_u32(rdram, k_manager + 0x30) : 0;  // the newest heads the list
    if (o == 0) return 0;
    write_u32(rdram, o + game::objects::obj::source, k_creature);
    write_u32(rdram, o + game::objects::obj::target, target);
    return o;
}

// The level's object pool over the grabber's definition: its hit on a part (row
// 0) sends the hit event carrying the damage, and it goes back unless it holds.
// The creature throws two at the character: the newest, updated first, holds
// no one and only hurts (the hurt line), then the one meant to hold it grabs
// (the cover). The grab's clinger flag mutes the second hit's hurt line.
void spawn_grabbers(uint8_t* rdram, kalvo_context* ctx) {
    using game::kernel::call;
    const uint32_t entry = call(game::heap_alloc_tagged, rdram, ctx, {0, k_level_bytes, 3, 0});
    const uint32_t block = read_u32(rdram, entry);
    fh_test::LevelBuilder level(rdram, block, block + k_level_bytes);
    // The objects' constants: their colour and size limits, and the time and velocity scales.
    const std::pair<uint32_t, float> constants[] = {
        {0x800A9318, 2.0f},   {0x800A931C, 0.5f},   {0x800A9210, 255.0f}, {0x800A9214, 1.0f},
        {0x800A921C, 255.0f}, {0x800A9224, 255.0f}, {0x800A922C, 255.0f}, {0x800A9234, 255.0f},
        {0x800A923C, 255.0f}, {0x800A9268, 4.0f},   {0x800A926C, 1.0f},   {0x800A91CC, 1.0f},
        {0x800A91D0, 1.0f},   {k_object_time, 1.0f}, {0x800B0CE8, 1.0f},
        {0x800A97A8, 1.0f},   {0x800A97AC, 1.0f},  // the hits' reach and damage scales
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
    const uint32_t outcomes = level.alloc(0xC4);
    for (uint32_t i = 0x70; i < 0xC4; i += 2) write_u16(rdram, outcomes + i, 0xFFFF);
    write_u16(rdram, outcomes + 0x8C, k_hit_event);
    write_u32(rdram, outcomes, k_hit_damage);  // reach 0, damage
    write_u32(rdram, k_event_table + 8 * k_hit_event, k_hit_handler);
    write_u32(rdram, k_event_table + 8 * k_hit_event + 4, 0);
    fh_test::ObjectDefinition grabber;
    grabber.flags = 0x20;  // the thrown velocity is the object's
    grabber.outcomes = outcomes;
    grabber.behaviour.lifetime = 1000;
    grabber.actor_response = 1;
    fh_test::DefinitionBlock defs(level, {{k_grabber, grabber}});
    call(game::obj_alloc_object_array, rdram, ctx, {k_manager});
    call(game::obj_init_records, rdram, ctx, {k_manager, defs.block()});
    g_run.grabber = throw_grabber(rdram, ctx, k_character);
    g_run.stray = throw_grabber(rdram, ctx, 0);
}

void play_enter(uint8_t* rdram, kalvo_context* ctx) {
    using game::kernel::call;
    write_u32(rdram, 0x800CD340, 13);  // in play: this mode is also the mode table's row 13
    write_u8(rdram, 0x800CD233, 1);    // captions on
    game_data(rdram);
    call(game::caption_system_init, rdram, ctx, {k_pool, 35});
    actor(rdram, k_character, 101);
    actor(rdram, k_creature, 1004);
    call(game::cue_voice_slot_acquire, rdram, ctx, {k_character});
    call(game::cue_voice_slot_acquire, rdram, ctx, {k_creature});
    call(game::view_cover_reset, rdram, ctx, {k_cover});
    // The character's body: a class-1 actor of a character with a view, whose
    // messages its own handler takes.
    fh_test::LevelBuilder classes(rdram, k_view + 0x400, k_view + 0x800);
    write_u32(rdram, k_character + game::actor::class_record, classes.class_record(1));
    write_u32(rdram, k_character + game::actor::flags, game::actor::of_character);
    write_u32(rdram, k_character + k_message_hook, k_body_on_message);
    write_u32(rdram, k_character + 0xA54, k_view);
    write_u32(rdram, 0x800CBE68, k_character);  // the pool's first character
    spawn_grabbers(rdram, ctx);
}

// After the first frame's object pass (the hits: the hit's line and the cover),
// with the window open, the character's captioned line.
void strike(uint8_t* rdram, kalvo_context* ctx) {
    using game::kernel::call;
    g_window = true;
    call(game::cue_voice_first_player, rdram, ctx, {20, 0xFFFFFFFF});
    say("factor %.9g\n", read_f32(rdram, 0x800AB698));
    const uint32_t o = g_run.grabber;
    const uint32_t stray = g_run.stray;
    say("health %.0f\n", kalvo::read_s16(rdram, k_character + 0xA74));
    say("grabbers %.0f kinds %.0f %.0f moves %.0f grabs %.0f stuck %.0f gone %.0f\n", o != 0 && stray != 0,
        o == 0 ? 0 : read_u16(rdram, o + 2), stray == 0 ? 0 : read_u16(rdram, stray + 2), g_run.moves, g_run.grabs,
        o == 0 ? 0 : (read_u32(rdram, o + game::objects::obj::flags) & game::objects::flag::attached) != 0,
        stray == 0 ? 0 : (read_u32(rdram, stray + game::objects::obj::flags) & game::objects::flag::live) == 0);
}

void play_retrace(uint8_t*, kalvo_context*) {}

void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    using game::kernel::call;
    if (g_run.done) return;
    // The main view's 2D scales and the objects' active area, as a camera set-up
    // leaves them: the run has no cameras.
    const uint32_t view = call(game::game_screen_record, rdram, ctx, {0x800C2760});
    write_f32(rdram, view + 0xB0, 1.0f);
    write_f32(rdram, view + 0xB4, 1.0f);
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, k_active_area + 4 * i, i < 2 ? -1000.0f : 1000.0f);
    call(game::obj_update_all, rdram, ctx, {k_manager});
    if (g_run.frame == 0) strike(rdram, ctx);
    call(game::view_cover_update, rdram, ctx, {k_cover});
    const uint32_t from = read_u32(rdram, fh_test::gfx_dl_ptr);
    call(game::caption_draw_all, rdram, ctx, {k_pool});
    const uint32_t to = read_u32(rdram, fh_test::gfx_dl_ptr);
    int glyphs = 0, fills = 0;
    for (uint32_t a = from; a < to; a += 8) {
        glyphs += (read_u32(rdram, a) >> 24) == 0xE4;
        fills += (read_u32(rdram, a) >> 24) == 0xF6;
    }
    const uint32_t slot = read_u32(rdram, k_character + 0x334);
    say("%.0f mode %.0f rem %.9g len %.9g caption %.0f state %.0f in_use %.0f glyphs %.0f", g_run.frame,
        read_u16(rdram, slot + 8), read_f32(rdram, slot + 0x1C), read_f32(rdram, slot + 0xC),
        read_u32(rdram, slot + 0x2C) == k_record0, read_u16(rdram, k_record0 + 0x8CC), read_u32(rdram, k_record0),
        glyphs);
    say(" fills %.0f cover %.0f %.0f %.9g\n", fills, kalvo::read_s32(rdram, k_cover),
        kalvo::read_s32(rdram, k_cover + 0xC), read_f32(rdram, k_cover + 0x14));
    if (++g_run.frame == k_frames) g_run.done = true;
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    const uint32_t row13 = game::kernel::mode_row::table + 12 * 13;
    fh_test::data_word(rom, row13, k_enter);
    fh_test::data_word(rom, row13 + 4, k_retrace);
    fh_test::data_word(rom, row13 + 8, k_draw);
    return rom.big_endian();
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    for (const char* name : {"coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop",
                             "cam_fade_from_black", "char_pool_init", "char_pool_respawn_all", "res_mark_frame_use",
                             "res_release", "sprite_draw"})
        fakes.fake(name);
    fakes.fake("levelflow_in_window").then([](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, g_window ? 1 : 0);
    });
    fakes.fake("rand_next").returns(7);
    // The run lays out no collision world: a move of the grabber reports that it
    // hit part 0 of the character's body, with the part's damage factor 1.
    fakes.fake("coll_move").then([](uint8_t* rdram, kalvo_context* ctx) {
        ++g_run.moves;
        const uint32_t q = read_u32(rdram, k_query_pointer);
        for (uint32_t i = 0; i < 0xF0; i += 4) write_u32(rdram, q + i, 0);
        write_u32(rdram, q, k_character);
        write_f32(rdram, q + 0x10, 2.0f);  // the contact point's z
        write_u32(rdram, q + 0x14, 0);     // node 0
        write_f32(rdram, q + 0x7C, 1.0f);
        kalvo::set_result_u32(ctx, 1);
    });
    // The grab's neighbours and the rumble request outside the voices; the damage itself is the game's.
    fakes.fake("player_level_word_set").returns(0);
    fakes.fake("class_flags_0100").returns(1);
    fakes.fake("beh_clinger_attach").then([](uint8_t*, kalvo_context* ctx) {
        g_run.grabs += static_cast<uint32_t>(ctx->r4) == k_creature && static_cast<uint32_t>(ctx->r5) == k_character &&
                       static_cast<uint32_t>(ctx->r7) == g_run.grabber;
    });
    fakes.fake("world_post_events_by_id");
    // The sound player: a pick is the id's definition, a voice start of a
    // captioned definition for an owner with a slot starts its caption.
    fakes.fake("snd_pick_variant").then([](uint8_t*, kalvo_context* ctx) {
        const int32_t id = static_cast<int16_t>(ctx->r5);
        g_run.picks.push_back(id);
        kalvo::set_result_s32(ctx, id == k_hurt_id ? 0 : id == k_said_id ? 1 : -1);
    });
    fakes.fake("snd_def_entry").then([](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, k_defs + 8 * static_cast<uint32_t>(ctx->r5 & 0xFFFF));
    });
    fakes.fake("snd_play_voice_flat").then([](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t index = static_cast<uint32_t>(ctx->r4), owner = static_cast<uint32_t>(ctx->r5);
        const uint32_t slot = owner == 0 ? 0 : read_u32(rdram, owner + 0x334);
        if (slot != 0 && read_u16(rdram, k_defs + 8 * index + 2) > 4095)
            game::kernel::call(game::cue_caption_start, rdram, ctx, {slot, index, 0, 0});
        kalvo::set_result_u32(ctx, 1);
    });
    fakes.fake("text_char_width").returns(10);
    fakes.fake("world_get_image_flags").returns(k_image);
    fakes.fake("sprite_frame_select").then([](uint8_t* rdram, kalvo_context* ctx) {
        write_u32(rdram, static_cast<uint32_t>(ctx->r6), k_tile);
    });

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "voice_run";
    fh_test::run_game_in_child(run);
    std::fprintf(stderr, "picks:");
    for (int32_t id : g_run.picks) std::fprintf(stderr, " %d", id);
    std::fprintf(stderr, "\nframes:\n%s--\n", g_run.report.c_str());
    std::fflush(stderr);
    _exit(0);
}

// ---- the parent's side ------------------------------------------------------------------------

struct Frame {
    int mode = -1, caption = 0, state = 0, in_use = 0, glyphs = 0, fills = 0, cover = 0, index = 0;
    double remaining = 0, length = 0, y = 0;
};

std::vector<Frame> parse(const std::string& report) {
    std::vector<Frame> out;
    std::istringstream in(report.substr(report.find("frames:\n") == std::string::npos ? 0 : report.find("frames:\n")));
    std::string line;
    while (std::getline(in, line)) {
        Frame f;
        int n = 0;
        if (std::sscanf(line.c_str(),
                        "%d mode %d rem %lf len %lf caption %d state %d in_use %d glyphs %d fills %d cover %d %d %lf",
                        &n, &f.mode, &f.remaining, &f.length, &f.caption, &f.state, &f.in_use, &f.glyphs, &f.fills,
                        &f.cover, &f.index, &f.y) == 12)
            out.push_back(f);
    }
    return out;
}

// Glyphs revealed of the one line: its 16 characters are 10 wide, the two spaces
// have no glyph; the budget is the line's width times the progress.
int expected_glyphs(const Frame& f) {
    const float progress = f.mode == 1 ? 1.0f - static_cast<float>(f.remaining) / static_cast<float>(f.length) : 1.0f;
    const int32_t budget = static_cast<int32_t>(160.0f * progress / 1.0f);
    int glyphs = 0;
    for (int i = 0, x = 0; k_line[i] != 0 && x < budget; ++i, x += 10) glyphs += k_line[i] != ' ';
    return glyphs;
}

TEST(VoiceRun, HurtLineCaptionAndViewCoverOnTheRealKernel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string report;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&report](const std::string& text) {
                    report = text;
                    return true;
                }));
    // The hurt line of voice set 1 for the type-112 object, then the captioned
    // line; the cover's line when its first table ends stays silent in the window.
    EXPECT_THAT(report, ::testing::HasSubstr("picks: 15310 15320\n"));
    // The hurt line came from the objects' own hits: one move each, the stray
    // gone back, the creature's grab of the character with the other (stuck to
    // it), and each hit's damage delivered to the character's body.
    EXPECT_THAT(report, ::testing::HasSubstr("health 92\n"));
    EXPECT_THAT(report, ::testing::HasSubstr("grabbers 1 kinds 112 112 moves 2 grabs 1 stuck 1 gone 1\n"));
    const std::vector<Frame> frames = parse(report);
    ASSERT_EQ(frames.size(), static_cast<size_t>(k_frames)) << report;

    bool spoke = false, closed = false;
    for (size_t n = 0; n < frames.size(); ++n) {
        const Frame& f = frames[n];
        SCOPED_TRACE(n);
        if (f.caption) {
            EXPECT_EQ(f.length, 12.0);
            EXPECT_EQ(f.glyphs, expected_glyphs(f));
            EXPECT_EQ(f.fills, 1) << "one band under the portrait";
            spoke = spoke || f.mode == 1;
        } else {
            EXPECT_EQ(f.glyphs, 0);
            EXPECT_EQ(f.fills, 0);
        }
        if (spoke && f.mode == 0) closed = true;
        if (closed) {
            EXPECT_EQ(f.mode, 0);
            EXPECT_EQ(f.caption, 0);
            EXPECT_EQ(f.in_use, 0) << "the record is free again";
        }
        // The cover's first table by its index, then waiting with its own offset.
        if (f.cover == 1) {
            ASSERT_GE(f.index, 0);
            ASSERT_LT(f.index, 3);
            EXPECT_EQ(f.y, k_cover_table[1 + f.index]);
        } else {
            EXPECT_EQ(f.cover, 2);
            EXPECT_EQ(f.y, -5.0);
        }
    }
    EXPECT_TRUE(spoke);
    EXPECT_TRUE(closed) << "the line and its caption ended within the run";
    EXPECT_EQ(frames.back().cover, 2);
    EXPECT_GT(frames.front().glyphs + frames[frames.size() / 4].glyphs, 0) << report;
}

}  // namespace
}  // namespace voice_run_test
