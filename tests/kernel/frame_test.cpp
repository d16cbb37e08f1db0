// Frame building, frame timing and mode requests, called from the test thread. The
// resource cache's frame calls, the scheduler's submission and the level flow's
// question go through seams; the current mode's draw handler appends a marker.
#include <gtest/gtest.h>

#include <list>
#include <optional>
#include <vector>

#include "kernel/kernel.h"
#include "kernel_fixture.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "support/game_display_list.h"
#include "support/seams.h"

namespace kernel_test {
namespace frame_test {

using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
namespace gs = game::kernel::state;
namespace fr = game::kernel::frame_record;
namespace fm = game::kernel::frame;
namespace lp = game::kernel::loop;
namespace pc = game::kernel::pacing;
namespace st = game::kernel::sched_task;
namespace ot = game::kernel::os_task;
using Row = fh_test::dl::Row;

constexpr uint32_t state = game::kernel::game_state;
// Display list buffers, picked by parity: 0 builds in dl0, 1 in dl1. They lie 0x10000 bytes apart,
// so at 8 bytes a command dl0 holds 8192 commands before it reaches dl1.
constexpr uint32_t dl0 = 0x80400000, dl1 = 0x80410000;
// The framebuffers are 0x25800 = 153,600 bytes apart, which is 320 x 240 at two bytes a pixel. The
// third therefore ends at 0x80570800, just below the depth image.
constexpr uint32_t fbs[3] = {0x80500000, 0x80525800, 0x8054B000};
constexpr uint32_t depth = 0x80571000;
constexpr uint32_t rdp_output = 0x80600000;
constexpr uint32_t main_ring = 0x80610000;
constexpr int32_t draw_mode = 5;
constexpr uint32_t draw_marker = 0x0BADF00D;
constexpr uint32_t draw_handler_address = 0x81F00000;

// The frame records form an array at the very start of the game state, so record(0) is the state's
// own address and a field is reached by adding its fr:: offset.
uint32_t record(int i) { return state + fr::size * static_cast<uint32_t>(i); }

// The current mode's draw handler: one environment-colour command as a marker.
void marker_draw(uint8_t* rdram, kalvo_context*) { fh_test::dl::append(rdram, {0xFB000000, draw_marker}); }

// What the seams observed, and the answers they give. Their lambdas capture nothing, so they share
// this one global with the test bodies; SetUp replaces it with a fresh value to keep one test's
// calls out of the next.
struct Seen {
    std::vector<uint32_t> submitted;
    std::vector<uint32_t> frame_begins;  // parity passed
    int frame_ends = 0;
    // Returned by the frame-end seam. Nonzero lets the frame go on to submission; 0 refuses it, so
    // the frame comes back to the main queue instead.
    uint32_t frame_verdict = 1;
    uint32_t levelflow_active = 0;
    uint32_t open_pages = 0;
};
Seen g_seen;

// Lays out the memory that frame building reads: buffers, screen size, fade settings, the current
// mode and the main queue. No record is selected yet, so a test calls init_frames first unless it
// exercises a function that works without one.
class FrameBuildTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        g_seen = Seen{};
        write_u32(rdram, pc::frame_record_count, 3);
        for (int i = 0; i < 3; ++i) write_u32(rdram, fm::framebuffers + 4 * i, fbs[i]);
        write_u32(rdram, fm::dl_buffer_0, dl0);
        write_u32(rdram, fm::dl_buffer_1, dl1);
        write_u32(rdram, fm::depth_image, depth);
        write_u32(rdram, fm::rdp_output, rdp_output);
        write_u32(rdram, fm::rdp_output_length, 40960);
        write_u32(rdram, fm::screen_width, 320);
        write_u32(rdram, fm::screen_height, 240);
        write_f32(rdram, fm::scissor_scale, 4.0f);
        write_f32(rdram, fm::fade_clear_level, 100.0f);
        write_f32(rdram, fm::fade_alpha_scale, 2.0f);
        write_f32(rdram, lp::tv_rate, 60.0f);
        write_u32(rdram, state + gs::current_mode, draw_mode);
        // The draw handler is found through console memory: the lookup ties a made-up console
        // address to marker_draw, and the mode table holds that address. Rows are 12 bytes with
        // the handler at offset 8, so mode 5 keeps it at table + 68. Both writes are needed for
        // the marker to appear in a list.
        kalvo::add_function_lookup(draw_handler_address, marker_draw);
        write_u32(rdram, game::kernel::mode_row::table + 12 * draw_mode + 8, draw_handler_address);
        // Refused frames are posted here, so the queue must exist before a frame is closed. The
        // scheduler seam sends no replies, which means that a message found here after a render
        // was posted by the frame code itself.
        vornic::create_mesg_queue(rdram, lp::main_queue, main_ring, 8);
        seams_.emplace_back("game::res_frame_begin", [](uint8_t*, kalvo_context* ctx) {
            g_seen.frame_begins.push_back(static_cast<uint32_t>(ctx->r5));
        });
        seams_.emplace_back("game::res_frame_end", [](uint8_t*, kalvo_context* ctx) {
            ++g_seen.frame_ends;
            kalvo::set_result_u32(ctx, g_seen.frame_verdict);
        });
        seams_.emplace_back("game::res_frame_tick", [](uint8_t*, kalvo_context*) {});
        // Takes the scheduler's place: it checks the first argument and keeps the second, the
        // task's address. Nothing runs the task, so its list and fields stay in memory for the
        // test to read.
        seams_.emplace_back("game::sched_submit_task", [](uint8_t*, kalvo_context* ctx) {
            EXPECT_EQ(static_cast<uint32_t>(ctx->r4), game::kernel::sched::record);
            g_seen.submitted.push_back(static_cast<uint32_t>(ctx->r5));
        });
        seams_.emplace_back("game::levelflow_is_active", [](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, g_seen.levelflow_active);
        });
        seams_.emplace_back("game::menu_count_open", [](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, g_seen.open_pages);
        });
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the seams go while the base fixture is still up.
        seams_.clear();
        KernelTest::TearDown();
    }

    // Records selected as after start-up: record 1 current, parity 1.
    void init_frames() { call(game::game_frames_init, {state}); }
    uint32_t current() const { return read_u32(rdram, state + gs::current_frame); }
    // dl_length counts bytes from dl_start and is filled in when the frame is closed, so call this
    // for a finished frame. For a list still being built, the end is gfx_dl_ptr.
    std::vector<Row> list_of(uint32_t r) const {
        const uint32_t start = read_u32(rdram, r + fr::dl_start);
        return fh_test::dl::read(rdram, start, start + read_u32(rdram, r + fr::dl_length));
    }
    // Messages waiting on main_queue.
    std::vector<uint32_t> main_messages() {
        // Receives until the queue reports nothing more, so the messages come back in arrival
        // order and are used up. A second call in the same test sees just what was posted after
        // the first.
        std::vector<uint32_t> out;
        const uint32_t slot = 0x80620000;
        while (vornic::receive_console_message(rdram, lp::main_queue, slot, 0) == 0) out.push_back(read_u32(rdram, slot));
        return out;
    }

    // A list: seams can be neither copied nor moved.
    std::list<fh_test::ScopedSeam> seams_;
};

// Expected commands pass through the decoder too, so they can be compared with the rows read back
// from memory.
Row cmd(uint32_t w0, uint32_t w1) { return fh_test::dl::decode(w0, w1); }

// The opening commands of a frame drawn at parity 1 on a 320 x 240 screen with
// scissor scale 4.
std::vector<Row> opening() {
    // Two values here depend on the set-up. Viewports take 16 bytes, so parity 1 uses the one at
    // +16. The last word holds the right and bottom edges, each one less than the size and times
    // the scissor scale: 319 x 4 = 1276 and 239 x 4 = 956.
    return {cmd(0xDB060000, 0),          cmd(0xDE000000, fm::setup_list_a), cmd(0xD9FFFFFF, 0x00800000),
            cmd(0xDE000000, fm::setup_list_b), cmd(0xFE000000, depth),      cmd(0xDC080008, fm::viewports + 16),
            cmd(0xED000000, (1276u << 12) | 956u)};
}

// Start-up leaves the frame counter at 1, and 1 modulo 3 selects record 1. Parity 1 gives it the
// second list buffer. All three records, not just the selected one, must have their done message
// and their own framebuffer by then.
TEST_F(FrameBuildTest, FirstFrameAfterStartUpUsesRecordOneAndTheSecondListBuffer) {
    init_frames();
    EXPECT_EQ(current(), record(1));
    EXPECT_EQ(read_u32(rdram, record(1) + fr::dl_start), dl1);
    EXPECT_EQ(read_u32(rdram, lp::dl_parity), 1u);
    EXPECT_EQ(read_u32(rdram, game::kernel::frame_counter), 1u);
    EXPECT_EQ(read_u32(rdram, lp::mode_frame_counter), 1u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read_s16(rdram, record(i) + fr::done_message), 2);
        EXPECT_EQ(read_u32(rdram, record(i) + fr::framebuffer), fbs[i]);
    }
}

TEST_F(FrameBuildTest, RecordCountOutsideTheThreeRecordsRotatesOverThree) {
    // Used as the divisor, 0 could give no remainder and 7 would turn 5 into 5, past the last
    // record. Both must fall back to 3. The counter is rewritten for each count because the call
    // advances it from 4 to 5 before taking the remainder.
    for (uint32_t count : {0u, 7u}) {
        SCOPED_TRACE(count);
        write_u32(rdram, pc::frame_record_count, count);
        write_u32(rdram, game::kernel::frame_counter, 4);
        call(game::gfx_next_frame_record, {state});
        EXPECT_EQ(current(), record(2));  // 5 modulo 3
    }
}

TEST_F(FrameBuildTest, FrameRenderOpensDrawsFadesClosesAndSubmits) {
    init_frames();
    // Each of these three values makes a later check meaningful: 3 must be copied into the record,
    // level -1 must draw a fully opaque fade rectangle, and the 7 must be reset to 0 by the
    // render.
    write_u32(rdram, lp::retraces_per_frame, 3);
    write_f32(rdram, state + gs::fade_level, -1.0f);
    write_u32(rdram, state + gs::frame_cleared, 7);
    call(game::game_frame_render, {state});

    std::vector<Row> want = opening();
    want.push_back(cmd(0xFB000000, draw_marker));
    want.push_back(cmd(0xE7000000, 0));
    want.push_back(cmd(0xE3000A01, 0));
    // The render and combine modes 19 and 25 come from the rendering area's setters.
    const std::vector<Row> got = list_of(record(1));
    // A lower bound, since the two mode setters may add rows between the fixed head and the last
    // four. The head is therefore compared from the front and the tail from the back, and the rows
    // between them are left unchecked.
    ASSERT_GE(got.size(), want.size() + 4);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "row " << i;
    const size_t n = got.size();
    EXPECT_EQ(got[n - 4], cmd(0xFA00FFFF, 0x000000FF));  // black, alpha 255 at level -1
    // The fade rectangle's far corner is the full 320 x 240, whereas the clear fill in a later
    // test stops at 319 x 239. The two must not be given the same formula.
    EXPECT_EQ(got[n - 3], cmd(0xF6000000 | (320u << 14) | (240u << 2), 0));
    EXPECT_EQ(got[n - 2], cmd(0xE9000000, 0));
    EXPECT_EQ(got[n - 1], cmd(0xDF000000, 0));
    // A command is two 32-bit words, so a list of n rows is 8 x n bytes long. The task's data size
    // below must agree with it.
    EXPECT_EQ(read_u32(rdram, record(1) + fr::dl_length), 8 * n);
    EXPECT_EQ(read_u32(rdram, record(1) + fr::retrace_count), 3u);
    EXPECT_EQ(read_u32(rdram, state + gs::frame_cleared), 0u);
    EXPECT_EQ(g_seen.frame_begins, std::vector<uint32_t>{1});

    // The task as the scheduler takes it, and the next record selected.
    ASSERT_EQ(g_seen.submitted, std::vector<uint32_t>{record(1)});
    // The scheduler's task sits at the head of the frame record, so one address serves as both.
    // Its reply message is the address of the record's done_message, which is how the main loop
    // can tell from a reply which frame has finished.
    const uint32_t t = record(1);
    const struct {
        uint32_t offset, want;
    } fields[] = {{st::next, 0},
                  {st::flags, 0x23},
                  {st::framebuffer, fbs[1]},
                  {st::type, 1},
                  {ot::flags, 0},
                  {ot::ucode_boot, 0x800B7C88},
                  {ot::ucode_boot_size, 0xD0},
                  {ot::ucode, 0x800B7D58},
                  {ot::ucode_size, 4096},
                  {ot::ucode_data, 0x800BB098},
                  {ot::ucode_data_size, 2048},
                  {st::output_buffer, rdp_output},
                  {st::output_buffer_end, rdp_output + 40960},
                  {ot::data, dl1},
                  {ot::data_size, static_cast<uint32_t>(8 * n)},
                  {ot::yield_data, 0x800F3730},
                  {ot::yield_data_size, 3072},
                  {st::reply_queue, lp::main_queue},
                  {st::reply_message, t + fr::done_message}};
    for (const auto& f : fields) EXPECT_EQ(read_u32(rdram, t + f.offset), f.want) << "task +0x" << std::hex << f.offset;
    // Submission moves on to the next frame: the counter goes from 1 to 2, selecting record 2, and
    // parity flips to 0, selecting dl0. The main queue stays empty because the reply is the
    // scheduler's to send.
    EXPECT_EQ(current(), record(2));
    EXPECT_EQ(read_u32(rdram, record(2) + fr::dl_start), dl0);
    EXPECT_TRUE(main_messages().empty());
}

// Alpha from the fade level with clear level 100 and scale 2: the low byte of the
// complement of the truncated scaled level; none at all above the clear level.
TEST_F(FrameBuildTest, FadeRectangleAlphaFollowsTheFadeLevel) {
    struct Case {
        float level;
        std::optional<uint32_t> alpha;
    };
    // With scale 2, level 10.7 becomes 21.4, is cut to 21, and gives 255 - 21 = 234; level 100
    // gives 255 - 200 = 55. Level -1 would scale to -2, whose complement has the low byte 1, so
    // the expected 255 shows that negative levels count as 0. The limit is inclusive: 100 still
    // draws, 100.5 does not.
    const Case cases[] = {{-1.0f, 255}, {-0.001f, 255}, {0.0f, 255}, {10.7f, 234}, {100.0f, 55}, {100.5f, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        init_frames();
        write_f32(rdram, state + gs::fade_level, c.level);
        call(game::game_frame_render, {state});
        std::optional<uint32_t> alpha;
        int rectangles = 0;
        // Looks the list up by the record last submitted, not by a fixed index, and scans it by
        // the top byte of the first word. The rectangle count catches a colour without its
        // rectangle, and the other way round.
        for (const Row& row : list_of(g_seen.submitted.back())) {
            if ((row.w0 >> 24) == 0xFA) alpha = row.w1 & 0xFF;
            rectangles += (row.w0 >> 24) == 0xF6;
        }
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(rectangles, c.alpha ? 1 : 0);
    }
}

TEST_F(FrameBuildTest, ClearFramesAppendAFullScreenFillAndCountDown) {
    struct Case {
        int32_t width, height;
        uint32_t fill_w0;
    };
    // The fill's far corner is the size less one, held at 0 or above on each axis separately.
    // Width 320 gives 319, width 1 gives 0, and -3 x 100 gives 0 across and 99 down. Without the
    // clamp a negative size would spill into the command's other bits.
    const Case cases[] = {{320, 240, 0xF6000000 | (319u << 14) | (239u << 2)},
                          {1, 1, 0xF6000000},
                          {0, -5, 0xF6000000},
                          {-3, 100, 0xF6000000 | (99u << 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        init_frames();
        write_u32(rdram, fm::screen_width, static_cast<uint32_t>(c.width));
        write_u32(rdram, fm::screen_height, static_cast<uint32_t>(c.height));
        write_f32(rdram, state + gs::fade_level, 1000.0f);  // no fade rectangle
        write_u32(rdram, fm::video_clear_frames, 2);
        call(game::game_frame_render, {state});
        const std::vector<Row> got = list_of(g_seen.submitted.back());
        ASSERT_GE(got.size(), 8u);
        const std::vector<Row> want = {cmd(0xE7000000, 0),          cmd(0xE3000A01, 0x00300000),
                                       cmd(0xFCFFFFFF, 0xFFFE793C), cmd(0xE200001C, 0),
                                       cmd(0xF7000000, 0x00010001), cmd(c.fill_w0, 0),
                                       cmd(0xE9000000, 0),          cmd(0xDF000000, 0)};
        // The fill comes last, after the mode's own drawing, so the final eight rows are compared.
        // The counter drops by one per rendered frame, here from 2 to 1.
        EXPECT_EQ(std::vector<Row>(got.end() - 8, got.end()), want);
        EXPECT_EQ(read_u32(rdram, fm::video_clear_frames), 1u);
    }
}

TEST_F(FrameBuildTest, RefusedFrameReturnsOnceAndKeepsItsRecord) {
    init_frames();
    g_seen.frame_verdict = 0;
    call(game::game_frame_render, {state});
    EXPECT_TRUE(g_seen.submitted.empty());
    // Nothing will run for a refused frame, so the frame code posts the done message itself,
    // exactly once. Without it the main loop would wait for a completion that never comes; a
    // second one would count the frame twice.
    EXPECT_EQ(main_messages(), std::vector<uint32_t>{record(1) + fr::done_message});
    EXPECT_EQ(current(), record(1));
    EXPECT_EQ(read_u32(rdram, lp::dl_parity), 1u);
    EXPECT_EQ(read_u32(rdram, game::kernel::frame_counter), 1u);

    // The record, parity and counter did not advance, so the retry builds in the same record and
    // list buffer. This time it is submitted and posts nothing itself.
    g_seen.frame_verdict = 1;
    call(game::game_frame_render, {state});
    EXPECT_EQ(g_seen.submitted, std::vector<uint32_t>{record(1)});
    EXPECT_TRUE(main_messages().empty());
}

TEST_F(FrameBuildTest, FrameOpenAndCloseWrapTheCallersCommands) {
    init_frames();
    write_u32(rdram, lp::retraces_per_frame, 2);
    // Open and close write through the shared list pointer, so whatever is appended between them
    // lands after the seven opening commands and before the two closing ones. Unlike a full
    // render, this pair adds no mode drawing and no fade rectangle.
    call(game::gfx_frame_open);
    fh_test::dl::append(rdram, {0xE7000000, 0x11111111});
    call(game::gfx_frame_close);
    std::vector<Row> want = opening();
    want.push_back(cmd(0xE7000000, 0x11111111));
    want.push_back(cmd(0xE9000000, 0));
    want.push_back(cmd(0xDF000000, 0));
    EXPECT_EQ(list_of(record(1)), want);
    EXPECT_EQ(read_u32(rdram, record(1) + fr::retrace_count), 2u);
    EXPECT_EQ(g_seen.submitted, std::vector<uint32_t>{record(1)});
    EXPECT_EQ(g_seen.frame_begins, std::vector<uint32_t>{1});
    EXPECT_EQ(current(), record(2));

    // Refused: the frame comes back as done and the record stays.
    g_seen.frame_verdict = 0;
    call(game::gfx_frame_open);
    call(game::gfx_frame_close);
    EXPECT_EQ(main_messages(), std::vector<uint32_t>{record(2) + fr::done_message});
    EXPECT_EQ(current(), record(2));
}

TEST_F(FrameBuildTest, BeginFrameFillsThisParitysViewport) {
    init_frames();
    call(game::gfx_begin_frame, {state});
    // Parity 1 again means the second 16-byte viewport. Its first and fifth half-words are twice
    // the screen width, 640, and the second and sixth twice the height, 480. The other viewport
    // must keep its zeros, since the previous frame may still be reading it.
    const uint32_t v = fm::viewports + 16;
    const int16_t want[8] = {640, 480, 0x3FF, 0, 640, 480, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(read_s16(rdram, v + 2 * i), want[i]) << "half-word " << i;
    EXPECT_EQ(read_u32(rdram, fm::viewports), 0u) << "the other parity's viewport is untouched";
    // The pointer has moved past the seven opening commands and is where the next append goes.
    EXPECT_EQ(read_u32(rdram, fm::gfx_dl_ptr), dl1 + 8 * 7);
}

TEST_F(FrameBuildTest, FilledRectangleClampsNegativeCornersAndSkipsTransparent) {
    const uint32_t colour = 0x80630000;
    struct Case {
        uint32_t rgba;
        int32_t x0, y0, x1, y1;
        std::vector<Row> tail;  // after pipe sync, cycle type and the two mode setters
    };
    // The first word carries the far corner and the second the near one, with x shifted by 14 and
    // y by 2. Negative values become 0 one by one, so (-10, -1) to (20, 30) keeps its far corner.
    // A colour with alpha 0 emits nothing at all, not even the sync.
    const Case cases[] = {
        {0x10203040, 4, 8, 100, 50,
         {cmd(0xFA00FFFF, 0x10203040), cmd(0xF6000000 | (100u << 14) | (50u << 2), (4u << 14) | (8u << 2))}},
        {0xFFFFFF80, -10, -1, 20, 30, {cmd(0xFA00FFFF, 0xFFFFFF80), cmd(0xF6000000 | (20u << 14) | (30u << 2), 0)}},
        {0x000000FF, 0, 0, -1, -2, {cmd(0xFA00FFFF, 0x000000FF), cmd(0xF6000000, 0)}},
        {0xFFFFFF00, 0, 0, 320, 240, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rgba << std::dec << " " << c.x0 << "," << c.y0);
        write_u32(rdram, fm::gfx_dl_ptr, dl0);
        // The setters skip a mode that is already cached. Without emptying the caches for each
        // case, the second case would come out shorter than six rows.
        write_u32(rdram, 0x800CD9BC, 0xFFFFFFFF);  // mode caches empty: both setters emit
        write_u32(rdram, 0x800D33B0, 0xFFFFFFFF);
        fh_test::BeWriter(rdram, colour).u32(c.rgba);
        call(game::gfx_draw_filled_rect, {state, colour, static_cast<uint32_t>(c.x0), static_cast<uint32_t>(c.y0),
                                          static_cast<uint32_t>(c.x1), static_cast<uint32_t>(c.y1)});
        const std::vector<Row> got = fh_test::dl::read(rdram, dl0, read_u32(rdram, fm::gfx_dl_ptr));
        if (c.tail.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 6u);
        EXPECT_EQ(got[0], cmd(0xE7000000, 0));
        EXPECT_EQ(got[1], cmd(0xE3000A01, 0));
        // Rows 2 and 3 belong to the mode setters and are not compared; the colour and the
        // rectangle follow them.
        EXPECT_EQ(std::vector<Row>(got.begin() + 4, got.end()), c.tail);
    }
}

TEST_F(FrameBuildTest, QuadVerticesAreTheWhiteUnitQuad) {
    call(game::gfx_init_quad_vertices);
    // Columns are x, y, z and the half-words at offsets 8 and 10. The quad lies flat at y = 0. The
    // first of those half-words goes from 0 to 1024 as x rises, the second as z falls from 1 to
    // -1, so the corner order matters.
    const int16_t want[4][5] = {{-1, 0, 1, 0, 0}, {1, 0, 1, 1024, 0}, {1, 0, -1, 1024, 1024}, {-1, 0, -1, 0, 1024}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t v = fm::quad_vertices + 16 * i;
        EXPECT_EQ(read_s16(rdram, v), want[i][0]);
        EXPECT_EQ(read_s16(rdram, v + 2), want[i][1]);
        EXPECT_EQ(read_s16(rdram, v + 4), want[i][2]);
        EXPECT_EQ(read_s16(rdram, v + 6), 0);
        EXPECT_EQ(read_s16(rdram, v + 8), want[i][3]);
        EXPECT_EQ(read_s16(rdram, v + 10), want[i][4]);
        EXPECT_EQ(fh_test::console_word(rdram, v + 12), 0xFFFFFFFFu);
    }
}

// ---- frame timing ------------------------------------------------------------------------

TEST_F(FrameBuildTest, RetracesPerFrameAndTimeFactorFromTheDrawingHistory) {
    // The expected count follows the smallest of the four history values: {2, 2, 2, 9} gives 2,
    // where an average would give 3.75. It is never below 2, or below 3 with three characters or
    // an active level sequence. Outside a sequence the factor is count x 15 / TV rate: 3 x 15 / 50
    // = 0.9.
    struct Case {
        uint32_t h[4];
        uint32_t characters;
        uint32_t levelflow;
        float tv_rate;
        uint32_t want_r;
        float want_factor;
    };
    // The measured time is scaled by 0 here, so the level sequence's factor is 0.
    const Case cases[] = {
        {{2, 2, 2, 2}, 0, 0, 60.0f, 2, 0.5f}, {{2, 2, 2, 9}, 0, 0, 60.0f, 2, 0.5f},
        {{3, 3, 3, 3}, 0, 0, 50.0f, 3, 0.9f}, {{4, 4, 4, 4}, 0, 0, 60.0f, 4, 1.0f},
        {{0, 0, 0, 0}, 0, 0, 60.0f, 2, 0.5f}, {{2, 2, 2, 2}, 3, 0, 60.0f, 3, 0.75f},
        {{2, 2, 2, 2}, 2, 0, 60.0f, 2, 0.5f}, {{2, 2, 2, 2}, 0, 1, 60.0f, 3, 0.0f},
        {{9, 3, 3, 3}, 0, 1, 60.0f, 3, 0.0f}, {{5, 5, 5, 5}, 3, 0, 60.0f, 5, 1.25f},
    };
    // The step ends up in a render, which is replaced here so that the timing is tested without
    // building a frame.
    seams_.emplace_back("game::game_frame_render", [](uint8_t*, kalvo_context*) {});
    write_f32(rdram, lp::time_scale_1, 0.0f);
    write_f32(rdram, lp::time_scale_2, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h[0] << "," << c.h[1] << "," << c.h[2] << "," << c.h[3] << " chars "
                                        << c.characters << " sequence " << c.levelflow);
        const uint32_t words[4] = {pc::history0, pc::history1, pc::history2, pc::history3};
        for (int i = 0; i < 4; ++i) write_u32(rdram, words[i], c.h[i]);
        write_u32(rdram, state + gs::char_used_count, c.characters);
        write_f32(rdram, lp::tv_rate, c.tv_rate);
        g_seen.levelflow_active = c.levelflow;
        // Reset for each case, because the step adds the new factor to it; the total is then
        // exactly 1 plus that case's factor.
        write_f32(rdram, state + gs::play_time, 1.0f);
        call(game::game_frame_step, {state});
        EXPECT_EQ(read_u32(rdram, lp::retraces_per_frame), c.want_r);
        EXPECT_EQ(read_f32(rdram, lp::frame_time_factor), c.want_factor);
        EXPECT_EQ(read_f32(rdram, state + gs::play_time), 1.0f + c.want_factor);
    }
}

// The measured time: console ticks since the last step, as microseconds, times the
// two scales; the clock word moves on to now.
TEST_F(FrameBuildTest, LevelSequenceUsesTheMeasuredTime) {
    seams_.emplace_back("game::game_frame_render", [](uint8_t*, kalvo_context*) {});
    g_seen.levelflow_active = 1;
    write_f32(rdram, lp::time_scale_1, 0.001f);
    write_f32(rdram, lp::time_scale_2, 2.0f);
    // Two seconds ago on the console clock (46,875,000 ticks a second).
    fh_test::GameCaller caller(rdram);
    // The clock is read before the step, so at least two seconds have passed when the step
    // measures them and the lower bound holds on any machine. The upper bound allows seven:
    // 7,000,000 us x 0.001 x 2 = 14,000.
    const uint64_t now = caller.call(vornic::osGetTime_kalvo, {}).v0v1();
    kalvo::write_u64(rdram, lp::frame_last_time, now - 2 * 46875000ull);
    call(game::game_frame_step, {state});
    const float factor = read_f32(rdram, lp::frame_time_factor);
    EXPECT_GE(factor, 4000.0f);  // 2,000,000 us x 0.001 x 2
    EXPECT_LT(factor, 14000.0f);  // up to five seconds more on a loaded machine
    EXPECT_GE(kalvo::read_u64(rdram, lp::frame_last_time), now);
}

TEST_F(FrameBuildTest, PlayResumesOnlyWhenTheOnePausePageHasClosed) {
    struct Case {
        int32_t mode;
        uint32_t old_pause, open_now;
        bool resumes;
        uint32_t want_pause;
    };
    // In mode 13 the pause word takes the number of open pages, and play resumes when it goes from
    // exactly 1 to 0. Going from 2 to 0 updates the word without resuming. In mode 12 the word is
    // left alone, so the 1 stays although no page is open.
    const Case cases[] = {{13, 1, 0, true, 0},  {13, 2, 0, false, 0}, {13, 1, 1, false, 1},
                          {13, 0, 0, false, 0}, {13, 0, 2, false, 2}, {12, 1, 0, false, 1}};
    seams_.emplace_back("game::game_frame_render", [](uint8_t*, kalvo_context*) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pause " << c.old_pause << " open " << c.open_now);
        write_u32(rdram, state + gs::current_mode, static_cast<uint32_t>(c.mode));
        write_u32(rdram, state + gs::pause_word, c.old_pause);
        // Cleared for each case, or the 3 left by the first one would pass for a resume in those
        // that follow.
        write_u32(rdram, lp::overlay_fade_state, 0);
        g_seen.open_pages = c.open_now;
        call(game::game_frame_step, {state});
        EXPECT_EQ(read_u32(rdram, state + gs::pause_word), c.want_pause);
        EXPECT_EQ(read_u32(rdram, lp::overlay_fade_state), c.resumes ? 3u : 0u);
    }
}

// ---- the fade machine and mode requests ------------------------------------------------------

class ModeFadeTest : public FrameBuildTest {
protected:
    // Adds round fade settings to the frame set-up, then selects the first record. The steps are
    // sums of binary fractions such as 0.25, so the levels can be compared exactly.
    void SetUp() override {
        FrameBuildTest::SetUp();
        write_f32(rdram, fm::fade_speed, 10.0f);
        write_f32(rdram, fm::fade_out_floor_step, 0.25f);
        write_f32(rdram, fm::fade_out_end, -1.0f);
        write_f32(rdram, fm::fade_in_slow_frame, 0.5f);
        write_f32(rdram, fm::fade_in_slow_step, 1.0f);
        write_f32(rdram, fm::fade_in_end, 30.0f);
        init_frames();
    }
    // Renders directly instead of going through the frame step, which would work out the time
    // factor afresh and overwrite the one given here.
    void frame(float factor) {
        write_f32(rdram, lp::frame_time_factor, factor);
        call(game::game_frame_render, {state});
    }
    float level() { return read_f32(rdram, state + gs::fade_level); }
    int16_t fade() { return read_s16(rdram, state + gs::fade_state); }
};

TEST_F(ModeFadeTest, FadeInRisesToTheEndLevelWithTheSlowStepForShortFrames) {
    call(game::game_fade_in_start, {state});
    frame(0.25f);  // below the slow-frame threshold: the fixed step
    EXPECT_EQ(level(), 1.0f);
    frame(1.0f);
    EXPECT_EQ(level(), 11.0f);
    // A factor of 2 x speed 10 would take 11 to 31. The level stops at 30 and the state returns to
    // 0, so the further frame below changes nothing.
    frame(2.0f);
    EXPECT_EQ(level(), 30.0f);  // 31 capped
    EXPECT_EQ(fade(), 0);
    frame(2.0f);
    EXPECT_EQ(level(), 30.0f);
}

TEST_F(ModeFadeTest, RequestDuringFadeInFadesOutFromTheCurrentLevelIntoTheSwitch) {
    call(game::game_fade_in_start, {state});
    frame(1.0f);
    frame(1.0f);  // level 20, still fading in
    call(game::game_request_mode, {state, 7});
    EXPECT_EQ(read_u32(rdram, state + gs::requested_mode), 7u);
    EXPECT_EQ(fade(), 2);
    // The fade-out starts from the level reached, 20, not from the top: 1.5 x 10 takes it to 5.
    // The next 10 would pass 0, so it stops there, and from then on each frame takes off 0.25
    // whatever its time factor.
    frame(1.5f);
    EXPECT_EQ(level(), 5.0f);
    frame(1.0f);
    EXPECT_EQ(level(), 0.0f);  // not below 0
    frame(1.0f);
    EXPECT_EQ(level(), -0.25f);  // the fixed step once at 0
    EXPECT_EQ(read_u32(rdram, state + gs::current_mode), static_cast<uint32_t>(draw_mode));
    // The end test is strict: -1.0 equals the limit and stays in the old mode, and it takes one
    // more frame to switch. Until then the old mode goes on drawing under the fade.
    for (int i = 0; i < 3; ++i) frame(1.0f);  // -0.5, -0.75, -1.0: not yet below -1
    EXPECT_EQ(read_u32(rdram, state + gs::current_mode), static_cast<uint32_t>(draw_mode));
    frame(1.0f);  // -1.25: the switch pseudo-mode, fading the next mode in from 0
    EXPECT_EQ(read_u32(rdram, state + gs::current_mode), 16u);
    EXPECT_EQ(level(), 0.0f);
    EXPECT_EQ(fade(), 1);
}

TEST_F(ModeFadeTest, SetModeNowGoesStraightToTheSwitch) {
    // Leaves a fade-out to mode 3 pending at level 12. The immediate call must replace the
    // requested mode and drop the remaining fade-out, all without a frame being rendered: the same
    // end state as the gradual path, with mode 9 requested.
    call(game::game_request_mode, {state, 3});
    write_f32(rdram, state + gs::fade_level, 12.0f);
    call(game::game_set_mode_now, {state, 9});
    EXPECT_EQ(read_u32(rdram, state + gs::current_mode), 16u);
    EXPECT_EQ(read_u32(rdram, state + gs::requested_mode), 9u);
    EXPECT_EQ(level(), 0.0f);
    EXPECT_EQ(fade(), 1);
}

}  // namespace
}  // namespace kernel_test
