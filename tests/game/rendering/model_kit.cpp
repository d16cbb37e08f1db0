/*
 * Builds texture, material and model blocks as nested offset tables in console memory and finds
 * addresses inside them again. The block builders fix the entry order, and the lookup functions
 * repeat it as plain indices, so both must change together. The fixture adds a fake resource cache
 * around each test and checks its references at the end.
 */
#include "model_kit.h"

#include "kalvo/runtime.h"

namespace model_kit {

namespace {
// A table is a count followed by offsets from the table's own start, so entry 2 reads the word at
// block + 12. The index must lie within the table.
uint32_t entry(uint8_t* rdram, uint32_t block, uint32_t i) { return block + kalvo::read_u32(rdram, block + 4 + 4 * i); }

DataBlock pieces(uint32_t n, uint8_t first) {
    std::vector<DataBlock> out;
    for (uint32_t k = 0; k < n; ++k) {
        // Each piece is filled with its own value, so image 1 holds 0x11 and palette 1 holds 0x81.
        std::vector<uint8_t> bytes(16, static_cast<uint8_t>(first + k));
        out.push_back(DataBlock::bytes(bytes));
    }
    return DataBlock::offsets(out);
}
}  // namespace

DataBlock Texture::block() const {
    return DataBlock::offsets({DataBlock::bytes({format, divisor, log_w, log_h, min_level, mip_kind, 0, 0}),
                               pieces(images, 0x10), pieces(palettes, 0x80)});
}

uint32_t Texture::write(uint8_t* rdram, uint32_t address) const {
    block().write(rdram, address);
    return address;
}

uint32_t Texture::image(uint8_t* rdram, uint32_t block, uint32_t k) { return entry(rdram, entry(rdram, block, 1), k); }
uint32_t Texture::palette(uint8_t* rdram, uint32_t block, uint32_t k) {
    return entry(rdram, entry(rdram, block, 2), k);
}

DataBlock Material::block() const {
    return DataBlock::words(
        {flags, id, texture, texture_size, prim, env, (uint32_t{scale_s} << 16) | scale_t, 0});
}

DataBlock Model::block() const {
    std::vector<DataBlock> arrays;
    // Runs at least once, so a model without variants still has a vertex array.
    for (size_t v = 0; v < variants.size() || v < 1; ++v) {
        std::vector<std::vector<uint8_t>> vertices(vertex_count, std::vector<uint8_t>(16, static_cast<uint8_t>(v)));
        arrays.push_back(DataBlock::array(16, vertices));
    }
    std::vector<DataBlock> variant_blocks;
    for (const auto& variant : variants) {
        std::vector<DataBlock> elements;
        for (const Element& e : variant) {
            std::vector<uint8_t> list;
            // Command words are stored high byte first, as the console reads them.
            for (uint32_t w : e.list)
                for (int s = 24; s >= 0; s -= 8) list.push_back(static_cast<uint8_t>(w >> s));
            elements.push_back(DataBlock::offsets({e.material.block(), DataBlock::bytes(list)}));
        }
        variant_blocks.push_back(DataBlock::offsets(elements));
    }
    DataBlock none = DataBlock::bytes({});
    return DataBlock::offsets({DataBlock::offsets(arrays), none, DataBlock::offsets(variant_blocks), none, none, none,
                               DataBlock::words({0xFFFFFFFF, 0})});
}

uint32_t element_of(uint8_t* rdram, uint32_t model, uint32_t v, uint32_t e) {
    return entry(rdram, entry(rdram, entry(rdram, model, 2), v), e);
}
uint32_t material_of(uint8_t* rdram, uint32_t model, uint32_t v, uint32_t e) {
    return entry(rdram, element_of(rdram, model, v, e), 0);
}
uint32_t list_of(uint8_t* rdram, uint32_t model, uint32_t v, uint32_t e) {
    return entry(rdram, element_of(rdram, model, v, e), 1);
}
// Gives the start of the vertex table, not the first vertex; this is the address draws put in
// segment 2.
uint32_t vertices_of(uint8_t* rdram, uint32_t model) { return entry(rdram, model, 0); }

void ModelTest::SetUp() {
    RenderingTest::SetUp();
    // The cache works on the base fixture's memory and fakes, so it is made after them and
    // destroyed before them.
    m_cache.emplace(rdram, fakes);
}

void ModelTest::TearDown() {
    EXPECT_TRUE(m_cache->all_released());
    m_cache.reset();
    RenderingTest::TearDown();
}

std::vector<fh_test::dl::Row> operator+(std::vector<fh_test::dl::Row> a, const std::vector<fh_test::dl::Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace model_kit
