// The actor services: messages and their delivery, the attached sound over faked
// sound services, the drops' burst, the tiers of type codes, the object emitted
// toward a point by record kind, and a behaviour's class defaults.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace messages_test {

namespace ac = game::actor;
namespace bh = game::behaviour;

// Runs the actor services against one record in emulated memory and checks what they write, return
// and pass on. The services they call, such as sound, random numbers and spawning, are replaced by
// fakes that log each call and can write results back, so a test sets up the record, makes the
// call, then reads both memory and the log. The fixture holds the record r, the behaviour b inside
// it, and a small pool of sound entries that the play fake hands out. Several tests call SetUp()
// again for a fresh record, while the fakes are installed just once.
constexpr uint32_t handler_at = 0x00300000;
constexpr uint32_t sound_list = 0x800C2238;
constexpr uint32_t drop_table = 0x800AE4FC, drop_low = 0x800A89F4, drop_high = 0x800A89F8;
constexpr uint32_t upright_w = 0x800A8A50, object_manager = 0x800C40FC;

// The handler is a plain function and cannot capture the fixture, so it reaches the current test's
// list through this pointer. SetUp() points it there and TearDown() clears it.
std::vector<std::array<uint32_t, 4>>* g_handled = nullptr;
void handler(uint8_t*, kalvo_context* ctx) {
    g_handled->push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                          static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r7)});
    // A recognisable result, so the test can see that delivery hands the handler's return value
    // back.
    kalvo::set_result_u32(ctx, 0x1234);
}

// Reads arguments that did not fit in the four registers. The MIPS calling convention reserves 16
// bytes at the stack pointer for those registers, so stack argument 0 is at r29 + 16. It must run
// inside the fake, while the caller's frame is still in place.
std::vector<uint32_t> stack_words(uint8_t* rdram, const kalvo_context* ctx, uint32_t first, uint32_t count) {
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < count; ++i) w.push_back(kalvo::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16 + 4 * (first + i)));
    return w;
}

class ServicesTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        handled.clear();
        g_handled = &handled;
        use_code({{handler_at, handler}});
        r = level.alloc(ac::size);
        // The behaviour is part of the record, not an allocation of its own.
        b = r + ac::behaviour;
        kalvo::write_u8(rdram, r, 1);
        level.set_floats(r + ac::position, {1, 2, 3});
        // Room for four entries of 36 bytes, matching the starting value of free_entries. Raising
        // one means raising the other.
        next_entry = level.alloc(36 * 4);
        played.clear();
        // On a repeated SetUp() the fakes are already installed. They capture this, so they work
        // on the new r, b and next_entry without being made again. free_entries and
        // stop_key_clears are not reset here and keep the values the test left.
        if (!first_set_up()) return;
        fakes.fake("snd_attached_list").returns(sound_list);
        // Takes the next free entry, which plays the id; none once `free_entries` are out.
        fakes.fake("snd_attached_play").args({"list", "id", "from", "follow"}).stack(0x10, "owner").then(
            [this](uint8_t* rdram, kalvo_context* ctx) {
                // Recorded before the check for a free entry, so a refused play is counted too.
                played.push_back(stack_words(rdram, ctx, 0, 1)[0]);
                if (free_entries == 0) return kalvo::set_result_u32(ctx, 0);
                --free_entries;
                kalvo::write_u32(rdram, next_entry + 0xC, static_cast<uint32_t>(ctx->r5));
                kalvo::set_result_u32(ctx, next_entry);
                next_entry += 36;
            });
        fakes.fake("snd_attached_stop").args({"list", "entry"});
        // With stop_key_clears set, this acts out a stop by owner that also lets go of the
        // attached entry.
        fakes.fake("snd_stop_key").args({"owner"}).then([this](uint8_t* rdram, kalvo_context*) {
            if (stop_key_clears) kalvo::write_u32(rdram, b + bh::attached_sound, 0);
        });
    }
    void TearDown() override { g_handled = nullptr; }
    void attach(uint32_t id) { call(game::actor_attach_sound, {r, b, id}); }
    void stop() { call(game::actor_stop_attached_sound, {r, b}); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        // Leaves out the list lookups, so the tests compare only the order of plays and stops.
        for (const fh_test::FakeCall& c : fakes.calls())
            if (c.name != "snd_attached_list") n.push_back(c.name);
        return n;
    }

    uint32_t r = 0, b = 0, next_entry = 0;
    int free_entries = 4;
    bool stop_key_clears = false;
    std::vector<uint32_t> played;  // the owner word of each play
    std::vector<std::array<uint32_t, 4>> handled;
};

using Names = std::vector<std::string>;

TEST_F(ServicesTest, MessagesAreFilledAndReachTheHandlerWithTheirArguments) {
    const uint32_t m = level.alloc(20);
    // The five values after the message address land in five consecutive words, in argument order.
    // 0xFFFFFFE7 reads back as -25 in the signed second word.
    call(game::actor_msg_init, {m, 0x80100000, 0xFFFFFFE7, 0x41CCCCCC, 0x80000, 0x80200000});
    EXPECT_EQ(word(m), 0x80100000u);
    EXPECT_EQ(static_cast<int32_t>(word(m + 4)), -25);
    EXPECT_EQ(word(m + 8), 0x41CCCCCCu);
    EXPECT_EQ(word(m + 12), 0x80000u);
    EXPECT_EQ(word(m + 16), 0x80200000u);

    EXPECT_EQ(call(game::actor_deliver_message, {r, b, m, 0x77}).v0, 0u) << "no handler: dropped";
    EXPECT_TRUE(handled.empty());
    // Only the hook changes between the two deliveries, so it alone decides between dropping the
    // message for 0 and returning the handler's result.
    level.set_u32(b + bh::message_hook, handler_at);
    EXPECT_EQ(call(game::actor_deliver_message, {r, b, m, 0x77}).v0, 0x1234u);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], (std::array<uint32_t, 4>{r, b, m, 0x77}));
}

TEST_F(ServicesTest, TheAttachedSoundPlaysOnceAndAnotherReplacesIt) {
    const uint32_t first = next_entry;
    attach(12);
    attach(12);
    EXPECT_EQ(names(), Names{"snd_attached_play"}) << "the sound that plays goes on";
    auto plays = fakes.calls_of("snd_attached_play");
    EXPECT_EQ(plays[0].a[0], sound_list);
    EXPECT_EQ(plays[0].a[1], 12u);
    EXPECT_EQ(plays[0].a[2], r + 4) << "starts at the record";
    EXPECT_EQ(plays[0].a[3], r + 4) << "and follows it";
    EXPECT_EQ(word(b + bh::attached_sound), first);
    fakes.clear_calls();
    attach(13);
    // The old entry is stopped before the new sound asks for one. The pool fake never takes
    // entries back, so the new sound gets the next one, 36 bytes on.
    EXPECT_EQ(names(), (Names{"snd_attached_stop", "snd_attached_play"}));
    EXPECT_EQ(fakes.calls_of("snd_attached_stop")[0].a[0], sound_list);
    EXPECT_EQ(fakes.calls_of("snd_attached_stop")[0].a[1], first);
    EXPECT_EQ(word(b + bh::attached_sound), first + 36);

    // Nothing free: no entry held, and the next call tries again.
    SetUp();
    free_entries = 0;
    attach(12);
    EXPECT_EQ(word(b + bh::attached_sound), 0u);
    free_entries = 1;
    attach(12);
    // The fake moved next_entry on after handing the entry out, so the entry now held is one step
    // behind it.
    EXPECT_EQ(word(b + bh::attached_sound), next_entry - 36);
}

TEST_F(ServicesTest, TheSoundOwnerFollowsTheRecordKind) {
    struct Case {
        uint8_t kind;
        bool is_record;            // the record itself
        // start is the owner word given to the play call and stop the key given to the stop call.
        // They differ for kind 3, which plays under 0xFFFFFFFF but stops key 0.
        uint32_t start, stop;      // otherwise
    } cases[] = {
        {0, false, 0x80345670, 0x80345670},  // the scenery's owner word +0x80
        {1, true, 0, 0},
        {2, true, 0, 0},
        {3, false, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Each case gets a fresh record but draws on the same count of free entries: four cases
        // use up all four. A fifth would need free_entries raised, or nothing would be attached
        // for stop() to act on.
        SetUp();
        fakes.clear_calls();
        kalvo::write_u8(rdram, r, c.kind);
        // Written for each kind, so kinds 1 to 3 also show that they ignore this word.
        level.set_u32(r + 0x80, 0x80345670);
        attach(12);
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0], c.is_record ? r : c.start);
        stop();
        auto keys = fakes.calls_of("snd_stop_key");
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].a[0], c.is_record ? r : c.stop);
    }
}

TEST_F(ServicesTest, StoppingStopsTheOwnersSoundsThenTheEntry) {
    stop();
    EXPECT_TRUE(names().empty()) << "nothing attached: nothing stopped";
    attach(12);
    const uint32_t entry = word(b + bh::attached_sound);
    fakes.clear_calls();
    stop();
    // The order matters: the stop by owner may already release the entry, so the attached word has
    // to be looked at again before the entry itself is stopped.
    EXPECT_EQ(names(), (Names{"snd_stop_key", "snd_attached_stop"}));
    EXPECT_EQ(fakes.calls_of("snd_attached_stop")[0].a[1], entry);
    EXPECT_EQ(word(b + bh::attached_sound), 0u);
    // An entry the owner's stop already let go of is not stopped twice.
    attach(12);
    fakes.clear_calls();
    // The fake now zeroes the attached word during the owner's stop, so no entry is left for a
    // second stop.
    stop_key_clears = true;
    stop();
    EXPECT_EQ(names(), Names{"snd_stop_key"});
}

TEST_F(ServicesTest, DropsBurstOncePerBit) {
    level.set_f32(drop_low, 0.5f);
    level.set_f32(drop_high, 1.5f);
    // Each row is a mask and an effect id, and the zero row ends the table. With the mask 0x2
    // passed below, row 0x1 shares no bit and is skipped, while 0x2 and 0x6 both match: ids 502
    // and 503 spawn in table order.
    const uint32_t rows[][2] = {{0x1, 501}, {0x2, 502}, {0x6, 503}, {0, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        level.set_u32(drop_table + 8 * i, rows[i][0]);
        level.set_u32(drop_table + 8 * i + 4, rows[i][1]);
    }
    // One draw for each row expected to spawn, with different values so that a draw reused for
    // both would show. Another matching row needs another value here.
    std::vector<float> draws = {0.25f, 0.75f};
    fakes.fake("rand_float_range").f12("low").f14("high").then([&draws](uint8_t*, kalvo_context* ctx) {
        ctx->f0.fl = draws.front();
        draws.erase(draws.begin());
    });
    std::vector<std::vector<uint32_t>> spawned;
    fakes.fake("fx_spawn_at_probe_hit").then([&spawned](uint8_t* rdram, kalvo_context* ctx) {
        std::vector<uint32_t> w = {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                                   static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r7)};
        for (uint32_t s : stack_words(rdram, ctx, 0, 2)) w.push_back(s);
        spawned.push_back(w);
    });
    const uint32_t flags = level.alloc(4);
    level.set_u32(flags, 0x100);
    // The bit is clear beforehand, so the result is 0, the drops spawn, and 0x100 becomes 0x110.
    EXPECT_EQ(call(game::actor_spawn_drops_once, {r, flags, 0x10, 0x2}).v0, 0u);
    EXPECT_EQ(word(flags), 0x110u);
    const uint32_t x = fbits(1), y = fbits(2), z = fbits(3);
    EXPECT_EQ(spawned, (std::vector<std::vector<uint32_t>>{{r, x, y, z, 502, fbits(0.25f)}, {r, x, y, z, 503, fbits(0.75f)}}));
    for (const fh_test::FakeCall& c : fakes.calls_of("rand_float_range")) {
        EXPECT_EQ(c.f12, 0.5f);
        EXPECT_EQ(c.f14, 1.5f);
    }
    // 0x110 & 0x30 leaves 0x10, which is returned. One bit already set is enough to hold back the
    // drops, and the missing 0x20 is not added to the flags.
    EXPECT_EQ(call(game::actor_spawn_drops_once, {r, flags, 0x30, 0x2}).v0, 0x10u) << "the bit already set";
    EXPECT_EQ(spawned.size(), 2u);
    EXPECT_EQ(word(flags), 0x110u);
}

TEST_F(ServicesTest, TiersOfTypeCodes) {
    const int32_t tiers[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 0, 0, 0, 8, 8, 9, 9, 0};  // types 1..21
    std::vector<std::pair<int32_t, int32_t>> cases;
    // The table starts at type 1, hence t - 1: type 3 reads tiers[2] and expects 1.
    for (int32_t t = 1; t <= 21; ++t) cases.push_back({t, tiers[t - 1]});
    // Tests both ends of the range 100 to 149, which is tier 5, together with the neighbours 99
    // and 150 and values below 1, which fall back to 0.
    cases.insert(cases.end(), {{99, 0}, {100, 5}, {149, 5}, {150, 0}, {0, 0}, {-1, 0}});
    int32_t type = 0;
    // type is captured by reference, so the one fake answers with whichever case the loop has set.
    fakes.fake("actor_type_code").args({"record"}).then([&type](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_s32(ctx, type);
    });
    for (auto [t, tier] : cases) {
        SCOPED_TRACE(t);
        type = t;
        EXPECT_EQ(static_cast<int32_t>(call(game::actor_tier_of, {r}).v0), tier);
    }
    EXPECT_EQ(fakes.calls_of("actor_type_code")[0].a[0], r);
}

TEST_F(ServicesTest, ObjectsEmittedTowardAPointByRecordKind) {
    level.set_f32(upright_w, 1.0f);
    level.set_floats(r + ac::velocity, {4, 5, 6});
    level.set_u32(b + bh::target, 0x80777770);
    std::vector<uint32_t> move_stack;
    fakes.fake("actor_move_with_query").then([&move_stack](uint8_t* rdram, kalvo_context* ctx) {
        // The first two stack arguments are addresses to write to. The fake returns a position of
        // (7, 8, 9), unlike the requested (10, 11, 12), so the spawn below shows which of the two
        // it used.
        const std::vector<uint32_t> out = move_stack = stack_words(rdram, ctx, 0, 4);
        for (uint32_t i = 0; i < 3; ++i) kalvo::write_f32(rdram, out[0] + 4 * i, 7.0f + static_cast<float>(i));
        kalvo::write_u32(rdram, out[1], 0x80AB0000);
    });
    auto quaternion = [](float first) {
        // Steps of 0.125 are exact in a float, so the results can be compared as raw words. The
        // starting value tells the aim from the tilt.
        return [first](uint8_t* rdram, kalvo_context* ctx) {
            for (uint32_t i = 0; i < 4; ++i)
                kalvo::write_f32(rdram, static_cast<uint32_t>(ctx->r4) + 4 * i, first + 0.125f * static_cast<float>(i));
        };
    };
    fakes.fake("actor_aim_dir").args({"out", "actor"}).then(quaternion(0.125f));
    fakes.fake("actor_tilt_to_floor_call").args({"out", "record"}).then(quaternion(0.5f));
    std::vector<uint32_t> params;
    fakes.fake("obj_spawn_from_params").args({"manager", "owner", "source", "counter"}).then(
        [&params](uint8_t* rdram, kalvo_context* ctx) { params = stack_words(rdram, ctx, 0, 16); });

    const uint32_t v[3] = {fbits(4), fbits(5), fbits(6)}, none[3] = {0, 0, 0};
    const uint32_t aim[4] = {fbits(0.125f), fbits(0.25f), fbits(0.375f), fbits(0.5f)};
    const uint32_t tilt[4] = {fbits(0.5f), fbits(0.625f), fbits(0.75f), fbits(0.875f)};
    const uint32_t upright[4] = {0, 0, 0, fbits(1.0f)};
    struct Case {
        // Kind 1 passes on its target, its velocity and the aim. Kind 3 passes on its velocity and
        // the floor tilt but no target. The others get no target, no velocity and the upright
        // orientation, though the record holds a velocity in each case.
        uint8_t kind;
        uint32_t aimed;
        const uint32_t* velocity;
        const uint32_t* orientation;
    } cases[] = {
        {0, 0, none, upright}, {1, 0x80777770, v, aim}, {2, 0, none, upright}, {3, 0, v, tilt},
        {4, 0, none, upright},  // kinds past 3 as scenery and objects
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        fakes.clear_calls();
        kalvo::write_u8(rdram, r, c.kind);
        call(game::actor_emit_effect_forward, {r, 42, fbits(10), fbits(11), fbits(12)});
        auto moves = fakes.calls_of("actor_move_with_query");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].a[0], r);
        EXPECT_EQ((std::array<uint32_t, 3>{moves[0].a[1], moves[0].a[2], moves[0].a[3]}),
                  (std::array<uint32_t, 3>{fbits(10), fbits(11), fbits(12)}));
        EXPECT_EQ(move_stack[2], 0u);
        EXPECT_EQ(move_stack[3], 1u);
        auto spawns = fakes.calls_of("obj_spawn_from_params");
        ASSERT_EQ(spawns.size(), 1u);
        EXPECT_EQ((std::array<uint32_t, 4>{spawns[0].a[0], spawns[0].a[1], spawns[0].a[2], spawns[0].a[3]}),
                  (std::array<uint32_t, 4>{object_manager, r, r, 0}));
        // The sixteen words in stack order: target, id, velocity, orientation, the position the
        // move returned, the word it wrote beside it, then three fixed values.
        std::vector<uint32_t> want = {c.aimed, 42};
        want.insert(want.end(), c.velocity, c.velocity + 3);
        want.insert(want.end(), c.orientation, c.orientation + 4);
        want.insert(want.end(), {fbits(7), fbits(8), fbits(9), 0x80AB0000, 0xFFFFFFFF, 1, 0});
        EXPECT_EQ(params, want);
    }
}

TEST_F(ServicesTest, ClassDefaults) {
    // Two health values are in play: classes 1, 4 and 12 take the 41 at 0x1A, class 7 takes the 70
    // at 0x18, and class 5 keeps the default 100. Skill comes from the class record for 1 and 12
    // and is otherwise 128. The draw byte is copied whenever there is a record.
    struct Case {
        int32_t class_id;  // -1: no class record
        uint16_t health;
        uint8_t skill, draw_byte;
    } cases[] = {{-1, 100, 128, 0}, {1, 41, 0x33, 9}, {4, 41, 128, 9}, {5, 100, 128, 9}, {7, 70, 128, 9}, {12, 41, 0x33, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.class_id);
        SetUp();
        // Filling the behaviour with a pattern first shows which fields get written: a field that
        // is skipped keeps 0xAB bytes rather than a zero that could pass for a default.
        for (uint32_t i = 0; i < bh::size; i += 4) level.set_u32(b + i, 0xABABABAB);
        uint32_t cls = 0;
        if (c.class_id >= 0) {
            cls = level.class_record(static_cast<uint32_t>(c.class_id));
            kalvo::write_u8(rdram, cls + 0x12, 9);
            kalvo::write_u16(rdram, cls + 0x18, 70);
            kalvo::write_u16(rdram, cls + 0x1A, 41);
            kalvo::write_u8(rdram, cls + 0x38, 0x33);
        }
        EXPECT_EQ(call(game::beh_defaults_from_class, {b, cls}).v0, c.health);
        EXPECT_EQ(u16(b + bh::health), c.health);
        EXPECT_EQ(u16(b + bh::start_health), c.health);
        EXPECT_EQ(byte(b + bh::skill), c.skill);
        EXPECT_EQ(byte(b + bh::draw_byte), c.draw_byte);
        EXPECT_EQ(word(b + bh::part_groups), 0xFFFFFFFFu);
        EXPECT_EQ(word(b + bh::group_override), 0u);
        EXPECT_EQ(word(b + bh::flags), 0xABABABABu) << "nothing else is touched";
    }
}

}  // namespace
}  // namespace actor_test
