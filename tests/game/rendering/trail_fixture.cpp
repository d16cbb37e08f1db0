/*
 * Lays out the effect system's state in game memory and runs its routines through `call`, so a
 * test can spawn, feed and update a trail and read back the result. SetUp writes constants, tables
 * and a one-descriptor block before it runs the system's init. Matrices are staged as floats at
 * k_scratch, which object, pose_object and emit_at all overwrite, so a test must stage its own
 * matrix after calling them.
 */
#include "trail_fixture.h"

#include "math/math.h"
#include "sdk/sdk.h"
#include "support/maths_data.h"

namespace trail_kit {

void TrailTest::SetUp() {
    ModelTest::SetUp();
    fh_test::write_sdk_data(rdram);
    fh_test::write_game_maths_data(rdram);
    // Bookkeeping: texture length per unit of trail length, fading step and floor,
    // the pose scales (second scale twice the first), the node scale.
    at(0x800A9728).f32(0.5f);
    // The float runs lie back to back: the six from 0x800A972C end right before this address, so a
    // seventh would overwrite the fading step.
    at(0x800A9744).f32(1.0f).f32(-2.5f);
    at(0x800A9778).f32(1.0f).f32(2.0f).f32(1.0f).f32(2.0f).f32(1.0f).f32(1.0f).f32(2.0f);
    at(0x800A979C).f32(1.0f).f32(2.0f);
    // Drawing: fade curve k = pi and a = 0.5 (birth values at a full timer, death
    // values at 0), size unit 1, morph base 1, position scale 1, the colour bound,
    // a unit probe, the bound parts' scales, wrap period 4, the one-part scales.
    at(0x800A972C).f32(3.14159265f).f32(0.5f).f32(1.0f).f32(1.0f).f32(1.0f).f32(2147483648.0f);
    at(0x800A974C).f32(1.0f).f32(1.0f).f32(2.0f).f32(4.0f);
    at(0x800A9794).f32(1.0f).f32(2.0f);
    at(0x800B0E90).u32(k_shape_a).u32(k_shape_b);
    for (uint32_t i = 0; i < 4; ++i) {
        // Only the first three floats of each 20-byte entry are set. Entry 2 is (3, 10, -3) here
        // and (100, 3.5, 0) in the other table, so a swapped table, entry or axis shows.
        at(k_shape_a + 20 * i).f32(static_cast<float>(i + 1)).f32(10.0f).f32(-static_cast<float>(i + 1));
        at(k_shape_b + 20 * i).f32(100.0f).f32(static_cast<float>(i) + 1.5f).f32(0.0f);
    }
    put_f32(k_frame_time, 1.0f);
    put_f32(k_actor_scale, 1.0f);
    put_f32(k_object_scale, 1.0f);
    set_descs({Desc{}});
    call(game::fx_system_init, {k_system});
    call(game::gfx_vtx_pool_reset, {k_system});
}

// Rewrites the same block on each call, so a trail spawned earlier whose descriptor address is
// still in use sees the new values.
void TrailTest::set_descs(const std::vector<Desc>& descs) {
    uint32_t count = static_cast<uint32_t>(descs.size());
    // Offsets count from the block's start, with one extra for its end. A single descriptor starts
    // at 4 + 4 * 2 = 12 and, with four rows, ends at 12 + 36 + 48 = 96.
    uint32_t offset = 4 + 4 * (count + 1);
    std::vector<uint32_t> starts;
    for (const Desc& d : descs) {
        starts.push_back(offset);
        offset += 0x24 + 12 * static_cast<uint32_t>(std::max<size_t>(d.rows.size(), d.n));
        offset = (offset + 3) & ~3u;
    }
    auto w = at(k_descs).u32(count);
    for (uint32_t s : starts) w.u32(s);
    w.u32(offset);
    for (size_t i = 0; i < descs.size(); ++i) {
        const Desc& d = descs[i];
        uint32_t a = k_descs + starts[i];
        at(a).f32(d.life).f32(d.fade).f32(d.part_life).s32(d.node).s16(d.texture).u8(d.closed).u8(0).u8(0).u8(0)
            .u8(d.prim[0]).u8(d.prim[1]).u8(d.prim[2]).u8(d.env[0]).u8(d.env[1]).u8(d.env[2])
            .u8(d.coord_mode).u8(d.repeats).u8(d.anim).u8(d.shape_a).u8(d.shape_b).u8(d.birth_size)
            .u8(d.death_size).u8(d.n);
        for (uint32_t v = 0; v < d.n; ++v) {
            std::array<uint16_t, 10> r = v < d.rows.size() ? d.rows[v]
                                                            : std::array<uint16_t, 10>{255, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            auto row = at(a + 0x24 + 12 * v);
            for (uint32_t b = 0; b < 8; ++b) row.u8(static_cast<uint8_t>(r[b]));
            row.u16(r[8]).u16(r[9]);
        }
    }
    kalvo::write_u32(rdram, 0x800C2A80 + 0x64, k_descs);
}

// Objects are 0x200 bytes apart and the kind records begin 0x8000 above them, so `i` must stay
// below 64. Reusing an index resets the trail count at +0x1B1.
uint32_t TrailTest::object(uint32_t i, uint32_t kind_flags, uint16_t kind, bool second) {
    uint32_t o = k_objects + k_object_size * i;
    uint32_t k = k_kinds + 0x20 * i;
    at(k).u32(kind_flags);
    at(k + 0x10).u32(second ? 1 : 0);
    at(o + 2).u16(kind);
    at(o + 0xF8).u32(k);
    at(o + 0x108).u32(k_launcher);
    kalvo::write_u8(rdram, o + 0x1B1, 0);
    pose_object(o, 0, 0, 0, 0);
    pose_object(o, 1, 0, 0, 0);
    return o;
}

void TrailTest::translation(uint32_t m, float x, float y, float z, float scale) {
    for (uint32_t i = 0; i < 16; ++i) put_f32(m + 4 * i, (i % 5 == 0) ? (i == 15 ? 1.0f : scale) : 0.0f);
    put_f32(m + 0x30, x);
    put_f32(m + 0x34, y);
    put_f32(m + 0x38, z);
}

void TrailTest::pose_object(uint32_t o, uint32_t parity, float x, float y, float z) {
    translation(k_scratch, x, y, z);
    call(game::mtx_f2l, {k_scratch, o + 0x48 + 64 * parity});
}

// Reads the tail of the active list whatever the call did: after a join or a refused spawn this is
// a trail that was already there, or 0.
uint32_t TrailTest::spawn(uint32_t o, uint32_t desc) {
    call(game::fx_spawn_attached, {k_system, o, desc});
    return kalvo::read_u32(rdram, k_active + 4);  // the newest trail
}

void TrailTest::emit_at(uint32_t trail, float x, float y, float z) {
    translation(k_scratch, x, y, z);
    call(game::fx_emit_part, {k_system, trail, k_scratch});
}

uint32_t TrailTest::update(uint32_t trail) { return call(game::fx_update_one, {k_system, trail}).v0; }

std::vector<uint32_t> TrailTest::parts(uint32_t trail) const {
    std::vector<uint32_t> out;
    // The limit of 200 lies above the pool's 96 parts, so it only ends the walk when the links
    // form a loop.
    for (uint32_t p = u32(trail + t_parts); p != 0 && out.size() < 200; p = u32(p + 4)) out.push_back(p);
    return out;
}

std::array<float, 16> TrailTest::slot_pose(uint32_t part, uint32_t parity) {
    call(game::guMtxL2F, {k_scratch + 0x100, part + p_pose + 64 * parity});
    std::array<float, 16> m{};
    for (uint32_t i = 0; i < 16; ++i) m[i] = f32(k_scratch + 0x100 + 4 * i);
    return m;
}

}  // namespace trail_kit
