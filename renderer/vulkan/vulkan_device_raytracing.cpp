// The device's ray-tracing operations: its two ray-tracing creators and the records that builds
// and shader-binding tables are made from.
#include "vulkan/vulkan_device.h"

#include "vulkan/vulkan_acceleration_structure.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_raytracing.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Vesmer {

namespace {

// Asks the driver for the sizes of the build `info` describes and stores them in `record`,
// each rounded up to a multiple of 256, with the build's two preferences.
template <typename Record>
void storeBuildSizes(VkDevice device, const VkAccelerationStructureBuildGeometryInfoKHR &info,
    const uint32_t *primitiveCounts, Record &record) {
    auto sizes = vulkanStruct<VkAccelerationStructureBuildSizesInfoKHR>(
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
    // The driver reads one primitive count for each geometry in `info`, so the array must be at
    // least as long as its geometry count.
    vkGetAccelerationStructureBuildSizesKHR(device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
        primitiveCounts, &sizes);
    // The preferences are read back from the flags the sizes were asked with, so the record cannot
    // disagree with its own sizes.
    record.preferFastBuild = (info.flags & VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR) != 0;
    record.preferFastTrace = (info.flags & VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR) != 0;
    // A scratch size of 1000 is stored as 1024, while 1024 stays as it is.
    record.scratchSize = vulkanAlignUp(sizes.buildScratchSize, VulkanAccelerationStructureAlignment);
    record.accelerationStructureSize =
        vulkanAlignUp(sizes.accelerationStructureSize, VulkanAccelerationStructureAlignment);
}

} // namespace

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc &desc) {
    return renderKeepValid<RenderAccelerationStructure>(std::make_unique<VulkanAccelerationStructure>(this, desc));
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
    const RenderPipeline *) {
    // Vulkan pipelines are never extended: a previous pipeline changes nothing.
    return renderKeepValid<RenderPipeline>(std::make_unique<VulkanRaytracingPipeline>(this, desc));
}

// Goes over the meshes twice. The first pass only checks index formats, so a refusal returns
// before buildInfo is touched. The second appends one geometry, one range and one count per mesh,
// and the three vectors must stay in step because Vulkan matches them by position.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
    const RenderBottomLevelASMesh *meshes, uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) {
    constexpr const char *Operation = "VulkanDevice::setBottomLevelASBuildInfo";
    if (!vulkanRaytracingOffered(this, Operation)) {
        return;
    }
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderFormat format = meshes[i].indexFormat;
        // A mesh without an index buffer may carry any index format, since the format is not read
        // for it.
        if (meshes[i].indexBuffer.ref != nullptr && format != RenderFormat::R16_UINT &&
            format != RenderFormat::R32_UINT) {
            fprintf(stderr, "%s refused: mesh %u has index format %u; structures take R16_UINT or R32_UINT.\n",
                Operation, i, uint32_t(format));
            return;
        }
    }

    // These vectors keep their memory between calls and belong to one thread each. Their contents
    // survive too, so they must be cleared before use.
    thread_local std::vector<VkAccelerationStructureGeometryKHR> geometries;
    thread_local std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    thread_local std::vector<uint32_t> primitiveCounts;
    geometries.clear();
    ranges.clear();
    primitiveCounts.clear();
    uint32_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh &mesh = meshes[i];
        auto geometry = vulkanStruct<VkAccelerationStructureGeometryKHR>(
            VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // Limits the any-hit shader to one call per triangle for a given ray; without the flag the
        // driver may repeat it.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) {
            // Any-hit shaders are skipped for opaque geometry unless the ray or the instance
            // overrides it.
            geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        }
        VkAccelerationStructureGeometryTrianglesDataKHR &triangles = geometry.geometry.triangles;
        // The triangle data is a member of a union and has a structure type of its own, apart from
        // the one set on the enclosing geometry.
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = vulkanDeviceAddress(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // This is the highest vertex index, not a count: 4 vertices give 3. The test for zero
        // keeps the unsigned subtraction from wrapping to the largest value.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        uint32_t count = 0;
        if (mesh.indexBuffer.ref != nullptr) {
            triangles.indexType = toIndexType(mesh.indexFormat);
            triangles.indexData.deviceAddress = vulkanDeviceAddress(mesh.indexBuffer);
            // Whole triangles only: 36 indices give 12, and 38 also give 12.
            count = mesh.indexCount / 3;
        } else {
            // Without indices, each three consecutive vertices form a triangle, so the count comes
            // from the vertices.
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            count = mesh.vertexCount / 3;
        }
        geometries.push_back(geometry);
        // One range per mesh: Vulkan reads one for every geometry of a build.
        ranges.push_back({count, 0, 0, 0});
        // The size query gets the same count as the build range, so the sizes fit the build that
        // the ranges describe.
        primitiveCounts.push_back(count);
        primitiveCount += count;
    }

    // The pointer to the geometries is taken only after the loop, because a growing vector may
    // move its elements and leave an earlier pointer dangling.
    const VkAccelerationStructureBuildGeometryInfoKHR info = vulkanBuildGeometryInfo(
        VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, preferFastBuild, preferFastTrace, meshCount, geometries.data());
    storeBuildSizes(vk, info, primitiveCounts.data(), buildInfo);
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveCount;
    // The next call on this thread clears the vectors, so what the build needs later has to go
    // into the record now.
    storeVulkanBottomLevelBuildData(buildInfo.buildData, geometries, ranges);
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
    const RenderTopLevelASInstance *instances, uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) {
    if (!vulkanRaytracingOffered(this, "VulkanDevice::setTopLevelASBuildInfo")) {
        return;
    }
    constexpr size_t RecordSize = sizeof(VkAccelerationStructureInstanceKHR);
    // Records lie back to back, 64 bytes each: 3 instances take 192 bytes and the last starts at
    // 128. No instances leave the data empty.
    buildInfo.instancesBufferData.resize(size_t(instanceCount) * RecordSize);
    for (uint32_t i = 0; i < instanceCount; i++) {
        const VkAccelerationStructureInstanceKHR record =
            vulkanInstanceRecord(instances[i], vulkanDeviceAddress(instances[i].bottomLevelAS));
        memcpy(buildInfo.instancesBufferData.data() + i * RecordSize, &record, RecordSize);
    }

    // The instances' address does not matter to the sizes.
    const VkAccelerationStructureGeometryKHR geometry = vulkanInstancesGeometry(0);
    const VkAccelerationStructureBuildGeometryInfoKHR info = vulkanBuildGeometryInfo(
        VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, preferFastBuild, preferFastTrace, 1, &geometry);
    // All instances together form a single geometry whose primitives are the instances, so the
    // address of the instance count serves as the array of one entry.
    storeBuildSizes(vk, info, &instanceCount, buildInfo);
    buildInfo.instanceCount = instanceCount;
}

// The descriptor sets play no part in the table, which is made from the groups and the pipeline's
// handles alone.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
    const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline, RenderDescriptorSet **, uint32_t) {
    constexpr const char *Operation = "VulkanDevice::setShaderBindingTableInfo";
    if (!vulkanRaytracingOffered(this, Operation)) {
        return;
    }
    const auto *vulkanPipeline = static_cast<const VulkanPipeline *>(pipeline);
    // The static casts check nothing, so the null and kind tests must come before the pointer is
    // used as a ray-tracing pipeline.
    if (vulkanPipeline == nullptr || vulkanPipeline->kind != VulkanPipelineKind::RAYTRACING ||
        !vulkanPipeline->isValid()) {
        fprintf(stderr, "%s refused: the pipeline is not a ray-tracing pipeline.\n", Operation);
        return;
    }
    const auto *raytracing = static_cast<const VulkanRaytracingPipeline *>(vulkanPipeline);
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    thread_local std::vector<uint8_t> handles;
    // Handles come back tightly packed, group g at g * handleSize: 5 groups of 32 bytes need 160
    // bytes. Vulkan requires room for all the groups requested.
    handles.assign(size_t(handleSize) * raytracing->groupCount, 0);
    // A failed query returns before tableInfo is touched.
    if (!vulkanCheck(vkGetRayTracingShaderGroupHandlesKHR(vk, raytracing->vk, 0, raytracing->groupCount,
                         handles.size(), handles.data()),
            "vkGetRayTracingShaderGroupHandlesKHR")) {
        return;
    }
    // The packed handles cannot be used as the table directly, since its records must meet the
    // device's handle and base alignments. The fill therefore takes both the handle size, for
    // reading, and the stride.
    const uint32_t stride = vulkanShaderBindingStride(handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
        rtPipelineProperties.shaderGroupBaseAlignment);
    fillVulkanShaderBindingTable(tableInfo, groups, handles.data(), raytracing->groupCount, handleSize, stride);
}

} // namespace Vesmer
