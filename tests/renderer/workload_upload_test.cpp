// A workload's draw data on its way to the GPU: default tables after a clear, uploads of only
// the appended elements, and the outputs of the vertex pass, on the recording render interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workload/workload.h"
#include "framebuffer/buffer_uploader.h"
#include "framebuffer_recording_kit.h"

namespace Vesmer {
namespace {

// The lists, scale, upload range and output counters get leftover values first, so the checks tell
// a real reset from the state of a new workload. After the clear the transform tables are not
// empty: each holds one default entry, which keeps index 0 usable.
TEST(WorkloadDrawData, AClearSeedsIdentityTransformsAndTheDefaultGroup) {
    Workload workload;
    workload.posShorts = {1, 2, 3};
    workload.worldTransforms.resize(5);
    workload.rdpParams.resize(2);
    workload.gpuTiles.resize(3);
    workload.interpWorldTransforms.resize(4);
    workload.drawDataScale = 2.0f;
    workload.uploadRanges[PosShortsList] = {3, 9};
    workload.outputBuffers[ProcessedPositionsOutput].used = 100;
    workload.outputBuffers[TestedFaceIndicesOutput].used = 12;

    workload.clearDrawData();
    for (const auto *table : {&workload.viewTransforms, &workload.projTransforms, &workload.viewProjTransforms,
                              &workload.worldTransforms}) {
        ASSERT_EQ(table->size(), 1u);
        EXPECT_EQ((*table)[0], Matrix4::identity());
    }
    ASSERT_EQ(workload.viewports.size(), 1u);
    EXPECT_EQ(workload.viewports[0].scale.x, 1.0f);
    EXPECT_EQ(workload.viewports[0].translate.z, 0.0f);
    ASSERT_EQ(workload.transformGroups.size(), 1u);
    EXPECT_EQ(workload.transformGroups[0].groupId, 0xFFFFFFFFu);
    for (const auto *table : {&workload.worldGroupIndices, &workload.viewProjGroupIndices,
                              &workload.worldSegmentedAddresses, &workload.worldPhysicalAddresses,
                              &workload.transformFirstVertices}) {
        // The braces build a vector of one element with value 0, not an empty one, so each table
        // must hold exactly one entry beside the single default transform.
        EXPECT_EQ(*table, std::vector<uint32_t>{0});
    }
    EXPECT_EQ(workload.projectionOrigins, std::vector<uint16_t>{0});
    EXPECT_TRUE(workload.posShorts.empty());
    EXPECT_TRUE(workload.rdpParams.empty());
    EXPECT_TRUE(workload.gpuTiles.empty());
    EXPECT_TRUE(workload.interpWorldTransforms.empty());
    EXPECT_EQ(workload.drawDataScale, 1.0f);
    EXPECT_EQ(workload.uploadRanges[PosShortsList].first, 0u);
    EXPECT_EQ(workload.uploadRanges[PosShortsList].count, 0u);
    EXPECT_EQ(workload.outputBuffers[ProcessedPositionsOutput].used, 0u);
    EXPECT_EQ(workload.outputBuffers[TestedFaceIndicesOutput].used, 12u) << "only the per-vertex outputs";
}

// A range's count is the total size of its list, not the number of elements still to send; first
// is where the unsent part begins. With 30 shorts the range runs from 0 to 30 before the upload
// and from 30 to 30 after it, which leaves nothing pending.
TEST(WorkloadDrawData, RangesCountElementsWithTwoWordsPerVertexModification) {
    Workload workload;
    workload.clearDrawData();
    workload.posShorts.resize(30);
    // Counted in words, unlike the other lists here: 4 modifications of two words each give 8.
    workload.modifyEntries.resize(4);
    workload.faceIndices.resize(9);
    workload.renderParams.resize(2);
    workload.rectPositions.resize(8);
    workload.updateUploadRanges();
    EXPECT_EQ(workload.uploadRanges[PosShortsList].count, 30u);
    EXPECT_EQ(workload.uploadRanges[ModifyEntriesList].count, 8u);
    EXPECT_EQ(workload.uploadRanges[FaceIndicesList].count, 9u);
    EXPECT_EQ(workload.uploadRanges[RenderParamsList].count, 2u);
    EXPECT_EQ(workload.uploadRanges[RawPositionsList].count, 8u);
    EXPECT_EQ(workload.uploadRanges[WorldTransformsList].count, 1u) << "the default transform";
    EXPECT_EQ(workload.uploadRanges[PosShortsList].first, 0u);
    workload.markDrawDataUploaded();
    for (const UploadRange &range : workload.uploadRanges) {
        EXPECT_EQ(range.first, range.count);
    }
}

class WorkloadUploadTest : public FramebufferRecordingTest {
protected:
    // Plays one submission into a command list the caller has already begun. The ranges must match
    // the list sizes before the upload reads them, the copies sit between their two sets of
    // barriers, and marking comes last because it empties the ranges.
    void flush(Workload &workload, BufferUploader &uploader) {
        workload.updateUploadRanges();
        workload.uploadDrawData(worker.get(), &uploader);
        uploader.recordBarriersBeforeCopy(worker.get());
        uploader.recordCopies(worker.get());
        uploader.recordBarriersAfterCopy(worker.get());
        uploader.wait();
        workload.markDrawDataUploaded();
    }

    // The copies recorded into one destination.
    std::vector<std::string> copiesInto(const BufferPair &pair) {
        std::vector<std::string> found;
        // The destination is the first argument of a recorded copy. The plus sign after the label
        // is part of the prefix, so a label that is only the start of a longer one does not match.
        const std::string prefix = "copyBufferRegion(" + label(pair.gpuBuffer.get()) + "+";
        for (const std::string &command : commandsOf("copyBufferRegion")) {
            if (command.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(command);
            }
        }
        return found;
    }
};

// Each short takes 2 bytes, so the first submission fills bytes 0 to 599 and the 30 shorts added
// later take bytes 600 to 659. The second copy can be that small only because the GPU buffer still
// holds the earlier bytes.
TEST_F(WorkloadUploadTest, ASecondSubmissionUploadsOnlyTheAppendedPositions) {
    BufferUploader uploader(device.get());
    Workload workload;
    workload.clearDrawData();
    workload.posShorts.resize(300);  // k = 100 positions
    list()->begin();
    flush(workload, uploader);
    const BufferPair &positions = workload.drawDataBuffers[PosShortsBuffer];
    ASSERT_NE(positions.gpuBuffer, nullptr);
    EXPECT_EQ(copiesInto(positions).size(), 1u);
    EXPECT_EQ(positions.gpuBuffer->getDesc().flags, RenderBufferFlags(RenderBufferFlag::FORMATTED));
    list()->end();

    workload.posShorts.resize(330);  // ten more
    list()->begin();
    flush(workload, uploader);
    const std::string upload = label(positions.uploadBuffer.get());
    EXPECT_EQ(copiesInto(positions),
        std::vector<std::string>{"copyBufferRegion(" + label(positions.gpuBuffer.get()) + "+600 " + upload +
                                 "+600 60)"});
    EXPECT_EQ(commandsOf("copyBufferRegion").size(), 1u) << "no other list grew";
    list()->end();

    list()->begin();
    flush(workload, uploader);
    EXPECT_TRUE(commandsOf("copyBufferRegion").empty()) << "nothing appended, nothing copied";
}

// A vertex takes 16 bytes of positions and 8 of texcoords. For 1000 vertices that is 16000 bytes,
// half again makes 24000, and the next multiple of 256 is 24064; the texcoords go from 8000 to
// 12000 to 12032.
TEST_F(WorkloadUploadTest, OutputBuffersGrowByHalfAgainInStepsOf256) {
    Workload workload;
    workload.clearDrawData();
    workload.worldIndices.resize(1000);
    workload.prepareOutputBuffers(worker.get());
    OutputBuffer &positions = workload.outputBuffers[ProcessedPositionsOutput];
    ASSERT_NE(positions.buffer, nullptr);
    EXPECT_EQ(positions.capacity, 24064u);
    EXPECT_EQ(positions.buffer->getDesc().size, 24064u);
    EXPECT_EQ(positions.buffer->getDesc().heapType, RenderHeapType::DEFAULT);
    EXPECT_EQ(positions.buffer->getDesc().flags, RenderBufferFlags(0x205));
    EXPECT_EQ(workload.outputBuffers[ProcessedTexcoordsOutput].capacity, 12032u);
    EXPECT_EQ(workload.outputBuffers[TestedFaceIndicesOutput].capacity, 0u) << "no face-index capacity asked";

    // Compared after the next call to show that the same buffer is still in place. The used count
    // of 5 survives with it, and returns to 0 once a larger buffer takes over.
    const uint64_t kept = recordingCreation(positions.buffer.get());
    positions.used = 5;
    workload.worldIndices.resize(1500);  // 24000 bytes fit
    workload.prepareOutputBuffers(worker.get());
    EXPECT_EQ(recordingCreation(positions.buffer.get()), kept);
    EXPECT_EQ(positions.used, 5u);
    // 1600 vertices need 25600 bytes, more than 24064. Growth starts from that need, not from the
    // old capacity: 25600 plus half is 38400, already a multiple of 256.
    workload.worldIndices.resize(1600);
    workload.prepareOutputBuffers(worker.get());
    EXPECT_EQ(positions.capacity, 38400u);
    EXPECT_EQ(positions.used, 0u);

    // The face-index output is sized by this field and not by the vertex count, so its buffer
    // first appears here.
    workload.faceIndexCapacity = 30;
    workload.prepareOutputBuffers(worker.get());
    ASSERT_NE(workload.outputBuffers[TestedFaceIndicesOutput].buffer, nullptr);
    EXPECT_EQ(workload.outputBuffers[TestedFaceIndicesOutput].buffer->getDesc().flags, RenderBufferFlags(0x206));
}

// Both passes do the same work and differ only in the device capability. With ray tracing the face
// indices and the world positions gain the same extra bit, 0x40: 0x06 becomes 0x46 and 0x204
// becomes 0x244.
TEST(WorkloadUploadFaces, FaceIndicesAreIndexAndStorageAndRayTracingInputWhenSupported) {
    for (const bool raytracing : {false, true}) {
        RecordingInterfaceSettings settings;
        settings.device.capabilities.raytracing = raytracing;
        RecordingRenderInterface renderInterface(settings);
        std::unique_ptr<RenderDevice> device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
        RenderWorker worker(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        BufferUploader uploader(device.get());
        Workload workload;
        workload.clearDrawData();
        workload.faceIndices = {0, 1, 2};
        workload.worldIndices.resize(3);
        workload.updateUploadRanges();
        worker.commandList->begin();
        workload.uploadDrawData(&worker, &uploader);
        uploader.wait();
        worker.commandList->end();
        workload.prepareOutputBuffers(&worker);
        const BufferPair &faces = workload.drawDataBuffers[FaceIndicesBuffer];
        ASSERT_NE(faces.gpuBuffer, nullptr);
        EXPECT_EQ(faces.gpuBuffer->getDesc().flags, RenderBufferFlags(raytracing ? 0x46 : 0x06));
        EXPECT_EQ(workload.outputBuffers[WorldPositionsOutput].buffer->getDesc().flags,
                  RenderBufferFlags(raytracing ? 0x244 : 0x204));
    }
}

} // namespace
} // namespace Vesmer
