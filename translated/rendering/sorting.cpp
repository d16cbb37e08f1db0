// The game's sort routine, a quicksort over opaque elements whose compare and swap
// functions it calls by console address, finishing short runs with a selection
// sort; and the per-frame pool of fixed-point matrices.
#include <cstdint>

#include "rendering/data.h"
#include "rendering/models.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;

// Runs at most this many elements with the selection sort.
constexpr uint32_t k_short_run = 8;
// Pending ranges: the larger part is the one kept, so the depth stays below the
// log2 of the count.
constexpr int k_stack_depth = 32;

constexpr uint32_t k_matrix_bytes = 64;

// matrix_pool words.
constexpr uint32_t k_pool_base = 0x0;
constexpr uint32_t k_pool_per_frame = 0x4;
constexpr uint32_t k_pool_remaining = 0x8;
constexpr uint32_t k_pool_next = 0xC;

struct Callbacks {
    kalvo_func compare;
    kalvo_func swap;
};

int32_t compare(uint8_t* rdram, kalvo_context* ctx, const Callbacks& cb, uint32_t a, uint32_t b) {
    kalvo::set_arg_u32(rdram, ctx, 0, a);
    kalvo::set_arg_u32(rdram, ctx, 1, b);
    cb.compare(rdram, ctx);
    return S32(ctx->r2);
}

void swap(uint8_t* rdram, kalvo_context* ctx, const Callbacks& cb, uint32_t a, uint32_t b) {
    kalvo::set_arg_u32(rdram, ctx, 0, a);
    kalvo::set_arg_u32(rdram, ctx, 1, b);
    cb.swap(rdram, ctx);
}

// util_select_sort's call with its swap function as the stack argument.
void select_sort(uint8_t* rdram, kalvo_context* ctx, uint32_t first, uint32_t last, uint32_t size,
                 uint32_t compare_fn, uint32_t swap_fn) {
    kalvo::open_frame(ctx, 0x18);
    models::call(rdram, ctx, util_select_sort, {first, last, size, compare_fn, swap_fn});
    kalvo::close_frame(ctx, 0x18);
}
}  // namespace

// util_qsort 0x00259230  a0=base a1=count a2=size a3=compare sp+16=swap
// compare(a, b) < 0 puts a first. The middle element of a range is the pivot;
// ranges of 8 or fewer go to util_select_sort. A range that would run past the
// end of the address space sorts nothing, so the scans always end.
void util_qsort(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t base = U32(ctx->r4), n_all = U32(ctx->r5), size = U32(ctx->r6), compare_fn = U32(ctx->r7);
    uint32_t swap_fn = kalvo::arg_u32(rdram, ctx, 4);
    if (n_all < 2 || size == 0) return;
    uint64_t span = static_cast<uint64_t>(n_all) * size;
    if (span > 0x7FFFFFFFu || base + span > 0x100000000ull) return;
    Callbacks cb{LOOKUP_FUNC(compare_fn), LOOKUP_FUNC(swap_fn)};
    uint32_t stack_lo[k_stack_depth], stack_hi[k_stack_depth];
    int depth = 0;
    uint32_t lo = base, hi = base + (n_all - 1) * size;
    for (;;) {
        uint32_t n = (hi - lo) / size + 1;
        bool next = false;
        if (n <= k_short_run) {
            select_sort(rdram, ctx, lo, hi, size, compare_fn, swap_fn);
        } else {
            swap(rdram, ctx, cb, lo + (n >> 1) * size, lo);
            uint32_t i = lo + size, j = hi + size;
            for (;;) {
                while (i <= hi && compare(rdram, ctx, cb, i, lo) <= 0) i += size;
                j -= size;
                while (j > lo && compare(rdram, ctx, cb, j, lo) >= 0) j -= size;
                if (j < i) break;
                swap(rdram, ctx, cb, i, j);
                i += size;
            }
            swap(rdram, ctx, cb, lo, j);
            // Go on with the smaller part; keep the other for later.
            if (S32(j - lo - 1) < S32(hi - i)) {
                if (i < hi && depth < k_stack_depth) {
                    stack_lo[depth] = i;
                    stack_hi[depth++] = hi;
                }
                if (lo + size < j) {
                    hi = j - size;
                    next = true;
                }
            } else {
                if (lo + size < j && depth < k_stack_depth) {
                    stack_lo[depth] = lo;
                    stack_hi[depth++] = j - size;
                }
                if (i < hi) {
                    lo = i;
                    next = true;
                }
            }
        }
        if (next) continue;
        if (depth == 0) return;
        --depth;
        lo = stack_lo[depth];
        hi = stack_hi[depth];
    }
}

// util_select_sort 0x00259424  a0=first a1=last (both inclusive) a2=size a3=compare sp+16=swap
// The greatest element goes to the end, then the rest again; of equal greatest
// elements the first found moves.
void util_select_sort(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t first = U32(ctx->r4), last = U32(ctx->r5), size = U32(ctx->r6);
    Callbacks cb{LOOKUP_FUNC(U32(ctx->r7)), LOOKUP_FUNC(kalvo::arg_u32(rdram, ctx, 4))};
    if (size == 0) return;
    while (first < last) {
        uint32_t max = first;
        for (uint32_t p = first + size; p <= last && p > first; p += size)
            if (compare(rdram, ctx, cb, p, max) > 0) max = p;
        swap(rdram, ctx, cb, max, last);
        if (last - first < size) break;
        last -= size;
    }
}

// gfx_mtx_pool_init 0x002594E0  a0=pool a1=buffer a2=total
// Every matrix of the buffer starts as the identity; each frame may take half.
void gfx_mtx_pool_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = U32(ctx->r4), buffer = U32(ctx->r5);
    int32_t total = S32(ctx->r6);
    write_u32(rdram, pool + k_pool_base, buffer);
    write_u32(rdram, pool + k_pool_per_frame, U32(total / 2));
    for (int32_t k = 0; k < total; ++k) models::call(rdram, ctx, guMtxIdent, {buffer + U32(k) * k_matrix_bytes});
}

// gfx_mtx_pool_reset 0x00259548  a0=pool
// This frame's half: the frame being drawn still reads the other one.
void gfx_mtx_pool_reset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = U32(ctx->r4);
    uint32_t per_frame = read_u32(rdram, pool + k_pool_per_frame);
    uint32_t parity = read_u32(rdram, rendering_data::dl_parity);
    write_u32(rdram, pool + k_pool_remaining, per_frame);
    write_u32(rdram, pool + k_pool_next, read_u32(rdram, pool + k_pool_base) + per_frame * k_matrix_bytes * parity);
}

// gfx_mtx_alloc 0x00259578  a0=pool a1=n -> v0=the first of n matrices, or 0 when
// this frame's half has fewer left
void gfx_mtx_alloc(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = U32(ctx->r4);
    int32_t n = S32(ctx->r5);
    int32_t remaining = read_s32(rdram, pool + k_pool_remaining);
    if (remaining < n) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t next = read_u32(rdram, pool + k_pool_next);
    write_u32(rdram, pool + k_pool_next, next + U32(n) * k_matrix_bytes);
    write_u32(rdram, pool + k_pool_remaining, U32(remaining - n));
    kalvo::set_result_u32(ctx, next);
}

}  // namespace game
