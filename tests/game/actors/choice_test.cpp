// Weighted random lists and the animation choices built on them: the pick's
// running-sum rule over scripted random numbers (rand_next faked), the choice
// from a candidate table (the actor's animations faked), and the animation-variant
// callbacks as one table of members with their tables and mask fields, plus the
// three-way choosers.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;

class ChoiceTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        draws.clear();
        list = level.alloc(100);
        a = level.alloc(ac::size);
        b = a + ac::behaviour;
        if (!first_set_up()) return;
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* ctx) {
            ASSERT_FALSE(draws.empty()) << "an unexpected draw";
            kalvo::set_result_u32(ctx, draws.front());
            draws.pop_front();
        });
    }
    bool add(int32_t value, int32_t weight) {
        return call(game::wrand_add, {list, static_cast<uint32_t>(value), static_cast<uint32_t>(weight)}).v0 != 0;
    }
    int32_t pick() { return static_cast<int32_t>(call(game::wrand_pick, {list}).v0); }
    int32_t pick_table(uint32_t table) { return static_cast<int32_t>(call(game::wrand_pick_table, {table}).v0); }
    // A table of {s16 value, s16 weight} rows, ended by value -1 unless told not to.
    uint32_t pairs(const std::vector<std::pair<int16_t, int16_t>>& rows, bool end = true) {
        const uint32_t t = level.alloc(4 * static_cast<uint32_t>(rows.size() + 1));
        uint32_t at = t;
        for (auto [v, w] : rows) {
            kalvo::write_u16(rdram, at, static_cast<uint16_t>(v));
            kalvo::write_u16(rdram, at + 2, static_cast<uint16_t>(w));
            at += 4;
        }
        if (end) kalvo::write_u16(rdram, at, 0xFFFF);
        return t;
    }
    size_t draws_made() const { return fakes.calls_of("rand_next").size(); }

    uint32_t list = 0, a = 0, b = 0;
    std::deque<uint32_t> draws;  // what rand_next answers, in order
};

TEST_F(ChoiceTest, TheRunningSumReachesTheDraw) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> entries;
        uint32_t draw;
        int32_t picked;
    } cases[] = {
        {"one entry", {{7, 10}}, 123457, 7},
        {"r 10 of 20 picks the first", {{1, 10}, {2, 10}}, 10, 1},
        {"r 11 of 20 picks the second", {{1, 10}, {2, 10}}, 11, 2},
        {"the draw is taken modulo the total", {{1, 10}, {2, 10}}, 0x7FFFFFF7, 2},  // 2147483639 mod 20 = 19
        {"a first entry of weight 0 at r 0", {{5, 0}, {6, 10}}, 0, 5},
        {"a later entry of weight 0 never", {{5, 10}, {6, 0}, {8, 5}}, 10, 5},
        {"and past it", {{5, 10}, {6, 0}, {8, 5}}, 11, 8},
        {"an entry of value -1 ends the list", {{5, 10}, {-1, 10}, {8, 5}}, 9, 5},
        {"values and weights kept as 16 bits", {{0x18001, 0x1000A}}, 3, -32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fakes.clear_calls();
        call(game::wrand_clear, {list});
        for (auto [v, w] : c.entries) EXPECT_TRUE(add(v, w));
        draws = {c.draw};
        EXPECT_EQ(pick(), c.picked);
        EXPECT_EQ(draws_made(), 1u);
        EXPECT_EQ(s16(list + 2 + 4 * static_cast<uint32_t>(c.entries.size())), -1) << "the end marker";
    }
}

TEST_F(ChoiceTest, EmptyFullAndWeightlessLists) {
    // Empty: -1 and no draw, also after a list was used.
    kalvo::write_u16(rdram, list, 5);
    call(game::wrand_clear, {list});
    EXPECT_EQ(s16(list), 0);
    EXPECT_EQ(pick(), -1);
    EXPECT_EQ(draws_made(), 0u);

    // 24 entries fill the list: the 25th is refused, the marker lands at +0x62.
    for (int32_t i = 0; i < 24; ++i) EXPECT_TRUE(add(100 + i, 10));
    EXPECT_FALSE(add(200, 1000));
    EXPECT_EQ(s16(list), 24);
    draws = {239};  // of 240: the last entry
    EXPECT_EQ(pick(), 123);
    EXPECT_EQ(s16(list + 0x62), -1);

    // Weights that sum to 0 pick nothing and draw nothing, where the console
    // would divide by zero.
    call(game::wrand_clear, {list});
    add(5, 0);
    add(6, 0);
    fakes.clear_calls();
    EXPECT_EQ(pick(), -1);
    EXPECT_EQ(pick_table(pairs({{5, 0}, {6, 0}})), -1);
    EXPECT_EQ(pick_table(pairs({{-1, 10}})), -1);
    EXPECT_EQ(draws_made(), 0u);
}

TEST_F(ChoiceTest, TablesOfPairs) {
    const uint32_t t = pairs({{5, 30}, {6, 10}});
    struct Case {
        uint32_t draw;
        int32_t picked;
    } cases[] = {{0, 5}, {30, 5}, {31, 6}, {39, 6}, {70, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        draws = {c.draw};
        EXPECT_EQ(pick_table(t), c.picked);
    }
    // A table without an end within 256 rows ends there: the 257th row's weight
    // is not in the total (256 of weight 1; with it 1256, and the draw 511 would
    // reach it).
    std::vector<std::pair<int16_t, int16_t>> rows(256, {1, 1});
    rows.push_back({9, 1000});
    const uint32_t endless = pairs(rows, false);
    kalvo::write_u16(rdram, endless + 4 * 257, 9);
    draws = {511};
    EXPECT_EQ(pick_table(endless), 1);
    EXPECT_EQ(draws.size(), 0u);
}

// The candidate tables: rows {u32 mask, u32 id}, mask 0 separating, -1 ending.
class TableChoiceTest : public ChoiceTest {
protected:
    void SetUp() override {
        ChoiceTest::SetUp();
        has = {};
        if (first_set_up_of_table) return;
        first_set_up_of_table = true;
        fakes.fake("actor_choose_anim_variant").args({"actor", "id", "avoid"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_s32(ctx, has.count(static_cast<uint32_t>(ctx->r5)) != 0 ? 0 : -1);
        });
    }
    uint32_t table(const std::vector<std::pair<uint32_t, uint32_t>>& rows) {
        const uint32_t t = level.alloc(8 * static_cast<uint32_t>(rows.size()) + 8);
        for (uint32_t i = 0; i < rows.size(); ++i) {
            level.set_u32(t + 8 * i, rows[i].first);
            level.set_u32(t + 8 * i + 4, rows[i].second);
        }
        return t;
    }
    uint32_t choose(uint32_t t, uint32_t mask) { return call(game::actor_pick_anim_from_table, {a, b, t, mask}).v0; }
    // The ids the pick drew from: every id asked about with a draw pending.
    std::vector<uint32_t> asked() const {
        std::vector<uint32_t> ids;
        for (const fh_test::FakeCall& c : fakes.calls_of("actor_choose_anim_variant")) {
            EXPECT_EQ(c.a[0], a);
            EXPECT_EQ(c.a[2], 0xFFFFFFFFu) << "no variant avoided";
            ids.push_back(c.a[1]);
        }
        return ids;
    }

    std::set<uint32_t> has;  // the ids the actor has animations for
    bool first_set_up_of_table = false;
};

constexpr uint32_t end_row = 0xFFFFFFFF;

TEST_F(TableChoiceTest, TheRowsAKindMayUseAndTheActorHas) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        std::set<uint32_t> has;
        uint32_t mask;
        std::vector<uint32_t> draws;
        uint32_t chosen;
        std::vector<uint32_t> asked;
    } cases[] = {
        {"usable rows after a separator", {{0x1, 10}, {0, 0}, {0x2, 20}, {0x6, 21}, {end_row, 0}}, {10, 20, 21}, 0x2,
         {11}, 21, {20, 21, 21}},
        {"rows before a separator hide the rest", {{0x3, 10}, {0, 0}, {0x2, 20}, {end_row, 0}}, {10, 20}, 0x2,
         {5}, 10, {10, 10}},
        {"a row the actor lacks is left out", {{0x2, 10}, {0x2, 11}, {end_row, 0}}, {11}, 0x2, {0}, 11, {10, 11, 11}},
        {"no usable row: the first row's id", {{0x1, 10}, {0x4, 11}, {end_row, 0}}, {}, 0x2, {3}, 10, {10}},
        {"an end row first: the word after the marker", {{end_row, 77}}, {}, 0x2, {3}, 77, {77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fakes.clear_calls();
        has = c.has;
        draws = {c.draws.begin(), c.draws.end()};
        EXPECT_EQ(choose(table(c.rows), c.mask), c.chosen);
        EXPECT_EQ(asked(), c.asked);
        EXPECT_TRUE(draws.empty());
    }
}

TEST_F(TableChoiceTest, TheListTakesTheFirst24AndTheTableIsReadNoFurtherThan256Rows) {
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (uint32_t i = 0; i < 26; ++i) rows.push_back({0x1, 100 + i});
    rows.push_back({end_row, 0});
    for (uint32_t i = 0; i < 26; ++i) has.insert(100 + i);
    draws = {239};  // the last of 24 entries of weight 10
    EXPECT_EQ(choose(table(rows), 0x1), 123u);

    // 300 rows without an end: row 280, the only usable one, lies past the read.
    SetUp();
    std::vector<std::pair<uint32_t, uint32_t>> endless(300, {0x1, 7});
    endless[280] = {0x2, 55};
    has = {7, 55};
    draws = {0};
    EXPECT_EQ(choose(table(endless), 0x2), 7u);
}

// The members: console address, candidate table, mask field, and whether the
// mask is read for classes 1 and 12 only.
struct Member {
    uint32_t address, table, field;
    bool classes_1_12;
};
constexpr Member members[] = {
    {0x00242688, 0x800AE570, 0x58, true},  {0x00242708, 0x800AE5A0, 0x58, true},
    {0x00242750, 0x800AE5D0, 0x58, true},  {0x00242798, 0x800AE690, 0x72, false},
    {0x002427C4, 0x800AE6C0, 0x72, false}, {0x002427F0, 0x800AE6F0, 0x72, false},
    {0x0024281C, 0x800AE720, 0x74, false}, {0x00242848, 0x800AE750, 0x74, false},
    {0x00242874, 0x800AE780, 0x74, false}, {0x002428A0, 0x800AE7B0, 0x5A, false},
    {0x002428CC, 0x800AE840, 0x5A, false}, {0x002428F8, 0x800AE8A0, 0x5A, false},
    {0x00242924, 0x800AE900, 0x5A, true},  {0x00242998, 0x800AE990, 0x5A, true},
    {0x002429E0, 0x800AE9C0, 0x5A, true},  {0x00242A28, 0x800AE9F0, 0x5A, true},
    {0x00242A70, 0x800AEA80, 0x5A, true},  {0x00242AB8, 0x800AEAB0, 0x5A, true},
    {0x00242B00, 0x800AEAE0, 0x5A, true},  {0x00242B48, 0x800AEB18, 0x5A, true},
    {0x00242B90, 0x800AEB48, 0x5A, true},  {0x00242E10, 0x800AEB78, 0x68, true},
    {0x00242E58, 0x800AEBA8, 0x68, true},  {0x00242EA0, 0x800AEBD8, 0x68, true},
    {0x00242EE8, 0x800AEC08, 0x5E, true},  {0x00242F30, 0x800AEC38, 0x5E, true},
    {0x00242F78, 0x800AEC68, 0x5E, true},  {0x00242FC0, 0x800AEC98, 0x60, true},
    {0x00243008, 0x800AECC8, 0x60, true},  {0x00243050, 0x800AECF8, 0x60, true},
    {0x00243098, 0x800AED28, 0x62, true},  {0x002430E0, 0x800AED58, 0x62, true},
    {0x00243128, 0x800AECF8, 0x60, true},  {0x00243170, 0x800AEDB8, 0x64, true},
    {0x002431B8, 0x800AEDE8, 0x64, true},  {0x00243200, 0x800AECF8, 0x60, true},
    {0x00243248, 0x800AEE48, 0x66, true},  {0x00243290, 0x800AEEA0, 0x66, true},
    {0x002432D8, 0x800AEED0, 0x66, true},  {0x00243320, 0x800AEF00, 0x6A, true},
    {0x00243368, 0x800AEF30, 0x6A, true},  {0x002433B0, 0x800AEF60, 0x6A, true},
    {0x002433F8, 0x800AEF90, 0x6C, true},  {0x00243440, 0x800AEFC0, 0x6C, true},
    {0x00243488, 0x800AEFF0, 0x6C, true},  {0x002434D0, 0x800AF020, 0x6E, true},
    {0x00243518, 0x800AF050, 0x6E, true},  {0x00243560, 0x800AF080, 0x6E, true},
    {0x002435A8, 0x800AF0B0, 0x70, true},  {0x002435F0, 0x800AF0E0, 0x70, true},
    {0x00243638, 0x800AF110, 0x70, true},  {0x00243680, 0x800AF140, 0x5C, true},
    {0x002436C8, 0x800AF170, 0x5C, true},  {0x00243710, 0x800AF1A0, 0x5C, true},
    {0x00243758, 0x800AF1D0, 0x5C, true},  {0x002437A0, 0x800AF200, 0x5C, true},
    {0x002437E8, 0x800AF230, 0x5C, true},  {0x00243830, 0x800AF260, 0x5A, true},
    {0x00243878, 0x800AF290, 0x5A, true},  {0x002438C0, 0x800AF2C0, 0x5A, true},
    {0x00243908, 0x800AF2F0, 0x5A, true},  {0x00243950, 0x800AF320, 0x5A, true},
    {0x00243998, 0x800AF350, 0x5A, true},
};
constexpr uint32_t forcing_member = 0x002426D0;  // sets bits 0x7 of +0x58 first

// The callbacks over a faked table choice that answers the table's low half-word.
// A chooser's pick comes back sign-extended from 16 bits.
uint32_t as_picked(uint32_t table) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(table & 0xFFFF))); }

class VariantsTest : public ChoiceTest {
protected:
    void SetUp() override {
        ChoiceTest::SetUp();
        kalvo::write_u8(rdram, a, 1);
        if (first_set_up_of_variants) return;
        first_set_up_of_variants = true;
        fakes.fake("actor_pick_anim_from_table").args({"actor", "behaviour", "table", "mask"}).then(
            [](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, static_cast<uint32_t>(ctx->r6) & 0xFFFF); });
    }
    // A class record of this id whose mask fields each hold 0x100 + their offset,
    // but +0x72, which holds 0x8001.
    uint32_t class_of(uint32_t id) {
        const uint32_t c = level.class_record(id);
        for (uint32_t f = 0x58; f <= 0x74; f += 2) kalvo::write_u16(rdram, c + f, static_cast<uint16_t>(0x100 + f));
        kalvo::write_u16(rdram, c + 0x72, 0x8001);
        level.set_u32(a + ac::class_record, c);
        return c;
    }
    uint32_t run(uint32_t address) { return call(kalvo::get_function(address), {a, b}).v0; }

    bool first_set_up_of_variants = false;
};

TEST_F(VariantsTest, EachMemberPicksFromItsTableWithItsClassMask) {
    for (int32_t id : {1, 12, 5, -1}) {
        for (const Member& m : members) {
            SCOPED_TRACE(testing::Message() << std::hex << m.address << " class " << std::dec << id);
            SetUp();
            fakes.clear_calls();
            if (id >= 0) class_of(static_cast<uint32_t>(id));
            EXPECT_EQ(run(m.address), m.table & 0xFFFF);
            const auto calls = fakes.calls_of("actor_pick_anim_from_table");
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].a[0], a);
            EXPECT_EQ(calls[0].a[1], b);
            EXPECT_EQ(calls[0].a[2], m.table);
            uint32_t mask = m.field == 0x72 ? 0xFFFF8001 : 0x100 + m.field;  // +0x72 sign-extended
            // Members of classes 1 and 12 read 0 for any other class; with no
            // class record every member reads 0.
            if (id == -1 || (m.classes_1_12 && id != 1 && id != 12)) mask = 0;
            EXPECT_EQ(calls[0].a[3], mask);
            EXPECT_EQ(draws_made(), 0u);
        }
    }
}

TEST_F(VariantsTest, TheForcingMemberAndTheFixedIdsOfType1017) {
    for (uint32_t id : {1u, 5u}) {
        SCOPED_TRACE(id);
        SetUp();
        fakes.clear_calls();
        const uint32_t c = class_of(id);
        EXPECT_EQ(run(forcing_member), 0xE570u);
        EXPECT_EQ(fakes.calls_of("actor_pick_anim_from_table")[0].a[3], 0x15Fu);  // 0x158 | 0x7, any class
        EXPECT_EQ(u16(c + 0x58), 0x15F) << "kept in the class record";
    }
    SetUp();
    fakes.clear_calls();
    class_of(1);
    kalvo::write_u16(rdram, a + ac::type_code, 1017);
    EXPECT_EQ(run(0x00242924), 2010u);
    level.set_u32(b + bh::second_flags, 0x4);
    EXPECT_EQ(run(0x00242924), 2011u);
    EXPECT_TRUE(fakes.calls_of("actor_pick_anim_from_table").empty());
    EXPECT_EQ(draws_made(), 0u);
}

TEST_F(VariantsTest, TheThreeWayChoosers) {
    struct Chooser {
        uint32_t address;
        uint32_t tables[3];
    } choosers[] = {
        {0x00242BD8, {0x800AEC08, 0x800AEC98, 0x800AEE48}},  // gated
        {0x00242CC8, {0x800AEC38, 0x800AECC8, 0x800AEEA0}},
        {0x00242D6C, {0x800AEC68, 0x800AECF8, 0x800AEED0}},
    };
    // The members' own picks, then one draw among three of weight 10: r 0..10
    // the first, 11..20 the second, 21..29 the third.
    const std::pair<uint32_t, int> draw_picks[] = {{0, 0}, {10, 0}, {11, 1}, {20, 1}, {21, 2}, {29, 2}, {59, 2}};
    for (const Chooser& ch : choosers) {
        for (auto [draw, index] : draw_picks) {
            SCOPED_TRACE(testing::Message() << std::hex << ch.address << std::dec << " r " << draw);
            SetUp();
            fakes.clear_calls();
            class_of(12);
            for (uint32_t f : {0x5E, 0x60, 0x66}) kalvo::write_u16(rdram, word(a + ac::class_record) + f, 0x101);
            draws = {draw};
            EXPECT_EQ(run(ch.address), as_picked(ch.tables[index]));
            const auto calls = fakes.calls_of("actor_pick_anim_from_table");
            ASSERT_EQ(calls.size(), 3u);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[static_cast<size_t>(i)].a[2], ch.tables[i]);
            EXPECT_EQ(draws_made(), 1u);
        }
    }
    // The gated chooser asks only the members whose mask has one of its low five
    // bits; with none it answers -1 without a draw, as for a class other than 1
    // and 12.
    struct Gate {
        uint16_t masks[3];
        std::vector<uint32_t> asked;
    } gates[] = {
        {{0x100, 0x120, 0x1E0}, {}},
        {{0x110, 0x100, 0x100}, {0x800AEC08}},
        {{0x100, 0x101, 0x11F}, {0x800AEC98, 0x800AEE48}},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.asked.size());
        SetUp();
        fakes.clear_calls();
        const uint32_t c = class_of(1);
        const uint32_t fields[3] = {0x5E, 0x60, 0x66};
        for (int i = 0; i < 3; ++i) kalvo::write_u16(rdram, c + fields[i], g.masks[i]);
        draws = {0};
        const uint32_t got = run(0x00242BD8);
        std::vector<uint32_t> asked;
        for (const fh_test::FakeCall& call : fakes.calls_of("actor_pick_anim_from_table")) asked.push_back(call.a[2]);
        EXPECT_EQ(asked, g.asked);
        EXPECT_EQ(got, g.asked.empty() ? 0xFFFFFFFFu : as_picked(g.asked[0]));
        EXPECT_EQ(draws_made(), g.asked.empty() ? 0u : 1u);
    }
    SetUp();
    fakes.clear_calls();
    class_of(5);
    EXPECT_EQ(run(0x00242BD8), 0xFFFFFFFFu);
    EXPECT_TRUE(fakes.calls_of("actor_pick_anim_from_table").empty());
}

}  // namespace
}  // namespace actor_test
