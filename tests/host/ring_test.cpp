/*
 * Drives the event ring with invented millisecond stamps, so seconds of game time pass without
 * waiting. Besides storing an event, a call to record may echo it to stderr, write ring.log, dump
 * console memory or report a stall, and the tests watch these through captured stderr and files in
 * the current folder. That folder and fh::console_memory_base are process-wide, so the fixture
 * saves both and puts them back. Ring tests pass their settings directly; only the last test goes
 * through the environment.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debug/ring.h"
#include "host_state.h"
#include "kalvo/runtime.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace {

// A final newline adds no empty entry, so the size is the number of printed lines, and empty text
// gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The ring prints only to a C stream, so the text takes a detour through a temporary file that
// vanishes when closed. The rewind is required between writing and reading the same stream. If no
// file can be made the result is empty, which fails the caller's comparison.
std::string ring_text(fh::EventRing& ring) {
    std::FILE* f = std::tmpfile();
    if (!f) return {};
    ring.print(f);
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

// A missing file gives an empty string, so the comparison in the test fails instead of the helper.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test runs in its own empty folder: the ring writes its files to the
// current folder.
class EventRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = std::filesystem::current_path();
        ASSERT_FALSE(m_folder.path().empty());
        std::filesystem::current_path(m_folder.path());
        // Another test in the same process may have set the base. Starting from null gives the
        // state before the game's entry function has run.
        m_previous_base = fh::console_memory_base.load();
        fh::console_memory_base.store(nullptr);
    }
    void TearDown() override {
        fh::console_memory_base.store(m_previous_base);
        // Leaves the folder before the fixture's members are destroyed, so it is no longer the
        // current one when m_folder goes.
        std::filesystem::current_path(m_previous);
    }
    static bool exists(const char* name) { return std::filesystem::exists(name); }

private:
    fh_test::TempFolder m_folder;
    std::filesystem::path m_previous;
    uint8_t* m_previous_base = nullptr;
};

// The ring holds 4000 events but counts all it was given. Stamps are right-aligned in seven
// columns, and a longer one such as 12345678 is printed whole.
TEST_F(EventRingTest, KeepsTheNewestEventsOldestFirst) {
    fh::EventRing ring({});
    ring.record(7, "dl begin", 0x80100000, 0x80200000, 0);
    EXPECT_EQ(ring_text(ring),
              "[ring] last 1 of 1 debug events\n"
              "[ring]       7 ms dl begin: 80100000 80200000 00000000\n");

    // Adds 4000 events to the one already there, one more than fits.
    for (uint32_t i = 1; i < 4001; ++i) ring.record(1000 + i, "main msg type", i, 0, 0);
    std::vector<std::string> lines = lines_of(ring_text(ring));
    // One header line and 4000 events.
    ASSERT_EQ(lines.size(), 4001u);
    EXPECT_EQ(lines[0], "[ring] last 4000 of 4001 debug events");
    // The first event fell out; the list starts with the second one.
    EXPECT_EQ(lines[1], "[ring]    1001 ms main msg type: 00000001 00000000 00000000");
    // The last loop value is 4000, which is 0xFA0, stamped 1000 + 4000.
    EXPECT_EQ(lines[4000], "[ring]    5000 ms main msg type: 00000FA0 00000000 00000000");

    ring.record(12345678, "vi swap buffer", 0xFFFFFFFF, 1, 2);
    lines = lines_of(ring_text(ring));
    EXPECT_EQ(lines[0], "[ring] last 4000 of 4002 debug events");
    EXPECT_EQ(lines[1], "[ring]    1002 ms main msg type: 00000002 00000000 00000000");
    EXPECT_EQ(lines[4000], "[ring] 12345678 ms vi swap buffer: FFFFFFFF 00000001 00000002");
}

TEST_F(EventRingTest, TraceEchoesTheFirstFortyOfEachLabelText) {
    fh::RingSettings settings;
    settings.trace = true;
    fh::EventRing ring(settings);
    ::testing::internal::CaptureStderr();
    // One event more than the limit: i runs to 40, and the last line echoed is i = 39, or 0x27.
    for (uint32_t i = 0; i < 41; ++i) ring.record(i, "dl begin", i, 2, 3);
    ring.record(50, "dl end", 9, 0, 0);
    // The count belongs to the label's text, not to one pointer to it.
    char same_text[] = "dl begin";
    // An array has an address of its own. Forty echoes of this text are already used up, so a
    // count kept per pointer would print a 42nd line and fail the size check.
    ring.record(51, same_text, 10, 0, 0);
    const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "[fh] dl begin: 00000000 00000002 00000003");
    EXPECT_EQ(lines[39], "[fh] dl begin: 00000027 00000002 00000003");
    EXPECT_EQ(lines[40], "[fh] dl end: 00000009 00000000 00000000");

    fh::EventRing quiet({});
    ::testing::internal::CaptureStderr();
    quiet.record(1, "dl begin", 1, 2, 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(EventRingTest, RingDumpIsWrittenOnceAtItsTime) {
    fh::RingSettings settings;
    settings.ring_dump_ms = 5000;
    fh::EventRing ring(settings);
    // One millisecond short of the limit; the next event meets it exactly.
    ring.record(4999, "sched msg", 1, 0, 0);
    EXPECT_FALSE(exists("ring.log"));
    ring.record(5000, "sched msg", 2, 0, 0);
    ASSERT_TRUE(exists("ring.log"));
    // The event that triggers the dump is in it, so it is stored before the file is written.
    EXPECT_EQ(file_text("ring.log"),
              "[ring] last 2 of 2 debug events\n"
              "[ring]    4999 ms sched msg: 00000001 00000000 00000000\n"
              "[ring]    5000 ms sched msg: 00000002 00000000 00000000\n");
    // Removed so that a second dump would show up as a new file.
    std::filesystem::remove("ring.log");
    ring.record(6000, "sched msg", 3, 0, 0);
    EXPECT_FALSE(exists("ring.log"));

    fh::EventRing off({});
    off.record(100000, "sched msg", 1, 0, 0);
    EXPECT_FALSE(exists("ring.log"));
}

TEST_F(EventRingTest, RamDumpsWaitForConsoleMemoryAndTakeOnePerEvent) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    fh_test::clear_console_memory();
    kalvo::write_u32(rdram, 0x80000000, 0x11223344);
    kalvo::write_u8(rdram, 0x801FFFFF, 0xEE);  // the last byte dumped (stored at 0x801FFFFC)
    kalvo::write_u32(rdram, 0x80200000, 0xBADBAD00);  // just past the dump

    fh::RingSettings settings;
    // The files are named after these times and not after the event that triggers them:
    // ram_1000.bin is written at 1600.
    settings.ram_dump_ms = {1000, 2000, 3000};
    fh::EventRing ring(settings);
    // Before the entry function has recorded the base nothing is written and
    // the entry waits.
    ring.record(900, "sched msg", 0, 0, 0);
    // Past the first entry's time but without a base. The entry must stay pending, not be used up.
    ring.record(1500, "sched msg", 0, 0, 0);
    EXPECT_FALSE(exists("ram_1000.bin"));
    fh::console_memory_base.store(rdram);
    ring.record(1600, "sched msg", 0, 0, 0);
    ASSERT_TRUE(exists("ram_1000.bin"));
    ring.record(1700, "sched msg", 0, 0, 0);
    EXPECT_FALSE(exists("ram_2000.bin"));
    // Both remaining entries are due: one dump per event.
    ring.record(3500, "sched msg", 0, 0, 0);
    EXPECT_TRUE(exists("ram_2000.bin"));
    EXPECT_FALSE(exists("ram_3000.bin"));
    ring.record(3600, "sched msg", 0, 0, 0);
    EXPECT_TRUE(exists("ram_3000.bin"));

    const std::vector<uint8_t> dump = fh_test::read_file("ram_1000.bin");
    // 0x200000 bytes, from 0x80000000 up to 0x801FFFFF, which leaves out the marker at 0x80200000.
    ASSERT_EQ(dump.size(), 2097152u);
    // Words as stored: host byte order.
    EXPECT_EQ(dump[0], 0x44);
    EXPECT_EQ(dump[3], 0x11);
    // Within a word stored in host order the console's last byte comes first, so the byte written
    // at 0x1FFFFF is found at 0x1FFFFC.
    EXPECT_EQ(dump[0x1FFFFC], 0xEE);
    EXPECT_EQ(std::filesystem::file_size("ram_2000.bin"), 2097152u);
}

TEST_F(EventRingTest, StallIsReportedOnceAt1001MsAfterTheLastFrameDone) {
    fh::EventRing ring({});
    ::testing::internal::CaptureStderr();
    // Without any frame-done message there is nothing to measure from.
    ring.record(1000, "main msg type", 1, 0, 0);
    ring.record(2500, "main msg type", 1, 0, 0);
    ring.record(3000, "main msg type", 2, 0, 0);  // frame done
    ring.record(3500, "main msg type", 1, 0, 0);
    ring.record(4000, "main msg type", 1, 0, 0);  // 1000 ms: not yet
    ring.record(4001, "sched msg", 1, 0, 0);      // other labels are not watched
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists("stall.log"));

    ::testing::internal::CaptureStderr();
    // 4001 - 3000 = 1001 ms, the first value over the limit. The previous event had the same
    // stamp, so it is the label that makes the difference.
    ring.record(4001, "main msg type", 5, 0, 0);
    ring.record(6000, "main msg type", 2, 0, 0);
    // Comes 3000 ms after the frame done at 6000, yet a ring reports only once.
    ring.record(9000, "main msg type", 1, 0, 0);  // a second stall is not reported
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[fh] frame pipeline stalled at 3000 ms, events written to stall.log\n");
    ASSERT_TRUE(exists("stall.log"));
    const std::vector<std::string> lines = lines_of(file_text("stall.log"));
    // A header and the seven events recorded up to the report; the later ones are missing, so the
    // file was not written again.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "[ring] last 7 of 7 debug events");
    EXPECT_EQ(lines[7], "[ring]    4001 ms main msg type: 00000005 00000000 00000000");
}

// A message stamped just before the last frame-done (two threads reading the
// clock in one order and taking the lock in the other) is no stall.
TEST_F(EventRingTest, EventStampedBeforeTheLastFrameDoneIsNoStall) {
    fh::EventRing ring({});
    ::testing::internal::CaptureStderr();
    ring.record(5001, "main msg type", 2, 0, 0);
    // In 32-bit unsigned arithmetic 5000 - 5001 wraps to 4294967295, which would pass for a huge
    // delay, so the order has to be checked before subtracting.
    ring.record(5000, "main msg type", 1, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists("stall.log"));
    // The one stall report is still there for a real stall.
    ::testing::internal::CaptureStderr();
    // 6002 - 5001 = 1001 ms: the early message neither used up the report nor moved the starting
    // point.
    ring.record(6002, "main msg type", 1, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[fh] frame pipeline stalled at 5001 ms, events written to stall.log\n");
}

// Restores one environment variable when it goes out of scope.
class ScopedEnv {
public:
    // A null value removes the variable for the scope. The name is kept as a pointer and must
    // outlive the object, as a literal does.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied at once, because the setenv below may invalidate what getenv
        // returned.
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) setenv(m_name, m_old.c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set but empty, so that each is restored as
    // it was.
    bool m_had = false;
};

TEST(RingSettingsTest, ReadFromTheEnvironmentLeniently) {
    // Null means unset. Trace goes by presence, so even "0" turns it on. Numbers are read up to
    // the first other character: "250ms" is 250 and "abc" is 0. A list ends at its first entry
    // that is no number, so "1000,x,3000" keeps only 1000, and a trailing comma adds nothing.
    struct Row {
        const char* trace;
        const char* ring_dump;
        const char* ram_dump;
        bool want_trace;
        uint32_t want_ring_dump;
        std::vector<uint32_t> want_ram_dump;
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, false, 0, {}},
        {"", "5000", "1000,2000", true, 5000, {1000, 2000}},
        {"0", "abc", "1000,x,3000", true, 0, {1000}},
        {nullptr, "", "x,1000", false, 0, {}},
        {nullptr, "250ms", "1000,2000,", false, 250, {1000, 2000}},
    };
    for (const Row& r : rows) {
        // Null is replaced by a dash, since a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(r.ring_dump ? r.ring_dump : "-") + " / " + (r.ram_dump ? r.ram_dump : "-"));
        // The three guards must stand before from_environment is called, and they restore the
        // variables at the end of each row.
        ScopedEnv trace("FH_TRACE", r.trace);
        ScopedEnv ring_dump("FH_RING_DUMP", r.ring_dump);
        ScopedEnv ram_dump("FH_RAM_DUMP", r.ram_dump);
        const fh::RingSettings s = fh::RingSettings::from_environment();
        EXPECT_EQ(s.trace, r.want_trace);
        EXPECT_EQ(s.ring_dump_ms, r.want_ring_dump);
        EXPECT_EQ(s.ram_dump_ms, r.want_ram_dump);
    }
}

}  // namespace
