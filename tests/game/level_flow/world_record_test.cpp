// The world record's start-up over a cartridge world: the directory's entries in
// the game's order into their fields, the persistent state, the model records,
// and the first level.
#include "level_fixture.h"

namespace level_flow_test {
namespace {

class WorldRecordTest : public LevelFlowTest {
protected:
    void SetUp() override {
        LevelFlowTest::SetUp();
        world.add_level();
        world.model_ids = {100, 6200, 300};
        world.models = {fh_test::WorldCartridge::model({1, 2, 3, 4, 5, 6, 7}),
                        fh_test::WorldCartridge::model({11, 12, 13, 14, 15, 16, 17}),
                        fh_test::WorldCartridge::model({21, 22, 23, 24, 25, 26, 27})};
        world.class_records = {fh_test::WorldCartridge::class_record(12)};
        world.bits = {{Bytes{0x5A, 0xA5}, Bytes{}, Bytes{}, Bytes{}}};
    }
};

TEST_F(WorldRecordTest, LoadsTheDirectoryInOrderThenLevelZero) {
    // Garbage the start-up must replace.
    for (uint32_t offset : {0x000u, 0x004u, 0x008u, 0x00Cu, 0x1778u, 0x1788u, 0x1760u})
        kalvo::write_u32(rdram, W + offset, 0x55555555);
    boot();

    // The directory's table, then each entry once, in the game's order (entry 6's
    // state read again by the blob load is a transfer, not a load).
    const uint32_t order[] = {5, 3, 2, 0, 1, 4, 9, 8, 7, 10, 11, 6, 12, 13, 14, 16, 15, 17, 18};
    const auto& gets = cache.gets();
    ASSERT_GE(gets.size(), 20u);
    EXPECT_EQ(gets[0].rom, directory);
    for (uint32_t k = 0; k < 19; ++k) EXPECT_EQ(gets[1 + k].rom, world.entry_rom(order[k], directory)) << "load " << k;
    // Handlers: class records, object kinds, and the unpacking of 6, 12, 13 and 14.
    EXPECT_EQ(gets[5].post_load, 0x004147ACu);
    EXPECT_EQ(gets[6].post_load, 0x0041467Cu);
    EXPECT_EQ(gets[3].post_load, 0u);
    EXPECT_EQ(gets[12].post_load, 0x00222E28u);
    for (uint32_t k = 1; k < 20; ++k)
        if (gets[k].post_load != 0) {
            EXPECT_EQ(gets[k].argument, W) << "load " << k;
        }

    // Whole tables keep their ROM offsets; entry 6 its range.
    EXPECT_EQ(word(wr::level_table_base), world.entry_rom(5, directory));
    EXPECT_EQ(word(wr::table_base_40), world.entry_rom(0, directory));
    EXPECT_EQ(word(wr::backdrop_base), world.entry_rom(18, directory));
    EXPECT_EQ(word(wr::blob_rom), world.entry_rom(6, directory));
    EXPECT_EQ(word(wr::blob_size), world.entry_rom(7, directory) - world.entry_rom(6, directory));
    EXPECT_EQ(kalvo::read_u16(rdram, word(wr::kind_ids) + 8 + 2), 6200u);
    EXPECT_NE(word(wr::object_kinds), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, word(wr::object_kinds)), cache.block_of(word(wr::object_kinds)));
    EXPECT_NE(word(wr::bits_entry), 0u);
    EXPECT_EQ(word(wr::bits), cache.block_of(word(wr::bits_entry)));

    // Start values, the state blob read and the first level.
    EXPECT_EQ(word(wr::blob_loaded), 1u);
    EXPECT_EQ(word(wr::selection), 0u);
    EXPECT_EQ(word(wr::current_level), 0u);
    EXPECT_EQ(word(0x000), 0u);
    EXPECT_EQ(word(0x004), 1u);
    for (uint32_t offset = 0x1778; offset <= 0x1788; offset += 4) EXPECT_EQ(word(offset), 0u) << std::hex << offset;
    EXPECT_EQ(kalvo::read_f32(rdram, W + 0x1770), 0.75f);
    EXPECT_EQ(word(0x1760), 0u);
    const auto dma = fakes.calls_of("dma_read_sync");
    ASSERT_EQ(dma.size(), 1u);
    EXPECT_EQ(dma[0].a[1], word(wr::blob_rom));
    EXPECT_EQ(dma[0].a[2], word(wr::blob_size));
    EXPECT_EQ(dma[0].a[3], word(wr::bits));

    // Model id 6200 is bank index 1; 6202 is not in the list.
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(word(wr::model_record_a + 4 * i), 11 + i);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(word(wr::model_record_b + 4 * i), 0u);
    // The pools, the voice slots, the backdrop words, and the level's load.
    for (const char* name : {"obj_alloc_object_array", "fx_alloc_effect_array", "actor_pool_alloc_array"})
        EXPECT_EQ(fakes.calls_of(name).size(), 1u) << name;
    EXPECT_EQ(fakes.calls_of("cue_voice_slot_pool_init")[0].a[0], 0x800E6BC0u);
    EXPECT_EQ(fakes.calls_of("level_load").size(), 1u);
    EXPECT_EQ(fakes.calls_of("level_load")[0].a[1], 0u);
    // The first load had nothing to unload.
    EXPECT_TRUE(fakes.calls_of("cue_voice_slot_pool_free").empty());
    // Only the model record's two loads were freed (the model, then its header).
    ASSERT_EQ(cache.freed().size(), 2u);
    EXPECT_EQ(kalvo::read_u32(rdram, cache.freed()[1] + 4), 24u);
}

// A model record's load: a missing id clears only the third word; a model
// that does not load leaves the record as it was.
TEST_F(WorldRecordTest, ModelRecords) {
    boot();
    constexpr uint32_t out = 0x80500000;
    for (uint32_t i = 0; i < 7; ++i) kalvo::write_u32(rdram, out + 4 * i, 0xEE);
    call(game::level_load_model_record, {W, out, 6202});
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(kalvo::read_u32(rdram, out + 4 * i), i == 2 ? 0u : 0xEEu);
    call(game::level_load_model_record, {W, out, 300});
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(kalvo::read_u32(rdram, out + 4 * i), 21 + i);
    cache.failing.insert(world.entry_rom(0, directory) + kalvo::read_u32(rdram, word(wr::table_40) + 4));
    for (uint32_t i = 0; i < 7; ++i) kalvo::write_u32(rdram, out + 4 * i, 0xEE);
    call(game::level_load_model_record, {W, out, 100});
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(kalvo::read_u32(rdram, out + 4 * i), 0xEEu);
}

}  // namespace
}  // namespace level_flow_test
