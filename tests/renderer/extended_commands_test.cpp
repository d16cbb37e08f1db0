// The renderer's extended display-list commands: the marker's sub-commands, the
// opcode that routes commands to them, what each consumes, and their lasting only
// one frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace extended_commands_test {

using namespace fh_test;
using namespace fh_test::gbi;

constexpr uint32_t MarkerF3DEX2 = 0xE0565364;

Command marker(uint32_t sub, uint32_t argument) { return {MarkerF3DEX2, (sub << 28) | (argument & 0x0FFFFFFF)}; }
Command extended(uint32_t opcode, uint32_t index, uint32_t w1) { return {(opcode << 24) | index, w1}; }

class ExtendedTest : public ::testing::Test {
protected:
    void SetUp() override { harness = RendererHarness::withF3DEX2(memory); }

    void run(const std::vector<Command>& commands) {
        DisplayListBuilder list(memory, 0x1000);
        for (const Command& c : commands) list << c;
        list << f3dex2::end();
        harness->runDisplayList(0x1000);
    }

    Vesmer::RendererState& state() { return harness->state; }
    Vesmer::RSP& rsp() { return harness->rsp(); }
    Vesmer::RDP& rdp() { return harness->rdp(); }

    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(ExtendedTest, AcknowledgeWritesOneWhereTheListAsks) {
    memory.word(0x4000, 0);
    run({marker(0, 0x4000)});
    EXPECT_EQ(memory.word(0x4000), 1u);
    // Outside console memory: nothing is written, the walk goes on.
    const uint64_t refusals = state().rdram().refusalCount();
    run({marker(0, 0x0FFFFFF0), rdp::setFillColor(0x5555)});
    EXPECT_EQ(state().rdram().refusalCount(), refusals + 1);
    EXPECT_EQ(describeRdp(rdp(), "fill"), "0x00005555");
    // A different marker value is the family's no-op.
    run({{0xE0565365, 0x4000}});
    EXPECT_EQ(harness->walker.extendedOpcode, 0);
}

TEST_F(ExtendedTest, TheEnabledOpcodeOverridesTheTableUntilTheFrameEnds) {
    // 0xE4 is the RDP texture rectangle in F3DEX2; enabled, it is command 43.
    run({marker(1, 0xE4), extended(0xE4, 43, 2048)});
    EXPECT_EQ(harness->walker.extendedOpcode, 0xE4);
    EXPECT_EQ(state().extendedScale, 2.0f);
    run({extended(0xE4, 9, 30), extended(0xE4, 18, 1), extended(0xE4, 44, 1), extended(0xE4, 14, 1),
         extended(0xE4, 46, 0)});  // an index past 45 does nothing
    EXPECT_EQ(state().extendedRefreshRate, 30);
    EXPECT_EQ(state().extendedRenderToRAM, 1);
    EXPECT_TRUE(state().extendedAddressing);
    EXPECT_EQ(rdp().extendedFlags, 1u);

    run({rdp::fullSync()});
    EXPECT_EQ(harness->walker.extendedOpcode, 0);
    EXPECT_EQ(state().extendedScale, 1.0f);
    EXPECT_EQ(state().extendedRefreshRate, 0xFFFF);
    EXPECT_EQ(state().extendedRenderToRAM, 0xFF);
    EXPECT_FALSE(state().extendedAddressing);
    EXPECT_EQ(rdp().extendedFlags, 0u);
    // 0xE4 is the texture rectangle again: it takes its two half words.
    run({rdp::textureRect(0, 0, 64, 64, 0), rdp::textureRectS(0, 0), rdp::textureRectD(1024, 1024),
         rdp::setFillColor(0x77)});
    EXPECT_EQ(describeRdp(rdp(), "fill"), "0x00000077");
    EXPECT_EQ(state().pendingDrawCall.triangleCount, 2u);

    // Disable, and enable with 0, both switch it off.
    run({marker(1, 0xE4), marker(2, 0)});
    EXPECT_EQ(harness->walker.extendedOpcode, 0);
    run({marker(1, 0xE4), marker(1, 0)});
    EXPECT_EQ(harness->walker.extendedOpcode, 0);
}

TEST_F(ExtendedTest, CommandsConsumeTheirArgumentCommands) {
    // Argument commands carry the end-of-list opcode: a command that consumes
    // too few ends the walk there, one that consumes too many eats the fill.
    const Command arg{0xDF000000, 0x00100010};
    struct Row {
        uint32_t index;
        uint32_t extra;
    };
    const Row rows[] = {{2, 2}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 2}, {12, 1}, {19, 1}, {20, 1}, {9, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        harness = RendererHarness::withF3DEX2(memory);
        std::vector<Command> list = {marker(1, 0xE4), extended(0xE4, row.index, 0)};
        for (uint32_t i = 0; i < row.extra; ++i) list.push_back(arg);
        list.push_back(rdp::setFillColor(0xABCD));
        run(list);
        EXPECT_EQ(describeRdp(rdp(), "fill"), "0x0000ABCD");
    }
}

TEST_F(ExtendedTest, PlacementCommandsSetWhatPlainCommandsUse) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    // Command 6: rectangles anchored right (origin 1024 of 1024) and moved by 8.
    run({marker(1, 0xE4), extended(0xE4, 6, (1024u << 12) | 1024u), {(8u << 16) | 4u, (8u << 16) | 4u}});
    EXPECT_EQ(rdp().rectangleParams.leftOrigin, 1024);
    EXPECT_EQ(rdp().rectangleParams.rightOrigin, 1024);
    EXPECT_EQ(rdp().rectangleParams.offsets[0], 8);
    EXPECT_EQ(rdp().rectangleParams.offsets[3], 4);
    // Command 8: the scissor placement with its clamp bounds.
    run({extended(0xE4, 8, 0x800u | (0x800u << 12)), {0, 0}, {(16u << 16) | 32u, (1000u << 16) | 900u}});
    EXPECT_EQ(rdp().scissorParams.clamp[0], 16);
    EXPECT_EQ(rdp().scissorParams.clamp[1], 32);
    EXPECT_EQ(rdp().scissorParams.clamp[2], 1000);
    EXPECT_EQ(rdp().scissorParams.clamp[3], 900);
    // Command 3: a fill rectangle with its own origins; signed corners.
    rdp().setScissor(0, 0, 0, 4 * 640, 4 * 240);
    run({extended(0xE4, 3, 0), {(uint32_t(uint16_t(-8)) << 16) | 0u, (16u << 16) | 16u}});
    EXPECT_EQ(describeRect(state().pendingDrawCall.rect), "-8,0 16,16");
    // Command 2 with the flip flag in bit 27: s runs down the rectangle.
    run({extended(0xE4, 2, (1u << 27) | 0x800u << 3 | 0x800u << 15), {0, (64u << 16) | 32u}, {0, (1024u << 16) | 1024u}});
    const auto& tc = harness->workload().rectTexcoords;
    ASSERT_GE(tc.size(), 12u);
    EXPECT_EQ(tc[tc.size() - 10], 0.0f);   // top-right s
    EXPECT_EQ(tc[tc.size() - 9], 16.0f);   // top-right t: the width
}

TEST_F(ExtendedTest, StacksKeepTheirBounds) {
    std::vector<Command> list = {marker(1, 0xE4)};
    for (int i = 0; i < 20; ++i) list.push_back(extended(0xE4, 31, 0));  // push env colour
    run(list);
    EXPECT_EQ(rdp().envColorDepth, 16);
    list = {};
    for (int i = 0; i < 20; ++i) list.push_back(extended(0xE4, 32, 0));
    state().drawAttributeChanges.clear();
    run(list);
    EXPECT_EQ(rdp().envColorDepth, 1);
    EXPECT_TRUE(state().drawAttributeChanges.isSet(Vesmer::DrawAttribute::EnvColor));

    // Transform groups: a push at 256 overwrites the top.
    list = {};
    for (uint32_t id = 1; id <= 300; ++id) {
        list.push_back(extended(0xE4, 12, id));
        list.push_back({1u | (1u << 19), 0});  // push, editable
    }
    run(list);
    EXPECT_EQ(rsp().modelViewGroups.depth, 256);
    EXPECT_EQ(rsp().modelViewGroups.top().groupId, 300u);
    EXPECT_EQ(rsp().modelViewGroups.entries[254].groupId, 254u);
    EXPECT_EQ(rsp().modelViewGroups.top().editable, 1);

    // Command 13 pops the modelview stack, or with bit 8 the projection stack.
    run({extended(0xE4, 12, 7), {1u | 2u, 0}, extended(0xE4, 12, 8), {1u | 2u, 0}});
    EXPECT_EQ(rsp().projectionGroups.depth, 3);
    run({extended(0xE4, 13, 0x100 | 5)});
    EXPECT_EQ(rsp().projectionGroups.depth, 1);
    EXPECT_EQ(rsp().modelViewGroups.depth, 256);
    run({extended(0xE4, 13, 10)});
    EXPECT_EQ(rsp().modelViewGroups.depth, 246);
}

TEST_F(ExtendedTest, CallAndJumpContinueAtTheArgument) {
    DisplayListBuilder called(memory, 0x3000);
    called << rdp::setEnvColor(0x11223344) << f3dex2::end();
    DisplayListBuilder target(memory, 0x3100);
    target << rdp::setBlendColor(0x55667788) << f3dex2::end();
    run({marker(3, 0x3000), rdp::setFillColor(0x99), marker(4, 0x3100), rdp::setFillColor(0xEE)});
    EXPECT_EQ(describeRdp(rdp(), "env"), "0.06667 0.1333 0.2 0.2667");
    EXPECT_EQ(describeRdp(rdp(), "fill"), "0x00000099");  // after the call returned
    EXPECT_EQ(describeRdp(rdp(), "blend"), "0.3333 0.4 0.4667 0.5333");
}

TEST(ExtendedRefreshRate, ZeroMeansNone) {
    TestRdram memory{1u << 16};
    Vesmer::RendererState state(memory.base(), memory.size(), nullptr, nullptr);
    state.setExtendedRefreshRate(30);
    EXPECT_EQ(state.extendedRefreshRate, 30);
    state.setExtendedRefreshRate(0);
    EXPECT_EQ(state.extendedRefreshRate, 0xFFFF);
}

} // namespace
