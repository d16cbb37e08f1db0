#include "kalvo/save.h"

#include <concurrentqueue.h>
#include <lightweightsemaphore.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "events/errors.h"
#include "kalvo/game.h"
#include "kalvo/runtime.h"
#include "kalvo/safe_file.h"
#include "platform/host_thread.h"

namespace kalvo {

namespace fs = std::filesystem;

namespace {

// A burst of game writes costs one file write: the thread keeps taking change
// signals until none came for this long, or until this many were taken.
constexpr int64_t batch_quiet_usecs = 10000;
constexpr int batch_max_signals = 129;

struct SaveState {
    std::mutex buffer_mutex;  // guards buffer, path, change and write generations
    std::vector<uint8_t> buffer;
    fs::path path;
    uint64_t changes = 0;        // bumped by every change
    uint64_t written = 0;        // `changes` as of the last successful write or load
    std::atomic<uint64_t> write_count{0};

    moodycamel::LightweightSemaphore changed;
    moodycamel::LightweightSemaphore flush_request;
    moodycamel::LightweightSemaphore flush_done;

    std::mutex thread_mutex;  // guards the thread handle
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> kind{0};
};

// Never destroyed: console threads still running while the process exits may
// write save memory.
SaveState& state() {
    static auto* s = new SaveState;
    return *s;
}

// The part of [offset, offset + count) that lies in a buffer of `size` bytes.
uint32_t clipped(uint32_t size, uint32_t offset, uint32_t count) {
    if (offset >= size) return 0;
    return std::min<uint32_t>(count, size - offset);
}

// A path part from outside (mod id, save name) must stay one plain name inside
// the saves folder, short enough for the file system with the longest suffix
// the file gets (".bin" and ".temp").
constexpr size_t max_name_bytes = 255 - 9;

bool is_plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > max_name_bytes) return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool pending_changes() {
    SaveState& s = state();
    std::lock_guard lock(s.buffer_mutex);
    return s.changes != s.written;
}

// Writes every change made so far, also those that came after the last batch,
// and takes their signals: left behind, a signal would start a later write of
// whatever buffer and file are current by then (after a switch, the old buffer
// could land in the new file).
void write_pending_changes() {
    SaveState& s = state();
    while (s.changed.tryWait()) {
    }
    if (pending_changes()) write_save_file();
}

void saving_thread_body() {
    vornic::install_signal_stack();
    SaveState& s = state();
    while (!s.stop.load()) {
        int taken = 0;
        while (taken < batch_max_signals && s.changed.wait(batch_quiet_usecs)) ++taken;
        if (taken > 0) write_save_file();
        if (s.flush_request.tryWait()) {
            write_pending_changes();
            s.flush_done.signal();
        }
    }
    write_pending_changes();
}

void signal_change() { state().changed.signal(); }

}  // namespace

// ---- kind --------------------------------------------------------------------------

void set_save_type(uint32_t kind) { state().kind.store(kind); }
uint32_t get_save_type() { return state().kind.load(); }

bool eeprom_allowed() {
    uint32_t k = get_save_type();
    return k == 1 || k == 2 || k == 5;
}
bool sram_allowed() {
    uint32_t k = get_save_type();
    return k == 3 || k == 5;
}
bool flash_allowed() {
    uint32_t k = get_save_type();
    return k == 4 || k == 5;
}

uint32_t save_size_for_kind(uint32_t kind) {
    switch (kind) {
        case 1: return 512;
        case 2: return 2048;
        case 3: return 32768;
        case 4:
        case 5: return 131072;
        default: return 0;
    }
}

// ---- copies ------------------------------------------------------------------------

void save_write_bytes(const uint8_t* source, uint32_t offset, uint32_t count) {
    SaveState& s = state();
    {
        std::lock_guard lock(s.buffer_mutex);
        uint32_t n = clipped(static_cast<uint32_t>(s.buffer.size()), offset, count);
        if (n == 0) return;
        std::memcpy(s.buffer.data() + offset, source, n);
        ++s.changes;
    }
    signal_change();
}

void save_write_from_rdram(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count) {
    SaveState& s = state();
    {
        std::lock_guard lock(s.buffer_mutex);
        uint32_t n = clipped(static_cast<uint32_t>(s.buffer.size()), offset, count);
        if (n == 0) return;
        for (uint32_t i = 0; i < n; ++i) s.buffer[offset + i] = read_u8(rdram, address + i);
        ++s.changes;
    }
    signal_change();
}

void save_read_to_rdram(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count) {
    SaveState& s = state();
    std::lock_guard lock(s.buffer_mutex);
    uint32_t n = clipped(static_cast<uint32_t>(s.buffer.size()), offset, count);
    for (uint32_t i = 0; i < n; ++i) write_u8(rdram, address + i, s.buffer[offset + i]);
}

void save_fill(uint32_t offset, uint32_t count, uint8_t value) {
    SaveState& s = state();
    {
        std::lock_guard lock(s.buffer_mutex);
        uint32_t n = clipped(static_cast<uint32_t>(s.buffer.size()), offset, count);
        if (n == 0) return;
        std::memset(s.buffer.data() + offset, value, n);
        ++s.changes;
    }
    signal_change();
}

// ---- the save file -----------------------------------------------------------------

bool set_save_file_path(const std::string& subfolder, const std::string& name) {
    if (!is_plain_name(name) || (!subfolder.empty() && !is_plain_name(subfolder))) return false;
    fs::path path = get_data_folder() / "saves";
    if (!subfolder.empty()) path /= subfolder;
    path /= name + ".bin";
    SaveState& s = state();
    std::lock_guard lock(s.buffer_mutex);
    s.path = std::move(path);
    return true;
}

fs::path current_save_file_path() {
    SaveState& s = state();
    std::lock_guard lock(s.buffer_mutex);
    return s.path;
}

namespace {

// A save file is whole when it fills the buffer: every write stores all of it.
FileCheck save_file_check(size_t size) {
    return FileCheck{size, [size](std::string_view content) { return content.size() >= size; }};
}

}  // namespace

void load_save_file() {
    SaveState& s = state();
    const fs::path path = current_save_file_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        // Reading still works from a folder that exists but refused a part; the
        // first write reports the failure if writing does not work either.
        std::fprintf(stderr, "Could not create the save folder %s: %s\n", path.parent_path().c_str(),
                     ec.message().c_str());
    }

    std::lock_guard lock(s.buffer_mutex);
    const size_t size = s.buffer.size();
    const SafeRead read = read_file_with_fallback(path, save_file_check(size));
    if (read.source == ReadSource::backup && read.main_exists) {
        std::fprintf(stderr, "Save file %s is incomplete; reading its backup %s instead.\n", path.c_str(),
                     safe_write_backup_path(path).c_str());
    }
    // A shorter file fills only its length; the rest keeps its contents.
    if (read.source != ReadSource::none) {
        std::copy_n(read.content.begin(), std::min(read.content.size(), size), s.buffer.begin());
    } else {
        std::fill(s.buffer.begin(), s.buffer.end(), 0);
    }
    s.written = s.changes;
}

bool write_save_file() {
    SaveState& s = state();
    const fs::path path = current_save_file_path();
    s.write_count.fetch_add(1);

    // The copy is taken under the lock; the disk is written without it, so the
    // game never waits for the file.
    std::string content;
    uint64_t generation = 0;
    {
        std::lock_guard lock(s.buffer_mutex);
        content.assign(s.buffer.begin(), s.buffer.end());
        generation = s.changes;
    }
    if (!write_file_safely(path, content, save_file_check(content.size()))) {
        vornic::report_error(
            "Failed to write to the save file. Check your file permissions and whether the save folder has been moved "
            "to Dropbox or similar, as this can cause issues.");
        return false;
    }
    std::lock_guard lock(s.buffer_mutex);
    s.written = generation;
    return true;
}

// ---- lifecycle ---------------------------------------------------------------------

void prepare_save_memory(const std::string& game_id) {
    SaveState& s = state();
    if (!set_save_file_path("", game_id)) {
        vornic::report_error("The game id \"" + game_id + "\" cannot name a save file.");
        vornic::exit_with_error("lib/Tarsel/libkalvo/src/save", __LINE__, "prepare_save_memory", 1);
    }
    {
        std::lock_guard lock(s.buffer_mutex);
        s.buffer.assign(save_size_for_kind(get_save_type()), 0);
        s.changes = s.written = 0;
    }
    // Signals of changes to an earlier buffer would cost a pointless write.
    while (s.changed.tryWait()) {
    }
    load_save_file();
}

void start_saving_thread() {
    SaveState& s = state();
    std::lock_guard lock(s.thread_mutex);
    if (s.thread.joinable()) {
        vornic::report_error("The saving thread was started twice.");
        vornic::exit_with_error("lib/Tarsel/libkalvo/src/save", __LINE__, "start_saving_thread", 1);
    }
    s.stop.store(false);
    s.thread = std::thread(saving_thread_body);
}

void init_save_memory(const std::string& game_id) {
    prepare_save_memory(game_id);
    start_saving_thread();
}

bool switch_save_file(const std::string& subfolder, const std::string& name) {
    SaveState& s = state();
    if (!is_plain_name(name) || (!subfolder.empty() && !is_plain_name(subfolder))) {
        vornic::report_error("Refused to switch to the save file \"" + name + "\" in \"" + subfolder +
                             "\": names must be plain file names.");
        return false;
    }
    {
        // Held across the flush so the thread cannot be joined while it is asked.
        std::lock_guard lock(s.thread_mutex);
        if (s.thread.joinable()) {
            s.flush_request.signal();
            s.flush_done.wait();
        } else {
            write_pending_changes();
        }
    }
    set_save_file_path(subfolder, name);
    load_save_file();
    return true;
}

void join_saving_thread() {
    SaveState& s = state();
    std::lock_guard lock(s.thread_mutex);
    if (!s.thread.joinable()) return;
    if (s.thread.get_id() == std::this_thread::get_id()) {
        vornic::report_error("The saving thread cannot join itself.");
        vornic::exit_with_error("lib/Tarsel/libkalvo/src/save", __LINE__, "join_saving_thread", 1);
    }
    s.stop.store(true);
    s.thread.join();
    s.thread = std::thread();
}

uint64_t save_file_write_count() { return state().write_count.load(); }

}  // namespace kalvo
