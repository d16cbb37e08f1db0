// Drawing objects in a view: the commands of one sprite, the pass's opening and
// closing, culling by level part, rectangle and frustum, texture frames, colours,
// render modes and alpha by life, fades and distance, split-screen matrices, and
// ground shadows on a floor or on an actor below. Commands are read back with
// the calls of the faked neighbours in between.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "../../rendering/model_kit.h"
#include "object_fixture.h"
#include "support/fake_resources.h"
#include "support/game_display_list.h"

namespace object_test {
namespace drawing_test {

using fh_test::ObjectDefinition;
using fh_test::dl::called;
using fh_test::dl::raw;
using fh_test::dl::Row;
using fh_test::dl::same_rows;

// The drawing's constants of the game's data, with the values the tests write.
struct Constant {
    // Address in the emulated memory that SetUp writes the value to, so the drawing code under
    // test reads it as one of its own constants.
    uint32_t address;
    float value;
};
// The expected numbers of the tests are worked out from these values, so changing one changes
// results further down. The shadow constants, for example, give alpha 200 - 2h held at 160, and a
// size that loses 0.5 for each unit of height h above the ground.
constexpr Constant k_constants[] = {
    {0x800A9318, 2.0f},   {0x800A931C, 0.5f},                                             // box: up 2e, half e
    {0x800A9208, 1.0f},   {0x800A920C, 2.0f},                                             // actor timer margins
    {0x800A9210, 255.0f}, {0x800A9214, 1.0f},                                             // alpha, age fraction cap
    {0x800A921C, 255.0f}, {0x800A9224, 255.0f},                                           // env bounds
    {0x800A922C, 255.0f}, {0x800A9234, 255.0f},   {0x800A923C, 200.0f},                   // prim bounds
    {0x800A9268, 4.0f},   {0x800A926C, 1.0f},     {0x800A9260, 2.0f}, {0x800A9264, 1.0f},  // far fades
    {0x800A9270, 0.5f},                                                                   // middle fade
    {0x800A91E0, 10.0f},  {0x800A91E4, 100.0f},   {0x800A91E8, 0.25f},                    // probe, tilt
    {0x800A91EC, 2.0f},   {0x800A91F0, 200.0f},   {0x800A91F4, 160.0f},                   // shadow alpha
    {0x800A91F8, 3.0f},   {0x800A91FC, 2.0f},     {0x800A9200, 0.5f},                     // shadow size
};

// The view count decides where matrices come from. With one view the matrix inside the object is
// used for drawing, with two each view takes one from the pool.
constexpr uint32_t k_view_count = 0x800CBF78, k_first_view = 0x800CBF68;
// The matrix pool's record: the number left at +0x8 and the address of the next matrix at +0xC.
// Taking one lowers the count and moves the address on by 64 bytes.
constexpr uint32_t k_pool = 0x800C2B5C;
// Picks which of the two copies inside an object belongs to this frame. Parity 0 uses the matrix
// at +0x48, parity 1 the one 64 bytes later at +0x88, and the lights at +0xC8 move on by 24 bytes
// in the same way.
constexpr uint32_t k_dl_parity = 0x800AB694;
// Option word of which the tests use bit 0x40. It changes the render mode of sprites that do not
// lie on a floor.
constexpr uint32_t k_options = 0x800CD220;
constexpr uint32_t k_quad = 0x800E6D48;
constexpr uint32_t k_fx = 0x800C4918;
// Result record of the collision move. The shadow code reads the actor that was hit at +0, the
// height at +0xC and a direction vector at +0xE0.
constexpr uint32_t k_query = 0x800EA4C8;

// Object fields the tests set.
constexpr uint32_t o_position = 0x04, o_tri = 0x10, o_flags = 0x40, o_definition = 0xF8, o_texture = 0xFC,
                   o_target = 0x110, o_age = 0x118, o_clock = 0x11C, o_life = 0x124, o_frame = 0x126,
                   o_random_frame = 0x127, o_size = 0x128, o_alpha = 0x170, o_prim = 0x1AA, o_env = 0x1AD,
                   o_alpha_multiplier = 0x1B0, o_effects = 0x1B1, o_draw_next = 0x1EC;
// f_built marks that the object's matrix was made this frame, so a later view does not make it
// again. f_always skips the rectangle and frustum tests but not the level part test. f_on_floor
// forces the floor's render mode, and f_geometry sets the geometry bit instead of clearing it.
constexpr uint32_t f_built = 0x80000, f_always = 0x200000, f_on_floor = 0x400000, f_geometry = 0x40000;

// Commands of the pass.
Row pipesync() { return raw(0xE7000000, 0); }
// The two cycle modes differ only in the second word. The pass opens in one-cycle mode and goes
// back to two-cycle mode when it closes, so code that draws afterwards finds the mode it had
// before.
Row one_cycle() { return raw(0xE3000A01, 0); }
Row two_cycle() { return raw(0xE3000A01, 0x00100000); }
// The low 24 bits of the first word are the geometry bits to keep, and the second word holds the
// bits to set. 0xF9FBFF leaves out 0x060400, so just those bits are cleared and none is set.
Row clear_modes() { return raw(0xD9F9FBFF, 0); }

// Fixture that runs the drawing code on an emulated memory with its neighbours faked. A test calls
// definitions() first, then object() for each record, then one of the draw calls, and reads the
// outcome from rows(), the recorded calls or the object's own fields. The definitions must come
// first because object() stores the address of a definition and the ROM address of the current
// texture.
class ObjectDrawTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        // The fake cache's records go below the level builder's arena.
        cache.emplace(rdram, fakes, 0x80540000, 0x80560000);
        for (const Constant& c : k_constants) level.set_f32(c.address, c.value);
        // The display list starts here and the game's write pointer moves on from it. rows() reads
        // from this start up to the pointer, so an unmoved pointer means that nothing was emitted.
        list = level.alloc(0x4000);
        level.set_u32(fh_test::gfx_dl_ptr, list);
        // Room for eight matrices of 64 bytes, the same number that set_pool announces below.
        pool_area = level.alloc(64 * 8);
        set_pool(8);
        view = make_view();
        level.set_u32(k_view_count, 1);
        level.set_u32(k_first_view, view);

        // The second argument points to six floats, the minimum corner and then the maximum
        // corner. They are copied during the call, so a test can still compare them once the
        // drawing has returned. The answer comes from in_frustum, which a test sets beforehand.
        fakes.fake("cam_box_in_frustum").args({"planes"}).then([this](uint8_t*, kalvo_context* ctx) {
            uint32_t b = static_cast<uint32_t>(ctx->r5);
            box = {f32(b), f32(b + 4), f32(b + 8), f32(b + 12), f32(b + 16), f32(b + 20)};
            kalvo::set_result_u32(ctx, in_frustum ? 1 : 0);
        });
        // Only the arguments are recorded and no matrix is written. Tests can therefore check
        // where a matrix goes and its depth, but not its contents.
        fakes.fake("obj_build_matrix").args({"object", "matrix", "view", "depth"});
        fakes.fake("fx_emit_from_object").args({"system", "object", "matrix"});
        // The first four arguments arrive in registers. The rest lie on the caller's stack from
        // offset 0x10, since the MIPS calling convention keeps the first 16 bytes for the register
        // arguments.
        fakes.fake("tex_load")
            .args({"id", "texture", "frame", "palette"})
            .stack(0x10, "s")
            .stack(0x14, "t")
            .stack(0x18, "mirror s")
            .stack(0x1C, "mirror t")
            .stack(0x20, "shift");
        fakes.fake("func_0020B708").args({"combine"});
        fakes.fake("static_0_0020BC94").args({"render"});
        fakes.fake("gfx_draw_shadow_blob").args({"matrix", "shape", "alpha"});
        fakes.fake("world_light_query").args({"world", "position", "lights"});
        fakes.fake("gfx_queue_model_rom")
            .args({"model", "matrix", "lights", "geometry"})
            .stack(0x10, "w10")
            .stack(0x14, "w14")
            .stack(0x18, "w18")
            .stack(0x1C, "w1c");
        // The height goes back in f0, the register for float results. Tests set the member ground
        // to choose how far an object floats above the floor.
        fakes.fake("actor_ground_height").args({"record", ""}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = ground;
        });
    }
    // Checks after every test that each texture entry taken was given back, also on the paths that
    // draw nothing. The cache was built on the emulated memory and the fakes, so it is destroyed
    // before the base fixture tears down.
    void TearDown() override {
        EXPECT_TRUE(cache->all_released());
        cache.reset();
        ObjectTest::TearDown();
    }

    // A camera view: every level part shown, the identity view matrix, a plan
    // rectangle of +-1000 and a far distance of 1000.
    uint32_t make_view() {
        uint32_t v = level.alloc(0xFB0);
        level.set_u32(v + 0x50, 0xFFFFFFFF);
        float_matrix(v + 0x22C, translation(0, 0, 0));
        level.set_floats(v + 0x338, {-1000, -1000, 1000, 1000});
        level.set_f32(v + 0x4F0, 1000.0f);
        return v;
    }
    // Puts the pool back to its first matrix with the given number left. Tests that draw
    // repeatedly call it again before each draw, because every matrix taken moves the pool on and
    // the checks look at pool_area itself. A count of 0 stands for an exhausted pool.
    void set_pool(uint32_t remaining) {
        level.set_u32(k_pool + 0x8, remaining);
        level.set_u32(k_pool + 0xC, pool_area);
    }

    // The definitions, and a texture of n images (the same texture for every object).
    void definitions(const std::vector<ObjectDefinition>& ds, int32_t images = 3, uint8_t format = 0) {
        // Local list of id and definition pairs, which hides the display list member of the same
        // name inside this method.
        std::vector<std::pair<uint32_t, ObjectDefinition>> list;
        // Ids count up from 7, so the first definition matches the default kind of object().
        for (size_t i = 0; i < ds.size(); ++i) list.push_back({static_cast<uint32_t>(7 + i), ds[i]});
        pool(list);
        model_kit::Texture t;
        t.format = format;
        // A width of 2^5 = 32 and a height of 2^4 = 16 texels. The sprite's texture scales come
        // out as 32 x 64 = 1 << 11 and 16 x 64 = 1 << 10, which is what the exact command test
        // expects.
        t.log_w = 5;
        t.log_h = 4;
        t.images = static_cast<uint32_t>(images);
        // Each set of definitions has a texture of its own.
        tex_rom += 0x1000;
        texture = cache->loaded(tex_rom, level.place(t.block()), t.bytes());
        // Drops whatever the setup itself called, so the recorded calls begin with the drawing.
        fakes.clear_calls();
    }

    // Record i, on the draw list after the ones before it: a live sprite of
    // definition d at (1, 2, -100), age 0 of 10, unit size, colours, full alpha.
    uint32_t object(uint32_t i, uint32_t d = 0, uint16_t kind = 7) {
        uint32_t o = record(i);
        kalvo::write_u8(rdram, o, 2);
        kalvo::write_u16(rdram, o + 2, kind);
        level.set_floats(o + o_position, {1, 2, -100});
        level.set_u32(o + o_flags, 0x100);
        level.set_u32(o + o_definition, defs->definition(d));
        level.set_u32(o + o_texture, tex_rom);
        level.set_u32(o + o_texture + 4, 0x100);
        kalvo::write_u16(rdram, o + o_life, 10);
        level.set_floats(o + o_size, {1, 1, 1});
        for (uint32_t c = 0; c < 3; ++c) {
            kalvo::write_u8(rdram, o + o_prim + c, static_cast<uint8_t>(0x10 + c));
            kalvo::write_u8(rdram, o + o_env + c, static_cast<uint8_t>(0x20 + c));
        }
        kalvo::write_u8(rdram, o + o_alpha_multiplier, 255);
        // 0xFF is -1 as a signed byte and means that no random frame has been chosen yet.
        kalvo::write_u8(rdram, o + o_random_frame, 0xFF);
        // The first object goes into the list head at M + 0x1C and each later one into the
        // draw_next of the object before it. A test that makes record 0 a second time must clear
        // drawn first, otherwise the record would be linked to itself and the list would never
        // end.
        level.set_u32(drawn.empty() ? M + 0x1C : drawn.back() + o_draw_next, o);
        drawn.push_back(o);
        return o;
    }

    // Runs the whole pass, with its opening, the culling and its closing. Without an argument it
    // draws into the fixture's own view.
    void draw_all(uint32_t v = 0) { call(game::obj_draw_all, {M, v == 0 ? view : v}); }
    // Draws one sprite directly, with neither the culling nor the commands around the pass, so the
    // rows of such a test start at the sprite itself.
    void draw_sprite(uint32_t o) { call(game::obj_draw_sprite, {o, view}); }
    void draw_shadow(uint32_t o) { call(game::obj_draw_shadow, {o, view}); }
    // Merges the display list words with the recorded calls in the order they happened, so one
    // comparison checks both the commands and where the calls fall between them.
    std::vector<Row> rows() const { return fh_test::dl::trace(rdram, list, word(fh_test::gfx_dl_ptr), fakes.calls()); }
    // Starts a fresh list and call record for the next draw. It leaves the object, its built flag
    // and the matrix pool as they are, so a test that needs those reset must do it itself.
    void rewind() {
        level.set_u32(fh_test::gfx_dl_ptr, list);
        fakes.clear_calls();
    }
    // The prim colour's alpha of the last sprite drawn (-1 without one).
    int32_t prim_alpha() const {
        int32_t a = -1;
        for (const Row& r : rows())
            if (!r.call && r.w0 == 0xFA000000) a = static_cast<int32_t>(r.w1 & 0xFF);
        return a;
    }
    // The frame the last texture load asked for.
    int32_t loaded_frame() const {
        auto loads = fakes.calls_of("tex_load");
        // -100 stands for no load at all. It cannot be -1, because a wrapped animation with a
        // negative clock does ask for frame -1.
        return loads.empty() ? -100 : static_cast<int32_t>(loads.back().a[2]);
    }
    std::vector<std::string> call_names() const {
        std::vector<std::string> names;
        for (const auto& c : fakes.calls()) names.push_back(c.name);
        return names;
    }
    // Fixed-point matrix element converted back.
    double fixed_at(uint32_t m, int r, int c) const {
        uint32_t e = static_cast<uint32_t>(r * 4 + c);
        uint16_t hi = kalvo::read_u16(rdram, m + 2 * e), lo = kalvo::read_u16(rdram, m + 32 + 2 * e);
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(hi) << 16 | lo)) / 65536.0;
    }
    // Length of the first three elements of a row, which is the scale along that axis whatever the
    // rotation. A shadow that has shrunk away gives 0.
    double row_length(uint32_t m, int r) const {
        return std::hypot(fixed_at(m, r, 0), fixed_at(m, r, 1), fixed_at(m, r, 2));
    }

    // Optional because it can only be built in SetUp, once the base fixture has prepared the
    // memory it works on.
    std::optional<fh_test::FakeResources> cache;
    // texture is the cache entry that the release call must name, while tex_rom is the ROM address
    // stored in the objects. Every call of definitions() moves tex_rom on.
    uint32_t list = 0, pool_area = 0, view = 0, texture = 0, tex_rom = 0x00A10000;
    // The objects in draw list order, kept only so that object() knows where to link the next one.
    std::vector<uint32_t> drawn;
    bool in_frustum = true;
    std::array<float, 6> box{};
    float ground = 0.0f;
};

// Pins the full sequence for one visible sprite. The object has age 0, so its colours are still
// its own and the end colours of the definition must not show up in the output.
TEST_F(ObjectDrawTest, OneSpriteIsItsExactCommands) {
    ObjectDefinition d;
    d.colours.first_end = {0x90, 0x91, 0x92};
    d.colours.second_end = {0xA0, 0xA1, 0xA2};
    definitions({d});
    uint32_t o = object(0);
    draw_all();
    // The prim alpha is 254 and not 255 because the multiplier is applied as (255 x 255) >> 8. The
    // depth of 100 is the object's z of -100 turned positive under the identity view matrix. The
    // texture is released only after the triangles have been written.
    EXPECT_TRUE(same_rows(
        rows(), {pipesync(), one_cycle(), clear_modes(), called("cam_box_in_frustum", {{"planes", view + 0x2D8}}),
                 called("obj_build_matrix", {{"object", o}, {"matrix", o + 0x48}, {"view", view}, {"depth", fbits(100.0f)}}),
                 called("res_get"), raw(0xDA380003, o + 0x48),
                 called("tex_load", {{"id", o + o_texture},
                                     {"texture", texture},
                                     {"frame", 0},
                                     {"palette", 0},
                                     {"s", 1u << 11},
                                     {"t", 1u << 10},
                                     {"mirror s", 1},
                                     {"mirror t", 1},
                                     {"shift", 0}}),
                 raw(0xD9FFFF7F, 0), called("func_0020B708", {{"combine", 24}}),
                 called("static_0_0020BC94", {{"render", 19}}), raw(0x01004008, k_quad),
                 raw(0xFA000000, 0x10111200 | 254), raw(0x06000204, 0x00040600),
                 called("res_release", {{"entry", texture}}), pipesync(), two_cycle()}));
    EXPECT_EQ(word(o + o_flags) & f_built, f_built);
    EXPECT_EQ(f32(o + o_alpha), 254.0f);
    // Built already this frame (another view reached it first): no second matrix.
    rewind();
    draw_all();
    EXPECT_TRUE(fakes.calls_of("obj_build_matrix").empty());
    // One row fewer than the 17 above, since only the matrix call is gone.
    EXPECT_EQ(rows().size(), 16u);
}

// The pass opens only when the list holds an object. Once it does, it opens and closes even if
// every object turns out to be hidden.
TEST_F(ObjectDrawTest, EmptyListEmitsNothingAndInvisibleObjectsOnlyOpenAndClose) {
    definitions({ObjectDefinition{}});
    draw_all();
    EXPECT_EQ(word(fh_test::gfx_dl_ptr), list) << "not even the pipe syncs";
    EXPECT_TRUE(fakes.calls().empty());

    // One hidden by its level part, one outside the rectangle, one outside the frustum.
    uint32_t tri = lone({{{-10, 0, -10, 0}, {10, 0, -10, 0}, {0, 0, 10, 0}}});
    // The triangle's part bits 0x2 and the view's mask 0x1 have no bit in common, so the object
    // standing on it is hidden.
    level.set_u32(tri + 0x1C, 0x2);
    level.set_u32(view + 0x50, 0x1);
    level.set_u32(object(0) + o_tri, tri);
    level.set_floats(object(1) + o_position, {5000, 0, 0});
    // This object has no triangle, so the level part test cannot hide it, and it lies inside the
    // rectangle. It is the only one of the three to reach the frustum, which is why exactly one
    // such call is expected.
    object(2);
    in_frustum = false;
    draw_all();
    EXPECT_TRUE(same_rows(rows(), {pipesync(), one_cycle(), clear_modes(),
                                   called("cam_box_in_frustum", {{"planes", view + 0x2D8}}), pipesync(), two_cycle()}));
}

// The tests run from cheap to costly: level part, plan rectangle, then frustum. The cases check
// both the result and whether the frustum was asked at all. A model and an always drawn object
// skip that question.
TEST_F(ObjectDrawTest, CullingByLevelPartRectangleAndFrustum) {
    ObjectDefinition sprite, model;
    model.model = 0x00B00000;
    definitions({sprite, model});
    uint32_t tri = lone({{{-10, 0, -10, 0}, {10, 0, -10, 0}, {0, 0, 10, 0}}});
    // Bits 0x2 and 0x4 are set. A view mask of 0x4 therefore shows the object and a mask of 0x1
    // hides it.
    level.set_u32(tri + 0x1C, 0x6);
    // Size: e = max(scale, height x scale, width x scale) = 3; up = 6, half = 3.
    struct Case {
        const char* what;
        std::array<float, 3> position;
        uint32_t mask;
        uint32_t flags;
        uint32_t definition;
        bool frustum_asked, drawn;
    } cases[] = {
        {"inside", {0, 2, 0}, 0x4, 0, 0, true, true},
        {"level part not shown", {0, 2, 0}, 0x1, 0, 0, false, false},
        {"not shown though always drawn", {0, 2, 0}, 0x1, f_always, 0, false, false},
        {"always drawn", {0, 2, 0}, 0x4, f_always, 0, false, true},
        {"a model", {0, 2, 0}, 0x4, 0, 1, false, true},
        {"touching x max", {1003, 2, 0}, 0x4, 0, 0, false, false},
        {"just inside x max", {1002.9f, 2, 0}, 0x4, 0, 0, true, true},
        {"touching x min", {-1003, 2, 0}, 0x4, 0, 0, false, false},
        {"touching z max", {0, 2, 1003}, 0x4, 0, 0, false, false},
        {"touching z min", {0, 2, -1003}, 0x4, 0, 0, false, false},
        {"just inside z min", {0, 2, -1002.9f}, 0x4, 0, 0, true, true},
    };
    uint32_t o = object(0);
    level.set_u32(o + o_tri, tri);
    // These give the size e = 3, so the rectangle of +-1000 reaches out to +-1003. An object at
    // exactly 1003 only touches the edge and is culled, one at 1002.9 is kept.
    level.set_floats(o + o_size, {3, 0.5f, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rewind();
        level.set_floats(o + o_position, {c.position[0], c.position[1], c.position[2]});
        // Writing the whole word also clears the built flag left by the case before.
        level.set_u32(o + o_flags, 0x100 | c.flags);
        level.set_u32(o + o_definition, defs->definition(c.definition));
        level.set_u32(view + 0x50, c.mask);
        draw_all();
        EXPECT_EQ(fakes.calls_of("cam_box_in_frustum").size(), c.frustum_asked ? 1u : 0u);
        // A sprite shows itself by its texture load and a model by being queued, so either call
        // counts as drawn.
        bool drawn = !fakes.calls_of("tex_load").empty() || !fakes.calls_of("gfx_queue_model_rom").empty();
        EXPECT_EQ(drawn, c.drawn);
        if (c.frustum_asked) {
            const auto& p = c.position;
            // For the position (0, 2, 0) this is (-3, -1, -3) to (3, 8, 3). The box reaches twice
            // as far up as down, because the object stands on its position.
            std::array<float, 6> want = {p[0] - 3, p[1] - 3, p[2] - 3, p[0] + 3, p[1] + 6, p[2] + 3};
            EXPECT_EQ(box, want);
        }
    }
    // The frustum's answer decides last.
    rewind();
    level.set_floats(o + o_position, {0, 2, 0});
    level.set_u32(o + o_flags, 0x100);
    level.set_u32(o + o_definition, defs->definition(0));
    in_frustum = false;
    draw_all();
    EXPECT_TRUE(fakes.calls_of("tex_load").empty());
}

// An object with effects has its matrix built even when it is outside the view, because the
// emitters need this frame's position. The emit call is tied to building the matrix, so it happens
// once per frame however many views look at the object.
TEST_F(ObjectDrawTest, FollowingEffectsMoveOnceWhetherSeenOrNot) {
    ObjectDefinition follows, stays;
    // With bit 0x10000 in the definition the effects do not follow. The matrix is still built for
    // an unseen object, but nothing is emitted.
    stays.flags = 0x10000;
    definitions({follows, stays});
    uint32_t o = object(0);
    kalvo::write_u8(rdram, o + o_effects, 1);
    // Parity 1 selects the second matrix, 64 bytes after +0x48, which the emit call must receive.
    level.set_u32(k_dl_parity, 1);
    struct Case {
        const char* what;
        bool seen, built;
        uint32_t definition;
        std::vector<std::string> calls;
    } cases[] = {
        {"seen", true, false, 0, {"cam_box_in_frustum", "obj_build_matrix", "res_get", "tex_load"}},
        {"not seen", false, false, 0, {"cam_box_in_frustum", "obj_build_matrix", "fx_emit_from_object"}},
        {"not seen, built", false, true, 0, {"cam_box_in_frustum"}},
        {"seen, built", true, true, 0, {"cam_box_in_frustum", "res_get", "tex_load"}},
        {"not seen, emitters stay", false, false, 1, {"cam_box_in_frustum", "obj_build_matrix"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rewind();
        in_frustum = c.seen;
        level.set_u32(o + o_flags, 0x100 | (c.built ? f_built : 0));
        level.set_u32(o + o_definition, defs->definition(c.definition));
        draw_all();
        std::vector<std::string> names;
        // The combine, render mode and release calls have tests of their own and would only
        // lengthen the lists here.
        for (const auto& n : call_names())
            if (n != "func_0020B708" && n != "static_0_0020BC94" && n != "res_release") names.push_back(n);
        // For a seen object the emit call comes after the sprite has been drawn, so it is added at
        // the end. The table leaves it out of the first case.
        if (c.seen && !c.built && c.definition == 0) {
            std::vector<std::string> want = c.calls;
            want.push_back("fx_emit_from_object");
            EXPECT_EQ(names, want);
        } else {
            EXPECT_EQ(names, c.calls);
        }
        EXPECT_EQ(word(o + o_flags) & f_built, f_built);
        for (const auto& e : fakes.calls_of("fx_emit_from_object")) {
            EXPECT_EQ(e.a[0], k_fx);
            EXPECT_EQ(e.a[1], o);
            EXPECT_EQ(e.a[2], o + 0x48 + 64) << "this frame's matrix";
        }
    }
}

// Ping-pong over n frames has a period of 2(n - 1), which is 4 for three frames. Clock 3.9 is cut
// to 3 and gives 4 - 3 = 1, clock 4 is back at 0. Mode 1 stops at the last frame, mode 2 takes 5 %
// 3 = 2, and mode 6 passes 9 through although there are only three images.
TEST_F(ObjectDrawTest, TextureFrameFollowsTheAnimationMode) {
    definitions({ObjectDefinition{}});
    uint32_t o = object(0);
    uint32_t d = defs->definition(0);
    struct Case {
        int8_t mode;
        float clock;
        int32_t frame;
    } cases[] = {
        // Ping-pong over 3 frames.
        {3, 0, 0}, {3, 1, 1}, {3, 2, 2}, {3, 3.9f, 1}, {3, 4, 0}, {3, 5, 1},
        // Clamped, wrapped (the remainder keeps the clock's sign), plain.
        {1, 1, 1}, {1, 7, 2}, {2, 5, 2}, {2, -1, -1}, {6, 9, 9}, {0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << " clock " << c.clock);
        rewind();
        // The animation mode is the byte at +8 of the definition in emulated memory. Changing it
        // there saves building new definitions for every case.
        kalvo::write_u8(rdram, d + 8, static_cast<uint8_t>(c.mode));
        level.set_f32(o + o_clock, c.clock);
        level.set_u32(o + o_flags, 0x100);
        draw_sprite(o);
        EXPECT_EQ(loaded_frame(), c.frame);
        // The field is one byte, so frame -1 is kept as 0xFF.
        EXPECT_EQ(byte(o + o_frame), static_cast<uint8_t>(c.frame)) << "kept with the matrix";
        EXPECT_EQ(f32(o + o_age), 0.0f);
    }
    // A matrix built already keeps the frame chosen then.
    rewind();
    kalvo::write_u8(rdram, o + o_frame, 0x55);
    level.set_f32(o + o_clock, 2);
    level.set_u32(o + o_flags, 0x100 | f_built);
    kalvo::write_u8(rdram, d + 8, 1);
    draw_sprite(o);
    // The load still follows the clock, here clamped to 2. Only the byte stored in the object
    // stays untouched once the matrix is built.
    EXPECT_EQ(loaded_frame(), 2);
    EXPECT_EQ(byte(o + o_frame), 0x55u);
}

// With one image the ping-pong period 2(n - 1) would be 0 and could not divide the clock, so the
// frame has to be 0 whatever the clock says.
TEST_F(ObjectDrawTest, PingPongOfOneFrameAndRandomFrames) {
    definitions({ObjectDefinition{}}, 1);
    uint32_t o = object(0);
    uint32_t d = defs->definition(0);
    kalvo::write_u8(rdram, d + 8, 3);
    for (float clock : {0.0f, 1.0f, 5.0f}) {
        rewind();
        level.set_f32(o + o_clock, clock);
        draw_sprite(o);
        EXPECT_EQ(loaded_frame(), 0);
    }
    // Mode 4 draws anew at every draw, mode 5 once for the object's life.
    definitions({ObjectDefinition{}}, 5);
    drawn.clear();
    o = object(0);
    d = defs->definition(0);
    for (int8_t mode : {4, 5}) {
        kalvo::write_u8(rdram, d + 8, static_cast<uint8_t>(mode));
        kalvo::write_u8(rdram, o + o_random_frame, 0xFF);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(::testing::Message() << "mode " << int{mode} << " draw " << k);
            // A copy of the game's generator taken before the draw, used to predict the number the
            // drawing will get. The saved state shows afterwards whether a number was used at all.
            fh_test::GameRandom r = random();
            uint32_t state = rand_state();
            rewind();
            draw_sprite(o);
            if (mode == 4 || k == 0) {
                // The frame is the next random number modulo the five images. Mode 5 also stores
                // it in the object, and later draws read it back from there.
                int32_t want = static_cast<int32_t>(r.next()) % 5;
                EXPECT_EQ(loaded_frame(), want);
                if (mode == 5) { EXPECT_EQ(static_cast<int8_t>(byte(o + o_random_frame)), want); }
            } else {
                EXPECT_EQ(rand_state(), state) << "no draw once chosen";
                EXPECT_EQ(loaded_frame(), static_cast<int8_t>(byte(o + o_random_frame)));
            }
        }
    }
}

// Mode 0 plays its frames once. When the clock reaches the last image the drawing moves the age to
// the lifetime, which ends the object and also takes its alpha to 0 within the same draw.
TEST_F(ObjectDrawTest, ModeZeroOnItsLastFrameEndsTheObject) {
    ObjectDefinition d;
    // Bit 0x1 makes the alpha fall with the remaining life, so the jump of the age can be seen in
    // the colour as well.
    d.flags = 0x1;
    d.texture_animation = 0;
    definitions({d});
    uint32_t o = object(0);
    level.set_f32(o + o_age, 3.0f);
    level.set_f32(o + o_clock, 1.0f);
    draw_sprite(o);
    EXPECT_EQ(loaded_frame(), 1);
    // In whole numbers 255 x 7 / 10 = 178, and then (255 x 178) >> 8 = 177. The order of the
    // divisions matters for the last digit.
    EXPECT_EQ(prim_alpha(), (255 * (255 * 7 / 10)) >> 8) << "alpha by life at age 3";
    EXPECT_EQ(f32(o + o_age), 3.0f);

    rewind();
    level.set_f32(o + o_clock, 5.0f);
    draw_sprite(o);
    EXPECT_EQ(loaded_frame(), 2);
    EXPECT_EQ(f32(o + o_age), 10.0f) << "the age is moved to the lifetime";
    EXPECT_EQ(prim_alpha(), 0);
    EXPECT_EQ(f32(o + o_alpha), 0.0f);
}

// Each case isolates one source of alpha. Fade in gives (age + 1) / (fade_in + 1), so age 1 with 4
// gives 2/5, and fade out gives the remaining life over fade_out + 1. The late kinds fade over
// their last 10 units, but only when they live longer than 10. Draw mode 3 takes no account of
// distance.
TEST_F(ObjectDrawTest, AlphaByLifeFadesAndDistance) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint16_t kind;
        int16_t life;
        float age;
        int8_t fade_in, fade_out, draw_mode;
        // The depth is -z. Against the far distance of 1000, mode 0 fades over the last quarter,
        // since (1000 - 900) x 4 / 1000 = 0.4, and mode 2 over the last half. Mode 1 is full at
        // 500 and falls to 0 both at the camera and at 1000.
        float z;
        uint8_t multiplier;
        int32_t alpha;  // before the multiplier
    } cases[] = {
        {"full", 0, 7, 10, 4, 0, 0, 3, -100, 255, 255},
        {"multiplier", 0, 7, 10, 4, 0, 0, 3, -100, 128, 255},
        {"by life", 0x1, 7, 10, 4, 0, 0, 3, -100, 255, 255 * 6 / 10},
        {"by life, no lifetime", 0x1, 7, 0, 4, 0, 0, 3, -100, 255, 255},
        {"late kind, young", 0, 0x808, 20, 9, 0, 0, 3, -100, 255, 255},
        {"late kind, old", 0, 0x802, 20, 15, 0, 0, 3, -100, 255, 255 * 5 / 10},
        {"late kind, lifetime 10", 0, 0x82F, 10, 15, 0, 0, 3, -100, 255, 255},
        {"late kind past its life", 0, 0x808, 20, 25, 0, 0, 3, -100, 255, 0},
        {"fade in", 0, 7, 10, 1, 4, 0, 3, -100, 255, 255 * 2 / 5},
        {"faded in", 0, 7, 10, 4, 4, 0, 3, -100, 255, 255},
        {"fade out", 0, 7, 10, 8, 0, 4, 3, -100, 255, 255 * 2 / 5},
        {"fade out past the lifetime", 0, 7, 10, 12, 0, 4, 3, -100, 255, 0},
        {"far fade 0, near", 0, 7, 10, 0, 0, 0, 0, -100, 255, 255},
        {"far fade 0, far", 0, 7, 10, 0, 0, 0, 0, -900, 255, static_cast<int32_t>(255.0f * (100.0f * 4.0f / 1000.0f))},
        {"far fade 2, far", 0, 7, 10, 0, 0, 0, 2, -700, 255, static_cast<int32_t>(255.0f * (300.0f * 2.0f / 1000.0f))},
        {"far fade 2, nearer", 0, 7, 10, 0, 0, 0, 2, -400, 255, 255},
        {"middle fade at its place", 0, 7, 10, 0, 0, 0, 1, -500, 255, 255},
        {"middle fade, near", 0, 7, 10, 0, 0, 0, 1, -100, 255, static_cast<int32_t>(255.0f * 100.0f / 500.0f)},
        {"middle fade, beyond", 0, 7, 10, 0, 0, 0, 1, -800, 255, static_cast<int32_t>(255.0f * 200.0f / 500.0f)},
        {"middle fade past twice its place", 0, 7, 10, 0, 0, 0, 1, -1200, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectDefinition d;
        d.flags = c.flags;
        // Mode 1 clamps the frame and leaves the age alone, so the alpha depends only on the age
        // given in the table.
        d.texture_animation = 1;
        d.behaviour.fade_in = c.fade_in;
        d.behaviour.fade_out = c.fade_out;
        d.behaviour.draw_mode = c.draw_mode;
        definitions({d});
        drawn.clear();
        uint32_t o = object(0, 0, c.kind);
        kalvo::write_u16(rdram, o + o_life, static_cast<uint16_t>(c.life));
        level.set_f32(o + o_age, c.age);
        level.set_floats(o + o_position, {0, 0, c.z});
        kalvo::write_u8(rdram, o + o_alpha_multiplier, c.multiplier);
        rewind();
        draw_sprite(o);
        // The multiplier comes last and works in 256ths. A full alpha with a multiplier of 128
        // gives (128 x 255) >> 8 = 127, and even a multiplier of 255 takes one off.
        int32_t want = (c.multiplier * c.alpha) >> 8;
        EXPECT_EQ(prim_alpha(), want);
        EXPECT_EQ(f32(o + o_alpha), static_cast<float>(want));
    }
}

// Every colour component moves from the object's own value to the definition's end value by age /
// life, with the fraction cut to a whole number. Texture format 3 is used here because it also
// sends the env colour and has a combine of its own.
TEST_F(ObjectDrawTest, ColoursFollowTheLifetimeWithinTheirBounds) {
    ObjectDefinition d;
    d.colours.first_end = {0x30, 0x00, 0xD0};   // prim toward
    d.colours.second_end = {0x40, 0x60, 0x80};  // env toward
    definitions({d}, 3, 3);
    uint32_t o = object(0);
    level.set_f32(o + o_age, 5.0f);  // t = 0.5
    draw_sprite(o);
    // prim from 10 11 12 halfway: 20, 8.5 -> 8, 71; env from 20 21 22: 30, 64.5 -> 40, 51.
    auto r = rows();
    ASSERT_GE(r.size(), 5u);
    // The first five rows are skipped: the matrix call, the texture lookup, the matrix load, the
    // texture load and the geometry mode.
    EXPECT_TRUE(same_rows(
        std::vector<Row>(r.begin() + 5, r.end()),
        {called("func_0020B708", {{"combine", 29}}), called("static_0_0020BC94", {{"render", 19}}),
         raw(0xFB000000, 0x304051FF), raw(0x01004008, k_quad), raw(0xFA000000, 0x200871FE), raw(0x06000204, 0x00040600),
         called("res_release", {{"entry", texture}})}));
    // Past the cap of the age fraction the end colour holds; a component past its bound is 0xFF.
    rewind();
    level.set_f32(o + o_age, 30.0f);
    // At a fraction of 1 the start value no longer counts, so this blue of 0xF0 must not appear in
    // the result.
    kalvo::write_u8(rdram, o + o_prim + 2, 0xF0);
    draw_sprite(o);
    std::vector<uint32_t> colours;
    for (const Row& row : rows())
        if (!row.call && (row.w0 == 0xFB000000 || row.w0 == 0xFA000000)) colours.push_back(row.w1);
    // Prim blue 0xD0 passes its bound of 200.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x406080FF, 0x3000FFFE}));
}

// Formats 2 and 4 set no combine at all. The render mode depends on definition bit 0x4000 and
// option bit 0x40, which give 19, 18, 13 and 17. An object placed on the floor gets 15 whatever
// those two say, and definition bit 0x400 does so for selector 2 but not for 4.
TEST_F(ObjectDrawTest, CombineRenderModeGeometryAndScales) {
    struct Case {
        const char* what;
        uint8_t format;
        uint32_t def_flags, object_flags, options;
        int8_t selector;
        std::optional<uint32_t> combine;
        uint32_t render;
        bool floor;
    } cases[] = {
        {"format 1", 1, 0, 0, 0, 4, 24, 19, false},
        {"format 2", 2, 0, 0, 0, 4, std::nullopt, 19, false},
        {"format 4", 4, 0, 0, 0, 4, std::nullopt, 19, false},
        {"option bit", 0, 0, 0, 0x40, 4, 24, 18, false},
        {"other pair", 0, 0x4000, 0, 0, 4, 24, 13, false},
        {"other pair, option bit", 0, 0x4000, 0, 0x40, 4, 24, 17, false},
        {"floor placement", 0, 0x400, 0, 0, 2, 24, 15, false},
        {"floor placement on a ceiling", 0, 0x400, 0, 0, 4, 24, 19, false},
        {"placed on the floor", 0, 0x4000, f_on_floor, 0x40, 4, 24, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectDefinition d;
        d.flags = c.def_flags;
        d.behaviour.selector = c.selector;
        definitions({d}, 3, c.format);
        drawn.clear();
        uint32_t o = object(0);
        // With the built flag already set there is no matrix call, so exactly three rows (texture
        // lookup, matrix load, texture load) come before the geometry mode.
        level.set_u32(o + o_flags, 0x100 | f_built | c.object_flags);
        level.set_u32(k_options, c.options);
        rewind();
        draw_sprite(o);
        auto r = rows();
        std::vector<Row> want = {raw(0xD9FFFF7F, 0)};
        if (c.combine) want.push_back(called("func_0020B708", {{"combine", *c.combine}}));
        want.push_back(called("static_0_0020BC94", {{"render", c.render}}));
        // For an object placed on the floor the same texture command is sent before and after the
        // quad's vertices are loaded.
        if (c.floor) want.push_back(raw(0xD7FF0002, 0x08000400));
        if (c.format == 3) want.push_back(raw(0xFB000000, 0x202122FF));
        want.push_back(raw(0x01004008, k_quad));
        if (c.floor) want.push_back(raw(0xD7FF0002, 0x08000400));
        ASSERT_GE(r.size(), 4u);
        // Only the rows from the geometry mode up to the expected length are compared. The prim
        // colour, the triangles and the release that follow are covered by other tests.
        EXPECT_TRUE(same_rows(std::vector<Row>(r.begin() + 3, r.begin() + 3 + static_cast<long>(want.size())), want));
    }
    // Doubled scales and the geometry bit.
    ObjectDefinition d;
    // With both bits set, each texture scale doubles from the values of the plain sprite, s to 1
    // << 12 and t to 1 << 11.
    d.flags = 0x300;
    definitions({d});
    drawn.clear();
    uint32_t o = object(0);
    level.set_u32(o + o_flags, 0x100 | f_built | f_geometry);
    rewind();
    draw_sprite(o);
    auto load = fakes.calls_of("tex_load");
    ASSERT_EQ(load.size(), 1u);
    EXPECT_EQ(shown(load[0], "s"), 1u << 12);
    EXPECT_EQ(shown(load[0], "t"), 1u << 11);
    // With the geometry flag the keep mask is full and 0x80 is set. Without it the mask 0xFFFF7F
    // clears that same bit.
    EXPECT_EQ(rows()[3], raw(0xD9FFFFFF, 0x80));
}

TEST_F(ObjectDrawTest, NothingDrawnWhenNotYetBornWithoutTextureOrFrames) {
    definitions({ObjectDefinition{}});
    uint32_t o = object(0);
    // An age of exactly 0 draws; -0.5 takes nothing.
    level.set_f32(o + o_age, 0.0f);
    draw_sprite(o);
    EXPECT_EQ(prim_alpha(), 254);
    rewind();
    level.set_f32(o + o_age, -0.5f);
    // A value that no fade would leave behind, so the reset to 255 can be told apart from an alpha
    // that was never written.
    level.set_f32(o + o_alpha, 7.0f);
    draw_sprite(o);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(f32(o + o_alpha), 255.0f) << "the alpha is reset first";
    // A texture still loading.
    rewind();
    level.set_f32(o + o_age, 0.0f);
    level.set_u32(o + o_texture, 0x00A80000);
    // The lookup finds no usable entry yet. Nothing was taken, so there must be no release call
    // either.
    cache->pending(0x00A80000);
    draw_sprite(o);
    EXPECT_EQ(call_names(), std::vector<std::string>{"res_get"});
    EXPECT_EQ(word(fh_test::gfx_dl_ptr), list);
    // A texture without images: nothing drawn, the reference given back.
    definitions({ObjectDefinition{}}, 0);
    drawn.clear();
    o = object(0);
    rewind();
    draw_sprite(o);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"res_get", "res_release"}));
    EXPECT_EQ(word(fh_test::gfx_dl_ptr), list);
    // The matrix was not built, so the flag stays clear and a later draw will still build it.
    EXPECT_EQ(word(o + o_flags) & f_built, 0u);
}

// Two kinds look at a timer of the actor they point to and are left out during its middle part.
// With margins of 1 at the start and 2 at the end, a timer of 10 hides the mark between 1 and 8.
// An elapsed time of exactly 1 still draws, and so does 8.5.
TEST_F(ObjectDrawTest, AnActorsTimerHidesItsMarks) {
    definitions({ObjectDefinition{}});
    level.actors(1);
    uint32_t a = actor_at(0, 0, 0, 0);
    services->flags_0200 = {a};
    services->flags_0080 = {a};
    struct Case {
        const char* what;
        uint16_t kind;
        // Offset of a pair of floats in the actor, the duration followed by the elapsed time. Kind
        // 0x814 reads the pair at 0x354 and kind 0x810 the one at 0x348.
        uint32_t duration_at;
        float duration, elapsed;
        bool drawn;
    } cases[] = {
        {"timer 1 in its middle", 0x814, 0x354, 10, 5, false},
        {"timer 1 just begun", 0x814, 0x354, 10, 1, true},
        {"timer 1 near its end", 0x814, 0x354, 10, 8.5f, true},
        {"timer 0 in its middle", 0x810, 0x348, 10, 5, false},
        {"timer 0 just begun", 0x810, 0x348, 10, 0.5f, true},
        {"another kind", 0x811, 0x354, 10, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drawn.clear();
        uint32_t o = object(0, 0, c.kind);
        level.set_u32(o + o_target, a);
        // These five floats span both timers, so no value from the case before can hide the next
        // mark.
        level.set_floats(a + 0x348, {0, 0, 0, 0, 0});
        level.set_floats(a + c.duration_at, {c.duration, c.elapsed});
        rewind();
        draw_sprite(o);
        // prim_alpha() gives -1 when no sprite was drawn, so any value from 0 up means it was.
        EXPECT_EQ(prim_alpha() >= 0, c.drawn);
    }
    // Without the class flag the timer hides nothing.
    services->flags_0200.clear();
    drawn.clear();
    uint32_t o = object(0, 0, 0x814);
    level.set_u32(o + o_target, a);
    level.set_floats(a + 0x354, {10, 5});
    rewind();
    draw_sprite(o);
    EXPECT_GE(prim_alpha(), 0);
}

// In split screen the object's own matrix is still built once, but each view draws with a matrix
// from the pool, because its depth differs. If the pool is empty the sprite is left out for that
// view while the pass opens and closes as usual.
TEST_F(ObjectDrawTest, SplitScreenTakesAMatrixPerViewAndSkipsWhenThePoolIsOut) {
    definitions({ObjectDefinition{}});
    uint32_t second = make_view();
    float_matrix(second + 0x22C, translation(0, 0, -50));  // this view is 50 farther
    level.set_u32(k_view_count, 2);
    uint32_t o = object(0);
    draw_all(view);
    draw_all(second);
    auto builds = fakes.calls_of("obj_build_matrix");
    // The first view causes two builds, the shared matrix and its own from the pool. The second
    // view adds only its own, since the built flag is already set.
    ASSERT_EQ(builds.size(), 3u);
    EXPECT_EQ(shown(builds[0], "view"), 0u) << "the shared matrix has no view in split screen";
    EXPECT_EQ(builds[0].a[1], o + 0x48);
    EXPECT_EQ(builds[1].a[1], pool_area);
    EXPECT_EQ(builds[1].a[2], view);
    EXPECT_EQ(builds[1].a[3], fbits(100.0f));
    EXPECT_EQ(builds[2].a[1], pool_area + 64);
    EXPECT_EQ(builds[2].a[2], second);
    EXPECT_EQ(builds[2].a[3], fbits(150.0f));
    std::vector<uint32_t> loaded;
    for (const Row& r : rows())
        if (!r.call && r.w0 == 0xDA380003) loaded.push_back(r.w1);
    // Only the matrices from the pool are loaded for drawing, never the shared one inside the
    // object.
    EXPECT_EQ(loaded, (std::vector<uint32_t>{pool_area, pool_area + 64}));
    // The pool runs out: the sprite is skipped, its texture given back.
    rewind();
    set_pool(0);
    draw_all(view);
    EXPECT_EQ(prim_alpha(), -1);
    EXPECT_EQ(fakes.calls_of("res_get").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u);
    EXPECT_TRUE(same_rows(rows(), {pipesync(), one_cycle(), clear_modes(),
                                   called("cam_box_in_frustum", {{"planes", view + 0x2D8}}), called("res_get"),
                                   called("res_release", {{"entry", texture}}), pipesync(), two_cycle()}));
}

// A model takes no texture and no frustum test. Its lights are looked up before it is queued, so
// the queue call receives a block that is already filled. With parity 1 both the matrix and the
// lights are the second copies in the object.
TEST_F(ObjectDrawTest, ModelsAreQueuedWithTheirLights) {
    ObjectDefinition d;
    d.model = 0x00B00000;
    definitions({d});
    uint32_t o = object(0);
    level.set_u32(k_dl_parity, 1);
    level.set_u32(o + o_flags, 0x100 | f_geometry);
    draw_all();
    EXPECT_TRUE(same_rows(
        rows(), {pipesync(), one_cycle(), clear_modes(),
                 called("obj_build_matrix", {{"object", o}, {"matrix", o + 0x88}, {"view", view}, {"depth", fbits(100.0f)}}),
                 called("world_light_query", {{"world", 0x800C2A80u}, {"position", o + 4}, {"lights", o + 0xC8 + 24}}),
                 called("gfx_queue_model_rom", {{"model", 0x00B00000u},
                                                {"matrix", o + 0x88},
                                                {"lights", o + 0xC8 + 24},
                                                {"geometry", 1},
                                                {"w10", 0},
                                                {"w14", -1},
                                                {"w18", 0},
                                                {"w1c", 4}}),
                 pipesync(), two_cycle()}));
}

// With definition bit 0x100000 the ground comes from actor_ground_height. The shadow is drawn
// after its object, in two-cycle mode, and the pass then returns to one-cycle mode for the objects
// that follow.
TEST_F(ObjectDrawTest, ShadowOnTheFloor) {
    ObjectDefinition d;
    d.flags = 0x100000;
    d.shadow_size = 0.5f;
    definitions({d});
    uint32_t tri = lone({{{-1000, 0, -1000, 0}, {0, 0, 1000, 0}, {1000, 0, -1000, 0}}});
    level.set_u32(tri + 0x1C, 0x1);  // shown in every view
    uint32_t o = object(0);
    level.set_u32(o + o_tri, tri);
    level.set_floats(o + o_position, {4, 12, -6});
    level.set_f32(o + o_size + 8, 2.0f);
    ground = 2.0f;  // h = 10
    draw_all();
    // Alpha 200 - 10 x 2 = 180, held at 160; size 2 x 3 x 0.5 = 3, min(3, 3 - 5) < 0 -> 0.
    auto r = rows();
    ASSERT_GE(r.size(), 7u) << fh_test::dl::same_rows(r, {}).message();
    // The last two rows are the closing of the pass, the five before them belong to the shadow.
    std::vector<Row> tail(r.end() - 7, r.end());
    EXPECT_TRUE(same_rows(tail, {pipesync(), two_cycle(),
                                 called("gfx_draw_shadow_blob", {{"matrix", pool_area}, {"shape", 1}, {"alpha", 160}}),
                                 pipesync(), one_cycle(), pipesync(), two_cycle()}));
    EXPECT_EQ(fakes.calls_of("actor_ground_height")[0].a[0], o);
    EXPECT_NEAR(row_length(pool_area, 0), 0.0, 1e-4) << "too high for its size";

    // With a ground of 2, a y of 4 gives h = 2, so alpha 196 is held at 160 and the size is 3 - 1
    // = 2. A y of 30 gives h = 28 and alpha 200 - 56 = 144, but the size is already 0. Fading with
    // life multiplies the held alpha, 160 x 6 / 10 = 96.
    struct Case {
        const char* what;
        float y;
        uint32_t flags;
        float age;
        int16_t life;
        uint32_t alpha;
        double size;
    } cases[] = {
        {"on the ground", 2, 0x100000, 0, 10, 160, 3.0},
        {"a little up", 4, 0x100000, 0, 10, 160, 2.0},
        {"fading", 30, 0x100000, 0, 10, 144, 0.0},
        {"fading with life", 4, 0x100001, 4, 10, 96, 2.0},
        {"high above", 200, 0x100000, 0, 10, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rewind();
        // Each shadow takes a matrix, so the pool is set back for the checks below to find it at
        // pool_area.
        set_pool(8);
        level.set_f32(o + o_position + 4, c.y);
        level.set_f32(o + o_age, c.age);
        kalvo::write_u16(rdram, o + o_life, static_cast<uint16_t>(c.life));
        level.set_u32(defs->definition(0), c.flags);
        draw_shadow(o);
        auto blobs = fakes.calls_of("gfx_draw_shadow_blob");
        // The blob is sent even when its alpha or its size has come down to 0.
        ASSERT_EQ(blobs.size(), 1u);
        EXPECT_EQ(blobs[0].a[2], c.alpha);
        EXPECT_NEAR(row_length(pool_area, 0), c.size, 1e-4);
        EXPECT_NEAR(row_length(pool_area, 2), c.size, 1e-4);
        EXPECT_NEAR(fixed_at(pool_area, 1, 1), 1.0, 1e-4) << "flat floor: no tilt";
        EXPECT_NEAR(fixed_at(pool_area, 3, 0), 4.0, 1e-4);
        EXPECT_NEAR(fixed_at(pool_area, 3, 1), 2.0, 1e-4);
        EXPECT_NEAR(fixed_at(pool_area, 3, 2), -6.0, 1e-4);
    }
    // Far from the origin the shadow sits at the clamped point.
    rewind();
    set_pool(8);
    level.set_floats(o + o_position, {30000, 2, 0});
    draw_shadow(o);
    // The position is shortened to a length of 20000 in its own direction, so x is scaled by 20000
    // over the length of (30000, 2, 0).
    EXPECT_NEAR(fixed_at(pool_area, 3, 0), 20000.0 * 30000 / std::hypot(30000.0, 2.0), 0.05);
    // No matrix left: no shadow.
    rewind();
    set_pool(0);
    draw_shadow(o);
    EXPECT_TRUE(fakes.calls_of("gfx_draw_shadow_blob").empty());
    EXPECT_EQ(word(fh_test::gfx_dl_ptr), list);
}

// The floor bit 0x100000 is not set here, so the ground is found by moving a copy of the object
// downwards. A shadow appears only if that move hits an actor. The model also doubles the size of
// the blob.
TEST_F(ObjectDrawTest, ShadowOnAnActorBelowOrNone) {
    ObjectDefinition d;
    d.shadow_size = 1.0f;
    d.model = 0x00B00000;
    definitions({d});
    uint32_t o = object(0);
    level.set_floats(o + o_position, {4, 50, -6});
    // A movement the probe must not inherit. The copy has to start with zeros here, or the
    // collision move would start from a moving object.
    level.set_floats(o + 0x18, {7, 8, 9});
    level.set_u32(o + 0x110, 0x80123450);  // past the copied head: must not reach the probe
    level.set_u32(o + 0x140, 0x11111111);
    uint32_t hit_actor = 0;
    std::vector<uint8_t> probe;
    std::array<uint32_t, 5> move_args{};
    // Takes a copy of the 504 byte probe and of the target while the call runs, since both lie in
    // the caller's stack frame. The target's x, y and z arrive as float bits in the integer
    // registers, because the first argument is a pointer.
    fakes.fake("coll_move").then([&](uint8_t* r, kalvo_context* ctx) {
        uint32_t m = static_cast<uint32_t>(ctx->r4);
        probe.clear();
        for (uint32_t i = 0; i < 504; ++i) probe.push_back(kalvo::read_u8(r, m + i));
        move_args = {static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r7),
                     kalvo::read_u32(r, static_cast<uint32_t>(ctx->r29) + 0x10), m};
        // Leave stale words in the stack below the caller, as a deeper call would.
        kalvo::write_u32(r, k_query, hit_actor);
        // The hit height goes to the query record together with a vector pointing straight up, as
        // if the object had landed on a level surface at 40.
        kalvo::write_f32(r, k_query + 0xC, 40.0f);
        for (uint32_t i = 0; i < 3; ++i) kalvo::write_f32(r, k_query + 0xE0 + 4 * i, i == 1 ? 1.0f : 0.0f);
    });
    // Dirty the stack the probe will use, so a frame not cleared would show it.
    for (uint32_t a = 0x807FF000; a < 0x807FFF00; a += 4) kalvo::write_u32(rdram, a, 0xDEADBEEF);

    // Nothing below: a matrix is taken but no shadow drawn.
    draw_shadow(o);
    ASSERT_EQ(probe.size(), 504u);
    EXPECT_TRUE(fakes.calls_of("gfx_draw_shadow_blob").empty());
    // The matrix is taken before the result of the probe is known, so it is used up even though no
    // shadow follows.
    EXPECT_EQ(word(k_pool + 8), 7u);
    EXPECT_EQ(word(fh_test::gfx_dl_ptr), list);
    // The probe: the object's head, still, lifted, with every later field zero.
    auto be32 = [&](uint32_t at) {
        return static_cast<uint32_t>(probe[at]) << 24 | static_cast<uint32_t>(probe[at + 1]) << 16 |
               static_cast<uint32_t>(probe[at + 2]) << 8 | probe[at + 3];
    };
    EXPECT_EQ(be32(0) >> 24, 2u);
    EXPECT_EQ(be32(4), fbits(4.0f));
    EXPECT_EQ(be32(8), fbits(60.0f)) << "lifted by 10";
    EXPECT_EQ(be32(12), fbits(-6.0f));
    for (uint32_t at : {0x18u, 0x1Cu, 0x20u}) EXPECT_EQ(be32(at), 0u) << "still";
    // Only the first 52 bytes come from the object. The marker words written at +0x110 and +0x140
    // must therefore read as zero here, and so must the dirt left on the stack.
    for (uint32_t at = 52; at < 504; at += 4) ASSERT_EQ(be32(at), 0u) << "at +" << std::hex << at;
    EXPECT_EQ(move_args[0], fbits(4.0f));
    // The start was lifted from 50 to 60, and 60 - 100 = -40.
    EXPECT_EQ(move_args[1], fbits(-40.0f)) << "aimed 100 below the start";
    EXPECT_EQ(move_args[2], fbits(-6.0f));
    EXPECT_EQ(move_args[3], 0x800EA2A8u);
    EXPECT_EQ(f32(o + o_position + 4), 50.0f) << "the object itself stays";

    // An actor below: the ground is the hit height, the blob turned by the query's vector and the tilt.
    level.actors(1);
    // The fake holds this variable by reference, so from here on the same fake reports a hit.
    hit_actor = actor_at(0, 0, 0, 0);
    rewind();
    set_pool(8);
    draw_shadow(o);
    auto blobs = fakes.calls_of("gfx_draw_shadow_blob");
    ASSERT_EQ(blobs.size(), 1u);
    // h = 10: alpha 180 held at 160; size 1 x 3 x 2 (model) x 1 = 6, min(6, 6 - 5) = 1.
    EXPECT_EQ(blobs[0].a[2], 160u);
    // Three equal row lengths show that the size scales all axes alike, unlike the flat floor
    // shadow, whose middle row keeps the length 1 at any size.
    EXPECT_NEAR(row_length(pool_area, 0), 1.0, 1e-4);
    EXPECT_NEAR(row_length(pool_area, 1), 1.0, 1e-4);
    EXPECT_NEAR(row_length(pool_area, 2), 1.0, 1e-4);
    EXPECT_NEAR(fixed_at(pool_area, 3, 1), 40.0, 1e-4);
    EXPECT_NEAR(f32(0x800D33C4), std::sin(0.25), 1e-6) << "the tilt's sine is left for others";
    // The turn: +Z onto the query's vector (+Y, a quarter turn about x) after the
    // fixed half angle 0.25 about x; the half angles of turns about one axis add.
    double half = -M_PI / 4 + 0.25;
    // The whole turn is 2 x half = -pi/2 + 0.5, and its cosine is sin(0.5), about 0.479. The scale
    // is 1 here, so the element is the bare cosine.
    EXPECT_NEAR(fixed_at(pool_area, 1, 1), std::cos(2 * half), 2e-3);
}

}  // namespace
}  // namespace object_test
