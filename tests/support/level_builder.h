// Test kit: a loaded level in console memory, as the level loader leaves it for
// the world code. The builder fills the world record (0x800C2A80) and places the
// blocks it points to in a free arena of console memory: offset-table blocks and
// separate offset tables, id lists and stride tables, the per-level bit tables
// and the counters, the collision block (surfaces, vertices, triangles stored
// cell by cell, floor cells), the actor array with class records, the per-frame
// lists, fetched grid cells with scenery, props and lights, the two trigger
// lists, the deferred-trigger records, and game-data words. Every word is
// written where the game reads it and nothing else is touched.
//
//     fh_test::LevelBuilder level(rdram);
//     level.bits({{4, 4, 4, 4}, {8, 2, 2, 2}}, 16);
//     uint32_t a = level.actors(3);
//     level.set_class(level.actor(1), level.class_record(7));
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fh_test {

class DataBlock;

class LevelBuilder {
public:
    static constexpr uint32_t world = 0x800C2A80;
    static constexpr uint32_t arena_start = 0x80600000;
    static constexpr uint32_t arena_end = 0x807E0000;
    static constexpr uint32_t actor_size = 872;
    // The floor-plane normal cache key, cleared whenever triangles are rebuilt.
    static constexpr uint32_t floor_normal_key = 0x800B1968;

    explicit LevelBuilder(uint8_t* rdram) : m_rdram(rdram) {}
    // A builder whose blocks go to [start, end) instead, for a game whose heap
    // holds the fixed arena (a block the test took from that heap).
    LevelBuilder(uint8_t* rdram, uint32_t start, uint32_t end) : m_rdram(rdram), m_next(start), m_end(end) {}

    // ---- memory and words ----
    // `size` zeroed bytes of the arena, 16-byte aligned.
    uint32_t alloc(uint32_t size);
    // Writes a block built with the data-block kit into the arena.
    uint32_t place(const DataBlock& block);
    // An offset-table block whose entries have these sizes (each padded to a
    // word); only the header is written.
    uint32_t offset_block(const std::vector<uint32_t>& sizes);
    // Entry i of an offset-table block.
    uint32_t entry(uint32_t block, uint32_t i) const;
    void set_word(uint32_t world_offset, uint32_t value);
    uint32_t word(uint32_t world_offset) const;
    void set_u32(uint32_t address, uint32_t value);
    void set_f32(uint32_t address, float value);
    void set_floats(uint32_t address, std::initializer_list<float> values);

    // ---- blocks of the world record ----
    // An offset-table block at world + offset whose entry i holds `entry_words[i]`.
    uint32_t block(uint32_t world_offset, const std::vector<std::vector<uint32_t>>& entry_words);
    // A separate offset table at world + table_offset over a base at world +
    // base_offset: entry i is `sizes[i]` bytes from `base` on. Returns the table.
    uint32_t separate_table(uint32_t table_offset, uint32_t base_offset, uint32_t base,
                            const std::vector<uint32_t>& sizes);
    // Id lists {unused, count, ids}: u16 ids (+0x78) or u32 ids (+0x7C, +0x80, +0x8C).
    uint32_t u16_ids(uint32_t world_offset, const std::vector<uint16_t>& ids);
    uint32_t u32_ids(uint32_t world_offset, const std::vector<uint32_t>& ids);
    // A stride table {stride, count, zeroed records} at world + offset.
    uint32_t stride_table(uint32_t world_offset, uint32_t stride, uint32_t count);
    // The level table (+0x38): its first word is the number of levels.
    uint32_t level_table(uint32_t levels);
    // Paths (+0x6C): per path, sub-block 0 of `first_words` words and sub-block 1
    // a stride table of 28-byte nodes at these positions.
    struct Node {
        float x, y, z;
    };
    uint32_t paths(const std::vector<std::vector<Node>>& paths, uint32_t first_words = 1);

    // ---- bit tables and counters (+0x74) ----
    // Per level the byte sizes of its four bit tables; the counters' byte count.
    void bits(const std::vector<std::array<uint32_t, 4>>& levels, uint32_t counters);
    uint32_t bit_bytes(uint32_t level, uint32_t table) const;
    uint32_t counter_bytes() const;
    void set_level(uint32_t level);

    // ---- collision (+0x5C) ----
    struct Vertex {
        float x, y, z;
    };
    struct Tri {
        std::array<Vertex, 3> v;
        uint16_t surface = 0;
        uint16_t flags = 0;
    };
    struct Cell {
        float min_x, min_z, max_x, max_z;
        std::vector<Tri> tris;
    };
    // Builds the collision block: `surfaces` zeroed surface records, then each
    // cell's triangles stored in cell order over their own vertices.
    void collision(uint32_t surfaces, const std::vector<Cell>& cells);
    // The i-th stored triangle (cell order), the i-th surface, the cells' sub-block.
    uint32_t tri(uint32_t i) const;
    uint32_t surface(uint32_t i) const;
    uint32_t floor_cells() const;

    // The collision block as a graph: shared vertices {x, y, z, w} and neighbour
    // pointers from triangle indices (-1 none). The triangles are stored in the
    // order given; cell k holds the next `count` of them.
    struct MeshTri {
        std::array<uint16_t, 3> v{};
        std::array<int32_t, 3> adjacent{-1, -1, -1};
        uint16_t surface = 0;
        uint16_t flags = 0;
        uint32_t parameter = 0;
    };
    struct MeshCell {
        float min_x, min_z, max_x, max_z;
        uint32_t count;
    };
    void mesh(uint32_t surfaces, const std::vector<std::array<float, 4>>& vertices, const std::vector<MeshTri>& tris,
              const std::vector<MeshCell>& cells);
    uint32_t vertex(uint32_t i) const;

    // ---- actors ----
    // The actor array (+0xEC, count +0xF4, first index +0xF0), zeroed.
    uint32_t actors(uint32_t count, uint32_t first = 0);
    uint32_t actor(uint32_t i) const;
    // A class record (0x40 bytes): class id +0, s16 sub-kind +0xC, flag word +0x14.
    uint32_t class_record(uint32_t id, int16_t sub = 0, uint32_t flags = 0);
    void set_class(uint32_t actor, uint32_t class_record);
    void set_position(uint32_t actor, float x, float y, float z);
    // Appends to a per-frame list of the world record (entries at world +
    // list_offset, count word at world + count_offset).
    void add_to_list(uint32_t list_offset, uint32_t count_offset, uint32_t entry);

    // ---- fetched cells (+0x127C, count +0x1278) ----
    struct Light {
        float range = 0, intensity = 1;
        bool negative = false, flickering = false;
        uint8_t shape = 0, index = 0;
        std::array<float, 3> colour{};
        std::array<float, 3> direction{};
        std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::array<float, 16> projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::array<float, 3> box_min{}, box_max{};
    };
    // A fetched cell with this plan box: a resource entry whose block is the
    // cell's data (sub-block 0 scenery, 1 props, 2 lights), listed after the
    // others. Returns the cell's data block.
    uint32_t fetched_cell(float min_x, float min_z, float max_x, float max_z, const std::vector<Light>& lights,
                          uint32_t scenery = 0, uint32_t props = 0);
    // The light records of a fetched cell's data.
    uint32_t light(uint32_t cell_data, uint32_t i) const;

    // ---- triggers ----
    struct Trigger {
        uint32_t condition = 0;
        uint16_t actor = 0, value = 0, compare = 0, delay = 0;
        uint8_t flags = 0, group = 0, effect = 0, kind = 0, sub = 0, slot = 0;
        uint16_t parameter = 0;  // +0x06
    };
    // Trigger list 1 (by actor index) or 2 (by id): keys ascending, one per record.
    uint32_t triggers(int list, const std::vector<uint32_t>& keys, const std::vector<Trigger>& records);
    uint32_t trigger(int list, uint32_t i) const;
    // The pending (+0x1050) and free (+0x1064) lists, with `count` records free.
    void deferred_records(uint32_t count);
    uint32_t deferred_record(uint32_t i) const { return m_deferred + 16 * i; }

private:
    uint8_t* m_rdram;
    uint32_t m_next = arena_start;
    uint32_t m_end = arena_end;
    uint32_t m_collision = 0;
    uint32_t m_deferred = 0;
    std::vector<std::array<uint32_t, 4>> m_bit_tables;
    uint32_t m_counters = 0;
};

}  // namespace fh_test
