// The checked console-memory accessor every renderer read and write goes through.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/rdram_view.h"
#include "support/display_list_kit.h"

namespace rdram_view_test {

using Vesmer::RDRAMView;

// Checks which ranges a view over console memory accepts, by offset and by host pointer, and what
// a refused access leaves behind. Each test lays a view over the base and size of a small memory.
// The second test's refusals share one view, whose count and single report build up, so their
// order matters.
TEST(RDRAMView, RangesMustLieWhollyInside) {
    fh_test::TestRdram memory(0x1000);
    const RDRAMView view(memory.base(), memory.size());
    struct Row {
        uint64_t offset, length;
        bool inside;
    };
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    // The end is exclusive: 0xFFC + 4 = 0x1000 fits, 0xFFD + 4 = 0x1001 does not. With huge,
    // offset + length wraps to 1, so a plain sum check would wrongly accept it.
    const Row rows[] = {
        {0, 0x1000, true},     {0xFFC, 4, true},  {0xFFD, 4, false},   {0x1000, 0, true}, {0x1000, 1, false},
        {0x1001, 0, false},    {0, 0x1001, false}, {huge, 2, false},   {2, huge, false},  {0x800, 0x800, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(view.contains(row.offset, row.length), row.inside) << row.offset << " + " << row.length;
        EXPECT_EQ(view.read(row.offset, row.length, "test") != nullptr, row.inside) << row.offset;
    }
    uint64_t offset = 0;
    EXPECT_TRUE(view.containsPointer(memory.base() + 0x10, 8, &offset));
    EXPECT_EQ(offset, 0x10u);
    EXPECT_FALSE(view.containsPointer(memory.base() + 0xFFC, 8));
    EXPECT_FALSE(
        view.containsPointer(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(memory.base()) - 8), 8));
    EXPECT_FALSE(RDRAMView().contains(0, 1));
    // A default view refuses even an empty range.
    EXPECT_FALSE(RDRAMView().containsPointer(memory.base(), 0));
}

TEST(RDRAMView, ReadsFollowTheConsoleByteOrderAndRefusalsChangeNothing) {
    fh_test::TestRdram memory(0x100);
    memory.at(0x40).u32(0x11223344).u16(0x5566).u8(0x77);
    const RDRAMView view(memory.base(), memory.size());
    uint32_t word = 0;
    uint16_t half = 0;
    uint8_t byte = 0;
    EXPECT_TRUE(view.readWord(0x40, word, "test"));
    EXPECT_TRUE(view.readHalf(0x44, half, "test"));
    EXPECT_TRUE(view.readByte(0x46, byte, "test"));
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(half, 0x5566u);
    EXPECT_EQ(byte, 0x77u);
    // Offset 0x41 is the second most significant byte of the word at 0x40, hence 0x22.
    EXPECT_TRUE(view.readByte(0x41, byte, "test"));
    EXPECT_EQ(byte, 0x22u);

    // Capture must start before the first refusal, the only one reported.
    testing::internal::CaptureStderr();
    word = 0xDEADBEEF;
    EXPECT_FALSE(view.readWord(0x100, word, "first"));
    EXPECT_FALSE(view.writeWord(0xFE, 1, "second"));
    uint8_t copy[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(view.copyOut(0xFC, copy, 8, "third"));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(word, 0xDEADBEEFu);
    EXPECT_EQ(copy[0], 9);
    // The refused write at 0xFE would have reached 0x102; not even its two bytes inside memory
    // were stored.
    EXPECT_EQ(memory.word(0xFC), 0u);
    EXPECT_EQ(view.refusalCount(), 3u);
    // Reported once, naming the first refusal.
    EXPECT_EQ(report.find("[vesmer] "), 0u);
    EXPECT_EQ(report.find("[vesmer] ", 1), std::string::npos) << report;
    EXPECT_NE(report.find("(first)"), std::string::npos) << report;

    // The last whole word ends exactly at 0x100, and earlier refusals do not block it.
    EXPECT_TRUE(view.writeWord(0xFC, 0xA1B2C3D4, "test"));
    EXPECT_EQ(memory.word(0xFC), 0xA1B2C3D4u);
}

} // namespace
