// The D3D12 ray-tracing records the backend builds on the CPU: the program names of a pipeline,
// shader binding tables, and the geometry and instance records that acceleration-structure
// builds read. The records have D3D12's byte layout (checked against the platform's headers in
// the cross build).
#pragma once

#include "rhi/render_types.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Vesmer {

constexpr uint64_t d3d12AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// UTF-16 text for the platform's names; malformed UTF-8 becomes U+FFFD.
std::u16string d3d12ToUtf16(std::string_view text);
std::string d3d12FromUtf16(std::u16string_view text);

// --- Program names --------------------------------------------------------------------------

// The programs of a ray-tracing pipeline: every library symbol under its export name (its import
// name when it has none) and every hit group under its name. Programs are numbered in the order
// of the set of unique UTF-16 names, which is also the order their shader identifiers are kept.
class D3D12ProgramNames {
public:
    struct Export {
        uint32_t library = 0;
        std::u16string name;       // the program's name
        std::u16string importName; // the function's name in the library
    };

    // False with `refusal` set when a symbol has no import name or a hit group no name.
    bool collect(const RenderRaytracingPipelineDesc &desc);

    const std::vector<std::u16string> &getNames() const { return m_names; }
    const std::vector<Export> &getExports() const { return m_exports; }
    // The program's index, or RenderPipelineProgram::InvalidIndex for an unknown name.
    uint32_t find(const std::string &name) const;
    const std::string &getRefusal() const { return m_refusal; }

private:
    std::vector<std::u16string> m_names;
    std::vector<Export> m_exports;
    std::map<std::string, uint32_t> m_indices;
    std::string m_refusal;
};

// --- Shader binding tables --------------------------------------------------------------------

using D3D12ShaderIdentifier = std::array<uint8_t, 32>;

// One record: the program's 32-byte identifier followed by the layout's local root arguments,
// rounded up to the 64 bytes a table's groups start at.
uint32_t d3d12ShaderRecordSize(uint32_t rootArgumentsSize);

// Lays out a table and fills it: groups ray generation, miss, hit group and callable in that
// order, each one record per program from where the previous one ended (an empty group has
// offset, size and stride 0); the bytes are zero up to the next multiple of 256. A record is the
// identifier of its program followed by `rootArguments`; a program index with no identifier
// leaves its record zero.
void d3d12FillShaderBindingTable(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
    const std::vector<D3D12ShaderIdentifier> &identifiers, const std::vector<uint8_t> &rootArguments);

// Where a ray dispatch reads `group` of a table at `base`: base + offset + stride x startIndex,
// or 0 (none) for a group of size 0.
uint64_t d3d12ShaderTableAddress(uint64_t base, const RenderShaderBindingGroupInfo &group);

// Writes an 8-byte table address into local root arguments at `offset` (growing them as needed).
void d3d12WriteRootArgument(std::vector<uint8_t> &rootArguments, uint32_t offset, uint64_t value);

// --- Acceleration-structure records ------------------------------------------------------------

uint32_t d3d12BuildFlags(bool preferFastBuild, bool preferFastTrace);

// A triangle geometry of a bottom-level build.
struct D3D12GeometryRecord {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint64_t transform = 0;
    uint32_t indexFormat = 0;
    uint32_t vertexFormat = 0;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint64_t indexBuffer = 0;
    uint64_t vertexBufferStart = 0;
    uint64_t vertexBufferStride = 0;
};
static_assert(sizeof(D3D12GeometryRecord) == 56);

// Opaque meshes are flagged opaque; every mesh calls its any-hit shader once per primitive.
D3D12GeometryRecord d3d12GeometryRecord(const RenderBottomLevelASMesh &mesh, uint64_t indexAddress,
    uint64_t vertexAddress);

// An instance of a top-level build: id and mask share a word (24 and 8 bits), as do the hit-group
// contribution and the flags.
struct D3D12InstanceRecord {
    float transform[3][4] = {};
    uint32_t instanceIdAndMask = 0;
    uint32_t contributionAndFlags = 0;
    uint64_t accelerationStructure = 0;
};
static_assert(sizeof(D3D12InstanceRecord) == 64);

D3D12InstanceRecord d3d12InstanceRecord(const RenderTopLevelASInstance &instance, uint64_t bottomLevelAddress);

// The records as bytes: geometry records one after another; instance records padded with zeros
// to a multiple of 256 bytes.
void d3d12StoreGeometryRecords(std::vector<uint8_t> &bytes, const std::vector<D3D12GeometryRecord> &records);
void d3d12StoreInstanceRecords(std::vector<uint8_t> &bytes, const std::vector<D3D12InstanceRecord> &records);

} // namespace Vesmer
