// The high-score table over a table of 1000, 900, ..., 100: which scores enter
// and where, the insertion that drops the tenth entry, the new entry and its
// name entry, and the table page's action and timed way back in the title
// sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "support/collision_kit.h"
#include "support/console_memory.h"
#include "support/neighbour_fakes.h"

namespace hiscores_test {

// A ten-entry table is written into emulated memory before each test, and the game's routines rank
// scores, insert entries and run the two pages on it. Name entry fills a separate new entry, which
// goes into the table once typing is finished, and then the table page opens. The menu routines
// are fakes, so the tests see which pages would open and with what arguments. Pages and items are
// laid out by hand at fixed addresses, with only the fields that the routines under test need.
constexpr uint32_t table = 0x800CD29C, new_entry = 0x80104088, table_page = 0x80104098, title_timer = 0x8010409C,
                   place = 0x801040A0, finished = 0x801040A4;
constexpr uint32_t mode = 0x800CD340, title_page_word = 0x800BDAEC, frame_time = 0x800AB698;
constexpr uint32_t page = 0x80540000, list = 0x80541000, items = 0x80542000, item_template = 0x80543000;

class HiscoreTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        caller = std::make_unique<fh_test::GameCaller>(rdram);
        // An entry is 16 bytes: 12 for the name and a signed score at +12. Entry 0 is the best,
        // and the order must stay descending.
        for (uint32_t i = 0; i < 10; ++i) {
            const std::string name = "N" + std::to_string(i);
            at(table + 16 * i).text(name.c_str());
            kalvo::write_u32(rdram, table + 16 * i + 12, 1000 - 100 * i);
        }
    }
    std::string name(uint32_t a) const {
        std::string s;
        // Stops after 12 bytes, so a name without a terminator does not run on into the score.
        for (uint32_t i = 0; i < 12; ++i) {
            const char c = static_cast<char>(kalvo::read_u8(rdram, a + i));
            if (c == 0) break;
            s += c;
        }
        return s;
    }
    std::vector<int32_t> scores() const {
        std::vector<int32_t> v;
        for (uint32_t i = 0; i < 10; ++i) v.push_back(kalvo::read_s32(rdram, table + 16 * i + 12));
        return v;
    }
    // The new entry's four words as the game passes them: name bytes 0-11, score.
    void insert(const char* text, int32_t score) {
        // Starts zeroed, so a short name is padded with zeros; text beyond 12 characters is cut
        // off.
        uint8_t bytes[12] = {};
        for (uint32_t i = 0; i < 12 && text[i] != 0; ++i) bytes[i] = static_cast<uint8_t>(text[i]);
        // The name travels by value in three big-endian words, first letter in the top byte: "LOW"
        // gives 0x4C4F5700, 0 and 0.
        uint32_t w[3];
        for (uint32_t k = 0; k < 3; ++k)
            w[k] = U32(bytes[4 * k]) << 24 | U32(bytes[4 * k + 1]) << 16 | U32(bytes[4 * k + 2]) << 8 | bytes[4 * k + 3];
        caller->call(game::hiscore_insert, {w[0], w[1], w[2], U32(score)});
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }

    fh_test::GameSections code;
    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameCaller> caller;
};

TEST_F(HiscoreTest, PlaceAndQualification) {
    const struct Row {
        // A score has to beat an entry to take its place. 900 equals entry 1 and so gets place 2,
        // and 100 equals the last entry and gets -1, which means it does not qualify. The row with
        // -5 shows that scores compare as signed.
        int32_t score, place;
    } rows[] = {{100, -1}, {99, -1}, {101, 9}, {950, 1}, {900, 2}, {1000, 1}, {1001, 0}, {-5, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.score);
        EXPECT_EQ(static_cast<int32_t>(caller->call(game::hiscore_place_of, {U32(r.score)}).v0), r.place);
        EXPECT_EQ(caller->call(game::hiscore_qualifies, {U32(r.score)}).v0, r.place >= 0 ? 1u : 0u);
    }
}

TEST_F(HiscoreTest, InsertionMovesLowerEntriesDownAndStoresNineNameBytes) {
    // The lowest possible entry: it replaces 100 in the last place and nothing else moves.
    insert("LOW", 101);
    EXPECT_EQ(scores(), (std::vector<int32_t>{1000, 900, 800, 700, 600, 500, 400, 300, 200, 101}));
    EXPECT_EQ(name(table + 16 * 9), "LOW");
    EXPECT_EQ(name(table + 16 * 8), "N8");

    // Goes in at place 1, so N1 moves to place 2 and the 101 just added drops out.
    insert("ABCDEFGHIJK", 950);
    EXPECT_EQ(scores(), (std::vector<int32_t>{1000, 950, 900, 800, 700, 600, 500, 400, 300, 200}));
    // Nine bytes of the name; the rest of the field is what the entry held before.
    EXPECT_EQ(name(table + 16), "ABCDEFGHI");
    EXPECT_EQ(name(table + 32), "N1");

    // An equal score goes after the one already there.
    insert("EQ", 900);
    // The two 900s keep their order of arrival, and the 200 falls off the end.
    EXPECT_EQ(name(table + 16 * 2), "N1");
    EXPECT_EQ(name(table + 16 * 3), "EQ");
    EXPECT_EQ(scores()[9], 300);

    // A score that does not qualify changes nothing.
    const auto before = scores();
    // 300 now equals the last score, and a tie there is not enough to enter.
    insert("NO", 300);
    EXPECT_EQ(scores(), before);
}

TEST_F(HiscoreTest, NewEntryTakesTheDefaultNameScoreAndPlace) {
    at(0x800BCBB4).text("PLAYER");
    // 450 lies between 500 at place 5 and 400 at place 6, so the place found is 6.
    caller->call(game::hiscore_new_entry, {new_entry, 450});
    EXPECT_EQ(name(new_entry), "PLAYER");
    EXPECT_EQ(word(new_entry + 12), 450u);
    EXPECT_EQ(kalvo::read_s32(rdram, place), 6);
}

TEST_F(HiscoreTest, NameEntryStoresOnceAndOpensTheTable) {
    fakes.fake("menu_text_entry_init").args({"maximum"});
    // The fake reads this variable at each call, so the test switches from still typing to
    // finished by setting it.
    uint32_t done = 0;
    fakes.fake("menu_text_entry_input").args({"page"}).then([&](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, done);
    });
    fakes.fake("menu_page_open").args({"list", "template", "a", "controller"}).stack(0x10, "b").returns(0x80123450);
    // A leftover value that the init has to clear; a table page opened later is recorded in this
    // word.
    kalvo::write_u32(rdram, table_page, 7);
    caller->call(game::hiscore_entry_init, {page, list});
    EXPECT_EQ(word(table_page), 0u);
    ASSERT_EQ(fakes.calls_of("menu_text_entry_init").size(), 1u);
    // Eight letters and a terminator fill exactly the nine name bytes that an insertion stores.
    EXPECT_EQ(fakes.calls_of("menu_text_entry_init")[0].a[0], 8u);

    // These two page words must come out again as the third and fourth arguments when the table
    // page is opened.
    kalvo::write_u32(rdram, page + 0x20, 0x80548000);
    kalvo::write_u32(rdram, page + 0x24, 0x800E3EB0);
    kalvo::write_u32(rdram, new_entry + 12, 550);
    at(0x800BD914).text("ROSALIND");
    // While typing goes on, the name is already copied to the new entry, but the table stays as it
    // was: place 5 still holds 500.
    EXPECT_EQ(caller->call(game::hiscore_entry_step, {page, list}).v0, 0u);
    EXPECT_EQ(name(new_entry), "ROSALIND");
    EXPECT_EQ(scores()[5], 500);
    EXPECT_TRUE(fakes.calls_of("menu_page_open").empty());

    done = 1;
    // The finished step runs twice, and both calls answer 1, but only the first may insert the
    // score and open the page. A second insertion would show as another 550.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(caller->call(game::hiscore_entry_step, {page, list}).v0, 1u);
    EXPECT_EQ(scores(), (std::vector<int32_t>{1000, 900, 800, 700, 600, 550, 500, 400, 300, 200}));
    EXPECT_EQ(name(table + 16 * 5), "ROSALIND");
    const auto opened = fakes.calls_of("menu_page_open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].a[0], list);
    EXPECT_EQ(opened[0].a[1], 0x00416BE0u);
    EXPECT_EQ(opened[0].a[2], 0x80548000u);
    EXPECT_EQ(opened[0].a[3], 0x800E3EB0u);
    EXPECT_EQ(word(table_page), 0x80123450u);
    EXPECT_EQ(word(finished), 1u);
}

TEST_F(HiscoreTest, TablePageActionAndTitleTimer) {
    fakes.fake("gfx2d_quads_alloc").args({"record"});
    fakes.fake("menu_page_open_back").args({"list", "page"});
    kalvo::write_u32(rdram, page + 0x10, items);
    kalvo::write_u32(rdram, page + 0x14, 3);
    // Items are 40 bytes apart with their template address at +0x18. The page has three, and the
    // init sets the action in the template of the last one.
    kalvo::write_u32(rdram, items + 2 * 40 + 0x18, item_template);
    // These are 9.0 for going back by the item's action, 2.5 for the opening time and, after a
    // skipped word, 4.0 for going back on the timer. The values differ so that the checks can tell
    // them apart.
    at(0x800BCBC0).f32(9.0f).f32(2.5f).skip(4).f32(4.0f);
    at(frame_time).f32(1.0f);

    // The title row, mode 10, must stay last: the steps after the loop start from its mode and its
    // timer of 2.5.
    const struct Row {
        uint32_t mode, action;
        float timer;
    } rows[] = {{12, 0x0040D91C, 0.0f}, {10, 0x0040D978, 2.5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        kalvo::write_u32(rdram, mode, r.mode);
        caller->call(game::hiscore_table_init, {page, list});
        EXPECT_EQ(word(item_template + 0x1C), r.action);
        EXPECT_EQ(kalvo::read_f32(rdram, title_timer), r.timer);
    }

    kalvo::write_u32(rdram, title_page_word, 1);
    std::vector<uint32_t> answers;
    // Each step takes off the frame time of 1.0: 2.5 goes to 1.5, 0.5 and then below zero, so the
    // third call goes back and answers 1.
    for (int i = 0; i < 3; ++i) answers.push_back(caller->call(game::hiscore_table_step, {page, list}).v0);
    EXPECT_EQ(answers, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(kalvo::read_f32(rdram, title_timer), 4.0f);
    EXPECT_EQ(word(title_page_word), 0u);
    ASSERT_EQ(fakes.calls_of("menu_page_open_back").size(), 1u);
    EXPECT_EQ(fakes.calls_of("menu_page_open_back")[0].a[1], page);

    // Outside the title sequence the table stays and its timer stands.
    kalvo::write_u32(rdram, mode, 12);
    EXPECT_EQ(caller->call(game::hiscore_table_step, {page, list}).v0, 0u);
    EXPECT_EQ(kalvo::read_f32(rdram, title_timer), 4.0f);

    // The title sequence's own action goes back the same way.
    kalvo::write_u32(rdram, title_page_word, 1);
    // An item action gets the item first and then the page and list, unlike the step. It leaves
    // 9.0 in the timer where running out leaves 4.0.
    EXPECT_EQ(caller->call(game::hiscore_back_from_title, {0, page, list}).v0, 1u);
    EXPECT_EQ(kalvo::read_f32(rdram, title_timer), 9.0f);
    EXPECT_EQ(word(title_page_word), 0u);
    EXPECT_EQ(fakes.calls_of("menu_page_open_back").size(), 2u);
}

TEST_F(HiscoreTest, TableRowsOnTheTiltedPlane) {
    for (const char* f : {"menu_page_draw", "text_begin_perspective", "text_set_color"}) fakes.fake(f);
    fakes.fake("text_draw_string_quads").args({"text", "x", "y", "alpha"});
    at(0x800BCBC8).f32(200.0f);
    // The 0.5 here scales the 200.0 above to the alpha of 100 expected for each string.
    at(page + 0x34).f32(0.5f).f32(1.0f);
    caller->call(game::hiscore_table_draw, {page, list});
    const auto calls = fakes.calls_of("text_draw_string_quads");
    // Ten rows with three strings each, so string k of row i is call 3 * i + k.
    ASSERT_EQ(calls.size(), 30u);
    // The rows are 20 apart except for a gap of 30 after the second, so y cannot be worked out
    // from one step.
    const int32_t want_y[10] = {72, 92, 122, 142, 162, 182, 202, 222, 242, 262}, want_x[3] = {-102, -74, 45};
    for (uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(static_cast<int32_t>(calls[3 * i + k].a[1]), want_x[k]);
            EXPECT_EQ(static_cast<int32_t>(calls[3 * i + k].a[2]), want_y[i]);
            EXPECT_EQ(calls[3 * i + k].a[3], 100u);
        }
        // The middle string is the name, drawn straight from the table entry and not from a copy.
        EXPECT_EQ(calls[3 * i + 1].a[0], table + 16 * i);
    }
}

}  // namespace
