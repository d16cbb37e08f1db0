// Fixture of the level-sequence tests: the level_flow record at a fixed place,
// the game constants the sequence code reads (the standard 1, 1/6, 3 and 6 where
// the maths has them, and recognisable values elsewhere), a game heap of bump
// allocations for the scratch arrays, and a world whose sequence file the
// resource cache loads from a ROM image.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <set>
#include <vector>

#include "kalvo/sections.h"
#include "kernel/world.h"
#include "level_flow/sequence.h"
#include "sections.h"
#include "support/console_memory.h"
#include "support/fake_resources.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/sequence_file.h"

namespace level_flow_test {

namespace seq = game::level_flow::seq;
namespace lf = game::level_flow::seq::lf;
namespace wr = game::world::wr;

class SequenceTest : public fh_test::ConsoleMemoryTest {
public:
    static constexpr uint32_t triggers_1 = 0x80510000;  // the world's two trigger lists
    static constexpr uint32_t triggers_2 = 0x80511000;

protected:
    static constexpr uint32_t W = game::world::record;
    static constexpr uint32_t record = 0x80500000;      // the level_flow record
    static constexpr uint32_t table_copy = 0x80512000;  // the sequence file's offset table
    static constexpr uint32_t dl_buffer = 0x80520000;
    static constexpr uint32_t heap_area = 0x80700000;
    static constexpr uint32_t file_rom = 0x1000;
    static constexpr uint32_t frame_counter = 0x800AB68C, frame_factor = 0x800AB698;
    static constexpr uint32_t freeze = 0x800CD360, used_characters = 0x800CBE68;

    // The end actions' levels: start, update and stop each have their own pair.
    static constexpr float start_fade = 11, start_results = 12, update_fade = 21, update_results = 22;
    static constexpr float stop_fade = 31, stop_results = 32;
    static constexpr float default_fov = 30, fov_at_default = 35, range_scale = 2;

    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        // The post-load routine is reached through the function tables.
        kalvo::register_code_sections(game::code_sections(), {nullptr, 0});
        kalvo::reset_code_sections();
        for (const game::SectionLayout& layout : game::section_layouts)
            kalvo::load_code_sections(layout.rom_offset, layout.vram, layout.size);
        fh_test::write_game_maths_data(rdram);
        const std::pair<uint32_t, float> constants[] = {
            {0x800AA660, 1.0f}, {0x800AA664, 1.0f}, {0x800AA668, 1.0f / 6.0f},   // evaluation
            {0x800AA670, 1.0f}, {0x800AA674, 0.0f}, {0x800AA678, 0.0f},          // pose
            {0x800AA6E4, default_fov}, {0x800AA6E8, 3.0f}, {0x800AA6EC, 1.0f},   // fov
            {0x800AA728, fov_at_default}, {0x800AA72C, 3.0f}, {0x800AA730, 1.0f},
            {0x800AA70C, 1.0f}, {0x800AA714, range_scale}, {0x800AA71C, 1.0f}, {0x800AA720, 1.0f},
            {0x800AA74C, 1.0f}, {0x800AA750, 1.0f}, {0x800AA754, 6.0f},          // conversion
            {0x800AA710, 1.5f}, {0x800AA6F0, 1.25f}, {0x800AA6F4, 1.0f}, {0x800AA718, 1.0f},
            {0x800AA658, start_fade}, {0x800AA65C, start_results}, {0x800AA6F8, update_fade},
            {0x800AA6FC, update_results}, {0x800AA704, stop_fade}, {0x800AA708, stop_results},
            {0x800AA66C, 1.0f}, {0x800AA6BC, 1.0f}, {0x800AA724, 1.0f},          // overlay
            {0x800AA6C0, 255.0f}, {0x800AA6C8, 255.0f}, {0x800AA6D0, 255.0f}, {0x800AA6D8, 255.0f},
            {0x800AA6E0, 1.0f}, {0x800AA67C, 1.0f}, {0x800AA680, 1.0f}, {0x800AA684, 2.0f},
            {0x800AA688, 1.0f}, {0x800AA68C, 1.0f}};
        for (const auto& [address, value] : constants) kalvo::write_f32(rdram, address, value);
        kalvo::write_u32(rdram, seq::level_flow_ptr, record);
        kalvo::write_u32(rdram, game::world::sequence_switch, 1);
        kalvo::write_f32(rdram, frame_factor, 1.0f);
        kalvo::write_u32(rdram, W + wr::trig_records_1, triggers_1);
        kalvo::write_u32(rdram, W + wr::trig_records_2, triggers_2);
        kalvo::write_u32(rdram, W + wr::trig_count_1, 8);
        kalvo::write_u32(rdram, W + wr::trig_count_2, 8);
        kalvo::write_u32(rdram, W + wr::current_level, 0);
        kalvo::write_u32(rdram, 0x800CD9B8, dl_buffer);
        kalvo::write_u32(rdram, 0x800BD6A0, 320);
        kalvo::write_u32(rdram, 0x800BD6A4, 240);
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
            if (heap_full) {
                kalvo::set_result_u32(ctx, 0);
                return;
            }
            const uint32_t entry = m_heap, block = m_heap + 16;
            m_heap = (block + static_cast<uint32_t>(ctx->r5) + 15) & ~15u;
            kalvo::write_u32(r, entry, block);
            heap_taken.insert(entry);
            kalvo::set_result_u32(ctx, entry);
        });
        cache.rom(std::vector<uint8_t>(16, 0));
    }

    // The world's sequence file at file_rom, with its offset table in console memory.
    void install(const fh_test::SequenceFile& file) {
        const fh_test::DataBlock block = file.file();
        std::vector<uint8_t> image(file_rom, 0);
        image.insert(image.end(), block.image().begin(), block.image().end());
        cache.rom(image);
        const uint32_t count = static_cast<uint32_t>(file.defs.size()) + 1;
        auto w = at(table_copy);
        for (uint32_t i = 0; i < 4 * (count + 2); ++i) w.u8(block.image()[i]);
        kalvo::write_u32(rdram, W + wr::sequence_base, file_rom);
        kalvo::write_u32(rdram, W + wr::sequence_table, table_copy);
    }

    fh_test::CallResult call(kalvo_func f, std::initializer_list<uint32_t> args = {}, float f12 = 0, float f14 = 0) {
        fh_test::GameCaller caller(rdram);
        caller.context().f12.fl = f12;
        caller.context().f14.fl = f14;
        return caller.call(f, args);
    }
    uint32_t word(uint32_t offset) const { return kalvo::read_u32(rdram, record + offset); }
    float real(uint32_t offset) const { return kalvo::read_f32(rdram, record + offset); }
    static uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

    // Heap entries handed out and not freed (the cache logs the frees).
    std::set<uint32_t> heap_live() const {
        std::set<uint32_t> live = heap_taken;
        for (uint32_t e : cache.freed()) live.erase(e);
        return live;
    }

    // Entries freed that are not scratch arrays: resources and blocks.
    std::vector<uint32_t> freed_entries() const {
        std::vector<uint32_t> out;
        for (uint32_t e : cache.freed())
            if (heap_taken.count(e) == 0) out.push_back(e);
        return out;
    }

    fh_test::Fakes fakes;
    fh_test::FakeResources cache{fh_test::console_memory(), fakes};
    std::set<uint32_t> heap_taken;
    bool heap_full = false;

private:
    uint32_t m_heap = heap_area;
};

}  // namespace level_flow_test
