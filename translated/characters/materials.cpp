// Two small services of the level data: a level material entry turned into the
// runtime material record the model drawing uses, and a random float drawn
// from a range packed into one word.
#include <bit>

#include "characters/characters.h"
#include "characters/services.h"
#include "kernel/calls.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using services::arg;

constexpr uint32_t k_random_state = 0x800D33BC;
constexpr uint32_t k_random_scale = 0x800A7E70;
constexpr uint32_t k_rand_multiplier = 0xA84A5B53;
constexpr uint32_t k_rand_increment = 0x58348C2D;

void copy_bytes(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) write_u8(rdram, to + i, read_u8(rdram, from + i));
}
}  // namespace

// level_material_entry_init 0x00227098  a0=material record out a1=level material entry
// The texture's address and size come from the level's data bank; an entry
// without a texture (-1) clears the address and leaves the size as it was.
void level_material_entry_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = arg(ctx, 0), e = arg(ctx, 1);
    write_u32(rdram, m + 0x00, read_u32(rdram, e + 0x08));
    copy_bytes(rdram, m + 0x10, e + 0x0C, 4);
    copy_bytes(rdram, m + 0x14, e + 0x10, 4);
    write_u16(rdram, m + 0x18, read_u16(rdram, e + 0x14));
    write_u16(rdram, m + 0x1A, read_u16(rdram, e + 0x16));
    write_u32(rdram, m + 0x04, read_u32(rdram, e + 0x04));
    int32_t texture = kalvo::read_s32(rdram, e + 0x00);
    if (texture == -1) {
        write_u32(rdram, m + 0x08, 0);
        return;
    }
    kernel::call(tex_level_entry, rdram, ctx, {m + 0x08, static_cast<uint32_t>(texture)});
}

// rand_packed_float_range 0x0022712C  a0=packed range {base high half, spread high half}
// -> f0=base + r x spread x scale, r the next 15 random bits. Without a spread
// the base comes back and the random sequence does not move.
void rand_packed_float_range(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t packed = arg(ctx, 0);
    float base = std::bit_cast<float>(packed & 0xFFFF0000u);
    if ((packed & 0xFFFFu) == 0) return kalvo::set_result_f32(ctx, base);
    float spread = std::bit_cast<float>((packed & 0xFFFFu) << 16);
    uint32_t state = read_u32(rdram, k_random_state) * k_rand_multiplier + k_rand_increment;
    write_u32(rdram, k_random_state, state);
    float r = static_cast<float>((state >> 16) & 0x7FFFu);
    float scaled = r * spread;
    scaled = scaled * kalvo::read_f32(rdram, k_random_scale);
    kalvo::set_result_f32(ctx, base + scaled);
}

}  // namespace game
