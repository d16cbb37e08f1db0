/*
 * Lays out in console memory the state a frame starts from, then lets a test run game functions
 * against it. SetUp writes the screen settings, frame record, list pointer, camera manager and
 * float table that the game code reads. Tests adjust these words through the setters before
 * calling into the game. Commands then pile up between dl_buffer and the word at gfx_dl_ptr, the
 * range frame_rows turns into rows.
 */
#include "support/game_rendering.h"

#include "sections.h"

namespace fh_test {

namespace {
// The display list being built and its mode caches.
constexpr uint32_t k_dl_parity = 0x800AB694;
// The header's combine_mode_cache() and render_mode_cache() read these two addresses as literals,
// so both places must change together.
constexpr uint32_t k_combine_mode_cache = 0x800CD9BC;
constexpr uint32_t k_render_mode_cache = 0x800D33B0;
constexpr uint32_t k_frame_time_factor = 0x800AB698;
// Display settings and per-frame words.
constexpr uint32_t k_screen_width = 0x800BD6A0;
constexpr uint32_t k_screen_height = 0x800BD6A4;
constexpr uint32_t k_display_aa_flag = 0x800BD6B4;
constexpr uint32_t k_depth_buffer_address = 0x80103E30;
constexpr uint32_t k_game_mode = 0x800CD340;
// Game data of the frame's display list.
constexpr uint32_t k_frame_floats = 0x800A958C;

// camera_manager and camera_view fields.
constexpr uint32_t k_manager_view_array = 0x04;
constexpr uint32_t k_manager_view_array_count = 0x08;
constexpr uint32_t k_manager_views = 0x20;  // head, tail, previous and next link offsets, count
constexpr uint32_t k_view_rect = 0x2A8;     // width, height, x, y
constexpr uint32_t k_view_enabled = 0x510;
constexpr uint32_t k_view_fade_state = 0x511;
constexpr uint32_t k_view_fade_level = 0x514;
}  // namespace

void RenderingTest::SetUp() {
    ConsoleMemoryTest::SetUp();
    at(k_screen_width).u32(screen_width).u32(screen_height);
    at(k_depth_buffer_address).u32(depth_buffer);
    // The state holds a pointer to the current record, which itself lies inside the state at
    // 0x108. The record's word at 0xF0 is the colour buffer, the one at 0xF4 the display list.
    at(game_state + 0x318).u32(frame_record);
    at(frame_record + 0xF0).u32(colour_buffer).u32(dl_buffer);
    at(gfx_dl_ptr).u32(dl_buffer);
    set_mode_caches(-1, -1);
    set_dl_parity(0);
    set_frame_time(1.0f);

    at(camera_manager + k_manager_view_array).u32(view_array).u32(4);
    // An empty list: head, tail and count are 0. The link offsets 0 and 4 match where add_view
    // stores the previous and next links.
    at(camera_manager + k_manager_views).u32(0).u32(0).u32(0).u32(4).u32(0);
    set_view_rect(default_view, 0.0f, 0.0f, screen_width, screen_height);
    set_enabled(default_view, true);

    // Six consecutive floats, so their order fixes their addresses: the last lands at 0x800A95A0.
    at(k_frame_floats)
        .f32(clear_timer_restart)
        .f32(scissor_scale)
        .f32(view_fade_threshold)
        .f32(view_fade_scale)
        .f32(screen_fade_threshold)
        .f32(screen_fade_scale);
}

// Links the view in at the tail, so list order is the order of the calls.
uint32_t RenderingTest::add_view(float x, float y, float width, float height) {
    uint32_t count = kalvo::read_u32(rdram, camera_manager + k_manager_views + 16);
    EXPECT_LT(count, 4u) << "the camera manager shows at most four views";
    // The count picks the slot: with two views listed, the third lies at 0x80480000 + 2 * 0xFB0 =
    // 0x80481F60.
    uint32_t view = view_array + count * camera_view_size;
    uint32_t tail = kalvo::read_u32(rdram, camera_manager + k_manager_views + 4);
    at(view).u32(tail).u32(0);
    // With no tail the list was empty, and the new view becomes its head as well.
    if (tail != 0)
        at(tail + 4).u32(view);
    else
        at(camera_manager + k_manager_views).u32(view);
    at(camera_manager + k_manager_views + 4).u32(view);
    at(camera_manager + k_manager_views + 16).u32(count + 1);
    set_view_rect(view, x, y, width, height);
    set_enabled(view, true);
    return view;
}

void RenderingTest::set_view_rect(uint32_t view, float x, float y, float width, float height) {
    // Memory holds the size before the position, the reverse of the parameter order.
    at(view + k_view_rect).f32(width).f32(height).f32(x).f32(y);
}

void RenderingTest::set_enabled(uint32_t view, bool enabled) { at(view + k_view_enabled).u8(enabled ? 1 : 0); }

void RenderingTest::set_fade(uint32_t view, uint8_t state, float level) {
    at(view + k_view_fade_state).u8(state);
    at(view + k_view_fade_level).f32(level);
}

void RenderingTest::set_mode_caches(int32_t combine, int32_t render) {
    at(k_combine_mode_cache).s32(combine);
    at(k_render_mode_cache).s32(render);
}

void RenderingTest::rewind_list() {
    // The calls must go with the pointer: frame_rows places them by list position, and old ones
    // would show up among the new commands. Mode caches and parity keep their values.
    at(gfx_dl_ptr).u32(dl_buffer);
    fakes.clear_calls();
}

void RenderingTest::set_dl_parity(uint32_t parity) { at(k_dl_parity).u32(parity); }

void RenderingTest::set_frame_time(float factor) { at(k_frame_time_factor).f32(factor); }

void RenderingTest::set_aa(bool on) { at(k_display_aa_flag).u32(on ? 1 : 0); }

void RenderingTest::set_game_mode(uint32_t mode) { at(k_game_mode).u32(mode); }

CallResult RenderingTest::call(kalvo_func function, std::initializer_list<uint32_t> args) {
    GameCaller caller(rdram);
    return caller.call(function, args);
}

CallResult RenderingTest::call_at(uint32_t address, std::initializer_list<uint32_t> args) {
    register_game_code();
    GameCaller caller(rdram);
    return caller.call(address, args);
}

void RenderingTest::register_game_code() {
    // Lets call_at run repeatedly in one test while the sections are registered once.
    if (m_code_registered) return;
    m_code_registered = true;
    kalvo::register_code_sections(game::code_sections(), {nullptr, 0});
    kalvo::reset_code_sections();
    for (const game::SectionLayout& layout : game::section_layouts)
        kalvo::load_code_sections(layout.rom_offset, layout.vram, layout.size);
}

}  // namespace fh_test
