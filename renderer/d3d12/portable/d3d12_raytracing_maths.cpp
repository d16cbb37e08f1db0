/*
 * Builds in CPU memory what D3D12 ray tracing reads: program names, shader binding tables, and
 * geometry and instance records. Names are converted to UTF-16, made unique and sorted, and a
 * name's place in that order is the index by which the table filler picks a shader identifier. The
 * identifiers must therefore be passed in the order of the collected names. Root arguments have to
 * be complete before a table is filled, because their size sets the record stride and their bytes
 * are copied into each record that has an identifier.
 */
#include "d3d12/portable/d3d12_raytracing_maths.h"

#include "d3d12/portable/d3d12_codes.h"

#include <cstring>
#include <set>

namespace Vesmer {

namespace Codes = D3D12Codes;

namespace {

constexpr char32_t Replacement = 0xFFFD;

// The code point starting at `text[i]`; `i` moves past it.
char32_t decodeUtf8(std::string_view text, size_t &i) {
    // `i` must be inside the text. The lead byte is consumed whatever it holds, so a caller's loop
    // moves on even over malformed input.
    const auto lead = static_cast<uint8_t>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    uint32_t length = 0;
    char32_t value = 0;
    // The smallest code point that needs this many bytes. It catches overlong forms: C0 80 decodes
    // to 0, which is below 0x80, and becomes the replacement.
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return Replacement;
    }
    for (uint32_t k = 0; k < length; k++) {
        // A byte that doesn't continue the sequence is not consumed. It starts the next code
        // point, so a cut-off sequence doesn't swallow the valid character after it.
        if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
            return Replacement;
        }
        value = (value << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
    }
    // Surrogates belong to UTF-16 only; letting one through would put an unpaired unit into
    // d3d12ToUtf16's output.
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return value < least || value > 0x10FFFF || surrogate ? Replacement : value;
}

void encodeUtf8(std::string &out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

} // namespace

std::u16string d3d12ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const char32_t value = decodeUtf8(text, i);
        // Code points past 0xFFFF need two units. U+1F600 less 0x10000 is 0xF600: the upper ten
        // bits, 0x3D, give D83D and the lower ten, 0x200, give DE00.
        if (value >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(value);
        }
    }
    return out;
}

std::string d3d12FromUtf16(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The `++i` takes the low surrogate along with the high one. The bounds test above has
            // already shown that this unit exists.
            encodeUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner can't be written as UTF-8.
            encodeUtf8(out, Replacement);
        } else {
            encodeUtf8(out, unit);
        }
    }
    return out;
}

bool D3D12ProgramNames::collect(const RenderRaytracingPipelineDesc &desc) {
    // Everything is cleared first, so one object can collect again. After a refusal the names and
    // indices are empty, but exports gathered before the bad entry remain; use them only when the
    // result is true.
    m_names.clear();
    m_exports.clear();
    m_indices.clear();
    m_refusal.clear();
    // Symbols and hit groups share this set, so equal names become one program. Its sorted order
    // sets the indices: symbols "b" and "a" with hit group "c" are numbered a = 0, b = 1, c = 2.
    std::set<std::u16string> unique;
    const uint32_t libraryCount = desc.libraries != nullptr ? desc.librariesCount : 0;
    for (uint32_t l = 0; l < libraryCount; l++) {
        const RenderRaytracingPipelineLibrary &library = desc.libraries[l];
        const uint32_t symbolCount = library.symbols != nullptr ? library.symbolsCount : 0;
        for (uint32_t s = 0; s < symbolCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol &symbol = library.symbols[s];
            if (symbol.importName == nullptr) {
                m_refusal = "createRaytracingPipeline refused library " + std::to_string(l) + ": symbol " +
                    std::to_string(s) + " has no import name.";
                return false;
            }
            Export entry;
            entry.library = l;
            entry.importName = d3d12ToUtf16(symbol.importName);
            entry.name = symbol.exportName != nullptr ? d3d12ToUtf16(symbol.exportName) : entry.importName;
            unique.insert(entry.name);
            m_exports.push_back(std::move(entry));
        }
    }
    const uint32_t hitGroupCount = desc.hitGroups != nullptr ? desc.hitGroupsCount : 0;
    for (uint32_t h = 0; h < hitGroupCount; h++) {
        if (desc.hitGroups[h].hitGroupName == nullptr) {
            m_refusal = "createRaytracingPipeline refused hit group " + std::to_string(h) + ": it has no name.";
            return false;
        }
        unique.insert(d3d12ToUtf16(desc.hitGroups[h].hitGroupName));
    }
    m_names.assign(unique.begin(), unique.end());
    for (uint32_t i = 0; i < m_names.size(); i++) {
        // The keys go back to UTF-8 because find() is asked with plain strings.
        m_indices.emplace(d3d12FromUtf16(m_names[i]), i);
    }
    return true;
}

uint32_t D3D12ProgramNames::find(const std::string &name) const {
    const auto found = m_indices.find(name);
    return found != m_indices.end() ? found->second : RenderPipelineProgram::InvalidIndex;
}

// With no arguments or 32 bytes of them a record takes 64 bytes; with 40 bytes it is 32 + 40 = 72,
// rounded up to 128.
uint32_t d3d12ShaderRecordSize(uint32_t rootArgumentsSize) {
    return static_cast<uint32_t>(
        d3d12AlignUp(uint64_t{Codes::ShaderIdentifierSize} + rootArgumentsSize, Codes::ShaderTableByteAlignment));
}

void d3d12FillShaderBindingTable(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
    const std::vector<D3D12ShaderIdentifier> &identifiers, const std::vector<uint8_t> &rootArguments) {
    const uint32_t recordSize = d3d12ShaderRecordSize(static_cast<uint32_t>(rootArguments.size()));
    const RenderShaderBindingGroup *lists[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo *infos[] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss,
        &tableInfo.groups.hitGroup, &tableInfo.groups.callable};
    // `end` needs no aligning between groups, since each record size is already a multiple of the
    // table alignment.
    uint64_t end = 0;
    for (int g = 0; g < 4; g++) {
        // A null program list counts as empty whatever its count says. The reset below also drops
        // a `startIndex` set earlier, so callers choose it after this call.
        const uint32_t count = lists[g]->pipelinePrograms != nullptr ? lists[g]->pipelineProgramsCount : 0;
        *infos[g] = {};
        if (count > 0) {
            infos[g]->offset = end;
            infos[g]->size = uint64_t{recordSize} * count;
            infos[g]->stride = recordSize;
            end += infos[g]->size;
        }
    }
    // With 64-byte records, one ray generation, two miss and one callable program start at 0, 64
    // and 192, and the table ends at 256. This must come before the copying below, which writes
    // into these bytes.
    tableInfo.tableBufferData.assign(d3d12AlignUp(end, 256), 0);
    for (int g = 0; g < 4; g++) {
        // The count is taken back from the size, so a group laid out as empty never has its list
        // read.
        for (uint32_t i = 0; i < infos[g]->size / recordSize; i++) {
            const uint32_t program = lists[g]->pipelinePrograms[i].programIndex;
            if (program >= identifiers.size()) {
                continue;
            }
            uint8_t *record = tableInfo.tableBufferData.data() + infos[g]->offset + uint64_t{recordSize} * i;
            memcpy(record, identifiers[program].data(), Codes::ShaderIdentifierSize);
            if (!rootArguments.empty()) {
                memcpy(record + Codes::ShaderIdentifierSize, rootArguments.data(), rootArguments.size());
            }
        }
    }
}

// With base 0x1000, offset 64, stride 64 and start index 1 the address is 0x1080. The stride is
// widened first so that the product can't wrap at 32 bits.
uint64_t d3d12ShaderTableAddress(uint64_t base, const RenderShaderBindingGroupInfo &group) {
    return group.size != 0 ? base + group.offset + uint64_t{group.stride} * group.startIndex : 0;
}

void d3d12WriteRootArgument(std::vector<uint8_t> &rootArguments, uint32_t offset, uint64_t value) {
    // The end is computed in 64 bits so a large offset can't wrap. Offset 8 in an empty vector
    // gives 16 bytes, the first eight zero; a longer vector keeps its size and its other bytes.
    if (rootArguments.size() < uint64_t{offset} + sizeof(value)) {
        rootArguments.resize(uint64_t{offset} + sizeof(value), 0);
    }
    memcpy(rootArguments.data() + offset, &value, sizeof(value));
}

uint32_t d3d12BuildFlags(bool preferFastBuild, bool preferFastTrace) {
    return (preferFastBuild ? Codes::BuildFlagPreferFastBuild : 0) |
        (preferFastTrace ? Codes::BuildFlagPreferFastTrace : 0);
}

D3D12GeometryRecord d3d12GeometryRecord(const RenderBottomLevelASMesh &mesh, uint64_t indexAddress,
    uint64_t vertexAddress) {
    // `transform` keeps its default 0, which D3D12 takes as no transform for the geometry.
    D3D12GeometryRecord record;
    record.type = Codes::GeometryTypeTriangles;
    record.flags = Codes::GeometryFlagNoDuplicateAnyHit | (mesh.isOpaque ? Codes::GeometryFlagOpaque : 0);
    record.indexFormat = Codes::format(mesh.indexFormat);
    record.vertexFormat = Codes::format(mesh.vertexFormat);
    record.indexCount = mesh.indexCount;
    record.vertexCount = mesh.vertexCount;
    record.indexBuffer = indexAddress;
    record.vertexBufferStart = vertexAddress;
    record.vertexBufferStride = mesh.vertexStride;
    return record;
}

D3D12InstanceRecord d3d12InstanceRecord(const RenderTopLevelASInstance &instance, uint64_t bottomLevelAddress) {
    D3D12InstanceRecord record;
    memcpy(record.transform, instance.transform, sizeof(record.transform));
    // The masks keep one field from spilling into the other: id 5 with mask 0xFF gives 0xFF000005,
    // and an id above 24 bits loses its upper bits.
    record.instanceIdAndMask = (instance.instanceID & 0xFFFFFF) | ((instance.instanceMask & 0xFF) << 24);
    const uint32_t flags = instance.cullDisable ? Codes::InstanceFlagTriangleCullDisable : 0;
    record.contributionAndFlags = (instance.instanceContributionToHitGroupIndex & 0xFFFFFF) | (flags << 24);
    record.accelerationStructure = bottomLevelAddress;
    return record;
}

void d3d12StoreGeometryRecords(std::vector<uint8_t> &bytes, const std::vector<D3D12GeometryRecord> &records) {
    bytes.resize(records.size() * sizeof(D3D12GeometryRecord));
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!records.empty()) {
        memcpy(bytes.data(), records.data(), bytes.size());
    }
}

void d3d12StoreInstanceRecords(std::vector<uint8_t> &bytes, const std::vector<D3D12InstanceRecord> &records) {
    const size_t used = records.size() * sizeof(D3D12InstanceRecord);
    // assign() rewrites the whole buffer, so no bytes of an earlier, longer list survive in the
    // padding. Five 64-byte records take 320 bytes and are padded to 512; no records leave the
    // buffer empty.
    bytes.assign(d3d12AlignUp(used, 256), 0);
    if (used > 0) {
        memcpy(bytes.data(), records.data(), used);
    }
}

} // namespace Vesmer
