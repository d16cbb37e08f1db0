// Backdrop widening on console memory: a row of identical tiles drawn after their
// own loaded matrices gets each tile's call redirected to a generated list that
// draws the tile again to the left and right.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"
#include "renderer/backdrop.h"
#include "support/console_memory.h"
#include "support/gbi_words.h"

namespace renderer_backdrop_test {

namespace g2 = fh_test::gbi::f3dex2;
using fh_test::gbi::Command;
namespace map = kalvo::memory_map;

constexpr uint32_t list = 0x80100000;
constexpr uint32_t projection = 0x80200000;
constexpr uint32_t matrices = 0x80210000;
constexpr uint32_t tile_list = 0x80300000;
constexpr uint32_t model_view_load = g2::MtxLoad | g2::MtxNoPush | g2::MtxModelView;

// 16.16 of a value (exact for the values used here).
int32_t fixed(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

void write_matrix(uint8_t* rdram, uint32_t address, const double m[16]) {
    fh_test::BeWriter w(rdram, address);
    for (int i = 0; i < 16; ++i) w.s16(static_cast<int16_t>(fixed(m[i]) >> 16));
    for (int i = 0; i < 16; ++i) w.u16(static_cast<uint16_t>(fixed(m[i]) & 0xFFFF));
}

// The 16.16 value of element i of the console matrix at `address`.
int32_t element(uint8_t* rdram, uint32_t address, int i) {
    const uint32_t integer = kalvo::read_u16(rdram, address + 2 * i);
    const uint32_t fraction = kalvo::read_u16(rdram, address + 32 + 2 * i);
    return static_cast<int32_t>(integer << 16 | fraction);
}

struct Tile {
    double x, y, z;
    double m15 = 1.0;
    double m0 = 1.0;
};

class BackdropWidening : public testing::Test {
protected:
    void SetUp() override {
        rdram = fh_test::console_memory();
        ASSERT_NE(rdram, nullptr);
        fh_test::clear_console_memory();
        // clip x = x / 100, clip w = 2: a row from x = -200 to 200 spans the picture.
        const double p[16] = {0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
        write_matrix(rdram, projection, p);
    }

    // `columns` columns of `rows` tiles, 100 units apart in x, centred on 0.
    static std::vector<Tile> grid(int columns, int rows) {
        std::vector<Tile> tiles;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) tiles.push_back({100.0 * c - 50.0 * (columns - 1), 30.0 * r, -500});
        return tiles;
    }

    // The list: the projection, then each tile's matrix load and call, then the end.
    void write_list(const std::vector<Tile>& tiles, const std::function<void(size_t, std::vector<Command>&)>& extra = {}) {
        cmds.clear();
        call_index.clear();
        cmds.push_back(g2::mtx(projection, g2::MtxLoad | g2::MtxNoPush | g2::MtxProjection));
        for (size_t i = 0; i < tiles.size(); ++i) {
            const Tile& t = tiles[i];
            const double m[16] = {t.m0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, t.m15};
            write_matrix(rdram, matrices + 64 * static_cast<uint32_t>(i), m);
            if (extra) extra(i, cmds);
            cmds.push_back(g2::mtx(matrices + 64 * static_cast<uint32_t>(i), model_view_load));
            call_index.push_back(static_cast<uint32_t>(cmds.size()));
            cmds.push_back(g2::dl(tile_list));
        }
        cmds.push_back(g2::end());
        store();
    }
    void store() {
        for (size_t i = 0; i < cmds.size(); ++i) {
            kalvo::write_u32(rdram, list + 8 * static_cast<uint32_t>(i), cmds[i].w0);
            kalvo::write_u32(rdram, list + 8 * static_cast<uint32_t>(i) + 4, cmds[i].w1);
        }
    }
    uint32_t word(uint32_t address) const { return kalvo::read_u32(rdram, address); }
    // How many calls still go straight to the tile.
    int direct_calls() const {
        int n = 0;
        for (size_t i = 0; i < cmds.size(); ++i)
            if (word(list + 8 * static_cast<uint32_t>(i)) >> 24 == 0xDE && word(list + 8 * static_cast<uint32_t>(i) + 4) == tile_list) ++n;
        return n;
    }

    uint8_t* rdram = nullptr;
    std::vector<Command> cmds;
    std::vector<uint32_t> call_index;
};

// A 16:9 window needs one copy a side, a 3:1 one two, a very wide one three; each
// redirected list draws the tile 1 + 2K times, shifted by k rows' lengths.
TEST_F(BackdropWidening, RowIsRepeatedToBothSides) {
    struct Row {
        float aspect_factor;
        uint32_t copies;
    } rows[] = {{1.3333334f, 1}, {3.5f, 2}, {5.0f, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.copies);
        SetUp();
        const std::vector<Tile> tiles = grid(4, 10);
        write_list(tiles);
        fh::renderer::BackdropWidener widener(map::backdrop_lists_begin);
        widener.widen(rdram, list, row.aspect_factor);

        const uint32_t per_tile = 160 * row.copies + 24;
        EXPECT_EQ(widener.next_list(), map::backdrop_lists_begin + 40 * per_tile);
        EXPECT_EQ(direct_calls(), 0);
        for (size_t i = 0; i < tiles.size(); ++i) {
            SCOPED_TRACE(i);
            const uint32_t generated = word(list + 8 * call_index[i] + 4);
            ASSERT_EQ(generated, map::backdrop_lists_begin + static_cast<uint32_t>(i) * per_tile);
            const uint32_t own = matrices + 64 * static_cast<uint32_t>(i);
            // The tile, then per copy a left and a right matrix each with the tile.
            std::vector<std::pair<uint32_t, uint32_t>> want = {{0xDE000000, tile_list}};
            const uint32_t mtx_word = g2::mtx(0, model_view_load).w0;
            for (uint32_t k = 1; k <= row.copies; ++k) {
                const uint32_t left = generated + 32 * row.copies + 24 + 128 * (k - 1);
                want.insert(want.end(), {{mtx_word, left}, {0xDE000000, tile_list}, {mtx_word, left + 64},
                                         {0xDE000000, tile_list}});
            }
            want.insert(want.end(), {{mtx_word, own}, {0xDF000000, 0}});
            int tile_draws = 0;
            for (size_t c = 0; c < want.size(); ++c) {
                EXPECT_EQ(word(generated + 8 * static_cast<uint32_t>(c)), want[c].first) << c;
                EXPECT_EQ(word(generated + 8 * static_cast<uint32_t>(c) + 4), want[c].second) << c;
                if (want[c].second == tile_list) ++tile_draws;
            }
            EXPECT_EQ(tile_draws, static_cast<int>(1 + 2 * row.copies));
            // Row length N = 4 columns x 100; copies only move in x (d = (1, 0)).
            for (uint32_t k = 1; k <= row.copies; ++k) {
                const uint32_t left = generated + 32 * row.copies + 24 + 128 * (k - 1);
                for (int side : {-1, 1}) {
                    const uint32_t m = side < 0 ? left : left + 64;
                    EXPECT_EQ(element(rdram, m, 12), fixed(tiles[i].x + side * 400.0 * k));
                    EXPECT_EQ(element(rdram, m, 13), fixed(tiles[i].y));
                    EXPECT_EQ(element(rdram, m, 14), fixed(tiles[i].z));
                    EXPECT_EQ(element(rdram, m, 0), fixed(1.0));
                    EXPECT_EQ(element(rdram, m, 15), fixed(1.0));
                }
            }
        }
    }
}

// Groups that are no evenly spaced row of 4 to 64 equal columns, or whose
// matrices differ in more than translation, stay as the game wrote them.
TEST_F(BackdropWidening, OnlyEvenRowsOfEqualColumnsAreWidened) {
    struct Row {
        const char* name;
        std::function<std::vector<Tile>()> tiles;
        bool widened;
        double projection_scale = 0.01;  // the row's ends at the picture's edges
    } rows[] = {
        {"40 tiles", [] { return grid(4, 10); }, true},
        {"39 tiles", [] {
             auto t = grid(4, 10);
             t.pop_back();
             return t;
         }, false},
        {"3 columns", [] { return grid(3, 14); }, false},
        {"64 columns", [] { return grid(64, 2); }, true, 2.0 / 3200},
        {"65 columns", [] { return grid(65, 2); }, false, 2.0 / 3250},
        {"unequal columns", [] {
             auto t = grid(4, 10);
             t[0].x = t[1].x;  // one tile moved to the second column
             return t;
         }, false},
        {"a tile 1 unit off the line", [] {
             auto t = grid(4, 10);
             t[5].z += 1.0;
             return t;
         }, false},
        {"element 15 not 1", [] {
             auto t = grid(4, 10);
             t[7].m15 = 1.5;
             return t;
         }, false},
        {"rotation differs", [] {
             auto t = grid(4, 10);
             t[3].m0 = 1.01;
             return t;
         }, false},
        {"uneven spacing", [] {
             auto t = grid(4, 10);
             for (Tile& tile : t)
                 if (tile.x > 100) tile.x += 60;
             return t;
         }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const double p[16] = {row.projection_scale, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
        write_matrix(rdram, projection, p);
        const std::vector<Tile> tiles = row.tiles();
        write_list(tiles);
        fh::renderer::BackdropWidener widener(map::backdrop_lists_begin);
        widener.widen(rdram, list, 1.3333334f);
        EXPECT_EQ(direct_calls(), row.widened ? 0 : static_cast<int>(tiles.size()));
        EXPECT_EQ(widener.next_list() != map::backdrop_lists_begin, row.widened);
    }
}

// A pushed matrix makes its draw no candidate, which leaves 39; a branch ends the
// scan before the last tiles.
TEST_F(BackdropWidening, PushedMatricesAndBranchesEndCandidates) {
    const std::vector<Tile> tiles = grid(4, 10);
    write_list(tiles);
    cmds[call_index[20] - 1] = g2::mtx(matrices + 64 * 20, g2::MtxLoad | g2::MtxPush);
    store();
    fh::renderer::BackdropWidener widener(map::backdrop_lists_begin);
    widener.widen(rdram, list, 1.3333334f);
    EXPECT_EQ(direct_calls(), 40);

    write_list(tiles);
    cmds.insert(cmds.begin() + call_index[39] - 1, g2::branch(0x80500000));
    store();
    widener.widen(rdram, list, 1.3333334f);
    EXPECT_EQ(direct_calls(), 40);

    // The same list without the push and the branch is widened.
    write_list(tiles);
    widener.widen(rdram, list, 1.3333334f);
    EXPECT_EQ(direct_calls(), 0);
}

// Generation restarts at the area's start when a group would pass its end.
TEST_F(BackdropWidening, GenerationWrapsToTheAreaStart) {
    write_list(grid(4, 10));
    const uint32_t near_end = map::backdrop_lists_end - 40 * 184 + 8;
    fh::renderer::BackdropWidener widener(near_end);
    widener.widen(rdram, list, 1.3333334f);
    EXPECT_EQ(word(list + 8 * call_index[0] + 4), map::backdrop_lists_begin);
    EXPECT_EQ(widener.next_list(), map::backdrop_lists_begin + 40 * 184);

    // Exactly fitting lists are placed at the end.
    write_list(grid(4, 10));
    fh::renderer::BackdropWidener fitting(map::backdrop_lists_end - 40 * 184);
    fitting.widen(rdram, list, 1.3333334f);
    EXPECT_EQ(word(list + 8 * call_index[0] + 4), map::backdrop_lists_end - 40 * 184);
    EXPECT_EQ(fitting.next_list(), map::backdrop_lists_end);
}

// Copies that would not fit the matrix's 16.16 words are not written wrapped.
TEST_F(BackdropWidening, TranslationsBeyondFixedPointSkipTheGroup) {
    // Columns 4000 apart: three copies to the right of x = 6000 reach 54000.
    std::vector<Tile> tiles;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 4; ++c) tiles.push_back({4000.0 * c - 6000.0, 0, -500});
    const double p[16] = {0.00025, 0, 0, 0, 0, 0.00025, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    write_matrix(rdram, projection, p);
    write_list(tiles);
    fh::renderer::BackdropWidener widener(map::backdrop_lists_begin);
    widener.widen(rdram, list, 5.0f);
    EXPECT_EQ(direct_calls(), 40);
    EXPECT_EQ(widener.next_list(), map::backdrop_lists_begin);

    // One copy a side (up to x = 22000) fits.
    widener.widen(rdram, list, 1.3333334f);
    EXPECT_EQ(direct_calls(), 0);
}

TEST(BackdropMaths, ConsoleMatrixAndProjection) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    const double m[16] = {1.5, -2.25, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5, 3, 4, 1};
    write_matrix(rdram, 0x80400000, m);
    const fh::renderer::ConsoleMatrix read = fh::renderer::read_console_matrix(rdram, 0x80400000);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(read[i], static_cast<float>(m[i])) << i;

    fh::renderer::ConsoleMatrix p{};
    p[0] = 1;
    p[11] = 1;  // w = z
    EXPECT_FLOAT_EQ(fh::renderer::project_to_ndc_x(p, 4, 0, 2), 2.0f);
    EXPECT_FLOAT_EQ(fh::renderer::project_to_ndc_x(p, 4, 0, 1), 1000.0f);  // w of 1 is behind the eye

    EXPECT_TRUE(fh::renderer::in_game_memory(0x80000000));
    EXPECT_TRUE(fh::renderer::in_game_memory(0x807FFFFF));
    EXPECT_FALSE(fh::renderer::in_game_memory(0x80800000));
    EXPECT_FALSE(fh::renderer::in_game_memory(0x7FFFFFFF));
}

}  // namespace
