// Record fields and small helpers the actor services share: the header every
// placed record begins with, the class record's size and flag fields as the
// queries read them, and argument passing for the services' floats.
#pragma once

#include <bit>
#include <cstdint>

#include "kalvo/runtime.h"

namespace game::services {

// ---- the header of actor, prop and scenery records ---------------------------------------
namespace rec {
inline constexpr uint32_t kind = 0x00;  // byte: 0 scenery, 1 actor, 2 object, 3 prop
inline constexpr uint32_t position = 0x04;
inline constexpr uint32_t floor_tri = 0x10;
inline constexpr uint32_t class_record = 0x14;
// Full actors (kind 1) only.
inline constexpr uint32_t velocity = 0x18;
inline constexpr uint32_t current = 0x24;  // the floor current's velocity, kept between frames
inline constexpr uint32_t platform = 0x30;
inline constexpr uint32_t quat_a = 0x40;
inline constexpr uint32_t quat_b = 0x50;
inline constexpr uint32_t yaw = 0x70;
inline constexpr uint32_t body_offset = 0x74;
inline constexpr uint32_t type_code = 0xD8;  // u16
inline constexpr uint32_t flags = 0xF4;
inline constexpr uint32_t behaviour_flags = 0x168;
inline constexpr uint32_t health = 0x16C;        // u16, 0 = down
inline constexpr uint32_t start_health = 0x16E;  // u16
inline constexpr uint32_t snapshot_behaviour = 0x168;
inline constexpr uint32_t aim_angle = 0x188;  // behaviour +0x20
inline constexpr uint32_t active_word = 0x194;
inline constexpr uint32_t state = 0x198;  // behaviour +0x30
inline constexpr uint32_t owner = 0x1CC;  // character_record
inline constexpr uint32_t aim_target = 0x1DC;  // behaviour +0x74
inline constexpr uint32_t pitch = 0x2CC;
inline constexpr uint32_t kind_bytes = 0x2DC;  // behaviour +0x174

inline constexpr uint8_t kind_actor = 1;
inline constexpr uint32_t no_tilt = 0x00000001;
inline constexpr uint32_t grounded = 0x00080000;
inline constexpr uint32_t active = 0x00100000;
inline constexpr uint32_t solid = 0x00800000;
inline constexpr uint32_t of_character = 0x18000000;
}  // namespace rec

// ---- class_record ----------------------------------------------------------------------
namespace cls {
inline constexpr uint32_t id = 0x00;
inline constexpr uint32_t header_flags = 0x04;
inline constexpr uint32_t flags = 0x14;
inline constexpr uint32_t shape = 0x18;  // u16, class 2
inline constexpr uint32_t behaviour_flags = 0x3C;  // classes 1 and 12
}  // namespace cls

inline uint32_t arg(const kalvo_context* ctx, int n) { return static_cast<uint32_t>(ctx->r[4 + n]); }
inline float farg(const kalvo_context* ctx, int n) { return std::bit_cast<float>(arg(ctx, n)); }
inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

inline bool is_actor(uint8_t* rdram, uint32_t r) { return kalvo::read_u8(rdram, r + rec::kind) == rec::kind_actor; }
inline bool of_character(uint8_t* rdram, uint32_t r) {
    return (kalvo::read_u32(rdram, r + rec::flags) & rec::of_character) != 0;
}
inline bool is_down(uint8_t* rdram, uint32_t r) { return kalvo::read_u16(rdram, r + rec::health) == 0; }
// The class id of a record, -1 without a class record.
inline int32_t class_id(uint8_t* rdram, uint32_t r) {
    uint32_t c = kalvo::read_u32(rdram, r + rec::class_record);
    return c == 0 ? -1 : kalvo::read_s32(rdram, c + cls::id);
}

}  // namespace game::services
