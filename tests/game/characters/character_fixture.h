// Fixture of the character tests: the actor fixture (console memory, fakes, the
// game's code sections) with a heap whose blocks come from free console memory,
// the real camera pool, the match globals and set-up entries, rows of the
// character state table, weapon records and the pool's lists read back. The
// later character routines and the panel's image-501 vertex sets are faked so
// that calls to them are logged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "actors/character_record.h"
#include "characters/characters.h"
#include "game/actors/actor_fixture.h"
#include "rendering/rendering.h"

namespace character_test {

namespace ch = game::character;
using world_test::fbits;

class CharacterTest : public actor_test::ActorTest {
protected:
    static constexpr uint32_t H = game::char_pool::header;
    static constexpr uint32_t camera_pool = 0x800CBF48;
    static constexpr uint32_t heap_base = 0x80600000;
    static constexpr uint32_t state_table = 0x800ADC38;
    static constexpr uint32_t weapon_table = 0x800ACE90;
    static constexpr uint32_t weapon_records = 0x80580000;
    static constexpr uint32_t records = 0x80700000;  // loose records outside the heap
    static constexpr uint32_t multiplayer_flag = game::match::multiplayer;

    void SetUp() override {
        ActorTest::SetUp();
        m_heap_next = heap_base;
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t*, kalvo_context* ctx) {
            const uint32_t size = static_cast<uint32_t>(ctx->r5);
            if (heap_fails) return kalvo::set_result_u32(ctx, 0);
            const uint32_t handle = m_heap_next;
            at(handle).u32(handle + 16);
            // Old contents the allocation must clear, and a word past its end.
            for (uint32_t i = 0; i < size + 4; i += 4) kalvo::write_u32(rdram, handle + 16 + i, 0xA5A5A5A5);
            m_heap_next += 16 + ((size + 15) & ~15u);
            kalvo::set_result_u32(ctx, handle);
        });
        fakes.fake("heap_free").args({"", "handle"});
        fakes.fake("res_purge").args({"all"});
        fakes.fake("cont_set_rumble_all").args({"setting", "no_request"});
        fakes.fake("slot_reset_all");
        fakes.fake("slot_reset_and_assign").args({"slot"});
        // An image-501 vertex set gets a block handle of its own, so its release shows.
        fakes.fake("sprite_build_quads").args({"image", "variant", "set"}).then([this](uint8_t* rdram, kalvo_context* ctx) {
            kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r6), next_set_handle);
            next_set_handle += 0x100;
        });
        if (fake_life_routines) {
            for (const char* name : {"player_reset_state", "player_respawn"}) fakes.fake(name).args({"character"});
            fakes.fake("player_place_at_start").args({"character", "argument", "mode"});
            fakes.fake("player_place_at_free_point").args({"character", "group"});
        }
        fakes.fake("view_cover_reset").args({"block"});
        if (fake_weapon_actor) {
            fakes.fake("weapon_actor_init").args({"actor", "behaviour"});
            fakes.fake("weapon_actor_set_state").args({"actor", "behaviour", "state"});
        }
        fakes.fake("level_variant_id").args({"world"}).returns(7);
        fakes.fake("cam_set_target").args({"view", "mode"}).then([this](uint8_t*, kalvo_context* ctx) {
            target_stack.clear();
            for (unsigned i = 0; i < 13; ++i) target_stack.push_back(kalvo::arg_u32(rdram, ctx, 4 + i));
        });
    }

    // ---- the camera pool and the match ------------------------------------------------------
    void cameras(uint32_t views) {
        call(game::cam_manager_boot, {camera_pool});
        call(game::cam_manager_init, {camera_pool, views});
    }
    static uint32_t entry(uint32_t k) { return game::match::setup_entries + game::match::setup_entry_size * k; }
    void set_entry(uint32_t k, uint8_t in_use, int8_t port, int8_t choice) {
        at(entry(k)).u8(in_use).u8(0).u8(static_cast<uint8_t>(port)).u8(static_cast<uint8_t>(choice));
    }
    void set_multiplayer(bool on) { at(multiplayer_flag).u8(on ? 1 : 0); }
    void header_init() { call(game::char_pool_header_init, {H}); }

    // ---- the pool read back ---------------------------------------------------------------
    uint32_t first() const { return word(H + game::char_pool::first); }
    uint32_t rec(uint32_t i) const { return first() + ch::size * i; }
    std::vector<uint32_t> list(uint32_t head_word) const {
        std::vector<uint32_t> nodes;
        for (uint32_t n = word(head_word); n != 0 && nodes.size() < 64; n = word(n + ch::next)) nodes.push_back(n);
        return nodes;
    }
    std::vector<uint32_t> used() const { return list(H + game::char_pool::used_list); }
    std::vector<uint32_t> free_records() const { return list(H + game::char_pool::free_list); }

    // A loose record in use: appended to the list in use by hand, at a position.
    uint32_t loose(uint32_t i, float x = 0, float y = 0, float z = 0) {
        const uint32_t c = records + ch::size * i;
        set_vec(c + game::actor::position, x, y, z);
        kalvo::write_u32(rdram, c + ch::next, 0);
        uint32_t tail = word(H + game::char_pool::used_head);
        if (tail == 0) {
            kalvo::write_u32(rdram, H + game::char_pool::used_head, c);
        } else {
            while (word(tail + ch::next) != 0) tail = word(tail + ch::next);
            kalvo::write_u32(rdram, tail + ch::next, c);
        }
        kalvo::write_u32(rdram, H + game::char_pool::used_count, word(H + game::char_pool::used_count) + 1);
        return c;
    }

    // ---- state table and weapons -----------------------------------------------------------
    void state_row(int32_t s, uint32_t enter, float duration, int32_t anim) {
        at(state_table + 24 * static_cast<uint32_t>(s)).u32(enter).u32(0).u32(0).f32(duration).s32(anim);
    }
    // Weapon records 0 to 8 with these ammunition slots.
    void weapons(std::initializer_list<int16_t> slots) {
        uint32_t w = 0;
        for (int16_t slot : slots) {
            const uint32_t r = weapon_records + 0x40 * w;
            at(weapon_table + 4 * w).u32(r);
            kalvo::write_u16(rdram, r + 0x1C, static_cast<uint16_t>(slot));
            ++w;
        }
    }

    void s16_at(uint32_t a, int16_t v) { kalvo::write_u16(rdram, a, static_cast<uint16_t>(v)); }

    // False in the tests of the reset, placement and respawn themselves.
    bool fake_life_routines = true;
    // False in the tests of the weapon actor itself.
    bool fake_weapon_actor = true;
    bool heap_fails = false;
    uint32_t next_set_handle = 0x80F00000;
    std::vector<uint32_t> target_stack;  // cam_set_target's stack words of the last call

private:
    uint32_t m_heap_next = heap_base;
};

}  // namespace character_test
