/*
 * Builds the bytes of a world directory from the plain members a test fills in. The static helpers
 * make single records, Level::directory gathers a level's records into its eight-entry block, and
 * WorldCartridge::directory puts the levels and the other world data into the nineteen-entry
 * block. Numbers are written with the high byte first, and tables are nested offset blocks.
 * Nothing is cached: image, place and the ROM offset methods each build the directory again from
 * the current members, so an offset fits an image only if the members did not change between the
 * two calls.
 */
#include "support/world_cartridge.h"

#include <bit>

namespace fh_test {

namespace {
using Bytes = WorldCartridge::Bytes;

// High byte first whatever the host's order: 0x1234 becomes 0x12, 0x34. The other writers go
// through this one.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}
// Stores the float's bit pattern, not a converted number: 1.0f becomes 3F 80 00 00.
void putf(Bytes& b, float v) { put32(b, std::bit_cast<uint32_t>(v)); }

// An array block stored as the level data stores it: byte planes.
DataBlock planar(uint32_t size, const std::vector<Bytes>& records) {
    return DataBlock::array(size, records, DataBlock::Order::planar);
}
DataBlock row_array(uint32_t size, const std::vector<Bytes>& records) { return DataBlock::array(size, records); }

// Offset of entry i from the start of an offset block.
uint32_t offset_of(const DataBlock& block, uint32_t i) {
    const auto& b = block.image();
    // The first word of an offset block is not an offset, so entry 0 is at byte 4 and entry 5 at
    // byte 24. The index must be one the block has.
    const uint32_t at = 4 + 4 * i;
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
}  // namespace

// The id is at byte 0, flags6 at byte 6 and key_c at byte 0x0C. The other bytes up to 32 are zero.
Bytes WorldCartridge::class_record(uint32_t id, uint8_t flags6, int16_t key_c) {
    Bytes b;
    put32(b, id);
    put16(b, 0);
    b.push_back(flags6);
    b.push_back(0);
    put32(b, 0);
    put16(b, static_cast<uint16_t>(key_c));
    put16(b, 0);
    b.resize(32, 0);
    return b;
}

// The position is at bytes 4 to 15. The triangle is stored at 0x20 and the kind at 0x22, the
// reverse of the parameter order, and the heading follows at 0x24.
Bytes WorldCartridge::spawn(float x, float y, float z, uint16_t kind, uint16_t tri, int16_t heading) {
    Bytes b;
    put32(b, 0);
    putf(b, x);
    putf(b, y);
    putf(b, z);
    b.resize(0x20, 0);
    put16(b, tri);
    put16(b, kind);
    put16(b, static_cast<uint16_t>(heading));
    b.resize(40, 0);
    return b;
}

// Four floats and two halfwords make the 20 bytes that directory() declares for a start point.
Bytes WorldCartridge::point(float x, float y, float z, float heading, int16_t level, uint16_t tri) {
    Bytes b;
    for (float f : {x, y, z, heading}) putf(b, f);
    put16(b, static_cast<uint16_t>(level));
    put16(b, tri);
    return b;
}

// The triangle is at byte 12 and the angle at byte 16. A negative triangle keeps its two's
// complement form, so -1 is stored as FFFFFFFF.
Bytes WorldCartridge::path_point(int32_t tri, float angle) {
    Bytes b(12, 0);
    put32(b, static_cast<uint32_t>(tri));
    putf(b, angle);
    b.resize(28, 0);
    return b;
}

DataBlock WorldCartridge::model(const std::array<uint32_t, 7>& record) {
    Bytes r;
    for (uint32_t w : record) put32(r, w);
    // Three nested offset blocks with one entry each. From the outermost block of the model, the
    // record is reached through entries 1, 2, 0, 0 and 0.
    const DataBlock node = DataBlock::offsets({DataBlock::offsets({DataBlock::offsets({DataBlock::bytes(r)})})});
    const DataBlock data = DataBlock::offsets({DataBlock::words({0}), DataBlock::words({0}), node});
    // The 24-byte header the model record's load reads first: entry 1 is the data.
    return DataBlock::offsets({DataBlock::words({0}), data, DataBlock::words({0}), DataBlock::words({0})});
}

DataBlock WorldCartridge::backdrop(int16_t width, int16_t height, int16_t third, uint8_t r, uint8_t g, uint8_t b) {
    Bytes h;
    put16(h, static_cast<uint16_t>(width));
    put16(h, static_cast<uint16_t>(height));
    put16(h, static_cast<uint16_t>(third));
    h.push_back(r);
    h.push_back(g);
    h.push_back(b);
    // Nine bytes are written so far, and zeros fill the header up to 12.
    h.resize(12, 0);
    return DataBlock::offsets({DataBlock::bytes(h), DataBlock::bytes(Bytes(16, 0))});
}

DataBlock WorldCartridge::Level::directory() const {
    Bytes settings;
    putf(settings, scale);
    // The scale takes bytes 0 to 3, and the gap up to 0x0A is zero. The light colour is then at
    // 0x0A, the ambient colour at 0x0D, the direction at 0x11 after one zero byte, and the
    // backdrop index at 0x14. Adding or dropping a byte here would shift all that follow it.
    settings.resize(0x0A, 0);
    for (uint8_t c : light) settings.push_back(c);
    for (uint8_t c : ambient) settings.push_back(c);
    settings.push_back(0);
    for (int8_t d : direction) settings.push_back(static_cast<uint8_t>(d));
    put16(settings, static_cast<uint16_t>(backdrop));
    settings.resize(24, 0);

    std::vector<Bytes> vertex_rows, tri_rows;
    for (const auto& v : vertices) {
        Bytes b;
        for (int32_t c : v) put32(b, static_cast<uint32_t>(c));
        vertex_rows.push_back(b);
    }
    for (const Triangle& t : triangles) {
        Bytes b;
        // Two halfwords, three vertex indices, three neighbours and a word: 2 + 2 + 6 + 6 + 4
        // bytes, the 20 given to planar below.
        put16(b, t.surface);
        put16(b, t.flags);
        for (uint16_t i : t.v) put16(b, i);
        for (uint16_t i : t.adjacent) put16(b, i);
        put32(b, t.word);
        tri_rows.push_back(b);
    }
    const DataBlock collision = DataBlock::offsets(
        {planar(100, surfaces), planar(16, vertex_rows), planar(20, tri_rows), planar(20, floor_cells)});

    std::vector<DataBlock> path_blocks;
    // The points are entry 1 of each path's block, behind a word of zero.
    for (const auto& p : paths) path_blocks.push_back(DataBlock::offsets({DataBlock::words({0}), row_array(28, p)}));
    const DataBlock path_block = DataBlock::offsets(path_blocks);

    // The grid: column minima and maxima (entries 0 and 1), row minima and maxima
    // (2 and 3), and the cell records {min x, min z, max x, max z, word} by row.
    auto edges = [this](uint32_t n, float origin, uint32_t side) {
        Bytes b;
        put32(b, 0);
        put32(b, n);
        // With side 0 this gives the lower edges and with side 1 the upper ones. Two columns with
        // the default origin -100 and cell size 200 have minima -100 and 100 and maxima 100 and
        // 300.
        for (uint32_t i = 0; i < n; ++i) putf(b, origin + cell_size * static_cast<float>(i + side));
        return DataBlock::bytes(b);
    };
    std::vector<Bytes> grid_records;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            Bytes b;
            putf(b, origin_x + cell_size * static_cast<float>(c));
            putf(b, origin_z + cell_size * static_cast<float>(r));
            // The upper edge is computed as the next cell's lower edge is, from c + 1, so
            // neighbouring cells meet without a gap from rounding.
            putf(b, origin_x + cell_size * static_cast<float>(c + 1));
            putf(b, origin_z + cell_size * static_cast<float>(r + 1));
            const uint32_t i = r * cols + c;
            // Cells are numbered along the rows: with 3 columns, row 1 and column 2 give index 5.
            // A cell_words list that is too short leaves the remaining cells at 0.
            put32(b, i < cell_words.size() ? cell_words[i] : 0);
            grid_records.push_back(b);
        }
    const DataBlock grid = DataBlock::offsets({edges(cols, origin_x, 0), edges(cols, origin_x, 1), edges(rows, origin_z, 0),
                                               edges(rows, origin_z, 1), DataBlock::array(20, grid_records)});
    std::vector<DataBlock> cell_blocks;
    // One block per element of cells, whatever cols and rows say. The caller keeps the two in
    // step, in the same row by row order as the grid records.
    for (const Cell& c : cells)
        cell_blocks.push_back(
            DataBlock::offsets({planar(28, c.euler), planar(52, c.quat), planar(32, c.props), planar(72, c.defs)}));
    const DataBlock cell_table = DataBlock::offsets(cell_blocks, 8);

    std::vector<Bytes> k1, k2;
    for (uint32_t k : keys_1) {
        Bytes b;
        put32(b, k);
        k1.push_back(b);
    }
    for (uint16_t k : keys_2) {
        Bytes b;
        put16(b, k);
        k2.push_back(b);
    }
    // Keys and records are separate arrays, each key list directly before its records. The first
    // list has 4-byte keys and the second 2-byte keys.
    const DataBlock triggers = DataBlock::offsets({row_array(4, k1), row_array(20, triggers_1), row_array(2, k2), row_array(20, triggers_2)});
    // The position in this list is the entry number that level_entry_rom takes: settings 0,
    // collision 1, paths 2, spawns 3, grid 4, cells 5, views 6, triggers 7.
    return DataBlock::offsets({DataBlock::bytes(settings), collision, path_block, planar(40, spawns), grid, cell_table,
                               row_array(44, views), triggers},
                              8);
}

DataBlock WorldCartridge::directory() const {
    std::vector<DataBlock> level_dirs;
    for (const Level& l : levels) level_dirs.push_back(l.directory());
    std::vector<Bytes> id_rows, point_ids, point_rows;
    for (uint16_t id : model_ids) {
        Bytes b;
        put16(b, id);
        id_rows.push_back(b);
    }
    // Ids and points go into two parallel arrays, so index i of one belongs to index i of the
    // other. Nothing is sorted here: the order the test gave is the order stored. The images below
    // are split in the same way.
    for (const auto& [id, p] : start_points) {
        Bytes b;
        put32(b, id);
        point_ids.push_back(b);
        point_rows.push_back(p);
    }
    std::vector<Bytes> image_ids;
    std::vector<DataBlock> image_data;
    for (const auto& [id, data] : images) {
        Bytes b;
        put32(b, id);
        image_ids.push_back(b);
        image_data.push_back(DataBlock::bytes(data));
    }
    std::vector<DataBlock> classes;
    for (const Bytes& c : class_records) classes.push_back(DataBlock::bytes(c));
    std::vector<DataBlock> level_bits;
    for (const auto& kinds : bits) {
        std::vector<DataBlock> k;
        // A kind without a bitmap still gets its block, so the four kinds keep their places in the
        // level's table.
        for (const Bytes& b : kinds) k.push_back(DataBlock::offsets({DataBlock::words({0}), DataBlock::bytes(b)}));
        level_bits.push_back(DataBlock::offsets(k));
    }
    const DataBlock empty_table = DataBlock::offsets({});
    const DataBlock ids = DataBlock::words({0, 0});
    // Readers find these by position, so a block without content still has to hold its place.
    // Taking one out would renumber the entries behind it, and level_rom counts on the level table
    // being entry 5.
    std::vector<DataBlock> entries = {
        DataBlock::offsets(models, 8),                                                           // 0 model bank
        DataBlock::offsets(classes),                                                             // 1 class records
        row_array(2, id_rows),                                                                        // 2 id list
        empty_table,                                                                             // 3 shared data bank
        DataBlock::offsets({kinds_data, DataBlock::words({0}), row_array(56, object_kinds)}),         // 4 object kinds
        DataBlock::offsets(level_dirs, 8),                                                       // 5 level table
        DataBlock::offsets({DataBlock::offsets(level_bits)}),                                    // 6 persistent state
        DataBlock::offsets({row_array(4, point_ids), row_array(20, point_rows)}),                          // 7 start points
        empty_table,                                                                             // 8 image bank
        ids,                                                                                     // 9 image ids
        empty_table,                                                                             // 10
        DataBlock::words({4, 0}),                                                                // 11
        DataBlock::words({4, 0}),                                                                // 12
        DataBlock::words({4, 0}),                                                                // 13
        ids,                                                                                     // 14
        DataBlock::offsets(image_data, 8),                                                       // 15 second image bank
        row_array(4, image_ids),                                                                 // 16 its ids
        sequences,                                                                               // 17 sequences
        DataBlock::offsets(backdrops, 8),                                                        // 18 backdrops
    };
    return DataBlock::offsets(entries, 8);
}

std::vector<uint8_t> WorldCartridge::image(uint32_t at) const {
    const DataBlock d = directory();
    // Zeros fill the space before the directory, so an index into the result is a ROM offset. With
    // the default position that is about 10 MB of zeros.
    std::vector<uint8_t> out(at, 0);
    out.insert(out.end(), d.image().begin(), d.image().end());
    return out;
}

void WorldCartridge::place(CartridgeBuilder& rom, uint32_t at) const { rom.bytes(at, directory().image()); }

// Offsets in the directory count from its own start, so adding the directory's position gives the
// ROM offset.
uint32_t WorldCartridge::entry_rom(uint32_t i, uint32_t at) const { return at + offset_of(directory(), i); }

uint32_t WorldCartridge::level_rom(uint32_t n, uint32_t at) const {
    const DataBlock d = directory();
    const uint32_t table = offset_of(d, 5);
    std::vector<DataBlock> level_dirs;
    for (const Level& l : levels) level_dirs.push_back(l.directory());
    // The level table is built again by itself because its offsets count from the table's start.
    // It must be made with the same arguments as in directory() for those offsets to agree. If the
    // table is 0x400 into the directory and level n is 0x20 into the table, the result is at +
    // 0x420.
    return at + table + offset_of(DataBlock::offsets(level_dirs, 8), n);
}

uint32_t WorldCartridge::level_entry_rom(uint32_t n, uint32_t i, uint32_t at) const {
    // Adds one more step to level_rom, the entry's offset within the level's own directory. The
    // level must exist, as n indexes levels directly.
    return level_rom(n, at) + offset_of(levels[n].directory(), i);
}

}  // namespace fh_test
