#include "support/camera_data.h"

#include <initializer_list>

#include "kalvo/sections.h"

namespace fh_test::camera_data {

namespace {
constexpr float k_degrees = static_cast<float>(std::numbers::pi / 360.0);  // degrees to half-angle radians

void put(uint8_t* rdram, uint32_t a, std::initializer_list<float> values) {
    for (float v : values) {
        kalvo::write_f32(rdram, a, v);
        a += 4;
    }
}
}  // namespace

void write(uint8_t* rdram) {
    // View reset and manager set-up.
    put(rdram, 0x800A93F0, {1.0f, default_far, default_fov});
    put(rdram, 0x800A968C, {1.0f, default_fov});
    put(rdram, 0x800A9568, {manager_shake_radius});
    // Shakes: phase start, intensity decay, sine and random decay, ease base,
    // the three axes' phase factors; view and spawn intensity factors.
    put(rdram, 0x800A93D0, {0.0f, 0.5f, 0.25f, 0.5f, 1.0f, 1.0f, 2.0f, 3.0f});
    put(rdram, 0x800A96B0, {2.0f, 3.0f});
    // Environment: blend restart, far extension base, sky, immediate blend,
    // transition scale, blend end, smoothstep weights, colour limit; fog start.
    put(rdram, 0x800A9404, {0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, -2.0f, 3.0f, 255.0f});
    put(rdram, 0x800A9448, {0.0f});
    put(rdram, 0x800A9480, {995.0f});
    put(rdram, 0x800B0D30, {1.0f});
    // The update: sequence-end fade, fade maximum, look-at distance, half-angle
    // factors; wobble; projection (field of view in degrees, K1 = 1).
    put(rdram, 0x800A94A4, {1.0f, 0.05f, fade_max, 1.0f, 0.5f, 0.5f});
    put(rdram, 0x800A94BC, {0.5f, 1.0f, 1.0f, 0.1f, 2.0f, 1.0f, 1.0f, 0.1f, 3.0f, 1.0f, 1.0f});
    put(rdram, 0x800A94E8,
        {k_degrees, 1.0f, 1.0f, static_cast<float>(360.0 / std::numbers::pi), near_distance, scale_entry,
         weight_scale_drop, 100.0f, 127.0f, k_degrees, 0.5f, 0.5f, 5000.0f, ortho_far, 1.0f, 1.0f, zone_limit});
    uint32_t timers = 0x800A956C;
    for (const auto& t : approach_timer) {
        put(rdram, timers, {t[0], t[1]});
        timers += 8;
    }
    // Services and support routines.
    put(rdram, 0x800A9694, {1.0f, zone_limit, 0.2f, 0.1f, 2.0f, 3.0f, screen_half});
    put(rdram, 0x800A96E4, {2.0f, 1.0f, 1.0f, 2.0f, 0.3f, 0.2f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f, zone_limit, 11.0f, 12.0f,
                            1.0f, 200.0f});
    // Layers: depth scale and cap, maximum intensity, scroll factors (and
    // layer_step's copies), the scroll time scale.
    put(rdram, 0x800A9FE0, {1.0f, 100.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.0f, 2.0f});
    put(rdram, 0x800AB6A4, {1.0f});
    // Sky scale and height terms.
    put(rdram, 0x800AA058, {2.0f, 0.5f, 2.0f, 0.25f});
    kalvo::write_u32(rdram, 0x800B1F98, default_zone_word);
}

}  // namespace fh_test::camera_data
