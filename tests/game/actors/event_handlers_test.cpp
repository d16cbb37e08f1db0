// The event table's handlers, called by address as the table names them, over
// faked neighbours: the hit handlers' switches, the sound handler's class-6
// toggle, the flash on the views that see the point, level events for a
// character and for others, the floor-point handlers on blocked triangles, the
// filtered handlers' bit test, the removal in its order, and the small ones.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace event_handlers_test {

namespace ac = game::actor;
namespace bh = game::behaviour;

// The views form a list linked through the word at +4 of each record, with its head and its count
// in separate globals. The flash test builds such a list by hand.
constexpr uint32_t views_head = 0x800CBF68, views_count = 0x800CBF78;
// Three separate uses: the results handler passes on the word at char_first and tests the signed
// word at char_count, and the placing handler passes on the word at char_used.
constexpr uint32_t char_first = 0x800CBE4C, char_count = 0x800CBE50, char_used = 0x800CBE68;
constexpr uint32_t level_number = 0x800C42FC, freeze = 0x800CD360;
constexpr uint32_t world_requests = 0x800E3A38, effect_kinds = 0x800C0CC0;
// Float factors for the small integers packed into an event's words. A handler multiplies a packed
// byte or halfword by one of these, so the tests pick factors such as 0.5 that give exact
// products.
constexpr uint32_t event_radius = 0x800A9820, event_strength = 0x800A9824;
constexpr uint32_t shake_radius_a = 0x800A9818, shake_radius_b = 0x800A981C;

// The event point as raw float bits. Handlers forward these words untouched, so the tests can
// compare them as integers with no rounding question.
constexpr uint32_t w0 = 0x3F800000, w1 = 0x40000000, w2 = 0x40400000;  // (1, 2, 3)

// Runs one handler at a time by its address and records what it asks of its neighbours. The
// handler's receiver and second party are real records in console memory, while the routines it
// calls are replaced by fakes that log their words and then run a hook if the test has set one.
class EventHandlerTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        // The two records and the view list are set before the early return below, so they hold
        // fresh values even when the fakes are not installed again.
        r = actor(1);
        o = actor(1);
        in_view.clear();
        if (!first_set_up()) return;
        // The routines listed here do nothing but log their call and run a hook. Those that must
        // give an answer or write a result get their own fakes below.
        for (const char* n : {"snd_play", "snd_play_ex", "cam_screen_flash", "world_post_events_by_id",
                              "actor_emit_effect_forward", "actor_stop_attached_sound", "heap_free",
                              "actor_release_from_spawner", "player_score_hit", "actor_level_end_check_class12",
                              "actor_return_to_pool", "level_show_results", "tri_region_mark", "tri_region_unmark",
                              "cam_spawn_shake", "hud_msg_post", "player_release_pending_shot",
                              "cue_voice_first_player", "cue_voice_group", "player_place_at_start",
                              "actor_attach_sound", "actor_apply_hit"})
            fakes.fake(n).then([this, name = std::string(n)](uint8_t* rd, kalvo_context* ctx) {
                // The log comes before the hook, so the recorded words are the ones the handler
                // passed, whatever the hook changes. The hook is looked up at the time of the
                // call, which lets a test set it after SetUp.
                log(name, rd, ctx);
                auto it = hooks.find(name);
                if (it != hooks.end()) it->second(rd, ctx);
            });
        // The floor is at 7 for whatever point is asked, a height that neither the event point nor
        // an actor's position contains, so a 7 in a result must have come from this query.
        fakes.fake("floor_height_at").returns_f0(7.0f);
        fakes.fake("cam_point_in_view").then([this](uint8_t* rd, kalvo_context* ctx) {
            log("cam_point_in_view", rd, ctx);
            // The first argument is the view. The answer depends on that alone, and the point is
            // checked from the log instead.
            const uint32_t v = static_cast<uint32_t>(ctx->r4);
            bool in = false;
            for (uint32_t s : in_view) in = in || s == v;
            kalvo::set_result_u32(ctx, in ? 1 : 0);
        });
        fakes.fake("actor_move_with_query").then([this](uint8_t* rd, kalvo_context* ctx) {
            log("actor_move_with_query", rd, ctx);
            // Argument 5, the second stack word, is the address where the caller wants the
            // triangle reached. The fake stores the test's choice there.
            kalvo::write_u32(rd, kalvo::arg_u32(rd, ctx, 5), reached);
        });
    }

    // Builds a record with its own class record. The byte at +0 is the kind (1 for an actor, 0 for
    // scenery in these tests) and the class number is the first word of the class record. The
    // position (4, 5, 6) differs from the event point (1, 2, 3), so a result shows which of the
    // two was used.
    uint32_t actor(int32_t cls, uint8_t kind = 1) {
        const uint32_t a = level.alloc(ac::size), k = level.alloc(0x20);
        kalvo::write_u8(rdram, a, kind);
        level.set_u32(k, static_cast<uint32_t>(cls));
        level.set_u32(a + ac::class_record, k);
        level.set_floats(a + ac::position, {4, 5, 6});
        return a;
    }
    uint32_t tri(uint16_t flags) {
        const uint32_t t = level.alloc(0x20);
        kalvo::write_u16(rdram, t + 2, flags);
        return t;
    }
    // Calls the handler at `address` as the event table would.
    void event(uint32_t address, uint32_t receiver, uint32_t party, uint32_t w3, uint32_t w4 = 0) {
        fh_test::GameCaller caller(rdram);
        // The first four words go in registers and the rest on the stack. The 9 sits in the event
        // number's place, and the hit handlers' test expects it to be passed on.
        caller.call(address, {receiver, party, 9, w0, w1, w2, w3, w4});
    }
    // Both records must be emptied together, because args() finds a call by its position since the
    // last clear. Hooks and console memory keep their contents.
    void clear() {
        fakes.clear_calls();
        logged.clear();
    }
    // Each faked call's argument words as it began: a0-a3, then eight stack words.
    void log(const std::string& name, uint8_t* rd, const kalvo_context* ctx) {
        // The words are copied during the call, since the stack ones lie in the caller's frame and
        // may be overwritten once the call is over.
        std::vector<uint32_t> w;
        for (unsigned i = 0; i < 12; ++i) w.push_back(kalvo::arg_u32(rd, ctx, i));
        logged[name].push_back(w);
    }
    // The first n argument words of the i-th call of a fake.
    std::vector<uint32_t> args(const std::string& name, size_t i, unsigned n) {
        const auto& calls = logged[name];
        // A missing call fails the test and gives an empty vector, so a caller that indexes the
        // result must first assert the number of calls. n may be at most 12, the number of words
        // logged.
        if (i >= calls.size()) {
            ADD_FAILURE() << name << " call " << i << " was not made";
            return {};
        }
        return std::vector<uint32_t>(calls[i].begin(), calls[i].begin() + n);
    }
    // The three queries are left out, so the list shows the order of the calls that act and does
    // not depend on how often a handler looks something up.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const fh_test::FakeCall& c : fakes.calls())
            if (c.name != "cam_point_in_view" && c.name != "floor_height_at" && c.name != "actor_move_with_query")
                n.push_back(c.name);
        return n;
    }

    uint32_t r = 0, o = 0, reached = 0;
    std::vector<uint32_t> in_view;
    // What a faked neighbour does beside logging its call, by name.
    std::map<std::string, std::function<void(uint8_t*, kalvo_context*)>> hooks;
    std::map<std::string, std::vector<std::vector<uint32_t>>> logged;
};

using Words = std::vector<uint32_t>;
using Names = std::vector<std::string>;

TEST_F(EventHandlerTest, HitHandlersPassTheirSwitches) {
    struct Row {
        uint32_t address, check, turn, kind;
    };
    // The last three columns are expected as argument words 8 to 10, after the event's own words.
    // The first handler alone passes check 0. The others pass 1, and each kind value has one
    // handler with turn 0 and one with turn 1.
    const Row rows[] = {{0x00263AE0, 0, 0, 0x80000},  {0x00263B40, 1, 0, 0x80000},  {0x00263B98, 1, 1, 0x80000},
                        {0x00263EDC, 1, 0, 0x100000}, {0x00263F34, 1, 1, 0x100000}, {0x00263F8C, 1, 0, 0x200000},
                        {0x00263FE4, 1, 1, 0x200000}, {0x0026403C, 1, 0, 0x400000}, {0x00264094, 1, 1, 0x400000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        clear();
        event(row.address, r, o, 0x00080014, 0x01020304);
        const auto calls = fakes.calls_of("actor_apply_hit");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(args("actor_apply_hit", 0, 11), (Words{r, o, 9, w0, w1, w2, 0x00080014, 0x01020304, row.check, row.turn, row.kind}));
    }
    clear();
    // Kind 3 separates the first two handlers: the first ignores such a receiver, while the second
    // still passes it to the hit routine.
    const uint32_t prop = actor(1, 3);
    event(0x00263AE0, prop, o, 0x00080014);
    EXPECT_TRUE(fakes.calls_of("actor_apply_hit").empty()) << "the first serves actors alone";
    event(0x00263B40, prop, o, 0x00080014);
    EXPECT_EQ(fakes.calls_of("actor_apply_hit").size(), 1u);
}

TEST_F(EventHandlerTest, SoundHandlerClass6TogglesOnce) {
    const uint32_t toggler = actor(6);
    // With the word at +0x2E4 set to 1, the first event clears it and plays nothing. The second
    // finds 0 and plays.
    level.set_u32(toggler + 0x2E4, 1);
    event(0x002639FC, r, toggler, 0x00010023);
    EXPECT_TRUE(names().empty()) << "the first is silent";
    EXPECT_EQ(word(toggler + 0x2E4), 0u);
    event(0x002639FC, r, toggler, 0x00010023);
    auto played = fakes.calls_of("snd_play");
    ASSERT_EQ(played.size(), 1u);
    // The sound number is the low half of w3: 0x00010023 gives 0x23. The fifth word is the address
    // of the receiver's position, not a copy of it.
    EXPECT_EQ(args("snd_play", 0, 6), (Words{0x23, w0, w1, w2, r + ac::position, toggler}));

    // Scenery (not an actor) plays through the other routine with its owner word.
    const uint32_t scenery = actor(0, 0);
    level.set_u32(scenery + 0x80, 0x80501234);
    event(0x002639FC, r, scenery, 0xFFFF8001);
    auto ex = fakes.calls_of("snd_play_ex");
    ASSERT_EQ(ex.size(), 1u);
    // The low half 0x8001 is negative as a signed halfword, so it arrives as 0xFFFF8001.
    EXPECT_EQ(args("snd_play_ex", 0, 7), (Words{0xFFFF8001, w0, w1, w2, 0, 0, 0x80501234}));
}

// Three pooled views; the point is in the first and the third.
TEST_F(EventHandlerTest, FlashOnTheViewsThatSeeThePoint) {
    const uint32_t v[3] = {level.alloc(0x530), level.alloc(0x530), level.alloc(0x530)};
    level.set_u32(views_head, v[0]);
    level.set_u32(v[0] + 4, v[1]);
    level.set_u32(v[1] + 4, v[2]);
    level.set_u32(views_count, 3);
    in_view = {v[0], v[2]};
    event(0x00263C5C, r, o, 0xFF80C001, 0x90A0B0FF);
    auto asked = fakes.calls_of("cam_point_in_view");
    ASSERT_EQ(asked.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(args("cam_point_in_view", i, 4), (Words{v[i], w0, w1, w2}));
    auto flashes = fakes.calls_of("cam_screen_flash");
    ASSERT_EQ(flashes.size(), 2u);
    // The packed words are split from the high byte down: 0xFF80C001 gives FF, 80, C0, 01, and
    // 0x90A0B0FF goes on with 90, A0, B0. Eight words are compared, so the closing FF is not among
    // them.
    EXPECT_EQ(args("cam_screen_flash", 0, 8), (Words{v[0], 0xFF, 0x80, 0xC0, 0x01, 0x90, 0xA0, 0xB0}));
    EXPECT_EQ(args("cam_screen_flash", 1, 8)[0], v[2]);

    // The walk reads no more views than the list counts, even along a loop.
    clear();
    // The last view now links back to the first, so following links until a zero would never end.
    // The count of 3 stops the walk.
    level.set_u32(v[2] + 4, v[0]);
    event(0x00263C5C, r, o, 0xFF80C001, 0x90A0B0FF);
    EXPECT_EQ(fakes.calls_of("cam_point_in_view").size(), 3u);
}

TEST_F(EventHandlerTest, LevelEventsOfACharacterAndOfOthers) {
    level.set_f32(event_radius, 0.5f);
    level.set_f32(event_strength, 2.0f);
    event(0x002640EC, r, o, 77, 0xFFF6C8FF);  // w4.hi -10, byte 2 0xC8 (200)
    auto posted = fakes.calls_of("world_post_events_by_id");
    ASSERT_EQ(posted.size(), 1u);
    // The high half of w4 is signed: 0xFFF6 is -10, and -10 * 0.5 = -5. Byte 2 is 0xC8, and 200 *
    // 2 = 400. A receiver that is no character posts to the world's requests at the event point.
    EXPECT_EQ(args("world_post_events_by_id", 0, 8), (Words{0x800C2A80, world_requests, 77, w0, w1, w2, fbits(-5.0f), fbits(400.0f)}));

    const uint32_t c = level.alloc(5568), requests = level.alloc(0x200);
    // The flag and the link at +0x1CC make the receiver a character's body. The same event then
    // goes to that character's own requests, at +0x14C from the word at +0xAF4, with a zero point
    // in place of the event's.
    set_flags(r, ac::character_body);
    level.set_u32(r + 0x1CC, c);
    level.set_u32(c + 0xAF4, requests);
    clear();
    event(0x002640EC, r, o, 77, 0xFFF6C8FF);
    posted = fakes.calls_of("world_post_events_by_id");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(args("world_post_events_by_id", 0, 8), (Words{0x800C2A80, requests + 0x14C, 77, 0, 0, 0, fbits(-5.0f), fbits(400.0f)}));
}

TEST_F(EventHandlerTest, FloorPointHandlersStopOnBlockedTriangles) {
    const uint32_t bound = actor(1);
    level.set_u32(o + 0x108, bound);
    // Bits 0x1 and 0x8 each block on their own and 0x9 has both. 0x2 shows that another bit does
    // not block. It comes last, so the triangle left on the receiver is an open one for the
    // type-1018 case below.
    for (uint16_t flags : {0x1, 0x8, 0x9, 0x2}) {
        SCOPED_TRACE(flags);
        const bool blocked = (flags & 0x9) != 0;
        for (uint32_t a : {bound, o}) {
            // Both records are reset for each row, so a blocked row cannot fail or pass on what an
            // earlier one wrote.
            level.set_u32(a + ac::behaviour + bh::second_flags, 0);
            level.set_u32(a + ac::behaviour + 0x198, 0);
            level.set_floats(a + 0x24C, {0, 0, 0});
        }
        level.set_u32(r + ac::floor_tri, tri(flags));
        // The triangle tested is the receiver's, but the actor changed is another: this handler
        // writes to the one linked at +0x108 of the second party, and the next handler writes to
        // the second party itself.
        event(0x002642B8, r, o, 0);
        EXPECT_EQ(vec(bound + 0x24C).y, blocked ? 0.0 : 7.0) << "the bound actor's point on the floor";
        EXPECT_EQ(word(bound + ac::behaviour + bh::second_flags), blocked ? 0u : 0x10u);
        EXPECT_EQ(word(bound + ac::behaviour + 0x198), blocked ? 0u : 3u);
        event(0x002644B8, r, o, 0);
        EXPECT_EQ(vec(o + 0x24C).z, blocked ? 0.0 : 3.0) << "the second party's point";
        EXPECT_EQ(word(o + ac::behaviour + bh::second_flags), blocked ? 0u : 0x10u);
    }
    // A type-1018 second party keeps its own position, in mode 1.
    kalvo::write_u16(rdram, o + ac::type_code, 1018);
    event(0x002644B8, r, o, 0);
    EXPECT_VEC_EQ(vec(o + 0x24C), 4, 5, 6);
    EXPECT_EQ(word(o + ac::behaviour + 0x198), 1u);
}

// Bit (w4 & 31) of an actor's event mask; scenery compares the receiver's class
// byte +0xE (sound) or its byte +1 (effect) with w4; any other kind passes.
TEST_F(EventHandlerTest, FilteredHandlersTestTheirBit) {
    struct Row {
        uint8_t kind;
        uint32_t mask, w4;
        bool passes;
    };
    // The shift uses the low five bits of w4, so 63 tests bit 31 and 32 tests bit 0. The kind 3
    // row passes with an empty mask because the mask is not consulted for it.
    const Row rows[] = {
        {1, 0x80000000, 31, true}, {1, 0x80000000, 63, true}, {1, 0x7FFFFFFF, 31, false},
        {1, 0x00000001, 32, true}, {1, 0x00000002, 0, false}, {3, 0, 5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mask) + " w4 " + std::to_string(row.w4));
        clear();
        const uint32_t party = actor(1, row.kind);
        level.set_u32(party + 0x170, row.mask);
        event(0x002641B0, r, party, 0x00050006, row.w4);
        event(0x00264238, r, party, 0x00050006, row.w4);
        EXPECT_EQ(fakes.calls_of("snd_play").size(), row.passes ? 1u : 0u);
        EXPECT_EQ(fakes.calls_of("actor_emit_effect_forward").size(), row.passes ? 1u : 0u);
    }
    clear();
    const uint32_t scenery = actor(0, 0);
    // Two high bytes show how each handler widens its own: 0xFF read as signed becomes 0xFFFFFFFF
    // and matches that w4, while 0xFE read as unsigned stays 0xFE and would not match 0xFFFFFFFE.
    kalvo::write_u8(rdram, word(r + ac::class_record) + 0xE, 0xFF);
    kalvo::write_u8(rdram, r + 1, 0xFE);
    event(0x002641B0, r, scenery, 0x00050006, 0xFFFFFFFF);
    event(0x00264238, r, scenery, 0x00050006, 0xFFFFFFFF);
    event(0x00264238, r, scenery, 0x00050006, 0xFE);
    auto played = fakes.calls_of("snd_play");
    ASSERT_EQ(played.size(), 1u) << "the signed class byte matches -1";
    // From the same w3 of 0x00050006 the sound handler takes the low half, 6, while the effect
    // handler below passes the whole word.
    EXPECT_EQ(args("snd_play", 0, 6), (Words{6, w0, w1, w2, 0, 0}));
    auto emitted = fakes.calls_of("actor_emit_effect_forward");
    ASSERT_EQ(emitted.size(), 1u) << "the unsigned byte +1 matches 0xFE alone";
    EXPECT_EQ(args("actor_emit_effect_forward", 0, 5), (Words{r, 0x00050006, w0, w1, w2}));
}

// The removal's steps in order, each seeing the ones before it done.
TEST_F(EventHandlerTest, RemovalInItsOrder) {
    const uint32_t b = r + ac::behaviour, block = 0x80600040, spawner = actor(3), attacker = actor(4);
    // Class 12 together with level 500 is what brings the level-end check into the expected calls.
    // The second half sets level 1, and the check drops out.
    level.set_u32(word(r + ac::class_record), 12);
    level.set_u32(level_number, 500);
    set_flags(r, ac::pooled | ac::collision_move | ac::active | ac::state_changed);
    level.set_u32(b + bh::extra_block, block);
    level.set_u32(b + bh::spawner, spawner);
    level.set_u32(b + 0x108, attacker);
    std::vector<std::string> seen;
    // The hooks look at console memory in the middle of the removal, which the final state could
    // not show. Bit 0x20 of the behaviour's first word marks the actor as removed, and the sound
    // must stop before it is set.
    hooks["actor_stop_attached_sound"] = [&](uint8_t* rd, kalvo_context*) {
        seen.push_back((kalvo::read_u32(rd, b) & 0x20) == 0 ? "stop before removed" : "stop after removed");
    };
    hooks["heap_free"] = [&](uint8_t* rd, kalvo_context* ctx) {
        seen.push_back((kalvo::read_u32(rd, r + ac::flags) & 0x900000) == 0 && (kalvo::read_u32(rd, b) & 0x20) != 0
                           ? "free after flags"
                           : "free too early");
        EXPECT_EQ(static_cast<uint32_t>(ctx->r4), 0u);
        EXPECT_EQ(static_cast<uint32_t>(ctx->r5), block);
    };
    // The block's pointer must already be zero here, so that a record handed back to the pool does
    // not still point to freed memory.
    hooks["actor_return_to_pool"] = [&](uint8_t* rd, kalvo_context*) {
        seen.push_back(kalvo::read_u32(rd, b + bh::extra_block) == 0 ? "return, block cleared" : "return, block kept");
    };
    event(0x00264528, r, o, 0);
    EXPECT_EQ(names(), (Names{"actor_stop_attached_sound", "heap_free", "actor_release_from_spawner", "player_score_hit",
                              "actor_level_end_check_class12", "actor_return_to_pool"}));
    EXPECT_EQ(seen, (Names{"stop before removed", "free after flags", "return, block cleared"}));
    EXPECT_EQ(flags(r), ac::pooled) << "collision, active and state-change flags cleared";
    EXPECT_EQ(args("player_score_hit", 0, 2), (Words{r, b}));

    // Type 1015, an attacker that is no actor, no block, no spawner, a class
    // that keeps its state flag, not pooled: only the sound stops.
    clear();
    // Bit 0x20 in the class record's word at +0x14 makes the class keep its state-change flag. The
    // block needs no reset, since the first removal has cleared its pointer.
    level.set_u32(word(r + ac::class_record) + 0x14, 0x20);
    set_flags(r, ac::state_changed);
    level.set_u32(b + bh::spawner, 0);
    level.set_u32(level_number, 1);
    kalvo::write_u16(rdram, r + ac::type_code, 1015);
    event(0x00264528, r, o, 0);
    EXPECT_EQ(names(), (Names{"actor_stop_attached_sound"}));
    EXPECT_EQ(flags(r), ac::state_changed);
    // Each run leaves one reason for no score. Above, the attacker was still an actor and type
    // 1015 withheld it. Here the type is an ordinary one and the attacker's kind, 2, does.
    kalvo::write_u16(rdram, r + ac::type_code, 1000);
    kalvo::write_u8(rdram, attacker, 2);
    clear();
    event(0x00264528, r, o, 0);
    EXPECT_EQ(names(), (Names{"actor_stop_attached_sound"}));
}

TEST_F(EventHandlerTest, ResultsOnlyWithCharacters) {
    level.set_u32(char_first, 0x80601000);
    // The count is signed: -1 must show nothing, just as 0 does, though as an unsigned number it
    // would be large.
    for (int32_t count : {0, -1, 2}) {
        clear();
        level.set_u32(char_count, static_cast<uint32_t>(count));
        event(0x00264454, r, o, 0);
        auto shown = fakes.calls_of("level_show_results");
        ASSERT_EQ(shown.size(), count > 0 ? 1u : 0u) << count;
        if (count > 0) {
            EXPECT_EQ(shown[0].a[0], 0x80601000u);
        }
    }
}

TEST_F(EventHandlerTest, ProbeMarksTheTriangleItReached) {
    reached = tri(0x2);
    event(0x00263BF8, r, o, 0);
    event(0x00263C2C, r, o, 0);
    EXPECT_EQ(names(), (Names{"tri_region_mark", "tri_region_unmark"}));
    // Both handlers must pass on the triangle the probe stored, which is known here only through
    // `reached`.
    for (const char* n : {"tri_region_mark", "tri_region_unmark"}) EXPECT_EQ(fakes.calls_of(n)[0].a[0], reached);
    auto probes = fakes.calls_of("actor_move_with_query");
    ASSERT_EQ(probes.size(), 2u);
    const Words w = args("actor_move_with_query", 0, 8);
    EXPECT_EQ(Words(w.begin(), w.begin() + 4), (Words{r, w0, w1, w2}));
    // Words 4 and 5 are not compared. Word 5 is the address the fake wrote the triangle to.
    EXPECT_EQ(w[6], 0u);
    EXPECT_EQ(w[7], 0u);
}

TEST_F(EventHandlerTest, SmallHandlers) {
    level.set_f32(shake_radius_a, 0.5f);
    level.set_f32(shake_radius_b, 0.25f);
    // The halves of w3 are signed, so 0x0002FFFD gives 2 and -3. The halves of w4 are 4 and 8, and
    // the 8 is scaled by the handler's own factor: 8 * 0.5 = 4 for the first and 8 * 0.25 = 2 for
    // the second.
    event(0x00263D2C, r, o, 0x0002FFFD, 0x00040008);
    event(0x00263DC0, r, o, 0x0002FFFD, 0x00040008);
    auto shakes = fakes.calls_of("cam_spawn_shake");
    ASSERT_EQ(shakes.size(), 2u);
    EXPECT_EQ(args("cam_spawn_shake", 0, 9), (Words{0x800CBF48, fbits(2), fbits(-3), fbits(4), fbits(4), 1, w0, w1, w2}));
    EXPECT_EQ(args("cam_spawn_shake", 1, 9), (Words{0x800CBF48, fbits(2), fbits(-3), fbits(4), fbits(2), 0, w0, w1, w2}));

    // The screen effect: the default view, or the view of the character whose
    // actor caused it; a row outside console memory starts nothing.
    level.set_u32(effect_kinds + 8 * 3, 0x80509999);
    // Rows are 8 bytes long, so w3 = 3 reads the word at +24. The second party is not yet a
    // character's body, so this post goes to the default view.
    event(0x00263E50, r, o, 3);
    const uint32_t c = level.alloc(5568);
    set_flags(o, ac::character_body);
    level.set_u32(o + 0x1CC, c);
    level.set_u32(c + 0xA54, 0x80501000);
    event(0x00263E50, r, o, 3);
    // 0x20000000 rows of 8 bytes make 2^32, which in 32 bits would wrap round to row 0. The
    // handler must start nothing, so the count below stays at 2.
    event(0x00263E50, r, o, 0x20000000);
    auto posted = fakes.calls_of("hud_msg_post");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(args("hud_msg_post", 0, 3), (Words{0x800CBF48, 0x800CBF88, 0x80509999}));
    EXPECT_EQ(args("hud_msg_post", 1, 3), (Words{0x800CBF48, 0x80501000, 0x80509999}));

    // The weapon's shot leaves from the event point.
    event(0x00263CE8, r, o, 0x44);
    // The second party is still the body of character c from the step above, and the point is
    // stored in that character's record before the shot is released.
    EXPECT_VEC_EQ(vec(c + 0xBA0), 1, 2, 3);
    EXPECT_EQ(args("player_release_pending_shot", 0, 3), (Words{o, o + ac::behaviour, 0x44}));

    event(0x00264688, r, o, 0x1234);
    EXPECT_EQ(word(r + 0x27C), 0x1234u);
    level.set_u32(char_used, 0x80601000);
    // The three voice and placing handlers take w3 as their number but differ in whom they
    // address: the first names nobody and adds -1, the next passes the second party, and the last
    // passes the used character.
    event(0x00264698, r, o, 12);
    event(0x002646BC, r, o, 13);
    event(0x002646E0, r, o, 14);
    EXPECT_EQ(args("cue_voice_first_player", 0, 2), (Words{12, 0xFFFFFFFF}));
    EXPECT_EQ(args("cue_voice_group", 0, 2), (Words{o, 13}));
    EXPECT_EQ(args("player_place_at_start", 0, 3), (Words{0x80601000, 14, 1}));

    // The attached sound: not while frozen, and only for an actor.
    clear();
    level.set_u32(freeze, 1);
    event(0x0026470C, r, o, 21);
    level.set_u32(freeze, 0);
    // Kind 2 is no actor, so nothing is attached even with the freeze lifted. Of the three attach
    // events, the next one alone gets through.
    event(0x0026470C, r, actor(1, 2), 21);
    event(0x0026470C, r, o, 21);
    event(0x00264754, r, o, 0);
    // A second party of 0 must be accepted and stop nothing, so one stop is expected from the two
    // events.
    event(0x00264754, r, 0, 0);
    EXPECT_EQ(names(), (Names{"actor_attach_sound", "actor_stop_attached_sound"}));
    EXPECT_EQ(args("actor_attach_sound", 0, 3), (Words{o, o + ac::behaviour, 21}));

    // The pending effect fires once; the six words are cleared.
    clear();
    // The word at +0xF4 holds the pending mark. The first event uses it up, so the second emits
    // nothing.
    level.set_u32(r + ac::behaviour + 0xF4, 1);
    event(0x00264374, r, o, 8);
    event(0x00264374, r, o, 8);
    EXPECT_EQ(fakes.calls_of("actor_emit_effect_forward").size(), 1u);
    EXPECT_EQ(word(r + ac::behaviour + 0x198), 3u);
    // The words from +0x158 to +0x16C are filled with ones first, so the zeros read back must have
    // been written by the handler.
    for (uint32_t i = 0; i < 6; ++i) level.set_u32(o + 0x158 + 4 * i, 0xFFFFFFFF);
    event(0x00264354, r, o, 0);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(word(o + 0x158 + 4 * i), 0u);
    EXPECT_EQ(word(o + 0x170), 0u);

    // Silenced and out of the moves; class 12 at level 500 checks the end.
    clear();
    // 0x900000 is the pair of flag bits the removal test checks before the block is freed. This
    // handler clears the same pair but leaves the state-change flag, and it neither frees the
    // block nor returns the actor to the pool.
    set_flags(r, 0x900000 | ac::state_changed);
    level.set_u32(word(r + ac::class_record), 12);
    level.set_u32(level_number, 500);
    event(0x002643DC, r, o, 0);
    EXPECT_EQ(flags(r), ac::state_changed);
    EXPECT_EQ(names(), (Names{"actor_stop_attached_sound", "actor_level_end_check_class12"}));
}

}  // namespace
}  // namespace actor_test
