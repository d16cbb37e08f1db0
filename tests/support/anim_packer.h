// Test kit: packed animations written on the host, independently of the game's
// reader. BitPacker lays fields out least significant bit first in 32-bit
// console words (a field may span two words), one bit at a time; the stream
// helpers write components in the three coding modes, each after its 31 skipped
// bits; AnimationRom builds the six entries of an animation as the ROM holds
// them (header with the root yaw track, node map, node constants, motion header,
// events, and the packed channels).
//
//     fh_test::BitPacker p;
//     fh_test::anim_pack::raw(p, {1.0f, 2.0f});
//     p.write(rdram, 0x80400000);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/data_blocks.h"

namespace fh_test {

class BitPacker {
public:
    // Bits before the first field (a stream that starts inside a word).
    explicit BitPacker(uint32_t start_bit = 0);
    // Appends the low n bits of value (n from 0 to 32).
    BitPacker& put(uint32_t value, uint32_t n);
    BitPacker& put_float(float v);
    // Bits written so far, the start bits included.
    uint64_t position() const { return m_bits; }
    // The console words, with one spare zero word after the last (readers touch it).
    std::vector<uint32_t> words() const;
    // Writes the words at a word-aligned console address; returns the address past them.
    uint32_t write(uint8_t* rdram, uint32_t address) const;
    // The words as ROM bytes, big-endian, for a data block.
    std::vector<uint8_t> bytes() const;

private:
    std::vector<uint32_t> m_words;
    uint64_t m_bits = 0;
};

namespace anim_pack {

// A component's value range: two raw floats (range mode 1) or two 6-bit
// fractions of the decoding pass's global range (range mode 0).
struct Range {
    bool raw = true;
    float low = 0.0f, high = 1.0f;
    uint32_t q_low = 0, q_high = 63;
    static Range floats(float low, float high) { return {true, low, high, 0, 0}; }
    static Range fractions(uint32_t q_low, uint32_t q_high) { return {false, 0, 0, q_low, q_high}; }
};

struct Segment {
    uint32_t length;
    std::array<uint32_t, 4> p;
};

// The 31 bits skipped before every component (patterned, so a reader that does
// not skip them reads garbage).
void skip_field(BitPacker& p);
// Mode 2: one raw float per frame.
void raw(BitPacker& p, const std::vector<float>& values);
// Mode 1: range, 6-bit sample width, the samples.
void quantised(BitPacker& p, const Range& range, uint32_t width, const std::vector<uint32_t>& samples);
// Mode 0: segment count, range, 6-bit value width, then per segment its 6-bit
// length and four control values.
void curve(BitPacker& p, const Range& range, uint32_t width, const std::vector<Segment>& segments);
void range(BitPacker& p, const Range& range);

}  // namespace anim_pack

// One animation's six ROM entries.
struct AnimationRom {
    struct Node {
        int16_t translation_channel = -1, rotation_channel = -1;
        std::array<float, 3> translation{};
        std::array<int16_t, 4> rotation{};
    };
    struct Event {
        uint16_t frame = 0, id = 0;
        int16_t node = -1;
        std::array<float, 3> offset{};
        uint32_t param0 = 0, param1 = 0;
    };

    uint16_t frames = 1;
    std::vector<int16_t> yaw;  // one per frame (missing ones 0)
    std::vector<Node> nodes;
    uint16_t blend_in = 0, loop = 0xFFFF;
    uint8_t shape5 = 0, shape7 = 0;
    float rate = 1.0f;
    std::vector<Event> events;
    int32_t event_count = -1;  // the count word; -1: the number of events
    // The packed channels: stream header fields and the two streams.
    int32_t smoothing = 0, mode = 2;
    int32_t stream_frames = -1;  // -1: the same as frames
    int32_t translation_channels = 0, rotation_channels = 0;
    BitPacker translations, rotations;

    DataBlock block() const;
};

}  // namespace fh_test
