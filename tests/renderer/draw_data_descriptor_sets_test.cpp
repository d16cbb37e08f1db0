// The vertex passes of a workload on the recording render interface: only vertices added since
// the last update are processed, outputs that cannot hold the vertices skip the pass, and the
// passes are recorded with their barriers, constants and group counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "workload/workload.h"
#include "workload/draw_data_descriptor_sets.h"
#include "framebuffer_recording_kit.h"

namespace Vesmer {
namespace {

class DrawDataSetsTest : public FramebufferRecordingTest {
protected:
    void SetUp() override {
        // The base fixture goes first, as it provides the device, worker and command list the
        // tests use.
        FramebufferRecordingTest::SetUp();
        workload.clearDrawData();
    }

    void addVertices(uint32_t count) {
        // Each world index stands for one vertex. The output buffers are grown to match, but their
        // used sizes do not move, and that difference is what the next update treats as new.
        workload.worldIndices.resize(workload.worldIndices.size() + count);
        workload.prepareOutputBuffers(worker.get());
    }

    // The push constants of every recorded dispatch's pass, as hex, with its group count.
    std::vector<std::string> dispatches() {
        std::vector<std::string> found;
        // Kept across commands, because the constants are recorded before the dispatch they belong
        // to. A dispatch without its own constants would be listed with the previous ones.
        std::string constants;
        for (const std::string &command : list()->commands()) {
            if (command.rfind("setComputePushConstants(", 0) == 0) {
                // Cuts off the call name and first argument, then the closing bracket, leaving
                // only the hex digits.
                constants = command.substr(std::strlen("setComputePushConstants(0 "));
                constants.pop_back();
            } else if (command.rfind("dispatch(", 0) == 0) {
                found.push_back(constants + " " + command);
            }
        }
        return found;
    }

    // Dumps the bytes as they lie in memory, so an expected struct can be compared directly with
    // the recorded constants, field order included.
    static std::string hex(const void *data, size_t size) {
        std::string out;
        char digits[3];
        for (size_t i = 0; i < size; ++i) {
            std::snprintf(digits, sizeof(digits), "%02x", static_cast<const uint8_t *>(data)[i]);
            out += digits;
        }
        return out;
    }

    Workload workload;
};

TEST_F(DrawDataSetsTest, OnlyVerticesAddedSinceTheLastUpdateAreProcessed) {
    DrawDataDescriptorSets sets(device.get());
    addVertices(100);
    sets.update(worker.get(), workload, 0.25f, 0.75f);
    EXPECT_EQ(sets.processConstants().vertexStart, 0u);
    EXPECT_EQ(sets.processConstants().vertexCount, 100u);
    // Positions and colours take 16 bytes a vertex and texture coordinates 8, so 100 vertices give
    // 1600, 800 and 1600. The sizes advance in the update, before anything is recorded.
    EXPECT_EQ(workload.outputBuffers[ProcessedPositionsOutput].used, 1600u);
    EXPECT_EQ(workload.outputBuffers[ProcessedTexcoordsOutput].used, 800u);
    EXPECT_EQ(workload.outputBuffers[ProcessedColorsOutput].used, 1600u);
    list()->begin();
    sets.record(worker.get(), shaders());
    // Start, count, then the two floats in the order they were passed to the update. The 100
    // vertices need two groups, while the 30 added later fit in one.
    const RSPProcessCB first{0, 100, 0.25f, 0.75f};
    EXPECT_EQ(dispatches(), std::vector<std::string>{hex(&first, sizeof(first)) + " dispatch(2 1 1)"});
    const std::string positions = label(workload.outputBuffers[ProcessedPositionsOutput].buffer.get());
    const std::vector<std::string> barriers = commandsOf("barriers");
    // One barrier before the dispatch makes the outputs writable for compute, and one after it
    // makes them readable for graphics. The assertion protects the indexing below.
    ASSERT_EQ(barriers.size(), 2u);
    EXPECT_EQ(barriers[0].rfind("barriers(COMPUTE " + positions + ":WRITE", 0), 0u) << barriers[0];
    EXPECT_EQ(barriers[1].rfind("barriers(GRAPHICS " + positions + ":READ", 0), 0u) << barriers[1];
    list()->end();

    addVertices(30);
    sets.update(worker.get(), workload, 0.0f, 1.0f);
    // Beginning the list again drops the earlier commands, so only the second dispatch is found.
    list()->begin();
    sets.record(worker.get(), shaders());
    // Starts at 100, where the first update stopped.
    const RSPProcessCB second{100, 30, 0.0f, 1.0f};
    EXPECT_EQ(dispatches(), std::vector<std::string>{hex(&second, sizeof(second)) + " dispatch(1 1 1)"});
    list()->end();

    // Nothing new: no dispatch, and the used sizes stay.
    sets.update(worker.get(), workload, 0.0f, 1.0f);
    EXPECT_EQ(sets.processConstants().vertexCount, 0u);
    EXPECT_EQ(workload.outputBuffers[ProcessedPositionsOutput].used, 130u * 16);
    list()->begin();
    sets.record(worker.get(), shaders());
    EXPECT_TRUE(list()->commands().empty());
}

TEST_F(DrawDataSetsTest, AnOutputAlreadyPastTheVerticesProcessesNothing) {
    DrawDataDescriptorSets sets(device.get());
    addVertices(10);
    // 192 bytes stand for 12 vertices. Subtracting 12 from 10 in unsigned arithmetic would give
    // 4294967294 vertices to process.
    workload.outputBuffers[ProcessedPositionsOutput].used = 16 * 12;  // more than the 10 vertices
    sets.update(worker.get(), workload, 0.0f, 1.0f);
    EXPECT_EQ(sets.processConstants().vertexCount, 0u) << "the difference must not wrap";
    EXPECT_EQ(workload.outputBuffers[ProcessedTexcoordsOutput].used, 0u);
}

TEST_F(DrawDataSetsTest, OutputsThatCannotHoldTheVerticesSkipThePass) {
    DrawDataDescriptorSets sets(device.get());
    addVertices(10);
    // Resized directly instead of through addVertices, so the buffers still have the size made for
    // 10 vertices while the positions alone would need 80000 bytes.
    workload.worldIndices.resize(5000);  // outputs not grown for them
    sets.update(worker.get(), workload, 0.0f, 1.0f);
    EXPECT_EQ(sets.processConstants().vertexCount, 0u);
    // A skipped pass must not advance the used size, or these vertices would later count as
    // processed.
    EXPECT_EQ(workload.outputBuffers[ProcessedPositionsOutput].used, 0u);

    Workload refused;
    refused.clearDrawData();
    refused.worldIndices.resize(10);
    // Armed just before the buffers are prepared, so the positions buffer is the one refused and
    // stays null. The update has to cope with a missing buffer as well as a small one.
    recordingDevice()->failNext("createBuffer");
    refused.prepareOutputBuffers(worker.get());
    ASSERT_EQ(refused.outputBuffers[ProcessedPositionsOutput].buffer, nullptr);
    sets.update(worker.get(), refused, 0.0f, 1.0f);
    EXPECT_EQ(sets.processConstants().vertexCount, 0u);
    list()->begin();
    sets.record(worker.get(), shaders());
    EXPECT_TRUE(dispatches().empty());
}

TEST_F(DrawDataSetsTest, VertexModificationsDispatchOverTheirEntries) {
    DrawDataDescriptorSets sets(device.get());
    addVertices(4);
    // This first update uses up the four vertices. The second then has none left, and the
    // modification pass is the only one dispatched.
    sets.update(worker.get(), workload, 0.0f, 1.0f);
    workload.modifyEntries.resize(65);
    sets.update(worker.get(), workload, 0.0f, 1.0f);
    EXPECT_EQ(sets.modifyConstants().modifyCount, 65u);
    list()->begin();
    sets.record(worker.get(), shaders());
    // The pass takes a single 32-bit count as its constants, hence four bytes. 65 entries need a
    // second group.
    const uint32_t count = 65;
    EXPECT_EQ(dispatches(), std::vector<std::string>{hex(&count, 4) + " dispatch(2 1 1)"});
}

TEST_F(DrawDataSetsTest, TheWorldPassTakesItsOwnOutputs) {
    WorkloadDescriptorSet set(device.get());
    addVertices(65);
    // Set by hand in place of running the vertex pass. The world pass measures its progress by its
    // own outputs, so all 65 vertices are still new to it.
    workload.outputBuffers[ProcessedPositionsOutput].used = 16 * 65;  // the vertex pass ran already
    set.update(worker.get(), workload, 1.0f, 0.5f);
    EXPECT_EQ(set.worldConstants().vertexCount, 65u);
    EXPECT_EQ(workload.outputBuffers[WorldVelocitiesOutput].used, 65u * 16);
    list()->begin();
    set.record(worker.get(), shaders());
    const RSPWorldCB world{0, 65, 1.0f, 0.5f};
    EXPECT_EQ(dispatches(), std::vector<std::string>{hex(&world, sizeof(world)) + " dispatch(2 1 1)"});
    const std::vector<std::string> barriers = commandsOf("barriers");
    ASSERT_EQ(barriers.size(), 2u);
    // The closing barrier targets compute here, unlike the vertex pass, whose outputs go to
    // graphics.
    EXPECT_EQ(barriers[1].rfind("barriers(COMPUTE ", 0), 0u) << "read by the ray tracing passes";
    list()->end();

    // The velocities already cover all 65 vertices, so a repeated update leaves nothing to record,
    // not even barriers.
    set.update(worker.get(), workload, 1.0f, 0.5f);
    list()->begin();
    set.record(worker.get(), shaders());
    EXPECT_TRUE(list()->commands().empty());
}

} // namespace
} // namespace Vesmer
