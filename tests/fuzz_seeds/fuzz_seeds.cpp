// Writes the seed corpora of fuzz targets from the test kits: packed models,
// models over the level's shared data bank and texture blocks, animations as
// their bank holds them, level data for the floor queries, and ROM patches, each
// in the input form of its target (fuzz/fuzz_*.cpp).
// Usage: fuzz_seeds <the fuzz/corpus folder>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/anim_packer.h"
#include "support/bps_kit.h"
#include "support/data_blocks.h"
#include "support/level_builder.h"

namespace {

using fh_test::DataBlock;
using Bytes = std::vector<uint8_t>;

// Big-endian, highest byte first: 0x11223344 gives 11 22 33 44.
void put_word(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_float(Bytes& b, float v) { put_word(b, std::bit_cast<uint32_t>(v)); }
void put_half(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Replaces a seed of the same name and makes missing folders first. A file that cannot be opened
// gives false; a folder that cannot be made throws instead.
bool write_seed(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// ---- models: placement byte, morph time, the packed model ---------------------------------

// `count` vertices of 16 bytes, x = 100 a + j, stored in planes as the ROM does.
DataBlock vertex_array(uint32_t a, uint32_t count) {
    std::vector<Bytes> vertices;
    for (uint32_t j = 0; j < count; ++j) {
        // The 16 bytes first get one fill value, then x overwrites the first two, high byte first.
        // For a = 1 and j = 2 the fill is 0x12 and x = 102 is stored as 00 66.
        Bytes v(16, static_cast<uint8_t>(a * 16 + j));
        uint16_t x = static_cast<uint16_t>(100 * a + j);
        v[0] = static_cast<uint8_t>(x >> 8);
        v[1] = static_cast<uint8_t>(x);
        vertices.push_back(v);
    }
    return DataBlock::array(16, vertices, DataBlock::Order::planar);
}

DataBlock element(int32_t texture, uint32_t id, Bytes stream) {
    // A texture of -1 becomes 0xFFFFFFFF, which marks a material without a texture.
    DataBlock material = DataBlock::words({static_cast<uint32_t>(texture), id, 0x100 * id, 0x10203040, 0x50607080, 0x01000200});
    return DataBlock::offsets({material, DataBlock::bytes(std::move(stream))});
}

DataBlock packed_model(std::vector<DataBlock> arrays, std::vector<DataBlock> variants) {
    // The order matters: the arrays come first and the variants third. The other four pieces fill
    // their places with one word, a different value in each.
    return DataBlock::offsets({DataBlock::offsets(std::move(arrays)), DataBlock::words({0xE1E1E1E1}),
                               DataBlock::offsets(std::move(variants)), DataBlock::words({0xE3E3E3E3}),
                               DataBlock::words({0xE4E4E4E4}), DataBlock::words({0xE5E5E5E5})});
}

Bytes model_seed(uint8_t placement, float time, const DataBlock& model) {
    Bytes b{placement};
    put_float(b, time);
    b.insert(b.end(), model.image().begin(), model.image().end());
    return b;
}

// ---- level textures: a model over the level's shared data bank, or a texture block ---------

// Mode 0: placement, the bank's ROM base, the table's size and the table, the packed model.
Bytes level_model_seed(uint32_t base, const DataBlock& table, const DataBlock& model) {
    // Braces make two bytes here, the mode and the placement; parentheses would call the
    // count-and-value constructor and give an empty vector.
    Bytes b{0, 0};
    put_word(b, base);
    // The size tells a reader where the table ends and the model begins, as the model takes the
    // rest. Being a half word, it limits the table to 65535 bytes.
    put_half(b, static_cast<uint16_t>(table.size()));
    b.insert(b.end(), table.image().begin(), table.image().end());
    b.insert(b.end(), model.image().begin(), model.image().end());
    return b;
}

// Mode 1: the image and palette indexes, placement, the texture block.
Bytes texture_seed(int8_t image, int8_t palette, uint8_t placement, const DataBlock& texture) {
    // Negative indexes are stored in two's complement, so -3 becomes 0xFD.
    Bytes b{1, static_cast<uint8_t>(image), static_cast<uint8_t>(palette), placement};
    b.insert(b.end(), texture.image().begin(), texture.image().end());
    return b;
}

// A texture resource: header (format, frame divisor, log2 width and height, unread, mip kind),
// then `images` images and `palettes` palettes of 32 bytes each.
DataBlock texture_block(uint8_t format, uint8_t mip_kind, uint32_t images, uint32_t palettes) {
    // Builds n blocks of 32 equal bytes, the k-th filled with first + k: two images get 0x10 and
    // 0x11, two palettes 0x80 and 0x81.
    auto pieces = [](uint32_t n, uint8_t first) {
        std::vector<DataBlock> out;
        for (uint32_t k = 0; k < n; ++k) out.push_back(DataBlock::bytes(Bytes(32, static_cast<uint8_t>(first + k))));
        return DataBlock::offsets(out);
    };
    return DataBlock::offsets({DataBlock::bytes({format, 1, 3, 2, 0, mip_kind, 0, 0}), pieces(images, 0x10),
                               pieces(palettes, 0x80)});
}

// ---- animations: placement byte, the animation's six entries -------------------------------

fh_test::AnimationRom animation(int32_t mode, uint16_t frames, int32_t smoothing) {
    namespace pack = fh_test::anim_pack;
    fh_test::AnimationRom a;
    a.frames = frames;
    a.mode = mode;
    a.smoothing = smoothing;
    // These counts must agree with what is packed at the end: three components for the one
    // translation channel, four for each of the two rotation channels.
    a.translation_channels = 1;
    a.rotation_channels = 2;
    a.nodes.resize(2);
    a.nodes[0].translation_channel = 0;
    a.nodes[0].rotation_channel = 0;
    a.nodes[1].rotation_channel = 1;
    a.loop = 1;
    a.events.push_back({});
    // Appends one component over the frames to a shared bit stream, so the order of the calls is
    // part of the format. Mode 2 writes the floats, mode 1 the samples, and another mode the fixed
    // curve.
    auto component = [&](fh_test::BitPacker& p, bool raw_range, float scale) {
        std::vector<float> values;
        std::vector<uint32_t> samples;
        for (uint32_t f = 0; f < frames; ++f) {
            values.push_back(scale * static_cast<float>(f));
            // Wraps at 16 so that a sample fits in the four bits passed to quantised.
            samples.push_back(f % 16);
        }
        pack::Range range = raw_range ? pack::Range::floats(0.0f, 8.0f) : pack::Range::fractions(10, 50);
        if (mode == 2) {
            pack::raw(p, values);
        } else if (mode == 1) {
            pack::quantised(p, range, 4, samples);
        } else {
            // Two pieces, one up to frame 3 and one up to the frame count, so an animation packed
            // this way needs more than 3 frames. The values stay within 31, the most that five
            // bits hold.
            pack::curve(p, range, 5, {{3, {1, 9, 20, 31}}, {static_cast<uint32_t>(frames), {31, 12, 4, 0}}});
        }
    };
    for (uint32_t c = 0; c < 3; ++c) component(a.translations, true, 1.0f + static_cast<float>(c));
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t c = 0; c < 4; ++c) component(a.rotations, false, 0.1f * static_cast<float>(c + k));
    return a;
}

Bytes anim_seed(uint8_t placement, const fh_test::AnimationRom& a) {
    Bytes b{placement};
    const DataBlock block = a.block();
    b.insert(b.end(), block.image().begin(), block.image().end());
    return b;
}

// ---- levels: placement, three points, counts, surfaces, vertices, triangles, cells ---------

using Tri = fh_test::LevelBuilder::Tri;
using Cell = fh_test::LevelBuilder::Cell;

// Mind the order: the arguments go x, z, height, while a vertex is stored x, y, z. A corner given
// as 8, 0, 1 has x = 8, y = 1 and z = 0.
Tri tri(float x0, float z0, float y0, float x1, float z1, float y1, float x2, float z2, float y2, uint16_t surface) {
    Tri t;
    t.v = {{{x0, y0, z0}, {x1, y1, z1}, {x2, y2, z2}}};
    t.surface = surface;
    return t;
}

// The cells' triangles as level data: each corner its own vertex, neighbours
// between the triangles of a cell that follow each other.
Bytes level_seed(uint8_t placement, const std::vector<std::array<float, 3>>& points, const std::vector<Cell>& cells) {
    Bytes b{placement};
    // No count of points is written, so the caller must pass the three that the format expects.
    for (const auto& p : points)
        for (float c : p) put_float(b, c);
    // The counts go ahead of the data, so the triangles are summed first. Two cells of four
    // triangles give 24 vertices, 8 triangles and 2 cells.
    uint32_t tris = 0;
    for (const Cell& c : cells) tris += static_cast<uint32_t>(c.tris.size());
    put_word(b, 3 * tris);
    put_word(b, tris);
    put_word(b, static_cast<uint32_t>(cells.size()));
    // Two surfaces of 100 bytes, with values 0 to 6 in the first and 16 to 22 in the second. Their
    // number is not written, so a triangle may name surface 0 or 1 alone.
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t i = 0; i < 100; ++i) b.push_back(static_cast<uint8_t>(s * 16 + i % 7));
    for (const Cell& c : cells)
        for (const Tri& t : c.tris)
            for (const auto& v : t.v) {
                put_float(b, v.x);
                put_float(b, v.y);
                put_float(b, v.z);
            }
    // n runs on across the cells, in step with the vertices written above, so triangle 5 has the
    // corners 15, 16 and 17. Corner indexes fit a half word for up to 21845 triangles.
    uint16_t n = 0;
    for (const Cell& c : cells)
        for (size_t k = 0; k < c.tris.size(); ++k, ++n) {
            put_half(b, c.tris[k].surface);
            put_half(b, c.tris[k].flags);
            for (uint16_t i = 0; i < 3; ++i) put_half(b, static_cast<uint16_t>(3 * n + i));
            // 0xFFFF stands for no neighbour. With two cells of four, triangle 3 has no next and
            // triangle 4 no previous one, since links stop at a cell's end. The third side is left
            // unlinked.
            put_half(b, k + 1 < c.tris.size() ? static_cast<uint16_t>(n + 1) : 0xFFFF);
            put_half(b, k > 0 ? static_cast<uint16_t>(n - 1) : 0xFFFF);
            put_half(b, 0xFFFF);
            put_word(b, 0);
        }
    for (const Cell& c : cells) {
        for (float f : {c.min_x, c.min_z, c.max_x, c.max_z}) put_float(b, f);
        // A cell gives just its count; its triangles are the next ones in line, so the loops over
        // the cells must keep one order. A triangle listed in two cells is written twice.
        put_word(b, static_cast<uint32_t>(c.tris.size()));
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <fuzz/corpus folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // The &= used below evaluates its right side even after a failure, so one seed that cannot be
    // written does not keep the later ones from being tried.
    bool ok = true;

    const std::filesystem::path models = root / "fuzz_model_prepare";
    DataBlock variant0 = DataBlock::offsets({
        element(-1, 1, {0x20, 0x0C, 0x8C, 0x42, 0x00}),
        element(3, 2, {0x20, 0x08, 0x40, 0x05, 0x81, 0x23, 0x84, 0x56, 0x65, 0xAA, 0xBB, 0xCC, 0xDD, 0x00}),
    });
    DataBlock variant1 = DataBlock::offsets({element(-1, 3, {0x00}), element(-1, 4, {0x05, 0x8C, 0x42, 0x00})});
    ok &= write_seed(models, "variants",
                     model_seed(0, 0.0f, packed_model({vertex_array(0, 20), vertex_array(1, 4)}, {variant0, variant1})));
    ok &= write_seed(models, "morph_keys",
                     model_seed(1, 1.25f,
                                packed_model({vertex_array(0, 4), vertex_array(1, 4), vertex_array(2, 4),
                                              vertex_array(3, 4), vertex_array(4, 4)},
                                             {DataBlock::offsets({element(-1, 1, {0x20, 0x04, 0x81, 0x23, 0x00})})})));
    // Morph times that stepping into range by the key count once never brought in:
    // a step of the key count is half the time's last unit, and its tie rounds
    // onto a time that further steps leave as it is.
    const DataBlock morph_variant = DataBlock::offsets({element(-1, 1, {0x20, 0x04, 0x81, 0x23, 0x00})});
    const DataBlock two_keys = packed_model(
        {vertex_array(0, 4), vertex_array(1, 4), vertex_array(2, 4), vertex_array(3, 4)}, {morph_variant});
    const DataBlock one_key = packed_model({vertex_array(0, 4), vertex_array(1, 4), vertex_array(2, 4)}, {morph_variant});
    // The time is 33555452, where floats lie 4 apart. Minus 2 it is halfway between 33555448 and
    // 33555452 and rounds to the even 33555448; from there minus 2 is again halfway and rounds
    // back to 33555448.
    ok &= write_seed(models, "morph_tie_two_keys", model_seed(0, std::bit_cast<float>(0x4C0000FFu), two_keys));
    ok &= write_seed(models, "morph_tie_two_keys_negative", model_seed(1, std::bit_cast<float>(0xCC00FFFFu), two_keys));
    // Floats lie 2 apart here, so a step of 1 does the same: 16777222 goes to 16777220 and stays.
    ok &= write_seed(models, "morph_tie_one_key", model_seed(0, 16777222.0f, one_key));
    std::vector<Bytes> one_byte;
    for (uint8_t j = 0; j < 32; ++j) one_byte.push_back({j});
    DataBlock bytes_array = DataBlock::array(1, one_byte, DataBlock::Order::planar);
    ok &= write_seed(models, "byte_elements", model_seed(0, 0.5f, packed_model({bytes_array, bytes_array, bytes_array}, {})));

    const std::filesystem::path textures = root / "fuzz_level_textures";
    // Materials naming entries 0, 2 and 3 of a bank of three, and none.
    DataBlock textured = DataBlock::offsets({
        element(0, 1, {0x20, 0x04, 0x81, 0x23, 0x00}),
        element(2, 2, {0x00}),
        element(3, 3, {0x00}),
        element(-1, 4, {0x05, 0x8C, 0x42, 0x00}),
    });
    const DataBlock model = packed_model({vertex_array(0, 4), vertex_array(1, 4)}, {textured});
    // Four offsets bound three entries, of 0x100, 0x80 and 0x80 bytes, so the material naming
    // entry 3 points one past the last.
    ok &= write_seed(textures, "bank_of_three",
                     level_model_seed(0x00400000, DataBlock::offset_table({0, 0x100, 0x180, 0x200}), model));
    // The empty table makes the size field 0, while the materials still name entries.
    ok &= write_seed(textures, "no_bank", level_model_seed(0x00400000, DataBlock::bytes({}), model));
    ok &= write_seed(textures, "format0", texture_seed(1, 1, 0, texture_block(0, 0, 2, 2)));
    ok &= write_seed(textures, "format2_wrapping", texture_seed(-3, 0, 1, texture_block(2, 0, 3, 0)));
    ok &= write_seed(textures, "format4_mip", texture_seed(0, 0, 0, texture_block(4, 2, 1, 0)));

    const std::filesystem::path anims = root / "fuzz_anim_bank";
    // The three seeds take modes 2, 1 and 0, one for each way of packing in animation().
    ok &= write_seed(anims, "raw", anim_seed(0, animation(2, 6, 1)));
    ok &= write_seed(anims, "quantised", anim_seed(1, animation(1, 12, 3)));
    ok &= write_seed(anims, "curves", anim_seed(0, animation(0, 10, 0)));

    const std::filesystem::path floors = root / "fuzz_floor_query";
    // Spans x = 8 to 12 at height 1, across the cells' border at x = 10, so both cells list it.
    Tri bridge = tri(8, 0, 1, 8, 10, 1, 12, 5, 1, 1);
    // The first cell is a flat square at height 0 with a triangle at height 5 over half of it. The
    // second ramps from 0 at x = 10 to 5 at x = 20, and its last triangle stands upright at x =
    // 15, with no area seen from above.
    std::vector<Cell> cells = {
        {0, 0, 10, 10,
         {tri(0, 0, 0, 0, 10, 0, 10, 0, 0, 0), tri(10, 10, 0, 10, 0, 0, 0, 10, 0, 1), tri(0, 0, 5, 0, 10, 5, 10, 0, 5, 1),
          bridge}},
        {10, 0, 20, 10,
         {bridge, tri(10, 0, 0, 10, 10, 0, 20, 0, 5, 0), tri(20, 10, 5, 20, 0, 5, 10, 10, 0, 1),
          tri(15, 2, 0, 15, 8, 0, 15, 5, 9, 0)}},
    };
    ok &= write_seed(floors, "two_cells", level_seed(0, {{{2, 1, 3}}, {{9, 3, 5}}, {{16, 3, 2}}}, cells));
    // With the second cell alone, x = 30 lies outside its 10 to 20 and x = 10 on its edge.
    ok &= write_seed(floors, "ramp_at_start", level_seed(1, {{{14, 4, 5}}, {{10, 0, 10}}, {{30, 0, 5}}}, {cells[1]}));

    for (const fh_test::BpsSeed& seed : fh_test::bps_fuzz_seeds())
        ok &= write_seed(root / "fuzz_bps", seed.file_name, seed.patch);

    // Printed once however many seeds failed. The exit code is then 1, apart from the 2 of wrong
    // usage.
    if (!ok) std::fprintf(stderr, "fuzz_seeds: a seed could not be written under %s\n", root.c_str());
    return ok ? 0 : 1;
}
