// Fixture of the actor-service tests: the actor fixture (console memory, level
// builder, collision data, neighbour fakes, the game's code sections) with the
// services' float constants written, a small class-record builder and records
// of each kind in free console memory.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "game/actors/actor_fixture.h"

namespace services_test {

using world_test::fbits;
using collision_test::V3;

// The services' constants with the values the tests write: distinct where a
// test tells them apart, exact where the geometry needs a true half angle or
// unit length.
inline constexpr std::pair<uint32_t, float> constants[] = {
    {0x800A7E70, 3.0517578125e-05f},  // random scale
    {0x800A7F1C, 0.5f},    {0x800A7F5C, 3.25f},  {0x800A7F60, 4.5f},   {0x800A7FA4, 1.75f},
    {0x800A7FA8, 0.75f},   {0x800A8048, 2.5f},   {0x800A804C, 3.75f},  {0x800A8050, 1.125f},
    {0x800A8054, 5.5f},
    {0x800A7FD4, 1.0f},    {0x800A7FD8, 2.0f},   {0x800A8088, 0.125f}, {0x800A808C, 0.375f},
    {0x800A8090, 0.875f},  {0x800A8098, 0.0078125f}, {0x800A809C, 0.1f}, {0x800A80A0, 0.5f},
    {0x800A80A4, 0.01f},   {0x800A80A8, 6.2831855f}, {0x800A80AC, 6.2831855f}, {0x800A80B0, 1.5f},
    {0x800A80B4, 1.25f},   {0x800A80B8, 0.8f},   {0x800A80BC, 0.3f},   {0x800A80C0, 0.05f},
    {0x800A80C4, 0.02f},   {0x800A80C8, 0.4f},   {0x800AD998, 0.01f},  {0x800AD99C, 0.02f},
    {0x800A8130, -2.0f},   {0x800A8134, 2.0f},   {0x800A8138, 0.25f},  {0x800A813C, 0.5f},
    {0x800A8140, 0.5f},    {0x800A8144, 0.0625f},
    {0x800A8008, 1.0f},    {0x800A800C, 0.5f},   {0x800A8010, 0.96875f}, {0x800A7FDC, 1.0f},
    {0x800A7FE0, 0.6f},    {0x800A7FE4, 0.3f},   {0x800A7FE8, 0.45f},  {0x800A7FEC, 0.7f},
    {0x800A7FF0, 0.35f},   {0x800A7FF4, 0.55f},  {0x800A7FF8, 0.4f},   {0x800A7FFC, 0.2f},
    {0x800A8000, 0.65f},   {0x800A8004, 0.5f},
    {0x800A7FAC, 0.15f},   {0x800A7FB0, 0.25f},  {0x800A7FB4, 0.5f},   {0x800A7FB8, 0.8125f},
    {0x800A7FBC, 0.1f},    {0x800A7FC0, 1.0f},   {0x800A7FC4, 1.0f},   {0x800A7FC8, 0.9375f},
    {0x800A7FCC, 0.5f},    {0x800A7FD0, 0.5f},
};

class ServicesTest : public actor_test::ActorTest {
protected:
    // Free console memory for the tests' records.
    static constexpr uint32_t records = 0x80600000;

    void SetUp() override {
        ActorTest::SetUp();
        for (auto [address, value] : constants) level.set_f32(address, value);
        m_next = records;
    }
    float K(uint32_t address) const {
        for (auto [a, v] : constants)
            if (a == address) return v;
        ADD_FAILURE() << "no constant at " << std::hex << address;
        return 0.0f;
    }

    // A zeroed record of this kind (872 bytes, room for any kind).
    uint32_t record(uint8_t kind) {
        uint32_t r = take(0x368);
        kalvo::write_u8(rdram, r, kind);
        return r;
    }
    uint32_t actor() { return record(1); }

    // A class record of this id, 0x80 bytes, for the fields below.
    struct Class {
        ServicesTest* t;
        uint32_t address;
        Class& u32(uint32_t offset, uint32_t v) {
            t->level.set_u32(address + offset, v);
            return *this;
        }
        Class& u16(uint32_t offset, uint16_t v) {
            kalvo::write_u16(t->rdram, address + offset, v);
            return *this;
        }
        Class& f(uint32_t offset, float v) {
            t->level.set_f32(address + offset, v);
            return *this;
        }
        Class& flags(uint32_t v) { return u32(0x14, v); }
        Class& behaviour(uint32_t v) { return u32(0x3C, v); }
        operator uint32_t() const { return address; }
    };
    Class class_of(int32_t id, uint32_t record_to_set = 0) {
        Class c{this, take(0x80)};
        c.u32(0, static_cast<uint32_t>(id));
        if (record_to_set != 0) level.set_u32(record_to_set + 0x14, c.address);
        return c;
    }

    void set_pos(uint32_t r, float x, float y, float z) { set_vec(r + 4, x, y, z); }
    void set_word(uint32_t a, uint32_t v) { level.set_u32(a, v); }
    void set_float(uint32_t a, float v) { level.set_f32(a, v); }

    uint32_t take(uint32_t size) {
        uint32_t a = m_next;
        m_next += (size + 15) & ~15u;
        return a;
    }

private:
    uint32_t m_next = records;
};

}  // namespace services_test
