// Fixture of the 2D drawing tests: a frame being built (the rendering kit), the
// image shelf behind world_get_image_flags, recording fakes of the resource
// cache's frame marks and releases, the mode setters and a bump heap, and the
// game-data floats the routines read written at their addresses with the plain
// values named below.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "front_end/front_end.h"
#include "support/front_end_kit.h"
#include "support/game_rendering.h"
#include "support/maths_data.h"

namespace draw2d_test {

using namespace fh_test::dl;

inline constexpr uint32_t overlay = 0x800C4370;
inline constexpr uint32_t text_shadow = 0x800E6EF0, text_align = 0x800E6F08, text_font = 0x800E6F0C,
                          text_scale_x = 0x800E6F10, text_scale_y = 0x800E6F14;
inline constexpr uint32_t quad_count = overlay + 0xA0;
inline constexpr uint32_t multiplayer = 0x800CD238;

class Draw2dTest : public fh_test::RenderingTest {
protected:
    static constexpr uint32_t image_base = 0x80600000;
    static constexpr uint32_t heap_base = 0x80700000;

    void SetUp() override {
        RenderingTest::SetUp();
        fh_test::write_sdk_data(rdram);
        fh_test::write_game_maths_data(rdram);
        fh_test::write_acos_table(rdram);
        shelf = std::make_unique<fh_test::ImageShelf>(rdram, fakes, image_base);
        fakes.fake("res_mark_frame_use").args({"", "mark"});
        fakes.fake("res_release").args({"", "release"});
        fakes.fake("heap_free").args({"", "free"});
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t size = static_cast<uint32_t>(ctx->r5);
            if (heap_fails || heap_next + size + 16 > heap_base + 0x80000) {
                kalvo::set_result_u32(ctx, 0);
                return;
            }
            const uint32_t handle = heap_next;
            kalvo::write_u32(r, handle, handle + 16);
            heap_next = (handle + 16 + size + 15) & ~15u;
            kalvo::set_result_u32(ctx, handle);
        });
        fakes.fake("func_0020B708").args({"combine"});
        fakes.fake("static_0_0020BC94").args({"render"});
        // Plain game-data values: scales of 1, centring factors of one half, the
        // 10.2 conversion factors of 4.
        for (uint32_t a : {0x800A9848u, 0x800A984Cu}) at(a).f32(1.0f);
        for (uint32_t a : {0x800A98CCu, 0x800A98D0u, 0x800A98DCu}) at(a).f32(0.5f);
        for (uint32_t a : {0x800A98D4u, 0x800A98D8u, 0x800A983Cu, 0x800A9840u}) at(a).f32(4.0f);
        at(0x800A9838).f32(1.0f);  // the full gauge
        rewind_list();
    }

    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    uint8_t byte(uint32_t a) const { return kalvo::read_u8(rdram, a); }
    static uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
    // The commands only (calls left out).
    std::vector<Row> commands() const { return read(rdram, dl_buffer, dl_ptr()); }
    std::vector<Row> rows_named(const std::string& name) const {
        std::vector<Row> out;
        for (const Row& r : commands())
            if (r.name == name) out.push_back(r);
        return out;
    }
    uint32_t text_at(const char* s, uint32_t n = 0) {
        const uint32_t a = scratch + 0x400 * n;
        at(a).text(s);
        return a;
    }

    std::unique_ptr<fh_test::ImageShelf> shelf;
    uint32_t heap_next = heap_base;
    bool heap_fails = false;
};

}  // namespace draw2d_test
