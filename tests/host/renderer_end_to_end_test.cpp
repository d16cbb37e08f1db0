// The renderer glue end to end, on the CPU Vulkan driver under Xvfb: a graphics
// task whose list fills a 320x240 16-bit image with one colour, and a VI showing
// that image, put the colour in the game window; the options menu appears in the
// same picture. Then the same through the program's own start-up path.
//
// The interpreter identifies a task's microcode by its segments' hashes; no test
// has the game's microcode, so the tests run the start-up kit's stand-in.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "events/event_threads.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "menu/menu.h"
#include "support/console_memory.h"
#include "support/gbi_words.h"
#include "support/program_start.h"
#include "support/window_pixels.h"
#include "vi/vi.h"
#include "window/window.h"

namespace renderer_end_to_end_test {

namespace g2 = fh_test::gbi::f3dex2;
namespace rdp = fh_test::gbi::rdp;
using fh_test::WindowPixel;

constexpr uint32_t list_at = 0x80100000;
constexpr uint32_t task_at = 0x80200000;
constexpr uint32_t image_at = 0x80300000;
constexpr uint32_t mode_at = 0x80280000;
constexpr uint32_t image_width = 320;
constexpr uint32_t image_height = 240;

// Colour X as the 16-bit image holds it (5 bits a channel), and as the screen
// shows it.
constexpr uint16_t colour_x = 31 << 11 | 8 << 6 | 16 << 1 | 1;
constexpr WindowPixel shown_x = {255, 66, 132};
constexpr WindowPixel panel = {22, 22, 48};
constexpr WindowPixel bar = {200, 40, 40};
// A 5-bit channel is 8 steps of 8 bits.
constexpr int tolerance = 8;

bool near(WindowPixel a, WindowPixel b) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The game's part: the list that fills the image with colour X and ends with a
// full sync, and the graphics task naming it.
void write_game_frame(uint8_t* rdram) {
    const fh_test::gbi::Command list[] = {
        rdp::setColorImage(0, 2, image_width, image_at),
        rdp::setScissor(0, 0, 0, image_width * 4, image_height * 4),
        rdp::setOtherMode(0x300000, 0),  // fill mode
        rdp::setFillColor(uint32_t{colour_x} << 16 | colour_x),
        rdp::fillRect(0, 0, (image_width - 1) * 4, (image_height - 1) * 4),
        rdp::fullSync(),
        g2::end(),
    };
    uint32_t at = list_at;
    for (const auto& c : list) {
        kalvo::write_u32(rdram, at, c.w0);
        kalvo::write_u32(rdram, at + 4, c.w1);
        at += 8;
    }
    fh_test::write_stand_in_task(rdram, task_at, list_at);
}

WindowPixel at(const std::vector<WindowPixel>& pixels, int width, int x, int y) {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

// The window is 4:3, so the picture fills it: every point of a grid inside it,
// away from the edges, shows X.
bool window_shows_x(const std::vector<WindowPixel>& pixels, int width, int height) {
    for (int gy = 1; gy < 12; ++gy)
        for (int gx = 1; gx < 16; ++gx)
            if (!near(at(pixels, width, width * gx / 16, height * gy / 12), shown_x)) return false;
    return true;
}

// Design point (x, y) of the menu's 480 x 360 space in a 4:3 window.
WindowPixel design_point(const std::vector<WindowPixel>& pixels, int width, int height, int x, int y) {
    return at(pixels, width, width * x / 480, height * y / 360);
}

class RendererEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window needs an X server (Xvfb)";
    }
};

TEST_F(RendererEndToEnd, TaskPictureAndMenuInTheWindow) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    fh_test::clear_console_memory();
    unsetenv("FH_WINDOW");
    unsetenv("FH_DISPLAY");
    fh::init_sdl_video();
    vornic::WindowInfo info;
    fh::open_game_window(&info, nullptr);
    SDL_Window* window = fh::game_window.load();
    const uint64_t handle = fh_test::redirect_window(window);
    ASSERT_NE(handle, 0u) << "the window cannot be read back";
    void* display = fh_test::window_display(window);

    fh_test::write_stand_in_microcode(rdram);
    vornic::store_graphics_config(vornic::renderer::GraphicsConfig{});
    auto context = fh_test::stand_in_renderer(rdram, info, false);
    ASSERT_TRUE(context->is_ready()) << "set-up result " << context->setup_result();

    // A 320-wide 16-bit picture at the image's physical address.
    *vornic::published_vi_registers() = {0x2,   (image_at & 0x1FFFFFFF) + image_width * 2, image_width, 0, 0, 0, 0, 0,
                                         0,     0x006C02EC, 0x002501FF, 0, 0x200, 0x400};
    auto frame = [&] {
        write_game_frame(rdram);
        context->process_graphics_task(*reinterpret_cast<const vornic::OSTask*>(kalvo::host_address(rdram, task_at)));
    };
    frame();
    auto present = [&] {
        context->present_vi_frame();
        SDL_PumpEvents();
    };
    EXPECT_TRUE(fh_test::wait_for_window(handle, display, window_shows_x, present)) << "the window never showed colour X";

    // With the menu open the game's next frame carries the panel and the bar of
    // the selected first item at their scaled places (the image is 320 wide).
    fh::menu::menu_command(fh::MenuCommand::toggle);
    frame();
    const bool menu_shown = fh_test::wait_for_window(
        handle, display,
        [](const auto& pixels, int width, int height) {
            return near(design_point(pixels, width, height, 240, 200), panel) &&
                   near(design_point(pixels, width, height, 240, 78), bar);
        },
        present);
    EXPECT_TRUE(menu_shown) << "the menu's panel and bar never showed";
    // Outside the frame the game's picture stays.
    int width = 0, height = 0;
    const std::vector<WindowPixel> pixels = fh_test::window_pixels(handle, width, height, display);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(near(design_point(pixels, width, height, 30, 180), shown_x));
    fh::menu::menu_command(fh::MenuCommand::back);

    context->shut_down();
    context.reset();
}

// ---- the program's start-up path ----------------------------------------------

void use_test_renderer(kalvo::RuntimeConfiguration& config) {
    config.renderer.create_render_context = fh_test::stand_in_renderer;
}

// The game's entry: one frame's task, the video mode, and the VI swapped to the
// frame's image.
void picture_entry(uint8_t* rdram, kalvo_context*) {
    fh_test::write_stand_in_microcode(rdram);
    write_game_frame(rdram);
    fh_test::write_video_mode(rdram, mode_at, image_width);
    vornic::enqueue_rsp_task(rdram, task_at);
    vornic::vi_set_mode(rdram, mode_at);
    vornic::vi_swap_buffer(image_at);
    fh_test::watch_game_window_then_quit(window_shows_x, "the window shows colour X", "the window never showed colour X");
}

TEST_F(RendererEndToEnd, StartUpPathShowsTheGamesPicture) {
    EXPECT_EXIT(fh_test::run_until_quit(picture_entry, use_test_renderer), testing::ExitedWithCode(0),
                "\\[test\\] the window shows colour X\n(.|\n)*\\[test\\] runtime returned: exit flag 1");
}

}  // namespace
