// Fixture of the world-object tests: the collision fixture (constants, level
// builder, fakes) with the object code's neighbours from the object kit, a pool
// set up from a definition block, spawn requests with every parameter named,
// and readers of the records and lists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../collision/collision_fixture.h"
#include "math/math.h"
#include "support/maths_data.h"
#include "support/object_kit.h"
#include "world/objects/objects.h"

namespace object_test {

using collision_test::V3;
using world_test::fbits;

// One spawn request; the defaults are an empty request at the origin.
struct Spawn {
    uint32_t source = 0, related = 0, counted = 0, target = 0;
    uint32_t id = 0;
    std::array<float, 3> velocity{};
    std::array<float, 4> quat{0, 0, 0, 1};
    std::array<float, 3> position{};
    uint32_t tri = 0;
    int32_t mode = 0;
    uint32_t flags = 0;
};

class ObjectTest : public collision_test::CollisionTest {
protected:
    static constexpr uint32_t M = 0x800C40FC;
    static constexpr uint32_t query_pointer = 0x800EA264, default_query = 0x800EA4C8;
    static constexpr uint32_t record_size = 504;

    void SetUp() override {
        CollisionTest::SetUp();
        fh_test::write_sdk_data(rdram);
        services = std::make_unique<fh_test::ObjectServices>(rdram, fakes);
        level.set_u32(query_pointer, default_query);
        level.set_u32(fh_test::GameRandom::state_word, 0x12345678);
        level.set_f32(0x800B0CE8, 1.0f);  // the global velocity scale
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t*, kalvo_context* ctx) {
            if (heap_fails) return kalvo::set_result_u32(ctx, 0);
            uint32_t entry = level.alloc(16 + static_cast<uint32_t>(ctx->r5));
            level.set_u32(entry, entry + 16);
            kalvo::set_result_u32(ctx, entry);
        });
    }
    void TearDown() override { services.reset(); }

    // Builds the definition block and sets the pool up over it, as world and level set-up do.
    void pool(const std::vector<std::pair<uint32_t, fh_test::ObjectDefinition>>& definitions) {
        defs = std::make_unique<fh_test::DefinitionBlock>(level, definitions);
        call(game::obj_alloc_object_array, {M});
        call(game::obj_init_records, {M, defs->block()});
        array = word(M + 4);
    }
    uint32_t record(uint32_t i) const { return array + record_size * i; }

    uint32_t spawn(const Spawn& s) {
        return call(game::obj_spawn_from_params,
                    {M, s.source, s.related, s.counted, s.target, s.id, fbits(s.velocity[0]), fbits(s.velocity[1]),
                     fbits(s.velocity[2]), fbits(s.quat[0]), fbits(s.quat[1]), fbits(s.quat[2]), fbits(s.quat[3]),
                     fbits(s.position[0]), fbits(s.position[1]), fbits(s.position[2]), s.tri,
                     static_cast<uint32_t>(s.mode), s.flags, 0})
            .v0;
    }

    // The nodes of a list from its header, following the link at `next`.
    std::vector<uint32_t> nodes(uint32_t header, uint32_t next) const {
        std::vector<uint32_t> out;
        for (uint32_t n = word(header); n != 0 && out.size() <= 200; n = word(n + next)) out.push_back(n);
        return out;
    }
    std::vector<uint32_t> free_list() const { return nodes(M + 0x08, 0x1E4); }
    std::vector<uint32_t> draw_list() const { return nodes(M + 0x1C, 0x1EC); }
    std::vector<uint32_t> category(uint32_t c) const { return nodes(M + 0x30 + 20 * c, 0x1E4); }
    uint32_t count_of(uint32_t header) const { return word(header + 0x10); }

    // The value a fake showed under `name`, as a word.
    static uint32_t shown(const fh_test::FakeCall& call, const std::string& name) {
        for (const auto& [n, text] : call.shown)
            if (n == name) return static_cast<uint32_t>(std::stoll(text, nullptr, 0));
        ADD_FAILURE() << call.name << " showed no " << name;
        return 0;
    }
    uint32_t rand_state() const { return word(fh_test::GameRandom::state_word); }
    fh_test::GameRandom random() const { return fh_test::GameRandom(rand_state()); }
    int8_t sbyte(uint32_t address) const { return static_cast<int8_t>(byte(address)); }
    int16_t s16(uint32_t address) const { return kalvo::read_s16(rdram, address); }

    // Writes a float matrix (row-vector convention, translation in the last row).
    void float_matrix(uint32_t at, const std::array<float, 16>& m) {
        for (uint32_t i = 0; i < 16; ++i) level.set_f32(at + 4 * i, m[i]);
    }
    // Writes the console fixed-point form of a float matrix through the game's conversion.
    void fixed_matrix(uint32_t at, const std::array<float, 16>& m) {
        constexpr uint32_t temp = 0x807D0000;
        float_matrix(temp, m);
        call(game::mtx_f2l, {temp, at});
    }
    static std::array<float, 16> translation(float x, float y, float z) {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    }
    // A point through a matrix in double precision (row vector times matrix).
    static V3 through(const std::array<float, 16>& m, V3 p) {
        return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    }
    void expect_near(V3 got, V3 want, double tolerance = 1e-4) {
        EXPECT_NEAR(got.x, want.x, tolerance);
        EXPECT_NEAR(got.y, want.y, tolerance);
        EXPECT_NEAR(got.z, want.z, tolerance);
    }

    // An actor in the level's actor array at a position.
    uint32_t actor_at(uint32_t i, float x, float y, float z) {
        uint32_t a = level.actor(i);
        kalvo::write_u8(rdram, a, 1);
        level.set_floats(a + 4, {x, y, z});
        return a;
    }

    std::unique_ptr<fh_test::ObjectServices> services;
    std::unique_ptr<fh_test::DefinitionBlock> defs;
    uint32_t array = 0;
    bool heap_fails = false;
};

}  // namespace object_test
