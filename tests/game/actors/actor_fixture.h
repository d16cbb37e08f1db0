// Fixture of the actor tests: the collision fixture (clean console memory, a
// level builder, the neighbour fakes, the collision constants) with the game's
// code sections registered, so hooks and handlers named by console address are
// found, plus test functions at addresses of the test section.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "actors/actor_record.h"
#include "game/world/collision/collision_fixture.h"

namespace actor_test {

using collision_test::V3;
using world_test::fbits;

class ActorTest : public collision_test::CollisionTest {
protected:
    static constexpr uint32_t query_pointer = 0x800EA264, default_query = 0x800EA4C8;
    static constexpr uint32_t frame_time_factor = 0x800AB698;

    void SetUp() override {
        CollisionTest::SetUp();
        level.set_u32(query_pointer, default_query);
        code.emplace();
    }
    // Registers the game's sections again with these test functions beside them.
    void use_code(std::initializer_list<fh_test::GameSections::Entry> entries) {
        code.reset();
        code.emplace(entries);
    }

    // True the first time a test sets up: fakes stay installed when a table's
    // rows set up again (a name can be faked once per test).
    bool first_set_up() {
        bool first = !m_set_up;
        m_set_up = true;
        fakes.clear_calls();
        return first;
    }

    int16_t s16(uint32_t a) const { return kalvo::read_s16(rdram, a); }
    uint16_t u16(uint32_t a) const { return kalvo::read_u16(rdram, a); }
    V3 vec(uint32_t a) const { return CollisionTest::vec(a); }
    void set_flags(uint32_t a, uint32_t flags) { level.set_u32(a + game::actor::flags, flags); }
    // A class-1 actor (a fighter's class) with its behaviour record and class
    // record, at frame factor 1: the start of the fighter kind's tests.
    void place_class_one_actor(uint32_t& a, uint32_t& b, uint32_t& c) {
        a = level.alloc(game::actor::size);
        b = a + game::actor::behaviour;
        kalvo::write_u8(rdram, a, 1);
        c = level.alloc(0x80);
        level.set_u32(c, 1);
        level.set_class(a, c);
        level.set_f32(frame_time_factor, 1.0f);
    }
    uint32_t flags(uint32_t a) const { return word(a + game::actor::flags); }

    std::optional<fh_test::GameSections> code;

private:
    bool m_set_up = false;
};

// Expects a vector to hold these floats exactly.
#define EXPECT_VEC_EQ(got, x_, y_, z_)          \
    do {                                        \
        actor_test::V3 g_ = (got);              \
        EXPECT_EQ(g_.x, double(float(x_))) << "x"; \
        EXPECT_EQ(g_.y, double(float(y_))) << "y"; \
        EXPECT_EQ(g_.z, double(float(z_))) << "z"; \
    } while (0)

}  // namespace actor_test
