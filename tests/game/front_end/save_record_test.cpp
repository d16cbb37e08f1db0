// The save record: its layout, a build applied back unchanged, the version rule,
// restored settings brought into range, no character in play; and the pak status
// check over the pak kit's four ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "front_end/pak.h"
#include "support/collision_kit.h"
#include "support/maths_data.h"
#include "pak_fixture.h"

namespace pak_test {
namespace {

namespace gp = game::pak;

// Runs the game's build, restore and status functions on console memory and compares the bytes
// they leave behind. The record tests share one cycle: fill_globals seeds the live globals,
// save_record_build copies them into the record, a second seed overwrites the live side, and
// save_restore has to bring the first pattern back. k_restored names the live regions, so snapshot
// can compare them all before and after a call. The pak tests put card images into the kit's ports
// first, then call the check and read its return code and the console words it sets.
constexpr uint32_t saved_record = 0x80103A30;
constexpr uint32_t settings = 0x800CD220, settings_bytes = 284;
constexpr uint32_t first_character = 0x800CBE68, character = 0x80300000;
constexpr uint32_t world_word = 0x800C2A8C;
constexpr uint32_t slots = 0x800EAC98, active_words = 0x800B2FA8;

// The order of the table below matters: the round-trip test expects the character part at index 1
// and leaves out the last entry, the HUD word, to check it separately.
struct Region {
    uint32_t address, bytes;
};
// Everything the record restores, with the character part.
const Region k_restored[] = {{settings, settings_bytes},
                             {character + 0xA74, 56},
                             {world_word, 4},
                             {slots, 48},
                             {active_words, 16},
                             {character + 0x1588, 4}};

class SaveRecordTest : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        // The character is reached through this pointer, so it must be set before a build or a
        // restore; with 0 here both leave the character part alone.
        kalvo::write_u32(rdram, first_character, character);
    }
    std::vector<uint8_t> bytes(const Region& r) const { return console_bytes(r.address, r.bytes); }
    std::vector<std::vector<uint8_t>> snapshot() const {
        std::vector<std::vector<uint8_t>> out;
        for (const Region& r : k_restored) out.push_back(bytes(r));
        return out;
    }
    // Every restored byte from a seed, with the settings' ranged fields inside their ranges.
    void fill_globals(uint8_t seed) {
        // The seed goes up with each region, so seed 3 gives the settings 3 and the HUD word 8,
        // and data copied into the wrong region shows up as a mismatch. The ranged fields have to
        // be written after this loop, which would otherwise overwrite them.
        for (const Region& r : k_restored) fill(r.address, r.bytes, seed++);
        auto byte = [&](uint32_t offset, uint8_t v) { kalvo::write_u8(rdram, settings + offset, v); };
        // Five setups lie 18 bytes apart with the character in byte 3. The remainders are 11, 9,
        // 7, 5 and 3: all different, and all below the 20 at which restore falls back to 0.
        for (uint32_t setup : {0x1Fu, 0x31u, 0x43u, 0x55u, 0x67u}) byte(setup + 3, static_cast<uint8_t>(setup % 20));
        // The low four bits are set because restore turns them on in any case; without them the
        // settings would not compare equal after a round trip.
        kalvo::write_u32(rdram, settings + 0x08, 0x000F3F0F);
        // The three volumes take a middle value and both ends of the range 0 to 256.
        kalvo::write_u16(rdram, settings + 0x0C, 136);
        kalvo::write_u16(rdram, settings + 0x0E, 0);
        kalvo::write_u16(rdram, settings + 0x10, 256);
        // 30 and 99 are the highest limits restore keeps, 0xFF is the random arena, and 3 lies
        // inside the player count's range of 2 to 4.
        byte(0x1B, 30);
        byte(0x1C, 99);
        byte(0x1D, 0xFF);
        byte(0x1E, 3);
    }
    // Gives 1 when the record was applied and 0 when it was refused.
    uint32_t restore() { return static_cast<uint32_t>(call(game::save_restore)); }
};

TEST_F(SaveRecordTest, TheRecordIsLaidOutAsTheNoteCarriesIt) {
    fill_globals(3);
    call(game::save_record_build);
    EXPECT_EQ(word(saved_record), 11u);
    // The parts follow one another without gaps after the version word: 4 + 284 = 0x120, + 56 =
    // 0x158, + 4 = 0x15C, + 48 = 0x18C, and the last 16 bytes end at 0x19C.
    EXPECT_EQ(console_bytes(saved_record + 0x004, settings_bytes), bytes({settings, settings_bytes}));
    EXPECT_EQ(console_bytes(saved_record + 0x120, 56), bytes({character + 0xA74, 56}));
    EXPECT_EQ(word(saved_record + 0x158), word(world_word));
    EXPECT_EQ(console_bytes(saved_record + 0x15C, 48), bytes({slots, 48}));
    EXPECT_EQ(console_bytes(saved_record + 0x18C, 16), bytes({active_words, 16}));
}

TEST_F(SaveRecordTest, ABuiltRecordAppliedBackRestoresAllButHealthAndTheHudCounter) {
    fill_globals(3);
    // A health other than 100 is saved, so the 100 found later can only come from restore and not
    // from the record.
    kalvo::write_u16(rdram, character + 0xA74, 37);
    call(game::save_record_build);
    const auto saved = snapshot();
    // Overwrites the live side with another pattern, so that a region restore failed to write
    // would keep the wrong bytes.
    fill_globals(90);

    EXPECT_EQ(restore(), 1u);
    const auto now = snapshot();
    // Stops one short of the table's end: the HUD word does not return to its own saved value but
    // takes the restored counter.
    for (size_t i = 0; i + 1 < std::size(k_restored); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> expected = saved[i];
        if (i == 1) expected[0] = 0, expected[1] = 100;  // health, big-endian
        EXPECT_EQ(now[i], expected);
    }
    EXPECT_EQ(kalvo::read_s16(rdram, character + 0xA74), 100);
    // 0xA7C is eight bytes into the character part, so the loop above has already shown that the
    // counter itself came back.
    EXPECT_EQ(word(character + 0x1588), word(character + 0xA7C)) << "the HUD shows the restored counter at once";
}

TEST_F(SaveRecordTest, AnotherVersionIsRefusedAndChangesNothing) {
    fill_globals(3);
    call(game::save_record_build);
    // One below the 11 that build writes, with the rest of the record left intact, so the version
    // alone causes the refusal.
    kalvo::write_u32(rdram, saved_record, 10);
    fill_globals(90);
    const auto before = snapshot();
    EXPECT_EQ(restore(), 0u);
    EXPECT_EQ(snapshot(), before);
}

// The pak file is outside input: whatever indexes a table or bounds a loop comes
// back within its range, everything else as saved.
TEST_F(SaveRecordTest, RestoredSettingsAreBroughtIntoRange) {
    struct Case {
        const char* field;
        uint32_t offset, width;
        uint32_t saved, restored;
    } cases[] = {
        {"single character", 0x22, 1, 200, 0},    {"player 3 character", 0x6A, 1, 20, 0},
        {"player 1 character", 0x46, 1, 19, 19},  {"character mask", 0x08, 4, 0, 0xF},
        {"mask beyond", 0x08, 4, 0x00F00030, 0x00F0003F},
        {"player count", 0x1E, 1, 9, 4},          {"player count low", 0x1E, 1, 0, 2},
        {"arena", 0x1D, 1, 40, 0xFF},             {"arena random", 0x1D, 1, 0xFF, 0xFF},
        {"arena last", 0x1D, 1, 16, 16},          {"time limit", 0x1B, 1, 31, 30},
        {"score limit", 0x1C, 1, 200, 99},        {"music volume", 0x0C, 2, 999, 256},
        {"voice volume", 0x10, 2, 0xFFF0, 0},     {"effects volume", 0x0E, 2, 248, 248},
        {"stereo", 0x12, 1, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each case fills and builds afresh, so a value patched for one case cannot reach the
        // next.
        fill_globals(3);
        call(game::save_record_build);
        // Skips the version word: the settings part starts at record offset 4, so the arena at
        // 0x1D is patched at 0x21.
        const uint32_t at = saved_record + 4 + c.offset;
        if (c.width == 1) kalvo::write_u8(rdram, at, static_cast<uint8_t>(c.saved));
        else if (c.width == 2) kalvo::write_u16(rdram, at, static_cast<uint16_t>(c.saved));
        else kalvo::write_u32(rdram, at, c.saved);
        // A value out of range does not get the record refused; it is corrected and the restore
        // still reports success.
        EXPECT_EQ(restore(), 1u);
        const uint32_t a = settings + c.offset;
        const uint32_t v = c.width == 1 ? kalvo::read_u8(rdram, a) : c.width == 2 ? kalvo::read_u16(rdram, a) : word(a);
        EXPECT_EQ(v, c.restored);
    }
}

// With no character in play the word is 0: the character part is neither taken
// nor written (it would land at console address 0xA74).
TEST_F(SaveRecordTest, WithoutACharacterOnlyTheOtherPartsMove) {
    fill_globals(3);
    call(game::save_record_build);
    kalvo::write_u32(rdram, first_character, 0);
    // Marks the record's character part with a pattern of its own, so the second build would be
    // caught if it wrote there.
    fill(saved_record + 0x120, 56, 200);
    const std::vector<uint8_t> kept = console_bytes(saved_record + 0x120, 56);
    fill_globals(90);
    call(game::save_record_build);
    EXPECT_EQ(console_bytes(saved_record + 0x120, 56), kept);
    // The build has just copied this word into the record, so it is cleared to prove that restore
    // writes it back.
    kalvo::write_u32(rdram, world_word, 0);
    EXPECT_EQ(restore(), 1u);
    EXPECT_EQ(word(world_word), word(saved_record + 0x158));
    // Holds byte for byte because fill_globals keeps the ranged fields within their limits,
    // leaving restore nothing to correct.
    EXPECT_EQ(console_bytes(settings, settings_bytes), console_bytes(saved_record + 4, settings_bytes));
}

// ---- the pak status check ------------------------------------------------------------

class PakStatusTest : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        fh_test::write_sdk_data(rdram);
    }
    int32_t check() { return call(game::pak_check_status); }
    int32_t current() const { return kalvo::read_s32(rdram, gp::state::current); }
    static fh_test::PakEntry own() { return fh_test::pak_entry(gp::game_code, gp::company_code, "SAVE"); }
    // The index goes into the game code, so up to 16 notes on one card stay distinct and none
    // matches our own.
    static fh_test::PakEntry other(uint32_t i) { return fh_test::pak_entry(0x41424300 + i, 0x3132, "OTHER"); }

    fh_test::GameSections code;  // the listing's printer
};

TEST_F(PakStatusTest, PaksAndNotesGiveTheirCodes) {
    struct Case {
        const char* what;
        std::vector<std::optional<uint32_t>> own_at;  // per port: no pak, or the own note's position (99: none)
        uint32_t others;                              // other games' notes from position 0 on a card without ours
        int32_t code, current;
    } cases[] = {
        {"the note only on port 2", {std::nullopt, std::nullopt, 4u, std::nullopt}, 0, 0, 2},
        {"no pak anywhere", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 0, -3, -1},
        {"a blank card on port 1", {std::nullopt, 99u, std::nullopt, std::nullopt}, 0, 0, 1},
        {"every note another game's", {99u, std::nullopt, std::nullopt, std::nullopt}, 16, -9, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every port is set again, the empty ones too, because the kit keeps the cards of the case
        // before.
        for (uint32_t p = 0; p < 4; ++p) {
            if (!c.own_at[p]) {
                kit.set_port(p, std::nullopt);
                continue;
            }
            PakImage card = PakImage::blank();
            // Note i takes page 5 + i, so 16 notes fill pages 5 to 20 and stay clear of pages 30
            // and 31, used for our own note.
            for (uint32_t i = 0; i < c.others; ++i) card.chain(i, other(i), {5 + i});
            if (*c.own_at[p] != 99u) card.chain(*c.own_at[p], own(), {30, 31});
            kit.set_port(p, card);
        }
        if (c.others > 0) {
            // Shows that the -9 comes from the full directory and not from a lack of free pages.
            ASSERT_GT(kit.port(0).free_bytes(), 4096u) << "room enough for the save";
        }
        EXPECT_EQ(check(), c.code);
        // A current of -1 in the table means the port is not checked for that case, as the check
        // returned an error.
        if (c.current >= 0) {
            EXPECT_EQ(current(), c.current);
        }
    }
}

// The empty-slot index marks none with -1, so a free directory slot at position 0
// is room for the save like any other.
TEST_F(PakStatusTest, TheOnlyFreeSlotAtPositionZeroCounts) {
    PakImage card = PakImage::blank();
    // Starts at 1, leaving position 0 as the single free one of the 16 directory slots.
    for (uint32_t i = 1; i < 16; ++i) card.chain(i, other(i), {5 + i});
    kit.set_port(0, card);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(kalvo::read_s16(rdram, 0x80103DB4), 0);
    EXPECT_EQ(word(0x80103D98), 16u);

    // Fills the last slot on the card already in the port, using page 30, which no other note
    // holds.
    kit.port(0).chain(0, other(0), {30});
    EXPECT_EQ(check(), -9) << "and with that slot taken there is no room";
}

}  // namespace
}  // namespace pak_test
