// Texture loading: the commands of every format, the loader's one-entry cache,
// clamp and mirror, indexes out of range, and the texture requests.
#include <gtest/gtest.h>

#include <functional>

#include "model_kit.h"
#include "kernel/kernel.h"
#include "rendering/rendering.h"

namespace textures_test {

using namespace fh_test::dl;
using model_kit::pipesync;
using model_kit::operator+;
using model_kit::Texture;

// Checks the display list the texture loader writes and the requests the texture code sends to the
// resource cache. A load test puts a texture block in memory, gets a cache entry for it and runs
// the loader on a rewound list, while helper functions build the rows to expect. The loader
// remembers its last texture, image, palette and modes between calls, so results depend on the
// order of loads, and a test that needs a full load clears that memory. The request tests use a
// fake cache that logs what it was asked.
constexpr uint32_t k_texture = 0x80500000;
constexpr uint32_t k_id = 0x80510000;  // texture_id {ROM address, size}
constexpr uint32_t k_rom = 0x00123400;
constexpr uint32_t k_last_key = 0x800B0CE0;

struct Load {
    int32_t image = 0, palette = 0;
    uint32_t scale_s = 0x400, scale_t = 0x800, mode_s = 0, mode_t = 0, shift = 0;
};

class TexLoadTest : public model_kit::ModelTest {
protected:
    // Must run before load, which passes on m_entry. Writing the block anew also undoes the damage
    // a former case did to it; the loader's own memory of the last texture stays.
    uint32_t prepare(const Texture& t) {
        t.write(rdram, k_texture);
        at(k_id).u32(k_rom).u32(0x1000);
        m_entry = cache().entry_for(k_texture, t.bytes());
        return m_entry;
    }
    // Returns the rows of this one load, since the list is rewound first; the loader's one-entry
    // cache is not reset.
    std::vector<Row> load(const Load& l) {
        rewind_list();
        call(game::tex_load, {k_id, m_entry, static_cast<uint32_t>(l.image), static_cast<uint32_t>(l.palette),
                              l.scale_s, l.scale_t, l.mode_s, l.mode_t, l.shift});
        return read(rdram, dl_buffer, dl_ptr());
    }
    uint32_t image(uint32_t k) { return Texture::image(rdram, k_texture, k); }
    uint32_t palette(uint32_t k) { return Texture::palette(rdram, k_texture, k); }
    uint32_t m_entry = 0;
};

// The image commands of the block-loaded formats of a 32 x 32 texture with modes
// 0 and shift 0, written out from the load table.
std::vector<Row> block_image(uint32_t format, uint32_t image) {
    struct Words {
        uint32_t settimg, settile7, load, render, lut;
    };
    const Words w[] = {
        {0xFD500000, 0xF5500000, 0x071FF200, 0xF5480800, 0x00008000},
        {0xFD500000, 0xF5500000, 0x070FF400, 0xF5400400, 0x00008000},
        {0xFD180000, 0xF5180000, 0x073FF080, 0xF5181000, 0x00000000},
        {0xFD500000, 0xF5500000, 0x070FF400, 0xF5400400, 0x0000C000},
    };
    const Words& f = w[format];
    // Eight rows, so a palette load that follows starts at index 8. The tile size 0x7C is (32 - 1)
    // x 4, in quarter texels.
    return {raw(f.settimg, image),          raw(f.settile7, 0x07014050), raw(0xE6000000, 0), raw(0xF3000000, f.load),
            pipesync(),                     raw(f.render, 0x00014050),   raw(0xF2000000, 0x0007C07C),
            raw(0xE3001001, f.lut)};
}

// The count field holds colours minus one from bit 14 up: 0x3FC000 is 255, for 256 colours in
// format 0, and 0x03C000 is 15, for 16 colours in the other paletted formats.
std::vector<Row> palette_load(uint32_t format, uint32_t palette) {
    return {raw(0xFD100000, palette), raw(0xE8000000, 0), raw(0xF5000100, 0x07000000), raw(0xE6000000, 0),
            raw(0xF0000000, format == 0 ? 0x073FC000 : 0x0703C000), pipesync()};
}

// Formats 4 and 5 point at the image and call a ready-made list. Mip kinds 0 and 1 share a list
// and differ in the mode word set before it; kinds 2 and 3 set none.
std::vector<Row> image_rows(uint32_t format, uint32_t image, uint32_t mip_kind = 0) {
    if (format <= 3) return block_image(format, image);
    if (format == 5) return {pipesync(), raw(0xFD900000, image), raw(0xDE000000, 0x800B12C0)};
    std::vector<Row> rows = {pipesync(), raw(0xFD100000, image)};
    const uint32_t lists[] = {0x800B1090, 0x800B1090, 0x800B1190, 0x800B1228};
    if (mip_kind == 0) rows.push_back(raw(0xE3000D01, 0));
    if (mip_kind == 1) rows.push_back(raw(0xE3000D01, 0x00020000));
    rows.push_back(raw(0xDE000000, lists[mip_kind]));
    return rows;
}

Row tex_cmd(uint32_t format, uint32_t s = 0x400, uint32_t t = 0x800) {
    uint32_t level = format == 4 ? 5 : format == 5 ? 6 : 0;
    return raw(0xD7000002 | (level << 11), (s << 16) | t);
}

TEST_F(TexLoadTest, EveryFormatLoadsWhatChangedAndNothingElse) {
    for (uint8_t format = 0; format <= 5; ++format) {
        SCOPED_TRACE(testing::Message() << "format " << int{format});
        Texture t;
        t.format = format;
        prepare(t);
        // All formats load from the same ROM address, so without this the loader would take the
        // next format for the texture it already has.
        kalvo::write_u32(rdram, k_last_key, 0);
        bool paletted = format == 0 || format == 1 || format == 3;
        std::vector<Row> first = image_rows(format, image(0));
        if (paletted) first = first + palette_load(format, palette(0));
        EXPECT_TRUE(same_rows(load({}), first + std::vector<Row>{tex_cmd(format)}));
        EXPECT_TRUE(same_rows(load({}), {pipesync(), tex_cmd(format)})) << "the same texture again";
        // Only what changed is sent. In a format without a palette the new index still counts as a
        // change: nothing is loaded, yet the pipe sync of an exact repeat is gone.
        std::vector<Row> other_palette = paletted ? palette_load(format, palette(1)) : std::vector<Row>{};
        EXPECT_TRUE(same_rows(load({.palette = 1}), other_palette + std::vector<Row>{tex_cmd(format)}));
        EXPECT_TRUE(same_rows(load({.image = 1, .palette = 1}),
                              image_rows(format, image(1)) + std::vector<Row>{tex_cmd(format)}));
        // Other modes reload the image only (mode 1 mirrors: masks and lists stay).
        std::vector<Row> mirrored = load({.image = 1, .palette = 1, .mode_t = 1});
        EXPECT_FALSE(mirrored.size() == 2u) << "a change of modes reloads";
        EXPECT_EQ(mirrored.back(), tex_cmd(format));
    }
}

TEST_F(TexLoadTest, FirstLoadOfA32By32Format0Texture) {
    prepare(Texture{});
    std::vector<Row> got = load({});
    ASSERT_GE(got.size(), 8u);
    EXPECT_EQ(got[1].w1, 0x07014050u) << "load tile: masks 5 in S and T";
    // One byte a texel: 32 x 32 is 1024 bytes or 512 units of 16 bits, stored as 511. A row is 32
    // bytes or 4 words of 64 bits, and dxt is 2048 / 4 = 512.
    EXPECT_EQ(got[3].w1, 0x071FF200u) << "512 units, dxt 512";
    EXPECT_EQ(got[5].w0, 0xF5480800u) << "render tile: a line of 4 words";
    EXPECT_EQ(got[6].w1, 0x0007C07Cu);
}

TEST_F(TexLoadTest, ClampClearsTheMaskMirrorKeepsIt) {
    prepare(Texture{});
    struct Case {
        uint32_t mode_s, mode_t, tile7;
    } cases[] = {
        {2, 0, 0x07014200},  // clamp in S: masks 0, cms 2
        {1, 0, 0x07014150},  // mirror in S: masks 5, cms 1
        {0, 3, 0x070C0050},  // mirror and clamp in T: maskt 0, cmt 3
    };
    // Each case has other modes than the one before, which alone makes the loader send the image
    // again; no invalidation is needed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile7);
        std::vector<Row> got = load({.mode_s = c.mode_s, .mode_t = c.mode_t});
        ASSERT_GE(got.size(), 6u);
        EXPECT_EQ(got[1].w1, c.tile7);
        EXPECT_EQ(got[5].w1, c.tile7 & 0x00FFFFFF) << "the render tile is tile 0 with the same modes";
    }
    // The modes are those of the last case, so this is a repeat although the shift is new. A
    // caller that changes only the shift must invalidate the cache first.
    EXPECT_EQ(load({.mode_t = 3, .shift = 15}).size(), 2u) << "the shift is not part of the cache";
    call(game::tex_invalidate_cache);
    std::vector<Row> shifted = load({.mode_t = 3, .shift = 15});
    // Shift 15 fills bits 0 to 3 for S and bits 10 to 13 for T: 0x50 + 0x0F + 0x3C00 = 0x3C5F.
    EXPECT_EQ(shifted[1].w1, 0x070C3C5Fu) << "the shift goes into both axes";
}

TEST_F(TexLoadTest, InvalidateForcesAReloadOfTheSameTexture) {
    prepare(Texture{});
    load({});
    EXPECT_EQ(load({}).size(), 2u);
    call(game::tex_invalidate_cache);
    EXPECT_TRUE(same_rows(load({}), block_image(0, image(0)) + palette_load(0, palette(0)) +
                                        std::vector<Row>{tex_cmd(0)}));
}

TEST_F(TexLoadTest, FormatsFromSixLoadNothingButKeepTheCacheWords) {
    Texture t;
    t.format = 6;
    prepare(t);
    EXPECT_TRUE(same_rows(load({}), {tex_cmd(0)}));
    EXPECT_EQ(kalvo::read_u32(rdram, k_last_key), k_rom);
    // The ROM address was stored even though no image was sent, so this second load counts as a
    // repeat and gains the pipe sync.
    EXPECT_TRUE(same_rows(load({}), {pipesync(), tex_cmd(0)}));
}

TEST_F(TexLoadTest, IndexesWrapIntoTheTexturesImagesAndPalettes) {
    Texture t;
    t.images = 3;
    t.palettes = 2;
    prepare(t);
    struct Case {
        int32_t image, palette;
        uint32_t want_image, want_palette;
    } cases[] = {{4, 3, 1, 1}, {-1, -3, 2, 1}, {-6, 2, 0, 0}};
    // Negative indexes wrap upwards: image -1 of 3 is 2 and palette -3 of 2 is 1, where the % of
    // C++ would give -1 for both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        call(game::tex_invalidate_cache);
        std::vector<Row> got = load({.image = c.image, .palette = c.palette});
        ASSERT_GE(got.size(), 9u);
        EXPECT_EQ(got[0].w1, image(c.want_image));
        EXPECT_EQ(got[8].w1, palette(c.want_palette));
    }
}

TEST_F(TexLoadTest, TexturesWithNothingToLoadGiveOnlyTheTextureCommand) {
    Texture empty;
    empty.images = 0;
    Texture unknown_mip;
    unknown_mip.format = 4;
    unknown_mip.mip_kind = 4;
    for (const Texture& t : {empty, unknown_mip}) {
        prepare(t);
        EXPECT_TRUE(same_rows(load({}), {tex_cmd(0)}));
        EXPECT_EQ(kalvo::read_u32(rdram, k_last_key), 0u) << "the next load starts afresh";
    }
    EXPECT_EQ(cache().marked().size(), 2u) << "each load marks its texture for the frame";
}

// Texture data comes from the ROM or a mod: a block whose offsets or counts lead
// out of the block its entry holds loads nothing (only G_TEXTURE, the next load
// afresh), and when its own tables do not fit it has no parts at all.
TEST_F(TexLoadTest, DamagedBlocksLoadNothing) {
    // Reads the table offset when a case runs, after prepare has written a whole block; read any
    // earlier, it would come from stale memory.
    auto images = [&] { return k_texture + kalvo::read_u32(rdram, k_texture + 8); };
    auto palettes = [&] { return k_texture + kalvo::read_u32(rdram, k_texture + 12); };
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool no_parts;  // tex_resolve_parts answers nothing
    };
    // Image and palette tables hold a count, then one offset per entry, so + 8 is the offset of
    // index 1, the one this test loads. An offset of 0xFFFFFFF0 added to a 32-bit address wraps to
    // 16 bytes below it.
    const Case cases[] = {
        {"a block larger than its entry", [&] { kalvo::write_u32(rdram, m_entry + 4, 40); }, true},
        {"the header past the block", [&] { at(k_texture + 4).u32(0x7FFFFFF0); }, true},
        {"the image table past the block", [&] { at(k_texture + 8).u32(Texture{}.bytes()); }, true},
        {"more images than their table", [&] { at(images()).u32(0x7FFFFFFF); }, true},
        {"an image past the block", [&] { at(images() + 8).u32(0x7FFFFFF0); }, false},
        {"a palette past the block", [&] { at(palettes() + 8).u32(0xFFFFFFF0); }, false},
    };
    constexpr uint32_t info = 0x80520000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(Texture{});
        c.damage();
        // A nonzero address that matches no texture here: the load is no repeat, and a 0
        // afterwards must have been written by the loader.
        kalvo::write_u32(rdram, k_last_key, 0x12345678);
        EXPECT_TRUE(same_rows(load({.image = 1, .palette = 1}), {tex_cmd(0)}));
        EXPECT_EQ(kalvo::read_u32(rdram, k_last_key), 0u) << "the next load starts afresh";
        call(game::tex_resolve_parts, {m_entry, info});
        // One bad offset leaves the tables readable, so both counts of 2 and the header are still
        // reported; a table that does not fit gives three zeros.
        EXPECT_EQ(kalvo::read_u32(rdram, info), c.no_parts ? 0u : 2u);
        EXPECT_EQ(kalvo::read_u32(rdram, info + 4), c.no_parts ? 0u : 2u);
        EXPECT_EQ(kalvo::read_u32(rdram, info + 8) == 0, c.no_parts);
    }
}

TEST_F(TexLoadTest, MipKindsChooseTheirLoadLists) {
    for (uint8_t kind = 0; kind <= 3; ++kind) {
        SCOPED_TRACE(int{kind});
        Texture t;
        t.format = 4;
        t.mip_kind = kind;
        prepare(t);
        call(game::tex_invalidate_cache);
        EXPECT_TRUE(same_rows(load({}), image_rows(4, image(0), kind) + std::vector<Row>{tex_cmd(4)}));
    }
    Texture mirrored;
    mirrored.format = 4;
    prepare(mirrored);
    call(game::tex_invalidate_cache);
    EXPECT_EQ(load({.mode_s = 1})[3], raw(0xDE000000, 0x800B1110)) << "mirror in S takes the mirrored list";
}

// ---- requests -----------------------------------------------------------------------------------

using TexRequestTest = model_kit::ModelTest;

TEST_F(TexRequestTest, AcquireAsksTheCacheWithThePostLoadStep) {
    at(k_id).u32(k_rom).u32(0x1000);
    uint32_t tex = cache().loaded(k_rom, k_texture);
    EXPECT_EQ(call(game::tex_acquire, {k_id, 4, 0}).v0, tex);
    ASSERT_EQ(cache().gets().size(), 1u);
    auto g = cache().gets()[0];
    EXPECT_EQ(g.size, 0x1000u);
    EXPECT_EQ(g.alloc_class, 4u);
    EXPECT_EQ(g.post_load, 0x0024E5E8u);
    EXPECT_EQ(g.tag, 0x800A8F78u);
    EXPECT_EQ(g.wait, 0u);
    call(game::res_release, {0, tex});
    // With its data still pending the texture comes back as 0, so a caller must be ready to get
    // none.
    cache().pending(k_rom);
    EXPECT_EQ(call(game::tex_acquire, {k_id, 4, 0}).v0, 0u);
}

TEST_F(TexRequestTest, ResolvePartsCountsImagesAndPalettes) {
    Texture t;
    t.images = 3;
    t.palettes = 0;
    t.write(rdram, k_texture);
    uint32_t tex = cache().entry_for(k_texture, t.bytes());
    constexpr uint32_t info = 0x80520000;
    call(game::tex_resolve_parts, {tex, info});
    EXPECT_EQ(kalvo::read_u32(rdram, info), 3u);
    EXPECT_EQ(kalvo::read_u32(rdram, info + 4), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, info + 8), k_texture + 20) << "the header, after the block's three offsets";
    // A first word of 0 leaves the block without parts; info is filled with sevens, so its three
    // zeros must have been written by the call.
    at(k_texture).u32(0);
    at(info).u32(7).u32(7).u32(7);
    call(game::tex_resolve_parts, {tex, info});
    for (uint32_t w = 0; w < 3; ++w) EXPECT_EQ(kalvo::read_u32(rdram, info + 4 * w), 0u);
}

TEST_F(TexRequestTest, PreloadRequestsEveryTextureAndKeepsNoReference) {
    model_kit::Model m;
    model_kit::Element textured, plain;
    textured.material.texture = 0x00200000;
    textured.material.texture_size = 0x100;
    m.variants = {{textured, plain}, {textured}};
    // The second variant holds a copy of the first material; another ROM address makes the two
    // requests distinct.
    m.variants[1][0].material.texture = 0x00300000;
    m.block().write(rdram, 0x80520000);
    // The preload takes the address of a word that holds the block's address, not the block
    // itself.
    at(0x80530000).u32(0x80520000);
    uint32_t tex = cache().loaded(0x00200000, k_texture);
    call(game::model_preload_textures, {0x80530000, 0x18});
    ASSERT_EQ(cache().gets().size(), 2u) << "the untextured material asks for nothing";
    EXPECT_EQ(cache().gets()[0].rom, 0x00200000u);
    EXPECT_EQ(cache().gets()[0].alloc_class, 0x18u);
    EXPECT_EQ(cache().gets()[1].rom, 0x00300000u);
    EXPECT_EQ(cache().refs(tex), 0u);
}

TEST_F(TexRequestTest, LevelEntryNamesTheBanksEntryAndPostLoadUnpacksInANewBlock) {
    fakes.fake("world_block3c_entry").args({"world", "i", "address_out", "size_out"}).then(
        [](uint8_t* r, kalvo_context* ctx) {
            kalvo::write_u32(r, static_cast<uint32_t>(ctx->r6), 0x00400000 + 0x100 * static_cast<uint32_t>(ctx->r5));
            kalvo::write_u32(r, static_cast<uint32_t>(ctx->r7), 0x80);
        });
    call(game::tex_level_entry, {k_id, 3});
    EXPECT_EQ(kalvo::read_u32(rdram, k_id), 0x00400300u);
    EXPECT_EQ(kalvo::read_u32(rdram, k_id + 4), 0x80u);
    EXPECT_EQ(fakes.calls_of("world_block3c_entry")[0].a[0], 0x800C2A80u);

    call(game::tex_post_load, {0, 0x80540000});
    auto unpack = fakes.calls_of("res_unpack");
    ASSERT_EQ(unpack.size(), 1u);
    EXPECT_EQ(unpack[0].a[0], 0x80540000u);
    EXPECT_EQ(unpack[0].a[1], 0u) << "packed or not, the data gets a block of its own";

    call(game::id_pair_set, {k_id, 5, 6});
    EXPECT_EQ(kalvo::read_u32(rdram, k_id + 4), 6u);
    call(game::id_pair_clear, {k_id});
    // A cleared pair has all ones for its address and not 0, so a check for an empty one must
    // compare with 0xFFFFFFFF.
    EXPECT_EQ(kalvo::read_u32(rdram, k_id), 0xFFFFFFFFu);
    EXPECT_EQ(kalvo::read_u32(rdram, k_id + 4), 0u);
}

}  // namespace
