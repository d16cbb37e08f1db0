// Frames of the game end to end: a level on the real runtime and kernel, drawn by
// the real renderer on the CPU Vulkan driver into the game window, one child
// process per output size (the program's own start-up and settings, the window
// sized by FH_WINDOW; the default resolution setting renders at the window's
// size). The child warms up, then counts a window of game frames and reports:
// - game frames per second (the kernel paces frames by the 60 Hz retrace, at
//   least two retraces a frame: 30 is the most there is) and the renderer's
//   presents per second, at the game's frame rate and with the renderer making
//   frames up to a 60 Hz display's rate (the frame-rate setting "display" there);
// - where the time goes, as CPU time per game frame of each group of threads:
//   the game's console threads (game code), the graphics thread (display-list
//   interpretation and screen updates), the renderer's own threads (recording,
//   uploads and submission), the CPU driver's threads (its rasterizer, queue and
//   window-system threads), the runtime's own and the rest; and how many of the
//   cores they kept busy. The game's threads include the runtime's waits on
//   their behalf (the hand-over's spin before it sleeps);
// - the renderer's own timers over the last 120 frames: interpretation per frame,
//   recording per frame, the workload thread's whole time per frame (including its
//   waits for the driver) and the interval between presents.
// Run it pinned, under an X server:
//     xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 build/rel/bench/game_frame_bench
// FH_BENCH_THREADS=1 lists every thread's CPU time per frame on standard error;
// FH_BENCH_CHILD_LOG=1 keeps the child's own output.
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/present_queue.h"
#include "app/queue_shared_state.h"
#include "app/workload_queue.h"
#include "display_list/renderer_state.h"
#include "game/world/objects/mini_level.h"
#include "window/window.h"
#include "kalvo/runtime.h"
#include "kernel/kernel.h"
#include "support/game_run.h"
#include "support/neighbour_fakes.h"
#include "events/event_threads.h"
#include "renderer_context/renderer_context.h"
#include "settings/settings.h"
#include "support/program_start.h"
#include "vi/vi.h"

namespace {

constexpr int k_warm_up_frames = 180;  // past the renderer's start and the first shader variants
constexpr int k_measured_frames = 600;

// ---- what the child measures ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// The CPU time (ns) each thread of the process has run, by thread id, with its name.
struct ThreadTime {
    std::string name;
    uint64_t ns = 0;
};
std::map<int, ThreadTime> thread_times() {
    std::map<int, ThreadTime> out;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return out;
    while (dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        ThreadTime t;
        std::ifstream comm(dir + "/comm");
        std::getline(comm, t.name);
        std::ifstream(dir + "/schedstat") >> t.ns;  // first field: time on a CPU
        out[tid] = t;
    }
    closedir(tasks);
    return out;
}

// The runtime's graphics thread, which interprets the display lists; the CPU
// driver's threads, started from it, inherit its name.
std::atomic<int> g_graphics_thread{0};
void note_graphics_thread() { g_graphics_thread = static_cast<int>(gettid()); }

// The group a thread's time counts to, by its name.
const char* group_of(int tid, const std::string& name) {
    if (tid == getpid()) return "window";  // the main thread: the window loop and SDL's events
    if (name.rfind("Game Thread", 0) == 0) return "game";
    if (name == "Gfx Thread") return tid == g_graphics_thread ? "interpret" : "driver";
    if (name.rfind("Vesmer", 0) == 0) return "record";
    // The driver's rasterizer threads and its window-system threads.
    if (name.rfind("llvmpipe", 0) == 0 || name.rfind("lvp", 0) == 0 || name.rfind("WSI", 0) == 0) return "driver";
    // The start thread (and what it starts), the timers, the retrace and the audio tasks.
    if (name.rfind("Game Start", 0) == 0 || name == "Timer Thread" || name == "VI Thread" || name == "SP Task Thread")
        return "runtime";
    return "other";
}

struct Measure {
    int frames = 0;
    Clock::time_point window_start;
    std::map<int, ThreadTime> threads_at_start;
    int64_t level_ns = 0;  // wall time of the level's own frame code in the window
    std::atomic<bool> reported{false};
    int report_fd = -1;
};
Measure g_measure;

// The window's figures, as "key=value" words on one line to the parent (after
// the thread listing's lines, when asked for).
void report() {
    const double seconds = std::chrono::duration<double>(Clock::now() - g_measure.window_start).count();
    const std::map<int, ThreadTime> now = thread_times();
    std::map<std::string, double> group_ms;
    for (const char* g : {"game", "interpret", "record", "driver", "runtime", "window", "other"}) group_ms[g] = 0;
    double busy_ms = 0;
    const bool list = std::getenv("FH_BENCH_THREADS") != nullptr;
    std::string listing;
    for (const auto& [tid, t] : now) {
        const auto before = g_measure.threads_at_start.find(tid);
        const uint64_t ns = t.ns - (before != g_measure.threads_at_start.end() ? before->second.ns : 0);
        const double ms = static_cast<double>(ns) * 1e-6 / k_measured_frames;
        group_ms[group_of(tid, t.name)] += ms;
        busy_ms += ms;
        if (list && ms >= 0.01) {
            char row[128];
            std::snprintf(row, sizeof row, "[bench] thread %d %-16s %-9s %8.3f ms/frame\n", tid, t.name.c_str(),
                          group_of(tid, t.name), ms);
            listing += row;
        }
    }
    std::ostringstream line;
    line << listing;
    line << "fps=" << k_measured_frames / seconds;
    for (const auto& [g, ms] : group_ms) line << " cpu_" << g << "=" << ms;
    line << " busy_cores=" << busy_ms * k_measured_frames / (seconds * 1000.0);
    line << " level_ms=" << static_cast<double>(g_measure.level_ns) * 1e-6 / k_measured_frames;
    if (Vesmer::Application* app = fh_test::stand_in_application()) {
        line << " timer_interpret=" << app->rendererState->displayListTimer.average();
        line << " timer_record=" << app->workloadQueue->rendererTimer.average();
        line << " timer_workload=" << app->workloadQueue->workloadTimer.average();
        const double present = app->presentQueue->presentTimer.average();
        line << " presents=" << (present > 0 ? 1000.0 / present : 0.0);
        // The rates the renderer paces by: the game's as it sees it, and the one it makes frames up to.
        line << " game_rate=" << app->queueSharedState->gameFrameRate.load();
        line << " target_rate=" << app->queueSharedState->targetRate;
    }
    int w = 0, h = 0;
    if (SDL_Window* window = fh::game_window.load()) SDL_GetWindowSize(window, &w, &h);
    line << " width=" << w << " height=" << h << "\n";
    const std::string text = line.str();
    if (write(g_measure.report_fd, text.data(), text.size()) < 0) std::perror("report");
    close(g_measure.report_fd);
}

// Around each game frame of the level: the window's start after the warm-up, its
// end and the report after the measured frames, then the end of the run.
void frame_begin() {
    if (g_measure.frames == k_warm_up_frames) {
        g_measure.threads_at_start = thread_times();
        g_measure.window_start = Clock::now();
    }
}
void frame_end(int64_t level_ns) {
    if (g_measure.frames >= k_warm_up_frames) g_measure.level_ns += level_ns;
    if (++g_measure.frames == k_warm_up_frames + k_measured_frames && !g_measure.reported.exchange(true)) {
        report();
        fh_test::push_quit_event();
    }
}

// ---- the level --------------------------------------------------------------------------------

// The level the frames run: its cartridge, its entry (whose play mode wraps each
// frame in frame_begin and frame_end) and the neighbours its run replaces. The
// world objects' mini-level stands in until the characters' player level is
// there; swapping the level is this function alone.
struct Level {
    std::vector<uint8_t> image;
    kalvo_func entry = nullptr;
    void (*fake_neighbours)(fh_test::Fakes& fakes) = nullptr;
};

// The mini-level's frames: the first fetches the scenery and fires the shots,
// and every 30th fires them again, so that objects keep flying and hitting.
void mini_level_frame(uint8_t* rdram, kalvo_context* ctx) {
    if (g_measure.reported) return;
    frame_begin();
    const auto start = Clock::now();
    const uint32_t state = U32(ctx->r4);
    if (g_measure.frames == 0) {
        mini_level::first_frame(rdram, ctx);
    } else if (g_measure.frames % 30 == 0) {
        mini_level::fire_shots(rdram, ctx);
    }
    mini_level::world_pass(rdram, ctx, state);
    frame_end(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

constexpr uint32_t k_video_mode = 0x80B40000;  // above the game's memory and the kit's buffers

Level level() {
    mini_level::layout().aligned_lists = true;
    fh_test::CartridgeBuilder rom = mini_level::cartridge("FERNHOLLOW TEST");
    // The frame's static set-up lists, which the renderer walks: each only its end.
    fh_test::data_word(rom, game::kernel::frame::setup_list_a, 0xDF000000);
    fh_test::data_word(rom, game::kernel::frame::setup_list_b, 0xDF000000);
    Level l;
    l.image = rom.big_endian();
    l.entry = [](uint8_t* rdram, kalvo_context* ctx) { mini_level::start(rdram, ctx, mini_level_frame); };
    l.fake_neighbours = [](fh_test::Fakes& fakes) {
        // The renderer identifies the game's frame task by its microcode: the stand-in's.
        // The video mode the front end would have set: the kernel's swaps are shown.
        mini_level::fake_neighbours(fakes, [](uint8_t* rdram, kalvo_context*) {
            fh_test::write_game_stand_in_microcode(rdram, game::kernel::frame::ucode, game::kernel::frame::ucode_data);
            fh_test::write_video_mode(rdram, k_video_mode, 320);
            vornic::vi_set_mode(rdram, k_video_mode);
        });
    };
    return l;
}

// ---- the child's run and the parent's report --------------------------------------------------

std::string g_window_size;  // "0,0,W,H" for FH_WINDOW
bool g_display_rate = false;  // the renderer makes frames up to a 60 Hz display's rate

[[noreturn]] void run_child(int width, int height, bool display_rate, int report_fd) {
    if (std::getenv("FH_BENCH_CHILD_LOG") == nullptr) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    g_measure.report_fd = report_fd;
    g_window_size = "0,0," + std::to_string(width) + "," + std::to_string(height);
    g_display_rate = display_rate;
    static fh_test::Fakes fakes;
    const Level l = level();
    l.fake_neighbours(fakes);
    fh_test::ProgramStart start;
    start.entry = l.entry;
    start.image = l.image;
    start.configure = [](kalvo::RuntimeConfiguration& config) {
        config.renderer.create_render_context = fh_test::stand_in_renderer;
        config.events.on_gfx_ready = note_graphics_thread;
        // The window's size is the output's; set here, past the start-up's own clearing of it.
        setenv("FH_WINDOW", g_window_size.c_str(), 1);
        if (g_display_rate) {
            // What the setting "display" gives on a 60 Hz display; the X server here
            // tells no rate, where "display" would leave the game's own.
            vornic::renderer::GraphicsConfig graphics = fh::make_graphics_config(false);
            graphics.refresh_rate_mode = 2;  // a rate of its own
            graphics.manual_refresh_rate = 60;
            vornic::store_graphics_config(graphics);
        }
    };
    fh_test::run_until_quit(start);
}

std::map<std::string, double> parse(const std::string& line) {
    std::map<std::string, double> out;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) out[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    }
    return out;
}

void BM_GameFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = width * 3 / 4;
    const bool display_rate = state.range(1) != 0;
    std::map<std::string, double> figures;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            run_child(width, height, display_rate, fds[1]);
        }
        close(fds[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // The thread listing's lines go to standard error; the last line holds the figures.
        std::istringstream lines(text);
        for (std::string row; std::getline(lines, row);) {
            if (row.rfind("[bench] ", 0) == 0) {
                std::fprintf(stderr, "%s\n", row.c_str());
            } else {
                figures = parse(row);
            }
        }
        if (figures.count("fps") == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(("the game's run failed (status " + std::to_string(status) +
                                 "); FH_BENCH_CHILD_LOG=1 shows its output")
                                    .c_str());
            return;
        }
        state.SetIterationTime(1.0 / figures["fps"]);
    }
    for (const auto& [key, value] : figures) state.counters[key] = value;
}
// At the game's own frame rate, and with the renderer making frames up to 60 a second.
BENCHMARK(BM_GameFrame)
    ->ArgNames({"width", "display_rate"})
    ->Args({320, 0})
    ->Args({1280, 0})
    ->Args({320, 1})
    ->Args({1280, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
