/*
 * Builds mods for tests, as loose folders or archives, and gives tests control over file counting
 * and time. A manifest starts from fixed defaults with changes laid over it, and the mod writers
 * take lists of names and contents. The write counter works through a process-wide hook and shared
 * counts, so only one should be active at a time. The manual wait replaces real time with a clock
 * that moves only when the test advances it, in step with the thread that reads the queue.
 */
#include "support/mod_kit.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "kalvo/safe_file.h"
#include "support/bps_kit.h"
#include "support/mips_object.h"
#include "support/texture_pack_files.h"

namespace fh_test {

namespace {

// Guards g_counts, which the hook updates on whichever thread replaces a file while the test reads
// it.
std::mutex g_count_mutex;
// The key is the file name without its folder, so files of the same name in different folders
// share one count.
std::map<std::string, int> g_counts;

int count_replace(kalvo::FileStep step, const std::filesystem::path& path) {
    if (step == kalvo::FileStep::replace) {
        std::lock_guard lock(g_count_mutex);
        ++g_counts[path.filename().string()];
    }
    return 0;
}

}  // namespace

nlohmann::json mod_manifest(const std::string& id, const nlohmann::json& changes) {
    nlohmann::json manifest = {
        {"game_id", "fh"},      {"id", id},         {"display_name", id + " name"},
        {"version", "1.0.0"},   {"authors", {"a"}}, {"minimum_kalvo_version", "0.1.0"},
    };
    // A null value removes a default key, and any other value replaces or adds one: {"authors":
    // null} gives a manifest without authors.
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            manifest.erase(key);
        else
            manifest[key] = value;
    }
    return manifest;
}

std::string mod_manifest_text(const std::string& id, const nlohmann::json& changes) {
    return mod_manifest(id, changes).dump();
}

void write_loose_mod(const std::filesystem::path& folder, const std::vector<ModFile>& files) {
    std::filesystem::create_directories(folder);
    for (const ModFile& file : files) {
        const std::filesystem::path path = folder / file.name;
        // A name may contain folders of its own, such as "a/b.txt", so the parent is created for
        // each file.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << file.content;
        if (!out) throw std::runtime_error("write " + path.string());
    }
}

void write_kvd(const std::filesystem::path& path, const std::vector<ModFile>& files) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<Vesmer::ZipEntrySpec> entries;
    for (const ModFile& file : files) entries.push_back({file.name, bytes_of(file.content)});
    Vesmer::writeZipWithLibrary(path, entries);
}

std::vector<uint8_t> kvd_image(const std::vector<ModFile>& files) {
    std::vector<Vesmer::ZipEntrySpec> entries;
    for (const ModFile& file : files) entries.push_back({file.name, bytes_of(file.content)});
    return Vesmer::buildZip(entries);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts from an earlier counter are cleared before the hook is set, so a new one starts from
// zero. The destructor removes the hook but leaves the counts.
FileWriteCounter::FileWriteCounter() {
    {
        std::lock_guard lock(g_count_mutex);
        g_counts.clear();
    }
    kalvo::set_file_fault_hook(count_replace);
}

FileWriteCounter::~FileWriteCounter() { kalvo::set_file_fault_hook(nullptr); }

int FileWriteCounter::count(const std::string& file_name) const {
    std::lock_guard lock(g_count_mutex);
    auto it = g_counts.find(file_name);
    return it == g_counts.end() ? 0 : it->second;
}

bool ManualQuietWait::next(kalvo::mods::ConfigActionQueue& queue, kalvo::mods::ModConfigAction& action,
                           std::optional<std::chrono::milliseconds> quiet) {
    std::unique_lock lock(m_mutex);
    m_queue = &queue;
    // Fixed once per call from the manual clock. Without a quiet time there is no deadline, and
    // the call returns only with an action.
    const std::optional<std::chrono::milliseconds> deadline =
        quiet ? std::optional(m_now + *quiet) : std::nullopt;
    for (;;) {
        if (queue.try_pop(action)) return true;
        // Tries the queue once more, so an action that arrived just after the first try is still
        // delivered instead of being reported as quiet.
        if (deadline && m_now >= *deadline) return queue.try_pop(action);
        // Tells advance that the queue was found empty at the current epoch. The flag is visible
        // to others only while the wait below has released the lock.
        m_idle = true;
        m_idle_epoch = m_epoch;
        m_changed.notify_all();
        // Producers do not know this clock: the queue is looked at again soon.
        m_changed.wait_for(lock, std::chrono::milliseconds(1));
        m_idle = false;
    }
}

// Must be called with the mutex held. The queue size is tested because an action may have been
// added since the reader last looked.
bool ManualQuietWait::settled() const {
    return m_idle && m_idle_epoch == m_epoch && m_queue && m_queue->size_approx() == 0;
}

// Waits for the reader to be idle, moves the clock, then waits until it is idle again. Raising the
// epoch makes the old idle flag stale; without it the second wait would end before the reader had
// seen the new time. With a quiet time of 500 ms, advancing by 500 makes next return, and advance
// ends once the reader calls next again, so that thread must keep running.
void ManualQuietWait::advance(std::chrono::milliseconds by) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return settled(); });
    m_now += by;
    ++m_epoch;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return settled(); });
}

bool write_patch_and_code_mod(const std::filesystem::path& folder, const PatchAndCodeMod& mod,
                              const std::vector<uint8_t>& image, std::string& error) {
    // The code is read and packed before anything is written, so a false return leaves the folder
    // untouched. A failed write throws instead.
    MipsObjectText object;
    std::vector<uint8_t> symbols;
    std::vector<uint8_t> binary;
    if (!read_mips_object_text(mod.object_path, object, error)) return false;
    // The section's own address is the object's; loading places it from 0x81000000.
    if (!mips_object_mod_files(object, 0x80800000, {{0, mod.section_rom, mod.function_vram, 0}}, symbols, binary)) {
        error = "the symbol writer refused the object's code";
        return false;
    }
    BpsWriter writer(image.size(), image.size());
    // The patch keeps the image's length and changes eight bytes, so patch_at + 8 must not exceed
    // the image size or the last length would wrap. For 0x100 bytes and patch_at 0x40, it copies
    // 0x40, writes 8 and copies 0xB8.
    writer.source_read(mod.patch_at).target_read("PATCHED!").source_read(image.size() - mod.patch_at - 8);
    const std::vector<uint8_t> patch = writer.finish(image);
    std::vector<ModFile> files = {
        {"mod.json", mod_manifest_text(mod.id, {{"game_id", mod.mod_game_id},
                                                {"minimum_kalvo_version", "0.0.0"},
                                                {"enabled_by_default", false}})},
        {"patch.bps", std::string(patch.begin(), patch.end())},
        {"mod_syms.bin", std::string(symbols.begin(), symbols.end())},
        {"mod_binary.bin", std::string(binary.begin(), binary.end())},
    };
    // Extra files are written last, so one with the name of a standard file overwrites it.
    files.insert(files.end(), mod.extra.begin(), mod.extra.end());
    write_loose_mod(folder, files);
    return true;
}

}  // namespace fh_test
