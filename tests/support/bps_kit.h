// Test kit: BPS1 patches written action by action, with the numbers, metadata
// and footer laid out here (not by the applier), so a test can also break any
// part of one; and the seed patches of the fuzz target, made the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fh_test {

std::vector<uint8_t> bps_number(uint64_t value);
// Relative offsets: sign in bit 0.
std::vector<uint8_t> bps_signed(int64_t value);

class BpsWriter {
public:
    // Sizes are written as given (a test may lie about them).
    BpsWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata = {});

    BpsWriter& source_read(uint64_t length);
    BpsWriter& target_read(const std::string& bytes);
    BpsWriter& source_copy(int64_t relative, uint64_t length);
    BpsWriter& target_copy(int64_t relative, uint64_t length);
    // Bytes as they are, outside any action (the target they make is not known).
    BpsWriter& raw(const std::vector<uint8_t>& bytes);

    // The target that the actions written so far make from `source`, worked out
    // here byte by byte; throws std::out_of_range for a copy outside its data.
    std::vector<uint8_t> target_of(const std::vector<uint8_t>& source) const;

    // The patch with its footer: CRC-32 of `source` and `target`, and of the
    // patch up to the last word.
    std::vector<uint8_t> finish(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) const;

    // The same with the target that target_of gives.
    std::vector<uint8_t> finish(const std::vector<uint8_t>& source) const;

private:
    struct Action {
        unsigned command;
        uint64_t length;
        int64_t relative;
        std::string bytes;
    };
    void action(uint64_t length, unsigned command);
    std::vector<uint8_t> m_bytes;
    std::vector<Action> m_actions;
};

std::vector<uint8_t> bytes_of(const std::string& text);

// The fixed 4 KiB source that fuzz/fuzz_bps.cpp patches.
std::vector<uint8_t> bps_fuzz_source();

struct BpsSeed {
    std::string file_name;
    std::vector<uint8_t> patch;
    std::vector<uint8_t> target;  // what the patch makes of bps_fuzz_source()
};
// The seed corpus of fuzz_bps (fuzz/corpus/fuzz_bps, written by the fuzz_seeds
// tool): each action, a copy backwards, an overlapping run, metadata and an
// empty target, all valid against bps_fuzz_source().
std::vector<BpsSeed> bps_fuzz_seeds();

}  // namespace fh_test
