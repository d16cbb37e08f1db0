// Actor creation from a spawn record and a kind package in a fake resource
// cache: the record's fields and flags, the floor snap, the behaviour by class
// with the first animation it asks for, the refusals, and the release.
#include <gtest/gtest.h>

#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "game/world/animation/fake_res_cache.h"
#include "support/data_blocks.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;

constexpr uint32_t descriptors = 0x800AC8F0, weapon_descriptor = 0x800ACC04;
constexpr uint32_t heading_unit = 0x800A7C70, unit_w = 0x800A7B38, snap_margin = 0x800A7B3C;
constexpr uint32_t package_base = 0x00A00000;  // ROM address the kind packages count from
constexpr uint32_t class_hook_at = 0x00300000, weapon_hook_at = 0x00300010;

// The init hooks: which ran for which actor, and the state they enter.
struct InitCall {
    int hook;
    uint32_t actor;
};
std::vector<InitCall>* g_inits = nullptr;
int8_t g_initial_anim = -1;
template <int K>
void init_hook(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t b = static_cast<uint32_t>(ctx->r5);
    g_inits->push_back({K, static_cast<uint32_t>(ctx->r4)});
    kalvo::write_u32(rdram, b + bh::state_row, 0x80400000);  // a state was entered
    kalvo::write_u8(rdram, b + bh::row_variant, static_cast<uint8_t>(g_initial_anim));
}

class CreationTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        inits.clear();
        g_inits = &inits;
        g_initial_anim = -1;
        use_code({{class_hook_at, init_hook<0>}, {weapon_hook_at, init_hook<1>}});
        variant_fails = false;
        bool first = first_set_up();
        if (first) fakes_ = std::make_unique<anim_test::FakeResCache>(fakes);
        std_level.emplace(level);
        level.set_f32(heading_unit, 0.5f);
        level.set_f32(unit_w, 1.0f);
        level.set_f32(snap_margin, 0.5f);
        // Descriptors: classes 1, 7 and 11 have one with an init hook, the weapon another.
        // (The weapon's descriptor itself lies at its fixed address.)
        uint32_t d = level.alloc(16);
        level.set_u32(d, class_hook_at);
        for (uint32_t c : {1u, 7u, 11u}) level.set_u32(descriptors + 4 * c, d);
        level.set_u32(weapon_descriptor, weapon_hook_at);
        level.u16_ids(0x78, {30, 40, 50});
        kinds({0, 2});
        classes = level.block(0x44, {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                     {0, 0x2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                     {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                     {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
        actor = level.alloc(ac::size + 0x6D0);
        if (!first) return;
        fakes.fake("actor_floor_height").args({"record"}).then([](uint8_t* r, kalvo_context* ctx) {
            uint32_t a = U32(ctx->r4);
            ctx->f0.fl = kalvo::read_u32(r, a + ac::floor_tri) != 0 ? 0.0f : kalvo::read_f32(r, a + ac::position + 4);
        });
        fakes.fake("actor_next_id").returns(0x12345678);
        fakes.fake("cue_voice_slot_acquire").args({"actor"}).then([](uint8_t* r, kalvo_context* ctx) {
            kalvo::write_u32(r, U32(ctx->r4) + ac::voice_slot, 0x800E6BC0);
        });
        fakes.fake("cue_voice_slot_release").args({"actor"});
        fakes.fake("path_waypoint_start").args({"follower", "path", "position"});
        // The weighted list: the last value added is the one picked.
        fakes.fake("wrand_clear");
        fakes.fake("wrand_add").args({"", "value"}).then([this](uint8_t*, kalvo_context* ctx) {
            last_added = static_cast<int32_t>(ctx->r5);
            kalvo::set_result_u32(ctx, 1);
        });
        fakes.fake("wrand_pick").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_s32(ctx, variant_fails ? -1 : last_added);
        });
    }
    void TearDown() override {
        EXPECT_EQ(fakes_->outstanding(), 0) << "references left held";
        g_inits = nullptr;
    }

    // Kind packages of the level: kind k's package starts at package_base +
    // starts[k]; each holds an animation table with ids {1, 1, 1, 5}.
    void kinds(const std::vector<uint32_t>& starts, int no_table = -1) {
        level.set_word(0x18, package_base);
        kind_table = level.alloc(4 + 4 * static_cast<uint32_t>(starts.size() + 1));
        level.set_u32(kind_table, static_cast<uint32_t>(starts.size()));
        for (uint32_t k = 0; k < starts.size(); ++k) level.set_u32(kind_table + 4 + 4 * k, starts[k] * 0x1000);
        level.set_word(0x40, kind_table);
        for (uint32_t k = 0; k < starts.size(); ++k)
            package(package_base + starts[k] * 0x1000, static_cast<int>(k) != no_table);
    }
    // A package header whose parts are the animation table at +0x100 (0x40
    // bytes), the model at +0x140 (0x20 bytes) and the bank at +0x160.
    void package(uint32_t rom, bool with_table) {
        fakes_->provide(rom, fh_test::be_words({3, 0x100, 0x140, 0x160, 0x200, 0}));
        if (!with_table) return;
        fh_test::DataBlock box = fh_test::DataBlock::floats({-1, 0, -2, 1, 3, 2});
        fh_test::DataBlock ids = fh_test::DataBlock::words({0, 4, 1, 1, 1, 5});
        std::vector<uint8_t> table = fh_test::DataBlock::offsets({box, ids}).image();
        table.resize(0x40);
        fakes_->provide(rom + 0x100, table);
    }
    // A spawn record (40 bytes) in the arena.
    struct Spawn {
        float x = 2, y = 0.25f, z = 2;
        uint16_t kind = 1, type = 40, tri = 0, cls = 0;
        int16_t heading = 3;
        uint8_t flags = 0x04, path = 0xFF;
    };
    uint32_t spawn(const Spawn& s) {
        uint32_t r = level.alloc(40);
        level.set_floats(r + 4, {s.x, s.y, s.z, 1.0f, 2.0f, 3.0f});
        kalvo::write_u16(rdram, r + 0x1C, s.kind);
        kalvo::write_u16(rdram, r + 0x1E, s.type);
        kalvo::write_u16(rdram, r + 0x20, s.tri);
        kalvo::write_u16(rdram, r + 0x22, s.cls);
        kalvo::write_u16(rdram, r + 0x24, static_cast<uint16_t>(s.heading));
        kalvo::write_u8(rdram, r + 0x26, s.flags);
        kalvo::write_u8(rdram, r + 0x27, s.path);
        return r;
    }
    uint32_t tris() const { return level.entry(level.word(0x5C), 2) + 8; }
    void create(const Spawn& s, uint32_t a = 0) { call(game::actor_spawn_from_record, {a ? a : actor, spawn(s), tris()}); }

    std::unique_ptr<anim_test::FakeResCache> fakes_;
    std::optional<fh_test::StandardLevel> std_level;
    std::vector<InitCall> inits;
    uint32_t actor = 0, kind_table = 0, classes = 0;
    int32_t last_added = -1;
    bool variant_fails = false;
};

TEST_F(CreationTest, FromASpawnRecordAndKindPackage) {
    Spawn s;
    s.cls = 0;  // class 1
    s.tri = 1;
    create(s);
    uint32_t p = package_base + 0x2000;
    EXPECT_EQ(byte(actor + ac::type), 1);
    EXPECT_EQ(u16(actor + ac::kind_index), 1u);
    EXPECT_EQ(u16(actor + ac::type_code), 40u);
    EXPECT_EQ(word(actor + ac::class_record), level.entry(classes, 0));
    EXPECT_EQ(word(actor + ac::floor_tri), level.tri(1));
    EXPECT_EQ(f32(actor + ac::heading), 1.5f);
    EXPECT_VEC_EQ(vec(actor + ac::position), 2, 0, 2);
    EXPECT_VEC_EQ(vec(actor + ac::scale), 1, 2, 3);
    EXPECT_VEC_EQ(vec(actor + ac::normal_scale), 1, 2, 3);
    EXPECT_EQ(flags(actor), 0x04u | 0x8000 | 0x100000 | 0x800000 | 0x1000000 | 0x2000000);
    EXPECT_EQ(word(actor + ac::anim_table), p + 0x100);
    EXPECT_EQ(word(actor + ac::anim_table_size), 0x40u);
    EXPECT_EQ(word(actor + ac::model), p + 0x140);
    EXPECT_EQ(word(actor + ac::model_size), 0x20u);
    EXPECT_EQ(word(actor + ac::anim_bank), p + 0x160);
    EXPECT_EQ(s16(actor + ac::anim_entries), 4);
    // The default state's animation -1 asks for a variant of id 1 (entries 0 to 2).
    EXPECT_EQ(s16(actor + ac::current_anim + 6), 2);
    EXPECT_EQ(u16(actor + ac::instance_id), 0x5678u);
    EXPECT_EQ(u16(actor + ac::attach_mask), 0xFFFDu);
    EXPECT_EQ(u16(actor + ac::timer1_return_type), 0xFFFFu);
    EXPECT_EQ(f32(actor + ac::extra_rotation + 12), 1.0f);
    EXPECT_EQ(f32(actor + ac::body_tilt + 12), 1.0f) << "the upright tilt of the floor service";
    EXPECT_EQ(word(actor + ac::behaviour + bh::transform_hook), 0x00219E18u);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].hook, 0);
    // The box: the model-space box through the world matrix the transform hook built.
    EXPECT_NEAR(f32(actor + ac::world_box), 2.0 - 1.0, 1e-5);
    EXPECT_EQ(word(actor + ac::voice_slot), 0u);
    EXPECT_TRUE(fakes.calls_of("path_waypoint_start").empty());
}

TEST_F(CreationTest, FirstAnimationAndFloorByRecord) {
    struct Row {
        const char* what;
        uint16_t cls, tri;
        uint8_t flags;
        float y;
        int8_t initial;  // the init hook's animation choice
        bool variant_fails;
        float want_y;
        int16_t want_entry;
        uint32_t want_flags;
    } rows[] = {
        {"entry k of the state", 0, 1, 0, 0.25f, 3, false, 0, 3, 0x3908000},
        {"variant choice fails", 0, 1, 0, 0.25f, -1, true, 0, 0, 0x3908000},
        {"below the floor", 0, 1, 0, -3.0f, -1, false, 0, 2, 0x3908000},
        {"above the margin", 0, 1, 0, 0.75f, -1, false, 0.75f, 2, 0x3908000},
        {"fixed: no snap, no root motion", 0, 1, 1, 0.25f, -1, false, 0.25f, 2, 0x2908001},
        {"no triangle: y kept", 0, 0xFFFF, 0, 0.25f, -1, false, 0.25f, 2, 0x3908000},
        {"triangle past the count", 0, 500, 0, 0.25f, -1, false, 0.25f, 2, 0x3908000},
        {"class 0: no root motion, entry 0", 1, 1, 0, 0.25f, -1, false, 0, 0, 0x2908000},
        {"class 20: no descriptor", 3, 1, 0, 0.25f, -1, false, 0, 0, 0x3908000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        g_initial_anim = r.initial;
        variant_fails = r.variant_fails;
        Spawn s;
        s.cls = r.cls;
        s.tri = r.tri;
        s.flags = r.flags;
        s.y = r.y;
        create(s);
        EXPECT_EQ(f32(actor + ac::position + 4), r.want_y);
        EXPECT_EQ(word(actor + ac::floor_tri), r.tri == 1 ? level.tri(1) : 0u);
        EXPECT_EQ(s16(actor + ac::current_anim + 6), r.want_entry);
        EXPECT_EQ(flags(actor), r.want_flags);
    }
}

TEST_F(CreationTest, FirstPersonWeaponAndOtherClassElevenActors) {
    // The weapon actor sits at its character's +0x368 and names the character.
    uint32_t character = actor, weapon = character + ac::character_weapon;
    level.set_u32(weapon + ac::behaviour + bh::owner, character);
    Spawn s;
    s.cls = 2;
    create(s, weapon);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].hook, 1) << "the weapon's own descriptor";
    EXPECT_EQ(u16(weapon + ac::type_code), 0u);
    EXPECT_EQ(flags(weapon) & 0x800000, 0u);
    EXPECT_EQ(word(weapon + ac::behaviour + bh::owner), 0u);
    EXPECT_EQ(s16(weapon + ac::current_anim + 6), 0) << "class 11 starts with entry 0";

    // Any other class-11 actor takes the class's table entry.
    inits.clear();
    uint32_t other = level.alloc(ac::size);
    create(s, other);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].hook, 0);
    EXPECT_EQ(u16(other + ac::type_code), 0u);
}

TEST_F(CreationTest, RefusedCreationLeavesTheRecord) {
    // A type code the level lacks (entry index -1), or no class record: only the
    // ready flag goes.
    struct Row {
        uint32_t index, type, cls;
    } rows[] = {{0xFFFFFFFF, 99, level.entry(classes, 0)}, {0, 40, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cls);
        for (uint32_t i = 0; i < ac::size; i += 4) level.set_u32(actor + i, 0x5A5A5A5A);
        call(game::actor_init_spawned, {actor, r.index, r.type, 0, r.cls, 0xFFFFFFFF, 0, 0, fbits(1), fbits(2),
                                        fbits(3), 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(flags(actor), 0x5A5A5A5Au & ~0x2000000u);
        EXPECT_EQ(word(actor + ac::position), 0x5A5A5A5Au);
        EXPECT_EQ(word(actor + ac::behaviour), 0x5A5A5A5Au);
        EXPECT_TRUE(inits.empty());
    }
}

TEST_F(CreationTest, MissingPackagePartsLeaveTheActorUnready) {
    // A third kind whose package lacks its animation table: the package's
    // words stay, the actor is not ready.
    kinds({0, 2, 5}, 2);
    Spawn s;
    s.kind = 2;
    create(s);
    EXPECT_EQ(flags(actor) & 0x2000000, 0u);
    EXPECT_EQ(word(actor + ac::anim_table), package_base + 0x5100);
    EXPECT_TRUE(flags(actor) & 0x100000);

    // A kind index past the table's count sets up nothing.
    SetUp();
    s.kind = 2;
    create(s);
    EXPECT_EQ(flags(actor) & 0x2000000, 0u);
    EXPECT_EQ(word(actor + ac::anim_table), 0u);

    // Setting up again for an actor whose kind changed: an unknown kind clears
    // only the ready flag.
    SetUp();
    s.kind = 1;
    create(s);
    ASSERT_TRUE(flags(actor) & 0x2000000);
    kalvo::write_u16(rdram, actor + ac::kind_index, 7);
    call(game::actor_setup_model_anim, {actor, kind_table, package_base, 0});
    EXPECT_EQ(flags(actor) & 0x2000000, 0u);
}

TEST_F(CreationTest, VoiceSlotPathAndRelease) {
    Spawn s;
    s.cls = 1;  // class flag 0x2000
    s.path = 4;
    create(s);
    EXPECT_EQ(word(actor + ac::voice_slot), 0x800E6BC0u);
    auto path = fakes.calls_of("path_waypoint_start");
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].a[0], actor + ac::behaviour + bh::path);
    EXPECT_EQ(path[0].a[1], 4u);
    EXPECT_EQ(path[0].a[2], actor + ac::position);

    // Release frees the heap block and gives the voice slot back.
    fakes.fake("heap_free").args({"", "block"});
    level.set_u32(actor + ac::behaviour + bh::extra_block, 0x80456780);
    call(game::actor_release_resources, {actor});
    ASSERT_EQ(fakes.calls_of("heap_free").size(), 1u);
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], 0x80456780u);
    EXPECT_EQ(word(actor + ac::behaviour + bh::extra_block), 0u);
    ASSERT_EQ(fakes.calls_of("cue_voice_slot_release").size(), 1u);
    // Without either, release does nothing.
    level.set_u32(actor + ac::voice_slot, 0);
    call(game::actor_release_resources, {actor});
    EXPECT_EQ(fakes.calls_of("heap_free").size(), 1u);
    EXPECT_EQ(fakes.calls_of("cue_voice_slot_release").size(), 1u);
}

}  // namespace
}  // namespace actor_test
