/*
 * Exercises the timing, thread and native dialog helpers, partly with made-up time stamps and
 * partly against the live system. The sample timer is mostly fed explicit nanosecond stamps so
 * that its results are exact, while tests on the real clock check lower bounds or relations
 * between readings. Sleep statistics, thread names and priorities belong to one thread, so those
 * tests work inside a short-lived thread and join it. The dialog tests replace PATH, which is
 * shared by the whole process, and put it back when their scope ends.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/native_dialogs.h"
#include "app/platform.h"
#include "app/threads.h"
#include "app/timing.h"
#include "support/cartridge.h"

namespace timing_test {

using Vesmer::SampleTimer;
using Vesmer::ThreadPriority;

constexpr uint64_t Ms = 1000000;  // nanoseconds

TEST(SampleTimerTest, EndAddsWholeMicrosecondsAsMilliseconds) {
    struct Row {
        uint64_t lasted;  // nanoseconds
        double added;     // milliseconds
    };
    // The part below a microsecond is dropped, not rounded: 999 ns adds nothing, 1000999 ns counts
    // as 1000 microseconds or 1.0 ms, and 16666667 ns as 16666 microseconds or 16.666 ms.
    const Row rows[] = {
        {1500000, 1.5}, {999, 0.0}, {1000, 0.001}, {1000999, 1.0}, {16666667, 16.666},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lasted);
        SampleTimer timer(120);
        timer.startAt(5 * Ms);
        EXPECT_DOUBLE_EQ(timer.endAt(5 * Ms + r.lasted), r.added);
    }

    // Measurements accumulate until reset; an end without a start adds nothing.
    SampleTimer timer(120);
    timer.startAt(10 * Ms);
    timer.endAt(12 * Ms);
    timer.startAt(20 * Ms);
    // The return value is the running sum, not the last span: 2 ms from the first pair plus 3 ms
    // from this one.
    EXPECT_DOUBLE_EQ(timer.endAt(23 * Ms), 5.0);
    EXPECT_DOUBLE_EQ(timer.endAt(90 * Ms), 5.0);
    timer.reset();
    EXPECT_DOUBLE_EQ(timer.accumulated(), 0.0);
}

TEST(SampleTimerTest, RingWrapsAfterItsSize) {
    SampleTimer timer(120);
    ASSERT_EQ(timer.size(), 120u);
    // Pass i logs i microseconds, so a slot's value tells which pass wrote it: slot 1 still holds
    // 0.002 from pass 2, and slot 119 holds 0.120 from pass 120.
    for (int i = 1; i <= 121; ++i) {
        // Spans accumulate, so without this reset each pass would log the sum of all passes so
        // far.
        timer.reset();
        timer.startAt(1 * Ms);
        timer.endAt(1 * Ms + static_cast<uint64_t>(i) * 1000);
        timer.log();
    }
    // The 121st sample overwrote the first.
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_DOUBLE_EQ(timer.sample(0), 0.121);
    EXPECT_DOUBLE_EQ(timer.sample(1), 0.002);
    EXPECT_DOUBLE_EQ(timer.sample(119), 0.120);

    timer.clear();
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_DOUBLE_EQ(timer.sample(0), 0.0);
    EXPECT_DOUBLE_EQ(timer.average(), 0.0);
}

TEST(SampleTimerTest, LogAndRestartRecordsTheTimeBetweenCalls) {
    SampleTimer timer(4);
    timer.logAndRestartAt(100 * Ms);  // first call: nothing measured yet
    // Each call logs the time since the one before, 116 - 100 = 16 and 150 - 116 = 34, while the
    // first call's 0 still takes up slot 0.
    timer.logAndRestartAt(116 * Ms);
    timer.logAndRestartAt(150 * Ms);
    EXPECT_DOUBLE_EQ(timer.sample(0), 0.0);
    EXPECT_DOUBLE_EQ(timer.sample(1), 16.0);
    EXPECT_DOUBLE_EQ(timer.sample(2), 34.0);
    EXPECT_DOUBLE_EQ(timer.sample(3), 0.0);
    // The mean counts the unused zero sample too.
    EXPECT_DOUBLE_EQ(timer.average(), 50.0 / 4);

    // On the real clock the first call logs exactly 0 as well.
    SampleTimer live(8);
    live.logAndRestart();
    EXPECT_DOUBLE_EQ(live.sample(0), 0.0);
    EXPECT_EQ(live.index(), 1u);
}

TEST(SampleTimerTest, SamplesCanBeReadWhileTheOwnerLogs) {
    SampleTimer timer(16);
    std::atomic<bool> done{false};
    std::thread plot([&] {
        // What the editor does each frame: read every sample for its plot.
        while (!done.load()) {
            for (uint32_t i = 0; i < timer.size(); ++i) {
                const double value = timer.sample(i);
                // Logged values run from 1 to 2000 ms and unused slots hold 0, so any other value
                // would mean that the reader saw a partly written sample.
                EXPECT_TRUE(value == 0.0 || (value >= 1.0 && value <= 2000.0)) << value;
            }
            // Wrapping must not be visible halfway: a reader that saw the index equal to the size
            // would use it as a slot past the end.
            EXPECT_LT(timer.index(), timer.size());
        }
    });
    for (uint64_t i = 1; i <= 2000; ++i) {
        timer.reset();
        timer.startAt(1 * Ms);
        timer.endAt(1 * Ms + i * Ms);
        timer.log();
    }
    // Must come before the join, since the plot thread loops until it sees the flag.
    done.store(true);
    plot.join();
    // The index names the next slot to write, so the newest sample lies one before it, and slot 15
    // comes before slot 0. Here 2000 is 125 x 16, so the index is back at 0.
    EXPECT_DOUBLE_EQ(timer.sample(timer.index() == 0 ? 15 : timer.index() - 1), 2000.0);
}

TEST(ElapsedTimerTest, CountsForwardFromItsStart) {
    Vesmer::ElapsedTimer timer;
    // Read after the timer has started, so a sleep up to this deadline covers at least 2 ms of the
    // timer's own time and the lower bounds below hold.
    const uint64_t deadline = Vesmer::steadyNanoseconds() + 2 * Ms;
    Vesmer::preciseSleep(deadline);
    const int64_t micros = timer.elapsedMicroseconds();
    EXPECT_GE(micros, 2000);
    EXPECT_GE(timer.elapsedMilliseconds(), 2.0);
    EXPECT_GE(timer.elapsedSeconds(), 0.002);
    timer.restart();
    EXPECT_LT(timer.elapsedMicroseconds(), micros);
}

TEST(SleepStatisticsTest, ShortSleepsUpdateTheEstimateLongOnesDoNot) {
    Vesmer::SleepStatistics statistics;
    EXPECT_DOUBLE_EQ(statistics.estimate, 0.0001);

    // Descheduled sleeps are ignored.
    EXPECT_FALSE(statistics.observe(0.002));
    EXPECT_FALSE(statistics.observe(0.0155));
    EXPECT_EQ(statistics.count, 1u);
    EXPECT_DOUBLE_EQ(statistics.estimate, 0.0001);

    // The initial state counts as one observation of 0.1 ms; compare with the
    // two-pass mean and sample deviation over all observations.
    const std::vector<double> observed = {0.0001, 0.00015, 0.00012, 0.0004, 0.00011};
    // Seeded with the built-in observation, so five accepted sleeps make six values in all.
    std::vector<double> all = {0.0001};
    for (double seconds : observed) {
        EXPECT_TRUE(statistics.observe(seconds));
        all.push_back(seconds);
    }
    double mean = 0.0;
    for (double v : all) {
        mean += v;
    }
    mean /= static_cast<double>(all.size());
    double squares = 0.0;
    for (double v : all) {
        squares += (v - mean) * (v - mean);
    }
    EXPECT_EQ(statistics.count, all.size());
    EXPECT_NEAR(statistics.mean, mean, 1e-15);
    // The estimate is the mean plus two sample deviations, with n - 1 = 5 as the divisor. The
    // tolerance allows for rounding that differs between this two-pass sum and the observed
    // result.
    EXPECT_NEAR(statistics.estimate, mean + 2.0 * std::sqrt(squares / static_cast<double>(all.size() - 1)), 1e-12);
}

TEST(PreciseSleepTest, NeverReturnsBeforeTheDeadline) {
    // A fresh thread starts with the initial statistics.
    std::thread sleeper([] {
        // Held by value, so that the sleeps below cannot change what the later state is compared
        // with.
        const Vesmer::SleepStatistics before = Vesmer::currentThreadSleepStatistics();
        Vesmer::preciseSleep(Vesmer::steadyNanoseconds() - 5 * Ms);
        // The argument is an absolute stamp on the steady clock, not a duration, so 0 is a moment
        // long past.
        Vesmer::preciseSleep(0);
        const Vesmer::SleepStatistics& after = Vesmer::currentThreadSleepStatistics();
        // A past deadline neither sleeps nor learns anything.
        EXPECT_EQ(after.count, before.count);
        EXPECT_EQ(after.estimate, before.estimate);

        // The waits lie on both sides of the initial 0.1 ms estimate. Each element is spelled as
        // uint64_t because the list's type can only be deduced when all of them agree.
        for (uint64_t wait : {uint64_t{0}, uint64_t{20000}, uint64_t{150000}, 1 * Ms, 3 * Ms}) {
            SCOPED_TRACE(wait);
            const uint64_t deadline = Vesmer::steadyNanoseconds() + wait;
            Vesmer::preciseSleep(deadline);
            EXPECT_GE(Vesmer::steadyNanoseconds(), deadline);
        }
    });
    sleeper.join();
}

std::string nameOfCurrentThread() {
    // Zeroed, so a failed read gives an empty name; 64 bytes is well above the 16, terminator
    // included, that Linux allows for a thread name.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(ThreadNameTest, NamesAreCutToFifteenBytesOnACharacterBoundary) {
    struct Row {
        std::string given;
        std::string kept;
    };
    // "Vesmer Shader " is 14 bytes, so the euro sign would end at byte 17 and is dropped whole.
    // "Vesmer Pr" is 9, the two-byte letter makes 11, and "sent" fills the 15.
    const Row rows[] = {
        {"Vesmer Present", "Vesmer Present"},
        {"Vesmer Workload", "Vesmer Workload"},   // exactly 15 bytes
        {"Vesmer Workloads", "Vesmer Workload"},
        {"Vesmer Shader \xE2\x82\xAC", "Vesmer Shader "},               // a 3-byte euro sign would not fit
        {"Vesmer Pr\xC3\xA4sentieren", "Vesmer Pr\xC3\xA4sent"},        // a 2-byte letter fits whole
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.given);
        EXPECT_EQ(Vesmer::platformThreadName(r.given), r.kept);
        std::string seen;
        // A fresh thread for each row keeps one row's name from satisfying the next, and leaves
        // the test's own thread unnamed.
        std::thread named([&] {
            Vesmer::setCurrentThreadName(r.given);
            seen = nameOfCurrentThread();
        });
        named.join();
        EXPECT_EQ(seen, r.kept);
    }
}

TEST(ThreadPriorityTest, LevelsMapToNiceValuesPerThread) {
    struct Row {
        int level;
        int nice;
    };
    // A higher nice value means a lower priority, so level 0 gets 19. Level 9 names no priority
    // and falls back to 0, the same as level 3.
    const Row rows[] = {{0, 19}, {1, 10}, {2, 5}, {3, 0}, {4, -5}, {5, -10}, {9, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        EXPECT_EQ(Vesmer::niceValueOf(static_cast<ThreadPriority>(r.level)), r.nice);
    }

    const int mainNice = Vesmer::platformThreadNice();
    // A new thread inherits its creator's nice value. Starting from 10, going to 5 would be a
    // raise, which needs privileges; starting from 5 or less it is not.
    if (mainNice > 5) {
        GTEST_SKIP() << "the tests run niced to " << mainNice << ", so below normal would be a raise";
    }
    std::thread ranked([] {
        // Lowering a thread is always allowed.
        EXPECT_TRUE(Vesmer::setCurrentThreadPriority(ThreadPriority::BelowNormal));
        EXPECT_EQ(Vesmer::platformThreadNice(), 5);
        EXPECT_TRUE(Vesmer::setCurrentThreadPriority(ThreadPriority::Idle));
        EXPECT_EQ(Vesmer::platformThreadNice(), 19);
        // Back to normal through an out-of-range level, where privileges allow.
        const bool raised = Vesmer::setCurrentThreadPriority(static_cast<ThreadPriority>(9));
        // Either outcome is accepted, but the returned flag must agree with the thread's real
        // state: 0 after a success, still 19 after a refusal.
        EXPECT_EQ(Vesmer::platformThreadNice(), raised ? 0 : 19);
    });
    ranked.join();
    EXPECT_EQ(Vesmer::platformThreadNice(), mainNice);
}

// PATH set to one folder for the life of the object, then restored.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& folder) {
        const char* old = std::getenv("PATH");
        m_hadPath = old != nullptr;
        // Copied before setenv runs, because the pointer from getenv may not survive a change to
        // the variable.
        m_oldPath = old != nullptr ? old : "";
        setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedPath() {
        if (m_hadPath) {
            setenv("PATH", m_oldPath.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

private:
    // Tells an unset PATH from an empty one, which m_oldPath alone cannot, so that the destructor
    // restores the right state.
    bool m_hadPath = false;
    std::string m_oldPath;
};

TEST(NativeDialogsTest, NoDialogOnThisPlatformAnswersEmptyAndClearsTheFlag) {
    fh_test::TempFolder empty;
    // Declared after the folder and so destroyed before it: PATH is restored before the folder
    // object goes.
    ScopedPath path(empty.path());
    EXPECT_FALSE(Vesmer::NativeDialogs::available());
    Vesmer::NativeDialogs::init();
    const std::vector<Vesmer::NativeDialogs::Filter> filters = {{"Presets", "json"}};
    // Whatever is printed is captured and dropped, so this test does not depend on a message being
    // written or not.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Vesmer::NativeDialogs::openFile(filters).empty());
    EXPECT_FALSE(Vesmer::NativeDialogs::dialogOpen.load());
    EXPECT_TRUE(Vesmer::NativeDialogs::saveFile(filters).empty());
    EXPECT_TRUE(Vesmer::NativeDialogs::pickFolder().empty());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Vesmer::NativeDialogs::dialogOpen.load());
    Vesmer::NativeDialogs::deinit();
}

// A stand-in dialog program first on PATH: it notes its arguments, prints its answer and exits
// with its status, as the real one does for a choice (0) and a cancel (1).
TEST(NativeDialogsTest, TheDialogProgramsAnswerIsThePathAndStatusOneCancels) {
    struct Case {
        const char* name;
        const char* answer;
        int status;
        const char* expected;
    };
    // The last row prints a path but exits with 5, which shows that output counts as an answer
    // only together with status 0.
    const Case cases[] = {
        {"Chosen", "/home/me/packs/stone pack.vsz", 0, "/home/me/packs/stone pack.vsz"},
        {"Cancelled", "", 1, ""},
        {"Failed", "/ignored", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fh_test::TempFolder folder;
        const std::string script = std::string(folder.path()) + "/zenity";
        const std::string argsFile = std::string(folder.path()) + "/args";
        {
            // The enclosing block closes the stream before the script is run. Otherwise text could
            // still sit in the buffer, and Linux can refuse to execute a file that is open for
            // writing.
            std::ofstream out(script);
            // One line per argument makes the boundaries visible, so a filter split at its spaces
            // would show up as several lines.
            out << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << argsFile << "'; done\n";
            if (c.answer[0] != 0) {
                out << "printf '%s\\n' '" << c.answer << "'\n";
            }
            out << "exit " << c.status << "\n";
        }
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        ScopedPath path(std::string(folder.path()) + ":/usr/bin:/bin");
        ASSERT_TRUE(Vesmer::NativeDialogs::available());
        testing::internal::CaptureStderr();
        const std::filesystem::path answer = Vesmer::NativeDialogs::openFile({{"VSZ Files", "vsz,zip"}});
        const std::string errors = testing::internal::GetCapturedStderr();
        // The script ends its answer with a newline, which must be gone here, while the space
        // inside the path must survive.
        EXPECT_EQ(answer.string(), c.expected);
        // Only status 5 must leave a message on stderr; a choice and a cancel must both stay
        // silent.
        EXPECT_EQ(errors.empty(), c.status != 5) << errors;
        EXPECT_FALSE(Vesmer::NativeDialogs::dialogOpen.load());
        std::ifstream in(argsFile);
        std::stringstream args;
        args << in.rdbuf();
        // The list "vsz,zip" becomes "*.vsz *.zip" in one argument. As the script appends, a
        // second run with arguments would also break this equality.
        EXPECT_EQ(args.str(), "--file-selection\n--file-filter=VSZ Files | *.vsz *.zip\n");
    }
}

} // namespace
