// Offset-table blocks, their table form and array blocks: the accessors every
// reader of the game's ROM data goes through.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rendering/rendering.h"
#include "support/data_blocks.h"
#include "support/game_rendering.h"

namespace blocks_test {

using fh_test::DataBlock;

constexpr uint32_t k_block = 0x80500000;
constexpr uint32_t k_other = 0x80510000;
constexpr uint32_t k_out = 0x80520000;  // out words: address at +0, size at +4

class BlocksTest : public fh_test::RenderingTest {
protected:
    uint32_t word(uint32_t address) const { return kalvo::read_u32(rdram, address); }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) const {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(kalvo::read_u8(rdram, address + i));
        return out;
    }
};

// Three entries of 8, 4 and 12 bytes after a 20-byte header: offsets 20, 28, 32, 44.
DataBlock three_entries() {
    return DataBlock::offsets({DataBlock::words({0x11111111, 0x22222222}), DataBlock::words({0x33333333}),
                               DataBlock::words({0x44444444, 0x55555555, 0x66666666})});
}

TEST_F(BlocksTest, NestedBlockIsWalkedFromItsBigEndianBytes) {
    // A texture-like resource: entry 0 a header, entry 1 a block of two images,
    // entry 2 an array block of two 4-byte records.
    DataBlock resource = DataBlock::offsets({
        DataBlock::words({0x00100020}),
        DataBlock::offsets({DataBlock::bytes({0xA0, 0xA1, 0xA2}), DataBlock::bytes({0xB0, 0xB1, 0xB2, 0xB3, 0xB4})}),
        DataBlock::array(4, {{1, 2, 3, 4}, {5, 6, 7, 8}}),
    });
    resource.write(rdram, k_block);

    uint32_t images = call(game::blk_entry, {k_block, 1}).v0;
    EXPECT_EQ(images % 4, 0u) << "nested blocks start on a word";
    uint32_t second = call(game::blk_entry_sized, {images, 1, k_out}).v0;
    EXPECT_EQ(bytes(second, 5), (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4}));
    EXPECT_EQ(word(k_out), 5u);
    // The 3-byte first image is padded so the next entry starts on a word.
    EXPECT_EQ(call(game::blk_entry_size, {images, 0}).v0, 4u);
    EXPECT_EQ(bytes(call(game::blk_entry, {images, 0}).v0, 3), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2}));

    uint32_t header = call(game::blk_entry, {k_block, 0}).v0;
    EXPECT_EQ(kalvo::read_u16(rdram, header), 0x0010u);
    EXPECT_EQ(kalvo::read_u16(rdram, header + 2), 0x0020u);

    uint32_t records = call(game::blk_entry, {k_block, 2}).v0;
    EXPECT_EQ(call(game::blk_array_bytes, {records}).v0, 16u);
    EXPECT_EQ(call(game::blk_total_size, {k_block}).v0, resource.size());
}

TEST_F(BlocksTest, EntryAccessorsReadTheOffsetTable) {
    three_entries().write(rdram, k_block);
    struct Row {
        uint32_t i;
        uint32_t offset;
        uint32_t size;
    };
    const Row rows[] = {{0, 20, 8}, {1, 28, 4}, {2, 32, 12}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.i);
        EXPECT_EQ(call(game::blk_entry, {k_block, r.i}).v0, k_block + r.offset);
        at(k_out).u32(0xDEADBEEF);
        EXPECT_EQ(call(game::blk_entry_sized, {k_block, r.i, k_out}).v0, k_block + r.offset);
        EXPECT_EQ(word(k_out), r.size);
        EXPECT_EQ(call(game::blk_entry_size, {k_block, r.i}).v0, r.size);
        at(k_out).u32(0xDEADBEEF);
        EXPECT_EQ(call(game::blk_entry_offset_sized, {k_block, r.i, k_out}).v0, r.offset)
            << "the offset, not an address";
        EXPECT_EQ(word(k_out), r.size);
    }
}

TEST_F(BlocksTest, LastEntryEndsAtTheTotalSize) {
    three_entries().write(rdram, k_block);
    uint32_t total = call(game::blk_total_size, {k_block}).v0;
    EXPECT_EQ(total, 44u);
    uint32_t last = call(game::blk_entry_sized, {k_block, 2, k_out}).v0;
    EXPECT_EQ(last + word(k_out), k_block + total);
    // Entry count itself is the end of the block's data.
    EXPECT_EQ(call(game::blk_entry, {k_block, 3}).v0, k_block + total);

    EXPECT_EQ(call(game::blk_describe, {k_block, k_out, k_out + 4}).v0, total);
    EXPECT_EQ(word(k_out), k_block);
    EXPECT_EQ(word(k_out + 4), total);
}

TEST_F(BlocksTest, CountZeroBlockHasOffsetZeroAsItsSize) {
    // A plain value, not the header's own length, shows the word is read as given.
    DataBlock::words({0, 0x40}).write(rdram, k_block);
    EXPECT_EQ(call(game::blk_total_size, {k_block}).v0, 0x40u);
    EXPECT_EQ(DataBlock::offsets({}).size(), 8u);
}

TEST_F(BlocksTest, DecreasingOffsetsGiveNegativeSizes) {
    DataBlock::words({2, 12, 20, 16}).write(rdram, k_block);
    EXPECT_EQ(static_cast<int32_t>(call(game::blk_entry_size, {k_block, 1}).v0), -4);
    call(game::blk_entry_sized, {k_block, 1, k_out});
    EXPECT_EQ(static_cast<int32_t>(word(k_out)), -4);
}

TEST_F(BlocksTest, TableFormAddsOffsetsToItsBaseAndIgnoresTheCount) {
    // The count word says 0: the table form never reads it.
    DataBlock::words({0, 0, 16, 40}).write(rdram, k_block);
    EXPECT_EQ(call(game::blk_table_entry, {k_block, k_other, 1}).v0, k_other + 16);
    EXPECT_EQ(call(game::blk_table_entry_sized, {k_block, k_other, 1, k_out}).v0, k_other + 16);
    EXPECT_EQ(word(k_out), 24u);
    EXPECT_EQ(call(game::blk_table_entry, {k_block, k_other, 0}).v0, k_other);
}

TEST_F(BlocksTest, AddressArithmeticWraps) {
    // Offsets near 2^32 wrap around the block address instead of overflowing.
    DataBlock::words({1, 0xFFFFFFF0, 0x10}).write(rdram, k_block);
    EXPECT_EQ(call(game::blk_entry, {k_block, 0}).v0, k_block - 0x10);
    EXPECT_EQ(call(game::blk_entry_size, {k_block, 0}).v0, 0x20u);
    DataBlock::words({0x10000, 0x10001}).write(rdram, k_block);
    EXPECT_EQ(call(game::blk_array_bytes, {k_block}).v0, 0x10000u + 8);
}

TEST_F(BlocksTest, ArrayBlockSizes) {
    struct Row {
        uint32_t element_size;
        uint32_t element_count;
        uint32_t bytes;
    };
    const Row rows[] = {{872, 32, 27912}, {196, 0, 8}, {0, 9, 8}, {72, 5, 368}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.element_size);
        DataBlock::words({r.element_size, r.element_count}).write(rdram, k_block);
        EXPECT_EQ(call(game::blk_array_bytes, {k_block}).v0, r.bytes);
        at(k_out).u32(0).u32(0);
        EXPECT_EQ(call(game::blk_array_describe, {k_block, k_out, k_out + 4}).v0, r.bytes);
        EXPECT_EQ(word(k_out), k_block);
        EXPECT_EQ(word(k_out + 4), r.bytes);
        EXPECT_EQ(call(game::blk_array_data, {k_block, k_out}).v0, k_block + 8);
        EXPECT_EQ(word(k_out), r.bytes - 8);
    }
}

TEST_F(BlocksTest, TransposeTurnsPlanesIntoElements) {
    // Three planes of two bytes: A0 B0 | A1 B1 | A2 B2.
    const std::vector<std::vector<uint8_t>> elements = {{0xA0, 0xA1, 0xA2}, {0xB0, 0xB1, 0xB2}};
    DataBlock planar = DataBlock::array(3, elements, DataBlock::Order::planar);
    ASSERT_EQ(std::vector<uint8_t>(planar.image().begin() + 8, planar.image().end()),
              (std::vector<uint8_t>{0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0xB2}));
    const std::vector<uint8_t> want = DataBlock::array(3, elements).image();

    for (uint32_t copy_back : {0u, 1u}) {
        SCOPED_TRACE(copy_back);
        planar.write(rdram, k_block);
        call(game::blk_transpose, {k_block, k_other, copy_back});
        EXPECT_EQ(bytes(k_other, 14), want);
        EXPECT_EQ(bytes(k_block, 14), copy_back ? want : planar.image());
    }
}

TEST_F(BlocksTest, TransposeOfLevelSizedRecords) {
    // Five 72-byte records whose bytes all differ: any swapped index shows.
    std::vector<std::vector<uint8_t>> elements(5, std::vector<uint8_t>(72));
    for (uint32_t e = 0; e < 5; ++e)
        for (uint32_t k = 0; k < 72; ++k) elements[e][k] = static_cast<uint8_t>(e * 72 + k);
    DataBlock::array(72, elements, DataBlock::Order::planar).write(rdram, k_block);
    call(game::blk_transpose, {k_block, k_other, 1});
    EXPECT_EQ(bytes(k_block, 8 + 360), DataBlock::array(72, elements).image());
}

TEST_F(BlocksTest, TransposeOfAnEmptyTableCopiesOnlyTheHeader) {
    struct Row {
        uint32_t element_size;
        uint32_t element_count;
    };
    // Elements of no bytes, however many, move nothing (a damaged count of two billion included).
    for (const Row& r : {Row{0, 5}, Row{4, 0}, Row{0, 0x7FFFFFFF}}) {
        SCOPED_TRACE(r.element_size);
        DataBlock::words({r.element_size, r.element_count, 0x01020304}).write(rdram, k_block);
        DataBlock::words({0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}).write(rdram, k_other);
        call(game::blk_transpose, {k_block, k_other, 0});
        EXPECT_EQ(bytes(k_other, 12), DataBlock::words({r.element_size, r.element_count, 0xEEEEEEEE}).image());

        // Copy back moves 8 bytes: the header, and nothing of the buffer after it.
        DataBlock::words({0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}).write(rdram, k_other);
        call(game::blk_transpose, {k_block, k_other, 1});
        EXPECT_EQ(bytes(k_block, 12), DataBlock::words({r.element_size, r.element_count, 0x01020304}).image());
    }
}

TEST_F(BlocksTest, EveryAccessorAnswersAtItsAddress) {
    three_entries().write(rdram, k_block);
    DataBlock::words({872, 32}).write(rdram, k_other);
    // Registers a function does not read are left as the row gives them.
    struct Row {
        uint32_t address;
        uint32_t a0, a1, a2, a3;
        uint32_t v0;
    };
    const Row rows[] = {
        {0x00210968, k_block, 0, 0, 0, 44},
        {0x0021098C, k_block, 1, 0, 0, k_block + 28},
        {0x002109A0, k_block, 1, k_out, 0, k_block + 28},
        {0x002109D0, k_block, 2, 0, 0, 12},
        {0x00210A00, k_block, k_other, 2, 0, k_other + 32},
        {0x00210A14, k_block, k_other, 2, k_out, k_other + 32},
        {0x00210A44, k_block, 2, k_out, 0, 32},
        {0x00210A74, k_block, k_out, k_out + 4, 0, 44},
        {0x00210A90, k_other, 0, 0, 0, 27912},
        {0x00210AA8, k_other, k_out, k_out + 4, 0, 27912},
        {0x00210AC8, k_other, k_out, 0, 0, k_other + 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.address);
        EXPECT_EQ(call_at(r.address, {r.a0, r.a1, r.a2, r.a3}).v0, r.v0);
    }
    // The transposition has no result: its effect shows it ran.
    DataBlock::array(2, {{1, 2}, {3, 4}}, DataBlock::Order::planar).write(rdram, k_block);
    call_at(0x00210AE4, {k_block, k_other, 1});
    EXPECT_EQ(bytes(k_block + 8, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

}  // namespace
