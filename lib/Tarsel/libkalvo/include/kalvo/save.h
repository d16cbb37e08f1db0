// Save memory: one byte buffer in host memory (console byte order, offset i is
// byte i as the game addresses it), loaded from the save file when the game
// starts and written back whole by the saving thread shortly after the game
// stops changing it. Writes go through "name.temp" and "name.bak".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kalvo {

enum class SaveKind : uint32_t {
    none = 0,
    eeprom_4k = 1,   // 512 bytes
    eeprom_16k = 2,  // 2048 bytes
    sram = 3,        // 32768 bytes
    flash = 4,       // 131072 bytes
    any = 5,         // 131072 bytes, every access allowed
};

// ---- kind of the running game ------------------------------------------------------
// Set by the game start before init_save_memory.
void set_save_type(uint32_t kind);
uint32_t get_save_type();
bool eeprom_allowed();
bool sram_allowed();
bool flash_allowed();
// Buffer bytes of a kind; 0 outside 1 to 5.
uint32_t save_size_for_kind(uint32_t kind);

// ---- copies (any thread; each takes the buffer mutex for the copy only) -------------
// Ranges are clipped to the buffer: nothing outside it is touched. Every change
// wakes the saving thread; reads do not.
void save_write_bytes(const uint8_t* source, uint32_t offset, uint32_t count);
void save_write_from_rdram(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count);
void save_read_to_rdram(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count);
void save_fill(uint32_t offset, uint32_t count, uint8_t value);

// ---- the save file -----------------------------------------------------------------
// Data folder / "saves" / [subfolder /] name + ".bin". Both parts must be single
// plain names (no separators, not "." or "..", not absolute, at most 246 bytes;
// the name not empty, the subfolder may be); false and nothing changed otherwise.
bool set_save_file_path(const std::string& subfolder, const std::string& name);
std::filesystem::path current_save_file_path();
// Creates the file's folder (a failure is reported and reading goes on) and reads
// the file into the buffer, from its backup when the file is missing, unreadable
// or shorter than the buffer while the backup is whole; zero-fills the buffer
// when neither exists.
void load_save_file();
// Writes the whole buffer through the safe-write protocol; reports a failure and
// keeps the buffer, so the next change tries again. True when written.
bool write_save_file();

// ---- lifecycle ---------------------------------------------------------------------
// At each successful game start: the save file named by the game id, a buffer
// sized for the current save kind, loaded, and the saving thread started. Calling
// it while a saving thread runs is a programming error and ends the process.
void init_save_memory(const std::string& game_id);
// The same steps without starting the thread; start_saving_thread follows.
void prepare_save_memory(const std::string& game_id);
void start_saving_thread();
// Writes pending changes to the current file, then switches to another file and
// loads it. For the mod API; not from the saving thread. False (nothing changed)
// when the names are refused.
bool switch_save_file(const std::string& subfolder, const std::string& name);
// Stops the saving thread at shutdown: pending changes, also those made after its
// last cycle, are written once more before it ends. Does nothing when no thread runs.
void join_saving_thread();
// Whole-buffer file writes done so far (successful or not); for diagnostics.
uint64_t save_file_write_count();

}  // namespace kalvo
