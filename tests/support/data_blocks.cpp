/*
 * Builds big-endian byte images and copies them into console memory for tests. The factories
 * append to a plain byte vector, mostly through the put_be helpers, and wrap it in a DataBlock, so
 * a finished block can become an entry of a larger one. Offsets count from a block's own first
 * byte, so a nested block needs no rewriting wherever it lands. entry_of reverses the nesting by
 * cutting an entry back out.
 */
#include "support/data_blocks.h"

#include <gtest/gtest.h>

#include <bit>

#include "kalvo/runtime.h"

namespace fh_test {

void put_be16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_be_float(std::vector<uint8_t>& out, float v) { put_be32(out, std::bit_cast<uint32_t>(v)); }

namespace {
void set_word(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
}  // namespace

std::vector<uint8_t> be_words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) put_be32(out, w);
    return out;
}

DataBlock DataBlock::bytes(std::vector<uint8_t> data) { return DataBlock(std::move(data)); }

DataBlock DataBlock::words(std::initializer_list<uint32_t> words) { return DataBlock(be_words(words)); }

DataBlock DataBlock::floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float v : values) put_be_float(out, v);
    return DataBlock(std::move(out));
}

// The table is reserved first and filled in as entries land, since an entry's offset depends on
// the sizes before it. Entries of 8 and 16 bytes give count 2 and offsets 16, 24 and 40. align
// must not be 0.
DataBlock DataBlock::offsets(std::vector<DataBlock> entries, uint32_t align) {
    std::vector<uint8_t> out;
    put_be32(out, static_cast<uint32_t>(entries.size()));
    size_t table = out.size();
    out.resize(out.size() + 4 * (entries.size() + 1));
    for (size_t i = 0; i < entries.size(); ++i) {
        while (out.size() % align != 0) out.push_back(0);
        set_word(out, table + 4 * i, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), entries[i].m_image.begin(), entries[i].m_image.end());
    }
    set_word(out, table + 4 * entries.size(), static_cast<uint32_t>(out.size()));
    return DataBlock(std::move(out));
}

// The list includes the end offset, so {16, 24, 40} yields count 2. It must not be empty, or the
// count would wrap to 0xFFFFFFFF.
DataBlock DataBlock::offset_table(std::initializer_list<uint32_t> offsets) {
    std::vector<uint8_t> out;
    put_be32(out, static_cast<uint32_t>(offsets.size()) - 1);
    for (uint32_t o : offsets) put_be32(out, o);
    return DataBlock(std::move(out));
}

DataBlock DataBlock::array(uint32_t element_size, const std::vector<std::vector<uint8_t>>& elements, Order order) {
    std::vector<uint8_t> out;
    put_be32(out, element_size);
    put_be32(out, static_cast<uint32_t>(elements.size()));
    for (const auto& element : elements) EXPECT_EQ(element.size(), element_size) << "array element of the wrong size";
    if (order == Order::element_major) {
        for (const auto& element : elements) out.insert(out.end(), element.begin(), element.end());
    } else {
        // Elements {1, 2} and {3, 4} come out as 1, 3, 2, 4. A short element reads as 0 past its
        // end, so the planes keep their length.
        for (uint32_t k = 0; k < element_size; ++k)
            for (const auto& element : elements) out.push_back(k < element.size() ? element[k] : 0);
    }
    return DataBlock(std::move(out));
}

uint32_t DataBlock::write(uint8_t* rdram, uint32_t address) const {
    for (uint8_t b : m_image) kalvo::write_u8(rdram, address++, b);
    return address;
}

DataBlock entry_of(const DataBlock& block, uint32_t i) {
    const std::vector<uint8_t>& b = block.image();
    auto word = [&b](uint32_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    // Offset i + 1 serves as the end of entry i, so i must be below the count.
    const uint32_t from = word(4 + 4 * i), to = word(8 + 4 * i);
    return DataBlock::bytes(std::vector<uint8_t>(b.begin() + from, b.begin() + to));
}

}  // namespace fh_test
