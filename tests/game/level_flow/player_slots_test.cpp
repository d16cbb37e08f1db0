// The player slots: one scenario of operations and their answers over the four
// slots, checked step by step against the two arrays in console memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level_flow/level_flow.h"
#include "support/console_memory.h"

namespace level_flow_test {
namespace {

// Active words are 4 bytes apart; records and key rows are 12 bytes apart. Slot n therefore has
// its ids at records + 12 * n + 4 and + 8.
constexpr uint32_t active = 0x800B2FA8, records = 0x800EAC98, keys = 0x800ADA64, weapon0 = 0x800B1CA4;
// These are the first words past four entries: active + 16 and records + 48.
constexpr uint32_t after_active = 0x800B2FB8, after_records = 0x800EACC8;
constexpr uint32_t canary = 0xC0FFEE11;
// Where slot 11's active word would lie.
constexpr uint32_t slot11_active = 0x800B2FD4;

// One operation and what it must leave behind. An empty slots list means that memory is not
// compared after this step, not that the slots are expected to be zero.
struct Step {
    const char* what;
    kalvo_func op;
    // At most two arguments, since run() passes on no more than that.
    std::vector<uint32_t> args;
    int32_t result;  // expected v0; unchecked for the resets
    // After the step: active words and {first_id, second_id} of the four slots.
    std::vector<int32_t> slots;  // active0, first0, second0, active1, ...
};

// Fills the tables that the slot operations read and puts known garbage in the ones they write, so
// that a field left untouched by the first reset shows up.
class PlayerSlotsTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        // Rows: keys 103, 101, 102, 101 (two rows share a key), switch effects 0xE0 + n.
        const uint16_t row_keys[4] = {103, 101, 102, 101};
        for (uint32_t n = 0; n < 4; ++n) {
            // The key is at offset 0 and the switch effect at 8. The filler between them differs
            // from every expected answer, so a read at the wrong offset is noticed.
            at(keys + 12 * n).u16(row_keys[n]).u16(0xAAAA).u32(0xBBBBBBBB).u32(0xE0 + n);
            // Garbage the resets must replace.
            at(records + 12 * n).u32(0x5A5A5A5A).u32(77).u32(78);
            // Nonzero, so the first reset has to clear it before the "nothing active" steps can
            // hold.
            kalvo::write_u32(rdram, active + 4 * n, 9);
        }
        // Zeros on both sides of the id make a read of a neighbouring halfword give 0 instead of
        // 5101.
        at(weapon0 - 4).u32(0).s16(5101).u16(0);
        kalvo::write_u32(rdram, after_active, canary);
        kalvo::write_u32(rdram, after_records, canary);
        kalvo::write_u32(rdram, slot11_active, canary);
    }
    // The length of a braced argument list is fixed at compile time, so each argument count needs
    // its own call. Nothing but console memory carries over from one step to the next.
    int32_t run(kalvo_func f, const std::vector<uint32_t>& args) {
        fh_test::GameCaller caller(rdram);
        switch (args.size()) {
            case 0: return static_cast<int32_t>(caller.call(f, {}).v0);
            case 1: return static_cast<int32_t>(caller.call(f, {args[0]}).v0);
            default: return static_cast<int32_t>(caller.call(f, {args[0], args[1]}).v0);
        }
    }
};

// Marks a free id field and is also the answer of a search that finds nothing, which is why
// searching for -1 finds a slot with a free field.
constexpr int32_t none = -1;
// The argument lists hold unsigned words, and a braced list does not accept a negative constant
// for them without a cast.
constexpr uint32_t neg(int32_t v) { return static_cast<uint32_t>(v); }

// Every step works on the slots left by the ones before it, so adding or moving a step changes the
// expected values after it. For example, once 300 is removed slot 1 holds {-1, 301}; assigning 301
// then answers 0 although the first field is free, because the second already has it. With 301 in
// slots 1 and 3, each removal clears one slot, the lower first, and a third answers 0. An active
// word may be any nonzero value: 5 is stored as given and counts towards all four being active.
TEST_F(PlayerSlotsTest, ScenarioOverTheFourSlots) {
    // clang-format off
    const std::vector<Step> steps = {
        {"reset all", game::slot_reset_all, {}, 0, {0, none, none, 0, none, none, 0, none, none, 0, none, none}},
        {"nothing active: all-active", game::slot_all_active, {}, 0, {}},
        {"nothing active: open", game::slot_find_open, {}, none, {}},
        {"nothing active: by id -1", game::slot_find_by_id, {neg(-1)}, none, {}},
        {"nothing active: by id", game::slot_find_by_id, {5101}, none, {}},
        {"reset and assign 2", game::slot_reset_and_assign, {2}, 0, {0, none, none, 0, none, none, 1, 5101, none, 0, none, none}},
        {"open is slot 2", game::slot_find_open, {}, 2, {}},
        {"weapon 0 is in slot 2", game::slot_find_by_id, {5101}, 2, {}},
        {"set slot 1 active", game::slot_set_active, {1, 1}, 1, {0, none, none, 1, none, none, 1, 5101, none, 0, none, none}},
        {"set it again: unchanged", game::slot_set_active, {1, 1}, 0, {}},
        {"slot 4 cannot be set", game::slot_set_active, {4, 1}, 0, {}},
        {"-1 finds the first slot with a free field", game::slot_find_by_id, {neg(-1)}, 1, {}},
        {"assign 300 to slot 1", game::slot_assign_id, {1, 300}, 1, {0, none, none, 1, 300, none, 1, 5101, none, 0, none, none}},
        {"the same id not twice in a slot", game::slot_assign_id, {1, 300}, 0, {}},
        {"second field", game::slot_assign_id, {1, 301}, 1, {0, none, none, 1, 300, 301, 1, 5101, none, 0, none, none}},
        {"slot 1 is full", game::slot_assign_id, {1, 302}, 0, {}},
        {"inactive slot 0 takes nothing", game::slot_assign_id, {0, 302}, 0, {}},
        {"slot 7 takes nothing", game::slot_assign_id, {7, 302}, 0, {}},
        {"remove 300 from slot 1", game::slot_remove_id, {300}, 1, {0, none, none, 1, none, 301, 1, 5101, none, 0, none, none}},
        {"free first, second holds the id", game::slot_assign_id, {1, 301}, 0, {}},
        {"activate slot 3", game::slot_set_active, {3, 1}, 1, {0, none, none, 1, none, 301, 1, 5101, none, 1, none, none}},
        {"slot 3 also holds 301", game::slot_assign_id, {3, 301}, 1, {0, none, none, 1, none, 301, 1, 5101, none, 1, 301, none}},
        {"remove 301: slot 1 only", game::slot_remove_id, {301}, 1, {0, none, none, 1, none, none, 1, 5101, none, 1, 301, none}},
        {"remove 301 again: slot 3", game::slot_remove_id, {301}, 1, {0, none, none, 1, none, none, 1, 5101, none, 1, none, none}},
        {"nothing left to remove", game::slot_remove_id, {301}, 0, {}},
        {"key of active slot 2", game::slot_key, {2}, 102, {}},
        {"key of inactive slot 0", game::slot_key, {0}, none, {}},
        {"key of slot 4", game::slot_key, {4}, none, {}},
        {"switch effect of inactive slot 0", game::slot_key_word, {0}, 0xE0, {}},
        {"switch effect of slot 4", game::slot_key_word, {4}, 0, {}},
        {"shared key: the lower row", game::slot_find_by_key, {101}, 1, {}},
        {"unknown key", game::slot_find_by_key, {105}, none, {}},
        {"three active", game::slot_all_active, {}, 0, {}},
        {"all four", game::slot_set_active, {0, 5}, 1, {5, none, none, 1, none, none, 1, 5101, none, 1, none, none}},
        {"all active", game::slot_all_active, {}, 1, {}},
        {"reset ids keeps the active words", game::slot_reset_ids, {}, 0, {5, none, none, 1, none, none, 1, none, none, 1, none, none}},
        // A slot number outside 0..3 (as a restored game could hand it on) only resets.
        {"assign outside the slots", game::slot_reset_and_assign, {4}, 0, {0, none, none, 0, none, none, 0, none, none, 0, none, none}},
        {"assign -1", game::slot_reset_and_assign, {neg(-1)}, 0, {0, none, none, 0, none, none, 0, none, none, 0, none, none}},
        {"assign 11", game::slot_reset_and_assign, {11}, 0, {0, none, none, 0, none, none, 0, none, none, 0, none, none}},
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const int32_t v0 = run(s.op, s.args);
        // A new operation without a meaningful return value has to be added here, or its v0 is
        // compared with the table.
        if (s.op != game::slot_reset_all && s.op != game::slot_reset_ids && s.op != game::slot_reset_and_assign) {
            EXPECT_EQ(v0, s.result);
        }
        // This also skips the canaries. A stray write by such a step still shows at the next step
        // that lists its slots, and the last step does.
        if (s.slots.empty()) continue;
        for (uint32_t n = 0; n < 4; ++n) {
            // The list is flat with three values per slot, so slot 2 takes elements 6, 7 and 8:
            // after the first assign these are 1, 5101 and -1.
            EXPECT_EQ(kalvo::read_s32(rdram, active + 4 * n), s.slots[3 * n]) << "active " << n;
            // SetUp left 0x5A5A5A5A in this word, so zero here proves that the reset clears it and
            // that no later operation writes it.
            EXPECT_EQ(kalvo::read_u32(rdram, records + 12 * n), 0u) << "spare " << n;
            EXPECT_EQ(kalvo::read_s32(rdram, records + 12 * n + 4), s.slots[3 * n + 1]) << "first " << n;
            EXPECT_EQ(kalvo::read_s32(rdram, records + 12 * n + 8), s.slots[3 * n + 2]) << "second " << n;
        }
        EXPECT_EQ(kalvo::read_u32(rdram, after_active), canary);
        EXPECT_EQ(kalvo::read_u32(rdram, after_records), canary);
        // Assigning slot 11 without a range check would store at active + 4 * 11, which is this
        // word.
        EXPECT_EQ(kalvo::read_u32(rdram, slot11_active), canary);
    }
}

}  // namespace
}  // namespace level_flow_test
