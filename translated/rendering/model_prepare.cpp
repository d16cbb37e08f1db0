// Model preparation and vertex morphing. Models come from the ROM packed: vertex
// arrays stored in planes, and every mesh as a compact byte stream. After the load
// the model is rebuilt once into the drawable model block: vertex arrays element
// by element, each mesh expanded into display-list commands behind its material,
// and a morph state. A model with key frames blends two of them into the output
// array its variants 0 and 1 draw on alternate frames.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>

#include "characters/characters.h"
#include "kernel/kernel.h"
#include "rendering/data.h"
#include "rendering/models.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using models::call;
using models::count;
using models::entry;

constexpr uint32_t k_model_entries = 7;
// The block's header: count 7 and eight offsets; entry 0 starts on the next 8 bytes.
constexpr uint32_t k_first_entry = 0x28;
// An element: count 2, offsets 0x10, 0x30 and its end; the material (24 bytes and
// 8 of padding), then the display list.
constexpr uint32_t k_element_material = 0x10;
constexpr uint32_t k_element_list = 0x30;
constexpr uint32_t k_vertex_bytes = 16;
// The level material entry an element starts with, as level_material_entry_init reads it.
constexpr uint32_t k_material_bytes = 24;
constexpr uint32_t k_array_header = 8;
// Sizes past this are no model the console's memory could hold: the resource is
// dropped as for a failed allocation.
constexpr uint64_t k_largest_model = 0x800000;

// The morph state at the start of entry 6: frame stamp and time.
constexpr uint32_t k_stamp = 0;
constexpr uint32_t k_time = 4;

// An offset-table header of m entries, padded to 8 bytes.
uint32_t header_bytes(uint32_t m) { return (4 * m + 15) & ~7u; }

// Where expand_stream puts its commands: nowhere (the size pass) or from `out`.
struct CommandOut {
    uint8_t* rdram;
    uint32_t out;
    uint32_t commands;
    void put(uint32_t w0, uint32_t w1) {
        if (out != 0) {
            write_u32(rdram, out + 8 * commands, w0);
            write_u32(rdram, out + 8 * commands + 4, w1);
        }
        ++commands;
    }
};

// The vertex slots of a packed triangle (5 bits each, from bit 10 down) in the
// places G_TRI1 and G_TRI2 take them.
uint32_t triangle(uint32_t v) { return (((v >> 10) & 31) << 17) | (((v >> 5) & 31) << 9) | ((v & 31) << 1); }

// Bytes of the packed command starting with `b`; 0 for a byte that starts none.
uint32_t command_length(uint32_t b) {
    if ((b & 0x80) != 0) return 2;
    if ((b & 0xE0) == 0x60) return 5;
    return (b & 0xE0) != 0 ? 2 : 0;
}

// One mesh stream expanded into commands at `out` (or only counted when `out` is
// 0). The stream ends at its zero byte, at a first byte of no command (0x01 to
// 0x1F), or where a command would run past `end`; in each case a G_ENDDL closes
// the list, so the counting and the building agree. `vertex_data` is the segment
// offset of the variant's next unused vertex, advanced by each vertex load.
uint32_t expand_stream(uint8_t* rdram, uint32_t p, uint32_t end, uint32_t out, uint32_t* vertex_data) {
    CommandOut o{rdram, out, 0};
    while (p < end) {
        uint32_t b = read_u8(rdram, p);
        uint32_t length = command_length(b);
        if (length == 0 || end - p < length) break;
        uint32_t v = (b << 8) | read_u8(rdram, p + 1);
        if ((b & 0x80) != 0) {
            // A triangle followed at once by another goes out as one G_TRI2.
            if (end - p >= 4 && (read_u8(rdram, p + 2) & 0x80) != 0) {
                uint32_t y = (U32(read_u8(rdram, p + 2)) << 8) | read_u8(rdram, p + 3);
                o.put(0x06000000 | triangle(v), triangle(y));
                p += 4;
                continue;
            }
            o.put(0x05000000 | triangle(v), 0);
        } else if ((b & 0xE0) == 0x40) {
            o.put(models::k_load_matrix, 0x01000000 + 64 * U32(read_u8(rdram, p + 1)));
        } else if ((b & 0xE0) == 0x20) {
            uint32_t first = (v >> 5) & 31, k = v & 31;
            if (k == 0) k = 32;
            o.put(0x01000000 | (k << 12) | (((first + k) & 0x7F) << 1), 0x02000000 + *vertex_data);
            *vertex_data += k * k_vertex_bytes;
        } else {
            uint32_t st = 0;
            for (uint32_t i = 1; i <= 4; ++i) st = (st << 8) | read_u8(rdram, p + i);
            o.put(0x02140000 + 2 * (b & 0x1F), st);
        }
        p += length;
    }
    o.put(models::k_enddl, 0);
    return o.commands;
}

// The packed element's stream: its entry 1, bounded by the entry's end.
void stream_of(uint8_t* rdram, uint32_t element, uint32_t* start, uint32_t* end) {
    *start = entry(rdram, element, 1);
    *end = entry(rdram, element, 2);
    if (*end < *start) *end = *start;
}

uint32_t entry_size(uint8_t* rdram, uint32_t block, uint32_t i) {
    return read_u32(rdram, block + 8 + 4 * i) - read_u32(rdram, block + 4 + 4 * i);
}

uint32_t array_bytes(uint8_t* rdram, uint32_t array) {
    return read_u32(rdram, array) * read_u32(rdram, array + 4) + k_array_header;
}

// The packed block as its resource entry sizes it: every word the preparation
// reads must lie inside, so that a damaged model is dropped rather than read
// from wherever its offsets point.
struct Packed {
    uint32_t block;
    uint64_t end;
    bool holds(uint64_t at, uint64_t bytes) const { return at >= block && at <= end && bytes <= end - at; }
    // Offset-table entry i of `table` (count word, then offsets), when the offset
    // word lies inside and the entry starts inside; else 0.
    uint32_t entry_at(uint8_t* rdram, uint32_t table, uint32_t i) const {
        uint64_t word = uint64_t{table} + 4 + 4 * uint64_t{i};
        if (!holds(word, 4)) return 0;
        uint64_t at = uint64_t{table} + read_u32(rdram, static_cast<uint32_t>(word));
        return holds(at, 0) ? static_cast<uint32_t>(at) : 0;
    }
};

// A size no model can have: the resource is dropped as for a failed allocation.
constexpr uint64_t k_unusable = k_largest_model + 1;

// The size of the prepared block, as the build writes it; k_unusable when the
// build would read outside the packed block (an offset, count, array, material
// or stream that runs past it, or an entry whose end lies before its start).
uint64_t prepared_size(uint8_t* rdram, const Packed& pk) {
    uint32_t packed = pk.block;
    if (!pk.holds(packed, 4 + 4 * uint64_t{k_model_entries})) return k_unusable;
    for (uint32_t i = 0; i < k_model_entries; ++i)
        if (pk.entry_at(rdram, packed, i) == 0) return k_unusable;
    for (uint32_t i : {1u, 3u, 4u, 5u})
        if (entry(rdram, packed, i + 1) < entry(rdram, packed, i)) return k_unusable;
    uint32_t arrays = entry(rdram, packed, models::model_entry::vertex_arrays);
    if (!pk.holds(arrays, 4)) return k_unusable;
    int32_t n = count(rdram, arrays);
    uint64_t total = k_first_entry + header_bytes(U32(n > 0 ? n : 0));
    for (int32_t a = 0; a < n && total <= k_largest_model; ++a) {
        uint32_t array = pk.entry_at(rdram, arrays, U32(a));
        if (array == 0 || !pk.holds(array, k_array_header)) return k_unusable;
        uint64_t bytes = uint64_t{read_u32(rdram, array)} * read_u32(rdram, array + 4) + k_array_header;
        if (!pk.holds(array, bytes)) return k_unusable;
        total += bytes;
    }
    for (uint32_t i : {1u, 3u, 4u, 5u}) total += entry_size(rdram, packed, i);
    uint32_t variants = entry(rdram, packed, models::model_entry::variants);
    if (!pk.holds(variants, 4)) return k_unusable;
    int32_t nv = count(rdram, variants);
    total += header_bytes(U32(nv > 0 ? nv : 0));
    for (int32_t v = 0; v < nv && total <= k_largest_model; ++v) {
        uint32_t variant = pk.entry_at(rdram, variants, U32(v));
        if (variant == 0 || !pk.holds(variant, 4)) return k_unusable;
        int32_t ne = count(rdram, variant);
        total += header_bytes(U32(ne > 0 ? ne : 0));
        for (int32_t e = 0; e < ne && total <= k_largest_model; ++e) {
            uint32_t element = pk.entry_at(rdram, variant, U32(e));
            if (element == 0) return k_unusable;
            // The material entry is read by words and half-words; off a word boundary
            // the console's loads fault (and the half-word rule would read past the
            // entry), so such a model is damaged.
            uint32_t material = pk.entry_at(rdram, element, 0);
            if (material == 0 || material % 4 != 0 || !pk.holds(material, k_material_bytes) ||
                pk.entry_at(rdram, element, 1) == 0 ||
                pk.entry_at(rdram, element, 2) == 0)
                return k_unusable;
            uint32_t start, end, vertices = 0;
            stream_of(rdram, element, &start, &end);
            total += k_element_list + 8 * U64(expand_stream(rdram, start, end, 0, &vertices));
        }
    }
    return total;
}

// Copies entry i of the packed block to `out`; returns the address after it.
uint32_t copy_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t packed, uint32_t i, uint32_t out) {
    uint32_t size = entry_size(rdram, packed, i);
    call(rdram, ctx, memcpy, {out, entry(rdram, packed, i), size});
    return out + size;
}

void set_offset(uint8_t* rdram, uint32_t block, uint32_t i, uint32_t address) {
    write_u32(rdram, block + 4 + 4 * i, address - block);
}

// The vertex arrays of entry 0 in order, each turned from planes into vertices.
uint32_t build_vertex_arrays(uint8_t* rdram, kalvo_context* ctx, uint32_t packed, uint32_t out) {
    uint32_t arrays = entry(rdram, packed, models::model_entry::vertex_arrays);
    int32_t n = count(rdram, arrays);
    uint32_t m = U32(n > 0 ? n : 0);
    write_u32(rdram, out, m);
    uint32_t p = out + header_bytes(m);
    for (uint32_t a = 0; a < m; ++a) {
        uint32_t array = entry(rdram, arrays, a);
        set_offset(rdram, out, a, p);
        call(rdram, ctx, blk_transpose, {array, p, 0});
        p += array_bytes(rdram, array);
    }
    set_offset(rdram, out, m, p);
    return p;
}

// Variants, elements, materials and expanded meshes. Variant v draws from vertex
// array v of `vertices`; its loads run on across its elements.
uint32_t build_variants(uint8_t* rdram, kalvo_context* ctx, uint32_t packed, uint32_t vertices, uint32_t out) {
    uint32_t variants = entry(rdram, packed, models::model_entry::variants);
    int32_t nv = count(rdram, variants);
    uint32_t mv = U32(nv > 0 ? nv : 0);
    write_u32(rdram, out, mv);
    uint32_t p = out + header_bytes(mv);
    for (uint32_t v = 0; v < mv; ++v) {
        uint32_t variant = entry(rdram, variants, v), built = p;
        set_offset(rdram, out, v, built);
        int32_t ne = count(rdram, variant);
        uint32_t me = U32(ne > 0 ? ne : 0);
        write_u32(rdram, built, me);
        p = built + header_bytes(me);
        uint32_t vertex_data = read_u32(rdram, vertices + 4 + 4 * v) + k_array_header;
        for (uint32_t e = 0; e < me; ++e) {
            uint32_t element = entry(rdram, variant, e), start, end;
            set_offset(rdram, built, e, p);
            write_u32(rdram, p, 2);
            write_u32(rdram, p + 4, k_element_material);
            write_u32(rdram, p + 8, k_element_list);
            call(rdram, ctx, level_material_entry_init, {p + k_element_material, entry(rdram, element, 0)});
            stream_of(rdram, element, &start, &end);
            uint32_t commands = expand_stream(rdram, start, end, p + k_element_list, &vertex_data);
            write_u32(rdram, p + 12, k_element_list + 8 * commands);
            p += k_element_list + 8 * commands;
        }
        set_offset(rdram, built, me, p);
    }
    set_offset(rdram, out, mv, p);
    return p;
}

// Whether an array of the built model holds m vertices of k_vertex_bytes inside
// its vertex-arrays entry: the morph reads and writes each as a whole vertex,
// while the preparation takes the element size and count from the packed model.
bool holds_vertices(uint8_t* rdram, uint32_t model, uint32_t array, int32_t m) {
    uint64_t end = entry(rdram, model, models::model_entry::vertex_arrays + 1);
    return read_u32(rdram, array) == k_vertex_bytes && array >= entry(rdram, model, models::model_entry::vertex_arrays) &&
           uint64_t{array} + k_array_header + U64(U32(m)) * k_vertex_bytes <= end;
}

// The morph time brought into [0, k) by adding or taking k one step at a time,
// as the game does, so that every time the stepping ends on comes out the
// same to the bit. A time that is not finite counts as 0, and one too large for a
// step to change takes its exact remainder. A step can also round back onto the
// time it started from: when k is half the time's unit in the last place, one
// step ties and rounds to an even time that further steps no longer move. The
// stepping would never end there, so a step that changes nothing is checked
// after every step, and the time it sticks on takes its exact remainder as well
// (such a time is a whole multiple of k, so this gives the same 0 as its
// neighbours that the first check catches). Each step that moves the time moves
// it towards the range, so the stepping ends: no step moves a time of 2^25 k or
// more, and below that it takes a few times 2^24 steps at most (about 24 million
// for 5 keys), the same steps the game takes.
float wrap_time(float time, float k) {
    if (!std::isfinite(time)) return 0.0f;
    if (time >= 0.0f && time < k) return time;
    if (time + k == time || time - k == time) time = std::fmod(time, k);
    while (time < 0.0f) {
        const float next = time + k;
        time = next == time ? std::fmod(time, k) : next;
    }
    while (time >= k) {
        const float next = time - k;
        time = next == time ? std::fmod(time, k) : next;
    }
    return time;
}
}  // namespace

// model_morph_vertices 0x0020D258  a0=model block a1=time (float bits)
// This frame's output array: two key frames blended by the time's fraction.
// Key frames of another vertex count than the output leave it as it is, and so
// do arrays whose elements are not whole vertices or that would run past the
// vertex arrays (a damaged model: the morph would read and write outside it;
// one line names the model). The time is wrapped into the key range as
// wrap_time says.
void model_morph_vertices(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t model = U32(ctx->r4);
    float time = std::bit_cast<float>(U32(ctx->r5));
    uint32_t state = entry(rdram, model, models::model_entry::morph_state);
    write_u32(rdram, state + k_stamp, read_u32(rdram, models::frame_counter));
    uint32_t arrays = entry(rdram, model, models::model_entry::vertex_arrays);
    int32_t n = count(rdram, arrays);
    if (n <= 2) return;
    uint32_t out = entry(rdram, arrays, read_u32(rdram, rendering_data::dl_parity));
    int32_t m = count(rdram, out + 4);
    int32_t keys = n - 2;
    float k = static_cast<float>(keys);
    time = wrap_time(time, k);
    write_f32(rdram, state + k_time, time);
    int32_t i = TRUNC_W_S(time);
    float f = time - static_cast<float>(i);
    int32_t wc = TRUNC_W_S(f * 256.0f), wp = TRUNC_W_S(f * 65536.0f);
    uint32_t a = entry(rdram, arrays, U32(2 + i % keys)), b = entry(rdram, arrays, U32(2 + (i + 1) % keys));
    if (m <= 0 || count(rdram, a + 4) != m || count(rdram, b + 4) != m) return;
    if (!holds_vertices(rdram, model, out, m) || !holds_vertices(rdram, model, a, m) ||
        !holds_vertices(rdram, model, b, m)) {
        static std::atomic<uint32_t> reported{0};
        if (reported.exchange(model) != model)
            std::fprintf(stderr, "[game] the model at 0x%08X has key frames that are not whole vertices; not morphed\n",
                         model);
        return;
    }
    for (int32_t j = 0; j < m; ++j) {
        uint32_t va = a + k_array_header + U32(j) * k_vertex_bytes, vb = b + k_array_header + U32(j) * k_vertex_bytes;
        uint32_t vo = out + k_array_header + U32(j) * k_vertex_bytes;
        for (uint32_t c = 0; c < 6; c += 2) {
            uint32_t mix = U32(read_s16(rdram, va + c)) * U32(65536 - wp) + U32(read_s16(rdram, vb + c)) * U32(wp);
            kalvo::write_u16(rdram, vo + c, static_cast<uint16_t>(mix >> 16));
        }
        for (uint32_t c = 0x0C; c < 0x0F; ++c) {
            uint32_t mix = U32(read_s8(rdram, va + c)) * U32(256 - wc) + U32(read_s8(rdram, vb + c)) * U32(wc);
            kalvo::write_u8(rdram, vo + c, static_cast<uint8_t>(mix >> 8));
        }
    }
}

// model_prepare 0x0020D5A0  a0=(ignored) a1=handle
// The post-load step of every model resource: the handle ends up holding the
// prepared block, or 0 when there is no room for it.
void model_prepare(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t handle = U32(ctx->r5);
    if (call(rdram, ctx, res_unpack, {handle, 1}) == 0) return;
    uint32_t held = read_u32(rdram, handle);
    uint32_t packed = read_u32(rdram, held);
    Packed pk{packed, uint64_t{packed} + read_u32(rdram, held + kernel::res_entry::size)};
    uint64_t total = prepared_size(rdram, pk);
    uint32_t built = total <= k_largest_model ? call(rdram, ctx, res_alloc_block, {0, handle, U32(total) + 8}) : 0;
    if (built == 0) {
        call(rdram, ctx, res_replace, {0, handle, 0});
        return;
    }
    uint32_t block = read_u32(rdram, built);
    uint32_t p = block + k_first_entry;
    set_offset(rdram, block, 0, p);
    p = build_vertex_arrays(rdram, ctx, packed, p);
    uint32_t vertices = block + k_first_entry;
    write_u32(rdram, block, 1);
    set_offset(rdram, block, 1, p);
    p = copy_entry(rdram, ctx, packed, 1, p);
    write_u32(rdram, block, 2);
    set_offset(rdram, block, 2, p);
    p = build_variants(rdram, ctx, packed, vertices, p);
    write_u32(rdram, block, 3);
    for (uint32_t i = 3; i <= 5; ++i) {
        set_offset(rdram, block, i, p);
        p = copy_entry(rdram, ctx, packed, i, p);
        write_u32(rdram, block, i + 1);
    }
    // Entry 6 has no size of its own: the morph state lies past the block's end.
    set_offset(rdram, block, 6, p);
    set_offset(rdram, block, k_model_entries, p);
    write_u32(rdram, p + k_stamp, 0xFFFFFFFFu);
    write_u32(rdram, p + k_time, 0);
    write_u32(rdram, block, k_model_entries);
    call(rdram, ctx, res_replace, {0, handle, built});
}

// model_morph_step 0x0020FAA4  a0=model slot a1=time step (float bits)
// Advances the morph at most once per frame.
void model_morph_step(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t model = read_u32(rdram, U32(ctx->r4));
    float step = std::bit_cast<float>(U32(ctx->r5));
    uint32_t state = entry(rdram, model, models::model_entry::morph_state);
    if (read_u32(rdram, state + k_stamp) == read_u32(rdram, models::frame_counter)) return;
    float time = read_f32(rdram, state + k_time) + step;
    write_f32(rdram, state + k_time, time);
    call(rdram, ctx, model_morph_vertices, {model, std::bit_cast<uint32_t>(time)});
}

}  // namespace game
