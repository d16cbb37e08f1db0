// Fixture of the world and level load tests: a WorldCartridge the resource cache
// loads from (directory at `directory`), recording fakes of the character, actor,
// camera, sound and pool services around a load, and the game constants the
// loads read.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "kalvo/sections.h"
#include "kernel/world.h"
#include "sections.h"
#include "level_flow/level_flow.h"
#include "support/console_memory.h"
#include "support/fake_resources.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/seams.h"
#include "support/world_cartridge.h"

namespace level_flow_test {

namespace wr = game::world::wr;
using Bytes = fh_test::WorldCartridge::Bytes;

inline uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

class LevelFlowTest : public fh_test::ConsoleMemoryTest {
protected:
    static constexpr uint32_t W = game::world::record;
    static constexpr uint32_t directory = 0x1000;
    static constexpr uint32_t matrices = 0x80700000;  // the matrix buffer's data
    static constexpr uint32_t characters = 0x80780000;
    static constexpr uint32_t vertex_scale_at = 0x800A9B28;

    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        // The handlers a load names are reached through the game's function tables.
        kalvo::register_code_sections(game::code_sections(), {nullptr, 0});
        kalvo::reset_code_sections();
        for (const game::SectionLayout& layout : game::section_layouts)
            kalvo::load_code_sections(layout.rom_offset, layout.vram, layout.size);
        fh_test::write_game_maths_data(rdram);
        kalvo::write_f32(rdram, vertex_scale_at, 0.5f);
        kalvo::write_f32(rdram, 0x800A7440, 127.0f);  // the light direction's length
        kalvo::write_f32(rdram, 0x800A7424, 0.75f);   // the fourth clock value's start
        for (const char* name :
             {"char_pool_level_start", "cue_voice_slot_pool_init", "cue_voice_slot_pool_free", "obj_alloc_object_array",
              "fx_alloc_effect_array", "actor_pool_alloc_array", "model_prepare", "world_release_resources",
              "worker_wait_idle", "res_purge", "res_set_load_tag", "world_lists_reset", "obj_init_records",
              "fx_init_records", "actor_pool_init_records", "coll_init_tables", "actor_init_small_pool8",
              "world_setup_actors", "world_setup_triggers", "snd_attached_list_init", "cam_views_level_reset",
              "cam_update_all", "player_stop_attached_sounds", "snd_attached_stop_all", "snd_channel_reset_marks",
              "caption_system_init", "player_spawn_from_record", "scenery_init_quat", "actor_setup_from_level_def", "actor_set_state", "actor_despawn",
              "world_solve_light_set", "scenery_model_preload", "model_preload_textures"})
            fakes.fake(name);
        fakes.fake("gfx_mtx_pool_init").args({"pool", "buffer", "count"});
        fakes.fake("snd_attached_list").returns(0x800C2238);
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, fail_matrices ? 0 : cache.entry_for(matrices, static_cast<uint32_t>(ctx->r6)));
        });
        fakes.fake("actor_height").then([](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = 2.0f; });
        fakes.fake("scenery_init_euler").stack(0x10, "scale");
        // The scenery's own model service, whose loads the cell tests do not count.
        fakes.fake("scenery_model_load").args({"record"}).returns(0);
        // Services a test may answer for itself.
        auto hook = [this](const char* name, Hook& h) {
            fakes.fake(name).then([&h](uint8_t* r, kalvo_context* ctx) {
                if (h) h(r, ctx);
                else kalvo::set_result_u32(ctx, 0);
            });
        };
        hook("class_flags_0001", offers);
        hook("class_flags_0002", seeks);
        hook("actor_dist2_to_target", distance);
        hook("actor_spawn_from_record", spawned);
        fakes.fake("actor_prop_init_from_entry").then([](uint8_t* r, kalvo_context* ctx) {
            // The prop keeps its stored bit index (u16 +0x18 of the stored entry).
            const uint32_t prop = static_cast<uint32_t>(ctx->r4), stored = static_cast<uint32_t>(ctx->r5);
            kalvo::write_u16(r, prop + 0x16E, kalvo::read_u16(r, stored + 0x18));
        });
        // The props' models are the characters' own loads: the cell tests count only theirs.
        fakes.fake("actor_prop_model_load").args({"prop"}).returns(0);
        fakes.fake("backdrop_load").then(
            [](uint8_t* r, kalvo_context* ctx) { fh_test::call_real("game::backdrop_load", r, ctx); });
        fakes.fake("level_load").then([this](uint8_t* r, kalvo_context* ctx) {
            if (real_level_load) fh_test::call_real("game::level_load", r, ctx);
        });
        kalvo::write_u32(rdram, 0x800CBE4C, characters);
    }

    // The cartridge into the cache, then world_init over it.
    void boot() {
        cache.rom(world.image(directory));
        call(game::world_init, {W, directory});
    }
    uint32_t call(kalvo_func f, std::initializer_list<uint32_t> args) {
        fh_test::GameCaller caller(rdram);
        return caller.call(f, args).v0;
    }
    uint32_t word(uint32_t offset) const { return kalvo::read_u32(rdram, W + offset); }
    // The names of the fakes called since the last clear, in order.
    std::vector<std::string> called() const {
        std::vector<std::string> names;
        for (const auto& c : fakes.calls()) names.push_back(c.name);
        return names;
    }

    // A level with only what every level has (no floor, actors or cells).
    static fh_test::WorldCartridge::Level empty_level() { return {}; }

    using Hook = std::function<void(uint8_t*, kalvo_context*)>;
    Hook offers, seeks, distance, spawned;
    fh_test::Fakes fakes;
    fh_test::FakeResources cache{fh_test::console_memory(), fakes};
    fh_test::WorldCartridge world;
    bool real_level_load = true;
    bool fail_matrices = false;
};

}  // namespace level_flow_test
