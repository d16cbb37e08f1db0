/*
 * Creates ray-tracing pipelines, prepares acceleration structure builds and shader binding tables
 * on the device, and records builds and ray dispatches on command lists. The device's build-info
 * setters turn meshes and instances into raw records and ask for the sizes needed; the list's
 * build methods later start from that same information, so the setters must run first. Shader
 * identifiers copied when a pipeline is created go into the binding table, whose group ranges
 * traceRays turns into GPU addresses. Public operations that need ray tracing check
 * raytracingReady before they touch the ray-tracing interfaces.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_codes.h"

#include <cstdio>
#include <cstring>
#include <deque>

namespace Vesmer {

// wide() copies code units one for one. With a wider wchar_t, a surrogate pair would end up as two
// separate characters.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the platform's wide text is UTF-16");

namespace {

std::wstring wide(const std::u16string &text) {
    return std::wstring(text.begin(), text.end());
}

// Each thread has one vector, shared by setBottomLevelASBuildInfo and buildBottomLevelAS. Its
// contents last only until the next loadGeometry on the same thread, so a pointer into it must be
// used up before then.
std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> &geometryScratch() {
    thread_local std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> descs;
    return descs;
}

// The geometry records of a bottom-level build as the platform's records; false when the data
// does not hold `meshCount` of them.
bool loadGeometry(const std::vector<uint8_t> &buildData, uint32_t meshCount,
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> &descs) {
    // The size must match exactly: three meshes need the bytes of three records, and both a
    // shorter and a longer buffer are refused with descs left untouched. The copy relies on the
    // stored records having the byte layout of the platform's struct.
    if (buildData.size() != size_t{meshCount} * sizeof(D3D12_RAYTRACING_GEOMETRY_DESC)) {
        return false;
    }
    descs.resize(meshCount);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (meshCount > 0) {
        memcpy(descs.data(), buildData.data(), buildData.size());
    }
    return true;
}

// Used both for sizing and for recording, so the two describe a build in the same way. The
// geometry pointer or instance address stays zero here, and the caller fills in whichever its
// build needs.
D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS buildInputs(bool topLevel, bool preferFastBuild,
    bool preferFastTrace, uint32_t count) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = topLevel ? D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL
                           : D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    inputs.Flags = static_cast<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS>(
        d3d12BuildFlags(preferFastBuild, preferFastTrace));
    inputs.NumDescs = count;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    return inputs;
}

// The build preferences of `inputs` and the sizes the device asks for them, rounded up to whole
// structure alignments, into a bottom- or top-level build record.
template <typename BuildInfo>
void storeBuildSizes(ID3D12Device5 *device, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS &inputs,
    BuildInfo &buildInfo) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuild = {};
    device->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &prebuild);
    // Read back from the flags that were sized, so a build recorded from this information starts
    // from the preferences its sizes belong to.
    buildInfo.preferFastBuild = (inputs.Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD) != 0;
    buildInfo.preferFastTrace = (inputs.Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE) != 0;
    // Rounding up lets structures placed one after another in a buffer stay aligned: with the
    // platform's alignment of 256, a size of 1000 becomes 1024.
    buildInfo.scratchSize = d3d12AlignUp(prebuild.ScratchDataSizeInBytes, D3D12Codes::AccelerationStructureByteAlignment);
    buildInfo.accelerationStructureSize =
        d3d12AlignUp(prebuild.ResultDataMaxSizeInBytes, D3D12Codes::AccelerationStructureByteAlignment);
}

// A null structure gives address zero; otherwise the address comes from the structure's buffer and
// its offset within it.
D3D12_GPU_VIRTUAL_ADDRESS structureAddress(const RenderAccelerationStructure *structure) {
    const auto *d3dStructure = static_cast<const D3D12AccelerationStructure *>(structure);
    return d3dStructure != nullptr ? d3d12Address({d3dStructure->buffer, d3dStructure->offset}) : 0;
}

} // namespace

// --- Pipelines ----------------------------------------------------------------------------------

D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device *device, const RenderRaytracingPipelineDesc &desc,
    const D3D12RaytracingPipeline *previous)
    : D3D12Pipeline(device, D3D12PipelineType::RAYTRACING),
      pipelineLayout(static_cast<const D3D12PipelineLayout *>(desc.pipelineLayout)) {
    // Every refusal or failure in this constructor returns with stateObject empty.
    if (pipelineLayout == nullptr) {
        fputs("createRaytracingPipeline refused: the description names no pipeline layout.\n", stderr);
        return;
    }
    // Has to succeed before anything else is read from programNames: the names and exports used
    // below, and the lookups of getProgram, all come from it.
    if (!programNames.collect(desc)) {
        fprintf(stderr, "%s\n", programNames.getRefusal().c_str());
        return;
    }

    // Every text and record the description points at lives until the state object is made.
    std::deque<std::wstring> text;
    // Adding at the end of a deque does not move the strings already in it, so the returned
    // c_str() pointers stay good. In a vector, growth could move short strings that are stored
    // inside the string object itself.
    auto keep = [&text](const std::u16string &value) { return text.emplace_back(wide(value)).c_str(); };
    // A null name stays null instead of becoming an empty string, which is how a hit group says
    // that it has no shader of that kind.
    auto keepName = [&text](const char *value) -> LPCWSTR {
        return value != nullptr ? text.emplace_back(wide(d3d12ToUtf16(value))).c_str() : nullptr;
    };
    std::vector<LPCWSTR> allNames;
    for (const std::u16string &name : programNames.getNames()) {
        allNames.push_back(keep(name));
    }
    // A null array counts as empty whatever its count says, so the loops below never read through
    // it.
    const uint32_t libraryCount = desc.libraries != nullptr ? desc.librariesCount : 0;
    const uint32_t hitGroupCount = desc.hitGroups != nullptr ? desc.hitGroupsCount : 0;
    // One export list for each library, indexed by entry.library, which must therefore be below
    // libraryCount.
    std::vector<std::vector<D3D12_EXPORT_DESC>> exports(libraryCount);
    std::vector<LPCWSTR> symbolNames;
    for (const D3D12ProgramNames::Export &entry : programNames.getExports()) {
        const LPCWSTR name = keep(entry.name);
        // The first name is the one the pipeline exposes, the second the one inside the library.
        // An entry with name "shadowHit" and importName "main" exposes that library's main as
        // shadowHit, so several libraries can each have a main.
        exports[entry.library].push_back({name, keep(entry.importName), D3D12_EXPORT_FLAG_NONE});
        symbolNames.push_back(name);
    }
    std::vector<D3D12_DXIL_LIBRARY_DESC> libraries(libraryCount);
    for (uint32_t l = 0; l < libraryCount; l++) {
        const RenderShader *shader = desc.libraries[l].shader;
        // A library without a shader is passed on with empty bytecode instead of being skipped, so
        // libraries, exports and desc.libraries keep the same index.
        const std::vector<uint8_t> *bytes = shader != nullptr ? &static_cast<const D3D12Shader *>(shader)->d3d : nullptr;
        libraries[l].DXILLibrary = {bytes != nullptr && !bytes->empty() ? bytes->data() : nullptr,
            bytes != nullptr ? bytes->size() : 0};
        libraries[l].NumExports = static_cast<UINT>(exports[l].size());
        // Taken only now that the export lists are complete; a later push_back could move the
        // array that pExports points at.
        libraries[l].pExports = exports[l].empty() ? nullptr : exports[l].data();
    }
    // Sized once and never grown, because the subobjects below keep the addresses of its elements.
    std::vector<D3D12_HIT_GROUP_DESC> hitGroups(hitGroupCount);
    for (uint32_t h = 0; h < hitGroupCount; h++) {
        const RenderRaytracingPipelineHitGroup &group = desc.hitGroups[h];
        hitGroups[h].HitGroupExport = keepName(group.hitGroupName);
        hitGroups[h].Type = D3D12_HIT_GROUP_TYPE_TRIANGLES;
        hitGroups[h].AnyHitShaderImport = keepName(group.anyHitName);
        hitGroups[h].ClosestHitShaderImport = keepName(group.closestHitName);
        hitGroups[h].IntersectionShaderImport = keepName(group.intersectionName);
    }
    // Subobjects hold only pointers to these descriptions, so they have to stay in scope until the
    // state object has been created.
    const D3D12_RAYTRACING_SHADER_CONFIG shaderConfig = {desc.maxPayloadSize, desc.maxAttributeSize};
    // The caller's layout is used as a local root signature, so its arguments are read from the
    // shader records of the binding table. That is why setShaderBindingTableInfo writes descriptor
    // table handles into the table.
    const D3D12_LOCAL_ROOT_SIGNATURE localSignature = {pipelineLayout->rootSignature.get()};
    // The global signature and the second local one come from createRaytracingLayouts and are
    // built from descriptions with nothing but the local flag set. No association names the second
    // local one, so it acts as the default for exports without a signature of their own.
    const D3D12_GLOBAL_ROOT_SIGNATURE globalDummy = {device->rtDummyGlobalPipelineLayout->rootSignature.get()};
    const D3D12_LOCAL_ROOT_SIGNATURE localDummy = {device->rtDummyLocalPipelineLayout->rootSignature.get()};
    // The platform extends a state object only if it was created with this flag, so a pipeline
    // that is to serve as `previous` later needs stateUpdateEnabled as well.
    const D3D12_STATE_OBJECT_CONFIG objectConfig = {desc.stateUpdateEnabled
            ? D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS
            : D3D12_STATE_OBJECT_FLAG_NONE};
    const D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig = {desc.maxRecursionDepth};

    std::vector<D3D12_STATE_SUBOBJECT> subobjects;
    // Associations point at earlier subobjects: nothing may move once they are added.
    subobjects.reserve(size_t{libraryCount} + hitGroupCount + 8);
    // The loop variable must be a reference: &library has to be the address of the element in
    // `libraries`, not of a copy that ends with the iteration.
    for (const D3D12_DXIL_LIBRARY_DESC &library : libraries) {
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &library});
    }
    for (const D3D12_HIT_GROUP_DESC &group : hitGroups) {
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &group});
    }
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig});
    // back() is the shader configuration pushed just before, so nothing may be inserted between
    // the two. It applies to every name collected, whereas the root signature below is tied only
    // to the library exports.
    const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION configAssociation = {&subobjects.back(),
        static_cast<UINT>(allNames.size()), allNames.empty() ? nullptr : allNames.data()};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &configAssociation});
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localSignature});
    // Here back() is the caller's local root signature, under the same rule about order.
    const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION signatureAssociation = {&subobjects.back(),
        static_cast<UINT>(symbolNames.size()), symbolNames.empty() ? nullptr : symbolNames.data()};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &signatureAssociation});
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &globalDummy});
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localDummy});
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &objectConfig});
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig});

    D3D12_STATE_OBJECT_DESC objectDesc = {};
    objectDesc.Type = D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE;
    objectDesc.NumSubobjects = static_cast<UINT>(subobjects.size());
    objectDesc.pSubobjects = subobjects.data();

    HRESULT result = S_OK;
    // Extending needs both a previous pipeline and stateUpdateEnabled; otherwise `previous` is
    // ignored and the whole object is created anew. The newer device interface is asked for only
    // here, so a runtime without it can still create pipelines the ordinary way.
    if (previous != nullptr && desc.stateUpdateEnabled) {
        D3D12Ref<ID3D12Device7> device7;
        result = device->d3d->QueryInterface(IID_PPV_ARGS(device7.put()));
        if (SUCCEEDED(result)) {
            result = device7->AddToStateObject(&objectDesc, previous->stateObject.get(),
                IID_PPV_ARGS(stateObject.put()));
        }
        if (FAILED(result)) {
            d3d12ReportFailure("AddToStateObject", result);
            return;
        }
    } else {
        result = device->d3d5->CreateStateObject(&objectDesc, IID_PPV_ARGS(stateObject.put()));
        if (FAILED(result)) {
            d3d12ReportFailure("CreateStateObject", result);
            return;
        }
    }
    result = stateObject->QueryInterface(IID_PPV_ARGS(stateObjectProperties.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("QueryInterface", result);
        // Without its properties no shader identifier can be read, so the state object is given up
        // too and the pipeline is not left half made.
        stateObject.reset();
        return;
    }
    // Entries follow the order of programNames.getNames(). A name for which the platform returns
    // no identifier keeps its zeroed entry.
    programShaderIdentifiers.assign(allNames.size(), {});
    for (size_t i = 0; i < allNames.size(); i++) {
        const void *identifier = stateObjectProperties->GetShaderIdentifier(allNames[i]);
        if (identifier != nullptr) {
            // Copied because the returned pointer refers to memory owned by the state object.
            memcpy(programShaderIdentifiers[i].data(), identifier, D3D12Codes::ShaderIdentifierSize);
        }
    }
}

RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string &name) const {
    const uint32_t index = programNames.find(name);
    // An unknown name is only reported: the returned program then carries InvalidIndex, which the
    // caller has to check for.
    if (index == RenderPipelineProgram::InvalidIndex) {
        fprintf(stderr, "D3D12RaytracingPipeline::getProgram: no program is named \"%s\".\n", name.c_str());
    }
    return {index};
}

// --- The device's ray-tracing operations --------------------------------------------------------

bool D3D12Device::raytracingReady(const char *operation) {
    if (capabilities.raytracing && d3d5) {
        return true;
    }
    // The lock guards the set of names already reported and is taken only on the failing path.
    // insert tells whether the name is new, so the message is printed once for an operation
    // however often it is called.
    std::lock_guard lock(m_reportMutex);
    if (m_raytracingReported.insert(operation).second) {
        fprintf(stderr, "%s did nothing: the device offers no ray tracing.\n", operation);
    }
    return false;
}

// Must have run before the first ray-tracing pipeline is created, as that constructor dereferences
// both layouts unchecked.
void D3D12Device::createRaytracingLayouts() {
    RenderPipelineLayoutDesc desc;
    rtDummyGlobalPipelineLayout = std::make_unique<D3D12PipelineLayout>(this, desc);
    desc.isLocal = true;
    rtDummyLocalPipelineLayout = std::make_unique<D3D12PipelineLayout>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
    const RenderPipeline *previousPipeline) {
    if (!raytracingReady("createRaytracingPipeline")) {
        return nullptr;
    }
    const auto *previous = static_cast<const D3D12Pipeline *>(previousPipeline);
    // The kind is checked before the downcast below. A previous pipeline of another kind is
    // dropped, and the new one is then created from scratch instead of being refused.
    if (previous != nullptr && previous->type != D3D12PipelineType::RAYTRACING) {
        previous = nullptr;
    }
    return renderKeepValid(
        std::make_unique<D3D12RaytracingPipeline>(this, desc, static_cast<const D3D12RaytracingPipeline *>(previous)));
}

void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
    const RenderBottomLevelASMesh *meshes, uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) {
    if (!raytracingReady("setBottomLevelASBuildInfo")) {
        return;
    }
    std::vector<D3D12GeometryRecord> records;
    // A null array yields no records, and the count stored below is that of the records: null
    // meshes with a meshCount of 5 store 0.
    for (uint32_t i = 0; meshes != nullptr && i < meshCount; i++) {
        records.push_back(d3d12GeometryRecord(meshes[i], d3d12Address(meshes[i].indexBuffer),
            d3d12Address(meshes[i].vertexBuffer)));
    }
    d3d12StoreGeometryRecords(buildInfo.buildData, records);
    // The records are read back from the bytes just stored, so the sizes are computed from the
    // same data that buildBottomLevelAS will use.
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> &descs = geometryScratch();
    loadGeometry(buildInfo.buildData, static_cast<uint32_t>(records.size()), descs);
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        buildInputs(false, preferFastBuild, preferFastTrace, static_cast<uint32_t>(records.size()));
    inputs.pGeometryDescs = descs.empty() ? nullptr : descs.data();
    buildInfo.meshCount = static_cast<uint32_t>(records.size());
    storeBuildSizes(d3d5.get(), inputs, buildInfo);
}

void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
    const RenderTopLevelASInstance *instances, uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) {
    if (!raytracingReady("setTopLevelASBuildInfo")) {
        return;
    }
    std::vector<D3D12InstanceRecord> records;
    for (uint32_t i = 0; instances != nullptr && i < instanceCount; i++) {
        records.push_back(d3d12InstanceRecord(instances[i], d3d12Address(instances[i].bottomLevelAS)));
    }
    // Only the bytes are prepared here. The caller has to get them into the GPU buffer that it
    // later passes to buildTopLevelAS.
    d3d12StoreInstanceRecords(buildInfo.instancesBufferData, records);
    // InstanceDescs stays zero because the size of a top-level structure depends on the number of
    // instances and the flags, not on the instance data.
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        buildInputs(true, preferFastBuild, preferFastTrace, static_cast<uint32_t>(records.size()));
    buildInfo.instanceCount = static_cast<uint32_t>(records.size());
    storeBuildSizes(d3d5.get(), inputs, buildInfo);
}

void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
    const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets,
    uint32_t descriptorSetCount) {
    if (!raytracingReady("setShaderBindingTableInfo")) {
        return;
    }
    const auto *d3dPipeline = static_cast<const D3D12Pipeline *>(pipeline);
    if (d3dPipeline == nullptr || d3dPipeline->type != D3D12PipelineType::RAYTRACING) {
        fputs("setShaderBindingTableInfo refused: it needs a ray-tracing pipeline.\n", stderr);
        return;
    }
    const auto *rtPipeline = static_cast<const D3D12RaytracingPipeline *>(d3dPipeline);
    const D3D12PipelineLayout &layout = *rtPipeline->pipelineLayout;
    // Starts zeroed, so a parameter whose descriptor set is missing or empty stays zero. The same
    // block is handed over for the whole table.
    std::vector<uint8_t> rootArguments(layout.rootArgumentsSize, 0);
    // Stops at the smaller of the two counts: a layout with three sets and two sets passed in
    // writes only sets 0 and 1.
    for (uint32_t j = 0; j < layout.setCount && descriptorSets != nullptr && j < descriptorSetCount; j++) {
        const auto *set = static_cast<const D3D12DescriptorSet *>(descriptorSets[j]);
        if (set == nullptr) {
            continue;
        }
        // The root index of a set is used only when the layout has such a table. It leads from the
        // set to a root parameter and from there to a byte offset: if set 1 maps to parameter 2
        // and rootArgumentOffsets[2] is 16, the handle goes to byte 16. The handle is stored by
        // value, so the table must be filled again if the set's descriptors move.
        if (set->viewAllocation.count > 0 && layout.setHasViewTable[j]) {
            d3d12WriteRootArgument(rootArguments, layout.rootArgumentOffsets[layout.setViewRootIndices[j]],
                set->getViewTableStart().ptr);
        }
        if (set->samplerAllocation.count > 0 && layout.setHasSamplerTable[j]) {
            d3d12WriteRootArgument(rootArguments, layout.rootArgumentOffsets[layout.setSamplerRootIndices[j]],
                set->getSamplerTableStart().ptr);
        }
    }
    d3d12FillShaderBindingTable(tableInfo, groups, rtPipeline->programShaderIdentifiers, rootArguments);
}

// --- The command list's ray-tracing operations --------------------------------------------------

bool D3D12CommandList::raytracingReady(const char *operation) {
    // Tests the list's own ray-tracing interface, not the device's, and reports through the list.
    if (d3d4 && device->capabilities.raytracing) {
        return true;
    }
    report(D3D12ListProblem::NO_RAYTRACING, operation, "did nothing: the device offers no ray tracing.");
    return false;
}

void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
    RenderBufferReference shaderBindingTable, const RenderShaderBindingGroupsInfo &groups) {
    if (!raytracingReady("traceRays")) {
        return;
    }
    // The ray-tracing pipeline must already be set on the list, since nothing here binds it. The
    // ray generation record has no stride because a dispatch starts from exactly one; the other
    // tables are stepped through by theirs, so 192 bytes at a stride of 64 hold three records.
    const uint64_t base = d3d12Address(shaderBindingTable);
    D3D12_DISPATCH_RAYS_DESC desc = {};
    desc.RayGenerationShaderRecord = {d3d12ShaderTableAddress(base, groups.rayGen), groups.rayGen.size};
    desc.MissShaderTable = {d3d12ShaderTableAddress(base, groups.miss), groups.miss.size, groups.miss.stride};
    desc.HitGroupTable = {d3d12ShaderTableAddress(base, groups.hitGroup), groups.hitGroup.size, groups.hitGroup.stride};
    desc.CallableShaderTable = {d3d12ShaderTableAddress(base, groups.callable), groups.callable.size,
        groups.callable.stride};
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    d3d4->DispatchRays(&desc);
}

void D3D12CommandList::buildAccelerationStructure(const RenderAccelerationStructure *dst,
    RenderBufferReference scratch, D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS &inputs) {
    // The source address stays zero, so this is a full build and not an update. No barrier is
    // recorded: a caller that builds a top-level structure over fresh bottom-level ones has to
    // place one in between.
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = structureAddress(dst);
    desc.Inputs = inputs;
    desc.ScratchAccelerationStructureData = d3d12Address(scratch);
    d3d4->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
    RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo &buildInfo) {
    if (!raytracingReady("buildBottomLevelAS")) {
        return;
    }
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> &descs = geometryScratch();
    if (!loadGeometry(buildInfo.buildData, buildInfo.meshCount, descs)) {
        report(D3D12ListProblem::NO_RESOURCE, "buildBottomLevelAS",
            "skipped: the build information does not hold its meshes.");
        return;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        buildInputs(false, buildInfo.preferFastBuild, buildInfo.preferFastTrace, buildInfo.meshCount);
    // The platform reads the geometry descriptions while the call is being recorded, so the
    // thread's shared vector may be reused as soon as this method returns.
    inputs.pGeometryDescs = descs.empty() ? nullptr : descs.data();
    buildAccelerationStructure(dstAccelerationStructure, scratchBuffer, inputs);
}

void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
    RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
    const RenderTopLevelASBuildInfo &buildInfo) {
    if (!raytracingReady("buildTopLevelAS")) {
        return;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        buildInputs(true, buildInfo.preferFastBuild, buildInfo.preferFastTrace, buildInfo.instanceCount);
    // Unlike geometry descriptions, this is a GPU address read when the list runs, so the buffer
    // must keep its contents until the GPU has finished the build.
    inputs.InstanceDescs = d3d12Address(instancesBuffer);
    buildAccelerationStructure(dstAccelerationStructure, scratchBuffer, inputs);
}

} // namespace Vesmer
