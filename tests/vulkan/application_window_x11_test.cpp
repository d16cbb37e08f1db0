// The window glue on real SDL windows of the X server: the window it makes, the host window it
// finds by its X11 id among others, and moves seen through SDL.
#include "vulkan_window.h"

#include "app/application_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace Vesmer {
namespace application_window_x11_test {

class ApplicationWindowX11 : public testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so neither test
    // reaches its SDL windows without a started video system.
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(startTestVideo(reason)) << reason;
    }
};

TEST_F(ApplicationWindowX11, MakesA1280By720WindowCentredOnDisplayZero) {
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0) << SDL_GetError();
    uint32_t id = 0;
    {
        ApplicationWindow window;
        ASSERT_TRUE(window.createWindow("Fernhollow: Rozazuded", nullptr));
        SDL_Window *sdl = window.sdlWindow();
        ASSERT_NE(sdl, nullptr);
        // Kept as a number because the window pointer is dead once the scope ends, while SDL can
        // still be asked for the id.
        id = SDL_GetWindowID(sdl);
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(sdl, &x, &y);
        SDL_GetWindowSize(sdl, &width, &height);
        EXPECT_EQ(width, 1280);
        EXPECT_EQ(height, 720);
        // SDL positions are in desktop space, so the display's own origin counts: at origin 0 and
        // 1920 pixels across, (1920 - 1280) / 2 = 320.
        EXPECT_EQ(x, bounds.x + (bounds.w - 1280) / 2);
        EXPECT_EQ(y, bounds.y + (bounds.h - 720) / 2);
        if (bounds.w == 1920 && bounds.h == 1080) {
            EXPECT_EQ(x, 320);
            EXPECT_EQ(y, 180);
        }
        EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u);
        EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Fernhollow: Rozazuded");

        SDL_SysWMinfo info;
        // SDL fills the structure only for a version it knows, so this must come before the query.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(sdl, &info));
        const RenderWindow native = window.renderWindow();
        EXPECT_EQ(native.display, info.info.x11.display);
        EXPECT_EQ(native.window, uint64_t(info.info.x11.window));
        EXPECT_EQ(window.windowHandle(), native.window);
    }
    // A window of the glue's own goes with it.
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
}

TEST_F(ApplicationWindowX11, FindsTheHostWindowByItsX11IdAndSeesItMove) {
    // The host is made between two others, so taking simply the first or the last window would
    // fail the test.
    TestWindow other(200, 100);
    TestWindow host(320, 240);
    TestWindow later(200, 100);
    ASSERT_TRUE(other.isValid() && host.isValid() && later.isValid());
    {
        ApplicationWindow window;
        window.setup(host.handle(), nullptr);
        EXPECT_EQ(window.sdlWindow(), host.sdl());
        EXPECT_EQ(window.renderWindow().window, host.handle());

        // The first query after setup reports a move although nothing moved; the second must then
        // be false, as must the one after the real move is reported.
        EXPECT_TRUE(window.detectWindowMoved());
        EXPECT_FALSE(window.detectWindowMoved());
        SDL_SetWindowPosition(host.sdl(), 40, 30);
        EXPECT_TRUE(window.detectWindowMoved());
        EXPECT_FALSE(window.detectWindowMoved());
    }
    // The host's window stays open.
    EXPECT_EQ(SDL_GetWindowFromID(SDL_GetWindowID(host.sdl())), host.sdl());

    ApplicationWindow unknown;
    // X11 ids keep their top three bits clear, so no window can carry this one.
    unknown.setup(0x7FFFFFFF, nullptr);
    EXPECT_EQ(unknown.sdlWindow(), nullptr);
    EXPECT_TRUE(unknown.renderWindow().isEmpty());
}

} // namespace
} // namespace Vesmer
