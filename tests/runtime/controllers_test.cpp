/*
 * Checks the path from host input to the controller records in console memory: stick folding,
 * device status, pad reads and the rumble motor. A global fake input feeds the hooks, and each
 * test changes it before calling the runtime, then reads the records back at fixed addresses. The
 * motor tests also depend on order, since starting a motor relies on what its init stored in the
 * pfs record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "events/hooks.h"
#include "input/controllers.h"
#include "support/console_memory.h"

namespace controllers_test {

using fh_test::ConsoleMemoryTest;

TEST(StickOctagonTest, FoldsPositionsIntoTheConsoleRange) {
    struct Row {
        float x, y;
        int want_x, want_y;
    };
    // Positions longer than 1 are first cut back to length 1. (3, 4) has length 5 and becomes
    // (0.6, 0.8), which lands at (54, 72), on the straight edge between the corners (0, 82) and
    // (69, 69). Inside the range the scale is linear along an axis: 0.5 gives 41.
    const Row rows[] = {
        {1.0f, 0.0f, 82, 0},     {0.0f, -1.0f, 0, -82},    {0.7071f, 0.7071f, 69, 69},
        {2.0f, 0.0f, 82, 0},     {0.5f, 0.0f, 41, 0},      {-1.0f, 0.0f, -82, 0},
        {-0.7071f, -0.7071f, -69, -69}, {0.0f, 0.0f, 0, 0}, {3.0f, 4.0f, 54, 72},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
        vornic::StickCounts s = vornic::clamp_stick_octagon(r.x, r.y);
        EXPECT_EQ(int{s.x}, r.want_x);
        EXPECT_EQ(int{s.y}, r.want_y);
    }
}

// Host input as a test sets it up.
struct FakeInput {
    // The low 32 bits hold the device kind and the high 32 bits the pak, so 0x100000001 is device
    // 1 with pak 1.
    uint64_t info[4] = {};
    bool connected[4] = {};
    uint16_t buttons[4] = {};
    float x[4] = {}, y[4] = {};
    std::vector<std::pair<int, bool>> rumbles;
};
FakeInput g_input;

// Passing false installs an empty set of hooks, which is also how the fixture detaches the fake
// input.
void install_input(bool with_hooks) {
    vornic::InputHooks input;
    if (with_hooks) {
        input.device_info = [](int c) { return g_input.info[c]; };
        input.read_pad = [](int c, uint16_t* b, float* x, float* y) {
            if (!g_input.connected[c]) return false;
            *b = g_input.buttons[c];
            *x = g_input.x[c];
            *y = g_input.y[c];
            return true;
        };
        input.rumble = [](int c, bool on) { g_input.rumbles.emplace_back(c, on); };
    }
    vornic::install_host_callbacks({}, {}, {}, input, {}, {}, {}, {});
}

class ControllerTest : public ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        g_input = FakeInput{};
        install_input(true);
        vornic::set_controller_channels(4);
    }
    void TearDown() override { install_input(false); }

    static constexpr uint32_t status = 0x80010000;
    static constexpr uint32_t pads = 0x80010100;
    static constexpr uint32_t pfs = 0x80010200;
};

TEST_F(ControllerTest, StatusReflectsDevicesAndPaks) {
    g_input.info[0] = 1;             // controller, no pak
    g_input.info[1] = 0x100000001;   // controller with rumble pak
    g_input.info[2] = 0;             // nothing
    g_input.info[3] = 2;             // unknown controller kind
    at(status + 8).u16(0x1234).u8(7).u8(0);  // channel 2's old record
    uint8_t pattern = vornic::fill_controller_status(rdram, status);
    // Bit n stands for channel n. The unknown device on channel 3 still sets its bit, although its
    // type is written as 0.
    EXPECT_EQ(pattern, 0b1011);
    EXPECT_EQ(kalvo::read_u16(rdram, status + 0), 5);
    EXPECT_EQ(kalvo::read_u8(rdram, status + 2), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, status + 3), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, status + 4 + 2), 1);
    // An empty channel only gets the no-response error; type and status stay.
    EXPECT_EQ(kalvo::read_u16(rdram, status + 8), 0x1234);
    EXPECT_EQ(kalvo::read_u8(rdram, status + 8 + 2), 7);
    EXPECT_EQ(kalvo::read_u8(rdram, status + 8 + 3), 8);
    EXPECT_EQ(kalvo::read_u16(rdram, status + 12), 0);
}

TEST_F(ControllerTest, MissingDeviceInfoReportsNoResponse) {
    install_input(false);
    EXPECT_EQ(vornic::fill_controller_status(rdram, status), 0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(kalvo::read_u8(rdram, status + 4 * i + 3), 8);
}

// A pad record takes 6 bytes: buttons, stick x, stick y and an error byte at offset 4. The old
// values at pads + 6 therefore belong to channel 1, which is not connected.
TEST_F(ControllerTest, PadsOfDisconnectedChannelsKeepTheirValues) {
    g_input.connected[0] = true;
    g_input.buttons[0] = 0x8001;
    g_input.x[0] = 1.0f;
    g_input.y[0] = -1.0f;  // folded to the 45-degree corner
    at(pads + 6).u16(0xBEEF).u8(12).u8(34).u8(8);
    vornic::read_controller_pads(rdram, pads);
    EXPECT_EQ(kalvo::read_u16(rdram, pads), 0x8001);
    EXPECT_EQ(kalvo::read_s8(rdram, pads + 2), 69);
    EXPECT_EQ(kalvo::read_s8(rdram, pads + 3), -69);
    EXPECT_EQ(kalvo::read_u8(rdram, pads + 4), 0);
    EXPECT_EQ(kalvo::read_u16(rdram, pads + 6), 0xBEEF);
    EXPECT_EQ(kalvo::read_u8(rdram, pads + 6 + 2), 12);
    EXPECT_EQ(kalvo::read_u8(rdram, pads + 6 + 4), 8);
}

TEST_F(ControllerTest, MotorNeedsARumblePak) {
    struct Row {
        uint64_t info;
        int32_t want;
    };
    // No pak gives 1, a pak other than the rumble pak gives 11, and a missing or unknown device
    // gives 4 even when a pak is reported.
    const Row rows[] = {{1, 1}, {0x100000001, 0}, {0x200000001, 11}, {0, 4}, {0x100000002, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.info);
        g_input.info[2] = r.info;
        EXPECT_EQ(vornic::motor_init(rdram, 0x80020000, pfs, 2), r.want);
        // The queue, channel and byte 0x65 are filled in even when init fails; only bit 8 of the
        // first word depends on success. The rows share one record, so the third also shows that
        // the bit set by the second is cleared again.
        EXPECT_EQ(kalvo::read_u32(rdram, pfs + 4), 0x80020000u);
        EXPECT_EQ(kalvo::read_u32(rdram, pfs + 8), 2u);
        EXPECT_EQ(kalvo::read_u8(rdram, pfs + 0x65), 0xFF);
        EXPECT_EQ(kalvo::read_u32(rdram, pfs) & 8, r.want == 0 ? 8u : 0u);
    }
}

TEST_F(ControllerTest, MotorStartsOnlyAfterItsInit) {
    // No channel is passed here: it comes from the record that init fills, which is why the calls
    // below reach channel 1.
    EXPECT_EQ(vornic::motor_set(rdram, pfs, true), 5);
    EXPECT_TRUE(g_input.rumbles.empty());
    g_input.info[1] = 0x100000001;
    ASSERT_EQ(vornic::motor_init(rdram, 0, pfs, 1), 0);
    EXPECT_EQ(vornic::motor_set(rdram, pfs, true), 0);
    EXPECT_EQ(vornic::motor_set(rdram, pfs, false), 0);
    ASSERT_EQ(g_input.rumbles.size(), 2u);
    EXPECT_EQ(g_input.rumbles[0], std::make_pair(1, true));
    EXPECT_EQ(g_input.rumbles[1], std::make_pair(1, false));
}

}  // namespace
