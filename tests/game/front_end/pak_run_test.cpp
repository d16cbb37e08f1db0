// The controller-pak screen over the host's own pak: two runs, each a child
// process going through the program's start-up (the host start-up kit) on the
// real runtime, on one data folder. The first saves a record with music volume
// 136 into the image file controllerpak.mpk through the host's block hooks; the
// parent reads the file; the second starts from the defaults and loads the save
// back. The screen runs on the real menu pages; its drawing and the sound player
// are fakes, and the pad is written into the controller record the screen reads.
// The second test plays the same two runs from the title, as the program does
// (see title_run below).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fh_os/fh_os.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "front_end/pak.h"
#include "front_end/pak_screen.h"
#include "input/input.h"
#include "kalvo/memory.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "menu_fixture.h"
#include "support/cartridge.h"
#include "support/console_memory.h"
#include "support/front_end_kit.h"
#include "support/game_run.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/program_start.h"
#include "support/seams.h"
#include "support/window_pixels.h"
#include "support/world_cartridge.h"
#include "window/window.h"

namespace {

namespace gp = game::pak;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_u32;

constexpr uint32_t screen_template = 0x00415EA0;
constexpr uint32_t nop = 0x0040355C;  // menu_cb_nop
constexpr uint32_t notices[] = {0x004160F8, 0x00416310, 0x00416398, 0x00416420, 0x004164A8, 0x00416530,
                                0x004165D8, 0x00416660, 0x004166E8, 0x00416770, 0x004167F8, 0x00416880,
                                0x00416908, 0x00416990, 0x004169D8, 0x004161C0, 0x00416268};
constexpr uint32_t notice_saved = 0x00416770, notice_loaded = 0x004166E8;
using menu_test::main_list;
constexpr uint32_t pad0 = 0x800E3EB0;
constexpr uint32_t status_array = 0x800E4798;
constexpr uint32_t current_mode = 0x800CD340;
constexpr uint32_t music_volume = 0x800CD22C;
constexpr uint32_t heap_base = 0x80600000;
// The screen's words.
constexpr uint32_t active = 0x800BDB78, success = 0x800BDB7C, state_word = 0x800BDB80, kind_word = 0x80103BCC,
                   screen_page = 0x80103DB8, success_mode = 0x80103DBC, controller = 0x80103DC8,
                   pad_word = 0x80103DD0, failure_mode = 0x80103DD8, status = 0x80103DE4, answer = 0x80103DF8,
                   exit_reason = 0x800AB6C0, restore_pending = 0x800AB6C4;
// The game's code sections, as the program's entry places them.
constexpr uint32_t boot_rom = 0x1000, boot_vram = 0x00200400, boot_size = 0xC1C00;
constexpr uint32_t front_rom = 0xC4000, front_vram = 0x00400000, front_size = 0x16F10;

const std::string k_chars = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?-.,'&:/()+#*";

uint32_t g_heap_next = heap_base;
bool g_saving = true;
fh_test::Fakes* g_fakes = nullptr;

// A text and its terminating 0 at `at`.
void write_text(uint8_t* rdram, uint32_t at, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i)
        kalvo::write_u8(rdram, at + static_cast<uint32_t>(i), i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

// What the screen reads of the game's data: the maths tables, the pak's
// character table, the note's name, the text of an empty name, the screen's
// presence and its rows' grey levels.
void write_screen_data(uint8_t* rdram) {
    fh_test::write_sdk_data(rdram);
    write_text(rdram, gp::char_table, k_chars);
    write_text(rdram, 0x800BC0EC, "FERNHOLLOW");
    write_text(rdram, 0x800BDBC0, "----");
    kalvo::write_f32(rdram, 0x800BC244, 1.0f);
    kalvo::write_f32(rdram, 0x800BC1A0, 1.0f);
    kalvo::write_f32(rdram, 0x800BC1A4, 100.0f);
}

// What the screen needs of the game around it: its templates in the section-1
// view, the menus' timings and the pak's character table, a heap, the controller
// probe's answer that port 0 has an accessory, and the front end's mode.
void prepare(uint8_t* rdram) {
    if (!kalvo::map_rdram_view(0x00400000, 0x00780000, 0x00080000)) {
        std::fprintf(stderr, "[test] the section-1 view could not be mapped\n");
        _exit(2);
    }
    kalvo::load_code_sections(boot_rom, boot_vram, boot_size);
    kalvo::load_code_sections(front_rom, front_vram, front_size);
    fh_test::write_menu_timings(rdram, {});
    write_screen_data(rdram);
    for (uint32_t t : notices)
        fh_test::write_menu_template(rdram, t, {.items = {}, .open = nop, .close = nop, .draw = nop, .frame = nop});
    fh_test::write_menu_template(rdram, screen_template,
                                 {.items = {}, .open = 0x0040B904, .close = 0x0040B974, .draw = 0x0040BABC,
                                  .frame = 0x0040B990});
    write_u32(rdram, current_mode, 12);
    for (uint32_t p = 0; p < 4; ++p) kalvo::write_u8(rdram, status_array + 4 * p + 2, 1);
}

class Screen {
public:
    explicit Screen(uint8_t* rdram) : m_rdram(rdram), m_caller(rdram) {}

    // Opens the screen as its openers do and runs it until the pak is listed.
    bool open(int32_t kind) {
        write_u32(m_rdram, kind_word, static_cast<uint32_t>(kind));
        write_u32(m_rdram, pad_word, pad0);
        write_u32(m_rdram, controller, 0);
        write_u32(m_rdram, success_mode, 12);
        write_u32(m_rdram, failure_mode, static_cast<uint32_t>(-1));
        write_u32(m_rdram, screen_page, m_caller.call(game::menu_page_open, {main_list, screen_template, 0, pad0, 0}).v0);
        for (int i = 0; i < 60 && read_s32(m_rdram, status) != 0; ++i) step();
        return read_s32(m_rdram, active) == 1 && read_s32(m_rdram, status) == 0;
    }
    void step(uint32_t buttons = 0, uint32_t directions = 0) {
        fh_test::PadFrame frame;
        frame.buttons = buttons;
        frame.directions = directions;
        fh_test::write_pad_frame(m_rdram, pad0, frame);
        m_caller.call(game::pak_screen_step);
        fh_test::write_pad_frame(m_rdram, pad0, {});
    }
    // The newest page's template, or 0.
    uint32_t top_template() const {
        const uint32_t top = read_u32(m_rdram, main_list);
        return top != 0 ? read_u32(m_rdram, top + 0x18) : 0;
    }
    // Answers the confirmation on top and closes it as its answer leaves it.
    void answer_and_close(int32_t value) {
        write_u32(m_rdram, answer, static_cast<uint32_t>(value));
        m_caller.call(game::menu_page_close, {main_list, read_u32(m_rdram, main_list)});
        for (int i = 0; i < 5; ++i) step();
    }
    fh_test::GameCaller& caller() { return m_caller; }

private:
    uint8_t* m_rdram;
    fh_test::GameCaller m_caller;
};

// The game's entry of either run, on the runtime's game thread.
void entry(uint8_t* rdram, kalvo_context*) {
    prepare(rdram);
    Screen screen(rdram);
    screen.caller().call(game::menu_list_init, {main_list});
    if (g_saving) {
        kalvo::write_u16(rdram, music_volume, 136);
        const bool listed = screen.open(1);
        screen.step(fh_test::pad_a);  // option 0: the list
        screen.step(fh_test::pad_a);  // the empty slot 0
        const uint32_t asked = screen.top_template();
        screen.answer_and_close(1);
        std::fprintf(stderr, "[test] save: listed %d, asked 0x%08X, shown 0x%08X, state %d, success %d\n",
                     listed ? 1 : 0, asked, screen.top_template(), read_s16(rdram, state_word),
                     read_s32(rdram, success));
    } else {
        kalvo::write_u16(rdram, music_volume, 128);
        const bool listed = screen.open(0);
        screen.step(fh_test::pad_a);
        screen.step(0, fh_test::pad_down);  // to slot 1 and back
        screen.step(0, fh_test::pad_up);
        screen.step(fh_test::pad_a);  // the save in slot 0
        std::fprintf(stderr,
                     "[test] load: listed %d, shown 0x%08X, state %d, success %d, music %u, exit reason %u, "
                     "restore %u\n",
                     listed ? 1 : 0, screen.top_template(), read_s16(rdram, state_word), read_s32(rdram, success),
                     read_u16(rdram, music_volume), read_u32(rdram, exit_reason), read_u32(rdram, restore_pending));
    }
    std::string sounds;
    for (const fh_test::FakeCall& c : g_fakes->calls_of("snd_play_flat")) sounds += " " + std::to_string(c.a[0]);
    std::fprintf(stderr, "[test] sounds:%s\n", sounds.c_str());
    fh_test::push_quit_event();
}

void run_child(const std::string& folder, bool saving) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    g_saving = saving;
    static fh_test::Fakes fakes;
    g_fakes = &fakes;
    fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([](uint8_t* r, kalvo_context* ctx) {
        const uint32_t handle = g_heap_next;
        write_u32(r, handle, handle + 16);
        g_heap_next = (handle + 16 + static_cast<uint32_t>(ctx->r5) + 15) & ~15u;
        kalvo::set_result_u32(ctx, handle);
    });
    fakes.fake("heap_free");
    fakes.fake("snd_play_flat").args({"id", "pan"});
    for (const char* name : {"text_begin", "text_set_scale", "text_set_color", "text_draw_string", "sprite_begin",
                             "sprite_draw", "gfx2d_begin_fill", "gfx2d_fill_rect", "cam_fade_from_black",
                             "cam_fade_to_black", "game_request_mode"})
        fakes.fake(name);
    fh_test::ProgramStart start;
    start.entry = entry;
    start.data_folder = folder;
    fh_test::run_until_quit(start);
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// The data folder both runs share. A death test's child runs the test again
// from its start in a new process: it finds the parent's folder in the
// environment instead of making one of its own.
// Each test has a variable of its own.
std::string shared_folder(const char* variable) {
    if (const char* inherited = std::getenv(variable)) return inherited;
    static std::vector<std::unique_ptr<fh_test::TempFolder>> folders;
    folders.push_back(std::make_unique<fh_test::TempFolder>());
    setenv(variable, folders.back()->path().c_str(), 1);
    return folders.back()->path();
}

TEST(ControllerPakRun, ASaveWrittenToThePakFileComesBackInTheNextRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = shared_folder("FH_TEST_PAK_RUN_FOLDER");

    EXPECT_EXIT(run_child(folder, true), testing::ExitedWithCode(0),
                "\\[test\\] save: listed 1, asked 0x004164A8, shown 0x00416770, state 4, success 1\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");

    // The image file: one note, of the game's codes, whose first chunk holds the record.
    std::ifstream in(folder + "/controllerpak.mpk", std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 32768u);
    constexpr size_t directory = 24 * 32;
    int notes = 0;
    size_t own = 0;
    for (size_t e = 0; e < 16; ++e) {
        const size_t at = directory + 32 * e;
        if (be32(image, at) == 0 && be16(image, at + 4) == 0) continue;
        ++notes;
        own = at;
    }
    ASSERT_EQ(notes, 1);
    EXPECT_EQ(be32(image, own), gp::game_code);
    EXPECT_EQ(be16(image, own + 4), gp::company_code);
    const size_t chunk = static_cast<size_t>(image[own + 7]) * 256;
    EXPECT_EQ(be32(image, chunk), 11u) << "the record's version";
    EXPECT_EQ(be16(image, chunk + 4 + 0x0C), 136u) << "the saved music volume";

    EXPECT_EXIT(run_child(folder, false), testing::ExitedWithCode(0),
                "\\[test\\] load: listed 1, shown 0x004166E8, state 4, success 1, music 136, exit reason 1, "
                "restore 1\n"
                "\\[test\\] sounds: 751 751\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");
}

}  // namespace

// ---- from the title, through the kernel's modes, with the pad script --------------------------
//
// The same two runs as the program plays them: the kernel boots into mode 1,
// whose enter is the front end's and whose picture is the scene of the camera
// views; the menus are the real pages over section-1 templates of the test's
// own, stepped and drawn by the camera views; the pad is the host's, pressed by
// its pad script in game frames (see PadStep below); the frames go to the real
// renderer on the CPU Vulkan driver. Mode 12 is the test's own: its enter
// reports and ends the run. The
// save runs fake the menus' text and panel drawing, which keeps their frames
// short under the sanitizer; a short run of its own draws them for real and
// has the options page's picture probed.
namespace title_run {

constexpr uint32_t title_page = 0x00415C20, main_page = 0x00415A90, options_page = 0x004157D8,
                   save_question = 0x00416A60, slot_question = 0x004164A8;
constexpr uint32_t mode_12_enter = 0x81F00000;  // the test's own handler
constexpr uint32_t notice_draw = 0x81F00010;    // the notices' drawing, which records them
constexpr uint32_t options_draw = 0x81F00020;   // the options page's drawing, which has its picture probed
// Callbacks of section 1 the templates name.
constexpr uint32_t draw_text_item = 0x00403348, draw_label_value_item = 0x00403368, page_draw_plain = 0x0040F00C,
                   title_open_main = 0x00406F28, open_options = 0x00404FB4, save_prompt_open = 0x0040F1FC,
                   pak_screen_enter_from_menu = 0x00406A34, back_default = 0x0040559C,
                   music_adjust = 0x00276A94, music_text = 0x00276AF0, open_pak_screen = 0x0040BEB0,
                   leave_pak_screen = 0x0040BEE4, answer_yes = 0x0040BE04, answer_no = 0x0040BE18,
                   notice_timer_init = 0x0040BB08, notice_timer_step = 0x0040BB28;
// The test's texts and the music item's label-and-value record, in the free
// end of the section-1 view.
constexpr uint32_t strings_at = 0x00470000;
constexpr uint32_t timed_notices[] = {notice_saved, notice_loaded, 0x004167F8, 0x004165D8, 0x00416880,
                                      0x00416908, 0x00416990};

struct Report {
    std::vector<uint32_t> notices;  // the notice templates drawn, each once, in order
    bool reported = false;
};
Report g_report;

uint32_t g_next_string = strings_at;
uint32_t text(uint8_t* rdram, const std::string& s) {
    const uint32_t at = g_next_string;
    write_text(rdram, at, s);
    g_next_string = (at + static_cast<uint32_t>(s.size()) + 4) & ~3u;
    return at;
}

fh_test::MenuItemTemplate text_item(uint32_t string, int16_t y, uint32_t action) {
    return {.kind = 0, .flags = 0, .x = 0, .y = y, .up = -1, .down = 1, .data = string, .draw = draw_text_item,
            .action = action};
}

// ---- the picture ----

constexpr int screen_width = 320, screen_height = 240;
// The menus' font (font record 0 makes font 1 current, whose image is id 2):
// every character a solid glyph 16 wide and 8 high, 20 pixels apart; a space
// only advances. (The text layer loads an intensity tile in rows of at least
// 16 texels: a narrower glyph would show only part of its rows.)
constexpr int32_t menu_font = 1, font_image = 2;
constexpr uint8_t glyph_width = 16, glyph_height = 8, advance = 20;
constexpr uint32_t font_records = 0x800BD8A0, font_source_1 = 0x800B1578;
struct Rgb {
    uint8_t r, g, b;
};
// The font's own colour, which the menus' text keeps at a brightness of 1
// (each channel survives a cut to five bits and widening again).
constexpr Rgb text_colour{255, 198, 66};
// A label-and-value row draws its value in this colour.
constexpr Rgb value_colour{0, 255, 255};
// The panel border's top band.
constexpr Rgb border_top{188, 174, 150};
// What shows behind the panel.
constexpr Rgb background{0, 0, 0};

// The font as the cartridge holds it: one frame of one 16 x 8 tile of full intensity.
std::vector<uint8_t> font_image_bytes() {
    return fh_test::Image().texels(0xFF).i4_frame(1, 1, {{glyph_width, glyph_height}}).bytes();
}

// What the picture needs of the game's data. The console's stock row of
// 320 x 240 is the chosen display row and none is applied yet, so that the
// first retrace sets its VI mode from the stock mode table and lays out the
// views; the views' 2D scale is one layout unit a pixel; the viewports' and
// scissors' display units (a viewport's half size in quarter pixels, and
// quarter pixels a pixel for its place, the views' scissors and the frame's);
// the text layer's scale, centring and tile factor; the menus' font record,
// brightness, alphas and panel centre; the font's characters.
void write_picture_data(uint8_t* rdram) {
    constexpr uint32_t rows_ntsc = 0x800BD6D0, row_count = 0x800BD6C8, selected_row = 0x800BD6A8,
                       applied_row = 0x800BD6AC, stock_numbers = 0x800BD834, vi_modes = 0x800B3590;
    constexpr uint32_t stock_mode = 2;
    fh_test::BeWriter(rdram, rows_ntsc).s32(screen_width).s32(screen_height).s32(0).s32(0).s32(0).s32(0).s32(0);
    write_u32(rdram, row_count, 1);
    write_u32(rdram, selected_row, 0);
    write_u32(rdram, applied_row, static_cast<uint32_t>(-1));
    write_u32(rdram, stock_numbers, stock_mode);
    fh_test::write_video_mode(rdram, vi_modes + 80 * stock_mode, screen_width);

    kalvo::write_f32(rdram, 0x800A9510, 1.0f / screen_width);
    kalvo::write_f32(rdram, 0x800A9514, 1.0f / screen_height);
    kalvo::write_f32(rdram, 0x800A952C, 2.0f);
    kalvo::write_f32(rdram, 0x800A9530, 4.0f);
    kalvo::write_f32(rdram, 0x800A9590, 4.0f);
    kalvo::write_f32(rdram, game::kernel::frame::scissor_scale, 4.0f);

    kalvo::write_f32(rdram, 0x800A9848, 1.0f);  // text_begin's scale
    kalvo::write_f32(rdram, 0x800A98CC, 0.5f);  // centring
    kalvo::write_f32(rdram, 0x800A98D8, 4.0f);  // positions to 10.2 fixed point

    fh_test::BeWriter(rdram, font_records)
        .s32(menu_font)
        .s32(glyph_width)
        .s32(glyph_height)
        .f32(1.0f)
        .f32(1.0f)
        .u8(0)  // no shadow
        .bytes({text_colour.r, text_colour.g, text_colour.b});
    for (uint32_t brightness : {0x800BBCF8u, 0x800BBCFCu, 0x800BBD00u}) kalvo::write_f32(rdram, brightness, 1.0f);
    for (uint32_t alpha : {0x800BBD04u, 0x800BBD30u, 0x800BBD54u}) kalvo::write_f32(rdram, alpha, 255.0f);
    kalvo::write_f32(rdram, 0x800BBD2C, 0.5f);  // the panel's centre: the view's middle
    // The cursor's highlight: a steady alpha of 48.
    kalvo::write_f32(rdram, 0x800BBD40, 0.0f);
    kalvo::write_f32(rdram, 0x800BBD44, 0.0f);
    kalvo::write_f32(rdram, 0x800BBD48, 48.0f);

    fh_test::BeWriter font(rdram, font_source_1);
    for (char c : k_chars) font.u8(static_cast<uint8_t>(c)).u8(advance).u8(c == ' ' ? 0xFF : 0);
    font.u8(0x80).u8(0).u8(0);
}

// A probe of the options page's picture: a pixel of the game's screen and the
// colour it must show.
struct Probe {
    const char* name;
    int x, y;
    Rgb want;
};
// The places, worked out by hand. The rows MUSIC (160 wide, at y 0) and BACK
// (four characters, 80 wide, at y 16), each a glyph (8) high, span 160 x 24;
// the panel of that size centred on the 320 x 240 view has its left edge at
// 80 and its top at 108, its right edge at 240 and its bottom at 132. So:
// MUSIC's first glyph covers x 80-95, y 108-115; its value (the volume / 8,
// two digits, right-aligned) ends at the panel's right edge, its first glyph
// at x 200-215; BACK's first glyph covers x 80-95, y 124-131, its last one
// ends at 155. The gap between the rows is y 116-123. The cursor's highlight
// reaches 4 pixels past a row's ends (x 76-243 on MUSIC's, 76-163 on BACK's);
// the border's rings start 8 pixels outside the panel (x 248 on the right).
// The border's top band is the rows y 97-100; the left band's columns 69-72
// start one row lower for each ring inward, so x 73, y 98 is in the top band
// clear of the left one.
std::vector<Probe> probes() {
    return {{"MUSIC's first glyph", 88, 112, text_colour},
            {"the value's first glyph", 208, 112, value_colour},
            {"BACK's first glyph", 88, 128, text_colour},
            {"the gap between the rows", 88, 120, background},
            {"after MUSIC's end", 246, 112, background},
            {"after BACK's end", 200, 128, background},
            {"the border's top-left", 73, 98, border_top}};
}

// The window's pixel at the centre of a pixel of the game's screen: the
// picture fills the window's height at the screen's aspect, centred.
fh_test::WindowPixel pixel_at(const std::vector<fh_test::WindowPixel>& pixels, int width, int height, int x, int y) {
    const double scale = static_cast<double>(height) / screen_height;
    const double left = (width - scale * screen_width) / 2.0;
    const int px = std::clamp(static_cast<int>(left + (x + 0.5) * scale), 0, width - 1);
    const int py = std::clamp(static_cast<int>((y + 0.5) * scale), 0, height - 1);
    return pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
}

bool near(uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}) <= 8; }

// Frames latched so far (watch_frames).
std::atomic<uint32_t> g_latches{0};

// True while the options page is drawn fully open.
std::atomic<bool> g_options_open{false};
bool g_options_watched = false;
// Frames the game may build with the page open before the window must have
// shown it: the window shows a frame's picture a few frames after the game
// built it, however slow a busy machine makes each frame.
constexpr uint32_t most_frames_unshown = 120;

// From the first frame that draws the options page fully open, a thread of
// the child's own reads the game window until every probe shows its colour
// or the game has built that many more frames, then writes every probe's
// colour and the verdict on standard error and ends the run.
void watch_options_page() {
    const uint64_t handle = fh_test::x11_window_id(fh::game_window.load());
    std::thread([handle] {
        void* display = fh_test::open_x_display();
        const bool redirected = display != nullptr && fh_test::redirect_window_on(display, handle);
        std::string seen = "[test] the game window could not be read\n";
        const auto look = [&seen](const std::vector<fh_test::WindowPixel>& pixels, int width, int height) {
            if (!g_options_open.load()) return false;
            seen.clear();
            bool shown = true;
            for (const Probe& p : probes()) {
                const fh_test::WindowPixel c = pixel_at(pixels, width, height, p.x, p.y);
                const bool match = near(c.r, p.want.r) && near(c.g, p.want.g) && near(c.b, p.want.b);
                shown = shown && match;
                char line[160];
                std::snprintf(line, sizeof line, "[test] probe %s at %d %d: %u %u %u, want %u %u %u%s\n", p.name, p.x,
                              p.y, c.r, c.g, c.b, p.want.r, p.want.g, p.want.b, match ? "" : " (differs)");
                seen += line;
            }
            return shown;
        };
        const uint32_t opened = g_latches.load();
        bool shown = false;
        // Each wait gives up after a while on the wall clock; the frames say
        // whether the window has had its chance.
        while (redirected && !shown) {
            shown = fh_test::wait_for_window(handle, display, look);
            if (g_latches.load() - opened > most_frames_unshown) break;
        }
        std::fprintf(stderr, "%s[test] options picture %s\n", seen.c_str(), shown ? "shown" : "missing");
        if (display != nullptr) fh_test::close_x_display(display);
        fh_test::push_quit_event();
    }).detach();
}

// The options page's draw callback: the page's plain drawing, then whether the
// page is open with its fade complete.
void draw_options(uint8_t* rdram, kalvo_context* ctx) {
    namespace pg = game::menu::pg;
    const uint32_t page = kalvo::arg_u32(rdram, ctx, 0);
    game::kernel::call(game::page_draw_plain, rdram, ctx, {page, kalvo::arg_u32(rdram, ctx, 1)});
    const bool open = read_s16(rdram, page + pg::state) == 2 &&
                      kalvo::read_f32(rdram, page + pg::delay) * kalvo::read_f32(rdram, page + pg::progress) == 1.0f;
    g_options_open = open;
    if (open && !g_options_watched) {
        g_options_watched = true;
        watch_options_page();
    }
}

// Pages, texts and game data the front end reads, written once the program's
// entry has loaded the sections and the boot has mapped section 1.
bool g_picture = false;  // the run that draws the menus for real

void write_front_end_data(uint8_t* rdram) {
    g_next_string = strings_at;
    // Drawn for real, a page waits one frame and opens in the next; open, it
    // is drawn opaque.
    fh_test::write_menu_timings(rdram,
                                {.delay_full = g_picture ? 1.0f : 0.1f, .open_rate = 8.0f, .close_rate = 8.0f});
    write_screen_data(rdram);
    if (g_picture) write_picture_data(rdram);
    write_text(rdram, 0x800A9D60, "%d");        // the volume's number
    kalvo::write_f32(rdram, 0x800BC248, 1.0f);   // the presence drains after leaving
    kalvo::write_f32(rdram, 0x800BC254, 20.0f);  // a notice's time

    fh_test::write_menu_template(
        rdram, title_page, {.items = {text_item(text(rdram, "PRESS START"), 0, title_open_main)}, .draw = page_draw_plain});
    fh_test::write_menu_template(rdram, main_page,
                                 {.items = {text_item(text(rdram, "OPTIONS"), 0, open_options),
                                            text_item(text(rdram, "SAVE"), 16, save_prompt_open),
                                            text_item(text(rdram, "LOAD"), 32, pak_screen_enter_from_menu)},
                                  .flags = 1,
                                  .draw = page_draw_plain});
    const uint32_t music = g_next_string;
    g_next_string += 16;
    write_u32(rdram, music, g_picture ? 160 : 120);  // the row's width
    write_u32(rdram, music + 4, text(rdram, "MUSIC"));
    fh_test::MenuItemTemplate volume{.kind = 1, .flags = 0x20000, .x = 0, .y = 0, .up = -1, .down = 1, .data = music,
                                     .draw = draw_label_value_item, .frame = music_text, .action = music_adjust};
    fh_test::write_menu_template(rdram, options_page,
                                 {.items = {volume, text_item(text(rdram, "BACK"), 16, back_default)},
                                  .flags = 1,
                                  .draw = g_picture ? options_draw : page_draw_plain,
                                  .back = main_page});
    fh_test::write_menu_template(rdram, save_question,
                                 {.items = {text_item(text(rdram, "SAVE YES"), 0, open_pak_screen),
                                            text_item(text(rdram, "NO"), 16, leave_pak_screen)},
                                  .flags = 1,
                                  .draw = page_draw_plain});
    fh_test::write_menu_template(rdram, slot_question,
                                 {.items = {text_item(text(rdram, "YES"), 0, answer_yes),
                                            text_item(text(rdram, "NO"), 16, answer_no)},
                                  .flags = 1,
                                  .draw = page_draw_plain});
    // The screen reads the pad itself: its one item takes no menu input.
    fh_test::write_menu_template(rdram, screen_template,
                                 {.items = {{.kind = 3, .flags = 0x800000, .draw = nop}},
                                  .open = 0x0040B904,
                                  .close = 0x0040B974,
                                  .draw = 0x0040BABC,
                                  .frame = 0x0040B990});
    for (uint32_t t : notices) {
        if (t == slot_question) continue;
        const bool timed = std::find(std::begin(timed_notices), std::end(timed_notices), t) != std::end(timed_notices);
        fh_test::write_menu_template(rdram, t,
                                     {.items = {text_item(text(rdram, "NOTICE"), 0, 0)},
                                      .open = timed ? notice_timer_init : 0,
                                      .draw = notice_draw,
                                      .frame = timed ? notice_timer_step : 0});
    }
    fh_test::write_game_stand_in_microcode(rdram, game::kernel::frame::ucode, game::kernel::frame::ucode_data);
}

void record_notice(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kalvo::arg_u32(rdram, ctx, 0);
    const uint32_t t = read_u32(rdram, page + 0x18);
    if (g_report.notices.empty() || g_report.notices.back() != t) g_report.notices.push_back(t);
    game::kernel::call(game::menu_page_draw, rdram, ctx, {page, kalvo::arg_u32(rdram, ctx, 1)});
}

void mode_12(uint8_t* rdram, kalvo_context*) {
    if (g_report.reported) return;
    g_report.reported = true;
    std::string shown;
    for (uint32_t t : g_report.notices) {
        char line[16];
        std::snprintf(line, sizeof line, " 0x%08X", t);
        shown += line;
    }
    std::string sounds;
    for (const fh_test::FakeCall& c : g_fakes->calls_of("snd_play_flat")) sounds += " " + std::to_string(c.a[0]);
    std::fprintf(stderr, "[test] mode 12: notices%s; music %u, exit reason %u, restore %u; sounds:%s\n",
                 shown.c_str(), read_u16(rdram, music_volume), read_u32(rdram, exit_reason),
                 read_u32(rdram, restore_pending), sounds.c_str());
    fh_test::push_quit_event();
}

// Only a guard against a run that stops moving, set again at every frame: the
// presses follow the game's frames, so a slow machine makes a run longer,
// never lost, and a run that goes on too long ends on its frame count. Every
// frame waits for the CPU driver, which a busy machine slows several times
// over, and the start before the first frame more so: more time than the
// start-up kit's own guard allows.
void arm_stall_guard() { alarm(g_picture ? 240 : 600); }

void entry(uint8_t* rdram, kalvo_context* ctx) {
    arm_stall_guard();
    kalvo::add_function_lookup(mode_12_enter, mode_12);
    kalvo::add_function_lookup(notice_draw, record_notice);
    kalvo::add_function_lookup(options_draw, draw_options);
    write_u32(rdram, game::kernel::loop::os_tv_type, 1);
    fh::kalvo_entrypoint(rdram, ctx);
}

std::vector<uint8_t> cartridge() {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge("FERNHOLLOW TEST");
    const uint32_t table = game::kernel::mode_row::table;
    // Mode 1: the front end's enter and the scene; mode 12: the test's; 16: the switch.
    fh_test::data_word(rom, table + 12 * 1, 0x00208D2C);
    fh_test::data_word(rom, table + 12 * 1 + 8, 0x0020A1F8);
    fh_test::data_word(rom, table + 12 * 12, mode_12_enter);
    fh_test::data_word(rom, table + 12 * 16 + 4, 0x0020910C);
    // The frame's static set-up lists: each only its end.
    fh_test::data_word(rom, game::kernel::frame::setup_list_a, 0xDF000000);
    fh_test::data_word(rom, game::kernel::frame::setup_list_b, 0xDF000000);
    // The world directory the boot loads: no levels (their loading is faked),
    // and the menus' font among the images the world's image lookup finds.
    if (g_picture) {
        fh_test::WorldCartridge world;
        world.images = {{font_image, font_image_bytes()}};
        world.place(rom);
    }
    return rom.big_endian();
}

// The run's presses are the host's pad script (FH_PAD_SCRIPT) in its
// frame-counted form, as a player's pad would press them, never by the wall
// clock: each step waits its number of the game's frames after the last one's
// release, then holds its input for `hold_frames`, and every press and release
// meets a pad read. The pad takes the script's next press only while the game
// takes input (see relayed_pad_read), as a player waits for a page to open or
// the pak screen to list its pak before pressing.
// The pages read the merged controller record, which has a press only between
// a pad read after the frame's latch that took it and the next frame's latch:
// a frame the game builds before that read clears it unseen, which a busy
// machine makes happen now and then. The test knows exactly when (watch_frames
// below) and presses that input again, as a player would; a run whose presses
// go unseen more often than that has a fault, and ends saying why.
struct PadStep {
    const char* input;     // the pad script's names, "A" or "START+UP"
    uint32_t wait_frames;  // frames after the last step's release
};
constexpr uint32_t hold_frames = 2;
// The waits, each several times what its step needs at the slowest: the start
// and the title page's opening under the mode's fade-in (8 frames); a page's
// opening (4 frames drawn for real, 2 otherwise), a cursor move or a volume
// step (none); the pak screen's probe, which watches each controller without a
// pak for 9 frames before it comes round to port 0's again (36), then lists it.
constexpr uint32_t title_wait = 30, page_wait = 12, pak_wait = 80;
// Presses of a run the menus may miss before the run counts as lost.
constexpr int most_presses_again = 3;

// "frames;30:START;32:;44:A;46:" for the steps; `last` is the last frame.
std::string pad_script_of(const std::vector<PadStep>& steps, uint32_t& last) {
    std::string script = "frames";
    uint32_t frame = 0;
    for (const PadStep& step : steps) {
        frame += step.wait_frames;
        script += ";" + std::to_string(frame) + ":" + step.input;
        frame += hold_frames;
        script += ";" + std::to_string(frame) + ":";
    }
    last = frame;
    return script;
}

// A frame far beyond the pad script's last and the run's end after it: a run
// short of mode 12 then lost a press some other way.
uint32_t g_frame_limit = 0;
// Port 0's reads since the last frame's latch.
std::atomic<int> g_pad_reads{0};
// Whether the game takes input, as the game thread last saw it: at the last
// frame's latch, and after each update of the menus since. The pad reads run
// on the scheduler thread, beside the game thread that writes the console
// memory the answer comes from; they read only this, which the game thread
// publishes between its own steps.
std::atomic<bool> g_takes_input{false};
// The presses the menus missed, and the pressing again of the last one:
// a read released, then a read pressed.
std::atomic<int> g_presses_again{0};
enum class Again { none, release, press };
std::atomic<Again> g_again{Again::none};

// Whether the game takes input: no mode fade, the newest page of the front
// end's list open, and a pak screen on top browsing a listed pak.
bool takes_input(uint8_t* rdram) {
    namespace pg = game::menu::pg;
    namespace ps = game::pak_screen;
    constexpr int16_t page_open = 2;
    if (read_u16(rdram, menu_test::fade_state) != 0) return false;
    const uint32_t top = read_u32(rdram, main_list);
    if (top == 0 || read_s16(rdram, top + pg::state) != page_open) return false;
    if (read_u32(rdram, top + pg::tmpl) != ps::screen_template) return true;
    return read_s32(rdram, ps::active) == 1 && read_s32(rdram, ps::delay) == 0 &&
           read_s16(rdram, ps::state) == ps::browse && read_s32(rdram, ps::status) == 0;
}

// The runtime's read of a port: the host's own. On port 0 the script is asked
// for its next press only while the game takes input, at the last frame's
// latch and at each menu update since (a press or its release in force is
// always asked for, so none is held longer than the script says). A press is
// down from its first read until the first read after a frame's latch: the
// latch takes it as a press of a button and of a direction (which the game
// drops when the press ends before the latch), and it is up again before the
// game's auto-repeat, 17 reads on, could press it a second time however many
// reads a busy machine makes a frame. An input the menus missed is released
// for a read, then pressed again in the same way.
bool relayed_pad_read(int port, uint16_t* buttons, float* x, float* y) {
    if (port != 0) return fh::read_pad(port, buttons, x, y);
    g_pad_reads.fetch_add(1);
    static fh::PadState script, pressed, again;
    static std::optional<uint32_t> script_down, again_down;  // the latch count at the first read down
    const auto idle = [](const fh::PadState& p) { return p.buttons == 0 && p.x == 0.0f && p.y == 0.0f; };
    if (!idle(script) || g_takes_input.load()) {
        if (!fh::read_pad(0, &script.buttons, &script.x, &script.y)) return false;
        if (!idle(script)) pressed = script;
    }
    const uint32_t latches = g_latches.load();
    if (idle(script)) {
        script_down.reset();
    } else if (!script_down) {
        script_down = latches;
    }
    fh::PadState out = script_down && *script_down == latches ? script : fh::PadState{};
    switch (g_again.load()) {
        case Again::release:
            out = {};
            g_again.store(Again::press);
            break;
        case Again::press:
            again = pressed;
            again_down = latches;
            g_again.store(Again::none);
            break;
        case Again::none: break;
    }
    if (again_down) {
        if (*again_down == latches) {
            out = again;
        } else {
            again_down.reset();
        }
    }
    *buttons = out.buttons;
    *x = out.x;
    *y = out.y;
    return true;
}
// The fresh press port 0's record latched for the merged record's readers and
// not seen by them yet, or 0.
std::atomic<uint32_t> g_unseen_press{0};

void lose_run(uint8_t* rdram, const char* why, uint32_t frame) {
    namespace pg = game::menu::pg;
    g_report.reported = true;
    const uint32_t top = read_u32(rdram, main_list);
    std::fprintf(stderr, "[test] a press was lost: %s; frame %u, mode %u, top page 0x%08X state %d cursor %d\n", why,
                 frame, read_u32(rdram, current_mode), top != 0 ? read_u32(rdram, top + pg::tmpl) : 0,
                 top != 0 ? read_s16(rdram, top + pg::state) : -1, top != 0 ? read_s16(rdram, top + pg::cursor) : -1);
    fh_test::push_quit_event();
}

// The menus see the merged record, which holds a press latched into port 0's
// record only from a pad read after that latch to the next latch: menus that
// run after such a read have seen it. After they ran, whether the game still
// takes input.
void watch_menus(uint8_t* rdram, kalvo_context* ctx) {
    const bool main_menus = kalvo::arg_u32(rdram, ctx, 0) == main_list;
    if (main_menus && g_pad_reads.load() > 0) g_unseen_press = 0;
    fh_test::call_real("game::menu_list_update", rdram, ctx);
    if (main_menus) g_takes_input.store(g_takes_input.load() && takes_input(rdram));
}

// A latch that comes while the last latched press is unseen replaces it: the
// menus never see that press, which is pressed again, as a player would.
void press_again(uint8_t* rdram, uint32_t frame) {
    if (g_presses_again.fetch_add(1) >= most_presses_again) {
        char why[128];
        std::snprintf(why, sizeof why, "the menus missed input %X, and %d before it", g_unseen_press.load(),
                      most_presses_again);
        return lose_run(rdram, why, frame);
    }
    std::fprintf(stderr, "[test] frame %u: the menus never saw input %X before the next latch; pressed again\n", frame,
                 g_unseen_press.load());
    g_again.store(Again::release);
}

// Once a frame, after its latch: a press the latch took from the menus unseen,
// what it latched for them, whether the game takes input, and the end of a run
// long past its script.
void watch_frames(uint8_t* rdram, kalvo_context* ctx) {
    namespace pg = game::menu::pg;
    namespace cr = game::kernel::cont_record;
    fh_test::call_real("game::cont_track_paks", rdram, ctx);
    arm_stall_guard();
    g_pad_reads.store(0);
    g_latches.fetch_add(1);
    g_takes_input.store(takes_input(rdram));
    const uint32_t frame = read_u32(rdram, game::kernel::frame_counter);
    if (g_report.reported || g_options_watched) return;
    if (frame > g_frame_limit) return lose_run(rdram, "the run is long past its pad script", frame);
    if (g_unseen_press != 0) press_again(rdram, frame);
    if (g_report.reported) return;
    const uint32_t top = read_u32(rdram, main_list), port_0 = game::kernel::cont::records;
    const bool merged_reader = top != 0 && read_u32(rdram, top + pg::tmpl) != game::pak_screen::screen_template &&
                               read_u32(rdram, top + pg::controller) == game::kernel::cont::merged;
    g_unseen_press = merged_reader ? read_u32(rdram, port_0 + cr::snapshot + (cr::pressed - cr::previous)) : 0;
}

void run_child(const std::string& folder, const std::vector<PadStep>& steps, bool picture = false) {
    g_picture = picture;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    uint32_t last = 0;
    setenv("FH_PAD_SCRIPT", pad_script_of(steps, last).c_str(), 1);
    g_frame_limit = 2 * last + 300;
    // The picture at the console's own resolution without anti-aliasing: the
    // CPU driver's work per frame stays small, so that a busy machine slows
    // the run's frames as little as it can.
    std::ofstream(folder + "/settings.cfg") << "msaa = 0\nresolution = 1x\n";
    static fh_test::Fakes fakes;
    g_fakes = &fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) {
        fh_test::write_video_buffers(rdram);
        write_front_end_data(rdram);
    });
    fakes.fake("snd_play_flat").args({"id", "pan"});
    fakes.fake("snd_music_play").args({"track"});
    for (const char* name :
         {"level_request_level", "level_request_transition", "level_load_blob", "coll_init_tables", "fx_system_init",
          "char_pool_init"})
        fakes.fake(name);
    if (!picture)
        for (const char* name : {"text_begin", "text_set_scale", "text_set_color", "text_draw_string", "sprite_begin",
                                 "sprite_draw", "gfx2d_begin_fill", "gfx2d_fill_rect", "gfx2d_bevel_box"})
            fakes.fake(name);
    fakes.fake("level_pick_point").returns(0);
    fakes.fake("cont_track_paks").then(watch_frames);
    fakes.fake("menu_list_update").then(watch_menus);
    fh_test::ProgramStart start;
    start.entry = entry;
    start.image = cartridge();
    start.data_folder = folder;
    start.configure = [](kalvo::RuntimeConfiguration& config) {
        config.renderer.create_render_context = fh_test::stand_in_renderer;
        config.input.read_pad = relayed_pad_read;
    };
    fh_test::run_until_quit(start);
}

}  // namespace title_run

// The image file's note of the game: the number of notes, its directory entry
// and the number of pages its chain holds.
struct ImageNote {
    int notes = 0;
    size_t entry = 0;
    int pages = 0;
};
ImageNote own_note_of(const std::vector<uint8_t>& image) {
    constexpr size_t directory = 24 * 32, inodes = 256;
    ImageNote n;
    for (size_t e = 0; e < 16; ++e) {
        const size_t at = directory + 32 * e;
        if (be32(image, at) == 0 && be16(image, at + 4) == 0) continue;
        ++n.notes;
        n.entry = at;
    }
    if (n.notes == 0) return n;
    // The chain in the inode page: each page's entry names the next, 1 ends it.
    for (uint16_t page = be16(image, n.entry + 6); n.pages < 128; page = be16(image, inodes + 2 * (page & 0xFF))) {
        ++n.pages;
        if (be16(image, inodes + 2 * (page & 0xFF)) == 1) break;
    }
    return n;
}

TEST(ControllerPakRun, FromTheTitleASaveIsWrittenAndLoadedBackAfterARestart) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window needs an X server (Xvfb)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = shared_folder("FH_TEST_PAK_TITLE_RUN_FOLDER");
    using title_run::page_wait, title_run::pak_wait, title_run::title_wait;

    // START on the title, options, music up one step, back, save, yes, the
    // list, the empty slot 0, yes. Each menu activation sounds 750, each
    // cursor move 751; the volume's own step asks for no sound, and the
    // screen's own choices make none.
    EXPECT_EXIT(title_run::run_child(folder, {{"START", title_wait},
                                               {"A", page_wait},
                                               {"RIGHT", page_wait},
                                               {"DOWN", page_wait},
                                               {"A", page_wait},
                                               {"DOWN", page_wait},
                                               {"A", page_wait},
                                               {"A", page_wait},
                                               {"A", pak_wait},
                                               {"A", page_wait},
                                               {"A", page_wait}}),
                testing::ExitedWithCode(0),
                "\\[test\\] mode 12: notices 0x00416770; music 136, exit reason 0, restore 0; "
                "sounds: 750 750 751 750 751 750 750 750\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");

    std::ifstream in(folder + "/controllerpak.mpk", std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 32768u);
    const ImageNote note = own_note_of(image);
    ASSERT_EQ(note.notes, 1);
    EXPECT_EQ(be32(image, note.entry), gp::game_code);
    EXPECT_EQ(be16(image, note.entry + 4), gp::company_code);
    // The save asks the file system for 414 bytes (the 412-byte record plus its
    // chunk count): two pages.
    EXPECT_EQ(note.pages, 2);
    const size_t chunk = static_cast<size_t>(image[note.entry + 7]) * 256;
    EXPECT_EQ(be32(image, chunk), 11u) << "the record's version";
    EXPECT_EQ(be16(image, chunk + 4 + 0x0C), 136u) << "the saved music volume";
    uint8_t check = 0x27;
    for (size_t i = 0; i < 412; ++i) check = static_cast<uint8_t>(check ^ (i & 0xFF) ^ image[chunk + i]);
    EXPECT_EQ(image[chunk + 412], check) << "the chunk's check byte follows the record";

    // START, down twice to load, the list, slot 0: the loaded notice, then mode 12.
    EXPECT_EXIT(title_run::run_child(folder, {{"START", title_wait},
                                               {"DOWN", page_wait},
                                               {"DOWN", page_wait},
                                               {"A", page_wait},
                                               {"A", pak_wait},
                                               {"A", page_wait}}), testing::ExitedWithCode(0),
                "\\[test\\] mode 12: notices 0x004166E8; music 136, exit reason 1, restore 1; "
                "sounds: 750 751 751 750\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");
}

TEST(ControllerPakRun, TheOptionsPageShowsItsRowsInsideTheBorderedPanel) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window needs an X server (Xvfb)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = shared_folder("FH_TEST_PAK_PICTURE_RUN_FOLDER");
    using title_run::page_wait, title_run::title_wait;

    // START on the title, then options (the main page's first row): once the
    // page is fully open its rows' text, the panel and the border show where
    // they were worked out to be, and the watcher ends the run.
    EXPECT_EXIT(title_run::run_child(folder, {{"START", title_wait}, {"A", page_wait}}, true), testing::ExitedWithCode(0),
                "\\[test\\] options picture shown\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");
}
