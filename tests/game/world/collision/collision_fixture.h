// Fixture of the collision tests: the world fixture with the collision
// constants written, and double-precision geometry to check the game's against.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "../world_fixture.h"
#include "support/collision_kit.h"

namespace collision_test {

struct V3 {
    double x, y, z;
};
inline V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 scale(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }

class CollisionTest : public world_test::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        fh_test::write_collision_data(rdram);
    }
    float k(uint32_t address) const { return fh_test::collision_constant(address); }
    float f32(uint32_t address) const { return kalvo::read_f32(rdram, address); }
    V3 vec(uint32_t address) const { return {f32(address), f32(address + 4), f32(address + 8)}; }
    void set_vec(uint32_t address, float x, float y, float z) { level.set_floats(address, {x, y, z}); }
    // A triangle's vertex i as doubles ({x, y, z}).
    V3 corner(uint32_t tri, uint32_t i) const { return vec(word(tri + 4 + 4 * i)); }
    // One triangle of its own, held by the only cell, over these corners {x, y, z, w}.
    uint32_t lone(std::array<std::array<float, 4>, 3> v, uint16_t flags = 0) {
        fh_test::LevelBuilder::MeshTri t;
        t.v = {0, 1, 2};
        t.flags = flags;
        level.mesh(1, {v[0], v[1], v[2]}, {t}, {{-100, -100, 100, 100, 1}});
        return level.tri(0);
    }
    // The floor plane's normal in double precision, in the game's form (V1 - V0) x (V2 - V1).
    V3 floor_normal(uint32_t tri) const {
        V3 a = corner(tri, 0), b = corner(tri, 1), c = corner(tri, 2);
        return cross(sub(b, a), sub(c, b));
    }
};

}  // namespace collision_test
