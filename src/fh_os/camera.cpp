#include <cmath>
#include <cstring>

#include "fh_os/fh_os.h"
#include "fh_os/values.h"

namespace fh {

namespace {

constexpr float original_aspect = 1.3333334f;
// Windows this close to 4:3 keep the game's own angle.
constexpr float widen_threshold = 1.001f;
// Angles outside (0.01, 1.5) radians are not camera views worth widening (and
// tan grows without bound towards pi/2).
constexpr float smallest_angle = 0.01f;
constexpr float largest_angle = 1.5f;
// Slightly more than the pure horizontal widening, capped below a right angle.
constexpr float widen_boost = 1.04f;
constexpr float widest_angle = 1.48f;

// Odd register n through the context's odd-register view, so the hook reads the
// register the game wrote in either register mode.
float read_odd_register(const kalvo_context* ctx, unsigned n) {
    float v;
    std::memcpy(&v, &ctx->f_odd[(n - 1) * 2], sizeof v);
    return v;
}
void write_odd_register(kalvo_context* ctx, unsigned n, float v) { std::memcpy(&ctx->f_odd[(n - 1) * 2], &v, sizeof v); }

}  // namespace

void widen_fov(uint8_t*, kalvo_context* ctx) {
    const float widening = window_aspect.load() / original_aspect;
    if (widening <= widen_threshold) return;
    const float scale = ctx->f22.fl;
    if (!(scale > 0.0f)) return;
    const float angle = read_odd_register(ctx, 21) * scale;
    if (!(angle > smallest_angle && angle < largest_angle)) return;
    float widened = std::atan(std::tan(angle) * widening) * widen_boost;
    if (widened > widest_angle) widened = widest_angle;
    write_odd_register(ctx, 21, widened / scale);
}

}  // namespace fh
