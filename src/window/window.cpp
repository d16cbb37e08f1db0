#include "window/window.h"

#include <SDL2/SDL_syswm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "entry/end_signals.h"
#include "entry/fatal.h"
#include "tools/smallest_window.h"

namespace fh {

std::atomic<SDL_Window*> game_window{nullptr};

namespace {

// The ultrawide monitor the game is usually played on gets the window by default.
constexpr int preferred_display_width = 3440;
constexpr int preferred_display_height = 1440;

std::mutex g_menu_mutex;
MenuHooks g_menu_hooks;

bool fits_int(int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

// "%d,%d,%d,%d" as far as the four numbers go (trailing text is ignored), but
// without the C library's undefined result for numbers out of range.
bool read_four_integers(const char* text, int64_t out[4]) {
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != ',') return false;
            ++p;
        }
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p || errno == ERANGE) return false;
        out[i] = v;
        p = end;
    }
    return true;
}

// A box after which the program goes on; a signal while it is up ends the program.
void show_box_and_go_on(SDL_MessageBoxFlags kind, const std::string& message) {
    if (!enter_box_wait()) return;
    SDL_ShowSimpleMessageBox(kind, window_title, message.c_str(), nullptr);
    leave_box_wait();
}

}  // namespace

void set_menu_hooks(const MenuHooks& hooks) {
    std::lock_guard lock(g_menu_mutex);
    g_menu_hooks = hooks;
}

MenuHooks current_menu_hooks() {
    std::lock_guard lock(g_menu_mutex);
    return g_menu_hooks;
}

bool menu_is_open() {
    const MenuHooks hooks = current_menu_hooks();
    return hooks.is_open != nullptr && hooks.is_open();
}

void* init_sdl_video() {
    // Buttons by position, so A is always the bottom face button; controllers keep
    // working while the window is in the background.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        fatal_error_exit(std::string("Failed to initialize SDL2: ") + SDL_GetError(), exit_setup_failure);
    }
    return nullptr;
}

int choose_display() {
    if (const char* text = std::getenv("FH_DISPLAY")) return std::atoi(text);
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.w == preferred_display_width &&
            bounds.h == preferred_display_height) {
            return i;
        }
    }
    return 0;
}

WindowPlace window_place(int display, const char* fh_window) {
    SDL_Rect bounds;
    const bool known = SDL_GetDisplayBounds(display, &bounds) == 0;
    return window_place_on(display, known ? &bounds : nullptr, fh_window);
}

WindowPlace window_place_on(int display, const SDL_Rect* bounds, const char* fh_window) {
    const WindowPlace centred{static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                              static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), default_window_width,
                              default_window_height};
    int64_t v[4];
    if (fh_window == nullptr || bounds == nullptr || !read_four_integers(fh_window, v)) return centred;
    // The sum is taken in 64 bits: a place or size that does not fit SDL's int
    // (or an empty size) is no window at all.
    const int64_t x = bounds->x + v[0];
    const int64_t y = bounds->y + v[1];
    if (!fits_int(x) || !fits_int(y) || v[2] <= 0 || v[3] <= 0 || !fits_int(v[2]) || !fits_int(v[3])) return centred;
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

void open_game_window(vornic::WindowInfo* out, void*) {
    const WindowPlace place = window_place(choose_display(), std::getenv("FH_WINDOW"));
    if (std::getenv("FH_NOACTIVATE") != nullptr) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_Window* window = SDL_CreateWindow(window_title, place.x, place.y, place.width, place.height,
                                          SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        fatal_error_exit(std::string("Failed to create window: ") + SDL_GetError(), exit_setup_failure);
    }
    // The renderer's tools are laid out to fit this; the picture itself scales to any size.
    SDL_SetWindowMinimumSize(window, Vesmer::SmallestGameWindowWidth, Vesmer::SmallestGameWindowHeight);
    game_window.store(window);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    uint64_t handle = 0;
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE) {
        if (info.subsystem == SDL_SYSWM_X11) handle = static_cast<uint64_t>(info.info.x11.window);
        if (info.subsystem == SDL_SYSWM_WAYLAND) handle = reinterpret_cast<uintptr_t>(info.info.wl.surface);
    }
    out->window = handle;
    out->thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
}

int show_fatal_box(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, window_title, message.c_str(), nullptr);
}

void display_runtime_error(const std::string& message) { show_box_and_go_on(SDL_MESSAGEBOX_ERROR, message); }

void show_warning_box(const std::string& message) { show_box_and_go_on(SDL_MESSAGEBOX_WARNING, message); }

}  // namespace fh
