// Probes and trial moves: what they borrow for the move with collision they put
// back, and what they report.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "characters/characters.h"
#include "game/characters/services_fixture.h"

namespace services_test {
namespace probes_test {

// The word at query_ptr holds the address of the current query record. Bytes +4 to +7 of the
// profile at probe are the option bytes that the tests seed and compare.
constexpr uint32_t query_ptr = 0x800EA264, probe = 0x800EA448;
// Two distinct marker values: old_query stands before a call and fake_query is what the faked move
// leaves, so a check can tell a restored pointer from one left alone. The tests compare them as
// words and never read through them.
constexpr uint32_t old_query = 0x80400000, fake_query = 0x80777000;

// Each test replaces coll_move with a fake that spoils the state it can reach, runs one probe
// routine and compares memory afterwards. A word that has its old value again was put back by the
// routine, because the fake is sure to have changed it.
class ProbesTest : public ServicesTest {
protected:
    // A snapshot from inside coll_move. Borrowed values are gone once the routine returns, so
    // checks on them must read this. It keeps the latest move alone, as each call overwrites it.
    struct Seen {
        uint32_t profile = 0, query = 0;
        uint8_t bytes[4] = {};
    };
    // coll_move moves the mover to (after_x, 99, after_z) on triangle 0x80456780,
    // overwrites all of its first 52 bytes, the query pointer and the probe
    // profile's option bytes, and notes what it was given.
    void fake_move(float after_x, float after_z) {
        // The first four arguments come in registers and the profile on the stack at 0x10, which
        // is argument index 4 for arg_u32.
        fakes.fake("coll_move").args({"mover", "x", "y", "z"}).stack(0x10, "profile").then(
            [this, after_x, after_z](uint8_t* rd, kalvo_context* ctx) {
                uint32_t m = static_cast<uint32_t>(ctx->r4);
                seen.profile = kalvo::arg_u32(rd, ctx, 4);
                seen.query = kalvo::read_u32(rd, query_ptr);
                // The bytes must be noted before the writes below replace them, or the snapshot
                // would show the fake's own values.
                for (uint32_t i = 0; i < 4; ++i) seen.bytes[i] = kalvo::read_u8(rd, probe + 4 + i);
                // Each word gets its own marker. The position and triangle writes then replace
                // words 1 to 4, so words 0 and 5 to 12 keep theirs.
                for (uint32_t i = 0; i < 13; ++i) kalvo::write_u32(rd, m + 4 * i, 0xA0A0A000 + i);
                kalvo::write_f32(rd, m + 4, after_x);
                // No test requests the height 99, so a result that took its y from the mover would
                // stand out.
                kalvo::write_f32(rd, m + 8, 99.0f);
                kalvo::write_f32(rd, m + 12, after_z);
                kalvo::write_u32(rd, m + 0x10, 0x80456780);
                kalvo::write_u32(rd, query_ptr, fake_query);
                for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rd, probe + 4 + i, static_cast<uint8_t>(0xE0 + i));
            });
    }
    // A mover whose first 52 bytes are a known pattern.
    uint32_t mover(uint8_t kind = 1) {
        uint32_t m = record(kind);
        for (uint32_t i = 0; i < 13; ++i) set_word(m + 4 * i, 0x5000 + i);
        // Word 0 of the pattern has just overwritten the kind in the first byte, so it is written
        // again.
        kalvo::write_u8(rdram, m, kind);
        return m;
    }
    void setup_probe_bytes() {
        set_word(query_ptr, old_query);
        for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rdram, probe + 4 + i, static_cast<uint8_t>(0x10 + i));
    }
    uint8_t probe_byte(uint32_t i) { return kalvo::read_u8(rdram, probe + 4 + i); }
    Seen seen;
};

TEST_F(ProbesTest, MoveWithQueryRestoresWhatItBorrowsAndReportsTheRequestedHeight) {
    fake_move(4.5f, -2.5f);
    setup_probe_bytes();
    // The stop position goes to out and the triangle to out_tri.
    uint32_t m = mover(), out = take(16), out_tri = take(16);
    uint32_t before[13];
    for (uint32_t i = 0; i < 13; ++i) before[i] = word(m + 4 * i);
    // Both option values are wider than a byte on purpose: 0x2B4 arrives as 0xB4 in byte +4 and
    // 0x1C6 as 0xC6 in byte +6.
    call(game::actor_move_with_query, {m, fbits(1.0f), fbits(7.25f), fbits(3.0f), out, out_tri, 0x1C6, 0x2B4});
    // During the move: a query record of the probe's own, the requested bytes.
    EXPECT_EQ(seen.profile, probe);
    EXPECT_NE(seen.query, old_query);
    EXPECT_NE(seen.query, 0u);
    EXPECT_EQ(seen.bytes[0], 0xB4);
    EXPECT_EQ(seen.bytes[2], 0xC6);
    // After it: the header, the pointer and bytes +4 / +6 are back; the rest is the move's.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(word(m + 4 * i), before[i]) << i;
    // The restored header is six words, 24 bytes; from +0x18 on, the mover keeps what the move
    // wrote.
    for (uint32_t i = 6; i < 13; ++i) EXPECT_EQ(word(m + 4 * i), 0xA0A0A000 + i) << i;
    EXPECT_EQ(word(query_ptr), old_query);
    EXPECT_EQ(probe_byte(0), 0x10);
    EXPECT_EQ(probe_byte(2), 0x12);
    EXPECT_EQ(probe_byte(1), 0xE1);
    EXPECT_EQ(probe_byte(3), 0xE3);
    // x and z are where the move stopped, but y is the requested 7.25 and not the mover's 99.
    EXPECT_VEC_EQ(vec(out), 4.5f, 7.25f, -2.5f);
    // The triangle sits at +0x10, inside the restored header, so it has to be read before the
    // header goes back.
    EXPECT_EQ(word(out_tri), 0x80456780u);
}

TEST_F(ProbesTest, WalkProbeStandsOnTheFloorWhereTheWalkStops) {
    fake_move(4.0f, 1.0f);
    uint32_t tri = lone({{{0, 0, -50, 0}, {0, 0, 50, 0}, {50, 25, 0, 0}}});  // y = x / 2
    // The answer 2 differs from the move's 99 and the point's 9, so a y of 2 in the result must
    // come from this call.
    fakes.fake("floor_height_at").args({"tri", "x", "z"}).returns_f0(2.0f);
    uint32_t m = mover(), point = take(16), out = take(16);
    set_vec(point, 9, 9, 9);
    EXPECT_EQ(call(game::actor_probe_walk_to, {m, point, out}).v0, out);
    EXPECT_VEC_EQ(vec(out), 4.0f, 2.0f, 1.0f);
    auto calls = fakes.calls_of("floor_height_at");
    ASSERT_EQ(calls.size(), 1u);
    // The floor is asked for on the triangle the move ended on, at the x where it stopped, not at
    // the target's 9.
    EXPECT_EQ(calls[0].a[0], 0x80456780u);
    EXPECT_EQ(calls[0].a[1], fbits(4.0f));
    (void)tri;
}

TEST_F(ProbesTest, EffectProbeRestoresItsBytesAndSpawnsAtTheStop) {
    fake_move(6.0f, -1.0f);
    setup_probe_bytes();
    // The vector (3, 4, 0) has length 5, which gives the exact direction (0.6, 0.8, 0) for the
    // spawn checks.
    fakes.fake("rand_vec3_near").args({"out", "ref", "t"}).then([](uint8_t* rd, kalvo_context* ctx) {
        uint32_t out = static_cast<uint32_t>(ctx->r4);
        kalvo::write_f32(rd, out, 3.0f);
        kalvo::write_f32(rd, out + 4, 4.0f);
        kalvo::write_f32(rd, out + 8, 0.0f);
    });
    fakes.fake("fx_spawn_at_point").args({"pool", "counter", "kind", "dx"}).stack(0x10, "dy").stack(0x14, "dz")
        .stack(0x18, "x").stack(0x1C, "y").stack(0x20, "z").stack(0x24, "tri").stack(0x28, "param");
    uint32_t a = mover();
    uint32_t before[6];
    for (uint32_t i = 0; i < 6; ++i) before[i] = word(a + 4 * i);
    call(game::fx_spawn_at_probe_hit, {a, fbits(1.0f), fbits(8.5f), fbits(2.0f), 17, fbits(0.75f)});
    // This probe clears bytes +5 and +7 for its move, the two that the query move leaves alone.
    EXPECT_EQ(seen.bytes[1], 0);
    EXPECT_EQ(seen.bytes[3], 0);
    EXPECT_NE(seen.query, old_query);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(word(a + 4 * i), before[i]) << i;
    EXPECT_EQ(word(query_ptr), old_query);
    EXPECT_EQ(probe_byte(1), 0x11);
    EXPECT_EQ(probe_byte(3), 0x13);
    EXPECT_EQ(probe_byte(0), 0xE0);  // not borrowed, left as the move put it

    auto ref = fakes.calls_of("rand_vec3_near");
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_EQ(ref[0].a[2], fbits(0.25f));
    auto spawn = fakes.calls_of("fx_spawn_at_point");
    ASSERT_EQ(spawn.size(), 1u);
    const auto& s = spawn[0];
    EXPECT_EQ(s.a[0], 0x800C416Cu);
    EXPECT_EQ(s.a[1], 0u);
    EXPECT_EQ(s.a[2], 17u);
    // Arguments from the fifth on are read from the caller's stack after the call has returned,
    // which relies on nothing having overwritten them since.
    auto stack = [&](uint32_t off) { return word(s.sp + off); };
    // The direction is normalised and scaled by 409.6: 3 / 5 gives 245.76 for dx and 4 / 5 gives
    // 327.68 for dy.
    EXPECT_FLOAT_EQ(std::bit_cast<float>(s.a[3]), 0.6f * 409.6f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(stack(0x10)), 0.8f * 409.6f);
    EXPECT_EQ(std::bit_cast<float>(stack(0x14)), 0.0f);
    EXPECT_EQ(std::bit_cast<float>(stack(0x18)), 6.0f);
    // As in the query move, the height is the requested one, while x, z and the triangle come from
    // the stop.
    EXPECT_EQ(std::bit_cast<float>(stack(0x1C)), 8.5f);
    EXPECT_EQ(std::bit_cast<float>(stack(0x20)), -1.0f);
    EXPECT_EQ(stack(0x24), 0x80456780u);
    EXPECT_EQ(std::bit_cast<float>(stack(0x28)), 0.75f);
}

TEST_F(ProbesTest, TrialMoveChoosesTheClassProfileAndKeepsTheActor) {
    struct Case {
        const char* what;
        int32_t id;
        uint32_t actor_flags, behaviour;
        bool down;
        uint32_t profile;
    };
    // The behaviour bits matter for some classes only: 0x8 moves a downed class 1 from 0x800EA308
    // to 0x800EA288, while class 3 with 0xFF gets the same profile as class 5 with none.
    const Case cases[] = {
        {"character actor of class 5", 5, 0x08000000, 0, false, 0x800EA388},
        {"class 11", 11, 0, 0, false, 0x800EA2C8},
        {"class 1 down, flag 0x8", 1, 0, 0x8, true, 0x800EA288},
        {"class 1 down", 1, 0, 0, true, 0x800EA308},
        {"class 12 with flag 0x4", 12, 0, 0x4, false, 0x800EA308},
        {"class 1 standing, flag 0x1", 1, 0, 0x1, false, 0x800EA2C8},
        {"class 3", 3, 0, 0xFF, false, 0x800EA388},
    };
    fake_move(0, 0);
    for (const Case& c : cases) {
        // The previous case left fake_query here; without this reset the pointer check at the end
        // of the loop could pass on a stale value.
        set_word(query_ptr, old_query);
        uint32_t a = mover();
        class_of(c.id, a).behaviour(c.behaviour);
        uint32_t before[13];
        for (uint32_t i = 0; i < 13; ++i) before[i] = word(a + 4 * i);
        set_flags(a, c.actor_flags);
        // Zero in the half word at +0x16C is what counts as down; 20 stands for an actor still up.
        kalvo::write_u16(rdram, a + 0x16C, c.down ? 0 : 20);
        uint32_t chosen = take(16);
        call(game::actor_move_by_class_profile, {a, fbits(1), fbits(2), fbits(3), chosen});
        EXPECT_EQ(seen.profile, c.profile) << c.what;
        EXPECT_EQ(word(chosen), c.profile) << c.what;
        // Here all 13 words come back, not just the six of the query move, so the trial leaves no
        // trace in the actor's first 52 bytes.
        for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(word(a + 4 * i), before[i]) << c.what << " word " << i;
        // The query pointer is the move's: its results stay for the caller.
        EXPECT_EQ(word(query_ptr), fake_query) << c.what;
    }
    // Without a pointer for the choice nothing is written.
    uint32_t a = mover();
    class_of(11, a);
    // The last case left 0x800EA388 in seen.profile, so the value checked next can only come from
    // this call.
    call(game::actor_move_by_class_profile, {a, fbits(1), fbits(2), fbits(3), 0});
    EXPECT_EQ(seen.profile, 0x800EA2C8u);
}

}  // namespace
}  // namespace services_test
