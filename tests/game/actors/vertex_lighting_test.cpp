// Baked vertex lighting: a model's vertex copy lit by the light volumes of the
// loaded level or of a prop, or by the directional light; colour clamping, the
// vertices that keep their authored colour, glow marks and base colours, both
// allocation layouts, a full heap and the actors' creation hook.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../world/world_fixture.h"
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "support/actor_models.h"
#include "support/data_blocks.h"
#include "support/fake_resources.h"
#include "support/maths_data.h"

namespace world_test {
namespace {

using namespace game;
using fh_test::DataBlock;
using Light = fh_test::LevelBuilder::Light;

// One 16-byte vertex as the model data stores it. The three normal bytes sit at offset 0xC, the
// same place the lit copy holds red, green and blue, so a kept vertex given {9, 9, 9} here reads
// back as that colour.
struct Vertex {
    int16_t x, y, z;
    uint16_t flags;
    std::array<int8_t, 3> normal;
    uint8_t alpha = 0xFF;
};

// Writes a zero word and the vertex count, then 16 big-endian bytes per vertex: position at 0,
// flags at 6, four zero bytes at 8, normal at 0xC and alpha at 0xF. The accessors below rely on
// these offsets.
std::vector<uint8_t> vertex_bytes(const std::vector<Vertex>& vs) {
    std::vector<uint8_t> b = fh_test::be_words({0, static_cast<uint32_t>(vs.size())});
    for (const Vertex& v : vs) {
        for (int16_t c : {v.x, v.y, v.z}) b.push_back(uint8_t(uint16_t(c) >> 8)), b.push_back(uint8_t(c));
        b.push_back(uint8_t(v.flags >> 8));
        b.push_back(uint8_t(v.flags));
        b.insert(b.end(), {0, 0, 0, 0});
        for (int8_t c : v.normal) b.push_back(uint8_t(c));
        b.push_back(v.alpha);
    }
    return b;
}

class VertexLightingTest : public WorldTest {
protected:
    // The blocks stand 64 KB apart because the largest model here, 3073 vertices of 16 bytes,
    // takes 49,168 bytes plus headers; closer spacing would let it run into the matrices.
    static constexpr uint32_t data = 0x80300000, matrices = 0x80310000, box = 0x80311000, heap_block = 0x80320000;
    // The allocator hands out an entry whose first word points to the memory, so a successful
    // unpack returns heap_entry while the copy itself lies at heap_block.
    static constexpr uint32_t heap_entry = 0x80330000, env = 0x80331000;

    void SetUp() override {
        WorldTest::SetUp();
        fh_test::write_game_maths_data(rdram);
        fh_test::write_sdk_data(rdram);
        fh_test::write_light_constants(rdram);
        level.set_f32(0x800A7D3C, 0.5f);
        level.set_f32(0x800A7D40, 0.25f);
        level.set_f32(0x800A7D44, 0.1f);
        level.set_f32(0x800A7D48, 5.0f);
        level.set_f32(0x800A7D4C, 0.0f);
        level.set_f32(0x800A7D50, 1.0f);
        // This 40 and the 90 below are the red and blue expected when the level has volumes but
        // none near the model.
        level.set_f32(0x800A7D7C, 40.0f);
        level.set_f32(0x800A7D80, 90.0f);
        // With 1 here a level that has volumes gives the fixed colour where none reaches the
        // model; the directional test clears it to get the shade instead.
        level.set_u32(0x800ACBE0, 1);
        level.set_u32(W + 0x174C, env);
        kalvo::write_u8(rdram, env + 0x12, 127);  // light from straight above
        identity(matrices);
        level.set_floats(box, {-20, -20, -20, 20, 20, 20});
        level.set_u32(heap_entry, heap_block);
        // Every allocation returns the same entry, so each unpack overwrites the previous copy and
        // results must be read before the next call. heap_full is looked up at call time, which
        // lets a test switch failure on and off.
        fakes.fake("heap_alloc_tagged").args({"", "size", "", "label"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->r2 = heap_full ? 0 : heap_entry;
        });
    }
    // A fixed-point identity (integer halves, then fraction halves).
    void identity(uint32_t at) {
        fh_test::BeWriter w(rdram, at);
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix.
        for (int i = 0; i < 16; ++i) w.s16(i % 5 == 0 ? 1 : 0);
        for (int i = 0; i < 16; ++i) w.s16(0);
    }
    // A model of these vertices in one group, with packed colour offsets or none.
    void model(const std::vector<Vertex>& vs, const std::vector<uint32_t>& offsets = {}) {
        std::vector<uint32_t> packed_words = {0, uint32_t(offsets.size())};
        packed_words.insert(packed_words.end(), offsets.begin(), offsets.end());
        std::vector<uint8_t> packed;
        for (uint32_t w : packed_words) {
            auto b = fh_test::be_words({w});
            packed.insert(packed.end(), b.begin(), b.end());
        }
        // A model without offsets still gets a colour block, with a count of zero, so the data
        // keeps its six entries. Entry 0 must stay the vertex block: the tests take its size from
        // the distance between the first two entry offsets.
        DataBlock colour = offsets.empty() ? DataBlock::words({0, 0}) : DataBlock::offsets({DataBlock::bytes(packed)});
        DataBlock::offsets({DataBlock::offsets({DataBlock::bytes(vertex_bytes(vs))}), DataBlock::words({1}),
                            DataBlock::words({0}), DataBlock::words({0}), DataBlock::words({0}), colour})
            .write(rdram, data);
        vertex_count = uint32_t(vs.size());
    }
    // A sphere volume of radius 100 around the origin, at full strength inside.
    Light volume(std::array<float, 3> colour, bool glow = false, uint8_t phase = 0) {
        Light l;
        l.range = 0;        // edge
        l.intensity = 1;    // wrap: facing does not matter
        l.flickering = glow;
        l.index = phase;
        l.colour = colour;
        // Scales by 1/100, so a point 100 units out lands at distance 1; the projection below
        // scales back by 100.
        l.matrix = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
        l.projection = {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1};
        l.box_min = {-100, -100, -100};
        l.box_max = {100, 100, 100};
        return l;
    }
    // With lights at 0 the volumes come from the loaded level; a prop passes the address of its
    // own light block. Returns the heap entry, or 0 when no copy was made.
    uint32_t unpack(uint32_t lights = 0, uint32_t per_vertex = 1) {
        return call(model_unpack_data, {data, lights, box, matrices, per_vertex}).v0;
    }
    // The lit copy's vertex i: {r, g, b} and its flags.
    uint32_t copy_start() const { return heap_block + (word(heap_block) == 1 ? 16 : 8); }
    uint32_t copy_vertex(uint32_t i) const {
        uint32_t copy = copy_start();
        // The copy keeps its own offset table: the word at +4 leads to the vertex data, 8 more
        // bytes skip the zero word and the count, and each vertex takes 16. The copy starts 16
        // bytes into the heap block when the block's first word is 1, otherwise 8.
        return copy + kalvo::read_u32(rdram, copy + 4) + 8 + 16 * i;
    }
    std::array<int, 3> rgb(uint32_t i) const {
        uint32_t v = copy_vertex(i);
        return {byte(v + 0xC), byte(v + 0xD), byte(v + 0xE)};
    }
    uint16_t flags(uint32_t i) const { return kalvo::read_u16(rdram, copy_vertex(i) + 6); }

    bool heap_full = false;
    uint32_t vertex_count = 0;
};

TEST_F(VertexLightingTest, ColoursAreTruncatedAndClampedVertexByVertex) {
    model({{0, 0, 0, 0, {0, 0, 0}}, {0, 0, 0, 0x80, {1, 2, 3}}, {0, 0, 0, 0, {0, 0, 0}}, {0, 0, 0, 0, {0, 0, 0}}});
    uint32_t work = scratch;
    // Three floats per vertex, with a slot for the kept one too. Vertex 0 turns 300, -5, 12.9 into
    // 255, 0, 12; vertex 2 turns 255.9, 0.99, -0.5 into 255, 0, 0.
    level.set_floats(work, {300, -5, 12.9f, 1, 2, 3, 255.9f, 0.99f, -0.5f, 256, 0, 7});
    // model_write_colours takes the vertex block itself: entry 0 of the data.
    uint32_t block = data + kalvo::read_u32(rdram, data + 4);
    call(model_write_colours, {block, work});
    auto at = [&](uint32_t i) {
        uint32_t v = block + kalvo::read_u32(rdram, block + 4) + 8 + 16 * i;
        return std::array<int, 3>{byte(v + 0xC), byte(v + 0xD), byte(v + 0xE)};
    };
    EXPECT_EQ(at(0), (std::array<int, 3>{255, 0, 12}));
    EXPECT_EQ(at(1), (std::array<int, 3>{1, 2, 3})) << "flag 0x80 keeps the authored bytes";
    EXPECT_EQ(at(2), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(3), (std::array<int, 3>{255, 0, 7})) << "the vertex after a kept one reads its own slot";

    uint32_t bases = scratch + 0x100;
    kalvo::write_u8(rdram, block + kalvo::read_u32(rdram, block + 4) + 8 + 0xC, 10);
    kalvo::write_u8(rdram, block + kalvo::read_u32(rdram, block + 4) + 8 + 0xD, 240);
    kalvo::write_u8(rdram, block + kalvo::read_u32(rdram, block + 4) + 8 + 0xE, 100);
    // A recognisable filler, so that a write to the fourth byte would show.
    level.set_u32(bases, 0xEEEEEEEE);
    // Base colours are held between 30 and 225: 10 rises to 30, 240 drops to 225 and 100 passes
    // unchanged.
    call(model_store_base_colours, {block, bases});
    EXPECT_EQ(byte(bases), 30u);
    EXPECT_EQ(byte(bases + 1), 225u);
    EXPECT_EQ(byte(bases + 2), 100u);
    EXPECT_EQ(byte(bases + 3), 0xEEu) << "byte 3 is not written";
}

TEST_F(VertexLightingTest, VolumesLightTheCopyOnceEachAndTheAuthoredVerticesStay) {
    model({{0, 0, 0, 0, {0, 64, 0}}, {5, 0, 0, 0x80, {9, 9, 9}}, {10, 0, 0, 0, {0, 64, 0}}});
    // The same volume in two loaded resources, and a far one.
    level.fetched_cell(-50, -50, 50, 50, {volume({50, 60, 70})});
    level.fetched_cell(-60, -60, 60, 60, {volume({50, 60, 70})});
    ASSERT_EQ(unpack(), heap_entry);
    EXPECT_EQ(word(heap_block), 0u) << "no glowing light: the plain layout";
    EXPECT_EQ(rgb(0), (std::array<int, 3>{50, 60, 70})) << "taken once";
    EXPECT_EQ(rgb(1), (std::array<int, 3>{9, 9, 9}));
    EXPECT_EQ(rgb(2), (std::array<int, 3>{50, 60, 70}));
    auto alloc = fakes.calls_of("heap_alloc_tagged")[0];
    uint32_t size = kalvo::read_u32(rdram, data + 8) - kalvo::read_u32(rdram, data + 4);
    // The plain layout is an 8-byte header followed by the vertex block.
    EXPECT_EQ(alloc.a[1], size + 8);
    EXPECT_EQ(alloc.a[3], 0x800A7D6Cu);

    // A prop's own block listing it twice takes it twice.
    uint32_t prop = level.fetched_cell(1000, 1000, 1001, 1001, {volume({50, 60, 70}), volume({50, 60, 70})});
    ASSERT_EQ(unpack(prop, 0), heap_entry);
    EXPECT_EQ(rgb(0), (std::array<int, 3>{100, 120, 140}));
}

TEST_F(VertexLightingTest, GlowingVolumesMarkVerticesAndKeepBaseColours) {
    // Vertex 0 starts with 0x0C set, inside the bits that hold the glow step, so the expected step
    // 0 also shows that old bits are cleared.
    model({{0, 0, 0, 0x0C, {0, 64, 0}}, {25, 0, 0, 0, {0, 64, 0}}, {5, 0, 0, 0x80, {1, 2, 3}}});
    uint32_t cell = level.fetched_cell(-50, -50, 50, 50, {volume({10, 20, 240}, true, 3)});
    ASSERT_EQ(unpack(), heap_entry);
    uint32_t size = kalvo::read_u32(rdram, data + 8) - kalvo::read_u32(rdram, data + 4);
    EXPECT_EQ(word(heap_block), 1u);
    // The glow header gives the offsets of both parts: the copy at 16, then the base colours right
    // after it, four bytes per vertex.
    EXPECT_EQ(word(heap_block + 4), 16u);
    EXPECT_EQ(word(heap_block + 8), 16u + size);
    EXPECT_EQ(word(heap_block + 12), 0xDEADBEEFu);
    EXPECT_EQ(fakes.calls_of("heap_alloc_tagged")[0].a[1], size + 4 * 3 + 16);
    EXPECT_EQ(fakes.calls_of("heap_alloc_tagged")[0].a[3], 0x800A7D54u);
    // The slot occupies bits 4 to 6 and the step bits 2 and 3, so slot 4 with step 0 reads as 0x40
    // under the mask 0x7C.
    EXPECT_EQ(flags(0) & 0x7C, (4u << 4) | 0u) << "kind 1: slot (3 mod 7) + 1, full strength: step 0";
    EXPECT_EQ(flags(2), 0x80u);
    uint32_t bases = heap_block + 16 + size;
    EXPECT_EQ(byte(bases + 0), 30u);
    EXPECT_EQ(byte(bases + 2), 225u);
    EXPECT_EQ(byte(bases + 4 * 2), 30u) << "a kept vertex's bytes clamped too";

    // Kind 2 takes its slot from the lit position.
    kalvo::write_u8(rdram, level.light(cell, 0) + 0x0C, 2);
    ASSERT_EQ(unpack(), heap_entry);
    // Vertex 0 stands at the origin, so its sum is 0 and its slot is 1.
    EXPECT_EQ(flags(0) & 0x70, 1u << 4);
    EXPECT_EQ(flags(1) & 0x70, 3u << 4) << "(25/10 + 0 + 0) mod 7 + 1";
}

TEST_F(VertexLightingTest, WithoutVolumesHereTheLevelsColourOrTheDirectionalShade) {
    // Each offset word carries signed red, green and blue in its low three bytes. 0x0003FE00 is 3,
    // -2, 0, which doubles to 6, -4, 0; 0x00000001 adds 2 to blue alone. The third belongs to a
    // kept vertex and must change nothing.
    model({{0, 0, 0, 0, {0, 64, 0}}, {1, 0, 0, 0, {0, -64, 0}}, {2, 0, 0, 0x80, {1, 2, 3}}},
          {0x0003FE00, 0x00000001, 0x00010101});
    // Volumes elsewhere in the level but none here: the fixed colour, offsets discarded.
    level.fetched_cell(500, 500, 600, 600, {volume({50, 60, 70})});
    ASSERT_EQ(unpack(), heap_entry);
    EXPECT_EQ(rgb(0), (std::array<int, 3>{40, 0, 90}));
    EXPECT_EQ(rgb(1), (std::array<int, 3>{40, 0, 90}));
    EXPECT_EQ(rgb(2), (std::array<int, 3>{1, 2, 3}));

    // Switched off: the directional shade plus twice the offsets.
    level.set_u32(0x800ACBE0, 0);
    ASSERT_EQ(unpack(), heap_entry);
    EXPECT_EQ(rgb(0), (std::array<int, 3>{64 + 6, 64 - 4, 64})) << "facing the light";
    EXPECT_EQ(rgb(1), (std::array<int, 3>{5, 5, 7})) << "turned away";
    EXPECT_EQ(rgb(2), (std::array<int, 3>{1, 2, 3}));
    // The far volume is still counted, so the shade above comes from the switch and not from a
    // level without volumes.
    EXPECT_EQ(call(light_count_world).v0, 1u);
}

TEST_F(VertexLightingTest, NoRoomGivesNoCopyAndTheCreationHookHandsItOver) {
    model({{0, 0, 0, 0, {0, 64, 0}}});
    heap_full = true;
    EXPECT_EQ(unpack(), 0u);
    heap_full = false;

    // The actors' creation hook: the request's source data, lit by the actor's
    // matrices and box, handed back through the request; unposed, no copy.
    fh_test::FakeResources cache(rdram, fakes, 0x80480000, 0x80490000);
    uint32_t source = cache.entry_for(data);
    constexpr uint32_t actor = 0x80340000, request = 0x80341000;
    // The request's first word names the source entry on the way in and the lit copy on the way
    // out.
    level.set_u32(request, source);
    level.set_u32(request + 4, 0);
    kalvo::write_u32(rdram, source + 8, 1);  // the request's reference
    level.set_u32(actor + 0xB8, matrices);
    level.set_floats(actor + 0xDC, {-20, -20, -20, 20, 20, 20});
    call(actor_lit_copy_hook, {actor, request});
    EXPECT_EQ(word(request), heap_entry);
    // The hook gives up the request's reference to the source once the copy replaces it.
    EXPECT_EQ(cache.refs(source), 0u);
    // The first call replaced the entry and dropped the reference, so both are set again before
    // the second run.
    level.set_u32(request, source);
    kalvo::write_u32(rdram, source + 8, 1);
    // A null matrix pointer is the unposed case: the request ends up at 0.
    level.set_u32(actor + 0xB8, 0);
    // The earlier unpack and hook calls also recorded allocations, which would spoil the emptiness
    // check below.
    fakes.clear_calls();
    call(actor_lit_copy_hook, {actor, request});
    EXPECT_EQ(word(request), 0u);
    EXPECT_TRUE(fakes.calls_of("heap_alloc_tagged").empty());
}

TEST_F(VertexLightingTest, TooManyVerticesForTheWorkArrayGiveNoCopy) {
    // One vertex more than the limit of 3072.
    std::vector<Vertex> many(3073, Vertex{0, 0, 0, 0, {0, 64, 0}});
    model(many);
    EXPECT_EQ(unpack(), 0u);
    // The count is checked before memory is requested, so a refused model leaves no allocation
    // behind.
    EXPECT_TRUE(fakes.calls_of("heap_alloc_tagged").empty());
    many.pop_back();
    model(many);
    EXPECT_EQ(unpack(), heap_entry) << "3072 fit";
}

}  // namespace
}  // namespace world_test
