// A player's HUD: the health icon's frame by tenths, the protection blink over
// the mode's frames, the single player's score counting up, the single player's
// layout with the party portraits' colours in the display list, the split-screen
// offsets of a match, the hidden HUD keeping only the cover, marker and gauge, and
// a match whose result is set leaving the radar panel alone.
#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <string>
#include <vector>

#include "character_fixture.h"
#include "characters/hud.h"
#include "support/game_display_list.h"

namespace character_test {
namespace {

struct Sprite {
    uint32_t image, frame;
    int32_t x, y;
    float sx, sy;
    bool operator==(const Sprite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sprite& s) {
    return os << "{" << s.image << " frame " << s.frame << " at " << s.x << "," << s.y << " scale " << s.sx << ","
              << s.sy << "}";
}

struct Number {
    int32_t value;
    float x, y;
    uint32_t right, shadow, digits;
    bool operator==(const Number&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Number& n) {
    return os << "{" << n.value << " at " << n.x << "," << n.y << " right " << n.right << " shadow " << n.shadow
              << " digits " << n.digits << "}";
}

class PlayerHudTest : public CharacterTest {
protected:
    static constexpr uint32_t V = 0x80783000, dl_buffer = 0x80790000;
    static constexpr uint32_t hud_shown = 0x800E6F00, hud_slide = 0x800E6F04, gauge_on = 0x800AB530;
    static constexpr uint32_t game_mode = 0x800CD340, frame_counter = 0x800AB690, slot_active = 0x800B2FA8;
    static constexpr uint32_t mem_expansion = 0x800BD6A8, orientation = 0x800CD23A;
    static constexpr uint32_t icons = 0x800ACEB8;
    static constexpr uint32_t panel = records + 0xC60;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("sprite_begin").args({"alpha"});
        fakes.fake("sprite_draw").args({"image", "frame", "x", "y"}).then([this](uint8_t* r, kalvo_context* x) {
            sprites.push_back({arg(x, 0), arg(x, 1), static_cast<int32_t>(arg(x, 2)), static_cast<int32_t>(arg(x, 3)),
                               std::bit_cast<float>(kalvo::arg_u32(r, x, 4)), std::bit_cast<float>(kalvo::arg_u32(r, x, 5))});
        });
        fakes.fake("sprite_draw_scaled").args({"image", "frame", "x", "y"}).stack(0x10, "fraction").stack(0x14, "flag");
        fakes.fake("sprite_draw_number").args({"value"}).then([this](uint8_t* r, kalvo_context* x) {
            numbers.push_back({static_cast<int32_t>(arg(x, 0)), std::bit_cast<float>(arg(x, 1)),
                               std::bit_cast<float>(arg(x, 2)), kalvo::arg_u32(r, x, 5), kalvo::arg_u32(r, x, 6),
                               kalvo::arg_u32(r, x, 7)});
        });
        fakes.fake("sprite_get_size").args({"image", "frame", "", ""}).then([this](uint8_t*, kalvo_context* x) {
            at(arg(x, 2)).s32(64);
            at(arg(x, 3)).s32(48);
        });
        fakes.fake("text_begin");
        fakes.fake("hud_radar_update").args({"panel", "character"});
        fakes.fake("hud_radar_draw").args({"panel", "view"});

        at(H + game::char_pool::first).u32(records);
        at(c + ch::view).u32(V);
        view(1, 1, 0, 0, 0, 0);
        // The layout floats, 0x800A8250 on.
        at(0x800A8250).f32(4).f32(6).f32(8).f32(100).f32(50).f32(12).f32(14).f32(-40);
        at(0x800A8270).f32(30).f32(-30).f32(10).f32(200).f32(-20).f32(16).f32(18).f32(1);
        at(0x800A8290).f32(22).f32(2).f32(24).f32(26).f32(-60).f32(250).f32(-70).f32(28);
        at(0x800BD6A0).s32(320).s32(240);  // the screen's width and height
        at(hud_shown).u32(1);
        at(fh_test::gfx_dl_ptr).u32(dl_buffer);
        // Weapon 0 on ammunition slot 2 (icon 600), weapon 1 on slot 3 (the charge
        // weapon's icon), weapon 2 without a slot.
        weapons({2, 3, -1});
        at(icons + 4).s16(600).s16(205);
        s16_at(c + ch::ammo + 4, 12);
        s16_at(c + ch::health, 100);
    }
    static uint32_t arg(const kalvo_context* x, int n) { return static_cast<uint32_t>(x->r[4 + n]); }

    void view(float sx, float sy, float x, float y, float w, float h) {
        at(V + 0xB0).f32(sx).f32(sy);
        at(V + 0x2A8).f32(w).f32(h).f32(x).f32(y);
    }
    void draw() {
        sprites.clear();
        numbers.clear();
        fakes.clear_calls();
        call(game::hud_draw_player, {c, V});
    }
    std::vector<Sprite> sprites_of(uint32_t image) const {
        std::vector<Sprite> out;
        for (const Sprite& s : sprites)
            if (s.image == image) out.push_back(s);
        return out;
    }
    std::vector<uint32_t> images() const {
        std::vector<uint32_t> out;
        for (const Sprite& s : sprites) out.push_back(s.image);
        return out;
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    // The number drawn right-aligned: the score.
    std::vector<Number> scores() const {
        std::vector<Number> out;
        for (const Number& n : numbers)
            if (n.right == 1) out.push_back(n);
        return out;
    }

    const uint32_t c = records;
    std::vector<Sprite> sprites;
    std::vector<Number> numbers;
};

TEST_F(PlayerHudTest, HealthIconShowsTheMissingTenths) {
    struct Case {
        int16_t health;
        uint32_t frame;
    } cases[] = {{100, 0}, {150, 0}, {99, 0}, {55, 4}, {10, 8}, {9, 9}, {1, 9}, {0, 9}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.health);
        s16_at(c + ch::health, k.health);
        draw();
        const auto icon = sprites_of(500);
        ASSERT_EQ(icon.size(), 1u);
        EXPECT_EQ(icon[0].frame, k.frame);
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers[0].value, k.health) << "the health number comes first";
    }
}

TEST_F(PlayerHudTest, ProtectionBlinksEveryFourFramesOfTheMode) {
    at(c + 0xAC8).f32(2.5f);
    std::vector<uint32_t> frames;
    for (uint32_t n = 8; n < 16; ++n) {
        at(frame_counter).u32(n);
        draw();
        const auto blink = sprites_of(504);
        ASSERT_EQ(blink.size(), 1u) << n;
        EXPECT_EQ(blink[0].x, sprites_of(500)[0].x) << "over the health icon";
        frames.push_back(blink[0].frame);
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    at(c + 0xAC8).f32(0.0f);
    draw();
    EXPECT_TRUE(sprites_of(504).empty()) << "no protection, no blink";
}

TEST_F(PlayerHudTest, ShownScoreCatchesUpByThirtyAndNeverPassesTheScore) {
    at(c + 0xA7C).u32(100);
    std::vector<int32_t> shown;
    for (int i = 0; i < 5; ++i) {
        draw();
        ASSERT_EQ(scores().size(), 1u);
        shown.push_back(scores()[0].value);
        EXPECT_EQ(static_cast<int32_t>(word(c + 0x1588)), shown.back());
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{30, 60, 90, 100, 100}));
    // Above the score: left as it is.
    at(c + 0x1588).u32(500);
    draw();
    EXPECT_EQ(word(c + 0x1588), 500u);
    EXPECT_EQ(scores()[0].value, 500);
    // Near the top of the word range it reaches the score without wrapping.
    at(c + 0xA7C).u32(0xFFFFFFF0);
    at(c + 0x1588).u32(0xFFFFFFE0);
    draw();
    EXPECT_EQ(word(c + 0x1588), 0xFFFFFFF0u);
    // A match shows no score and keeps the shown value.
    set_multiplayer(true);
    at(c + 0x1588).u32(7);
    draw();
    EXPECT_TRUE(scores().empty());
    EXPECT_EQ(word(c + 0x1588), 7u);
}

TEST_F(PlayerHudTest, SinglePlayerLayoutAndThePartysColoursInTheList) {
    view(2, 3, 10, 20, 160, 120);
    at(hud_slide).f32(0.5f);
    at(slot_active).u32(1).u32(0).u32(1).u32(1);
    s16_at(c + ch::id, 2);
    s16_at(c + ch::health, 42);
    s16_at(c + ch::armour, 7);
    at(c + 0xBB0).u32(3);
    at(c + 0xA7C).u32(20);
    draw();

    using namespace fh_test::dl;
    const std::vector<Row> all = trace(rdram, dl_buffer, word(fh_test::gfx_dl_ptr), fakes.calls());
    // From the marker's colour on: what the HUD itself draws.
    size_t from = 0;
    while (from < all.size() && !(all[from].name == "sprite_draw" && all[from].fields.rfind("image=950 ", 0) == 0)) ++from;
    ASSERT_GT(from, 0u);
    ASSERT_LT(from, all.size());
    const std::vector<Row> hud(all.begin() + static_cast<long>(from) - 1, all.end());
    auto sprite = [](uint32_t image, uint32_t frame, int x, int y) {
        return called("sprite_draw", {{"image", image}, {"frame", frame}, {"x", x}, {"y", y}});
    };
    const uint32_t panel_words = panel;
    EXPECT_TRUE(same_rows(
        hud, {setenvcolor(0xFFFFFFFF), sprite(950, 0, 0, 0),
              called("sprite_draw_scaled", {{"image", 950}, {"frame", 1}, {"x", 0}, {"y", 0}, {"fraction", 0}, {"flag", 0}}),
              // Slots 0, 2 and 3 in play; the character is 2, the others at alpha 100.
              setenvcolor(0xFFFFFF64), sprite(502, 0, 18, 26), setenvcolor(0xFFFFFFFF), sprite(502, 2, 70, 26),
              setenvcolor(0xFFFFFF64), sprite(502, 3, 122, 26), setenvcolor(0xFFFFFFFF),
              // Health at (12 x 2 + 10, -40 x 3 + 120 + 20 + 14 x 0.5 x 3), armour 10 x 3 above.
              sprite(500, 5, 34, 41), sprite(503, 0, 34, 11),
              // The weapon at (10 + 200 x 2, -20 x 3 + 140 + 0.5 x 16 x 3), its mode word as the frame.
              sprite(600, 3, 410, 104), called("text_begin"), called("sprite_draw_number", {{"value", 42}}),
              called("sprite_draw_number", {{"value", 7}}), called("sprite_draw_number", {{"value", 12}}),
              called("sprite_draw_number", {{"value", 20}}),
              called("hud_radar_update", {{"panel", panel_words}, {"character", c}}),
              called("hud_radar_draw", {{"panel", panel_words}, {"view", V}})}));
    for (const Sprite& s : sprites) {
        EXPECT_EQ(s.sx, 2.0f) << s;
        EXPECT_EQ(s.sy, 3.0f) << s;
    }
    EXPECT_EQ(numbers, (std::vector<Number>{{42, 70, 44, 0, 1, 0},
                                            {7, 70, 14, 0, 1, 0},
                                            {12, 454, 110, 0, 1, 0},
                                            {20, 200, 33, 1, 1, 0}}));
    // The panel: 250 - 0.5 x 28 x 2 across, 240 - 70 x 3 down.
    EXPECT_EQ(kalvo::read_f32(rdram, panel), 222.0f);
    EXPECT_EQ(kalvo::read_f32(rdram, panel + 4), 30.0f);
}

TEST_F(PlayerHudTest, WeaponIconsByKindAndNoAmmunitionWithoutASlot) {
    at(c + 0xBB0).u32(3);
    at(c + 0x644).u32(4);
    struct Case {
        bool multi;
        int16_t weapon;
        std::vector<Sprite> icon;
        size_t numbers;
    } cases[] = {
        {false, 0, {{600, 3, 200, -20, 1, 1}}, 3},
        {false, 1, {{205, 0, 200, -20, 1, 1}}, 3},  // an empty slot still shows its 0
        {true, 1, {{205, 5, 200, -20, 1, 1}}, 2},   // the weapon actor's mode + 1 in a match, no score
        {false, 2, {}, 2},                          // no slot: neither icon nor ammunition
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.weapon << (k.multi ? " match" : ""));
        set_multiplayer(k.multi);
        at(0x800CD374).u32(1);  // no panel in a match
        s16_at(c + ch::weapon, k.weapon);
        draw();
        std::vector<Sprite> icon;
        for (const Sprite& s : sprites)
            if (s.image == 600 || s.image == 205) icon.push_back(s);
        EXPECT_EQ(icon, k.icon);
        EXPECT_EQ(numbers.size(), k.numbers) << "health, ammunition, score";
    }
}

TEST_F(PlayerHudTest, SplitScreenOffsetsByPlayerCountAndOrientation) {
    set_multiplayer(true);
    struct Case {
        uint32_t p, n;
        uint8_t b;
        uint32_t expansion;
        int px, py, hx, hy, qx, qy;
    } cases[] = {
        {0, 3, 0, 0, 32, 16, 20, 0, 0, 16},   {0, 2, 0, 0, 8, 16, 0, 0, -8, 24},
        {0, 2, 1, 0, 32, 4, 24, -6, 0, 12},   {1, 4, 1, 0, 0, 16, 0, 0, -20, 16},
        {1, 2, 0, 0, 8, 0, 0, -26, -8, 16},   {1, 2, 1, 0, 0, 4, 0, -6, -26, 12},
        {2, 2, 1, 0, 32, 16, 20, -26, 0, 16}, {3, 4, 0, 0, 0, 16, 0, -26, -20, 16},
        {2, 3, 0, 1, 0, 0, 0, 0, 0, 0},       // the expansion word turns them off
        {4, 4, 0, 0, 0, 0, 0, 0, 0, 0},       // no place past four players
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "player " << k.p << " of " << k.n << " orientation " << int(k.b));
        const uint32_t r = records + ch::size * k.p;
        at(r + ch::view).u32(V);
        s16_at(r + ch::health, 100);
        s16_at(r + ch::id, 1);
        at(H + game::char_pool::used_count).u32(k.n);
        at(orientation).u8(k.b);
        at(mem_expansion).u32(k.expansion);
        sprites.clear();
        call(game::hud_draw_player, {r, V});
        // Unit scales and a viewport at 0: the places are the layout values plus the offsets.
        const auto portrait = sprites_of(502), health = sprites_of(500), weapon = sprites_of(600);
        ASSERT_EQ(portrait.size(), 1u);
        ASSERT_EQ(health.size(), 1u);
        ASSERT_EQ(weapon.size(), 1u);
        EXPECT_EQ(portrait[0].frame, 1u) << "the character's own portrait";
        EXPECT_EQ(portrait[0].x - 100, k.px);
        EXPECT_EQ(portrait[0].y - 50, k.py);
        EXPECT_EQ(health[0].x - 30, k.hx);
        EXPECT_EQ(health[0].y + 30, k.hy);
        EXPECT_EQ(weapon[0].y + 20, k.hy);
        EXPECT_EQ(kalvo::read_f32(rdram, r + 0xC60), float(k.qx - 72));
        EXPECT_EQ(kalvo::read_f32(rdram, r + 0xC64), float(k.qy));
    }
}

TEST_F(PlayerHudTest, HiddenHudKeepsOnlyTheCoverTheMarkerAndTheGauge) {
    at(hud_shown).u32(0);
    at(gauge_on).u32(1);
    at(game_mode).u32(13);
    at(0x800AB538).u32(1);  // the gauge's last target was already told
    // An active view cover over the character's view.
    at(c + 0xA58).s32(1);
    at(c + 0xA58 + 0x18).u32(c);
    s16_at(c + ch::control_kind, 1);
    at(c + 0xC40).u32(2).f32(10.0f);  // marker state 2 with time left
    at(c + 0xA7C).u32(100);
    at(c + 0xAC8).f32(1.0f);
    at(panel).u32(0xA5A5A5A5).u32(0x5A5A5A5A);
    draw();
    EXPECT_EQ(images(), (std::vector<uint32_t>{2000, 950, 951, 953}));
    const auto scaled = fakes.calls_of("sprite_draw_scaled");
    ASSERT_EQ(scaled.size(), 2u);
    EXPECT_EQ(scaled[0].a[0], 950u) << "the marker's gauge";
    EXPECT_EQ(scaled[1].a[0], 952u) << "the target gauge";
    EXPECT_TRUE(numbers.empty());
    EXPECT_EQ(count("text_begin"), 0u);
    EXPECT_EQ(count("hud_radar_update") + count("hud_radar_draw"), 0u);
    EXPECT_EQ(word(c + 0x1588), 0u) << "the shown score stays";
    EXPECT_EQ(word(panel), 0xA5A5A5A5u);
    // The gauge only in play and while it is on.
    struct Off {
        uint32_t mode, on;
    } offs[] = {{12, 1}, {13, 0}};
    for (const Off& o : offs) {
        SCOPED_TRACE(o.mode);
        at(game_mode).u32(o.mode);
        at(gauge_on).u32(o.on);
        draw();
        EXPECT_EQ(images(), (std::vector<uint32_t>{2000, 950, 951}));
    }
}

TEST_F(PlayerHudTest, MatchResultLeavesThePanelUntouched) {
    set_multiplayer(true);
    view(2, 3, 10, 20, 160, 120);
    at(0x800CD374).u32(1);
    at(panel).u32(0xA5A5A5A5).u32(0x5A5A5A5A);
    draw();
    EXPECT_EQ(count("hud_radar_update") + count("hud_radar_draw"), 0u);
    EXPECT_EQ(word(panel), 0xA5A5A5A5u);
    EXPECT_EQ(word(panel + 4), 0x5A5A5A5Au);
    EXPECT_EQ(sprites_of(500).size(), 1u) << "the rest of the HUD is drawn";
    // Before the result: the panel moves to the view's right and is drawn.
    at(0x800CD374).u32(0);
    draw();
    EXPECT_EQ(count("hud_radar_update"), 1u);
    EXPECT_EQ(count("hud_radar_draw"), 1u);
    // Player 0 of a count other than 2: (0 - 72) x 2 + 160 across, 16 x 3 down.
    EXPECT_EQ(kalvo::read_f32(rdram, panel), 16.0f);
    EXPECT_EQ(kalvo::read_f32(rdram, panel + 4), 48.0f);
}

}  // namespace
}  // namespace character_test
