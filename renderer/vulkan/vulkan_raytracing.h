// What ray tracing shares across the backend's objects: the refusal on a device without it,
// shader-binding-table layout and regions, and the records a top-level build reads.
// Everything here is pure over its arguments, except the refusal's line.
#pragma once

#include "rhi/render_types.h"
#include "vulkan/vulkan_api.h"

#include <cstdint>
#include <vector>

namespace Vesmer {

class VulkanDevice;

// Structure and scratch sizes are kept in multiples of this, and structures start at
// multiples of it inside their buffers.
constexpr uint64_t VulkanAccelerationStructureAlignment = 256;

// `value` rounded up to a multiple of `alignment`, a power of two (0 leaves it as it is).
constexpr uint64_t vulkanAlignUp(uint64_t value, uint64_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) & ~(alignment - 1);
}

// True when the device offers ray tracing; otherwise prints
// "<operation> refused: the device offers no ray tracing." and answers false.
bool vulkanRaytracingOffered(const VulkanDevice *device, const char *operation);

// --- Shader binding tables ------------------------------------------------------------------

// Bytes from one record of a table to the next: the handle size rounded up to the handle
// alignment, then to the base alignment, so every region starts base-aligned.
uint32_t vulkanShaderBindingStride(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment);

// Lays out a table and fills it from `handles`, the `handleSize`-byte handles of all
// `groupCount` groups of a pipeline: regions ray generation, miss, hit group and callable in
// that order, each one `stride` per program of its list after the previous one (an empty list
// gets a region of zeros), the handle of a list's i-th program at the region's offset +
// stride x i, the bytes zero elsewhere and up to the next multiple of 256. False (printed,
// `tableInfo` untouched) when a list names a program at or past `groupCount`, whose handle
// the pipeline does not have.
bool fillVulkanShaderBindingTable(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
    const uint8_t *handles, uint32_t groupCount, uint32_t handleSize, uint32_t stride);

// The region a ray dispatch reads for `group` of a table at `base`: from base + offset +
// stride x startIndex, none (address 0) for a group of size 0.
VkStridedDeviceAddressRegionKHR vulkanShaderBindingRegion(VkDeviceAddress base, const RenderShaderBindingGroupInfo &group);

// --- Builds -------------------------------------------------------------------------------

// The record of one build (or size query) over `geometries`: the type, the build flags of the
// two preferences (prefer fast build 8, prefer fast trace 4), mode build.
VkAccelerationStructureBuildGeometryInfoKHR vulkanBuildGeometryInfo(VkAccelerationStructureTypeKHR type,
    bool preferFastBuild, bool preferFastTrace, uint32_t geometryCount,
    const VkAccelerationStructureGeometryKHR *geometries);

// A bottom-level build record's buildData holds the meshes' geometry records followed by one
// build range per mesh. The first stores them; the second reads them back, false when the
// data does not hold exactly `meshCount` of each.
void storeVulkanBottomLevelBuildData(std::vector<uint8_t> &buildData,
    const std::vector<VkAccelerationStructureGeometryKHR> &geometries,
    const std::vector<VkAccelerationStructureBuildRangeInfoKHR> &ranges);
bool loadVulkanBottomLevelBuildData(const std::vector<uint8_t> &buildData, uint32_t meshCount,
    std::vector<VkAccelerationStructureGeometryKHR> &geometries,
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> &ranges);

// --- Top-level structures -------------------------------------------------------------------

// The one geometry of a top-level build: instance records, packed, at `instances`.
VkAccelerationStructureGeometryKHR vulkanInstancesGeometry(VkDeviceAddress instances);

// The instance record of `instance` over the bottom-level structure at `bottomLevelAddress`:
// its transform, the low 24 bits of its id under its mask's low 8 bits, the low 24 bits of
// its hit-group contribution under the cull-disable flag.
VkAccelerationStructureInstanceKHR vulkanInstanceRecord(const RenderTopLevelASInstance &instance,
    VkDeviceAddress bottomLevelAddress);

} // namespace Vesmer
