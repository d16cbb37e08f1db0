/*
 * Checks how the runtime keeps a game's save: a memory buffer, a background saving thread and the
 * .bin, .bak and .temp files on disk. Tests load the buffer with prepare_save_memory or
 * init_save_memory, change it, then get it to disk by a direct write, by the saving thread, or by
 * switching to another save file. They compare the buffer, the file bytes and a write counter
 * taken relative to an earlier reading. Tests that need changes queued before the thread runs use
 * prepare_save_memory and start the thread themselves. Joining the thread flushes pending changes,
 * so files are read after the join.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/save.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace save_memory_test {

namespace fs = std::filesystem;
using kalvo::SaveKind;

// The runtime takes the kind as a plain integer, and a scoped enum does not convert to one by
// itself.
constexpr uint32_t kind(SaveKind k) { return static_cast<uint32_t>(k); }

// Each test has its own data folder and game id; the saving thread never
// outlives a test.
class SaveMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        kalvo::set_data_folder(data.path());
        kalvo::set_save_type(kind(SaveKind::any));
    }
    void TearDown() override {
        // Must come before the fixture's members are destroyed, because the thread writes into the
        // folder that data owns. Tests that already joined, or started no thread, reach this call
        // too.
        kalvo::join_saving_thread();
        kalvo::set_save_type(0);
    }

    fs::path save_file() const { return fs::path(data.path()) / "saves" / (id + ".bin"); }
    // += appends to the file name itself, giving "<id>.bin.bak"; the / operator would make ".bak"
    // an entry below the save file.
    fs::path backup() const { return fs::path(save_file()) += ".bak"; }
    fs::path temp() const { return fs::path(save_file()) += ".temp"; }

    // Reads the save the way a game would: it is copied into console memory at 0x80010000, then
    // fetched byte by byte with read_u8, so the result follows console byte addressing. Whatever
    // stood in that part of console memory is overwritten.
    std::vector<uint8_t> buffer(uint32_t size) {
        std::vector<uint8_t> out(size);
        uint8_t* rdram = fh_test::console_memory();
        kalvo::save_read_to_rdram(rdram, 0x80010000, 0, size);
        for (uint32_t i = 0; i < size; ++i) out[i] = kalvo::read_u8(rdram, 0x80010000 + i);
        return out;
    }

    // Waits (generously, for loaded sanitizer runs) until the saving thread has
    // made `count` file writes in all; false when it never got there.
    static bool wait_for_writes(uint64_t count) {
        // 3000 rounds of 5 ms give a limit of about 15 seconds.
        for (int i = 0; i < 3000 && kalvo::save_file_write_count() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The counter is read again because the last write may land during the final sleep.
        return kalvo::save_file_write_count() >= count;
    }

    fh_test::TempFolder data;
    // Built from the running test's name, for example "save.ShortFileFillsOnlyItsLength", so the
    // file paths differ between tests.
    std::string id = std::string("save.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(SaveMemoryTest, KindsGiveTheirBufferSizesAndAccess) {
    struct Row {
        uint32_t kind;
        uint32_t size;
        bool eeprom, sram, flash;
    };
    // Kind 5 opens all three access types at the largest size. Values outside the known kinds,
    // such as 6 and 0xFFFFFFFF, must give size 0 and no access.
    const Row rows[] = {
        {0, 0, false, false, false},          {1, 512, true, false, false},   {2, 2048, true, false, false},
        {3, 32768, false, true, false},       {4, 131072, false, false, true}, {5, 131072, true, true, true},
        {6, 0, false, false, false},          {0xFFFFFFFF, 0, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        // The three access checks take no argument and depend on this setting, while
        // save_size_for_kind gets the kind passed in.
        kalvo::set_save_type(r.kind);
        EXPECT_EQ(kalvo::save_size_for_kind(r.kind), r.size);
        EXPECT_EQ(kalvo::eeprom_allowed(), r.eeprom);
        EXPECT_EQ(kalvo::sram_allowed(), r.sram);
        EXPECT_EQ(kalvo::flash_allowed(), r.flash);
    }
}

TEST_F(SaveMemoryTest, FirstStartCreatesTheFolderAndWritesNothing) {
    const uint64_t writes = kalvo::save_file_write_count();
    kalvo::init_save_memory(id);
    EXPECT_TRUE(fs::is_directory(fs::path(data.path()) / "saves"));
    EXPECT_EQ(kalvo::current_save_file_path(), save_file());
    EXPECT_EQ(buffer(131072), std::vector<uint8_t>(131072, 0));
    // Joining first means that a write made at shutdown would still be counted below.
    kalvo::join_saving_thread();
    EXPECT_EQ(kalvo::save_file_write_count(), writes);
    EXPECT_FALSE(fs::exists(save_file()));
}

TEST_F(SaveMemoryTest, ShortFileFillsOnlyItsLength) {
    kalvo::set_save_type(kind(SaveKind::eeprom_4k));
    // The file has to be in place before prepare_save_memory loads it, so the test makes the
    // folder itself.
    fs::create_directories(save_file().parent_path());
    ASSERT_TRUE(fh_test::write_file(save_file().string(), std::vector<uint8_t>(100, 0x77)));
    kalvo::prepare_save_memory(id);
    // Of the 512 bytes, the first 100 come from the file and the other 412 must read as zero.
    std::vector<uint8_t> want(512, 0);
    std::fill_n(want.begin(), 100, 0x77);
    EXPECT_EQ(buffer(512), want);
}

TEST_F(SaveMemoryTest, BurstOfChangesGivesOneWrite) {
    kalvo::prepare_save_memory(id);
    // The changes queue up before the thread runs, so they all fall in its
    // first cycle whatever the machine's load.
    for (uint32_t i = 0; i < 100; ++i) {
        const uint8_t b = static_cast<uint8_t>(i + 1);
        kalvo::save_write_bytes(&b, i * 8, 1);
    }
    const uint64_t before = kalvo::save_file_write_count();
    kalvo::start_saving_thread();
    ASSERT_TRUE(wait_for_writes(before + 1));
    // Joining before the exact count catches a surplus write, including one made by the shutdown
    // flush.
    kalvo::join_saving_thread();
    EXPECT_EQ(kalvo::save_file_write_count(), before + 1);

    std::vector<uint8_t> file = fh_test::read_file(save_file().string());
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ(file[0], 1);
    // The last change has i = 99, so it put the value 100 at offset 792.
    EXPECT_EQ(file[99 * 8], 100);
    EXPECT_FALSE(fs::exists(temp()));
    EXPECT_FALSE(fs::exists(backup()));  // one write: nothing older to keep
}

TEST_F(SaveMemoryTest, LongBurstIsCutAfter129Changes) {
    kalvo::prepare_save_memory(id);
    // With a cut after 129 changes, the first write covers 129 of these 200 and the second the
    // remaining 71.
    for (uint32_t i = 0; i < 200; ++i) kalvo::save_fill(i, 1, 0xAB);
    const uint64_t before = kalvo::save_file_write_count();
    kalvo::start_saving_thread();
    ASSERT_TRUE(wait_for_writes(before + 2));
    kalvo::join_saving_thread();
    EXPECT_EQ(kalvo::save_file_write_count(), before + 2);
    // The second write found the first one's file and kept it as the backup.
    EXPECT_TRUE(fs::exists(backup()));
}

TEST_F(SaveMemoryTest, WritesGoThroughTemporaryAndBackupFiles) {
    kalvo::prepare_save_memory(id);
    kalvo::save_fill(0, 4, 0x11);
    ASSERT_TRUE(kalvo::write_save_file());
    // A different value from the first write shows which generation ends up in which file: 0x22 in
    // the main file, 0x11 in the backup.
    kalvo::save_fill(0, 4, 0x22);
    ASSERT_TRUE(kalvo::write_save_file());

    EXPECT_EQ(fh_test::read_file(save_file().string())[0], 0x22);
    EXPECT_EQ(fh_test::read_file(backup().string())[0], 0x11);
    EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(SaveMemoryTest, FailedWriteIsReportedAndKeepsTheBuffer) {
    kalvo::prepare_save_memory(id);
    kalvo::save_fill(0, 4, 0x33);
    // Needs the saves folder to exist already, so it follows prepare_save_memory.
    fs::create_directory(temp());  // the temporary file cannot be opened
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kalvo::write_save_file());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to write to the save file."), std::string::npos);
    EXPECT_EQ(buffer(4), std::vector<uint8_t>(4, 0x33));

    // The change is still pending: the shutdown flush writes it once the folder is gone.
    fs::remove(temp());
    kalvo::start_saving_thread();
    kalvo::join_saving_thread();
    std::vector<uint8_t> file = fh_test::read_file(save_file().string());
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ(file[0], 0x33);
}

TEST_F(SaveMemoryTest, DamagedMainFileFallsBackToTheBackup) {
    fs::create_directories(save_file().parent_path());
    const std::vector<uint8_t> good(131072, 0x5C);
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(const fs::path& file);
    };
    const Row rows[] = {
        {"missing", [](const fs::path& f) { fs::remove(f); }},
        {"cut short by an interrupted write",
         [](const fs::path& f) { fh_test::write_file(f.string(), std::vector<uint8_t>(10, 0xEE)); }},
        {"empty", [](const fs::path& f) { fh_test::write_file(f.string(), {}); }},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Clears what the previous row left. The "a folder" row could not create its directory
        // over an existing file.
        fs::remove_all(save_file());
        ASSERT_TRUE(fh_test::write_file(backup().string(), good));
        r.damage(save_file());
        testing::internal::CaptureStderr();
        kalvo::prepare_save_memory(id);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(buffer(131072), good);
    }
}

TEST_F(SaveMemoryTest, ChangesJustBeforeShutdownAreWritten) {
    kalvo::prepare_save_memory(id);
    // The value changes every round, so a file left from the round before cannot satisfy the
    // check.
    for (uint8_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE(static_cast<int>(round));
        kalvo::start_saving_thread();
        // There is no wait between the change and the join, so the byte reaches the file even if
        // the thread has had no cycle of its own yet.
        kalvo::save_fill(0x40, 1, round);
        kalvo::join_saving_thread();
        std::vector<uint8_t> file = fh_test::read_file(save_file().string());
        ASSERT_EQ(file.size(), 131072u);
        EXPECT_EQ(file[0x40], round);
    }
}

TEST_F(SaveMemoryTest, SwitchingFlushesThenLoadsTheOtherFile) {
    kalvo::init_save_memory(id);
    const fs::path other = fs::path(data.path()) / "saves" / "mod_x" / "slot_y.bin";
    fs::create_directories(other.parent_path());
    ASSERT_TRUE(fh_test::write_file(other.string(), std::vector<uint8_t>(131072, 0x42)));

    kalvo::save_fill(0, 8, 0x99);  // pending when the switch is asked for
    ASSERT_TRUE(kalvo::switch_save_file("mod_x", "slot_y"));
    EXPECT_EQ(kalvo::current_save_file_path(), other);
    EXPECT_EQ(buffer(8), std::vector<uint8_t>(8, 0x42));
    // Index 7 is the last of the eight filled bytes; the pending change went to the old file, not
    // to the one switched to.
    EXPECT_EQ(fh_test::read_file(save_file().string())[7], 0x99);

    ASSERT_TRUE(kalvo::switch_save_file("", "plain"));
    EXPECT_EQ(kalvo::current_save_file_path(), fs::path(data.path()) / "saves" / "plain.bin");

    // Without a saving thread the switch writes the pending change itself.
    kalvo::join_saving_thread();
    // Made while plain.bin is current, so it has to land there although slot_y is the current file
    // once the switch returns.
    kalvo::save_fill(0, 1, 0x5E);
    ASSERT_TRUE(kalvo::switch_save_file("mod_x", "slot_y"));
    EXPECT_EQ(fh_test::read_file((fs::path(data.path()) / "saves" / "plain.bin").string())[0], 0x5E);
}

// A change written by a switch must not start another write afterwards: that
// write would go to whatever file is current by then, with whatever buffer.
TEST_F(SaveMemoryTest, SwitchLeavesNoWriteBehind) {
    kalvo::prepare_save_memory(id);
    const fs::path other = fs::path(data.path()) / "saves" / "other.bin";
    ASSERT_TRUE(fh_test::write_file(other.string(), std::vector<uint8_t>(131072, 0x42)));
    // No saving thread runs yet, so the switch below makes the one expected write itself.
    kalvo::save_fill(0, 8, 0x99);
    const uint64_t before = kalvo::save_file_write_count();
    ASSERT_TRUE(kalvo::switch_save_file("", "other"));
    EXPECT_EQ(kalvo::save_file_write_count(), before + 1);

    kalvo::start_saving_thread();
    // Long enough for several of the thread's 10 ms cycles on an idle machine; a
    // slower machine can only make the check pass, never fail.
    for (int i = 0; i < 60 && kalvo::save_file_write_count() == before + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kalvo::join_saving_thread();
    EXPECT_EQ(kalvo::save_file_write_count(), before + 1);
    // Writing over an existing file leaves a .bak beside it, so a missing backup shows that
    // other.bin was not written again.
    EXPECT_FALSE(fs::exists(fs::path(other) += ".bak")) << "the other file was rewritten";
}

TEST_F(SaveMemoryTest, SaveNamesFromModsStayInTheSavesFolder) {
    kalvo::init_save_memory(id);
    struct Row {
        const char* subfolder;
        const char* name;
    };
    // Covers empty and dot names, both kinds of slash, parent folders and absolute paths. Absolute
    // ones matter because joining "/tmp" to a path with the / operator discards the left side.
    const Row refused[] = {
        {"", ""},        {"", ".."},         {"", "."},          {"", "a/b"},       {"", "/etc/passwd"},
        {"", "a\\b"},    {"..", "name"},     {"/tmp", "name"},   {"x/..", "name"},  {"mod", "../../escape"},
    };
    for (const Row& r : refused) {
        SCOPED_TRACE(std::string(r.subfolder) + " | " + r.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kalvo::switch_save_file(r.subfolder, r.name));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(kalvo::set_save_file_path(r.subfolder, r.name));
        // A refused name must leave the current file as it was, through either call.
        EXPECT_EQ(kalvo::current_save_file_path(), save_file());
    }
    // The explicit length 3 keeps the NUL and the "b"; without it the string would end at "a".
    std::string with_nul("a\0b", 3);
    EXPECT_FALSE(kalvo::set_save_file_path("", with_nul));
    // Dots inside a longer name are accepted; it is "." or ".." as a whole component that is
    // refused.
    EXPECT_TRUE(kalvo::set_save_file_path("mod.id-1", "slot..2"));

    // Names the file system cannot hold with the file's suffixes (".bin.temp")
    // are refused like any other, never thrown from the file calls.
    const std::string longest(246, 'n');
    // The suffixes add 9 characters, so 246 gives a name of 255, the usual file system limit, and
    // 247 gives 256.
    const std::string too_long(247, 'n');
    const std::string far_too_long(400, 'n');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kalvo::switch_save_file("", too_long));
    EXPECT_FALSE(kalvo::switch_save_file(far_too_long, "slot"));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(kalvo::switch_save_file(longest, longest));
    kalvo::save_fill(0, 1, 0x7A);
    kalvo::join_saving_thread();
    EXPECT_EQ(fh_test::read_file((fs::path(data.path()) / "saves" / longest / (longest + ".bin")).string())[0], 0x7A);
}

TEST_F(SaveMemoryTest, CopiesBeyondTheBufferAreClipped) {
    kalvo::set_save_type(kind(SaveKind::eeprom_4k));
    kalvo::prepare_save_memory(id);
    const std::vector<uint8_t> bytes(16, 0xF0);
    // 508 + 16 passes the end of the 512-byte buffer, so four bytes, at 508 to 511, are stored and
    // twelve dropped.
    kalvo::save_write_bytes(bytes.data(), 508, 16);
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, which looks in range. The fill must still
    // change nothing, neither at the end nor at the start of the buffer.
    kalvo::save_fill(0xFFFFFFF0, 0x20, 0x01);
    std::vector<uint8_t> want(512, 0);
    std::fill(want.begin() + 508, want.end(), 0xF0);
    EXPECT_EQ(buffer(512), want);
}

}  // namespace
