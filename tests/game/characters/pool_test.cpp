// The character pool: building it for one player and for a multiplayer match
// (binding, set-up, list order, the real camera pool, starting health), its
// release, a lost life, the level start, the nearest-character queries and the
// world pass's registration.
#include <gtest/gtest.h>

#include <vector>

#include "character_fixture.h"
#include "kernel/world.h"

namespace character_test {
namespace {

using fh_test::FakeCall;
namespace cp = game::char_pool;
namespace wr = game::world::wr;

constexpr uint32_t controller_records = 0x800E3EB0;
constexpr uint32_t world = 0x800C2A80;
constexpr uint32_t slot_keys = 0x800ADA64;

// char_pool_init frees whatever array the header still names, so the header is cleared before each
// test and the first init finds nothing to release.
class CharPoolTest : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        // Rows are 12 bytes apart and get the keys 101 to 104, so a record's type word tells which
        // row was chosen: choice 1 gives 102, choice 3 gives 104.
        for (uint32_t row = 0; row < 4; ++row) kalvo::write_u16(rdram, slot_keys + 12 * row, 101 + row);
        header_init();
    }
    // n is the player count asked for, not the record count: a match with n = 2 still gets four
    // records, and n = 0 releases the old array without allocating a new one.
    void init(uint32_t n) { call(game::char_pool_init, {H, n}); }
    // Holds one element per recorded call, so comparing the whole vector checks how many calls
    // were made and in what order as well as their first argument.
    std::vector<uint32_t> calls_a0(const char* name) const {
        std::vector<uint32_t> out;
        for (const FakeCall& c : fakes.calls_of(name)) out.push_back(c.a[0]);
        return out;
    }
};

TEST_F(CharPoolTest, HeaderInitLeavesTwoEmptyListsOverTheRecordLinks) {
    // SetUp has already cleared this header once. Filling it with a pattern first makes a word
    // that header_init skips show up, instead of passing on a zero left from before.
    for (uint32_t i = 0; i < cp::header_size; i += 4) at(H + i).u32(0xDEADBEEF);
    header_init();
    EXPECT_EQ(word(H + 0x00), 0u);
    EXPECT_EQ(word(H + 0x08), 0u);
    EXPECT_EQ(word(H + 0x34), 0u);
    // Each list head takes five words, so the one at 0x0C ends where the one at 0x20 begins. Its
    // third and fourth words are the offsets of the links inside a record, 0x1598 and 0x159C, both
    // within the 5568 (0x15C0) bytes of a record.
    for (uint32_t list : {H + 0x0C, H + 0x20}) {
        SCOPED_TRACE(list);
        EXPECT_EQ(word(list + 0), 0u);
        EXPECT_EQ(word(list + 8), 0x1598u);
        EXPECT_EQ(word(list + 12), 0x159Cu);
        EXPECT_EQ(word(list + 16), 0u);
    }
    EXPECT_EQ(word(H + 0xF8), 0u) << "the whole header is cleared";
}

TEST_F(CharPoolTest, OnePlayerGetsOneRecordWithThreeLivesItsEntrysPortAndChoiceAndACamera) {
    cameras(2);
    set_multiplayer(false);
    set_entry(0, 0, 2, 1);  // the one-player entry is used whatever its in-use byte
    // These fourteen bytes cover offsets 4 to 0x11, the range the loop further down expects to be
    // zero. Nonzero values make the clearing visible; the byte at offset 7 is zero from the start,
    // so it proves nothing either way.
    at(entry(0) + 4).bytes({9, 9, 9, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    init(1);

    ASSERT_NE(word(H + cp::entry), 0u);
    EXPECT_EQ(word(H + cp::count), 1u);
    ASSERT_EQ(used(), (std::vector<uint32_t>{rec(0)}));
    EXPECT_TRUE(free_records().empty());
    const uint32_t c = rec(0);
    EXPECT_EQ(s16(c + ch::control_kind), 1);
    EXPECT_EQ(s16(c + ch::lives), 3);
    EXPECT_EQ(s16(c + ch::port), 2);
    EXPECT_EQ(s16(c + ch::id), 1);
    EXPECT_EQ(word(c + ch::setup_entry), entry(0));
    // The controller record is picked by the entry's port, not by the player's number: port 2
    // gives the base plus 1120 bytes.
    EXPECT_EQ(word(c + ch::input), controller_records + 560 * 2);
    EXPECT_EQ(word(c + ch::type_word), 102u) << "row 1's key";
    EXPECT_EQ(word(c + ch::anim_id), 0xFFFFFFFFu);
    // Health is held twice, in the character's own field and in the behaviour block of its body,
    // and both have to start at the same value.
    EXPECT_EQ(s16(c + ch::health), 100);
    EXPECT_EQ(s16(c + game::actor::behaviour + game::behaviour::health), 100);
    EXPECT_NE(word(c + game::actor::flags) & 0x100000, 0u) << "the body is in play";

    // The view is the camera pool's first, now on its list in use.
    const uint32_t view = word(c + ch::view);
    EXPECT_EQ(view, word(camera_pool + 0x04));
    EXPECT_EQ(word(camera_pool + 0x20), view);

    // Weapon 0 owned, nothing else, no ammunition.
    for (uint32_t w = 0; w < 9; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(byte(c + ch::owned + w), w == 0 ? 1 : 0);
        EXPECT_EQ(s16(c + ch::ammo + 2 * w), 0);
    }
    EXPECT_EQ(s16(c + ch::weapon), 0);
    EXPECT_EQ(byte(c + 0x500), 0xFF);
    EXPECT_EQ(byte(c + 0x868), 0xFF);
    // The entry's statistics cleared, the in-use and port bytes kept.
    for (uint32_t b = 4; b < 0x12; ++b) EXPECT_EQ(byte(entry(0) + b), 0) << b;
    EXPECT_EQ(byte(entry(0) + 2), 2);

    EXPECT_EQ(calls_a0("slot_reset_and_assign"), (std::vector<uint32_t>{1}));
    // The record embeds two more actors behind the body, 0x368 bytes apart, and both are
    // initialised.
    EXPECT_EQ(calls_a0("weapon_actor_init"), (std::vector<uint32_t>{c + 0x368, c + 0x6D0}));
    EXPECT_EQ(calls_a0("player_reset_state"), (std::vector<uint32_t>{c}));
    EXPECT_EQ(calls_a0("view_cover_reset"), (std::vector<uint32_t>{c + 0xA58}));
    std::vector<FakeCall> states = fakes.calls_of("weapon_actor_set_state");
    ASSERT_EQ(states.size(), 1u);
    // 0x4D0 is 0x368 + 0x168, so the call receives a block inside the first embedded actor and not
    // the actor's own address.
    EXPECT_EQ(states[0].a[1], c + 0x4D0);
    EXPECT_EQ(states[0].a[2], 0u);
    // Rumble off without a request (n is handed on), the cache purged.
    std::vector<FakeCall> rumble = fakes.calls_of("cont_set_rumble_all");
    ASSERT_EQ(rumble.size(), 1u);
    EXPECT_EQ(rumble[0].a[0], 0u);
    EXPECT_EQ(rumble[0].a[1], 1u);
}

// Entries 1 to 4 belong to records 0 to 3, entry 0 being the one-player entry. Binding gives all
// four records their entry, port and controller; only records 0 and 2, whose entries are in use,
// go on to get a life, a view and a place on the used list.
TEST_F(CharPoolTest, MultiplayerSetsUpPlayersInUseAndBindsTheOthersInFourRecords) {
    cameras(4);
    set_multiplayer(true);
    // The two constants differ so that the last write to weapon_words can be told apart: a record
    // that is only bound keeps 2.5, while one that is also set up ends with 4.5.
    at(0x800A85E8).f32(2.5f);
    at(0x800A8658).f32(4.5f);
    set_entry(1, 1, 0, 2);
    set_entry(2, 0, 1, 0);
    set_entry(3, 1, 3, 1);
    set_entry(4, 0, 2, 0);
    init(2);  // fewer than four: the match still gets four records

    std::vector<FakeCall> allocs = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(allocs.size(), 3u) << "the camera pool's two blocks, then the records";
    EXPECT_EQ(allocs[2].a[1], 4u * 5568);
    EXPECT_EQ(allocs[2].a[2], 35u);
    EXPECT_EQ(allocs[2].a[3], 0x800A85E0u);
    EXPECT_EQ(word(H + cp::count), 4u);

    EXPECT_EQ(used(), (std::vector<uint32_t>{rec(2), rec(0)})) << "each set-up is prepended";
    EXPECT_EQ(word(H + cp::used_count), 2u);
    // The records without a player keep their array order on the free list, while the used list is
    // in reverse because each record goes in at its head.
    EXPECT_EQ(free_records(), (std::vector<uint32_t>{rec(1), rec(3)}));
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t c = rec(i);
        const bool playing = i == 0 || i == 2;
        EXPECT_EQ(word(c + ch::setup_entry), entry(i + 1));
        EXPECT_EQ(s16(c + ch::port), static_cast<int16_t>(i == 0 ? 0 : i == 1 ? 1 : i == 2 ? 3 : 2));
        EXPECT_EQ(word(c + ch::input), controller_records + 560 * static_cast<uint32_t>(s16(c + ch::port)));
        EXPECT_EQ(s16(c + ch::control_kind), playing ? 1 : 0);
        EXPECT_EQ(s16(c + ch::lives), playing ? 1 : 0);
        EXPECT_EQ(word(c + ch::view) != 0, playing);
        // Record 0 has choice 2 and so key 103, record 2 has choice 1 and so key 102. A record
        // that is only bound keeps the all-ones value.
        EXPECT_EQ(word(c + ch::type_word), playing ? (i == 0 ? 103u : 102u) : 0xFFFFFFFFu);
        EXPECT_EQ(f32(c + ch::weapon_words), playing ? 4.5f : 2.5f) << "the life's value over the binding's";
    }
    EXPECT_NE(word(rec(0) + ch::view), word(rec(2) + ch::view));
    EXPECT_TRUE(fakes.calls_of("slot_reset_and_assign").empty()) << "slots belong to the one-player game";
    EXPECT_EQ(fakes.calls_of("slot_reset_all").size(), 4u);
    // Two builds for each of the four records, so the panel of a record without a player also owns
    // heap blocks that a later release has to free.
    EXPECT_EQ(fakes.calls_of("sprite_build_quads").size(), 8u) << "every bound record builds its panel";
}

TEST_F(CharPoolTest, SharedChoiceStartingHealthAndTheTypeWordFollowTheChoice) {
    struct Case {
        int8_t choice;
        int32_t selection;
        int16_t id, health;
        uint32_t type;
    };
    // Each row gives the entry's choice and the world's selection, then the expected id, health
    // and type word. The first two rows share choice 3: with selection 3 it becomes id 0 and takes
    // row 0's key 101, with selection 2 it stays 3 and takes key 104.
    const Case cases[] = {
        {3, 3, 0, 100, 101},  // choice 3 while the world's selection is 3 plays as 0
        {3, 2, 3, 100, 104},
        {11, 0, 11, 25, 0},
        {19, 0, 19, 50, 0},
        {4, 0, 4, 100, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.choice));
        cameras(1);
        set_multiplayer(false);
        set_entry(0, 1, 0, k.choice);
        at(world + 0xC).s32(k.selection);
        // Choices 4, 11 and 19 look beyond the four rows that SetUp fills. Zeroing rows 4 to 19
        // makes their expected type word 0 instead of whatever the memory held.
        for (uint32_t row = 4; row < 20; ++row) kalvo::write_u32(rdram, slot_keys + 12 * row, 0);
        init(1);
        const uint32_t c = rec(0);
        EXPECT_EQ(s16(c + ch::id), k.id);
        EXPECT_EQ(s16(c + ch::health), k.health);
        EXPECT_EQ(word(c + ch::type_word), k.type);
    }
}

TEST_F(CharPoolTest, InitWithNoRecordsLeavesNoArrayAndASecondInitFreesTheFirstArray) {
    cameras(2);
    set_multiplayer(false);
    set_entry(0, 1, 0, 0);
    init(1);
    const uint32_t old_entry = word(H + cp::entry), old_first = first();
    fakes.clear_calls();

    // The addresses of the panel's two blocks are stored inside the record, so they have to be
    // read before the second init frees the array and binds new records.
    const uint32_t set_1 = word(old_first + 0xC60 + 0x830), set_2 = word(old_first + 0xC60 + 0x844);
    init(1);
    // The panel's two blocks, then the array.
    std::vector<uint32_t> freed;
    for (const FakeCall& c : fakes.calls_of("heap_free")) freed.push_back(c.a[1]);
    // The order matters: the array holds the only pointers to the panel's blocks that the release
    // can follow, so those blocks have to go first and the array last.
    EXPECT_EQ(freed, (std::vector<uint32_t>{set_1, set_2, old_entry}));
    EXPECT_NE(set_1, 0u);
    EXPECT_NE(word(H + cp::entry), old_entry);
    EXPECT_EQ(used().size(), 1u);

    fakes.clear_calls();
    // The three frees are again the two panel blocks and the array, this time those of the second
    // init. The header then has to read as empty, or a later init would free the same array twice.
    init(0);
    EXPECT_EQ(fakes.calls_of("heap_free").size(), 3u);
    EXPECT_TRUE(fakes.calls_of("heap_alloc_tagged").empty());
    EXPECT_EQ(word(H + cp::entry), 0u);
    EXPECT_EQ(word(H + cp::first), 0u);
    EXPECT_EQ(word(H + cp::count), 0u);
    EXPECT_TRUE(used().empty());
    EXPECT_TRUE(free_records().empty());
    std::vector<FakeCall> rumble = fakes.calls_of("cont_set_rumble_all");
    ASSERT_EQ(rumble.size(), 1u);
    EXPECT_EQ(rumble[0].a[1], 0u) << "n = 0 lets the rumble request go out";
}

TEST_F(CharPoolTest, AFailedAllocationLeavesAnEmptyPool) {
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        cameras(4);
        set_multiplayer(multi);
        // All five entries are in use, so the failed allocation is the only thing that can explain
        // why no player is set up in either mode.
        for (uint32_t k = 0; k < 5; ++k) set_entry(k, 1, 0, 0);
        // Switched on only after cameras(4), because the camera pool takes its blocks from the
        // same heap and has to be built normally. It is switched off again for the next round of
        // the loop.
        heap_fails = true;
        init(4);
        heap_fails = false;
        EXPECT_EQ(word(H + cp::entry), 0u);
        EXPECT_EQ(word(H + cp::count), 0u);
        EXPECT_TRUE(used().empty());
        EXPECT_TRUE(free_records().empty());
        EXPECT_TRUE(fakes.calls_of("player_reset_state").empty());
    }
}

// The life is taken first and the result decides. From 3 lives 2 remain and the character is
// placed again; from 1 life 0 remain and it goes to state 15. Starting at 0 gives -1, which also
// ends in state 15, so the check is not just for zero.
TEST_F(CharPoolTest, LosingALifeEndsInStateFifteenOrStartsAgainAtAStartPoint) {
    const uint32_t c = records;
    at(0x800A865C).f32(6.0f);
    struct Case {
        int16_t lives;
        bool placed;
    };
    for (const Case& k : {Case{1, false}, Case{3, true}, Case{0, false}}) {
        SCOPED_TRACE(k.lives);
        fakes.clear_calls();
        s16_at(c + ch::lives, k.lives);
        s16_at(c + ch::health, 0);
        s16_at(c + ch::state, 2);
        // Id 19 starts with 50 health, so the later check shows that a new life takes its health
        // from the character's id and not a fixed 100.
        s16_at(c + ch::id, 19);
        at(c + ch::start_argument).u32(0x1234);
        call(game::player_lose_life, {c});
        EXPECT_EQ(s16(c + ch::lives), k.lives - 1);
        std::vector<FakeCall> placed = fakes.calls_of("player_place_at_start");
        if (!k.placed) {
            EXPECT_EQ(s16(c + ch::state), 15);
            EXPECT_TRUE(placed.empty());
            EXPECT_EQ(s16(c + ch::health), 0);
            continue;
        }
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].a[0], c);
        EXPECT_EQ(placed[0].a[1], 0x1234u);
        EXPECT_EQ(placed[0].a[2], 2u);
        EXPECT_EQ(s16(c + ch::state), 2);
        EXPECT_EQ(s16(c + ch::health), 50);
        // The placing comes before the new life's steps.
        std::vector<std::string> order;
        for (const FakeCall& call : fakes.calls())
            if (call.name == "player_place_at_start" || call.name == "player_reset_state") order.push_back(call.name);
        EXPECT_EQ(order, (std::vector<std::string>{"player_place_at_start", "player_reset_state"}));
    }
}

TEST_F(CharPoolTest, LevelStartPlacesEveryCharacterOnlyInMultiplayer) {
    at(0x800A85F0).f32(12.0f);
    at(0x800A85F4).f32(34.0f);
    at(0x800A85F8).f32(0.75f);
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        // Empties the used list before loose() links the same two records again; otherwise the
        // second round would start from the links of the first.
        header_init();
        fakes.clear_calls();
        set_multiplayer(multi);
        // Reset in each round because the one-player round leaves 0.75 here. The match round can
        // then show that the level start does not write this value in multiplayer.
        at(0x800ADA5C).f32(0.0f);
        const uint32_t a = loose(0), b = loose(1);
        // Nonzero values, so that the zeros expected after the level start prove they were
        // cleared.
        at(a + ch::companion).u32(5);
        at(a + ch::marker_state).u32(3);
        call(game::char_pool_level_start, {H});
        EXPECT_EQ(word(a + ch::companion), 0u);
        EXPECT_EQ(word(a + ch::marker_state), 0u);
        EXPECT_EQ(f32(b + ch::marker_x), 12.0f);
        EXPECT_EQ(f32(b + ch::marker_y), 34.0f);
        EXPECT_EQ(calls_a0("player_reset_state"), (std::vector<uint32_t>{a, b}));
        EXPECT_EQ(f32(0x800ADA5C), multi ? 0.0f : 0.75f);
        std::vector<FakeCall> placed = fakes.calls_of("player_place_at_free_point");
        if (!multi) {
            EXPECT_TRUE(placed.empty());
            continue;
        }
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_EQ(placed[0].a[0], a);
        EXPECT_EQ(placed[1].a[0], b);
        EXPECT_EQ(placed[1].a[1], 7u) << "the world's variant point group";
    }
}

TEST_F(CharPoolTest, LevelStartSnapsTheViewOfAPlayerWithOne) {
    set_multiplayer(false);
    const uint32_t a = loose(0), b = loose(1);
    at(a + ch::view).u32(0x80450000);
    s16_at(a + ch::control_kind, 1);
    // The second character has a view too, so its control kind of 0 is the only thing that keeps
    // its camera from being set.
    at(b + ch::view).u32(0x80451000);
    s16_at(b + ch::control_kind, 0);
    call(game::char_pool_level_start, {H});
    EXPECT_EQ(calls_a0("cam_set_target"), (std::vector<uint32_t>{0x80450000}));
}

TEST_F(CharPoolTest, NearestCharacterQueriesBreakTiesOppositeWays) {
    // The first two stand 3 units from the origin on opposite sides and the third stands 10 away,
    // so the first two tie and list order has to decide between them.
    const uint32_t a = loose(0, 3, 0, 0), b = loose(1, -3, 0, 0), c = loose(2, 0, 0, 10);
    for (uint32_t r : {a, b, c}) s16_at(r + ch::health, 10);
    // Coordinates are passed as the bit patterns of floats, and the answer in v0 is a record's
    // address, or 0 when no character qualifies.
    auto nearest = [&] { return call(game::player_find_nearest, {H, fbits(0), fbits(0), fbits(0)}).v0; };
    auto alive = [&](uint32_t skip) {
        return call(game::player_find_nearest_alive, {H, fbits(0), fbits(0), fbits(0), skip}).v0;
    };
    EXPECT_EQ(nearest(), b) << "the later of two at the same distance";
    EXPECT_EQ(alive(0), a) << "the earlier of two at the same distance";
    EXPECT_EQ(alive(a), b);
    s16_at(b + ch::health, 0);
    EXPECT_EQ(alive(a), c) << "dead characters are passed over";
    s16_at(c + ch::health, 0);
    EXPECT_EQ(alive(a), 0u) << "only the skipped one lives";
    EXPECT_EQ(nearest(), b) << "the nearest of all, dead or not";
    header_init();
    EXPECT_EQ(nearest(), 0u);
    EXPECT_EQ(alive(0), 0u);

    // The index is counted from the start of the array in steps of 5568 bytes. Loose records leave
    // that header field unset, and header_init has just cleared it, so the test fills it in.
    at(H + cp::first).u32(records);
    EXPECT_EQ(call(game::char_pool_index_of, {H, records}).v0, 0u);
    EXPECT_EQ(call(game::char_pool_index_of, {H, records + 5568}).v0, 1u);
}

TEST_F(CharPoolTest, RegistrationListsBodiesInPlayAndSkipsFullLists) {
    const uint32_t a = loose(0), b = loose(1);
    at(a + game::actor::flags).u32(0x100000);
    at(b + game::actor::flags).u32(0x000001);
    // The same field, offset 0x74, in the body and in the two embedded actors at 0x368 and 0x6D0.
    // It is expected to drop to 0 even though this character's flags keep it out of both lists.
    for (uint32_t off : {0x74u, 0x3DCu, 0x744u}) at(b + off).f32(9.0f);
    call(game::char_pool_register_actors, {H, world});
    EXPECT_EQ(word(world + wr::solid_count), 1u);
    EXPECT_EQ(word(world + wr::solid_list), a);
    EXPECT_EQ(word(world + wr::active_count), 1u);
    EXPECT_EQ(word(world + wr::active_list), a);
    for (uint32_t off : {0x74u, 0x3DCu, 0x744u}) EXPECT_EQ(f32(b + off), 0.0f) << off;

    // Full lists: the 513th and the 129th entries are not written (each would
    // fall on the list's own count word).
    at(world + wr::solid_count).u32(512);
    at(world + wr::active_count).u32(127);
    at(b + game::actor::flags).u32(0x100000);
    call(game::char_pool_register_actors, {H, world});
    EXPECT_EQ(word(world + wr::solid_count), 512u);
    EXPECT_EQ(word(world + wr::active_list + 4 * 127), a);
    EXPECT_EQ(word(world + wr::active_count), 128u) << "a fills the last entry, b is left out";
}

TEST_F(CharPoolTest, PadResetAndRespawnWalkTheCharactersInUse) {
    fakes.fake("reqpool_release_all").args({"pool"});
    const uint32_t a = loose(0), b = loose(1);
    at(a + ch::input).u32(controller_records);
    // Ports 0 and 3, so the walk has to follow each character's own controller pointer; stepping
    // through the first two controller records would miss the second pad.
    at(b + ch::input).u32(controller_records + 560 * 3);
    at(controller_records + 0xDC).u32(7);
    at(controller_records + 560 * 3 + 0xDC).u32(7);
    call(game::char_pool_reset_pads, {H});
    EXPECT_EQ(calls_a0("reqpool_release_all"),
              (std::vector<uint32_t>{controller_records + 0x14C, controller_records + 560 * 3 + 0x14C}));
    EXPECT_EQ(word(controller_records + 0xDC), 0u);
    EXPECT_EQ(word(controller_records + 560 * 3 + 0xDC), 0u);
    call(game::char_pool_respawn_all, {H});
    EXPECT_EQ(calls_a0("player_respawn"), (std::vector<uint32_t>{a, b}));
}

TEST_F(CharPoolTest, DetachMarksTheArrayAndStartsPoseFramesOnlyWithAnArray) {
    fakes.fake("res_mark_frame_use").args({"", "entry"});
    fakes.fake("actor_pose_new_frame").args({"actor"});
    const uint32_t a = loose(0);
    call(game::char_pool_detach_all, {H});
    EXPECT_TRUE(fakes.calls_of("res_mark_frame_use").empty());
    EXPECT_TRUE(fakes.calls_of("actor_pose_new_frame").empty());
    // Any nonzero value will do as the heap entry here: it is only handed on to be marked, while
    // the characters are reached through the used list.
    at(H + cp::entry).u32(0x80600000);
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        fakes.clear_calls();
        set_multiplayer(multi);
        call(game::char_pool_detach_all, {H});
        ASSERT_EQ(fakes.calls_of("res_mark_frame_use").size(), 1u);
        EXPECT_EQ(fakes.calls_of("res_mark_frame_use")[0].a[1], 0x80600000u);
        // The actor at 0x6D0 starts a new pose frame only in multiplayer; the body and the actor
        // at 0x368 do so in both modes.
        std::vector<uint32_t> want{a, a + 0x368};
        if (multi) want.push_back(a + 0x6D0);
        EXPECT_EQ(calls_a0("actor_pose_new_frame"), want);
    }
}

}  // namespace
}  // namespace character_test
