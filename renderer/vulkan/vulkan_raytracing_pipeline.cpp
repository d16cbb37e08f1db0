/*
 * Builds a ray-tracing pipeline from libraries of named programs and hit groups that refer to them
 * by name. The description is first checked and flattened into stages and shader groups, where
 * names become indices; the constructor then turns those stages into Vulkan records, attaches
 * specialisation constants and creates the pipeline. The group numbers assigned on the way are the
 * ones getProgram later returns, so group order must stay the same from the flattening to the
 * creation call. A refusal at any step leaves the handle null and the name map empty.
 */
#include "vulkan/vulkan_pipeline.h"

#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_raytracing.h"
#include "vulkan/vulkan_shader.h"

#include <cstdio>

namespace Vesmer {

namespace {

constexpr const char *Operation = "VulkanDevice::createRaytracingPipeline";

const char *typeName(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN:
        return "ray-generation";
    case RenderRaytracingPipelineLibrarySymbolType::MISS:
        return "miss";
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
        return "closest-hit";
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT:
        return "any-hit";
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
        return "intersection";
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
        return "callable";
    default:
        return "unknown";
    }
}

bool hasGeneralGroup(RenderRaytracingPipelineLibrarySymbolType type) {
    // Callable programs need a group of their own as much as ray generation and misses do:
    // without one no shader-binding table can reach them.
    return type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
        type == RenderRaytracingPipelineLibrarySymbolType::MISS ||
        type == RenderRaytracingPipelineLibrarySymbolType::CALLABLE;
}

// Every slot starts as unused because a zero would be a valid index, naming stage 0. Callers then
// fill in only the slots their group type allows.
VkRayTracingShaderGroupCreateInfoKHR emptyGroup(VkRayTracingShaderGroupTypeKHR type) {
    auto group = vulkanStruct<VkRayTracingShaderGroupCreateInfoKHR>(
        VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR);
    group.type = type;
    group.generalShader = VK_SHADER_UNUSED_KHR;
    group.closestHitShader = VK_SHADER_UNUSED_KHR;
    group.anyHitShader = VK_SHADER_UNUSED_KHR;
    group.intersectionShader = VK_SHADER_UNUSED_KHR;
    return group;
}

// The stage of the program `name` that hit group `hitGroup` names for `type`: unused for no
// name, false (printed) for a name no symbol gives or one of another type.
bool hitProgram(const VulkanRaytracingGroups &groups, const std::unordered_map<std::string, uint32_t> &nameStage,
    const char *hitGroup, const char *name, RenderRaytracingPipelineLibrarySymbolType type, uint32_t &stage) {
    // Set before any check, so an omitted program leaves its slot unused and still counts as
    // success.
    stage = VK_SHADER_UNUSED_KHR;
    if (name == nullptr) {
        return true;
    }
    const auto found = nameStage.find(name);
    if (found == nameStage.end()) {
        fprintf(stderr, "%s refused: hit group \"%s\" names \"%s\", which no library gives.\n", Operation, hitGroup,
            name);
        return false;
    }
    // The map holds indices into the stage list, so it must have been filled together with that
    // list, as vulkanRaytracingGroups does before it reads the hit groups.
    const RenderRaytracingPipelineLibrarySymbolType given = groups.stages[found->second].symbol->type;
    if (given != type) {
        fprintf(stderr, "%s refused: hit group \"%s\" names \"%s\" as its %s program, which is a %s program.\n",
            Operation, hitGroup, name, typeName(type), typeName(given));
        return false;
    }
    stage = found->second;
    return true;
}

} // namespace

bool vulkanRaytracingGroups(const RenderRaytracingPipelineDesc &desc, VulkanRaytracingGroups &groups) {
    groups.stages.clear();
    groups.groups.clear();
    groups.nameProgramMap.clear();
    // Holds every symbol, including the closest-hit, any-hit and intersection programs that
    // nameProgramMap leaves out because they have no group of their own.
    thread_local std::unordered_map<std::string, uint32_t> nameStage;
    nameStage.clear();

    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary &library = desc.libraries[l];
        if (library.shader == nullptr) {
            fprintf(stderr, "%s refused: library %u has no shader.\n", Operation, l);
            return false;
        }
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol &symbol = library.symbols[s];
            if (symbol.importName == nullptr) {
                fprintf(stderr, "%s refused: symbol %u of library %u has no import name.\n", Operation, s, l);
                return false;
            }
            const char *name = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            const VkShaderStageFlagBits stage = toStage(symbol.type);
            if (stage == 0) {
                fprintf(stderr, "%s refused: program \"%s\" is of type %u, which names no stage.\n", Operation, name,
                    uint32_t(symbol.type));
                return false;
            }
            // The index this symbol's stage will take when it is pushed at the end of the loop
            // body. Nothing may be pushed to the stages in between.
            const uint32_t stageIndex = static_cast<uint32_t>(groups.stages.size());
            if (!nameStage.emplace(name, stageIndex).second) {
                fprintf(stderr, "%s refused: the name \"%s\" is given twice.\n", Operation, name);
                return false;
            }
            if (hasGeneralGroup(symbol.type)) {
                // Group numbers and stage numbers drift apart. Symbols A (ray generation), B
                // (closest hit) and C (miss) become stages 0, 1 and 2, but A is group 0 and C is
                // group 1. A hit group H naming B is then group 2, with closest-hit stage 1.
                groups.nameProgramMap.emplace(name, static_cast<uint32_t>(groups.groups.size()));
                VkRayTracingShaderGroupCreateInfoKHR group = emptyGroup(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR);
                group.generalShader = stageIndex;
                groups.groups.push_back(group);
            }
            // Stores pointers into the description rather than copies, so the description must
            // outlive the use of these stages.
            groups.stages.push_back({stage, library.shader, &symbol});
        }
    }

    // Runs after all libraries are read, so a hit group may name a program from any of them.
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup &hitGroup = desc.hitGroups[h];
        const char *name = hitGroup.hitGroupName;
        if (name == nullptr) {
            fprintf(stderr, "%s refused: hit group %u has no name.\n", Operation, h);
            return false;
        }
        // Two lookups are needed: the first catches a clash with any symbol, even one without a
        // group, and the second a clash with an earlier hit group.
        if (nameStage.count(name) != 0 ||
            !groups.nameProgramMap.emplace(name, static_cast<uint32_t>(groups.groups.size())).second) {
            fprintf(stderr, "%s refused: the name \"%s\" is given twice.\n", Operation, name);
            return false;
        }
        // Vulkan allows an intersection program only in a procedural group.
        VkRayTracingShaderGroupCreateInfoKHR group = emptyGroup(hitGroup.intersectionName != nullptr
                ? VK_RAY_TRACING_SHADER_GROUP_TYPE_PROCEDURAL_HIT_GROUP_KHR
                : VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR);
        using Type = RenderRaytracingPipelineLibrarySymbolType;
        // Checking stops at the first program that fails, so one refusal prints one line.
        if (!hitProgram(groups, nameStage, name, hitGroup.closestHitName, Type::CLOSEST_HIT, group.closestHitShader) ||
            !hitProgram(groups, nameStage, name, hitGroup.anyHitName, Type::ANY_HIT, group.anyHitShader) ||
            !hitProgram(groups, nameStage, name, hitGroup.intersectionName, Type::INTERSECTION,
                group.intersectionShader)) {
            return false;
        }
        groups.groups.push_back(group);
    }
    return true;
}

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc)
    : VulkanPipeline(device, VulkanPipelineKind::RAYTRACING) {
    const auto *layout = static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout);
    // Set before the first refusal, so the count is filled in even when no pipeline gets made.
    descriptorSetCount = layout != nullptr ? static_cast<uint32_t>(layout->descriptorSetLayouts.size()) : 0;
    if (!vulkanRaytracingOffered(device, Operation)) {
        return;
    }
    const uint32_t deviceDepth = device->rtPipelineProperties.maxRayRecursionDepth;
    if (desc.maxRecursionDepth > deviceDepth) {
        fprintf(stderr, "%s refused: maxRecursionDepth %u is above the device's %u.\n", Operation,
            desc.maxRecursionDepth, deviceDepth);
        return;
    }
    // Kept per thread so its lists reuse their memory; vulkanRaytracingGroups clears them at the
    // start of each call.
    thread_local VulkanRaytracingGroups groups;
    if (!vulkanRaytracingGroups(desc, groups)) {
        return;
    }

    // Specialisation records of every stage, reserved whole before they are filled so that the
    // addresses the stages keep never move.
    size_t constantCount = 0;
    // Counts only the stages that have constants, under the same condition as the filling loop
    // below. The two conditions must agree, or the reserved sizes would no longer cover what is
    // pushed.
    size_t infoCount = 0;
    for (const VulkanRaytracingStage &stage : groups.stages) {
        if (stage.symbol->specConstants != nullptr && stage.symbol->specConstantsCount > 0) {
            constantCount += stage.symbol->specConstantsCount;
            infoCount++;
        }
    }
    thread_local std::vector<VkSpecializationMapEntry> entries;
    thread_local std::vector<uint32_t> values;
    thread_local std::vector<VkSpecializationInfo> infos;
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    entries.clear();
    values.clear();
    infos.clear();
    stages.clear();
    entries.reserve(constantCount);
    values.reserve(constantCount);
    infos.reserve(infoCount);

    for (const VulkanRaytracingStage &stage : groups.stages) {
        const RenderRaytracingPipelineLibrarySymbol &symbol = *stage.symbol;
        auto info = vulkanStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        info.stage = stage.stage;
        info.module = static_cast<const VulkanShader *>(stage.shader)->vk;
        // The shader's entry point goes by the import name, even where an export name is what hit
        // groups and getProgram use.
        info.pName = symbol.importName;
        if (symbol.specConstants != nullptr && symbol.specConstantsCount > 0) {
            // Where this stage's constants begin in the shared lists. After a stage with two
            // constants, a stage with three starts at 2.
            const size_t first = entries.size();
            for (uint32_t i = 0; i < symbol.specConstantsCount; i++) {
                // Offsets count from the stage's own first value, not from the start of the shared
                // list, because the data pointer below is already moved on by `first`. Three
                // constants get offsets 0, 4 and 8, each 4 bytes long.
                entries.push_back({symbol.specConstants[i].index, 4 * i, 4});
                values.push_back(symbol.specConstants[i].value);
            }
            infos.push_back({symbol.specConstantsCount, entries.data() + first,
                symbol.specConstantsCount * sizeof(uint32_t), values.data() + first});
            // Stays valid while later stages are added only because the list was reserved for its
            // final size.
            info.pSpecializationInfo = &infos.back();
        }
        stages.push_back(info);
    }

    auto createInfo = vulkanStruct<VkRayTracingPipelineCreateInfoKHR>(
        VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR);
    createInfo.stageCount = static_cast<uint32_t>(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = static_cast<uint32_t>(groups.groups.size());
    createInfo.pGroups = groups.groups.data();
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = layout != nullptr ? layout->vk : VK_NULL_HANDLE;
    // No base pipeline is named, as no derivative is being made.
    createInfo.basePipelineIndex = -1;
    if (!vulkanCheck(vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo,
                         nullptr, &vk),
            "vkCreateRayTracingPipelinesKHR")) {
        vk = VK_NULL_HANDLE;
        return;
    }
    // Reached only after a successful creation. The map is copied, not moved, since the source
    // belongs to the thread's reused scratch.
    groupCount = createInfo.groupCount;
    nameProgramMap = groups.nameProgramMap;
}

RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string &name) const {
    const auto found = nameProgramMap.find(name);
    if (found == nameProgramMap.end()) {
        // A pipeline that was refused has an empty map, so any name asked of it ends here.
        fprintf(stderr, "VulkanRaytracingPipeline::getProgram: no program is named \"%s\".\n", name.c_str());
        return {RenderPipelineProgram::InvalidIndex};
    }
    return {found->second};
}

} // namespace Vesmer
