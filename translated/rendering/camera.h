// Steps the camera routines share with each other and with the frame's display
// list. The game performs several of them inline in more than one routine (and
// once more as a routine of their own that nothing calls); here each exists once,
// with the game-data constants of the caller passed in by address.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"

namespace game::camera {

// ---- calling other game routines --------------------------------------------------------
// Word arguments in a0-a3 and from sp + 16 of the caller's open frame.
inline void call(uint8_t* rdram, kalvo_context* ctx, kalvo_func function, std::initializer_list<uint32_t> args) {
    unsigned n = 0;
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, ctx, n++, a);
    function(rdram, ctx);
}
inline uint32_t call_v0(uint8_t* rdram, kalvo_context* ctx, kalvo_func function,
                        std::initializer_list<uint32_t> args) {
    call(rdram, ctx, function, args);
    return U32(ctx->r2);
}
inline float call_f0(uint8_t* rdram, kalvo_context* ctx, kalvo_func function, std::initializer_list<uint32_t> args) {
    call(rdram, ctx, function, args);
    return ctx->f0.fl;
}
// A routine of one float argument in f12 (sine, cosine, square root, arccosine).
inline float call_f12(uint8_t* rdram, kalvo_context* ctx, kalvo_func function, float x) {
    ctx->f12.fl = x;
    function(rdram, ctx);
    return ctx->f0.fl;
}
inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
// The console's float-to-unsigned conversion: values from 2^31 up lose 2^31
// first and get bit 31 back; out-of-range values give the indefinite word.
inline uint32_t to_unsigned(float v) {
    constexpr float k_top = 2147483648.0f;
    if (v >= k_top) return U32(TRUNC_W_S(v - k_top)) | 0x80000000u;
    return U32(TRUNC_W_S(v));
}
inline float from_bits(uint32_t v) { return std::bit_cast<float>(v); }

// ---- records ------------------------------------------------------------------------------
// The first character in use whose camera is `view`, or 0.
uint32_t owner_character(uint8_t* rdram, uint32_t view);

// Zone word of a view from the floor under its target: while a level sequence
// runs the floor triangle is looked up anew; the floor's zone word replaces the
// default while the eye is less than a limit above the floor (height difference
// times `scale_at`, below `limit_at`) and the owner is not in a special view mode.
void track_zone(uint8_t* rdram, kalvo_context* ctx, uint32_t view, bool in_window, uint32_t scale_at,
                uint32_t limit_at);

// Position 0, the radius, and input, held, amplitude and phase of the three
// axes 0; the axis types stay.
void clear_shake(uint8_t* rdram, uint32_t shake, float radius);
// The arguments of the shake set-ups from the context (a1-a3 intensities, sp + 16
// radius, + 20 type, + 24 position): position, radius, the three types, and the
// input intensities times the float at `factor_at`. Held intensity, amplitude and
// phase keep running.
void set_shake_from_args(uint8_t* rdram, const kalvo_context* ctx, uint32_t shake, uint32_t factor_at);
// The displacement of one axis: sine of the phase times `phase_factor_at` for
// type 1, a random value within the amplitude for type 0, else 0.
float axis_value(uint8_t* rdram, kalvo_context* ctx, uint32_t axis, uint32_t phase_factor_at);

// The under-water wobble of the view's projection scales while its owner is
// under water (and no follow target or sequence window holds the camera); else
// both scales take their resting value.
void wobble_step(uint8_t* rdram, kalvo_context* ctx, uint32_t view, uint32_t owner, bool in_window);

// One clamped integer step of `value` toward `target`; a move restarts the clear
// timer with the float at `grow_at` or `shrink_at`.
int32_t step_toward(uint8_t* rdram, int32_t value, int32_t target, int32_t step, uint32_t grow_at, uint32_t shrink_at);

// The manager's view array: n zeroed camera_views from the heap. A heap that
// cannot supply it ends the game with a message naming `caller`.
void alloc_view_array(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t n, const char* caller);
void free_view_array(uint8_t* rdram, kalvo_context* ctx, uint32_t manager);
// The manager's block of n zeroed hud_message lines, not yet on the free list;
// a heap that cannot supply it ends the game as for the view array.
void alloc_message_lines(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t n, const char* caller);
// Sweeps the resource cache, then frees the line block when there is one.
void free_message_lines(uint8_t* rdram, kalvo_context* ctx, uint32_t manager);

// Target rectangle {x, y, w, h} of listed view `index` (from 0) among `count`
// listed views; false for a count of 0 or above 4.
bool layout_rect(uint8_t* rdram, uint32_t count, uint32_t index, int32_t rect[4]);

// ---- drawing over a view ----------------------------------------------------------------
// gfx_draw_filled_rect over the view's screen rectangle in the colour at
// `colour` (four bytes), corners truncated to whole pixels.
void fill_view_rect(uint8_t* rdram, kalvo_context* ctx, uint32_t view, uint32_t colour);
// The fade rectangle: black, alpha 0 below level 0, opaque above the float at
// `threshold_at`, else the level times the float at `scale_at`. `colour` is four
// bytes of the caller's frame.
void draw_view_fade(uint8_t* rdram, kalvo_context* ctx, uint32_t colour, uint32_t view, uint32_t threshold_at,
                    uint32_t scale_at);

// ---- the fatal path ------------------------------------------------------------------------
// Reports that the heap could not supply `bytes` for `block` and ends the game.
[[noreturn]] void heap_exhausted(const char* caller, const char* block, uint32_t bytes);

}  // namespace game::camera
