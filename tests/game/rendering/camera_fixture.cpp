/*
 * Prepares emulated memory for the camera tests and converts between C++ values and the records
 * the game code reads. Setup writes the data tables first and then installs fakes that read the
 * fixture's members at call time, so a test can change an answer between two calls. The record
 * builders take their memory from one scratch pointer that only moves up, so characters and
 * triangles never overlap within a test. The matrix functions at the end work apart from emulated
 * memory and supply expected values.
 */
#include "camera_fixture.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "rendering/rendering.h"
#include "support/maths_data.h"

namespace camera_test {

namespace {
constexpr uint32_t k_first_character = 0x800CBE68;
constexpr uint32_t k_character_size = 0x15A0;
constexpr uint32_t k_character_camera = 0xA54;
constexpr uint32_t k_character_next = 0x159C;
}  // namespace

void CameraTest::SetUp() {
    RenderingTest::SetUp();
    fh_test::write_sdk_data(rdram);
    fh_test::write_game_maths_data(rdram);

    fh_test::camera_data::write(rdram);

    using fh_test::Fake;
    // Each block takes a 16-byte header plus the size rounded up to 16, so 20 bytes use 48. The
    // handle is the header's address, and its first word points to the data behind it. When too
    // little is left the result is 0 and nothing is consumed, so lowering heap_left makes an
    // allocation fail.
    fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t*, kalvo_context* ctx) {
        uint32_t size = static_cast<uint32_t>(ctx->r5);
        uint32_t need = 16 + ((size + 15) & ~15u);
        if (need > heap_left) {
            ctx->r2 = 0;
            return;
        }
        uint32_t handle = heap_next;
        at(handle).u32(handle + 16);
        heap_next += need;
        heap_left -= need;
        kalvo::set_result_u32(ctx, handle);
    });
    // Frees are only recorded. The space is not handed out again, so block addresses depend on the
    // allocations alone.
    fakes.fake("heap_free").args({"", "handle"});
    fakes.fake("res_purge").args({"all"});
    fakes.fake("world_surface_record").args({"world", "tri"}).then(
        [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, surface); });
    fakes.fake("world_find_floor_tri").args({"world", "x", "y", "z"}).then(
        [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, found_floor); });
    fakes.fake("floor_height_at").args({"tri", "x", "z"}).then(
        [this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = floor_height; });
    fakes.fake("cam_point_in_frustum").args({"planes", "point"}).then(
        [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, in_frustum); });
    fakes.fake("actor_surface_param_view").args({"character"}).then(
        [this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = eye_depth; });
    fakes.fake("levelflow_is_active").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = sequence; });
    fakes.fake("levelflow_in_window").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = window; });
    fakes.fake("levelflow_listener_hold").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = listener_hold; });
    fakes.fake("levelflow_music_hold").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = music_hold; });
    fakes.fake("levelflow_camera_pose").args({"view"});
    fakes.fake("menu_list_init").args({"pages"});
    fakes.fake("menu_list_update").args({"pages"});
    fakes.fake("snd_set_ambient_sound").args({"sound"});
    fakes.fake("snd_music_play").args({"music", "flag"});
    // The texture name records the index it was asked for.
    fakes.fake("tex_level_entry").args({"id", "index"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        fh_test::BeWriter(rdram, static_cast<uint32_t>(ctx->r4)).u32(0x7E7).u32(static_cast<uint32_t>(ctx->r5));
    });
    // Four arguments travel in registers; the fifth and sixth are read from the caller's stack at
    // 0x10 and 0x14.
    fakes.fake("cam_build_frustum_planes").args({"planes", "eye", "c1", "c2"}).stack(0x10, "c3").stack(0x14, "c4");
    // The ground rectangle of the points, as the collision code writes it.
    fakes.fake("rect_from_points_xz").args({"rect", "count", "points"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        uint32_t out = static_cast<uint32_t>(ctx->r4), n = static_cast<uint32_t>(ctx->r5);
        uint32_t p = static_cast<uint32_t>(ctx->r6);
        // The bounds start inverted so that the first point replaces all four. With a count of 0
        // the inverted rectangle is written as it is.
        float lo_x = 1e30f, lo_z = 1e30f, hi_x = -1e30f, hi_z = -1e30f;
        for (uint32_t i = 0; i < n; ++i) {
            // Points are 12 bytes apart, with x at 0 and z at 8; the height between them plays no
            // part.
            float x = kalvo::read_f32(rdram, p + 12 * i), z = kalvo::read_f32(rdram, p + 12 * i + 8);
            lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
            lo_z = std::min(lo_z, z), hi_z = std::max(hi_z, z);
        }
        fh_test::BeWriter(rdram, out).f32(lo_x).f32(lo_z).f32(hi_x).f32(hi_z);
    });
}

void CameraViewTest::SetUp() {
    CameraTest::SetUp();
    view = add_view(0, 0, 320, 240);
    // Runs the game's own reset, which needs the data and fakes that CameraTest::SetUp has put in
    // place.
    run(game::cam_view_init, {view});
}

void CameraTest::put(uint32_t a, std::initializer_list<float> values) {
    fh_test::BeWriter w = at(a);
    for (float v : values) w.f32(v);
}

uint32_t CameraTest::bits(float v) { return std::bit_cast<uint32_t>(v); }

fh_test::CallResult CameraTest::run(kalvo_func function, std::initializer_list<uint32_t> args) {
    return call(function, args);
}

// Boot has to come before init, on the same manager.
void CameraTest::init_manager(uint32_t views) {
    run(game::cam_manager_boot, {camera_manager});
    run(game::cam_manager_init, {camera_manager, views});
}

uint32_t CameraTest::add_character(uint32_t view, uint32_t flags, uint16_t state, uint32_t view_mode) {
    uint32_t c = m_scratch_next;
    m_scratch_next += k_character_size;
    at(c + k_character_camera).u32(view);
    at(c + 0xAC0).u32(flags);
    at(c + 0xAAC).u16(state);
    at(c + 0xC0C).u32(view_mode);
    at(c + k_character_next).u32(0);
    // `link` is the address of the word that holds the next pointer: first the list head, then the
    // last word of each character. Writing to it therefore appends in the same way for an empty
    // list and a filled one. The new character's own next word is cleared beforehand, as it ends
    // the list.
    uint32_t link = k_first_character;
    while (word(link) != 0) link = word(link) + k_character_next;
    at(link).u32(c);
    return c;
}

uint32_t CameraTest::floor_tri(uint16_t region, uint32_t zone_word) {
    uint32_t t = m_scratch_next;
    m_scratch_next += 0x20;
    at(t).u16(region);
    at(t + 0x1C).u32(zone_word);
    return t;
}

// Writes sixteen consecutive words from 0x10 to 0x4C, so the order of the calls is the layout. The
// triangle lands at 0x44 and the field of view at 0x4C.
void CameraTest::set_target(uint32_t view, const Target& t) {
    at(view + 0x10)
        .u32(0)
        .f32(t.yaw)
        .f32(t.pitch)
        .f32(t.yaw_offset)
        .f32(t.roll)
        .f32(t.x)
        .f32(t.y)
        .f32(t.z)
        .f32(t.eye)
        .f32(t.quat[0])
        .f32(t.quat[1])
        .f32(t.quat[2])
        .f32(t.quat[3])
        .u32(t.tri)
        .f32(t.weight)
        .f32(t.fov);
}

Mat CameraTest::mat(uint32_t a) const {
    Mat m;
    for (uint32_t i = 0; i < 16; ++i) m[i] = f(a + 4 * i);
    return m;
}

// The first 32 bytes hold the sixteen integer halves and the next 32 the fractions, two elements
// to a word with the even column in the upper half. Element 5 is thus the lower half of the words
// at 8 and 40. Halves 0xFFFF and 0x8000 join to -32768, which is -0.5.
Mat CameraTest::fixed_mat(uint32_t a) const {
    Mat m;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t r = i / 4, c = i % 4;
        uint32_t whole = word(a + 8 * r + 4 * (c / 2)), fraction = word(a + 32 + 8 * r + 4 * (c / 2));
        uint32_t hi = c % 2 == 0 ? whole >> 16 : whole & 0xFFFF;
        uint32_t lo = c % 2 == 0 ? fraction >> 16 : fraction & 0xFFFF;
        m[i] = static_cast<int32_t>((hi << 16) | lo) / 65536.0;
    }
    return m;
}

Mat identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// With row vectors the product applies a first and then b.
Mat mul(const Mat& a, const Mat& b) {
    Mat m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return m;
}

Mat translation(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// A quarter turn takes y to z here, z to x in rot_y and x to y in rot_z.
Mat rot_x(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Mat rot_y(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat rot_z(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Reduces m to the identity while the right half, which starts as the identity, turns into the
// inverse. m must be invertible: a singular matrix leads to a division by a zero pivot.
Mat inverse(const Mat& m) {
    // Gauss-Jordan with partial pivoting.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? m[4 * r + c] : (c - 4 == r ? 1 : 0);
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[p][k]);
        // The pivot is copied first because the loop overwrites it with 1 at k == c; `f` below is
        // copied for the same reason.
        double d = a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Mat out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = a[r][c + 4];
    return out;
}

// The largest absolute difference of any element, so a test's tolerance has to suit the matrix's
// biggest values, often the translation.
double max_diff(const Mat& a, const Mat& b) {
    double d = 0;
    for (int i = 0; i < 16; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

}  // namespace camera_test
