/*
 * Drives the debug switches against console memory: cheat bits that are merged into two words, and
 * pokes that write a value once when their time comes. parse_poke_list() turns text into entries,
 * a DebugSwitches object takes them, and step() gets the memory, the port being read and the
 * current time in milliseconds. Poke times count from the first step on port 0 that has memory,
 * not from zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/switches.h"
#include "kalvo/runtime.h"
#include "support/console_memory.h"

namespace switches_test {

using fh::PokeEntry;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The done flag is not compared: an entry of got that is already done fails, whatever want says,
// as a freshly parsed list has to be pending.
bool same_entries(const std::vector<PokeEntry>& got, const std::vector<PokeEntry>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        const PokeEntry& a = got[i];
        const PokeEntry& b = want[i];
        if (a.time_ms != b.time_ms || a.address != b.address || a.size != b.size || a.value != b.value || a.done)
            return false;
    }
    return true;
}

TEST(PokeList, KeepsCompleteEntriesInOrder) {
    struct Row {
        const char* text;
        std::vector<PokeEntry> want;
    };
    // An entry is time:address:size:value, with the time in decimal and the address and value in
    // hexadecimal. Empty and incomplete pieces are skipped, and later good ones still count.
    const Row rows[] = {
        {"5000:800CD220:4:1;6000:10:1:FF",
         {{5000, 0x800CD220, 4, 1, false}, {6000, 0x10, 1, 0xFF, false}}},
        {";;1:2:3;junk;0:0x80000010:2:abcd;", {{0, 0x80000010, 2, 0xABCD, false}}},
        {"10:20:4", {}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "unset");
        EXPECT_TRUE(same_entries(fh::parse_poke_list(row.text), row.want));
    }
}

class DebugSwitchesTest : public fh_test::ConsoleMemoryTest {};

TEST_F(DebugSwitchesTest, CheatBitsStaySetOnEveryPort) {
    fh::DebugSwitches switches(0x30, 0x1, {});
    kalvo::write_u32(rdram, 0x800CD224, 0x100);
    switches.step(rdram, 2, 0);
    // The bits are merged, not stored over the word: 0x100 | 0x30 = 0x130, and further down 0x80 |
    // 0x1 = 0x81.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD224), 0x130u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD220), 0x1u);

    // The game clears them; the next read sets them again.
    kalvo::write_u32(rdram, 0x800CD224, 0);
    kalvo::write_u32(rdram, 0x800CD220, 0x80);
    switches.step(rdram, 0, 16);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD224), 0x30u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD220), 0x81u);
}

TEST_F(DebugSwitchesTest, NothingHappensBeforeConsoleMemoryExists) {
    fh::DebugSwitches switches(0x30, 0x1, fh::parse_poke_list("0:10:1:FF"));
    switches.step(nullptr, 0, 0);
    EXPECT_FALSE(switches.pokes()[0].done);
    // The pokes' clock starts at the first read that has console memory.
    switches.step(rdram, 0, 5000);
    // A poke time of 0 is due at the very step that starts the clock.
    EXPECT_TRUE(switches.pokes()[0].done);
}

TEST_F(DebugSwitchesTest, PokesFireOnceWhenTheirTimeComesOnPortZero) {
    // The clock starts at 2000, so the entries fall due at 7000, 8000 and 2100. Their order in the
    // list does not matter; the third fires first.
    fh::DebugSwitches switches(0, 0, fh::parse_poke_list("5000:800CD220:4:1;6000:10:1:FF;100:80000020:2:ABCD"));
    kalvo::write_u32(rdram, 0x80000020, 0x11223344);

    CaptureStderr();
    switches.step(rdram, 1, 1000);   // other ports neither start the clock nor poke
    switches.step(rdram, 0, 2000);   // the clock starts here
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000020), 0x11223344u);
    switches.step(rdram, 0, 2100);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000020), 0xABCD3344u);  // the half-word at 0x80000020
    switches.step(rdram, 0, 6999);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD220), 0u);
    switches.step(rdram, 1, 7000);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD220), 0u);
    switches.step(rdram, 0, 7000);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD220), 1u);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80000010), 0u);
    switches.step(rdram, 0, 9000);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80000010), 0xFFu);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000010), 0xFF000000u);  // only that byte

    // Done entries never fire again, even after the game overwrote them.
    kalvo::write_u32(rdram, 0x800CD220, 0);
    switches.step(rdram, 0, 20000);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800CD220), 0u);

    // The log gives the time elapsed at the step, not the time asked for: the poke for 6000 fires
    // at 9000 - 2000 = 7000.
    EXPECT_EQ(GetCapturedStderr(),
              "[fh] poke at 100 ms: 80000020 = ABCD (size 2)\n"
              "[fh] poke at 5000 ms: 800CD220 = 1 (size 4)\n"
              "[fh] poke at 7000 ms: 00000010 = FF (size 1)\n");
}

TEST_F(DebugSwitchesTest, PokesOutsideTheGamesMemoryAreNeverApplied) {
    // 0x80800000 is past the game's 8 MiB; the high byte of the address is ignored.
    fh::DebugSwitches switches(0, 0, fh::parse_poke_list("0:80800000:4:1;0:FF000004:4:2"));
    CaptureStderr();
    switches.step(rdram, 0, 0);
    const std::string output = GetCapturedStderr();
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80800000), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000004), 2u);
    // A refused poke stays pending and logs nothing, and the entry behind it still fires.
    EXPECT_FALSE(switches.pokes()[0].done);
    EXPECT_EQ(output, "[fh] poke at 0 ms: FF000004 = 2 (size 4)\n");
}

}  // namespace
