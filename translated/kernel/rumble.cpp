// Rumble as a field of effects: game events place requests (position, radius,
// strength, two envelopes) in pools, one global and one small pool per
// controller. Once per retrace each controller with a rumble pak sums what it
// feels at its listener position and drives its on/off motor by pulse density:
// an accumulator collects the intensity and the motor runs on the retraces where
// it passes the threshold. Stepping the pools frees requests whose envelopes ran out.
#include <bit>

#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "os/entry_points.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace ct = kernel::cont;
namespace cr = kernel::cont_record;
namespace rm = kernel::rumble;
namespace rp = kernel::reqpool;
namespace rr = kernel::rumble_request;
namespace ev = kernel::rumble_envelope;
namespace sh = kernel::rumble_shape;
namespace lh = kernel::list_header;

uint32_t record(uint32_t i) { return ct::records + cr::size * i; }
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

float intensity_at(uint8_t* rdram, kalvo_context* ctx, uint32_t pool, float x, float y, float z) {
    call(rumble_intensity, rdram, ctx, {pool, bits(x), bits(y), bits(z)});
    return ctx->f0.fl;
}

float envelope_value(uint8_t* rdram, kalvo_context* ctx, uint32_t envelope) {
    call(rumble_env_value, rdram, ctx, {envelope});
    return ctx->f0.fl;
}

// An envelope set up without a shape counts as switched off.
uint32_t shape_mode(uint8_t* rdram, uint32_t shape) { return shape != 0 ? read_u32(rdram, shape + sh::mode) : 2; }

void move_to_free_list(uint8_t* rdram, kalvo_context* ctx, uint32_t pool, uint32_t q) {
    call(list_remove, rdram, ctx, {pool + rp::active_list, q});
    call(list_append, rdram, ctx, {pool + rp::free_list, q});
}

}  // namespace

// cont_count_rumble 0x0022D040  -> v0=connected controllers with a rumble pak
void cont_count_rumble(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < ct::controllers; ++i)
        if (read_u32(rdram, record(i) + cr::connected) != 0 && read_u32(rdram, record(i) + cr::rumble_pak) != 0) ++n;
    kalvo::set_result_u32(ctx, n);
}

// cont_rumble_update 0x0022D1B0  a0=record: once per retrace under the SI lock.
void cont_rumble_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    if (read_u32(rdram, r + cr::rumble_pak) == 0) return;
    const bool active = read_u32(rdram, r + cr::rumble_setting) != 0 &&
                        read_u32(rdram, kernel::game_state + rm::paused_word) == 0 &&
                        read_u32(rdram, kernel::game_state + rm::play_word) == rm::play_value;
    float intensity = 0.0f;
    if (active) {
        call(reqpool_release_matching, rdram, ctx, {r + cr::pool});
        const float near = intensity_at(rdram, ctx, ct::global_pool, read_f32(rdram, r + cr::listener),
                                        read_f32(rdram, r + cr::listener + 4), read_f32(rdram, r + cr::listener + 8));
        intensity = near + intensity_at(rdram, ctx, r + cr::pool, 0.0f, 0.0f, 0.0f);
        write_f32(rdram, r + cr::intensity, intensity);
    } else {
        write_f32(rdram, r + cr::intensity, 0.0f);
        call(reqpool_release_all, rdram, ctx, {r + cr::pool});
    }
    if (intensity != 0.0f) {
        float acc = read_f32(rdram, r + cr::accumulator) + intensity;
        const float threshold = read_f32(rdram, rm::threshold);
        if (acc >= threshold) {
            acc -= threshold;
            call(vornic::osMotorStart_kalvo, rdram, ctx, {r + cr::motor});
        } else {
            call(vornic::osMotorStop_kalvo, rdram, ctx, {r + cr::motor});
        }
        write_f32(rdram, r + cr::accumulator, acc);
    } else {
        call(vornic::osMotorStop_kalvo, rdram, ctx, {r + cr::motor});
    }
}

// cont_rumble_reset 0x0022D2E4  a0=record: looks for a rumble pak on the
// controller again; rumble stays off until the game sets it.
void cont_rumble_reset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    call(vornic::osRecvMesg_kalvo, rdram, ctx, {ct::si_lock, 0, kernel::os_mesg_block});
    call(cont_read, rdram, ctx, {});
    kalvo::write_u8(rdram, ct::si_state, ct::si_idle);
    write_u32(rdram, r + cr::rumble_setting, 0);
    write_f32(rdram, r + cr::intensity, 0.0f);
    write_f32(rdram, r + cr::accumulator, 0.0f);
    call(reqpool_init, rdram, ctx, {r + cr::pool, r + cr::requests, cr::request_count});
    const uint32_t channel = read_u8(rdram, r + cr::channel);
    call(vornic::osMotorInit_kalvo, rdram, ctx, {ct::si_queue, r + cr::motor, channel});
    call(vornic::osMotorStop_kalvo, rdram, ctx, {r + cr::motor});
    call(vornic::osMotorStop_kalvo, rdram, ctx, {r + cr::motor});
    if (call(vornic::osMotorInit_kalvo, rdram, ctx, {ct::si_queue, r + cr::motor, channel}) == 0)
        write_u32(rdram, r + cr::rumble_pak, 1);
    kalvo::write_u8(rdram, ct::si_state, ct::si_idle);
    call(vornic::osSendMesg_kalvo, rdram, ctx, {ct::si_lock, 0, kernel::os_mesg_noblock});
}

// cont_rumble_reset_all 0x0022CD28: every connected controller, once the layer is ready.
void cont_rumble_reset_all(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u8(rdram, ct::ready) == 0) return;
    for (uint32_t i = 0; i < ct::controllers; ++i)
        if (read_u32(rdram, record(i) + cr::connected) != 0) call(cont_rumble_reset, rdram, ctx, {record(i)});
}

// cont_set_rumble 0x0022D3D4  a0=record a1=setting
void cont_set_rumble(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + cr::rumble_setting, arg(ctx, 1)); }

// cont_set_rumble_all 0x0022D3DC  a0=setting: 0 also empties the global pool; the
// controllers' own pools empty at their next retrace.
void cont_set_rumble_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t setting = arg(ctx, 0);
    for (int32_t i = 3; i >= 0; --i) write_u32(rdram, record(static_cast<uint32_t>(i)) + cr::rumble_setting, setting);
    if (setting == 0) call(reqpool_release_all, rdram, ctx, {ct::global_pool});
}

// rumble_intensity 0x00281538  a0=pool a1=x a2=y a3=z (float bits) -> f0=the summed
// strength at the point, cut to the cap and to 0 from below.
void rumble_intensity(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = arg(ctx, 0);
    const float x = std::bit_cast<float>(arg(ctx, 1)), y = std::bit_cast<float>(arg(ctx, 2)),
                z = std::bit_cast<float>(arg(ctx, 3));
    float sum = read_f32(rdram, pool + rp::base);
    for (uint32_t q = read_u32(rdram, pool + rp::active_list + lh::head); q != 0; q = read_u32(rdram, q + rr::next)) {
        const float dx = x - read_f32(rdram, q + rr::position), dy = y - read_f32(rdram, q + rr::position + 4),
                    dz = z - read_f32(rdram, q + rr::position + 8);
        ctx->f12.fl = dx * dx + dy * dy + dz * dz;
        sqrtf(rdram, ctx);
        const float d = ctx->f0.fl, radius = read_f32(rdram, q + rr::radius);
        float w;
        if (d == 0.0f || radius == 0.0f) w = read_f32(rdram, rm::weight_near);
        else if (d < radius) w = read_f32(rdram, rm::falloff_one) - d / radius;
        else w = 0.0f;
        const float v1 = envelope_value(rdram, ctx, q + rr::envelope1);
        const float v2 = envelope_value(rdram, ctx, q + rr::envelope2);
        sum += read_f32(rdram, q + rr::strength) * w * v1 * v2;
    }
    const float cap = read_f32(rdram, rm::cap);
    if (sum > cap) sum = cap;
    if (sum < 0.0f) sum = 0.0f;
    kalvo::set_result_f32(ctx, sum);
}

// rumble_req_set_handle 0x00281798  a0=request a1=address of the owner's handle word
void rumble_req_set_handle(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + rr::handle, arg(ctx, 1)); }

// reqpool_init 0x002818E8  a0=pool a1=records a2=count
void reqpool_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = arg(ctx, 0), records = arg(ctx, 1), count = arg(ctx, 2);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    call(list_init, rdram, ctx, {pool + rp::free_list, rr::prev, rr::next});
    call(list_init, rdram, ctx, {pool + rp::active_list, rr::prev, rr::next});
    for (uint32_t i = 0; i < count; ++i) call(list_append, rdram, ctx, {pool + rp::free_list, records + rr::size * i});
    write_f32(rdram, pool + rp::base, 0.0f);
    vornic::__osRestoreInt_kalvo(rdram, ctx);
}

// reqpool_add 0x00281988  a0=pool a1=effect definition a2=x a3=y (float bits)
// sp+16=z sp+20=radius sp+24=strength sp+28=handle address -> v0=the request, or 0
// when every record is active. The handle word, when given, receives the request.
void reqpool_add(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = arg(ctx, 0), definition = arg(ctx, 1), x = arg(ctx, 2), y = arg(ctx, 3);
    const uint32_t z = kalvo::arg_u32(rdram, ctx, 4), radius = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t strength = kalvo::arg_u32(rdram, ctx, 6), handle = kalvo::arg_u32(rdram, ctx, 7);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    const uint32_t q = read_u32(rdram, pool + rp::free_list + lh::head);
    if (q != 0) {
        call(list_remove, rdram, ctx, {pool + rp::free_list, q});
        call(list_append, rdram, ctx, {pool + rp::active_list, q});
        write_u32(rdram, q + rr::definition, definition);
        write_u32(rdram, q + rr::position, x);
        write_u32(rdram, q + rr::position + 4, y);
        write_u32(rdram, q + rr::position + 8, z);
        write_u32(rdram, q + rr::radius, radius);
        write_u32(rdram, q + rr::strength, strength);
        write_u32(rdram, q + rr::handle, handle);
        if (handle != 0) write_u32(rdram, handle, q);
        for (uint32_t e = 0; e < 2; ++e) {
            const uint32_t shape = call(world_block88_entry, rdram, ctx, {rm::world_record, read_u16(rdram, definition + 2 * e)});
            call(rumble_env_init, rdram, ctx, {q + (e == 0 ? rr::envelope1 : rr::envelope2), shape});
        }
    }
    vornic::__osRestoreInt_kalvo(rdram, ctx);
    kalvo::set_result_u32(ctx, q);
}

// reqpool_release_matching 0x00281A9C  a0=pool: steps every active request's
// envelopes (the second only while the first goes on); a request whose envelope
// ran out is freed and its owner's handle word cleared.
void reqpool_release_matching(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = arg(ctx, 0);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    uint32_t q = read_u32(rdram, pool + rp::active_list + lh::head);
    while (q != 0) {
        const uint32_t next = read_u32(rdram, q + rr::next);
        bool finished = call(rumble_env_step, rdram, ctx, {q + rr::envelope1}) != 0;
        if (!finished) finished = call(rumble_env_step, rdram, ctx, {q + rr::envelope2}) != 0;
        if (finished) {
            const uint32_t handle = read_u32(rdram, q + rr::handle);
            if (handle != 0) write_u32(rdram, handle, 0);
            move_to_free_list(rdram, ctx, pool, q);
        }
        q = next;
    }
    vornic::__osRestoreInt_kalvo(rdram, ctx);
}

// reqpool_release_all 0x00281B54  a0=pool: frees every request. Each owner's handle
// word is cleared as when a request runs out, so no handle is left pointing at a
// record that a later request reuses.
void reqpool_release_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = arg(ctx, 0);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    for (uint32_t q = read_u32(rdram, pool + rp::active_list + lh::head); q != 0;
         q = read_u32(rdram, pool + rp::active_list + lh::head)) {
        const uint32_t handle = read_u32(rdram, q + rr::handle);
        if (handle != 0) write_u32(rdram, handle, 0);
        move_to_free_list(rdram, ctx, pool, q);
    }
    write_f32(rdram, pool + rp::base, 0.0f);
    vornic::__osRestoreInt_kalvo(rdram, ctx);
}

// rumble_env_init 0x00281BD0  a0=envelope a1=shape: time and value start at 0.
void rumble_env_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    write_u32(rdram, e + ev::shape, arg(ctx, 1));
    write_f32(rdram, e + ev::time, 0.0f);
    write_f32(rdram, e + ev::value, 0.0f);
}

// rumble_env_step 0x00281BE0  a0=envelope -> v0=1 once a table envelope has run its
// duration; a random-level envelope draws a new level every period and never ends.
void rumble_env_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    const uint32_t shape = read_u32(rdram, e + ev::shape);
    const float tv_rate = read_f32(rdram, rm::tv_rate);
    uint32_t finished = 0;
    switch (shape_mode(rdram, shape)) {
        case sh::mode_random: {
            float time = read_f32(rdram, e + ev::time) - read_f32(rdram, rm::random_step) / tv_rate;
            if (time <= 0.0f) {
                time += read_f32(rdram, shape + sh::period);
                const float scale = read_f32(rdram, rm::level_scale);
                ctx->f12.fl = static_cast<float>(read_u8(rdram, shape + sh::lower)) * scale;
                ctx->f14.fl = static_cast<float>(read_u8(rdram, shape + sh::upper)) * scale;
                rand_float_range(rdram, ctx);
                write_f32(rdram, e + ev::value, ctx->f0.fl);
            }
            write_f32(rdram, e + ev::time, time);
            break;
        }
        case sh::mode_table: {
            const float time = read_f32(rdram, e + ev::time) + read_f32(rdram, rm::table_step) / tv_rate;
            write_f32(rdram, e + ev::time, time);
            finished = !(read_f32(rdram, shape + sh::duration) > time) ? 1 : 0;
            break;
        }
        default: break;
    }
    kalvo::set_result_u32(ctx, finished);
}

// rumble_env_value 0x00281CD0  a0=envelope -> f0=its current level
void rumble_env_value(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    const uint32_t shape = read_u32(rdram, e + ev::shape);
    float value = 0.0f;
    switch (shape_mode(rdram, shape)) {
        case sh::mode_table: {
            // The index stays inside the 16 samples whatever the level data say.
            const float at = read_f32(rdram, e + ev::time) * read_f32(rdram, rm::index_scale) /
                             read_f32(rdram, shape + sh::duration);
            int32_t index = kalvo::checked_convert<int32_t>(at);
            if (index < 0) index = 0;
            if (index >= static_cast<int32_t>(sh::sample_count)) index = sh::sample_count - 1;
            value = static_cast<float>(read_u8(rdram, shape + sh::samples + static_cast<uint32_t>(index))) *
                    read_f32(rdram, rm::sample_scale);
            break;
        }
        case sh::mode_random: value = read_f32(rdram, e + ev::value); break;
        default: break;
    }
    kalvo::set_result_f32(ctx, value);
}

}  // namespace game
