// What the audio benchmarks share: a big-endian writer into console memory and
// the audio microcode's data segment (its constants, jump table and cubic
// interpolation rows) at a fixed address.
#pragma once

#include <cmath>
#include <cstdint>

#include "kalvo/runtime.h"

namespace fh_bench {

inline constexpr uint32_t data_segment = 0x80100000;

class Writer {
public:
    Writer(uint8_t* rdram, uint32_t address) : m_rdram(rdram), m_address(address) {}
    Writer& u8(uint8_t v) {
        kalvo::write_u8(m_rdram, m_address++, v);
        return *this;
    }
    Writer& u16(uint32_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    Writer& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    uint32_t address() const { return m_address; }

private:
    uint8_t* m_rdram;
    uint32_t m_address;
};

inline void write_data_segment(uint8_t* rdram) {
    Writer w(rdram, data_segment);
    for (uint32_t v : {0, 0, 0, 0, 0x0020, 0x0800, 0x7FFF, 0}) w.u16(v);
    for (uint32_t v : {0x1118, 0x1470, 0x11DC, 0x1B38, 0x1214, 0x187C, 0x1254, 0x12D0, 0x12EC, 0x1328, 0x140C,
                       0x1294, 0x1E24, 0x138C, 0x170C, 0x144C})
        w.u16(v);
    for (uint32_t v : {0xF000, 0x0F00, 0x00F0, 0x000F, 0x0001, 0x0010, 0x0100, 0x1000}) w.u16(v);
    for (int k = 0; k < 8; ++k) w.u16(static_cast<uint32_t>(k + 2));  // C4
    for (int k = 0; k < 8; ++k) w.u16(1);                               // C5
    for (uint32_t v : {0, 0, 2, 0, 8, 0, 0, 0}) w.u16(v);               // C6
    for (int m = 0; m < 4; ++m)
        for (int e = 0; e < 8; ++e) w.u16(m == e % 4 ? 1 : 0);          // C7-C10
    for (int k = 0; k < 8; ++k) w.u16(static_cast<uint32_t>(k * 0x2000));  // C11
    // Cubic interpolation taps per fraction row.
    for (int r = 0; r < 64; ++r) {
        const double f = r / 64.0;
        const double taps[4] = {-0.5 * f * (1 - f) * (1 - f), 1 - 2.5 * f * f + 1.5 * f * f * f,
                                f * (0.5 + 2 * f - 1.5 * f * f), -0.5 * f * f * (1 - f)};
        for (double t : taps) w.u16(static_cast<uint32_t>(static_cast<int16_t>(std::lround(t * 32767))));
    }
}

}  // namespace fh_bench
