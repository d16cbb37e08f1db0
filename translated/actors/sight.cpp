// The line of sight between two actors and the aiming cone, which the target
// choice asks for each candidate.
#include <bit>
#include <cmath>
#include <utility>

#include "actors/actors.h"
#include "actors/ai.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using ai::Vec3;
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;

// Game data: the eye height fraction and the cone's factors; the collision
// query record of the sight move and the word its hit lands in.
constexpr uint32_t k_eye_height = 0x800A890C, k_cone_factor = 0x800A8910, k_cone_vertical = 0x800A8914;
constexpr uint32_t sight_query = 0x800EA2A8, sight_hit = 0x800EA4C8;

Vec3 position(uint8_t* rdram, uint32_t record) { return read_vec(rdram, record + ac::position); }
float f0_of(uint8_t* rdram, kalvo_context* ctx, kalvo_func f, uint32_t a) {
    call(f, rdram, ctx, {a});
    return ctx->f0.fl;
}
}  // namespace

// actor_in_aim_cone 0x0023E834  a0=actor a1=other a2=range a3=half angle (float bits)
// -> v0=1 when the other lies in the aiming cone within the range
void actor_in_aim_cone(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), c = U32(ctx->r5);
    const float range = std::bit_cast<float>(U32(ctx->r6)), half = std::bit_cast<float>(U32(ctx->r7));
    const float eye = read_f32(rdram, k_eye_height);
    auto eye_of = [&](uint32_t r) {
        const Vec3 p = position(rdram, r);
        return Vec3{p.x, p.y + read_f32(rdram, r + ac::lift) + f0_of(rdram, ctx, actor_height, r) * eye, p.z};
    };
    const Vec3 ea = eye_of(a), ec = eye_of(c);
    const Vec3 v{ec.x - ea.x, ec.y - ea.y, ec.z - ea.z};
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (d > range) return kalvo::set_result_u32(ctx, 0);
    constexpr uint32_t frame = 0x18 + 16 + 64 + 16 + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame), q = sp + 0x18, m = q + 16, in = m + 64, out = in + 16;
    call(actor_aim_dir, rdram, ctx, {q, a});
    call(mtx_from_quat, rdram, ctx, {q, m});
    write_vec(rdram, in, {0.0f, 0.0f, d});
    call(mtx_mul_point, rdram, ctx, {m, in, out});
    const Vec3 f = read_vec(rdram, out);
    kalvo::close_frame(ctx, frame);
    const float ul = std::sqrt(v.x * v.x + v.z * v.z), fl = std::sqrt(f.x * f.x + f.z * f.z);
    float ux = v.x, uz = v.z, fx = f.x, fz = f.z;
    if (ul != 0.0f) ux /= ul, uz /= ul;
    if (fl != 0.0f) fx /= fl, fz /= fl;
    const float limit = half * read_f32(rdram, k_cone_factor);
    if (call_float(math_acosf, rdram, ctx, ux * fx + uz * fz) > limit) return kalvo::set_result_u32(ctx, 0);
    auto unit = [](float y, float h) {
        const float l = std::sqrt(y * y + h * h);
        return l == 0.0f ? std::pair<float, float>{0.0f, 0.0f} : std::pair<float, float>{y / l, h / l};
    };
    const auto [uy, uh] = unit(v.y, ul);
    const auto [fy, fh] = unit(f.y, fl);
    const float vertical = call_float(math_acosf, rdram, ctx, uy * fy + uh * fh);
    kalvo::set_result_u32(ctx, vertical <= limit * read_f32(rdram, k_cone_vertical) ? 1 : 0);
}

// actor_has_line_of_sight 0x00241AE0  a0=looking actor a2=other actor -> v0=non-zero
// when the line between their eye points is blocked
// The other is moved through the collision system from its eye toward the
// looker's, its first 52 bytes saved and put back byte for byte.
void actor_has_line_of_sight(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), c = U32(ctx->r6);
    constexpr uint32_t saved_bytes = 52;
    constexpr uint32_t frame = 0x18 + saved_bytes;
    const uint32_t saved = kalvo::open_frame(ctx, frame) + 0x18;
    collision::copy_words(rdram, saved, c, saved_bytes / 4);
    const float c_eye = f0_of(rdram, ctx, actor_height, c) + read_f32(rdram, c + ac::lift);
    write_f32(rdram, c + ac::position + 4, read_f32(rdram, c + ac::position + 4) + c_eye);
    const Vec3 ap = position(rdram, a);
    const float a_eye = f0_of(rdram, ctx, actor_height, a) + read_f32(rdram, a + ac::lift);
    uint32_t blocked =
        call_stacked(coll_move, rdram, ctx, {c, fbits(ap.x), fbits(ap.y + a_eye), fbits(ap.z), sight_query});
    if (read_u32(rdram, sight_hit) == a) blocked = 0;
    collision::copy_words(rdram, c, saved, saved_bytes / 4);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, blocked);
}

}  // namespace game
