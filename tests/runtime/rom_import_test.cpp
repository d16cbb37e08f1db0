/*
 * Builds small synthetic cartridges, registers a game that expects one of them, and imports files
 * to see which result code comes back and what ends up in the data folder. The fixture's temporary
 * folder serves both as the data folder and as the place for input files. A game has to be
 * registered before its import, because the expected hash and internal name come from the
 * registration. Some tests carry on from a stored copy: a scan or a load checks its bytes again,
 * deletes it when they no longer match, and otherwise marks it valid or fills the ROM image.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/pi.h"
#include "kalvo/rom.h"
#include "support/cartridge.h"

namespace rom_import_test {

namespace fs = std::filesystem;
using kalvo::RomImportResult;

// Tests never have the game's ROM: each registers a game whose expected image
// is its own synthetic cartridge, so the checks run on that identity.
class RomImportTest : public ::testing::Test {
protected:
    // The data folder is runtime-wide state, not part of the fixture. Setting it before each test
    // also undoes the test that points it at a plain file.
    void SetUp() override { kalvo::set_data_folder(data.path()); }

    // Rounds the size up to a multiple of four with zeros: 0x1FFD + 3 = 0x2000, and clearing the
    // low two bits leaves 0x2000. A size of 0x2000 stays as it is. The image is taken by value, so
    // the caller's bytes keep their length.
    static std::vector<uint8_t> padded(std::vector<uint8_t> image) {
        image.resize((image.size() + 3) & ~size_t{3}, 0);
        return image;
    }

    // Registers a game (under an id unique to the calling test) that expects `image`.
    std::string register_expecting(const std::vector<uint8_t>& image, const std::string& internal_name = "FERNTEST",
                                   const std::string& suffix = "") {
        // Registrations are not undone by the fixture, so the id is built from the running test. A
        // test that registers two games must pass different suffixes, or both would share one id
        // and one stored copy.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        kalvo::GameRegistration game;
        game.game_id = std::string("rom.") + info->test_suite_name() + "." + info->name() + suffix;
        game.display_name = "Test game";
        game.internal_name = internal_name;
        // The hash covers the padded bytes, because that is the form an import hashes and stores.
        std::vector<uint8_t> p = padded(image);
        game.rom_hash = XXH3_64bits(p.data(), p.size());
        kalvo::register_game(game);
        return game.game_id;
    }

    // Input files land beside the stored copies, so a name must not equal a game's id plus .z64. A
    // failed write is reported with EXPECT_TRUE because the ASSERT macros need a function that
    // returns void.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = data.file(name);
        EXPECT_TRUE(fh_test::write_file(path, bytes));
        return path;
    }

    fh_test::TempFolder data;
    fh_test::CartridgeBuilder cart =
        std::move(fh_test::CartridgeBuilder(0x2000).name("FERNTEST").u32(0x1000, 0xDEADBEEF));
};

TEST_F(RomImportTest, EveryByteOrderIsStoredBigEndian) {
    const std::string id = register_expecting(cart.big_endian());
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"big-endian", cart.big_endian()},
        {"words reversed", cart.word_swapped()},
        {"half-words swapped", cart.halfword_swapped()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Without this, the copy stored by the previous row could pass for the result of the
        // current one.
        fs::remove(kalvo::stored_rom_path(id));
        EXPECT_EQ(kalvo::import_rom(file("in.rom", r.bytes), id), RomImportResult::success);
        std::vector<uint8_t> stored = fh_test::read_file(kalvo::stored_rom_path(id).string());
        // Must stop the test on a mismatch: the comparison below reads four bytes from the start
        // of the stored data without checking its length.
        ASSERT_EQ(stored.size(), cart.big_endian().size());
        // Written out as literal bytes, so the stored order is checked independently of the
        // cartridge builder that also produced the inputs.
        const std::vector<uint8_t> mark = {0x80, 0x37, 0x12, 0x40};
        EXPECT_TRUE(std::equal(mark.begin(), mark.end(), stored.begin()));
        EXPECT_EQ(stored, cart.big_endian());
    }
    EXPECT_EQ(kalvo::stored_rom_path(id), fs::path(data.path()) / (id + ".z64"));
}

TEST_F(RomImportTest, OddLengthImageIsHashedAndStoredZeroPadded) {
    std::vector<uint8_t> odd = cart.big_endian();
    // Leaves 0x1FFC as the last index. The non-zero byte put there marks where the real data ends
    // and the three padding bytes begin.
    odd.resize(0x1FFD);
    odd.back() = 0x5A;
    const std::string id = register_expecting(odd);  // expects the padded image's hash

    EXPECT_EQ(kalvo::import_rom(file("odd.z64", odd), id), RomImportResult::success);
    std::vector<uint8_t> stored = fh_test::read_file(kalvo::stored_rom_path(id).string());
    ASSERT_EQ(stored.size(), 0x2000u);
    EXPECT_EQ(stored[0x1FFC], 0x5A);
    EXPECT_EQ((std::vector<uint8_t>(stored.end() - 3, stored.end())), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(RomImportTest, FailuresGiveTheirResultCodesAndStoreNothing) {
    const std::string id = register_expecting(cart.big_endian());
    // Expects the same image but has no internal name to compare, so a foreign cartridge is
    // reported as the wrong version instead of the wrong game.
    const std::string unnamed = register_expecting(cart.big_endian(), "", ".unnamed");

    fh_test::CartridgeBuilder other(0x2000);
    other.name("OTHERGAME");
    // Has the registered name but other contents, so it passes the name comparison and fails only
    // on the hash.
    fh_test::CartridgeBuilder modified = std::move(fh_test::CartridgeBuilder(0x2000).name("FERNTEST").u8(0x1FFF, 1));
    fs::create_directory(data.file("a folder"));

    struct Row {
        const char* what;
        std::string path;
        std::string game;
        RomImportResult want;
    };
    // The input files are all written while this array is built, before the first import, so their
    // names must differ. A row needs inputs that pass the checks before the one it aims at: a
    // wrong name, for instance, is only noticed in a file that starts with a valid byte-order
    // mark.
    const Row rows[] = {
        {"missing file", data.file("nothing.z64"), id, RomImportResult::file_unreadable},
        {"empty file", file("empty.z64", {}), id, RomImportResult::file_unreadable},
        {"a folder", data.file("a folder"), id, RomImportResult::file_unreadable},
        {"text file", file("abcd.z64", {'A', 'B', 'C', 'D', 'E', 'F'}), id, RomImportResult::not_a_rom},
        {"two bytes padded", file("short.z64", {0x80, 0x37}), id, RomImportResult::not_a_rom},
        {"another game", file("other.z64", other.big_endian()), id, RomImportResult::wrong_game},
        {"another game, words reversed", file("other.v64", other.word_swapped()), id, RomImportResult::wrong_game},
        {"modified image", file("mod.z64", modified.big_endian()), id, RomImportResult::wrong_version},
        {"no name registered", file("other2.z64", other.big_endian()), unnamed, RomImportResult::wrong_version},
        // Too short to hold the header name: compared without reading past the end.
        {"header only", file("tiny.z64", {0x80, 0x37, 0x12, 0x40, 0, 0, 0, 0}), id, RomImportResult::wrong_game},
        // The id is checked before the file is opened: a missing file still gives 6.
        {"unregistered game", data.file("nothing.z64"), "rom.not-registered", RomImportResult::unknown_game},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(kalvo::import_rom(r.path, r.game), r.want);
        // Rows for the same game share one stored path, so a copy wrongly left by one row would
        // fail the following ones too.
        EXPECT_FALSE(fs::exists(kalvo::stored_rom_path(r.game)));
    }
}

TEST_F(RomImportTest, WrongImageLeavesAnExistingCopyAlone) {
    const std::string id = register_expecting(cart.big_endian());
    ASSERT_EQ(kalvo::import_rom(file("good.z64", cart.big_endian()), id), RomImportResult::success);
    fh_test::CartridgeBuilder other(0x2000);
    EXPECT_EQ(kalvo::import_rom(file("bad.z64", other.big_endian()), id), RomImportResult::wrong_game);
    EXPECT_EQ(fh_test::read_file(kalvo::stored_rom_path(id).string()), cart.big_endian());
}

TEST_F(RomImportTest, CopyThatCannotBeStoredIsNotReportedAsSuccess) {
    const std::string id = register_expecting(cart.big_endian());
    // Written while the data folder is still usable. The file stays readable through both cases
    // below, so the failure can only come from storing.
    const std::string rom = file("good.z64", cart.big_endian());

    // The stored copy's name is taken by a folder.
    fs::create_directory(kalvo::stored_rom_path(id));
    EXPECT_EQ(kalvo::import_rom(rom, id), RomImportResult::store_failed);
    fs::remove_all(kalvo::stored_rom_path(id));

    // The data folder is a file.
    fh_test::TempFolder other;
    const std::string not_a_folder = other.file("data");
    // No file can be created beneath a path that is itself a regular file.
    ASSERT_TRUE(fh_test::write_file(not_a_folder, {1}));
    kalvo::set_data_folder(not_a_folder);
    EXPECT_EQ(kalvo::import_rom(rom, id), RomImportResult::store_failed);
    EXPECT_STRNE(kalvo::rom_import_result_text(RomImportResult::store_failed), "");
}

TEST_F(RomImportTest, EditedStoredCopyIsDeletedByTheNextScan) {
    const std::string kept = register_expecting(cart.big_endian(), "FERNTEST", ".kept");
    const std::string edited = register_expecting(cart.big_endian(), "FERNTEST", ".edited");
    const std::string rom = file("good.z64", cart.halfword_swapped());
    ASSERT_EQ(kalvo::import_rom(rom, kept), RomImportResult::success);
    ASSERT_EQ(kalvo::import_rom(rom, edited), RomImportResult::success);
    // An import alone does not make a copy valid: only a scan does.
    EXPECT_FALSE(kalvo::has_valid_stored_rom(edited));

    // One byte of the edited game's copy changes after the import.
    {
        // Opening for both reading and writing keeps the contents, whereas writing alone would
        // truncate the file. The stored copy is big-endian, so offset 0x1000 holds 0xDE, the first
        // byte of 0xDEADBEEF, and writing 0x00 really changes it. The size stays the same, which
        // leaves the contents as the only difference. The closing brace flushes and closes the
        // stream before the scan reads the file.
        std::fstream f(kalvo::stored_rom_path(edited), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x1000);
        f.put(0x00);
    }
    kalvo::scan_stored_roms();
    // The untouched copy shows that the scan judges each game's file separately, even when two
    // games expect the same image.
    EXPECT_TRUE(kalvo::has_valid_stored_rom(kept));
    EXPECT_TRUE(fs::exists(kalvo::stored_rom_path(kept)));
    EXPECT_FALSE(kalvo::has_valid_stored_rom(edited));
    EXPECT_FALSE(fs::exists(kalvo::stored_rom_path(edited)));
}

TEST_F(RomImportTest, LoadingTheStoredCopyFillsTheRomImage) {
    const std::string id = register_expecting(cart.big_endian());
    ASSERT_EQ(kalvo::import_rom(file("good.v64", cart.word_swapped()), id), RomImportResult::success);
    ASSERT_TRUE(kalvo::load_stored_rom(id));
    ASSERT_TRUE(kalvo::has_rom_image());
    auto rom = kalvo::get_rom_bytes();
    EXPECT_EQ(std::vector<uint8_t>(rom.begin(), rom.end()), cart.big_endian());

    // Changed since the check: not loaded, and deleted.
    kalvo::set_rom_bytes({});
    // As long as the expected image, but without its name and its word at 0x1000, so the size
    // alone cannot give the change away.
    const std::vector<uint8_t> blank = fh_test::CartridgeBuilder(0x2000).big_endian();
    ASSERT_TRUE(fh_test::write_file(kalvo::stored_rom_path(id).string(), blank));
    EXPECT_FALSE(kalvo::load_stored_rom(id));
    // The image was emptied before this load, so it would be present here only if the rejected
    // bytes had been taken in.
    EXPECT_FALSE(kalvo::has_rom_image());
    EXPECT_FALSE(fs::exists(kalvo::stored_rom_path(id)));
    EXPECT_FALSE(kalvo::load_stored_rom("rom.not-registered"));
}

TEST_F(RomImportTest, WholeFileReadsAcceptRegularFilesOfSaneSize) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    EXPECT_EQ(kalvo::read_whole_file(file("five.bin", bytes)), bytes);

    // A sparse file just past the cap costs no disk space.
    const std::string huge = data.file("huge.bin");
    {
        std::ofstream out(huge, std::ios::binary);
    }
    // Extends the empty file to one byte over the limit, the smallest size that has to be refused.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kalvo::max_rom_file_bytes + 1)), 0);
    EXPECT_TRUE(kalvo::read_whole_file(huge).empty());

    // A pipe would block a plain open; it is refused without opening it.
    const std::string fifo = data.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(kalvo::read_whole_file(fifo).empty());
    EXPECT_TRUE(kalvo::read_whole_file(data.path()).empty());
}

}  // namespace
