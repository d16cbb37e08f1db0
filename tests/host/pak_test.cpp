// The controller pak image file: formatting a missing one, block reads and
// writes, the blocks past the card, and files that cannot be used, which are
// kept instead of being formatted over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fh_os/fh_os.h"
#include "fh_os/pak.h"
#include "kalvo/game.h"
#include "kalvo/memory.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace pak_test {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr uint32_t buffer = 0x80150000;

// The blank card, written out from its description: label block, four copies of
// the identity block, two inode tables with pages 5 to 127 free.
std::vector<uint8_t> expected_blank_card() {
    std::vector<uint8_t> card(32768, 0);
    card[0] = 0x81;
    for (int i = 1; i < 32; ++i) card[i] = static_cast<uint8_t>(i);
    const uint8_t identity[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x1A, 0x5F, 0x13, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF,
                                  0x66, 0x25, 0x99, 0xCD};
    for (int at : {0x20, 0x60, 0x80, 0xC0})
        for (int i = 0; i < 32; ++i) card[at + i] = identity[i];
    for (int table : {0x100, 0x200}) {
        card[table + 1] = 0x71;
        for (int byte = 0x0B; byte <= 0xFF; byte += 2) card[table + byte] = 0x03;
    }
    return card;
}

class PakTest : public fh_test::ConsoleMemoryTest {
protected:
    std::string file() const { return m_folder.file("controllerpak.mpk"); }

    std::vector<uint8_t> block_in_memory() {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < 32; ++i) bytes.push_back(kalvo::read_u8(rdram, buffer + i));
        return bytes;
    }
    void fill_buffer(uint8_t first) {
        for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, buffer + i, static_cast<uint8_t>(first + i));
    }

    fh_test::TempFolder m_folder;
};

TEST_F(PakTest, MissingFileIsFormattedAndBlocksReadAndWrite) {
    fh::ControllerPak pak(file(), true);
    CaptureStderr();
    ASSERT_EQ(pak.read_block(rdram, 0, buffer), 0);
    EXPECT_NE(GetCapturedStderr().find("[fh] controller pak: formatted a blank card in "), std::string::npos);
    std::vector<uint8_t> label = {0x81};
    for (uint8_t i = 1; i < 32; ++i) label.push_back(i);
    EXPECT_EQ(block_in_memory(), label);
    const std::vector<uint8_t> blank = fh_test::read_file(file());
    EXPECT_EQ(blank, expected_blank_card());
    EXPECT_EQ(pak.status(), 0);

    // Writing block 3 changes exactly its 32 bytes in the file.
    fill_buffer(0xA0);
    ASSERT_EQ(pak.write_block(rdram, 3, buffer), 0);
    const std::vector<uint8_t> written = fh_test::read_file(file());
    ASSERT_EQ(written.size(), 32768u);
    for (size_t i = 0; i < written.size(); ++i) {
        if (i >= 96 && i < 128) {
            ASSERT_EQ(written[i], static_cast<uint8_t>(0xA0 + i - 96)) << i;
        } else {
            ASSERT_EQ(written[i], blank[i]) << i;
        }
    }
    fill_buffer(0);
    ASSERT_EQ(pak.read_block(rdram, 3, buffer), 0);
    EXPECT_EQ(block_in_memory()[31], 0xBF);

    // A later run reads what this one wrote.
    fh::ControllerPak again(file(), true);
    ASSERT_EQ(again.read_block(rdram, 3, buffer), 0);
    EXPECT_EQ(block_in_memory()[0], 0xA0);
}

TEST_F(PakTest, BlocksPastTheCardReadZerosAndIgnoreWrites) {
    fh::ControllerPak pak(file(), true);
    for (uint32_t block : {1024u, 0xFFFFu}) {
        SCOPED_TRACE(block);
        fill_buffer(0x11);
        ASSERT_EQ(pak.read_block(rdram, block, buffer), 0);
        EXPECT_EQ(block_in_memory(), std::vector<uint8_t>(32, 0));
        fill_buffer(0x22);
        EXPECT_EQ(pak.write_block(rdram, block, buffer), 0);
        EXPECT_EQ(fh_test::read_file(file()), expected_blank_card());
    }
}

TEST_F(PakTest, WithoutAPakNothingIsTouched) {
    fh::ControllerPak pak(file(), false);
    fill_buffer(0x33);
    EXPECT_EQ(pak.read_block(rdram, 0, buffer), 1);
    EXPECT_EQ(pak.write_block(rdram, 0, buffer), 1);
    EXPECT_EQ(pak.status(), 1);
    EXPECT_EQ(block_in_memory()[0], 0x33);
    EXPECT_FALSE(fs::exists(file()));
}

// A file that is there but cannot be a card image is never formatted over: it is
// kept, copied to ".bad", and the game runs without a pak.
TEST_F(PakTest, UnusableFilesAreKept) {
    struct Row {
        const char* name;
        void (*make)(const std::string& path);
        bool copied;  // a ".bad" copy could be made
    };
    const Row rows[] = {
        {"100 bytes", [](const std::string& p) { fh_test::write_file(p, std::vector<uint8_t>(100, 0x5A)); }, true},
        {"32767 bytes", [](const std::string& p) { fh_test::write_file(p, std::vector<uint8_t>(32767, 0x5B)); }, true},
        // Unreadable as a file, whoever runs the test.
        {"a folder", [](const std::string& p) { fs::create_directories(fs::path(p) / "inside"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fh_test::TempFolder folder;
        const std::string path = folder.file("controllerpak.mpk");
        row.make(path);
        const std::vector<uint8_t> before = row.copied ? fh_test::read_file(path) : std::vector<uint8_t>{};
        fh::ControllerPak pak(path, true);
        fill_buffer(0x44);
        CaptureStderr();
        EXPECT_EQ(pak.read_block(rdram, 0, buffer), 1);
        const std::string out = GetCapturedStderr();
        EXPECT_EQ(pak.write_block(rdram, 0, buffer), 1);
        EXPECT_EQ(pak.status(), 1);
        EXPECT_NE(out.find("cannot be read or is shorter than 32768 bytes; kept"), std::string::npos) << out;
        EXPECT_NE(out.find("the game sees no pak\n"), std::string::npos) << out;
        EXPECT_EQ(block_in_memory()[0], 0x44);
        if (row.copied) {
            EXPECT_EQ(fh_test::read_file(path), before);
            EXPECT_EQ(fh_test::read_file(path + ".bad"), before);
        } else {
            EXPECT_TRUE(fs::is_directory(fs::path(path) / "inside"));
        }
    }
}

// A write that stopped between its steps leaves the whole previous image as the
// backup: that is used, and the damaged file is still kept aside.
TEST_F(PakTest, WholeBackupStandsInForADamagedOrMissingFile) {
    std::vector<uint8_t> saved = expected_blank_card();
    saved[96] = 0x77;
    for (bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged file" : "no file");
        fh_test::TempFolder folder;
        const std::string path = folder.file("controllerpak.mpk");
        ASSERT_TRUE(fh_test::write_file(path + ".bak", saved));
        if (damaged) {
            ASSERT_TRUE(fh_test::write_file(path, std::vector<uint8_t>(10, 1)));
        }
        fh::ControllerPak pak(path, true);
        CaptureStderr();
        ASSERT_EQ(pak.read_block(rdram, 3, buffer), 0);
        GetCapturedStderr();
        EXPECT_EQ(block_in_memory()[0], 0x77);
        if (damaged) {
            EXPECT_EQ(fh_test::read_file(path + ".bad"), std::vector<uint8_t>(10, 1));
        }
        fill_buffer(0);
        ASSERT_EQ(pak.write_block(rdram, 5, buffer), 0);
        const std::vector<uint8_t> now = fh_test::read_file(path);
        ASSERT_EQ(now.size(), 32768u);
        EXPECT_EQ(now[96], 0x77);
        EXPECT_EQ(now[160 + 31], 31);
    }
}

TEST_F(PakTest, FailedWriteIsReportedAndTheNextWriteCarriesEverything) {
    fh::ControllerPak pak(file(), true);
    ASSERT_EQ(pak.status(), 0);  // formats the card
    // A folder where the temporary file must go makes the write fail.
    fs::create_directories(file() + ".temp/blocked");
    fill_buffer(0x60);
    CaptureStderr();
    EXPECT_EQ(pak.write_block(rdram, 7, buffer), 0);
    const std::string out = GetCapturedStderr();
    EXPECT_EQ(out, "[fh] controller pak: could not write " + file() + "; the next write tries again\n");
    EXPECT_EQ(fh_test::read_file(file()), expected_blank_card());

    fs::remove_all(file() + ".temp");
    fill_buffer(0x80);
    CaptureStderr();
    EXPECT_EQ(pak.write_block(rdram, 8, buffer), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    const std::vector<uint8_t> now = fh_test::read_file(file());
    ASSERT_EQ(now.size(), 32768u);
    EXPECT_EQ(now[7 * 32], 0x60) << "the block of the failed write";
    EXPECT_EQ(now[8 * 32], 0x80);
}

// The hooks as the game calls them: only channel 0 has a pak.
TEST_F(PakTest, OtherChannelsHaveNoPak) {
    fill_buffer(0x55);
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    ctx.r5 = 1;  // channel
    ctx.r6 = 0;
    ctx.r7 = buffer;
    fh::__osContRamRead_fh(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 1u);
    ctx.r2 = 0;
    fh::__osContRamWrite_fh(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 1u);
    ctx.r2 = 0;
    fh::__osPfsGetStatus_fh(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(block_in_memory()[0], 0x55);
}

// The program's pak on channel 0, in a process of its own: FH_NOPAK is read once.
[[noreturn]] void run_program_pak(bool no_pak) {
    static fh_test::TempFolder data;
    if (no_pak) {
        setenv("FH_NOPAK", "", 1);
    } else {
        unsetenv("FH_NOPAK");
    }
    kalvo::set_data_folder(data.path());
    uint8_t* rdram = fh_test::console_memory();
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    ctx.r5 = 0;
    ctx.r6 = 0;
    ctx.r7 = buffer;
    int results = 0;
    fh::__osPfsGetStatus_fh(rdram, &ctx);
    results = results * 10 + static_cast<int>(ctx.r2);
    fh::__osContRamRead_fh(rdram, &ctx);
    results = results * 10 + static_cast<int>(ctx.r2);
    fh::__osContRamWrite_fh(rdram, &ctx);
    results = results * 10 + static_cast<int>(ctx.r2);
    std::fprintf(stderr, "[test] results %03d, file %d\n", results, fs::exists(data.file("controllerpak.mpk")) ? 1 : 0);
    std::exit(0);
}

TEST(ProgramPak, FhNopakHidesThePak) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_program_pak(true), ::testing::ExitedWithCode(0), "\\[test\\] results 111, file 0\n");
    EXPECT_EXIT(run_program_pak(false), ::testing::ExitedWithCode(0), "\\[test\\] results 000, file 1\n");
}

}  // namespace
