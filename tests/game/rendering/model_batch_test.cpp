// The batched model pass: queueing, bucket order by material and frame, the
// environment-mapped second pass, the pools' limits and the models' references;
// and the two draw entries kept callable by address.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model_kit.h"
#include "rendering/rendering.h"

namespace model_batch_test {

using namespace fh_test::dl;
using model_kit::Element;
using model_kit::Material;
using model_kit::Model;
using model_kit::pipesync;
using model_kit::operator+;

constexpr uint32_t k_models = 0x80500000;  // model blocks, 0x4000 apart
constexpr uint32_t k_matrix = 0x80560000;
constexpr uint32_t k_lights = 0x80570000;
// Switching this word from 0 to 1 moves an opaque material from render mode 11 to 9, even when the
// pass is ended with interpenetrate 0.
constexpr uint32_t k_expansion = 0x800BD6A8;
constexpr uint32_t k_variant_byte = 0x800CD9A9;
// Rows queued but not yet flushed. Two rows of one model read 2 here, and a row with another frame
// byte flushes them and leaves 1.
constexpr uint32_t k_pending = 0x800CD9CC;
constexpr uint32_t k_env_material = 0x800C4350;

// The env word is fixed at 0xC8 so that the second pass can be recognised: it comes back as the
// operand of the 0xFA000000 rows ahead of the environment-mapped records.
Element with(uint32_t id, uint32_t flags = 0, uint16_t scale_s = 0, uint16_t scale_t = 0) {
    Element e;
    e.material.id = id;
    e.material.flags = flags;
    e.material.env = 0x000000C8;
    e.material.scale_s = scale_s;
    e.material.scale_t = scale_t;
    return e;
}

class BatchTest : public model_kit::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Starts the test from a known state. A test that runs several passes repeats this, and
        // calls rewind_list when it compares or counts rows, so that an earlier pass does not leak
        // into the expectation.
        call(game::gfx_reset_state_cache);
    }
    void fake_materials() {
        // Records the call in place of the material's own commands, so expected rows hold one call
        // per bucket. Returning 1 lets the draw go on. The class is the fifth argument, which the
        // MIPS calling convention passes on the stack at 0x10.
        fakes.fake("gfx_apply_material").args({"material", "interpenetrate", "quality", "frame"}).stack(0x10, "class")
            .returns(1);
    }
    // Model n (a block of its own) with these variants; returns its entry.
    uint32_t model(uint32_t n, const std::vector<std::vector<Element>>& variants) {
        Model m;
        m.variants = variants;
        m.block().write(rdram, block(n));
        return cache().entry_for(block(n));
    }
    // Block 1 lies at 0x80504000. Keep n below 24, since block 24 would start at k_matrix.
    static uint32_t block(uint32_t n) { return k_models + 0x4000 * n; }
    uint32_t material(uint32_t n, uint32_t v, uint32_t e) const { return model_kit::material_of(rdram, block(n), v, e); }
    uint32_t list(uint32_t n, uint32_t v, uint32_t e) const { return model_kit::list_of(rdram, block(n), v, e); }
    uint32_t vertices(uint32_t n) const { return model_kit::vertices_of(rdram, block(n)); }
    // The parameters are ordered by how often tests set them, not as the game takes them: array
    // comes before lights in the call, and variant and frame come last.
    void queue(uint32_t entry, uint32_t variant = 0, uint32_t frame = 0, uint32_t matrix = k_matrix,
               uint32_t lights = 0, uint32_t array = 0, uint32_t geometry = 0, uint32_t segment_2 = 0) {
        call(game::gfx_queue_model, {entry, matrix, array, lights, geometry, segment_2, variant, frame});
    }
    void end(uint32_t interpenetrate = 1, uint32_t quality = 1) {
        call(game::gfx_end_model_pass, {interpenetrate, quality});
    }
    // The rows of one record: geometry bit off, G_MTX, segment 2, its list.
    static std::vector<Row> record(uint32_t segment_2, uint32_t list, uint32_t matrix = k_matrix) {
        // This is the plain form of a record. Lights, the geometry bit, a matrix array or texture
        // scales change or add rows, so tests using those spell their rows out.
        return {raw(0xD9FFFF7F, 0), raw(0xDA380003, matrix), raw(0xDB060008, segment_2), raw(0xDE000000, list)};
    }
    static Row material_call(uint32_t material, int32_t frame = 0, uint32_t interpenetrate = 1, uint32_t quality = 1,
                             uint32_t cls = 0) {
        return called("gfx_apply_material", {{"material", material},
                                             {"interpenetrate", interpenetrate},
                                             {"quality", quality},
                                             {"frame", frame},
                                             {"class", cls}});
    }
    // The drawn rows without the pass's own resource calls.
    std::vector<Row> drawn() const {
        std::vector<Row> rows = frame_rows(), out;
        for (const Row& r : rows)
            if (!(r.call && r.name.rfind("res_", 0) == 0)) out.push_back(r);
        return out;
    }
    // Counts the display list calls between the buffer's start and the write pointer, one per mesh
    // drawn. Without a rewind it would include the passes before.
    size_t lists_drawn() const {
        std::vector<Row> rows = read(rdram, dl_buffer, dl_ptr());
        return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.w0 == 0xDE000000; }));
    }
};

// Expected order by id is 2, 10, 7. Flag 0x100 makes 7 late, so it follows 10 despite its smaller
// id, and model 1 comes first although it was queued second.
TEST_F(BatchTest, BucketsAreDrawnInKeyOrderOpaqueBeforeLate) {
    fake_materials();
    uint32_t a = model(0, {{with(10), with(7, 0x100)}});
    uint32_t b = model(1, {{with(2)}});
    queue(a);
    queue(b);
    end();
    EXPECT_TRUE(same_rows(drawn(), std::vector<Row>{material_call(material(1, 0, 0))} + record(vertices(1), list(1, 0, 0)) +
                                       std::vector<Row>{material_call(material(0, 0, 0))} +
                                       record(vertices(0), list(0, 0, 0)) +
                                       std::vector<Row>{material_call(material(0, 0, 1))} +
                                       record(vertices(0), list(0, 0, 1)) +
                                       std::vector<Row>{raw(0xD9FFFF7F, 0)}));
}

// Both models use id 4, so with frame 3 they share one bucket: a single material call, with model
// 0's material, covers both records. Frame 4 needs a call of its own, now with model 1's material.
TEST_F(BatchTest, SharedKeysShareABucketWithTheFirstMaterial) {
    fake_materials();
    uint32_t a = model(0, {{with(4)}});
    uint32_t b = model(1, {{with(4)}});
    queue(a, 0, 3);
    queue(b, 0, 3);
    queue(b, 0, 4);  // another frame byte: another bucket
    end();
    EXPECT_TRUE(same_rows(drawn(), std::vector<Row>{material_call(material(0, 0, 0), 3)} +
                                       record(vertices(0), list(0, 0, 0)) + record(vertices(1), list(1, 0, 0)) +
                                       std::vector<Row>{material_call(material(1, 0, 0), 4)} +
                                       record(vertices(1), list(1, 0, 0)) + std::vector<Row>{raw(0xD9FFFF7F, 0)}));
}

// Ids 1 and 3 are environment-mapped and opaque, id 2 is environment-mapped but late. The order is
// 1, 3, then the second pass over 3 and 1, and last 2, drawn once.
TEST_F(BatchTest, EnvironmentMappedMaterialsAreDrawnTwiceUnlessLate) {
    fake_materials();
    uint32_t a = model(0, {{with(1, 0x4000), with(2, 0x4000 | 0x100), with(3, 0x4000)}});
    queue(a);
    end();
    uint32_t v = vertices(0);
    // The shared environment material is applied once for the whole second pass, with frame -1 and
    // class 4. After that a 0xFA000000 row precedes each repeated record.
    std::vector<Row> want = std::vector<Row>{material_call(material(0, 0, 0))} + record(v, list(0, 0, 0)) +
                            std::vector<Row>{material_call(material(0, 0, 2))} + record(v, list(0, 0, 2)) +
                            std::vector<Row>{material_call(k_env_material, -1, 0, 0, 4), raw(0xD9FFFFFF, 0x00270404),
                                             raw(0xE200001C, 0xC8104F50), raw(0xFA000000, 0xC8)} +
                            record(v, list(0, 0, 2)) + std::vector<Row>{raw(0xFA000000, 0xC8)} +
                            record(v, list(0, 0, 0)) + std::vector<Row>{material_call(material(0, 0, 1))} +
                            record(v, list(0, 0, 1)) + std::vector<Row>{raw(0xD9FFFF7F, 0)};
    EXPECT_TRUE(same_rows(drawn(), want)) << "the last deferred is drawn first";
}

// The three elements have id 1, so they fall into one bucket and their records follow in queue
// order under the first material.
TEST_F(BatchTest, RecordsCarryLightsGeometryMatrixAndTextureScales) {
    fake_materials();
    uint32_t a = model(0, {{with(1, 0x2000, 0x800, 0x400)}});
    uint32_t b = model(1, {{with(1, 0, 0x800, 0x400)}, {with(1, 0, 0x100, 0x400)}});
    // With the array argument set, the matrix address goes into segment 1 (0xDB060004) instead of
    // a G_MTX row, and the given segment 2 address replaces the model's own vertices. The geometry
    // argument sets bit 0x80, which the next record clears again.
    queue(a, 0, 0, 0x80561000, k_lights, 1, 1, 0x80590000);
    queue(b, 0, 0, k_matrix);
    queue(b, 1, 0, k_matrix);
    end();
    // The scales 0x800 and 0x400 pack into 0x08000400. Model 1's first variant has the same pair
    // and gets no scale row, while its second has 0x100 and needs 0x01000400.
    std::vector<Row> want = std::vector<Row>{material_call(material(0, 0, 0)), raw(0xDB020000, 0x18),
                                             raw(0xDC08060A, k_lights + 8), raw(0xDC08090A, k_lights),
                                             raw(0xD9FFFFFF, 0x80), raw(0xDB060004, 0x80561000),
                                             raw(0xDB060008, 0x80590000), raw(0xD7002802, 0x08000400),
                                             raw(0xDE000000, list(0, 0, 0)), raw(0xD9FFFF7F, 0),
                                             raw(0xDA380003, k_matrix), raw(0xDB060008, vertices(1)),
                                             raw(0xDE000000, list(1, 0, 0)), raw(0xD9FFFF7F, 0),
                                             raw(0xDA380003, k_matrix), raw(0xDB060008, vertices(1)),
                                             raw(0xD7002802, 0x01000400), raw(0xDE000000, list(1, 1, 0)),
                                             raw(0xE3000F00, 0), raw(0xD9FFFF7F, 0)};
    EXPECT_TRUE(same_rows(drawn(), want)) << "scales only when they change; LOD back to tile after a mip-mapped bucket";
}

// Rows of the same model, variant and frame gather under one lock. A change of frame or a full set
// of 32 rows flushes them, and the next row takes a new lock.
TEST_F(BatchTest, OneFlushAndOneLockPerModelVariantAndFrame) {
    fake_materials();
    uint32_t a = model(0, {{with(1)}, {with(2)}, {with(3)}});
    queue(a, 1, 0);
    queue(a, 1, 0);
    EXPECT_EQ(kalvo::read_u32(rdram, k_pending), 2u);
    EXPECT_EQ(fakes.calls_of("res_addref").size(), 1u);
    queue(a, 1, 9);  // the frame byte changes: flush, lock again
    EXPECT_EQ(kalvo::read_u32(rdram, k_pending), 1u);
    EXPECT_EQ(fakes.calls_of("res_addref").size(), 2u);
    EXPECT_EQ(cache().refs(a), 2u);
    // One row with frame 9 is already pending, so 31 of these fill the 32 places and the last one
    // forces the flush and takes the third lock.
    for (int i = 0; i < 32; ++i) queue(a, 1, 9);
    EXPECT_EQ(fakes.calls_of("res_addref").size(), 3u) << "32 pending rows force a flush";
    end();
    EXPECT_EQ(cache().refs(a), 0u);
    auto released = fakes.calls_of("res_release");
    EXPECT_EQ(released.size(), 3u);
    EXPECT_EQ(lists_drawn(), 35u) << "2 + 32 + 1 rows, one mesh each";
    end();
    EXPECT_EQ(fakes.calls_of("res_release").size(), 3u) << "a second end releases nothing";
}

// Variants 5 and 0xFF are outside a model of three, and both fall back to variant 0.
TEST_F(BatchTest, VariantsOutsideTheModelDrawVariantZero) {
    fake_materials();
    uint32_t a = model(0, {{with(1)}, {with(2)}, {with(3)}});
    for (uint32_t variant : {5u, 0xFFu}) {
        SCOPED_TRACE(variant);
        call(game::gfx_reset_state_cache);
        rewind_list();
        queue(a, variant);
        // Flushing and drawing are called separately here, so the variant byte can be read between
        // the two steps that end() would run together.
        call(game::gfx_flush_model_queue);
        EXPECT_EQ(kalvo::read_u8(rdram, k_variant_byte), 0u);
        call(game::gfx_draw_model_buckets, {1, 1});
        EXPECT_TRUE(same_rows(drawn(), std::vector<Row>{material_call(material(0, 0, 0))} +
                                           record(vertices(0), list(0, 0, 0)) + std::vector<Row>{raw(0xD9FFFF7F, 0)}));
        // Closes the pass so that its lock on the model is gone when TearDown checks the
        // references.
        end();
    }
    uint32_t empty = model(1, {});
    call(game::gfx_reset_state_cache);
    rewind_list();
    queue(empty);
    end();
    EXPECT_TRUE(same_rows(drawn(), {raw(0xD9FFFF7F, 0)})) << "a model without variants drops its rows";
}

// Three limits are reached in turn: 100 buckets, 500 draw records and 256 model locks. Each part
// stays below the other two limits, so that a wrong count points at one pool.
TEST_F(BatchTest, PoolLimits) {
    fake_materials();
    std::vector<Element> many;
    // Every id is a key of its own, so 101 ids ask for one bucket more than there is.
    for (uint32_t id = 1; id <= 101; ++id) many.push_back(with(id));
    uint32_t a = model(0, {many});
    queue(a);
    end();
    EXPECT_EQ(lists_drawn(), 100u) << "100 buckets: the 101st material's mesh is not drawn";

    call(game::gfx_reset_state_cache);
    rewind_list();
    std::vector<Element> twenty;
    for (uint32_t id = 1; id <= 20; ++id) twenty.push_back(with(id));
    uint32_t b = model(1, {twenty});
    // i / 10 gives frames 0, 1 and 2, hence 3 x 20 = 60 buckets, which fit. The 30 x 20 = 600
    // meshes are what exceeds the records.
    for (int i = 0; i < 30; ++i) queue(b, 0, static_cast<uint32_t>(i / 10));
    end();
    EXPECT_EQ(lists_drawn(), 500u) << "600 meshes, 500 draw records";

    call(game::gfx_reset_state_cache);
    rewind_list();
    uint32_t c = model(2, {{with(1)}});
    std::vector<uint32_t> entries;
    // The entries share one block but count their references separately, so each queued entry
    // needs its own lock. Their common material keeps them in one bucket.
    for (int i = 0; i < 257; ++i) entries.push_back(cache().entry_for(block(2)));
    for (uint32_t e : entries) queue(e);
    EXPECT_EQ(cache().refs(entries[255]), 1u);
    EXPECT_EQ(cache().refs(entries[256]), 0u) << "256 locks: the next model is not queued";
    end();
    EXPECT_EQ(lists_drawn(), 256u);
    for (uint32_t e : entries) EXPECT_EQ(cache().refs(e), 0u);
    (void)c;
}

// Queueing by ROM address takes two fetches: first the 24 byte header, then the piece it points
// to, with the preparation as its post-load step.
TEST_F(BatchTest, RomModelsLoadWithTheirPreparationStep) {
    fake_materials();
    constexpr uint32_t k_rom = 0x00300000, k_header = 0x80580000;
    // The file's header: an offset table whose piece 1 is the packed model.
    at(k_header).u32(2).u32(0x18).u32(0x100).u32(0x900);
    uint32_t header = cache().loaded(k_rom, k_header, 24);
    model(0, {{with(1)}});
    uint32_t m = cache().loaded(k_rom + 0x100, block(0));
    // Marks the model as still loading, so the first call must leave nothing queued and hold no
    // reference to the header.
    cache().pending(k_rom + 0x100);
    call(game::gfx_queue_model_rom, {k_rom, k_matrix, 0, 0, 0, 0, 0});
    ASSERT_EQ(cache().gets().size(), 2u);
    EXPECT_EQ(cache().gets()[0].size, 24u);
    EXPECT_EQ(cache().gets()[0].post_load, 0u);
    EXPECT_EQ(cache().gets()[1].rom, k_rom + 0x100);
    EXPECT_EQ(cache().gets()[1].size, 0x800u);
    EXPECT_EQ(cache().gets()[1].post_load, 0x0020D5A0u);
    EXPECT_EQ(kalvo::read_u32(rdram, k_pending), 0u) << "still loading: not drawn this pass";
    EXPECT_EQ(cache().refs(header), 0u);

    cache().finish(k_rom + 0x100);
    // This call adds fetches 2 and 3, so index 3 is the model's. The 2 is the frame that reaches
    // the material call, and the last argument is the wait flag.
    call(game::gfx_queue_model_rom, {k_rom, k_matrix, k_lights, 1, 0, 2, 1});
    EXPECT_EQ(cache().gets()[3].wait, 1u) << "the caller's wait flag";
    EXPECT_EQ(cache().refs(m), 1u) << "the pass's lock alone";
    EXPECT_EQ(cache().refs(header), 0u);
    end();
    EXPECT_TRUE(same_rows(drawn(), {material_call(material(0, 0, 0), 2), raw(0xDB020000, 0x18),
                                    raw(0xDC08060A, k_lights + 8), raw(0xDC08090A, k_lights), raw(0xD9FFFFFF, 0x80),
                                    raw(0xDA380003, k_matrix), raw(0xDB060008, vertices(0)),
                                    raw(0xDE000000, list(0, 0, 0)), raw(0xD9FFFF7F, 0)}));
}

// With the real material set-up.
using BatchMaterialTest = BatchTest;

TEST_F(BatchMaterialTest, ExpansionFlagDrawsOpaqueMaterialsInterpenetrating) {
    uint32_t a = model(0, {{with(1)}});
    for (uint32_t flag : {0u, 1u}) {
        SCOPED_TRACE(flag);
        at(k_expansion).u32(flag);
        call(game::gfx_reset_state_cache);
        // Clears the remembered modes, so the value read after the pass was set by this pass and
        // not left by the previous flag.
        set_mode_caches(-1, -1);
        queue(a);
        end(0, 0);
        EXPECT_EQ(render_mode_cache(), flag != 0 ? 9 : 11);
    }
}

// The given material replaces those of the elements: it is set up once and both lists follow it
// directly.
TEST_F(BatchMaterialTest, DrawVariantUsesOneMaterialForTheWholeVariant) {
    constexpr uint32_t k_material = 0x80590000, k_alpha = 0x800AB8D8;
    uint32_t a = model(0, {{with(1), with(2)}});
    Material{}.block().write(rdram, k_material);
    // The fraction is dropped: 200.7 becomes 200, or 0xC8, which replaces the low byte of the
    // colour 0x11223344 and gives 0x112233C8.
    at(k_alpha).f32(200.7f);
    call(game::model_draw_variant, {k_material, 5, a, k_matrix, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(same_rows(drawn(), {raw(0xDA380003, k_matrix), pipesync(), raw(0xFA000000, 0x11223344),
                                    raw(0xD7000000, 0), raw(0xFC327FFF, 0xFFFFF638), raw(0xE200001C, 0xC8112038),
                                    raw(0xD9D9FBFB, 0), raw(0xD9FFFFFF, 0x00230404), raw(0xE200001C, 0xC81041F0),
                                    raw(0xFA000000, 0x112233C8), raw(0xDB060008, vertices(0)),
                                    raw(0xDE000000, list(0, 0, 0)), raw(0xDE000000, list(0, 0, 1))}));
    // Both caches end at -1, so the next material cannot take its modes for already set.
    EXPECT_EQ(combine_mode_cache(), -1);
    EXPECT_EQ(render_mode_cache(), -1);
    EXPECT_EQ(cache().marked(), std::vector<uint32_t>{a});

    rewind_list();
    // Variant 3 does not fall back to 0 as in the batched pass. Of the 13 rows above, the two
    // lists and the render mode row are missing, which leaves 10.
    call(game::model_draw_variant, {k_material, 0xFFFFFFFF, a, k_matrix, 1, 0, 0, 0x80598000, 3, 0});
    std::vector<Row> got = drawn();
    ASSERT_EQ(got.size(), 10u) << "a variant the model does not have: no list, and render mode -1 keeps the mode";
    EXPECT_EQ(got[0], raw(0xDB060004, k_matrix));
    EXPECT_EQ(got.back(), raw(0xDB060008, 0x80598000));

    rewind_list();
    Material translucent;
    // Flag 0x100 together with a colour whose alpha byte is 0 makes the set-up skip the material.
    // The matrix row is already written by then.
    translucent.flags = 0x100;
    translucent.prim = 0x11223300;
    translucent.block().write(rdram, k_material);
    call(game::model_draw_variant, {k_material, 5, a, k_matrix, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(same_rows(drawn(), {raw(0xDA380003, k_matrix)})) << "a skipped material stops the draw";
}

// Rows 7 and 8 are the same pair that the batched second pass writes after its call for the
// environment material.
TEST_F(BatchMaterialTest, TexgenMaterialSetsUpTheEnvironmentMapping) {
    Material{}.block().write(rdram, k_env_material);
    call(game::gfx_use_texgen_material);
    std::vector<Row> got = drawn();
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[1], raw(0xFA000000, 0x11223344)) << "the environment material's own set-up";
    EXPECT_EQ(got[7], raw(0xD9FFFFFF, 0x00270404));
    EXPECT_EQ(got[8], raw(0xE200001C, 0xC8104F50)) << "render mode 29";
}

}  // namespace
