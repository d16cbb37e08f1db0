// Fixture for the camera tests: the rendering fixture plus the console-SDK and
// game-maths data, the camera code's game-data floats with plain values (named
// below), a bump allocator standing in for the heap, and recording fakes of the
// neighbours the cameras ask (level flow, floors and surfaces, the frustum
// builders, menus, sounds) whose answers a test sets through the members below.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <numbers>

#include "support/camera_data.h"
#include "support/game_rendering.h"

namespace camera_test {

using Mat = std::array<double, 16>;

inline constexpr double pi = std::numbers::pi;

class CameraTest : public fh_test::RenderingTest {
protected:
    void SetUp() override;

    // ---- game-data floats of the fixture (the camera data kit's) -------------------------
    static constexpr float default_far = fh_test::camera_data::default_far;
    static constexpr float default_fov = fh_test::camera_data::default_fov;
    static constexpr float manager_shake_radius = fh_test::camera_data::manager_shake_radius;
    static constexpr float fade_max = fh_test::camera_data::fade_max;
    static constexpr float near_distance = fh_test::camera_data::near_distance;
    static constexpr float scale_entry = fh_test::camera_data::scale_entry;
    static constexpr float weight_scale_drop = fh_test::camera_data::weight_scale_drop;
    static constexpr float ortho_far = fh_test::camera_data::ortho_far;
    static constexpr float zone_limit = fh_test::camera_data::zone_limit;
    static constexpr float screen_half = fh_test::camera_data::screen_half;
    static constexpr const float (&approach_timer)[4][2] = fh_test::camera_data::approach_timer;

    // ---- the heap ---------------------------------------------------------------------
    // Where the bump allocator hands out blocks, and how much it has left.
    static constexpr uint32_t heap_base = 0x80600000;
    uint32_t heap_next = heap_base;
    uint32_t heap_left = 0x100000;

    // ---- answers of the faked neighbours --------------------------------------------------
    uint32_t surface = 0;        // world_surface_record
    uint32_t found_floor = 0;    // world_find_floor_tri
    float floor_height = 0.0f;   // floor_height_at
    uint32_t in_frustum = 1;     // cam_point_in_frustum
    float eye_depth = 0.0f;      // actor_surface_param_view
    uint32_t sequence = 0;       // levelflow_is_active
    uint32_t window = 0;         // levelflow_in_window
    uint32_t listener_hold = 0;  // levelflow_listener_hold
    uint32_t music_hold = 0;     // levelflow_music_hold

    // ---- records ------------------------------------------------------------------------------
    // cam_manager_init with `views` pool views on the bump heap.
    void init_manager(uint32_t views);
    // A character in use (appended to the character list) whose camera is `view`.
    uint32_t add_character(uint32_t view, uint32_t flags = 0, uint16_t state = 0, uint32_t view_mode = 0);
    // A 32-byte floor triangle of region `region` with this zone word, in scratch.
    uint32_t floor_tri(uint16_t region, uint32_t zone_word = 0);
    // The camera target, as cam_set_target lays it out.
    struct Target {
        float yaw = 0, pitch = 0, yaw_offset = 0, roll = 0;
        float x = 0, y = 0, z = 0, eye = 0;
        float quat[4] = {0, 0, 0, 1};
        uint32_t tri = 0;
        float weight = 0, fov = default_fov;
    };
    void set_target(uint32_t view, const Target& t);

    // Calls with word arguments; floats go through bits().
    fh_test::CallResult run(kalvo_func function, std::initializer_list<uint32_t> args = {});
    static uint32_t bits(float v);

    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    uint8_t byte(uint32_t a) const { return kalvo::read_u8(rdram, a); }
    void put(uint32_t a, std::initializer_list<float> values);
    Mat mat(uint32_t a) const;
    // A fixed-point (s15.16) console matrix decoded.
    Mat fixed_mat(uint32_t a) const;

private:
    // Characters and triangles go above the first 256 KiB of scratch, which the
    // tests use for their own records.
    uint32_t m_scratch_next = scratch + 0x40000;
};

// With one listed view, reset as the pool hands a view out (the whole screen).
class CameraViewTest : public CameraTest {
protected:
    void SetUp() override;
    uint32_t view = 0;
};

// Row-vector 4x4 maths in double precision for the expected values.
Mat identity();
Mat mul(const Mat& a, const Mat& b);
Mat translation(double x, double y, double z);
// Rotations as the game's quaternions produce them for row vectors.
Mat rot_x(double a);
Mat rot_y(double a);
Mat rot_z(double a);
Mat inverse(const Mat& m);
double max_diff(const Mat& a, const Mat& b);

}  // namespace camera_test
