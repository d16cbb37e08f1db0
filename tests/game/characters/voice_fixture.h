// Fixture of the voice tests: the character fixture with a speaker (a character
// whose body is its own owner) holding a voice slot, the sound player's sorted id
// table and definitions written by the test, the voice-set table, a scripted
// random stream, the level flow's window, and recording fakes of the sound
// player's picks and starts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "character_fixture.h"

namespace character_test {

class VoiceTest : public CharacterTest {
protected:
    static constexpr uint32_t A = 0x80740000;       // the speaker: a character, its body first
    static constexpr uint32_t S = 0x80748000;       // its voice slot
    static constexpr uint32_t ids = 0x80750000;     // the sorted id table
    static constexpr uint32_t defs = 0x80758000;    // definition data, 8 bytes each
    static constexpr uint32_t set_table = 0x800ADF0C;
    static constexpr uint32_t first_character = 0x800CBE68;
    static constexpr uint32_t id_count = 0x800EA078, id_table = 0x800EA07C;
    static constexpr uint32_t player = 0x800E7920;
    static constexpr int32_t set_a = 7;  // the speaker's voice set (type 101)

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("levelflow_in_window").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, window ? 1 : 0);
        });
        fakes.fake("slot_all_active").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, all_active ? 1 : 0);
        });
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* ctx) {
            uint32_t v = 0;
            if (!draws.empty()) {
                v = draws.front();
                draws.pop_front();
            }
            ++drawn;
            kalvo::set_result_u32(ctx, v);
        });
        fakes.fake("snd_pick_variant").args({"player", "id", "previous"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_s32(ctx, pick_result);
        });
        fakes.fake("snd_def_entry").args({"player", "index"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, defs + 8 * static_cast<uint32_t>(ctx->r5 & 0xFFFF));
        });
        fakes.fake("snd_play_voice_flat").args({"index", "owner"}).returns(41);
        fakes.fake("snd_play_voice").args({"index", "x", "y", "z"}).stack(0x10, "at").stack(0x14, "owner").returns(42);
        fakes.fake("snd_play_flat").args({"sound", "owner"});
        fakes.fake("snd_play").args({"sound", "x", "y", "z"}).stack(0x10, "at").stack(0x14, "owner");
        fakes.fake("snd_start_stream").args({"player", "sound", "owner"});
        at(id_table).u32(ids);
        at(id_count).u32(0);
        for (uint32_t t = 101; t <= 144; ++t) set_of(t, static_cast<uint16_t>(t - 90));  // 11..54
        set_of(101, set_a);
        speaker(A, 101, S);
        at(first_character).u32(A);
    }

    // ---- the scene --------------------------------------------------------------------------
    void set_of(uint32_t type, uint16_t set) { kalvo::write_u16(rdram, set_table + 2 * (type - 101), set); }
    // A character's body of this type that owns itself, alive, with this slot (0 none).
    void speaker(uint32_t a, uint16_t type, uint32_t slot) {
        kalvo::write_u16(rdram, a + 0xD8, type);
        at(a + 0x334).u32(slot).u32(0);
        at(a + 0x1CC).u32(a);
        s16_at(a + ch::health, 100);
        if (slot != 0) {
            at(slot + 0x24).f32(0.0f);
            at(slot + 0x28).u32(a);
            at(slot + 0x34).u32(0xFFFFFFFF);
        }
    }
    static int32_t line(int32_t set, int32_t event) { return 15000 + set * 300 + event; }
    // The sound player defines these ids (sorted here; definition d holds entry d).
    void define(std::vector<int32_t> list) {
        std::sort(list.begin(), list.end());
        uint32_t a = ids;
        for (int32_t id : list) {
            at(a).s32(id);
            a += 4;
        }
        at(id_count).u32(static_cast<uint32_t>(list.size()));
    }
    void script(std::initializer_list<uint32_t> values) { draws.assign(values.begin(), values.end()); }
    float cooldown(uint32_t slot = S) const { return kalvo::read_f32(rdram, slot + 0x24); }

    // ---- what reached the sound player ----------------------------------------------------
    // The ids asked of snd_pick_variant, as the signed 16-bit values passed.
    std::vector<int32_t> picked() const {
        std::vector<int32_t> out;
        for (const auto& c : fakes.calls_of("snd_pick_variant")) out.push_back(static_cast<int16_t>(c.a[1]));
        return out;
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }

    bool window = false;
    bool all_active = false;
    int32_t pick_result = 77;
    std::deque<uint32_t> draws;
    int drawn = 0;
};

}  // namespace character_test
