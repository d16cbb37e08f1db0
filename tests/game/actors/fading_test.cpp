// The fading draw hooks: the alpha falls with the state time and stays at 0,
// the mesh override holds mode 1 and the alpha while the plain drawing runs,
// and the real drawing switches the override off after the model.
#include <gtest/gtest.h>

#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace bh = game::behaviour;

constexpr uint32_t override_mode = 0x800AB8C8, override_alpha = 0x800AB8D8;
constexpr uint32_t rate_a = 0x800A8CD0, start_a = 0x800A8CD4, rate_b = 0x800A8CD8, start_b = 0x800A8CDC;

struct Seen {
    uint32_t a0, a1, a2, mode;
    float alpha;
};

class FadingDrawTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        level.set_f32(rate_a, 10.0f);
        level.set_f32(start_a, 200.0f);
        level.set_f32(rate_b, 4.0f);
        level.set_f32(start_b, 255.0f);
        a = level.alloc(game::actor::size);
        b = a + game::actor::behaviour;
        draw = level.alloc(0x20);
    }
    uint32_t a = 0, b = 0, draw = 0;
};

TEST_F(FadingDrawTest, AlphaFallsWithTheStateTime) {
    std::vector<Seen> seen;
    fakes.fake("actor_draw_plain").then([&seen](uint8_t* rd, kalvo_context* ctx) {
        seen.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                        kalvo::read_u32(rd, override_mode), kalvo::read_f32(rd, override_alpha)});
    });
    const struct {
        void (*hook)(uint8_t*, kalvo_context*);
        float time, want;
    } rows[] = {
        {game::actor_draw_fade_a, 0, 200},   {game::actor_draw_fade_a, 5, 150}, {game::actor_draw_fade_a, 20, 0},
        {game::actor_draw_fade_a, 30, 0},    {game::actor_draw_fade_b, 0, 255}, {game::actor_draw_fade_b, 10, 215},
        {game::actor_draw_fade_b, 1000, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.time);
        seen.clear();
        level.set_f32(b + bh::state_time, row.time);
        level.set_u32(override_mode, 0);
        call(row.hook, {a, b, draw});
        ASSERT_EQ(seen.size(), 1u) << "drawn, even fully transparent";
        EXPECT_EQ(seen[0].a0, a);
        EXPECT_EQ(seen[0].a1, b);
        EXPECT_EQ(seen[0].a2, draw);
        EXPECT_EQ(seen[0].mode, 1u);
        EXPECT_EQ(seen[0].alpha, row.want);
    }
}

// The real plain drawing (no shadow, no model asked for) ends with the override off.
TEST_F(FadingDrawTest, TheDrawingSwitchesTheOverrideOff) {
    level.set_f32(b + bh::state_time, 5);
    call(game::actor_draw_fade_a, {a, b, draw});
    EXPECT_EQ(word(override_mode), 0u);
    EXPECT_EQ(f32(override_alpha), 150.0f) << "the alpha the hook set";
}

}  // namespace
}  // namespace actor_test
