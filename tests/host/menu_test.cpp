// The options menu: its commands and the settings they change and save, the
// walk that finds where a game list takes the menu, the menu's own list and its
// text textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"
#include "menu/menu.h"
#include "settings/settings.h"
#include "support/cartridge.h"
#include "support/console_memory.h"
#include "support/file_faults.h"
#include "support/gbi_words.h"

namespace menu_test {

namespace menu = fh::menu;
namespace map = kalvo::memory_map;
namespace g2 = fh_test::gbi::f3dex2;
namespace rdp = fh_test::gbi::rdp;
using fh::HostSettings;
using fh::MenuAnswer;
using fh::MenuCommand;

// Fixture for tests of the menu and the settings it changes. The menu's open state and the
// settings record are global, so both are put back before each test, and settings are loaded from
// a folder that belongs to the test alone.
class OptionsMenu : public testing::Test {
protected:
    void SetUp() override {
        // A menu left open by an earlier test is closed first, because closing can save pending
        // changes and must not write them into this test's folder.
        close();
        std::string message;
        ASSERT_TRUE(fh::load_settings(folder.path(), message)) << message;
        // The load ties the settings to the folder; the record is then set to the defaults, so a
        // test starts from known values such as volume 100.
        fh::get_settings() = HostSettings{};
    }
    // Closing may still write the settings file, so it happens here, while the folder member
    // exists.
    void TearDown() override { close(); }

    // Sends back until the menu reports itself closed, so it does nothing on a closed menu. It
    // relies on back closing the menu; otherwise the loop would not end. Pending changes are saved
    // on the way.
    static void close() {
        while (menu::menu_is_open()) menu::menu_command(MenuCommand::back);
    }
    static MenuAnswer send(MenuCommand command) { return menu::menu_command(command); }
    // Needs a closed menu: the toggle then opens it with item 0 selected, and one down per step
    // reaches the item. On an open menu the toggle would close it and the downs would be ignored.
    static void open_at(int32_t item) {
        send(MenuCommand::toggle);
        for (int32_t i = 0; i < item; ++i) send(MenuCommand::down);
    }
    // The record as the settings file now has it.
    HostSettings saved() {
        // Loading overwrites the live record, so it is kept here and put back at the end. The
        // defaults go in before the load, so a key the file lacks reads as its default and not as
        // the live value.
        const HostSettings now = fh::get_settings();
        fh::get_settings() = HostSettings{};
        std::string message;
        EXPECT_TRUE(fh::load_settings(folder.path(), message)) << message;
        const HostSettings file = fh::get_settings();
        fh::get_settings() = now;
        return file;
    }

    fh_test::TempFolder folder;
};

TEST_F(OptionsMenu, OpeningClosingAndMoving) {
    EXPECT_EQ(send(MenuCommand::down), MenuAnswer::nothing);
    EXPECT_FALSE(menu::menu_is_open()) << "only the toggle opens the menu";

    // The ten items wrap: up from 0 gives 9 and down from 9 gives 0. Ok on item 1 changes a value
    // and leaves the menu open, while ok on item 0 closes it. Opening again starts at item 0 even
    // after closing at item 1, and a command value outside the known ones changes nothing.
    struct Step {
        MenuCommand command;
        bool open;
        int32_t selection;
    } steps[] = {
        {MenuCommand::toggle, true, 0}, {MenuCommand::up, true, 9},   {MenuCommand::down, true, 0},
        {MenuCommand::down, true, 1},   {MenuCommand::ok, true, 1},   {MenuCommand::toggle, false, 1},
        {MenuCommand::toggle, true, 0}, {MenuCommand::up, true, 9},   {MenuCommand::down, true, 0},
        {MenuCommand::ok, false, 0},    {MenuCommand::toggle, true, 0}, {static_cast<MenuCommand>(7), true, 0},
        {MenuCommand::back, false, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        send(steps[i].command);
        EXPECT_EQ(menu::menu_is_open(), steps[i].open);
        // The selection is compared just while the menu is open; the number in a closing row is a
        // filler.
        if (steps[i].open) {
            EXPECT_EQ(menu::menu_selection(), steps[i].selection);
        }
    }

    // Installed, the event loop's query and commands reach it.
    menu::install_menu();
    fh::send_menu_command(MenuCommand::toggle);
    EXPECT_TRUE(fh::menu_is_open());
    fh::send_menu_command(MenuCommand::back);
    EXPECT_FALSE(fh::menu_is_open());
    // The hooks are global, so they are emptied again and later tests do not reach the menu
    // through them.
    fh::set_menu_hooks({});
}

// Every item's rule and value text, from left, right and ok.
TEST_F(OptionsMenu, ItemRules) {
    // Volume moves by 5 and stops at 0 and 100: 98 goes to 100, 3 goes to 0, and at a limit the
    // answer is nothing. The other settings wrap round, so msaa 0 left gives 8x and 8 right gives
    // Off. A value outside the list counts as the first choice: resolution 4x moves as auto does,
    // to 1x on the right and 2x on the left.
    struct Row {
        const char* name;
        int32_t item;
        void (*before)(HostSettings&);
        MenuCommand command;
        MenuAnswer answer;
        const char* value_after;
    } rows[] = {
        {"volume 98 right", 1, [](HostSettings& s) { s.volume = 98; }, MenuCommand::right, MenuAnswer::value_changed, "100"},
        {"volume 100 right", 1, [](HostSettings& s) { s.volume = 100; }, MenuCommand::right, MenuAnswer::nothing, "100"},
        {"volume 0 left", 1, [](HostSettings& s) { s.volume = 0; }, MenuCommand::left, MenuAnswer::nothing, "0"},
        {"volume 3 left", 1, [](HostSettings& s) { s.volume = 3; }, MenuCommand::left, MenuAnswer::value_changed, "0"},
        {"volume ok", 1, [](HostSettings& s) { s.volume = 50; }, MenuCommand::ok, MenuAnswer::value_changed, "55"},
        {"window", 2, [](HostSettings& s) { s.fullscreen = false; }, MenuCommand::left, MenuAnswer::value_changed, "Fullscreen"},
        {"full screen", 2, [](HostSettings& s) { s.fullscreen = true; }, MenuCommand::ok, MenuAnswer::value_changed, "Window"},
        {"aspect original", 3, [](HostSettings& s) { s.aspect = "original"; }, MenuCommand::right, MenuAnswer::value_changed, "Widescreen"},
        {"aspect expand", 3, [](HostSettings& s) { s.aspect = "expand"; }, MenuCommand::left, MenuAnswer::value_changed, "Original 4:3"},
        {"aspect unknown", 3, [](HostSettings& s) { s.aspect = "odd"; }, MenuCommand::right, MenuAnswer::value_changed, "Widescreen"},
        {"resolution auto right", 4, [](HostSettings& s) { s.resolution = "auto"; }, MenuCommand::right, MenuAnswer::value_changed, "1x"},
        {"resolution auto left", 4, [](HostSettings& s) { s.resolution = "auto"; }, MenuCommand::left, MenuAnswer::value_changed, "2x"},
        {"resolution 2x right", 4, [](HostSettings& s) { s.resolution = "2x"; }, MenuCommand::right, MenuAnswer::value_changed, "Match window"},
        {"resolution unknown right", 4, [](HostSettings& s) { s.resolution = "4x"; }, MenuCommand::right, MenuAnswer::value_changed, "1x"},
        {"resolution unknown left", 4, [](HostSettings& s) { s.resolution = "4x"; }, MenuCommand::left, MenuAnswer::value_changed, "2x"},
        {"msaa 0 right", 5, [](HostSettings& s) { s.msaa = 0; }, MenuCommand::right, MenuAnswer::value_changed, "2x"},
        {"msaa 0 left", 5, [](HostSettings& s) { s.msaa = 0; }, MenuCommand::left, MenuAnswer::value_changed, "8x"},
        {"msaa 8 right", 5, [](HostSettings& s) { s.msaa = 8; }, MenuCommand::right, MenuAnswer::value_changed, "Off"},
        {"msaa 3 right", 5, [](HostSettings& s) { s.msaa = 3; }, MenuCommand::right, MenuAnswer::value_changed, "2x"},
        {"msaa 3 left", 5, [](HostSettings& s) { s.msaa = 3; }, MenuCommand::left, MenuAnswer::value_changed, "8x"},
        {"frame rate", 6, [](HostSettings& s) { s.framerate = "original"; }, MenuCommand::right, MenuAnswer::value_changed, "Match display"},
        {"frame rate back", 6, [](HostSettings& s) { s.framerate = "display"; }, MenuCommand::right, MenuAnswer::value_changed, "Original 30"},
        {"sticks", 7, [](HostSettings& s) { s.sticks = "twin"; }, MenuCommand::right, MenuAnswer::value_changed, "N64 layout"},
        {"sticks back", 7, [](HostSettings& s) { s.sticks = "n64"; }, MenuCommand::left, MenuAnswer::value_changed, "Twin stick"},
        {"look", 8, [](HostSettings& s) { s.invert_look = false; }, MenuCommand::right, MenuAnswer::value_changed, "Up looks up"},
        {"look back", 8, [](HostSettings& s) { s.invert_look = true; }, MenuCommand::right, MenuAnswer::value_changed, "Original"},
        {"resume right", 0, [](HostSettings&) {}, MenuCommand::right, MenuAnswer::nothing, ""},
        {"quit left", 9, [](HostSettings&) {}, MenuCommand::left, MenuAnswer::nothing, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Closing saves and clears the key changed by the previous row, so the count of changed
        // keys below belongs to this row. It also lets open_at start from a closed menu.
        close();
        // The starting value is written straight into the record, past the menu, so it does not
        // count as a changed key.
        row.before(fh::get_settings());
        open_at(row.item);
        EXPECT_EQ(send(row.command), row.answer);
        EXPECT_EQ(menu::menu_value_text(row.item), row.value_after);
        const bool changed = row.answer == MenuAnswer::value_changed;
        EXPECT_EQ(menu::changed_setting_keys().size(), changed ? 1u : 0u);
        // Left and right on the first and last items do nothing; those two items act on ok.
        EXPECT_TRUE(menu::menu_is_open());
    }
}

// Changing the volume twice and the window mode once saves exactly those two
// keys, in the order of their first change.
TEST_F(OptionsMenu, ChangedKeysAreSavedOnClose) {
    // Volume goes 90, 95 and back to 90. The default is 100, so reading 90 from the file later
    // proves the key was written although it ended where it began.
    fh::get_settings().volume = 90;
    open_at(1);
    send(MenuCommand::right);
    send(MenuCommand::down);
    send(MenuCommand::ok);
    send(MenuCommand::up);
    send(MenuCommand::left);
    // The second volume change neither adds the key again nor moves it behind fullscreen.
    EXPECT_EQ(menu::changed_setting_keys(), (std::vector<std::string>{"volume", "fullscreen"}));
    fh::get_settings().msaa = 8;  // changed elsewhere, not by the menu: not saved
    send(MenuCommand::back);
    EXPECT_TRUE(menu::changed_setting_keys().empty());
    const HostSettings file = saved();
    EXPECT_EQ(file.volume, 90);
    EXPECT_TRUE(file.fullscreen);
    EXPECT_EQ(file.msaa, HostSettings{}.msaa);
}

// Quitting saves the pending changes before it answers.
TEST_F(OptionsMenu, QuitSavesFirst) {
    fh::get_settings().volume = 40;
    open_at(1);
    // Volume 40 becomes 35; the two ups then go from item 1 to 0 and wrap to 9, the quit item.
    send(MenuCommand::left);
    send(MenuCommand::up);
    send(MenuCommand::up);
    EXPECT_EQ(menu::menu_selection(), 9);
    EXPECT_EQ(send(MenuCommand::ok), MenuAnswer::quit_game);
    EXPECT_FALSE(menu::menu_is_open());
    EXPECT_EQ(saved().volume, 35);
}

// A save that fails keeps the changed keys, so the next close saves them.
TEST_F(OptionsMenu, FailedSaveKeepsTheChanges) {
    open_at(1);
    // Volume drops from the default 100 to 95, which leaves one key waiting to be saved.
    send(MenuCommand::left);
    {
        // Creating the temporary settings file fails with a full-disk error until this block ends,
        // so just the first close is affected.
        fh_test::ScopedFileFailure full(kalvo::FileStep::create_temp, "settings.cfg.temp", ENOSPC);
        testing::internal::CaptureStderr();
        send(MenuCommand::back);
        const std::string err = testing::internal::GetCapturedStderr();
        // A result of 0 from rfind with start 0 means the text begins with this prefix; the rest
        // of the message is left unchecked.
        EXPECT_EQ(err.rfind("[fh] Could not write ", 0), 0u) << err;
    }
    EXPECT_FALSE(menu::menu_is_open());
    EXPECT_EQ(menu::changed_setting_keys(), (std::vector<std::string>{"volume"}));
    // The file has no new volume, so the default 100 comes back, while the live record keeps 95
    // for the retry.
    EXPECT_EQ(saved().volume, 100);

    // Nothing is changed between this open and close, so the save that follows comes from the key
    // kept after the failure.
    send(MenuCommand::toggle);
    send(MenuCommand::back);
    EXPECT_TRUE(menu::changed_setting_keys().empty());
    EXPECT_EQ(saved().volume, 95);
}

// ---- drawing ----------------------------------------------------------------

constexpr uint32_t game_list = 0x80100000;
// The two lists lie 64 KiB apart, far more than the few commands written to them, so they cannot
// overlap.
constexpr uint32_t sub_list = 0x80110000;

// Writes display list commands one after the other, 8 bytes each with the first word leading. No
// end is added, so the caller supplies one unless the test wants a list without it.
void write_commands(uint8_t* rdram, uint32_t at, std::initializer_list<fh_test::gbi::Command> commands) {
    for (const auto& c : commands) {
        kalvo::write_u32(rdram, at, c.w0);
        kalvo::write_u32(rdram, at + 4, c.w1);
        at += 8;
    }
}

std::pair<uint32_t, uint32_t> command_at(uint8_t* rdram, uint32_t at) {
    return {kalvo::read_u32(rdram, at), kalvo::read_u32(rdram, at + 4)};
}

// Adds console memory to the menu fixture. The memory outlives a test, so it is cleared in SetUp
// and an untouched word can be recognised by being zero.
class MenuDrawing : public OptionsMenu {
protected:
    void SetUp() override {
        OptionsMenu::SetUp();
        rdram = fh_test::console_memory();
        ASSERT_NE(rdram, nullptr);
        fh_test::clear_console_memory();
    }
    std::pair<uint32_t, uint32_t> menu_command(uint32_t index) const {
        return command_at(rdram, map::menu_display_list_address + 8 * index);
    }
    uint8_t* rdram = nullptr;
};

// The walk finds the full sync in a called list and replaces it there; without a
// full sync the top-level end becomes a branch to the menu; with neither,
// nothing is drawn.
TEST_F(MenuDrawing, MarkerWalk) {
    const auto image = rdp::setColorImage(0, 2, 320, 0x80300000);
    write_commands(rdram, game_list, {image, g2::noop(), g2::dl(sub_list), g2::end()});
    write_commands(rdram, sub_list, {g2::noop(), rdp::fullSync(), g2::end()});
    menu::DlMarkers m = menu::find_dl_markers(rdram, game_list);
    // The sync is the second command of the called list, hence 8 bytes in; the marker gives the
    // place in the inner list, not the place of the call.
    EXPECT_EQ(m.full_sync, sub_list + 8);
    EXPECT_EQ(m.image_width, 320u);

    open_at(0);
    menu::draw_menu(rdram, game_list);
    // The sync is overwritten by a call (DE00), not a branch, so the processor comes back and the
    // game's remaining commands still run. The displaced sync is issued by the menu list itself,
    // as its last command before the end at index 243.
    EXPECT_EQ(command_at(rdram, sub_list + 8), std::make_pair(0xDE000000u, map::menu_display_list_address));
    EXPECT_EQ(command_at(rdram, game_list + 24), std::make_pair(0xDF000000u, 0u));
    EXPECT_EQ(menu_command(242), std::make_pair(0xE9000000u, 0u));
    EXPECT_EQ(menu_command(243), std::make_pair(0xDF000000u, 0u));

    // Without a full sync: the end, found after the call returned, is the place.
    fh_test::clear_console_memory();
    write_commands(rdram, game_list, {image, g2::dl(sub_list), g2::end()});
    write_commands(rdram, sub_list, {g2::noop(), g2::end()});
    m = menu::find_dl_markers(rdram, game_list);
    // The end of the called list returns to the caller, so the marker is the end at the third
    // command of the game list.
    EXPECT_EQ(m.full_sync, 0u);
    EXPECT_EQ(m.end, game_list + 16);
    menu::draw_menu(rdram, game_list);
    // DE01 branches without a return, so the menu list's own end now finishes the whole list. With
    // no sync to carry over, that end moves up to index 242.
    EXPECT_EQ(command_at(rdram, game_list + 16), std::make_pair(0xDE010000u, map::menu_display_list_address));
    EXPECT_EQ(menu_command(242), std::make_pair(0xDF000000u, 0u));

    // A branch away before the end leaves no place: the end it reaches is not
    // the game list's own.
    fh_test::clear_console_memory();
    write_commands(rdram, game_list, {image, g2::branch(sub_list), g2::end()});
    write_commands(rdram, sub_list, {g2::noop(), g2::end()});
    m = menu::find_dl_markers(rdram, game_list);
    EXPECT_EQ(m.full_sync, 0u);
    EXPECT_EQ(m.end, 0u);
    menu::draw_menu(rdram, game_list);
    EXPECT_EQ(menu_command(0), std::make_pair(0u, 0u)) << "no menu list written";

    // Lists that never end are walked only so far, and get no menu.
    fh_test::clear_console_memory();
    // Cleared memory holds no end command, so the walk has to give up by its own limit and reports
    // no place.
    EXPECT_EQ(menu::find_dl_markers(rdram, game_list).end, 0u);
    // A list calling itself is followed only 13 levels deep.
    write_commands(rdram, game_list, {g2::dl(game_list), g2::end()});
    // At the depth limit the call is passed over and the walk goes on to the end at offset 8. Each
    // level returns to that same address, so the outermost end is found there too.
    EXPECT_EQ(menu::find_dl_markers(rdram, game_list).end, game_list + 8);

    // A closed menu draws nothing.
    close();
    fh_test::clear_console_memory();
    // The list has a full sync, so an open menu would have been hooked in here; both the sync and
    // the menu's memory must stay as they were.
    write_commands(rdram, game_list, {image, rdp::fullSync(), g2::end()});
    menu::draw_menu(rdram, game_list);
    EXPECT_EQ(command_at(rdram, game_list + 8), std::make_pair(0xE9000000u, 0u));
    EXPECT_EQ(menu_command(0), std::make_pair(0u, 0u));
}

// The menu list for a 320-wide colour image (s = 2/3) and for one narrower than
// 160 (s = 1). Expected words were worked out by hand from the design layout.
TEST_F(MenuDrawing, ListWords) {
    // Rectangle words hold x and y in quarter pixels, lower right corner first. The frame's right
    // edge is 412 in the layout: 1648 (0x670) at s = 1, and 1648 * 2/3 rounded to 1099 (0x44B) at
    // 320 wide. The texture step is 2/s with 0x400 as one, since a 256-texel bitmap covers 128
    // layout units: 0x800 at s = 1 and 0xC00 at s = 2/3.
    struct Row {
        uint32_t width;
        uint32_t scissor, frame_lr, frame_ul, panel_lr, panel_ul, bar_lr, bar_ul, title_lr, title_ul, step;
    } rows[] = {
        {320, 0x005003C0, 0xF644B37B, 0x000B5045, 0xF6445375, 0x000BB04B, 0xF64350EB, 0x000CB0B5, 0xE432B08B,
         0x001D506B, 0x0C000C00},
        {120, 0x007805A0, 0xF6670538, 0x00110068, 0xF6668530, 0x00118070, 0xF6650160, 0x00130110, 0xE44C00D0,
         0x002C00A0, 0x08000800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        fh_test::clear_console_memory();
        write_commands(rdram, game_list, {rdp::setColorImage(0, 2, row.width, 0x80300000), rdp::fullSync(), g2::end()});
        // The menu is still open from the previous row, so it is closed before open_at, whose
        // toggle would otherwise shut it.
        close();
        open_at(0);
        menu::draw_menu(rdram, game_list);
        // The order is the painting order: frame, panel, selection bar, then the texts, with later
        // items covering earlier ones. The fill colour is set before each rectangle.
        const std::vector<std::pair<uint32_t, uint32_t>> want = {
            {0xE7000000, 0},
            {0xEF002CF0, 0x00504240},
            {0xED000000, row.scissor},
            {0xFCFFFFFF, 0xFFFDF6FB},
            {0xFA000000, 0xC8AA3CFF},
            {row.frame_lr, row.frame_ul},
            {0xFA000000, 0x161630FF},
            {row.panel_lr, row.panel_ul},
            {0xFA000000, 0xC82828FF},
            {row.bar_lr, row.bar_ul},
            {0xFCFF97FF, 0xFF2DFEFF},
            {0xFA000000, 0xFFE146FF},
            {0xFD900000, 0x80C10000},
            {0xF5900000, 0x07000000},
            {0xE6000000, 0},
            {0xF3000000, 0x075FF080},
            {0xE7000000, 0},
            {0xF5802000, 0x00080200},
            {0xF2000000, 0x003FC05C},
            {row.title_lr, row.title_ul},
            {0xE1000000, 0},
            {0xF1000000, row.step},
            // The first label, selected, from slot 1.
            {0xFA000000, 0xFFF05AFF},
            {0xFD900000, 0x80C11000},
        };
        // Just the start of the list is compared word by word; later texts repeat the same
        // 11-command pattern and are sampled below.
        for (uint32_t i = 0; i < want.size(); ++i) EXPECT_EQ(menu_command(i), want[i]) << i;
        // Second label unselected; the hints in the small font close the texts.
        EXPECT_EQ(menu_command(22 + 11), std::make_pair(0xFA000000u, 0xEBEBEBFFu));
        // Texts start at index 11 and take 11 commands each, colour first and texture address
        // second. The title, ten labels and eight values are texts 0 to 18, so the hints are texts
        // 19 and 20, at 220 and 231, and the list goes on at 242.
        EXPECT_EQ(menu_command(11 + 19 * 11), std::make_pair(0xFA000000u, 0xAAAABEFFu));
        EXPECT_EQ(menu_command(11 + 19 * 11 + 1), std::make_pair(0xFD900000u, map::menu_text_texture_address(21)));
        EXPECT_EQ(menu_command(11 + 20 * 11 + 1), std::make_pair(0xFD900000u, map::menu_text_texture_address(22)));
    }
}

// The selection bar follows the selection; a value that is empty is not drawn.
TEST_F(MenuDrawing, SelectionAndValues) {
    // A width of 120 gives scale 1, so layout coordinates appear in the words unrounded, simply
    // times 4.
    write_commands(rdram, game_list, {rdp::setColorImage(0, 2, 120, 0x80300000), g2::end()});
    open_at(9);
    menu::draw_menu(rdram, game_list);
    // Row 9: y = 270, bar (76, 266)-(404, 286) at scale 1.
    EXPECT_EQ(menu_command(9), std::make_pair(0xF6650000u | 286 * 4, (76u * 4) << 12 | 266 * 4));
    // Values of items 1 to 8 follow the ten labels: the value of item 1 in slot 4.
    EXPECT_EQ(menu_command(11 + 11 * 11 + 1).second, map::menu_text_texture_address(4));
    // This is the colour command of the same text. Item 0 has no value, so it takes up no
    // commands, yet slot numbers stay fixed: label 1 + 2 * item and value 2 + 2 * item, which puts
    // item 1's value in slot 4.
    EXPECT_EQ(menu_command(11 + 11 * 11).second, 0x5AE6F0FFu);
}

// ---- text ---------------------------------------------------------------------

// The 256 x 24 bitmap of a slot, unpacked from console memory.
std::vector<uint8_t> slot_pixels(uint8_t* rdram, uint32_t slot) {
    std::vector<uint8_t> pixels(256 * 24);
    for (uint32_t i = 0; i < 256 * 24 / 2; ++i) {
        // A byte holds two 4-bit pixels, the left one in the high half. read_u8 takes a console
        // address, so the host's byte order does not show here.
        const uint8_t byte = kalvo::read_u8(rdram, map::menu_text_texture_address(slot) + i);
        pixels[2 * i] = byte >> 4;
        pixels[2 * i + 1] = byte & 15;
    }
    return pixels;
}

// Bounds of the drawn pixels, all inclusive. The starting values lie outside the bitmap on the
// opposite sides, so the first inked pixel sets all four, and right = -1 means that nothing was
// drawn.
struct Ink {
    int left = 256, right = -1, top = 24, bottom = -1;
};
Ink ink_of(const std::vector<uint8_t>& pixels) {
    // Pixels run from 0 to 15 and count from 8 up, so faint smoothed edges do not widen the
    // bounds.
    Ink ink;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 256; ++x)
            if (pixels[static_cast<size_t>(y * 256 + x)] >= 8) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

TEST(MenuText, PackingPutsTheFirstPixelHighInConsoleByteOrder) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    std::vector<uint8_t> coverage(256 * 24, 0);
    coverage[0] = 0xF0;
    coverage[1] = 0x1F;  // only the top four bits count
    coverage[2] = 0x80;
    coverage[3] = 0x7F;
    coverage[256 * 24 - 1] = 0xFF;
    menu::pack_menu_text(rdram, 3, coverage.data());
    // The raw host bytes are read here on purpose. Each 32-bit word is stored byte-reversed, so
    // console byte n sits at host byte n ^ 3 and the first byte appears at index 3.
    const uint8_t* host = kalvo::host_address(rdram, map::menu_text_texture_address(3));
    EXPECT_EQ(host[3], 0xF1);
    // Coverage 0x80 and 0x7F keep their top halves, 8 and 7, and form 0x87 at console byte 1, host
    // byte 2.
    EXPECT_EQ(host[2], 0x87);
    EXPECT_EQ(host[1], 0x00);
    EXPECT_EQ(host[3072 - 4], 0x0F) << "the last byte, at address 3071 ^ 3";
}

TEST(MenuText, AlignmentFontsAndClipping) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    // The menu's mutex is held for the whole test, around the direct calls to render_menu_text.
    std::lock_guard lock(menu::menu_mutex());
    menu::render_menu_text(rdram, 25, "SETTINGS", menu::TextAlign::centre, menu::large_font);
    const Ink centre = ink_of(slot_pixels(rdram, 25));
    ASSERT_GE(centre.right, 0) << "no text drawn";
    // Centred text leaves equal margins: the left one is the first inked column, the right one is
    // 255 minus the last.
    EXPECT_NEAR(centre.left, 255 - centre.right, 3);
    // Capitals sit in the middle of the line: about as far from the top as from the bottom.
    EXPECT_NEAR(centre.top, 23 - centre.bottom, 6);
    const int large_height = centre.bottom - centre.top;

    menu::render_menu_text(rdram, 26, "SETTINGS", menu::TextAlign::left, menu::small_font);
    const Ink left = ink_of(slot_pixels(rdram, 26));
    // The same word in the small font must hug the left edge and be both lower and narrower than
    // in the large one.
    EXPECT_LE(left.left, 3);
    EXPECT_LT(left.bottom - left.top, large_height);
    EXPECT_LT(left.right - left.left, centre.right - centre.left);

    menu::render_menu_text(rdram, 27, "SETTINGS", menu::TextAlign::right, menu::large_font);
    const Ink right = ink_of(slot_pixels(rdram, 27));
    EXPECT_GE(right.right, 251);
    // Alignment just shifts the text, so its width matches that of the centred drawing to within a
    // pixel.
    EXPECT_NEAR(right.right - right.left, centre.right - centre.left, 1);

    // Far wider than the bitmap: cut at both sides, nothing outside it written.
    const std::string wide(60, 'W');
    // A mark in the first word of the next slot shows whether drawing slot 28 runs on into slot
    // 29.
    kalvo::write_u32(rdram, map::menu_text_texture_address(29), 0x12345678);
    menu::render_menu_text(rdram, 28, wide, menu::TextAlign::centre, menu::large_font);
    const Ink clipped = ink_of(slot_pixels(rdram, 28));
    // Ink at both edges shows that the overlong text was cut on each side, not shrunk or moved to
    // start at the left.
    EXPECT_LE(clipped.left, 2);
    EXPECT_GE(clipped.right, 253);
    EXPECT_EQ(kalvo::read_u32(rdram, map::menu_text_texture_address(29)), 0x12345678u);
}

// A slot is drawn again only when its text, alignment or font changes.
TEST(MenuText, UnchangedSlotsAreNotRedrawn) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    std::lock_guard lock(menu::menu_mutex());
    const uint32_t texture = map::menu_text_texture_address(30);
    // Fills the slot so that the first row below meets an identical text, alignment and font.
    menu::render_menu_text(rdram, 30, "Cached", menu::TextAlign::left, menu::large_font);
    // The rows depend on their order: each is compared with what the slot was last drawn with, and
    // the rows that redraw differ from it in one property alone.
    struct Row {
        const char* text;
        menu::TextAlign align;
        int32_t font;
        bool drawn;
    } rows[] = {
        {"Cached", menu::TextAlign::left, menu::large_font, false},
        {"Cached", menu::TextAlign::right, menu::large_font, true},
        {"Cached", menu::TextAlign::right, menu::small_font, true},
        {"Cached!", menu::TextAlign::right, menu::small_font, true},
        {"Cached!", menu::TextAlign::right, menu::small_font, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A mark in a corner the text never reaches.
        kalvo::write_u8(rdram, texture, 0xAB);
        // A redraw replaces the whole bitmap and so wipes the mark, while a skipped one leaves
        // 0xAB in place. That is how the test tells them apart without looking at the text.
        menu::render_menu_text(rdram, 30, row.text, row.align, row.font);
        EXPECT_EQ(kalvo::read_u8(rdram, texture) != 0xAB, row.drawn);
    }
}

}  // namespace
