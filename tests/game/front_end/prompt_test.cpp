// After a finished level: the unlock notice the first time a level's character
// is unlocked, the save prompt with the controller-pak screen's set-up after
// that, the pak mode at once without a level selection; and the pause page and
// first results callbacks beside them.
#include <gtest/gtest.h>

#include <vector>

#include "front_end/front_end.h"
#include "support/console_memory.h"
#include "support/front_end_kit.h"
#include "support/neighbour_fakes.h"

namespace prompt_test {

// A row of the table at unlocks is 8 bytes, a bit number and then a text word; the bit number is a
// position in the 32-bit unlock_mask.
constexpr uint32_t unlocks = 0x800AB5D0, unlock_mask = 0x800CD228, world_selection = 0x800C2A8C;
constexpr uint32_t pak_kind = 0x80103BCC, pak_mode_saved = 0x80103DBC, pak_mode_other = 0x80103DD8,
                   pak_index = 0x80103DC8, pak_controller = 0x80103DD0;
constexpr uint32_t page = 0x80540000, list = 0x80541000;

// Runs the game's prompt routines on emulated console memory, with the page, text and mode
// routines as recording fakes. The fakes open nothing, so the tests read the outcome from recorded
// calls and from the words left in memory.
class PromptTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        caller = std::make_unique<fh_test::GameCaller>(rdram);
        // Row r unlocks character r + 4 and names it by the word 0x3000 + r.
        for (uint32_t r = 0; r < 16; ++r) at(unlocks + 8 * r).u32(r + 4).u32(0x3000 + r);
        fakes.fake("sprintf").args({"buffer", "format", "value"});
        fakes.fake("menu_page_open_child").args({"list", "parent", "template"});
        fakes.fake("menu_page_open").args({"list", "template", "a", "controller"}).stack(0x10, "b");
        fakes.fake("game_request_mode").args({"state", "mode"});
    }
    // The recorded calls are dropped first, so opened() and calls_of() describe this one prompt.
    // Memory is kept, which lets a second finish of the same level see the bit set by the first.
    void prompt(uint32_t code, uint32_t controller_index = 0) {
        fakes.clear_calls();
        caller->call(game::level_end_prompt, {page, list, code, controller_index});
    }
    // Returns the template of the first child page opened since the last clear, or 0 if there was
    // none. It also checks the list and parent that came with the template.
    uint32_t opened() const {
        const auto c = fakes.calls_of("menu_page_open_child");
        if (c.empty()) return 0;
        EXPECT_EQ(c[0].a[0], list);
        EXPECT_EQ(c[0].a[1], page);
        return c[0].a[2];
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }

    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameCaller> caller;
};

TEST_F(PromptTest, FirstFinishAnnouncesTheUnlockThenTheSavePromptFollows) {
    // Codes 3 and 15 use the table row of their own number, but code 11 uses row 0 and code 0 uses
    // row 11. Row r holds bit r + 4, so code 0 sets bit 15 and shows the word 0x300B.
    const struct Row {
        uint32_t code, bit, word;
    } rows[] = {{11, 4, 0x3000}, {0, 15, 0x300B}, {3, 7, 0x3003}, {15, 19, 0x300F}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        prompt(r.code, 2);
        EXPECT_EQ(opened(), 0x00416EE8u);
        EXPECT_NE(word(unlock_mask) & (1u << r.bit), 0u);
        const auto texts = fakes.calls_of("sprintf");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].a[0], 0x80104118u);
        EXPECT_EQ(texts[0].a[1], 0x800BD690u);
        EXPECT_EQ(texts[0].a[2], r.word);
        EXPECT_EQ(texts[1].a[0], 0x801040F8u);
        EXPECT_EQ(texts[1].a[1], 0x800BD694u);
        // Controller records are 560 bytes apart, so index 2 gives the base plus 1120.
        EXPECT_EQ(word(pak_controller), 0x800E3EB0u + 560 * 2);
        EXPECT_EQ(word(pak_kind), 0u);
    }
    // The mask is not reset between rows, so this exact value shows that earlier unlocks survive
    // and that no stray bit is set.
    EXPECT_EQ(word(unlock_mask), (1u << 4) | (1u << 15) | (1u << 7) | (1u << 19));

    // The second finish of a level, a code past the table and a row whose bit
    // lies outside the mask all go to the save prompt.
    at(unlocks + 8 * 5).u32(40);
    // Code 11 already has its bit, 16 is the first code past the 16 rows, and row 5 now names bit
    // 40, which a 32-bit mask cannot hold.
    for (uint32_t code : {11u, 16u, 200u, 5u}) {
        SCOPED_TRACE(code);
        // A non-zero start makes the reset to 0 visible.
        kalvo::write_u32(rdram, pak_index, 9);
        prompt(code, 1);
        EXPECT_EQ(opened(), 0x00416A60u);
        EXPECT_TRUE(fakes.calls_of("sprintf").empty());
        EXPECT_EQ(word(pak_kind), 1u);
        EXPECT_EQ(word(pak_mode_saved), 12u);
        EXPECT_EQ(word(pak_mode_other), 12u);
        EXPECT_EQ(word(pak_index), 0u);
        EXPECT_EQ(word(pak_controller), 0x800E3EB0u + 560);
    }
}

TEST_F(PromptTest, WithoutALevelSelectionThePakModeFollowsAtOnce) {
    // With the whole mask set, no unlock notice can stand in the way, so the result depends on the
    // selection word alone.
    kalvo::write_u32(rdram, unlock_mask, 0xFFFFFFFF);
    kalvo::write_u32(rdram, world_selection, 0xFFFFFFFF);
    prompt(3);
    EXPECT_EQ(opened(), 0u);
    ASSERT_EQ(fakes.calls_of("game_request_mode").size(), 1u);
    EXPECT_EQ(fakes.calls_of("game_request_mode")[0].a[1], 15u);
    EXPECT_EQ(word(pak_kind), 1u);

    // The prompt's own openers do the save part alone.
    kalvo::write_u32(rdram, world_selection, 4);
    fakes.clear_calls();
    EXPECT_EQ(caller->call(game::save_prompt_open, {0, page, list}).v0, 1u);
    EXPECT_EQ(opened(), 0x00416A60u);
    fakes.clear_calls();
    // A marker no controller record could match: it must still be there after the call, unlike
    // after save_prompt_open, which picks a controller itself.
    kalvo::write_u32(rdram, pak_controller, 0x12345678);
    caller->call(game::save_prompt_open_world, {page, list});
    EXPECT_EQ(word(pak_controller), 0x12345678u) << "a finished level's save keeps its controller";
    fakes.clear_calls();
    caller->call(game::save_prompt_open_world, {page, list});
    EXPECT_EQ(opened(), 0x00416A60u);
}

// The menu's save names the controller that chose it for the screen, else the first.
TEST_F(PromptTest, TheMenusSaveIsDrivenByTheControllerThatChoseIt) {
    kalvo::write_u32(rdram, world_selection, 4);
    caller->call(game::save_prompt_open, {0, page, list});
    EXPECT_EQ(word(pak_controller), 0x800E3EB0u) << "no controller pressed: the first";
    fh_test::write_pad_frame(rdram, 0x800E3EB0u + 560 * 2, {.buttons = fh_test::pad_a});
    // Controllers 2 and 3 press A in the same frame; the lower index wins.
    fh_test::write_pad_frame(rdram, 0x800E3EB0u + 560 * 3, {.buttons = fh_test::pad_a});
    caller->call(game::save_prompt_open, {0, page, list});
    EXPECT_EQ(word(pak_controller), 0x800E3EB0u + 560 * 2);
}

TEST_F(PromptTest, PausePageOnlyInPlayAndFirstResults) {
    for (uint32_t mode : {12u, 14u, 13u}) {
        kalvo::write_u32(rdram, 0x800CD340, mode);
        caller->call(game::pause_page_open);
    }
    const auto opened = fakes.calls_of("menu_page_open");
    // Three modes were tried and one page opened, so the other two modes must leave the list
    // alone.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].a[0], 0x800CC4B0u);
    EXPECT_EQ(opened[0].a[1], 0x00416E20u);
    EXPECT_EQ(opened[0].a[2], 0u);
    EXPECT_EQ(opened[0].a[3], 0x800E3C60u);

    fakes.fake("level_show_results").args({"character"});
    kalvo::write_u32(rdram, 0x800CBE4C, 0x80548000);
    // The word at 0x800CBE50 has not been set yet. The callback still returns 1 but shows no
    // results, although a character is already stored in the word before it.
    EXPECT_EQ(caller->call(game::results_show_first).v0, 1u);
    EXPECT_TRUE(fakes.calls_of("level_show_results").empty());
    kalvo::write_u32(rdram, 0x800CBE50, 1);
    caller->call(game::results_show_first);
    ASSERT_EQ(fakes.calls_of("level_show_results").size(), 1u);
    EXPECT_EQ(fakes.calls_of("level_show_results")[0].a[0], 0x80548000u);
}

}  // namespace
