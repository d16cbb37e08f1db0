// The library's reverb: one circular delay line in console memory with sections
// that read an input and an output tap, mix them with feed-forward and feedback
// gains, may low-pass and modulate the output tap, and add it to the wet result.
// It sits inside the aux bus record and is the main bus's source in place of the
// aux bus. The routines records hold have port-chosen addresses.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

KALVO_FUNC void audlib_fx_alloc(uint8_t* rdram, kalvo_context* ctx);  // 0x002996C0
KALVO_FUNC void alFxNew(uint8_t* rdram, kalvo_context* ctx);          // a0 effect a1 syn_config a2 heap
KALVO_FUNC void alFxPull(uint8_t* rdram, kalvo_context* ctx);         // 0x002C2050
KALVO_FUNC void alFxParam(uint8_t* rdram, kalvo_context* ctx);        // 0x002C2060
KALVO_FUNC void alFxParamHdl(uint8_t* rdram, kalvo_context* ctx);     // 0x002C2070
KALVO_FUNC void init_lpfilter(uint8_t* rdram, kalvo_context* ctx);    // a0 ALLowPass

}  // namespace game

namespace game::audlib {

// ALFx (44 bytes, at the aux bus record's fx).
namespace fx {
inline constexpr uint32_t base = 0x14;
inline constexpr uint32_t input = 0x18;
inline constexpr uint32_t length = 0x1C;  // s32 samples
inline constexpr uint32_t delay = 0x20;   // the ALDelay array
inline constexpr uint32_t section_count = 0x24;  // byte
inline constexpr uint32_t param_hdl = 0x28;
inline constexpr uint32_t size = 44;
inline constexpr uint32_t pull = 0x002C2050;
inline constexpr uint32_t param = 0x002C2060;
inline constexpr uint32_t param_hdl_routine = 0x002C2070;
}  // namespace fx

// ALDelay (40 bytes): one section.
namespace delay {
inline constexpr uint32_t input = 0x00;   // u32 samples behind the input position
inline constexpr uint32_t output = 0x04;
inline constexpr uint32_t ffcoef = 0x08;  // s16 Q15
inline constexpr uint32_t fbcoef = 0x0A;
inline constexpr uint32_t gain = 0x0C;
inline constexpr uint32_t rsinc = 0x10;   // f32
inline constexpr uint32_t rsval = 0x14;   // f32
inline constexpr uint32_t rsdelta = 0x18; // s32
inline constexpr uint32_t rsgain = 0x1C;  // f32
inline constexpr uint32_t lp = 0x20;      // ALLowPass or 0
inline constexpr uint32_t rs = 0x24;      // modulation resampler or 0
inline constexpr uint32_t size = 40;
}  // namespace delay

// ALLowPass (48 bytes).
namespace lowpass {
inline constexpr uint32_t fc = 0x00;      // s16
inline constexpr uint32_t fgain = 0x02;   // s16
inline constexpr uint32_t fccoef = 0x08;  // 16 s16
inline constexpr uint32_t fstate = 0x28;  // 8-byte state
inline constexpr uint32_t first = 0x2C;   // s32
inline constexpr uint32_t size = 48;
}  // namespace lowpass

// The reverb's parameter tables by effect type (6 takes the configuration's).
namespace fx_table {
inline constexpr uint32_t type1 = 0x800B3148, type2 = 0x800B31B0, type3 = 0x800B3260, type4 = 0x800B3288,
                          type5 = 0x800B3238, other = 0x800B32B0;
inline constexpr uint32_t words_per_section = 8;
}  // namespace fx_table

namespace constants {
inline constexpr uint32_t fx_rate_scale = 0x800AAA18;     // single: modulation rate
inline constexpr uint32_t fx_depth_scale = 0x800AAA28;    // single: modulation depth
inline constexpr uint32_t fx_rsval_start = 0x800AAA2C;    // single
inline constexpr uint32_t fx_lp_new_d1 = 0x800AAA30;      // double: creation's low-pass factor
inline constexpr uint32_t fx_lp_new_d2 = 0x800AAA10;      // double: creation's coefficient scale
inline constexpr uint32_t lp_d1 = 0x800AAA40;             // double
inline constexpr uint32_t lp_d2 = 0x800AAA48;             // double
inline constexpr uint32_t fx_hdl_rate_scale = 0x800AABF8; // single
inline constexpr uint32_t fx_hdl_depth_scale = 0x800AAC08;// single
inline constexpr uint32_t fx_pitch_scale = 0x800AAC0C;    // single S
inline constexpr uint32_t fx_ratio_step = 0x800AAC10;     // single R
inline constexpr uint32_t fx_ratio_base = 0x800AAC14;     // single F3
inline constexpr uint32_t fx_mod_wrap_at = 0x800AAC18;    // single
inline constexpr uint32_t fx_mod_wrap_by = 0x800AAC1C;    // single
inline constexpr uint32_t fx_mod_centre = 0x800AAC20;     // single
}  // namespace constants

// DMEM areas of the reverb.
namespace fx_dmem {
inline constexpr uint32_t output_tap = 0x140;
inline constexpr uint32_t input_tap = 0x000;
inline constexpr uint32_t staging = 0x280;
}  // namespace fx_dmem

}  // namespace game::audlib
