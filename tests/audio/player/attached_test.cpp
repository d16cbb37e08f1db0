// Attached sounds: the level's list of sounds that belong to something and are
// paused, restarted, marked ended and stopped with it.
#include <gtest/gtest.h>

#include "audio/player/player_kit.h"
#include "support/maths_data.h"
#include "translated/audio/audio.h"  // the game's, not the console OS's audio.h

namespace fh_test {
namespace {

namespace sn = game::snd;
namespace sp = game::snd::sp;
namespace ch = game::snd::ch;

// Drives the game's attached list in console memory and reads its entries and the channel slots
// back directly. The list's own calls start and stop sounds, while the update counter is advanced
// by hand and no real update runs.
class AttachedSounds : public PlayerTest {
protected:
    // Fifteen entries of 0x24 bytes take 0x21C, ending at 0x800C221C, below the list's header. In
    // an entry, +4 is the link, +8 the handle, +0xC the sound id, +0x10 the owner, +0x14 the
    // position and +0x20 the followed object.
    static constexpr uint32_t list = 0x800C2238, entries = 0x800C2000, entry_size = 0x24;
    static constexpr uint32_t position = 0x805D2000, follow = 0x805D2100, owner = 0x805D3000;
    void SetUp() override {
        PlayerTest::SetUp();
        // Sounds 1 and 2 exist; another id, such as the 7 used below, makes the start fail.
        set_up({.defs = {DefSpec{.id = 1}, DefSpec{.id = 2}}});
        write_game_maths_data(rdram);
        at(sn::cg::range_sq).f32(1e6f);
        at(position).f32(1.0f).f32(2.0f).f32(3.0f);
        ASSERT_EQ(call(game::snd_attached_list, {}).v0, list);
        call(game::snd_attached_list_init, {list, entries, 15});
        clear_ops();
    }
    // Each start is followed by an update's count, so a later stop acts on it at once.
    uint32_t play(uint32_t id, uint32_t who = owner) {
        const uint32_t e = call(game::snd_attached_play, {list, id, position, follow, who}).v0;
        next_update();
        return e;
    }
    // A channel stopped in the same update that claimed it keeps its handle until its own update
    // stops it. Raising the counter makes the claim look older, so a stop clears the handle
    // immediately.
    void next_update() { at(sn::player + sp::updates).u32(word(sp::updates) + 1); }
    int32_t handle(uint32_t e) const { return static_cast<int32_t>(kalvo::read_u32(rdram, e + 8)); }
    int32_t id(uint32_t e) const { return static_cast<int32_t>(kalvo::read_u32(rdram, e + 0xC)); }
    // The number of channels carrying this handle; 0 means the sound is no longer playing.
    int32_t count(int32_t h) {
        return static_cast<int32_t>(call(game::snd_channel_count, {static_cast<uint32_t>(h)}).v0);
    }
    std::vector<uint32_t> walk(uint32_t header) const {
        std::vector<uint32_t> out;
        // The limit of 20 exceeds the 15 entries, so a list linked into a loop gives a wrong size
        // instead of an endless walk.
        for (uint32_t e = kalvo::read_u32(rdram, list + header); e != 0 && out.size() < 20; e = kalvo::read_u32(rdram, e + 4))
            out.push_back(e);
        return out;
    }
    // Active and free entries are two chains through the same link word, with their heads at +0x14
    // and +0 of the list.
    std::vector<uint32_t> active() const { return walk(0x14); }
    std::vector<uint32_t> free_entries() const { return walk(0); }
    uint32_t paused() const { return kalvo::read_u32(rdram, list + 0x28); }
    void refresh() { call(game::snd_attached_refresh, {list}); }
};

TEST_F(AttachedSounds, PlayFillsAnEntryAndTheSixteenthIsRefused) {
    EXPECT_EQ(free_entries().size(), 15u);
    EXPECT_EQ(free_entries().front(), entries) << "in address order";
    const uint32_t e = play(1);
    ASSERT_EQ(e, entries);
    EXPECT_EQ(handle(e), 1);
    EXPECT_EQ(id(e), 1);
    EXPECT_EQ(kalvo::read_u32(rdram, e + 0x10), owner);
    EXPECT_EQ(kalvo::read_f32(rdram, e + 0x14), 1.0f);
    EXPECT_EQ(kalvo::read_f32(rdram, e + 0x1C), 3.0f);
    EXPECT_EQ(kalvo::read_u32(rdram, e + 0x20), follow);
    int carried = 0;
    // Looks through the 16 playing channels for the one that received the new handle, to check
    // what the entry passed on to it.
    for (int k = 0; k < 16; ++k)
        if (slot_word(k, ch::handle) == 1u) {
            ++carried;
            EXPECT_EQ(slot_word(k, ch::tag), owner) << "the owner is the start argument";
            EXPECT_EQ(slot_word(k, ch::follow), follow);
        }
    EXPECT_EQ(carried, 1);

    for (int i = 1; i < 15; ++i) EXPECT_NE(play(2), 0u) << i;
    EXPECT_EQ(active().size(), 15u);
    // The counter of handles given out is unchanged by the refused call, which shows that the full
    // list is noticed before a sound is started.
    const uint32_t handles = word(sp::handles);
    EXPECT_EQ(play(1), 0u) << "the sixteenth";
    EXPECT_EQ(word(sp::handles), handles) << "and it starts nothing";
}

TEST_F(AttachedSounds, ARefusedStartKeepsItsEntryUntilTheRefreshEndsIt) {
    const uint32_t e = play(7);  // no such sound
    ASSERT_NE(e, 0u);
    // The entry is taken even though the start failed, so a caller gets a non-zero result with
    // handle -1.
    EXPECT_EQ(handle(e), -1);
    EXPECT_EQ(id(e), 7);
    EXPECT_EQ(active(), std::vector<uint32_t>{e});
    // A slot stopped earlier carries handle -1 too; the refused entry still ends.
    const uint32_t other = play(1);
    call(game::snd_stop_handle, {static_cast<uint32_t>(handle(other))});
    // Channels with handle -1 exist now, so counting channels by handle would make the refused
    // entry look as if it were playing. The refresh has to treat -1 separately.
    ASSERT_GT(count(-1), 0);
    refresh();
    EXPECT_EQ(id(e), -1);
    EXPECT_EQ(active().size(), 2u);
}

TEST_F(AttachedSounds, PauseRestartAndRefresh) {
    const uint32_t a = play(1), b = play(2);
    const int32_t ha = handle(a), hb = handle(b);
    EXPECT_EQ(call(game::snd_attached_pause_all, {list}).v0, 1u);
    EXPECT_EQ(paused(), 1u);
    EXPECT_EQ(count(ha), 0);
    EXPECT_EQ(count(hb), 0);
    // Pausing stopped both channels, so their counts are 0. Without the check for a paused list,
    // this refresh would mark both entries ended and they could not be restarted.
    refresh();
    EXPECT_EQ(handle(a), ha) << "a paused list is left alone";
    EXPECT_EQ(id(b), 2);

    call(game::snd_attached_restart_all, {list});
    next_update();
    EXPECT_EQ(paused(), 0u);
    // Restarting starts new sounds in list order, a before b, so both entries get newer handles
    // than before the pause.
    EXPECT_GT(handle(a), hb);
    EXPECT_GT(handle(b), handle(a));
    EXPECT_EQ(count(handle(a)), 1);
    EXPECT_EQ(count(handle(b)), 1);
    refresh();
    EXPECT_EQ(id(a), 1) << "playing sounds stay";

    // b's channel is stopped by someone else: the refresh marks it ended, it stays active.
    call(game::snd_stop_handle, {static_cast<uint32_t>(handle(b))});
    refresh();
    EXPECT_EQ(handle(b), -1);
    EXPECT_EQ(id(b), -1);
    EXPECT_EQ(id(a), 1);
    EXPECT_EQ(active(), (std::vector<uint32_t>{a, b}));
    // An ended entry restarts as nothing.
    const uint32_t handles = word(sp::handles);
    call(game::snd_attached_pause_all, {list});
    call(game::snd_attached_restart_all, {list});
    EXPECT_EQ(handle(b), -1);
    // b's id is -1, so it is passed over, and a alone uses up a handle.
    EXPECT_EQ(word(sp::handles), handles + 1) << "only a restarted";
}

TEST_F(AttachedSounds, StopFreesOnlyAnActiveEntry) {
    const uint32_t a = play(1), b = play(2);
    const std::vector<uint32_t> free_before = free_entries();
    EXPECT_EQ(call(game::snd_attached_stop, {list, 0}).v0, 0u);
    EXPECT_EQ(call(game::snd_attached_stop, {list, free_before.front()}).v0, 0u) << "a free entry";
    // Both refused calls must leave the chains untouched; freeing a free entry again would link it
    // in twice.
    EXPECT_EQ(free_entries(), free_before);
    EXPECT_EQ(active(), (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(count(handle(a)), 1);

    // The handle is saved first because stopping overwrites it in the entry.
    const int32_t ha = handle(a);
    EXPECT_EQ(call(game::snd_attached_stop, {list, a}).v0, 1u);
    EXPECT_EQ(count(ha), 0);
    EXPECT_EQ(active(), std::vector<uint32_t>{b});
    // A released entry goes to the end of the free chain, so the entries already free are used
    // before it.
    EXPECT_EQ(free_entries().back(), a);
    EXPECT_EQ(call(game::snd_attached_stop, {list, a}).v0, 0u) << "not twice";

    const int32_t hb = handle(b);
    call(game::snd_attached_stop_all, {list});
    EXPECT_TRUE(active().empty());
    EXPECT_EQ(free_entries().size(), 15u);
    EXPECT_EQ(count(hb), 0);
    // The released entry is cleared to -1 as well, so it no longer refers to a sound.
    EXPECT_EQ(handle(b), -1);
    EXPECT_EQ(id(b), -1);
}

}  // namespace
}  // namespace fh_test
