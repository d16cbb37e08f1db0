// The renderer glue end to end, on the CPU Vulkan driver under Xvfb: a graphics
// task whose list fills a 320x240 16-bit image with one colour, and a VI showing
// that image, put the colour in the game window; the options menu appears in the
// same picture. Then the same through the program's own start-up path.
//
// The interpreter identifies a task's microcode by its segments' hashes; no test
// has the game's microcode, so the tests write a stand-in and give the renderer
// a database that knows it as an F3DEX2 build.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <xxhash.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "app/application.h"
#include "display_list/gbi_database.h"
#include "events/event_threads.h"
#include "kalvo/runtime.h"
#include "menu/menu.h"
#include "program_start.h"
#include "renderer/vesmer_context.h"
#include "support/console_memory.h"
#include "support/gbi_words.h"
#include "support/window_pixels.h"
#include "vi/vi.h"
#include "window/window.h"

namespace {

namespace g2 = fh_test::gbi::f3dex2;
namespace rdp = fh_test::gbi::rdp;
using fh_test::WindowPixel;

constexpr uint32_t text_at = 0x80010000;
constexpr uint32_t data_at = 0x80012000;
constexpr uint32_t text_size = 0x400;
constexpr uint32_t data_size = 0x100;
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

// The stand-in microcode's text and data segments: patterns of their own.
const std::vector<uint8_t>& microcode_text() {
    static const std::vector<uint8_t> text = [] {
        std::vector<uint8_t> bytes(text_size);
        for (uint32_t i = 0; i < text_size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return bytes;
    }();
    return text;
}

const std::vector<uint8_t>& microcode_data() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(data_size);
        for (uint32_t i = 0; i < data_size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
        return bytes;
    }();
    return data;
}

void write_microcode(uint8_t* rdram) {
    std::memcpy(kalvo::host_address(rdram, text_at), microcode_text().data(), text_size);
    std::memcpy(kalvo::host_address(rdram, data_at), microcode_data().data(), data_size);
}

// The built-in builds and the stand-in microcode.
const Vesmer::GBIDatabase& test_database() {
    static const Vesmer::GBIDatabase database = [] {
        Vesmer::GBIDatabase d = Vesmer::builtInGBIDatabase();
        Vesmer::GBIDescriptor build;
        build.id = "end-to-end F3DEX2";
        build.family = Vesmer::GBIFamily::F3DEX2;
        const uint32_t index = d.addDescriptor(build);
        d.textRecords.push_back({text_size, XXH3_64bits(microcode_text().data(), text_size), {index}});
        d.dataRecords.push_back({data_size, XXH3_64bits(microcode_data().data(), data_size), {index}});
        return d;
    }();
    return database;
}

std::unique_ptr<vornic::renderer::RendererContext> test_renderer(uint8_t* rdram, vornic::WindowInfo window,
                                                                 bool developer_mode) {
    Vesmer::ApplicationSystem system = Vesmer::ApplicationSystem::real();
    system.gbiDatabase = &test_database();
    return fh::renderer::make_vesmer_context(rdram, window, developer_mode, system);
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
    vornic::OSTask task{};
    task.type = vornic::task_type_graphics;
    task.ucode = text_at;
    task.ucode_size = text_size;
    task.ucode_data = data_at;
    task.ucode_data_size = data_size;
    task.data_ptr = list_at;
    std::memcpy(kalvo::host_address(rdram, task_at), &task, sizeof task);
}

// Takes screenshots until `ready` holds (presenting before each with `present`
// when given); false after about 30 seconds.
bool wait_for_picture(uint64_t window, void* display, const std::function<void()>& present,
                      const std::function<bool(const std::vector<WindowPixel>&, int, int)>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        if (present) present();
        int width = 0, height = 0;
        const std::vector<WindowPixel> pixels = fh_test::window_pixels(window, width, height, display);
        if (!pixels.empty() && ready(pixels, width, height)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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

    write_microcode(rdram);
    vornic::store_graphics_config(vornic::renderer::GraphicsConfig{});
    auto context = test_renderer(rdram, info, false);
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
    EXPECT_TRUE(wait_for_picture(handle, display, present, window_shows_x)) << "the window never showed colour X";

    // With the menu open the game's next frame carries the panel and the bar of
    // the selected first item at their scaled places (the image is 320 wide).
    fh::menu::menu_command(fh::MenuCommand::toggle);
    frame();
    const bool menu_shown = wait_for_picture(handle, display, present, [](const auto& pixels, int width, int height) {
        return near(design_point(pixels, width, height, 240, 200), panel) &&
               near(design_point(pixels, width, height, 240, 78), bar);
    });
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

void use_test_renderer(kalvo::RuntimeConfiguration& config) { config.renderer.create_render_context = test_renderer; }

// Watches the game window from a connection of its own and quits once it shows
// colour X (or after the wait), saying which on standard error.
void watch_window_then_quit(uint64_t handle) {
    void* display = fh_test::open_x_display();
    const bool shown = fh_test::redirect_window_on(display, handle) &&
                       wait_for_picture(handle, display, {}, window_shows_x);
    std::fprintf(stderr, shown ? "[test] the window shows colour X\n" : "[test] the window never showed colour X\n");
    fh_test::close_x_display(display);
    fh_test::push_quit_event();
}

// An NTSC mode for a 320x240 16-bit picture without gamma, as the game sets one
// before its first swap: type, common registers, then the two fields' sets.
void write_video_mode(uint8_t* rdram) {
    const uint32_t words[] = {2u << 24,   0x3102,     image_width, 0x03E52239, 525, 0x0C15,     0x0C150C15,
                              0x006C02EC, 0x200,      0,           640,        0x400, 0x002501FF, 0x000E0204,
                              2,          640,        0x400,       0x002501FF, 0x000E0204, 2};
    uint32_t at = mode_at;
    for (uint32_t w : words) {
        kalvo::write_u32(rdram, at, w);
        at += 4;
    }
}

// The game's entry: one frame's task, the video mode, and the VI swapped to the
// frame's image.
void picture_entry(uint8_t* rdram, kalvo_context*) {
    write_microcode(rdram);
    write_game_frame(rdram);
    write_video_mode(rdram);
    vornic::enqueue_rsp_task(rdram, task_at);
    vornic::vi_set_mode(rdram, mode_at);
    vornic::vi_swap_buffer(image_at);
    std::thread(watch_window_then_quit, fh_test::x11_window_id(fh::game_window.load())).detach();
}

TEST_F(RendererEndToEnd, StartUpPathShowsTheGamesPicture) {
    EXPECT_EXIT(fh_test::run_until_quit(picture_entry, use_test_renderer), testing::ExitedWithCode(0),
                "\\[test\\] the window shows colour X\n(.|\n)*\\[test\\] runtime returned: exit flag 1");
}

}  // namespace
