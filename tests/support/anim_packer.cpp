/*
 * Packs animation fields bit by bit and joins them with plain big-endian tables into one data
 * block. Packed fields all go through BitPacker::put, which moves the bit position on, so the
 * order of the calls is the layout of the stream. The coding helpers each append one component to
 * the packer they are given. A test fills the two packers of an AnimationRom and sets the channel
 * counts to match, as block() writes those counts as given.
 */
#include "support/anim_packer.h"

#include <bit>

#include "support/console_memory.h"
#include "support/data_blocks.h"

namespace fh_test {

BitPacker::BitPacker(uint32_t start_bit) : m_bits(start_bit) { m_words.resize(start_bit / 32 + 1, 0); }

// Each bit of value, lowest first, goes to the next free position, so a field that crosses into a
// new word needs no special case: put(5, 3) at bit 31 sets bit 31 of word 0 and bit 1 of word 1.
// Higher bits of value are dropped.
BitPacker& BitPacker::put(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++m_bits) {
        size_t word = static_cast<size_t>(m_bits / 32);
        if (word >= m_words.size()) m_words.resize(word + 1, 0);
        if ((value >> i) & 1u) m_words[word] |= 1u << (m_bits % 32);
    }
    return *this;
}

BitPacker& BitPacker::put_float(float v) { return put(std::bit_cast<uint32_t>(v), 32); }

std::vector<uint32_t> BitPacker::words() const {
    std::vector<uint32_t> out(m_words);
    // Rounds up to whole words, then adds the spare one: 33 bits give three words, no bits give
    // one. This is a copy, so packing can go on afterwards.
    out.resize(static_cast<size_t>((m_bits + 31) / 32) + 1, 0);
    return out;
}

uint32_t BitPacker::write(uint8_t* rdram, uint32_t address) const {
    BeWriter w(rdram, address);
    for (uint32_t v : words()) w.u32(v);
    return w.address();
}

std::vector<uint8_t> BitPacker::bytes() const {
    std::vector<uint8_t> out;
    // The top byte goes first, so bit 0 of a word lands in its fourth byte.
    for (uint32_t v : words())
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    return out;
}

namespace anim_pack {

void skip_field(BitPacker& p) { p.put(0x55AA33CCu, 31); }

void range(BitPacker& p, const Range& r) {
    // Nothing in the stream marks which form was written, so the reader has to be told the range
    // mode separately.
    if (r.raw) {
        p.put_float(r.low).put_float(r.high);
    } else {
        p.put(r.q_low, 6).put(r.q_high, 6);
    }
}

void raw(BitPacker& p, const std::vector<float>& values) {
    skip_field(p);
    for (float v : values) p.put_float(v);
}

void quantised(BitPacker& p, const Range& r, uint32_t width, const std::vector<uint32_t>& samples) {
    skip_field(p);
    range(p, r);
    p.put(width, 6);
    for (uint32_t q : samples) p.put(q, width);
}

void curve(BitPacker& p, const Range& r, uint32_t width, const std::vector<Segment>& segments) {
    skip_field(p);
    // The count goes before the range. Six bits hold at most 63; 64 segments would be written as
    // 0.
    p.put(static_cast<uint32_t>(segments.size()), 6);
    range(p, r);
    p.put(width, 6);
    for (const Segment& s : segments) {
        p.put(s.length, 6);
        for (uint32_t v : s.p) p.put(v, width);
    }
}

}  // namespace anim_pack

DataBlock AnimationRom::block() const {
    std::vector<uint8_t> header(6, 0);
    put_be16(header, frames);
    // The track starts at +8 and has exactly one entry per frame, so yaws past the last frame are
    // left out.
    for (uint32_t k = 0; k < frames; ++k) put_be16(header, static_cast<uint16_t>(k < yaw.size() ? yaw[k] : 0));

    std::vector<uint8_t> map(8, 0), constants;
    put_be32(constants, 20);
    put_be32(constants, 0);
    for (const Node& n : nodes) {
        put_be16(map, static_cast<uint16_t>(n.translation_channel));
        put_be16(map, static_cast<uint16_t>(n.rotation_channel));
        for (float v : n.translation) put_be_float(constants, v);
        for (int16_t v : n.rotation) put_be16(constants, static_cast<uint16_t>(v));
    }

    std::vector<uint8_t> motion;
    put_be16(motion, blend_in);
    put_be16(motion, loop);
    // The zeros keep shape5 at +5 and shape7 at +7, with the rate following at +8.
    motion.insert(motion.end(), {0, shape5, 0, shape7});
    put_be_float(motion, rate);

    std::vector<uint8_t> event_bytes;
    put_be32(event_bytes, 0);
    // A count of 0 or more is written as given, even where it differs from the number of events
    // that follow.
    put_be32(event_bytes, static_cast<uint32_t>(event_count < 0 ? static_cast<int32_t>(events.size()) : event_count));
    for (const Event& e : events) {
        put_be16(event_bytes, e.frame);
        put_be16(event_bytes, e.id);
        put_be16(event_bytes, static_cast<uint16_t>(e.node));
        put_be16(event_bytes, 0);
        for (float v : e.offset) put_be_float(event_bytes, v);
        put_be32(event_bytes, e.param0);
        put_be32(event_bytes, e.param1);
    }

    std::vector<uint8_t> stream_header;
    put_be32(stream_header, static_cast<uint32_t>(smoothing));
    put_be32(stream_header, static_cast<uint32_t>(stream_frames < 0 ? frames : stream_frames));
    put_be32(stream_header, static_cast<uint32_t>(mode));
    put_be32(stream_header, 0);
    // The rotation count comes before the translation count, though the translation stream is the
    // first of the two below.
    put_be32(stream_header, static_cast<uint32_t>(rotation_channels));
    put_be32(stream_header, static_cast<uint32_t>(translation_channels));

    return DataBlock::offsets({
        DataBlock::bytes(header),
        DataBlock::bytes(map),
        DataBlock::bytes(constants),
        DataBlock::offsets({DataBlock::bytes(motion)}),
        DataBlock::bytes(event_bytes),
        DataBlock::offsets({DataBlock::bytes(stream_header), DataBlock::bytes(translations.bytes()),
                            DataBlock::bytes(rotations.bytes())}),
    });
}

}  // namespace fh_test
