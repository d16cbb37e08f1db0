// The batched model pass: draws are queued per model, their meshes sorted into
// buckets by material and frame, and each bucket's material is set up once at the
// end of the pass: opaque materials first, environment-mapped ones a second time,
// then translucent, decal and own-environment-colour materials. Every record lives
// in fixed pools at fixed console addresses; nothing is allocated during a frame.
// Also the threaded sort trees the buckets are kept in, and two draw entry
// points the game keeps callable by address.
#include "kernel/kernel.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/models.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using models::call;
using models::count;
using models::entry;
namespace mf = models::material_field;
namespace flag = models::material_flag;

// gfx_state_cache.
constexpr uint32_t k_frame_byte = 0x800CD9A8;
constexpr uint32_t k_variant_byte = 0x800CD9A9;
constexpr uint32_t k_group1_root = 0x800CD9AC;
constexpr uint32_t k_group1_head = 0x800CD9B0;
constexpr uint32_t k_records_used = 0x800CD9B4;
constexpr uint32_t k_current_model = 0x800CD9C0;
constexpr uint32_t k_buckets_used = 0x800CD9C4;
constexpr uint32_t k_group2_root = 0x800CD9C8;
constexpr uint32_t k_pending = 0x800CD9CC;
constexpr uint32_t k_group2_head = 0x800CD9D0;
constexpr uint32_t k_record_pool = 0x800CD9D8;
constexpr uint32_t k_bucket_pool = 0x800D2028;
constexpr uint32_t k_locked_count = 0x800D2CA8;
constexpr uint32_t k_locked = 0x800D2CB0;
constexpr uint32_t k_rows = 0x800D30B0;

constexpr int32_t k_max_records = 500;
constexpr int32_t k_max_buckets = 100;
constexpr int32_t k_max_locked = 256;
constexpr int32_t k_max_rows = 32;

// Pending row: one queued draw of the current model.
namespace row {
constexpr uint32_t matrix = 0x00;
constexpr uint32_t lights = 0x04;
constexpr uint32_t segment_2 = 0x08;
constexpr uint32_t matrix_array = 0x0C;
constexpr uint32_t geometry = 0x10;
constexpr uint32_t alloc_class = 0x14;
constexpr uint32_t size = 24;
}  // namespace row

// draw_record: one queued draw of one mesh.
namespace record {
constexpr uint32_t mesh = 0x00;
constexpr uint32_t matrix = 0x04;
constexpr uint32_t lights = 0x08;
constexpr uint32_t segment_2 = 0x0C;
constexpr uint32_t scale_s = 0x10;
constexpr uint32_t scale_t = 0x12;
constexpr uint32_t matrix_array = 0x14;
constexpr uint32_t geometry = 0x18;
constexpr uint32_t alloc_class = 0x1C;
constexpr uint32_t next = 0x20;
constexpr uint32_t size = 36;
}  // namespace record

// bucket_node: all draws of one material and frame byte, a node of a threaded tree.
namespace node {
constexpr uint32_t key = 0x00;
constexpr uint32_t material = 0x04;
constexpr uint32_t first = 0x08;
constexpr uint32_t last = 0x0C;
constexpr uint32_t previous = 0x10;
constexpr uint32_t next = 0x14;
constexpr uint32_t left = 0x18;
constexpr uint32_t right = 0x1C;
constexpr uint32_t size = 32;
}  // namespace node

constexpr uint32_t k_texlod_tile = 0xE3000F00;
constexpr int32_t k_env_map_render_mode = 29;
constexpr uint32_t k_env_map_geometry = 0x00270404;  // shade, smooth, cull back, lighting, texgen, fog
constexpr uint32_t k_env_map_class = 4;

// The node with `key`, else the last node visited (the parent of an insertion); 0
// for an empty tree.
uint32_t tree_find(uint8_t* rdram, uint32_t root_word, uint32_t key) {
    uint32_t n = read_u32(rdram, root_word);
    while (n != 0) {
        uint32_t k = read_u32(rdram, n + node::key);
        if (k == key) return n;
        uint32_t child = read_u32(rdram, n + (key < k ? node::left : node::right));
        if (child == 0) return n;
        n = child;
    }
    return 0;
}

// Links `n` under `parent` (0: the tree is empty) and into the key-ordered list.
void tree_insert(uint8_t* rdram, uint32_t head_word, uint32_t root_word, uint32_t n, uint32_t parent) {
    write_u32(rdram, n + node::left, 0);
    write_u32(rdram, n + node::right, 0);
    if (parent == 0) {
        write_u32(rdram, root_word, n);
        write_u32(rdram, head_word, n);
        write_u32(rdram, n + node::previous, 0);
        write_u32(rdram, n + node::next, 0);
        return;
    }
    if (read_u32(rdram, n + node::key) < read_u32(rdram, parent + node::key)) {
        uint32_t before = read_u32(rdram, parent + node::previous);
        write_u32(rdram, parent + node::left, n);
        write_u32(rdram, n + node::next, parent);
        write_u32(rdram, n + node::previous, before);
        if (before != 0) write_u32(rdram, before + node::next, n);
        write_u32(rdram, parent + node::previous, n);
        if (read_u32(rdram, head_word) == parent) write_u32(rdram, head_word, n);
    } else {
        uint32_t after = read_u32(rdram, parent + node::next);
        write_u32(rdram, parent + node::right, n);
        write_u32(rdram, n + node::next, after);
        if (after != 0) write_u32(rdram, after + node::previous, n);
        write_u32(rdram, n + node::previous, parent);
        write_u32(rdram, parent + node::next, n);
    }
}

// The bucket of `key` in the material's group, taken from the pool when it is
// new; 0 when the pool is used up.
uint32_t bucket_for(uint8_t* rdram, uint32_t material, uint32_t key) {
    bool late = (read_u32(rdram, material + mf::flags) & flag::late_group) != 0;
    uint32_t root = late ? k_group2_root : k_group1_root, head = late ? k_group2_head : k_group1_head;
    uint32_t found = tree_find(rdram, root, key);
    if (found != 0 && read_u32(rdram, found + node::key) == key) return found;
    int32_t used = read_s32(rdram, k_buckets_used);
    if (used >= k_max_buckets) return 0;
    write_u32(rdram, k_buckets_used, U32(used + 1));
    uint32_t b = k_bucket_pool + U32(used) * node::size;
    write_u32(rdram, b + node::key, key);
    write_u32(rdram, b + node::material, material);
    write_u32(rdram, b + node::first, 0);
    write_u32(rdram, b + node::last, 0);
    tree_insert(rdram, head, root, b, found);
    return b;
}

void add_record(uint8_t* rdram, uint32_t bucket, uint32_t mesh, uint32_t material, uint32_t r) {
    int32_t used = read_s32(rdram, k_records_used);
    if (used >= k_max_records) return;
    write_u32(rdram, k_records_used, U32(used + 1));
    uint32_t rec = k_record_pool + U32(used) * record::size;
    write_u32(rdram, rec + record::mesh, mesh);
    write_u32(rdram, rec + record::matrix, read_u32(rdram, r + row::matrix));
    write_u32(rdram, rec + record::lights, read_u32(rdram, r + row::lights));
    write_u32(rdram, rec + record::segment_2, read_u32(rdram, r + row::segment_2));
    kalvo::write_u16(rdram, rec + record::scale_s, read_u16(rdram, material + mf::scale_s));
    kalvo::write_u16(rdram, rec + record::scale_t, read_u16(rdram, material + mf::scale_t));
    write_u32(rdram, rec + record::matrix_array, read_u32(rdram, r + row::matrix_array));
    write_u32(rdram, rec + record::geometry, read_u32(rdram, r + row::geometry));
    write_u32(rdram, rec + record::alloc_class, read_u32(rdram, r + row::alloc_class));
    write_u32(rdram, rec + record::next, 0);
    uint32_t last = read_u32(rdram, bucket + node::last);
    write_u32(rdram, (last != 0 ? last + record::next : bucket + node::first), rec);
    write_u32(rdram, bucket + node::last, rec);
}

// The commands of a bucket's records. Texture scales go out only where a record
// names them and they differ from the last ones sent.
void draw_records(uint8_t* rdram, uint32_t bucket, bool with_scales) {
    uint32_t material = read_u32(rdram, bucket + node::material);
    uint32_t texture_w0 = (read_u32(rdram, material + mf::flags) & flag::mip_mapped) != 0 ? 0xD7002802 : 0xD7000002;
    uint32_t sent_s = 0, sent_t = 0;
    uint32_t rec = read_u32(rdram, bucket + node::first);
    for (int32_t n = 0; rec != 0 && n < k_max_records; ++n, rec = read_u32(rdram, rec + record::next)) {
        uint32_t lights = read_u32(rdram, rec + record::lights);
        if (lights != 0) models::append_lights(rdram, lights);
        models::append_geometry_bit(rdram, read_u32(rdram, rec + record::geometry) != 0);
        models::append_matrix(rdram, read_u32(rdram, rec + record::matrix),
                              read_u32(rdram, rec + record::matrix_array) != 0);
        dl::append(rdram, models::k_segment_2, read_u32(rdram, rec + record::segment_2));
        uint32_t s = read_u16(rdram, rec + record::scale_s), t = read_u16(rdram, rec + record::scale_t);
        if (with_scales && s != 0 && (s != sent_s || t != sent_t)) {
            dl::append(rdram, texture_w0, (s << 16) | t);
            sent_s = s;
            sent_t = t;
        }
        dl::append(rdram, models::k_call_dl, read_u32(rdram, rec + record::mesh));
    }
}

// One group's buckets in key order; with `deferred`, buckets of environment-
// mapped materials are collected for their second pass. Returns how many.
int walk_group(uint8_t* rdram, kalvo_context* ctx, uint32_t head_word, uint32_t interpenetrate, uint32_t quality,
               uint32_t* deferred) {
    int n_deferred = 0;
    uint32_t b = read_u32(rdram, head_word);
    for (int32_t n = 0; b != 0 && n < k_max_buckets; ++n, b = read_u32(rdram, b + node::next)) {
        uint32_t first = read_u32(rdram, b + node::first);
        if (first == 0) continue;
        uint32_t material = read_u32(rdram, b + node::material);
        int32_t frame = read_s8(rdram, b + node::key + 3);
        kalvo::open_frame(ctx, 0x18);
        uint32_t drawn = call(rdram, ctx, gfx_apply_material,
                              {material, interpenetrate, quality, U32(frame),
                               read_u32(rdram, first + record::alloc_class)});
        kalvo::close_frame(ctx, 0x18);
        if (drawn == 0) continue;
        draw_records(rdram, b, true);
        uint32_t flags = read_u32(rdram, material + mf::flags);
        if ((flags & flag::mip_mapped) != 0) dl::append(rdram, k_texlod_tile, 0);
        if (deferred != nullptr && (flags & flag::env_mapped) != 0) deferred[n_deferred++] = b;
    }
    return n_deferred;
}

// The environment-mapping material with its geometry bits and render mode.
void use_env_map_material(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::open_frame(ctx, 0x18);
    call(rdram, ctx, gfx_apply_material, {models::env_map_material, 0, 0, 0xFFFFFFFFu, k_env_map_class});
    kalvo::close_frame(ctx, 0x18);
    dl::append(rdram, models::k_geometry_set, k_env_map_geometry);
    call(rdram, ctx, static_0_0020BC94, {U32(k_env_map_render_mode)});
}

// gfx_queue_model's steps once the model entry is known: a draw of another
// model, variant or frame, or a full queue, flushes first and locks the model.
void queue_draw(uint8_t* rdram, kalvo_context* ctx, uint32_t model, uint32_t matrix, uint32_t matrix_array,
                uint32_t lights, uint32_t geometry, uint32_t segment_2, int8_t variant, int8_t frame) {
    bool same = model == read_u32(rdram, k_current_model) && variant == read_s8(rdram, k_variant_byte) &&
                frame == read_s8(rdram, k_frame_byte) && read_s32(rdram, k_pending) < k_max_rows;
    if (!same) {
        call(rdram, ctx, gfx_flush_model_queue, {});
        int32_t locked = read_s32(rdram, k_locked_count);
        if (locked >= k_max_locked) return;
        call(rdram, ctx, res_addref, {0, model});
        write_u32(rdram, k_locked + U32(locked) * 4, model);
        write_u32(rdram, k_locked_count, U32(locked + 1));
    }
    write_u32(rdram, k_current_model, model);
    write_u8(rdram, k_variant_byte, U32(variant) & 0xFF);
    write_u8(rdram, k_frame_byte, U32(frame) & 0xFF);
    int32_t pending = read_s32(rdram, k_pending);
    uint32_t r = k_rows + U32(pending) * row::size;
    write_u32(rdram, r + row::matrix, matrix);
    write_u32(rdram, r + row::lights, lights);
    write_u32(rdram, r + row::segment_2, segment_2);
    write_u32(rdram, r + row::matrix_array, matrix_array);
    write_u32(rdram, r + row::geometry, geometry);
    write_u32(rdram, r + row::alloc_class, 0);
    write_u32(rdram, k_pending, U32(pending + 1));
}
}  // namespace

// gfx_flush_model_queue 0x0020ED10  (no arguments)
// Sorts the meshes of the current model's variant into buckets, one record per
// pending row. A variant byte past the model's variants, or below 0, becomes 0;
// a model without variants drops its rows. With the bucket pool used up the rest
// of the queue is not drawn; with the record pool used up further meshes are not.
void gfx_flush_model_queue(uint8_t* rdram, kalvo_context*) {
    int32_t pending = read_s32(rdram, k_pending);
    if (pending <= 0) return;
    uint32_t model = read_u32(rdram, read_u32(rdram, k_current_model));
    uint32_t vertices = entry(rdram, model, models::model_entry::vertex_arrays);
    for (int32_t i = 0; i < pending; ++i) {
        uint32_t r = k_rows + U32(i) * row::size;
        if (read_u32(rdram, r + row::segment_2) == 0) write_u32(rdram, r + row::segment_2, vertices);
    }
    uint32_t variants = entry(rdram, model, models::model_entry::variants);
    int32_t variant_index = read_s8(rdram, k_variant_byte);
    if (variant_index < 0 || variant_index >= count(rdram, variants)) {
        variant_index = 0;
        write_u8(rdram, k_variant_byte, 0);
    }
    if (count(rdram, variants) > 0) {
        uint32_t variant = entry(rdram, variants, U32(variant_index));
        uint32_t frame = read_u8(rdram, k_frame_byte);
        for (int32_t e = 0; e < count(rdram, variant); ++e) {
            uint32_t element = entry(rdram, variant, U32(e));
            uint32_t material = entry(rdram, element, models::element_material);
            uint32_t key = (read_u32(rdram, material + mf::id) << 8) | frame;
            uint32_t bucket = bucket_for(rdram, material, key);
            if (bucket == 0) break;
            uint32_t mesh = entry(rdram, element, models::element_mesh);
            for (int32_t i = 0; i < pending; ++i) add_record(rdram, bucket, mesh, material, k_rows + U32(i) * row::size);
        }
    }
    write_u32(rdram, k_pending, 0);
}

// gfx_draw_model_buckets 0x0020F160  a0=interpenetration flag a1=quality flag
// Opaque buckets, the environment-mapped pass over those that ask for it (last
// found first), then the later group; geometry bit 0x80 ends off.
void gfx_draw_model_buckets(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t interpenetrate = U32(ctx->r4), quality = U32(ctx->r5);
    uint32_t deferred[k_max_buckets];
    int n_deferred = walk_group(rdram, ctx, k_group1_head, interpenetrate, quality, deferred);
    if (n_deferred > 0) {
        use_env_map_material(rdram, ctx);
        for (int i = n_deferred - 1; i >= 0; --i) {
            uint32_t material = read_u32(rdram, deferred[i] + node::material);
            dl::append(rdram, models::k_setprimcolor, read_u8(rdram, material + mf::env_alpha));
            draw_records(rdram, deferred[i], false);
        }
    }
    walk_group(rdram, ctx, k_group2_head, interpenetrate, quality, nullptr);
    models::append_geometry_bit(rdram, false);
}

// gfx_reset_state_cache 0x0020FB24  (no arguments)
// Opens a pass: no model, no rows, no buckets, no records, no locks.
void gfx_reset_state_cache(uint8_t* rdram, kalvo_context*) {
    for (uint32_t w : {k_group1_root, k_group1_head, k_records_used, k_current_model, k_buckets_used, k_group2_root,
                       k_pending, k_group2_head, k_locked_count})
        write_u32(rdram, w, 0);
}

// gfx_end_model_pass 0x0020FB74  a0=interpenetration flag a1=quality flag
// Draws the pass and lets go of its models: each stays until the frame that uses
// it has been shown. The locks are forgotten, so ending twice releases nothing
// twice.
void gfx_end_model_pass(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t interpenetrate = U32(ctx->r4), quality = U32(ctx->r5);
    if (read_u32(rdram, models::expansion_flag) != 0) interpenetrate = 1;
    call(rdram, ctx, gfx_flush_model_queue, {});
    call(rdram, ctx, gfx_draw_model_buckets, {interpenetrate, quality});
    int32_t locked = read_s32(rdram, k_locked_count);
    for (int32_t i = 0; i < locked && i < k_max_locked; ++i) {
        uint32_t model = read_u32(rdram, k_locked + U32(i) * 4);
        call(rdram, ctx, res_mark_frame_use, {0, model});
        call(rdram, ctx, res_release, {0, model});
    }
    write_u32(rdram, k_locked_count, 0);
}

// gfx_queue_model 0x0021013C  a0=model entry a1=matrix a2=matrix-array flag a3=lights
// sp+16=geometry flag sp+20=segment 2 (0: the model's vertices) sp+24=variant sp+28=frame byte
void gfx_queue_model(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t model = U32(ctx->r4), matrix = U32(ctx->r5), matrix_array = U32(ctx->r6), lights = U32(ctx->r7);
    uint32_t geometry = kalvo::arg_u32(rdram, ctx, 4), segment_2 = kalvo::arg_u32(rdram, ctx, 5);
    auto variant = static_cast<int8_t>(kalvo::arg_u32(rdram, ctx, 6));
    auto frame = static_cast<int8_t>(kalvo::arg_u32(rdram, ctx, 7));
    queue_draw(rdram, ctx, model, matrix, matrix_array, lights, geometry, segment_2, variant, frame);
}

// gfx_queue_model_rom 0x00210290  a0=ROM address of a model file a1=matrix a2=lights
// a3=geometry flag sp+16=variant sp+20=frame byte sp+24=wait flag
// The file's header names piece 1, the packed model, which loads with
// model_prepare as its post-load step. Not loaded yet: no draw this pass.
void gfx_queue_model_rom(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t rom = U32(ctx->r4), matrix = U32(ctx->r5), lights = U32(ctx->r6), geometry = U32(ctx->r7);
    auto variant = static_cast<int8_t>(kalvo::arg_u32(rdram, ctx, 4));
    auto frame = static_cast<int8_t>(kalvo::arg_u32(rdram, ctx, 5));
    uint32_t wait = kalvo::arg_u32(rdram, ctx, 6);
    uint32_t sp = kalvo::open_frame(ctx, 0x28);
    uint32_t size_out = sp + 0x20;
    uint32_t header = call(rdram, ctx, res_get, {0, rom, 24, 0, 0, 0, 0, 0});
    if (header != 0) {
        uint32_t piece = call(rdram, ctx, blk_table_entry_sized, {read_u32(rdram, header), rom, 1, size_out});
        uint32_t model =
            call(rdram, ctx, res_get, {0, piece, read_u32(rdram, size_out), 0, 0, models::k_model_prepare, 0, wait});
        if (model != 0) {
            queue_draw(rdram, ctx, model, matrix, 0, lights, geometry, 0, variant, frame);
            call(rdram, ctx, res_release, {0, model});
        }
        call(rdram, ctx, res_release, {0, header});
    }
    kalvo::close_frame(ctx, 0x28);
}

// model_draw_variant 0x00210498  a0=material a1=render mode (-1: keep) a2=model entry
// a3=matrix sp+16=segment-1 flag sp+20, sp+24 (unused) sp+28=segment 2 sp+32=variant
// sp+36=image index
// One variant with one material for all its elements. A variant the model does
// not have draws no elements.
void model_draw_variant(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t material = U32(ctx->r4), render = U32(ctx->r5), tex = U32(ctx->r6), matrix = U32(ctx->r7);
    bool to_segment_1 = kalvo::arg_u32(rdram, ctx, 4) != 0;
    uint32_t segment_2 = kalvo::arg_u32(rdram, ctx, 7);
    int32_t variant_index = kalvo::arg_u32(rdram, ctx, 8) & 0xFF;
    auto image = static_cast<int8_t>(kalvo::arg_u32(rdram, ctx, 9));
    call(rdram, ctx, res_mark_frame_use, {0, tex});
    uint32_t model = read_u32(rdram, tex);
    models::append_matrix(rdram, matrix, to_segment_1);
    kalvo::open_frame(ctx, 0x18);
    uint32_t drawn = call(rdram, ctx, gfx_apply_material, {material, 0, 0, U32(int32_t{image}), 4});
    kalvo::close_frame(ctx, 0x18);
    if (drawn == 0) return;
    if (S32(render) != -1) call(rdram, ctx, static_0_0020BC94, {render});
    uint32_t alpha = U32(TRUNC_L_S(kalvo::read_f32(rdram, models::mesh_override_alpha))) & 0xFF;
    dl::append(rdram, models::k_setprimcolor, (read_u32(rdram, material + mf::prim_colour) & 0xFFFFFF00) | alpha);
    dl::append(rdram, models::k_segment_2,
               segment_2 != 0 ? segment_2 : entry(rdram, model, models::model_entry::vertex_arrays));
    uint32_t variant = models::variant_of(rdram, model, variant_index);
    for (int32_t k = 0; variant != 0 && k < count(rdram, variant); ++k)
        dl::append(rdram, models::k_call_dl, entry(rdram, entry(rdram, variant, U32(k)), models::element_mesh));
    models::forget_modes(rdram);
}

// gfx_use_texgen_material 0x002107E0  (no arguments)
void gfx_use_texgen_material(uint8_t* rdram, kalvo_context* ctx) { use_env_map_material(rdram, ctx); }

// gfx_reset_sort_trees 0x0021085C  (no arguments)
void gfx_reset_sort_trees(uint8_t* rdram, kalvo_context*) {
    for (uint32_t w : {k_group1_root, k_group1_head, k_group2_root, k_group2_head}) write_u32(rdram, w, 0);
}

// sorted_tree_find 0x00210884  a0=root word a1=key -> v0=the node with the key, else
// the last node visited, 0 for an empty tree
void sorted_tree_find(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, tree_find(rdram, U32(ctx->r4), U32(ctx->r5)));
}

// sorted_tree_insert 0x002108CC  a0=head word a1=root word a2=node a3=parent (0: empty tree)
void sorted_tree_insert(uint8_t* rdram, kalvo_context* ctx) {
    tree_insert(rdram, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6), U32(ctx->r7));
}

}  // namespace game
