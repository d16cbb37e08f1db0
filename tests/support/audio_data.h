// Test kit: the game data the console audio library and the audio microcode read,
// with plain values: the library's time, resampler and ramp constants and its
// equal-power table, the sequence players' and the sound player's constants, and
// the microcode's data segment. Shared by the audio tests and by the kernel runs,
// whose audio thread renders real frames.
//
// Values: microseconds to samples is us x rate x 10^-6; the resample pitch scale
// is 32768; eqpower[i] = 32767 cos(i pi / 254); the ramp-rate table holds
// log2(1 + j/8) and the ramp is built from 2^20 steps; quarter notes per tick is
// 1 / division; the 0-cent ratio is 1 and one cent 2^(+-1/1200).
#pragma once

#include <cstdint>

namespace fh_test {

// The microcode's data segment as the tests lay it out (see AspTest).
struct AudioSegment {
    int16_t c0[8] = {0, 0, 0, 0, 0x0020, 0x0800, 0x4000, 0};
    uint16_t jump[16] = {0x1118, 0x1470, 0x11DC, 0x1B38, 0x1214, 0x187C, 0x1254, 0x12D0,
                         0x12EC, 0x1328, 0x140C, 0x1294, 0x1E24, 0x138C, 0x170C, 0x144C};
    uint16_t masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    uint16_t mults[4] = {0x0001, 0x0010, 0x0100, 0x1000};
    int16_t c4[8] = {2, 3, 4, 5, 6, 7, 8, 9};  // with C5 all 1: D(k) = k+1, X(k) = k
    int16_t c5[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int16_t c6[8] = {0, 0, 2, 0, 8, 0, 0, 0};   // fraction offset, bytes per sample, bytes per row
    uint16_t gather[4][8] = {{1, 0, 0, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0},
                             {0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1}};
    uint16_t c11[8] = {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000};
    int16_t filter[64][4] = {};
    uint32_t segments[16] = {};
    uint32_t at_0x380[2] = {0, 0};  // the command a task of data size 0 runs
};

// Writes the segment at a console address (its table of segments at +0x320).
void write_audio_segment(uint8_t* rdram, uint32_t address, const AudioSegment& seg);

// The segment laid out for the library's commands: pitch 0x8000 steps one input
// sample per output, filter rows pass one sample through (rows 0-31 tap 2, rows
// 32-63 tap 3), mixes weigh the old buffer by 0x7FFF.
void lay_out_for_library(AudioSegment& seg);

int16_t audio_eqpower(int i);

// The library's constants (time conversion, resampler limits, ramp tables, eqpower).
void write_audio_library_constants(uint8_t* rdram);
// The sequence players' constants.
void write_sequence_constants(uint8_t* rdram);

}  // namespace fh_test
