// Display lists as the renderer walks them. The input becomes the start of a
// small console memory; the first byte picks an HLE walk (under an F3DEX2-family
// microcode whose segments lie at the end of that memory) or a raw RDP walk cut
// into up to three lists, and whether an extended opcode is enabled. Every walk
// must end, and none may write into console memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include <xxhash.h>

#include "workload/workload_queue.h"
#include "display_list/display_list_walker.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "kit.h"

namespace {

constexpr uint32_t MemorySize = 0x10000;
constexpr uint32_t TextAt = MemorySize - 0x800;
constexpr uint32_t DataAt = MemorySize - 0x200;
constexpr uint32_t TextSize = 0x400;
constexpr uint32_t DataSize = 0x100;
constexpr uint32_t InputRoom = TextAt;

void fillSegments(std::vector<uint8_t>& memory) {
    for (uint32_t i = 0; i < TextSize; ++i) memory[TextAt + i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t i = 0; i < DataSize; ++i) memory[DataAt + i] = static_cast<uint8_t>(i * 13 + 5);
}

Vesmer::GBIDatabase database() {
    std::vector<uint8_t> memory(MemorySize);
    fillSegments(memory);
    Vesmer::GBIDatabase result;
    Vesmer::GBIDescriptor build;
    build.id = "fuzz F3DEX2";
    build.family = Vesmer::GBIFamily::F3DEX2;
    const uint32_t index = result.addDescriptor(build);
    result.textRecords.push_back({TextSize, XXH3_64bits(memory.data() + TextAt, TextSize), {index}});
    result.dataRecords.push_back({DataSize, XXH3_64bits(memory.data() + DataAt, DataSize), {index}});
    return result;
}

void checkInterrupts() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::QuietStderr quiet;
    const uint8_t mode = data[0];
    std::vector<uint8_t> memory(MemorySize);
    const size_t length = std::min<size_t>(size - 1, InputRoom);
    std::memcpy(memory.data(), data + 1, length);
    fillSegments(memory);
    const uint64_t before = XXH3_64bits(memory.data(), memory.size());

    uint32_t mi = 0;
    Vesmer::WorkloadQueue queue;
    Vesmer::DisplayListWalker walker(database());
    Vesmer::RendererState state(memory.data(), memory.size(), &mi, checkInterrupts);
    walker.setRendererState(&state);
    Vesmer::RendererSetup record;
    record.walker = &walker;
    record.workloadQueue = &queue;
    state.setup(record);
    state.rdp->bindRawCommandTable();
    walker.commandBudget = 1u << 14;

    if ((mode & 1) == 0) {
        walker.selectMicrocode(TextAt, DataAt, true);
        walker.extendedOpcode = (mode & 2) != 0 ? data[size - 1] : 0;
        walker.interpretDisplayList(0, memory.data());
        if (!state.returnStack.empty()) __builtin_trap();
    } else {
        walker.extendedOpcode = (mode & 2) != 0 ? (data[size - 1] & 0x3F) : 0;
        // Cut points taken from the mode byte, so commands straddle the lists.
        const uint32_t end = static_cast<uint32_t>(length);
        uint32_t cuts[] = {std::min<uint32_t>(end, (mode >> 2) * 7u), std::min<uint32_t>(end, (mode >> 2) * 29u), end};
        uint32_t at = 0;
        for (uint32_t cut : cuts) {
            if (cut < at) cut = at;
            walker.interpretRDPCommands(at, memory.data() + at, memory.data() + cut);
            at = cut;
        }
        const Vesmer::RDP& rdp = *state.rdp;
        if (rdp.carriedBytes + rdp.missingBytes > 176) __builtin_trap();
    }
    if (XXH3_64bits(memory.data(), memory.size()) != before) __builtin_trap();
    return 0;
}
