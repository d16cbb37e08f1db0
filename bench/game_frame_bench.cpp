// Frames of the game end to end: a level on the real runtime and kernel, drawn by
// the real renderer on the CPU Vulkan driver into the game window (the player
// level of the characters' runs, its player walking, turning, jumping and
// firing on a scripted pad), one child process per output size (320x240,
// 640x480 and 1280x960: the program's own start-up, sound device (SDL's dummy
// driver) and settings, the window sized by FH_WINDOW; the default resolution
// setting renders at the window's size, and 320x240, smaller than any game
// window, is the console's own resolution scaled up to a 640x480 window). The
// child warms up, then counts a
// window of game frames and reports:
// - game frames per second (the kernel paces frames by the 60 Hz retrace, at
//   least two retraces a frame: 30 is the most there is) and the renderer's
//   presents per second with the intervals between them (median, 99th
//   percentile and longest, ms), at the game's frame rate and with the renderer
//   making frames up to a 60 Hz display's rate (the frame-rate setting
//   "display" there); how late the present thread's pacing sleeps ended (99th
//   percentile, us); the game's rate as the renderer estimated it
//   (renderer_game_rate, the median over the window, and
//   renderer_game_rate_none, the share of frames it had no estimate: frames of
//   unequal length, as a game below its own pace makes them; fps is the rate
//   the game ran at);
// - where the time goes, as CPU time per game frame of each group of threads:
//   the game's console threads (game code), the graphics thread (display-list
//   interpretation and screen updates), the renderer's own threads (recording,
//   uploads and submission), the CPU driver's threads (its rasterizer, queue and
//   window-system threads), the runtime's own and the rest; how many of the
//   cores they kept busy, how many of its threads waited for a core on average
//   and how many cores other programs took from the ones it may use;
// - the share of the window in which the driver had the renderer's work to do;
// - each renderer stage's wall time and each of its waits per game frame (ms),
//   from the renderer's timeline: the graphics thread's tasks and their
//   work alone, the workload thread's display frames and their
//   recording alone, the present thread's drawing, and the waits of the three
//   (wait_<thread>_<what it waits on>: the driver, a queue slot, a present or
//   workload id, a frame the display has still to show or the workload thread
//   has still to render, the render targets, the idle thread's dispatch, the
//   pacing sleep, the present call);
// - what the player did in the window (ground covered, shots, jumps), so that a
//   run whose pad never reached the game shows it.
// Run it pinned, under an X server:
//     xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 build/rel/bench/game_frame_bench
// FH_BENCH_THREADS=1 lists every thread's CPU time per frame on standard error;
// FH_BENCH_CHILD_LOG=1 keeps the child's own output; FH_BENCH_TIMELINE=<folder>
// writes each run's timeline there (timeline_<width>_<game|display>.tsv), which
// bench/timeline_picture.py draws.
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "app/application.h"
#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "workload/workload_queue.h"
#include "common/timeline.h"
#include "audio/sound.h"
#include "characters/characters.h"
#include "display_list/renderer_state.h"
#include "front_end/front_end.h"
#include "game/characters/play_run.h"
#include "game/characters/weapon_package.h"
#include "tools/smallest_window.h"
#include "window/window.h"
#include "kalvo/runtime.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "support/game_run.h"
#include "support/neighbour_fakes.h"
#include "support/player_level.h"
#include "support/seams.h"
#include "events/event_threads.h"
#include "renderer_context/renderer_context.h"
#include "settings/settings.h"
#include "support/program_start.h"
#include "vi/vi.h"
#include "short_run.h"

namespace {

// Past the renderer's start and the first shader variants.
const int k_warm_up_frames = fh_bench::rounds(180, 20);
const int k_measured_frames = fh_bench::rounds(600, 20);

// ---- what the child measures ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;
using Vesmer::TimelineKind;

// The CPU time (ns) each thread of the process has run, and the time it was
// ready to run but waited for a core, by thread id, with its name.
struct ThreadTime {
    std::string name;
    uint64_t ns = 0;
    uint64_t waited_ns = 0;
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
        std::ifstream(dir + "/schedstat") >> t.ns >> t.waited_ns;  // time on a CPU, time on a run queue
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

// The time (ns) the cores this process may run on spent busy, whoever ran:
// with the process's own time it tells what other programs took from them.
uint64_t cores_busy_ns() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 0;
    std::ifstream stat("/proc/stat");
    const double ns_per_tick = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
    uint64_t busy = 0;
    for (std::string line; std::getline(stat, line);) {
        int cpu = -1;
        unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
        if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system,
                        &idle, &iowait, &irq, &softirq, &steal) == 9 &&
            cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &mask))
            busy += static_cast<uint64_t>(static_cast<double>(user + nice + system + irq + softirq + steal) * ns_per_tick);
    }
    return busy;
}

struct Measure {
    int frames = 0;
    Clock::time_point window_start;
    uint64_t window_start_ns = 0;  // the same moment on the renderer's clock
    std::map<int, ThreadTime> threads_at_start;
    uint64_t cores_busy_at_start = 0;
    int64_t level_ns = 0;  // wall time of the level's own frame code in the window
    // The game's frame rate as the renderer estimated it (0: unknown), at each
    // frame of the window.
    std::vector<uint32_t> game_rates;
    // What the level did in the window, so that a run that stood still shows it:
    // the ground the player covered, the shots fired and the jumps begun.
    double walked = 0;
    int shots = 0, jumps = 0;
    std::atomic<bool> reported{false};
    int report_fd = -1;
    std::string timeline_file;  // where the window's timeline goes, when asked for
};
Measure g_measure;

// The stages whose spans the report sums, by the thread that records them.
enum class Lane { game, graphics, workload, present, other };
Lane lane_of(const std::string& name, TimelineKind kind) {
    if (kind == TimelineKind::GameFrame) return Lane::game;
    if (name == "Gfx Thread") return Lane::graphics;
    if (name == "Vesmer Workload") return Lane::workload;
    if (name == "Vesmer Present") return Lane::present;
    return Lane::other;
}

// The stage span each lane's waits may lie in: the graphics thread's tasks, the
// workload thread's display frames, the present thread's drawing.
TimelineKind stage_of(Lane lane) {
    switch (lane) {
        case Lane::graphics: return TimelineKind::GraphicsTask;
        case Lane::workload: return TimelineKind::DisplayFrame;
        case Lane::present: return TimelineKind::PresentDraw;
        default: return TimelineKind::Count;
    }
}

// What the timeline of the window says: each lane's time per kind of span (ms
// per game frame), and the part of it inside the lane's stage spans; the number
// of spans of each kind and the presents' times.
struct TimelineFigures {
    std::map<std::pair<Lane, TimelineKind>, double> ms;
    std::map<std::pair<Lane, TimelineKind>, double> in_stage_ms;
    std::map<TimelineKind, int> count;
    std::vector<uint64_t> presents;  // when each present call began
};
TimelineFigures timeline_figures(uint64_t start, uint64_t end, const std::vector<Vesmer::TimelineSpan>& spans,
                                 const std::vector<std::string>& lanes) {
    TimelineFigures f;
    // Each lane's stage spans (one thread's spans of one kind never overlap), by their start.
    std::map<Lane, std::vector<std::pair<uint64_t, uint64_t>>> stages;
    for (const Vesmer::TimelineSpan& span : spans) {
        const Lane lane = lane_of(lanes[span.lane], span.kind);
        if (span.kind == stage_of(lane)) stages[lane].emplace_back(span.begin, span.end);
    }
    for (auto& [lane, list] : stages) std::sort(list.begin(), list.end());
    const auto in_stage = [&](Lane lane, const Vesmer::TimelineSpan& span) {
        const auto& list = stages[lane];
        auto after = std::upper_bound(list.begin(), list.end(), std::make_pair(span.begin, UINT64_MAX));
        return after != list.begin() && std::prev(after)->second >= span.end;
    };
    for (const Vesmer::TimelineSpan& span : spans) {
        if (span.end <= start || span.begin >= end) continue;
        const Lane lane = lane_of(lanes[span.lane], span.kind);
        const uint64_t from = std::max(span.begin, start), to = std::min(span.end, end);
        const double ms = static_cast<double>(to - from) * 1e-6 / k_measured_frames;
        f.ms[{lane, span.kind}] += ms;
        if (span.kind != stage_of(lane) && in_stage(lane, span)) f.in_stage_ms[{lane, span.kind}] += ms;
        if (span.begin >= start) ++f.count[span.kind];
        if (span.kind == TimelineKind::Present && span.begin >= start) f.presents.push_back(span.begin);
    }
    std::sort(f.presents.begin(), f.presents.end());
    return f;
}

// The value below which the given share of the values lies (nearest rank).
double quantile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// The window's spans, one line each: lane name, kind, begin and end (ns from the
// window's start) and id; the picture script reads them.
void write_timeline(uint64_t start, uint64_t end, const std::vector<Vesmer::TimelineSpan>& spans,
                    const std::vector<std::string>& lanes) {
    std::ofstream out(g_measure.timeline_file);
    out << "# lane\tkind\tbegin_ns\tend_ns\tid\n";
    for (const Vesmer::TimelineSpan& span : spans) {
        if (span.end <= start || span.begin >= end) continue;
        out << lanes[span.lane] << '\t' << Vesmer::Timeline::kindName(span.kind) << '\t'
            << static_cast<int64_t>(span.begin - start) << '\t' << static_cast<int64_t>(span.end - start) << '\t'
            << span.id << '\n';
    }
}

// The window's figures, as "key=value" words on one line to the parent (after
// the thread listing's lines, when asked for).
void report() {
    const uint64_t end_ns = Vesmer::steadyNanoseconds();
    const double seconds = std::chrono::duration<double>(Clock::now() - g_measure.window_start).count();
    const std::map<int, ThreadTime> now = thread_times();
    std::map<std::string, double> group_ms;
    for (const char* g : {"game", "interpret", "record", "driver", "runtime", "window", "other"}) group_ms[g] = 0;
    double busy_ms = 0, waited_ms = 0;
    const bool list = std::getenv("FH_BENCH_THREADS") != nullptr;
    std::string listing;
    for (const auto& [tid, t] : now) {
        const auto before = g_measure.threads_at_start.find(tid);
        const bool known = before != g_measure.threads_at_start.end();
        const uint64_t ns = t.ns - (known ? before->second.ns : 0);
        waited_ms += static_cast<double>(t.waited_ns - (known ? before->second.waited_ns : 0)) * 1e-6;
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
    // How many cores the process kept busy, how many of its threads waited for
    // a core on average, and how many of its cores other programs took.
    const double busy_cores = busy_ms * k_measured_frames / (seconds * 1000.0);
    const double cores_busy = static_cast<double>(cores_busy_ns() - g_measure.cores_busy_at_start) * 1e-9 / seconds;
    line << " busy_cores=" << busy_cores << " runnable_cores=" << waited_ms / (seconds * 1000.0)
         << " others_cores=" << std::max(0.0, cores_busy - busy_cores);
    line << " level_ms=" << static_cast<double>(g_measure.level_ns) * 1e-6 / k_measured_frames;
    line << " walked=" << g_measure.walked << " shots=" << g_measure.shots << " jumps=" << g_measure.jumps;

    // The renderer's stages from its timeline, wall milliseconds per game frame:
    // - graphics thread: its graphics tasks whole (task_ms), and without their
    //   waits for the driver and for a free queue slot (task_work_ms: the
    //   display lists interpreted, the frame submitted and its render to RAM
    //   recorded, with the waits for the upload threads; the thread's CPU time
    //   is cpu_interpret); its screen updates;
    // - workload thread: its display frames whole (display_frame_ms) and their
    //   recording alone (record_ms, without the wait for the driver);
    // - present thread: drawing the picture into the swap chain (present_draw_ms);
    // - every wait of each of the three, named for what it waits on.
    const std::vector<Vesmer::TimelineSpan> spans = Vesmer::Timeline::spans();
    const std::vector<std::string> lanes = Vesmer::Timeline::laneNames();
    TimelineFigures f = timeline_figures(g_measure.window_start_ns, end_ns, spans, lanes);
    const auto ms = [&](Lane lane, TimelineKind kind) { return f.ms[{lane, kind}]; };
    // A stage's time without the waits that lie inside it.
    const auto work = [&](Lane lane, std::initializer_list<TimelineKind> waits) {
        double total = ms(lane, stage_of(lane));
        for (TimelineKind kind : waits) total -= f.in_stage_ms[{lane, kind}];
        return total;
    };
    line << " task_ms=" << ms(Lane::graphics, TimelineKind::GraphicsTask) << " task_work_ms="
         << work(Lane::graphics,
                 {TimelineKind::WorkloadSlotWait, TimelineKind::PresentSlotWait, TimelineKind::GpuWait})
         << " screen_update_ms=" << ms(Lane::graphics, TimelineKind::ScreenUpdate);
    line << " display_frame_ms=" << ms(Lane::workload, TimelineKind::DisplayFrame) << " record_ms="
         << work(Lane::workload, {TimelineKind::GpuWait, TimelineKind::TargetAccessWait, TimelineKind::WorkerWait})
         << " display_frames=" << static_cast<double>(f.count[TimelineKind::DisplayFrame]) / k_measured_frames;
    line << " present_draw_ms=" << work(Lane::present, {TimelineKind::GpuWait});
    const struct {
        const char* key;
        Lane lane;
        TimelineKind kind;
    } waits[] = {
        {"wait_gfx_workload_slot", Lane::graphics, TimelineKind::WorkloadSlotWait},
        {"wait_gfx_present_slot", Lane::graphics, TimelineKind::PresentSlotWait},
        {"wait_gfx_driver", Lane::graphics, TimelineKind::GpuWait},
        {"wait_workload_idle", Lane::workload, TimelineKind::WorkWait},
        {"wait_workload_present_id", Lane::workload, TimelineKind::PresentIdWait},
        {"wait_workload_shown", Lane::workload, TimelineKind::ShownWait},
        {"wait_workload_targets", Lane::workload, TimelineKind::TargetAccessWait},
        {"wait_workload_idle_dispatch", Lane::workload, TimelineKind::WorkerWait},
        {"wait_workload_driver", Lane::workload, TimelineKind::GpuWait},
        {"wait_present_idle", Lane::present, TimelineKind::WorkWait},
        {"wait_present_workload_id", Lane::present, TimelineKind::WorkloadIdWait},
        {"wait_present_rendered", Lane::present, TimelineKind::RenderedWait},
        {"wait_present_targets", Lane::present, TimelineKind::TargetAccessWait},
        {"wait_present_driver", Lane::present, TimelineKind::GpuWait},
        {"wait_present_pacing", Lane::present, TimelineKind::PacingSleep},
        {"wait_present_swap_chain", Lane::present, TimelineKind::SwapChainWait},
        {"wait_present_call", Lane::present, TimelineKind::Present},
    };
    for (const auto& w : waits) line << ' ' << w.key << '=' << ms(w.lane, w.kind);

    // The share of the window in which the driver had the renderer's work: some
    // graphics, workload or present thread waited for it (the idle thread's
    // dispatches left out). Near 1, the driver is the limit, not the stages'
    // waits on each other.
    std::vector<std::pair<uint64_t, int>> edges;
    for (const Vesmer::TimelineSpan& span : spans) {
        const Lane lane = lane_of(lanes[span.lane], span.kind);
        if (span.kind != TimelineKind::GpuWait || lane == Lane::other) continue;
        if (span.end <= g_measure.window_start_ns || span.begin >= end_ns) continue;
        edges.emplace_back(std::max(span.begin, g_measure.window_start_ns), 1);
        edges.emplace_back(std::min(span.end, end_ns), -1);
    }
    std::sort(edges.begin(), edges.end());
    uint64_t fed_ns = 0, last = 0;
    int waiting = 0;
    for (const auto& [at, step] : edges) {
        if (waiting > 0) fed_ns += at - last;
        waiting += step;
        last = at;
    }
    line << " driver_fed=" << static_cast<double>(fed_ns) / static_cast<double>(end_ns - g_measure.window_start_ns);

    // Presents: how many a second, and the intervals between them (ms).
    std::vector<double> intervals;
    for (size_t i = 1; i < f.presents.size(); ++i)
        intervals.push_back(static_cast<double>(f.presents[i] - f.presents[i - 1]) * 1e-6);
    std::vector<double> lateness;  // of the pacing sleeps, in microseconds
    for (const Vesmer::TimelineSpan& span : spans) {
        if (span.kind == TimelineKind::PacingSleep && span.begin >= g_measure.window_start_ns && span.end <= end_ns)
            lateness.push_back(span.id);
    }
    line << " pacing_late_p99_us=" << quantile(lateness, 0.99);
    line << " presents=" << static_cast<double>(f.presents.size()) / seconds;
    line << " present_interval_median=" << quantile(intervals, 0.5)
         << " present_interval_p99=" << quantile(intervals, 0.99)
         << " present_interval_max=" << (intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end()));

    // The game's rate as the renderer saw it over the window (the median of its
    // estimate at each frame) and the share of frames it had none (0: frames of
    // unequal length, which the renderer neither interpolates nor paces).
    std::vector<double> rates(g_measure.game_rates.begin(), g_measure.game_rates.end());
    const double unknown = rates.empty() ? 0.0
        : static_cast<double>(std::count(rates.begin(), rates.end(), 0.0)) / static_cast<double>(rates.size());
    line << " renderer_game_rate=" << quantile(rates, 0.5) << " renderer_game_rate_none=" << unknown;
    if (Vesmer::Application* app = fh_test::stand_in_application()) {
        line << " target_rate=" << app->queueSharedState->targetRate;
    }
    int w = 0, h = 0;
    if (SDL_Window* window = fh::game_window.load()) SDL_GetWindowSize(window, &w, &h);
    line << " window_width=" << w << " window_height=" << h << "\n";
    const std::string text = line.str();
    if (write(g_measure.report_fd, text.data(), text.size()) < 0) std::perror("report");
    close(g_measure.report_fd);
    if (!g_measure.timeline_file.empty()) write_timeline(g_measure.window_start_ns, end_ns, spans, lanes);
}

// Around each game frame of the level: the window's start after the warm-up, its
// end and the report after the measured frames, then the end of the run.
void frame_begin() {
    if (g_measure.frames == k_warm_up_frames) {
        g_measure.threads_at_start = thread_times();
        g_measure.cores_busy_at_start = cores_busy_ns();
        g_measure.window_start = Clock::now();
        g_measure.window_start_ns = Vesmer::steadyNanoseconds();
    }
}
void frame_end(int64_t level_ns) {
    if (g_measure.frames >= k_warm_up_frames) {
        g_measure.level_ns += level_ns;
        if (Vesmer::Application* app = fh_test::stand_in_application())
            g_measure.game_rates.push_back(app->queueSharedState->gameFrameRate.load());
    }
    if (++g_measure.frames == k_warm_up_frames + k_measured_frames && !g_measure.reported.exchange(true)) {
        report();
        fh_test::push_quit_event();
    }
}

// ---- the level --------------------------------------------------------------------------------

// The level the frames run: its cartridge, its entry (whose play mode wraps each
// frame in frame_begin and frame_end), the neighbours its run replaces and the
// pads it reads. Swapping the level is this function alone.
struct Level {
    std::vector<uint8_t> image;
    kalvo_func entry = nullptr;
    void (*fake_neighbours)(fh_test::Fakes& fakes) = nullptr;
    vornic::InputHooks input{};  // empty: the program's own
};

namespace pl = fh_test::player_level;
namespace wp = weapon_package;

// The player level of the characters' runs, the player armed with weapon 0 as
// the level run arms it, on a pad script that repeats every k_script_frames
// game frames so that the character's and the weapon's code run every frame:
// the stick up (the walk to the wall, which stops it), the stick right (about
// half a turn), A (a jump), Z held (the fires, one a cooldown), the stick up
// again (the walk away from the wall) and the stick left (the turn back, to the
// heading the cycle began with). The walks stay on the plain floor, short of
// the step and the deadly floor.
constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_video_mode = 0x80AF0000;
constexpr int16_t k_ammo = 1000;  // enough that the fires never run out
constexpr int k_script_frames = 130;

std::atomic<int> g_game_frame{0};  // the play mode's frames so far, for the pads' thread
uint32_t g_character = 0;

bool read_pad(int channel, uint16_t* buttons, float* x, float* y) {
    if (channel != 0) return false;
    const int f = g_game_frame.load(std::memory_order_relaxed) % k_script_frames;
    *buttons = 0;
    *x = *y = 0.0f;
    if (f < 30) {
        *y = 1.0f;
    } else if (f < 55) {
        *x = 1.0f;
    } else if (f < 58) {
        *buttons = pl::button_a;
    } else if (f >= 70 && f < 90) {
        *buttons = pl::button_z;
    } else if (f >= 90 && f < 105) {
        *y = 1.0f;
    } else if (f >= 105) {
        *x = -1.0f;
    }
    return true;
}
void poll_pads() {}
void rumble(int, bool) {}
uint64_t device_info(int channel) { return channel == 0 ? 1 : 0; }

// The level run's arms: the weapons, the shot and weapon 0's ammunition before
// the spawn; after the level's start the weapon actor takes weapon 0's table and
// its model and animation are loaded.
void build_player_level(uint8_t* rdram, kalvo_context* ctx) {
    pl::Hooks hooks;
    hooks.before_spawn = [rdram, ctx](fh_test::LevelBuilder& level, uint32_t character) {
        wp::write_weapon_data(rdram);
        wp::weapons(rdram, level, {0});
        wp::shot_definitions(rdram, ctx, level);
        kalvo::write_u16(rdram, character + game::character::ammo, static_cast<uint16_t>(k_ammo));
    };
    hooks.after_start = [rdram, ctx](fh_test::LevelBuilder&, uint32_t character) {
        namespace ac = game::actor;
        const uint32_t a = character + game::character::weapon_actor;
        kalvo::write_u32(rdram, a + ac::behaviour + game::behaviour::owner, character);
        kalvo::write_u16(rdram, character + game::character::weapon, 0xFFFF);
        kalvo::write_u8(rdram, a + ac::behaviour + game::behaviour::state, 0xFF);
        game::kernel::call(game::weapon_actor_init, rdram, ctx, {a, a + ac::behaviour});
        wp::preload(rdram, ctx, a);
    };
    g_character = pl::build(rdram, ctx, hooks).character;
}

// The HUD's sprites have no images here: each paints a small rectangle, so the
// frame's 2D drawing still reaches the renderer.
void paint_sprite(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t x = static_cast<uint32_t>(ctx->r6), y = static_cast<uint32_t>(ctx->r7);
    game::kernel::call(game::gfx2d_begin_fill, rdram, ctx, {});
    game::kernel::call_stacked(game::gfx2d_fill_rect, rdram, ctx, {x, y, x + 16, y + 16, 255, 255, 0, 255});
}

// The player's place on the floor, its ammunition and its state.
struct Place {
    double x, z;
    int ammo, state;
};
Place place_of(uint8_t* rdram) {
    const uint32_t c = g_character;
    return {kalvo::read_f32(rdram, c + game::actor::position), kalvo::read_f32(rdram, c + game::actor::position + 8),
            kalvo::read_s16(rdram, c + game::character::ammo), kalvo::read_s16(rdram, c + game::character::state)};
}

// The play mode's frame: a steady frame time and the world pass; should the
// character ever die, the pool's respawn brings it back to the start.
void player_level_frame(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    if (kalvo::read_s32(rdram, state + game::kernel::state::current_mode) != game::kernel::mode_play) return;
    if (g_measure.reported) return;
    frame_begin();
    const auto start = Clock::now();
    const uint64_t start_ns = Vesmer::steadyNanoseconds();
    kalvo::write_f32(rdram, game::math_data::frame_time_factor, 1.0f);
    if (kalvo::read_s16(rdram, g_character + game::character::state) == pl::st_dead)
        game::kernel::call(game::char_pool_respawn_all, rdram, ctx, {game::char_pool::header});
    const Place before = place_of(rdram);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    Vesmer::Timeline::record(TimelineKind::GameFrame, start_ns, Vesmer::steadyNanoseconds(),
                             static_cast<uint32_t>(g_game_frame.load(std::memory_order_relaxed)));
    g_game_frame.fetch_add(1, std::memory_order_relaxed);
    const Place after = place_of(rdram);
    if (g_measure.frames >= k_warm_up_frames) {
        g_measure.walked += std::hypot(after.x - before.x, after.z - before.z);
        g_measure.shots += std::max(0, before.ammo - after.ammo);
        g_measure.jumps += after.state == pl::st_jump && before.state != pl::st_jump ? 1 : 0;
    }
    frame_end(ns);
}

void player_level_retrace(uint8_t*, kalvo_context*) {}

// The functions the run replaces: each must be a seam of this program (CMake's
// list), or its fake would never be reached.
void fake(fh_test::Fakes& fakes, const char* name, kalvo_func action = nullptr) {
    if (!fh_test::seam_listed((std::string("game::") + name).c_str())) {
        std::fprintf(stderr, "game_frame_bench: game::%s is not a seam of the benchmark\n", name);
        std::_Exit(3);
    }
    if (action != nullptr) fakes.fake(name).then(action);
    else fakes.fake(name);
}

Level level() {
    // The frame's static set-up lists, which the renderer walks: each only its end.
    const std::vector<uint8_t> end_only{0xDF, 0, 0, 0, 0, 0, 0, 0};
    const character_run::RomData data{
        {static_cast<uint32_t>(fh_test::data_image_offset(game::kernel::frame::setup_list_a)), end_only},
        {static_cast<uint32_t>(fh_test::data_image_offset(game::kernel::frame::setup_list_b)), end_only},
        {wp::k_package_rom, wp::package().image()}};
    Level l;
    l.image = character_run::play_cartridge("FERNHOLLOW TEST", k_enter, k_retrace, k_draw, data);
    l.entry = [](uint8_t* rdram, kalvo_context* ctx) {
        // Every frame waits for the CPU driver: more time than the start-up kit's guard.
        alarm(900);
        fh_test::start_with_play_mode(rdram, ctx,
                                      {k_enter, k_retrace, k_draw, character_run::enter_play_mode,
                                       player_level_retrace, player_level_frame});
    };
    l.fake_neighbours = [](fh_test::Fakes& fakes) {
        fake(fakes, "video_alloc_buffers", [](uint8_t* rdram, kalvo_context*) {
            fh_test::write_video_buffers(rdram);
            // The renderer identifies the game's frame task by its microcode: the stand-in's.
            fh_test::write_game_stand_in_microcode(rdram, game::kernel::frame::ucode, game::kernel::frame::ucode_data);
            // The video mode the front end would have set: the kernel's swaps are shown.
            fh_test::write_video_mode(rdram, k_video_mode, static_cast<uint32_t>(pl::screen_width));
            vornic::vi_set_mode(rdram, k_video_mode);
        });
        fake(fakes, "world_init", build_player_level);
        fake(fakes, "sprite_draw", paint_sprite);
        // The boot's effects, menus and fades, the HUD's radar and messages, the
        // sound (no sound set here) and the text and the other sprites (no images).
        for (const char* name : {"coll_init_tables", "fx_system_init", "menu_list_init", "gfx2d_nop",
                                 "hud_post_kill_message", "hud_radar_update", "hud_radar_draw", "screen_fade_reset",
                                 "sprite_begin", "sprite_draw_scaled", "sprite_draw_number", "text_begin",
                                 "text_draw_string"})
            fake(fakes, name);
        // Fixed answers: the same run each time.
        fakes.fake("rand_next").returns(0);
        fakes.fake("snd_pick_variant").returns(0);
        fakes.fake("snd_play_voice_flat").returns(1);
        fakes.fake("snd_play").returns(0);
    };
    l.input = vornic::InputHooks{poll_pads, read_pad, rumble, device_info};
    return l;
}

// ---- the child's run and the parent's report --------------------------------------------------

std::string g_window_size;  // "0,0,W,H" for FH_WINDOW
bool g_display_rate = false;  // the renderer makes frames up to a 60 Hz display's rate
bool g_original_resolution = false;  // rendered at the console's resolution, not the window's

[[noreturn]] void run_child(int width, int height, bool display_rate, int report_fd) {
    if (std::getenv("FH_BENCH_CHILD_LOG") == nullptr) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    g_measure.report_fd = report_fd;
    // The game window is never smaller than the smallest one the program opens: a smaller
    // output is rendered at the console's own resolution and scaled up to that window.
    g_original_resolution = width < Vesmer::SmallestGameWindowWidth;
    const int window_width = std::max(width, Vesmer::SmallestGameWindowWidth);
    const int window_height = std::max(height, Vesmer::SmallestGameWindowHeight);
    g_window_size = "0,0," + std::to_string(window_width) + "," + std::to_string(window_height);
    g_display_rate = display_rate;
    // The renderer's threads record their stages from the start: room for every
    // span of the run (a few tens a frame), so the window's are all there.
    Vesmer::Timeline::start(1u << 20);
    if (const char* folder = std::getenv("FH_BENCH_TIMELINE")) {
        g_measure.timeline_file = std::string(folder) + "/timeline_" + std::to_string(width) + "_" +
                                  (display_rate ? "display" : "game") + ".tsv";
    }
    static fh_test::Fakes fakes;
    const Level l = level();
    l.fake_neighbours(fakes);
    fh_test::ProgramStart start;
    start.entry = l.entry;
    start.image = l.image;
    static vornic::InputHooks input;
    input = l.input;
    start.configure = [](kalvo::RuntimeConfiguration& config) {
        // The program opens its sound before its window. Without a device the
        // game's audio thread never finds the interface full and makes audio frames
        // without end, hundreds a game frame, whose hand-overs take the cores the
        // frames are measured on. The start-up kit chose SDL's dummy driver, which
        // drains the queue at about the real rate.
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        fh::open_audio_output();
        config.renderer.create_render_context = fh_test::stand_in_renderer;
        if (input.read_pad != nullptr) config.input = input;
        config.events.on_gfx_ready = note_graphics_thread;
        // The window's size is the output's; set here, past the start-up's own clearing of it.
        setenv("FH_WINDOW", g_window_size.c_str(), 1);
        vornic::renderer::GraphicsConfig graphics = fh::make_graphics_config(false);
        if (g_original_resolution) graphics.resolution_mode = 0;  // the console's 320x240
        if (g_display_rate) {
            // What the setting "display" gives on a 60 Hz display; the X server here
            // tells no rate, where "display" would leave the game's own.
            graphics.refresh_rate_mode = 2;  // a rate of its own
            graphics.manual_refresh_rate = 60;
        }
        vornic::store_graphics_config(graphics);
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
    ->Args({640, 0})
    ->Args({1280, 0})
    ->Args({320, 1})
    ->Args({640, 1})
    ->Args({1280, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
