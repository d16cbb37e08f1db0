// The game window on a real (virtual) display: its place, size, title and flags.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "host_state.h"
#include "input/input.h"
#include "settings/settings.h"
#include "window/window.h"

namespace {

// Opens the game window through fh::open_game_window and reads the result back from SDL; the
// placement rules are also checked directly through window_place and window_place_on. The
// environment and the window pointer are process-wide, so the fixture clears the variables before
// it starts SDL video, and destroys the window before it closes SDL again. A test that wants
// FH_WINDOW has to set it before it calls open(). The WindowPlace test passes display bounds in by
// hand and so needs no X server.
class GameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window tests need an X server (Xvfb)";
        unsetenv("FH_DISPLAY");
        unsetenv("FH_WINDOW");
        unsetenv("FH_NOACTIVATE");
        fh::init_sdl_video();
    }
    void TearDown() override {
        // The exchange empties the shared pointer before the window is destroyed, so it is not
        // left dangling. It is null after a skip, when TearDown still runs, and in tests that open
        // no window.
        if (SDL_Window* window = fh::game_window.exchange(nullptr)) SDL_DestroyWindow(window);
        unsetenv("FH_WINDOW");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }

    // The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    // Callers therefore test the pointer with ASSERT_NE before using it.
    SDL_Window* open() {
        vornic::WindowInfo info;
        fh::open_game_window(&info, nullptr);
        EXPECT_NE(info.thread_id, 0xFFFFFFFFu);
        EXPECT_NE(info.window, 0u) << "the renderer gets the native window";
        SDL_Window* window = fh::game_window.load();
        EXPECT_NE(window, nullptr);
        return window;
    }
};

TEST_F(GameWindow, DefaultIsACentredResizable1280By960Window) {
    SDL_Window* window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Fernhollow: Rozazuded");
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    const uint32_t flags = SDL_GetWindowFlags(window);
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u) << "full screen comes later, from the renderer";

    // A null text stands for FH_WINDOW not being set. The centred position is a marker that SDL
    // resolves itself, not a pixel coordinate, so it is compared on the place and not on the open
    // window.
    const fh::WindowPlace place = fh::window_place(0, nullptr);
    EXPECT_EQ(place.x, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)));
    EXPECT_EQ(place.y, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)));
}

// The renderer's tools are laid out for 640 by 480 at least: neither a drag, nor
// FH_WINDOW, makes the window smaller.
TEST_F(GameWindow, NeverSmallerThanTheToolsFit) {
    setenv("FH_WINDOW", "0,0,320,240", 1);
    SDL_Window* window = open();
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowMinimumSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Only the width is below the minimum: 100 is raised to 640 while 700 stays, so each side is
    // limited separately.
    SDL_SetWindowSize(window, 100, 700);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 700);
}

TEST_F(GameWindow, FhWindowPlacesAndSizesTheWindowOnItsDisplay) {
    setenv("FH_WINDOW", "100,50,800,600", 1);
    SDL_Window* window = open();
    ASSERT_NE(window, nullptr);
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(x, bounds.x + 100);
    EXPECT_EQ(y, bounds.y + 50);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(GameWindow, UnreadableFhWindowKeepsTheDefaults) {
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    const char* unreadable[] = {"100,50", "", "a,b,c,d", "100;50;800;600"};
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        const fh::WindowPlace place = fh::window_place(0, text);
        EXPECT_EQ(place.width, 1280);
        EXPECT_EQ(place.height, 960);
        EXPECT_EQ(place.x, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)));
    }
    // A display whose bounds cannot be read keeps the defaults too.
    EXPECT_EQ(fh::window_place(99, "100,50,800,600").width, 1280);
    // A minus sign is readable: -10 and -20 put the window left of and above the display's corner.
    const fh::WindowPlace negative = fh::window_place(0, "-10,-20,640,480");
    EXPECT_EQ(negative.x, bounds.x - 10);
    EXPECT_EQ(negative.y, bounds.y - 20);
}

// FH_WINDOW is relative to the display; the sum is taken in 64 bits, and a place
// outside SDL's int range or an empty size gives the centred default.
TEST(WindowPlace, FhWindowOnADisplayRightOfTheFirst) {
    const SDL_Rect right{1920, 0, 3440, 1440};
    const SDL_Rect left{-1920, 0, 1920, 1080};
    // A null bounds stands for a display whose bounds are not known; want is used only when placed
    // is true.
    struct Row {
        const char* text;
        const SDL_Rect* bounds;
        bool placed;
        fh::WindowPlace want;
    };
    // 1920 + 100 gives 2020, and -1920 - 100 gives -2020. 2147483600 + 1920 is 2147485520, above
    // the int maximum of 2147483647, and -2147483000 - 1920 falls below the minimum. The width
    // 4294967296 is 2 to the power 32, which would turn into 0 if cut to 32 bits.
    const Row rows[] = {
        {"100,50,800,600", &right, true, {2020, 50, 800, 600}},
        {"-100,-50,800,600", &left, true, {-2020, -50, 800, 600}},
        {"2147483600,0,800,600", &right, false, {}},
        {"-2147483000,0,800,600", &left, false, {}},
        {"99999999999999999999,0,800,600", &right, false, {}},
        {"100,50,0,600", &right, false, {}},
        {"100,50,800,-600", &right, false, {}},
        {"100,50,4294967296,600", &right, false, {}},
        {"100,50", &right, false, {}},
        {"100,50,800,600", nullptr, false, {}},
    };
    const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const fh::WindowPlace place = fh::window_place_on(1, row.bounds, row.text);
        const fh::WindowPlace want = row.placed ? row.want : fh::WindowPlace{centred, centred, 1280, 960};
        EXPECT_EQ(place.x, want.x);
        EXPECT_EQ(place.y, want.y);
        EXPECT_EQ(place.width, want.width);
        EXPECT_EQ(place.height, want.height);
    }
}

// The main thread writes the window's aspect every tick while console threads and
// the renderer read it (and the controller slots, under their own lock).
TEST_F(GameWindow, AspectFollowsTheWindowWhileOtherThreadsRead) {
    SDL_Window* window = open();
    ASSERT_NE(window, nullptr);
    std::string message;
    std::atomic<bool> done{false};
    std::atomic<int> odd_values{0};
    std::thread reader([&] {
        while (!done.load()) {
            const float aspect = fh::window_aspect.load();
            // Zero means no widening. The two window shapes used here give about 1.33 and 2.0, so
            // the range accepts both and counts anything far from them.
            if (aspect != 0.0f && (aspect < 1.0f || aspect > 2.5f)) odd_values.fetch_add(1);
            for (int port = 0; port < 4; ++port) (void)fh::controller_slots.instance_in(port);
        }
    });

    ASSERT_TRUE(fh::apply_setting_line("aspect=original", message)) << message;
    fh::update_window_aspect();
    EXPECT_EQ(fh::window_aspect.load(), 0.0f) << "no widening unless the aspect setting is expand";

    ASSERT_TRUE(fh::apply_setting_line("aspect=expand", message)) << message;
    for (int i = 0; i < 200; ++i) fh::update_window_aspect();
    EXPECT_FLOAT_EQ(fh::window_aspect.load(), 1280.0f / 960.0f);

    SDL_SetWindowSize(window, 1000, 500);
    // Pumping lets SDL take in the display server's answer to the resize before the size is read.
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 500);
    for (int i = 0; i < 200; ++i) fh::update_window_aspect();
    EXPECT_FLOAT_EQ(fh::window_aspect.load(), static_cast<float>(w) / static_cast<float>(h));

    ASSERT_TRUE(fh::apply_setting_line("aspect=original", message)) << message;
    fh::update_window_aspect();
    EXPECT_EQ(fh::window_aspect.load(), 0.0f);
    // The reader loops until done is set, so this has to come before the join; odd_values is read
    // once the thread has ended.
    done.store(true);
    reader.join();
    EXPECT_EQ(odd_values.load(), 0);
}

TEST_F(GameWindow, DisplayChoice) {
    setenv("FH_DISPLAY", "2", 1);
    EXPECT_EQ(fh::choose_display(), 2) << "FH_DISPLAY is taken as given";
    // TearDown clears FH_WINDOW but not FH_DISPLAY, so it is removed here, which also lets the
    // automatic choice run below.
    unsetenv("FH_DISPLAY");
    // Xvfb's one screen is not 3440 by 1440, so the first display is chosen.
    EXPECT_EQ(fh::choose_display(), 0);
}

}  // namespace
