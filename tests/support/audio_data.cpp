/*
 * Places constants and table data in console memory where the audio code reads them. Each block
 * opens a BeWriter at its address and chains the values, so a value's position follows from the
 * order of the calls. An AudioSegment is plain data until it is written: lay_out_for_library
 * changes the struct alone, and write_audio_segment must run afterwards for the change to reach
 * memory.
 */
#include "support/audio_data.h"

#include <cmath>

#include "support/console_memory.h"

namespace fh_test {

void write_audio_segment(uint8_t* rdram, uint32_t address, const AudioSegment& seg) {
    BeWriter s(rdram, address);
    for (int16_t v : seg.c0) s.s16(v);
    for (uint16_t v : seg.jump) s.u16(v);
    for (uint16_t v : seg.masks) s.u16(v);
    for (uint16_t v : seg.mults) s.u16(v);
    for (int16_t v : seg.c4) s.s16(v);
    for (int16_t v : seg.c5) s.s16(v);
    for (int16_t v : seg.c6) s.s16(v);
    for (const auto& row : seg.gather)
        for (uint16_t v : row) s.u16(v);
    for (uint16_t v : seg.c11) s.u16(v);
    for (const auto& row : seg.filter)
        for (int16_t v : row) s.s16(v);
    // The tables above end at offset 0x2C0 (192 bytes up to c11, then 64 filter rows of 8), so the
    // segment table needs a writer of its own to start at 0x320.
    BeWriter table(rdram, address + 0x320);
    for (uint32_t v : seg.segments) table.u32(v);
    BeWriter(rdram, address + 0x380).u32(seg.at_0x380[0]).u32(seg.at_0x380[1]);
}

void lay_out_for_library(AudioSegment& seg) {
    seg.c6[2] = 4;
    for (int r = 0; r < 64; ++r)
        for (int t = 0; t < 4; ++t) seg.filter[r][t] = static_cast<int16_t>(t == (r < 32 ? 2 : 3) ? 0x7FFF : 0);
    seg.c0[6] = 0x7FFF;
}

// A quarter cosine over 128 entries: i = 0 gives 32767 and i = 127 gives cos(pi / 2), hence 0.
int16_t audio_eqpower(int i) {
    return static_cast<int16_t>(std::lround(32767.0 * std::cos(i * 3.14159265358979323846 / 254.0)));
}

void write_audio_library_constants(uint8_t* rdram) {
    BeWriter(rdram, 0x800AA9E8).f32(1e-6f).f32(0.0f).f32(1e-6f).f32(0.0f);
    BeWriter(rdram, 0x800AAA38).f32(1.0f);
    BeWriter(rdram, 0x800AAB88).f32(65535.0f / 32768.0f).f32(32768.0f).f32(1.0f / 32768.0f);
    BeWriter table(rdram, 0x800AAAA8);
    // Entry j = 4 holds log2(1.5), about 0.585.
    for (int j = 0; j < 8; ++j) table.f64(std::log2(1.0 + j / 8.0));
    BeWriter(rdram, 0x800AAAE8).f32(1.0f);
    const double steps = 1048576.0;
    BeWriter(rdram, 0x800AAAF0).f64(1.0).f64(0.0).f64(steps).f64(1.0).f64(2.0).f64(0.5).f64(1.0).f64(0.0).f64(8.0)
        .f64(0.69314718055994530942).f64(steps).f64(1.0).f64(65536.0);
    BeWriter(rdram, 0x800AAB58).f32(1.0f / 65536.0f).f32(1.0f);
    BeWriter eq(rdram, 0x800B32D8);
    for (int i = 0; i < 128; ++i) eq.s16(audio_eqpower(i));
}

void write_sequence_constants(uint8_t* rdram) {
    const float up = static_cast<float>(std::pow(2.0, 1.0 / 1200.0));
    const float down = static_cast<float>(std::pow(2.0, -1.0 / 1200.0));
    BeWriter(rdram, 0x800AA790).f32(1.0f);
    BeWriter(rdram, 0x800AA7A8).f32(1e6f);
    BeWriter(rdram, 0x800AA7B8).f32(1e6f);
    BeWriter(rdram, 0x800AA7E8).f32(2147483648.0f);
    BeWriter(rdram, 0x800AA8A0).f32(127.0f).f32(2147483648.0f).f32(1.0f);
    BeWriter(rdram, 0x800AA8B0).f32(1.0f).f32(up).f32(down);
    BeWriter(rdram, 0x800AA8D8).f32(2147483648.0f);
    BeWriter(rdram, 0x800AA940).f32(127.0f).f32(2147483648.0f).f32(1.0f).f32(1.0f).f32(1.0f);
    BeWriter(rdram, 0x800AA958).f32(1.0f);
    BeWriter(rdram, 0x800AA968).f32(1e6f).f32(1e6f);
}

}  // namespace fh_test
