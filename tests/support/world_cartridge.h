// Test kit: a world in the cartridge's stored form. The world directory with its
// nineteen entries, the level table with each level's eight-entry directory, and
// the stored level data (transposed record arrays, integer vertices, 20-byte
// triangles, 40-byte spawn records, cells in their four stored arrays), laid out as
// the world and level loads read them: into a CartridgeBuilder at the boot's
// directory offset, or as an image FakeResources loads from.
//
//     fh_test::WorldCartridge world;
//     auto& level = world.add_level();
//     level.floor({{0, 0, 0, 0}, ...}, {...});
//     fh_test::FakeResources cache(rdram, fakes);
//     cache.rom(world.image());                // directory at WorldCartridge::directory_rom
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/cartridge.h"
#include "support/data_blocks.h"

namespace fh_test {

class WorldCartridge {
public:
    // Where the boot keeps the world directory's ROM offset.
    static constexpr uint32_t directory_rom = 0x9C8EFC;

    using Bytes = std::vector<uint8_t>;

    // A stored triangle: surface word, flags, vertex indices, neighbours (0xFFFF none), a word.
    struct Triangle {
        uint16_t surface = 0, flags = 0;
        std::array<uint16_t, 3> v{};
        std::array<uint16_t, 3> adjacent{0xFFFF, 0xFFFF, 0xFFFF};
        uint32_t word = 0;
    };
    // One grid cell's stored data: 28-byte Euler scenery, 52-byte quaternion
    // scenery, 32-byte props, 72-byte light definitions.
    struct Cell {
        std::vector<Bytes> euler, quat, props, defs;
    };
    struct Level {
        // The settings record: scale, light colours, direction, backdrop index.
        float scale = 1.0f;
        std::array<uint8_t, 3> light{}, ambient{};
        std::array<int8_t, 3> direction{};
        int16_t backdrop = -1;
        // Collision: 100-byte surfaces, integer vertices, triangles, 20-byte floor cells.
        std::vector<Bytes> surfaces;
        std::vector<std::array<int32_t, 4>> vertices;
        std::vector<Triangle> triangles;
        std::vector<Bytes> floor_cells;
        // Paths: each a list of 28-byte points.
        std::vector<std::vector<Bytes>> paths;
        // 40-byte spawn records.
        std::vector<Bytes> spawns;
        // The cell grid (cols x rows records, word +0x10 = 0 for a cell that is
        // loaded) and the cells' stored data, one per grid record.
        // Cell c of a row spans x from origin_x + c * cell_size, a row z likewise.
        uint32_t cols = 0, rows = 0;
        float origin_x = -100.0f, origin_z = -100.0f, cell_size = 200.0f;
        std::vector<uint32_t> cell_words;  // word +0x10 of each grid record
        std::vector<Cell> cells;
        // 44-byte records of directory entry 6.
        std::vector<Bytes> views;
        // Trigger data: keys and 20-byte records of the two lists.
        std::vector<uint32_t> keys_1;
        std::vector<Bytes> triggers_1;
        std::vector<uint16_t> keys_2;
        std::vector<Bytes> triggers_2;

        DataBlock directory() const;
    };

    Level& add_level() { return levels.emplace_back(); }

    // World entries.
    std::vector<Level> levels;
    std::vector<Bytes> class_records;      // entry 1, by kind index
    std::vector<uint16_t> model_ids;       // entry 2: the id list, by model bank index
    std::vector<DataBlock> models;         // entry 0: the model bank
    std::vector<Bytes> object_kinds;       // entry 4: 56-byte kinds
    DataBlock kinds_data = DataBlock::bytes(Bytes(16, 0));  // entry 0 of the kinds
    // Entry 6: per level, the four kinds' bitmaps (missing ones empty).
    std::vector<std::array<Bytes, 4>> bits;
    std::vector<std::pair<uint32_t, Bytes>> start_points;  // entry 7: sorted ids, 20-byte points
    DataBlock sequences = DataBlock::offsets({});           // entry 17: the sequence file
    std::vector<DataBlock> backdrops;                       // entry 18
    // Entries 16 and 15: the ids of the 2D images (fonts, sprites) the world's
    // image lookup finds, sorted, and each id's image data.
    std::vector<std::pair<uint32_t, Bytes>> images;

    // Building blocks.
    static Bytes class_record(uint32_t id, uint8_t flags6 = 0, int16_t key_c = 1);
    // A 40-byte spawn record at a position, of a kind, on a floor triangle.
    static Bytes spawn(float x, float y, float z, uint16_t kind, uint16_t tri = 0xFFFF, int16_t heading = 0);
    static Bytes point(float x, float y, float z, float heading, int16_t level, uint16_t tri);
    static Bytes path_point(int32_t tri, float angle);
    // A model whose first node record (entry 0 of 0 of 0 of its entry 2) is these words.
    static DataBlock model(const std::array<uint32_t, 7>& record);
    // A backdrop image: header {width, height, third, red, green, blue}.
    static DataBlock backdrop(int16_t width, int16_t height, int16_t third, uint8_t r, uint8_t g, uint8_t b);

    // The world directory and everything under it.
    DataBlock directory() const;
    // A bare image with the directory at `at`.
    std::vector<uint8_t> image(uint32_t at = directory_rom) const;
    // The directory into a cartridge at `at`.
    void place(CartridgeBuilder& rom, uint32_t at = directory_rom) const;

    // ROM offsets inside an image with the directory at `at`: world entry i, the
    // directory of level n, and entry i of level n's directory.
    uint32_t entry_rom(uint32_t i, uint32_t at = directory_rom) const;
    uint32_t level_rom(uint32_t n, uint32_t at = directory_rom) const;
    uint32_t level_entry_rom(uint32_t n, uint32_t i, uint32_t at = directory_rom) const;
};

}  // namespace fh_test
