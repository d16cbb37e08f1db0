// Props: the record built from a cell entry, the model from the resource cache,
// the frame's update (freeze, grow-in, texture step, floor word), the draw's
// matrix rebuilt once per frame, and the shadow's size over the floor.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "characters/props.h"
#include "game/actors/actor_fixture.h"
#include "support/game_display_list.h"
#include "support/maths_data.h"

namespace prop_test {
namespace {

using actor_test::V3;
using world_test::fbits;
using Matrix = std::array<std::array<double, 4>, 4>;

// Props are laid out by hand in guest memory: the record at p, its cell entry at e, its class at
// cls. A test sets the constants and counters a routine reads, fakes its neighbours, calls it and
// reads the record back. Update and draw each compare the frame counter's low byte with a stamp of
// their own, so tests move the counter on to make work due and repeat it to show that nothing is
// done twice.
class PropTest : public actor_test::ActorTest {
protected:
    // Two header words come before the triangles. Routines are handed tris, the address after the
    // header, and triangles are 32 bytes apart.
    static constexpr uint32_t p = 0x80740000, e = 0x80741000, tri_header = 0x80742000, tris = tri_header + 8;
    static constexpr uint32_t cls = 0x80743000, model = 0x80746000;
    // The counter's low byte is the per-frame stamp, the parity word selects one of two matrix and
    // light buffers, and a nonzero freeze word holds the update.
    static constexpr uint32_t frame_counter = 0x800AB68C, parity_word = 0x800AB694, freeze = 0x800CD360;
    // The spin is a quaternion of four floats in the order x, y, z, w.
    static constexpr uint32_t no_tri_word = 0x800B1F98, spin = 0x800C41E4;

    void SetUp() override {
        ActorTest::SetUp();
        fh_test::write_game_maths_data(rdram);
        at(frame_time_factor).f32(1.0f);
        // The second word is the triangle count, 3, which bounds the index taken from an entry.
        at(tri_header).u32(32).u32(3);
        at(p + 0x14).u32(cls);
    }
    // The fixed-point matrix at m (integer halves, then fractions) as doubles.
    Matrix fixed(uint32_t m) const {
        Matrix out{};
        for (uint32_t i = 0; i < 16; ++i) {
            // Each element is split: its integer half is in the first 32 bytes and its fraction 32
            // bytes later. Halves 0x0001 and 0x8000 join to 0x00018000, which is 1.5; the cast to
            // signed keeps negative values right.
            const uint16_t hi = kalvo::read_u16(rdram, m + 2 * i), lo = kalvo::read_u16(rdram, m + 32 + 2 * i);
            out[i / 4][i % 4] = double(int32_t(uint32_t(hi) << 16 | lo)) / 65536.0;
        }
        return out;
    }
    // The parameter is a signed byte at +0x12 and the rate a float at +0x20; the update and draw
    // tests vary these per class.
    void set_class(int32_t id, int8_t param = 0, float rate = 0) {
        at(cls).s32(id);
        at(cls + 0x12).u8(static_cast<uint8_t>(param));
        at(cls + 0x20).f32(rate);
    }
    void frame(uint32_t n) { at(frame_counter).u32(n); }
    uint16_t flags() const { return u16(p + 0x16C); }
};

// ---- set-up ------------------------------------------------------------------------------

TEST_F(PropTest, AnEntryBecomesAPropWithItsBoxClassTriangleAndLight) {
    at(0x800A80D0).f32(0.05f).f32(0.5f).f32(0.25f);  // yaw unit, initial scale, light height share
    at(e).u32(0xCAFE0001).f32(1.0f).f32(2.0f).f32(3.0f).f32(0.5f);
    // From +0x14 these are the half for p + 2, the triangle index, the flags, the half for p +
    // 0x16E, the class index and a signed yaw byte. The loop below rewrites the index at +0x16.
    at(e + 0x14).u16(9).u16(0).u16(0x0010).u16(0x21).u16(4).u8(0xFD);
    uint32_t class_at_height = 0;
    V3 light_point{};
    fakes.fake("world_block44_entry").args({"world", "index"}).returns(cls);
    fakes.fake("actor_height").args({"record"}).returns_f0(10.0f).then([&](uint8_t*, kalvo_context*) {
        class_at_height = word(p + 0x14);
    });
    // The fake notes the point it was asked about and fills six words with distinct values, so
    // both light copies can be checked word by word.
    fakes.fake("world_light_query").args({"world", "point", "out"}).then([&](uint8_t*, kalvo_context* x) {
        light_point = vec(static_cast<uint32_t>(x->r5));
        for (uint32_t i = 0; i < 6; ++i) kalvo::write_u32(rdram, static_cast<uint32_t>(x->r6) + 4 * i, 0x100 + i);
    });
    frame(0x100);

    // Index 3 lies past the array's three triangles: no floor, as for 0xFFFF and a
    // level without triangles.
    struct Case {
        uint16_t index;
        uint32_t table;
        uint32_t tri;
    } cases[] = {{0, tris, tris}, {2, tris, tris + 64}, {3, tris, 0}, {0xFFFF, tris, 0}, {0, 0, 0}};
    // A valid index gives table + 32 * index, so index 2 lands on tris + 64.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index + k.table);
        at(e + 0x16).u16(k.index);
        // A leftover value shows that the "no floor" cases really write zero. The checks after the
        // loop look at the record as the last case left it.
        at(p + 0x10).u32(0xDEAD);
        call(game::actor_prop_init_from_entry, {p, e, 0x00123456, k.table});
        EXPECT_EQ(word(p + 0x10), k.tri);
    }
    EXPECT_EQ(byte(p), 3u);
    EXPECT_EQ(u16(p + 2), 9u);
    EXPECT_EQ(word(p + 0x1A8), 0xCAFE0001u);
    EXPECT_VEC_EQ(vec(p + 4), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(word(p + 0x34), 0x00123456u);
    // The yaw byte 0xFD is read as -3, not 253, and multiplied by the yaw unit, giving -0.15.
    EXPECT_EQ(f32(p + 0x144), -3.0f * 0.05f);
    EXPECT_EQ(f32(p + 0x164), 0.5f);
    EXPECT_EQ(f32(p + 0x168), 0.0f);
    // The box is the position minus and plus the entry's half size of 0.5 on each axis.
    EXPECT_VEC_EQ(vec(p + 0x14C), 0.5f, 1.5f, 2.5f);
    EXPECT_VEC_EQ(vec(p + 0x158), 1.5f, 2.5f, 3.5f);
    EXPECT_EQ(word(p + 0x14), cls);
    EXPECT_EQ(class_at_height, cls) << "the height is asked of the prop's class";
    const auto index = fakes.calls_of("world_block44_entry");
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index[0].a[0], 0x800C2A80u);
    EXPECT_EQ(index[0].a[1], 4u);
    EXPECT_EQ(f32(p + 0x170), 0.0f);
    EXPECT_EQ(f32(p + 0x174), 0.0f);
    // The entry gave 0x10, the growing flag; set-up adds 0x2 to it.
    EXPECT_EQ(flags(), 0x12u);
    EXPECT_EQ(u16(p + 0x16E), 0x21u);
    // The light is sampled above the prop's base by a share of its height: 2 + 10 * 0.25 = 4.5.
    EXPECT_VEC_EQ(light_point, 1.0f, 2.0f + 10.0f * 0.25f, 3.0f);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(word(p + 0x178 + 4 * i), 0x100 + i);
        EXPECT_EQ(word(p + 0x190 + 4 * i), 0x100 + i) << "the second buffer's copy";
    }
    // The counter 0x100 has low byte 0, and one less wraps to 0xFF. Both stamps thus differ from
    // the current frame, so the first update and the first draw are due at once.
    EXPECT_EQ(byte(p + 0x1AC), 0xFFu) << "one behind the frame counter's low byte";
    EXPECT_EQ(byte(p + 0x1AD), 0xFFu);
}

TEST_F(PropTest, TheModelComesFromTheGroupsSecondPieceAndTheGroupIsReleased) {
    const uint32_t group = 0x80744000, offsets = 0x80745000, group_id = 0x00400000;
    at(group).u32(offsets);
    // A piece count, then the offsets. The second piece runs from 0x40 to 0x140, hence the size
    // 0x100 and the id group_id + 0x40 in the second request.
    at(offsets).u32(2).u32(0x10).u32(0x40).u32(0x140);
    at(p + 0x34).u32(group_id);
    std::vector<uint32_t> answers;
    fakes.fake("res_get").args({"", "id", "size", "flags"}).stack(0x10, "s0").stack(0x14, "handler")
        .stack(0x18, "label").stack(0x1C, "sync").then([&](uint8_t*, kalvo_context* x) {
            // The current call is already in the list, so the first call sees n = 1 and takes
            // answers[0]. Calls beyond the list get 0, a failed load.
            const size_t n = fakes.calls_of("res_get").size();
            kalvo::set_result_u32(x, n <= answers.size() ? answers[n - 1] : 0);
        });
    fakes.fake("res_release").args({"", "entry"});

    answers = {group, model};
    EXPECT_EQ(call(game::actor_prop_model_load, {p}).v0, model);
    using fh_test::dl::called;
    std::vector<fh_test::dl::Row> got;
    for (const auto& k : fakes.calls()) got.push_back(called(k));
    // The order counts: the group is released before the model is requested, so the piece's offset
    // and size must have been read from it by then.
    EXPECT_TRUE(fh_test::dl::same_rows(
        got,
        {called("res_get", {{"id", group_id}, {"size", 24}, {"flags", 0}, {"s0", 0}, {"handler", 0},
                            {"label", 0x800A80ECu}, {"sync", 0}}),
         called("res_release", {{"entry", group}}),
         called("res_get", {{"id", group_id + 0x40}, {"size", 0x100}, {"flags", 0}, {"s0", 0},
                            {"handler", 0x0020D5A0u}, {"label", 0x800A8100u}, {"sync", 0}})}));

    // Clearing the calls also restarts the count that picks the answer.
    fakes.clear_calls();
    // Without the group there is nothing to release and no piece to look up, so the routine gives
    // 0 after one request.
    answers = {0};
    EXPECT_EQ(call(game::actor_prop_model_load, {p}).v0, 0u);
    EXPECT_EQ(fakes.calls_of("res_get").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_release").size(), 0u);
}

// ---- update --------------------------------------------------------------------------------

TEST_F(PropTest, TheUpdateGrowsOncePerFrameHoldsWhileFrozenAndKeepsTheFloorWord) {
    // In order: time added per frame, time limit, scale per unit of time, and final scale.
    at(0x800A8110).f32(2.0f).f32(5.0f).f32(0.1f).f32(1.25f);
    set_class(0);
    at(p + 0x10).u32(tris);
    at(tris + 0x1C).u32(0x00000F0F);
    at(p + 0x16C).u16(0x12);
    // The stamp 0x04 differs from the low byte of frame 0x205, so an update is due and only the
    // freeze can hold it back.
    at(p + 0x1AD).u8(0x04);
    frame(0x205);

    at(freeze).u32(1);
    call(game::actor_update_prop_spin_scale, {p});
    EXPECT_EQ(byte(p + 0x1AD), 0x04u) << "frozen: the stamp stays";
    EXPECT_EQ(f32(p + 0x170), 0.0f);
    at(freeze).u32(0);

    // Time grows by 2 a frame and the scale is a tenth of it. At 6 the limit of 5 is passed: the
    // scale jumps to 1.25 and flag 0x10 is cleared, which stops growth in the next frame. The time
    // stays at 6 and is not cut back to the limit.
    struct Step {
        uint32_t frame;
        float time, scale;
        uint16_t flags;
    } steps[] = {{0x205, 2.0f, 2.0f * 0.1f, 0x12}, {0x205, 2.0f, 2.0f * 0.1f, 0x12},  // the same frame again
                 {0x206, 4.0f, 4.0f * 0.1f, 0x12}, {0x207, 6.0f, 1.25f, 0x02},       // the limit reached
                 {0x208, 6.0f, 1.25f, 0x02}};
    for (const Step& k : steps) {
        SCOPED_TRACE(k.frame);
        frame(k.frame);
        call(game::actor_update_prop_spin_scale, {p});
        EXPECT_EQ(f32(p + 0x170), k.time);
        EXPECT_EQ(f32(p + 0x164), k.scale);
        EXPECT_EQ(flags(), k.flags);
        EXPECT_EQ(byte(p + 0x1AD), k.frame & 0xFF);
        // The word is copied from +0x1C of the floor triangle, and it still holds after growing
        // has ended.
        EXPECT_EQ(word(p + 0x1A8), 0x00000F0Fu);
    }

    // Without a floor triangle the word comes from the game's own default.
    at(p + 0x10).u32(0);
    at(no_tri_word).u32(0x00C0FFEE);
    frame(0x209);
    call(game::actor_update_prop_spin_scale, {p});
    EXPECT_EQ(word(p + 0x1A8), 0x00C0FFEEu);
}

TEST_F(PropTest, ClassFourteenTakesItsTextureStepInsteadOfGrowing) {
    at(0x800A8110).f32(2.0f).f32(5.0f).f32(0.1f).f32(1.25f);
    at(p + 0x16C).u16(0x12);
    at(p + 0x164).f32(0.5f);
    // A factor other than 1 shows that the step is scaled by frame time: 3 * 0.5 = 1.5.
    at(frame_time_factor).f32(0.5f);
    struct Case {
        float rate, step;
    } cases[] = {{3.0f, 1.5f}, {0.0f, 0.0f}};
    uint32_t n = 0x300;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rate);
        set_class(14, 0, k.rate);
        // The old step of 99 must be replaced even when the rate is 0, so a stopped texture does
        // not keep its last step.
        at(p + 0x174).f32(99.0f);
        frame(++n);
        call(game::actor_update_prop_spin_scale, {p});
        EXPECT_EQ(f32(p + 0x174), k.step);
        // Flag 0x10 is set here, so it is the class that keeps the prop from growing.
        EXPECT_EQ(f32(p + 0x170), 0.0f) << "no growing";
        EXPECT_EQ(f32(p + 0x164), 0.5f);
    }

    // The two steps alone: the grow step with its own constants, and the texture
    // step for any class.
    at(0x800A8120).f32(1.0f).f32(3.0f).f32(0.2f).f32(0.75f);
    set_class(0, 0, 4.0f);
    at(p + 0x170).f32(1.0f);
    call(game::prop_grow_step, {p});
    // From 1.0 the time rises by 1.0 * 0.5 per call, and no frame stamp stands in the way of
    // repeated calls.
    EXPECT_EQ(f32(p + 0x170), 1.5f);
    EXPECT_EQ(f32(p + 0x164), 1.5f * 0.2f);
    call(game::prop_grow_step, {p});
    EXPECT_EQ(f32(p + 0x164), 2.0f * 0.2f);
    call(game::prop_grow_step, {p});
    call(game::prop_grow_step, {p});
    // Times 2.5 and 3.0 follow. Reaching the limit exactly is enough to end the growth.
    EXPECT_EQ(f32(p + 0x170), 3.0f) << "the time limit reached";
    EXPECT_EQ(f32(p + 0x164), 0.75f);
    EXPECT_EQ(flags() & 0x10, 0u);
    call(game::prop_tex_anim_step, {p});
    // Rate 4 times the factor 0.5, although the class here is 0: the choice by class is made by
    // the caller, not in the step.
    EXPECT_EQ(f32(p + 0x174), 2.0f);
}

// ---- draw ----------------------------------------------------------------------------------

class PropDrawTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        // The flag is read at the time of the call, so a test can make the model fail to load
        // halfway through.
        fakes.fake("actor_prop_model_load").args({"prop"}).then([this](uint8_t*, kalvo_context* x) {
            kalvo::set_result_u32(x, loaded ? model : 0);
        });
        fakes.fake("gfx_queue_model")
            .args({"model", "matrix", "array", "lights"})
            .stack(0x10, "geometry")
            .stack(0x14, "segment 2")
            .stack(0x18, "variant")
            .stack(0x1C, "param");
        fakes.fake("model_morph_step").args({"model", "step"});
        fakes.fake("res_release").args({"", "entry"});
        // Parity 1 selects the second buffers: the matrix at p + 0x78 and the lights at p + 0x190.
        at(parity_word).u32(1);
        frame(0x410);
        // The stamp 0x0F is one behind the low byte of frame 0x410, so the first draw has to
        // rebuild the matrix.
        at(p + 0x1AC).u8(0x0F);
        set_vec(p + 4, 5.0f, 1.0f, -7.0f);
        at(p + 0x164).f32(2.0f);
        at(p + 0x168).f32(0.5f);
        at(p + 0x16C).u16(0x102);
        set_class(0, -5);
    }
    // The eight arguments of the nth queued model: four from registers, then four from the stack
    // starting at sp + 16. The result is empty if fewer models were queued.
    std::vector<uint32_t> queued(uint32_t n) const {
        const auto q = fakes.calls_of("gfx_queue_model");
        if (q.size() <= n) return {};
        const auto& k = q[n];
        return {k.a[0], k.a[1], k.a[2], k.a[3], word(k.sp + 16), word(k.sp + 20), word(k.sp + 24), word(k.sp + 28)};
    }
    bool loaded = true;
};

TEST_F(PropDrawTest, ANewFrameRebuildsTheMatrixOnceHoweverManyViewsDrawIt) {
    call(game::actor_draw_prop, {p});
    // Yaw 0, scale 2, at (5, 1 + 0.5, -7); the y and z rows exchanged.
    const Matrix want = {{{2, 0, 0, 0}, {0, 0, 2, 0}, {0, 2, 0, 0}, {5, 1.5, -7, 1}}};
    EXPECT_EQ(fixed(p + 0x78), want) << "the second buffer's matrix";
    // The class parameter -5 reaches the drawer sign-extended, as 0xFFFFFFFB.
    EXPECT_EQ(queued(0), (std::vector<uint32_t>{model, p + 0x78, 0, p + 0x190, 0, 0, 0, 0xFFFFFFFB}))
        << "flag 0x100 is cleared by the rebuild before the drawer sees it";
    EXPECT_EQ(flags(), 0x02u);
    EXPECT_EQ(byte(p + 0x1AC), 0x10u);
    // The model is fetched for the draw and handed back in the same call, so the prop holds no
    // reference between frames.
    ASSERT_EQ(fakes.calls_of("res_release").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_release")[0].a[1], model);

    // A second view in the same frame: no rebuild (the moved prop keeps its matrix)
    // and the flag set since reaches the drawer.
    set_vec(p + 4, 50.0f, 0.0f, 0.0f);
    // The flag is raised again after the rebuild. With the stamp already current nothing clears
    // it, so it passes through as the geometry argument.
    at(p + 0x16C).u16(0x102);
    call(game::actor_draw_prop, {p});
    EXPECT_EQ(fixed(p + 0x78), want);
    EXPECT_EQ(queued(1)[4], 0x100u);

    // The next frame fills the other buffer.
    frame(0x411);
    at(parity_word).u32(0);
    call(game::actor_draw_prop, {p});
    // The move to x = 50 made during the last frame shows up only now, with the new rebuild.
    EXPECT_EQ(fixed(p + 0x38)[3][0], 50.0);
    EXPECT_EQ(queued(2)[1], p + 0x38);
    EXPECT_EQ(queued(2)[3], p + 0x178);
    EXPECT_EQ(fakes.calls_of("model_morph_step").size(), 0u) << "only class 14 animates";

    // Without its model nothing happens, not even the stamp.
    fakes.clear_calls();
    loaded = false;
    frame(0x412);
    call(game::actor_draw_prop, {p});
    EXPECT_TRUE(fakes.calls_of("gfx_queue_model").empty());
    // The stamp is still that of frame 0x411, so a draw later in this frame would still rebuild
    // once the model is there.
    EXPECT_EQ(byte(p + 0x1AC), 0x11u);
    EXPECT_EQ(fixed(p + 0x78), want);
}

TEST_F(PropDrawTest, APropFarOutIsHeldAtTwentyThousandForGood) {
    set_vec(p + 4, 30000.0f, 0.0f, 40000.0f);
    call(game::actor_draw_prop, {p});
    const V3 held = vec(p + 4);
    // The distance is 50000, so the position is scaled by 20000 / 50000 = 0.4, which keeps its
    // direction: 30000 becomes 12000 and 40000 becomes 16000.
    EXPECT_NEAR(held.x, 12000.0, 0.01);
    EXPECT_NEAR(held.z, 16000.0, 0.01);
    EXPECT_NEAR(fixed(p + 0x78)[3][0], held.x, 0.001);
    // The held position was written back to the record, and a further rebuild must not pull it in
    // again.
    frame(0x411);
    call(game::actor_draw_prop, {p});
    EXPECT_VEC_EQ(vec(p + 4), float(held.x), float(held.y), float(held.z));
}

TEST_F(PropDrawTest, ClassEightTurnsWithTheWorldsSpinWhateverItsYaw) {
    set_class(8);
    const double half = 0.25;  // a turn of 0.5 about y
    // A quaternion carries half the angle, so sine and cosine of 0.25 make a turn of 0.5.
    at(spin).f32(0.0f).f32(float(std::sin(half))).f32(0.0f).f32(float(std::cos(half)));
    // With scale 1 the first matrix element is the bare cosine of the turn.
    at(p + 0x164).f32(1.0f);
    Matrix first{};
    for (float yaw : {0.3f, 1.2f}) {
        SCOPED_TRACE(yaw);
        at(p + 0x144).f32(yaw);
        // Without a new frame the second yaw would meet the old matrix and the comparison would
        // prove nothing.
        frame(word(frame_counter) + 1);
        call(game::actor_draw_prop, {p});
        const Matrix m = fixed(p + 0x78);
        if (yaw == 0.3f) first = m;
        EXPECT_EQ(m, first);
        EXPECT_NEAR(m[0][0], std::cos(0.5), 1e-4);
    }
    // A new spin turns the prop with it.
    at(spin + 4).f32(0.0f).f32(0.0f).f32(1.0f);
    frame(word(frame_counter) + 1);
    call(game::actor_draw_prop, {p});
    EXPECT_NEAR(fixed(p + 0x78)[0][0], 1.0, 1e-4);
}

TEST_F(PropDrawTest, ClassFourteenAdvancesItsTextureOncePerFrameEvenByZero) {
    set_class(14, 3);
    // A step of 0 still has to reach the model, so the call must not be skipped as having nothing
    // to do.
    for (float step : {0.0f, 1.5f}) {
        SCOPED_TRACE(step);
        fakes.clear_calls();
        at(p + 0x174).f32(step);
        frame(word(frame_counter) + 1);
        // Two draws in one frame stand for two views; the texture may advance in the first alone,
        // or its speed would depend on the number of views.
        call(game::actor_draw_prop, {p});
        call(game::actor_draw_prop, {p});
        const auto morphs = fakes.calls_of("model_morph_step");
        ASSERT_EQ(morphs.size(), 1u);
        EXPECT_EQ(morphs[0].a[0], model);
        EXPECT_EQ(morphs[0].a[1], fbits(step));
        // Parity is 1 in this fixture. For class 0 the same argument was 0.
        EXPECT_EQ(queued(0)[6], 1u) << "the variant is the frame buffer's index";
        EXPECT_EQ(queued(0)[7], 3u);
    }
}

// ---- shadow --------------------------------------------------------------------------------

TEST_F(PropTest, TheShadowShrinksWithTheHeightAboveTheFloorAndVanishesHighAbove) {
    // With S the shadow size and h the height, the first term is 2 * S - 0.1 * h and the second
    // 1.5 * S - 0.05 * h.
    at(0x800A80DC).f32(2.0f).f32(0.1f).f32(1.5f).f32(0.05f);
    at(parity_word).u32(1);
    at(p + 0x10).u32(tris);
    float floor = 3.0f;
    fakes.fake("floor_height_at").args({"tri", "x", "z"}).then([&](uint8_t*, kalvo_context* x) {
        kalvo::set_result_f32(x, floor);
    });
    fakes.fake("actor_shadow_size").args({"record"}).returns_f0(4.0f);
    fakes.fake("actor_tilt_to_floor").args({"q", "record"}).then([this](uint8_t*, kalvo_context* x) {
        // The identity quaternion means a level floor, so the size can be read straight off the
        // matrix diagonal.
        at(static_cast<uint32_t>(x->r4)).f32(0).f32(0).f32(0).f32(1);
        kalvo::set_result_u32(x, static_cast<uint32_t>(x->r4));
    });
    fakes.fake("gfx_draw_shadow_blob").args({"matrix", "shape", "alpha"});
    // With S = 4 and h = 10 the terms are 7 and 5.5, and the size is 5.5. At h = 100 they are -2
    // and 1, and the negative first term makes the size 0. At h = -10 the height counts as 0, or
    // the size would be 6.5.
    struct Case {
        float height;  // above the floor
        double size;
    } cases[] = {{0.0f, 4 * 1.5},                      // S x K(0x800A80E4) on the floor
                 {10.0f, 4 * 1.5 - 10 * 0.05},         // both terms shrink
                 {-10.0f, 4 * 1.5},                    // below the floor: no larger
                 {100.0f, 0.0}};                       // r1 = 8 - 10 < 0
    for (const Case& k : cases) {
        SCOPED_TRACE(k.height);
        fakes.clear_calls();
        set_vec(p + 4, 6.0f, floor + k.height, -2.0f);
        call(game::prop_draw_shadow, {p});
        const auto floors = fakes.calls_of("floor_height_at");
        ASSERT_EQ(floors.size(), 1u);
        EXPECT_EQ(floors[0].a[0], tris);
        EXPECT_EQ(floors[0].a[1], fbits(6.0f));
        EXPECT_EQ(floors[0].a[2], fbits(-2.0f));
        const Matrix m = fixed(p + 0xF8);
        EXPECT_NEAR(m[0][0], k.size, 1e-4);
        EXPECT_NEAR(m[2][2], k.size, 1e-4);
        // The size applies to x and z; the y axis keeps its length of 1.
        EXPECT_EQ(m[1][1], 1.0);
        EXPECT_EQ(m[3][0], 6.0);
        // The matrix takes its y from the floor height, so the blob stays on the ground while the
        // prop rises.
        EXPECT_EQ(m[3][1], 3.0) << "on the floor";
        EXPECT_EQ(m[3][2], -2.0);
        const auto blobs = fakes.calls_of("gfx_draw_shadow_blob");
        ASSERT_EQ(blobs.size(), 1u);
        EXPECT_EQ(blobs[0].a[0], p + 0xF8);
        EXPECT_EQ(blobs[0].a[1], 1u);
        // The alpha is the same 150 at each height, and the blob is queued even when its size is
        // 0.
        EXPECT_EQ(blobs[0].a[2], 150u);
    }

    // No floor triangle: no floor to cast on, nothing drawn.
    fakes.clear_calls();
    at(p + 0x10).u32(0);
    call(game::prop_draw_shadow, {p});
    // The whole call list is empty, so the routine leaves before it asks for the size or the tilt.
    EXPECT_TRUE(fakes.calls().empty());
}

}  // namespace
}  // namespace prop_test
