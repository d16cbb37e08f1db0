// Level loading and unloading over cartridge worlds: the steps in order, what the
// next load frees, the level number's clamp, the matrix buffer, the class-13 list,
// the characters' statistic, the per-player actors, the scene light, the trigger
// lists, the multiplayer preload, and the loads that yield nothing.
#include <algorithm>

#include "level_fixture.h"
#include "level_flow/behaviours.h"

namespace level_flow_test {
namespace {

using Cartridge = fh_test::WorldCartridge;

constexpr uint32_t multiplayer = 0x800CD238;
constexpr uint32_t light = 0x800B0FD0;

class LevelLoadTest : public LevelFlowTest {
protected:
    void SetUp() override {
        LevelFlowTest::SetUp();
        world.class_records = {Cartridge::class_record(11), Cartridge::class_record(12), Cartridge::class_record(13, 0, 3),
                               Cartridge::class_record(13, 0, 0), Cartridge::class_record(1)};
    }
    // Boots with level_load's own load of level 0 left to the fake.
    void boot_without_level() {
        real_level_load = false;
        boot();
        real_level_load = true;
        fakes.clear_calls();
    }
};

TEST_F(LevelLoadTest, StepsInOrder) {
    world.add_level();
    boot_without_level();
    call(game::level_load, {W, 0, 0});
    std::vector<std::string> steps = called();
    // The loads themselves and the cache's bookkeeping are not steps.
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [](const std::string& s) {
                                   return s == "res_get_sized" || s == "res_get_table_entry" || s == "res_unpack" ||
                                          s == "res_alloc_block" || s == "res_replace" || s == "res_get" ||
                                          s == "caption_system_init" || s == "dma_read_sync";
                               }),
                steps.end());
    const std::vector<std::string> expected = {
        "level_load",         "world_release_resources", "worker_wait_idle",     "res_purge",
        "res_set_load_tag",   "world_lists_reset",       "obj_init_records",     "fx_init_records",
        "actor_pool_init_records", "coll_init_tables",   "actor_init_small_pool8", "heap_alloc_tagged",
        "gfx_mtx_pool_init",  "backdrop_load",           "world_setup_triggers", "snd_attached_list_init",
        "char_pool_level_start", "cam_views_level_reset", "cam_update_all"};
    // The first load unloads nothing: no sound stop, no frees, no voice slots given back.
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(cache.freed().empty());
    EXPECT_EQ(fakes.calls_of("res_set_load_tag")[0].a[0], 8u);
    EXPECT_EQ(fakes.calls_of("worker_wait_idle")[0].a[0], 0x800E1AB0u);
    EXPECT_EQ(fakes.calls_of("snd_attached_list_init")[0].a[1], 0x800C2000u);
    EXPECT_EQ(fakes.calls_of("snd_attached_list_init")[0].a[2], 15u);
    EXPECT_EQ(word(0x000), 0u);
    EXPECT_EQ(word(0x004), 1u);
    EXPECT_EQ(word(wr::current_level), 0u);
    // Entry loads in the directory's order 1, 4, 5, 2, 0, 6, 3, 7.
    std::vector<uint32_t> roms;
    for (const auto& g : cache.gets()) roms.push_back(g.rom);
    std::vector<uint32_t> level_roms = {world.level_rom(0, directory)};
    for (uint32_t i : {1, 4, 5, 2, 0, 6, 3, 7}) level_roms.push_back(world.level_entry_rom(0, i, directory));
    EXPECT_EQ(std::vector<uint32_t>(roms.end() - 9, roms.end()), level_roms);
}

TEST_F(LevelLoadTest, NextLoadFreesTheLevelInOrder) {
    world.add_level();
    world.add_level();
    boot();
    const uint32_t words[] = {0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xB0, 0xB4, 0xD0, 0xAC, 0xC8};
    std::vector<uint32_t> held;
    for (uint32_t w : words) held.push_back(word(w));
    for (uint32_t h : held) EXPECT_NE(h, 0u);
    const size_t before = cache.freed().size();
    kalvo::write_u32(rdram, 0x800CBE68, characters);
    call(game::level_load, {W, 1, 0});
    EXPECT_EQ(std::vector<uint32_t>(cache.freed().begin() + before, cache.freed().end()), held);
    EXPECT_EQ(fakes.calls_of("player_stop_attached_sounds")[0].a[0], characters);
    EXPECT_EQ(fakes.calls_of("snd_attached_stop_all")[0].a[0], 0x800C2238u);
    EXPECT_EQ(fakes.calls_of("cue_voice_slot_pool_free")[0].a[0], 0x800E6BC0u);
    EXPECT_EQ(word(wr::current_level), 1u);
}

// The boss and its device belong to the level that is unloaded: afterwards their
// event callbacks find no actor and write nothing into its freed block.
TEST_F(LevelLoadTest, UnloadForgetsTheBossAndItsDevice) {
    world.add_level();
    world.add_level();
    boot();
    constexpr uint32_t boss = 0x80500000, device = 0x80500400, bb = boss + 0x168, db = device + 0x168;
    kalvo::write_u32(rdram, 0x800B2F94, boss);
    kalvo::write_u32(rdram, 0x800B2F98, device);
    kalvo::write_u8(rdram, bb + 0x30, 56);
    kalvo::write_u32(rdram, db + 0x17C, 3);
    kalvo::write_u32(rdram, db + 0x184, 0x12345678);
    call(game::level_load, {W, 1, 0});
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800B2F94), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800B2F98), 0u);
    fakes.clear_calls();
    call(game::beh_boss_wake, {});
    call(game::beh_device_switch_on, {});
    call(game::beh_device_switch_off, {});
    EXPECT_TRUE(fakes.calls_of("actor_set_state").empty());
    EXPECT_EQ(kalvo::read_u32(rdram, db + 0x17C), 3u);
    EXPECT_EQ(kalvo::read_u32(rdram, db + 0x184), 0x12345678u);
}

// A number at or past the level count loads the last level and forgets the
// start point; the last level's own number keeps it.
TEST_F(LevelLoadTest, LevelNumberClampsToTheLastLevel) {
    for (int i = 0; i < 5; ++i) world.add_level();
    boot();
    for (auto [asked, keeps] : {std::pair<uint32_t, bool>{5, false}, {9, false}, {0xFFFFFFFF, false}, {4, true}}) {
        kalvo::write_u32(rdram, W + wr::start_found, 1);
        call(game::level_load, {W, asked, 1});
        EXPECT_EQ(word(wr::current_level), 4u) << asked;
        EXPECT_EQ(word(wr::start_found), keeps ? 1u : 0u) << asked;
    }
    EXPECT_EQ(word(wr::level_directory), cache.block_of(word(wr::directory_entry)));
}

TEST_F(LevelLoadTest, MatrixBuffer) {
    world.add_level();
    boot();
    for (auto [mp, bytes, count] : {std::tuple<uint8_t, uint32_t, uint32_t>{0, 51200, 800}, {1, 76800, 1200}}) {
        kalvo::write_u8(rdram, multiplayer, mp);
        fakes.clear_calls();
        call(game::level_load, {W, 0, 0});
        EXPECT_EQ(fakes.calls_of("heap_alloc_tagged")[0].a[1], bytes);
        EXPECT_EQ(fakes.calls_of("heap_alloc_tagged")[0].a[2], 3u);
        EXPECT_EQ(fakes.calls_of("heap_alloc_tagged")[0].a[3], 0x800A7480u);
        const auto pool = fakes.calls_of("gfx_mtx_pool_init")[0];
        EXPECT_EQ(pool.a[0], W + 0xDC);
        EXPECT_EQ(pool.a[1], matrices);
        EXPECT_EQ(pool.a[2], count);
    }
    // Without the buffer the pool is empty and +0xC8 is 0.
    fail_matrices = true;
    fakes.clear_calls();
    call(game::level_load, {W, 0, 0});
    EXPECT_EQ(word(wr::matrix_buffer), 0u);
    const auto pool = fakes.calls_of("gfx_mtx_pool_init")[0];
    EXPECT_EQ(pool.a[1], 0u);
    EXPECT_EQ(pool.a[2], 0u);
}

// 33 actors of class 13: the first 32 listed; the first whose class has 0 at
// +0xC is the slot actor. Enemies counted into +0x18B0 and the characters'
// statistic, except in multiplayer and for level id 500.
TEST_F(LevelLoadTest, ListsCountsAndStatistics) {
    auto& level = world.add_level();
    level.spawns.push_back(Cartridge::spawn(0, 0, 0, 0));
    for (int i = 0; i < 33; ++i) level.spawns.push_back(Cartridge::spawn(0, 0, 0, i == 5 || i == 32 ? 3 : 2));
    for (int i = 0; i < 7; ++i) level.spawns.push_back(Cartridge::spawn(0, 0, 0, 1));
    kalvo::write_u32(rdram, 0x800CBE50, 2);
    boot();
    const uint32_t actors = word(wr::actors);
    for (uint32_t s = 0; s < 32; ++s) EXPECT_EQ(word(wr::class13_list + 4 * s), actors + 872 * (1 + s)) << s;
    EXPECT_EQ(word(wr::class13_slot), actors + 872 * 6);
    EXPECT_EQ(word(wr::enemy_count), 7u);
    EXPECT_EQ(kalvo::read_u8(rdram, characters + 0x1585), 7u);
    EXPECT_EQ(kalvo::read_u8(rdram, characters + 5568 + 0x1585), 7u);
    EXPECT_TRUE(fakes.calls_of("world_setup_actors").empty());

    for (auto [mp, id] : {std::pair<uint8_t, uint32_t>{1, 10100}, {0, 500}}) {
        kalvo::write_u8(rdram, characters + 0x1585, 0xEE);
        kalvo::write_u8(rdram, multiplayer, mp);
        kalvo::write_u32(rdram, W + wr::requested_level, id);
        fakes.clear_calls();
        call(game::level_load, {W, 0, 0});
        EXPECT_EQ(kalvo::read_u8(rdram, characters + 0x1585), 0xEEu) << id;
        EXPECT_EQ(fakes.calls_of("world_setup_actors").size(), id == 500 ? 1u : 0u);
    }
}

// The restart of every level actor's and character's state, and the removal of
// per-player actors whose slot is taken: type 101 only while slot 1 is active.
TEST_F(LevelLoadTest, RestartsStatesAndRemovesPlayersInPlay) {
    auto& level = world.add_level();
    level.spawns.push_back(Cartridge::spawn(0, 0, 0, 0));
    for (int i = 0; i < 4; ++i) level.spawns.push_back(Cartridge::spawn(0, 0, 0, 4));
    // The actor services give the four class-1 actors per-player types 103, 101, 102, 104.
    spawned = [](uint8_t* r, kalvo_context* ctx) {
        const uint32_t a = static_cast<uint32_t>(ctx->r4), i = static_cast<uint32_t>(ctx->r7);
        const uint16_t types[] = {0, 103, 101, 102, 104};
        kalvo::write_u16(r, a + 0xD8, types[i]);
        kalvo::write_u8(r, a + 0x2DC, 10);
        kalvo::write_u8(r, a + 0x198, static_cast<uint8_t>(40 + i));
    };
    boot();
    EXPECT_TRUE(fakes.calls_of("actor_despawn").empty());
    const uint32_t actors = word(wr::actors);
    auto states = fakes.calls_of("actor_set_state");
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[0].a[0], actors + 872);
    EXPECT_EQ(states[0].a[1], actors + 872 + 0x168);
    EXPECT_EQ(states[0].a[2], 41u);

    kalvo::write_u32(rdram, 0x800B2FAC, 1);  // slot 1
    kalvo::write_u32(rdram, 0x800CBE68, characters);
    kalvo::write_u8(rdram, characters + 0x198, 2);
    kalvo::write_u8(rdram, characters + 0x500, 3);
    fakes.clear_calls();
    call(game::level_load, {W, 0, 0});
    const auto despawned = fakes.calls_of("actor_despawn");
    ASSERT_EQ(despawned.size(), 1u);
    EXPECT_EQ(despawned[0].a[0], word(wr::actors) + 872 * 2);
    states = fakes.calls_of("actor_set_state");
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(states[4].a[0], characters);
    EXPECT_EQ(states[4].a[2], 2u);
    EXPECT_EQ(states[5].a[0], characters + 0x368);
    EXPECT_EQ(states[5].a[1], characters + 0x4D0);
    EXPECT_EQ(states[5].a[2], 3u);
}

TEST_F(LevelLoadTest, SceneLight) {
    auto& level = world.add_level();
    level.light = {1, 2, 3};
    level.ambient = {4, 5, 6};
    level.direction = {3, 4, 0};
    boot();
    EXPECT_EQ(fh_test::console_word(rdram, light), 0x04050600u);
    EXPECT_EQ(fh_test::console_word(rdram, light + 4), 0x04050600u);
    EXPECT_EQ(fh_test::console_word(rdram, light + 8), 0x01020300u);
    EXPECT_EQ(fh_test::console_word(rdram, light + 0xC), 0x01020300u);
    EXPECT_EQ(fh_test::console_word(rdram, light + 0x10), 0x03040000u);
    EXPECT_EQ(kalvo::read_s16(rdram, W + 0x1750), 76);
    EXPECT_EQ(kalvo::read_s16(rdram, W + 0x1752), 101);
    EXPECT_EQ(kalvo::read_s16(rdram, W + 0x1754), 0);
    // A zero direction: colours and the raw direction still copied, the
    // normalised words kept.
    world.levels[0].direction = {0, 0, 0};
    world.levels[0].light = {9, 9, 9};
    cache.rom(world.image(directory));
    call(game::level_load, {W, 0, 0});
    EXPECT_EQ(fh_test::console_word(rdram, light + 8), 0x09090900u);
    EXPECT_EQ(fh_test::console_word(rdram, light + 0x10), 0u);
    EXPECT_EQ(kalvo::read_s16(rdram, W + 0x1750), 76);
    EXPECT_EQ(kalvo::read_s16(rdram, W + 0x1752), 101);
}

TEST_F(LevelLoadTest, TriggerListsAndFreeNodes) {
    auto& level = world.add_level();
    level.keys_1 = {2, 5, 9};
    level.triggers_1 = {Bytes(20, 1), Bytes(20, 2), Bytes(20, 3)};
    level.keys_2 = {7};
    level.triggers_2 = {Bytes(20, 4)};
    level.views = {Bytes(44, 0), Bytes(44, 0)};
    boot();
    EXPECT_EQ(word(wr::trig_count_1), 3u);
    EXPECT_EQ(kalvo::read_u32(rdram, word(wr::trig_keys_1) + 4), 5u);
    EXPECT_EQ(kalvo::read_u8(rdram, word(wr::trig_records_1) + 20), 2u);
    EXPECT_EQ(word(wr::trig_count_2), 1u);
    EXPECT_EQ(kalvo::read_u16(rdram, word(wr::trig_keys_2)), 7u);
    EXPECT_EQ(kalvo::read_u8(rdram, word(wr::trig_records_2)), 4u);
    EXPECT_EQ(word(wr::view_record_count), 2u);
    EXPECT_EQ(word(wr::view_records), cache.block_of(word(wr::views_entry)) + 8);
    // The free list: 32 nodes, in address order; nothing pending.
    EXPECT_EQ(word(wr::deferred_free + 16), 32u);
    EXPECT_EQ(word(wr::deferred_pending + 16), 0u);
    uint32_t node = word(wr::deferred_free);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(node, W + 0x1078 + 16 * i) << i;
        node = kalvo::read_u32(rdram, node + 4);
    }
    EXPECT_EQ(node, 0u);
}

// In multiplayer every marked cell is preloaded; a cell that cannot be loaded
// purges the cache and ends the preload.
TEST_F(LevelLoadTest, MultiplayerPreload) {
    auto& level = world.add_level();
    level.cols = 3;
    level.rows = 1;
    level.cell_words = {0, 1, 0};
    level.cells = {Cartridge::Cell{}, Cartridge::Cell{}, Cartridge::Cell{}};
    level.cells[0].euler = {Bytes(28, 0)};
    boot();
    kalvo::write_u8(rdram, multiplayer, 1);
    const size_t before = cache.gets().size();
    fakes.clear_calls();
    call(game::level_load, {W, 0, 0});
    std::vector<uint32_t> cells;
    for (size_t k = before; k < cache.gets().size(); ++k)
        if (cache.gets()[k].post_load == 0x00413A84) cells.push_back(cache.gets()[k].rom);
    const uint32_t table = world.level_entry_rom(0, 5, directory);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], table + kalvo::read_u32(rdram, word(wr::cell_rom_table) + 4));
    EXPECT_EQ(cells[1], table + kalvo::read_u32(rdram, word(wr::cell_rom_table) + 12));
    EXPECT_EQ(fakes.calls_of("scenery_model_preload").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_purge").size(), 2u);  // before and after the unload

    // The first cell fails: a purge, and the third is not asked for.
    cache.failing.insert(cells[0]);
    const size_t again = cache.gets().size();
    fakes.clear_calls();
    call(game::level_load, {W, 0, 0});
    size_t asked = 0;
    for (size_t k = again; k < cache.gets().size(); ++k) asked += cache.gets()[k].post_load == 0x00413A84;
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(fakes.calls_of("res_purge").size(), 3u);
    EXPECT_EQ(word(0x004), 1u);
}

// Level entries that do not load leave their fields 0, and the steps over them
// are skipped.
TEST_F(LevelLoadTest, EntriesThatDoNotLoad) {
    world.add_level().keys_1 = {1};
    world.levels[0].triggers_1 = {Bytes(20, 0)};
    boot();
    for (uint32_t i : {0u, 6u, 7u}) cache.failing.insert(world.level_entry_rom(0, i, directory));
    kalvo::write_u32(rdram, W + wr::trig_count_1, 0x77);
    call(game::level_load, {W, 0, 0});
    EXPECT_EQ(word(wr::settings_entry), 0u);
    EXPECT_EQ(word(wr::settings), 0u);
    EXPECT_EQ(word(wr::views_entry), 0u);
    EXPECT_EQ(word(wr::view_records), 0u);
    EXPECT_EQ(word(wr::triggers_entry), 0u);
    EXPECT_EQ(word(wr::trig_count_1), 0x77u);
    EXPECT_EQ(kalvo::read_u32(rdram, game::level_flow::backdrop::enabled), 0u);
    EXPECT_EQ(word(0x004), 1u);
}

}  // namespace
}  // namespace level_flow_test
