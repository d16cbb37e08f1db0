/*
 * Fills the plain records ray tracing needs: shader-binding tables and their dispatch regions,
 * acceleration-structure build infos, saved bottom-level build data and instance records. The
 * table path runs from the stride, through the filled table with its region offsets, to the device
 * addresses a dispatch reads. Build data is saved as raw bytes and reloaded with the same mesh
 * count. The functions keep no state between calls.
 */
#include "vulkan/vulkan_raytracing.h"

#include "vulkan/vulkan_device.h"

#include <cstdio>
#include <cstring>

namespace Vesmer {

bool vulkanRaytracingOffered(const VulkanDevice *device, const char *operation) {
    if (device->capabilities.raytracing) {
        return true;
    }
    fprintf(stderr, "%s refused: the device offers no ray tracing.\n", operation);
    return false;
}

// --- Shader binding tables ------------------------------------------------------------------

uint32_t vulkanShaderBindingStride(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment) {
    // A 32-byte handle with handle alignment 32 and base alignment 64 gives a stride of 64. Both
    // alignments must be powers of two, as the rounding works by masking bits.
    return static_cast<uint32_t>(vulkanAlignUp(vulkanAlignUp(handleSize, handleAlignment), baseAlignment));
}

bool fillVulkanShaderBindingTable(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
    const uint8_t *handles, uint32_t groupCount, uint32_t handleSize, uint32_t stride) {
    const RenderShaderBindingGroup *lists[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo *regions[] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss,
        &tableInfo.groups.hitGroup, &tableInfo.groups.callable};
    static const char *const listNames[] = {"ray-generation", "miss", "hit-group", "callable"};

    // All four lists are checked before anything is written, which is what keeps the table info
    // untouched on a refusal. It also keeps the copies below from reading past the end of the
    // handles.
    for (uint32_t l = 0; l < 4; l++) {
        for (uint32_t i = 0; i < lists[l]->pipelineProgramsCount; i++) {
            const uint32_t program = lists[l]->pipelinePrograms[i].programIndex;
            if (program >= groupCount) {
                fprintf(stderr,
                    "VulkanDevice::setShaderBindingTableInfo refused: %s program %u is 0x%X, and the pipeline has %u "
                    "groups.\n",
                    listNames[l], i, program, groupCount);
                return false;
            }
        }
    }

    // With stride 64 and one ray-generation, two miss, one hit-group and no callable program, the
    // regions start at 0, 64 and 192, the callable region is all zeros, and the offset ends at
    // 256.
    uint64_t offset = 0;
    for (uint32_t l = 0; l < 4; l++) {
        const uint32_t count = lists[l]->pipelineProgramsCount;
        *regions[l] = {};
        if (count > 0) {
            *regions[l] = {offset, uint64_t(stride) * count, stride, 0};
            offset += regions[l]->size;
        }
    }
    // The regions must be laid out first, since their sum sizes the buffer. Five records of 64
    // bytes make 320, which rounds up to 512. Assigning zeros also wipes whatever the buffer held
    // before.
    tableInfo.tableBufferData.assign(vulkanAlignUp(offset, VulkanAccelerationStructureAlignment), 0);
    for (uint32_t l = 0; l < 4; l++) {
        for (uint32_t i = 0; i < lists[l]->pipelineProgramsCount; i++) {
            // Widened to 64 bits so that the byte offset into the handles is not computed in 32
            // bits. Handles are packed handleSize apart in the source but stride apart in the
            // table.
            const uint64_t program = lists[l]->pipelinePrograms[i].programIndex;
            memcpy(tableInfo.tableBufferData.data() + regions[l]->offset + uint64_t(stride) * i,
                handles + program * handleSize, handleSize);
        }
    }
    return true;
}

VkStridedDeviceAddressRegionKHR vulkanShaderBindingRegion(VkDeviceAddress base,
    const RenderShaderBindingGroupInfo &group) {
    VkStridedDeviceAddressRegionKHR region = {};
    if (group.size != 0) {
        // A base of 0x10000 with offset 64, stride 64 and start index 1 gives 0x10080.
        region.deviceAddress = base + group.offset + uint64_t(group.stride) * group.startIndex;
    }
    region.stride = group.stride;
    region.size = group.size;
    return region;
}

// --- Builds -------------------------------------------------------------------------------

VkAccelerationStructureBuildGeometryInfoKHR vulkanBuildGeometryInfo(VkAccelerationStructureTypeKHR type,
    bool preferFastBuild, bool preferFastTrace, uint32_t geometryCount,
    const VkAccelerationStructureGeometryKHR *geometries) {
    auto info = vulkanStruct<VkAccelerationStructureBuildGeometryInfoKHR>(
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
    info.type = type;
    if (preferFastBuild) {
        info.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    }
    if (preferFastTrace) {
        info.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    }
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = geometryCount;
    info.pGeometries = geometryCount > 0 ? geometries : nullptr;
    return info;
}

void storeVulkanBottomLevelBuildData(std::vector<uint8_t> &buildData,
    const std::vector<VkAccelerationStructureGeometryKHR> &geometries,
    const std::vector<VkAccelerationStructureBuildRangeInfoKHR> &ranges) {
    const size_t geometryBytes = geometries.size() * sizeof(VkAccelerationStructureGeometryKHR);
    const size_t rangeBytes = ranges.size() * sizeof(VkAccelerationStructureBuildRangeInfoKHR);
    buildData.resize(geometryBytes + rangeBytes);
    // Empty vectors may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (geometryBytes > 0) {
        memcpy(buildData.data(), geometries.data(), geometryBytes);
    }
    if (rangeBytes > 0) {
        memcpy(buildData.data() + geometryBytes, ranges.data(), rangeBytes);
    }
}

bool loadVulkanBottomLevelBuildData(const std::vector<uint8_t> &buildData, uint32_t meshCount,
    std::vector<VkAccelerationStructureGeometryKHR> &geometries,
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> &ranges) {
    const size_t geometryBytes = size_t(meshCount) * sizeof(VkAccelerationStructureGeometryKHR);
    const size_t rangeBytes = size_t(meshCount) * sizeof(VkAccelerationStructureBuildRangeInfoKHR);
    // The size is compared before the output lists are resized, so a mismatch leaves them as they
    // were. Trailing bytes are refused as well as missing ones.
    if (buildData.size() != geometryBytes + rangeBytes) {
        return false;
    }
    geometries.resize(meshCount);
    ranges.resize(meshCount);
    if (meshCount > 0) {
        memcpy(geometries.data(), buildData.data(), geometryBytes);
        memcpy(ranges.data(), buildData.data() + geometryBytes, rangeBytes);
    }
    return true;
}

// --- Top-level structures -------------------------------------------------------------------

VkAccelerationStructureGeometryKHR vulkanInstancesGeometry(VkDeviceAddress instances) {
    auto geometry = vulkanStruct<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The address leads to the instance records themselves, one after another, not to an array of
    // pointers to them.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = instances;
    return geometry;
}

VkAccelerationStructureInstanceKHR vulkanInstanceRecord(const RenderTopLevelASInstance &instance,
    VkDeviceAddress bottomLevelAddress) {
    VkAccelerationStructureInstanceKHR record = {};
    // The transform is copied byte for byte, so both sides must have the same size; the assertion
    // stops the build if they ever differ.
    static_assert(sizeof(record.transform) == sizeof(instance.transform));
    memcpy(&record.transform, instance.transform, sizeof(record.transform));
    // The Vulkan field is 24 bits wide, so higher bits are dropped: an id of 0x1234567 becomes
    // 0x234567.
    record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
    record.mask = instance.instanceMask & 0xFF;
    record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
    record.flags = instance.cullDisable ? VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR : 0;
    record.accelerationStructureReference = bottomLevelAddress;
    return record;
}

} // namespace Vesmer
