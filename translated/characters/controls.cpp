// A character's controls: the bound controller's buttons and stick turned into
// the input block the update, the state hooks and the movement read.
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/data.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;

// The input block, relative to its start (character +0xAF4).
constexpr uint32_t k_controller = 0x00, k_turn = 0x04, k_pitch = 0x08, k_side = 0x0C, k_forward = 0x10;
constexpr uint32_t k_recentre = 0x14, k_actions = 0x18;  // five action words from +0x18
constexpr uint32_t k_held = 0x18, k_pressed = 0x1C, k_fourth = 0x24;
constexpr uint32_t k_action_words = 5;

// The controller record: raw stick y, stick x and y, five event words from +0xC0.
constexpr uint32_t k_raw_stick_y = 0x15, k_stick_x = 0x1C, k_stick_y = 0x20, k_events = 0xC0;

constexpr uint32_t k_scheme = 1;  // signed byte of the player settings
constexpr int8_t k_scheme_look = 0, k_scheme_bound = 1;

// Rows of {button mask, action bits}, ended by a zero mask.
constexpr uint32_t k_binding_table = 0x800AD9B8;

constexpr uint32_t bit_side_a = 0x1, bit_side_b = 0x2, bit_down = 0x4, bit_up = 0x8;

// Scheme 1.
constexpr uint32_t k_turn_scale = 0x800A815C, k_pitch_up_rate = 0x800A8160, k_pitch_up_cap = 0x800A8164;
constexpr uint32_t k_pitch_down_rate = 0x800A8168, k_pitch_down_cap = 0x800A816C, k_recentre_rate = 0x800A8170;
constexpr uint32_t k_recentre_below = 0x800A8174, k_recentre_above = 0x800A8178;
constexpr uint32_t k_side_a = 0x800A817C, k_side_b = 0x800A8180, k_forward_scale = 0x800A8184;
// Scheme 0.
constexpr uint32_t k_look_scale = 0x800A8148, k_look_side_a = 0x800A814C, k_look_side_b = 0x800A8150;
constexpr uint32_t k_look_up = 0x800A8154, k_look_down = 0x800A8158;

float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

void map_bound_buttons(uint8_t* rdram, uint32_t b, uint32_t controller) {
    for (uint32_t i = 0; i < k_action_words; ++i) write_u32(rdram, b + k_actions + 4 * i, 0);
    for (uint32_t row = k_binding_table; read_u32(rdram, row) != 0; row += 8) {
        const uint32_t mask = read_u32(rdram, row), bits = read_u32(rdram, row + 4);
        for (uint32_t i = 0; i < k_action_words; ++i) {
            if ((read_u32(rdram, controller + k_events + 4 * i) & mask) == 0) continue;
            write_u32(rdram, b + k_actions + 4 * i, read_u32(rdram, b + k_actions + 4 * i) | bits);
        }
    }
}

void map_bound_analog(uint8_t* rdram, uint32_t b, uint32_t controller) {
    const float frame = k(rdram, math_data::frame_time_factor);
    const uint32_t held = read_u32(rdram, b + k_held), pressed = read_u32(rdram, b + k_pressed);
    write_f32(rdram, b + k_turn, read_f32(rdram, controller + k_stick_x) * k(rdram, k_turn_scale));

    float p = read_f32(rdram, b + k_pitch);
    uint32_t flag = 0;
    if ((held & bit_up) != 0) {
        p = p + frame * k(rdram, k_pitch_up_rate);
        if (p > k(rdram, k_pitch_up_cap)) p = k(rdram, k_pitch_up_cap);
        flag = bit_up;
    } else if ((held & bit_down) != 0) {
        p = p - frame * k(rdram, k_pitch_down_rate);
        if (p < k(rdram, k_pitch_down_cap)) p = k(rdram, k_pitch_down_cap);
        flag = bit_down;
    }
    if (flag != 0) {
        write_f32(rdram, b + k_pitch, p);
        // Pressing the pitch anew takes over from a recentring in progress.
        if ((pressed & flag) != 0) write_u32(rdram, b + k_recentre, 0);
    }
    if ((read_u32(rdram, b + k_fourth) & (bit_up | bit_down)) != 0) write_u32(rdram, b + k_recentre, 1);
    if (read_u32(rdram, b + k_recentre) != 0) {
        float v = read_f32(rdram, b + k_pitch);
        v = v - v * k(rdram, k_recentre_rate) * frame;
        write_f32(rdram, b + k_pitch, v);
        const bool settled = v < 0.0f ? -v < k(rdram, k_recentre_below) : v < k(rdram, k_recentre_above);
        if (settled) write_u32(rdram, b + k_recentre, 0);
    }

    const float side = (held & bit_side_a) != 0 ? k(rdram, k_side_a) : (held & bit_side_b) != 0 ? k(rdram, k_side_b) : 0.0f;
    write_f32(rdram, b + k_side, side);
    write_f32(rdram, b + k_forward,
              static_cast<float>(read_s8(rdram, controller + k_raw_stick_y)) * k(rdram, k_forward_scale));
}

void map_look_analog(uint8_t* rdram, uint32_t b, uint32_t controller) {
    const uint32_t held = read_u32(rdram, b + k_held);
    write_f32(rdram, b + k_turn, read_f32(rdram, controller + k_stick_x) * k(rdram, k_look_scale));
    write_f32(rdram, b + k_pitch, read_f32(rdram, controller + k_stick_y) * k(rdram, k_look_scale));
    const float side =
        (held & bit_side_a) != 0 ? k(rdram, k_look_side_a) : (held & bit_side_b) != 0 ? k(rdram, k_look_side_b) : 0.0f;
    write_f32(rdram, b + k_side, side);
    const float forward = (held & bit_up) != 0 ? k(rdram, k_look_up) : (held & bit_down) != 0 ? k(rdram, k_look_down) : 0.0f;
    write_f32(rdram, b + k_forward, forward);
    // A softer response near the centre: v |v|, the sign kept.
    for (uint32_t field : {k_side, k_forward, k_turn, k_pitch}) {
        const float v = read_f32(rdram, b + field);
        write_f32(rdram, b + field, v * (v < 0.0f ? -v : v));
    }
}
}  // namespace

// func_0022BD94 0x0022BD94  an empty routine of the game code that nothing calls
void func_0022BD94(uint8_t*, kalvo_context*) {}

// player_map_controls 0x0022BDA0  a0=input block (character +0xAF4) a1=player settings
void player_map_controls(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 0), settings = arg(ctx, 1);
    const uint32_t controller = read_u32(rdram, b + k_controller);
    if (read_s8(rdram, settings + k_scheme) == k_scheme_bound) {
        map_bound_buttons(rdram, b, controller);
    } else {
        for (uint32_t i = 0; i < k_action_words; ++i)
            write_u32(rdram, b + k_actions + 4 * i, read_u32(rdram, controller + k_events + 4 * i));
    }
    // The scheme byte is read again, as the game does.
    const int8_t scheme = read_s8(rdram, settings + k_scheme);
    if (scheme == k_scheme_bound) {
        map_bound_analog(rdram, b, controller);
    } else if (scheme == k_scheme_look) {
        map_look_analog(rdram, b, controller);
    }
}

}  // namespace game
