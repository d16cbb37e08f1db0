// The game's save note on the controller pak over the pak kit: saving and loading
// the save record in checked chunks, the note letters, other games' notes, name
// encoding and the listing, the probe of controllers and paks, the status codes,
// a pak swapped between listing and saving, and one run over the host's own pak
// file in a temporary data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fh_os/fh_os.h"
#include "front_end/pak.h"
#include "kalvo/game.h"
#include "kalvo/memory.h"
#include "support/cartridge.h"
#include "support/collision_kit.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/seams.h"
#include "pak_fixture.h"

namespace pak_test {
namespace {

namespace gp = game::pak;

// The game's character table as this test gives it: codes 15 to 65 (the note
// letters 26 + k show as A, B, ...).
const std::string k_chars = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?-.,'&:/()+#*";
constexpr uint32_t text = 0x80203000;
constexpr uint32_t list = 0x80204000;
constexpr uint32_t status_array = 0x800E4798;
constexpr uint32_t controller_records = 0x800E3EB0;
constexpr uint32_t rumble_word = 0xD4;
constexpr int32_t save_bytes = 412;

uint8_t code_of_char(char c) {
    const size_t i = k_chars.find(c);
    return i < 49 ? static_cast<uint8_t>(15 + i) : 64;
}

// The check byte worked out apart: 0x27, then byte i and the low bits of i.
uint8_t expected_check_byte(const std::vector<uint8_t>& bytes) {
    unsigned v = 0x27;
    for (size_t i = 0; i < bytes.size(); ++i) v ^= (i % 256) ^ bytes[i];
    return static_cast<uint8_t>(v);
}

class PakNoteTest : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        fh_test::write_sdk_data(rdram);
        at(gp::char_table).text(k_chars.c_str());
        at(gp::text_bad_name).text("BROKEN");
        at(gp::text_no_name).text("EMPTY");
        at(gp::text_no_extension).text("-");
        at(gp::text_label).text("PAK %d");
        at(text).text("FERNHOLLOW");
        call(game::pak_state_reset);
        plug(0, true);
    }
    void TearDown() override {
        EXPECT_EQ(kit.lock_depth(), 0) << "the controller lock is left held";
        for (const fh_test::PakAccess& a : kit.log()) EXPECT_TRUE(a.locked) << "block " << a.block << " outside the lock";
    }

    // The controller status array as the controller read leaves it.
    void plug(uint32_t port, bool accessory) {
        kalvo::write_u8(rdram, status_array + 4 * port + 2, accessory ? 1 : 0);
        kalvo::write_u8(rdram, status_array + 4 * port + 3, 0);
    }
    int8_t status(uint32_t port) const { return kalvo::read_s8(rdram, gp::state::status + port); }
    uint32_t rumble(uint32_t port) const { return word(controller_records + 0x230 * port + rumble_word); }
    PakImage& card() { return kit.port(0); }
    // The pak opened and listed as the pak screen has it before a save or a load.
    void open_and_list() {
        ASSERT_EQ(call(game::pak_probe_all), 0);
        ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    }
    int32_t write_save(int32_t slot, int32_t n = save_bytes) {
        return call(game::pak_note_write, {text, static_cast<uint32_t>(slot), data, static_cast<uint32_t>(n)});
    }
    std::string entry_text(uint32_t position, uint32_t field) const {
        std::string s;
        for (uint32_t a = list + 28 * position + field; kalvo::read_u8(rdram, a) != 0; ++a)
            s += static_cast<char>(kalvo::read_u8(rdram, a));
        return s;
    }
    // A note of the game's own at a directory position, as a save leaves it.
    PakEntry ours(uint8_t letter) {
        PakEntry e = fh_test::pak_entry(gp::game_code, gp::company_code, "", static_cast<uint8_t>(26 + letter));
        for (size_t i = 0; i < 10; ++i) e.name[i] = code_of_char("FERNHOLLOW"[i]);
        return e;
    }

    // The text output reaches its printer through the function table.
    fh_test::GameSections code;
};

TEST_F(PakNoteTest, TheSaveRecordIsWrittenAsOneCheckedChunkAndReadBack) {
    EXPECT_EQ(call(game::pak_pages_for_bytes, {save_bytes}), 2);
    open_and_list();
    fill(data, save_bytes, 11);
    fh_test::Fakes fakes;
    fakes.fake("pfs_allocate_file").stack(0x14, "size").then([](uint8_t* rdram, kalvo_context* ctx) {
        fh_test::call_real("game::pfs_allocate_file", rdram, ctx);
    });
    kit.clear_log();
    EXPECT_EQ(write_save(0), 0);
    ASSERT_EQ(fakes.calls().size(), 1u);
    EXPECT_EQ(fakes.calls()[0].shown[0].second, "414") << "412 bytes and one check byte per 256";
    EXPECT_EQ(status(0), -3) << "the pak is found and listed afresh";

    const PakEntry e = card().entry(0);
    EXPECT_EQ(e.game_code, gp::game_code);
    EXPECT_EQ(e.company_code, gp::company_code);
    EXPECT_EQ(e.extension, (std::array<uint8_t, 4>{26, 0, 0, 0}));
    EXPECT_EQ(e.name, ours(0).name);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(card().link(5), 6);
    EXPECT_EQ(card().link(6), 1);
    // After the creation's entry (block 24), the chunk goes in block by block.
    std::vector<uint32_t> chunk;
    bool created = false;
    for (uint32_t b : kit.written_blocks()) {
        if (created && b != 24 && b != 0x400) chunk.push_back(b);
        created = created || b == 24;
    }
    EXPECT_EQ(chunk, (std::vector<uint32_t>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53}))
        << "one chunk of 448 bytes";
    const std::vector<uint8_t> saved = console_bytes(data, save_bytes);
    const auto stored = card().bytes().begin() + 5 * 256;
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + save_bytes), saved);
    EXPECT_EQ(stored[save_bytes], expected_check_byte(saved));

    ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    EXPECT_EQ(call(game::pak_note_check, {0}), 0);
    EXPECT_EQ(call(game::pak_note_read, {0, back, save_bytes}), 0);
    EXPECT_EQ(console_bytes(back, save_bytes), saved);
    EXPECT_EQ(call(game::pak_note_read, {0, back, 0}), 0) << "nothing to read";
}

// A byte altered on the pak fails the chunk's check: four attempts, then -6 and
// the controller is probed afresh.
TEST_F(PakNoteTest, AChunkThatStaysWrongFailsAfterFourAttempts) {
    open_and_list();
    fill(data, save_bytes, 3);
    ASSERT_EQ(write_save(0), 0);
    ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    card().bytes()[5 * 256 + 300] ^= 0x04;
    kit.clear_log();
    kalvo::write_u8(rdram, gp::state::status, 0);
    EXPECT_EQ(call(game::pak_note_read, {0, back, save_bytes}), -6);
    EXPECT_EQ(kit.reads_of(40), 4);
    EXPECT_EQ(status(0), -3);
}

// A new note takes the lowest letter none of the game's listed notes uses, and
// the game's note in a slot keeps its own.
TEST_F(PakNoteTest, ANewNoteTakesTheLowestFreeLetter) {
    struct Row {
        std::vector<uint8_t> taken;
        uint8_t letter;
    } rows[] = {{{}, 0}, {{0, 1}, 2}, {{0, 2}, 1}, {{1}, 0}, {{3, 1, 0, 2}, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.taken.size());
        kit.set_port(0, PakImage::blank());
        for (uint32_t i = 0; i < r.taken.size(); ++i) card().chain(i, ours(r.taken[i]), {5 + 2 * i, 6 + 2 * i});
        call(game::pak_state_reset);
        open_and_list();
        const uint32_t empty = static_cast<uint32_t>(r.taken.size());
        EXPECT_EQ(call(game::pak_note_check, {empty}), -3);
        EXPECT_EQ(write_save(static_cast<int32_t>(empty)), 0);
        EXPECT_EQ(card().entry(empty).extension[0], 26 + r.letter);
    }
    // Over its own note: the same letter, the same entry, the new data.
    ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    fill(data, save_bytes, 99);
    EXPECT_EQ(write_save(1), 0);
    EXPECT_EQ(card().entry(1).extension[0], 26 + 1);
    EXPECT_EQ(card().entry(5).game_code, 0u);
    ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    EXPECT_EQ(call(game::pak_note_read, {1, back, save_bytes}), 0);
    EXPECT_EQ(console_bytes(back, save_bytes), console_bytes(data, save_bytes));
}

// With all sixteen letters used by the game's listed notes an empty slot gets letter 0.
TEST_F(PakNoteTest, AllLettersTakenGivesLetterZero) {
    open_and_list();
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t st = gp::state::notes + 32 * n;
        kalvo::write_u32(rdram, st + 4, gp::game_code);
        kalvo::write_u16(rdram, st + 8, gp::company_code);
        kalvo::write_u8(rdram, st + 0x0A, static_cast<uint8_t>(26 + 15 - n));
        kalvo::write_u8(rdram, st + 0x0E, n == 9 ? 0 : 26);  // slot 9 lists as empty
    }
    EXPECT_EQ(write_save(9, 32), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, gp::state::extension), 26);
    EXPECT_EQ(card().entry(0).extension[0], 26);
}

// Another game's note is never written over (-6) nor read (-11).
TEST_F(PakNoteTest, AnotherGamesNoteIsLeftAlone) {
    card().chain(0, fh_test::pak_entry(0x41424344, 0x3132, "OTHER"), {5});
    card().chain(2, ours(0), {6});
    open_and_list();
    EXPECT_EQ(call(game::pak_note_check, {0}), -11);
    EXPECT_EQ(call(game::pak_note_check, {1}), -3);
    EXPECT_EQ(call(game::pak_note_check, {2}), 0);
    kit.clear_log();
    const int locks = kit.locks_taken();
    EXPECT_EQ(write_save(0), -6);
    EXPECT_TRUE(kit.log().empty());
    EXPECT_EQ(kit.locks_taken(), locks) << "refused before the pak is reached";
    EXPECT_EQ(call(game::pak_note_read, {0, back, save_bytes}), -11);
    EXPECT_TRUE(kit.log().empty());
    EXPECT_EQ(card().entry(0).game_code, 0x41424344u);
}

// Encoding: table position + 15, 64 for a character the table lacks, 0 after the
// text's end; the creation extension is always 26 + k.
TEST_F(PakNoteTest, NamesAreEncodedThroughTheCharacterTable) {
    struct Row {
        const char* in;
        std::vector<uint8_t> codes;
    } rows[] = {
        {"AB", {26, 27}},
        {" Z9+", {15, 51, 25, 63}},
        {"a~#", {64, 64, 64}},
        {"ABCDEFGHIJKLMNOPQRST", {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}},
        {"", {}},
    };
    constexpr uint32_t out = 0x80205000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        at(text).text(r.in);
        for (uint32_t i = 0; i < 16; ++i) kalvo::write_u8(rdram, out + i, 0xEE);
        call(game::pak_name_encode, {text, out, 3});
        std::vector<uint8_t> want = r.codes;
        want.resize(16, 0);
        EXPECT_EQ(console_bytes(out, 16), want);
        EXPECT_EQ(console_bytes(gp::state::extension, 4), (std::vector<uint8_t>{29, 0, 0, 0}));
    }
}

// The listing shows each note's size, name and letter, placeholders for unused
// entries and a fixed text for names it cannot show; it fills no more of the
// buffer than its size.
TEST_F(PakNoteTest, TheListingShowsNamesLettersAndPlaceholders) {
    card().chain(0, ours(2), {5, 6});
    PakEntry odd = fh_test::pak_entry(0x41424344, 0x3132, "", 26 + 4);
    odd.name = {26, 27, 80, 28};
    card().chain(3, odd, {7});
    ASSERT_EQ(call(game::pak_probe_all), 0);
    for (uint32_t i = 0; i < 448 + 32; ++i) kalvo::write_u8(rdram, list + i, 0xEE);
    EXPECT_EQ(call(game::pak_note_list, {list, 448}), 16);
    EXPECT_EQ(word(list), 512u);
    EXPECT_EQ(entry_text(0, 4), "FERNHOLLOW");
    EXPECT_EQ(entry_text(0, 0x16), "C");
    EXPECT_EQ(word(list + 3 * 28), 256u);
    EXPECT_EQ(entry_text(3, 4), "BROKEN");
    EXPECT_EQ(entry_text(3, 0x16), "E") << "shown with the name it cannot show";
    for (uint32_t n : {1u, 2u, 15u}) {
        EXPECT_EQ(word(list + 28 * n), 0u);
        EXPECT_EQ(entry_text(n, 4), "EMPTY");
        EXPECT_EQ(entry_text(n, 0x16), "-");
    }
    for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(word(gp::state::slots + 4 * n), n);
    EXPECT_EQ(kalvo::read_u8(rdram, list + 448), 0xEE);

    for (uint32_t i = 0; i < 448; ++i) kalvo::write_u8(rdram, list + i, 0xEE);
    EXPECT_EQ(call(game::pak_note_list, {list, 3 * 28 + 10}), 3) << "a buffer of three entries";
    EXPECT_EQ(kalvo::read_u8(rdram, list + 3 * 28 + 10), 0xEE);

    card().bytes()[8 * 32 + 2 * 100 + 1] ^= 1;  // both inode copies damaged
    card().bytes()[16 * 32 + 2 * 100 + 1] ^= 2;
    EXPECT_EQ(call(game::pak_note_list, {list, 448}), -7);
}

// After a reset the probe waits two steps, then shows the plugged pak as found;
// the set-up opens it; a pak pulled out is gone at the next step.
TEST_F(PakNoteTest, TheProbeFindsAPakAndTheSetUpOpensIt) {
    EXPECT_EQ(call(game::pak_probe_step), -3);
    EXPECT_EQ(call(game::pak_probe_step), -3);
    EXPECT_TRUE(kit.log().empty()) << "the probe reads the status array only";
    EXPECT_EQ(call(game::pak_probe_step), -8);
    EXPECT_EQ(call(game::pak_setup), 0);
    EXPECT_EQ(call(game::pak_free_pages), 123);
    EXPECT_EQ(call(game::pak_probe_step), 0);
    EXPECT_EQ(call(game::pak_setup), 0) << "nothing to set up again";
    plug(0, false);
    EXPECT_EQ(call(game::pak_probe_step), -3);
}

// Probing all four: the host's one pak on port 0 becomes current; an unusable ID
// gives -4, unless the accessory answers as a rumble pak (-3 with its rumble word
// set); the repair rebuilds the ID.
TEST_F(PakNoteTest, ProbingAllControllersFindsThePakOnPortZero) {
    EXPECT_EQ(call(game::pak_probe_all), 0);
    EXPECT_EQ(call(game::pak_current_controller), 0);
    EXPECT_EQ(word(gp::screen_controller), 0u);
    EXPECT_EQ((std::vector<int>{status(0), status(1), status(2), status(3)}), (std::vector<int>{0, -3, -3, -3}));

    struct Row {
        uint32_t motor;
        int32_t result;
        uint32_t rumble;
    } rows[] = {{11, -4, 0}, {0, -3, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.motor);
        kit.set_port(0, PakImage::blank());
        for (uint32_t b : {1u, 3u, 4u, 6u}) card().bytes()[b * 32 + 0x1C] ^= 0x80;
        kit.motor_answer = r.motor;
        call(game::pak_state_reset);
        EXPECT_EQ(call(game::pak_probe_all), r.result);
        EXPECT_EQ(status(0), r.result);
        EXPECT_EQ(rumble(0), r.rumble);
    }
    EXPECT_EQ(call(game::pak_use_controller, {0}), -3);
    EXPECT_EQ(call(game::pak_repair), 0);
    EXPECT_EQ(status(0), -3);
    EXPECT_EQ(card().block(1)[0], 0xFF) << "the ID was rebuilt";
    EXPECT_EQ(card().block(1)[0x1A], 1);
    kalvo::write_u8(rdram, gp::state::status, static_cast<uint8_t>(-8));
    EXPECT_EQ(call(game::pak_setup), 0);
    EXPECT_EQ(rumble(0), 0u);
}

TEST_F(PakNoteTest, FileSystemCodesMapToGameStatuses) {
    const int32_t want[] = {0, -3, -3, -7, -6, -7, -7, -9, -10, -7, -4, -12, -7};
    for (uint32_t code = 0; code < std::size(want); ++code)
        EXPECT_EQ(call(game::pak_status_from_pfs, {code}), want[code]) << code;
    EXPECT_EQ(call(game::pak_status_from_pfs, {0xFFFFFFFF}), -7);
    EXPECT_EQ(call(game::pak_status_from_pfs, {1000}), -7);
}

// Another card put in after the listing: neither the save nor the load reports
// success, and the probe finds the card again so the screen sets it up afresh.
TEST_F(PakNoteTest, ASwappedPakIsNeverReportedAsSaved) {
    open_and_list();
    fill(data, save_bytes, 1);
    ASSERT_EQ(write_save(0), 0);
    kalvo::write_u8(rdram, gp::state::status, 0);
    ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    fh_test::PakId other;
    other.serial[3] = 9;
    card().put_id(other);
    kit.clear_log();
    EXPECT_EQ(write_save(0), -3);
    EXPECT_EQ(status(0), -3);
    EXPECT_EQ(kit.writes(), 0);
    kalvo::write_u8(rdram, gp::state::status, 0);
    EXPECT_EQ(call(game::pak_note_read, {0, back, save_bytes}), -3);
    EXPECT_EQ(status(0), -3);

    int steps = 0;
    while (call(game::pak_probe_step) != -8 && ++steps < 20) {}
    EXPECT_LT(steps, 20);
    EXPECT_EQ(call(game::pak_setup), 0);
    ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    EXPECT_EQ(call(game::pak_note_read, {0, back, save_bytes}), 0);
    EXPECT_EQ(console_bytes(back, save_bytes), console_bytes(data, save_bytes));
}

TEST_F(PakNoteTest, DeletingASaveFreesItsNote) {
    open_and_list();
    ASSERT_EQ(write_save(0), 0);
    ASSERT_EQ(call(game::pak_note_list, {list, 448}), 16);
    EXPECT_EQ(call(game::pak_note_delete, {0}), 0);
    EXPECT_EQ(status(0), -3);
    EXPECT_EQ(card().entry(0).game_code, 0u);
    EXPECT_EQ(card().free_bytes(), 31488u);
}

// The controller bookkeeping of the pak screen: selecting, using, moving on, the label.
TEST_F(PakNoteTest, ControllerSelectionAndTheLabel) {
    EXPECT_EQ(call(game::pak_select_controller, {2}), 2);
    EXPECT_EQ(word(gp::state::wait), 30u);
    EXPECT_EQ(call(game::pak_scan_state), -1);
    EXPECT_EQ(call(game::pak_select_controller, {0xFFFFFFFF}), 2) << "no controller: nothing changes";
    EXPECT_EQ(call(game::pak_controller_label, {text}), 5);
    EXPECT_EQ(entry_text(0, text - list), "PAK 3");
    kalvo::write_u8(rdram, gp::state::status + 3, 0);
    EXPECT_EQ(call(game::pak_use_controller, {3}), 0);
    EXPECT_EQ(status(3), -8);
    call(game::pak_next_controller, {0});
    EXPECT_EQ(call(game::pak_current_controller), 0) << "past the fourth comes the first";
    EXPECT_EQ(status(3), -3);
    EXPECT_EQ(word(gp::state::wait), 9u);
    kalvo::write_u8(rdram, gp::state::status, static_cast<uint8_t>(-12));
    call(game::pak_next_controller, {1});
    EXPECT_EQ(call(game::pak_current_controller), 0) << "a flagged move stays on a pak that is not usable";
    EXPECT_EQ(word(gp::state::budget), 3u);
}

// The host's own hooks and pak file in a temporary data folder, in a process of
// its own (the host's pak is made once per process): a formatted card appears,
// the save goes into the file and reads back, and a card whose ID copies are all
// spoilt is rebuilt with the one bank the host's image holds.
[[noreturn]] void run_with_host_pak() {
    static fh_test::TempFolder folder;
    kalvo::set_data_folder(folder.path());
    uint8_t* rdram = fh_test::console_memory();
    fh_test::clear_console_memory();
    fh_test::GameSections code;
    fh_test::Fakes fakes;
    fakes.fake("cont_lock").returns(1);
    fakes.fake("cont_unlock");
    fakes.fake("cont_read_now");
    fh_test::write_sdk_data(rdram);
    fh_test::BeWriter(rdram, gp::char_table).text(k_chars.c_str());
    fh_test::BeWriter(rdram, text).text("FERNHOLLOW");
    fh_test::GameCaller caller(rdram);
    caller.call(game::pak_state_reset);
    const int32_t probe = static_cast<int32_t>(caller.call(game::pak_probe_all).v0);
    const int32_t listed = static_cast<int32_t>(caller.call(game::pak_note_list, {list, 448}).v0);
    for (uint32_t i = 0; i < save_bytes; ++i) kalvo::write_u8(rdram, 0x80201000 + i, static_cast<uint8_t>(i * 5));
    const int32_t saved = static_cast<int32_t>(caller.call(game::pak_note_write, {text, 0, 0x80201000, save_bytes}).v0);
    const std::vector<uint8_t> file = fh_test::read_file(folder.file("controllerpak.mpk"));
    bool data_in_file = file.size() == 32768 && file[24 * 32 + 3] == (gp::game_code & 0xFF);
    for (uint32_t i = 0; i < save_bytes && data_in_file; ++i) data_in_file = file[5 * 256 + i] == static_cast<uint8_t>(i * 5);
    caller.call(game::pak_note_list, {list, 448});
    const int32_t loaded = static_cast<int32_t>(caller.call(game::pak_note_read, {0, 0x80202000, save_bytes}).v0);
    bool same = true;
    for (uint32_t i = 0; i < save_bytes; ++i) same = same && kalvo::read_u8(rdram, 0x80202000 + i) == static_cast<uint8_t>(i * 5);
    // Every ID copy spoilt on the card: the repair's bank probe over the host's
    // image finds its one bank.
    for (uint32_t b : {1u, 3u, 4u, 6u}) {
        for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, 0x80205000 + i, 0x5A);
        kalvo_context ctx;
        kalvo::init_context(&ctx);
        ctx.r5 = 0;
        ctx.r6 = b;
        ctx.r7 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(0x80205000u)));
        fh::__osContRamWrite_fh(rdram, &ctx);
    }
    caller.call(game::pak_use_controller, {0});
    const int32_t repaired = static_cast<int32_t>(caller.call(game::pak_repair).v0);
    const std::vector<uint8_t> after = fh_test::read_file(folder.file("controllerpak.mpk"));
    const int banks = after.size() == 32768 && after[32] == 0xFF ? after[32 + 0x1A] : -1;
    std::fprintf(stderr, "[test] probe %d listed %d saved %d in file %d loaded %d same %d repaired %d banks %d\n", probe,
                 listed, saved, data_in_file, loaded, same, repaired, banks);
    std::exit(0);
}

TEST(PakNoteHostTest, TheSaveGoesIntoTheHostsPakFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_with_host_pak(), ::testing::ExitedWithCode(0),
                "\\[test\\] probe 0 listed 16 saved 0 in file 1 loaded 0 same 1 repaired 0 banks 1\n");
}

// Every routine of the pak code is found at its address through the function table.
TEST(PakFunctionTable, EveryAddressResolves) {
    fh_test::GameSections code;
    struct Row {
        uint32_t address;
        kalvo_func function;
    } rows[] = {
        {0x00407B40, game::pak_note_read},         {0x00407D00, game::pak_note_write},
        {0x00407FC4, game::pak_note_list},         {0x00408200, game::pak_probe_step},
        {0x004083D4, game::pak_setup},             {0x00408514, game::pak_probe_all},
        {0x00408744, game::pak_state_reset},       {0x004087C0, game::pak_access_off},
        {0x004087D0, game::pak_note_delete},       {0x00408854, game::pak_scan_state},
        {0x00408864, game::pak_repair},            {0x004088D8, game::pak_select_controller},
        {0x00408908, game::pak_current_controller}, {0x00408918, game::pak_use_controller},
        {0x00408954, game::pak_pages_for_bytes},   {0x0040896C, game::pak_bytes_for_pages},
        {0x00408974, game::pak_note_bytes_for_size}, {0x00408990, game::pak_controller_label},
        {0x004089BC, game::pak_free_pages},        {0x004089CC, game::pak_note_check},
        {0x00408A1C, game::pak_next_controller},   {0x00408ADC, game::pak_mark_current},
        {0x00408AFC, game::pak_status_from_pfs},   {0x00408B5C, game::pak_name_encode},
        {0x00408BD8, game::pak_check_byte},        {0x0040F318, game::pfs_allocate_file},
        {0x0040F6BC, game::pfs_claim_pages},       {0x0040F888, game::pfs_clear_page},
        {0x0040F918, game::pfs_delete_file},       {0x0040FB44, game::pfs_release_pages},
        {0x0040FCE4, game::pfs_page_sum},          {0x0040FDB8, game::pfs_file_state},
        {0x0040FFF8, game::pfs_free_blocks},       {0x004102F0, game::osPfsInitPak},
        {0x004104C0, game::pfs_check_file_system}, {0x004108FC, game::pfs_build_link_map},
        {0x00410A48, game::pfs_count_links},       {0x00410E78, game::pfs_read_write_file},
        {0x004112B0, game::pfs_repair_id},         {0x00411460, game::pfs_find_file},
        {0x004115D8, game::pfs_rebuild_id},        {0x004118C0, game::pfs_check_id_copies},
        {0x00411A30, game::pfs_reload_id},         {0x00411C1C, game::pfs_rw_inode},
        {0x00411EFC, game::__osSumcalc},           {0x00411F2C, game::__osIdCheckSum},
        {0x00411F74, game::pfs_check_id},          {0x0041203C, game::__osPfsSelectBank},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(kalvo::get_function(r.address), r.function);
    }
}

}  // namespace
}  // namespace pak_test
