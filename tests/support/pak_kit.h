// Test kit: controller paks for the game's pak file system and save note. A
// PakImage is one 32 KiB card with builders for what the file system reads (ID
// blocks with their check sums, inode pages with sums and mirrors, directory
// entries and page chains), laid out for the one bank the host's card holds.
// A PakKit stands in for the host's block hooks (replaced through the seams) with
// an image per port, counts and logs every block access, fails chosen blocks,
// and fakes the controller lock, the console clock and the rumble probe.
//
//     fh_test::PakKit kit;                        // port 0: the host's blank card
//     kit.port(0).chain(0, kit_note("SAVE"), {5, 6});
//     kit.fail({.block = 8, .code = 2, .skip = 2});
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kalvo/runtime.h"

namespace fh_test {

class ScopedSeam;

inline constexpr uint32_t pak_block_bytes = 32;
inline constexpr uint32_t pak_blocks = 1024;
// The one-bank layout: ID copies, inode page, its mirror, directory, first data page.
inline constexpr uint32_t pak_inode_block = 8;
inline constexpr uint32_t pak_mirror_block = 16;
inline constexpr uint32_t pak_dir_block = 24;
inline constexpr uint32_t pak_first_data_page = 5;

struct PakId {
    uint32_t marker = 0;
    uint32_t random = 0;
    std::array<uint8_t, 16> serial{};
    uint16_t device = 1;
    uint8_t banks = 1;
    uint8_t version = 0;
};

struct PakEntry {
    uint32_t game_code = 0;
    uint16_t company_code = 0;
    uint16_t start = 0;
    uint8_t status = 0;
    uint8_t reserved = 0;
    uint16_t data_sum = 0;
    std::array<uint8_t, 4> extension{};
    std::array<uint8_t, 16> name{};
};

// The 32 bytes of an ID block with both check sums worked out: over the 14
// big-endian half-words before them, the sum and the sum of their complements.
std::array<uint8_t, 32> pak_id_block(const PakId& id);
// A directory entry of the given codes whose name is `name`'s bytes (up to 16).
PakEntry pak_entry(uint32_t game_code, uint16_t company_code, const std::string& name, uint8_t letter = 0);

class PakImage {
public:
    // The host's own freshly formatted card.
    static PakImage blank();
    explicit PakImage(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    std::vector<uint8_t>& bytes() { return m_bytes; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t> block(uint32_t b) const;
    void put_block(uint32_t b, const std::vector<uint8_t>& data);
    void put_block(uint32_t b, const std::array<uint8_t, 32>& data);

    // ID blocks: written at the given blocks (all four copies by default).
    void put_id(const PakId& id, std::vector<uint32_t> blocks = {1, 3, 4, 6});
    // Link of a page in the inode page (`mirror`: in its copy). set_link writes
    // both copies; seal() works out both byte-1 sums again.
    uint16_t link(uint32_t page, bool mirror = false) const;
    void set_link(uint32_t page, uint16_t link);
    void seal();
    PakEntry entry(uint32_t note) const;
    void put_entry(uint32_t note, const PakEntry& e);
    // A note at directory position `note` whose pages run in this order: each
    // links to the next, the last is the end; the entry starts at the first. Sealed.
    void chain(uint32_t note, PakEntry e, const std::vector<uint32_t>& pages);
    // Free bytes as the inode page says (free entries 5-127 times 256).
    uint32_t free_bytes() const;

private:
    std::vector<uint8_t> m_bytes;
};

struct PakFailure {
    uint32_t block = 0;
    int32_t code = 1;
    bool on_write = false;
    int skip = 0;    // accesses of the block that still succeed first
    int times = -1;  // failures after that (-1: every one)
};

struct PakAccess {
    bool write;
    uint32_t port;
    uint32_t block;
    bool force;
    bool locked;  // the controller lock was held
    std::vector<uint8_t> data;  // what was written
};

class PakKit {
public:
    PakKit();
    ~PakKit();
    PakKit(const PakKit&) = delete;
    PakKit& operator=(const PakKit&) = delete;

    // Port 0 holds the host's blank card, the others nothing, until a test changes it.
    PakImage& port(uint32_t p) { return *m_ports.at(p); }
    void set_port(uint32_t p, std::optional<PakImage> image) { m_ports.at(p) = std::move(image); }
    bool has_pak(uint32_t p) const { return m_ports.at(p).has_value(); }

    void fail(const PakFailure& f) { m_failures.push_back(f); }
    void clear_failures() { m_failures.clear(); }

    const std::vector<PakAccess>& log() const { return m_log; }
    void clear_log() { m_log.clear(); }
    int reads() const;
    int writes() const;
    int reads_of(uint32_t block) const;
    // The blocks written, in order (bank selections as 0x400).
    std::vector<uint32_t> written_blocks() const;

    // The console clock's value for an ID rebuild, and the rumble probe's answer
    // (0: the accessory is a rumble pak).
    uint32_t clock = 0x5EED1234;
    uint32_t motor_answer = 11;
    int lock_depth() const { return m_lock_depth; }
    int locks_taken() const { return m_locks_taken; }

private:
    int32_t access(uint8_t* rdram, kalvo_context* ctx, bool write);

    std::array<std::optional<PakImage>, 4> m_ports;
    std::vector<PakFailure> m_failures;
    std::vector<PakAccess> m_log;
    int m_lock_depth = 0;
    int m_locks_taken = 0;
    std::vector<std::unique_ptr<ScopedSeam>> m_seams;
};

}  // namespace fh_test
