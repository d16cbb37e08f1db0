// The console SDK's matrix builders: float and fixed-point identities, the
// conversions between the two forms, and the look-at, orthographic and
// perspective matrices. Float matrices are row-major with the translation in
// row 3; a fixed-point matrix keeps the 16 integer halves in bytes 0-31 and the
// 16 fraction halves in bytes 32-63. The fixed-point builders compute a float
// matrix in their own stack frame with constants of their own and convert it.
#include <bit>

#include "sdk/sdk.h"

namespace game {

using namespace kalvo;

namespace {

// Byte offset of element [i][j] of a float matrix.
constexpr uint32_t at(uint32_t i, uint32_t j) { return 16 * i + 4 * j; }
// Stack frame of the fixed-point builders: the float matrix sits at sp + 0x20.
constexpr uint32_t fixed_frame_size = 0x68;
constexpr uint32_t fixed_frame_matrix = 0x20;

float arg_f32(uint8_t* rdram, const kalvo_context* ctx, unsigned n) {
    return std::bit_cast<float>(arg_u32(rdram, ctx, n));
}

float call_sqrtf(uint8_t* rdram, kalvo_context* ctx, float x) {
    ctx->f12.fl = x;
    sqrtf(rdram, ctx);
    return ctx->f0.fl;
}

void call_ident_f(uint8_t* rdram, kalvo_context* ctx, uint32_t mf) {
    set_arg_u32(rdram, ctx, 0, mf);
    guMtxIdentF(rdram, ctx);
}

void call_f2l(uint8_t* rdram, kalvo_context* ctx, uint32_t mf, uint32_t m) {
    set_arg_u32(rdram, ctx, 0, mf);
    set_arg_u32(rdram, ctx, 1, m);
    guMtxF2L(rdram, ctx);
}

// Packs two s15.16 values of one row into the integer and fraction words.
void store_fixed_pair(uint8_t* rdram, uint32_t m, uint32_t i, uint32_t j, int32_t a, int32_t b) {
    uint32_t ua = static_cast<uint32_t>(a);
    uint32_t ub = static_cast<uint32_t>(b);
    write_u32(rdram, m + 8 * i + 4 * j, (ua & 0xFFFF0000u) | (ub >> 16));
    write_u32(rdram, m + 32 + 8 * i + 4 * j, (ua << 16) | (ub & 0xFFFFu));
}

// Float matrix at mf to fixed point at m with the scale read from `scale_address`.
void convert_f2l(uint8_t* rdram, uint32_t mf, uint32_t m, uint32_t scale_address) {
    float scale = read_f32(rdram, scale_address);
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = 0; j < 2; ++j) {
            int32_t a = checked_convert<int32_t, float>(read_f32(rdram, mf + at(i, 2 * j)) * scale);
            int32_t b = checked_convert<int32_t, float>(read_f32(rdram, mf + at(i, 2 * j + 1)) * scale);
            store_fixed_pair(rdram, m, i, j, a, b);
        }
    }
}

// Look-at body shared by guLookAtF and guLookAt; k1 scales the look axis, k2
// the other two and the corner.
void build_look_at(uint8_t* rdram, kalvo_context* ctx, uint32_t mf, const float (&v)[9], uint32_t k1_address,
                   uint32_t k2_address) {
    float ex = v[0], ey = v[1], ez = v[2];
    call_ident_f(rdram, ctx, mf);
    float k1 = read_f32(rdram, k1_address);
    float k2 = read_f32(rdram, k2_address);

    float lx = v[3] - ex, ly = v[4] - ey, lz = v[5] - ez;
    float l = k1 / call_sqrtf(rdram, ctx, (lx * lx + ly * ly) + lz * lz);
    lx *= l;
    ly *= l;
    lz *= l;

    float ux = v[6], uy = v[7], uz = v[8];
    float rx = uy * lz - uz * ly;
    float ry = uz * lx - ux * lz;
    float rz = ux * ly - uy * lx;
    l = k2 / call_sqrtf(rdram, ctx, (rx * rx + ry * ry) + rz * rz);
    rx *= l;
    ry *= l;
    rz *= l;

    ux = ly * rz - lz * ry;
    uy = lz * rx - lx * rz;
    uz = lx * ry - ly * rx;
    l = k2 / call_sqrtf(rdram, ctx, (ux * ux + uy * uy) + uz * uz);
    ux *= l;
    uy *= l;
    uz *= l;

    const float rows[3][3] = {{rx, ux, lx}, {ry, uy, ly}, {rz, uz, lz}};
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) write_f32(rdram, mf + at(i, j), rows[i][j]);
        write_f32(rdram, mf + at(i, 3), 0.0f);
    }
    write_f32(rdram, mf + at(3, 0), -((ex * rx + ey * ry) + ez * rz));
    write_f32(rdram, mf + at(3, 1), -((ex * ux + ey * uy) + ez * uz));
    write_f32(rdram, mf + at(3, 2), -((ex * lx + ey * ly) + ez * lz));
    write_f32(rdram, mf + at(3, 3), k2);
}

// Orthographic body; c holds the addresses of the corner, x/y and z constants.
void build_ortho(uint8_t* rdram, kalvo_context* ctx, uint32_t mf, const float (&v)[7], const uint32_t (&c)[3]) {
    float l = v[0], r = v[1], b = v[2], t = v[3], n = v[4], f = v[5], scale = v[6];
    call_ident_f(rdram, ctx, mf);
    float c1 = read_f32(rdram, c[0]);
    float c2 = read_f32(rdram, c[1]);
    float c3 = read_f32(rdram, c[2]);
    write_f32(rdram, mf + at(0, 0), c2 / (r - l));
    write_f32(rdram, mf + at(1, 1), c2 / (t - b));
    write_f32(rdram, mf + at(2, 2), c3 / (f - n));
    write_f32(rdram, mf + at(3, 0), -(r + l) / (r - l));
    write_f32(rdram, mf + at(3, 1), -(t + b) / (t - b));
    write_f32(rdram, mf + at(3, 2), -(f + n) / (f - n));
    write_f32(rdram, mf + at(3, 3), c1);
    for (uint32_t k = 0; k < 16; ++k) write_f32(rdram, mf + 4 * k, read_f32(rdram, mf + 4 * k) * scale);
}

// Perspective body; c holds the addresses of the six constants C1..C6.
void build_perspective(uint8_t* rdram, kalvo_context* ctx, uint32_t mf, uint32_t norm, const float (&v)[5],
                       const uint32_t (&c)[6]) {
    float fovy = v[0], aspect = v[1], near = v[2], far = v[3], scale = v[4];
    call_ident_f(rdram, ctx, mf);
    float angle = read_f32(rdram, c[1]) * (read_f32(rdram, c[0]) * fovy);
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float cosine = ctx->f0.fl;
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float cot = cosine / ctx->f0.fl;
    write_f32(rdram, mf + at(0, 0), cot / aspect);
    write_f32(rdram, mf + at(1, 1), cot);
    write_f32(rdram, mf + at(2, 2), (near + far) / (near - far));
    write_f32(rdram, mf + at(2, 3), read_f32(rdram, c[2]));
    write_f32(rdram, mf + at(3, 2), ((near + near) * far) / (near - far));
    write_f32(rdram, mf + at(3, 3), 0.0f);
    for (uint32_t k = 0; k < 16; ++k) write_f32(rdram, mf + 4 * k, read_f32(rdram, mf + 4 * k) * scale);
    if (norm == 0) return;
    if (near + far <= read_f32(rdram, c[3])) {
        write_u16(rdram, norm, 0xFFFF);
        return;
    }
    float q = read_f32(rdram, c[4]) / (near + far);
    // The console's float-to-unsigned conversion: values from 2^31 up are
    // converted after subtracting 2^31 and get bit 31 back.
    float top = read_f32(rdram, c[5]);
    uint32_t u = q >= top ? static_cast<uint32_t>(checked_convert<int32_t, float>(q - top)) | 0x80000000u
                          : static_cast<uint32_t>(checked_convert<int32_t, float>(q));
    uint16_t stored = static_cast<uint16_t>(u);
    write_u16(rdram, norm, stored == 0 ? 1 : stored);
}

}  // namespace

// guLookAt 0x00299860  a0=fixed matrix a1-a3=eye x,y,z stack+16..36=target x,y,z, up x,y,z
void guLookAt(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = static_cast<uint32_t>(ctx->r4);
    float v[9];
    for (unsigned k = 0; k < 9; ++k) v[k] = arg_f32(rdram, ctx, k + 1);
    uint32_t mf = open_frame(ctx, fixed_frame_size) + fixed_frame_matrix;
    build_look_at(rdram, ctx, mf, v, 0x800AACA0, 0x800AACA4);
    call_f2l(rdram, ctx, mf, m);
    close_frame(ctx, fixed_frame_size);
}

// guLookAtF 0x00299AF0  a0=float matrix a1-a3=eye x,y,z stack+16..36=target x,y,z, up x,y,z
void guLookAtF(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mf = static_cast<uint32_t>(ctx->r4);
    float v[9];
    for (unsigned k = 0; k < 9; ++k) v[k] = arg_f32(rdram, ctx, k + 1);
    build_look_at(rdram, ctx, mf, v, 0x800AACA8, 0x800AACAC);
}

// guMtxIdent 0x00299D68  a0=fixed matrix
// Builds its own float identity and converts it with constants of its own.
void guMtxIdent(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = static_cast<uint32_t>(ctx->r4);
    uint32_t mf = open_frame(ctx, fixed_frame_size) + fixed_frame_matrix;
    float one = read_f32(rdram, 0x800AACB0);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) write_f32(rdram, mf + at(i, j), i == j ? one : 0.0f);
    convert_f2l(rdram, mf, m, 0x800AACB4);
    close_frame(ctx, fixed_frame_size);
}

// guMtxIdentF 0x00299E54  a0=float matrix
void guMtxIdentF(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mf = static_cast<uint32_t>(ctx->r4);
    float one = read_f32(rdram, 0x800AACB8);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) write_f32(rdram, mf + at(i, j), i == j ? one : 0.0f);
}

// guMtxF2L 0x00299EA4  a0=float matrix a1=fixed matrix
// Each element is scaled and truncated toward zero; out-of-range and NaN become
// 0x80000000 as the console's conversion leaves them.
void guMtxF2L(uint8_t* rdram, kalvo_context* ctx) {
    convert_f2l(rdram, static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), 0x800AACBC);
}

// guMtxL2F 0x00299F3C  a0=float matrix a1=fixed matrix (converts a1 into a0)
void guMtxL2F(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mf = static_cast<uint32_t>(ctx->r4);
    uint32_t m = static_cast<uint32_t>(ctx->r5);
    float scale = read_f32(rdram, 0x800AACC0);
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = 0; j < 2; ++j) {
            uint32_t whole = read_u32(rdram, m + 8 * i + 4 * j);
            uint32_t frac = read_u32(rdram, m + 32 + 8 * i + 4 * j);
            int32_t a = static_cast<int32_t>((whole & 0xFFFF0000u) | (frac >> 16));
            int32_t b = static_cast<int32_t>((whole << 16) | (frac & 0xFFFFu));
            write_f32(rdram, mf + at(i, 2 * j), static_cast<float>(a) * scale);
            write_f32(rdram, mf + at(i, 2 * j + 1), static_cast<float>(b) * scale);
        }
    }
}

// guOrtho 0x00299FD8  a0=fixed matrix a1-a3=left,right,bottom stack+16..28=top,near,far,scale
void guOrtho(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = static_cast<uint32_t>(ctx->r4);
    float v[7];
    for (unsigned k = 0; k < 7; ++k) v[k] = arg_f32(rdram, ctx, k + 1);
    uint32_t mf = open_frame(ctx, fixed_frame_size) + fixed_frame_matrix;
    build_ortho(rdram, ctx, mf, v, {0x800AACC8, 0x800AACCC, 0x800AACD0});
    call_f2l(rdram, ctx, mf, m);
    close_frame(ctx, fixed_frame_size);
}

// guOrthoF 0x0029A114  a0=float matrix a1-a3=left,right,bottom stack+16..28=top,near,far,scale
void guOrthoF(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mf = static_cast<uint32_t>(ctx->r4);
    float v[7];
    for (unsigned k = 0; k < 7; ++k) v[k] = arg_f32(rdram, ctx, k + 1);
    build_ortho(rdram, ctx, mf, v, {0x800AACD4, 0x800AACD8, 0x800AACDC});
}

// guPerspective 0x0029A238  a0=fixed matrix a1=normaliser address or 0 a2=fovy a3=aspect
// stack+16..24=near,far,scale
void guPerspective(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = static_cast<uint32_t>(ctx->r4);
    uint32_t norm = static_cast<uint32_t>(ctx->r5);
    float v[5];
    for (unsigned k = 0; k < 5; ++k) v[k] = arg_f32(rdram, ctx, k + 2);
    uint32_t mf = open_frame(ctx, fixed_frame_size) + fixed_frame_matrix;
    build_perspective(rdram, ctx, mf, norm, v,
                      {0x800AACE0, 0x800AACE4, 0x800AACE8, 0x800AACEC, 0x800AACF0, 0x800AACF4});
    call_f2l(rdram, ctx, mf, m);
    close_frame(ctx, fixed_frame_size);
}

// guPerspectiveF 0x0029A3E4  a0=float matrix a1=normaliser address or 0 a2=fovy a3=aspect
// stack+16..24=near,far,scale
void guPerspectiveF(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mf = static_cast<uint32_t>(ctx->r4);
    uint32_t norm = static_cast<uint32_t>(ctx->r5);
    float v[5];
    for (unsigned k = 0; k < 5; ++k) v[k] = arg_f32(rdram, ctx, k + 2);
    build_perspective(rdram, ctx, mf, norm, v,
                      {0x800AACF8, 0x800AACFC, 0x800AAD00, 0x800AAD04, 0x800AAD08, 0x800AAD0C});
}

}  // namespace game
