// Test kit of the texture, material and model tests: the fake resource cache,
// textures and model blocks built in console memory, and the command rows of the
// loader and the model draws.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/data_blocks.h"
#include "support/fake_resources.h"
#include "support/game_rendering.h"

namespace model_kit {

using fh_test::DataBlock;

// A texture resource: header bytes, `images` images and `palettes` palettes of
// 16 bytes each (their addresses follow from the layout: image(k), palette(k)).
struct Texture {
    uint8_t format = 0, divisor = 1, log_w = 5, log_h = 5, min_level = 0, mip_kind = 0;
    uint32_t images = 2, palettes = 2;
    DataBlock block() const;
    // The block's size: what the resource entry holding it states.
    uint32_t bytes() const { return block().size(); }
    // Written at `address`; returns it.
    uint32_t write(uint8_t* rdram, uint32_t address) const;
    static uint32_t image(uint8_t* rdram, uint32_t block, uint32_t k);
    static uint32_t palette(uint8_t* rdram, uint32_t block, uint32_t k);
};

// A material_record's words.
struct Material {
    uint32_t flags = 0, id = 0, texture = 0, texture_size = 0;
    uint32_t prim = 0x11223344, env = 0x55667788;
    uint16_t scale_s = 0, scale_t = 0;
    DataBlock block() const;  // 32 bytes: the record and its padding
};

// A prepared model block: vertex arrays, variants of elements {material, list}.
struct Element {
    Material material;
    std::vector<uint32_t> list = {0xDF000000, 0};  // command words
};
struct Model {
    std::vector<std::vector<Element>> variants;
    uint32_t vertex_count = 4;
    DataBlock block() const;
};
// The address of element e of variant v of a model block written in memory, of its
// material and of its display list.
uint32_t element_of(uint8_t* rdram, uint32_t model, uint32_t v, uint32_t e);
uint32_t material_of(uint8_t* rdram, uint32_t model, uint32_t v, uint32_t e);
uint32_t list_of(uint8_t* rdram, uint32_t model, uint32_t v, uint32_t e);
uint32_t vertices_of(uint8_t* rdram, uint32_t model);

// A rendering fixture with the fake resource cache; every test must end with
// all references released.
class ModelTest : public fh_test::RenderingTest {
protected:
    void SetUp() override;
    void TearDown() override;
    fh_test::FakeResources& cache() { return *m_cache; }
    std::vector<fh_test::dl::Row> rows() const { return frame_rows(); }

    // Free console memory for the tests' blocks.
    static constexpr uint32_t k_blocks = 0x80500000;

private:
    std::optional<fh_test::FakeResources> m_cache;
};

// ---- expected rows ---------------------------------------------------------------------------
std::vector<fh_test::dl::Row> operator+(std::vector<fh_test::dl::Row> a, const std::vector<fh_test::dl::Row>& b);
inline fh_test::dl::Row pipesync() { return fh_test::dl::raw(0xE7000000, 0); }

}  // namespace model_kit
