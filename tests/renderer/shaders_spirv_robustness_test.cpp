#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shaders/spirv_shader.h"
#include "support/child_process.h"
#include "support/spirv_module.h"

namespace shaders_spirv_robustness_test {

using fh_test::SpirvWords;
using Vesmer::SpirvShader;
using Vesmer::SpirvSpecConstant;

// True when the words are a header followed by instructions that end exactly at the end.
bool wellFormed(const std::vector<uint32_t>& words) {
    if (words.size() < 5) return false;
    size_t at = 5;
    while (at < words.size()) {
        const uint32_t count = words[at] >> 16;
        if (count == 0) return false;
        at += count;
    }
    return at == words.size();
}

// One changed word (or, now and then, a module cut short) of a valid module, run through parse
// and specialise. Under the sanitizers a read outside the module or any undefined behaviour
// ends the test; every refusal must be one line on standard error.
TEST(SpirvRobustness, MutatedModulesNeverFault) {
    std::mt19937 rng(0x5EC1A112u);
    auto random = [&] { return static_cast<uint32_t>(rng()); };
    size_t refusals = 0;
    size_t parsed = 0;
    size_t specialised = 0;
    testing::internal::CaptureStderr();
    for (const char* fixture : {"selection", "switch", "branches", "evaluate"}) {
        SCOPED_TRACE(fixture);
        const SpirvWords original = fh_test::load_spirv(fixture);
        ASSERT_FALSE(original.empty());
        for (int run = 0; run < 1500; run++) {
            SpirvWords mutated = original;
            const size_t at = random() % mutated.size();
            const uint32_t word = mutated[at];
            switch (random() % 7) {
            case 0: mutated[at] = random(); break;
            case 1: mutated[at] = word ^ (1u << (random() % 32)); break;
            case 2: mutated[at] = (word & 0xFFFF) | ((random() % 8) << 16); break;           // word count
            case 3: mutated[at] = (word & 0xFFFF0000) | (random() % 420); break;             // opcode
            case 4: mutated[at] = random() % (original[3] + 4); break;                        // an id
            case 5: mutated[at] = 0xFFFFFFFF; break;
            default: mutated.resize(at); break;
            }
            // Exactly as large as the module, so a read past its end leaves the allocation.
            const SpirvWords module(mutated.begin(), mutated.end());
            SpirvShader shader;
            if (!shader.parse(module.data(), module.size() * sizeof(uint32_t))) {
                refusals++;
                continue;
            }
            parsed++;
            for (bool optimize : {true, false}) {
                const std::vector<SpirvSpecConstant> constants = {
                    {0, {random() % 8}}, {1, {random() % 8}}, {2, {random() % 4}}, {3, {random()}}};
                std::vector<uint32_t> output;
                if (!shader.specialize(constants.data(), 4, output, optimize)) {
                    refusals++;
                    continue;
                }
                specialised++;
                EXPECT_TRUE(wellFormed(output)) << "run " << run;
                EXPECT_LE(output.size(), module.size()) << "run " << run;
            }
        }
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fh_test::count_of(errors, "\n"), refusals);
    // The run reached both sides: refusals and modules that still specialise.
    EXPECT_GT(refusals, 0u);
    EXPECT_GT(specialised, 0u);
    EXPECT_GT(parsed, 0u);
}

// Several shader threads specialise the one parsed module at once; each must get exactly the
// words a lone thread gets.
TEST(SpirvRobustness, ThreadsSpecialisingOneModuleMatchSequentialRuns) {
    const SpirvWords input = fh_test::load_spirv("branches");
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(input.data(), input.size() * 4));
    std::vector<std::vector<SpirvSpecConstant>> sets;
    for (uint32_t k = 0; k < 16; k++) {
        sets.push_back({{0, {k % 7}}, {1, {k / 4}}, {2, {k % 4}}});
    }
    std::vector<std::vector<uint32_t>> expected(sets.size());
    for (size_t k = 0; k < sets.size(); k++) {
        ASSERT_TRUE(shader.specialize(sets[k].data(), 3, expected[k], true));
    }

    constexpr int Threads = 4;
    constexpr int Rounds = 3;
    std::vector<std::vector<std::vector<uint32_t>>> results(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t> output;
            for (int round = 0; round < Rounds; round++) {
                for (size_t n = 0; n < sets.size(); n++) {
                    const size_t k = (n + t * 5) % sets.size();
                    if (!shader.specialize(sets[k].data(), 3, output, true)) output.clear();
                    results[t].push_back(output);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < Threads; t++) {
        ASSERT_EQ(results[t].size(), sets.size() * Rounds);
        for (size_t r = 0; r < results[t].size(); r++) {
            const size_t k = (r % sets.size() + t * 5) % sets.size();
            EXPECT_EQ(results[t][r], expected[k]) << "thread " << t << " result " << r;
        }
    }
}

}  // namespace
