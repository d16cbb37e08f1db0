// The command list's ray-tracing work: acceleration-structure builds and ray dispatches.
#include "vulkan/vulkan_command_list.h"

#include "vulkan/vulkan_acceleration_structure.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_raytracing.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace Vesmer {

// Both builds call this before they record anything, so a refused build leaves the command buffer
// and an open render pass as they were. The order of the tests matters: the scratch buffer is
// known to exist before its device address is taken, and each refusal prints one line that names
// the calling operation.
bool VulkanCommandList::checkBuild(const RenderAccelerationStructure *dstAccelerationStructure,
    RenderBufferReference scratchBuffer, uint64_t scratchSize, const char *operation) {
    if (!vulkanRaytracingOffered(device, operation)) {
        return false;
    }
    if (dstAccelerationStructure == nullptr) {
        fprintf(stderr, "%s refused: no structure to build.\n", operation);
        return false;
    }
    // Bytes left from the offset to the end of the buffer. The comparison comes before the
    // subtraction because both are unsigned: size 65536 at offset 4096 leaves 61440, while offset
    // 70000 gives 0 instead of wrapping to a huge number that would pass the test below.
    const uint64_t bufferSize = scratchBuffer.ref != nullptr ? scratchBuffer.ref->getDesc().size : 0;
    const uint64_t given = scratchBuffer.offset < bufferSize ? bufferSize - scratchBuffer.offset : 0;
    // The null test is not covered by the size test: a build that asks for 0 bytes would pass with
    // 0 given, and the null buffer would reach the address lookup.
    if (scratchBuffer.ref == nullptr || given < scratchSize) {
        fprintf(stderr, "%s refused: it needs %" PRIu64 " bytes of scratch space, and %" PRIu64 " are given.\n",
            operation, scratchSize, given);
        return false;
    }
    const uint64_t alignment = device->accelerationStructureProperties.minAccelerationStructureScratchOffsetAlignment;
    // Vulkan puts the alignment rule on the final device address, not on the offset into the
    // buffer. With an alignment of 256, address 0x10080 would round up to 0x10100, so it differs
    // and the build is refused.
    const VkDeviceAddress scratch = vulkanDeviceAddress(scratchBuffer);
    if (vulkanAlignUp(scratch, alignment) != scratch) {
        fprintf(stderr, "%s refused: its scratch space is not at a multiple of %" PRIu64 " bytes.\n", operation,
            alignment);
        return false;
    }
    return true;
}

// The last step of both builds. It expects arguments that checkBuild has accepted, since it uses
// the destination without a test of its own.
void VulkanCommandList::buildAccelerationStructure(const VkAccelerationStructureBuildGeometryInfoKHR &info,
    const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
    const VkAccelerationStructureBuildRangeInfoKHR *ranges) {
    endActiveRenderPass();
    // The caller's description holds the geometry but neither destination nor scratch space, so a
    // copy is completed here. The copy still points at the caller's geometry array, which has to
    // live until the call below returns.
    VkAccelerationStructureBuildGeometryInfoKHR build = info;
    build.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure *>(dstAccelerationStructure)->vk;
    build.scratchData.deviceAddress = vulkanDeviceAddress(scratchBuffer);
    // Vulkan takes one range pointer per build. With a single build, the address of the parameter
    // serves as that array of one, and the ranges behind it must number as many as the build's
    // geometries.
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &build, &ranges);
}

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
    RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo &buildInfo) {
    constexpr const char *Operation = "VulkanCommandList::buildBottomLevelAS";
    if (!checkBuild(dstAccelerationStructure, scratchBuffer, buildInfo.scratchSize, Operation)) {
        return;
    }
    // Kept per thread so that lists recorded on different threads do not share them and their
    // capacity is reused by later builds.
    thread_local std::vector<VkAccelerationStructureGeometryKHR> geometries;
    thread_local std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    // The geometries and ranges come out of the build record; a record that does not match the
    // mesh count ends the build before the render pass is touched.
    if (!loadVulkanBottomLevelBuildData(buildInfo.buildData, buildInfo.meshCount, geometries, ranges)) {
        fprintf(stderr, "%s refused: the build record does not hold a geometry and a range for each of its %u "
                        "meshes.\n",
            Operation, buildInfo.meshCount);
        return;
    }
    const VkAccelerationStructureBuildGeometryInfoKHR info =
        vulkanBuildGeometryInfo(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, buildInfo.preferFastBuild,
            buildInfo.preferFastTrace, buildInfo.meshCount, geometries.data());
    buildAccelerationStructure(info, dstAccelerationStructure, scratchBuffer, ranges.data());
}

// Unlike the bottom level, this needs no stored build record: the whole input is one geometry that
// refers to the instance buffer by address.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
    RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
    const RenderTopLevelASBuildInfo &buildInfo) {
    if (!checkBuild(dstAccelerationStructure, scratchBuffer, buildInfo.scratchSize,
            "VulkanCommandList::buildTopLevelAS")) {
        return;
    }
    const VkAccelerationStructureGeometryKHR geometry = vulkanInstancesGeometry(vulkanDeviceAddress(instancesBuffer));
    const VkAccelerationStructureBuildGeometryInfoKHR info = vulkanBuildGeometryInfo(
        VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, buildInfo.preferFastBuild, buildInfo.preferFastTrace, 1, &geometry);
    // For an instances geometry the primitive count is the number of instances, so 500 instances
    // give {500, 0, 0, 0}; the zeros are offsets, and reading starts at the first instance.
    const VkAccelerationStructureBuildRangeInfoKHR range = {buildInfo.instanceCount, 0, 0, 0};
    buildAccelerationStructure(info, dstAccelerationStructure, scratchBuffer, &range);
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
    RenderBufferReference shaderBindingTable, const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) {
    constexpr const char *Operation = "VulkanCommandList::traceRays";
    if (!vulkanRaytracingOffered(device, Operation)) {
        return;
    }
    if (shaderBindingTable.ref == nullptr || shaderBindingGroupsInfo.rayGen.size == 0) {
        fprintf(stderr, "%s refused: the shader binding table has no ray-generation record.\n", Operation);
        return;
    }
    // Vulkan forbids tracing inside a render pass, as it does dispatching.
    endActiveRenderPass();
    // The four groups share one table, so their regions are all formed from this one address.
    const VkDeviceAddress base = vulkanDeviceAddress(shaderBindingTable);
    VkStridedDeviceAddressRegionKHR rayGen = vulkanShaderBindingRegion(base, shaderBindingGroupsInfo.rayGen);
    // A dispatch starts at exactly one ray-generation record.
    rayGen.size = rayGen.stride;
    const VkStridedDeviceAddressRegionKHR miss = vulkanShaderBindingRegion(base, shaderBindingGroupsInfo.miss);
    const VkStridedDeviceAddressRegionKHR hitGroup = vulkanShaderBindingRegion(base, shaderBindingGroupsInfo.hitGroup);
    const VkStridedDeviceAddressRegionKHR callable = vulkanShaderBindingRegion(base, shaderBindingGroupsInfo.callable);
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

} // namespace Vesmer
