// The controller-pak screen over the host's own pak: two runs, each a child
// process going through the program's start-up (the host start-up kit) on the
// real runtime, on one data folder. The first saves a record with music volume
// 136 into the image file controllerpak.mpk through the host's block hooks; the
// parent reads the file; the second starts from the defaults and loads the save
// back. The screen runs on the real menu pages; its drawing and the sound player
// are fakes, and the pad is written into the controller record the screen reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "front_end/pak.h"
#include "kalvo/memory.h"
#include "support/cartridge.h"
#include "support/console_memory.h"
#include "support/front_end_kit.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/program_start.h"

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
constexpr uint32_t main_list = 0x800CC4B0;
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
    fh_test::write_sdk_data(rdram);
    fh_test::write_menu_timings(rdram, {});
    auto text = [rdram](uint32_t at, const std::string& s) {
        for (size_t i = 0; i <= s.size(); ++i)
            kalvo::write_u8(rdram, at + static_cast<uint32_t>(i), i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    };
    text(gp::char_table, k_chars);
    text(0x800BC0EC, "FERNHOLLOW");
    text(0x800BDBC0, "----");
    kalvo::write_f32(rdram, 0x800BC244, 1.0f);
    kalvo::write_f32(rdram, 0x800BC1A0, 1.0f);
    kalvo::write_f32(rdram, 0x800BC1A4, 100.0f);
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
std::string shared_folder() {
    constexpr const char* variable = "FH_TEST_PAK_RUN_FOLDER";
    if (const char* inherited = std::getenv(variable)) return inherited;
    static fh_test::TempFolder folder;
    setenv(variable, folder.path().c_str(), 1);
    return folder.path();
}

TEST(ControllerPakRun, ASaveWrittenToThePakFileComesBackInTheNextRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = shared_folder();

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
