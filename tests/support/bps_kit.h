// Test kit: BPS1 patches written action by action, with the numbers, metadata
// and footer laid out here (not by the applier), so a test can also break any
// part of one.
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
    BpsWriter& raw(const std::vector<uint8_t>& bytes);

    // The patch with its footer: CRC-32 of `source` and `target`, and of the
    // patch up to the last word.
    std::vector<uint8_t> finish(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) const;

private:
    void action(uint64_t length, unsigned command);
    std::vector<uint8_t> m_bytes;
};

std::vector<uint8_t> bytes_of(const std::string& text);

}  // namespace fh_test
