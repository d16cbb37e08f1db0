// Test kit: the game's data blocks as the ROM holds them. An offset-table block is
// a count, count + 1 byte offsets from its first byte (the last one is the end of
// the last entry) and its entries; an array block is an element size, an element
// count and the elements, element by element or planar (plane k holds byte k of
// every element). Words are big-endian, and blocks nest:
//
//     DataBlock texture = DataBlock::offsets({
//         DataBlock::words({16, 16}),
//         DataBlock::offsets({DataBlock::bytes({1, 2, 3, 4})}),
//     });
//     texture.write(rdram, 0x80400000);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fh_test {

class DataBlock {
public:
    static DataBlock bytes(std::vector<uint8_t> data);
    static DataBlock words(std::initializer_list<uint32_t> words);
    static DataBlock floats(std::initializer_list<float> values);
    // An offset-table block of these entries. Each entry starts on a multiple of
    // `align` bytes from the block's start (4: nested blocks stay word-aligned); the
    // padding before the next entry counts into an entry's size.
    static DataBlock offsets(std::vector<DataBlock> entries, uint32_t align = 4);
    // The table form: the header alone (count = offsets.size() - 1, then the offsets).
    static DataBlock offset_table(std::initializer_list<uint32_t> offsets);
    enum class Order { element_major, planar };
    // An array block; every element must be element_size bytes long.
    static DataBlock array(uint32_t element_size, const std::vector<std::vector<uint8_t>>& elements,
                           Order order = Order::element_major);

    // The block's bytes in the ROM's order.
    const std::vector<uint8_t>& image() const { return m_image; }
    uint32_t size() const { return static_cast<uint32_t>(m_image.size()); }
    // Writes the image at a console address; returns the address just past it.
    uint32_t write(uint8_t* rdram, uint32_t address) const;

private:
    explicit DataBlock(std::vector<uint8_t> image) : m_image(std::move(image)) {}
    std::vector<uint8_t> m_image;
};

// Entry i of an offset-table block's image (count, then count + 1 offsets), as a block of its own.
DataBlock entry_of(const DataBlock& block, uint32_t i);

// A big-endian element from words, for array blocks of word fields.
std::vector<uint8_t> be_words(std::initializer_list<uint32_t> words);

// Appends a big-endian half-word, word or float to an image being built.
void put_be16(std::vector<uint8_t>& out, uint16_t v);
void put_be32(std::vector<uint8_t>& out, uint32_t v);
void put_be_float(std::vector<uint8_t>& out, float v);

}  // namespace fh_test
