// Clingers: pooled actors (type 1000) that an object of kind 112 leaves on the
// actor it hit. A clinger rides on its host, sends it a damage message every
// interval in the name of whoever threw the object, and lets go when the host
// dies or leaves play, leaving an object of kind 2029 behind. While it holds on,
// bit 0x4 of the host's timer flags is set, so no second clinger attaches.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/pooled_actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/behaviours.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace beh;

constexpr uint16_t type_clinger = 1000;
constexpr uint32_t model_kind = 1, model_id = 701;
constexpr uint32_t state_table = 0x800B2BA0;
constexpr uint32_t think_address = 0x0028A7C0, transform_address = 0x0028A560, nop_address = 0x0028AA34;
constexpr uint32_t model_draw_lit_e_address = 0x0020E79C;
constexpr int32_t state_riding = 11;
constexpr uint32_t held = 0x4;  // host timer-flag bit while a clinger holds on

// Clinger behaviour words.
constexpr uint32_t word_17c = 0x17C, word_180 = 0x180;
constexpr uint32_t damage_timer = 0x18C;
constexpr uint32_t source = 0x190;
constexpr uint32_t host = 0x194;
constexpr uint32_t query_word = 0x198;
constexpr uint32_t brought_by = 0x19C;
constexpr uint32_t attach_mode = 0x1A0;

// Host types 101 to 120 whose bit in this mask is clear hold the clinger by
// their own nodes (attach mode 0): 101-104, 114, 115 and 118-120.
constexpr uint16_t mask_first = 101, mask_last = 120;
constexpr uint32_t node_held_mask = 0x19FF0;

constexpr uint32_t k_scale_radius = 0x800AA4D8, k_scale_add = 0x800AA4DC, k_scale_all = 0x800AA4E0;
constexpr uint32_t k_pitch = 0x800AA538, k_half = 0x800AA53C, k_base_height = 0x800AA540,
                   k_health_height = 0x800AA544, k_timer_rate = 0x800AA548, k_interval = 0x800AA54C;
constexpr uint32_t last_sine = 0x800D33C4;
constexpr uint32_t object_manager = 0x800C40FC;
constexpr uint32_t damage = 6, let_go = 10000;
constexpr uint32_t kind_left_behind = 2029;
constexpr uint32_t node_6 = 0x180, node_7 = 0x1C0;

float height_of(uint8_t* rdram, kalvo_context* ctx, uint32_t record) {
    call(actor_height, rdram, ctx, {record});
    return ctx->f0.fl;
}

bool of_character(uint8_t* rdram, uint32_t a) { return (read_u32(rdram, a + actor::flags) & actor::of_character) != 0; }
}  // namespace

// beh_clinger_attach 0x0028A320  a0=source (the object's thrower) a1=host actor
// a2=collision-query word a3=object -> v0=1 when a clinger took hold, else 0
// Without a free pooled actor nothing takes hold and the host stays unmarked, so
// a later object can still bring one.
void beh_clinger_attach(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t from = arg(ctx, 0), h = arg(ctx, 1), word = arg(ctx, 2), object = arg(ctx, 3);
    if (from == 0 || h == 0) return kalvo::set_result_u32(ctx, 0);
    const uint32_t w = world::record;
    const uint32_t idx = call(world_find_id, rdram, ctx, {w, type_clinger});
    const uint32_t entry = call(world_find_block44_entry, rdram, ctx, {w, model_kind, model_id});
    call(actor_radius, rdram, ctx, {h});
    const float s = (2.0f * ctx->f0.fl * read_f32(rdram, k_scale_radius) + read_f32(rdram, k_scale_add)) *
                    read_f32(rdram, k_scale_all);
    const uint32_t sb = std::bit_cast<uint32_t>(s);
    constexpr uint32_t frame = 0x48;
    const uint32_t counted = kalvo::open_frame(ctx, frame) + 0x40;
    write_u32(rdram, counted, 1);
    const uint32_t n = call_stacked(
        actor_spawn_from_pool, rdram, ctx,
        {w + world::wr::actor_pool, idx, type_clinger, entry, read_u32(rdram, h + actor::floor_tri),
         read_u32(rdram, h + actor::position), read_u32(rdram, h + actor::position + 4),
         read_u32(rdram, h + actor::position + 8), read_u32(rdram, h + actor::heading),
         read_u32(rdram, h + actor::velocity), read_u32(rdram, h + actor::velocity + 4),
         read_u32(rdram, h + actor::velocity + 8), sb, sb, sb, counted});
    kalvo::close_frame(ctx, frame);
    if (n == 0) return kalvo::set_result_u32(ctx, 0);
    const uint32_t nb = n + actor::behaviour;
    write_u32(rdram, nb + behaviour::state_table, state_table);
    write_u32(rdram, nb + behaviour::think_hook, think_address);
    write_u32(rdram, nb + behaviour::draw_hook, model_draw_lit_e_address);
    write_u32(rdram, nb + behaviour::after_move_hook, nop_address);
    write_u32(rdram, nb + behaviour::transform_hook, transform_address);
    set_state(rdram, ctx, n, nb, state_riding);
    write_u32(rdram, nb + host, h);
    write_u32(rdram, nb + source, from);
    write_u32(rdram, nb + query_word, word);
    write_u32(rdram, nb + brought_by, object);
    write_u32(rdram, nb + word_17c, 5);
    write_u32(rdram, nb + word_180, 5);
    const uint16_t t = type_code(rdram, h);
    const bool by_nodes = t >= mask_first && t <= mask_last && ((node_held_mask >> (t - mask_first)) & 1) == 0;
    write_u32(rdram, nb + attach_mode, by_nodes ? 0 : 1);
    write_u32(rdram, n + actor::flags, read_u32(rdram, n + actor::flags) & ~actor::collision_move);
    write_u32(rdram, h + actor::timer_flags, read_u32(rdram, h + actor::timer_flags) | held);
    kalvo::set_result_u32(ctx, 1);
}

// beh_clinger_transform 0x0028A560  a0=clinger a1=behaviour
// Poses the clinger on its host: at the host's position (moved by the host-held
// offset between the clinger's nodes 6 and 7 in attach mode 0), turned with the
// host, and raised by a share of the host's height that shrinks with its health.
void beh_clinger_transform(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t h = read_u32(rdram, b + host);
    const uint32_t nodes = read_u32(rdram, a + actor::node_matrices);
    constexpr uint32_t frame = 0x18 + 0x40 + 0x40 + 0x30 + 0x20;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t m6 = sp + 0x18, m7 = m6 + 0x40, q = m7 + 0x40, q2 = q + 0x10, q3 = q2 + 0x10, t6 = q3 + 0x10,
                   t7 = t6 + 0x10;
    float px = read_f32(rdram, h + actor::position), py = read_f32(rdram, h + actor::position + 4),
          pz = read_f32(rdram, h + actor::position + 8);
    const uint32_t mode = read_u32(rdram, b + attach_mode);
    if (mode == 0 && nodes != 0) {
        call(guMtxL2F, rdram, ctx, {m7, nodes + node_7});
        call(mtx_get_translation, rdram, ctx, {m7, t7});
        call(guMtxL2F, rdram, ctx, {m6, nodes + node_6});
        call(mtx_get_translation, rdram, ctx, {m6, t6});
        px += read_f32(rdram, t7) - read_f32(rdram, t6);
        pz += read_f32(rdram, t7 + 8) - read_f32(rdram, t6 + 8);
    }
    const uint32_t object = read_u32(rdram, b + brought_by);
    if (object != 0 && nodes != 0) {
        call(obj_remove_if_listed, rdram, ctx, {object});
        write_u32(rdram, b + brought_by, 0);
    }
    write_u32(rdram, b + lean, read_u32(rdram, k_pitch));
    write_u32(rdram, a + actor::heading, read_u32(rdram, h + actor::heading));
    const float half = read_f32(rdram, a + actor::heading) * read_f32(rdram, k_half);
    const float sine = sin_of(rdram, ctx, half);
    write_f32(rdram, last_sine, sine);
    write_f32(rdram, q, 0.0f);
    write_f32(rdram, q + 4, sine);
    write_f32(rdram, q + 8, 0.0f);
    write_f32(rdram, q + 12, cos_of(rdram, ctx, half));
    call(quat_mul, rdram, ctx, {q2, a + actor::extra_rotation, q});
    call(quat_mul, rdram, ctx, {q3, q2, a + actor::body_tilt});
    const uint32_t m = a + actor::world_matrix;
    call(mtx_from_quat, rdram, ctx, {q3, m});
    call(mtx_scale_axes, rdram, ctx,
         {m, read_u32(rdram, a + actor::scale), read_u32(rdram, a + actor::scale + 4),
          read_u32(rdram, a + actor::scale + 8)});
    call(mtx_pre_rotate_x, rdram, ctx, {m, read_u32(rdram, b + lean)});
    const float drop = -height_of(rdram, ctx, mode != 0 ? a : h) * read_f32(rdram, k_half);
    call(mtx_translate_local, rdram, ctx, {m, 0, std::bit_cast<uint32_t>(drop), 0});
    const uint32_t hb = h + actor::behaviour;
    const float share = static_cast<float>(kalvo::read_u16(rdram, hb + behaviour::health)) /
                        static_cast<float>(kalvo::read_u16(rdram, hb + behaviour::start_health));
    const float hh = height_of(rdram, ctx, h);
    const float y = hh * read_f32(rdram, k_base_height) + hh * share * read_f32(rdram, k_health_height);
    call(mtx_add_translation, rdram, ctx,
         {m, std::bit_cast<uint32_t>(px), std::bit_cast<uint32_t>(py + y), std::bit_cast<uint32_t>(pz)});
    call(mtx_swap_rows_yz, rdram, ctx, {m});
    kalvo::close_frame(ctx, frame);
}

// beh_clinger_think 0x0028A7C0  a0=clinger a1=behaviour
// A character host is gone once its health is 0, any other once it has left
// play; either is gone once its held bit was cleared elsewhere. Then the clinger
// lets go in the name of the character it rode on (or its own) and goes back to
// its pool; until then it hurts the host by 6 every interval.
void beh_clinger_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t h = read_u32(rdram, b + host), hb = h + actor::behaviour;
    const bool character = of_character(rdram, h);
    const uint32_t credit =
        kalvo::read_u8(rdram, h + actor::type) == actor::type_actor && character ? read_u32(rdram, h + owner_character) : 0;
    write_u32(rdram, a + actor::floor_tri, read_u32(rdram, h + actor::floor_tri));
    const bool unheld = (read_u32(rdram, h + actor::timer_flags) & held) == 0;
    const bool gone = character ? kalvo::read_u16(rdram, hb + behaviour::health) == 0 || unheld
                                : (read_u32(rdram, hb + behaviour::flags) & removed_flag) != 0 || unheld;
    const float timer =
        read_f32(rdram, b + damage_timer) - read_f32(rdram, frame_factor) * read_f32(rdram, k_timer_rate);
    write_f32(rdram, b + damage_timer, timer);
    if (gone) {
        write_u32(rdram, hb + hit_by, a);
        send_message(rdram, ctx, a, a, let_go, 0);
        write_f32(rdram, b + damage_timer, 0.0f);
        write_u32(rdram, h + actor::timer_flags, read_u32(rdram, h + actor::timer_flags) & ~held);
        constexpr uint32_t frame = 0x18 + 0x10;
        const uint32_t q = kalvo::open_frame(ctx, frame) + 0x18;
        call(quat_from_direction, rdram, ctx, {q, a + actor::velocity});
        const uint32_t s = credit != 0 ? credit : a;
        call_stacked(obj_spawn_from_params, rdram, ctx,
                     {object_manager, s, s, 0, 0, kind_left_behind, read_u32(rdram, a + actor::velocity),
                      read_u32(rdram, a + actor::velocity + 4), read_u32(rdram, a + actor::velocity + 8),
                      read_u32(rdram, q), read_u32(rdram, q + 4), read_u32(rdram, q + 8), read_u32(rdram, q + 12),
                      read_u32(rdram, s + actor::position), read_u32(rdram, s + actor::position + 4),
                      read_u32(rdram, s + actor::position + 8), read_u32(rdram, s + actor::floor_tri),
                      static_cast<uint32_t>(-1), 0, 0});
        kalvo::close_frame(ctx, frame);
        call(actor_return_to_pool, rdram, ctx, {a});
        return;
    }
    if (timer > 0.0f) return;
    const uint32_t from = read_u32(rdram, b + source);
    write_u32(rdram, hb + hit_by, from);
    send_message(rdram, ctx, h, from, damage, 0);
    write_f32(rdram, b + damage_timer, timer + read_f32(rdram, k_interval));
}

// beh_clinger_nop 0x0028AA34  after-move hook: a clinger's own moves touch nothing
void beh_clinger_nop(uint8_t*, kalvo_context*) {}

}  // namespace game
