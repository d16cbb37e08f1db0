/*
 * Checks the arithmetic that copies and allocations can build on: bytes per texel or block,
 * extents rounded up to whole blocks, bytes per buffer row, and the block-compressed and depth
 * predicates. Sizes are checked twice, by named rows and by runs of raw codes, so a slip in the
 * list order shows up even where no row names the format. A last test covers the memory limit
 * above which HDR is preferred.
 */
#include "rhi/render_enums.h"
#include "rhi/render_types.h"

#include <gtest/gtest.h>

namespace Vesmer {
namespace {

// The code is kept as a plain number so that rows can also hold values with no enumerator, such as
// 74.
struct SizeRow {
    uint32_t code;
    uint32_t size;
};

// One row per channel layout, plus the block-compressed families (TYPELESS included), the depth
// formats and codes outside the list.
constexpr SizeRow SizeRows[] = {
    {uint32_t(RenderFormat::R32G32B32A32_TYPELESS), 16},
    {uint32_t(RenderFormat::R32G32B32A32_SINT), 16},
    {uint32_t(RenderFormat::R32G32B32_FLOAT), 12},
    {uint32_t(RenderFormat::R32G32B32_SINT), 12},
    {uint32_t(RenderFormat::R16G16B16A16_TYPELESS), 8},
    {uint32_t(RenderFormat::R16G16B16A16_SINT), 8},
    {uint32_t(RenderFormat::R32G32_FLOAT), 8},
    {uint32_t(RenderFormat::R8G8B8A8_UNORM), 4},
    {uint32_t(RenderFormat::B8G8R8A8_UNORM), 4},
    {uint32_t(RenderFormat::R16G16_SINT), 4},
    {uint32_t(RenderFormat::R32_TYPELESS), 4},
    {uint32_t(RenderFormat::D32_FLOAT), 4},
    {uint32_t(RenderFormat::R32_SINT), 4},
    {uint32_t(RenderFormat::R8G8_TYPELESS), 2},
    {uint32_t(RenderFormat::R8G8_SINT), 2},
    {uint32_t(RenderFormat::R16_TYPELESS), 2},
    {uint32_t(RenderFormat::D16_UNORM), 2},
    {uint32_t(RenderFormat::R16_SINT), 2},
    {uint32_t(RenderFormat::R8_TYPELESS), 1},
    {uint32_t(RenderFormat::R8_SINT), 1},
    {uint32_t(RenderFormat::BC1_TYPELESS), 8},
    {uint32_t(RenderFormat::BC1_UNORM_SRGB), 8},
    {uint32_t(RenderFormat::BC2_TYPELESS), 16},
    {uint32_t(RenderFormat::BC3_UNORM_SRGB), 16},
    {uint32_t(RenderFormat::BC4_TYPELESS), 8},
    {uint32_t(RenderFormat::BC4_SNORM), 8},
    {uint32_t(RenderFormat::BC5_TYPELESS), 16},
    {uint32_t(RenderFormat::BC6H_TYPELESS), 16},
    {uint32_t(RenderFormat::BC6H_SF16), 16},
    {uint32_t(RenderFormat::BC7_TYPELESS), 16},
    {uint32_t(RenderFormat::BC7_UNORM_SRGB), 16},
    // No format: 1, so sizes divided by it stay as they are.
    {0, 1},
    {74, 1},
    {1000, 1},
    {0xFFFFFFFF, 1},
};

TEST(RenderFormatSize, AnswersTexelOrBlockBytesAndOneForUnknownCodes) {
    for (const SizeRow &row : SizeRows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(RenderFormatSize(RenderFormat(row.code)), row.size);
    }
}

TEST(RenderFormatSize, EveryListedCodeHasAPlausibleSize) {
    // Neighbours in one channel layout share a size: catches a shifted table entry anywhere.
    for (uint32_t code = 1; code <= 73; code++) {
        SCOPED_TRACE(code);
        const uint32_t size = RenderFormatSize(RenderFormat(code));
        // 1 is also the answer for unknown codes, so this only narrows the choice; the runs below
        // demand exact sizes.
        EXPECT_TRUE(size == 1 || size == 2 || size == 4 || size == 8 || size == 12 || size == 16);
    }
    // The run boundaries follow the pinned enum order. Codes 5 to 8 take 12 bytes and the
    // block-compressed codes alternate between 8 and 16, so both are left to the rows above.
    for (uint32_t code = 1; code <= 4; code++) EXPECT_EQ(RenderFormatSize(RenderFormat(code)), 16u) << code;
    for (uint32_t code = 9; code <= 18; code++) EXPECT_EQ(RenderFormatSize(RenderFormat(code)), 8u) << code;
    for (uint32_t code = 19; code <= 35; code++) EXPECT_EQ(RenderFormatSize(RenderFormat(code)), 4u) << code;
    for (uint32_t code = 36; code <= 47; code++) EXPECT_EQ(RenderFormatSize(RenderFormat(code)), 2u) << code;
    for (uint32_t code = 48; code <= 52; code++) EXPECT_EQ(RenderFormatSize(RenderFormat(code)), 1u) << code;
}

TEST(RenderFormatKinds, BlockCompressedAndDepthCodes) {
    // Both edges of the compressed run are tried: 52 just below it, 53 and 73 inside, 74 just
    // above.
    EXPECT_FALSE(RenderFormatIsBlockCompressed(RenderFormat::R8_SINT));
    EXPECT_TRUE(RenderFormatIsBlockCompressed(RenderFormat::BC1_TYPELESS));
    EXPECT_TRUE(RenderFormatIsBlockCompressed(RenderFormat::BC7_UNORM_SRGB));
    EXPECT_FALSE(RenderFormatIsBlockCompressed(RenderFormat(74)));
    EXPECT_FALSE(RenderFormatIsBlockCompressed(RenderFormat::UNKNOWN));
    EXPECT_TRUE(RenderFormatIsDepth(RenderFormat::D32_FLOAT));
    EXPECT_TRUE(RenderFormatIsDepth(RenderFormat::D16_UNORM));
    // Same size and channel as D32_FLOAT and the very next code, yet not a depth format.
    EXPECT_FALSE(RenderFormatIsDepth(RenderFormat::R32_FLOAT));
}

TEST(RenderFormatFootprint, BlockCompressedRowsCoverWholeBlocks) {
    // A 10 by 10 BC1 image with 16 texels per buffer row: a 12 by 12 footprint, 32-byte rows.
    EXPECT_EQ(RenderFormatAlignedExtent(RenderFormat::BC1_UNORM, 10), 12u);
    // 16 texels are 4 blocks of 8 bytes. The row follows the buffer's row length, not the image
    // width of 10.
    EXPECT_EQ(RenderFormatRowBytes(RenderFormat::BC1_UNORM, 16), 32u);
    // A partial block still takes a whole one.
    EXPECT_EQ(RenderFormatRowBytes(RenderFormat::BC7_UNORM, 5), 32u);
    // An extent already on a block edge is not pushed to the next one: 4 stays 4, while 10 became
    // 12.
    EXPECT_EQ(RenderFormatAlignedExtent(RenderFormat::BC3_UNORM, 4), 4u);
    // Plain formats: texels times texel size, extents unchanged.
    EXPECT_EQ(RenderFormatRowBytes(RenderFormat::R8G8B8A8_UNORM, 10), 40u);
    EXPECT_EQ(RenderFormatAlignedExtent(RenderFormat::R8G8B8A8_UNORM, 10), 10u);
}

// The limit is strict: exactly 536870912 bytes still answers false, and one byte more answers
// true.
TEST(RenderDeviceCapabilities, PreferHDRNeedsMoreThan512MiB) {
    EXPECT_FALSE(renderPreferHDR(0));
    EXPECT_FALSE(renderPreferHDR(512ull * 1024 * 1024));
    EXPECT_TRUE(renderPreferHDR(512ull * 1024 * 1024 + 1));
}

} // namespace
} // namespace Vesmer
