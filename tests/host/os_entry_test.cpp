// The game's entry on a synthetic cartridge: the code view, both code sections,
// the cleared data, the stack pointer and the boot call, with test functions
// standing in for the game's boot and for a routine of the second section.
#include <gtest/gtest.h>

#include <cstdlib>

#include "entry/startup.h"
#include "fh_os/fh_os.h"
#include "fh_os/values.h"
#include "kalvo/memory.h"
#include "kalvo/pi.h"
#include "kalvo/sections.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace {

constexpr uint32_t boot_game_address = 0x00209C34;
constexpr uint32_t section1_routine = 0x00400100;

struct BootSeen {
    int calls = 0;
    uint64_t sp = 0;
    bool f1_own_slot = false;
    bool fr_mode = false;
};
BootSeen g_boot;

void test_boot_game(uint8_t*, kalvo_context* ctx) {
    ++g_boot.calls;
    g_boot.sp = ctx->r29;
    g_boot.f1_own_slot = ctx->f_odd == &ctx->f1.u32l;
    g_boot.fr_mode = ctx->fr_mode;
}
void test_section1_routine(uint8_t*, kalvo_context*) {}

// The game's two code sections as the entry expects them, holding only the test
// functions; registered for the test and dropped afterwards.
class EntryTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        g_boot = BootSeen{};
        kalvo::set_rom_bytes(fh_test::CartridgeBuilder(0xE0000).name("Fernhollow").big_endian());
        m_functions0[0] = {test_boot_game, boot_game_address - 0x00200400, 4};
        m_functions1[0] = {test_section1_routine, section1_routine - 0x00400000, 4};
        m_sections[0] = {0x1000, 0x00200400, 0xC1C00, m_functions0, 1, nullptr, 0, 0, 0};
        m_sections[1] = {0xC4000, 0x00400000, 0x16F10, m_functions1, 1, nullptr, 0, 1, 0};
        kalvo::register_code_sections({m_sections, 2, 2}, {nullptr, 0});
        kalvo::reset_code_sections();
    }
    void TearDown() override {
        kalvo::register_code_sections({nullptr, 0, 0}, {nullptr, 0});
        kalvo::reset_code_sections();
        kalvo::set_rom_bytes({});
        fh::console_memory_base.store(nullptr);
    }

    kalvo::SectionFunction m_functions0[1];
    kalvo::SectionFunction m_functions1[1];
    kalvo::CodeSection m_sections[2];
};

TEST_F(EntryTest, MapsLoadsClearsAndBoots) {
    // A pattern over the zero-initialised data and a word on each side of it.
    for (uint32_t a = 0x800C1FF0; a < 0x8011E010; a += 4) kalvo::write_u32(rdram, a, 0xA5A5A5A5);

    // As the runtime runs a game: the init callback on the start context, then the entry.
    const kalvo::GameRegistration game = fh::game_registration();
    ASSERT_EQ(game.init_callback, fh::enable_fpr64_mode);
    ASSERT_EQ(game.thread_create_callback, fh::enable_fpr64_mode);
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    game.init_callback(rdram, &ctx);
    game.entry(rdram, &ctx);

    EXPECT_EQ(fh::console_memory_base.load(), rdram);
    EXPECT_EQ(g_boot.calls, 1);
    EXPECT_EQ(g_boot.sp, 0xFFFFFFFF803FFFA8ull);
    EXPECT_TRUE(g_boot.f1_own_slot) << "f1 has its own slot, not f0's upper half";
    EXPECT_TRUE(g_boot.fr_mode);

    // Both sections are found through the lookup.
    EXPECT_EQ(kalvo::get_function(boot_game_address), test_boot_game);
    EXPECT_EQ(kalvo::get_function(section1_routine), test_section1_routine);

    EXPECT_EQ(kalvo::read_u32(rdram, 0x800C1FFC), 0xA5A5A5A5u);
    for (uint32_t a : {0x800C2000u, 0x800F0000u, 0x8011DFFCu}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(kalvo::read_u32(rdram, a), 0u);
    }
    EXPECT_EQ(kalvo::read_u32(rdram, 0x8011E000), 0xA5A5A5A5u);

    // The code view shows the first 2 MiB of RDRAM, both ways.
    const uint32_t offsets[] = {0, 0x9834, 0x1FFBFC};
    for (uint32_t k : offsets) {
        SCOPED_TRACE(k);
        kalvo::write_u32(rdram, 0x80000400 + k, 0x12345678 ^ k);
        EXPECT_EQ(kalvo::read_u32(rdram, 0x00200400 + k), 0x12345678 ^ k);
        kalvo::write_u8(rdram, 0x00200400 + k + 1, 0xEE);
        EXPECT_EQ(kalvo::read_u8(rdram, 0x80000400 + k + 1), 0xEE);
    }
}

TEST_F(EntryTest, EveryOddRegisterHasItsOwnSlot) {
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    fh::enable_fpr64_mode(rdram, &ctx);
    ctx.f0.d = 2.5;
    ctx.f20.d = -1.0;
    // Odd register n is f_odd[(n - 1) * 2].
    ctx.f_odd[0] = 0x3F800000;          // f1
    ctx.f_odd[(21 - 1) * 2] = 0x40000000;  // f21
    EXPECT_EQ(ctx.f0.d, 2.5);
    EXPECT_EQ(ctx.f20.d, -1.0);
    EXPECT_EQ(ctx.f1.fl, 1.0f);
    EXPECT_EQ(ctx.f21.fl, 2.0f);
}

void enter_with_code_view_taken() {
    uint8_t* rdram = fh_test::console_memory();
    // Private pages where the code view must go: the view cannot be placed.
    if (!kalvo::commit_rdram_pages(0x00200000, 0x10000)) std::exit(9);
    kalvo_context ctx;
    kalvo::init_context(&ctx);
    fh::kalvo_entrypoint(rdram, &ctx);
    std::exit(0);
}

TEST(EntryFailure, UnmappableCodeViewEndsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(enter_with_code_view_taken(), ::testing::ExitedWithCode(1),
                "Failed to map the game's code view \\(TLB entry 31\\)\\.\n"
                "Exiting with exit status '1'\\. Function kalvo_entrypoint, at file .*src/fh_os/entry\\.cpp:[0-9]+\n");
}

}  // namespace
