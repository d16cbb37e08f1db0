// Texture loading: the resource requests of textures, what a loaded texture
// holds, and the commands that bring an image (and its palette) into texture
// memory and set tile 0 up for drawing. The loader remembers what it loaded
// last, so a material drawn again with the same texture costs one pipe sync.
#include <atomic>
#include <cstdio>

#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/models.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using models::call;
using models::count;
using models::entry;

// tex_load_state: what the last load put into texture memory.
constexpr uint32_t k_last_key = 0x800B0CE0;  // 0 forces the next load
constexpr uint32_t k_last_image = 0x800E6BF8;
constexpr uint32_t k_last_palette = 0x800E6BFC;
constexpr uint32_t k_last_mode_s = 0x800E6C00;
constexpr uint32_t k_last_mode_t = 0x800E6C04;

// The tag the texture requests carry in the resource cache.
constexpr uint32_t k_texture_tag = 0x800A8F78;

// Fixed load lists of the game's data: the mip-mapped kinds (plain and mirrored
// in S), the two detailed kinds, and the intensity image.
constexpr uint32_t k_mip_list = 0x800B1090;
constexpr uint32_t k_mip_list_mirrored = 0x800B1110;
constexpr uint32_t k_mip_list_kind2 = 0x800B1190;
constexpr uint32_t k_mip_list_kind3 = 0x800B1228;
constexpr uint32_t k_intensity_list = 0x800B12C0;

constexpr uint32_t k_loadsync = 0xE6000000;
constexpr uint32_t k_tilesync = 0xE8000000;
constexpr uint32_t k_settimg = 0xFD000000;
constexpr uint32_t k_settile = 0xF5000000;
constexpr uint32_t k_loadblock = 0xF3000000;
constexpr uint32_t k_settilesize = 0xF2000000;
constexpr uint32_t k_texture_lut = 0xE3001001;  // G_SETOTHERMODE_H over the texture-LUT bits
constexpr uint32_t k_texture_detail = 0xE3000D01;
constexpr uint32_t k_loadtlut = 0xF0000000;

// Texture header bytes.
constexpr uint32_t k_format = 0;
constexpr uint32_t k_log_width = 2;
constexpr uint32_t k_log_height = 3;
constexpr uint32_t k_mip_kind = 5;

// The image and palette block entries of a texture resource.
constexpr uint32_t k_images = 1;
constexpr uint32_t k_palettes = 2;

// A loaded texture's three parts, found through its block's offsets, each checked
// against the block the resource entry holds: the header's six bytes, and the
// count word and offset words of the image and palette blocks. Texture data
// comes from the ROM or a mod: one whose offsets lead out of its block has no
// usable parts and is treated as a texture without images (which every caller
// already handles), with one line the first time. An empty block (count 0) is
// no texture either, silently.
struct Parts {
    uint32_t header = 0, images = 0, palettes = 0;
    int32_t image_count = 0, palette_count = 0;  // counts as stored; only positive ones name entries
    uint64_t end = 0;                            // just past the block
    bool usable = false;

    // Address of entry i of the image or palette block, or 0 when it lies outside the block.
    uint32_t at(uint8_t* rdram, uint32_t part, uint32_t i) const {
        const uint64_t word = uint64_t{part} + 4 + 4 * uint64_t{i};
        if (word + 4 > end) return 0;
        const uint64_t address = uint64_t{part} + kalvo::read_u32(rdram, static_cast<uint32_t>(word));
        return address < end ? static_cast<uint32_t>(address) : 0;
    }
};

void report_damaged_texture() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr, "[game] a texture's offsets lead out of its block; it is drawn without it\n");
}

Parts texture_parts(uint8_t* rdram, uint32_t tex) {
    Parts p;
    const uint32_t block = read_u32(rdram, tex + kernel::res_entry::block);
    p.end = uint64_t{block} + read_u32(rdram, tex + kernel::res_entry::size);
    // The block's count (0: no texture), then the offset words of its three entries.
    if (uint64_t{block} + 4 <= p.end && read_u32(rdram, block) == 0) return p;
    if (uint64_t{block} + 16 > p.end) {
        report_damaged_texture();
        return p;
    }
    // A byte is read through the word that holds it (the xor-3 rule): whole words count.
    auto part = [&](uint32_t i, uint64_t bytes) -> uint32_t {
        const uint64_t address = uint64_t{block} + read_u32(rdram, block + 4 + 4 * i);
        const uint64_t first = address & ~uint64_t{3}, last = (address + bytes + 3) & ~uint64_t{3};
        return first >= block && last <= p.end ? static_cast<uint32_t>(address) : 0;
    };
    // Each offset table: its count word and one offset word per entry.
    auto table_fits = [&](uint32_t table, int32_t n) {
        return uint64_t{table} + 4 + 4 * uint64_t(n > 0 ? n : 0) <= p.end;
    };
    p.header = part(0, 6);
    p.images = part(k_images, 4);
    p.palettes = part(k_palettes, 4);
    if (p.header != 0 && p.images != 0 && p.palettes != 0) {
        p.image_count = count(rdram, p.images);
        p.palette_count = count(rdram, p.palettes);
        p.usable = table_fits(p.images, p.image_count) && table_fits(p.palettes, p.palette_count);
    }
    if (!p.usable) {
        report_damaged_texture();
        p = Parts{};
    }
    return p;
}

// An index brought into [0, n): the remainder, negatives too. The loader is handed
// frames the material set-up already reduced; others come straight from draw calls.
uint32_t wrap_index(int32_t index, int32_t n) {
    int32_t r = index % n;
    return U32(r < 0 ? r + n : r);
}

struct Tile {
    uint32_t mode_s, mode_t;  // bit 0 mirror, bit 1 clamp
    uint32_t log_w, log_h;
    uint32_t shift;
    // The G_SETTILE second word of tile t: a clamped axis repeats nothing, so its mask is 0.
    uint32_t word(uint32_t t) const {
        uint32_t mask_s = (mode_s & 2) != 0 ? 0 : log_w & 0xF;
        uint32_t mask_t = (mode_t & 2) != 0 ? 0 : log_h & 0xF;
        return (t << 24) | ((mode_t & 3) << 18) | (mask_t << 14) | ((shift & 0xF) << 10) | ((mode_s & 3) << 8) |
               (mask_s << 4) | (shift & 0xF);
    }
};

// G_LOADBLOCK's second word for n units with rows of m 64-bit words.
uint32_t load_block_word(uint32_t n, uint32_t m) {
    if (m == 0) m = 1;
    uint32_t units = (n < 2048 ? n : 2048) - 1;
    uint32_t dxt = (2047 + m) / m;
    return 0x07000000 | ((units & 0xFFF) << 12) | (dxt & 0xFFF);
}

// The eight image commands of the block-loaded formats 0 to 3.
void append_block_image(uint8_t* rdram, uint32_t format, uint32_t image, const Tile& tile) {
    uint32_t w = 1u << (tile.log_w & 31), h = 1u << (tile.log_h & 31);
    uint32_t texels = w * h;
    // Image and load format (RDP fmt and siz in bits 19-23), load size, row words,
    // render-tile format and line length in 64-bit words, and the texture LUT.
    uint32_t load_format = 0x500000, n = (texels + 1) >> 1, m = w >> 3;
    uint32_t tile_w0 = 0xF5480000, line = (w + 7) >> 3, lut = 0x00008000;
    switch (format) {
        case 1:
        case 3:
            n = (texels + 3) >> 2;
            m = w >> 4;
            tile_w0 = 0xF5400000;
            line = ((w >> 1) + 7) >> 3;
            lut = format == 1 ? 0x00008000 : 0x0000C000;
            break;
        case 2:
            load_format = 0x180000;
            n = texels;
            m = (4 * w) >> 3;
            tile_w0 = 0xF5180000;
            line = (2 * w + 7) >> 3;
            lut = 0;
            break;
        default:
            break;
    }
    dl::append(rdram, k_settimg | load_format, image);
    dl::append(rdram, k_settile | load_format, tile.word(7));
    dl::append(rdram, k_loadsync, 0);
    dl::append(rdram, k_loadblock, load_block_word(n, m));
    dl::append(rdram, models::k_pipesync, 0);
    dl::append(rdram, tile_w0 | ((line & 0x1FF) << 9), tile.word(0));
    uint32_t size = (((w - 1) << 14) & 0x00FFF000) | (((h - 1) << 2) & 0xFFF);
    dl::append(rdram, k_settilesize, size);
    dl::append(rdram, k_texture_lut, lut);
}

void append_palette(uint8_t* rdram, uint32_t format, uint32_t palette) {
    dl::append(rdram, 0xFD100000, palette);
    dl::append(rdram, k_tilesync, 0);
    dl::append(rdram, 0xF5000100, 0x07000000);  // load tile 7 at TMEM word 256
    dl::append(rdram, k_loadsync, 0);
    dl::append(rdram, k_loadtlut, format == 0 ? 0x073FC000 : 0x0703C000);
    dl::append(rdram, models::k_pipesync, 0);
}

void append_texture(uint8_t* rdram, uint32_t level, uint32_t scale_s, uint32_t scale_t) {
    dl::append(rdram, models::k_texture_off | (level << 11) | 2, (scale_s << 16) | (scale_t & 0xFFFF));
}
}  // namespace

// model_preload_textures 0x002106EC  a0=model slot a1=allocation class
// Requests every texture of the model's materials without keeping a reference,
// so that they load in the background before the model is first drawn.
void model_preload_textures(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t model = read_u32(rdram, U32(ctx->r4)), alloc_class = U32(ctx->r5);
    uint32_t variants = entry(rdram, model, models::model_entry::variants);
    for (int32_t v = 0; v < count(rdram, variants); ++v) {
        uint32_t variant = entry(rdram, variants, U32(v));
        for (int32_t e = 0; e < count(rdram, variant); ++e) {
            uint32_t material = entry(rdram, entry(rdram, variant, U32(e)), models::element_material);
            uint32_t id = material + models::material_field::texture;
            if (read_u32(rdram, id) == 0) continue;
            uint32_t tex = call(rdram, ctx, tex_acquire, {id, alloc_class, 0});
            if (tex != 0) call(rdram, ctx, res_release, {0, tex});
        }
    }
}

// id_pair_clear 0x0021084C  a0=address
void id_pair_clear(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, U32(ctx->r4), 0xFFFFFFFFu);
    write_u32(rdram, U32(ctx->r4) + 4, 0);
}

// tex_load 0x0024D6F8  a0=texture_id a1=entry a2=image index a3=palette index
// sp+16=S scale sp+20=T scale sp+24=S mode sp+28=T mode sp+32=shift
// Indexes outside the texture's images or palettes wrap by remainder. A texture
// without images (a damaged one included, see texture_parts), or a mip-mapped one
// of a kind without a load list, loads nothing: only G_TEXTURE goes out, and the
// next load starts afresh.
void tex_load(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t id = U32(ctx->r4), tex = U32(ctx->r5);
    int32_t image_arg = S32(ctx->r6), palette_arg = S32(ctx->r7);
    uint32_t scale_s = kalvo::arg_u32(rdram, ctx, 4), scale_t = kalvo::arg_u32(rdram, ctx, 5);
    uint32_t mode_s = kalvo::arg_u32(rdram, ctx, 6), mode_t = kalvo::arg_u32(rdram, ctx, 7);
    uint32_t shift = kalvo::arg_u32(rdram, ctx, 8);
    call(rdram, ctx, res_mark_frame_use, {0, tex});

    const Parts parts = texture_parts(rdram, tex);
    const uint32_t header = parts.header;
    const int32_t image_count = parts.image_count, palette_count = parts.palette_count;
    uint32_t format = parts.usable ? read_u8(rdram, header + k_format) : 0;
    uint32_t image_index = image_count > 0 ? wrap_index(image_arg, image_count) : 0;
    uint32_t palette_index = palette_count > 0 ? wrap_index(palette_arg, palette_count) : 0;
    uint32_t image = image_count > 0 ? parts.at(rdram, parts.images, image_index) : 0;
    uint32_t palette = palette_count > 0 ? parts.at(rdram, parts.palettes, palette_index) : 0;
    if (image_count > 0 && (image == 0 || (palette_count > 0 && palette == 0))) report_damaged_texture();
    if (image == 0 || (palette_count > 0 && palette == 0) ||
        (format == 4 && read_u8(rdram, header + k_mip_kind) > 3)) {
        write_u32(rdram, k_last_key, 0);
        append_texture(rdram, 0, scale_s, scale_t);
        return;
    }

    uint32_t key = read_u32(rdram, id);
    bool same_texture = key == read_u32(rdram, k_last_key);
    bool load_image = !same_texture || image_index != read_u32(rdram, k_last_image) ||
                      mode_s != read_u32(rdram, k_last_mode_s) || mode_t != read_u32(rdram, k_last_mode_t);
    bool load_palette = !same_texture || palette_index != read_u32(rdram, k_last_palette);
    uint32_t level = format == 4 ? 5 : format == 5 ? 6 : 0;
    if (!load_image && !load_palette) {
        dl::append(rdram, models::k_pipesync, 0);
        append_texture(rdram, level, scale_s, scale_t);
        return;
    }
    write_u32(rdram, k_last_key, key);
    write_u32(rdram, k_last_image, image_index);
    write_u32(rdram, k_last_palette, palette_index);
    write_u32(rdram, k_last_mode_s, mode_s);
    write_u32(rdram, k_last_mode_t, mode_t);

    Tile tile{mode_s, mode_t, read_u8(rdram, header + k_log_width), read_u8(rdram, header + k_log_height), shift};
    switch (format) {
        case 0:
        case 1:
        case 2:
        case 3:
            if (load_image) append_block_image(rdram, format, image, tile);
            // A palette-less texture of a palette format has nothing to load from.
            if (load_palette && format != 2 && palette_count > 0) append_palette(rdram, format, palette);
            break;
        case 4:
            if (load_image) {
                dl::append(rdram, models::k_pipesync, 0);
                dl::append(rdram, 0xFD100000, image);
                uint32_t kind = read_u8(rdram, header + k_mip_kind);
                uint32_t list = (mode_s & 1) != 0 ? k_mip_list_mirrored : k_mip_list;
                if (kind == 0) dl::append(rdram, k_texture_detail, 0);
                if (kind == 1) dl::append(rdram, k_texture_detail, 0x00020000);
                if (kind == 2) list = k_mip_list_kind2;
                if (kind == 3) list = k_mip_list_kind3;
                dl::append(rdram, models::k_call_dl, list);
            }
            break;
        case 5:
            if (load_image) {
                dl::append(rdram, models::k_pipesync, 0);
                dl::append(rdram, 0xFD900000, image);
                dl::append(rdram, models::k_call_dl, k_intensity_list);
            }
            break;
        default:
            break;
    }
    append_texture(rdram, level, scale_s, scale_t);
}

// id_pair_set 0x0024E4DC  a0=address a1=word A a2=word B
void id_pair_set(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, U32(ctx->r4), U32(ctx->r5));
    write_u32(rdram, U32(ctx->r4) + 4, U32(ctx->r6));
}

// tex_level_entry 0x0024E4E8  a0=texture_id out a1=texture index in the level's data bank
void tex_level_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t id = U32(ctx->r4), index = U32(ctx->r5);
    call(rdram, ctx, world_block3c_entry, {rendering_data::world_record, index, id, id + 4});
}

// tex_acquire 0x0024E510  a0=texture_id a1=allocation class a2=wait flag
// -> v0=entry with one reference, or 0 while the texture is not loaded
void tex_acquire(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t id = U32(ctx->r4), alloc_class = U32(ctx->r5), wait = U32(ctx->r6);
    kalvo::open_frame(ctx, 0x20);
    uint32_t result = call(rdram, ctx, res_get,
                           {0, read_u32(rdram, id), read_u32(rdram, id + 4), alloc_class, 0, models::k_tex_post_load,
                            k_texture_tag, wait});
    kalvo::close_frame(ctx, 0x20);
    kalvo::set_result_u32(ctx, result);
}

// tex_resolve_parts 0x0024E55C  a0=entry a1=texture_info out: image count,
// palette count, header address (all 0 for an empty block)
void tex_resolve_parts(uint8_t* rdram, kalvo_context* ctx) {
    const Parts parts = texture_parts(rdram, U32(ctx->r4));
    const uint32_t info = U32(ctx->r5);
    write_u32(rdram, info, U32(parts.image_count));
    write_u32(rdram, info + 4, U32(parts.palette_count));
    write_u32(rdram, info + 8, parts.header);
}

// tex_invalidate_cache 0x0024E5D8  (no arguments)
// For code that changed texture memory by other means: the next load reloads.
void tex_invalidate_cache(uint8_t* rdram, kalvo_context*) { write_u32(rdram, k_last_key, 0); }

// tex_post_load 0x0024E5E8  a0=(ignored) a1=handle
// Packed texture data is decoded into a block of its own.
void tex_post_load(uint8_t* rdram, kalvo_context* ctx) {
    call(rdram, ctx, res_unpack, {U32(ctx->r5), 0});
}

}  // namespace game
