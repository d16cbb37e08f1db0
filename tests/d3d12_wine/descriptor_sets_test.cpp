/*
 * Checks how descriptor sets take slots from the device's view and sampler heaps, accept or refuse
 * writes, track what is dirty and flush it. Each test builds a set from a list of ranges, writes
 * through the public interface, then looks at the D3D12 set's allocations and at standard error.
 * Silence is part of the contract: accepted writes must print nothing, and refused ones exactly
 * one known line. The heaps belong to the device shared by the whole run, so slot use is measured
 * against free counts taken at the start of a test.
 */
#include "d3d12_test_kit.h"

#include <functional>
#include <string>
#include <vector>

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::StderrCapture;
using Type = RenderDescriptorRangeType;

// The cast is unchecked and holds because the sets here come from the D3D12 device.
D3D12DescriptorSet &asD3D12(RenderDescriptorSet &set) {
    return static_cast<D3D12DescriptorSet &>(set);
}

// The description only points into `ranges`. A braced list passed by a caller lives until the full
// expression ends, so the pointer is valid throughout the creation call.
std::unique_ptr<RenderDescriptorSet> makeSet(const std::vector<RenderDescriptorRange> &ranges) {
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges.data();
    desc.descriptorRangesCount = uint32_t(ranges.size());
    return device()->createDescriptorSet(desc);
}

// Runs one set through its whole life: allocation, a write of each kind, flush, writes of null,
// and release. The counts at the end must equal those at the start, which shows that no slot is
// lost.
TEST(D3D12DescriptorSets, EveryKindIsWrittenAndFlushedSilently) {
    ASSERT_NE(device(), nullptr);
    D3D12DescriptorHeapAllocator &views = *device()->viewHeapAllocator;
    D3D12DescriptorHeapAllocator &samplers = *device()->samplerHeapAllocator;
    const uint32_t viewsFree = views.getFreeCount();
    const uint32_t samplersFree = samplers.getFreeCount();

    using BF = RenderBufferFlag::Bits;
    std::unique_ptr<RenderBuffer> constants = device()->createBuffer(RenderBufferDesc::UploadBuffer(1024, BF::CONSTANT));
    std::unique_ptr<RenderBuffer> readOnly =
        device()->createBuffer(RenderBufferDesc::DefaultBuffer(4096, BF::STORAGE | BF::FORMATTED));
    std::unique_ptr<RenderBuffer> readWrite = device()->createBuffer(
        RenderBufferDesc::DefaultBuffer(4096, BF::STORAGE | BF::FORMATTED | BF::UNORDERED_ACCESS));
    // Buffers for acceleration structures exist only on devices that trace rays; elsewhere the
    // descriptor still names a plain buffer's address.
    const RenderBufferFlags structureFlags =
        device()->getCapabilities().raytracing ? BF::ACCELERATION_STRUCTURE : BF::STORAGE;
    std::unique_ptr<RenderBuffer> structures =
        device()->createBuffer(RenderBufferDesc::DefaultBuffer(4096, structureFlags));
    std::unique_ptr<RenderTexture> sampled =
        device()->createTexture(RenderTextureDesc::Texture2D(16, 16, 2, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderTexture> storage = device()->createTexture(RenderTextureDesc::Texture2D(
        16, 16, 1, RenderFormat::R32_FLOAT, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS));
    std::unique_ptr<RenderSampler> sampler = device()->createSampler({});
    ASSERT_TRUE(constants && readOnly && readWrite && structures && sampled && storage && sampler);
    std::unique_ptr<RenderBufferFormattedView> formatted = readOnly->createBufferFormattedView(RenderFormat::R32_UINT);
    std::unique_ptr<RenderBufferFormattedView> formattedRW =
        readWrite->createBufferFormattedView(RenderFormat::R16G16_FLOAT);
    // The structure starts at byte 256 of its buffer, since D3D12 wants acceleration structures
    // aligned to 256 bytes, and its 1024 bytes end well inside the 4096.
    std::unique_ptr<RenderAccelerationStructure> structure =
        device()->createAccelerationStructure({RenderAccelerationStructureType::TOP_LEVEL, {structures.get(), 256}, 1024});
    ASSERT_NE(structure, nullptr);
    const RenderBufferStructuredView stride16 = {16, 2};

    // The last number of each range is its first descriptor index. The sampler range holds two, 5
    // and 6, so the next range starts at 7. That makes 12 descriptors: 10 views and 2 samplers,
    // which go to separate heaps.
    std::unique_ptr<RenderDescriptorSet> set = makeSet({
        {Type::CONSTANT_BUFFER, 1, 0},
        {Type::FORMATTED_BUFFER, 1, 1},
        {Type::READ_WRITE_FORMATTED_BUFFER, 1, 2},
        {Type::TEXTURE, 1, 3},
        {Type::READ_WRITE_TEXTURE, 1, 4},
        {Type::SAMPLER, 2, 5},
        {Type::STRUCTURED_BUFFER, 1, 7},
        {Type::READ_WRITE_STRUCTURED_BUFFER, 1, 8},
        {Type::BYTE_ADDRESS_BUFFER, 1, 9},
        {Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 10},
        {Type::ACCELERATION_STRUCTURE, 1, 11},
    });
    ASSERT_NE(set, nullptr);
    D3D12DescriptorSet &d3dSet = asD3D12(*set);
    EXPECT_EQ(d3dSet.viewAllocation.count, 10u);
    EXPECT_EQ(d3dSet.samplerAllocation.count, 2u);
    EXPECT_EQ(views.getFreeCount(), viewsFree - 10);
    EXPECT_EQ(samplers.getFreeCount(), samplersFree - 2);

    // Opened after all objects exist, so the comparison with an empty string covers just the
    // writes, the flush and the null writes.
    StderrCapture capture;
    // 100 bytes is not a multiple of the 256 that D3D12 asks of a constant buffer view, yet the
    // write must go through without a message.
    set->setBuffer(0, constants.get(), 100);
    set->setBuffer(1, readOnly.get(), 0, nullptr, formatted.get());
    set->setBuffer(2, readWrite.get(), 0, nullptr, formattedRW.get());
    set->setTexture(3, sampled.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(4, storage.get(), RenderTextureLayout::GENERAL, nullptr);
    set->setSampler(6, sampler.get()); // the second sampler first: the dirty range grows down
    set->setSampler(5, sampler.get());
    set->setBuffer(7, readOnly.get(), 0, &stride16);
    set->setBuffer(8, readWrite.get(), 2048, &stride16);
    set->setBuffer(9, readOnly.get());
    set->setBuffer(10, readWrite.get());
    set->setAccelerationStructure(11, structure.get());
    // A dirty range is a first slot and a count, kept per heap. Samplers 6 and 5 are slots 1 and 0
    // of their allocation, so the range begins at the later write and ends as {0, 2}.
    EXPECT_EQ(d3dSet.viewAllocation.dirty, (D3D12DirtyRange{0, 10}));
    EXPECT_EQ(d3dSet.samplerAllocation.dirty, (D3D12DirtyRange{0, 2}));

    // The flush must empty both ranges before the null writes below; otherwise a null write that
    // marked its slot dirty could not be told from the earlier ones.
    d3dSet.flush();
    EXPECT_EQ(d3dSet.viewAllocation.dirty.count, 0u);
    EXPECT_EQ(d3dSet.samplerAllocation.dirty.count, 0u);
    // Null objects leave their descriptors as they were.
    set->setBuffer(0, nullptr);
    set->setTexture(3, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    set->setSampler(5, nullptr);
    set->setAccelerationStructure(11, nullptr);
    EXPECT_EQ(d3dSet.viewAllocation.dirty.count, 0u);
    EXPECT_EQ(d3dSet.samplerAllocation.dirty.count, 0u);
    EXPECT_EQ(capture.take(), "");

    EXPECT_EQ(d3dSet.getViewTableStart().ptr, views.gpuHandleAt(d3dSet.viewAllocation.offset).ptr);
    EXPECT_EQ(d3dSet.getSamplerTableStart().ptr, samplers.gpuHandleAt(d3dSet.samplerAllocation.offset).ptr);
    // Neighbouring slots must have different handles. Without this, the two comparisons above
    // would also hold if gpuHandleAt gave one address for every slot.
    EXPECT_NE(views.gpuHandleAt(1).ptr, views.gpuHandleAt(0).ptr);

    // Destroying the set is what returns its slots, so the counts are read only after the reset.
    set.reset();
    EXPECT_EQ(views.getFreeCount(), viewsFree);
    EXPECT_EQ(samplers.getFreeCount(), samplersFree);
}

// The view heap has 65536 slots, so 70000 views cannot fit even when it is empty. The four
// samplers alone would fit, but the set must fail as a whole and leave both heaps with their
// former free counts.
TEST(D3D12DescriptorSets, SeventyThousandViewsFindNoRoom) {
    ASSERT_NE(device(), nullptr);
    const uint32_t viewsFree = device()->viewHeapAllocator->getFreeCount();
    const uint32_t samplersFree = device()->samplerHeapAllocator->getFreeCount();
    StderrCapture capture;
    EXPECT_EQ(makeSet({{Type::TEXTURE, 70000, 0}, {Type::SAMPLER, 4, 1}}), nullptr);
    EXPECT_EQ(capture.take(), "Allocator was unable to find free space for the set.\n");
    EXPECT_EQ(device()->viewHeapAllocator->getFreeCount(), viewsFree);
    EXPECT_EQ(device()->samplerHeapAllocator->getFreeCount(), samplersFree);

    // A set without room for its samplers gives its views back.
    std::vector<RenderDescriptorRange> ranges = {{Type::TEXTURE, 4, 0}, {Type::SAMPLER, 2000, 1}};
    // GoogleTest allows one capture of standard error at a time. The take() above has ended the
    // first, so a second can begin in the same scope.
    StderrCapture again;
    // Here the four views fit and the 2000 samplers exceed the 1024 slots of their heap, so
    // creation fails on the samplers and the views must be released again.
    EXPECT_EQ(makeSet(ranges), nullptr);
    EXPECT_EQ(again.take(), "Allocator was unable to find free space for the set.\n");
    EXPECT_EQ(device()->viewHeapAllocator->getFreeCount(), viewsFree);
}

// Each refused write must print its reason and leave the set untouched. The ranges are picked so
// that one set can provoke refusals for a fixed sampler, a wrong kind, a missing view and an index
// past the end.
TEST(D3D12DescriptorSets, WritesOutsideTheirRangesKindAreRefused) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderSampler> sampler = device()->createSampler({});
    std::unique_ptr<RenderTexture> texture =
        device()->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderBuffer> buffer = device()->createBuffer(RenderBufferDesc::DefaultBuffer(256));
    ASSERT_TRUE(sampler && texture && buffer);
    const RenderSampler *fixed[] = {sampler.get()};
    // The sampler at index 0 is immutable: it keeps its index but takes no heap slot. That leaves
    // one sampler slot, for index 2, and three view slots, for indices 1, 3 and 4.
    std::unique_ptr<RenderDescriptorSet> set = makeSet({{Type::SAMPLER, 1, 0, fixed}, {Type::TEXTURE, 1, 1},
        {Type::SAMPLER, 1, 2}, {Type::STRUCTURED_BUFFER, 1, 3}, {Type::FORMATTED_BUFFER, 1, 4}});
    ASSERT_NE(set, nullptr);
    D3D12DescriptorSet &d3dSet = asD3D12(*set);
    EXPECT_EQ(d3dSet.viewAllocation.count, 3u);
    EXPECT_EQ(d3dSet.samplerAllocation.count, 1u);

    // Pairs a write with the complete text it must print. The lambdas capture by reference, so
    // they may run only while the set and the objects of this test are alive.
    struct Row {
        const char *line;
        std::function<void()> write;
    };
    const RenderBufferStructuredView noStride = {0, 0};
    const Row rows[] = {
        {"setSampler refused descriptor index 0: its samplers are fixed in the pipeline layout.\n",
            [&] { set->setSampler(0, sampler.get()); }},
        {"setSampler refused descriptor index 1: its range holds textures.\n",
            [&] { set->setSampler(1, sampler.get()); }},
        {"setTexture refused descriptor index 2: its range holds samplers.\n",
            [&] { set->setTexture(2, texture.get(), RenderTextureLayout::SHADER_READ, nullptr); }},
        {"setBuffer refused descriptor index 1: its range holds textures.\n",
            [&] { set->setBuffer(1, buffer.get()); }},
        {"setBuffer refused descriptor index 3: its range needs a structured view with a stride.\n",
            [&] { set->setBuffer(3, buffer.get(), 0, &noStride); }},
        {"setBuffer refused descriptor index 4: its range needs a formatted view.\n",
            [&] { set->setBuffer(4, buffer.get()); }},
        {"setTexture refused descriptor index 5: the set holds 5 descriptors.\n",
            [&] { set->setTexture(5, texture.get(), RenderTextureLayout::SHADER_READ, nullptr); }},
    };
    // Nothing has been written to this set successfully, so both dirty counts must still be zero
    // after each row. A fresh capture per row keeps one row's message from counting for another.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        StderrCapture capture;
        row.write();
        EXPECT_EQ(capture.take(), row.line);
        EXPECT_EQ(d3dSet.viewAllocation.dirty.count, 0u);
        EXPECT_EQ(d3dSet.samplerAllocation.dirty.count, 0u);
    }
}

// First checks the translation of a sampler description into the native one, then writes that
// sampler into a set. The address modes differ per axis so that a mix-up between U, V and W would
// show.
TEST(D3D12DescriptorSets, SamplersCarryTheirDescriptionIntoSets) {
    ASSERT_NE(device(), nullptr);
    RenderSamplerDesc desc;
    desc.anisotropyEnabled = true;
    desc.maxAnisotropy = 8;
    desc.comparisonEnabled = true;
    desc.comparisonFunc = RenderComparisonFunction::GREATER;
    desc.addressU = RenderTextureAddressMode::CLAMP;
    desc.addressV = RenderTextureAddressMode::MIRROR;
    desc.addressW = RenderTextureAddressMode::BORDER;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    desc.mipLODBias = 0.25f;
    desc.minLOD = 1.0f;
    desc.maxLOD = 6.0f;
    desc.shaderVisibility = RenderShaderVisibility::PIXEL;
    std::unique_ptr<RenderSampler> sampler = device()->createSampler(desc);
    ASSERT_NE(sampler, nullptr);
    const D3D12Sampler &d3dSampler = static_cast<const D3D12Sampler &>(*sampler);
    const D3D12_SAMPLER_DESC &native = d3dSampler.samplerDesc;
    // Anisotropy and comparison together select one combined filter, whatever the min, mag and mip
    // filters of the description are.
    EXPECT_EQ(native.Filter, D3D12_FILTER_COMPARISON_ANISOTROPIC);
    EXPECT_EQ(native.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
    EXPECT_EQ(native.AddressV, D3D12_TEXTURE_ADDRESS_MODE_MIRROR);
    EXPECT_EQ(native.AddressW, D3D12_TEXTURE_ADDRESS_MODE_BORDER);
    EXPECT_EQ(native.MaxAnisotropy, 8u);
    EXPECT_EQ(native.ComparisonFunc, D3D12_COMPARISON_FUNC_GREATER);
    EXPECT_EQ(native.MipLODBias, 0.25f);
    EXPECT_EQ(native.MinLOD, 1.0f);
    EXPECT_EQ(native.MaxLOD, 6.0f);
    for (float channel : native.BorderColor) {
        EXPECT_EQ(channel, 1.0f);
    }
    EXPECT_EQ(d3dSampler.borderColor, RenderBorderColor::OPAQUE_WHITE);
    EXPECT_EQ(d3dSampler.shaderVisibility, RenderShaderVisibility::PIXEL);

    std::unique_ptr<RenderDescriptorSet> set = makeSet({{Type::SAMPLER, 3, 0}});
    ASSERT_NE(set, nullptr);
    StderrCapture capture;
    // Slot 1 is skipped on purpose. One range has to cover slots 2 and 0, so it becomes {0, 3} and
    // includes a slot this test never wrote; the flush must still be silent.
    set->setSampler(2, sampler.get());
    set->setSampler(0, sampler.get());
    EXPECT_EQ(asD3D12(*set).samplerAllocation.dirty, (D3D12DirtyRange{0, 3}));
    asD3D12(*set).flush();
    EXPECT_EQ(capture.take(), "");
}

} // namespace
} // namespace Vesmer
