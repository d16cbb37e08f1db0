// The runtime's PI entry points: device addresses built from a0-a3, the caller's
// stack, the I/O request record and the PI handle's base; the completion each
// transfer sends; the stubs of the raw DMA routines.
#include <gtest/gtest.h>

#include <vector>

#include "kalvo/pi.h"
#include "kalvo/pi_entry_points.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace {

std::vector<uint32_t> g_completions;
void record_completion(uint8_t*, uint32_t queue) { g_completions.push_back(queue); }

constexpr uint32_t reply_queue = 0x80123450;
constexpr uint32_t request = 0x80090000;
constexpr uint32_t stack_top = 0x80600000;

class PiEntryPointTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        fh_test::CartridgeBuilder cart(0x3000);
        cart.u32(0x0000, 0x80371240).u32(0x1000, 0x11223344).u32(0x1004, 0x55667788).u32(0x2FFC, 0xCAFEF00D);
        kalvo::set_rom_bytes(cart.big_endian());
        g_completions.clear();
        kalvo::set_pi_completion_sink(record_completion);
    }
    void TearDown() override {
        kalvo::set_pi_completion_sink(nullptr);
        kalvo::set_rom_bytes({});
    }

    kalvo_context context() {
        kalvo_context ctx{};
        ctx.r2 = 0x1234;
        ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
        return ctx;
    }
    // The cartridge handle as osCartRomInit leaves it.
    uint32_t cart_handle() {
        kalvo_context ctx = context();
        kalvo::osCartRomInit_kalvo(rdram, &ctx);
        return static_cast<uint32_t>(ctx.r2);
    }
};

TEST_F(PiEntryPointTest, PiStartDmaTakesTheDeviceFromA3AndTheRestFromTheStack) {
    struct Row {
        uint32_t a3;
        uint32_t want_word;
    };
    // Only the low 28 bits of the device address count; the ROM base is added.
    const Row rows[] = {{0x00001000, 0x11223344}, {0xB0001004, 0x55667788}, {0x10002FFC, 0xCAFEF00D}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a3);
        kalvo::write_u32(rdram, 0x80004000, 0);
        g_completions.clear();
        kalvo_context ctx = context();
        ctx.r4 = request;
        ctx.r5 = 0;  // priority
        ctx.r6 = 0;  // read
        ctx.r7 = row.a3;
        fh_test::BeWriter(rdram, stack_top + 0x10).u32(0x80004000).u32(4).u32(reply_queue);
        kalvo::osPiStartDma_kalvo(rdram, &ctx);
        EXPECT_EQ(kalvo::read_u32(rdram, 0x80004000), row.want_word);
        EXPECT_EQ(ctx.r2, 0u);
        EXPECT_EQ(g_completions, std::vector<uint32_t>{reply_queue});
    }
}

TEST_F(PiEntryPointTest, EPiStartDmaReadsTheRequestRecordAgainstTheHandleBase) {
    const uint32_t handle = cart_handle();
    // OSIoMesg: header word, reply queue, RDRAM address, device offset, size.
    fh_test::BeWriter(rdram, request).u32(0).u32(reply_queue).u32(0x80004001).u32(0x1001).u32(6);
    kalvo::write_u32(rdram, 0x80004000, 0xEEEEEEEE);
    kalvo::write_u32(rdram, 0x80004004, 0xEEEEEEEE);
    kalvo_context ctx = context();
    ctx.r4 = handle;
    ctx.r5 = request;
    ctx.r6 = 0;
    kalvo::osEPiStartDma_kalvo(rdram, &ctx);
    // ROM bytes 0x1001-0x1006 land at 0x80004001-0x80004006, the bytes around stay.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80004000), 0xEE223344u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80004004), 0x556677EEu);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(g_completions, std::vector<uint32_t>{reply_queue});
}

TEST_F(PiEntryPointTest, EPiReadIoReadsOneRomWordOnlyInsideTheRom) {
    const uint32_t handle = cart_handle();
    struct Row {
        uint32_t handle_base;
        uint32_t a1;
        uint32_t want_word;
    };
    const Row rows[] = {
        {0xB0000000, 0, 0x80371240},       // the first ROM word
        {0xB0000000, 0x1004, 0x55667788},  // an offset within the ROM
        {0xA4600000, 0x10, 0xDDDDDDDD},    // a PI register, not the ROM: nothing read
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a1);
        kalvo::write_u32(rdram, handle + kalvo::os_pi_handle::base, row.handle_base);
        kalvo::write_u32(rdram, 0x80004000, 0xDDDDDDDD);
        kalvo_context ctx = context();
        ctx.r4 = handle;
        ctx.r5 = row.a1;
        ctx.r6 = 0x80004000;
        kalvo::osEPiReadIo_kalvo(rdram, &ctx);
        EXPECT_EQ(kalvo::read_u32(rdram, 0x80004000), row.want_word);
        EXPECT_EQ(ctx.r2, 0u);
    }
    EXPECT_TRUE(g_completions.empty()) << "a register read sends no completion";
}

TEST(PiEntryPointDeathTest, RawDmaStubsNameThemselvesAndEndWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kalvo_context ctx{};
    EXPECT_EXIT(kalvo::osPiRawStartDma_kalvo(nullptr, &ctx), ::testing::ExitedWithCode(1),
                "Stub `osPiRawStartDma_kalvo` function called!(.|\n)*Exiting with exit status '1'. Function "
                "osPiRawStartDma_kalvo, at file lib/Tarsel/libkalvo/src/pi:381");
    EXPECT_EXIT(kalvo::osEPiRawStartDma_kalvo(nullptr, &ctx), ::testing::ExitedWithCode(1),
                "Stub `osEPiRawStartDma_kalvo` function called!(.|\n)*at file lib/Tarsel/libkalvo/src/pi:398");
}

}  // namespace
