// The controller and rumble entry points: their arguments in a0-a2, the bit
// pattern byte, the SI completion, the host poll before a read, error codes in v0.
#include <gtest/gtest.h>

#include <string>

#include "events/hooks.h"
#include "input/controllers.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "support/console_memory.h"

namespace {

// Host calls in the order they happen, so a test can check both which hooks ran and their
// sequence.
std::string g_host_calls;

void install_input() {
    vornic::InputHooks input;
    input.poll = [] { g_host_calls += "poll "; };
    // Channel 1 has a controller with a rumble pak, channel 3 a controller without one, and
    // channels 0 and 2 are empty.
    input.device_info = [](int channel) -> uint64_t { return channel == 1 ? 0x100000001ull : channel == 3 ? 1 : 0; };
    input.read_pad = [](int channel, uint16_t* buttons, float* x, float* y) {
        // Logged before the connection check, so reads of channels that return no data show up
        // too.
        g_host_calls += "read" + std::to_string(channel) + " ";
        if (channel != 1) return false;
        *buttons = 0x9000;
        *x = 0.0f;
        *y = -2.0f;
        return true;
    };
    input.rumble = [](int channel, bool on) { g_host_calls += "rumble" + std::to_string(channel) + (on ? "+ " : "- "); };
    vornic::install_host_callbacks({}, {}, {}, input, {}, {}, {}, {});
}

class ControllerEntryPointTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        g_host_calls.clear();
        install_input();
        vornic::create_mesg_queue(rdram, si_queue, si_queue + 0x40, 8);
        // Routes SI completions to the queue made above, which has to exist first. The route
        // outlives the test, so the teardown clears it.
        vornic::set_event_message(vornic::event_si, si_queue, 0x5349);
    }
    void TearDown() override {
        vornic::set_event_message(vornic::event_si, 0, 0);
        vornic::install_host_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    }

    // Calls an entry point as the game would, with sign-extended addresses in a0 and a1:
    // 0x80210000 becomes 0xFFFFFFFF80210000. v0 starts with a known pattern, so a function that
    // returns nothing leaves it visible.
    kalvo_context call(kalvo_func function, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
        kalvo_context ctx{};
        ctx.r2 = 0xDEADBEEFDEADBEEFull;
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(a0)));
        ctx.r5 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(a1)));
        ctx.r6 = a2;
        function(rdram, &ctx);
        return ctx;
    }
    // SI completions that reached the queue (no console thread runs here).
    uint32_t si_messages() {
        // Completions wait outside console memory until they are drained, so the count is only
        // current after this call. Nothing receives the messages, and the count therefore adds up
        // over a test.
        vornic::drain_external_messages(rdram);
        return kalvo::read_u32(rdram, si_queue + vornic::os_mesg_queue::valid_count);
    }

    static constexpr uint32_t si_queue = 0x80210000;
    static constexpr uint32_t pattern = 0x80010003;  // a byte at an odd address: the xor-3 rule
    static constexpr uint32_t status = 0x80010100;
    static constexpr uint32_t pads = 0x80010200;
    static constexpr uint32_t pfs = 0x80010300;
};

TEST_F(ControllerEntryPointTest, InitWritesTheBitPatternAndTheStatusRecords) {
    kalvo::write_u32(rdram, 0x80010000, 0xAAAAAAAA);
    kalvo_context ctx = call(vornic::osContInit_kalvo, si_queue, pattern, status);
    EXPECT_EQ(ctx.r2, 0u);
    // Channels 1 and 3 give binary 1010, or 0x0A. The address ends in 3, which is the lowest byte
    // of the big-endian word; the other three keep 0xAA.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80010000), 0xAAAAAA0Au) << "channels 1 and 3, one byte written";
    EXPECT_EQ(kalvo::read_u16(rdram, status + 4), 5);
    EXPECT_EQ(kalvo::read_u8(rdram, status + 4 + 2), 1);  // rumble pak on channel 1
    EXPECT_EQ(kalvo::read_u8(rdram, status + 3), 8);      // nothing on channel 0
    EXPECT_EQ(si_messages(), 0u) << "init answers at once, without a completion";
}

TEST_F(ControllerEntryPointTest, ReadsPollFirstAndPostTheSiCompletion) {
    EXPECT_EQ(call(vornic::osContStartQuery_kalvo, si_queue).r2, 0u);
    EXPECT_EQ(si_messages(), 1u);
    EXPECT_EQ(call(vornic::osContStartReadData_kalvo, si_queue).r2, 0u);
    EXPECT_EQ(si_messages(), 2u);
    // Two completions but one poll: the status query posts its message without polling, and only
    // the start of a read polls the host.
    EXPECT_EQ(g_host_calls, "poll ");
    kalvo_context ctx = call(vornic::osContGetReadData_kalvo, pads);
    EXPECT_EQ(ctx.r2, 0xDEADBEEFDEADBEEFull) << "no result";
    // Starting the read does not fetch any pads; the four channels are read here, when the game
    // asks for the data.
    EXPECT_EQ(g_host_calls, "poll read0 read1 read2 read3 ");
    EXPECT_EQ(kalvo::read_u16(rdram, pads + 6), 0x9000);
    EXPECT_EQ(kalvo::read_s8(rdram, pads + 6 + 2), 0);
    EXPECT_EQ(kalvo::read_s8(rdram, pads + 6 + 3), -82);  // magnitude cut back to 1
}

TEST_F(ControllerEntryPointTest, MotorCallsReturnTheirErrorCodes) {
    EXPECT_EQ(call(vornic::osMotorStart_kalvo, pfs).r2, 5u);  // never initialised
    // This failed init leaves the motor unusable, and the next one reuses the same record for
    // channel 1. The log at the end holds only the two calls made after that success, so the
    // refused start never reached the host.
    EXPECT_EQ(call(vornic::osMotorInit_kalvo, si_queue, pfs, 3).r2, 1u);  // controller without a pak
    EXPECT_EQ(call(vornic::osMotorInit_kalvo, si_queue, pfs, 1).r2, 0u);
    EXPECT_EQ(call(vornic::osMotorStart_kalvo, pfs).r2, 0u);
    EXPECT_EQ(call(vornic::osMotorStop_kalvo, pfs).r2, 0u);
    EXPECT_EQ(g_host_calls, "rumble1+ rumble1- ");
}

}  // namespace
