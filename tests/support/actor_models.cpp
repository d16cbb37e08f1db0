/*
 * Lays out light definitions, lighting constants and model data for tests. The two light writers
 * put their values straight into rdram, one at the address it is given and one at fixed addresses.
 * The model builder touches no console memory: it collects big-endian bytes in host vectors, nests
 * them as data blocks from the nodes and groups upwards, and returns the outermost block.
 */
#include "support/actor_models.h"

#include <cmath>
#include <cstring>

#include "kalvo/runtime.h"
#include "support/console_memory.h"
#include "support/data_blocks.h"

namespace fh_test {

void write_light_def(uint8_t* rdram, uint32_t address, const LightDef& d) {
    BeWriter w(rdram, address);
    for (int32_t v : d.position) w.s32(v);
    for (int32_t v : d.rotation) w.s32(v);
    for (int32_t v : d.scale) w.s32(v);
    w.s32(d.edge).s32(d.wrap);
    // The eleven words before this end at +0x2C. Shape is the last byte of its word (+0x2F), as
    // glow is of its own (+0x3B), so the fill bytes go first.
    w.u8(d.unread_fill).u8(d.unread_fill).u8(d.unread_fill).u8(d.shape);
    w.u8(d.unread_fill).u8(d.unread_fill).u8(d.unread_fill).u8(d.unread_fill);
    w.u32(d.subtractive);
    w.u8(d.unread_fill).u8(d.unread_fill).u8(d.unread_fill).u8(d.glow);
    for (uint32_t v : d.colour) w.u32(v);
}

void write_light_constants(uint8_t* rdram) {
    namespace u = light_units;
    const struct {
        uint32_t address;
        float value;
    } words[] = {
        {0x800A7CD8, u::position},        {0x800A7CDC, u::angle},      {0x800A7CE0, u::direction_length},
        {0x800A7CE4, u::angle},           {0x800A7CE8, u::scale},      {0x800A7CEC, u::edge},
        {0x800A7CF8, u::colour},          {0x800A7D10, u::corner_low}, {0x800A7D14, u::corner_high},
        {0x800A7D18, u::corner_high},     {0x800A7D1C, u::corner_high}, {0x800A7D20, u::bound_high},
        {0x800A7D24, u::bound_low},       {0x800A7D28, u::root_index_scale}, {0x800A7D2C, u::root_index_scale},
        {0x800A7D30, u::full_strength},   {0x800A7D34, u::square_facing},
    };
    for (auto& w : words) kalvo::write_f32(rdram, w.address, w.value);
    // Index 64 gives a root of 1, so both ends of the range need 65 entries; entry 16 holds
    // sqrt(16 / 64) = 0.5. The 65 floats take 0x104 bytes, so the first table ends exactly where
    // the second starts.
    for (uint32_t i = 0; i < 65; ++i) {
        float root = std::sqrt(static_cast<float>(i) / u::root_index_scale);
        kalvo::write_f32(rdram, 0x800AC9D8 + 4 * i, root);
        kalvo::write_f32(rdram, 0x800ACADC + 4 * i, root);
    }
    // The entries are signed bytes: entry 0 is -45, stored as 0xD3, and entry 89 is 44.
    for (uint32_t i = 0; i < 90; ++i) kalvo::write_u8(rdram, 0x800AD93C + i, static_cast<uint8_t>(static_cast<int>(i) - 45));
}

DataBlock model_block(const std::vector<ModelNode>& nodes, const std::vector<std::vector<AttachPoint>>& groups) {
    std::vector<DataBlock> node_blocks;
    for (const ModelNode& n : nodes) {
        std::vector<uint8_t> head;
        put_be32(head, 0);
        put_be32(head, static_cast<uint32_t>(n.children.size()));
        for (uint32_t c : n.children) put_be32(head, c);
        std::vector<uint8_t> rec;
        for (auto& c : n.corners)
            for (float v : c) put_be_float(rec, v);
        rec.push_back(static_cast<uint8_t>(n.parent));
        rec.push_back(n.marks);
        // The corners take 0x60 bytes, parent and marks two more; the zeros bring the part mask to
        // +0x68.
        rec.resize(0x68, 0);
        put_be32(rec, n.part_mask);
        node_blocks.push_back(DataBlock::offsets({DataBlock::bytes(head), DataBlock::bytes(rec)}));
    }
    std::vector<DataBlock> group_blocks;
    for (auto& g : groups) {
        std::vector<uint8_t> b;
        put_be32(b, 0);
        put_be32(b, static_cast<uint32_t>(g.size()));
        for (const AttachPoint& p : g) {
            for (float v : p.position) put_be_float(b, v);
            put_be32(b, p.mask);
            // The shift puts the node in the halfword at +0x10 of the point and zeros the last two
            // bytes.
            put_be32(b, static_cast<uint32_t>(p.node) << 16);
        }
        group_blocks.push_back(DataBlock::bytes(b));
    }
    return DataBlock::offsets({DataBlock::words({0, 0}), DataBlock::offsets(node_blocks),
                               DataBlock::words({static_cast<uint32_t>(groups.size())}),
                               DataBlock::offsets(group_blocks)});
}

}  // namespace fh_test
