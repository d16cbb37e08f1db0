// Fixture of the object frame tests: the object fixture with the frame's
// constants written, outcome tables and the event table built from rows, live
// objects made by hand, characters and actors, and the move with collision
// answered by the test: each call fills the current query's contacts from
// `contact` and counts `contact.hits` (the object does not move).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "object_fixture.h"

namespace object_test {

// One outcome row; 0xFFFF is none.
struct Row {
    uint16_t event = 0xFFFF, spawn = 0xFFFF, sound = 0xFFFF;
    uint32_t arg_1 = 0, arg_2 = 0;
};

// What a faked move leaves in the current query.
struct Contact {
    uint32_t hits = 0;
    uint32_t record = 0;
    int32_t node = -1;
    uint8_t part = 0;
    float flinch = 0.0f;
    std::array<float, 3> position{};
    uint32_t contact = 0;
    std::array<float, 3> contact_position{};
    uint32_t wall = 0;
    std::array<float, 3> wall_position{};
    int32_t edge = 0;
    uint32_t plane = 0, plane_tri = 0;
    std::array<float, 3> plane_position{};
    uint32_t crossing = 0;
    std::array<float, 3> crossing_position{};
    std::array<float, 3> velocity{};
    std::array<float, 3> normal{0, 1, 0};
};

class FrameTest : public ObjectTest {
protected:
    static constexpr uint32_t frame_time = 0x800AB698, time_scale = 0x800AB6A0, freeze = 0x800CD360;
    static constexpr uint32_t area = 0x800E6EB0, event_table = 0x800B0EA4, first_character = 0x800CBE68;

    void SetUp() override {
        ObjectTest::SetUp();
        level.set_f32(frame_time, 1.0f);
        level.set_f32(time_scale, 1.0f);
        level.set_floats(area, {-1000, -1000, 1000, 1000});
        level.set_f32(0x800A9030, 1.0f);                  // animation rate factor
        level.set_floats(0x800A9040, {100.0f, 100.0f});  // approach limits
        level.set_f32(0x800A8F98, 1.0f);                  // full sway weight
        level.set_f32(0x800A9278, 1.0f);                  // trail spacing
        fakes.fake("coll_move").args({"mover", "x", "y", "z"}).stack(0x10, "class").then(
            [this](uint8_t*, kalvo_context* ctx) { fill_query(ctx); });
    }

    // An outcome table of 14 rows, those not given none.
    uint32_t outcome_table(const std::map<uint32_t, Row>& rows) {
        uint32_t t = level.alloc(0xC4);
        for (uint32_t i = 0; i < 14; ++i) {
            Row r = rows.count(i) ? rows.at(i) : Row{};
            level.set_u32(t + 8 * i, r.arg_1);
            level.set_u32(t + 8 * i + 4, r.arg_2);
            kalvo::write_u16(rdram, t + 0x70 + 2 * i, r.spawn);
            kalvo::write_u16(rdram, t + 0x8C + 2 * i, r.event);
            kalvo::write_u16(rdram, t + 0xA8 + 2 * i, r.sound);
        }
        return t;
    }
    void event_flags(uint16_t event, uint32_t flags) { level.set_u32(event_table + 8u * event, flags); }

    // A live object of a definition on a category list: its kind, a long life, age 0.
    uint32_t object(uint32_t definition, uint16_t kind, uint32_t category = 0) {
        uint32_t o = call(game::obj_alloc, {M, category}).v0;
        level.set_u32(o + 0xF8, defs->definition(definition));
        kalvo::write_u16(rdram, o + 2, kind);
        kalvo::write_u16(rdram, o + 0x124, 1000);
        level.set_f32(o + 0x118, 0.0f);
        return o;
    }
    uint32_t list_of(uint32_t category) const { return M + 0x30 + 20 * category; }
    bool live(uint32_t o) const { return (word(o + 0x40) & 0x100) != 0; }

    // A character record (its body actor at its start) at a position, on the used list after `after`.
    uint32_t character(float x, float y, float z, int16_t health = 10, uint32_t after = 0) {
        uint32_t c = level.alloc(0x15B0);
        kalvo::write_u8(rdram, c, 1);
        level.set_floats(c + 4, {x, y, z});
        level.set_u32(c + 0xF4, 0x08000000);
        kalvo::write_u16(rdram, c + 0xA74, static_cast<uint16_t>(health));
        kalvo::write_u16(rdram, c + 0x16C, static_cast<uint16_t>(health));
        level.set_u32(after == 0 ? first_character : after + 0x159C, c);
        return c;
    }
    // An actor record of a class at a position.
    uint32_t actor(int32_t class_id, float x = 0, float y = 0, float z = 0, uint16_t type = 1) {
        uint32_t a = level.alloc(0x370);
        kalvo::write_u8(rdram, a, 1);
        level.set_floats(a + 4, {x, y, z});
        level.set_u32(a + 0x14, level.class_record(static_cast<uint32_t>(class_id)));
        kalvo::write_u16(rdram, a + 0xD8, type);
        kalvo::write_u16(rdram, a + 0x16C, 10);
        return a;
    }

    // The events sent so far, in order.
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> out;
        for (const auto& c : fakes.calls_of("actor_broadcast_event")) out.push_back(c.a[2]);
        return out;
    }

    Contact contact;
    uint32_t moves = 0;
    float frame_time_in_move = 0.0f;

private:
    void fill_query(kalvo_context* ctx) {
        ++moves;
        frame_time_in_move = f32(frame_time);
        uint32_t q = word(query_pointer);
        for (uint32_t i = 0; i < 0xF0; i += 4) level.set_u32(q + i, 0);
        auto put = [&](uint32_t at, const std::array<float, 3>& v) { level.set_floats(at, {v[0], v[1], v[2]}); };
        level.set_u32(q + 0x00, contact.record);
        put(q + 0x08, contact.position);
        level.set_u32(q + 0x14, static_cast<uint32_t>(contact.node));
        kalvo::write_u8(rdram, q + 0x7A, contact.part);
        level.set_f32(q + 0x7C, contact.flinch);
        level.set_u32(q + 0x84, contact.contact);
        put(q + 0x8C, contact.contact_position);
        level.set_u32(q + 0x98, contact.wall);
        put(q + 0x9C, contact.wall_position);
        level.set_u32(q + 0xA8, static_cast<uint32_t>(contact.edge));
        level.set_u32(q + 0xAC, contact.plane);
        level.set_u32(q + 0xB0, contact.plane_tri);
        put(q + 0xB4, contact.plane_position);
        level.set_u32(q + 0xC0, contact.crossing);
        put(q + 0xC4, contact.crossing_position);
        put(q + 0xD4, contact.velocity);
        put(q + 0xE0, contact.normal);
        kalvo::set_result_u32(ctx, contact.hits);
    }
};

}  // namespace object_test
