// Test kit: a frame being built, for tests of the game's rendering code. On clean
// console memory the fixture lays out, with plain test values: the screen size
// (320 x 240) and the depth-buffer word, the current frame_record with its colour
// and display-list buffers, gfx_dl_ptr at the list's start, dl_parity 0,
// frame_time_factor 1, the mode caches cleared as at a frame's start, the camera
// manager with its default view (the whole screen, enabled) and no listed views,
// and the game-data values the rendering routines read, at their addresses.
// Tests add listed views and change what they need, replace neighbours through
// `fakes`, and read what was built with `frame_rows`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kalvo/runtime.h"
#include "support/console_memory.h"
#include "support/game_display_list.h"
#include "support/neighbour_fakes.h"

namespace fh_test {

class RenderingTest : public ConsoleMemoryTest {
protected:
    // Free console memory the fixture's buffers and records use.
    static constexpr uint32_t dl_buffer = 0x80400000;      // 64 KiB
    static constexpr uint32_t colour_buffer = 0x80410000;  // 320 x 240 RGBA 16-bit
    static constexpr uint32_t depth_buffer = 0x80440000;
    static constexpr uint32_t view_array = 0x80480000;  // room for four camera_views
    static constexpr uint32_t scratch = 0x80500000;     // free for the tests' own records

    // Records at their console addresses.
    static constexpr uint32_t game_state = 0x800C2760;
    static constexpr uint32_t frame_record = game_state + 0x108;  // the current one
    static constexpr uint32_t world_record = 0x800C2A80;
    static constexpr uint32_t camera_manager = 0x800CBF48;
    static constexpr uint32_t default_view = camera_manager + 0x40;
    static constexpr uint32_t camera_view_size = 0xFB0;

    static constexpr uint32_t screen_width = 320;
    static constexpr uint32_t screen_height = 240;

    // Game-data floats of the frame's display list.
    static constexpr float clear_timer_restart = 2.0f;
    static constexpr float scissor_scale = 4.0f;
    static constexpr float view_fade_threshold = 1.0f;
    static constexpr float view_fade_scale = 200.0f;
    static constexpr float screen_fade_threshold = 2.0f;
    static constexpr float screen_fade_scale = 100.0f;

    void SetUp() override;

    // Appends the next listed view (at most four, from view_array) with this
    // screen rectangle, enabled; returns its address.
    uint32_t add_view(float x, float y, float width, float height);
    void set_view_rect(uint32_t view, float x, float y, float width, float height);
    void set_enabled(uint32_t view, bool enabled);
    void set_fade(uint32_t view, uint8_t state, float level);

    void set_dl_parity(uint32_t parity);
    void set_frame_time(float factor);
    void set_aa(bool on);
    void set_game_mode(uint32_t mode);

    // The combine and render mode numbers the setters last emitted (-1: none).
    int32_t combine_mode_cache() const { return kalvo::read_s32(rdram, 0x800CD9BC); }
    int32_t render_mode_cache() const { return kalvo::read_s32(rdram, 0x800D33B0); }
    void set_mode_caches(int32_t combine, int32_t render);

    // Starts the list again at the buffer's start and forgets the fakes' calls,
    // as for the next frame.
    void rewind_list();
    uint32_t dl_ptr() const { return kalvo::read_u32(rdram, gfx_dl_ptr); }
    float f32_at(uint32_t address) const { return kalvo::read_f32(rdram, address); }
    // Everything appended since the fixture opened the list, with the calls that
    // reached fakes in between.
    std::vector<dl::Row> frame_rows() const { return dl::trace(rdram, dl_buffer, dl_ptr(), fakes.calls()); }

    // Calls a game function directly, or by console address as an indirect call
    // would (the game's code sections are registered for the test).
    CallResult call(kalvo_func function, std::initializer_list<uint32_t> args = {});
    CallResult call_at(uint32_t address, std::initializer_list<uint32_t> args = {});

    // Registers the game's code sections, so that calls by console address made
    // inside the game code (the SDK's print routine's output) find their function.
    void register_game_code();

    Fakes fakes;

private:
    bool m_code_registered = false;
};

}  // namespace fh_test
