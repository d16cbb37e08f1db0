// The controller-pak screen's words (pak_screen_state) and the save record, as
// the screen, its page callbacks and the save record's routines share them.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game::pak_screen {

// ---- pak_screen_state --------------------------------------------------------------
inline constexpr uint32_t active = 0x800BDB78;   // s32
inline constexpr uint32_t success = 0x800BDB7C;  // s32
inline constexpr uint32_t state = 0x800BDB80;    // s16
inline constexpr uint32_t kind = 0x80103BCC;     // s32: 0 load, 1 save, 2 manage
inline constexpr uint32_t top_count = 0x80103BD0;  // s16
inline constexpr uint32_t presence = 0x80103BD4;   // f32
inline constexpr uint32_t notes = 0x80103BD8;      // 16 x pak_note_entry
inline constexpr uint32_t note_count = 0x80103D98;
inline constexpr uint32_t selected = 0x80103D9C;
inline constexpr uint32_t first_row = 0x80103DA0;
inline constexpr uint32_t label = 0x80103DA4;         // 8 bytes
inline constexpr uint32_t free_pages = 0x80103DAC;
inline constexpr uint32_t pages_needed = 0x80103DB0;
inline constexpr uint32_t empty_slot = 0x80103DB4;  // s16, -1 none
inline constexpr uint32_t own_note = 0x80103DB6;    // s16
inline constexpr uint32_t page = 0x80103DB8;
inline constexpr uint32_t success_mode = 0x80103DBC;
inline constexpr uint32_t fade_on_leave = 0x80103DC0;
inline constexpr uint32_t rumble_flag = 0x80103DC4;
inline constexpr uint32_t controller = 0x80103DC8;
inline constexpr uint32_t option = 0x80103DCC;  // s16
inline constexpr uint32_t pad = 0x80103DD0;     // the driving controller record
inline constexpr uint32_t operation = 0x80103DD4;
inline constexpr uint32_t failure_mode = 0x80103DD8;
inline constexpr uint32_t message = 0x80103DDC;  // s16, -1 none
inline constexpr uint32_t pulse_counter = 0x80103DE0;
inline constexpr uint32_t status = 0x80103DE4;
inline constexpr uint32_t delay = 0x80103DE8;
inline constexpr uint32_t back_opened = 0x80103DEC;
inline constexpr uint32_t focus = 0x80103DF0;
inline constexpr uint32_t answer = 0x80103DF8;
inline constexpr uint32_t notice_timer = 0x80103DFC;  // f32
// The note list and the words after it up to the two note indexes, cleared together.
inline constexpr uint32_t cleared_bytes = 480;
inline constexpr uint32_t rows_shown = 8;
inline constexpr int32_t last_note = 15;

// States.
inline constexpr int16_t browse = 0, delete_pending = 1, save_pending = 2, prompt_pending = 3, leaving = 4;
// Kinds.
inline constexpr int32_t kind_load = 0, kind_save = 1, kind_manage = 2;
// Pending operations.
inline constexpr int32_t op_none = 0, op_saved = 1, op_loaded = 2;

// ---- the templates of the screen and its notices ---------------------------------------
inline constexpr uint32_t screen_template = 0x00415EA0;
inline constexpr uint32_t notice_damaged = 0x004160F8;
inline constexpr uint32_t notice_no_note = 0x00416310;
inline constexpr uint32_t notice_full = 0x00416398;
inline constexpr uint32_t confirm_delete = 0x00416420;
inline constexpr uint32_t confirm_save_new = 0x004164A8;
inline constexpr uint32_t confirm_save_over = 0x00416530;
inline constexpr uint32_t notice_changed = 0x004165D8;
inline constexpr uint32_t notice_deleted = 0x00416660;
inline constexpr uint32_t notice_loaded = 0x004166E8;
inline constexpr uint32_t notice_saved = 0x00416770;
inline constexpr uint32_t notice_load_failed = 0x004167F8;
inline constexpr uint32_t notice_save_failed = 0x00416880;
inline constexpr uint32_t notice_not_ours = 0x00416908;
inline constexpr uint32_t notice_rumble_swapped = 0x00416990;
inline constexpr uint32_t notice_failure = 0x004169D8;
inline constexpr uint32_t question = 0x004161C0;
inline constexpr uint32_t notice_repair_failed = 0x00416268;

// ---- the save record ---------------------------------------------------------------
inline constexpr uint32_t record = 0x80103A30;
inline constexpr uint32_t record_bytes = 412;
inline constexpr uint32_t version = 11;
// The game's note name text the save is written under.
inline constexpr uint32_t note_name = 0x800BC0EC;

// ---- words of other areas ------------------------------------------------------------
inline constexpr uint32_t game_state = 0x800C2760;
inline constexpr uint32_t current_mode = 0x800CD340;
inline constexpr uint32_t freeze = 0x800CD360;
inline constexpr uint32_t main_list = 0x800CC4B0;
inline constexpr uint32_t exit_reason = 0x800AB6C0;      // game_exit_reason
inline constexpr uint32_t restore_pending = 0x800AB6C4;  // save_restore_pending
inline constexpr uint32_t frame_time_factor = 0x800AB698;
inline constexpr uint32_t controllers = 0x800E3EB0;
inline constexpr uint32_t controller_bytes = 560;
inline constexpr uint32_t controller_count = 4;
inline constexpr uint32_t buttons = 0xC4;  // pressed-button word of a controller record
inline constexpr uint32_t button_z = 0x2000;

// ---- shared steps ------------------------------------------------------------------
struct Listing {
    int32_t listed;  // the listing's result: the entry count, or a negative status
    bool own;        // the game's own note was found
};
// Lists the current pak's notes into the screen's list and scans them for the last
// empty slot and the game's own note (stopping there when asked).
Listing list_notes(uint8_t* rdram, kalvo_context* ctx, bool stop_at_own);

}  // namespace game::pak_screen
