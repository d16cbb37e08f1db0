// A level sequence in its two forms. The sequence file stores each shot as its
// camera's eye and target points with their times; when a sequence starts, its
// post-load routine rebuilds it in a new block in which every point is a 36-byte
// path key with its distance along the path and the natural cubic spline's
// second derivatives, as the camera's evaluation reads them. The overlay track,
// event list and field-of-view track are copied over unchanged. The accessors
// reach the parts of the loaded sequence.
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/sequence.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace level_flow::seq;

constexpr uint32_t tmp_tag = 0x800AA738;
constexpr uint32_t tmp_flags = 19;
constexpr uint32_t tmp_header = 16;  // the heap entry kept in front of the array
constexpr uint32_t zero_diagonal = 0x800AA74C, zero_span = 0x800AA750, six = 0x800AA754;
constexpr uint32_t point_size = 12;
constexpr uint32_t top_header = 24;  // {count 4, five offsets}
constexpr uint32_t shot_overhead = 48;  // header, two array headers, the held words
// A converted sequence this large cannot come from the game's heap: the counts
// that ask for it are not a sequence's.
constexpr uint64_t size_limit = 0x80000000u;

float element(uint8_t* rdram, uint32_t floats, uint32_t i) { return read_f32(rdram, floats + 4 * i); }
void set_element(uint8_t* rdram, uint32_t floats, uint32_t i, float v) { write_f32(rdram, floats + 4 * i, v); }
void copy_point(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t c = 0; c < 12; c += 4) write_u32(rdram, to + c, read_u32(rdram, from + c));
}
uint32_t count_of(uint8_t* rdram, uint32_t array) { return read_u32(rdram, array + 4); }
uint64_t array_bytes(uint8_t* rdram, uint32_t array) {
    return uint64_t{read_u32(rdram, array)} * count_of(rdram, array) + 8;
}
uint32_t entry(uint8_t* rdram, kalvo_context* ctx, uint32_t block, uint32_t i) {
    return call(blk_entry, rdram, ctx, {block, i});
}
uint32_t append(uint8_t* rdram, kalvo_context* ctx, uint32_t block, uint32_t source, uint32_t size) {
    return call(blk_build_append, rdram, ctx, {block, source, size});
}

// A scratch array as path_tmp_alloc makes it; 0 when the heap has no room.
uint32_t tmp_alloc(uint8_t* rdram, kalvo_context* ctx, uint32_t bytes) {
    const uint32_t e = call(heap_alloc_tagged, rdram, ctx, {0, bytes + tmp_header, tmp_flags, tmp_tag});
    if (e == 0) return 0;
    const uint32_t block = read_u32(rdram, e);
    write_u32(rdram, block, e);
    return block + tmp_header;
}
void tmp_free(uint8_t* rdram, kalvo_context* ctx, uint32_t address) {
    if (address != 0) call(heap_free, rdram, ctx, {0, read_u32(rdram, address - tmp_header)});
}

// The converted size of a stored shot: both paths' keys and the fixed parts.
uint64_t shot_bytes(uint8_t* rdram, kalvo_context* ctx, uint32_t raw) {
    return uint64_t{key_size} * (uint64_t{count_of(rdram, entry(rdram, ctx, raw, 0))} +
                                 count_of(rdram, entry(rdram, ctx, raw, 2))) +
           shot_overhead;
}

// The loaded sequence's entry `i`, or 0 without one.
uint32_t sequence_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t i) {
    const uint32_t seq = loaded_sequence(rdram);
    return seq != 0 ? entry(rdram, ctx, seq, i) : 0;
}
// Shot `i` of the loaded sequence; 0 without a sequence or past its shots.
uint32_t shot_at(uint8_t* rdram, kalvo_context* ctx, uint32_t i) {
    const uint32_t shots = sequence_entry(rdram, ctx, entry_shots);
    if (shots == 0 || i >= read_u32(rdram, shots)) return 0;
    return entry(rdram, ctx, shots, i);
}
uint32_t shot_part(uint8_t* rdram, kalvo_context* ctx, uint32_t i, uint32_t part) {
    const uint32_t shot = shot_at(rdram, ctx, i);
    return shot != 0 ? entry(rdram, ctx, shot, part) : 0;
}

// Builds the keys of one stored path into its array; false when the scratch
// arrays cannot be had.
bool build_path(uint8_t* rdram, kalvo_context* ctx, uint32_t points, uint32_t times, uint32_t out) {
    call(path_build_keys, rdram, ctx,
         {count_of(rdram, points), call(blk_array_items, rdram, ctx, {points}),
          call(blk_array_items, rdram, ctx, {times}), out});
    return ctx->r2 != 0;
}
}  // namespace

uint32_t level_flow::seq::loaded_sequence(uint8_t* rdram) {
    const uint32_t lf = flow_record(rdram);
    return lf != 0 ? read_u32(rdram, lf + lf::seq_data_ptr) : 0;
}

// levelflow_shot_count 0x0028E7FC  -> v0=shots of the loaded sequence (0 without one)
void levelflow_shot_count(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t shots = sequence_entry(rdram, ctx, entry_shots);
    set_result_u32(ctx, shots != 0 ? read_u32(rdram, shots) : 0);
}

// levelflow_shot_eye_keys 0x0028E828  a0=shot -> v0=its eye path (array block)
void levelflow_shot_eye_keys(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, shot_part(rdram, ctx, arg(ctx, 0), shot_eye));
}

// levelflow_overlay_track 0x0028E874  -> v0=the overlay keys (array block)
void levelflow_overlay_track(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, sequence_entry(rdram, ctx, entry_overlay));
}

// func_0028E89C 0x0028E89C  a0=bit array a1=bit -> v0=the bit's word masked to it
void func_0028E89C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t bits = arg(ctx, 0), n = arg(ctx, 1);
    set_result_u32(ctx, read_u32(rdram, bits + 4 * (n >> 5)) & (1u << (n & 31)));
}

// levelflow_shot 0x0028EA6C  a0=shot -> v0=the shot block
void levelflow_shot(uint8_t* rdram, kalvo_context* ctx) { set_result_u32(ctx, shot_at(rdram, ctx, arg(ctx, 0))); }

// levelflow_shot_eye_held 0x0028EAAC  a0=shot -> v0=non-zero when the eye holds its first key
void levelflow_shot_eye_held(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t held = shot_part(rdram, ctx, arg(ctx, 0), shot_held);
    set_result_u32(ctx, held != 0 ? read_u32(rdram, held) : 0);
}

// levelflow_shot_target_held 0x0028EAFC  a0=shot -> v0=non-zero when the target holds its first key
void levelflow_shot_target_held(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t held = shot_part(rdram, ctx, arg(ctx, 0), shot_held);
    set_result_u32(ctx, held != 0 ? read_u32(rdram, held + 4) : 0);
}

// levelflow_shot_target_keys 0x0028EB4C  a0=shot -> v0=its target path (array block)
void levelflow_shot_target_keys(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, shot_part(rdram, ctx, arg(ctx, 0), shot_target));
}

// levelflow_fov_track 0x0028EB98  -> v0=the field-of-view keys (array block)
void levelflow_fov_track(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, sequence_entry(rdram, ctx, entry_fov));
}

// path_spline_derivs 0x0028EFA8  a0=n a1=values a2=abscissae a3=out: the second
// derivatives of the natural cubic spline through the points. A repeated
// abscissa leaves them all 0 (straight segments). v0=0 when the scratch arrays
// cannot be had (out is then all 0), else 1.
void path_spline_derivs(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t n = arg(ctx, 0), y = arg(ctx, 1), x = arg(ctx, 2), m = arg(ctx, 3);
    if (n == 1) {
        write_f32(rdram, m, 0.0f);
        set_result_u32(ctx, 1);
        return;
    }
    const uint32_t b = tmp_alloc(rdram, ctx, 4 * n), h = tmp_alloc(rdram, ctx, 4 * n), r = tmp_alloc(rdram, ctx, 4 * n);
    const bool have = b != 0 && h != 0 && r != 0;
    bool flat = !have;
    if (have) {
        for (uint32_t i = 1; i + 1 < n; ++i) {
            float v = 2.0f * (element(rdram, x, i + 1) - element(rdram, x, i - 1));
            if (v == 0.0f) {
                v = read_f32(rdram, zero_diagonal);
                flat = true;
            }
            set_element(rdram, b, i, v);
        }
        for (uint32_t i = 0; i + 1 < n; ++i) {
            float v = element(rdram, x, i + 1) - element(rdram, x, i);
            if (v == 0.0f) {
                v = read_f32(rdram, zero_span);
                flat = true;
            }
            set_element(rdram, h, i, v);
        }
        const float c6 = read_f32(rdram, six);
        for (uint32_t i = 1; i + 1 < n; ++i)
            set_element(rdram, r, i,
                        c6 * ((element(rdram, y, i + 1) - element(rdram, y, i)) / element(rdram, h, i) -
                              (element(rdram, y, i) - element(rdram, y, i - 1)) / element(rdram, h, i - 1)));
        for (uint32_t i = 2; i + 1 < n; ++i) {
            const float hp = element(rdram, h, i - 1), bp = element(rdram, b, i - 1);
            set_element(rdram, r, i, element(rdram, r, i) - hp * element(rdram, r, i - 1) / bp);
            set_element(rdram, b, i, element(rdram, b, i) - hp * hp / bp);
        }
    }
    for (uint32_t i = 0; i < n; ++i) set_element(rdram, m, i, 0.0f);
    if (!flat && n >= 3)
        for (uint32_t i = n - 2; i >= 1; --i)
            set_element(rdram, m, i,
                        (element(rdram, r, i) - element(rdram, h, i) * element(rdram, m, i + 1)) / element(rdram, b, i));
    tmp_free(rdram, ctx, r);
    tmp_free(rdram, ctx, h);
    tmp_free(rdram, ctx, b);
    set_result_u32(ctx, have ? 1 : 0);
}

// path_build_keys 0x0028F320  a0=n a1=points (12 bytes each) a2=times a3=out
// array block: n path keys with their distances and spline coefficients. One
// point gets time 0 and no curve. v0=0 when the scratch arrays cannot be had,
// else 1.
void path_build_keys(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t n = arg(ctx, 0), points = arg(ctx, 1), times = arg(ctx, 2), out = arg(ctx, 3);
    const uint32_t values = tmp_alloc(rdram, ctx, 4 * n), abscissae = tmp_alloc(rdram, ctx, 4 * n),
                   derivs = tmp_alloc(rdram, ctx, 4 * n);
    bool ok = values != 0 && abscissae != 0 && derivs != 0;
    const uint32_t keys = out + 8;
    write_u32(rdram, out, key_size);
    write_u32(rdram, out + 4, n);
    if (n == 1) {
        // The stored time is not used: a single point is where the path stays.
        copy_point(rdram, keys, points);
        write_f32(rdram, keys + key::time, 0.0f);
        for (uint32_t c = 0; c < 12; c += 4) write_f32(rdram, keys + key::second + c, 0.0f);
        write_f32(rdram, keys + key::timing, 0.0f);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = keys + key_size * i;
            copy_point(rdram, k, points + point_size * i);
            write_u32(rdram, k + key::time, read_u32(rdram, times + 4 * i));
            float distance = 0.0f;
            if (i > 0) {
                const uint32_t prev = k - key_size;
                const float dx = read_f32(rdram, k) - read_f32(rdram, prev);
                const float dy = read_f32(rdram, k + 4) - read_f32(rdram, prev + 4);
                const float dz = read_f32(rdram, k + 8) - read_f32(rdram, prev + 8);
                ctx->f12.fl = dx * dx + dy * dy + dz * dz;
                sqrtf(rdram, ctx);
                distance = read_f32(rdram, prev + key::distance) + ctx->f0.fl;
            }
            write_f32(rdram, k + key::distance, distance);
        }
        // x, y and z over the distance, then the distance over the time.
        struct Pass {
            uint32_t value, abscissa, result;
        };
        constexpr Pass passes[] = {{0, key::distance, key::second},
                                   {4, key::distance, key::second + 4},
                                   {8, key::distance, key::second + 8},
                                   {key::distance, key::time, key::timing}};
        for (const Pass& p : passes) {
            if (!ok) break;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t k = keys + key_size * i;
                write_u32(rdram, values + 4 * i, read_u32(rdram, k + p.value));
                write_u32(rdram, abscissae + 4 * i, read_u32(rdram, k + p.abscissa));
            }
            ok = call(path_spline_derivs, rdram, ctx, {n, values, abscissae, derivs}) != 0;
            for (uint32_t i = 0; i < n; ++i)
                write_u32(rdram, keys + key_size * i + p.result, read_u32(rdram, derivs + 4 * i));
        }
    }
    tmp_free(rdram, ctx, derivs);
    tmp_free(rdram, ctx, abscissae);
    tmp_free(rdram, ctx, values);
    set_result_u32(ctx, ok ? 1 : 0);
}

// levelflow_seq_postload 0x0028F75C  a1=handle: unpacks the stored sequence and
// replaces it by its run-time form. When unpacking, the new block or a scratch
// array fails, or the counts ask for 2 GiB or more, whatever was taken is freed
// and the handle is left empty: the load then yields nothing, and the stored form
// is never read as a run-time sequence.
void levelflow_seq_postload(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t handle = arg(ctx, 1);
    if (call(res_unpack, rdram, ctx, {handle, 1}) == 0) {
        call(res_replace, rdram, ctx, {0, handle, 0});
        return;
    }
    const uint32_t stored = read_u32(rdram, read_u32(rdram, handle));
    const uint32_t stored_shots = entry(rdram, ctx, stored, entry_shots);
    const uint32_t tracks[3] = {entry(rdram, ctx, stored, entry_overlay), entry(rdram, ctx, stored, entry_events),
                                entry(rdram, ctx, stored, entry_fov)};
    const uint32_t shots = read_u32(rdram, stored_shots);

    uint64_t shots_bytes = (4 * uint64_t{shots} + 15) & ~uint64_t{7};
    for (uint32_t i = 0; i < shots && shots_bytes < size_limit; ++i)
        shots_bytes += shot_bytes(rdram, ctx, entry(rdram, ctx, stored_shots, i));
    uint64_t total = top_header + shots_bytes;
    for (uint32_t t : tracks) total += array_bytes(rdram, t);
    const uint32_t converted =
        total < size_limit ? call(res_alloc_block, rdram, ctx, {0, handle, static_cast<uint32_t>(total)}) : 0;
    if (converted == 0) {
        call(res_replace, rdram, ctx, {0, handle, 0});
        return;
    }

    const uint32_t d = read_u32(rdram, converted);
    call(blk_build_init, rdram, ctx, {d, 4});
    const uint32_t shot_block = append(rdram, ctx, d, 0, static_cast<uint32_t>(shots_bytes));
    for (uint32_t t : tracks) append(rdram, ctx, d, t, static_cast<uint32_t>(array_bytes(rdram, t)));
    call(blk_build_init, rdram, ctx, {shot_block, shots});
    bool ok = true;
    for (uint32_t i = 0; i < shots && ok; ++i) {
        const uint32_t raw = entry(rdram, ctx, stored_shots, i);
        const uint32_t eye_points = entry(rdram, ctx, raw, 0), target_points = entry(rdram, ctx, raw, 2);
        const uint32_t shot =
            append(rdram, ctx, shot_block, 0, static_cast<uint32_t>(shot_bytes(rdram, ctx, raw)));
        call(blk_build_init, rdram, ctx, {shot, 3});
        const uint32_t eye = append(rdram, ctx, shot, 0, key_size * count_of(rdram, eye_points) + 8);
        const uint32_t target = append(rdram, ctx, shot, 0, key_size * count_of(rdram, target_points) + 8);
        append(rdram, ctx, shot, entry(rdram, ctx, raw, 4), 8);
        ok = build_path(rdram, ctx, eye_points, entry(rdram, ctx, raw, 1), eye) &&
             build_path(rdram, ctx, target_points, entry(rdram, ctx, raw, 3), target);
    }
    if (!ok) {
        call(heap_free, rdram, ctx, {0, converted});
        call(res_replace, rdram, ctx, {0, handle, 0});
        return;
    }
    call(res_replace, rdram, ctx, {0, handle, converted});
}

// blk_array_items 0x0028FAD4  a0=array block -> v0=its first element
void blk_array_items(uint8_t*, kalvo_context* ctx) { set_result_u32(ctx, arg(ctx, 0) + 8); }

// path_tmp_alloc 0x0028FADC  a0=bytes -> v0=a scratch array from the game heap, or 0
void path_tmp_alloc(uint8_t* rdram, kalvo_context* ctx) { set_result_u32(ctx, tmp_alloc(rdram, ctx, arg(ctx, 0))); }

// path_tmp_free 0x0028FB20  a0=array from path_tmp_alloc, or 0
void path_tmp_free(uint8_t* rdram, kalvo_context* ctx) { tmp_free(rdram, ctx, arg(ctx, 0)); }

// levelflow_shot_size 0x0028FB44  a0=stored shot -> v0=its converted size in bytes
void levelflow_shot_size(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, static_cast<uint32_t>(shot_bytes(rdram, ctx, arg(ctx, 0))));
}

}  // namespace game
