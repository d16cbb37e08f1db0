// The level backdrop: the image named by the level settings, its header, and the
// box of four walls and a lid built from it; the release and the failures.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "support/console_memory.h"
#include "support/data_blocks.h"
#include "support/fake_resources.h"
#include "support/neighbour_fakes.h"

namespace level_flow_test {
namespace {

using fh_test::DataBlock;
namespace wr = game::world::wr;
namespace bd = game::level_flow::backdrop;

constexpr uint32_t W = game::world::record;
// These blocks are placed far enough apart that none overlaps another: the vertex buffer takes
// 2112 bytes, and the image block is just a table and a header.
constexpr uint32_t table = 0x80400000, settings = 0x80400100, image_block = 0x80401000;
constexpr uint32_t buffer_entry = 0x80402000, buffer_data = 0x80403000;
constexpr uint32_t rom_base = 0x00500000;
// Image 1 starts at offset 0x40 of the table, so this is the ROM address the load has to ask for.
constexpr uint32_t image_rom = rom_base + 0x40;

// Lays out a small world record, an offset table and an image header by hand, then reads the
// finished vertices back from console memory.
class BackdropTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        // fail_alloc is read at the time of the call, so a test can switch failure on after SetUp.
        // The entry's first word points to the buffer that the vertices go into.
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
            kalvo::write_u32(r, buffer_entry, buffer_data);
            kalvo::set_result_u32(ctx, fail_alloc ? 0 : buffer_entry);
        });
        fakes.fake("heap_free").args({"", "entry"});
        write_world();
    }
    // Kept apart from SetUp because tests that clear console memory between cases must write these
    // values again.
    void write_world() {
        // Two images in the table; the level uses image 1.
        DataBlock::offset_table({0x10, 0x40, 0x80}).write(rdram, table);
        kalvo::write_u32(rdram, W + wr::backdrop_table, table);
        // The third offset is the end of image 1, which gives its size: 0x80 - 0x40 = 0x40 bytes.
        kalvo::write_u32(rdram, W + wr::backdrop_base, rom_base);
        kalvo::write_u32(rdram, W + wr::settings, settings);
        kalvo::write_u16(rdram, settings + 0x14, 1);
        // Float constants the loader reads from the game's data. With memory cleared they would be
        // 0 and the box would have no size.
        const std::array<std::pair<uint32_t, float>, 6> data = {
            {{0x800AA030, -50.0f}, {0x800AA034, 0.5f}, {0x800AA03C, 50.0f}, {0x800AA040, -1.0f}, {0x800AA044, 1.0f},
             {0x800AA048, 127.0f}}};
        for (auto [address, value] : data) kalvo::write_f32(rdram, address, value);
    }
    void image(int16_t width, int16_t height) {
        // The header follows the two words of the offset table, at byte 8: three signed 16-bit
        // values, then three colour bytes.
        fh_test::BeWriter header(rdram, image_block + 8);
        DataBlock::offset_table({8, 20}).write(rdram, image_block);
        header.s16(width).s16(height).s16(-7).u8(10).u8(20).u8(30);
        m_entry = cache.loaded(image_rom, image_block);
    }
    void load() { fh_test::GameCaller(rdram).call(game::backdrop_load, {}); }
    uint32_t word(uint32_t address) { return kalvo::read_u32(rdram, address); }
    struct Vertex {
        int16_t x, y, z, s, t;
        int8_t nx, ny, nz;
        uint8_t last;
    };
    // Reads a 16-byte vertex in the console's format. Bytes 6 and 7 are skipped, and bytes 12 to
    // 14 are read as signed because they hold a normal here.
    Vertex vertex(uint32_t i) {
        const uint32_t v = buffer_data + 16 * i;
        auto s16 = [this](uint32_t a) { return kalvo::read_s16(rdram, a); };
        auto s8 = [this](uint32_t a) { return kalvo::read_s8(rdram, a); };
        return {s16(v), s16(v + 2), s16(v + 4), s16(v + 8), s16(v + 10), s8(v + 12), s8(v + 13), s8(v + 14),
                kalvo::read_u8(rdram, v + 15)};
    }

    fh_test::Fakes fakes;
    fh_test::FakeResources cache{fh_test::console_memory(), fakes};
    bool fail_alloc = false;
    uint32_t m_entry = 0;
};

TEST_F(BackdropTest, BuildsTheBoxOfA256By64Image) {
    image(256, 64);
    load();
    ASSERT_EQ(cache.gets().size(), 1u);
    EXPECT_EQ(cache.gets()[0].rom, image_rom);
    EXPECT_EQ(cache.gets()[0].size, 0x40u);
    EXPECT_EQ(cache.gets()[0].alloc_class, 3u);
    EXPECT_EQ(cache.gets()[0].tag, 0x800AA010u);
    EXPECT_EQ(cache.gets()[0].wait, 1u);
    EXPECT_EQ(word(bd::image), m_entry);
    EXPECT_EQ(word(bd::enabled), 1u);
    EXPECT_EQ(word(bd::width), 256u);
    EXPECT_EQ(word(bd::height), 64u);
    EXPECT_EQ(static_cast<int32_t>(word(bd::third)), -7);
    // 10, 20, 30 from the header become 0A 14 1E, with an alpha of FF added.
    EXPECT_EQ(fh_test::console_word(rdram, bd::colour), 0x0A141EFFu);
    // One column per 64 pixels of width and one row per 32 of height: 256 / 64 = 4 and 64 / 32 =
    // 2.
    EXPECT_EQ(word(bd::columns), 4u);
    EXPECT_EQ(word(bd::rows), 2u);
    const auto allocs = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(allocs.size(), 1u);
    // Four walls of 4 * 2 quads with four vertices each are 128 vertices; the lid adds 4, and 132
    // * 16 bytes are 2112.
    EXPECT_EQ(allocs[0].a[1], 2112u);
    EXPECT_EQ(allocs[0].a[2], 3u);
    EXPECT_EQ(allocs[0].a[3], 0x800AA01Cu);
    EXPECT_EQ(word(bd::buffer), buffer_entry);
    EXPECT_EQ(word(bd::vertices), buffer_data);

    // Each wall's first vertex: its top-left corner turned onto the wall.
    struct Corner {
        int16_t x, y, z;
        int8_t nx, ny, nz;
    };
    // The box is 100 wide around the origin and 100 * 64 / 256 = 25 high. The normals point
    // inwards, towards a viewer inside it.
    const Corner walls[4] = {{-50, 25, 50, 0, 0, -127}, {50, 25, 50, -127, 0, 0}, {50, 25, -50, 0, 0, 127}, {-50, 25, -50, 127, 0, 0}};
    for (uint32_t wall = 0; wall < 4; ++wall) {
        SCOPED_TRACE(wall);
        // A wall takes 8 quads of 4 vertices, so its first vertex is number wall * 32, and the
        // lid's corners follow at 128.
        const Vertex v = vertex(wall * 32);
        EXPECT_EQ(v.x, walls[wall].x);
        EXPECT_EQ(v.y, walls[wall].y);
        EXPECT_EQ(v.z, walls[wall].z);
        EXPECT_EQ(v.nx, walls[wall].nx);
        EXPECT_EQ(v.ny, walls[wall].ny);
        EXPECT_EQ(v.nz, walls[wall].nz);
        EXPECT_EQ(v.last, 255);
        // The lid's copy of it, facing down.
        const Vertex lid = vertex(128 + wall);
        EXPECT_EQ(lid.x, v.x);
        EXPECT_EQ(lid.y, v.y);
        EXPECT_EQ(lid.z, v.z);
        EXPECT_EQ(lid.s, 0);
        EXPECT_EQ(lid.nx, 0);
        EXPECT_EQ(lid.ny, -128);
        EXPECT_EQ(lid.nz, 0);
    }
    // Wall 0's quads: 25 wide, 12.5 high, row by row from the top, with the
    // image's corners in s and t.
    const Vertex q0[4] = {vertex(0), vertex(1), vertex(2), vertex(3)};
    // A quad's vertices run from the top left to the top right, bottom right and bottom left. The
    // next wall repeats the pattern turned by a quarter.
    EXPECT_EQ(q0[1].x, -25);
    EXPECT_EQ(q0[1].s, 0x1000);
    EXPECT_EQ(q0[1].t, 0);
    EXPECT_EQ(q0[2].y, 12);  // 25 - 12.5, truncated
    EXPECT_EQ(q0[2].t, 0x800);
    EXPECT_EQ(q0[3].x, -50);
    EXPECT_EQ(vertex(4 * 3 + 1).x, 50);   // the row's last quad ends at x0 + 100
    EXPECT_EQ(vertex(4 * 4).y, 12);       // the second row starts lower
    EXPECT_EQ(vertex(4 * 4 + 3).y, 0);
    // Wall 1's last quad's far corner: x = 50 - 0, z = -(-50 + 100).
    EXPECT_EQ(vertex(32 + 4 * 7 + 2).x, 50);
    // Vertex 2 of the wall's last quad is its bottom right corner.
    EXPECT_EQ(vertex(32 + 4 * 7 + 2).z, -50);
}

TEST_F(BackdropTest, QuadWidthIsTheIntegerShareOf100) {
    // 320 pixels make 5 columns of 100 / 5 = 20, and 448 make 7 columns of 100 / 7 = 14, with the
    // remainder dropped.
    for (auto [width, quad] : {std::pair<int16_t, int16_t>{320, 20}, {448, 14}}) {
        SCOPED_TRACE(width);
        fh_test::clear_console_memory();
        write_world();
        image(width, 32);
        load();
        EXPECT_EQ(word(bd::columns), static_cast<uint32_t>(width / 64));
        EXPECT_EQ(vertex(1).x - vertex(0).x, quad);
        // 448 wide: seven quads of 14 fall short of the 100-wide box.
        EXPECT_EQ(vertex(4 * (width / 64 - 1) + 1).x, -50 + quad * (width / 64));
    }
}

// No backdrop: no entry, a failed image load, an image under one column or row,
// or no vertex buffer. The flag stays clear and no vertex is written.
TEST_F(BackdropTest, WithoutABackdropNothingIsBuilt) {
    struct Case {
        const char* what;
        int16_t index, width, height;
        bool loads, fails_alloc;
        uint32_t gets;
    };
    // A gets value of 0 means that the index is turned down before a load is asked for; 1 means
    // that the load was requested and a later step failed. The table has three offsets but two
    // images, so index 2 would have no end offset.
    const Case cases[] = {{"index -1", -1, 256, 64, true, false, 0},  {"index past the table", 2, 256, 64, true, false, 0},
                          {"index -3", -3, 256, 64, true, false, 0},  {"image missing", 1, 256, 64, false, false, 1},
                          {"narrower than 64", 1, 63, 64, true, false, 1}, {"lower than 32", 1, 256, 31, true, false, 1},
                          {"negative size", 1, -256, 64, true, false, 1}, {"no vertex buffer", 1, 256, 64, true, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fh_test::clear_console_memory();
        fakes.clear_calls();
        write_world();
        kalvo::write_u16(rdram, settings + 0x14, static_cast<uint16_t>(c.index));
        if (c.loads) image(c.width, c.height);
        else cache.pending(image_rom);  // the load yields no entry
        fail_alloc = c.fails_alloc;
        // The flag starts at 1 and the buffer with a marker, so the checks tell a cleared flag and
        // an untouched buffer from memory that was 0 anyway.
        kalvo::write_u32(rdram, bd::enabled, 1);
        kalvo::write_u32(rdram, buffer_data, 0x77777777);
        // The cache's list is compared before and after the load, so requests from earlier cases
        // do not count.
        const size_t gets_before = cache.gets().size();
        load();
        EXPECT_EQ(cache.gets().size() - gets_before, c.gets);
        EXPECT_EQ(word(bd::enabled), 0u);
        EXPECT_EQ(word(buffer_data), 0x77777777u);
        // Image and sizes are good in this case, so the code gets as far as asking for the buffer
        // and must leave both of its words at 0.
        if (c.fails_alloc) {
            EXPECT_EQ(word(bd::buffer), 0u);
            EXPECT_EQ(word(bd::vertices), 0u);
        }
        fail_alloc = false;
        // Ends the pending load, so that the next case does not start with this image still on its
        // way.
        cache.finish(image_rom);
    }
}

TEST_F(BackdropTest, ReleaseFreesBothAndKeepsTheFlag) {
    image(256, 64);
    load();
    fh_test::GameCaller(rdram).call(game::backdrop_release, {});
    const auto frees = fakes.calls_of("heap_free");
    ASSERT_EQ(frees.size(), 2u);
    // The image goes first, then the vertex buffer. Setting both words to 0 afterwards is what
    // keeps a second release from freeing them again.
    EXPECT_EQ(frees[0].a[1], m_entry);
    EXPECT_EQ(frees[1].a[1], buffer_entry);
    EXPECT_EQ(word(bd::image), 0u);
    EXPECT_EQ(word(bd::buffer), 0u);
    // Release leaves the flag at 1, so it does not tell whether the image is still held;
    // backdrop_reset is the call that clears it.
    EXPECT_EQ(word(bd::enabled), 1u);
    // Nothing left to free the second time.
    fh_test::GameCaller(rdram).call(game::backdrop_release, {});
    EXPECT_EQ(fakes.calls_of("heap_free").size(), 2u);
    fh_test::GameCaller(rdram).call(game::backdrop_reset, {});
    EXPECT_EQ(word(bd::enabled), 0u);
}

}  // namespace
}  // namespace level_flow_test
