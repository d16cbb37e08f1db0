// The math area's function table: sorted, one row per address, and named with
// the binding name of each console address.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "functions.h"

namespace {

// The binding names, read from the design folder beside the repository when it is there.
std::map<uint32_t, std::string> binding_names() {
    // An empty map is the result when neither candidate opens, and the name test then skips.
    std::map<uint32_t, std::string> names;
    // Three steps up from this source file: tests/math, then tests, then the repository root.
    std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path candidates[] = {root.parent_path() / "shared/design/symbols.tsv",
                                                root / "shared/design/symbols.tsv"};
    // The first file that opens is the only one read, so the copy beside the repository wins over
    // one inside it.
    for (const auto& candidate : candidates) {
        std::ifstream in(candidate);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string address, kind, name;
            // The kind is checked before the address is parsed, because std::stoul throws on text
            // that is not a number, such as a column heading.
            if (!std::getline(fields, address, '\t') || !std::getline(fields, kind, '\t') ||
                !std::getline(fields, name, '\t') || kind != "function")
                continue;
            names[static_cast<uint32_t>(std::stoul(address, nullptr, 16))] = name;
        }
        break;
    }
    return names;
}

TEST(MathTable, RowsAreSortedUniqueAndComplete) {
    auto rows = game::math_functions();
    ASSERT_EQ(rows.size(), 95u);
    std::set<std::string> names;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_NE(rows[i].function, nullptr);
        EXPECT_TRUE(names.insert(rows[i].name).second) << "name used twice";
        if (i > 0) {
            // A strict comparison of neighbours proves the order and rules out repeated addresses
            // at once.
            EXPECT_LT(rows[i - 1].vram, rows[i].vram);
        }
        // Inside the first code section.
        EXPECT_GE(rows[i].vram, 0x00200400u);
        // The upper bound, 0x002C2000, is exclusive.
        EXPECT_LT(rows[i].vram, 0x00200400u + 0xC1C00u);
    }
}

TEST(MathTable, NamesAreTheBindingNames) {
    auto names = binding_names();
    if (names.empty()) GTEST_SKIP() << "symbols.tsv not found beside the repository";
    for (const game::FunctionRow& row : game::math_functions()) {
        auto it = names.find(row.vram);
        // This has to be an ASSERT, since the next check dereferences the iterator.
        ASSERT_NE(it, names.end()) << row.name;
        EXPECT_EQ(it->second, row.name);
    }
}

}  // namespace
