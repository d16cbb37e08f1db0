// Actor events: the broadcast's routing over the world's actor list or array and
// the used characters (flags, the menu override, the sender left out), the
// handler word read before each call, the walks' bounds, and the direct delivery
// at both of its addresses. The handlers are test functions named in the event
// table at 0x800B0EA0.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace events_test {

namespace ac = game::actor;

constexpr uint32_t table = 0x800B0EA0;
constexpr uint32_t handler_at = 0x00300000, second_handler_at = 0x00300040;
constexpr uint32_t game_mode = 0x800C2760 + 0xABE0, menu_pages = 0x800C2760 + 0xABFC;
constexpr uint32_t char_count = 0x800CBE50, char_used = 0x800CBE68, char_next = 0x159C;
constexpr uint32_t char_size = 5568;
constexpr uint32_t event = 21;

struct Received {
    uint32_t receiver;
    std::array<uint32_t, 7> words;  // a1, a2, a3, then the four stack words
};
std::vector<Received>* g_received = nullptr;
uint32_t g_clear_after = 0;  // the handler clears row `event`'s handler word after this many calls

void log_call(uint8_t* rdram, kalvo_context* ctx) {
    Received r{static_cast<uint32_t>(ctx->r4), {}};
    r.words[0] = static_cast<uint32_t>(ctx->r5);
    r.words[1] = static_cast<uint32_t>(ctx->r6);
    r.words[2] = static_cast<uint32_t>(ctx->r7);
    for (uint32_t i = 0; i < 4; ++i) r.words[3 + i] = kalvo::arg_u32(rdram, ctx, 4 + i);
    g_received->push_back(r);
    if (g_clear_after != 0 && g_received->size() == g_clear_after) kalvo::write_u32(rdram, table + 8 * event, 0);
}
void handler(uint8_t* rdram, kalvo_context* ctx) { log_call(rdram, ctx); }
void second_handler(uint8_t* rdram, kalvo_context* ctx) { log_call(rdram, ctx); }

class ActorEventTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_received = &received;
        g_clear_after = 0;
        use_code({{handler_at, handler}, {second_handler_at, second_handler}});
        array = level.alloc(4 * ac::size);
        level.set_word(game::world::wr::actors, array);
        level.set_word(game::world::wr::actor_count, 4);
        for (uint32_t i = 0; i < 4; ++i) names[array + ac::size * i] = "a" + std::to_string(i);
        extra = level.alloc(ac::size);
        names[extra] = "x";
        // The list: array record 2, a record of its own, array record 0.
        list = {array + 2 * ac::size, extra, array};
        level.set_word(game::world::wr::update_count, 3);
        for (uint32_t i = 0; i < 3; ++i) level.set_word(game::world::wr::update_list + 4 * i, list[i]);
        c1 = level.alloc(char_size);
        c2 = level.alloc(char_size);
        names[c1] = "c1";
        names[c2] = "c2";
        level.set_u32(char_count, 2);
        level.set_u32(char_used, c1);
        level.set_u32(c1 + char_next, c2);
        set_row(event, handler_at, 0);
    }
    void TearDown() override { g_received = nullptr; }

    void set_row(uint32_t n, uint32_t h, uint32_t flags) {
        level.set_u32(table + 8 * n, h);
        level.set_u32(table + 8 * n + 4, flags);
    }
    void menu(bool open) {
        level.set_u32(game_mode, open ? 13 : 2);
        level.set_u32(menu_pages, open ? 1 : 0);
    }
    void broadcast(uint32_t about, uint32_t n = event) {
        call(game::actor_broadcast_event, {about, 0x80400000, n, 0xFFFFFFFF, 0x3F800000, 0x40000000, 0x40400000, 0x00080010, 0x01020304});
    }
    std::string who() const {
        std::string s;
        for (const Received& r : received) {
            if (!s.empty()) s += ' ';
            auto it = names.find(r.receiver);
            s += it == names.end() ? "?" : it->second;
        }
        return s;
    }

    uint32_t array = 0, extra = 0, c1 = 0, c2 = 0;
    std::array<uint32_t, 3> list{};
    std::map<uint32_t, std::string> names;
    std::vector<Received> received;
};

// Every flag setting, with and without the menu override, from four senders:
// a listed actor (array record 2), a character's body, its first-person weapon
// and its third-person model.
TEST_F(ActorEventTest, RoutingMatrix) {
    struct Row {
        uint32_t flags;
        bool menu;
        const char* sender;
        const char* want;
    };
    const Row rows[] = {
        {0x0, false, "a2", "a2"},  {0x0, false, "c1", "c1"},
        {0x0, false, "c1w", "c1w"}, {0x0, false, "c1m", "c1m"},
        {0x0, true, "a2", ""},     {0x0, true, "c1", ""},
        {0x0, true, "c1w", ""},    {0x0, true, "c1m", ""},
        {0x2, false, "a2", "x a0 c1 c2"},     {0x2, false, "c1", "a2 x a0 c2"},
        {0x2, false, "c1w", "a2 x a0 c2"},    {0x2, false, "c1m", "a2 x a0 c1 c2"},
        {0x2, true, "a2", ""},                {0x2, true, "c1", ""},
        {0x2, true, "c1w", ""},               {0x2, true, "c1m", ""},
        {0x8, false, "a2", "a2"},             {0x8, false, "c1", "c1"},
        {0x8, false, "c1w", "c1w"},           {0x8, false, "c1m", "c1m"},
        {0x8, true, "a2", "a0 a1 a3 c1 c2"},  {0x8, true, "c1", "a0 a1 a2 a3 c2"},
        {0x8, true, "c1w", "a0 a1 a2 a3 c2"}, {0x8, true, "c1m", "a0 a1 a2 a3 c1 c2"},
        {0xA, false, "a2", "a0 a1 a3 c1 c2"}, {0xA, false, "c1", "a0 a1 a2 a3 c2"},
        {0xA, false, "c1w", "a0 a1 a2 a3 c2"}, {0xA, false, "c1m", "a0 a1 a2 a3 c1 c2"},
        {0xA, true, "a2", "a0 a1 a3 c1 c2"},  {0xA, true, "c1", "a0 a1 a2 a3 c2"},
        {0xA, true, "c1w", "a0 a1 a2 a3 c2"}, {0xA, true, "c1m", "a0 a1 a2 a3 c1 c2"},
    };
    names[c1 + ac::character_weapon] = "c1w";
    names[c1 + 0x6D0] = "c1m";
    auto address_of = [this](const std::string& n) {
        for (const auto& [a, s] : names)
            if (s == n) return a;
        return 0u;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("flags ") + std::to_string(r.flags) + (r.menu ? " menu " : " ") + r.sender);
        received.clear();
        set_row(event, handler_at, r.flags);
        menu(r.menu);
        broadcast(address_of(r.sender));
        EXPECT_EQ(who(), r.want);
    }
}

TEST_F(ActorEventTest, HandlersGetTheEventsWordsAndNotTheThirdArgument) {
    set_row(event, handler_at, 0x2);
    broadcast(extra);
    ASSERT_FALSE(received.empty());
    for (const Received& r : received)
        EXPECT_EQ(r.words, (std::array<uint32_t, 7>{0x80400000, event, 0x3F800000, 0x40000000, 0x40400000, 0x00080010,
                                                    0x01020304}))
            << names[r.receiver];
}

TEST_F(ActorEventTest, HandlerZeroCallsNothingAndTheWordIsReadBeforeEachCall) {
    for (uint32_t flags : {0x0u, 0x2u, 0x8u, 0xAu}) {
        set_row(event, 0, flags);
        broadcast(extra);
        call(game::actor_send_event, {extra, 0, event, 0});
    }
    EXPECT_TRUE(received.empty());

    // An event whose row would lie past console memory has no handler.
    for (uint32_t flags : {0x0u, 0xAu}) {
        set_row(event, handler_at, flags);
        broadcast(extra, 0x20000000);
        call(game::actor_send_event, {extra, 0, 0x20000000, 0});
    }
    EXPECT_TRUE(received.empty());

    // The first receiver clears the row: nobody after it is called.
    set_row(event, handler_at, 0xA);
    g_clear_after = 1;
    broadcast(extra);
    EXPECT_EQ(who(), "a0");
}

TEST_F(ActorEventTest, ArrayWithNoActorsReachesTheCharactersOnly) {
    level.set_word(game::world::wr::actor_count, 0);
    set_row(event, handler_at, 0xA);
    broadcast(extra);
    EXPECT_EQ(who(), "c1 c2");
    received.clear();
    level.set_word(game::world::wr::actor_count, 0xFFFFFFFF);
    broadcast(extra);
    EXPECT_EQ(who(), "c1 c2") << "a negative count walks nothing";
}

// The list holds 128 entries whatever its count says; the characters are walked
// no further than the pool's count, even along a link that loops.
TEST_F(ActorEventTest, WalksStayInsideTheirBounds) {
    for (uint32_t i = 0; i < 128; ++i) level.set_word(game::world::wr::update_list + 4 * i, extra);
    level.set_word(game::world::wr::update_count, 200);
    level.set_u32(char_count, 0);
    set_row(event, handler_at, 0x2);
    broadcast(0);
    EXPECT_EQ(received.size(), 128u);

    received.clear();
    level.set_word(game::world::wr::update_count, 0);
    level.set_u32(char_count, 3);
    level.set_u32(c2 + char_next, c1);  // c1 -> c2 -> c1 ...
    broadcast(0);
    EXPECT_EQ(who(), "c1 c2 c1");
}

TEST_F(ActorEventTest, SendingIgnoresTheFlagsAtBothAddresses) {
    set_row(event, second_handler_at, 0xA);
    menu(true);
    for (uint32_t address : {0x002638C4u, 0x00263928u}) {
        SCOPED_TRACE(address);
        received.clear();
        fh_test::GameCaller caller(rdram);
        caller.call(address, {c1, 0x80400000, event, 0x3F800000, 0x40000000, 0x40400000, 0x00080010, 0x01020304});
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].receiver, c1);
        EXPECT_EQ(received[0].words, (std::array<uint32_t, 7>{0x80400000, event, 0x3F800000, 0x40000000, 0x40400000,
                                                              0x00080010, 0x01020304}));
    }
}

}  // namespace
}  // namespace actor_test
