// Immediate model draws: the state commands and the per-element material set-up
// of every member, with their frame sources; the flash tint, the flat overlay
// and the blob shadow.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "model_kit.h"
#include "rendering/rendering.h"

namespace models_test {

using namespace fh_test::dl;
using model_kit::Element;
using model_kit::Model;
using model_kit::pipesync;
using model_kit::operator+;

// Addresses of the records the tests build in emulated memory, spaced so that they do not overlap.
// k_effect_mode differs: it is a global that the draw code itself writes, so its value cannot be
// changed to suit the tests.
constexpr uint32_t k_model = 0x80500000;
constexpr uint32_t k_actor = 0x80520000;
constexpr uint32_t k_params = 0x80530000;  // draw-parameter record
constexpr uint32_t k_owner = 0x80531000;
constexpr uint32_t k_tint = 0x80532000;
constexpr uint32_t k_lights = 0x80540000;
constexpr uint32_t k_node_matrices = 0x80550000;
constexpr uint32_t k_matrix = 0x80560000;
constexpr uint32_t k_segment_2 = 0x80570000;
constexpr uint32_t k_effect_mode = 0x800AB8C8;

class ModelDrawTest : public model_kit::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Variant 0: materials taking their frame from the call, from the actor, from
        // nowhere; variant 1 has no elements.
        Model m;
        // Flag 0x20000 marks the element that usually takes the call's frame and 0x40000 the one
        // that usually takes the actor's; each member under test decides how far it follows them.
        Element from_call, from_actor, plain;
        from_call.material.flags = 0x20000;
        from_actor.material.flags = 0x40000;
        m.variants = {{from_call, from_actor, plain}, {}};
        m.block().write(rdram, k_model);
        m_entry = cache().entry_for(k_model);
        // Every frame source holds a different value, so an expected frame shows which field was
        // read. Bytes such as 0x81 and the halfword 0x8001 have their top bit set to tell sign
        // extension from zero extension.
        at(k_actor + 0xB8).u32(k_node_matrices);
        at(k_actor + 0xF4).u32(0x20000000);
        at(k_actor + 0x2E7).u8(0x81);
        at(k_actor + 0x2EB).u8(0x05);
        at(k_actor + 0x2EF).u8(0x06);
        at(k_actor + 0x35D).u8(0x07);
        at(k_params + 0x0C).u32(m_entry);
        at(k_owner + 0x16).u16(0x1234).u16(0x8001);
        // The first four arguments travel in registers and the fifth on the stack at 0x10, hence
        // the separate entry for class.
        fakes.fake("gfx_apply_material")
            .args({"material", "interpenetrate", "quality", "frame"})
            .stack(0x10, "class")
            .then([this](uint8_t* r, kalvo_context* ctx) {
                // The mode has to be sampled during the call, because the draw may change it again
                // before the test can look.
                m_modes.push_back(kalvo::read_s32(r, k_effect_mode));
                // r4 holds the first argument, the material. Returning 0 tells the caller to leave
                // the element out, and 1 lets its list be drawn.
                kalvo::set_result_u32(ctx, m_skipped.count(static_cast<uint32_t>(ctx->r4)) != 0 ? 0 : 1);
            });
    }
    uint32_t material(uint32_t e) const { return model_kit::material_of(rdram, k_model, 0, e); }
    uint32_t list(uint32_t e) const { return model_kit::list_of(rdram, k_model, 0, e); }
    uint32_t vertices() const { return model_kit::vertices_of(rdram, k_model); }
    // Builds the expected rows for variant 0: a material call per element, followed by a 0xDE
    // display-list call unless that material is in m_skipped. Fill m_skipped before calling this,
    // since it is read here as well as in the fake.
    std::vector<Row> elements(const int32_t frames[3], uint32_t interpenetrate, uint32_t quality, uint32_t cls) {
        std::vector<Row> rows;
        for (uint32_t e = 0; e < 3; ++e) {
            rows.push_back(called("gfx_apply_material", {{"material", material(e)},
                                                         {"interpenetrate", interpenetrate},
                                                         {"quality", quality},
                                                         {"frame", frames[e]},
                                                         {"class", cls}}));
            if (m_skipped.count(material(e)) == 0) rows.push_back(raw(0xDE000000, list(e)));
        }
        return rows;
    }
    // Checks that the first row marks the model's cache entry as used this frame, then removes it,
    // so callers compare just the drawing commands. An empty result fails the expectation without
    // touching rows[0].
    std::vector<Row> drawn() {
        std::vector<Row> rows = frame_rows();
        EXPECT_FALSE(rows.empty());
        if (!rows.empty()) {
            EXPECT_EQ(rows[0], called("res_mark_frame_use", {{"entry", m_entry}})) << "the model lives to be drawn";
            rows.erase(rows.begin());
        }
        return rows;
    }
    // One directional light: the count word is 0x18, or 24 bytes for a single light. The ambient
    // colour sits at the start of the record and the light 8 bytes in, so the light loads from at
    // + 8 and the ambient from at.
    static std::vector<Row> lights(uint32_t at) {
        return {raw(0xDB020000, 0x18), raw(0xDC08060A, at + 8), raw(0xDC08090A, at)};
    }
    uint32_t m_entry = 0;
    std::set<uint32_t> m_skipped;
    std::vector<int32_t> m_modes;  // the effect mode as each material was set up
};

// One row of the table: how to call a member and what it must emit. args receives the cache entry
// because that is known only once SetUp has run; state excludes the leading use mark that drawn()
// strips.
struct Member {
    const char* name;
    kalvo_func function;
    std::function<std::vector<uint32_t>(uint32_t entry)> args;
    std::vector<Row> state;
    int32_t frames[3];
    uint32_t interpenetrate, quality, cls;
};

TEST_F(ModelDrawTest, EveryMemberDrawsItsStateThenEachElement) {
    const std::vector<Row> actor_state = {raw(0xDB060004, 0x80550000), raw(0xDB060008, 0), pipesync(),
                                          raw(0xD9FFFFFF, 0x80)};
    // Common state for members given a lights record and a segment 2 address. matrix_w0 selects
    // how the matrix arrives: 0xDB060004 sets segment 1, 0xDA380003 loads it with G_MTX. The last
    // row clears geometry bit 0x80, where actor_state sets it.
    auto plain_state = [&](uint32_t matrix_w0, uint32_t matrix) {
        return std::vector<Row>{raw(matrix_w0, matrix), raw(0xDB060008, k_segment_2), pipesync(),
                                raw(0xD9FFFF7F, 0)} +
               lights(k_lights);
    };
    set_dl_parity(1);
    std::vector<Row> record_state = actor_state;
    // Fills in the segment 2 placeholder from actor_state. model_draw_lit_e takes its model from
    // the record at +0x0C, its matrices from actor +0xB8 and its lights from actor +0x150; the
    // junk second argument 0x12345678 must have no effect.
    record_state[1] = raw(0xDB060008, vertices());
    record_state = record_state + lights(k_actor + 0x150);
    // Frame bytes are signed: 0x81 at actor +0x2E7 becomes -127 in a and e, and c turns its
    // argument 0x83 into -125. An argument of 0xFF gives frame 0 in a and d, while b yields 7 from
    // actor +0x35D; d passes 0xFE on as -2. For the actor-flagged element, c reads +0x2EF and e
    // reads +0x2EB.
    const Member members[] = {
        {"model_draw_lit_a", game::model_draw_lit_a,
         [](uint32_t e) { return std::vector<uint32_t>{k_actor, e, k_node_matrices, k_lights, 0, k_segment_2, 0, 0xFF}; },
         plain_state(0xDB060004, k_node_matrices), {0, -127, 0}, 1, 1, 4},
        {"model_draw_lit_b", game::model_draw_lit_b,
         [](uint32_t e) { return std::vector<uint32_t>{k_actor, e, k_node_matrices, k_lights, 0, k_segment_2, 0, 0xFF}; },
         plain_state(0xDB060004, k_node_matrices), {7, 0, 0}, 1, 1, 4},
        {"model_draw_lit_c", game::model_draw_lit_c,
         [](uint32_t e) { return std::vector<uint32_t>{k_actor, e, k_node_matrices, k_lights, 0, k_segment_2, 0, 0x83}; },
         plain_state(0xDB060004, k_node_matrices), {-125, 6, 0}, 1, 1, 4},
        {"model_draw_lit_d", game::model_draw_lit_d,
         [](uint32_t e) { return std::vector<uint32_t>{e, k_node_matrices, k_lights, 0, k_segment_2, 0, 0xFF, 0xFE}; },
         plain_state(0xDB060004, k_node_matrices), {0, -2, 0}, 1, 1, 4},
        {"model_draw_lit_e", game::model_draw_lit_e,
         [](uint32_t) { return std::vector<uint32_t>{k_actor, 0x12345678, k_params}; }, record_state, {-127, 5, 0}, 1,
         1, 0},
        {"model_draw_lit_mtx (G_MTX)", game::model_draw_lit_mtx,
         [](uint32_t e) {
             // The first two arguments are interpenetrate and quality, and the last is the class.
             // This member ignores the material flags: all three elements get the call's frame,
             // and 0xFF stays -1 instead of becoming 0.
             return std::vector<uint32_t>{0, 1, e, k_matrix, 0, k_lights, 0, k_segment_2, 0, 0xFF, 7};
         },
         plain_state(0xDA380003, k_matrix), {-1, -1, -1}, 0, 1, 7},
        {"model_draw_lit_mtx (segment 1)", game::model_draw_lit_mtx,
         [](uint32_t e) {
             // The 1 after k_matrix puts the matrix in segment 1 instead of loading it.
             // Interpenetrate and quality are swapped from the previous case, so mixing up the two
             // would show.
             return std::vector<uint32_t>{1, 0, e, k_matrix, 1, k_lights, 0, k_segment_2, 0, 0x05, 7};
         },
         plain_state(0xDB060004, k_matrix), {5, 5, 5}, 1, 0, 7},
        {"model_draw_lit_mtx2", game::model_draw_lit_mtx2,
         [](uint32_t e) {
             // Flagged elements take the owner's halfwords at +0x16 and +0x18, zero-extended, so
             // 0x8001 stays 32769. The unflagged element falls back to the call's 0xFF, which is
             // -1.
             return std::vector<uint32_t>{0, 0, k_owner, e, k_matrix, 0, k_lights, 0, k_segment_2, 0, 0xFF, 2};
         },
         plain_state(0xDA380003, k_matrix), {0x1234, 0x8001, -1}, 0, 0, 2},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        rewind_list();
        std::vector<uint32_t> a = m.args(m_entry);
        // The default branch reads twelve arguments, so a new member with another count needs its
        // own case or it would index past the end of the vector.
        switch (a.size()) {
            case 3: call(m.function, {a[0], a[1], a[2]}); break;
            case 8: call(m.function, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]}); break;
            case 11: call(m.function, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]}); break;
            default: call(m.function, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]});
        }
        EXPECT_TRUE(same_rows(drawn(), m.state + elements(m.frames, m.interpenetrate, m.quality, m.cls)));
    }
}

TEST_F(ModelDrawTest, EmptyOrMissingVariantsDrawOnlyTheState) {
    // Variant 1 has no elements; variants 2 and -1 do not exist.
    for (uint32_t variant : {1u, 2u, 0xFFu}) {
        SCOPED_TRACE(variant);
        rewind_list();
        // Zero for segment 2 falls back to the model's own vertices, and the 1 after the missing
        // lights sets geometry bit 0x80 instead of clearing it.
        call(game::model_draw_lit_d, {m_entry, k_node_matrices, 0, 1, 0, variant, 0, 0});
        EXPECT_TRUE(same_rows(drawn(), {raw(0xDB060004, k_node_matrices), raw(0xDB060008, vertices()), pipesync(),
                                        raw(0xD9FFFFFF, 0x80)}))
            << "no lights without a lights record, no element";
    }
}

TEST_F(ModelDrawTest, ASkippedMaterialLosesOnlyItsOwnElement) {
    // The middle element is the one skipped, so the test also proves that the loop carries on to
    // the third. Its material call is still expected, without the list after it.
    m_skipped.insert(material(1));
    call(game::model_draw_lit_d, {m_entry, k_node_matrices, 0, 0, k_segment_2, 0, 3, 4});
    const int32_t frames[3] = {3, 4, 0};
    EXPECT_TRUE(same_rows(drawn(), std::vector<Row>{raw(0xDB060004, k_node_matrices), raw(0xDB060008, k_segment_2),
                                                    pipesync(), raw(0xD9FFFF7F, 0)} +
                                       elements(frames, 1, 1, 4)));
}

TEST_F(ModelDrawTest, FlashTintsThisDrawAndRunsDown) {
    constexpr uint32_t k_grey = 0x800A7780, k_effect_floats = 0x800AB8CC;
    at(k_grey).f32(200.0f).f32(255.0f);
    at(k_tint + 0x110).f32(0.5f);
    set_frame_time(1.0f);
    // The tint uses the level from before the countdown: alpha is 255 * 0.5 = 127.5, although the
    // same call then lowers the level to 0.
    call(game::model_draw_lit_flash, {k_actor, k_tint, k_params});
    EXPECT_EQ(f32_at(k_tint + 0x110), 0.0f) << "0.5 - 1 stops at 0";
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(f32_at(k_effect_floats + 4 * c), 200.0f);
    EXPECT_EQ(f32_at(k_effect_floats + 12), 127.5f);
    at(k_tint + 0x110).f32(0.0f);
    // A leftover mode of 6 shows that a draw at level 0 resets the mode itself, not merely that it
    // leaves a zero alone.
    at(k_effect_mode).u32(6);
    call(game::model_draw_lit_flash, {k_actor, k_tint, k_params});
    EXPECT_EQ(m_modes, (std::vector<int32_t>{3, 3, 3, 0, 0, 0})) << "tinted while the level is above 0";
    EXPECT_EQ(kalvo::read_s32(rdram, k_effect_mode), 0);
    auto materials = fakes.calls_of("gfx_apply_material");
    ASSERT_EQ(materials.size(), 6u);
    // Byte 0x81 at actor +0x2E7, sign-extended to 32 bits. The recorded calls run across both
    // draws, three per draw, so indexes 0 and 1 belong to the tinted one.
    EXPECT_EQ(materials[0].a[3], 0xFFFFFF81u) << "frame from the actor";
    EXPECT_EQ(materials[1].a[3], 0u) << "only flag 0x20000 takes a frame";
}

TEST_F(ModelDrawTest, OverlayDrawsTheSurfacesFlat) {
    set_mode_caches(3, 3);
    // Opacity keeps its low byte: 0x1C0 becomes primitive alpha 0xC0. The combine row outputs that
    // primitive colour alone, and the lists follow with no material calls between them. Geometry
    // bits 0x270404 are cleared and 0x230404 set, which leaves 0x40000 off.
    call(game::model_draw_overlay, {0x1C0, m_entry, k_matrix, 0, 0, 0, 0, 0});
    EXPECT_TRUE(same_rows(drawn(), {raw(0xDA380003, k_matrix), raw(0xDB060008, vertices()), pipesync(),
                                    raw(0xE3001001, 0), raw(0xD7FF0002, 0x80008000), raw(0xFA000000, 0xC0),
                                    raw(0xFCFFFFFF, 0xFFFDF6FB), raw(0xE200001C, 0xC8104E50), raw(0xD9D8FBFB, 0),
                                    raw(0xD9FFFFFF, 0x00230404), raw(0xDE000000, list(0)), raw(0xDE000000, list(1)),
                                    raw(0xDE000000, list(2))}));
    // The overlay writes its combine and render modes directly, so the cached values must become
    // -1; otherwise a later draw could match the old 3 and skip a command it needs.
    EXPECT_EQ(combine_mode_cache(), -1);
    EXPECT_EQ(render_mode_cache(), -1);
    rewind_list();
    // Variant 7 does not exist, so the ten state rows remain out of the previous thirteen. The 1
    // after k_matrix selects segment 1 in place of G_MTX.
    call(game::model_draw_overlay, {0x10, m_entry, k_matrix, 1, 0, 0, k_segment_2, 7});
    std::vector<Row> got = drawn();
    ASSERT_EQ(got.size(), 10u) << "a variant the model does not have draws no element";
    EXPECT_EQ(got[0], raw(0xDB060004, k_matrix));
    EXPECT_EQ(got[1], raw(0xDB060008, k_segment_2));
}

using ShadowTest = model_kit::ModelTest;

TEST_F(ShadowTest, BlobLoadsItsTextureAndCallsItsShape) {
    constexpr uint32_t k_last_key = 0x800B0CE0;
    for (uint32_t shape : {0u, 2u}) {
        rewind_list();
        // Set again for every shape, because the previous pass leaves the caches at -1 and the key
        // at 0, which would let the checks below pass without the draw doing anything.
        set_mode_caches(4, 4);
        at(k_last_key).u32(0x00123400);
        call(game::gfx_draw_shadow_blob, {k_matrix, shape, 0x180});
        // Read straight from the display list, as there is no model entry to mark. The texture is
        // loaded as 128 16-bit units, which is 256 bytes or 16 by 16 8-bit texels; the tile's far
        // corner is therefore 15 * 4 = 0x3C on both axes. Opacity 0x180 keeps its low byte, 0x80.
        EXPECT_TRUE(same_rows(read(rdram, dl_buffer, dl_ptr()),
                              {raw(0xFD900000, 0x800AB7C0), raw(0xF5900000, 0x07080200), raw(0xE6000000, 0),
                               raw(0xF3000000, 0x0707F400), pipesync(), raw(0xF5880400, 0x00080200),
                               raw(0xF2000000, 0x0003C03C), raw(0xFA000000, 0xFFFFFF80), raw(0xDA380003, k_matrix),
                               raw(0xDE000000, shape == 0 ? 0x800B1358 : 0x800B13E0)}));
        EXPECT_EQ(combine_mode_cache(), -1);
        EXPECT_EQ(render_mode_cache(), -1);
        EXPECT_EQ(kalvo::read_u32(rdram, k_last_key), 0u) << "texture memory holds the shadow now";
    }
}

}  // namespace
