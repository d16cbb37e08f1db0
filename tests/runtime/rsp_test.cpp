#include <gtest/gtest.h>

#include "kalvo/rsp.h"
#include "support/console_memory.h"

namespace {

uint32_t g_seen_ucode = 0;
uint32_t g_exit_reason = 1;

uint32_t fake_microcode(uint8_t*, uint32_t ucode) {
    g_seen_ucode = ucode;
    return g_exit_reason;
}

class RspRunnerTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        vornic::RspHooks hooks;
        hooks.get_microcode = [](const vornic::OSTask* task) -> vornic::RspMicrocode {
            return task->type == vornic::task_type_audio ? fake_microcode : nullptr;
        };
        kalvo::set_rsp_hooks(hooks);
        g_exit_reason = 1;
    }
    void TearDown() override { kalvo::set_rsp_hooks({}); }

    // A task record in console memory, read through a host pointer as the
    // emulation layer hands it on.
    const vornic::OSTask* task_at(uint32_t address, uint32_t type, uint32_t data) {
        at(address).u32(type).u32(0).u32(0).u32(0).u32(0x80123450).u32(0).u32(data).u32(0xF80)
            .u32(0).u32(0).u32(0).u32(0).u32(0x80200000).u32(0x100).u32(0).u32(0);
        return reinterpret_cast<const vornic::OSTask*>(kalvo::host_address(rdram, address));
    }
};

TEST_F(RspRunnerTest, LaysOutDmemAndRunsTheMicrocode) {
    // The data address is reduced to 24 bits and aligned down to 8.
    at(0x80100000).u32(0xAABBCCDD).u32(0x11223344);
    at(0x80100F7C).u32(0x55667788);
    const vornic::OSTask* task = task_at(0x80040000, 2, 0x80100004);
    ASSERT_TRUE(kalvo::run_rsp_task(rdram, task));
    EXPECT_EQ(g_seen_ucode, 0x80123450u);
    uint8_t* d = kalvo::dmem();
    auto word = [&](uint32_t offset) { return *reinterpret_cast<uint32_t*>(d + offset); };
    EXPECT_EQ(word(0), 0xAABBCCDDu);
    EXPECT_EQ(word(4), 0x11223344u);
    EXPECT_EQ(word(0xF7C), 0x55667788u);
    EXPECT_EQ(d[0 ^ 3], 0xAA);  // DMEM keeps the console byte rule
    EXPECT_EQ(word(0xFC0), 2u);
    EXPECT_EQ(word(0xFF0), 0x80200000u);
}

TEST_F(RspRunnerTest, UnknownTypeAndAbnormalExitFail) {
    uint8_t* d = kalvo::dmem();
    d[0xFC0] = 0x5A;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kalvo::run_rsp_task(rdram, task_at(0x80040000, 7, 0x80100000)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 7 (returned `nullptr`)\n");
    EXPECT_EQ(d[0xFC0], 0x5A);  // DMEM untouched

    g_exit_reason = 3;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kalvo::run_rsp_task(rdram, task_at(0x80040000, 2, 0x80100000)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");
}

TEST(RspTablesTest, KnownEntries) {
    kalvo::init_rsp_tables();
    const uint16_t* rcp = kalvo::rsp_reciprocal_table();
    const uint16_t* rsq = kalvo::rsp_inverse_sqrt_table();
    EXPECT_EQ(rcp[0], 0xFFFF);
    EXPECT_EQ(rcp[1], 0xFF00);
    EXPECT_EQ(rcp[2], 0xFE01);
    EXPECT_EQ(rcp[3], 0xFD04);
    EXPECT_EQ(rcp[256], 0x5555);
    EXPECT_EQ(rcp[511], 0x0040);
    EXPECT_EQ(rsq[0], 0x6A09);
    EXPECT_EQ(rsq[1], 0xFFFF);
    EXPECT_EQ(rsq[2], 0x6955);
    EXPECT_EQ(rsq[3], 0xFF00);
}

}  // namespace

namespace {

// DMEM 0xF80-0xFBF belongs to no task: what one task left there, the next finds.
TEST_F(RspRunnerTest, DmemBetweenTheDataAndTheTaskRecordCarriesOver) {
    uint8_t* d = kalvo::dmem();
    for (uint32_t i = 0xF80; i < 0xFC0; ++i) d[i] = static_cast<uint8_t>(i);
    // Console memory right past the copied data would show up if the copy ran long.
    for (uint32_t i = 0xF78; i < 0x1000; i += 4) at(0x80100000 + i).u32(0xEEEEEEEE);
    ASSERT_TRUE(kalvo::run_rsp_task(rdram, task_at(0x80040000, 2, 0x80100000)));
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(d + 0xF7C), 0xEEEEEEEEu);  // last copied word
    for (uint32_t i = 0xF80; i < 0xFC0; ++i) ASSERT_EQ(d[i], static_cast<uint8_t>(i)) << i;
}

}  // namespace
