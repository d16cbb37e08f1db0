// The player level's furniture, for the runs that show the level on the
// renderer: one grid cell over the whole floor, streamed from the cartridge and
// built by the level loader's own cell builder, holding a scenery wall along the
// floor's south edge (z = -60) and a prop standing before it. Each has a model
// of one flat-coloured square: untextured, unshaded and double-sided, so that
// wherever it projects the picture shows its colour alone (fog starts near the
// far end of the views, well beyond them). The models lie in the level's model
// bank after the weapon's kind package; the bank and the grid replace the
// player-level kit's empty ones.
//
// Models are stored z-up: the scenery and prop matrices swap the model's y and
// z rows, so a model's (x, y, z) stands at world (x, z, y) from its place.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "kalvo/runtime.h"
#include "kernel/world.h"
#include "support/data_blocks.h"
#include "support/level_builder.h"

namespace level_scenery {

using fh_test::DataBlock;

struct Colour {
    uint8_t r, g, b;
};

// The colours: the wall red, the prop green, the weapon blue.
constexpr Colour k_wall_colour{255, 0, 0}, k_prop_colour{0, 255, 0}, k_weapon_colour{0, 0, 255};
// Their materials' ids.
constexpr uint32_t k_wall_material = 1, k_prop_material = 2, k_weapon_material = 3;

// The wall: across x 10..50 from the floor up to k_wall_top, in the plane z = -60.
constexpr float k_wall_x = 30.0f, k_wall_z = -60.0f, k_wall_half = 20.0f, k_wall_top = 4.0f;
// The prop: a square facing the start point from k_prop_at, k_prop_half either
// side of its middle and k_prop_top high, with a cube box of k_prop_box around
// its place. It stands beside the walk from the start point to the wall (along
// x = 30), clear of the body's radius.
constexpr float k_prop_at[3] = {28.5f, 0.0f, -58.0f};
constexpr float k_prop_half = 0.5f, k_prop_top = 3.0f, k_prop_box = 0.75f;

// Material flags of the packed models: unshaded (the primitive colour alone) and
// double-sided.
constexpr uint32_t k_unshaded = 0x2, k_double_sided = 0x4;

// The cell and the models in the cartridge. The bank's entry 0 is the weapon's
// kind package, entries 1 and 2 the wall's and the prop's model groups.
constexpr uint32_t k_cell_rom = 0x00260000;
constexpr uint16_t k_wall_model = 1, k_prop_model = 2;
// The scenery entry's units and the prop's start scale (game data).
constexpr uint32_t k_scenery_y_unit = 0x800A7E78, k_scenery_box_unit = 0x800A7E7C, k_scenery_box_margin = 0x800A7E80;
constexpr uint32_t k_prop_yaw_unit = 0x800A80D0, k_prop_scale = 0x800A80D4, k_prop_light_at = 0x800A80D8;

inline void put_be16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A quad of a packed model: four corners in model units, drawn as (0, 2, 1) and (0, 3, 2).
using Quad = std::array<std::array<int16_t, 3>, 4>;

// A packed model as the cartridge holds it, its blocks at 8-byte boundaries (the
// display lists its preparation builds then start on one, as the renderer reads
// them): one vertex array of the quads' corners, the given node table and
// attachment entries, and one variant of one element in `colour` whose stream
// loads node 0's matrix first when `node_matrix` is set (a posed model), then
// the corners, then the quads' triangles. The batched model pass sorts draws by
// the material's id, so every colour has an id of its own.
inline DataBlock flat_packed_model(Colour colour, uint32_t material_id, const std::vector<Quad>& quads,
                                   bool node_matrix = false, DataBlock nodes = DataBlock::words({0}),
                                   DataBlock attachments = DataBlock::words({0})) {
    constexpr uint32_t align = 8;
    std::vector<std::vector<uint8_t>> corners;
    for (const Quad& q : quads)
        for (const auto& c : q) {
            std::vector<uint8_t> v(16, 0);
            for (size_t i = 0; i < 3; ++i) put_be16(v, 2 * i, static_cast<uint16_t>(c[i]));
            v[12] = colour.r;
            v[13] = colour.g;
            v[14] = colour.b;
            v[15] = 255;
            corners.push_back(v);
        }
    const uint32_t rgba = (uint32_t{colour.r} << 24) | (uint32_t{colour.g} << 16) | (uint32_t{colour.b} << 8) | 255;
    const DataBlock material = DataBlock::words({0xFFFFFFFF, material_id, k_unshaded | k_double_sided, rgba, 0, 0});
    std::vector<uint8_t> stream;
    if (node_matrix) stream.insert(stream.end(), {0x40, 0x00});
    const auto count = static_cast<uint8_t>(corners.size());
    stream.insert(stream.end(), {0x20, count});
    for (uint16_t k = 0; k < quads.size(); ++k) {
        const uint16_t a = static_cast<uint16_t>(4 * k);
        for (const std::array<uint16_t, 3>& t : {std::array<uint16_t, 3>{a, uint16_t(a + 2), uint16_t(a + 1)},
                                                 std::array<uint16_t, 3>{a, uint16_t(a + 3), uint16_t(a + 2)}}) {
            const uint16_t packed = static_cast<uint16_t>(0x8000 | (t[0] << 10) | (t[1] << 5) | t[2]);
            stream.push_back(static_cast<uint8_t>(packed >> 8));
            stream.push_back(static_cast<uint8_t>(packed));
        }
    }
    stream.push_back(0);
    const DataBlock element = DataBlock::offsets({material, DataBlock::bytes(stream)}, align);
    return DataBlock::offsets({DataBlock::offsets({DataBlock::array(16, corners, DataBlock::Order::planar)}, align),
                               nodes, DataBlock::offsets({DataBlock::offsets({element}, align)}, align), attachments,
                               DataBlock::words({0}), DataBlock::words({0})},
                              align);
}

// A model group as the level's model bank names it: sub-block 1 the packed
// model, sub-block 3 its event points (none).
inline DataBlock model_group(const DataBlock& packed) {
    return DataBlock::offsets({DataBlock::words({0}), packed, DataBlock::words({0}), DataBlock::words({0, 0})}, 8);
}

// The wall's square: x across, z up, in its plane y = 0.
inline DataBlock wall_group() {
    const auto h = static_cast<int16_t>(k_wall_half), top = static_cast<int16_t>(k_wall_top);
    return model_group(flat_packed_model(k_wall_colour, k_wall_material, {Quad{{{-h, 0, 0}, {h, 0, 0}, {h, 0, top}, {-h, 0, top}}}}));
}

// The prop's square likewise, in units of a sixteenth (the prop's scale is 1/16).
constexpr float k_prop_units = 16.0f;
inline DataBlock prop_group() {
    const auto h = static_cast<int16_t>(k_prop_half * k_prop_units), top = static_cast<int16_t>(k_prop_top * k_prop_units);
    return model_group(flat_packed_model(k_prop_colour, k_prop_material, {Quad{{{-h, 0, 0}, {h, 0, 0}, {h, 0, top}, {-h, 0, top}}}}));
}

inline uint32_t padded(uint32_t size) { return (size + 15) & ~15u; }

// The grid: one column over x -20..60, one row over z -60..20, one cell.
inline DataBlock grid() {
    const auto be_float = [](std::vector<uint8_t>& b, float v) {
        const uint32_t w = std::bit_cast<uint32_t>(v);
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(w >> shift));
    };
    const auto axis = [&be_float](float v) {
        std::vector<uint8_t> b = {0, 0, 0, 0, 0, 0, 0, 1};
        be_float(b, v);
        return DataBlock::bytes(b);
    };
    std::vector<uint8_t> cells = {0, 0, 0, 0, 0, 0, 0, 1};
    for (float v : {-20.0f, -60.0f, 60.0f, 20.0f, 0.0f}) be_float(cells, v);
    return DataBlock::offsets({axis(-20), axis(60), axis(-60), axis(20), DataBlock::bytes(cells)});
}

// The cell as the cartridge stores it for the level loader's cell builder: one
// Euler scenery entry (the wall), no quaternion scenery, one prop entry, no
// light definitions. `prop_tri` is the floor triangle under the prop.
inline DataBlock cell(uint16_t prop_tri) {
    std::vector<uint8_t> wall(28, 0);
    put_be32(wall, 0x00, 0xFFFFFFFF);  // seen from every zone
    put_be32(wall, 0x04, std::bit_cast<uint32_t>(1.0f));
    put_be16(wall, 0x08, k_wall_model);
    put_be16(wall, 0x0A, 0xFFFF);  // no floor triangle
    // The box in whole units around the place: x by the half width, y to the top, z by one.
    const int8_t box[6] = {static_cast<int8_t>(-k_wall_half), static_cast<int8_t>(k_wall_half), 0,
                           static_cast<int8_t>(k_wall_top), -1, 1};
    for (size_t i = 0; i < 6; ++i) wall[0x12 + i] = static_cast<uint8_t>(box[i]);
    wall[0x18] = 0x20;  // z negative, no turn
    wall[0x19] = static_cast<uint8_t>(k_wall_x);
    wall[0x1A] = static_cast<uint8_t>(-k_wall_z);

    std::vector<uint8_t> prop(32, 0);
    put_be32(prop, 0x00, 0xFFFFFFFF);
    for (size_t i = 0; i < 3; ++i) put_be32(prop, 0x04 + 4 * i, std::bit_cast<uint32_t>(k_prop_at[i]));
    put_be32(prop, 0x10, std::bit_cast<uint32_t>(k_prop_box));
    put_be16(prop, 0x14, k_prop_model);
    put_be16(prop, 0x16, prop_tri);

    return DataBlock::offsets({DataBlock::array(28, {wall}, DataBlock::Order::planar), DataBlock::words({52, 0}),
                               DataBlock::array(32, {prop}, DataBlock::Order::planar), DataBlock::words({72, 0})});
}

// The cartridge's part: the wall's and the prop's groups after the weapon's
// package of `package_size` bytes at `package_rom`, and the cell.
inline std::vector<std::pair<uint32_t, std::vector<uint8_t>>> rom_data(uint32_t package_rom, uint32_t package_size,
                                                                       uint16_t prop_tri) {
    const uint32_t wall_at = package_rom + padded(package_size);
    const uint32_t prop_at = wall_at + padded(wall_group().size());
    return {{wall_at, wall_group().image()}, {prop_at, prop_group().image()}, {k_cell_rom, cell(prop_tri).image()}};
}

// The level's part, once the weapon's kinds are laid out: the model bank over
// the package and the two groups, the grid of one cell with its place in the
// cartridge, the level's settings, and the game data the cell's entries are
// read with.
inline void lay_out(uint8_t* rdram, fh_test::LevelBuilder& level, uint32_t package_rom, uint32_t package_size,
                    uint16_t prop_tri) {
    namespace wr = game::world::wr;
    level.separate_table(wr::table_40, wr::table_base_40, package_rom,
                         {padded(package_size), padded(wall_group().size()), prop_group().size()});
    level.set_word(wr::grid, level.place(grid()));
    level.separate_table(wr::cell_rom_table, wr::cell_rom_base, k_cell_rom, {cell(prop_tri).size()});
    // The level's settings: the cells' grid scale 1, and the light's direction
    // (straight down) that scenery copies are shaded by.
    const uint32_t settings = level.alloc(24);
    kalvo::write_f32(rdram, settings, 1.0f);
    kalvo::write_u8(rdram, settings + 0x12, 0x81);
    level.set_word(wr::settings, settings);
    kalvo::write_f32(rdram, k_scenery_y_unit, 1.0f);
    kalvo::write_f32(rdram, k_scenery_box_unit, 1.0f);
    kalvo::write_f32(rdram, k_scenery_box_margin, 1.0f);
    kalvo::write_f32(rdram, k_prop_yaw_unit, 0.0f);
    kalvo::write_f32(rdram, k_prop_scale, 1.0f / k_prop_units);
    kalvo::write_f32(rdram, k_prop_light_at, 0.5f);
}

}  // namespace level_scenery
