// Colours derived from a base colour for the effect spawner: a hue shift by a
// signed hue byte, a move toward the brightest component (desaturation) and a
// darkening, each by a control value in a0, the colour in a1-a3 and the three
// result byte addresses on the stack.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"

namespace game {

namespace {
using namespace draw2d;

// Game data: the weights of the hue mix.
constexpr uint32_t k_hue_weights = 0x800BBB98;  // three floats

struct Colour {
    int32_t c[3];
};

Colour base_colour(const kalvo_context* ctx) {
    return {{static_cast<int32_t>(ctx->r5 & 0xFF), static_cast<int32_t>(ctx->r6 & 0xFF),
             static_cast<int32_t>(ctx->r7 & 0xFF)}};
}
void store(uint8_t* rdram, const kalvo_context* ctx, const Colour& out) {
    for (unsigned i = 0; i < 3; ++i)
        kalvo::write_u8(rdram, kalvo::arg_u32(rdram, ctx, 4 + i), static_cast<uint8_t>(out.c[i]));
}
int32_t brightest(const Colour& c) {
    int32_t m = c.c[0];
    for (int32_t v : c.c) m = v > m ? v : m;
    return m;
}
// The console's float-to-unsigned conversion: values from 2^31 lose 2^31 first
// and get bit 31 back.
// p wp + q wq + s ws, wrapping as the console's 32-bit multiplies do.
int32_t mix(int32_t p, int32_t wp, int32_t q, int32_t wq, int32_t s, int32_t ws) {
    return S32(U32(p) * U32(wp) + U32(q) * U32(wq) + U32(s) * U32(ws));
}
uint32_t to_unsigned(float v) {
    constexpr float k_top = 2147483648.0f;
    if (v >= k_top) return U32(trunc(v - k_top)) | 0x80000000u;
    return U32(trunc(v));
}
}  // namespace

// color_from_hue 0x00400818  a0=signed hue byte a1-a3=red, green, blue sp+16..24=result addresses
// The three components are mixed by weights of the hue and scaled back so the
// brightest keeps the base colour's brightest value.
void color_from_hue(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t h = static_cast<int8_t>(ctx->r4);
    const Colour in = base_colour(ctx);
    if (h == 0) {
        store(rdram, ctx, in);
        return;
    }
    const float k1 = kalvo::read_f32(rdram, k_hue_weights), k2 = kalvo::read_f32(rdram, k_hue_weights + 4),
                k3 = kalvo::read_f32(rdram, k_hue_weights + 8);
    const int32_t magnitude = h < 0 ? -h : h;
    const int32_t c0 = magnitude <= 85 ? trunc(CVT_S_W(36 * (85 - magnitude)) * k1) : 0;
    const int32_t c1 = h < -85 ? trunc(CVT_S_W(100 * (h + 170)) * k2) : h <= 0 ? trunc(CVT_S_W(100 * -h) * k2) : 0;
    const int32_t c2 = h < 0 ? 0 : h <= 85 ? trunc(CVT_S_W(100 * h) * k3) : trunc(CVT_S_W(36 * (170 - h)) * k3);
    const int32_t r = in.c[0], g = in.c[1], b = in.c[2];
    const Colour mixed = {{mix(r, c0, g, c2, b, c1), mix(g, c0, b, c2, r, c1), mix(b, c0, r, c2, g, c1)}};
    const int32_t top = brightest(mixed);
    if (top == 0) {
        store(rdram, ctx, in);
        return;
    }
    const float m = CVT_S_W(brightest(in));
    Colour out;
    for (unsigned i = 0; i < 3; ++i) out.c[i] = S32(to_unsigned(m * CVT_S_W(mixed.c[i]) / CVT_S_W(top)) & 0xFF);
    store(rdram, ctx, out);
}

// color_toward_max_percent 0x00400BD0  a0=percentage a1-a3=red, green, blue sp+16..24=result addresses
void color_toward_max_percent(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t p = static_cast<int32_t>(ctx->r4 & 0xFF);
    Colour c = base_colour(ctx);
    if (p != 0) {
        const int32_t m = brightest(c);
        for (int32_t& v : c.c) v = (v * (100 - p) + m * p) / 100;
    }
    store(rdram, ctx, c);
}

// color_darken_percent 0x00400CF4  a0=percentage a1-a3=red, green, blue sp+16..24=result addresses
void color_darken_percent(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t p = static_cast<int32_t>(ctx->r4 & 0xFF);
    Colour c = base_colour(ctx);
    if (p != 0)
        for (int32_t& v : c.c) v = v * (100 - p) / 100;
    store(rdram, ctx, c);
}

}  // namespace game
