#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "kalvo/memory.h"
#include "support/console_memory.h"

namespace memory_test {

using fh_test::ConsoleMemoryTest;

TEST_F(ConsoleMemoryTest, AddressRuleReachesTheWindow) {
    struct Row {
        gpr address;
        uint64_t offset;
    };
    const Row rows[] = {
        {0x80000400u, 0x400},
        {0xFFFFFFFF80000400ull, 0x400},  // sign-extended register form
        {0x00200000u, 0x80200000u},
        {0x9FFFFFFCu, 0x1FFFFFFC},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(kalvo::host_address(rdram, r.address), rdram + r.offset);
    }
    // The macros add base and offset in either order.
    gpr base = 0xFFFFFFFF80001000ull;
    MEM_W(base, 0x10) = 0x12345678;
    EXPECT_EQ(MEM_WU(0x10, base), 0x12345678u);
    EXPECT_EQ(MEM_W(base, 0x14 - 4), 0x12345678);
}

TEST_F(ConsoleMemoryTest, SubWordAccessesFollowTheXorRules) {
    at(0x80001000).u32(0x11223344);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80001000), 0x11223344u);
    const uint8_t want_bytes[] = {0x11, 0x22, 0x33, 0x44};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kalvo::read_u8(rdram, 0x80001000 + i), want_bytes[i]);
        EXPECT_EQ(static_cast<uint8_t>(MEM_BU(0x80001000u, i)), want_bytes[i]);
    }
    EXPECT_EQ(kalvo::read_u16(rdram, 0x80001000), 0x1122);
    EXPECT_EQ(kalvo::read_u16(rdram, 0x80001002), 0x3344);
    EXPECT_EQ(MEM_H(0x80001002u, 0), 0x3344);
    kalvo::write_u8(rdram, 0x80001003, 0xAA);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80001000), 0x112233AAu);
    kalvo::write_u16(rdram, 0x80001000, 0xBEEF);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80001000), 0xBEEF33AAu);
    EXPECT_EQ(kalvo::read_s8(rdram, 0x80001000), static_cast<int8_t>(0xBE));
}

TEST_F(ConsoleMemoryTest, SixtyFourBitValuesStoreTheHighWordFirst) {
    kalvo::write_u64(rdram, 0x80002000, 0x0102030405060708ull);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80002000), 0x01020304u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80002004), 0x05060708u);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80002000), 0x01);
    SD(0xA1B2C3D4E5F60718ull, 0x80002008u, 0);
    EXPECT_EQ(LD(0, 0x80002008u), 0xA1B2C3D4E5F60718ull);
    kalvo::write_f64(rdram, 0x80002010, 1.5);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80002010), 0x3FF80000u);
    EXPECT_EQ(kalvo::read_f64(rdram, 0x80002010), 1.5);
}

TEST_F(ConsoleMemoryTest, RdramViewAliasesRdram) {
    ASSERT_TRUE(kalvo::map_rdram_view(0x00200000, 0, 0x200000));
    for (uint32_t k : {0u, 0x1234u, 0x1FFFFCu}) {
        SCOPED_TRACE(k);
        kalvo::write_u32(rdram, 0x80000000 + k, 0xC0DE0000 | k);
        EXPECT_EQ(kalvo::read_u32(rdram, 0x00200000 + k), 0xC0DE0000 | k);
    }
    kalvo::write_u8(rdram, 0x00200007, 0x5A);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80000007), 0x5A);
}

TEST_F(ConsoleMemoryTest, MisalignedViewIsRefused) {
    EXPECT_FALSE(kalvo::map_rdram_view(0x00201000, 0, 0x10000));
    EXPECT_FALSE(kalvo::map_rdram_view(0x00300000, 0x8000, 0x10000));
    EXPECT_FALSE(kalvo::map_rdram_view(0x00300000, 0, 0x18000));
}

TEST_F(ConsoleMemoryTest, CommittedPagesAreZeroedAndKept) {
    ASSERT_TRUE(kalvo::commit_rdram_pages(0x00500000, 0x18000));
    // Both touched pages (0x0050 and 0x0051) are backed and start zeroed.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x00500000), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x0051FFFC), 0u);
    kalvo::write_u32(rdram, 0x00510000, 0xFEEDF00D);
    // Committing again is a no-op: the page keeps its contents.
    ASSERT_TRUE(kalvo::commit_rdram_pages(0x00500000, 0x18000));
    EXPECT_EQ(kalvo::read_u32(rdram, 0x00510000), 0xFEEDF00Du);
    // The pages are private: RDRAM at the same low offsets is untouched.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80510000), 0u);
}

// RDRAM is a view of the shared object, not free reservation: committing private
// pages over it is refused and leaves the game's memory as it was.
TEST_F(ConsoleMemoryTest, CommitOverRdramIsRefused) {
    kalvo::write_u32(rdram, 0x80100000, 0xC0DEC0DE);
    EXPECT_FALSE(kalvo::commit_rdram_pages(0x80100000, 4));
    EXPECT_FALSE(kalvo::commit_rdram_pages(0x9FFF0000, 0x10000));
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80100000), 0xC0DEC0DEu);
    // Still the one shared object: a second view sees the same word.
    ASSERT_TRUE(kalvo::map_rdram_view(0x00700000, 0x00100000, 0x10000));
    EXPECT_EQ(kalvo::read_u32(rdram, 0x00700000), 0xC0DEC0DEu);
}

// A view and private pages never replace each other: either would silently
// change memory the game already uses there.
TEST_F(ConsoleMemoryTest, ViewsAndPrivatePagesDoNotReplaceEachOther) {
    ASSERT_TRUE(kalvo::map_rdram_view(0x00800000, 0x00110000, 0x20000));
    kalvo::write_u32(rdram, 0x80110000, 0x11112222);
    EXPECT_FALSE(kalvo::commit_rdram_pages(0x00810000, 4));
    EXPECT_EQ(kalvo::read_u32(rdram, 0x00810000 - 0x10000), 0x11112222u);
    kalvo::write_u32(rdram, 0x80120000, 0x33334444);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x00810000), 0x33334444u) << "the view no longer shows RDRAM";

    ASSERT_TRUE(kalvo::commit_rdram_pages(0x00840000, 0x10000));
    kalvo::write_u32(rdram, 0x00840000, 0x55556666);
    EXPECT_FALSE(kalvo::map_rdram_view(0x00830000, 0x00130000, 0x20000));
    EXPECT_EQ(kalvo::read_u32(rdram, 0x00840000), 0x55556666u);

    // Inside the RDRAM view a second view would alias the game's memory.
    EXPECT_FALSE(kalvo::map_rdram_view(0x80400000, 0, 0x10000));
    // Mapping a view again over a view replaces it.
    EXPECT_TRUE(kalvo::map_rdram_view(0x00800000, 0x00120000, 0x10000));
    EXPECT_EQ(kalvo::read_u32(rdram, 0x00800000), 0x33334444u);
}

// Whether the host page holding `p` is readable, from the process's own map.
bool is_readable(const void* p) {
    auto address = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 && address >= start && address < end)
            return perms[0] == 'r';
    }
    return false;
}

TEST_F(ConsoleMemoryTest, EmptyCommitTouchesNoPage) {
    // Address 0 with size 0 must not wrap to a range over the whole low space.
    EXPECT_TRUE(kalvo::commit_rdram_pages(0x00000000, 0));
    EXPECT_FALSE(is_readable(kalvo::host_address(rdram, 0x00000000)));
    EXPECT_FALSE(is_readable(kalvo::host_address(rdram, 0x7FFF0000)));
    ASSERT_TRUE(kalvo::commit_rdram_pages(0x00610000, 1));
    EXPECT_TRUE(is_readable(kalvo::host_address(rdram, 0x00610000)));
    EXPECT_FALSE(is_readable(kalvo::host_address(rdram, 0x00620000)));
}

TEST(ContextTest, StatusWriteSwitchesTheOddRegisterView) {
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    auto* bytes = reinterpret_cast<uint8_t*>(&ctx);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), bytes + 260);

    // 32-bit mode: odd register 1 is the upper half of f0's double.
    ctx.f0.d = 2.0;  // 0x4000000000000000
    EXPECT_EQ(ctx.f_odd[(1 - 1) * 2], 0x40000000u);

    kalvo::cop0_status_write(&ctx, 0x04000000);
    EXPECT_TRUE(ctx.fr_mode);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), bytes + 264);
    ctx.f3.u32l = 0x33;
    EXPECT_EQ(ctx.f_odd[(3 - 1) * 2], 0x33u);
    EXPECT_EQ(static_cast<int64_t>(kalvo::cop0_status_read(&ctx)), 0x04000000);

    kalvo::cop0_status_write(&ctx, 0x04000000);  // same value again is accepted
    kalvo::cop0_status_write(&ctx, 0);
    EXPECT_FALSE(ctx.fr_mode);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), bytes + 260);
}

TEST(ContextDeathTest, StatusWriteOfOtherBitsEndsTheProcess) {
    EXPECT_EXIT(
        {
            kalvo_context ctx;
            kalvo::init_context(&ctx);
            dup2(2, 1);  // the message goes to standard output
            kalvo::cop0_status_write(&ctx, 0x04000001);
        },
        ::testing::ExitedWithCode(1), "Unhandled status register bits changed: 0x00000001\n");
}

TEST(ContextTest, StatusReadSignExtends) {
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    ctx.cop0_status = 0x84000000;
    EXPECT_EQ(kalvo::cop0_status_read(&ctx), 0xFFFFFFFF84000000ull);
}

}  // namespace
