// The game's save note on the controller pak: one state record for the pak in
// use with a status byte per controller, the probe that follows paks plugged in
// and pulled out, the set-up of a newly found pak, the listing of its 16 notes,
// and reading, writing, deleting and repairing. Every routine that reaches the pak
// holds the controller lock and refreshes the controllers first, and lets go of
// the lock on every way out. The save data is kept in chunks of up to 1023 bytes,
// each followed by a check byte and read back up to four times.
#include <algorithm>
#include <iterator>

#include "front_end/front_end.h"
#include "front_end/pak.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace pak;
namespace ct = kernel::cont;
namespace cr = kernel::cont_record;

constexpr uint32_t locals = 0x18;

// The file-system results 0 to 11 as game status codes; anything else is -7.
// Code 2 (another pak is in) is no success: the write or read reached a pak that
// was not the one listed, and -3 makes the probe open it again.
constexpr int8_t status_of_code[] = {0, -3, -3, -7, -6, -7, -7, -9, -10, -7, -4, -12};

int32_t code_of(uint32_t v0) { return static_cast<int32_t>(v0); }
int32_t current(uint8_t* rdram) { return read_s32(rdram, state::current); }
uint32_t status_byte(int32_t controller) { return state::status + static_cast<uint32_t>(controller); }
int8_t status_of(uint8_t* rdram, int32_t controller) { return read_s8(rdram, status_byte(controller)); }
void set_status(uint8_t* rdram, int32_t controller, int8_t v) {
    write_u8(rdram, status_byte(controller), static_cast<uint8_t>(v));
}
uint32_t note_state_of(int32_t slot) { return state::notes + note_state::bytes * static_cast<uint32_t>(slot); }
// The controller's record; the current controller is 4 once no usable pak was
// found, and there is no record of that number.
bool has_record(int32_t controller) { return controller >= 0 && controller < static_cast<int32_t>(ct::controllers); }
uint32_t controller_record(int32_t controller) { return ct::records + cr::size * static_cast<uint32_t>(controller); }
void set_rumble_word(uint8_t* rdram, int32_t controller, uint32_t v) {
    if (has_record(controller)) write_u32(rdram, controller_record(controller) + cr::rumble_pak, v);
}

void lock(uint8_t* rdram, kalvo_context* ctx) {
    call(cont_lock, rdram, ctx, {1});
    call(cont_read_now, rdram, ctx, {});
}
void unlock(uint8_t* rdram, kalvo_context* ctx) { call(cont_unlock, rdram, ctx, {0, 0}); }
int8_t status_from_code(uint8_t* rdram, kalvo_context* ctx, int32_t code) {
    return static_cast<int8_t>(code_of(call(pak_status_from_pfs, rdram, ctx, {static_cast<uint32_t>(code)})));
}

uint8_t check_byte(uint8_t* rdram, uint32_t address, uint32_t n) {
    uint8_t v = 0x27;
    for (uint32_t i = 0; i < n; ++i) v = static_cast<uint8_t>(v ^ (i & 0xFF) ^ read_u8(rdram, address + i));
    return v;
}
// A chunk of n data bytes goes over the pak as the smallest multiple of 64 above n.
uint32_t chunk_transfer(uint32_t n) { return (n + 64) & 0x7C0; }

// Opens controller c's pak into the state's record. An ID that cannot be used may
// be a rumble pak answering: then the controller's rumble word is set and the
// result is "no pak".
int32_t open_pak(uint8_t* rdram, kalvo_context* ctx, int32_t c) {
    const uint32_t port = static_cast<uint32_t>(c);
    int32_t code = code_of(call(osPfsInitPak, rdram, ctx, {ct::si_queue, state::record, port}));
    if (code != no_id) return code;
    const bool rumble = has_record(c) &&
                        code_of(call(vornic::osMotorInit_kalvo, rdram, ctx,
                                     {ct::si_queue, controller_record(c) + cr::motor, port})) == 0;
    set_rumble_word(rdram, c, rumble ? 1 : 0);
    return rumble ? no_pak : code;
}

// The free pages of the opened pak into the state; 0 when it did not open.
void count_free_pages(uint8_t* rdram, kalvo_context* ctx) {
    constexpr uint32_t frame = locals + 8;
    const uint32_t bytes = kalvo::open_frame(ctx, frame) + locals;
    write_u32(rdram, bytes, 0);
    const int32_t code = code_of(call(pfs_free_blocks, rdram, ctx, {state::record, bytes}));
    write_u32(rdram, state::free_pages, code == ok ? read_u32(rdram, bytes) / page_bytes : 0);
    kalvo::close_frame(ctx, frame);
}

// Under the lock: opens controller c's pak, gives its status byte the result and
// counts the free pages.
void set_up(uint8_t* rdram, kalvo_context* ctx, int32_t c) {
    lock(rdram, ctx);
    set_status(rdram, c, status_ok);
    const int32_t code = open_pak(rdram, ctx, c);
    set_status(rdram, c, status_from_code(rdram, ctx, code));
    count_free_pages(rdram, ctx);
    unlock(rdram, ctx);
}

// The pak character of code c (the listing accepts codes 15 to 65).
uint8_t pak_char(uint8_t* rdram, uint32_t code) { return read_u8(rdram, char_table - first_char_code + code); }
bool decodable(uint32_t code) { return code >= first_char_code && code <= last_decoded_code; }

// One position of the listing from note-state record n, filled by pfs_file_state.
void list_note(uint8_t* rdram, kalvo_context* ctx, uint32_t e, uint32_t n) {
    const uint32_t st = note_state_of(static_cast<int32_t>(n));
    write_u32(rdram, e + entry::size, read_u32(rdram, st + note_state::size));
    uint32_t out = e + entry::name;
    bool replaced = false;
    for (uint32_t i = 0; i < dir::name_bytes; ++i) {
        const uint8_t code = read_u8(rdram, st + note_state::name + i);
        if (code == 0) break;
        if (!decodable(code)) {
            call(sprintf, rdram, ctx, {e + entry::name, text_bad_name});
            replaced = true;
            break;
        }
        write_u8(rdram, out++, pak_char(rdram, code));
    }
    if (!replaced) write_u8(rdram, out, 0);
    const uint8_t letter = read_u8(rdram, st + note_state::extension);
    if (replaced || decodable(letter)) {
        write_u8(rdram, e + entry::extension, pak_char(rdram, letter));
        write_u8(rdram, e + entry::extension + 1, 0);
    }
}

int32_t read_note(uint8_t* rdram, kalvo_context* ctx, int32_t slot, uint32_t destination, int32_t n, uint32_t work) {
    const uint32_t note = read_u32(rdram, state::slots + 4 * static_cast<uint32_t>(slot));
    uint32_t offset = 0;
    for (uint32_t done = 0; n > 0 && done < static_cast<uint32_t>(n);) {
        const uint32_t length = std::min(static_cast<uint32_t>(n) - done, chunk_data);
        int32_t code = ok;
        bool good = false;
        for (uint32_t attempt = 0; attempt < attempts && !good; ++attempt) {
            code = code_of(call_stacked(pfs_read_write_file, rdram, ctx,
                                        {state::record, note, 0, offset, chunk_transfer(length), work}));
            if (code != ok) continue;
            good = check_byte(rdram, work, length) == read_u8(rdram, work + length);
            if (!good) code = bad_check_byte;
        }
        if (!good) {
            set_status(rdram, current(rdram), status_no_pak);
            return code;
        }
        copy_bytes(rdram, destination + done, work, length);
        done += length;
        offset += length + 1;
    }
    return ok;
}

int32_t write_note(uint8_t* rdram, kalvo_context* ctx, uint32_t source, uint32_t n, uint32_t note_word, uint32_t work) {
    int32_t code = code_of(call_stacked(pfs_allocate_file, rdram, ctx,
                                        {state::record, company_code, game_code, state::name, state::extension,
                                         n + ((n + 255) >> 8), note_word}));
    if (code == exists)
        code = code_of(call_stacked(pfs_find_file, rdram, ctx,
                                    {state::record, company_code, game_code, state::name, state::extension, note_word}));
    if (code != ok) return code;
    const uint32_t note = read_u32(rdram, note_word);
    uint32_t offset = 0;
    for (uint32_t done = 0; done < n;) {
        const uint32_t length = std::min(n - done, chunk_data), transfer = chunk_transfer(length);
        copy_bytes(rdram, work, source + done, length);
        write_u8(rdram, work + length, check_byte(rdram, work, length));
        for (uint32_t i = length + 1; i < transfer; ++i) write_u8(rdram, work + i, 0);
        for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
            code = code_of(call_stacked(pfs_read_write_file, rdram, ctx, {state::record, note, 1, offset, transfer, work}));
            if (code == ok) break;
        }
        if (code != ok) return code;
        done += length;
        offset += length + 1;
    }
    return ok;
}

}  // namespace

// pak_note_read 0x00407B40  a0=list slot a1=destination a2=byte count -> v0=game status.
// A chunk that fails four times gives up: the controller is probed afresh.
void pak_note_read(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t slot = static_cast<int32_t>(arg(ctx, 0)), n = static_cast<int32_t>(arg(ctx, 2));
    const uint32_t destination = arg(ctx, 1);
    lock(rdram, ctx);
    if (code_of(call(pak_note_check, rdram, ctx, {static_cast<uint32_t>(slot)})) != 0) {
        unlock(rdram, ctx);
        kalvo::set_result_s32(ctx, status_not_ours);
        return;
    }
    constexpr uint32_t frame = locals + chunk_bytes;
    const uint32_t work = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = read_note(rdram, ctx, slot, destination, n, work);
    kalvo::close_frame(ctx, frame);
    unlock(rdram, ctx);
    kalvo::set_result_s32(ctx, code == ok ? 0 : status_from_code(rdram, ctx, code));
}

// pak_note_write 0x00407D00  a0=name text a1=list slot a2=source a3=byte count
// -> v0=game status. Writes over the game's own note in the slot, or creates one in
// an empty slot with the lowest letter free; another game's note is never touched.
void pak_note_write(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t name = arg(ctx, 0), source = arg(ctx, 2), n = arg(ctx, 3);
    const int32_t slot = static_cast<int32_t>(arg(ctx, 1));
    const int32_t check = code_of(call(pak_note_check, rdram, ctx, {static_cast<uint32_t>(slot)}));
    uint32_t letter = 0;
    if (check == 0) {
        letter = static_cast<uint8_t>(read_u8(rdram, note_state_of(slot) + note_state::extension) - letter_base);
    } else if (check != status_no_pak) {
        kalvo::set_result_s32(ctx, status_refused);
        return;
    } else {
        // The game's notes are known by their codes alone, named or not.
        uint32_t used = 0;
        for (uint32_t i = 0; i < directory_notes; ++i) {
            const uint32_t st = note_state_of(static_cast<int32_t>(i));
            if (read_u16(rdram, st + note_state::company_code) != company_code ||
                read_u32(rdram, st + note_state::game_code) != game_code)
                continue;
            used |= 1u << ((read_u8(rdram, st + note_state::extension) + 6) & 31);
        }
        while (letter < letters && ((used >> letter) & 1) != 0) ++letter;
        if (letter == letters) letter = 0;
    }
    call(pak_name_encode, rdram, ctx, {name, state::name, letter});
    lock(rdram, ctx);
    constexpr uint32_t frame = locals + 8 + chunk_bytes;
    const uint32_t note_word = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = write_note(rdram, ctx, source, n, note_word, note_word + 8);
    kalvo::close_frame(ctx, frame);
    // Whatever happened, the next probe opens and lists the pak afresh.
    set_status(rdram, current(rdram), status_no_pak);
    unlock(rdram, ctx);
    kalvo::set_result_s32(ctx, status_from_code(rdram, ctx, code));
}

// pak_note_list 0x00407FC4  a0=buffer of pak_note_entry a1=buffer size in bytes
// -> v0=entry count, or the game status of a failure other than an unused entry
void pak_note_list(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t buffer = arg(ctx, 0);
    const int32_t size = static_cast<int32_t>(arg(ctx, 1));
    const uint32_t room = size > 0 ? static_cast<uint32_t>(size) : 0;
    // Only the buffer's own bytes are cleared and filled, however small it is.
    for (uint32_t i = 0; i < std::min(room, list_bytes); ++i) write_u8(rdram, buffer + i, 0);
    for (uint32_t i = 0; i < directory_notes * note_state::bytes; i += 4) write_u32(rdram, state::notes + i, 0);
    lock(rdram, ctx);
    int32_t count = 0;
    for (uint32_t n = 0; n < directory_notes; ++n) {
        const uint32_t e = buffer + entry::bytes * n;
        if (entry::bytes * (n + 1) > room) break;
        const int32_t code = code_of(call(pfs_file_state, rdram, ctx, {state::record, n, note_state_of(static_cast<int32_t>(n))}));
        if (code == ok) {
            list_note(rdram, ctx, e, n);
        } else {
            call(sprintf, rdram, ctx, {e + entry::name, text_no_name});
            call(sprintf, rdram, ctx, {e + entry::extension, text_no_extension});
        }
        write_u32(rdram, state::slots + 4 * n, n);
        ++count;
        if (code != ok && code != invalid) {
            unlock(rdram, ctx);
            kalvo::set_result_s32(ctx, status_from_code(rdram, ctx, code));
            return;
        }
    }
    unlock(rdram, ctx);
    kalvo::set_result_s32(ctx, count);
}

// pak_probe_step 0x00408200  once per frame while the pak screen shows -> v0=the
// current controller's status. Paks plugged in show as -8; a controller without
// one is watched for a while before the probe moves on to the next.
void pak_probe_step(uint8_t* rdram, kalvo_context* ctx) {
    int32_t wait = read_s32(rdram, state::wait);
    if (wait >= 8) {
        write_u32(rdram, state::wait, static_cast<uint32_t>(wait - 1));
        kalvo::set_result_s32(ctx, status_no_pak);
        return;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(ct::controllers); ++i) {
        const uint32_t entry_status = ct::status + ct::status_size * static_cast<uint32_t>(i);
        const bool accessory = (read_u8(rdram, entry_status + 2) & 1) != 0;
        const bool answers = (read_u8(rdram, entry_status + 3) & 0x8) == 0;
        if (!accessory || !answers) {
            set_status(rdram, i, status_no_pak);
            set_rumble_word(rdram, i, 0);
        } else if (status_of(rdram, i) == status_no_pak) {
            set_status(rdram, i, status_found);
            wait = 7;
        }
    }
    int32_t c = current(rdram);
    if (status_of(rdram, c) == status_no_pak) {
        const int32_t scan = read_s32(rdram, state::scan);
        if (scan != -1 && scan != -2) {
            write_u32(rdram, state::scan, static_cast<uint32_t>(-1));
            wait = 9;
        }
        write_u32(rdram, state::free_pages, 0);
        if (--wait <= 0) {
            c = c + 1 >= static_cast<int32_t>(ct::controllers) ? 0 : c + 1;
            write_u32(rdram, state::current, static_cast<uint32_t>(c));
            const int32_t budget = read_s32(rdram, state::budget);
            if (budget > 0) write_u32(rdram, state::budget, static_cast<uint32_t>(budget - 1));
            write_u32(rdram, state::scan, static_cast<uint32_t>(budget > 0 ? -1 : -2));
            wait = status_of(rdram, c) == status_no_pak ? 9 : 7;
        }
    } else {
        wait = 7;
    }
    write_u32(rdram, state::wait, static_cast<uint32_t>(wait));
    kalvo::set_result_s32(ctx, status_of(rdram, c));
}

// pak_setup 0x004083D4  -> v0=the current controller's status. Opens a pak the probe
// has just found and counts its free pages.
void pak_setup(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t c = current(rdram);
    set_rumble_word(rdram, c, 0);
    if (status_of(rdram, c) != status_found) {
        kalvo::set_result_s32(ctx, status_of(rdram, c));
        return;
    }
    set_up(rdram, ctx, c);
    kalvo::set_result_s32(ctx, status_of(rdram, c));
}

// pak_probe_all 0x00408514  -> v0=0 with a usable pak made current, else the status
// of the last controller that has something, or -3
void pak_probe_all(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, state::current, 0);
    for (int32_t c = 0; c < static_cast<int32_t>(ct::controllers); ++c) {
        set_up(rdram, ctx, c);
        write_u32(rdram, state::current, static_cast<uint32_t>(c + 1));
    }
    int8_t result = status_no_pak;
    for (int32_t c = 0; c < static_cast<int32_t>(ct::controllers); ++c) {
        const int8_t s = status_of(rdram, c);
        if (s == status_no_pak) continue;
        write_u32(rdram, screen_controller, static_cast<uint32_t>(c));
        if (s == status_ok) {
            write_u32(rdram, state::current, static_cast<uint32_t>(c));
            result = status_ok;
            break;
        }
        result = s;
    }
    kalvo::set_result_s32(ctx, result);
}

// pak_state_reset 0x00408744: every controller without a pak, the probe waiting,
// and the controller code told that the pak code is in use.
void pak_state_reset(uint8_t* rdram, kalvo_context*) {
    for (uint32_t i = 0; i < state::bytes; i += 4) write_u32(rdram, state::base + i, 0);
    write_u32(rdram, state::scan, static_cast<uint32_t>(-1));
    write_u32(rdram, state::wait, 9);
    write_u32(rdram, state::budget, 3);
    write_u8(rdram, ct::pak_tracking, 1);
    for (int32_t c = 0; c < static_cast<int32_t>(ct::controllers); ++c) set_status(rdram, c, status_no_pak);
}

// pak_access_off 0x004087C0: the controller code stops its accessory handling.
void pak_access_off(uint8_t* rdram, kalvo_context*) { write_u8(rdram, ct::pak_tracking, 0); }

// pak_note_delete 0x004087D0  a0=list slot -> v0=game status
void pak_note_delete(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t st = note_state_of(static_cast<int32_t>(arg(ctx, 0)));
    lock(rdram, ctx);
    const int32_t code =
        code_of(call_stacked(pfs_delete_file, rdram, ctx,
                             {state::record, read_u16(rdram, st + note_state::company_code),
                              read_u32(rdram, st + note_state::game_code), st + note_state::name, st + note_state::extension}));
    set_status(rdram, current(rdram), status_no_pak);
    unlock(rdram, ctx);
    kalvo::set_result_s32(ctx, status_from_code(rdram, ctx, code));
}

// pak_scan_state 0x00408854  -> v0=the scan word
void pak_scan_state(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, read_s32(rdram, state::scan)); }

// pak_repair 0x00408864  -> v0=game status of the ID repair (the damaged-pak prompt's answer)
void pak_repair(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t c = current(rdram);
    lock(rdram, ctx);
    call(osPfsInitPak, rdram, ctx, {ct::si_queue, state::record, static_cast<uint32_t>(c)});
    const int32_t code = code_of(call(pfs_repair_id, rdram, ctx, {state::record}));
    set_status(rdram, c, status_no_pak);
    unlock(rdram, ctx);
    kalvo::set_result_s32(ctx, status_from_code(rdram, ctx, code));
}

// pak_select_controller 0x004088D8  a0=controller (negative: none) -> v0=current controller
void pak_select_controller(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t c = static_cast<int32_t>(arg(ctx, 0));
    if (c >= 0) {
        write_u32(rdram, state::current, static_cast<uint32_t>(c));
        write_u32(rdram, state::scan, static_cast<uint32_t>(-1));
        write_u32(rdram, state::wait, 30);
    }
    kalvo::set_result_s32(ctx, current(rdram));
}

// pak_current_controller 0x00408908  -> v0=current controller
void pak_current_controller(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, current(rdram)); }

// pak_use_controller 0x00408918  a0=controller -> v0=its status before; a usable pak
// is set up again.
void pak_use_controller(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t c = static_cast<int32_t>(arg(ctx, 0));
    write_u32(rdram, state::current, static_cast<uint32_t>(c));
    const int8_t before = status_of(rdram, c);
    if (before == status_ok) set_status(rdram, c, status_found);
    kalvo::set_result_s32(ctx, before);
}

// pak_pages_for_bytes 0x00408954  a0=bytes -> v0=pages the save takes with its check bytes
void pak_pages_for_bytes(uint8_t*, kalvo_context* ctx) {
    const uint32_t n = arg(ctx, 0);
    kalvo::set_result_u32(ctx, (n + ((n + 1023) >> 10) + 255) >> 8);
}

// pak_bytes_for_pages 0x0040896C  a0=pages -> v0=a0 x 256
void pak_bytes_for_pages(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, arg(ctx, 0) * page_bytes); }

// pak_note_bytes_for_size 0x00408974  a0=bytes -> v0=the bytes of the pages they take
void pak_note_bytes_for_size(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, call(pak_pages_for_bytes, rdram, ctx, {arg(ctx, 0)}) * page_bytes);
}

// pak_controller_label 0x00408990  a0=text buffer -> v0=length of the label text
void pak_controller_label(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t buffer = arg(ctx, 0);
    kalvo::set_result_u32(ctx, call(sprintf, rdram, ctx, {buffer, text_label, static_cast<uint32_t>(current(rdram) + 1)}));
}

// pak_free_pages 0x004089BC  -> v0=free pages of the current pak
void pak_free_pages(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, read_s32(rdram, state::free_pages)); }

// pak_note_check 0x004089CC  a0=list slot -> v0=0 the game's note, -3 empty, -11 another game's
void pak_note_check(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t st = note_state_of(static_cast<int32_t>(arg(ctx, 0)));
    int32_t result = 0;
    if (read_u8(rdram, st + note_state::name) == 0) result = status_no_pak;
    else if (read_u16(rdram, st + note_state::company_code) != company_code ||
             read_u32(rdram, st + note_state::game_code) != game_code)
        result = status_not_ours;
    kalvo::set_result_s32(ctx, result);
}

// pak_next_controller 0x00408A1C  a0=flag: 0 moves on; otherwise moves on only from a
// usable pak or an unusable ID, with a fresh scan budget.
void pak_next_controller(uint8_t* rdram, kalvo_context* ctx) {
    int32_t c = current(rdram);
    const int8_t before = status_of(rdram, c);
    set_status(rdram, c, status_no_pak);
    bool move = true;
    if (arg(ctx, 0) != 0) {
        write_u32(rdram, state::budget, 4);
        move = before == status_ok || before == status_bad_id;
    }
    if (move) ++c;
    const int32_t budget = read_s32(rdram, state::budget);
    if (budget > 0) write_u32(rdram, state::budget, static_cast<uint32_t>(budget - 1));
    write_u32(rdram, state::scan, static_cast<uint32_t>(budget > 0 ? -1 : -2));
    if (c >= static_cast<int32_t>(ct::controllers)) c = 0;
    write_u32(rdram, state::current, static_cast<uint32_t>(c));
    write_u32(rdram, state::wait, status_of(rdram, c) == status_no_pak ? 9 : 7);
}

// pak_mark_current 0x00408ADC  -> v0=0; the current controller is probed afresh
void pak_mark_current(uint8_t* rdram, kalvo_context* ctx) {
    set_status(rdram, current(rdram), status_no_pak);
    kalvo::set_result_s32(ctx, 0);
}

// pak_status_from_pfs 0x00408AFC  a0=file-system code -> v0=game status
void pak_status_from_pfs(uint8_t*, kalvo_context* ctx) {
    const uint32_t code = arg(ctx, 0);
    kalvo::set_result_s32(ctx, code < std::size(status_of_code) ? status_of_code[code] : status_invalid);
}

// pak_name_encode 0x00408B5C  a0=text a1=destination (16 bytes) a2=letter k. A
// character the table lacks becomes code 64; the text's end pads with 0. The
// creation extension becomes letter 26 + k.
void pak_name_encode(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t text = arg(ctx, 0);
    const uint32_t destination = arg(ctx, 1), letter = arg(ctx, 2);
    for (uint32_t i = 0; i < dir::name_bytes; ++i) {
        const uint8_t c = read_u8(rdram, text);
        uint8_t code = 0;
        if (c != 0) {
            ++text;
            code = unknown_char_code;
            for (uint32_t j = 0; j < encoded_chars; ++j) {
                if (read_u8(rdram, char_table + j) != c) continue;
                code = static_cast<uint8_t>(first_char_code + j);
                break;
            }
        }
        write_u8(rdram, destination + i, code);
    }
    write_u8(rdram, state::extension, static_cast<uint8_t>(letter_base + letter));
    for (uint32_t i = 1; i < dir::extension_bytes; ++i) write_u8(rdram, state::extension + i, 0);
}

// pak_check_byte 0x00408BD8  a0=address a1=byte count -> v0=the chunk's check byte
void pak_check_byte(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, check_byte(rdram, arg(ctx, 0), arg(ctx, 1)));
}

}  // namespace game
