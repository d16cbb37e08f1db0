/*
 * Drives PI transfers between cartridge space and console memory and checks both the bytes moved
 * and the completion sent to the reply queue. The device address selects the path: ROM reads copy
 * from the loaded image, save addresses go through the SRAM buffer, and unknown regions only warn.
 * The fixture installs a patterned ROM and a sink that records completions, both process-wide
 * state, so each test starts from a known image and an empty list.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kalvo/game.h"
#include "kalvo/pi.h"
#include "kalvo/runtime.h"
#include "kalvo/save.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace pi_dma_test {

std::vector<uint32_t> g_completions;
void record_completion(uint8_t*, uint32_t queue) { g_completions.push_back(queue); }

// Not zero, so a byte the transfer cleared can be told from one it left alone.
constexpr uint8_t untouched = 0xCC;
constexpr uint32_t reply_queue = 0x80123450;

class PiDmaTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        std::vector<uint8_t> rom(0x3000);
        // Neighbouring bytes differ by 7, and as 7 is odd the pattern repeats only after 256
        // bytes, so a copy that is off by a few bytes or swapped within a word shows up.
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + 3);
        kalvo::set_rom_bytes(rom);
        g_completions.clear();
        kalvo::set_pi_completion_sink(record_completion);
    }
    // The sink outlives the fixture, so it is unset to keep later tests from recording here.
    void TearDown() override { kalvo::set_pi_completion_sink(nullptr); }

    // Reads the image currently installed, so expected values follow the latest set_rom_bytes
    // call.
    static uint8_t rom_at(uint32_t offset) { return kalvo::get_rom_bytes()[offset]; }

    void fill(uint32_t address, uint32_t size, uint8_t value) {
        for (uint32_t i = 0; i < size; ++i) kalvo::write_u8(rdram, address + i, value);
    }
};

TEST_F(PiDmaTest, RomReadsCopyExactlyTheRequestedBytesAtAnyAlignment) {
    const uint32_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 64};
    for (uint32_t dst_mis = 0; dst_mis < 4; ++dst_mis) {
        for (uint32_t src_mis = 0; src_mis < 4; ++src_mis) {
            for (uint32_t size : sizes) {
                SCOPED_TRACE(testing::Message() << "dst+" << dst_mis << " src+" << src_mis << " size " << size);
                const uint32_t address = 0x80004000 + dst_mis;
                const uint32_t rom_offset = 0x1000 + src_mis;
                // Fills 0x80003FF8 up to 0x80004058. The longest target, 64 bytes at offset 3,
                // ends at 0x80004043, which leaves guard bytes on both sides in each case.
                fill(0x80004000 - 8, 96, untouched);
                g_completions.clear();
                kalvo::do_dma(rdram, reply_queue, address, kalvo::pi_rom_base + rom_offset, size, 0);
                for (uint32_t i = 0; i < size; ++i)
                    ASSERT_EQ(kalvo::read_u8(rdram, address + i), rom_at(rom_offset + i)) << i;
                // The bytes around the target keep their contents.
                for (uint32_t a = 0x80004000 - 8; a < address; ++a) ASSERT_EQ(kalvo::read_u8(rdram, a), untouched);
                for (uint32_t a = address + size; a < 0x80004000 + 88; ++a)
                    ASSERT_EQ(kalvo::read_u8(rdram, a), untouched);
                // Size 0 copies nothing but must still complete exactly once.
                EXPECT_EQ(g_completions, std::vector<uint32_t>{reply_queue});
            }
        }
    }
}

TEST_F(PiDmaTest, BigEndianRomWordsBecomeConsoleWords) {
    fh_test::CartridgeBuilder cart(0x2000);
    kalvo::set_rom_bytes(cart.u32(0x1000, 0x3C1A8000).u32(0x1004, 0x275A0400).big_endian());
    kalvo::read_rom(rdram, 0x80000400, 0x10001000, 8);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000400), 0x3C1A8000u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000404), 0x275A0400u);
    EXPECT_EQ(kalvo::read_u16(rdram, 0x80000402), 0x8000);

    // Takes no size: one word is copied, here from ROM offset 0, which the builder fills without
    // being asked to.
    kalvo::read_rom_word(rdram, 0x80000410, 0x10000000);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000410), 0x80371240u);

    // Three bytes: the first is ROM offset 0x1000, the fourth stays as it was.
    fill(0x80000500, 4, untouched);
    kalvo::read_rom(rdram, 0x80000500, 0x10001000, 3);
    // The copied bytes 3C 1A 80 are followed by the filler CC, so a copy rounded up to a whole
    // word would fail.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80000500), 0x3C1A80CCu);
}

TEST_F(PiDmaTest, ReadsPastTheImageGiveZeros) {
    const uint32_t end = static_cast<uint32_t>(kalvo::get_rom_bytes().size());
    fill(0x80006000, 16, untouched);
    // Starts 3 bytes before the end of the image and asks for 11: 3 real bytes, then 8 zeros up to
    // 0x8000600B. The byte at 0x8000600C must keep its filler.
    kalvo::read_rom(rdram, 0x80006001, kalvo::pi_rom_base + end - 3, 11);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(kalvo::read_u8(rdram, 0x80006001 + i), rom_at(end - 3 + i));
    for (uint32_t i = 3; i < 11; ++i) EXPECT_EQ(kalvo::read_u8(rdram, 0x80006001 + i), 0) << i;
    EXPECT_EQ(kalvo::read_u8(rdram, 0x8000600C), untouched);

    // With an empty image even offset 0 is past the end.
    kalvo::set_rom_bytes({});
    kalvo::read_rom(rdram, 0x80006000, 0x10000000, 4);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80006000), 0u);
}

TEST_F(PiDmaTest, RomWriteIsRefusedWithoutCompletion) {
    try {
        kalvo::do_dma(rdram, reply_queue, 0x80004000, 0x10000000, 4, 1);
        FAIL() << "no error thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ROM DMA write unimplemented");
    }
    // Direction 7 is refused like 1, and so is an address far beyond the image.
    EXPECT_THROW(kalvo::do_dma(rdram, reply_queue, 0x80004000, 0x1FFFFFFC, 1, 7), std::runtime_error);
    // Covers both refused calls: the exception leaves do_dma before a completion is sent.
    EXPECT_TRUE(g_completions.empty());
}

TEST_F(PiDmaTest, TransfersOutsideTheEmulatedDomainsWarnAndStillComplete) {
    struct Row {
        uint32_t device;
        uint32_t direction;
        const char* warning;
    };
    // 0x07FFFFFF is the last address before 0x08000000, where the save domain check in the death
    // test below applies.
    const Row rows[] = {
        {0x04000000, 0, "[WARN] PI DMA read from unknown region, phys address 0x04000000\n"},
        {0x07FFFFFF, 0, "[WARN] PI DMA read from unknown region, phys address 0x07FFFFFF\n"},
        {0x00000000, 1, "[WARN] PI DMA write to unknown region, phys address 0x00000000\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.warning);
        fill(0x80004000, 8, untouched);
        g_completions.clear();
        testing::internal::CaptureStderr();
        kalvo::do_dma(rdram, reply_queue, 0x80004000, r.device, 4, r.direction);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.warning);
        // Nothing is copied, but the game waiting on its queue is released.
        EXPECT_EQ(kalvo::read_u32(rdram, 0x80004000), 0xCCCCCCCCu);
        EXPECT_EQ(g_completions, std::vector<uint32_t>{reply_queue});
    }
}

TEST_F(PiDmaTest, SaveDomainCopiesThroughTheSaveBuffer) {
    fh_test::TempFolder data;
    kalvo::set_data_folder(data.path());
    // The save type has to be SRAM before the transfers, since do_dma ends the process for a save
    // address under another type.
    kalvo::set_save_type(static_cast<uint32_t>(kalvo::SaveKind::sram));
    kalvo::prepare_save_memory("pi.save-domain");

    at(0x80005001).bytes({0xA1, 0xB2, 0xC3, 0xD4, 0xE5});
    kalvo::do_dma(rdram, reply_queue, 0x80005001, kalvo::pi_save_base + 0x103, 5, 1);
    // Reads one byte more on each side of the five written at 0x103, so the zeros at both ends of
    // the result show that the write did not spill. The different queue address shows which
    // transfer completed first.
    kalvo::do_dma(rdram, reply_queue + 0x20, 0x80005102, kalvo::pi_save_base + 0x102, 7, 0);
    const uint8_t want[] = {0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x00};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(kalvo::read_u8(rdram, 0x80005102 + i), want[i]) << i;
    EXPECT_EQ(g_completions, (std::vector<uint32_t>{reply_queue, reply_queue + 0x20}));
    // The save type is global and would otherwise carry over into later tests.
    kalvo::set_save_type(0);
}

TEST(PiDmaDeathTest, SaveDomainNeedsSram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The save type is set inside the child process, so the parent's setting stays unchanged.
    EXPECT_EXIT(
        {
            kalvo::set_save_type(static_cast<uint32_t>(kalvo::SaveKind::eeprom_16k));
            kalvo::do_dma(fh_test::console_memory(), reply_queue, 0x80005000, 0x08000000, 4, 0);
        },
        ::testing::ExitedWithCode(1),
        "Attempted to use SRAM saving with other save type\nExiting with exit status '1'. Function do_dma, at file "
        "lib/Tarsel/libkalvo/src/pi:282\n");
}

}  // namespace
