// Model preparation from a synthetic packed model, and the vertex morph.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "model_kit.h"
#include "rendering/rendering.h"

namespace model_prepare_test {

using namespace fh_test::dl;
using fh_test::DataBlock;

constexpr uint32_t k_packed = 0x80500000;

std::vector<uint8_t> bytes_at(uint8_t* rdram, uint32_t address, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = kalvo::read_u8(rdram, address + i);
    return v;
}
constexpr uint32_t k_handle = 0x80580000;

// A level material entry: texture index, id, flags, colours, scales.
DataBlock level_material(int32_t texture, uint32_t id, uint32_t flags) {
    return DataBlock::words({static_cast<uint32_t>(texture), id, flags, 0x10203040, 0x50607080, 0x01000200});
}

DataBlock element(int32_t texture, uint32_t id, std::vector<uint8_t> stream) {
    return DataBlock::offsets({level_material(texture, id, 0x100 * id), DataBlock::bytes(std::move(stream))});
}

// Vertex j of array a: x = 100a + j, then bytes a, j, ... in the other fields.
DataBlock vertex_array(uint32_t a, uint32_t count) {
    std::vector<std::vector<uint8_t>> vertices;
    for (uint32_t j = 0; j < count; ++j) {
        std::vector<uint8_t> v(16, static_cast<uint8_t>(a * 16 + j));
        uint16_t x = static_cast<uint16_t>(100 * a + j);
        v[0] = static_cast<uint8_t>(x >> 8);
        v[1] = static_cast<uint8_t>(x);
        vertices.push_back(v);
    }
    return DataBlock::array(16, vertices, DataBlock::Order::planar);
}

// Two variants: the first loads 12 and then 8 vertices over its two elements and
// uses every command; the second has an empty stream and one that breaks off.
DataBlock packed_model(std::vector<uint8_t> broken = {0x05, 0x8C, 0x42, 0x00}) {
    DataBlock variant0 = DataBlock::offsets({
        element(-1, 1, {0x20, 0x0C, 0x8C, 0x42, 0x00}),
        element(3, 2, {0x20, 0x08, 0x40, 0x05, 0x81, 0x23, 0x84, 0x56, 0x65, 0xAA, 0xBB, 0xCC, 0xDD, 0x00}),
    });
    DataBlock variant1 = DataBlock::offsets({element(-1, 3, {0x00}), element(-1, 4, broken)});
    return DataBlock::offsets({DataBlock::offsets({vertex_array(0, 20), vertex_array(1, 4)}),
                               DataBlock::words({0xE1E1E1E1}), DataBlock::offsets({variant0, variant1}),
                               DataBlock::words({0xE3E3E3E3}), DataBlock::words({0xE4E4E4E4, 0xE4E4E4E4}),
                               DataBlock::words({0xE5E5E5E5})});
}

class PrepareTest : public model_kit::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The level's material entries, filled as the character code does (texture
        // names from a bank: entry i at 0x00400000 + 0x100 i, 0x80 bytes).
        fakes.fake("level_material_entry_init").then([](uint8_t* r, kalvo_context* ctx) {
            uint32_t out = static_cast<uint32_t>(ctx->r4), in = static_cast<uint32_t>(ctx->r5);
            kalvo::write_u32(r, out, kalvo::read_u32(r, in + 8));
            kalvo::write_u32(r, out + 4, kalvo::read_u32(r, in + 4));
            kalvo::write_u32(r, out + 0x10, kalvo::read_u32(r, in + 0x0C));
            kalvo::write_u32(r, out + 0x14, kalvo::read_u32(r, in + 0x10));
            kalvo::write_u32(r, out + 0x18, kalvo::read_u32(r, in + 0x14));
            int32_t texture = kalvo::read_s32(r, in);
            kalvo::write_u32(r, out + 8, texture == -1 ? 0 : 0x00400000 + 0x100 * static_cast<uint32_t>(texture));
            if (texture != -1) kalvo::write_u32(r, out + 0x0C, 0x80);
        });
    }
    // Prepares `packed` written at k_packed; returns the prepared block (0: none).
    uint32_t prepare(const DataBlock& packed) {
        packed.write(rdram, k_packed);
        at(k_handle).u32(cache().entry_for(k_packed, packed.size()));
        call(game::model_prepare, {0, k_handle});
        uint32_t e = kalvo::read_u32(rdram, k_handle);
        return e != 0 ? cache().block_of(e) : 0;
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    uint32_t entry(uint32_t block, uint32_t i) const { return block + word(block + 4 + 4 * i); }
    std::vector<Row> list(uint32_t block, uint32_t v, uint32_t e) const {
        return read_to_end(rdram, entry(entry(entry(block, 2), v), e) + 0x30, 16);
    }
};

TEST_F(PrepareTest, BuildsTheModelBlockWithItsExactLayout) {
    uint32_t m = prepare(packed_model());
    ASSERT_NE(m, 0u);
    // Header, entry 0 with a padded header and the vertex arrays, the copies, the
    // variants, and the empty morph entry past the end.
    const uint32_t offsets[] = {0x28, 0x1C8, 0x1CC, 0x30C, 0x310, 0x318, 0x31C, 0x31C};
    EXPECT_EQ(word(m), 7u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(word(m + 4 + 4 * i), offsets[i]) << "offset " << i;
    EXPECT_EQ(cache().last_alloc_size(), 0x31Cu + 8) << "the block and the morph state";
    uint32_t vertices = entry(m, 0);
    EXPECT_EQ(word(vertices), 2u);
    EXPECT_EQ(word(vertices + 4), 16u) << "(4 x 2 + 15) rounded down to 8";
    EXPECT_EQ(word(vertices + 8), 16u + 8 + 20 * 16);
    EXPECT_EQ(word(vertices + 12), 16u + 8 + 20 * 16 + 8 + 4 * 16);
    // Array 1, vertex 2: its bytes element by element again.
    uint32_t v = entry(vertices, 1) + 8 + 2 * 16;
    EXPECT_EQ(kalvo::read_u16(rdram, v), 102u);
    EXPECT_EQ(kalvo::read_u8(rdram, v + 15), 18u);
    EXPECT_EQ(word(entry(m, 1)), 0xE1E1E1E1u);
    EXPECT_EQ(word(entry(m, 4) + 4), 0xE4E4E4E4u);
    EXPECT_EQ(word(entry(m, 6)), 0xFFFFFFFFu);
    EXPECT_EQ(word(entry(m, 6) + 4), 0u);

    uint32_t element = entry(entry(entry(m, 2), 0), 1);
    EXPECT_EQ(word(element), 2u);
    EXPECT_EQ(word(element + 4), 0x10u);
    EXPECT_EQ(word(element + 8), 0x30u);
    EXPECT_EQ(word(element + 12), 0x30u + 5 * 8);
    EXPECT_EQ(word(element + 0x10), 0x200u) << "the material's flags";
    EXPECT_EQ(word(element + 0x18), 0x00400300u) << "its texture from the level's bank";
    EXPECT_EQ(word(entry(entry(entry(m, 2), 0), 0) + 0x18), 0u) << "no texture";
}

TEST_F(PrepareTest, ExpandsTheMeshStreams) {
    uint32_t m = prepare(packed_model());
    ASSERT_NE(m, 0u);
    uint32_t array0 = 0x02000000 + 16 + 8;  // segment 2: vertex data of array 0 in entry 0
    EXPECT_TRUE(same_rows(list(m, 0, 0), {raw(0x0100C018, array0), raw(0x05060404, 0), enddl()}));
    EXPECT_TRUE(same_rows(list(m, 0, 1), {raw(0x01008010, array0 + 192), raw(0xDA380003, 0x01000140),
                                          raw(0x06001206, 0x0002042C), raw(0x0214000A, 0xAABBCCDD), enddl()}));
    EXPECT_TRUE(same_rows(list(m, 1, 0), {enddl()})) << "a lone zero byte";
    EXPECT_TRUE(same_rows(list(m, 1, 1), {enddl()})) << "a first byte of no command ends the stream";
}

TEST_F(PrepareTest, StreamsWithoutEndStopAtTheirEntry) {
    // A triangle with no end byte, then a vertex load cut short by the entry's end.
    for (const std::vector<uint8_t>& broken :
         {std::vector<uint8_t>{0x8C, 0x42}, std::vector<uint8_t>{0x8C, 0x42, 0x60, 0x01}}) {
        uint32_t m = prepare(packed_model(broken));
        ASSERT_NE(m, 0u);
        EXPECT_TRUE(same_rows(list(m, 1, 1), {raw(0x05060404, 0), enddl()}));
        uint32_t element = entry(entry(entry(m, 2), 1), 1);
        EXPECT_EQ(word(element + 12), 0x30u + 16) << "the size pass counted the same commands";
        EXPECT_EQ(entry(m, 3), element + 0x40) << "the next entry follows the list";
    }
}

TEST_F(PrepareTest, PackedDataIsUnpackedFirst) {
    DataBlock model = packed_model();
    model.write(rdram, 0x80520000);
    constexpr uint32_t k_rnc = 0x80510000;
    at(k_rnc).bytes({'R', 'N', 'C', 1});
    uint32_t packed = cache().entry_for(k_rnc, 4);
    cache().unpacks_to(packed, 0x80520000, model.size());
    at(k_handle).u32(packed);
    call(game::model_prepare, {0, k_handle});
    auto unpack = fakes.calls_of("res_unpack");
    ASSERT_EQ(unpack.size(), 1u);
    EXPECT_EQ(unpack[0].a[1], 1u) << "data that is not packed may stay where it is";
    uint32_t m = cache().block_of(word(k_handle));
    EXPECT_EQ(word(m), 7u);
    EXPECT_EQ(word(m + 8), 0x1C8u) << "built from the unpacked data";
}

TEST_F(PrepareTest, FailuresLeaveOrDropTheResource) {
    cache().fail_unpack = true;
    prepare(packed_model());
    EXPECT_TRUE(fakes.calls_of("res_alloc_block").empty()) << "a failed unpack stops at once";
    cache().fail_unpack = false;
    cache().fail_alloc = true;
    fakes.clear_calls();
    EXPECT_EQ(prepare(packed_model()), 0u);
    auto replace = fakes.calls_of("res_replace");
    ASSERT_EQ(replace.size(), 1u);
    EXPECT_EQ(replace[0].a[2], 0u) << "the resource is dropped";
    EXPECT_EQ(word(k_handle), 0u);
}

// A model whose offsets, counts, arrays or streams run outside its block (as the
// resource entry sizes it) is dropped before anything is read there, as when
// there is no room for it: the loader never hands on a model built from bytes
// past its end, and offsets far outside console memory read nothing.
TEST_F(PrepareTest, DamagedModelsAreDropped) {
    const std::vector<uint8_t> good = packed_model().image();
    auto word_at = [](const std::vector<uint8_t>& b, uint32_t at) {
        return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    auto set = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    const uint32_t size = static_cast<uint32_t>(good.size());
    const uint32_t arrays = word_at(good, 4), variants = word_at(good, 12);
    const uint32_t variant0 = variants + word_at(good, variants + 4);
    const uint32_t element0 = variant0 + word_at(good, variant0 + 4);
    struct Row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Row rows[] = {
        {"an empty block", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"a copied entry past the end", [&](std::vector<uint8_t>& b) { set(b, 4 + 4 * 4, size + 0x100); }},
        {"an offset far outside memory", [&](std::vector<uint8_t>& b) { set(b, 4 + 4 * 0, 0x7FFFFFF0); }},
        {"an entry ending before its start", [&](std::vector<uint8_t>& b) { set(b, 4 + 4 * 4, word_at(b, 4 + 4 * 3) - 4); }},
        {"a vertex array larger than the block",
         [&](std::vector<uint8_t>& b) { set(b, arrays + word_at(b, arrays + 4), 0x10000); }},
        {"more arrays than the table holds", [&](std::vector<uint8_t>& b) { set(b, arrays, 0x40000000); }},
        {"a stream ending past the end",
         [&](std::vector<uint8_t>& b) { set(b, element0 + 12, size + 0x40 - element0); }},
        {"a material past the end", [&](std::vector<uint8_t>& b) { set(b, element0 + 4, size - 8 - element0); }},
        {"a material off a word boundary",
         [&](std::vector<uint8_t>& b) { set(b, element0 + 4, word_at(b, element0 + 4) + 2); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> bytes = good;
        r.damage(bytes);
        fakes.clear_calls();
        EXPECT_EQ(prepare(DataBlock::bytes(bytes)), 0u);
        auto replace = fakes.calls_of("res_replace");
        ASSERT_EQ(replace.size(), 1u);
        EXPECT_EQ(replace[0].a[2], 0u) << "the resource is dropped";
        EXPECT_TRUE(fakes.calls_of("res_alloc_block").empty()) << "nothing is built";
        EXPECT_EQ(word(k_handle), 0u);
    }
    EXPECT_NE(prepare(packed_model()), 0u) << "the undamaged model still builds";
}

// A packed model whose three vertex arrays hold 32 one-byte elements builds (the
// preparation keeps any element size), but its key frames are no vertices: the
// morph, which reads and writes whole 16-byte vertices, leaves it as it is and
// touches nothing past the built block.
TEST_F(PrepareTest, MorphLeavesAModelWhoseArraysAreNotWholeVertices) {
    std::vector<std::vector<uint8_t>> bytes;
    for (uint8_t j = 0; j < 32; ++j) bytes.push_back({j});
    DataBlock arrays = DataBlock::offsets({DataBlock::array(1, bytes, DataBlock::Order::planar),
                                           DataBlock::array(1, bytes, DataBlock::Order::planar),
                                           DataBlock::array(1, bytes, DataBlock::Order::planar)});
    DataBlock none = DataBlock::bytes({});
    uint32_t m = prepare(DataBlock::offsets({arrays, none, DataBlock::offsets({}), none, none, none}));
    ASSERT_NE(m, 0u);
    const uint32_t size = cache().last_alloc_size();
    EXPECT_EQ(size, 200u);
    const uint32_t morph_state = entry(m, 6);
    for (uint32_t a = m + size; a < m + size + 0x400; ++a) kalvo::write_u8(rdram, a, 0xA5);
    const std::vector<uint8_t> before = bytes_at(rdram, m, morph_state - m);
    call(game::model_morph_vertices, {m, std::bit_cast<uint32_t>(0.5f)});
    EXPECT_EQ(bytes_at(rdram, m, morph_state - m), before) << "the output array is not morphed";
    EXPECT_EQ(kalvo::read_f32(rdram, morph_state + 4), 0.5f) << "the time still runs";
    for (uint32_t a = m + size; a < m + size + 0x400; ++a) ASSERT_EQ(kalvo::read_u8(rdram, a), 0xA5) << std::hex << a;
}

// ---- morphing ---------------------------------------------------------------------------------

constexpr uint32_t k_model = 0x80500000;
constexpr uint32_t k_slot = 0x80590000;
constexpr uint32_t k_frame_counter = 0x800AB68C;

// Outputs 0 and 1 and four key frames of two vertices: key k has x = 4000 k - 8000
// and colour byte 100 - 50 k.
DataBlock morph_model(uint32_t key_count = 4, uint32_t other_count_key = 99) {
    std::vector<DataBlock> arrays;
    for (uint32_t a = 0; a < 2 + key_count; ++a) {
        uint32_t n = a == 2 + other_count_key ? 3 : 2;
        std::vector<std::vector<uint8_t>> vertices;
        for (uint32_t j = 0; j < n; ++j) {
            std::vector<uint8_t> v(16, 0x77);
            if (a >= 2) {
                int32_t k = static_cast<int32_t>(a) - 2;
                auto x = static_cast<uint16_t>(4000 * k - 8000 + static_cast<int32_t>(j));
                v[0] = static_cast<uint8_t>(x >> 8);
                v[1] = static_cast<uint8_t>(x);
                v[0x0C] = static_cast<uint8_t>(100 - 50 * k);
            }
            vertices.push_back(v);
        }
        arrays.push_back(DataBlock::array(16, vertices));
    }
    DataBlock none = DataBlock::bytes({});
    return DataBlock::offsets({DataBlock::offsets(arrays), none, DataBlock::offsets({}), none, none, none,
                               DataBlock::words({0xFFFFFFFF, 0})});
}

class MorphTest : public fh_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        at(k_slot).u32(k_model);
    }
    uint32_t entry(uint32_t block, uint32_t i) const { return block + kalvo::read_u32(rdram, block + 4 + 4 * i); }
    uint32_t out_vertex(uint32_t j) const { return entry(entry(k_model, 0), 0) + 8 + 16 * j; }
    float time() const { return f32_at(entry(k_model, 6) + 4); }
    void morph(float t) { call(game::model_morph_vertices, {k_model, std::bit_cast<uint32_t>(t)}); }
};

TEST_F(MorphTest, NegativeTimeWrapsAndBlendsTheLastKeyWithTheFirst) {
    morph_model().write(rdram, k_model);
    at(k_frame_counter).u32(33);
    morph(-0.25f);
    EXPECT_EQ(time(), 3.75f);
    EXPECT_EQ(kalvo::read_u32(rdram, entry(k_model, 6)), 33u) << "stamped with the frame";
    // Key 3 (x 4000) weighs 16384 of 65536, key 0 (x -8000) 49152: 1000 - 6000.
    EXPECT_EQ(kalvo::read_s16(rdram, out_vertex(0)), -5000);
    EXPECT_EQ(kalvo::read_s16(rdram, out_vertex(1)), -4999);
    // Colour bytes: key 3 (-50) by 64 of 256, key 0 (100) by 192: -12.5 + 75, the
    // high byte of the sum.
    EXPECT_EQ(kalvo::read_s8(rdram, out_vertex(0) + 0x0C), 62);
    EXPECT_EQ(kalvo::read_u8(rdram, out_vertex(0) + 0x06), 0x77) << "the rest of the vertex stays";
    EXPECT_EQ(kalvo::read_u8(rdram, out_vertex(0) + 0x0F), 0x77);
}

TEST_F(MorphTest, OutputByParityAndOnlyMatchingCounts) {
    morph_model().write(rdram, k_model);
    set_dl_parity(1);
    morph(1.0f);
    uint32_t out1 = entry(entry(k_model, 0), 1) + 8;
    EXPECT_EQ(kalvo::read_s16(rdram, out1), -4000) << "key 1 whole, into output 1";
    EXPECT_EQ(kalvo::read_u16(rdram, out_vertex(0)), 0x7777u) << "output 0 untouched";
    morph_model(4, 2).write(rdram, k_model);
    morph(1.5f);
    EXPECT_EQ(kalvo::read_u16(rdram, out1), 0x7777u) << "key 2 has another vertex count";
    EXPECT_EQ(time(), 1.5f);
}

// Arrays of whole vertices whose counts (all equal, so the morph would run)
// reach past the vertex arrays, or whose element size is not a vertex's: not
// morphed, nothing past the arrays written.
TEST_F(MorphTest, ArraysRunningPastTheVertexArraysAreNotMorphed) {
    struct Row {
        const char* what;
        uint32_t field, value;  // the word of each array's header that is damaged
    };
    for (Row r : {Row{"counts past the arrays", 4, 40}, Row{"elements of 12 bytes", 0, 12},
                  Row{"counts whose bytes wrap", 4, 0x10000001}}) {
        SCOPED_TRACE(r.what);
        morph_model().write(rdram, k_model);
        const uint32_t arrays = entry(k_model, 0);
        for (uint32_t a = 0; a < 6; ++a) at(entry(arrays, a) + r.field).u32(r.value);
        const uint32_t end = entry(k_model, 1), past = entry(k_model, 6) + 8;
        const std::vector<uint8_t> arrays_before = bytes_at(rdram, arrays, end - arrays);
        const std::vector<uint8_t> past_before = bytes_at(rdram, past, 0x400);
        morph(1.5f);
        EXPECT_EQ(bytes_at(rdram, arrays, end - arrays), arrays_before);
        EXPECT_EQ(bytes_at(rdram, past, 0x400), past_before) << "nothing past the model";
        EXPECT_EQ(time(), 1.5f);
    }
}

TEST_F(MorphTest, TimesThatWouldNotWrapAreMended) {
    morph_model().write(rdram, k_model);
    const float cases[][2] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                              {std::numeric_limits<float>::infinity(), 0.0f},
                              {-std::numeric_limits<float>::infinity(), 0.0f},
                              {9.5f, 1.5f},
                              {-0.25f, 3.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        morph(c[0]);
        EXPECT_EQ(time(), c[1]);
    }
    // Times so large that adding or taking 4 changes nothing take the exact remainder.
    for (float t : {1.0e30f, -3.0e20f, 16777220.0f * 64.0f}) {
        SCOPED_TRACE(t);
        morph(t);
        float want = std::fmod(t, 4.0f);
        if (want < 0.0f) want += 4.0f;
        EXPECT_EQ(time(), want);
        EXPECT_TRUE(time() >= 0.0f && time() < 4.0f);
    }
}

// The wrap as the game steps it, one key count at a time, giving up after
// k_step_cap steps. A time the stepping ends on takes under 2^25 steps (no step
// moves a time of 2^25 k or more, and about 24 million at most below that), so a
// time still out of range at the cap is one the stepping never brings in.
constexpr uint64_t k_step_cap = uint64_t{1} << 25;
std::optional<float> stepped_wrap(float time, float k) {
    if (!std::isfinite(time)) time = 0.0f;
    if (time < 0.0f || time >= k) {
        if (time + k == time || time - k == time) time = std::fmod(time, k);
        uint64_t steps = 0;
        while (time < 0.0f) {
            if (steps++ == k_step_cap) return std::nullopt;
            time = time + k;
        }
        while (time >= k) {
            if (steps++ == k_step_cap) return std::nullopt;
            time = time - k;
        }
    }
    return time;
}

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

// Where a step of the key count is half the time's unit in the last place and
// the time's last bit is odd, one step rounds to the even time beside it, which
// further steps no longer move: the stepping never ends. The morph still ends
// there, on the time's exact remainder (0 with the time's sign, as for the even
// times beside it, which no step moves at all); everywhere else it ends on the
// very bits the stepping gives.
TEST_F(MorphTest, WrapEndsForEveryTimeAndMatchesTheSteppingWhereThatEnds) {
    const float inf = std::numeric_limits<float>::infinity();
    const float times[] = {
        from_bits(0x4C0000FF), from_bits(0xCC00FFFF), 16777222.0f, from_bits(0x4C800003),
        // Times whose first step ties and rounds onto the binade below, where the steps go on.
        from_bits(0x4C000001), from_bits(0x4C800001), -16777218.0f,
        // Times in range and a few steps out of it.
        0.0f, -0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 5.75f, 9.5f, -0.25f, -1.0f, -7.5f, -1.0e-30f,
        // Denormals and the least normals, both signs.
        from_bits(0x00000001), from_bits(0x80000001), std::numeric_limits<float>::min(),
        -std::numeric_limits<float>::min(),
        // About 2^23, 2^24 and 2^25, where a key count becomes a half or a whole unit in the last place.
        8388607.5f, 8388608.0f, 8388609.0f, -8388609.0f, 16777215.0f, 16777216.0f, 16777218.0f, 16777220.0f,
        -16777222.0f, 33554432.0f, 33554444.0f, 33554440.0f, -33554436.0f, 67108868.0f, -67108876.0f,
        // Times that step for millions of steps before they end.
        from_bits(0xCCFFCCFF),
        // Times no step moves, and times that are not finite.
        1.0e10f, 1.0e30f, -3.0e20f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), inf,
        -inf, std::numeric_limits<float>::quiet_NaN()};
    std::set<std::pair<uint32_t, uint32_t>> never_ended;  // time bits, key count
    for (uint32_t keys : {1u, 2u, 3u, 4u, 5u, 8u}) {
        morph_model(keys).write(rdram, k_model);
        const float k = static_cast<float>(keys);
        for (float t : times) {
            SCOPED_TRACE(testing::Message() << t << " (0x" << std::hex << std::bit_cast<uint32_t>(t) << std::dec
                                            << ") with " << keys << " keys");
            morph(t);
            const std::optional<float> want = stepped_wrap(t, k);
            const float got = time();
            if (want) {
                EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(*want)) << got << " for " << *want;
            } else {
                never_ended.insert({std::bit_cast<uint32_t>(t), keys});
                EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(std::fmod(t, k))) << got;
            }
            EXPECT_TRUE(got >= 0.0f && got < k) << got;
        }
    }
    // The stepping never ends on these pairs of the table, among others.
    const std::pair<float, uint32_t> stuck[] = {{from_bits(0x4C0000FF), 2}, {from_bits(0xCC00FFFF), 2},
                                                {16777222.0f, 1},           {-16777222.0f, 1},
                                                {33554444.0f, 2},           {from_bits(0x4C800003), 4}};
    for (const auto& [t, keys] : stuck)
        EXPECT_EQ(never_ended.count({std::bit_cast<uint32_t>(t), keys}), 1u) << t << " with " << keys << " keys";
}

TEST_F(MorphTest, StepAdvancesOncePerFrame) {
    morph_model().write(rdram, k_model);
    at(k_frame_counter).u32(5);
    for (int i = 0; i < 2; ++i) {
        call(game::model_morph_step, {k_slot, std::bit_cast<uint32_t>(0.5f)});
    }
    EXPECT_EQ(time(), 0.5f) << "the second step of the frame does nothing";
    at(k_frame_counter).u32(6);
    call(game::model_morph_step, {k_slot, std::bit_cast<uint32_t>(0.5f)});
    EXPECT_EQ(time(), 1.0f);
    morph_model(0).write(rdram, k_model);
    at(k_frame_counter).u32(7);
    call(game::model_morph_step, {k_slot, std::bit_cast<uint32_t>(0.5f)});
    EXPECT_EQ(time(), 0.5f) << "without key frames the time is kept but nothing is drawn";
}

}  // namespace
