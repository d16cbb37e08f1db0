// The program ends when it is asked to. A message box it waits on ends on
// SIGTERM, SIGINT and SIGHUP with the status its OK would have given (a fatal
// error's box with the error's status, a box after which the program goes on with
// 0, as quitting), and takes its box off the screen; while the game runs, or
// before it has started, a signal quits it as closing the window does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "entry/end_signals.h"
#include "fh_paths.h"
#include "support/cartridge.h"
#include "support/program_run.h"
#include "support/program_start.h"
#include "support/window_pixels.h"
#include "window/window.h"

namespace fh_end_signals_test {

constexpr const char* kBoxTitle = "Fernhollow: Rozazuded";

struct SignalCase {
    int signal;
    const char* name;
};
constexpr SignalCase kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

std::string proc_text(int pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True while the process exists and has not ended (a zombie has ended).
bool still_running(int pid) {
    const std::string stat = proc_text(pid, "stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Whether the process (its first thread) has a child: the box is shown by one.
bool has_child_process(int pid) {
    return proc_text(pid, ("task/" + std::to_string(pid) + "/children").c_str()).find_first_of("0123456789") !=
           std::string::npos;
}

int count_boxes(void* display) {
    const std::vector<std::string> titles = fh_test::dialog_window_titles(display);
    return static_cast<int>(std::count(titles.begin(), titles.end(), kBoxTitle));
}

// Waits until `pid` waits on its box: a child of it shows a dialog with the
// window's title. False when the process ended first, or after a minute (a guard
// against a hang, not a measure of anything).
bool wait_for_box(int pid, void* display) {
    for (int step = 0; step < 600; ++step) {
        if (!still_running(pid)) return false;
        if (has_child_process(pid) && count_boxes(display) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class EndSignalBoxTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the box needs an X server (Xvfb)";
        m_display = fh_test::open_x_display();
        ASSERT_NE(m_display, nullptr) << "no X server at DISPLAY";
        ASSERT_EQ(count_boxes(m_display), 0) << "a box of an earlier run is still up";
    }
    void TearDown() override {
        if (m_display != nullptr) fh_test::close_x_display(m_display);
    }

    void* m_display = nullptr;
};

// The player's first start without a ROM, under a desktop: the fatal error's box.
TEST_F(EndSignalBoxTest, TheFatalErrorsBoxEndsWithTheErrorsStatus) {
    fh_test::TempFolder data;
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        fh_test::ProgramSpec spec;
        spec.path = FH_PROGRAM_PATH;
        spec.args = {"--data", data.path()};
        spec.set = {{"SDL_AUDIODRIVER", "dummy"}};
        spec.unset = {"KALVOLAUNCHER", "KALVOLAUNCHER_DATA", "FH_VOLUME", "FH_STICKS"};
        spec.working_folder = data.path();
        spec.timeout_seconds = 60;
        fh_test::RunningProgram program = fh_test::start_program(spec);
        ASSERT_GT(program.pid, 0);
        const bool shown = wait_for_box(program.pid, m_display);
        kill(program.pid, c.signal);
        const fh_test::ProgramRun run = fh_test::finish_program(program);
        ASSERT_TRUE(shown) << "the box never showed (a core X font, xfonts-base, is needed under Xvfb)\n"
                           << run.output;
        EXPECT_FALSE(run.timed_out) << "the program, or its box, outlived the signal\n" << run.output;
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exit_status, 3) << run.output;
        EXPECT_THAT(run.output, testing::HasSubstr("ROM not found."));
        EXPECT_EQ(count_boxes(m_display), 0) << "the box is gone with the program";
    }
}

int g_box_kind = 0;

// A child that shows a box after which the program would go on, then leaves
// with 9: a signal must end it before, with 0.
[[noreturn]] void show_box_then_leave() {
    fh::install_end_signal_handlers();
    if (g_box_kind == 0) {
        fh::show_warning_box("The data folder cannot be written.");
    } else {
        fh::display_runtime_error("Error opening stored ROM! Please restart this program.");
    }
    _exit(9);
}

TEST_F(EndSignalBoxTest, ABoxThePlayGoesOnAfterEndsWithStatusZero) {
    const char* kinds[] = {"warning box", "runtime error box"};
    for (int kind = 0; kind < 2; ++kind) {
        for (const SignalCase& c : kSignals) {
            SCOPED_TRACE(std::string(kinds[kind]) + ", " + c.name);
            g_box_kind = kind;
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) show_box_then_leave();
            const bool shown = wait_for_box(pid, m_display);
            kill(pid, c.signal);
            int status = 0;
            bool ended = false;
            for (int step = 0; step < 300 && !ended; ++step) {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            ASSERT_TRUE(shown) << "the box never showed";
            EXPECT_TRUE(ended) << "the box outlived the signal";
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            for (int step = 0; step < 50 && count_boxes(m_display) > 0; ++step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_EQ(count_boxes(m_display), 0) << "the box is gone with the program";
        }
    }
}

// ---- while the game runs, and before it starts ------------------------------------------------

int g_signal = SIGTERM;

void signalling_entry(uint8_t*, kalvo_context*) {
    std::fprintf(stderr, "[test] entry ran\n");
    kill(getpid(), g_signal);
}

[[noreturn]] void run_game_then_signal(int signal) {
    g_signal = signal;
    fh::install_end_signal_handlers();
    fh_test::run_until_quit(signalling_entry);
}

[[noreturn]] void signal_before_the_window_loop(int signal) {
    fh::install_end_signal_handlers();
    kill(getpid(), signal);
    fh_test::run_until_quit(signalling_entry);
}

class EndSignalRuntimeTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window loop needs an X server (Xvfb)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(EndSignalRuntimeTest, ASignalWhileTheGameRunsQuitsItAsClosingTheWindowDoes) {
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_game_then_signal(c.signal), testing::ExitedWithCode(0),
                    "\\[test\\] entry ran\n(.|\n)*\\[test\\] runtime returned: exit flag 1");
    }
}

TEST_F(EndSignalRuntimeTest, ASignalDuringTheStartUpEndsItBeforeTheGameStarts) {
    EXPECT_EXIT(signal_before_the_window_loop(SIGTERM), testing::ExitedWithCode(0),
                testing::AllOf(testing::HasSubstr("[test] runtime returned: exit flag 1"),
                               testing::Not(testing::HasSubstr("[test] entry ran"))));
}

}  // namespace fh_end_signals_test
