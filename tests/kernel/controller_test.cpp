// The game's controller layer over fake input hooks: the pad rules as tables of
// reads (stick bits, dead zone and clamp; press, repeat, tap and double press),
// start-up with and without controllers, the periodic status query, the merged
// record, the SI lock, and a controller unplugged and plugged back. The routines
// run on the test thread, as the service does on the scheduler's: each serial
// completion is posted and delivered at the next queue operation.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "fake_input.h"
#include "input/controllers.h"
#include "kernel_fixture.h"
#include "queues/queues.h"

namespace kernel_test {
namespace {

using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
namespace ct = game::kernel::cont;
namespace cr = game::kernel::cont_record;

constexpr uint32_t button_a = 0x8000, button_b = 0x4000, c_right = 0x0001;
constexpr float stick_bound = 80.0f, start_factor = 0.5f, reconnect_factor = 0.25f;
constexpr float merged_factor = 0.75f, merged_scale = 0.5f;

uint32_t s32(int32_t v) { return static_cast<uint32_t>(v); }

class ControllerTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        write_f32(rdram, ct::stick_low, -stick_bound);
        write_f32(rdram, ct::stick_high, stick_bound);
        write_f32(rdram, ct::smoothing_start, start_factor);
        write_f32(rdram, ct::smoothing_reconnect, reconnect_factor);
        write_f32(rdram, ct::merged_factor, merged_factor);
        write_f32(rdram, ct::merged_scale, merged_scale);
    }
    void set_mode(uint32_t mode) { write_u32(rdram, game::kernel::game_state + ct::game_mode, mode); }
    void service(int times = 1) {
        for (int i = 0; i < times; ++i) call(game::cont_service);
    }
    // A record as start-up leaves a connected controller's.
    void fresh_record(uint32_t r) { call(game::cont_record_reset, {r, 0, ct::smoothing_start}); }
    void pad(uint32_t r, int x, int y, uint32_t buttons) { call(game::cont_update_pad, {r, s32(x), s32(y), buttons}); }
};

// Stick bits use the raw value (beyond ±20); the stick bytes are dead-zoned
// (±4 reads as 0) and clamped to the data's bounds; smoothing starts from 0.
TEST_F(ControllerTest, StickDirectionBitsDeadZoneAndClamp) {
    struct Row {
        int x, y;
        uint32_t bits;
        int8_t stick_x, stick_y;
    };
    const Row rows[] = {
        {21, 0, 0x40000, 21, 0},   {20, 0, 0, 20, 0},         {-21, 0, 0x20000, -21, 0}, {-20, 0, 0, -20, 0},
        {3, 0, 0, 0, 0},           {4, 0, 0, 0, 0},           {-4, 0, 0, 0, 0},          {5, 0, 0, 5, 0},
        {-5, 0, 0, -5, 0},         {100, 0, 0x40000, 80, 0},  {-128, 0, 0x20000, -80, 0}, {0, 21, 0x10000, 0, 21},
        {0, -21, 0x80000, 0, -21}, {0, 3, 0, 0, 0},           {127, -127, 0xC0000, 80, -80},
    };
    const uint32_t r = record(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "x " << row.x << " y " << row.y);
        fresh_record(r);
        pad(r, row.x, row.y, c_right);
        EXPECT_EQ(read_u32(rdram, r + cr::current), row.bits | c_right);
        EXPECT_EQ(read_s8(rdram, r + cr::stick_x), row.stick_x);
        EXPECT_EQ(read_s8(rdram, r + cr::stick_y), row.stick_y);
        EXPECT_EQ(read_f32(rdram, r + cr::smooth_x), row.stick_x * start_factor);
        EXPECT_EQ(read_f32(rdram, r + cr::smooth_y), row.stick_y * start_factor);
    }
    // A disconnected record ignores its pad.
    fresh_record(r);
    write_u32(rdram, r + cr::connected, 0);
    pad(r, 50, 50, button_a);
    EXPECT_EQ(read_u32(rdram, r + cr::current), 0u);
    EXPECT_EQ(read_s8(rdram, r + cr::stick_x), 0);
}

// Button A over scripted reads, with a latch after each read as the game's
// frames take one: the reads on which each latched event word holds A.
TEST_F(ControllerTest, PressRepeatTapAndDoublePressOverReads) {
    struct Row {
        const char* name;
        std::vector<int> down;  // reads on which A is down
        int reads;
        std::vector<int> pressed, repeat, tapped, doubled;
    };
    auto range = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    };
    const Row rows[] = {
        {"held 40 reads", range(1, 40), 42, {1}, {1, 17, 21, 25, 29, 33, 37}, {}, {}},
        {"held 10 reads", range(1, 10), 12, {1}, {1}, {11}, {}},
        {"held 16 reads", range(1, 16), 18, {1}, {1}, {17}, {}},
        {"held 17 reads", range(1, 17), 19, {1}, {1, 17}, {}, {}},
        {"presses 20 reads apart", {1, 21}, 23, {1, 21}, {1, 21}, {2, 22}, {21}},
        {"presses 29 reads apart", {1, 30}, 31, {1, 30}, {1, 30}, {2, 31}, {30}},
        {"presses 30 reads apart", {1, 31}, 32, {1, 31}, {1, 31}, {2, 32}, {}},
        {"presses 40 reads apart", {1, 41}, 42, {1, 41}, {1, 41}, {2, 42}, {}},
        {"three quick presses", {1, 3, 5}, 6, {1, 3, 5}, {1, 3, 5}, {2, 4, 6}, {3}},
    };
    const uint32_t r = record(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh_record(r);
        std::vector<int> pressed, repeat, tapped, doubled;
        for (int read = 1; read <= row.reads; ++read) {
            const bool down = std::find(row.down.begin(), row.down.end(), read) != row.down.end();
            pad(r, 0, 0, down ? button_a : 0);
            call(game::cont_latch, {r});
            auto seen = [&](uint32_t word, std::vector<int>& reads) {
                if ((read_u32(rdram, r + cr::snapshot + word) & button_a) != 0) reads.push_back(read);
            };
            seen(8, pressed);
            seen(12, tapped);
            seen(16, doubled);
            seen(20, repeat);
            EXPECT_EQ(read_u32(rdram, r + cr::press_or_repeat), 0u) << "the latch clears the live word";
        }
        EXPECT_EQ(pressed, row.pressed);
        EXPECT_EQ(repeat, row.repeat);
        EXPECT_EQ(tapped, row.tapped);
        EXPECT_EQ(doubled, row.doubled);
    }
}

// Start-up: the first controller found (the lowest port that answers), the
// connected mask and count; -1, 0 and 0 with no controller at all.
TEST_F(ControllerTest, StartUpFindsTheConnectedControllers) {
    struct Row {
        std::vector<int> ports;
        int32_t first;
        uint8_t mask, count;
    };
    const Row rows[] = {{{}, -1, 0, 0}, {{2}, 2, 0x4, 1}, {{1, 3}, 1, 0xA, 2}, {{0, 1, 2, 3}, 0, 0xF, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.ports.size() << " controllers");
        TearDown();
        SetUp();
        for (int p : row.ports) input->ports[p].controller = true;
        EXPECT_EQ(static_cast<int32_t>(call(game::cont_init).v0), row.first);
        EXPECT_EQ(kalvo::read_s16(rdram, ct::first_found), row.first);
        EXPECT_EQ(read_u8(rdram, ct::mask), row.mask);
        EXPECT_EQ(read_u8(rdram, ct::count), row.count);
        EXPECT_EQ(read_u8(rdram, ct::ready), 1);
        EXPECT_EQ(read_u8(rdram, ct::si_state), ct::si_idle);
        for (int i = 0; i < 4; ++i) {
            const bool there = std::find(row.ports.begin(), row.ports.end(), i) != row.ports.end();
            EXPECT_EQ(read_u32(rdram, record(i) + cr::connected), there ? 1u : 0u) << i;
            EXPECT_EQ(read_u8(rdram, record(i) + cr::channel), i);
            EXPECT_EQ(read_f32(rdram, record(i) + cr::smoothing), start_factor);
            EXPECT_EQ(kalvo::read_s8(rdram, record(i) + cr::counters + 4 * 19 + 2), 16) << "repeat countdown";
        }
    }
}

// In modes 10 and 1 every 60th retrace finishes its pad read as a status query;
// mode 1 only asks once some controller is connected; other modes never ask.
TEST_F(ControllerTest, StatusQueryEverySixtyRetracesInModesTenAndOne) {
    struct Row {
        uint32_t mode;
        bool controller;
        std::vector<int> queries;
    };
    const Row rows[] = {{10, true, {2, 62, 122}}, {10, false, {2, 62, 122}}, {1, true, {2, 62, 122}},
                        {1, false, {}},           {3, true, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << row.mode << (row.controller ? " with" : " without"));
        TearDown();
        SetUp();
        input->ports[0].controller = row.controller;
        set_mode(row.mode);
        call(game::cont_init);
        std::vector<int> queries;
        for (int n = 1; n <= 130; ++n) {
            const int before = input->status_reads;
            service();
            if (input->status_reads != before) queries.push_back(n);
        }
        EXPECT_EQ(queries, row.queries);
    }
}

// The merged record: connected and the latched words ORed over the four
// controllers, sticks and smoothed sticks summed and scaled (bytes truncated).
TEST_F(ControllerTest, MergedRecordOrsTheControllersAndScalesTheirSticks) {
    // Stick positions the runtime turns into 30 and -10 counts.
    const float x0 = 30.5f / 81.969f, x2 = -10.5f / 81.969f;
    ASSERT_EQ(vornic::clamp_stick_octagon(x0, 0.0f).x, 30);
    ASSERT_EQ(vornic::clamp_stick_octagon(x2, 0.0f).x, -10);
    input->ports[0] = {true, false, button_a, x0, 0.0f};
    input->ports[2] = {true, false, c_right, x2, 0.0f};
    call(game::cont_init);
    service(2);  // the first read is started, then finished
    call(game::cont_latch_all);
    service();  // the second read is finished
    const uint32_t m = ct::merged;
    EXPECT_EQ(read_u32(rdram, m + cr::connected), 1u);
    EXPECT_EQ(read_u8(rdram, m + cr::channel), 0xFF);
    EXPECT_EQ(read_f32(rdram, m + cr::smoothing), merged_factor);
    EXPECT_EQ(read_s8(rdram, m + cr::stick_x), 10) << "(30 - 10) x 0.5";
    EXPECT_EQ(read_f32(rdram, m + cr::smooth_x), (22.5f - 7.5f) * merged_scale);
    // The controllers' latched words after one read: A and right, C right.
    EXPECT_EQ(read_u32(rdram, m + cr::snapshot + 4), button_a | 0x40000 | c_right) << "current";
    EXPECT_EQ(read_u32(rdram, m + cr::snapshot + 8), button_a | 0x40000 | c_right) << "pressed";
    EXPECT_EQ(read_u32(rdram, m + cr::snapshot + 0), 0u) << "previous";
    // Latching the merged record itself copies its own (never set) live words.
    call(game::cont_latch_all);
    EXPECT_EQ(read_u32(rdram, m + cr::snapshot + 4), 0u);
    // An odd stick sum truncates toward 0: (30 - 11) x 0.5 = 9.5.
    input->ports[2].x = -11.5f / 81.969f;
    ASSERT_EQ(vornic::clamp_stick_octagon(input->ports[2].x, 0.0f).x, -11);
    service(2);
    EXPECT_EQ(read_s8(rdram, m + cr::stick_x), 9);
}

// While the front end holds the SI lock the service leaves the serial work for
// that retrace: no read is finished or started. Once the lock is back it goes on.
TEST_F(ControllerTest, ServiceSkipsTheRetraceWhileTheSiLockIsHeld) {
    input->ports[0] = {true, false, button_a, 0.0f, 0.0f};
    call(game::cont_init);
    service(2);
    EXPECT_EQ(read_u32(rdram, record(0) + cr::current), button_a);
    EXPECT_EQ(call(game::cont_lock, {0}).v0, 1u);
    EXPECT_EQ(call(game::cont_lock, {0}).v0, 0u) << "held already";
    input->ports[0].buttons = button_b;
    const int polls = input->polls;
    service(3);
    EXPECT_EQ(input->polls, polls);
    EXPECT_EQ(read_u32(rdram, record(0) + cr::current), button_a);
    call(game::cont_unlock, {0, 0});
    service();
    EXPECT_EQ(input->polls, polls + 1);
    EXPECT_EQ(read_u32(rdram, record(0) + cr::current), button_b);
}

// Unplugged, a controller is marked disconnected at the next status query; plugged
// back, it starts from a clean record: A held before it went away gives no tap.
TEST_F(ControllerTest, ControllerPluggedBackStartsFromACleanRecord) {
    input->ports[0] = {true, false, button_a, 0.5f, 0.0f};
    call(game::cont_init);
    kalvo::write_u8(rdram, ct::pak_tracking, 1);  // a status query after every read
    service(4);
    const uint32_t r = record(0);
    ASSERT_EQ(read_u32(rdram, r + cr::current), button_a | 0x40000);
    input->ports[0].controller = false;
    service();  // the query
    EXPECT_EQ(read_u32(rdram, r + cr::connected), 0u);
    EXPECT_EQ(read_u8(rdram, ct::mask), 0);
    EXPECT_EQ(read_u8(rdram, ct::count), 0);
    service();  // a read with nothing there
    input->ports[0] = {true, false, 0, 0.0f, 0.0f};
    service();  // the query finds it again
    EXPECT_EQ(read_u32(rdram, r + cr::connected), 1u);
    EXPECT_EQ(read_u8(rdram, ct::mask), 1);
    EXPECT_EQ(read_u32(rdram, r + cr::current), 0u);
    EXPECT_EQ(read_u32(rdram, r + cr::previous), 0u);
    EXPECT_EQ(read_s8(rdram, r + cr::stick_x), 0);
    EXPECT_EQ(read_f32(rdram, r + cr::smooth_x), 0.0f);
    EXPECT_EQ(read_f32(rdram, r + cr::smoothing), reconnect_factor);
    EXPECT_EQ(read_u8(rdram, r + cr::counters + 4 * 15 + 3), 0) << "A's held count";
    service();  // a read, A up
    EXPECT_EQ(read_u32(rdram, r + cr::tapped), 0u);
    EXPECT_EQ(read_u32(rdram, r + cr::pressed), 0u);
}

// Pak tracking per frame, from the last status query: a pak taken out of a
// controller that had one is noted as removed; put back, as re-inserted until the
// pak screen takes that word. With tracking off every word reads 0.
TEST_F(ControllerTest, PakTrackingNotesRemovalAndReinsertion) {
    struct Frame {
        bool pak;
        uint32_t seen, removed, back;
    };
    const Frame frames[] = {{false, 0, 0, 0}, {true, 1, 0, 0}, {false, 1, 1, 0},
                            {false, 1, 1, 0}, {true, 1, 0, 1},  {true, 1, 0, 1}};
    kalvo::write_u8(rdram, ct::pak_tracking, 1);
    const uint32_t status = ct::status + ct::status_size * 1 + 2;
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(n++);
        kalvo::write_u8(rdram, status, f.pak ? 1 : 0);
        call(game::cont_track_paks);
        EXPECT_EQ(read_u32(rdram, ct::pak_seen + 4), f.seen);
        EXPECT_EQ(read_u32(rdram, ct::pak_removed + 4), f.removed);
        EXPECT_EQ(read_u32(rdram, ct::pak_reinserted + 4), f.back);
        EXPECT_EQ(call(game::cont_pak_present, {1}).v0, f.pak ? 1u : 0u);
        EXPECT_EQ(call(game::cont_peek_status, {1}).v0, f.back);
    }
    EXPECT_EQ(call(game::cont_take_status, {1}).v0, 1u);
    EXPECT_EQ(call(game::cont_take_status, {1}).v0, 0u);
    write_u32(rdram, ct::pak_reinserted + 4, 1);
    kalvo::write_u8(rdram, ct::pak_tracking, 0);
    EXPECT_EQ(call(game::cont_take_status, {1}).v0, 0u);
    call(game::cont_track_paks);
    for (uint32_t word : {ct::pak_seen, ct::pak_removed, ct::pak_reinserted}) EXPECT_EQ(read_u32(rdram, word + 4), 0u);
}

}  // namespace
}  // namespace kernel_test
