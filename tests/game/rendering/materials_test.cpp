// The material set-up: combine, render and geometry words over flags and effect
// modes, the textured path with its frame, scales and modes, and the two skips.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "model_kit.h"
#include "rendering/rendering.h"

namespace materials_test {

using namespace fh_test::dl;
using model_kit::Material;
using model_kit::pipesync;
using model_kit::Texture;

// Runs gfx_apply_material on one material in guest memory and checks what it leaves behind: the
// combine and render mode caches, the display list and the recorded texture calls. apply resets
// the caches and the list before it calls, so a result comes from that single call, and outcome
// reduces the list to the words the case tables compare. On the textured path the cache entry is
// fetched, loaded and released within the same call, and some tests check that order too.
constexpr uint32_t k_material = 0x80500000;
constexpr uint32_t k_texture = 0x80510000;
constexpr uint32_t k_rom = 0x00123400;
constexpr uint32_t k_effect_mode = 0x800AB8C8;
// Five floats: the first four are the effect's red, green, blue and alpha for the environment
// colour, the fifth is the alpha of effect 6's second primitive colour.
constexpr uint32_t k_effect_floats = 0x800AB8CC;
// Six bytes: a switch for RGB, the three colour bytes, a switch for alpha and the alpha byte.
constexpr uint32_t k_override = 0x800AB8E0;
constexpr uint32_t k_anim_frame_counter = 0x800AB690;

// The environment colour of the effect floats below, and the mode-6 alpha.
constexpr uint32_t k_effect_env = 0x0A141E28;
// The floats are truncated, not rounded: 99.5 becomes 99 = 0x63, as 10.9 becomes 0x0A in the
// colour above.
constexpr uint32_t k_effect_alpha6 = 0x63;

// What one call left behind. The combine and render fields are mode numbers from the caches, where
// -1 means that none was set; an empty optional means the command must be absent.
struct Outcome {
    int32_t combine, render;
    uint32_t geometry_clear, geometry_set;
    std::optional<uint32_t> env{};    // G_SETENVCOLOR's colour, when appended
    std::optional<uint32_t> prim2{};  // the second primitive colour of effect 6
};

class MaterialTest : public model_kit::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        at(k_effect_floats).f32(10.9f).f32(20.0f).f32(30.0f).f32(40.0f).f32(99.5f);
        // Names are given to the arguments that the tests compare; the empty ones keep the first
        // two out of the recorded call.
        fakes.fake("tex_load")
            .args({"", "", "image", "palette"})
            .stack(0x10, "S")
            .stack(0x14, "T")
            .stack(0x18, "mode S")
            .stack(0x1C, "mode T")
            .stack(0x20, "shift");
    }
    // The material with a texture (format 0 at k_texture) when `textured`.
    void write(Material m, bool textured, const Texture& t = Texture{}) {
        if (textured) {
            m.texture = k_rom;
            m.texture_size = 0x400;
            t.write(rdram, k_texture);
            // The texture enters the cache once per test. Later calls in a case loop just rewrite
            // its header at the same address, so a new mip kind or divisor is seen through the
            // same entry.
            if (m_tex == 0) m_tex = cache().loaded(k_rom, k_texture, t.bytes());
        }
        m.block().write(rdram, k_material);
    }
    uint32_t apply(int32_t effect, uint32_t interpenetrate = 1, uint32_t quality = 1, int32_t frame = 0) {
        at(k_effect_mode).s32(effect);
        // With both caches at -1 no mode counts as already set, so the mode commands are appended
        // each time and a case without a combine mode can be told apart.
        set_mode_caches(-1, -1);
        rewind_list();
        return call(game::gfx_apply_material, {k_material, interpenetrate, quality, static_cast<uint32_t>(frame), 4}).v0;
    }
    Outcome outcome() {
        std::vector<Row> got = read(rdram, dl_buffer, dl_ptr());
        Outcome o{combine_mode_cache(), render_mode_cache(), 0, 0, std::nullopt, std::nullopt};
        if (got.size() >= 2) {
            // A call that is not skipped ends with two geometry commands: the first clears bits
            // through its mask in w0, the last sets bits through w1.
            o.geometry_clear = got[got.size() - 2].w0;
            o.geometry_set = got.back().w1;
        }
        bool seen_prim = false;
        for (const Row& r : got) {
            if (r.w0 == 0xFB000000) o.env = r.w1;
            // The low half of this command carries level fields, such as 0x0200 for a minimum
            // level of 2, so it is masked off. The first match is the material's own colour and
            // does not count as prim2.
            if ((r.w0 & 0xFFFF0000) == 0xFA000000) {
                if (seen_prim) o.prim2 = r.w1;
                seen_prim = true;
            }
        }
        return o;
    }
    uint32_t m_tex = 0;
};

struct Case {
    uint32_t flags;
    int32_t effect;
    Outcome want;
    // Matters in the rows with flag 0x2000; untextured cases leave it at 0.
    uint8_t mip_kind = 0;
};

void expect_outcome(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.combine, want.combine) << "combine mode";
    EXPECT_EQ(got.render, want.render) << "render mode";
    EXPECT_EQ(got.geometry_clear, want.geometry_clear);
    EXPECT_EQ(got.geometry_set, want.geometry_set);
    EXPECT_EQ(got.env, want.env) << "environment colour";
    EXPECT_EQ(got.prim2, want.prim2) << "second primitive colour";
}

// The low 24 bits are a keep mask, in which a zero bit is cleared. The two words differ by
// 0x10000, the fog bit, which the 0x1000 rows also leave out of the set word, as in 0x00220404.
constexpr uint32_t k_clear = 0xD9D9FBFB, k_clear_no_fog = 0xD9D8FBFB;
// These differ by 0x20000, the lighting bit, which flag 0x2 normally leaves off.
constexpr uint32_t k_lit = 0x00230404, k_unlit = 0x00210404;

TEST_F(MaterialTest, UntexturedModesOverFlagsAndEffects) {
    // Some rows show which input wins. Flag 0x2 with effect 3 keeps combine 18 and appends no
    // environment colour. Flag 0x10 brings lighting back even with 0x2, and 0x4 drops the
    // back-face culling bit 0x400. Effect 9 still appends its colour but sets no combine mode.
    // With effect 4, flag 0x1000 changes render mode 5 to 3.
    const Case cases[] = {
        {0, 0, {19, 8, k_clear, k_lit}},
        {0x1000, 0, {19, 8, k_clear_no_fog, 0x00220404}},
        {0x2, 3, {18, 8, k_clear, k_unlit}},
        {0x40, 7, {22, 8, k_clear, k_lit, k_effect_env}},
        {0, 1, {20, 5, k_clear, k_lit, k_effect_env}},
        {0, 2, {20, 8, k_clear, k_lit, k_effect_env}},
        {0, 3, {21, 8, k_clear, k_lit, k_effect_env}},
        {0, 4, {23, 5, k_clear, k_lit, k_effect_env}},
        {0, 5, {23, 8, k_clear, k_lit, k_effect_env}},
        {0, 6, {17, 5, k_clear, k_lit, k_effect_env, 0x11223300 | k_effect_alpha6}},
        {0, 9, {-1, 8, k_clear, k_lit, k_effect_env}},
        {0x1000, 4, {23, 3, k_clear_no_fog, 0x00220404, k_effect_env}},
        {0x100, 0, {19, 1, k_clear, k_lit}},
        {0x100 | 0x1000, 0, {19, 3, k_clear_no_fog, 0x00220404}},
        {0x100 | 0x200, 0, {19, 4, k_clear, k_lit}},
        {0x80, 0, {19, 6, k_clear, k_lit}},
        {0x200, 0, {19, 7, k_clear, k_lit}},
        {0x4 | 0x10, 0, {19, 8, k_clear, 0x00270004}},
        {0x2 | 0x10, 0, {18, 8, k_clear, 0x00270404}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " effect " << std::dec << c.effect);
        Material m;
        m.flags = c.flags;
        write(m, false);
        EXPECT_EQ(apply(c.effect), 1u);
        expect_outcome(outcome(), c.want);
    }
}

TEST_F(MaterialTest, PlainOpaqueRenderModeFollowsTheTwoFlags) {
    write(Material{}, false);
    const struct {
        uint32_t interpenetrate, quality;
        int32_t render;
    } cases[] = {{1, 1, 8}, {1, 0, 9}, {0, 1, 10}, {0, 0, 11}};
    // From mode 8, a zero quality adds 1 and a zero interpenetrate adds 2, so both at zero give 8
    // + 2 + 1 = 11.
    for (auto c : cases) {
        apply(0, c.interpenetrate, c.quality);
        EXPECT_EQ(render_mode_cache(), c.render);
    }
}

TEST_F(MaterialTest, OpaqueUntexturedMaterialCommands) {
    write(Material{}, false);
    apply(0);
    // The order is sync, primitive colour, texturing off, combine, render mode, then geometry
    // clear and set. The last word keeps all the bits in its mask, so it adds bits without undoing
    // the clear before it.
    EXPECT_TRUE(same_rows(read(rdram, dl_buffer, dl_ptr()),
                          {pipesync(), raw(0xFA000000, 0x11223344), raw(0xD7000000, 0), raw(0xFC327FFF, 0xFFFFF638),
                           raw(0xE200001C, 0xC8112478), raw(0xD9D9FBFB, 0), raw(0xD9FFFFFF, 0x00230404)}));
}

TEST_F(MaterialTest, ColourOverrideReplacesUntexturedColourOnly) {
    at(k_override).bytes({1, 0xA1, 0xA2, 0xA3, 0, 0x77});
    write(Material{}, false);
    apply(0);
    // Row 0 is the pipe sync, so the colour is in row 1. The two switches work separately: this
    // case changes RGB, the next one alpha alone.
    EXPECT_EQ(read(rdram, dl_buffer, dl_ptr())[1].w1, 0xA1A2A344u) << "RGB from the override, alpha kept";
    at(k_override).bytes({0, 0, 0, 0, 1, 0x77});
    apply(0);
    EXPECT_EQ(read(rdram, dl_buffer, dl_ptr())[1].w1, 0x11223377u);
    at(k_override).bytes({1, 0xA1, 0xA2, 0xA3, 1, 0x77});
    write(Material{}, true);
    apply(0);
    std::vector<Row> got = read(rdram, dl_buffer, dl_ptr());
    ASSERT_FALSE(got.empty());
    // The textured path does not open with a pipe sync in this list, so its colour is in row 0.
    // Both switches are on here, which shows that neither applies.
    EXPECT_EQ(got[0], raw(0xFA000000, 0x11223344)) << "textured materials keep their own colour";
}

TEST_F(MaterialTest, TexturedModesOverFlagsAndEffects) {
    // The low byte 0x44 equals the alpha of the primitive colour 0x11223344. With effect 3 it
    // gives way to the effect's alpha, 40 = 0x28, hence 0x55667728 in the table.
    constexpr uint32_t own_env = 0x55667744;  // the material's env RGB with its own alpha
    // Flag 0x400 wins over 0x2000: with mip kind 4 the combine mode is still 4. Under 0x2000
    // without 0x400, kinds 4 and 5 use the material's whole environment colour, 0x55667788, even
    // when an effect is on, while kinds 1 and 3 append none.
    const Case cases[] = {
        {0, 0, {13, 8, k_clear, k_lit}},
        {0, 4, {16, 5, k_clear, k_lit, k_effect_env}},
        {0, 3, {15, 8, k_clear, k_lit, k_effect_env}},
        {0, 7, {9, 8, k_clear, k_lit, k_effect_env}},
        {0, 6, {17, 5, k_clear, k_lit, k_effect_env, 0x11223300 | k_effect_alpha6}},
        {0x2, 0, {6, 8, k_clear, k_unlit}},
        {0x2, 1, {7, 5, k_clear, k_unlit, k_effect_env}},
        {0x2, 5, {10, 8, k_clear, k_unlit, k_effect_env}},
        {0x2, 6, {11, 5, k_clear, k_unlit, k_effect_env, 0x11223300 | k_effect_alpha6}},
        {0x2, 7, {9, 8, k_clear, k_lit, k_effect_env}},
        {0x2, 8, {-1, 8, k_clear, k_unlit, k_effect_env}},
        {0x400, 0, {4, 8, k_clear, k_lit, own_env}},
        {0x400 | 0x1000, 0, {3, 8, k_clear_no_fog, 0x00220404, own_env}},
        {0x400 | 0x2, 0, {2, 8, k_clear, k_unlit, own_env}},
        {0x400 | 0x2 | 0x1000, 0, {0, 8, k_clear_no_fog, 0x00200404, own_env}},
        {0x400 | 0x2 | 0x1000, 3, {1, 8, k_clear_no_fog, 0x00200404, 0x55667728}},
        {0x400 | 0x2000, 0, {4, 8, k_clear, k_lit, own_env}, 4},
        {0x2000 | 0x2, 0, {33, 8, k_clear, k_unlit, 0x55667788}, 4},
        {0x2000 | 0x2, 3, {33, 8, k_clear, k_unlit, 0x55667788}, 5},
        {0x2000 | 0x2, 3, {5, 8, k_clear, k_unlit}, 1},
        {0x2000, 0, {35, 8, k_clear, k_lit, 0x55667788}, 4},
        {0x2000, 4, {34, 5, k_clear, k_lit, 0x55667788}, 5},
        {0x2000, 0, {12, 8, k_clear, k_lit}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " effect " << std::dec << c.effect
                                        << " kind " << int{c.mip_kind});
        Material m;
        m.flags = c.flags;
        Texture t;
        t.mip_kind = c.mip_kind;
        write(m, true, t);
        EXPECT_EQ(apply(c.effect), 1u);
        expect_outcome(outcome(), c.want);
    }
}

TEST_F(MaterialTest, TexturedMaterialCommandsAroundTheLoad) {
    Material m;
    m.flags = 0x2000;
    m.scale_s = 0x0800;
    m.scale_t = 0x0400;
    Texture t;
    t.min_level = 2;
    t.mip_kind = 3;
    write(m, true, t);
    apply(0);
    // The recorded calls stand among the rows in the order they happened. The cache entry is held
    // through the load and the combine set-up and released before the render mode is written. A
    // minimum level of 2 appears as 0x0200 in the primitive colour command.
    EXPECT_TRUE(same_rows(
        frame_rows(),
        {called("res_get"), called("tex_load", {{"image", 0}, {"palette", 0}, {"S", 0x800}, {"T", 0x400},
                                                    {"mode S", 0}, {"mode T", 0}, {"shift", 0}}),
         raw(0xE3000F00, 0x00010000), raw(0xFA000200, 0x11223344), raw(0xFC26A004, 0x1FFC93FC),
         called("res_release", {{"entry", 0x80600000}}), raw(0xE200001C, 0xC8112478), raw(0xD9D9FBFB, 0), raw(0xD9FFFFFF, 0x00230404)}));
}

TEST_F(MaterialTest, FrameScalesAndModesOfTheLoad) {
    Texture t;
    t.images = 3;
    t.palettes = 2;
    t.divisor = 4;
    t.log_w = 5;
    t.log_h = 4;
    // The frame number used when a case passes -1.
    at(k_anim_frame_counter).u32(10);
    struct Row_ {
        uint32_t flags;
        int32_t frame;
        uint8_t divisor;
        std::vector<fh_test::dl::Shown> want;
    };
    // A frame of -1 uses the counter divided by the divisor: 10 / 4 = 2, so image 2 % 3 = 2 and
    // palette 2 % 2 = 0. A divisor of 0 acts as 1, giving image 10 % 3 = 1. An explicit frame 5 is
    // not divided: image 5 % 3 = 2, palette 5 % 2 = 1. Flag 0x10 replaces the material's scales by
    // 64 times the texture size: 32 x 64 = 0x800 and 16 x 64 = 0x400.
    const Row_ cases[] = {
        {0, -1, 4, {{"image", 2}, {"palette", 0}, {"S", 0x100}, {"T", 0x200}, {"mode S", 0}, {"mode T", 0}}},
        {0, -1, 0, {{"image", 1}, {"palette", 0}, {"S", 0x100}, {"T", 0x200}, {"mode S", 0}, {"mode T", 0}}},
        {0, 5, 4, {{"image", 2}, {"palette", 1}, {"S", 0x100}, {"T", 0x200}, {"mode S", 0}, {"mode T", 0}}},
        {0x10, 0, 4, {{"image", 0}, {"palette", 0}, {"S", 0x800}, {"T", 0x400}, {"mode S", 0}, {"mode T", 0}}},
        {0x20, 0, 4, {{"image", 0}, {"palette", 0}, {"S", 0x100}, {"T", 0x200}, {"mode S", 2}, {"mode T", 2}}},
        {0x20 | 0x800, 0, 4, {{"image", 0}, {"palette", 0}, {"S", 0x100}, {"T", 0x200}, {"mode S", 3}, {"mode T", 3}}},
        {0x8000, 0, 4, {{"image", 0}, {"palette", 0}, {"S", 0x100}, {"T", 0x200}, {"mode S", 1}, {"mode T", 0}}},
        {0x10000, 0, 4, {{"image", 0}, {"palette", 0}, {"S", 0x100}, {"T", 0x200}, {"mode S", 0}, {"mode T", 1}}},
    };
    for (const Row_& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " frame " << std::dec << c.frame);
        Material m;
        m.flags = c.flags;
        m.scale_s = 0x100;
        m.scale_t = 0x200;
        t.divisor = c.divisor;
        write(m, true, t);
        // Calls add up over the loop, so without this the count of one load would fail from the
        // second case on.
        fakes.clear_calls();
        apply(0, 1, 1, c.frame);
        auto loads = fakes.calls_of("tex_load");
        ASSERT_EQ(loads.size(), 1u);
        std::vector<std::pair<std::string, std::string>> want;
        // The recorded call holds name and text pairs in argument order. The shift is the last
        // argument and is 0 in every case, so it is added here instead of in the table.
        for (const auto& w : c.want) want.emplace_back(w.name, w.text);
        want.emplace_back("shift", "0");
        EXPECT_EQ(loads[0].shown, want);
    }
}

TEST_F(MaterialTest, SkippedMaterialsAppendNothing) {
    Material translucent;
    translucent.flags = 0x100;
    // With flag 0x100 and zero alpha the material would draw nothing, so the call returns 0 at
    // once.
    translucent.prim = 0x11223300;  // alpha 0
    write(translucent, true);
    EXPECT_EQ(apply(0), 0u);
    EXPECT_EQ(dl_ptr(), dl_buffer);
    EXPECT_TRUE(fakes.calls_of("tex_acquire").empty()) << "skipped before the texture is asked for";

    Material loading;
    // Written without the fixture's helper, which would enter a loaded texture; here the cache
    // must report the entry as still pending.
    loading.texture = 0x00777700;
    loading.block().write(rdram, k_material);
    cache().pending(0x00777700);
    EXPECT_EQ(apply(0), 0u) << "texture still loading";
    EXPECT_EQ(dl_ptr(), dl_buffer);

    Texture no_images;
    no_images.images = 0;
    // The cache entry from the first material is used again with a header that now says zero
    // images. That count can be read only after the entry has been fetched, so this skip has a
    // reference to return.
    write(Material{}, true, no_images);
    EXPECT_EQ(apply(0), 0u) << "a texture without images";
    EXPECT_EQ(dl_ptr(), dl_buffer);
    // Counted over the whole test, so the two earlier skips released nothing.
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u) << "its reference is given back";
}

}  // namespace
