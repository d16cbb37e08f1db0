// ROM patches: any bytes as "patch.bps" against a fixed 4 KiB source (the patch
// kit's, whose seed patches are valid against it). The applier must answer 0, 1
// or 2, touch the output only on success, and a success must give exactly the
// declared size it checked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kalvo/mods/bps.h"
#include "support/bps_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> source = fh_test::bps_fuzz_source();
    std::vector<uint8_t> output{0xA5};
    const int result = kalvo::mods::apply_bps_patch(source, {data, size}, output);
    if (result < 0 || result > 2) __builtin_trap();
    if (result != 0 && (output.size() != 1 || output[0] != 0xA5)) __builtin_trap();
    if (result == 0 && output.size() > kalvo::mods::bps_max_target_size) __builtin_trap();
    return 0;
}
