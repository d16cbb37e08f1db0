// Animation states against a fake resource cache: requests queue the ROM read,
// delivery decodes the animation, and the switching rules; the decoded block's
// layout; failed loads; the offset-table block builder and the 16-bit float form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "anim_cache_fixture.h"
#include "anim_fixture.h"
#include "support/neighbour_fakes.h"
#include "world/world.h"
#include "world/animation/animation.h"

namespace anim_test {
namespace {

namespace st = game::anim::state;
using fh_test::AnimationRom;

using AnimStateTest = AnimCacheTest;

// Each stage starts from what the one before left, so their order matters: init, a queued read,
// the switch from no animation to 0, a frame with 0 playing on while 1 loads, then the switch to
// 1.
TEST_F(AnimStateTest, AFreshStateQueuesThenSwitches) {
    AnimationRom a = plain_animation(6), b = plain_animation(9);
    a.loop = 2;
    install({a, b});
    call(game::anim_state_init, {state});
    EXPECT_EQ(s16(state + st::current), -1);
    EXPECT_EQ(s16(state + st::requested), 0);

    // The result word tells of a switch, not of data being held. Here it is 0 because nothing is
    // loaded yet; further down it is 0 although animation 0 is held and playing.
    EXPECT_EQ(set(), 0u);
    EXPECT_EQ(word(state + st::entry), 0u);
    EXPECT_FALSE(ready());
    EXPECT_TRUE(cache->queued(bank.animation_rom(0)));
    EXPECT_EQ(set(), 0u);
    EXPECT_EQ(cache->loads, 1) << "a load under way is not queued twice";

    ASSERT_TRUE(cache->deliver(bank.animation_rom(0)));
    // Current is still -1 here, so taking up the very first animation counts as a switch and
    // answers 1. The state's frame count and loop frame follow from the delivered data.
    EXPECT_EQ(set(), 1u);
    EXPECT_TRUE(ready());
    EXPECT_EQ(s16(state + st::current), 0);
    EXPECT_EQ(s16(state + st::frames), 6);
    EXPECT_EQ(word(state + st::loop), 2u);
    release();
    EXPECT_EQ(word(state + st::entry), 0u);

    // Playing 0 at 3.5 with the wrapped flag and hold flag set, 1 is requested:
    // 0 plays on while 1 loads.
    at(state + st::time).f32(3.5f);
    kalvo::write_u16(rdram, state + st::wrapped, 1);
    at(state + st::flags).u32(st::hold);
    request(1);
    EXPECT_EQ(set(), 0u);
    EXPECT_TRUE(ready());
    EXPECT_EQ(s16(state + st::current), 0);
    EXPECT_EQ(s16(state + st::requested), 1);
    EXPECT_EQ(f32(state + st::time), 3.5f);
    release();

    // Read before the switch to show that animation 0 really was in the cache. The zero entry word
    // in the left state then comes from the state having been released, not from a missing load.
    uint32_t held0 = cache->entry(bank.animation_rom(0));
    cache->deliver(bank.animation_rom(1));
    EXPECT_EQ(set(), 1u);
    EXPECT_EQ(s16(state + st::current), 1);
    EXPECT_EQ(s16(state + st::requested), 1);
    EXPECT_EQ(s16(state + st::frames), 9);
    // The loop frame is widened to a word without its sign: 0xFFFF stays 0x0000FFFF, so code
    // testing for "no loop frame" must not compare with -1.
    EXPECT_EQ(word(state + st::loop), 0xFFFFu);
    EXPECT_EQ(f32(state + st::time), 0.0f);
    EXPECT_EQ(s16(state + st::wrapped), 0);
    EXPECT_EQ(word(state + st::flags), st::hold) << "flags survive a switch";
    // The state left behind: the old six words, its numbers both the old one.
    EXPECT_EQ(f32(left + st::time), 3.5f);
    EXPECT_EQ(s16(left + st::current), 0);
    EXPECT_EQ(s16(left + st::requested), 0);
    EXPECT_EQ(s16(left + st::frames), 6);
    EXPECT_EQ(s16(left + st::wrapped), 1);
    EXPECT_EQ(word(left + st::loop), 2u);
    EXPECT_EQ(word(left + st::entry), 0u) << "the old words as they were before this frame's load";
    EXPECT_EQ(word(left + st::flags), st::hold);
    EXPECT_NE(held0, 0u);
    release();
}

// The cases where no switch happens: what stays held and what the result word says.
TEST_F(AnimStateTest, SwitchingTable) {
    // Both animations are started once so that both are in the cache. No row can then answer 0
    // merely because its data is still loading, and the last switch back to 0 needs no delivery.
    install({plain_animation(4), plain_animation(5)});
    call(game::anim_state_init, {state});
    start(0);
    start(1);
    struct Row {
        const char* name;
        int16_t cur, req;
        uint32_t allowed;
        bool held;        // cur's data held afterwards
        int16_t cur_after;
    };
    // The bank has two animations, so 0 and 1 are the valid numbers, and -1, 2 and 7 fall outside.
    // A bad request keeps a valid current animation held; a bad current number leaves nothing
    // held.
    const Row rows[] = {
        {"req = cur", 0, 0, 1, true, 0},
        {"switching not allowed", 0, 1, 0, true, 0},
        {"req -1", 1, -1, 1, true, 1},
        {"req past the count", 1, 2, 1, true, 1},
        {"cur -1, req -1", -1, -1, 1, false, -1},
        {"cur past the count", 7, 7, 1, false, 7},
    };
    // Current is written directly to force each starting point. The time, the wrapped flag and the
    // marker in the left state are all values a switch would overwrite, so finding them unchanged
    // proves that none happened.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        kalvo::write_u16(rdram, state + st::current, static_cast<uint16_t>(r.cur));
        request(r.req);
        at(state + st::time).f32(2.25f);
        kalvo::write_u16(rdram, state + st::wrapped, 1);
        at(left).u32(0x5A5A5A5A);
        EXPECT_EQ(set(r.allowed), 0u);
        EXPECT_EQ(ready(), r.held);
        EXPECT_EQ(s16(state + st::current), r.cur_after);
        // An unusable request is neither clamped nor cleared: the number stays in the state as it
        // was asked for.
        EXPECT_EQ(s16(state + st::requested), r.req);
        EXPECT_EQ(f32(state + st::time), 2.25f);
        EXPECT_EQ(s16(state + st::wrapped), 1);
        EXPECT_EQ(word(left), 0x5A5A5A5Au) << "nothing is left behind without a switch";
        release();
    }
    // No result word and no second state: still a switch.
    kalvo::write_u16(rdram, state + st::current, 1);
    request(0);
    call(game::anim_set, {state, table, AnimBank::rom, 1, 0, 0});
    EXPECT_EQ(s16(state + st::current), 0);
    release();
    // Releasing with nothing held does nothing (the cache would be told entry 0).
    size_t before = fakes->calls_of("res_release").size();
    release();
    EXPECT_EQ(fakes->calls_of("res_release").size(), before);
}

// Unlike anim_set, anim_load takes the animation's number as an argument and makes it both current
// and requested. It follows the same two steps: the first call queues the read and answers 0, and
// a call after delivery answers 1.
TEST_F(AnimStateTest, LoadHoldAndTheEventAccessors) {
    AnimationRom a = plain_animation(8);
    a.events = {{3, 40, -1, {}, 1, 2}, {5, 41, 0, {}, 3, 4}};
    install({a});
    call(game::anim_state_init, {state});
    at(state + st::loop).u32(0x77);
    call(game::anim_state_init, {state});
    EXPECT_EQ(word(state + st::loop), 0x77u) << "init leaves the loop frame";

    EXPECT_EQ(call(game::anim_load, {state, table, AnimBank::rom, 0}).v0, 0u);
    cache->deliver(bank.animation_rom(0));
    EXPECT_EQ(call(game::anim_load, {state, table, AnimBank::rom, 0}).v0, 1u);
    EXPECT_EQ(s16(state + st::current), 0);
    EXPECT_EQ(s16(state + st::requested), 0);
    EXPECT_EQ(s16(state + st::frames), 8);
    // The list address is that of the first record, past the entry's head. Records are 28 bytes
    // apart with the id in the half at +2, so the second id is at 28 + 2 = 30.
    uint32_t events = call(game::anim_event_list, {state}).v0;
    EXPECT_EQ(call(game::anim_event_count, {state}).v0, 2u);
    EXPECT_EQ(kalvo::read_u16(rdram, events + 2), 40u);
    EXPECT_EQ(kalvo::read_u16(rdram, events + 28 + 2), 41u);
    // The state holds the address of a cache entry, and the entry's first word is the address of
    // the decoded block; anim_data follows both steps.
    EXPECT_EQ(call(game::anim_data, {state}).v0, word(word(state + st::entry)));
    release();
    // With one animation in the bank, 1 is just past the end and 0xFFFFFFFF is -1. Both must be
    // refused with no entry left in the state.
    for (uint32_t n : {1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(call(game::anim_load, {state, table, AnimBank::rom, n}).v0, 0u);
        EXPECT_EQ(word(state + st::entry), 0u);
    }

    // Nothing is held at this point: the last frame comes from the frame count kept in the state,
    // 8 - 1 = 7.
    call(game::anim_hold_last_frame, {state});
    EXPECT_EQ(f32(state + st::time), 7.0f);
    EXPECT_EQ(kalvo::read_u16(rdram, state + 0x16) & 1u, 1u) << "the hold bit lies in the half at +0x16";
}

// The count word comes from the bank: the accessor answers no more records than
// the event entry holds (its 8-byte head, then 28 bytes a record).
TEST_F(AnimStateTest, EventCountStopsAtTheEventEntry) {
    struct Case {
        int32_t count_word;
        uint32_t want;
    };
    // Two records make the entry 8 + 2 x 28 = 64 bytes, while a count of 3 would need 92. A count
    // below the capacity is believed, so 1 stays 1; the larger ones are cut to 2.
    const Case cases[] = {{2, 2}, {1, 1}, {3, 2}, {1000, 2}, {-1 /* the count of the events */, 2}};
    std::vector<AnimationRom> animations;
    // The count word belongs to the animation's data, so each case gets an animation of its own,
    // and its index in the bank is also its index in the case table.
    for (const Case& c : cases) {
        AnimationRom a = plain_animation(8);
        a.events = {{3, 40, -1, {}, 1, 2}, {5, 41, 0, {}, 3, 4}};
        a.event_count = c.count_word;
        animations.push_back(a);
    }
    install(animations);
    call(game::anim_state_init, {state});
    for (uint32_t n = 0; n < animations.size(); ++n) {
        SCOPED_TRACE(cases[n].count_word);
        // This first load only queues the read, so its answer is not checked; the one after
        // delivery must succeed.
        call(game::anim_load, {state, table, AnimBank::rom, n});
        cache->deliver(bank.animation_rom(n));
        ASSERT_EQ(call(game::anim_load, {state, table, AnimBank::rom, n}).v0, 1u);
        EXPECT_EQ(call(game::anim_event_count, {state}).v0, cases[n].want);
        release();
    }
}

// The decoded form: entries 0-4 copied, entry 5 rebuilt around the decoded channels.
TEST_F(AnimStateTest, DecodedBlockLayout) {
    // Ten frames, two translation channels and three rotation channels. The channel counts differ
    // so that swapping them would show in the sizes and in the header words below.
    AnimationRom a = plain_animation(10, 2, 3);
    install({a});
    std::vector<uint8_t> rom_form = a.block().image();
    call(game::anim_state_init, {state});
    set();
    cache->deliver(bank.animation_rom(0));
    uint32_t entry = cache->entry(bank.animation_rom(0));
    uint32_t block = word(entry);
    // A block is a count word followed by count + 1 offsets from the block's own start; the extra
    // offset marks the end of the last entry. Nested blocks such as entry 5 have the same form.
    auto offset = [&](uint32_t b, uint32_t i) { return word(b + 4 + 4 * i); };
    EXPECT_EQ(word(block), 6u);
    // Six entries need 4 + 7 x 4 = 32 bytes of table, so the first entry starts at 0x20.
    EXPECT_EQ(offset(block, 0), 0x20u);
    // The 0x30 is entry 5's table of 0x18 bytes and a header copy of 0x18. Each channel takes 10
    // frames x 16 bytes = 160, so two make 320 and three make 480. The tables before them take 16
    // bytes and, for three channels, 20 rounded up to 24.
    EXPECT_EQ(offset(block, 6) - offset(block, 5), 0x30u + (16 + 320) + (24 + 480));
    EXPECT_EQ(word(entry + 4), offset(block, 6)) << "the block is as large as its entries";
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t rom_start = 0, rom_end = 0;
        // The ROM form is a host byte array, so its big-endian offsets are put together byte by
        // byte rather than read through console memory.
        for (uint32_t k = 0; k < 4; ++k) {
            rom_start = (rom_start << 8) | rom_form[4 + 4 * i + k];
            rom_end = (rom_end << 8) | rom_form[8 + 4 * i + k];
        }
        // Lengths are compared before the bytes, as the loop below takes its bound from the ROM
        // form alone.
        ASSERT_EQ(offset(block, i + 1) - offset(block, i), rom_end - rom_start) << i;
        for (uint32_t k = 0; k < rom_end - rom_start; ++k)
            ASSERT_EQ(kalvo::read_u8(rdram, block + offset(block, i) + k), rom_form[rom_start + k]) << i << " " << k;
    }
    uint32_t e5 = block + offset(block, 5);
    EXPECT_EQ(word(e5), 3u);
    EXPECT_EQ(offset(e5, 0), 0x18u);
    EXPECT_EQ(word(e5 + 0x18 + 0x10), 3u);  // the header copy: N2
    EXPECT_EQ(word(e5 + 0x18 + 0x14), 2u);  // N1
    uint32_t translations = e5 + offset(e5, 1), rotations = e5 + offset(e5, 2);
    EXPECT_EQ(word(translations), 2u);
    EXPECT_EQ(word(rotations), 3u);
    // Channel 1, frame 7: 2 x (7, 14, -7); rotations the identity.
    uint32_t f = translations + offset(translations, 1) + 16 * 7;
    EXPECT_EQ(f32(f), 14.0f);
    EXPECT_EQ(f32(f + 4), 28.0f);
    EXPECT_EQ(f32(f + 8), -14.0f);
    // The last component of the last frame of the last channel: 24 + 2 x 160 + 16 x 9 + 12 = 500,
    // the final word of the 504-byte rotation block.
    EXPECT_EQ(f32(rotations + offset(rotations, 2) + 16 * 9 + 12), 1.0f);
    EXPECT_EQ(cache->freed, 1) << "the packed entry gave way";
}

// Animations whose streams cannot be decoded, banks whose offsets or streams
// reach outside the loaded block or whose smoothing would stall the loading
// thread, and failing allocations or unpacking: the slot is emptied (before
// anything outside the bank is read) and the state finds no data.
TEST_F(AnimStateTest, FailedLoadsEmptyTheSlot) {
    // In the rows below, byte 4 + 4 x 5 = 24 holds the start of the streams' entry and byte 28 its
    // end. Within that entry, +4 is the header's offset and +8 the translation table's.
    auto word_at = [](const std::vector<uint8_t>& b, uint32_t at) {
        return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    // This lambda hides the fixture's set() inside the test, which is why the states below are
    // driven through game::anim_set directly.
    auto set = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    struct Row {
        const char* name;
        // Runs on the description before it is packed, so the bank stays well formed around a bad
        // value. The damage member instead alters the packed bytes, for faults the packer would
        // not produce.
        void (*change)(AnimationRom&);
        bool fail_alloc, fail_unpack;
        std::function<void(std::vector<uint8_t>&)> damage = nullptr;  // of the bank's bytes
    };
    // For the rows that only damage bytes. Some examples: the moved header offset leaves 8 bytes
    // before the entry's end, fewer than the header takes, and the cut table keeps 20 of the 32
    // bytes that six entries need.
    auto none = [](AnimationRom&) {};
    const Row rows[] = {
        {"unknown mode", [](AnimationRom& a) { a.mode = 3; }, false, false},
        {"negative translation count", [](AnimationRom& a) { a.translation_channels = -1; }, false, false},
        {"negative rotation count", [](AnimationRom& a) { a.rotation_channels = -2; }, false, false},
        {"no frames", [](AnimationRom& a) { a.stream_frames = 0; }, false, false},
        {"frames unlike the header's", [](AnimationRom& a) { a.stream_frames = 5; }, false, false},
        {"2 GiB of channels", [](AnimationRom& a) { a.translation_channels = 0x02000000; }, false, false},
        {"allocation fails", [](AnimationRom&) {}, true, false},
        {"unpacking fails", [](AnimationRom&) {}, false, true},
        {"a channel table offset far outside memory", none, false, false,
         [&](std::vector<uint8_t>& b) { set(b, word_at(b, 4 + 4 * 5) + 8, 0x7FFFFFF0); }},
        {"the header past the streams' entry", none, false, false,
         [&](std::vector<uint8_t>& b) { set(b, word_at(b, 4 + 4 * 5) + 4, word_at(b, 28) - word_at(b, 24) - 8); }},
        {"the last entry past the block", none, false, false,
         [&](std::vector<uint8_t>& b) { set(b, 28, word_at(b, 28) + 0x100); }},
        {"an entry ending before its start", none, false, false,
         [&](std::vector<uint8_t>& b) { set(b, 4 + 4 * 2, word_at(b, 4 + 4 * 3) + 4); }},
        {"the motion record outside its entry", none, false, false,
         [&](std::vector<uint8_t>& b) { set(b, word_at(b, 4 + 4 * 3) + 4, 0x1000); }},
        {"a table cut short", none, false, false, [](std::vector<uint8_t>& b) { b.resize(20); }},
        {"more translation channels than the stream holds", [](AnimationRom& a) { a.translation_channels = 4; },
         false, false},
        {"curves of more segments than the stream holds",
         [](AnimationRom& a) {
             // One rotation channel has four component curves. The packer receives 4 x (31 + 6 +
             // 12 + 6) = 220 bits, while the 63 segments announced for a single curve would take
             // 63 x 38 = 2394.
             a.mode = 0;
             a.translation_channels = 0;
             a.rotation_channels = 1;
             a.translations = fh_test::BitPacker();
             a.rotations = fh_test::BitPacker();
             for (int c = 0; c < 4; ++c) {
                 a.rotations.put(0, 31);
                 a.rotations.put(63, 6);  // 63 segments
                 a.rotations.put(0, 12);
                 a.rotations.put(8, 6);  // of 38 bits each
             }
         },
         false, false},
        {"smoothing of 2048 frames over a half-width of 2048",
         [](AnimationRom& a) {
             // The whole animation is replaced, since the row starts from a four-frame one.
             // Smoothing work grows with frames times half-width: 2048 x 2048 is about 4.2 million
             // per channel.
             a = plain_animation(2048, 0, 2);
             a.smoothing = 2048;
         },
         false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs its own cache, or the bytes, failure switches and recorded calls of the
        // row before would carry over.
        fresh_cache();
        AnimationRom a = plain_animation(4);
        r.change(a);
        install({a});
        if (r.damage) {
            std::vector<uint8_t> bytes = a.block().image();
            r.damage(bytes);
            // Replaces the bytes that install provided. This has to come before the request and
            // delivery, which decode whatever the cache has been given.
            cache->provide(bank.animation_rom(0), bytes);
        }
        cache->fail_alloc = r.fail_alloc;
        cache->fail_unpack = r.fail_unpack;
        call(game::anim_state_init, {state});
        call(game::anim_set, {state, table, AnimBank::rom, 1, result, 0});
        // Delivery answers true even when the decoding fails; the failure shows only in the
        // emptied slot.
        ASSERT_TRUE(cache->deliver(bank.animation_rom(0)));
        EXPECT_EQ(cache->entry(bank.animation_rom(0)), 0u);
        // Bad data must be turned down before any block is allocated, and so must a failed
        // unpacking. The one row that gets as far as allocating is the one where the allocation
        // itself fails.
        EXPECT_EQ(fakes->calls_of("res_alloc_block").size(), r.fail_alloc ? 1u : 0u);
        // A marker, so that the 0 expected below must have been written by this call and not left
        // over from the earlier one.
        at(result).u32(0xBAD);
        call(game::anim_set, {state, table, AnimBank::rom, 1, result, 0});
        EXPECT_EQ(word(result), 0u);
        EXPECT_EQ(word(state + st::entry), 0u);
    }
}

// The smoothing bound leaves room: a long animation smoothed over a wide window loads.
TEST_F(AnimStateTest, WideSmoothingOfALongAnimationLoads) {
    // The same 2048 frames and two channels as the refused row above, but 2048 x 100 is only
    // 204,800 steps per channel. Together the two tests keep the bound from being drawn too tight
    // or dropped.
    AnimationRom a = plain_animation(2048, 0, 2);
    a.smoothing = 100;
    install({a});
    call(game::anim_state_init, {state});
    call(game::anim_set, {state, table, AnimBank::rom, 1, result, 0});
    ASSERT_TRUE(cache->deliver(bank.animation_rom(0)));
    EXPECT_NE(cache->entry(bank.animation_rom(0)), 0u);
    release();
}

class BlockBuilderTest : public AnimTest {};

TEST_F(BlockBuilderTest, AppendsFillTheUnsetOffsetsInOrder) {
    const uint32_t block = scratch, source = scratch + 0x400;
    for (uint32_t i = 0; i < 8; ++i) at(source + 4 * i).u32(0x11111111 * (i + 1));
    // 0xDEADBEEF marks an offset as unset. Only offset 0 is known at the start, 4 + 7 x 4 = 0x20;
    // each append finds the first marked offset and replaces it with the end of the new entry.
    call(game::blk_build_init, {block, 6});
    EXPECT_EQ(word(block), 6u);
    EXPECT_EQ(word(block + 4), 0x20u);
    for (uint32_t i = 1; i <= 6; ++i) EXPECT_EQ(word(block + 4 + 4 * i), 0xDEADBEEFu) << i;

    // The answer is the address of the new entry, and the offset after it becomes 0x20 + 8 = 0x28,
    // where the next entry will start.
    EXPECT_EQ(call(game::blk_build_append, {block, source, 8}).v0, block + 0x20);
    EXPECT_EQ(word(block + 8), 0x28u);
    EXPECT_EQ(word(block + 0x20), 0x11111111u);
    EXPECT_EQ(word(block + 0x24), 0x22222222u);
    // Without a source the space is only reserved.
    at(block + 0x28).u32(0xCAFEF00D);
    EXPECT_EQ(call(game::blk_build_append, {block, 0, 12}).v0, block + 0x28);
    EXPECT_EQ(word(block + 12), 0x34u);
    EXPECT_EQ(word(block + 0x28), 0xCAFEF00Du);
    // These are entries 2 to 5, the last free ones: 0x34 + 4 x 4 = 0x44, which lands in offset 6,
    // at byte 28.
    for (uint32_t i = 0; i < 4; ++i) call(game::blk_build_append, {block, source, 4});
    EXPECT_EQ(word(block + 28), 0x44u);

    // A full block takes nothing more and writes nothing.
    at(block + 0x44).u32(0x5A5A5A5A);
    EXPECT_EQ(call(game::blk_build_append, {block, source, 4}).v0, 0u);
    EXPECT_EQ(word(block + 0x44), 0x5A5A5A5Au);
    EXPECT_EQ(word(block + 28), 0x44u);

    // No entries: only the count and offset 0.
    at(block + 8).u32(0x77777777);
    call(game::blk_build_init, {block, 0});
    EXPECT_EQ(word(block), 0u);
    EXPECT_EQ(word(block + 4), 8u);
    EXPECT_EQ(word(block + 8), 0x77777777u);
    // Offset 0 is already set and there is no other, so an empty block counts as full from the
    // start.
    EXPECT_EQ(call(game::blk_build_append, {block, source, 4}).v0, 0u);
}

TEST_F(BlockBuilderTest, SixteenBitFloatsDropTheLowHalf) {
    struct Row {
        float value;
        uint32_t half;
    };
    // The form is the upper half of the float's bits, cut and not rounded. 1.00390625 is
    // 0x3F808000 and gives 0x3F80; 1.9999999 is 0x3FFFFFFF and gives 0x3FFF, where rounding would
    // reach 0x4000, or 2.0.
    for (Row r : {Row{1.0f, 0x3F80}, {1.00390625f, 0x3F80}, {-2.0f, 0xC000}, {1.9999999f, 0x3FFF}}) {
        EXPECT_EQ(call_f(game::float_to_f16, r.value, 0).v0, r.half) << r.value;
    }
    // The way back puts zeros in the low half: 0x3F80 becomes 0x3F800000, so values whose low half
    // was already zero return exactly.
    EXPECT_EQ(call(game::f16_to_float, {0x3F80}).f0, 1.0f);
}

}  // namespace
}  // namespace anim_test
