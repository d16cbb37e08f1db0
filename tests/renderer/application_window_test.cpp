// The renderer's window glue over a window system of the test's own (what it asks the window
// system, the rate and corner it keeps, full screen and back) and over SDL's real event filter
// (routing input to the listener and on to the filter installed before).
#include "common/application_window.h"
#include "support/fake_window_system.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vesmer {
namespace {

using Strings = std::vector<std::string>;

struct FakeListener final : ApplicationWindow::Listener {
    bool usesInputFilters() override { return usesFilters; }
    bool sdlEventFilter(SDL_Event *event) override {
        if (event->type != SDL_USEREVENT) {
            return false; // SDL's own bookkeeping events
        }
        seen.push_back(event->user.code);
        return event->user.code % 2 == 0; // even codes are the listener's
    }

    bool usesFilters = true;
    std::vector<int32_t> seen;
};

// A glue watching the fake's window.
std::unique_ptr<ApplicationWindow> watching(FakeWindowSystem &system, ApplicationWindow::Listener *listener = nullptr) {
    auto window = std::make_unique<ApplicationWindow>(system);
    window->setup(system.handle, listener);
    return window;
}

TEST(ApplicationWindowRefresh, DisplayRatesEndingInNineAreTheNextTen) {
    struct Row {
        int32_t reported;
        uint32_t stored;
    };
    const Row rows[] = {{59, 60}, {29, 30}, {119, 120}, {144, 144}, {143, 143}, {60, 60}, {75, 75}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reported);
        FakeWindowSystem system;
        system.refreshRate = row.reported;
        const auto window = watching(system);
        EXPECT_EQ(window->refreshRate(), 0u);
        window->detectRefreshRate();
        EXPECT_EQ(window->refreshRate(), row.stored);
    }
}

TEST(ApplicationWindowRefresh, AnUnknownOrUnreadableRateKeepsTheStoredOne) {
    FakeWindowSystem system;
    const auto window = watching(system);
    system.refreshRate = 143;
    window->detectRefreshRate();
    ASSERT_EQ(window->refreshRate(), 143u);

    system.refreshRate = 0; // the display does not say
    window->detectRefreshRate();
    EXPECT_EQ(window->refreshRate(), 143u);
    system.refreshRate = 120;
    system.modeReadable = false;
    window->detectRefreshRate();
    EXPECT_EQ(window->refreshRate(), 143u);

    // Without a window nothing is read.
    ApplicationWindow unattached(system);
    unattached.setup(0x999, nullptr);
    unattached.detectRefreshRate();
    EXPECT_EQ(unattached.refreshRate(), 0u);
}

TEST(ApplicationWindowMoves, TheFirstCornerCountsAsAMoveThenOnlyChanges) {
    FakeWindowSystem system;
    const auto window = watching(system);
    EXPECT_TRUE(window->detectWindowMoved());
    EXPECT_FALSE(window->detectWindowMoved());
    system.rect.width = 640; // a resize is not a move
    EXPECT_FALSE(window->detectWindowMoved());
    system.rect.y = 51;
    EXPECT_TRUE(window->detectWindowMoved());
    EXPECT_FALSE(window->detectWindowMoved());
    system.rect.x = -100; // onto a display left of the first
    EXPECT_TRUE(window->detectWindowMoved());

    // Without a window there is nothing to have moved.
    ApplicationWindow unattached(system);
    unattached.setup(0x999, nullptr);
    EXPECT_FALSE(unattached.detectWindowMoved());
}

TEST(ApplicationWindowFullScreen, BackFromFullScreenTheWindowIsAsItWas) {
    struct Row {
        const char *what;
        bool maximized;
        Strings calls;
    };
    const Row rows[] = {
        {"maximised window", true, {"setFullScreen on", "setFullScreen off", "maximize"}},
        {"normal window", false,
            {"setFullScreen on", "setFullScreen off", "setWindowRect 100,50,1280,960", "restore"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindowSystem system;
        system.maximized = row.maximized;
        const auto window = watching(system);
        window->setFullScreen(true);
        EXPECT_TRUE(window->isFullScreen());
        window->setFullScreen(false);
        EXPECT_FALSE(window->isFullScreen());
        EXPECT_EQ(system.calls, row.calls);
        EXPECT_EQ(system.maximized, row.maximized);
        EXPECT_EQ(rectText(system.rect), row.maximized ? rectText(system.display0) : "100,50,1280,960");
    }
}

TEST(ApplicationWindowFullScreen, AskingForTheCurrentStateChangesNothing) {
    FakeWindowSystem system;
    const auto window = watching(system);
    window->setFullScreen(false);
    EXPECT_EQ(system.calls, Strings());
    window->setFullScreen(true);
    system.calls.clear();
    system.rect = {5, 5, 50, 50}; // moved while full screen: the saved rectangle must stay
    window->setFullScreen(true);
    EXPECT_EQ(system.calls, Strings());
    window->setFullScreen(false);
    EXPECT_EQ(system.calls, Strings({"setFullScreen off", "setWindowRect 100,50,1280,960", "restore"}));
}

TEST(ApplicationWindowCreation, ACreatedWindowIsCentredOnDisplayZeroAndClosedWithTheGlue) {
    struct Row {
        WindowSystem::Rect display0;
        const char *created;
    };
    const Row rows[] = {
        {{0, 0, 1920, 1080}, "createWindow Fernhollow 320,180,1280,720"},
        {{1920, 0, 2560, 1440}, "createWindow Fernhollow 2560,360,1280,720"},
        // A display smaller than the window: its top-left corner goes above and left.
        {{0, 0, 1024, 768}, "createWindow Fernhollow -128,24,1280,720"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.created);
        FakeWindowSystem system;
        system.display0 = row.display0;
        {
            ApplicationWindow window(system);
            ASSERT_TRUE(window.createWindow("Fernhollow", nullptr));
            EXPECT_EQ(window.sdlWindow(), system.window);
            EXPECT_EQ(window.windowHandle(), system.handle);
            EXPECT_EQ(window.renderWindow().window, system.handle);
        }
        EXPECT_EQ(system.calls, Strings({row.created, "destroyWindow"}));
    }
}

TEST(ApplicationWindowCreation, AWatchedWindowStaysOpen) {
    FakeWindowSystem system;
    {
        const auto window = watching(system);
        EXPECT_EQ(window->sdlWindow(), system.window);
    }
    EXPECT_EQ(system.calls, Strings());
}

// The real SDL window system under the test's X server: a fixed window the host made becomes
// resizable.
TEST(ApplicationWindowResizing, AFixedSdlWindowBecomesResizable) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *sdl = SDL_CreateWindow("fixed", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u);
    {
        ApplicationWindow window;
        window.setup(sdl, nullptr);
        window.makeResizable();
    }
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u);
    SDL_DestroyWindow(sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    // Without a window the glue asks the window system nothing.
    FakeWindowSystem system;
    ApplicationWindow unattached(system);
    unattached.setup(0x999, nullptr);
    unattached.makeResizable();
    EXPECT_EQ(system.calls, Strings());
}

// SDL's own event filter, driven by pushing user events: SDL asks the filter synchronously.
class ApplicationWindowInput : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override {
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    static int hostFilter(void *userdata, SDL_Event *event) {
        if (event->type == SDL_USEREVENT) {
            static_cast<std::vector<int32_t> *>(userdata)->push_back(event->user.code);
        }
        return 1;
    }

    // Pushes user events with codes 1 to 4; answers those that reached the queue.
    static std::vector<int32_t> pushEvents() {
        for (int32_t code = 1; code <= 4; code++) {
            SDL_Event event = {};
            event.type = SDL_USEREVENT;
            event.user.code = code;
            SDL_PushEvent(&event);
        }
        std::vector<int32_t> queued;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_USEREVENT) {
                queued.push_back(event.user.code);
            }
        }
        return queued;
    }

    FakeWindowSystem system;
    FakeListener listener;
    std::vector<int32_t> hostSeen;
};

TEST_F(ApplicationWindowInput, UnconsumedEventsReachTheFilterInstalledBefore) {
    SDL_SetEventFilter(&hostFilter, &hostSeen);
    {
        const auto window = watching(system, &listener);
        // Installed at a screen update, not at set-up.
        EXPECT_EQ(pushEvents(), std::vector<int32_t>({1, 2, 3, 4}));
        EXPECT_TRUE(listener.seen.empty());
        hostSeen.clear();

        window->sdlCheckFilterInstallation();
        window->sdlCheckFilterInstallation();
        EXPECT_EQ(pushEvents(), std::vector<int32_t>({1, 3}));
        EXPECT_EQ(listener.seen, std::vector<int32_t>({1, 2, 3, 4}));
        EXPECT_EQ(hostSeen, std::vector<int32_t>({1, 3}));
    }
    // Gone with the glue: the host's filter is SDL's again.
    SDL_EventFilter filter = nullptr;
    void *userdata = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &userdata));
    EXPECT_EQ(filter, &hostFilter);
    EXPECT_EQ(userdata, &hostSeen);
}

TEST_F(ApplicationWindowInput, WithoutAnEarlierFilterUnconsumedEventsAreKept) {
    const auto window = watching(system, &listener);
    window->sdlCheckFilterInstallation();
    EXPECT_EQ(pushEvents(), std::vector<int32_t>({1, 3}));
}

TEST_F(ApplicationWindowInput, NoFilterWhenTheListenerRoutesNoInputOrTheWindowIsUnknown) {
    SDL_SetEventFilter(&hostFilter, &hostSeen);
    struct Row {
        const char *what;
        bool usesFilters;
        uint64_t handle;
    };
    const Row rows[] = {{"listener without input filters", false, system.handle},
        {"no SDL window for the handle", true, 0x999}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        listener.usesFilters = row.usesFilters;
        ApplicationWindow window(system);
        window.setup(row.handle, &listener);
        window.sdlCheckFilterInstallation();
        SDL_EventFilter filter = nullptr;
        void *userdata = nullptr;
        ASSERT_TRUE(SDL_GetEventFilter(&filter, &userdata));
        EXPECT_EQ(filter, &hostFilter);
        EXPECT_EQ(pushEvents(), std::vector<int32_t>({1, 2, 3, 4}));
        EXPECT_TRUE(listener.seen.empty());
    }
}

} // namespace
} // namespace Vesmer
