// Posing over a node hierarchy: a three-node chain with constant channels posed
// into fixed-point matrices and checked against the chained transforms in
// double; the blend, root lock, display options, flinch, bad node data and the
// pool running out; and drawing an actor in views, with its shadow.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "../world/world_fixture.h"
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "support/actor_models.h"
#include "support/collision_kit.h"
#include "support/data_blocks.h"
#include "support/fake_resources.h"
#include "support/maths_data.h"

namespace world_test {
namespace posing_test {

using namespace game;
namespace af = game::actor;
namespace bf = game::behaviour;
using M4 = std::array<std::array<double, 4>, 4>;

// Word +8 of this record holds the number of free matrices and word +0xC the address the next ones
// are taken from, as set_pool() writes them.
constexpr uint32_t k_pool = 0x800C2B5C;
// Rotations are stored as 16-bit integers with 16384 standing for 1.0, so 11585 reads as about
// 0.7071, the half-angle sine and cosine of a 90-degree turn.
constexpr float k_rot_scale = 1.0f / 16384.0f;

M4 ident() {
    M4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}
// With row vectors the left factor applies first, so a node's world matrix is mul(local, parent
// world). Swapping the arguments gives a different chain.
M4 mul(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
// Local matrix of a unit quaternion {x, y, z, w} and a translation, row-vector form.
M4 local(std::array<double, 4> q, std::array<double, 3> t) {
    // The formula does not normalise: a quaternion off unit length scales the matrix by its
    // squared length. {0, 0, 0.6, 0.8} gives m[0][0] = 0.64 - 0.36 = 0.28 and m[0][1] = 2 x 0.6 x
    // 0.8 = 0.96, a clean turn about z.
    double x = q[0], y = q[1], z = q[2], w = q[3];
    M4 m = ident();
    m[0] = {w * w + x * x - y * y - z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0};
    m[1] = {2 * x * y - 2 * w * z, w * w - x * x + y * y - z * z, 2 * y * z + 2 * w * x, 0};
    m[2] = {2 * w * y + 2 * x * z, 2 * y * z - 2 * w * x, w * w - x * x - y * y + z * z, 0};
    m[3] = {t[0], t[1], t[2], 1};
    return m;
}

// One node's constant channels: the translation, then the quaternion as x, y, z, w in 1/16384
// units. sampler() writes the two back to back as a 20-byte record.
struct Constant {
    std::array<float, 3> t;
    std::array<int16_t, 4> q;
};

// Fixture around one actor. A test writes channels with sampler() and a hierarchy with model(),
// runs the game's posing through pose(), and compares the fixed-point result with chain_world(),
// which repeats the chain in double. Each pose takes matrices from the pool, so tests call
// set_pool() again before a pose whose count or address matters.
class PosingTest : public WorldTest {
protected:
    static constexpr uint32_t actor = 0x80300000, cls = 0x80301000, model_at = 0x80310000, samplers = 0x80320000;
    static constexpr uint32_t pool_area = 0x80330000, bank_rom = 0x00A00000, model_rom = 0x00B00000;
    static constexpr uint32_t table_rom = 0x00C00000, table_at = 0x80340000;

    void SetUp() override {
        WorldTest::SetUp();
        cache_owner = std::make_unique<fh_test::FakeResources>(rdram, fakes, 0x80480000, 0x80490000);
        fh_test::write_game_maths_data(rdram);
        fh_test::write_sdk_data(rdram);
        // These words are the tuning values the posing code reads. The tests below bear out three
        // of them: 2 is the scale of display option 0x10, 3 that of option 0x20, and 0.1 the
        // flinch angle factor.
        level.set_f32(0x800A7BDC, k_rot_scale);
        level.set_f32(0x800A7BE0, k_rot_scale);
        level.set_f32(0x800A7BE4, 0.5f);
        level.set_f32(0x800A7BF0, 2.0f);
        level.set_f32(0x800A7BF4, 3.0f);
        level.set_f32(0x800A7BE8, 0.1f);
        // Entry i of the 26-entry flinch curve holds i, so the expected angles can be worked out
        // by hand: entry 0 bends nothing and entry 1 multiplies by one.
        for (uint32_t i = 0; i < 26; ++i) level.set_f32(0x800AC92C + 4 * i, float(i));
        set_pool(64);
        // The actor: class 5, its model and animations ready, placed by its world matrix.
        level.set_u32(cls, 5);
        level.set_u32(actor + af::class_record, cls);
        level.set_u32(actor + af::flags, af::model_ready | af::active | af::fixed);
        level.set_u32(actor + af::anim_bank, bank_rom);
        level.set_u32(actor + af::model, model_rom);
        level.set_u32(actor + af::anim_table, table_rom);
        for (uint32_t k = 0; k < 16; ++k) level.set_f32(actor + af::world_matrix + 4 * k, 0.0f);
        // The turn about z and the offset are both non-trivial, so a pose that ignored the actor's
        // world matrix, or multiplied it on the wrong side, would not match.
        M4 w = local({0, 0, 0.6, 0.8}, {10, -2, 30});
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) level.set_f32(actor + af::world_matrix + 16 * i + 4 * j, float(w[i][j]));
        // The double version is kept for the expected chain, while the game reads the copy rounded
        // to float. expect_matrix() allows for that difference.
        parent = w;
        cache_ref().loaded(bank_rom, 0x80350000);
        fh_test::DataBlock::offsets({fh_test::DataBlock::floats({-1, -1, -1, 1, 1, 1})}).write(rdram, table_at);
        cache_ref().loaded(table_rom, table_at);
        // The animation layer: ready, and the samplers come from the test's templates.
        fakes.fake("anim_set");
        fakes.fake("anim_release");
        // r4 carries the first argument and r2 the result. An address other than the actor's
        // current animation is answered as the previous one, and the flags are read at call time,
        // so a test can change them between poses.
        fakes.fake("anim_is_ready").then([this](uint8_t*, kalvo_context* ctx) {
            uint32_t s = uint32_t(ctx->r4);
            ctx->r2 = s == actor + af::current_anim ? ready_current : ready_previous;
        });
        // Copies a nine-word sampler to the address in r5, from the template at samplers for the
        // current animation or at samplers + 0x1000 for the previous one. sampler() fills the
        // first four words, which point at tables that stay in the template area.
        fakes.fake("anim_sampler_setup").then([this](uint8_t* rd, kalvo_context* ctx) {
            uint32_t from = uint32_t(ctx->r4) == actor + af::current_anim ? samplers : samplers + 0x1000;
            for (uint32_t k = 0; k < 36; k += 4) kalvo::write_u32(rd, uint32_t(ctx->r5) + k, kalvo::read_u32(rd, from + k));
        });
        fakes.fake("actor_height").returns_f0(4.0f);
        fakes.fake("levelflow_in_window").returns(0);
        fakes.fake("fx_emit_from_node").args({"system", "actor", "floats"});
    }

    // Sets the free count and also rewinds the next address to pool_area, so the following pose
    // overwrites the matrices of the one before.
    void set_pool(uint32_t n) {
        level.set_u32(k_pool + 8, n);
        level.set_u32(k_pool + 0xC, pool_area);
    }
    // A sampler of constant channels only: map entries -1, the node constants.
    void sampler(uint32_t at, const std::vector<Constant>& nodes) {
        // The tables sit at fixed distances inside one 0x1000-byte template. The map has room for
        // 128 entries, but the constants, at 20 bytes a node, reach the empty table after 64
        // nodes.
        uint32_t map = at + 0x100, constants = at + 0x300, empty = at + 0x800;
        level.set_u32(at + 0x00, map);
        level.set_u32(at + 0x04, constants);
        level.set_u32(at + 0x08, empty);
        level.set_u32(at + 0x0C, empty);
        level.set_u32(empty, 0);
        for (uint32_t i = 0; i < nodes.size(); ++i) {
            // A map entry of -1 marks the node as having no animated channel, so its value comes
            // from the constants.
            level.set_u32(map + 4 * i, 0xFFFFFFFF);
            level.set_floats(constants + 20 * i, {nodes[i].t[0], nodes[i].t[1], nodes[i].t[2]});
            fh_test::BeWriter w(rdram, constants + 20 * i + 12);
            for (int16_t v : nodes[i].q) w.s16(v);
        }
    }
    // A later call overwrites the block at the same address but keeps the first cache entry, so a
    // test can swap the hierarchy while the actor's model resource stays the same.
    void model(const std::vector<fh_test::ModelNode>& nodes, const std::vector<std::vector<fh_test::AttachPoint>>& g = {}) {
        fh_test::model_block(nodes, g).write(rdram, model_at);
        if (!model_entry) model_entry = cache_ref().loaded(model_rom, model_at);
    }
    uint32_t pose() { return call(model_pose_instance, {actor, model_at, table_at + 8}).v0; }
    // Fixed-point node matrix i converted back.
    double fixed(uint32_t i, int r, int c) { return fixed_at(word(actor + af::node_matrices) + 64 * i, r, c); }
    // A matrix is 64 bytes: sixteen high halves, then sixteen low halves 32 bytes further on. For
    // 1.5 the halves are 0x0001 and 0x8000, joined to 0x00018000 = 98304, and 98304 / 65536 = 1.5.
    // The cast to int32_t keeps negative values negative.
    double fixed_at(uint32_t m, int r, int c) {
        uint32_t e = uint32_t(r * 4 + c);
        uint16_t hi = kalvo::read_u16(rdram, m + 2 * e), lo = kalvo::read_u16(rdram, m + 32 + 2 * e);
        return double(int32_t(uint32_t(hi) << 16 | lo)) / 65536.0;
    }
    // The tolerance is one fixed-point step plus a relative part for float rounding: for an entry
    // of 30 that is about 0.000015 + 0.0003. The fourth column is not compared.
    void expect_matrix(uint32_t i, const M4& want, const char* what, double tolerance = 1.0 / 65536) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(fixed(i, r, c), want[r][c], tolerance + 1e-5 * std::fabs(want[r][c]))
                    << what << " node " << i << " [" << r << "][" << c << "]";
    }

    // The chain 0 -> 1 -> 2 with turned constants.
    std::vector<Constant> chain_constants() {
        // Node 0 is unturned, node 1 turns 90 degrees about z and node 2 90 degrees about x. The
        // two axes differ, so a wrong multiplication order shows up. 11585 is rounded, which
        // leaves the squared length near 0.99996; chain_world() uses the same rounded values.
        return {{{1, 2, 3}, {0, 0, 0, 16384}}, {{0, 0, 5}, {0, 0, 11585, 11585}}, {{0, 3, 0}, {11585, 0, 0, 11585}}};
    }
    // Links are written in both directions because both are used: posing goes down through the
    // children, while the flinch chain goes up through the parents.
    std::vector<fh_test::ModelNode> chain_nodes() {
        std::vector<fh_test::ModelNode> n(3);
        n[0].children = {1};
        n[1].children = {2};
        n[1].parent = 0;
        n[2].parent = 1;
        return n;
    }
    // Multiplies the local matrices from the root down to node i onto the actor's world matrix.
    // With root_lock the root's x and y offsets are dropped and z is kept, so {1, 2, 3} becomes
    // {0, 0, 3}.
    M4 chain_world(uint32_t i, const std::vector<Constant>& k, bool root_lock) {
        M4 w = parent;
        for (uint32_t j = 0; j <= i; ++j) {
            std::array<double, 4> q;
            for (int c = 0; c < 4; ++c) q[c] = k[j].q[c] * double(k_rot_scale);
            std::array<double, 3> t{k[j].t[0], k[j].t[1], k[j].t[2]};
            if (j == 0 && root_lock) t[0] = t[1] = 0;
            w = mul(local(q, t), w);
        }
        return w;
    }

    std::unique_ptr<fh_test::FakeResources> cache_owner;
    fh_test::FakeResources& cache_ref() { return *cache_owner; }
    // Stays 0 until the first model() call, which is how that function knows whether the model is
    // already registered.
    uint32_t model_entry = 0;
    uint32_t ready_current = 1, ready_previous = 1;
    M4 parent{};
};

TEST_F(PosingTest, AChainPosesIntoFixedPointMatricesMatchingDouble) {
    auto k = chain_constants();
    sampler(samplers, k);
    model(chain_nodes());
    EXPECT_EQ(pose(), 1u);
    EXPECT_EQ(word(actor + af::node_matrices), pool_area);
    // The pool started at 64 and the model has three nodes: 64 - 3 = 61.
    EXPECT_EQ(word(k_pool + 8), 61u) << "three matrices taken";
    for (uint32_t i = 0; i < 3; ++i) expect_matrix(i, chain_world(i, k, false), "fixed actor keeps its root offset");
    EXPECT_TRUE(fakes.calls_of("fx_emit_from_node").empty());

    // Not fixed: the root loses its horizontal offset; class 9 always does.
    level.set_u32(actor + af::flags, af::model_ready | af::active);
    set_pool(64);
    EXPECT_EQ(pose(), 1u);
    for (uint32_t i = 0; i < 3; ++i) expect_matrix(i, chain_world(i, k, true), "root locked");
    level.set_u32(actor + af::flags, af::model_ready | af::active | af::fixed);
    // The fixed flag is still set here, so the lost offset can only come from the class.
    level.set_u32(cls, 9);
    set_pool(64);
    EXPECT_EQ(pose(), 1u);
    expect_matrix(2, chain_world(2, k, true), "class 9");
}

TEST_F(PosingTest, BlendWeighsPreviousAndCurrent) {
    auto k = chain_constants();
    auto prev = k;
    prev[0].t = {5, 6, 7};
    // Node 1 is unturned in the previous animation and turned 90 degrees in the current one, so
    // the blended angle is easy to state.
    prev[1].q = {0, 0, 0, 16384};
    sampler(samplers, k);
    sampler(samplers + 0x1000, prev);
    model(chain_nodes());
    level.set_u32(actor + af::flags, af::model_ready | af::active | af::fixed | af::blending);
    // The weight belongs to the current animation: the root's x goes from 5 towards 1 and lands on
    // 5 - 4 x 0.25 = 4.
    level.set_f32(actor + af::blend_weight, 0.25f);
    EXPECT_EQ(pose(), 1u);
    // Root: translation 0.25 of the way; node 1: a quarter of its 90-degree turn.
    std::vector<Constant> mid = k;
    M4 w0 = mul(local({0, 0, 0, 1}, {5 - 4 * 0.25, 6 - 4 * 0.25, 7 - 4 * 0.25}), parent);
    expect_matrix(0, w0, "blended root");
    // A quarter of pi/2, halved again because a quaternion holds half the angle: 22.5 degrees
    // becomes about 0.196 radians.
    double a = 0.25 * M_PI / 2 / 2;
    M4 w1 = mul(local({0, 0, std::sin(a), std::cos(a)}, {0, 0, 5}), w0);
    expect_matrix(1, w1, "blended rotation", 1e-3);
    // A previous animation that is not loaded poses the current one alone.
    ready_previous = 0;
    set_pool(64);
    EXPECT_EQ(pose(), 1u);
    expect_matrix(1, chain_world(1, k, false), "current alone");
}

TEST_F(PosingTest, DisplayOptionsScaleTheFirstMarkedSubtreeOrTheDrawnMatrices) {
    auto k = chain_constants();
    sampler(samplers, k);
    auto nodes = chain_nodes();
    // Nodes 1 and 2 are both marked so that the test can tell scaling the first marked node from
    // scaling each marked node.
    nodes[1].marks = 1;
    nodes[2].marks = 1;
    model(nodes);
    level.set_u32(cls, 1);
    level.set_u32(0x800CD220, 0x10);
    EXPECT_EQ(pose(), 1u);
    M4 w0 = chain_world(0, k, false);
    expect_matrix(0, w0, "above the marked node");
    M4 w1 = chain_world(1, k, false);
    // Only the 3x3 part is doubled. The translation row is left alone, so the node grows around
    // its own origin.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) w1[r][c] *= 2;
    expect_matrix(1, w1, "the first marked node");
    std::array<double, 4> q2;
    for (int c = 0; c < 4; ++c) q2[c] = k[2].q[c] * double(k_rot_scale);
    // Node 2 inherits the factor 2 from w1 and gets none of its own, although it is marked. A
    // second scaling would show up as 4.
    expect_matrix(2, mul(local(q2, {0, 3, 0}), w1), "below it, only through its parent");

    // Option B: every drawn matrix scaled in place, the children unmoved.
    level.set_u32(0x800CD220, 0x20);
    set_pool(64);
    EXPECT_EQ(pose(), 1u);
    for (uint32_t i = 0; i < 3; ++i) {
        M4 w = chain_world(i, k, false);
        // The factor is applied after the whole chain has been worked out. Node 2 is therefore
        // scaled by 3 and not by 27, and its origin is the same as without the option.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) w[r][c] *= 3;
        expect_matrix(i, w, "option B");
    }
    // Type 7300 and character actors flagged 0x10000000 take neither.
    kalvo::write_u16(rdram, actor + af::type_code, 7300);
    set_pool(64);
    EXPECT_EQ(pose(), 1u);
    expect_matrix(2, chain_world(2, k, false), "type 7300");
}

TEST_F(PosingTest, FlinchBendsOnlyWithANodeHookAndCountsDown) {
    auto k = chain_constants();
    sampler(samplers, k);
    model(chain_nodes());
    uint32_t b = actor + af::behaviour;
    level.set_u32(b + bf::flinch_countdown - 1, 0);  // bytes +0x0C..+0x0F
    // Starts a flinch at the given node. The sixteen floats at scratch form an identity matrix,
    // since entries 0, 5, 10 and 15 are the diagonal, and float arguments are passed as their bit
    // patterns.
    auto hit = [&](int32_t node) {
        fh_test::GameCaller caller(rdram);
        uint32_t w = scratch;
        for (uint32_t i = 0; i < 16; ++i) level.set_f32(w + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        caller.call(actor_start_flinch, {actor, b, w, fbits(1), fbits(0), fbits(0), fbits(0), fbits(0), fbits(1),
                                         uint32_t(node)});
    };
    hit(2);
    EXPECT_EQ(byte(b + bf::flinch_countdown), 25u);
    const uint8_t want_chain[4] = {2, 1, 0, 0xFF};  // hit node, parent, grandparent, then none
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(byte(b + bf::flinch_chain + i), want_chain[i]) << i;
    // actor_start_flinch borrows the model to read the parents, and the borrowed reference must be
    // back by the time it returns.
    EXPECT_EQ(cache_ref().refs(model_entry), 0u);
    // The chain still begins with node 2 from the first hit, so an accepted hit on node 1 would
    // change that byte.
    for (uint8_t countdown : {25, 23}) {
        kalvo::write_u8(rdram, b + bf::flinch_countdown, countdown);
        hit(1);
        EXPECT_EQ(byte(b + bf::flinch_chain), 2u) << "a hit at 23 or more is ignored";
    }
    kalvo::write_u8(rdram, b + bf::flinch_countdown, 22);
    hit(1);
    EXPECT_EQ(byte(b + bf::flinch_chain), 1u) << "at 22 a new hit is taken";
    EXPECT_EQ(byte(b + bf::flinch_countdown), 25u);
    hit(2);  // ignored: the countdown is 25 again
    // Clearing the countdown lets the next hit through, which puts the chain back to 2, 1, 0 and
    // the countdown to 25 before posing.
    kalvo::write_u8(rdram, b + bf::flinch_countdown, 0);
    hit(2);

    // Without a node hook nothing bends and the countdown holds.
    EXPECT_EQ(pose(), 1u);
    expect_matrix(2, chain_world(2, k, false), "no hook");
    EXPECT_EQ(byte(b + bf::flinch_countdown), 25u);

    // A root hit records the chain but starts no countdown.
    kalvo::write_u8(rdram, b + bf::flinch_countdown, 0);
    hit(0);
    EXPECT_EQ(byte(b + bf::flinch_countdown), 0u);
    EXPECT_EQ(byte(b + bf::flinch_chain), 0u);
    // A hit node past the table records nothing.
    hit(7);
    EXPECT_EQ(byte(b + bf::flinch_chain), 0u);
    EXPECT_EQ(byte(b + bf::flinch_countdown), 0u);
    // A parent past the table ends the chain.
    auto stray = chain_nodes();
    // Node 1 now names parent 9 in a table of three. The walk from node 2 records 2 and 1, then
    // fills the remaining places with 0xFF.
    stray[1].parent = 9;
    model(stray);
    hit(2);
    const uint8_t cut[4] = {2, 1, 0xFF, 0xFF};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(byte(b + bf::flinch_chain + i), cut[i]) << i;
}

// A node hook that leaves its matrices alone. Its presence switches the bending on, so any change
// in the pose comes from the flinch.
void no_change(uint8_t*, kalvo_context*) {}

TEST_F(PosingTest, WithANodeHookTheFlinchBendsTheChainAndCountsDown) {
    fh_test::GameSections code({{0x00300000, no_change}});
    auto k = chain_constants();
    sampler(samplers, k);
    model(chain_nodes());
    uint32_t b = actor + af::behaviour;
    level.set_u32(b + bf::node_hook, 0x00300000);
    // The axis is given in world space, which is why turn() below multiplies on the right of the
    // finished world matrix.
    level.set_floats(b + bf::flinch_axis, {0, 1, 0});
    const uint8_t chain[4] = {2, 1, 0, 0xFF};
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rdram, b + bf::flinch_chain + i, chain[i]);
    kalvo::write_u8(rdram, b + bf::flinch_countdown, 25);
    EXPECT_EQ(pose(), 1u);
    // The count drops by one per pose, not once per chain node: three nodes are in the chain, yet
    // 25 becomes 24.
    EXPECT_EQ(byte(b + bf::flinch_countdown), 24u) << "the hit node counts down";
    expect_matrix(2, chain_world(2, k, false), "curve entry 0 bends nothing");
    set_pool(64);
    // The curve is read at 25 minus the countdown as it stood before the pose. The first pose read
    // entry 25 - 25 = 0, and this one reads entry 25 - 24 = 1.
    EXPECT_EQ(pose(), 1u);
    EXPECT_EQ(byte(b + bf::flinch_countdown), 23u);
    expect_matrix(0, chain_world(0, k, false), "the root never bends");
    // Node 1 turns by 0.1 x curve[1] x 3 about world y through its origin.
    auto turn = [](M4 w, double angle) {
        double c = std::cos(angle), s = std::sin(angle);
        M4 r = ident();
        r[0][0] = c, r[0][2] = -s, r[2][0] = s, r[2][2] = c;
        std::array<double, 3> o{w[3][0], w[3][1], w[3][2]};
        w[3] = {0, 0, 0, 1};
        w = mul(w, r);
        w[3] = {o[0], o[1], o[2], 1};
        return w;
    };
    // The middle node's angle is 0.1 x curve[1] x 3 = 0.3.
    M4 w1 = turn(chain_world(1, k, false), 0.3);
    expect_matrix(1, w1, "middle of the chain", 1e-4);
    std::array<double, 4> q2;
    for (int c = 0; c < 4; ++c) q2[c] = k[2].q[c] * double(k_rot_scale);
    // The hit node first inherits its parent's bend through w1 and then turns by a further 0.1 x 1
    // x 4 = 0.4. Turning it before chaining would give another matrix.
    expect_matrix(2, turn(mul(local(q2, {0, 3, 0}), w1), 0.4), "the hit node, below its bent parent", 1e-4);
    // A countdown the data pushes past the curve reads its first entry.
    kalvo::write_u8(rdram, b + bf::flinch_countdown, 200);
    set_pool(64);
    EXPECT_EQ(pose(), 1u);
    EXPECT_EQ(byte(b + bf::flinch_countdown), 199u);
}

TEST_F(PosingTest, BadNodeDataAndAnEmptyPoolPoseNothingOrSkip) {
    auto k = chain_constants();
    k.push_back(k[2]);
    sampler(samplers, k);
    // A child past the table and a child already posed are skipped.
    auto nodes = chain_nodes();
    // Nodes 0 and 1 are node 2's own ancestors, so following them would walk in a circle, and 9
    // lies past the table of three. The pose still counts as a success.
    nodes[2].children = {0, 9, 1};
    model(nodes);
    EXPECT_EQ(pose(), 1u);
    expect_matrix(2, chain_world(2, k, false), "loop and stray child skipped");

    // One matrix fewer than the three needed. The pool must stay at 2, because a pose that fails
    // may not keep part of it.
    set_pool(2);
    EXPECT_EQ(pose(), 0u);
    EXPECT_EQ(word(actor + af::node_matrices), 0u) << "too few pool matrices";
    EXPECT_EQ(word(k_pool + 8), 2u);

    // One node over the limit of 128. The pool of 1000 below is large enough, so only the node
    // count can cause the refusal.
    std::vector<fh_test::ModelNode> many(129);
    model(many);
    set_pool(1000);
    EXPECT_EQ(pose(), 0u);
    EXPECT_EQ(word(actor + af::node_matrices), 0u) << "more than 128 nodes";
    EXPECT_EQ(word(k_pool + 8), 1000u);
}

TEST_F(PosingTest, AttachmentPointsAndNearestNode) {
    auto k = chain_constants();
    sampler(samplers, k);
    auto nodes = chain_nodes();
    // The corners form a unit cube, with bits 0, 1 and 2 of c giving x, y and z: corner 5 is (1,
    // 0, 1). Its centre, (0.5, 0.5, 0.5), is what centre() transforms further down.
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t c = 0; c < 8; ++c) nodes[i].corners[c] = {float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1)};
    // Bit 1 puts node 1 in part group 1 only, which keeps it out of searches limited to group 0.
    nodes[1].part_mask = 2;
    // Each point holds a position, a mask and a node index. Group 0 covers a point to be tracked,
    // one whose mask shares no bit with the actor's and one naming node 40 of a three-node model.
    // The starting values 7 and 8 show which points were left alone.
    std::vector<std::vector<fh_test::AttachPoint>> groups = {
        {{{7, 7, 7}, 0x1, 2}, {{7, 7, 7}, 0x2, 1}, {{7, 7, 7}, 0x1, 40}},
        {{{8, 8, 8}, 0x1, 1}},
    };
    model(nodes, groups);
    kalvo::write_u16(rdram, actor + af::attach_mask, 0x1);
    level.set_u32(actor + af::behaviour + bf::part_groups, 0x21);  // group 0 only (bit 5 is no group here)
    EXPECT_EQ(pose(), 1u);
    // The model block starts with a table of offsets relative to the block, and the points table
    // works the same way for its groups. Points begin 8 bytes into a group and are 20 bytes apart,
    // hence first + 20 and first + 40 below.
    uint32_t points = model_at + kalvo::read_u32(rdram, model_at + 16);  // entry 3
    uint32_t first = points + kalvo::read_u32(rdram, points + 4) + 8;
    M4 w2 = chain_world(2, k, false);
    EXPECT_NEAR(kalvo::read_f32(rdram, first), w2[3][0], 1e-4) << "tracked: the node's origin";
    EXPECT_NEAR(kalvo::read_f32(rdram, first + 8), w2[3][2], 1e-4);
    EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, first + 20), 7.0f) << "mask not shared: kept";
    EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, first + 40), 7.0f) << "node past the model: skipped";
    uint32_t second = points + kalvo::read_u32(rdram, points + 8) + 8;
    EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, second), 8.0f) << "group not in the part mask";
    // A group count past the groups the model holds reads no further.
    level.set_u32(model_at + kalvo::read_u32(rdram, model_at + 12), 40);
    level.set_u32(actor + af::behaviour + bf::part_groups, 0xFFFFFFFF);
    set_pool(64);
    EXPECT_EQ(pose(), 1u);
    EXPECT_NEAR(kalvo::read_f32(rdram, second), chain_world(1, k, false)[3][0], 1e-4) << "group 1 now tracked";

    // Nearest node among those of the behaviour's part groups; ties keep the first.
    level.set_u32(actor + af::behaviour + bf::part_groups, 0x1);
    constexpr uint32_t buffer = scratch + 0x400;
    M4 w0 = chain_world(0, k, false);
    // Puts the cube's centre through a node matrix: half of each of the three axis rows plus the
    // translation row.
    auto centre = [&](const M4& w) {
        return std::array<double, 3>{0.5 * w[0][0] + 0.5 * w[1][0] + 0.5 * w[2][0] + w[3][0],
                                     0.5 * w[0][1] + 0.5 * w[1][1] + 0.5 * w[2][1] + w[3][1],
                                     0.5 * w[0][2] + 0.5 * w[1][2] + 0.5 * w[2][2] + w[3][2]};
    };
    auto c2 = centre(w2);
    EXPECT_EQ(call(actor_nearest_node, {actor, fbits(float(c2[0])), fbits(float(c2[1])), fbits(float(c2[2])), buffer}).v0, 1u);
    // The buffer receives a copy of the node's record. Eight corners of 12 bytes fill the first
    // 0x60 bytes, so the byte at 0x60 is the parent index, which differs between nodes 0 and 2.
    EXPECT_EQ(byte(buffer + 0x60), 1u) << "node 2's record (parent 1) ";
    auto c0 = centre(w0);
    EXPECT_EQ(call(actor_nearest_node, {actor, fbits(float(c0[0])), fbits(float(c0[1])), fbits(float(c0[2])), buffer}).v0, 1u);
    EXPECT_EQ(byte(buffer + 0x60), 0xFFu) << "node 0";
    EXPECT_EQ(cache_ref().refs(model_entry), 0u) << "the model is given back";
    level.set_u32(actor + af::node_matrices, 0);
    EXPECT_EQ(call(actor_nearest_node, {actor, 0, 0, 0, buffer}).v0, 0u) << "not posed";
}

TEST_F(PosingTest, NearestNodeKeepsTheFirstOnTies) {
    // Three nodes at one place: the first of the part groups wins.
    sampler(samplers, {{{0, 0, 0}, {0, 0, 0, 16384}}, {{0, 0, 0}, {0, 0, 0, 16384}}, {{0, 0, 0}, {0, 0, 0, 16384}}});
    auto nodes = chain_nodes();
    // Takes node 0 out of group 0. The first candidate is then node 1, so the result depends on
    // the group filter as well as on the order.
    nodes[0].part_mask = 2;
    nodes[1].marks = 0x40;  // tells the copies apart
    nodes[2].marks = 0x80;
    model(nodes);
    EXPECT_EQ(pose(), 1u);
    constexpr uint32_t buffer = scratch + 0x400;
    level.set_u32(actor + af::behaviour + bf::part_groups, 1);
    EXPECT_EQ(call(actor_nearest_node, {actor, fbits(3), fbits(4), fbits(5), buffer}).v0, 1u);
    EXPECT_EQ(byte(buffer + 0x61), 0x40u) << "node 1, the first of group 0";
    // 4 is the bit of group 2, and none of the three nodes is in it.
    level.set_u32(actor + af::behaviour + bf::part_groups, 4);
    EXPECT_EQ(call(actor_nearest_node, {actor, fbits(3), fbits(4), fbits(5), buffer}).v0, 0u) << "no node of group 2";
}

TEST_F(PosingTest, NewFrameMovesTheMatricesAndClearsThePosedMark) {
    level.set_u32(actor + af::node_matrices, 0x80123400);
    level.set_u32(actor + af::pose_word, 5);
    // model_ready is set beside posed to show that only the posed bit is cleared.
    level.set_u32(actor + af::flags, af::posed | af::model_ready);
    call(actor_pose_new_frame, {actor});
    EXPECT_EQ(word(actor + af::previous_node_matrices), 0x80123400u);
    EXPECT_EQ(word(actor + af::node_matrices), 0u);
    EXPECT_EQ(word(actor + af::pose_word), 0u);
    EXPECT_EQ(word(actor + af::flags), af::model_ready);
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace posing_test {

// Drawing: a three-node actor in views built by the test, with the game's own
// draw hooks and real posing; the neighbours that queue and light models record.
class ActorDrawTest : public PosingTest {
protected:
    static constexpr uint32_t view = 0x80360000, view2 = 0x80361000, tri = 0x80362000, dl = 0x80370000;
    static constexpr float hmax = 100.0f, base_size = 6.0f;

    void SetUp() override {
        PosingTest::SetUp();
        sampler(samplers, chain_constants());
        model(chain_nodes());
        level.set_u32(actor + af::flags, af::model_ready | af::active | af::fixed);
        level.set_u32(actor + af::behaviour + bf::draw_hook, 0x00219190);  // actor_draw_default
        level.set_u32(actor + af::floor_tri, tri);
        // The regions 0x6 share bit 0x2 with the word make_view() writes at +0x50, so the actor
        // starts out visible in both views.
        level.set_u32(tri + 0x1C, 0x6);
        level.set_floats(actor + af::world_box, {0, 0, 0, 10, 10, 10});
        level.set_floats(actor + af::position, {5, 0, 5});
        level.set_floats(actor + af::floor_tilt, {0, 0, 0, 1});
        make_view(view);
        make_view(view2);
        // Shadows: the blob fades over 100 units, full at the ground.
        level.set_f32(0x800A7C0C, hmax);
        // Turns height into an angle that spans a quarter circle over hmax. At height 50 it is
        // pi/4, and 200 x 0.7071 = 141.4 is stored as 141.
        level.set_f32(0x800A7C10, float(M_PI / 200));
        level.set_f32(0x800A7C14, 200.0f);
        level.set_f32(0x800A7C18, 2147483648.0f);
        level.set_f32(0x800A7C1C, 0.5f);
        level.set_f32(0x800A7C20, 2.0f);
        level.set_f32(0x800A7C24, 0.25f);
        level.set_f32(0x800A7C28, 0.125f);
        level.set_u32(fh_test::gfx_dl_ptr, dl);
        level.set_f32(0x800A7BF8, 0.5f);
        // The height of the query point is read during the call. light_y starts at -1, so a query
        // that never happened is not mistaken for one at 0.
        fakes.fake("world_light_query").args({"world", "point", "record"}).then([this](uint8_t* rd, kalvo_context* ctx) {
            light_y = kalvo::read_f32(rd, uint32_t(ctx->r5) + 4);
        });
        // The first four arguments travel in registers and the later ones on the stack from 0x10
        // upwards, so the latter are recorded by stack offset.
        fakes.fake("gfx_queue_model").args({"model", "matrices", "", "lights"}).stack(0x10, "drawn")
            .stack(0x14, "vertices").stack(0x18, "group").stack(0x1C, "byte");
        fakes.fake("model_draw_lit_mtx2").args({"", "", "voice", "model"});
        fakes.fake("actor_has_shadow").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = has_shadow; });
        fakes.fake("actor_shadow_size").returns_f0(base_size);
        fakes.fake("actor_ground_height").then([this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = ground; });
    }
    void make_view(uint32_t v) {
        level.set_u32(v + 0x50, 0x2);
        // A plane with a zero normal and distance 1 gives 1 for any point, so none of the six
        // planes culls anything until a test replaces one.
        for (uint32_t i = 0; i < 6; ++i) level.set_floats(v + 0x2D8 + 16 * i, {0, 0, 0, 1});
        level.set_floats(v + 0x338, {-100, -100, 100, 100});
    }
    void draw(uint32_t v = view) { call(actor_draw_model, {actor, v}); }
    size_t queued() const { return fakes.calls_of("gfx_queue_model").size(); }
    // Returns the recorded text of a named argument, or "?" when it was not recorded, so the
    // comparison fails with a readable message.
    std::string shown(const fh_test::FakeCall& c, const std::string& name) const {
        for (auto& [n, text] : c.shown)
            if (n == name) return text;
        return "?";
    }
    fh_test::GameSections code;
    float ground = 0.0f, light_y = -1.0f;
    uint32_t has_shadow = 1;
};

TEST_F(ActorDrawTest, CullingByRegionRectangleAndFrustumButNeverForCharacters) {
    struct Row {
        const char* what;
        uint32_t regions;
        float box_min_x, plane_d;
        bool drawn;
    } rows[] = {
        {"visible", 0x6, 0, 1, true},
        {"no shared region", 0x1, 0, 1, false},
        {"touching the rectangle's edge", 0x6, 100, 1, false},
        {"just inside the edge", 0x6, 99.5f, 1, true},
        {"outside a frustum plane", 0x6, 0, -1, false},
    };
    for (uint32_t character : {0u, 0x08000000u}) {
        for (auto& r : rows) {
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(character);
            // Rewriting the flags also drops the posed and drawn bits of the row before, so each
            // row starts like a fresh frame.
            level.set_u32(actor + af::flags, af::model_ready | af::active | af::fixed | character);
            level.set_u32(tri + 0x1C, r.regions);
            // The view's rectangle ends at x = 100. A box starting at exactly 100 counts as
            // outside, while 99.5 is still in.
            level.set_f32(actor + af::world_box, r.box_min_x);
            // Replaces the third plane by one facing along x. With distance -1000 the box is far
            // behind it, for instance 10 - 1000 = -990, and with +1000 it is well in front.
            level.set_floats(view + 0x2D8 + 0x20, {1, 0, 0, r.plane_d * 1000});
            fakes.clear_calls();
            set_pool(64);
            draw();
            // With the character flag set, each row must be queued, including the three that are
            // culled otherwise.
            EXPECT_EQ(queued(), (r.drawn || character != 0) ? 1u : 0u);
            EXPECT_TRUE(cache_ref().all_released());
        }
    }
}

TEST_F(ActorDrawTest, TwoViewsInAFramePoseAndLightOnce) {
    draw(view);
    draw(view2);
    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(fakes.calls_of("world_light_query").size(), 1u);
    // 64 - 3 - 2 = 59. Posing again for the second view would leave 56.
    EXPECT_EQ(word(k_pool + 8), 59u) << "one pose: three matrices, and a shadow matrix per view";
    EXPECT_EQ(word(actor + af::flags) & (af::posed | af::drawn), af::posed | af::drawn);
    auto q = fakes.calls_of("world_light_query")[0];
    EXPECT_EQ(q.a[0], 0x800C2A80u);
    EXPECT_FLOAT_EQ(light_y, 0.0f + 0.0f + 4.0f * 0.5f) << "y + lift + height x fraction";
    auto row = fakes.calls_of("gfx_queue_model")[1];
    EXPECT_EQ(row.a[0], model_entry);
    // The second view is handed the same matrices the first one posed, at the start of the pool.
    EXPECT_EQ(row.a[1], pool_area);
    // The actor holds two lighting records of 24 bytes, and the low bit of this word picks the one
    // in use.
    EXPECT_EQ(row.a[3], actor + af::lighting + 24 * (word(0x800AB694) & 1));
    EXPECT_EQ(shown(row, "drawn"), fh_test::show_word(af::drawn));
    EXPECT_TRUE(cache_ref().all_released());

    // An inactive actor loses its posed mark and is not drawn.
    level.set_u32(actor + af::flags, af::model_ready | af::posed);
    fakes.clear_calls();
    draw();
    EXPECT_EQ(queued(), 0u);
    // Only model_ready is left: the posed bit must go even though nothing is drawn, so old
    // matrices do not pass for current ones.
    EXPECT_EQ(word(actor + af::flags), af::model_ready);
}

TEST_F(ActorDrawTest, PartGroupsClassOverrideAndTheVoiceSlot) {
    level.set_u32(cls, 5);
    // For class 5 the group to draw comes from this byte of the class record.
    kalvo::write_u8(rdram, cls + 0x0E, 3);
    draw();
    ASSERT_EQ(queued(), 1u);
    EXPECT_EQ(shown(fakes.calls_of("gfx_queue_model")[0], "group"), "3");
    EXPECT_EQ(word(actor + af::behaviour + bf::part_groups), 1u << 3);

    level.set_u32(cls, 12);
    // 0x25 is 37. The queue call gets the full 37, while the part mask can hold only 32 groups and
    // uses 37 & 31 = 5.
    level.set_u32(actor + af::behaviour + bf::group_override, 0x25);
    fakes.clear_calls();
    draw();
    EXPECT_EQ(shown(fakes.calls_of("gfx_queue_model")[0], "group"), "37");
    EXPECT_EQ(word(actor + af::behaviour + bf::part_groups), 1u << 5) << "group bits use g & 31";

    // A voice slot sends the drawing to model_draw_lit_mtx2 in place of the queue, so exactly one
    // of the two may be called.
    level.set_u32(actor + af::voice_slot, 0x80123450);
    fakes.clear_calls();
    draw();
    EXPECT_EQ(queued(), 0u);
    ASSERT_EQ(fakes.calls_of("model_draw_lit_mtx2").size(), 1u);
    EXPECT_EQ(fakes.calls_of("model_draw_lit_mtx2")[0].a[2], 0x80123450u);
    EXPECT_EQ(fakes.calls_of("model_draw_lit_mtx2")[0].a[3], model_entry);
}

TEST_F(ActorDrawTest, GlowDrawsFromTheLitCopy) {
    level.set_u32(actor + af::behaviour + bf::draw_hook, 0x0021943C);  // actor_draw_glow
    kalvo::write_u16(rdram, actor + af::instance_id, 0x1234);
    constexpr uint32_t data = 0x80381000;
    fakes.fake("model_vertex_glow").args({"vertices", "bases"});
    // The lit copy is filed under the actor's instance id, so the draw hook finds it ready instead
    // of having to build it.
    uint32_t copy = cache_ref().made(0x1234, data);
    struct Row {
        uint32_t first, vertices;
        bool glow;
    } rows[] = {{1, data + 16, true}, {0, data + 8, false}};
    for (auto& r : rows) {
        // The first word picks the layout. When it is 1, the next two words are offsets to the
        // vertices and their base colours; when it is 0, the vertices start at data + 8 and there
        // is no glow pass.
        level.set_u32(data, r.first);
        level.set_u32(data + 4, 16);
        level.set_u32(data + 8, 200);
        fakes.clear_calls();
        set_pool(64);
        draw();
        ASSERT_EQ(queued(), 1u);
        EXPECT_EQ(shown(fakes.calls_of("gfx_queue_model")[0], "vertices"), fh_test::show_word(r.vertices));
        EXPECT_EQ(fakes.calls_of("model_vertex_glow").size(), r.glow ? 1u : 0u);
        if (r.glow) {
            EXPECT_EQ(fakes.calls_of("model_vertex_glow")[0].a[1], data + 200);
        }
        auto req = fakes.calls_of("res_request")[0];
        EXPECT_EQ(req.a[2], model_entry);
        EXPECT_EQ(shown(req, "hook"), fh_test::show_word(0x0021B1F0));
        EXPECT_EQ(shown(req, "argument"), fh_test::show_word(actor));
        EXPECT_EQ(cache_ref().marked().back(), copy) << "kept for the frame";
        EXPECT_TRUE(cache_ref().all_released());
    }
    // Not built (yet): the shared vertices.
    cache_ref().fail_create = true;
    // An id that is not in the cache yet forces a new build, which fail_create then refuses.
    kalvo::write_u16(rdram, actor + af::instance_id, 0x99);
    fakes.clear_calls();
    set_pool(64);
    draw();
    EXPECT_EQ(shown(fakes.calls_of("gfx_queue_model")[0], "vertices"), "0");
}

TEST_F(ActorDrawTest, ShadowFollowsTheHeightAboveTheGround) {
    // Draws the shadow alone at height y. The pool and the display list pointer are reset each
    // time, so afterwards they show what this one call used.
    auto shadow = [&](float y, uint32_t variant = 0) {
        level.set_f32(actor + af::position + 4, y);
        set_pool(64);
        level.set_u32(fh_test::gfx_dl_ptr, dl);
        call(actor_draw_shadow, {actor, 0, variant});
    };
    // The pointer moves only when drawing commands were written, so an unchanged one means no
    // blob.
    auto blob_drawn = [&] { return word(fh_test::gfx_dl_ptr) != dl; };
    // At the ground: the largest alpha and the base size.
    ground = 2.0f;
    shadow(2.0f);
    EXPECT_EQ(byte(actor + af::shadow_alpha), 200u);
    EXPECT_TRUE(blob_drawn());
    EXPECT_EQ(word(k_pool + 8), 63u);
    EXPECT_NEAR(fixed_at(pool_area, 0, 0), base_size, 1e-4);
    EXPECT_NEAR(fixed_at(pool_area, 3, 1), 2.125, 1e-4) << "ground + the first variant's lift";
    // Half way: sin(pi/4) x 200, grown by the height.
    shadow(52.0f, 1);
    EXPECT_EQ(byte(actor + af::shadow_alpha), 141u);
    // The size is (6 + 50 x 0.5) x 2 = 62: the base grows by half the height, and variant 1
    // doubles the result.
    EXPECT_NEAR(fixed_at(pool_area, 0, 0), (base_size + 50 * 0.5) * 2, 1e-3);
    EXPECT_NEAR(fixed_at(pool_area, 3, 1), 2.25, 1e-4);
    // At Hmax: a matrix but no blob; above it too, and no alpha is stored.
    shadow(102.0f);
    EXPECT_EQ(byte(actor + af::shadow_alpha), 0u);
    EXPECT_EQ(word(k_pool + 8), 63u);
    EXPECT_FALSE(blob_drawn());
    // The height is now 100.5, just past hmax, so the call ends after taking its matrix and before
    // storing an alpha.
    shadow(102.5f);
    EXPECT_EQ(word(k_pool + 8), 63u) << "the matrix is taken before the height is known";
    EXPECT_FALSE(blob_drawn());
    // Far from the origin the position is pulled in to 20000.
    level.set_floats(actor + af::position, {30000, 2, 0});
    shadow(2.0f);
    // The position is scaled back along its own direction, so the small y counts towards the
    // length too: the factor is 20000 / hypot(30000, 2.125).
    EXPECT_NEAR(fixed_at(pool_area, 3, 0), 20000 * 30000 / std::hypot(30000.0, 2.125), 0.05);
    level.set_floats(actor + af::position, {5, 2, 5});

    struct Row {
        const char* what;
        uint16_t tri_flags;
        uint32_t has_shadow;
        uint16_t type;
    } rows[] = {{"a wall", 0x8, 1, 0}, {"flag 0x4000", 0x4000, 1, 0}, {"no shadow for the actor", 0, 0, 0},
                {"type 1200", 0, 1, 1200}};
    // Each row breaks one condition. Unlike the case above hmax, these are turned down before a
    // matrix is taken, so the pool stays at 64.
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        kalvo::write_u16(rdram, tri + 2, r.tri_flags);
        has_shadow = r.has_shadow;
        kalvo::write_u8(rdram, actor, 1);
        kalvo::write_u16(rdram, actor + af::type_code, r.type);
        shadow(2.0f);
        EXPECT_EQ(word(k_pool + 8), 64u) << "no matrix taken";
        EXPECT_FALSE(blob_drawn());
    }
}

}  // namespace
}  // namespace world_test
