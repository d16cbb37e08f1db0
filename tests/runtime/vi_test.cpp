/*
 * Drives the video interface through its setter calls, then latches the pending state and compares
 * the resulting registers with values worked out by hand. Modes are read from a record that the
 * fixture writes into console memory, while framebuffer, black, repeat-line, feature and event
 * settings arrive as plain arguments. That state sits behind free functions and outlives a latch,
 * so several tests change one setting and latch again to see what stayed. The address translation
 * underneath is checked separately, without the fixture.
 */
#include <gtest/gtest.h>

#include "support/console_memory.h"
#include "vi/vi.h"

namespace {

class ViTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        // The state is not part of the fixture object, so without this reset a mode or event from
        // an earlier test would carry over.
        vornic::vi_reset();
    }

    // An OSViMode in console memory: type, common registers, then two field sets.
    uint32_t write_mode(uint32_t address, uint32_t control, uint32_t width, uint32_t origin) {
        fh_test::BeWriter w = at(address);
        // The type byte and three skipped bytes put control at offset 4, width at 8 and the first
        // field set at 40. The distinct marker values show which word reached which register.
        w.u8(2).skip(3).u32(control).u32(width).u32(0xB1).u32(0xB2).u32(0xB3).u32(0xB4).u32(0xB5).u32(0xB6).u32(0);
        w.u32(origin).u32(0x400).u32(0xF1).u32(0xF2).u32(0xF3);  // first field
        w.u32(0x999).u32(0x999).u32(0x999).u32(0x999).u32(0x999);  // second field, never used
        return address;
    }
};

TEST_F(ViTest, OriginAddsOneLineWhenTheFieldOriginIsZero) {
    struct Row {
        uint32_t control;
        uint32_t field_origin;
        uint32_t framebuffer;
        uint32_t want_origin;
    };
    // A nonzero field origin replaces the extra line instead of adding to it: the kseg1 row ends
    // at 640 past the framebuffer, not 1280.
    const Row rows[] = {
        {0x3102, 0, 0x80100000, 0x00100000 + 640},   // 16-bit pixels: width x 2
        {0x3103, 0, 0x80100000, 0x00100000 + 1280},  // 32-bit pixels: width x 4
        {0x3102, 0, 0x00000000, 0},                  // no framebuffer: no extra line
        {0x3102, 640, 0xA0100000, 0x00100000 + 640}, // kseg1 loses its top bits too
        {0x3102, 0, 0x00400000, 0x00400000 + 640},   // TLB-mapped address kept as is
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control);
        vornic::vi_set_mode(rdram, write_mode(0x80050000, r.control, 320, r.field_origin));
        vornic::vi_swap_buffer(r.framebuffer);
        vornic::renderer::ViRegisters regs = vornic::vi_latch_pending();
        EXPECT_EQ(regs.origin, r.want_origin);
        EXPECT_EQ(regs.status, r.control);
        EXPECT_EQ(regs.width, 320u);
        EXPECT_EQ(regs.burst, 0xB1u);
        EXPECT_EQ(regs.h_start, 0xB5u);
        EXPECT_EQ(regs.v_start, 0xF1u);
        EXPECT_EQ(regs.intr, 0xF3u);
        EXPECT_EQ(regs.y_scale, 0x400u);
    }
}

TEST_F(ViTest, PlaceholderLatchesTheFieldOrigin) {
    vornic::vi_use_placeholder(vornic::vi_placeholder_framebuffer_a);
    vornic::renderer::ViRegisters regs = vornic::vi_latch_pending();
    EXPECT_EQ(regs.origin, 0x00700000u + 640);
    EXPECT_EQ(regs.status, 0x311Eu);
    EXPECT_EQ(regs.width, 320u);
    EXPECT_EQ(regs.h_start, 0x006C02ECu);
    EXPECT_EQ(regs.v_burst, 0x000E0204u);
    EXPECT_EQ(vornic::vi_current_framebuffer(), vornic::vi_placeholder_framebuffer_a);
}

TEST_F(ViTest, BlackAndRepeatLine) {
    vornic::vi_set_mode(rdram, write_mode(0x80050000, 0x3102, 320, 640));
    vornic::vi_swap_buffer(0x80100000);
    vornic::vi_black(true);
    vornic::renderer::ViRegisters regs = vornic::vi_latch_pending();
    // Black zeroes only the horizontal start; the mode's 0xB5 must return below once black is off.
    EXPECT_EQ(regs.h_start, 0u);
    EXPECT_EQ(regs.v_start, 0xF1u);
    vornic::vi_black(false);
    vornic::vi_repeat_line(true);
    regs = vornic::vi_latch_pending();
    EXPECT_EQ(regs.h_start, 0xB5u);
    // The mode's field origin of 640 is dropped while a line repeats.
    EXPECT_EQ(regs.origin, 0x00100000u);
    EXPECT_EQ(regs.y_scale, 0u);
}

TEST_F(ViTest, SpecialFeaturesEditThePendingControlWord) {
    vornic::vi_set_mode(rdram, write_mode(0x80050000, 0x0000311E, 320, 640));
    vornic::vi_set_special_features(0x41);
    vornic::vi_swap_buffer(0x80100000);
    EXPECT_EQ(vornic::vi_latch_pending().status, (0x311Eu | 0x08 | 0x10000) & ~0x300u);
    vornic::vi_set_special_features(0x80 | 0x02);
    // No mode is set again, so the second call must itself bring back bit 0x100 and drop 0x10000,
    // giving 0x3116 after 0x1301E.
    EXPECT_EQ(vornic::vi_latch_pending().status, 0x311Eu & ~0x08u);
}

TEST_F(ViTest, EventWithoutModeTakesEffectAndRetracesCountDown) {
    vornic::vi_set_event(0x80060000, 0x1234, 2);
    vornic::renderer::ViRegisters regs = vornic::vi_latch_pending();
    EXPECT_EQ(regs.origin, 0u);  // nothing latched yet
    uint32_t queue = 0, message = 0;
    int sent = 0;
    for (int tick = 0; tick < 6; ++tick) {
        vornic::vi_latch_pending();
        // With an interval of 2, ticks 0, 2 and 4 send.
        if (vornic::vi_retrace_due(&queue, &message)) {
            ++sent;
            EXPECT_EQ(queue, 0x80060000u);
            EXPECT_EQ(message, 0x1234u);
        }
    }
    // The countdown starts at 1, so the first tick sends and then every second.
    EXPECT_EQ(sent, 3);
}

TEST(ViAddressTest, VirtualToPhysical) {
    EXPECT_EQ(vornic::virtual_to_physical(0x800C2760), 0x000C2760u);
    // Last address that loses its top three bits; 0xC0000000, just past it, stays unchanged.
    EXPECT_EQ(vornic::virtual_to_physical(0xBFFFFFFF), 0x1FFFFFFFu);
    EXPECT_EQ(vornic::virtual_to_physical(0x00400000), 0x00400000u);
    EXPECT_EQ(vornic::virtual_to_physical(0xC0000000), 0xC0000000u);
}

}  // namespace
