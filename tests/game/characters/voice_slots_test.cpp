// Voice slots: the level's pool built zeroed on its free list with the captions
// reset, slots taken and given back with only the holder's fields reset, the
// frame's countdown of lines and scripted faces, the caption handed back, the
// falling cooldown, and the eye and mouth frames by expression, blink and clock.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "voice_fixture.h"

namespace character_test {
namespace {

class VoiceSlotTest : public VoiceTest {
protected:
    static constexpr uint32_t P = 0x800E6BC0;
    static constexpr uint32_t records = 0x800E4810, record_size = 2284;

    void SetUp() override {
        VoiceTest::SetUp();
        at(0x800A8844).f32(0.0f).f32(30.0f).f32(2.0f);  // blink floor, period base, closing window
        for (uint32_t a = 0x800A87F0; a <= 0x800A8840; a += 4) at(a).f32(50.0f);
        at(0x800A87F4).f32(3.0f);  // the held line's blink
        at(0x800A88B0).f32(0.25f);
        at(frame_time_factor).f32(1.0f);
    }
    void init(uint32_t n) { call(game::caption_system_init, {P, n}); }
    std::vector<uint32_t> list(uint32_t header) const {
        std::vector<uint32_t> out;
        for (uint32_t s = word(header); s != 0 && out.size() < 100; s = word(s + 4)) out.push_back(s);
        return out;
    }
    std::vector<uint32_t> free_slots() const { return list(P + 8); }
    std::vector<uint32_t> used_slots() const { return list(P + 0x1C); }
    uint16_t mode(uint32_t s) const { return u16(s + 8); }
    uint16_t eye(uint32_t s) const { return u16(s + 0x16); }
    uint16_t mouth(uint32_t s) const { return u16(s + 0x18); }
    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    void frame() { call(game::caption_update_all, {P}); }
    void captions_on(bool on) {
        at(0x800CD340).s32(on ? 13 : 0);
        window = on;
        at(0x800CD230).u8(0).u8(0).u8(0).u8(1);
    }
    // A slot of its own, outside the pool, held by an actor of this type.
    uint32_t face(uint16_t type, uint16_t expression) {
        constexpr uint32_t s = 0x80790000, owner = 0x80791000;
        kalvo::write_u16(rdram, owner + 0xD8, type);
        at(s + 0x28).u32(owner);
        kalvo::write_u16(rdram, s + 0x14, expression);
        at(s + 0x38).u32(0);
        return s;
    }
};

TEST_F(VoiceSlotTest, InitBuildsTheLevelsPoolAndResetsTheCaptions) {
    for (uint32_t k = 0; k < 4; ++k) at(records + record_size * k).u32(1).u32(1);
    at(0x800ADF00).u32(5).f32(9.0f).u32(9);
    init(33);
    const auto alloc = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(alloc.size(), 1u);
    EXPECT_EQ(alloc[0].a[1], 33u * 60);
    EXPECT_EQ(alloc[0].a[2], 3u);
    EXPECT_EQ(alloc[0].a[3], 0x800A88A8u);
    const uint32_t block = word(P + 4);
    EXPECT_EQ(word(P), heap_base);
    EXPECT_EQ(block, heap_base + 16);
    EXPECT_EQ(word(P + 0x30), 33u);
    const auto free = free_slots();
    ASSERT_EQ(free.size(), 33u);
    EXPECT_EQ(word(P + 8 + 0x10), 33u) << "the free list's count";
    EXPECT_TRUE(used_slots().empty());
    for (uint32_t i = 0; i < 33; ++i) {
        SCOPED_TRACE(i);
        const uint32_t s = free[i];
        EXPECT_EQ(s, block + 60 * i);
        EXPECT_EQ(mode(s), 0);
        EXPECT_EQ(eye(s), 1);
        EXPECT_EQ(mouth(s), 0);
        EXPECT_EQ(static_cast<int32_t>(word(s + 0x34)), -1);
        for (uint32_t off : {0x0Cu, 0x10u, 0x1Cu, 0x20u, 0x24u, 0x28u, 0x2Cu, 0x30u, 0x38u}) EXPECT_EQ(word(s + off), 0u);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(word(records + record_size * k), 0u);
        EXPECT_EQ(word(records + record_size * k + 4), 0u);
    }
    EXPECT_EQ(word(0x800ADF00), 0u);
    EXPECT_EQ(f(0x800ADF04), 0.0f);
    EXPECT_EQ(word(0x800ADF08), 0u);

    // Without a block the pool stays empty; the captions are reset all the same.
    heap_fails = true;
    at(records).u32(1);
    init(33);
    EXPECT_EQ(word(P), 0u);
    EXPECT_EQ(word(P + 0x30), 0u);
    EXPECT_TRUE(free_slots().empty());
    EXPECT_EQ(word(records), 0u);
    EXPECT_EQ(call(game::cue_voice_slot_alloc, {P}).v0, 0u);
}

TEST_F(VoiceSlotTest, AllocResetsOnlyTheHoldersFieldsAndFreeReturnsToTheHead) {
    init(2);
    const uint32_t s = free_slots()[0];
    at(s + 8).u16(3).u16(0).f32(5).s32(9).u16(4).u16(6).u16(7).u16(0).f32(1).f32(2).f32(3).u32(0x80111111).u32(0x80222222)
        .u16(11).u16(12).s32(13).u32(1);
    constexpr uint32_t actor = 0x80780000;
    call(game::cue_voice_slot_acquire, {actor});
    EXPECT_EQ(word(actor + 0x334), s);
    EXPECT_EQ(word(s + 0x28), actor);
    EXPECT_EQ(used_slots(), (std::vector<uint32_t>{s}));
    // Kept: mode, length, definition, expression, mouth frame, handle.
    EXPECT_EQ(mode(s), 3);
    EXPECT_EQ(f(s + 0x0C), 5.0f);
    EXPECT_EQ(word(s + 0x10), 9u);
    EXPECT_EQ(u16(s + 0x14), 4);
    EXPECT_EQ(mouth(s), 7);
    EXPECT_EQ(u16(s + 0x30), 11);
    // Reset: eye frame, times, priority, caption, last pick, hold.
    EXPECT_EQ(eye(s), 1);
    EXPECT_EQ(word(s + 0x1C), 0u);
    EXPECT_EQ(word(s + 0x20), 0u);
    EXPECT_EQ(word(s + 0x24), 0u);
    EXPECT_EQ(u16(s + 0x32), 0);
    EXPECT_EQ(word(s + 0x2C), 0u);
    EXPECT_EQ(static_cast<int32_t>(word(s + 0x34)), -1);
    EXPECT_EQ(word(s + 0x38), 0u);

    const uint32_t other = 0x80781000, third = 0x80782000;
    call(game::cue_voice_slot_acquire, {other});
    at(third + 0x334).u32(0x80999999);
    call(game::cue_voice_slot_acquire, {third});
    EXPECT_EQ(word(third + 0x334), 0u) << "the pool is empty";

    call(game::cue_voice_slot_release, {actor});
    EXPECT_EQ(word(actor + 0x334), 0u);
    EXPECT_EQ(free_slots(), (std::vector<uint32_t>{s}));
    EXPECT_EQ(used_slots().size(), 1u);
    call(game::cue_voice_slot_release, {actor});  // no slot: only the word is written
    EXPECT_EQ(free_slots(), (std::vector<uint32_t>{s}));

    call(game::cue_voice_slot_pool_free, {P});
    ASSERT_EQ(fakes.calls_of("heap_free").size(), 1u);
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], heap_base);
    EXPECT_EQ(word(P), 0u);
    EXPECT_EQ(word(P + 0x30), 0u);
    call(game::cue_voice_slot_pool_free, {P});
    EXPECT_EQ(fakes.calls_of("heap_free").size(), 1u) << "nothing left to free";
}

TEST_F(VoiceSlotTest, FrameCountsLinesDownHandsCaptionsBackAndLowersTheCooldown) {
    init(4);
    std::vector<uint32_t> s;
    for (uint32_t i = 0; i < 4; ++i) {
        call(game::cue_voice_slot_acquire, {0x80780000 + 0x1000 * i});
        s.push_back(word(0x80780000 + 0x1000 * i + 0x334));
    }
    at(frame_time_factor).f32(4.0f);
    captions_on(false);
    // A scripted face of 10 ends on the third frame; a line ends with captions off.
    call(game::cue_voice_slot_set, {s[0], 2, fbits(10.0f)});
    kalvo::write_u16(rdram, s[1] + 8, 1);
    at(s[1] + 0x1C).f32(4.0f);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        frame();
        EXPECT_EQ(mode(s[0]), n < 3 ? 3 : 0);
        EXPECT_EQ(f(s[0] + 0x1C), n < 3 ? 10.0f - 4 * n : 0.0f);
        EXPECT_EQ(f(s[3] + 0x24), -4.0f * n) << "the cooldown falls without a floor";
    }
    EXPECT_EQ(mode(s[1]), 0) << "captions off: straight to idle";
    EXPECT_EQ(word(s[1] + 0x2C), 0u);
    EXPECT_EQ(f(0x800ADF04), 12.0f);
    EXPECT_EQ(word(0x800ADF08), 12u);

    // With captions on the line closes; its caption is handed back once finished.
    captions_on(true);
    const uint32_t r = records + record_size;
    at(r).u32(1);
    kalvo::write_u16(rdram, r + 0x8CC, 4);
    at(s[2] + 0x2C).u32(r);
    kalvo::write_u16(rdram, s[2] + 8, 1);
    at(s[2] + 0x1C).f32(3.0f);
    frame();
    EXPECT_EQ(mode(s[2]), 2);
    EXPECT_EQ(word(s[2] + 0x2C), r);
    frame();
    EXPECT_EQ(mode(s[2]), 0);
    EXPECT_EQ(word(s[2] + 0x2C), 0u);
    EXPECT_EQ(word(r), 0u) << "the record is free again";
    // A closing slot without a caption waits for its next line.
    kalvo::write_u16(rdram, s[3] + 8, 2);
    frame();
    EXPECT_EQ(mode(s[3]), 2);
    EXPECT_EQ(call(game::cue_voice_any_speaking, {P}).v0, 0u);
    kalvo::write_u16(rdram, s[3] + 8, 1);
    EXPECT_EQ(call(game::cue_voice_any_speaking, {P}).v0, 1u);
    // Scripted faces take only expressions 1 to 6, on a slot.
    call(game::cue_voice_slot_set, {s[0], 7, fbits(3.0f)});
    call(game::cue_voice_slot_set, {s[0], 0, fbits(3.0f)});
    call(game::cue_voice_slot_set, {0, 2, fbits(3.0f)});
    EXPECT_EQ(mode(s[0]), 0);
}

TEST_F(VoiceSlotTest, FacesFollowExpressionBlinkAndClock) {
    struct Row {
        uint16_t type, expression;
        uint32_t hold;
        float timer;  // before the frame (factor 1)
        uint16_t eye, mouth;
        float timer_after;
    } rows[] = {
        {118, 14, 0, 9, 1, 0, 9},   // no face: eyes by expression 14 only
        {108, 3, 0, 9, 0, 0, 9},
        {101, 6, 0, 5, 7, 0, 5},    // never blinks
        {101, 2, 0, 10, 1, 1, 9},   // open
        {101, 2, 0, 2.5f, 0, 1, 1.5f},  // in the closing window
        {101, 4, 1, 10, 5, 5, 9},   // held: the blink frame
        {101, 3, 0, 10, 2, 2, 9},
        {101, 5, 0, 2.5f, 6, 0, 1.5f},
        {101, 13, 0, 5, 7, 13, 5},  // table T3, no blink
        {101, 14, 0, 5, 8, 23, 5},  // table T4
        {101, 1, 1, 10, 0, 1, 2},   // held line: the timer restarts at 3, the eyes stay shut
    };
    // Mouth tables: T1..T4 hold 10 + i, 20 + i...; the clock gives n = 4 for rate 0.5.
    for (uint32_t i = 0; i < 10; ++i) {
        at(0x800AE4CC + i).u8(static_cast<uint8_t>(10 + i));
        at(0x800AE4E4 + i).u8(static_cast<uint8_t>(9 + i));
    }
    for (uint32_t i = 0; i < 3; ++i) at(0x800AE4F0 + i).u8(static_cast<uint8_t>(22 + i));
    at(0x800ADF04).f32(8.5f).u32(1);
    for (uint32_t a = 0x800A8808; a <= 0x800A8838; a += 8) at(a).f32(0.5f);
    at(0x800A883C).f32(0.5f);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " expression " << r.expression);
        const uint32_t s = face(r.type, r.expression);
        at(s + 0x38).u32(r.hold);
        at(s + 0x20).f32(r.timer);
        kalvo::write_u16(rdram, s + 0x16, 99);
        call(game::cue_voice_slot_animate, {s});
        EXPECT_EQ(eye(s), r.eye);
        EXPECT_EQ(mouth(s), r.mouth);
        EXPECT_EQ(f(s + 0x20), r.timer_after);
    }
    // The flicker: mouth shut on ticks whose low six bits are 0.
    const uint32_t s = face(101, 0);
    at(s + 0x20).f32(10);
    at(0x800ADF08).u32(0x40);
    call(game::cue_voice_slot_animate, {s});
    EXPECT_EQ(mouth(s), 0);
    at(0x800ADF08).u32(0x41);
    call(game::cue_voice_slot_animate, {s});
    EXPECT_EQ(mouth(s), 1);
    const uint32_t talking = face(101, 7);
    call(game::cue_voice_slot_animate, {talking});
    EXPECT_EQ(mouth(talking), 14) << "T1[n mod 10] with n = trunc(8.5 x 0.5)";
}

TEST_F(VoiceSlotTest, ABlinkPeriodEndsOnOpenEyesAndAZeroPeriodCountsAsOne) {
    struct Row {
        uint16_t expression;
        float period;
        uint32_t draw;
        uint16_t eye;
        float timer;
    } rows[] = {
        {4, 50.0f, 57, 3, 30.0f + 7},  // 57 % 50
        {5, 50.9f, 57, 4, 30.0f + 7},
        {4, 0.5f, 57, 3, 30.0f},       // truncates to 0: taken as 1
        {4, -8.0f, 57, 3, 30.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.period);
        const uint32_t s = face(101, r.expression);
        at(r.expression == 4 ? 0x800A8800 : 0x800A8804).f32(r.period);
        at(s + 0x20).f32(0.5f);
        at(s + 0x38).u32(1);
        kalvo::write_u16(rdram, s + 0x16, 2);
        script({r.draw});
        call(game::cue_voice_slot_animate, {s});
        EXPECT_EQ(eye(s), r.eye) << "the open-eye frame, not the frame left before";
        EXPECT_EQ(f(s + 0x20), r.timer);
        EXPECT_EQ(word(s + 0x38), 0u) << "a new period ends the hold";
    }
}

}  // namespace
}  // namespace character_test
