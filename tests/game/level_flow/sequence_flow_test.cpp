// The level flow over a fake frame counter: queueing, the start of a queued
// sequence with its level, the clock, the timed events and their catch-up mode,
// the end and the end actions, the queries, and the flow without a sequence file
// or a record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sequence_fixture.h"

namespace level_flow_test {
namespace sequence_flow_test {

using fh_test::SequenceFile;
using kalvo::read_f32;
using kalvo::read_u32;

constexpr uint32_t character = 0x80570000, view = 0x80571000, key_record = 0x80572000;
constexpr uint32_t no_def = 0xFFFFFFFF;

uint32_t trigger(int list, uint32_t index) {
    return (list == 0 ? SequenceTest::triggers_1 : SequenceTest::triggers_2) + 20 * index;
}

// Definition 0 (kind 85, level 0): one shot of 5, overlay keys at -2 and 6, events
// at -3, 0.5 (its trigger index past the list), 1, 5.5 and 7. Definition 1 (kind
// 90, key 44 of level 3, flags 2): one shot of 2, an event at 1.
SequenceFile file() {
    SequenceFile f;
    auto& a = f.add({0, 7, 85, 0, 10, 2, 0x11, 0x22});
    SequenceFile::Shot shot{{{0, 0, 0}, {10, 0, 0}}, {0, 5}, {{0, 0, -5}}, {0}};
    a.shots = {shot};
    a.overlay = {{0, 0, 0, 0.5f, -2}, {0, 0, 0, 0, 6}};
    a.events = {{-3, 0, 0}, {0.5f, 0, 100}, {1, 1, 1}, {5.5f, 1, 3}, {7, 0, 2}};
    auto& b = f.add({3, 44, 90, 2, 20, 1.5f, 0, 0});
    shot.eye_times = {0, 2};
    b.shots = {shot};
    b.events = {{1, 0, 4}};
    return f;
}

class SequenceFlowTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        fakes.fake("trig_fire").args({"trigger"}).then([this](uint8_t* r, kalvo_context* ctx) {
            fired.push_back({m_counter, static_cast<uint32_t>(ctx->r4), read_u32(r, seq::event_catch_up)});
            if (on_fire) on_fire(static_cast<uint32_t>(ctx->r4));
        });
        for (const char* name : {"player_place_at_start", "player_stop_attached_sounds", "caption_reset_all",
                                 "level_load", "level_show_results", "snd_stop_all", "snd_attached_stop_all",
                                 "obj_purge_temporary", "cont_rumble_reset_all", "cont_set_rumble_all",
                                 "cam_fade_from_black", "res_set_load_tag", "world_bit_set_by_slot"})
            fakes.fake(name);
        fakes.fake("snd_attached_list").returns(0x800C2238);
        install(file());
        call(game::levelflow_init);
    }
    // One frame: the counter moves on and the update runs.
    void frame() {
        kalvo::write_u32(rdram, frame_counter, ++m_counter);
        call(game::levelflow_update);
    }
    void start(uint32_t kind) {
        call(game::levelflow_queue_by_kind, {kind});
        frame();
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    void set_player(bool with_view) {
        kalvo::write_u32(rdram, used_characters, character);
        kalvo::write_u32(rdram, character + 0xA54, with_view ? view : 0);
        kalvo::write_u8(rdram, view + 0x510, 1);
    }

    struct Fired {
        uint32_t frame, trigger, catch_up;
        bool operator==(const Fired&) const = default;
    };
    std::vector<Fired> fired;
    std::function<void(uint32_t)> on_fire;
    uint32_t m_counter = 0;
};

TEST_F(SequenceFlowTest, ThirtyFramesPlayASequenceOnTheFrameClock) {
    kalvo::write_f32(rdram, frame_factor, 0.5f);
    EXPECT_EQ(call(game::levelflow_queue_by_kind, {85}).v0, 0u);
    EXPECT_EQ(word(lf::pending_def), 0u);
    float clock = -2;
    bool running = true;
    int frozen = 0;
    uint32_t entry = 0;
    for (uint32_t n = 1; n <= 30; ++n) {
        SCOPED_TRACE(n);
        // Frames 6 and 7 are frozen; frame 10 runs the update twice.
        kalvo::write_u32(rdram, freeze, n == 6 || n == 7 ? 1 : 0);
        frame();
        if (n == 10) call(game::levelflow_update);
        if (n == 1) {
            entry = word(lf::seq_entry);
            EXPECT_EQ(real(lf::start_time), -2.0f);
            EXPECT_EQ(real(lf::end_time), 6.0f);
            EXPECT_EQ(real(lf::window_start), 0.0f);
            EXPECT_EQ(real(lf::window_end), 5.0f);
            EXPECT_EQ(word(lf::seq_flags), 0u);
            EXPECT_EQ(real(lf::view_range), 10.0f);
            EXPECT_EQ(real(lf::letterbox_aspect), 2.0f);
            EXPECT_EQ(word(lf::pending_def), no_def);
        } else if (running && n != 6 && n != 7) {
            clock += 0.5f;
        } else if (n == 6 || n == 7) {
            ++frozen;
        }
        if (clock >= 6) running = false;
        EXPECT_EQ(real(lf::clock), clock);
        EXPECT_EQ(word(lf::running), running ? 1u : 0u);
        const bool in_window = running && clock >= 0 && clock <= 5;
        EXPECT_EQ(call(game::levelflow_in_window).v0, in_window ? 1u : 0u);
        EXPECT_EQ(call(game::levelflow_is_active).v0, running ? 1u : 0u);
        EXPECT_EQ(call(game::levelflow_camera_free).v0, !running || clock > 5 ? 1u : 0u);
        EXPECT_EQ(call(game::levelflow_is_idle).v0, running ? 0u : 1u);
        EXPECT_EQ(call(game::levelflow_listener_hold).v0, running ? 0x11u : 0u);
        EXPECT_EQ(call(game::levelflow_music_hold).v0, running ? 0x22u : 0u);
    }
    EXPECT_EQ(frozen, 2);
    // The clock reaches 0 in frame 5 and stands there through the two frozen
    // frames; the sequence ends in the frame its clock reaches 6, frame 19.
    // Before 0: the event at -3 in the first frame; 1 once; 5.5; and 7 (after the
    // end) in the frame the clock reaches the end. The event whose trigger index
    // is past its list never fires.
    const std::vector<Fired> want = {{1, trigger(0, 0), 0}, {9, trigger(1, 1), 0}, {18, trigger(1, 3), 0},
                                     {19, trigger(0, 2), 0}};
    EXPECT_EQ(fired, want);
    // Its level is the world's: no load. The block goes at the end.
    EXPECT_EQ(count("level_load"), 0u);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(freed_entries(), std::vector<uint32_t>{entry});
    EXPECT_EQ(word(lf::seq_entry), 0u);
    EXPECT_EQ(word(lf::seq_data_ptr), 0u);
    EXPECT_EQ(count("res_set_load_tag"), 18u);
    EXPECT_EQ(fakes.calls_of("res_set_load_tag")[0].a[0], 10u);
    // The start stopped the sounds, the attached sounds and the rumble.
    EXPECT_EQ(count("snd_stop_all"), 1u);
    EXPECT_EQ(fakes.calls_of("snd_attached_stop_all")[0].a[0], 0x800C2238u);
    EXPECT_EQ(fakes.calls_of("obj_purge_temporary")[0].a[0], W + 0x167C);
    EXPECT_EQ(count("cont_rumble_reset_all"), 1u);
    EXPECT_EQ(fakes.calls_of("cont_set_rumble_all")[0].a[0], 0u);
}

TEST_F(SequenceFlowTest, ANewStartEndsTheRunningSequenceInCatchUpMode) {
    set_player(true);
    start(85);
    frame();  // clock -1: the event at -3 has fired
    // Requests made before the new start are dropped; one made by an event
    // fired while ending the old sequence is carried out.
    kalvo::write_u32(rdram, seq::end_results_request, 1);
    kalvo::write_u32(rdram, seq::end_fade_request, 3);
    on_fire = [this](uint32_t t) {
        if (t == trigger(1, 3)) kalvo::write_u32(rdram, seq::end_fade_request, 9);
    };
    fired.clear();
    call(game::levelflow_queue_by_kind, {90});
    frame();
    // The old sequence's events from its clock to its end fire in catch-up mode
    // (the one at 7, past its end, only fires once the clock gets there);
    // definition 1's event at 1 waits for its own clock.
    const std::vector<Fired> want = {{3, trigger(1, 1), 1}, {3, trigger(1, 3), 1}};
    EXPECT_EQ(fired, want);
    EXPECT_EQ(read_u32(rdram, seq::event_catch_up), 0u);
    EXPECT_EQ(count("level_show_results"), 0u);
    ASSERT_EQ(count("player_place_at_start"), 1u);
    EXPECT_EQ(fakes.calls_of("player_place_at_start")[0].a[1], 9u);
    EXPECT_EQ(read_f32(rdram, view + 0x514), start_fade);
    EXPECT_EQ(word(lf::running), 1u);
    EXPECT_EQ(word(lf::seq_flags), 2u);
    EXPECT_EQ(real(lf::window_end), 2.0f);
    // A kind whose definition has flags names level 0, the world's: no load.
    EXPECT_EQ(count("level_load"), 0u);
    EXPECT_EQ(freed_entries().size(), 1u);
}

TEST_F(SequenceFlowTest, EndActionsPlaceTheFirstPlayerOrShowTheResults) {
    struct Case {
        const char* name;
        bool player, view, fade, results, stop;
        float level;
    };
    const Case cases[] = {
        {"fade at the end", true, true, true, false, false, update_fade},
        {"results at the end", true, true, false, true, false, update_results},
        {"fade at a stop", true, true, true, false, true, stop_fade},
        {"results at a stop", true, true, false, true, true, stop_results},
        {"no view", true, false, true, true, true, 0},
        {"no player", false, false, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clear_calls();
        kalvo::write_u32(rdram, used_characters, 0);
        if (c.player) set_player(c.view);
        kalvo::write_f32(rdram, view + 0x514, 0);
        start(85);
        kalvo::write_u32(rdram, seq::end_fade_request, c.fade ? 6 : 0);
        kalvo::write_u32(rdram, seq::end_results_request, c.results ? 1 : 0);
        if (c.stop) {
            call(game::levelflow_stop);
        } else {
            kalvo::write_f32(rdram, record + lf::clock, 6);
            frame();
        }
        EXPECT_EQ(word(lf::running), 0u);
        EXPECT_EQ(read_u32(rdram, seq::end_fade_request), 0u);
        EXPECT_EQ(read_u32(rdram, seq::end_results_request), 0u);
        EXPECT_EQ(count("player_place_at_start"), c.player && c.fade ? 1u : 0u);
        EXPECT_EQ(count("level_show_results"), c.player && c.results ? 1u : 0u);
        EXPECT_EQ(count("cam_fade_from_black"), c.view && c.fade ? 1u : 0u);
        if (!c.view) continue;
        EXPECT_EQ(kalvo::read_u8(rdram, view + 0x510), 0u);
        EXPECT_EQ(read_f32(rdram, view + 0x514), c.level);
        if (c.fade) {
            const auto fade = fakes.calls_of("cam_fade_from_black")[0];
            EXPECT_EQ(fade.a[0], view);
            EXPECT_EQ(fade.a[1], fbits(0.05f));
            EXPECT_EQ(fakes.calls_of("player_place_at_start")[0].a[0], character);
        } else {
            EXPECT_EQ(fakes.calls_of("level_show_results")[0].a[0], character);
        }
    }
    // A stop with nothing running still shows the requested results.
    fakes.clear_calls();
    set_player(true);
    kalvo::write_u32(rdram, seq::end_results_request, 1);
    call(game::levelflow_stop);
    EXPECT_EQ(count("level_show_results"), 1u);
    EXPECT_EQ(count("trig_fire"), 0u);
}

TEST_F(SequenceFlowTest, QueueingByKindAndByKey) {
    // The later of two queue calls wins.
    call(game::levelflow_queue_by_kind, {85});
    at(key_record + 4).u16(44);
    at(key_record + 0xA).u16(3);
    call(game::levelflow_queue_by_id, {0x80600000, key_record});
    EXPECT_EQ(word(lf::pending_def), 1u);
    EXPECT_EQ(word(lf::level_word), 3u);
    EXPECT_EQ(word(lf::anchor), 0x80600000u);
    EXPECT_EQ(count("caption_reset_all"), 1u);
    // A key of another level matches nothing and changes nothing.
    at(key_record + 0xA).u16(4);
    call(game::levelflow_queue_by_id, {0x80610000, key_record});
    EXPECT_EQ(word(lf::pending_def), 1u);
    EXPECT_EQ(word(lf::anchor), 0x80600000u);
    // Its level differs from the world's: loaded once, after the start.
    frame();
    ASSERT_EQ(count("level_load"), 1u);
    const auto load = fakes.calls_of("level_load")[0];
    EXPECT_EQ(load.a[0], W);
    EXPECT_EQ(load.a[1], 3u);
    EXPECT_EQ(load.a[2], 0u);
    EXPECT_EQ(word(lf::level_word), 0xFFFFFFFFu);
    EXPECT_EQ(word(lf::running), 1u);
    frame();
    EXPECT_EQ(count("level_load"), 1u);

    // A kind whose only definition has flags: queued, but no level (0).
    call(game::levelflow_discard);
    kalvo::write_u32(rdram, record + lf::level_word, 0xFFFFFFFF);
    EXPECT_EQ(call(game::levelflow_queue_by_kind, {90}).v0, 0u);
    EXPECT_EQ(word(lf::pending_def), 1u);
    EXPECT_EQ(word(lf::level_word), 0u);
    EXPECT_EQ(call(game::levelflow_is_pending).v0, 1u);
    EXPECT_EQ(call(game::levelflow_is_idle).v0, 0u);
    // An unknown kind: nothing queued, result 0.
    kalvo::write_u32(rdram, record + lf::pending_def, no_def);
    EXPECT_EQ(call(game::levelflow_queue_by_kind, {12345}).v0, 0u);
    EXPECT_EQ(word(lf::pending_def), no_def);

    // Disabled: neither queue touches the record.
    call(game::levelflow_disable);
    EXPECT_EQ(call(game::levelflow_is_enabled).v0, 0u);
    kalvo::write_u32(rdram, record + lf::level_word, 77);
    EXPECT_EQ(call(game::levelflow_queue_by_kind, {85}).v0, 0u);
    at(key_record + 0xA).u16(3);
    call(game::levelflow_queue_by_id, {0, key_record});
    EXPECT_EQ(word(lf::pending_def), no_def);
    EXPECT_EQ(word(lf::level_word), 77u);
    EXPECT_EQ(call(game::levelflow_enable).v0, 1u);
    EXPECT_EQ(call(game::levelflow_is_enabled).v0, 1u);
    EXPECT_EQ(call(game::levelflow_def_count).v0, 2u);
    EXPECT_TRUE(cache.all_released());
}

TEST_F(SequenceFlowTest, RearmingClearsTheTriggersOfUnfiredEvents) {
    for (uint32_t i = 0; i < 5; ++i) {
        kalvo::write_u8(rdram, trigger(0, i) + 14, 0x13);
        kalvo::write_u8(rdram, trigger(1, i) + 14, 0x13);
    }
    start(85);  // the event at -3 fires
    call(game::levelflow_rearm_triggers);
    // Unfired: (1, 1), (1, 3), (0, 2); the one past its list is left out.
    std::vector<uint32_t> cleared;
    for (const auto& c : fakes.calls_of("world_bit_set_by_slot")) {
        EXPECT_EQ(c.a[0], W);
        EXPECT_EQ(c.a[2], 0u);
        cleared.push_back(c.a[1]);
    }
    EXPECT_EQ(cleared, (std::vector<uint32_t>{trigger(1, 1), trigger(1, 3), trigger(0, 2)}));
    EXPECT_EQ(kalvo::read_u8(rdram, trigger(1, 1) + 14), 0x03u);
    EXPECT_EQ(kalvo::read_u8(rdram, trigger(0, 0) + 14), 0x13u);
}

TEST_F(SequenceFlowTest, ClockAndEventPassesOnTheirOwn) {
    start(85);
    call(game::levelflow_advance_clock);
    call(game::levelflow_advance_clock);
    EXPECT_EQ(real(lf::clock), 0.0f);
    EXPECT_EQ(real(lf::prev_clock), -1.0f);
    kalvo::write_f32(rdram, record + lf::clock, 1.0f);
    call(game::levelflow_fire_passed);
    EXPECT_EQ(fired.back(), (Fired{1, trigger(1, 1), 0}));
    // A clock that went back fires to the end, then from the start.
    kalvo::write_f32(rdram, record + lf::prev_clock, 5.0f);
    kalvo::write_f32(rdram, record + lf::clock, -2.5f);
    call(game::levelflow_fire_passed);
    EXPECT_EQ(fired.back(), (Fired{1, trigger(1, 3), 0}));
    // The window's edges are inside it; the player-relative query needs bit 1.
    for (float t : {0.0f, 5.0f}) {
        kalvo::write_f32(rdram, record + lf::clock, t);
        EXPECT_EQ(call(game::levelflow_in_window).v0, 1u);
        EXPECT_EQ(call(game::levelflow_player_relative_in_window).v0, 0u);
        kalvo::write_u32(rdram, record + lf::seq_flags, 2);
        EXPECT_EQ(call(game::levelflow_player_relative_in_window).v0, 1u);
        kalvo::write_u32(rdram, record + lf::seq_flags, 0);
    }
    kalvo::write_f32(rdram, record + lf::clock, -0.25f);
    EXPECT_EQ(call(game::levelflow_in_window).v0, 0u);
    EXPECT_EQ(call(game::levelflow_is_running).v0, 1u);
    // Discarding fires nothing and performs no end action.
    const size_t before = fired.size();
    kalvo::write_u32(rdram, seq::end_results_request, 1);
    call(game::levelflow_discard);
    EXPECT_EQ(fired.size(), before);
    EXPECT_EQ(word(lf::running), 0u);
    EXPECT_EQ(count("level_show_results"), 0u);
    EXPECT_EQ(freed_entries().size(), 1u);
}

TEST_F(SequenceFlowTest, StartsThatCannotLoadLeaveTheFlowIdle) {
    // The definition table cannot be had after the sequence loaded: released, 0.
    const uint32_t table_rom = file_rom + read_u32(rdram, table_copy + 4);
    cache.failing.insert(table_rom);
    EXPECT_EQ(call(game::levelflow_start_pending, {0}).v0, 0u);
    EXPECT_EQ(word(lf::running), 0u);
    EXPECT_EQ(word(lf::seq_entry), 0u);
    EXPECT_EQ(freed_entries().size(), 1u);
    EXPECT_EQ(call(game::levelflow_load_defs).v0, 0u);
    cache.failing.clear();
    // The sequence itself cannot be had.
    cache.failing.insert(file_rom + read_u32(rdram, table_copy + 8));
    EXPECT_EQ(call(game::levelflow_start_pending, {0}).v0, 0u);
    EXPECT_EQ(word(lf::seq_entry), 0u);
    cache.failing.clear();
    // A definition index past the table.
    EXPECT_EQ(call(game::levelflow_start_pending, {2}).v0, 0u);
    EXPECT_EQ(call(game::levelflow_start_pending, {0}).v0, 1u);
    EXPECT_TRUE(cache.all_released());

    // No sequence file: nothing starts or queues, the record stays as it is.
    call(game::levelflow_discard);
    kalvo::write_u32(rdram, W + wr::sequence_table, 0);
    kalvo::write_u32(rdram, record + lf::level_word, 0xFFFFFFFF);
    EXPECT_EQ(call(game::levelflow_start_pending, {0}).v0, 0u);
    EXPECT_EQ(call(game::levelflow_queue_by_kind, {85}).v0, 0u);
    EXPECT_EQ(word(lf::level_word), 0xFFFFFFFFu);
    EXPECT_EQ(call(game::levelflow_def_count).v0, 0u);
    EXPECT_EQ(call(game::levelflow_load_defs).v0, 0u);
    call(game::levelflow_rearm_triggers);
    call(game::levelflow_fire_passed);
    EXPECT_EQ(count("world_bit_set_by_slot"), 0u);
}

TEST_F(SequenceFlowTest, SetUpOnceAndNoRecordMeansNoSequences) {
    // The set-up ran once (fixture); a second leaves the record alone.
    EXPECT_EQ(read_u32(rdram, seq::initialised), 1u);
    EXPECT_EQ(real(lf::letterbox_aspect), 1.5f);
    EXPECT_EQ(word(lf::level_word), 0xFFFFFFFFu);
    kalvo::write_f32(rdram, record + lf::letterbox_aspect, 9);
    call(game::levelflow_init);
    EXPECT_EQ(real(lf::letterbox_aspect), 9.0f);
    // The first update sets up a record that boot did not.
    kalvo::write_u32(rdram, seq::initialised, 0);
    kalvo::write_u32(rdram, record + lf::pending_def, 0x55);
    frame();
    EXPECT_EQ(real(lf::letterbox_aspect), 1.25f);
    EXPECT_EQ(word(lf::pending_def), no_def);

    // Game data without the record's place: every query answers as idle.
    kalvo::write_u32(rdram, seq::level_flow_ptr, 0);
    call(game::levelflow_queue_by_kind, {85});
    frame();
    EXPECT_EQ(call(game::levelflow_is_idle).v0, 1u);
    for (kalvo_func f : {game::levelflow_is_active, game::levelflow_in_window, game::levelflow_is_pending,
                         game::levelflow_music_hold, game::levelflow_listener_hold})
        EXPECT_EQ(call(f).v0, 0u);
    EXPECT_EQ(call(game::levelflow_view_distance).f0, 0.0f);
    call(game::levelflow_stop);
    EXPECT_EQ(count("trig_fire"), 0u);
}

}  // namespace
}  // namespace level_flow_test
