// The level's scenery: records unpacked from both entry forms, the model and
// instance loads through the resource cache (faked, so each request and answer is
// seen), the draw with its once-per-frame glow, the event points, and the id
// counter shared with the actors.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "characters/characters.h"
#include "characters/scenery.h"
#include "game/characters/services_fixture.h"
#include "kernel/kernel.h"
#include "support/collision_kit.h"
#include "support/maths_data.h"

namespace services_test {
namespace {

// Builds scenery records in simulated console memory, runs the game functions on them and checks
// both the fields written and the calls made to faked neighbours. The fixtures build on each
// other: the record tests write the constants, triangle table and class, the draw tests add a
// cache whose answers can be switched off, and the point tests add a point list and a matrix
// conversion. Drawing goes from the group's header to the model block, then to the instance, and
// ends in a queued model. Each reference taken on the way must be given back, so many tests count
// releases per cache entry. The addresses below are where the game keeps its counters and
// constants, so a test must write them before it calls in.
constexpr uint32_t frame_counter = 0x800AB68C, id_counter = 0x800AD938, wave_table = 0x800AD93C;
constexpr uint32_t world_record = 0x800C2A80;
constexpr uint32_t y_unit = 0x800A7E78, box_unit = 0x800A7E7C, box_margin = 0x800A7E80, yaw_steps = 0x800A7E84;
constexpr uint32_t quat_margin = 0x800A7E90, quat_unit = 0x800A7E94;
constexpr uint32_t model_prepare = 0x0020D5A0, build_instance = 0x00227D30;
// Each of these is a sum of powers of two, so box corners and positions come out exact and can be
// compared with EXPECT_EQ instead of a tolerance.
constexpr float K78 = 0.25f, K7C = 0.5f, K80 = 1.5f, K90 = 0.75f;
constexpr float yaw[3] = {0.5f, 1.25f, 2.5f};

// The record's s15.16 matrix as floats.
std::array<float, 16> fixed_matrix(uint8_t* rdram, uint32_t m) {
    std::array<float, 16> out{};
    for (uint32_t k = 0; k < 16; ++k) {
        // The sixteen upper halves come first and the sixteen lower halves 32 bytes later. For
        // example 0xFFFF and 0x8000 join to 0xFFFF8000, which read as signed is -32768, or -0.5
        // after the division.
        const uint32_t v = (uint32_t{kalvo::read_u16(rdram, m + 2 * k)} << 16) | kalvo::read_u16(rdram, m + 32 + 2 * k);
        out[k] = static_cast<float>(static_cast<double>(static_cast<int32_t>(v)) / 65536.0);
    }
    return out;
}

// Base for everything that needs a record: it holds the constants, a two-triangle table and one
// class record, which the lookup returns for whatever index it is asked.
class SceneryRecordTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        fh_test::write_game_maths_data(rdram);
        const std::pair<uint32_t, float> scenery_constants[] = {
            {y_unit, K78},    {box_unit, K7C},    {box_margin, K80},      {quat_margin, K90},
            {quat_unit, 1.0f / 127.0f}, {yaw_steps, yaw[0]}, {yaw_steps + 4, yaw[1]}, {yaw_steps + 8, yaw[2]}};
        for (auto [a, v] : scenery_constants) set_float(a, v);
        // The level's triangle table: {stride, count = 2}, then the triangles.
        tris = take(8 + 2 * 32) + 8;
        // Stride and count sit in the eight bytes before the first triangle. The init functions
        // are handed the address of that triangle, so these two words must stay directly in front
        // of it.
        set_word(tris - 8, 32);
        set_word(tris - 4, 2);
        cls = take(0x20);
        // Since the answer does not depend on the index, tests that care which class was asked for
        // read the index from the recorded calls.
        fakes.fake("world_block44_entry").args({"world", "index"}).returns(cls);
    }
    void expect_matrix(uint32_t r, const std::array<float, 16>& want) {
        const auto m = fixed_matrix(rdram, r + 0x28);
        // One step of the fixed format is 1/65536, so this tolerance allows 16 steps for the sine,
        // cosine and rounding.
        for (uint32_t k = 0; k < 16; ++k) EXPECT_NEAR(m[k], want[k], 1.0f / 4096) << "element " << k;
    }

    uint32_t tris = 0, cls = 0;
};

// ---- unpacking the entries ------------------------------------------------------------

struct EulerRow {
    // The low two bits of flags pick the yaw step, 0x10 makes x negative and 0x20 makes z
    // negative. x and z are unsigned counts of grid units, so the sign can come from the flags
    // alone: 0x11 with x 3 and grid 10 gives -30.
    uint8_t flags, x, z;
    float grid;
    float want_x, want_z;
};

TEST_F(SceneryRecordTest, EulerEntryPlacesSizesAndTurnsTheRecord) {
    const EulerRow rows[] = {
        {0x30, 3, 7, 10.0f, -30.0f, -70.0f},  // both negative
        {0x00, 3, 7, 10.0f, 30.0f, 70.0f},
        {0x11, 3, 7, 10.0f, -30.0f, 70.0f},   // yaw step 1
        {0x22, 255, 1, 0.5f, 127.5f, -0.5f},  // yaw step 2
        {0x03, 0, 2, 4.0f, 0.0f, 8.0f},       // yaw step 3
    };
    for (const EulerRow& row : rows) {
        SCOPED_TRACE(int(row.flags));
        const uint32_t r = take(144), e = take(28);
        set_word(frame_counter, 0x1234);
        set_word(id_counter, 41);
        // The scale 2.0 is at offset 4, the triangle index at 10, the class index at 14 and the
        // height at 16. The six box bytes run low, high for each axis in turn and are signed, so
        // 0xFE is -2 and 0x80 is -128.
        at(e).u32(0xCAFEF00D).f32(2.0f).u16(5).u16(1).u16(0x0042).u16(9).s16(-8)
            .bytes({0xFE, 3, 0, 4, 0x80, 0x7F, row.flags, row.x, row.z});
        call(game::scenery_init_euler, {r, e, 0x00456000, tris, fbits(row.grid)});
        const float y = -8 * K78;
        EXPECT_EQ(byte(r), 0u);
        EXPECT_EQ(u16(r + 2), 5u);
        EXPECT_VEC_EQ(vec(r + 4), row.want_x, y, row.want_z);
        EXPECT_EQ(word(r + 0x10), tris + 32);
        EXPECT_EQ(word(r + 0x14), cls);
        EXPECT_EQ(word(r + 0x18), 0x00456000u);
        EXPECT_EQ(word(r + 0x1C), 0u);
        // The record keeps the three low corners first and then the three high ones, unlike the
        // entry. In the first row the low x is -2 * 0.5 - 30 - 1.5 = -32.5 and the high x is 3 *
        // 0.5 - 30 + 1.5 = -27. The entry's scale and yaw do not enter the box.
        const float box[6] = {-2 * K7C + row.want_x - K80, 0 * K7C + y - K80,   -128 * K7C + row.want_z - K80,
                              3 * K7C + row.want_x + K80,  4 * K7C + y + K80, 127 * K7C + row.want_z + K80};
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(f32(r + 0x68 + 4 * k), box[k]) << "box " << k;
        EXPECT_EQ(word(r + 0x80), 42u);
        EXPECT_EQ(word(r + 0x84), 0xCAFEF00Du);
        EXPECT_EQ(u16(r + 0x88), 0x42u);
        // A stamp that differs from the current frame lets the first draw count as new, even when
        // the record is drawn in the frame that made it.
        EXPECT_EQ(byte(r + 0x8A), 0x33u) << "one behind the frame counter's low byte";
        // Turned about y by the step's angle (step 0: none), scaled by 2, moved,
        // rows y and z exchanged.
        const uint32_t step = row.flags & 3;
        // Step 0 means no turn, so the table of three angles is indexed from step 1.
        const float a = step == 0 ? 0.0f : yaw[step - 1];
        // The scale of 2 is folded into both terms here, which is why the matrix below has a bare
        // 2 for the height axis. With step 0 they are 2 and 0.
        const float c = 2 * std::cos(a), s = 2 * std::sin(a);
        expect_matrix(r, {c, 0, -s, 0, s, 0, c, 0, 0, 2, 0, 0, row.want_x, y, row.want_z, 1});
    }
    auto classes = fakes.calls_of("world_block44_entry");
    ASSERT_FALSE(classes.empty());
    // The rows share class index 9, so looking at the first lookup is enough.
    EXPECT_EQ(classes[0].a[0], world_record);
    EXPECT_EQ(classes[0].a[1], 9u);
}

// 0xFFFF is no triangle; an index past the level's table is none either,
// rather than a triangle read from whatever follows the table.
TEST_F(SceneryRecordTest, FloorTriangleIsNoneForTheNoneIndexAndPastTheTable) {
    // The table holds two triangles, so 2 is the first index past it. 0x7FFF and 0xFFFF cover a
    // large index and the none value.
    const std::pair<uint16_t, uint32_t> rows[] = {{0, tris}, {1, tris + 32}, {2, 0}, {0x7FFF, 0}, {0xFFFF, 0}};
    for (auto [index, want] : rows) {
        SCOPED_TRACE(index);
        const uint32_t r = take(144), e = take(28), q = take(52);
        // A leftover value goes into the field first, so for the last three rows the Euler call
        // must write the zero itself; leaving the field alone would fail.
        set_word(r + 0x10, 0xDEAD);
        at(e + 10).u16(index);
        call(game::scenery_init_euler, {r, e, 1, tris, fbits(1.0f)});
        EXPECT_EQ(word(r + 0x10), want) << "euler";
        at(q + 0x2A).u16(index);
        // This is the last quaternion component, and 127 times the unit 1/127 makes it 1, which is
        // no turn. Left at zero the quaternion would have no length to normalise by.
        at(q + 0x32).u8(127);
        call(game::scenery_init_quat, {r, q, 1, tris});
        EXPECT_EQ(word(r + 0x10), want) << "quaternion";
    }
}

TEST_F(SceneryRecordTest, QuaternionEntryTakesPositionScalesHalfFloatBoxAndRotation) {
    const uint32_t r = take(144), e = take(52);
    set_word(frame_counter, 0x100);  // low byte 0: the stamp wraps to 0xFF
    // Adding one gives 0xFFFFFFFF, which is not handed out as an id, so the record is expected to
    // get 0xE0000000.
    set_word(id_counter, 0xFFFFFFFE);
    // Box offsets as upper halves: 1.0, -2.0, 0.5 and 3.0, 4.0, -0.25; the
    // quaternion a half turn about y, unnormalised (0, 100, 0, 0).
    at(e).u32(7).f32(10).f32(20).f32(30).f32(2).f32(3).f32(4)
        .u16(0x3F80).u16(0xC000).u16(0x3F00).u16(0x4040).u16(0x4080).u16(0xBE80)
        .u16(3).u16(0xFFFF).u16(12).u8(0x81).bytes({0, 100, 0, 0});
    // This form takes no grid size, because the entry holds its position as whole floats.
    call(game::scenery_init_quat, {r, e, 0x00789000, tris});
    EXPECT_VEC_EQ(vec(r + 4), 10, 20, 30);
    EXPECT_EQ(u16(r + 2), 3u);
    EXPECT_EQ(word(r + 0x10), 0u);
    EXPECT_EQ(word(r + 0x14), cls);
    EXPECT_EQ(word(r + 0x18), 0x00789000u);
    // Offsets are added to the position and widened by the margin, without the per-axis scales 2,
    // 3 and 4. The low x is 1 + 10 - 0.75 = 10.25.
    const float box[6] = {1 + 10 - K90, -2 + 20 - K90, 0.5f + 30 - K90, 3 + 10 + K90, 4 + 20 + K90, -0.25f + 30 + K90};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(f32(r + 0x68 + 4 * k), box[k]) << "box " << k;
    EXPECT_EQ(word(r + 0x80), 0xE0000000u);
    EXPECT_EQ(word(r + 0x84), 7u);
    // The entry stores these flags in a single byte, while the record field is 16 bits wide. The
    // upper byte must come out zero, since the draw counts frames there.
    EXPECT_EQ(u16(r + 0x88), 0x81u);
    EXPECT_EQ(byte(r + 0x8A), 0xFFu);
    // A half turn about y: x -> -x, z -> -z; scaled per axis; rows y and z swapped.
    expect_matrix(r, {-2, 0, 0, 0, 0, 0, -4, 0, 0, 3, 0, 0, 10, 20, 30, 1});
    // The Euler entry keeps its class index at offset 14, this one at 0x2C, so a different value
    // from the other test shows that the right field is read.
    EXPECT_EQ(fakes.calls_of("world_block44_entry").back().a[1], 12u);
}

TEST_F(SceneryRecordTest, IdCounterSkipsMinusOne) {
    // The third row may still reach 0xFFFFFFFE; the step after it would give -1 and restarts at
    // 0xE0000000 instead.
    const std::pair<uint32_t, uint32_t> rows[] = {{0, 1}, {41, 42}, {0xFFFFFFFD, 0xFFFFFFFE}, {0xFFFFFFFE, 0xE0000000}};
    for (auto [before, want] : rows) {
        SCOPED_TRACE(before);
        set_word(id_counter, before);
        EXPECT_EQ(call(game::actor_next_id).v0, want);
        // The counter holds the id last given out, not the next one, so a restart has to be stored
        // as well as returned.
        EXPECT_EQ(word(id_counter), want);
    }
}

// ---- loads, draw and glow ------------------------------------------------------------------

// A record over a faked cache: the group's header names the model block
// (sub-block 1) and the event points (sub-block 3); the model block's entry
// answers when asked for, and the instance copy once it is `built`.
class SceneryDrawTest : public SceneryRecordTest {
protected:
    // The entry values are cache entries, whose first word points to the loaded data. A
    // sub-block's id is the group's id plus its offset in the group, so the model is asked for as
    // 0x00300040.
    static constexpr uint32_t group = 0x00300000, model_entry = 0x80680000, header_entry = 0x80681000,
                              points_entry = 0x80682000, instance_entry = 0x80683000, cell_entry = 0x80684000;
    static constexpr uint32_t model_offset = 0x40, model_bytes = 0x200, points_offset = 0x300;

    void SetUp() override {
        SceneryRecordTest::SetUp();
        header = take(64);
        // Offsets start at byte 4, and a sub-block ends where the next begins. Sub-block 1
        // therefore runs from 0x40 to 0x240, which is 0x200 bytes, and sub-block 3 from 0x300 to
        // 0x400.
        at(header).u32(4).u32(0x20).u32(model_offset).u32(model_offset + model_bytes).u32(points_offset).u32(0x400);
        set_word(header_entry, header);
        set_word(model_entry, take(16));
        r = take(144);
        set_word(r + 0x18, group);
        set_word(r + 0x24, cell_entry);
        set_word(r + 0x80, 0xE0000005);
        set_word(r + 0x14, cls);
        // The draw passes this class byte on as a signed variant, so 0xFE has to arrive as
        // 0xFFFFFFFE. The byte at 0x12 arrives as the frame, 3.
        kalvo::write_u8(rdram, cls + 0x0E, 0xFE);
        kalvo::write_u8(rdram, cls + 0x12, 3);
        fakes.fake("res_get").args({"", "id", "size", "flags"}).stack(0x10, "arg").stack(0x14, "handler")
            .then([this](uint8_t*, kalvo_context* ctx) {
                const uint32_t id = static_cast<uint32_t>(ctx->r5);
                uint32_t v = 0;
                // The switches are read at the time of each call, so a test can turn a load off or
                // on between two calls. A load that is off answers 0, as does an id that matches
                // none of the three.
                if (id == group && header_loads) v = header_entry;
                if (id == group + model_offset && model_loads) v = model_entry;
                if (id == group + points_offset && points_loads) v = points_entry;
                ctx->r2 = v;
            });
        fakes.fake("res_release").args({"", "entry"});
        fakes.fake("res_request").args({"", "id", "first", "second"}).stack(0x10, "flags").stack(0x14, "user")
            .stack(0x18, "handler").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = built ? instance_entry : 0; });
        fakes.fake("res_mark_frame_use").args({"", "entry"});
        fakes.fake("gfx_queue_model").args({"model", "matrix", "array", "lights"}).stack(0x10, "geometry")
            .stack(0x14, "vertices").stack(0x18, "variant").stack(0x1C, "frame").stack(0x20, "extra");
    }

    // Instance data with glow: {1, list offset, bases offset}, a list of two
    // blocks (one vertex, then two), base colours for the three vertices.
    struct Glowing {
        uint32_t data, list, bases;
        // Block 0 starts 16 bytes into the list, and each block has 8 bytes before its 16-byte
        // vertices. That puts vertex 0 at 24, and vertices 1 and 2 at 48 and 64, after the second
        // block's own 8 bytes.
        uint32_t vertex(uint32_t i) const { return i == 0 ? list + 16 + 8 : list + 16 + 8 + 16 + 8 + 16 * (i - 1); }
    };
    using Rgb = std::array<uint8_t, 3>;
    Glowing glowing_instance(std::array<uint16_t, 3> flags, Rgb b0, Rgb b1, Rgb b2) {
        const Rgb bases[3] = {b0, b1, b2};
        Glowing g{};
        g.data = take(0x100);
        g.list = g.data + 0x10;
        g.bases = g.data + 0xC0;
        // A first word of 1 marks data with glow. The two offsets that follow count from the start
        // of the data, not from the list.
        at(g.data).u32(1).u32(0x10).u32(0xC0);
        // Two blocks, at 16 and 40, then the end of the list at 80. These offsets count from the
        // list and must agree with vertex().
        at(g.list).u32(2).u32(16).u32(16 + 8 + 16).u32(16 + 8 + 16 + 8 + 32);
        at(g.list + 16).u32(0).u32(1);
        at(g.list + 16 + 8 + 16).u32(0).u32(2);
        for (uint32_t i = 0; i < 3; ++i) {
            at(g.vertex(i) + 6).u16(flags[i]);
            // The grey 0xAA stands for a colour nobody has written, so a test can tell an
            // untouched vertex from one whose glow was computed.
            at(g.vertex(i) + 0xC).bytes({0xAA, 0xAA, 0xAA, 0xFF});
            // Base colours take four bytes per vertex and run on across the blocks, so the second
            // block's last vertex uses colour 2 rather than starting again at its block.
            at(g.bases + 4 * i).bytes({bases[i][0], bases[i][1], bases[i][2], 0});
        }
        set_word(instance_entry, g.data);
        return g;
    }
    // The wave: entry i is 2i - 64 (so -64 .. 62).
    void write_wave() {
        // The bytes are read back as signed. Entry 10 is -44, stored as 0xD4.
        for (uint32_t i = 0; i < 64; ++i) kalvo::write_u8(rdram, wave_table + i, static_cast<uint8_t>(2 * i - 64));
    }
    std::array<uint8_t, 3> colour(uint32_t vertex) const {
        return {byte(vertex + 0xC), byte(vertex + 0xD), byte(vertex + 0xE)};
    }
    size_t released(uint32_t entry) const {
        size_t n = 0;
        // Counting per entry shows a missing release as 0 and a double one as 2, which a total
        // over different entries could hide.
        for (const auto& c : fakes.calls_of("res_release")) n += c.a[1] == entry;
        return n;
    }

    uint32_t header = 0, r = 0;
    bool header_loads = true, model_loads = true, points_loads = true, built = true;
};

TEST_F(SceneryDrawTest, ModelLoadFindsTheBlockOnceAndPreparesIt) {
    EXPECT_EQ(call(game::scenery_model_load, {r}).v0, model_entry);
    // Offset and size are remembered in the record. A non-zero id here is what lets the later load
    // skip the header.
    EXPECT_EQ(word(r + 0x1C), group + model_offset);
    EXPECT_EQ(word(r + 0x20), model_bytes);
    EXPECT_EQ(released(header_entry), 1u);
    EXPECT_EQ(released(model_entry), 0u) << "the caller's reference";
    auto gets = fakes.calls_of("res_get");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].a[1], group);
    // Six words, enough to reach the offset that ends sub-block 3.
    EXPECT_EQ(gets[0].a[2], 24u);
    EXPECT_EQ(gets[1].a[2], model_bytes);
    EXPECT_EQ(gets[1].a[3], 8u);
    // The recorded list leaves out arguments without a name. Here id, size, flags and arg come
    // first, so index 4 is the handler.
    EXPECT_EQ(gets[1].shown[4].second, fh_test::show_word(model_prepare));
    // Later loads go straight to the block.
    fakes.clear_calls();
    EXPECT_EQ(call(game::scenery_model_load, {r}).v0, model_entry);
    ASSERT_EQ(fakes.calls_of("res_get").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_get")[0].a[1], group + model_offset);
}

TEST_F(SceneryDrawTest, UnloadableGroupAnswersNothingAndIsAskedAgain) {
    header_loads = false;
    EXPECT_EQ(call(game::scenery_model_load, {r}).v0, 0u);
    // The id must stay zero after a failed load, because a stored value would send the next try
    // past the header and leave it without an offset.
    EXPECT_EQ(word(r + 0x1C), 0u);
    EXPECT_EQ(fakes.calls_of("res_get").size(), 1u);
    EXPECT_TRUE(fakes.calls_of("res_release").empty());
    header_loads = true;
    EXPECT_EQ(call(game::scenery_model_load, {r}).v0, model_entry);
}

TEST_F(SceneryDrawTest, RecordWithoutModelIsNeverDrawnAndKeepsItsStamp) {
    header_loads = false;
    // The stamp is one behind the frame set below, so a draw that got past the model load would
    // change both it and the flags.
    kalvo::write_u8(rdram, r + 0x8A, 0x41);
    kalvo::write_u16(rdram, r + 0x88, 0x0004);
    set_word(frame_counter, 0x42);
    call(game::scenery_draw, {r, 0});
    call(game::scenery_model_preload, {r});
    EXPECT_EQ(byte(r + 0x8A), 0x41u);
    EXPECT_EQ(u16(r + 0x88), 0x0004u);
    EXPECT_TRUE(fakes.calls_of("gfx_queue_model").empty());
    EXPECT_TRUE(fakes.calls_of("res_request").empty());
}

TEST_F(SceneryDrawTest, InstanceNotBuiltYetStampsWithoutDrawing) {
    built = false;
    kalvo::write_u8(rdram, r + 0x8A, 0x41);
    set_word(frame_counter, 0x42);
    call(game::scenery_draw, {r, 0});
    // The stamp moves once the model is there, whether or not the instance is ready. A record
    // waiting for its instance still counts as drawn this frame.
    EXPECT_EQ(byte(r + 0x8A), 0x42u);
    EXPECT_EQ(u16(r + 0x88), 0x100u);
    EXPECT_TRUE(fakes.calls_of("gfx_queue_model").empty());
    // The model's reference is given back on this early way out too.
    EXPECT_EQ(released(model_entry), 1u);
    auto req = fakes.calls_of("res_request");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].a[1], 0xE0000005u);
    // The request carries the model and the cell entry for the build function, and the record
    // itself as the user value. The build test below receives the same three.
    EXPECT_EQ(req[0].a[2], model_entry);
    EXPECT_EQ(req[0].a[3], cell_entry);
    EXPECT_EQ(req[0].shown[3].second, fh_test::show_word(8));
    EXPECT_EQ(req[0].shown[4].second, fh_test::show_word(r));
    EXPECT_EQ(req[0].shown[5].second, fh_test::show_word(build_instance));
}

// Two views draw the record in one frame: the flag and the glow happen once;
// both views queue the model with the instance's vertices.
TEST_F(SceneryDrawTest, TwoViewsInOneFrameAddTheFlagAndGlowOnce) {
    write_wave();
    const Glowing g = glowing_instance({0x10, 0, 0x10}, {100, 100, 100}, {1, 2, 3}, {50, 60, 70});
    // The 4 in the low byte must survive, since the draw adds 0x100 to the whole field: 0x0004
    // becomes 0x0104.
    kalvo::write_u16(rdram, r + 0x88, 0x0004);
    kalvo::write_u8(rdram, r + 0x8A, 0x05);
    set_word(frame_counter, 0x206);  // even; phase of flag 0x10: (4 + 6) & 63 = 10 -> wave -44
    call(game::scenery_draw, {r, 0});
    EXPECT_EQ(u16(r + 0x88), 0x0104u);
    EXPECT_EQ(colour(g.vertex(0)), (std::array<uint8_t, 3>{56, 56, 56}));
    EXPECT_EQ(colour(g.vertex(1)), (std::array<uint8_t, 3>{0xAA, 0xAA, 0xAA})) << "unflagged";
    EXPECT_EQ(colour(g.vertex(2)), (std::array<uint8_t, 3>{6, 16, 26})) << "third base colour";
    // The colours are wiped so that a second glow would show. Without this it would write the same
    // values again and pass unseen.
    for (uint32_t i = 0; i < 3; ++i) at(g.vertex(i) + 0xC).bytes({0xAA, 0xAA, 0xAA});
    call(game::scenery_draw, {r, 1});
    EXPECT_EQ(u16(r + 0x88), 0x0104u);
    EXPECT_EQ(colour(g.vertex(0)), (std::array<uint8_t, 3>{0xAA, 0xAA, 0xAA})) << "no second glow";
    auto q = fakes.calls_of("gfx_queue_model");
    ASSERT_EQ(q.size(), 2u);
    for (const auto& c : q) {
        EXPECT_EQ(c.a[0], model_entry);
        EXPECT_EQ(c.a[1], r + 0x28);
        EXPECT_EQ(c.a[2], 0u);
        EXPECT_EQ(c.a[3], 0u);
        // The geometry argument is bit 8 of the record's flags, so both views of a frame get the
        // same one.
        EXPECT_EQ(c.shown[4].second, fh_test::show_word(0x100));
        EXPECT_EQ(c.shown[5].second, fh_test::show_word(g.list));
        EXPECT_EQ(c.shown[6].second, fh_test::show_word(0xFFFFFFFE));
        EXPECT_EQ(c.shown[7].second, fh_test::show_word(3));
    }
    // The marking and the two releases are done per view, unlike the flag and the glow.
    EXPECT_EQ(fakes.calls_of("res_mark_frame_use").size(), 2u);
    EXPECT_EQ(released(instance_entry), 2u);
    EXPECT_EQ(released(model_entry), 2u);
    // The next frame moves bit 8 on again.
    set_word(frame_counter, 0x207);
    // 0x0104 + 0x100 is 0x0204, whose bit 8 is clear, so the geometry changes to 0. The frame is
    // odd, which stops the glow but not this step.
    call(game::scenery_draw, {r, 0});
    EXPECT_EQ(u16(r + 0x88), 0x0204u);
    EXPECT_EQ(fakes.calls_of("gfx_queue_model").back().shown[4].second, fh_test::show_word(0));
}

TEST_F(SceneryDrawTest, InstanceWithoutGlowDataDrawsItsListAtEight) {
    const uint32_t data = take(0x40);
    at(data).u32(0).u32(0).u32(0);
    set_word(instance_entry, data);
    call(game::scenery_draw, {r, 0});
    auto q = fakes.calls_of("gfx_queue_model");
    ASSERT_EQ(q.size(), 1u);
    // With a first word of 0 the offsets are not used, and the list lies directly behind the first
    // two words.
    EXPECT_EQ(q[0].shown[5].second, fh_test::show_word(data + 8));
}

// In a vertex's flags, bits 4 to 6 shifted right by two give the phase offset, and bits 2 and 3
// give how far the wave is shifted down. 0x24 is offset 8 with shift 1.
struct GlowRow {
    uint16_t flags;
    std::array<uint8_t, 3> base;
    uint32_t frame;
    std::array<uint8_t, 3> want;
};

// The wave is 2i - 64 at phase i.
TEST_F(SceneryDrawTest, GlowAddsTheShiftedWaveClampedOnEvenFramesOnly) {
    write_wave();
    const GlowRow rows[] = {
        {0x10, {100, 100, 100}, 6, {56, 56, 56}},       // phase 4 + 6 = 10: -44
        {0x70, {100, 0, 255}, 36, {36, 0, 191}},        // phase (28 + 36) & 63 = 0: -64, clamped low
        {0x70, {100, 200, 250}, 34, {160, 255, 255}},   // phase 62: +60, clamped high
        {0x7C, {100, 100, 100}, 36, {92, 92, 92}},      // phase 0: -64 >> 3 = -8
        {0x24, {10, 20, 30}, 2, {0, 0, 8}},             // phase 8 + 2 = 10: -44 >> 1 = -22, clamped
        {0x3C, {100, 100, 100}, 48, {107, 107, 107}},   // phase 12 + 48 = 60: 56 >> 3 = 7
        {0x0C, {1, 2, 3}, 2, {0xAA, 0xAA, 0xAA}},       // no phase bits: untouched
        {0x10, {100, 100, 100}, 7, {0xAA, 0xAA, 0xAA}}, // odd frame: untouched
    };
    for (const GlowRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.flags << " frame " << std::dec << row.frame);
        // The row is tried on the last vertex, so the walk has to cross from the first block into
        // the second to reach it.
        const Glowing g = glowing_instance({0, 0, row.flags}, {9, 9, 9}, {9, 9, 9}, row.base);
        set_word(frame_counter, row.frame);
        // Calling the glow directly leaves out the draw's once-per-frame stamp, so the even-frame
        // rule seen here belongs to the glow itself.
        call(game::model_vertex_glow, {g.list, g.bases});
        EXPECT_EQ(colour(g.vertex(2)), row.want);
        EXPECT_EQ(colour(g.vertex(0)), (std::array<uint8_t, 3>{0xAA, 0xAA, 0xAA}));
    }
}

TEST_F(SceneryDrawTest, PreloadAsksForTheInstanceAndGivesBothBack) {
    call(game::scenery_model_preload, {r});
    ASSERT_EQ(fakes.calls_of("res_request").size(), 1u);
    EXPECT_EQ(released(instance_entry), 1u);
    EXPECT_EQ(released(model_entry), 1u);
    EXPECT_TRUE(fakes.calls_of("gfx_queue_model").empty());
    fakes.clear_calls();
    built = false;
    call(game::scenery_model_preload, {r});
    EXPECT_EQ(released(instance_entry), 0u);
    // With no instance to release, the model must still be given back, or each preload would leave
    // one reference behind.
    EXPECT_EQ(released(model_entry), 1u);
}

TEST_F(SceneryDrawTest, BuildInstanceUnpacksTheModelWithTheCellsLightsAndHandsItOver) {
    const uint32_t request = take(16), model_data = take(16), cell_data = take(16);
    set_word(request, model_entry);
    set_word(request + 4, cell_entry);
    // The request holds entries, not data, so the build has to follow two pointers: request to
    // entry, then entry to data.
    set_word(model_entry, model_data);
    set_word(cell_entry, cell_data);
    fakes.fake("model_unpack_data").args({"data", "lights", "box", "matrix"}).stack(0x10, "per vertex").returns(0x80690000);
    fakes.fake("res_slot_pair_set").args({"", "pair", "entry"});
    call(game::scenery_build_instance, {r, request});
    auto u = fakes.calls_of("model_unpack_data");
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].a[0], model_data);
    EXPECT_EQ(u[0].a[1], cell_data);
    EXPECT_EQ(u[0].a[2], r + 0x68);
    EXPECT_EQ(u[0].a[3], r + 0x28);
    EXPECT_EQ(u[0].shown[4].second, fh_test::show_word(0));
    auto s = fakes.calls_of("res_slot_pair_set");
    ASSERT_EQ(s.size(), 1u);
    // The new entry goes back through the same request the build was called with.
    EXPECT_EQ(s[0].a[1], request);
    EXPECT_EQ(s[0].a[2], 0x80690000u);
}

// ---- event points ---------------------------------------------------------------------------

class SceneryPointsTest : public SceneryDrawTest {
protected:
    struct Point {
        uint16_t kind;
        float x, y, z;
    };
    void SetUp() override {
        SceneryDrawTest::SetUp();
        // Points sub-block: 0x100 bytes, room for 8 points.
        at(header + 4 + 4 * 3).u32(points_offset).u32(points_offset + 0x100);
        fh_test::write_fixed_matrix(rdram, r + 0x28, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1});
        // The fake does the real conversion, because the expected world positions are worked out
        // from the matrix it writes.
        fakes.fake("guMtxL2F").args({"out", "in"}).then([](uint8_t* rd, kalvo_context* ctx) {
            const auto m = fixed_matrix(rd, static_cast<uint32_t>(ctx->r5));
            for (uint32_t k = 0; k < 16; ++k) kalvo::write_f32(rd, static_cast<uint32_t>(ctx->r4) + 4 * k, m[k]);
        });
        fakes.fake("actor_broadcast_event").args({"about", "second", "event", "unused"}).stack(0x10, "x")
            .stack(0x14, "y").stack(0x18, "z").stack(0x1C, "w3").stack(0x20, "w4");
    }
    // The count is given apart from the list, so that a test can claim more points than it wrote.
    void points(std::vector<Point> list, uint32_t count) {
        const uint32_t data = take(0x100);
        at(data).u32(0).u32(count);
        for (uint32_t i = 0; i < list.size(); ++i) {
            const uint32_t p = data + 8 + 28 * i;
            at(p + 2).u16(list[i].kind);
            // The two words carry the point's index, which lets a test tell from an event which
            // point it came from.
            at(p + 8).f32(list[i].x).f32(list[i].y).f32(list[i].z).u32(0x1000 + i).u32(0x2000 + i);
        }
        set_word(points_entry, data);
    }
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes.calls_of("actor_broadcast_event")) out.push_back(c.a[2]);
        return out;
    }
};

TEST_F(SceneryPointsTest, KindEightOnlyUnlessEveryPointIsAsked) {
    points({{5, 1, 2, 3}, {8, 4, 5, 6}, {9, 0, 0, 0}, {8, -1, -2, -3}}, 4);
    call(game::scenery_broadcast_points, {r, 0});
    EXPECT_EQ(events(), (std::vector<uint32_t>{8, 8}));
    auto b = fakes.calls_of("actor_broadcast_event");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].a[0], r);
    EXPECT_EQ(b[0].a[1], r);
    EXPECT_EQ(b[0].a[3], 0xFFFFFFFFu);
    // The position is the point moved by the record's matrix: 4 + 100, 5 + 200 and 6 + 300.
    EXPECT_EQ(b[0].shown[4].second, fh_test::show_word(fbits(104)));
    EXPECT_EQ(b[0].shown[5].second, fh_test::show_word(fbits(205)));
    EXPECT_EQ(b[0].shown[6].second, fh_test::show_word(fbits(306)));
    EXPECT_EQ(b[0].shown[7].second, fh_test::show_word(0x1001));
    EXPECT_EQ(b[0].shown[8].second, fh_test::show_word(0x2001));
    EXPECT_EQ(b[1].shown[4].second, fh_test::show_word(fbits(99)));
    EXPECT_EQ(fakes.calls_of("guMtxL2F").size(), 1u) << "converted once";
    EXPECT_EQ(released(header_entry), 1u);
    EXPECT_EQ(released(points_entry), 1u);
    auto gets = fakes.calls_of("res_get");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1].a[1], group + points_offset);
    EXPECT_EQ(gets[1].a[2], 0x100u);

    fakes.clear_calls();
    call(game::scenery_broadcast_points, {r, 1});
    EXPECT_EQ(events(), (std::vector<uint32_t>{5, 8, 9, 8}));
    EXPECT_EQ(fakes.calls_of("guMtxL2F").size(), 1u);
}

TEST_F(SceneryPointsTest, NoPointUsedNoMatrixConverted) {
    points({{5, 1, 2, 3}, {9, 0, 0, 0}}, 2);
    call(game::scenery_broadcast_points, {r, 0});
    EXPECT_TRUE(events().empty());
    // The conversion waits for the first point that is sent, so a list without one costs no matrix
    // work.
    EXPECT_TRUE(fakes.calls_of("guMtxL2F").empty());
    EXPECT_EQ(released(points_entry), 1u);
    EXPECT_EQ(released(header_entry), 1u);
}

// A count past the loaded block reads no further than the block; a missing
// group or point list sends nothing and releases only what was loaded.
TEST_F(SceneryPointsTest, ListIsReadNoFurtherThanItsBlockAndMissingLoadsSendNothing) {
    points({{8, 0, 0, 0}}, 0xFFFFFFF0);
    // Places 1 to 9 get a kind that would be sent. The block holds (0x100 - 8) / 28 points, which
    // is 8, and the ninth would end at byte 260, so reading on would show as extra events.
    for (uint32_t i = 1; i < 10; ++i) at(word(points_entry) + 8 + 28 * i + 2).u16(8);
    call(game::scenery_broadcast_points, {r, 1});
    EXPECT_EQ(events().size(), 8u);

    fakes.clear_calls();
    points_loads = false;
    call(game::scenery_broadcast_points, {r, 1});
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(released(header_entry), 1u);
    // One release in total means the list that failed to load is not released as entry 0.
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u);

    fakes.clear_calls();
    header_loads = false;
    call(game::scenery_broadcast_points, {r, 1});
    EXPECT_EQ(fakes.calls_of("res_get").size(), 1u);
    EXPECT_TRUE(fakes.calls_of("res_release").empty());
}

}  // namespace
}  // namespace services_test
