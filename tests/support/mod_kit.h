// Test kit: mods as the mods folder holds them (loose folders, ".kvd" archives
// the zip library writes, hand-laid archives with any entry names), manifests
// built from a valid one, a count of the files the safe writes put in place, and
// a quiet period that the test lets pass.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kalvo/mods/mods_list.h"

namespace fh_test {

struct ModFile {
    std::string name;
    std::string content;
};

// A manifest for game "fh" with every required member; each member of `changes`
// replaces or adds one (a null value removes it).
nlohmann::json mod_manifest(const std::string& id, const nlohmann::json& changes = nlohmann::json::object());
std::string mod_manifest_text(const std::string& id, const nlohmann::json& changes = nlohmann::json::object());

void write_loose_mod(const std::filesystem::path& folder, const std::vector<ModFile>& files);
// Written by the zip library, entries stored.
void write_kvd(const std::filesystem::path& path, const std::vector<ModFile>& files);
// Laid out by hand, so any entry name (hostile ones included) and sizes can be written.
std::vector<uint8_t> kvd_image(const std::vector<ModFile>& files);

std::string read_text(const std::filesystem::path& path);

// The mod of the game-start tests: a loose mod of the game `mod_game_id`, not
// enabled by default, whose patch writes "PATCHED!" over the 8 bytes at ROM
// `patch_at` of `image` (checksums right), whose code is the clang-built
// object's .text in one section, its first function replacing the game's at
// (`section_rom`, `function_vram`), and whose other files are `extra`. False
// with `error` set when the object cannot be made into mod files.
struct PatchAndCodeMod {
    std::string id;
    std::string mod_game_id;
    uint32_t patch_at = 0;
    std::string object_path;
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    std::vector<ModFile> extra;
};
bool write_patch_and_code_mod(const std::filesystem::path& folder, const PatchAndCodeMod& mod,
                              const std::vector<uint8_t>& image, std::string& error);

// While it lives, counts by file name the files that safe writes put in place
// (through the safe-file fault hook; no fault is injected).
class FileWriteCounter {
public:
    FileWriteCounter();
    ~FileWriteCounter();
    FileWriteCounter(const FileWriteCounter&) = delete;
    FileWriteCounter& operator=(const FileWriteCounter&) = delete;
    int count(const std::string& file_name) const;
};

// The config-saving thread's quiet period on a clock that only the test moves.
class ManualQuietWait : public kalvo::mods::QuietWait {
public:
    bool next(kalvo::mods::ConfigActionQueue& queue, kalvo::mods::ModConfigAction& action,
              std::optional<std::chrono::milliseconds> quiet) override;
    // Waits until the thread has taken every action queued so far, moves the
    // clock on, and returns once the thread waits again (so whatever the time
    // made it write has been written).
    void advance(std::chrono::milliseconds by);

private:
    bool settled() const;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    kalvo::mods::ConfigActionQueue* m_queue = nullptr;
    std::chrono::milliseconds m_now{0};
    uint64_t m_epoch = 0;
    bool m_idle = false;
    uint64_t m_idle_epoch = 0;
};

}  // namespace fh_test
