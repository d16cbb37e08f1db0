// Test kit: wide JSON for the readers of record files (pack databases, preset libraries).
#pragma once

#include <string>

namespace fh_test {

// "0,0,...,0": 2^doublings zeros, the elements of a wide array (2^17 make 256 KiB).
inline std::string zeroElements(int doublings) {
    std::string zeros = "0";
    for (int i = 0; i < doublings; i++) {
        zeros += "," + zeros;
    }
    return zeros;
}

} // namespace fh_test
