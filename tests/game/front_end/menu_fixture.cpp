/*
 * Runs the game's menu code against callbacks whose effects land in one shared log. A test sets
 * the answers in that log, calls the game through `caller`, and then reads back call strings,
 * rectangles and the arguments the fakes recorded. SetUp clears the log and builds `caller` before
 * it initialises the main list, because that initialisation is itself a call through `caller`.
 * Templates and heap blocks come from two addresses that only move up during a test.
 */
#include "menu_fixture.h"

#include <array>
#include <string>

namespace menu_test {

namespace {
CallbackLog g_log;

std::string hex(uint32_t v) { return fh_test::show_word(v); }

void open_cb(uint8_t*, kalvo_context* ctx) {
    g_log.calls.push_back("open " + hex(U32(ctx->r4)) + " " + hex(U32(ctx->r5)));
}
void close_cb(uint8_t*, kalvo_context* ctx) {
    g_log.calls.push_back("close " + hex(U32(ctx->r4)) + " " + hex(U32(ctx->r5)));
}
void draw_cb(uint8_t*, kalvo_context* ctx) { g_log.calls.push_back("draw " + hex(U32(ctx->r4))); }
void frame_cb(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, g_log.page_result); }
void item_frame_cb(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, g_log.item_result); }
void action_cb(uint8_t* rdram, kalvo_context* ctx) {
    g_log.calls.push_back("action " + hex(U32(ctx->r4)) + " " + hex(U32(ctx->r5)) + " " + hex(U32(ctx->r6)));
    if (g_log.action_suppresses) kalvo::write_u32(rdram, suppress, 1);
    kalvo::set_result_u32(ctx, g_log.action_result);
}
// r5 and r6 hold the addresses of the item and panel rectangles. Their seven words are copied out
// during the call, so a test can compare them after the game has moved on.
void item_draw_cb(uint8_t* rdram, kalvo_context* ctx) {
    g_log.calls.push_back("item draw " + hex(U32(ctx->r4)));
    for (int k = 0; k < 2; ++k) {
        const uint32_t a = U32(k == 0 ? ctx->r5 : ctx->r6);
        std::array<int32_t, 7> r{};
        for (uint32_t i = 0; i < 7; ++i) r[i] = kalvo::read_s32(rdram, a + 4 * i);
        (k == 0 ? g_log.item_rects : g_log.panel_rects).push_back(r);
    }
}
}  // namespace

CallbackLog& log() { return g_log; }

std::unique_ptr<fh_test::GameSections> menu_sections() {
    return std::make_unique<fh_test::GameSections>(std::initializer_list<fh_test::GameSections::Entry>{
        {cb_open, open_cb},
        {cb_close, close_cb},
        {cb_draw, draw_cb},
        {cb_frame, frame_cb},
        {cb_item_frame, item_frame_cb},
        {cb_action, action_cb},
        {cb_item_draw, item_draw_cb}});
}

void MenuTest::SetUp() {
    ConsoleMemoryTest::SetUp();
    fh_test::map_section1_view();
    g_log = CallbackLog{};
    code = menu_sections();
    caller = std::make_unique<fh_test::GameCaller>(rdram);
    fh_test::write_menu_timings(rdram, {});
    // The word at the handle points 16 bytes on, to the block itself, and the next handle is
    // rounded up to 16. For size 472 at 0x80600000 the block starts at 0x80600010 and the next
    // handle is 0x806001F0. A failing request still has its size recorded, but returns 0 and
    // leaves `heap_next` where it was.
    fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
        const uint32_t size = U32(ctx->r5);
        alloc_sizes.push_back(size);
        if (heap_fails) {
            kalvo::set_result_u32(ctx, 0);
            return;
        }
        const uint32_t handle = heap_next;
        kalvo::write_u32(r, handle, handle + 16);
        heap_next = (handle + 16 + size + 15) & ~15u;
        kalvo::set_result_u32(ctx, handle);
    });
    fakes.fake("heap_free").args({"", "handle"});
    fakes.fake("snd_play_flat").args({"id", "pan"});
    init_list(main_list);
}

void MenuTest::TearDown() {
    caller.reset();
    code.reset();
}

uint32_t MenuTest::add_template(const fh_test::MenuPageTemplate& t) {
    const uint32_t a = tmpl_next;
    tmpl_next = fh_test::write_menu_template(rdram, a, t);
    return a;
}

uint32_t MenuTest::open(uint32_t list, uint32_t tmpl) {
    return caller->call(game::menu_page_open, {list, tmpl, 0x11, pad, 0x22}).v0;
}

uint32_t MenuTest::input(uint32_t page, uint32_t list) {
    return caller->call(game::menu_page_input, {page, list}).v0;
}

std::vector<uint32_t> MenuTest::sounds() const {
    std::vector<uint32_t> out;
    for (const fh_test::FakeCall& c : fakes.calls_of("snd_play_flat")) out.push_back(c.a[0]);
    return out;
}

}  // namespace menu_test
