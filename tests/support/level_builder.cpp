/*
 * Lays out a test level in console memory: blocks are carved one after another from an arena,
 * filled, and then published by storing their address in a word of the world record. Blocks with
 * several parts begin with a table of offsets, which entry() turns back into addresses for both
 * the builders and the lookup methods. A lookup therefore needs its builder to have run first,
 * such as bits() before bit_bytes(), or collision() or mesh() before tri(). Arena memory is not
 * given back, so building a block again takes fresh space and repoints the world word. Per-frame
 * lists and fetched cells instead append at a count kept in the world record.
 */
#include "support/level_builder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kalvo/runtime.h"
#include "support/data_blocks.h"

namespace fh_test {

namespace {
// Rounds up to a multiple of four: 5 becomes 8, while 4 and 0 stay as they are.
uint32_t pad4(uint32_t n) { return (n + 3) & ~3u; }
}  // namespace

// Bump allocation: the cursor is rounded up to 16, so a cursor of 0x80600005 yields 0x80600010. A
// size of 0 does not advance past the aligned address, so the next call returns the same one;
// builders that need an address of their own ask for at least some bytes.
uint32_t LevelBuilder::alloc(uint32_t size) {
    uint32_t at = (m_next + 15) & ~15u;
    // The sum is taken in 64 bits so that a very large size cannot wrap round and pass the check.
    EXPECT_LE(uint64_t{at} + size, m_end) << "the level builder's arena is full";
    // Builders rely on this clearing for the words they leave out, such as the first word of an id
    // list or the rest of a path node after its position.
    for (uint32_t i = 0; i < size; ++i) kalvo::write_u8(m_rdram, at + i, 0);
    m_next = at + size;
    return at;
}

uint32_t LevelBuilder::place(const DataBlock& block) {
    uint32_t at = alloc(block.size());
    block.write(m_rdram, at);
    return at;
}

// The header is a count, one offset per entry and a closing end offset, all measured from the
// block's start. Sizes {5, 8} give a 16-byte header, offsets 16 and 24, and an end offset of 32,
// since the 5 is padded to 8.
uint32_t LevelBuilder::offset_block(const std::vector<uint32_t>& sizes) {
    uint32_t header = 4 + 4 * static_cast<uint32_t>(sizes.size() + 1), total = header;
    for (uint32_t s : sizes) total += pad4(s);
    uint32_t at = alloc(total), offset = header;
    set_u32(at, static_cast<uint32_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
        set_u32(at + 4 + 4 * static_cast<uint32_t>(i), offset);
        offset += pad4(sizes[i]);
    }
    // The end offset equals the block's total size; paths() reads it back for that purpose.
    set_u32(at + 4 + 4 * static_cast<uint32_t>(sizes.size()), offset);
    return at;
}

// The addition is modulo 2^32, so an offset may also lead to an entry placed below the block,
// which paths() depends on. With i equal to the entry count this gives the end address.
uint32_t LevelBuilder::entry(uint32_t block, uint32_t i) const { return block + kalvo::read_u32(m_rdram, block + 4 + 4 * i); }

// Takes an offset into the world record, whereas set_u32 and set_f32 take a full console address.
void LevelBuilder::set_word(uint32_t world_offset, uint32_t value) { set_u32(world + world_offset, value); }
uint32_t LevelBuilder::word(uint32_t world_offset) const { return kalvo::read_u32(m_rdram, world + world_offset); }
void LevelBuilder::set_u32(uint32_t address, uint32_t value) { kalvo::write_u32(m_rdram, address, value); }
void LevelBuilder::set_f32(uint32_t address, float value) { kalvo::write_f32(m_rdram, address, value); }
void LevelBuilder::set_floats(uint32_t address, std::initializer_list<float> values) {
    for (float v : values) {
        set_f32(address, v);
        address += 4;
    }
}

// Sizes are derived from the word lists first, so that the header exists before entry() is used to
// find where the words go. An empty list makes a zero-size entry that shares its offset with what
// follows.
uint32_t LevelBuilder::block(uint32_t world_offset, const std::vector<std::vector<uint32_t>>& entry_words) {
    std::vector<uint32_t> sizes;
    for (const auto& e : entry_words) sizes.push_back(4 * static_cast<uint32_t>(e.size()));
    uint32_t b = offset_block(sizes);
    for (uint32_t i = 0; i < entry_words.size(); ++i)
        for (uint32_t j = 0; j < entry_words[i].size(); ++j) set_u32(entry(b, i) + 4 * j, entry_words[i][j]);
    set_word(world_offset, b);
    return b;
}

// Offsets here count from the base rather than from the table, and are not padded. Sizes {8, 6}
// store 0, 8 and 14. The memory at the base is not written.
uint32_t LevelBuilder::separate_table(uint32_t table_offset, uint32_t base_offset, uint32_t base,
                                      const std::vector<uint32_t>& sizes) {
    uint32_t table = alloc(4 + 4 * static_cast<uint32_t>(sizes.size() + 1)), offset = 0;
    set_u32(table, static_cast<uint32_t>(sizes.size()));
    // Runs one step past the last size to store the end offset, so the last entry's length can be
    // worked out like the others.
    for (size_t i = 0; i <= sizes.size(); ++i) {
        set_u32(table + 4 + 4 * static_cast<uint32_t>(i), offset);
        if (i < sizes.size()) offset += sizes[i];
    }
    set_word(table_offset, table);
    set_word(base_offset, base);
    return table;
}

// The count sits at +4 and the ids start at +8; the first word stays zero from alloc().
uint32_t LevelBuilder::u16_ids(uint32_t world_offset, const std::vector<uint16_t>& ids) {
    uint32_t list = alloc(8 + 2 * static_cast<uint32_t>(ids.size()));
    set_u32(list + 4, static_cast<uint32_t>(ids.size()));
    for (uint32_t i = 0; i < ids.size(); ++i) kalvo::write_u16(m_rdram, list + 8 + 2 * i, ids[i]);
    set_word(world_offset, list);
    return list;
}

uint32_t LevelBuilder::u32_ids(uint32_t world_offset, const std::vector<uint32_t>& ids) {
    uint32_t list = alloc(8 + 4 * static_cast<uint32_t>(ids.size()));
    set_u32(list + 4, static_cast<uint32_t>(ids.size()));
    for (uint32_t i = 0; i < ids.size(); ++i) set_u32(list + 8 + 4 * i, ids[i]);
    set_word(world_offset, list);
    return list;
}

// Record i starts at table + 8 + stride * i, and the caller fills the records in afterwards.
uint32_t LevelBuilder::stride_table(uint32_t world_offset, uint32_t stride, uint32_t count) {
    uint32_t table = alloc(8 + stride * count);
    set_u32(table, stride);
    set_u32(table + 4, count);
    set_word(world_offset, table);
    return table;
}

uint32_t LevelBuilder::level_table(uint32_t levels) {
    uint32_t table = alloc(4);
    set_u32(table, levels);
    set_word(0x38, table);
    return table;
}

// Builds the paths first and the enclosing block last, because the block's offsets can only be
// computed once the addresses of the paths are known.
uint32_t LevelBuilder::paths(const std::vector<std::vector<Node>>& paths, uint32_t first_words) {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> entries;
    for (const auto& nodes : paths) {
        uint32_t p = offset_block({4 * first_words, 8 + 28 * static_cast<uint32_t>(nodes.size())});
        uint32_t table = entry(p, 1);
        set_u32(table, 28);
        set_u32(table + 4, static_cast<uint32_t>(nodes.size()));
        // Only the first 12 bytes of a 28-byte node are set; the other 16 stay zero.
        for (uint32_t i = 0; i < nodes.size(); ++i) set_floats(table + 8 + 28 * i, {nodes[i].x, nodes[i].y, nodes[i].z});
        entries.push_back(p);
        // A two-entry block keeps its end offset at 4 + 4 * 2 = 12.
        sizes.push_back(kalvo::read_u32(m_rdram, p + 12));  // the path block's total size
    }
    // The paths' blocks already sit in the arena; the path block's offsets point at them.
    uint32_t block = alloc(4 + 4 * static_cast<uint32_t>(paths.size() + 1));
    set_u32(block, static_cast<uint32_t>(paths.size()));
    // The paths lie below the block, so the unsigned difference wraps. A single one-node path at
    // 0x80600000 takes 56 bytes with the default first_words, the block lands at 0x80600040, and
    // the stored offset is 0xFFFFFFC0; adding it to the block address in entry() wraps back to
    // 0x80600000.
    for (uint32_t i = 0; i < entries.size(); ++i) set_u32(block + 4 + 4 * i, entries[i] - block);
    set_u32(block + 4 + 4 * static_cast<uint32_t>(entries.size()),
            entries.empty() ? 0 : entries.back() + sizes.back() - block);
    set_word(0x6C, block);
    return block;
}

void LevelBuilder::bits(const std::vector<std::array<uint32_t, 4>>& levels, uint32_t counters) {
    m_bit_tables = levels;
    m_counters = counters;
    // Each table is {entry 0: one unused word, entry 1: the bit bytes}; blocks nest
    // by offsets from the enclosing block, so the whole tree is laid out at once.
    std::vector<DataBlock> sets;
    for (const auto& sizes : levels) {
        std::vector<DataBlock> tables;
        for (uint32_t s : sizes)
            tables.push_back(DataBlock::offsets({DataBlock::words({0}), DataBlock::bytes(std::vector<uint8_t>(s, 0))}));
        sets.push_back(DataBlock::offsets(tables));
    }
    // The root's entry 0 holds the levels and entry 1 the counters. The counters use the same pair
    // of unused word and bytes as a bit table, so both are read through entry 1.
    DataBlock tree = DataBlock::offsets(
        {DataBlock::offsets(sets),
         DataBlock::offsets({DataBlock::words({0}), DataBlock::bytes(std::vector<uint8_t>(counters, 0))})});
    set_word(0x74, place(tree));
}

// Walks the tree made by bits(): root entry 0, then the level, then the table, then its entry 1
// with the bytes. The indices are not checked against the stored counts.
uint32_t LevelBuilder::bit_bytes(uint32_t level, uint32_t table) const {
    uint32_t levels = entry(word(0x74), 0);
    return entry(entry(entry(levels, level), table), 1);
}

uint32_t LevelBuilder::counter_bytes() const { return entry(entry(word(0x74), 1), 1); }

void LevelBuilder::set_level(uint32_t level) { set_word(0x1774, level); }

// Gives every triangle three vertices of its own, so corners shared between triangles are stored
// repeatedly; mesh() is the variant with shared vertices. Triangle records hold full addresses of
// their vertices, not offsets.
void LevelBuilder::collision(uint32_t surfaces, const std::vector<Cell>& cells) {
    uint32_t tris = 0;
    for (const Cell& c : cells) tris += static_cast<uint32_t>(c.tris.size());
    m_collision = offset_block({8 + 100 * surfaces, 8 + 16 * 3 * tris, 8 + 32 * tris, 8 + 20 * static_cast<uint32_t>(cells.size())});
    uint32_t s = entry(m_collision, 0), v = entry(m_collision, 1), t = entry(m_collision, 2), c = entry(m_collision, 3);
    set_u32(s, 100);
    set_u32(s + 4, surfaces);
    set_u32(v + 4, 3 * tris);
    set_u32(t, 32);
    set_u32(t + 4, tris);
    set_u32(c + 4, static_cast<uint32_t>(cells.size()));
    // Counts triangles across the cells. A cell stores only how many it has, so its first triangle
    // is found by adding up the counts of the cells before it, and the storage order must follow
    // the cell order.
    uint32_t n = 0;
    for (uint32_t k = 0; k < cells.size(); ++k) {
        const Cell& cell = cells[k];
        uint32_t at = c + 8 + 20 * k;
        set_floats(at, {cell.min_x, cell.min_z, cell.max_x, cell.max_z});
        set_u32(at + 0x10, static_cast<uint32_t>(cell.tris.size()));
        for (const Tri& tri : cell.tris) {
            uint32_t rec = t + 8 + 32 * n;
            kalvo::write_u16(m_rdram, rec, tri.surface);
            kalvo::write_u16(m_rdram, rec + 2, tri.flags);
            for (uint32_t i = 0; i < 3; ++i) {
                // Triangle n owns vertices 3n to 3n + 2. For n = 1 the record is at t + 40 and its
                // first vertex at v + 8 + 16 * 3 = v + 56.
                uint32_t vert = v + 8 + 16 * (3 * n + i);
                set_floats(vert, {tri.v[i].x, tri.v[i].y, tri.v[i].z, 0.0f});
                set_u32(rec + 4 + 4 * i, vert);
            }
            ++n;
        }
    }
    set_word(0x5C, m_collision);
    // This key lies outside the world record, hence the full address instead of set_word.
    set_u32(floor_normal_key, 0);
}

// Writes the same four sub-blocks as collision(), but from indices, which are turned into
// addresses here. Vertex and neighbour indices must be within the given lists, and the cell counts
// should add up to the number of triangles, as they are stored unchanged.
void LevelBuilder::mesh(uint32_t surfaces, const std::vector<std::array<float, 4>>& vertices,
                        const std::vector<MeshTri>& tris, const std::vector<MeshCell>& cells) {
    const uint32_t nv = static_cast<uint32_t>(vertices.size()), nt = static_cast<uint32_t>(tris.size());
    m_collision = offset_block({8 + 100 * surfaces, 8 + 16 * nv, 8 + 32 * nt, 8 + 20 * static_cast<uint32_t>(cells.size())});
    uint32_t s = entry(m_collision, 0), v = entry(m_collision, 1), t = entry(m_collision, 2), c = entry(m_collision, 3);
    set_u32(s, 100);
    set_u32(s + 4, surfaces);
    set_u32(v + 4, nv);
    set_u32(t, 32);
    set_u32(t + 4, nt);
    set_u32(c + 4, static_cast<uint32_t>(cells.size()));
    for (uint32_t i = 0; i < nv; ++i)
        set_floats(v + 8 + 16 * i, {vertices[i][0], vertices[i][1], vertices[i][2], vertices[i][3]});
    for (uint32_t i = 0; i < nt; ++i) {
        const MeshTri& tri = tris[i];
        uint32_t rec = t + 8 + 32 * i;
        kalvo::write_u16(m_rdram, rec, tri.surface);
        kalvo::write_u16(m_rdram, rec + 2, tri.flags);
        for (uint32_t k = 0; k < 3; ++k) {
            set_u32(rec + 4 + 4 * k, v + 8 + 16 * tri.v[k]);
            // A negative index becomes a null pointer; index 2 becomes t + 8 + 64 = t + 72. A
            // neighbour may come later in the list, because its address depends only on its index.
            set_u32(rec + 0x10 + 4 * k, tri.adjacent[k] < 0 ? 0 : t + 8 + 32 * static_cast<uint32_t>(tri.adjacent[k]));
        }
        set_u32(rec + 0x1C, tri.parameter);
    }
    for (uint32_t k = 0; k < cells.size(); ++k) {
        uint32_t at = c + 8 + 20 * k;
        set_floats(at, {cells[k].min_x, cells[k].min_z, cells[k].max_x, cells[k].max_z});
        set_u32(at + 0x10, cells[k].count);
    }
    set_word(0x5C, m_collision);
    set_u32(floor_normal_key, 0);
}

// This and the next three lookups use the block most recently built by collision() or mesh().
uint32_t LevelBuilder::vertex(uint32_t i) const { return entry(m_collision, 1) + 8 + 16 * i; }

uint32_t LevelBuilder::tri(uint32_t i) const { return entry(m_collision, 2) + 8 + 32 * i; }
uint32_t LevelBuilder::surface(uint32_t i) const { return entry(m_collision, 0) + 8 + 100 * i; }
uint32_t LevelBuilder::floor_cells() const { return entry(m_collision, 3); }

uint32_t LevelBuilder::actors(uint32_t count, uint32_t first) {
    // With a count of 0 one record is still reserved, so the array does not share its address with
    // the next allocation.
    uint32_t array = alloc(actor_size * (count == 0 ? 1 : count));
    set_word(0xEC, array);
    set_word(0xF0, first);
    set_word(0xF4, count);
    return array;
}

// Counts from the start of the array; the first index stored at +0xF0 is not subtracted.
uint32_t LevelBuilder::actor(uint32_t i) const { return word(0xEC) + actor_size * i; }

uint32_t LevelBuilder::class_record(uint32_t id, int16_t sub, uint32_t flags) {
    uint32_t r = alloc(0x40);
    set_u32(r, id);
    // The cast keeps the bit pattern, so a sub-kind of -1 is stored as 0xFFFF.
    kalvo::write_u16(m_rdram, r + 0xC, static_cast<uint16_t>(sub));
    set_u32(r + 0x14, flags);
    return r;
}

void LevelBuilder::set_class(uint32_t actor, uint32_t class_record) { set_u32(actor + 0x14, class_record); }
void LevelBuilder::set_position(uint32_t actor, float x, float y, float z) { set_floats(actor + 4, {x, y, z}); }

// The count word doubles as the index of the next free slot: with a count of 2 the entry goes to
// list_offset + 8 and the count becomes 3. The builder does not clear the count beforehand, and no
// capacity is checked.
void LevelBuilder::add_to_list(uint32_t list_offset, uint32_t count_offset, uint32_t entry) {
    uint32_t n = word(count_offset);
    set_word(list_offset + 4 * n, entry);
    set_word(count_offset, n + 1);
}

uint32_t LevelBuilder::fetched_cell(float min_x, float min_z, float max_x, float max_z, const std::vector<Light>& lights,
                                    uint32_t scenery, uint32_t props) {
    uint32_t n = static_cast<uint32_t>(lights.size());
    // Three stride tables in one block. Scenery and prop records stay zeroed for the test to fill;
    // only the lights are written here.
    uint32_t data = offset_block({8 + 144 * scenery, 8 + 432 * props, 8 + 196 * n});
    set_u32(entry(data, 0), 144);
    set_u32(entry(data, 0) + 4, scenery);
    set_u32(entry(data, 1), 432);
    set_u32(entry(data, 1) + 4, props);
    uint32_t table = entry(data, 2);
    set_u32(table, 196);
    set_u32(table + 4, n);
    for (uint32_t i = 0; i < n; ++i) {
        const Light& l = lights[i];
        uint32_t r = table + 8 + 196 * i;
        set_floats(r, {l.range, l.intensity});
        set_u32(r + 8, l.negative ? 1 : 0);
        kalvo::write_u8(m_rdram, r + 0xC, l.flickering ? 1 : 0);
        kalvo::write_u8(m_rdram, r + 0xD, l.shape);
        kalvo::write_u8(m_rdram, r + 0xE, l.index);
        // The three-element fields and the two 64-byte matrices adjoin from +0x10 up to +0xC0,
        // which leaves the last word of the 196-byte record zero.
        for (uint32_t c = 0; c < 3; ++c) {
            set_f32(r + 0x10 + 4 * c, l.colour[c]);
            set_f32(r + 0x1C + 4 * c, l.direction[c]);
            set_f32(r + 0xA8 + 4 * c, l.box_min[c]);
            set_f32(r + 0xB4 + 4 * c, l.box_max[c]);
        }
        for (uint32_t k = 0; k < 16; ++k) {
            set_f32(r + 0x28 + 4 * k, l.matrix[k]);
            set_f32(r + 0x68 + 4 * k, l.projection[k]);
        }
    }
    uint32_t resource = alloc(40), cell = alloc(20);
    set_u32(resource, data);
    set_floats(cell, {min_x, min_z, max_x, max_z});
    // Fetched cells are listed as pairs of resource and cell addresses, 8 bytes apart. With one
    // cell already present, the new pair goes to +0x1284 and +0x1288, and the count is raised
    // afterwards.
    uint32_t k = word(0x1278);
    set_word(0x127C + 8 * k, resource);
    set_word(0x127C + 8 * k + 4, cell);
    set_word(0x1278, k + 1);
    return data;
}

uint32_t LevelBuilder::light(uint32_t cell_data, uint32_t i) const { return entry(cell_data, 2) + 8 + 196 * i; }

// Keys and records go into parallel arrays, where key i belongs to record i. The keys are stored
// in the order given, so the caller must pass them already ascending.
uint32_t LevelBuilder::triggers(int list, const std::vector<uint32_t>& keys, const std::vector<Trigger>& records) {
    EXPECT_EQ(keys.size(), records.size());
    uint32_t n = static_cast<uint32_t>(records.size());
    // The extra word keeps both allocations non-empty when there are no triggers, so they get
    // distinct addresses.
    uint32_t k = alloc(4 * n + 4), r = alloc(20 * n + 4);
    for (uint32_t i = 0; i < n; ++i) {
        set_u32(k + 4 * i, keys[i]);
        const Trigger& t = records[i];
        uint32_t at = r + 20 * i;
        set_u32(at, t.condition);
        kalvo::write_u16(m_rdram, at + 4, t.actor);
        kalvo::write_u16(m_rdram, at + 6, t.parameter);
        kalvo::write_u16(m_rdram, at + 8, t.value);
        kalvo::write_u16(m_rdram, at + 0xA, t.compare);
        kalvo::write_u16(m_rdram, at + 0xC, t.delay);
        const uint8_t bytes[] = {t.flags, t.group, t.effect, t.kind, t.sub, t.slot};
        // The six bytes fill +0xE to +0x13, which completes the 20-byte record.
        for (uint32_t b = 0; b < 6; ++b) kalvo::write_u8(m_rdram, at + 0xE + b, bytes[b]);
    }
    // The two lists have their count, key and record words side by side, so list 2 is always 4
    // bytes further on. Any other list number selects list 1.
    uint32_t by_id = list == 2 ? 4 : 0;
    set_word(0x1038 + by_id, n);
    set_word(0x1040 + by_id, k);
    set_word(0x1048 + by_id, r);
    return r;
}

uint32_t LevelBuilder::trigger(int list, uint32_t i) const { return word(list == 2 ? 0x104C : 0x1048) + 20 * i; }

// Both headers start out empty, then the records are chained and handed to the list at +0x1064;
// the one at +0x1050 stays empty.
void LevelBuilder::deferred_records(uint32_t count) {
    m_deferred = alloc(16 * (count == 0 ? 1 : count));
    // List headers {head, tail, previous-link offset, next-link offset, count}.
    for (uint32_t list : {0x1050u, 0x1064u}) {
        set_word(list, 0);
        set_word(list + 4, 0);
        set_word(list + 8, 0);
        // The link offsets 0 and 4 match the records below, which keep the previous link at +0 and
        // the next link at +4.
        set_word(list + 12, 4);
        set_word(list + 16, 0);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t r = m_deferred + 16 * i;
        // Zero ends the chain in both directions. With three records the links are {0, r1}, {r0,
        // r2} and {r1, 0}.
        set_u32(r, i == 0 ? 0 : r - 16);
        set_u32(r + 4, i + 1 == count ? 0 : r + 16);
    }
    // With no records the header must keep its zero head and tail, and count - 1 would wrap.
    if (count != 0) {
        set_word(0x1064, m_deferred);
        set_word(0x1068, m_deferred + 16 * (count - 1));
        set_word(0x1074, count);
    }
}

}  // namespace fh_test
