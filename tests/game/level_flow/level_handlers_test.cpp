// The level data handlers over a cartridge level: a 1 x 2-quad floor (4
// triangles over 6 vertices, 1 surface, 1 floor cell), 3 player starts then 5
// actors, a path, the object kinds, and one grid cell with scenery, a prop and
// two light definitions; and what a handler does when its block cannot be had.
#include <algorithm>

#include "level_fixture.h"

namespace level_flow_test {
namespace {

using Cartridge = fh_test::WorldCartridge;

Bytes pattern(uint32_t size, uint8_t seed) {
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
    return b;
}
Bytes with_u16(Bytes b, uint32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
    return b;
}

class LevelHandlersTest : public LevelFlowTest {
protected:
    void SetUp() override {
        LevelFlowTest::SetUp();
        world.class_records = {Cartridge::class_record(11), Cartridge::class_record(12, 0x20),
                               Cartridge::class_record(13, 0, 0), Cartridge::class_record(12)};
        world.model_ids = {1, 2, 3};
        world.models = {Cartridge::model({}), Cartridge::model({}), Cartridge::model({})};
        // Kind 0 without a model, kind 1 with model 2; offsets 0x10 + 4k.
        for (int32_t model : {-1, 2}) {
            Bytes k(56, 0);
            for (uint32_t b = 0; b < 4; ++b) k[0x10 + b] = static_cast<uint8_t>(static_cast<uint32_t>(model) >> (24 - 8 * b));
            for (uint32_t f = 0; f < 9; ++f) k[0x17 + 4 * f] = static_cast<uint8_t>(0x10 + 4 * f);
            world.object_kinds.push_back(k);
        }
        // Level 0: bit 2 of kind 0 (triangle 2) and bit 3 of kind 2 (the prop).
        world.bits = {{Bytes{0x04}, Bytes{}, Bytes{0x08}, Bytes{}}};
        auto& level = world.add_level();
        level.vertices = {{0, 0, 0, 0}, {10, 0, 0, 0}, {20, 0, 0, 0}, {0, 2, 10, 0}, {10, 4, 10, 0}, {20, -6, 10, 0}};
        level.triangles = {{0, 0x10, {0, 3, 4}, {0xFFFF, 0xFFFF, 1}, 0x11111111},
                           {0, 0x20, {0, 4, 1}, {0, 2, 0xFFFF}, 0x22222222},
                           {0, 0x30, {1, 4, 5}, {1, 0xFFFF, 3}, 0x33333333},
                           {0, 0x40, {1, 5, 2}, {2, 0xFFFF, 0xFFFF}, 0x44444444}};
        level.surfaces = {pattern(100, 1)};
        level.floor_cells = {pattern(20, 9)};
        for (int i = 0; i < 3; ++i) level.spawns.push_back(Cartridge::spawn(1.0f * i, 0, 0, 0));
        for (uint16_t kind : {1, 1, 2, 3, 3}) level.spawns.push_back(Cartridge::spawn(5.0f * kind, 0, 0, kind, 2));
        level.paths = {{Cartridge::path_point(-1, 1.0f), Cartridge::path_point(2, 7.0f)}};
        level.cols = level.rows = 1;
        level.cell_words = {0};
        Cartridge::Cell cell;
        cell.euler = {with_u16(pattern(28, 3), 8, 1)};
        cell.props = {with_u16(with_u16(pattern(32, 5), 0x14, 2), 0x18, 3)};
        cell.defs = {pattern(72, 11), pattern(72, 13)};
        level.cells = {cell};
        kalvo::write_u32(rdram, 0x800CBE50, 2);  // two characters
        kalvo::write_f32(rdram, 0x800A7520, 3.0f);
        kalvo::write_f32(rdram, 0x800A7524, -3.0f);
        kalvo::write_f32(rdram, 0x800A7528, 10000.0f);
        kalvo::write_f32(rdram, 0x800A752C, 0.5f);
    }
    uint32_t collision() const { return word(wr::collision); }
    uint32_t tri(uint32_t k) const { return collision() + kalvo::read_u32(rdram, collision() + 12) + 8 + 32 * k; }
    uint32_t vertex(uint32_t i) const { return collision() + kalvo::read_u32(rdram, collision() + 8) + 8 + 16 * i; }
    bool same_bytes(uint32_t at, const Bytes& b) const {
        for (uint32_t i = 0; i < b.size(); ++i)
            if (kalvo::read_u8(rdram, at + i) != b[i]) return false;
        return true;
    }
};

TEST_F(LevelHandlersTest, CollisionInRunTimeForm) {
    boot();
    const uint32_t c = collision();
    ASSERT_NE(c, 0u);
    const uint32_t header[6] = {4, 24, 132, 236, 372, 400};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(kalvo::read_u32(rdram, c + 4 * i), header[i]) << i;
    // Surfaces and cells in row form, byte for byte.
    EXPECT_EQ(kalvo::read_u32(rdram, c + 24), 100u);
    EXPECT_EQ(kalvo::read_u32(rdram, c + 28), 1u);
    EXPECT_TRUE(same_bytes(c + 32, pattern(100, 1)));
    EXPECT_EQ(kalvo::read_u32(rdram, c + 372), 20u);
    EXPECT_TRUE(same_bytes(c + 380, pattern(20, 9)));
    // Vertices: the stored integers times the world's scale.
    const float expected[6][3] = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {0, 1, 5}, {5, 2, 5}, {10, -3, 5}};
    for (uint32_t i = 0; i < 6; ++i)
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(kalvo::read_f32(rdram, vertex(i) + 4 * k), expected[i][k]);
    // Triangles: header, vertex and neighbour addresses, 0 for no neighbour, the
    // word, and 0x400 only where the kind-0 bit is set.
    EXPECT_EQ(kalvo::read_u32(rdram, tri(0) - 8), 32u);
    EXPECT_EQ(kalvo::read_u32(rdram, tri(0) - 4), 4u);
    EXPECT_EQ(kalvo::read_u32(rdram, tri(0) + 4), vertex(0));
    EXPECT_EQ(kalvo::read_u32(rdram, tri(0) + 8), vertex(3));
    EXPECT_EQ(kalvo::read_u32(rdram, tri(0) + 0x10), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, tri(0) + 0x18), tri(1));
    EXPECT_EQ(kalvo::read_u32(rdram, tri(1) + 0x14), tri(2));
    EXPECT_EQ(kalvo::read_u32(rdram, tri(3) + 0x1C), 0x44444444u);
    const uint16_t flags[4] = {0x10, 0x20, 0x430, 0x40};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(kalvo::read_u16(rdram, tri(k) + 2), flags[k]) << k;
    EXPECT_EQ(word(wr::collision_entry) != 0, true);
    EXPECT_EQ(kalvo::read_u32(rdram, word(wr::collision_entry)), c);
}

TEST_F(LevelHandlersTest, ActorsStartsAndCharacters) {
    boot();
    EXPECT_EQ(word(wr::actor_first), 3u);
    EXPECT_EQ(word(wr::actor_count), 8u);
    const uint32_t actors = word(wr::actors);
    EXPECT_EQ(kalvo::read_u32(rdram, actors - 8), 872u);
    EXPECT_EQ(kalvo::read_u32(rdram, actors - 4), 8u);
    const auto spawned = fakes.calls_of("actor_spawn_from_record");
    ASSERT_EQ(spawned.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(spawned[i].a[0], actors + 872 * (3 + i));
        EXPECT_EQ(spawned[i].a[2], tri(0));
        EXPECT_EQ(spawned[i].a[3], 3 + i);
        // The spawn record in row form.
        EXPECT_EQ(spawned[i].a[1], spawned[0].a[1] + 40 * i);
    }
    EXPECT_EQ(kalvo::read_f32(rdram, spawned[4].a[1] + 4), 15.0f);
    // Class records go to every actor, starts included.
    const uint32_t classes = word(wr::block_44);
    EXPECT_EQ(kalvo::read_u32(rdram, kalvo::read_u32(rdram, actors + 0x14)), 11u);
    EXPECT_EQ(kalvo::read_u32(rdram, kalvo::read_u32(rdram, actors + 872 * 5 + 0x14)), 13u);
    EXPECT_NE(classes, 0u);
    // Two voiced spawn records: 35 voice slots.
    const auto captions = fakes.calls_of("caption_system_init");
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].a[0], 0x800E6BC0u);
    EXPECT_EQ(captions[0].a[1], 35u);
    // Every character from spawn record 0, as stored.
    const auto chars = fakes.calls_of("player_spawn_from_record");
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].a[0], characters);
    EXPECT_EQ(chars[1].a[0], characters + 5568);
    EXPECT_EQ(chars[0].a[1], chars[1].a[1]);
    EXPECT_EQ(chars[0].a[2], tri(0));
    EXPECT_EQ(chars[0].a[3], 8u);
    EXPECT_EQ(kalvo::read_u16(rdram, chars[0].a[1] + 0x20), 0xFFFFu);

    // Once a transition picked a start point, record 0 takes its triangle,
    // heading (as a 16-bit angle) and position.
    fakes.clear_calls();
    kalvo::write_u32(rdram, W + wr::start_found, 1);
    for (auto [offset, value] : {std::pair<uint32_t, float>{0, 7.0f}, {4, 8.0f}, {8, 9.0f}, {12, 1.25f}})
        kalvo::write_f32(rdram, W + wr::start_point + offset, value);
    kalvo::write_u16(rdram, W + wr::start_tri, 3);
    call(game::level_load, {W, 0, 1});
    const auto moved = fakes.calls_of("player_spawn_from_record");
    ASSERT_EQ(moved.size(), 2u);
    const uint32_t record = moved[0].a[1];
    EXPECT_EQ(kalvo::read_u16(rdram, record + 0x20), 3u);
    EXPECT_EQ(kalvo::read_s16(rdram, record + 0x24), 12500);
    EXPECT_EQ(kalvo::read_f32(rdram, record + 4), 7.0f);
    EXPECT_EQ(kalvo::read_f32(rdram, record + 12), 9.0f);
    // Headings beyond the limits take the extreme angles.
    // Headings beyond the limits take the extreme angles; one outside the turn is
    // wrapped first (7.0 - 2 pi = 0.717).
    for (auto [heading, angle] : {std::pair<float, int16_t>{3.1f, 0x7FFF}, {-3.1f, -0x7FFF}, {7.0f, 7168}}) {
        kalvo::write_f32(rdram, W + wr::start_heading, heading);
        call(game::level_load, {W, 0, 1});
        const auto again = fakes.calls_of("player_spawn_from_record");
        EXPECT_EQ(kalvo::read_s16(rdram, again.back().a[1] + 0x24), angle) << heading;
    }
}

TEST_F(LevelHandlersTest, PartnersTakeTheNearestOfTheirClass) {
    // Actors 3 and 4 (class 12) seek; 4, 6 and 7 (class 12) offer themselves.
    seeks = [this](uint8_t*, kalvo_context* ctx) {
        const uint32_t i = (static_cast<uint32_t>(ctx->r4) - word(wr::actors)) / 872;
        kalvo::set_result_u32(ctx, i == 3 || i == 4);
    };
    offers = [this](uint8_t*, kalvo_context* ctx) {
        const uint32_t i = (static_cast<uint32_t>(ctx->r4) - word(wr::actors)) / 872;
        kalvo::set_result_u32(ctx, i == 4 || i == 6 || i == 7);
    };
    // Distances: 6 and 7 equally near, 4 farther.
    distance = [](uint8_t*, kalvo_context* ctx) {
        const float x = std::bit_cast<float>(static_cast<uint32_t>(ctx->r5));
        ctx->f0.fl = x == 10.0f ? 1.0f : 4.0f;
    };
    spawned = [](uint8_t* r, kalvo_context* ctx) {
        const uint32_t a = static_cast<uint32_t>(ctx->r4), s = static_cast<uint32_t>(ctx->r5);
        const uint32_t i = static_cast<uint32_t>(ctx->r7);
        kalvo::write_f32(r, a + 4, i == 4 ? 10.0f : 20.0f);
        (void)s;
    };
    boot();
    const uint32_t actors = word(wr::actors);
    // 3 finds 4 (d 1), then 6 and 7 at d 4 are not nearer; 4 finds 6 first, 7 ties.
    EXPECT_EQ(kalvo::read_u32(rdram, actors + 872 * 3 + 0x1CC), actors + 872 * 4);
    EXPECT_EQ(kalvo::read_u32(rdram, actors + 872 * 4 + 0x1CC), actors + 872 * 6);
    EXPECT_EQ(kalvo::read_u32(rdram, actors + 872 * 5 + 0x1CC), 0u);
}

TEST_F(LevelHandlersTest, PathsAndObjectKinds) {
    boot();
    const uint32_t paths = word(wr::paths);
    ASSERT_NE(paths, 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, word(wr::paths_entry)), paths);
    const uint32_t path = paths + kalvo::read_u32(rdram, paths + 4);
    const uint32_t points = path + kalvo::read_u32(rdram, path + 8) + 8;
    EXPECT_EQ(kalvo::read_u32(rdram, points + 0xC), 0u);
    EXPECT_EQ(kalvo::read_f32(rdram, points + 0x10), 1.0f);
    EXPECT_EQ(kalvo::read_u32(rdram, points + 28 + 0xC), tri(2));
    EXPECT_NEAR(kalvo::read_f32(rdram, points + 28 + 0x10), 7.0f - 6.2831853f, 1e-5);

    const uint32_t kinds = kalvo::read_u32(rdram, word(wr::object_kinds));
    const uint32_t base = kinds + kalvo::read_u32(rdram, kinds + 4);
    const uint32_t array = kinds + kalvo::read_u32(rdram, kinds + 12) + 8;
    EXPECT_EQ(kalvo::read_u32(rdram, array + 0x10), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, array + 56 + 0x10), world.entry_rom(0, directory) +
                                                             kalvo::read_u32(rdram, word(wr::table_40) + 4 + 4 * 2));
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t f = 0; f < 9; ++f)
            EXPECT_EQ(kalvo::read_u32(rdram, array + 56 * k + 0x14 + 4 * f), base + 0x10 + 4 * f) << k << " " << f;
}

TEST_F(LevelHandlersTest, CellBlock) {
    boot();
    const size_t before = cache.gets().size();
    call(game::level_preload_cells, {W});
    ASSERT_EQ(cache.gets().size(), before + 1);
    const auto get = cache.gets().back();
    EXPECT_EQ(get.post_load, 0x00413A84u);
    EXPECT_EQ(get.argument, W);
    EXPECT_EQ(get.alloc_class, 4u);
    const uint32_t e = get.result;
    ASSERT_NE(e, 0u);
    const uint32_t n = cache.block_of(e);
    const uint32_t header[5] = {3, 24, 176, 616, 1016};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(kalvo::read_u32(rdram, n + 4 * i), header[i]) << i;
    EXPECT_EQ(kalvo::read_u32(rdram, n + 24), 144u);
    EXPECT_EQ(kalvo::read_u32(rdram, n + 28), 1u);
    const uint32_t scenery = n + 32;
    EXPECT_EQ(kalvo::read_u32(rdram, scenery + 0x24), e);
    const auto euler = fakes.calls_of("scenery_init_euler");
    ASSERT_EQ(euler.size(), 1u);
    EXPECT_EQ(euler[0].a[0], scenery);
    EXPECT_EQ(kalvo::read_u16(rdram, euler[0].a[1] + 8), 1u);
    EXPECT_EQ(euler[0].a[2], world.entry_rom(0, directory) + kalvo::read_u32(rdram, word(wr::table_40) + 8));
    EXPECT_EQ(euler[0].a[3], tri(0));
    ASSERT_EQ(euler[0].shown.size(), 1u);
    EXPECT_EQ(euler[0].shown[0].second, fh_test::show_word(fbits(1.0f)));
    EXPECT_TRUE(fakes.calls_of("scenery_init_quat").empty());
    // The prop, marked by its kind-2 bit, and its light from the two definitions.
    const uint32_t prop = n + 176 + 8;
    EXPECT_EQ(kalvo::read_u32(rdram, n + 176), 432u);
    EXPECT_EQ(kalvo::read_u16(rdram, prop + 0x16C) & 1, 1);
    const auto defs = fakes.calls_of("actor_setup_from_level_def");
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[1].a[0], n + 616 + 8 + 196);
    EXPECT_EQ(kalvo::read_u32(rdram, n + 616), 196u);
    const auto light = fakes.calls_of("world_solve_light_set");
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].a[1], 2u);
    EXPECT_EQ(kalvo::read_u32(rdram, light[0].a[0] + 4), n + 616 + 8 + 196);
    EXPECT_EQ(light[0].a[3], prop + 0x178);
    // The scenery's model and the cell given back.
    EXPECT_EQ(cache.refs(e), 0u);
}

// More than 128 definitions in a cell: the light takes the first 128.
TEST_F(LevelHandlersTest, LightOfACellWithManyDefinitions) {
    world.levels[0].cells[0].defs.assign(130, pattern(72, 1));
    boot();
    call(game::level_preload_cells, {W});
    const auto light = fakes.calls_of("world_solve_light_set");
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].a[1], 128u);
    EXPECT_EQ(fakes.calls_of("actor_setup_from_level_def").size(), 130u);
}

// Without its block a handler writes nothing and leaves the handle empty; the
// level's fields over that entry stay 0.
TEST_F(LevelHandlersTest, NoBlockNoEntry) {
    cache.fail_alloc = true;
    boot();
    EXPECT_EQ(word(wr::collision_entry), 0u);
    EXPECT_EQ(word(wr::collision), 0u);
    EXPECT_EQ(word(wr::actors_entry), 0u);
    EXPECT_EQ(word(wr::actors), 0u);
    EXPECT_EQ(word(wr::actor_count), 0u);
    EXPECT_TRUE(fakes.calls_of("actor_spawn_from_record").empty());
    EXPECT_TRUE(fakes.calls_of("player_spawn_from_record").empty());
    EXPECT_TRUE(fakes.calls_of("caption_system_init").empty());
}

// A level without spawn records builds no character.
TEST_F(LevelHandlersTest, NoSpawnRecordsNoCharacter) {
    world.levels[0].spawns.clear();
    boot();
    EXPECT_EQ(word(wr::actor_count), 0u);
    EXPECT_NE(word(wr::actors_entry), 0u);
    EXPECT_TRUE(fakes.calls_of("player_spawn_from_record").empty());
    EXPECT_EQ(fakes.calls_of("caption_system_init")[0].a[1], 33u);
}

}  // namespace
}  // namespace level_flow_test
