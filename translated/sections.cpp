/*
 * Sorts the translated functions of the area tables into the code sections they belong to, by
 * address. The first call to code_sections gathers, sorts and rebases the rows of each layout.
 * Later calls return the same static arrays.
 */
#include "sections.h"

#include <algorithm>
#include <vector>

#include "functions.h"

namespace game {

namespace {
// One line per game area with translated functions.
const AreaTable g_area_tables[] = {
    {"runtime", runtime_functions()},
    {"sdk", sdk_functions()},
    {"math", math_functions()},
    {"kernel", kernel_functions()},
    {"rendering", rendering_functions()},
    {"characters", characters_functions()},
    {"front_end", front_end_functions()},
    {"world", world_functions()},
    {"objects", objects_functions()},
    {"actors", actors_functions()},
    {"level_flow", level_flow_functions()},
    {"audio", audio_functions()},
};
}  // namespace

std::span<const AreaTable> area_tables() { return g_area_tables; }

kalvo::SectionTable code_sections() {
    // Static because each section keeps a raw pointer into its vector; growing or destroying one
    // after the build would leave that pointer dangling.
    static std::vector<kalvo::SectionFunction> functions[std::size(section_layouts)];
    static kalvo::CodeSection sections[std::size(section_layouts)];
    static bool built = false;
    if (!built) {
        built = true;
        for (size_t s = 0; s < std::size(section_layouts); ++s) {
            const SectionLayout& layout = section_layouts[s];
            std::vector<FunctionRow> rows;
            // A row joins each section whose half-open range holds its address: with start 0x1000
            // and size 0x200, 0x11FF is in and 0x1200 is out. The lower bound is tested first so
            // the subtraction can't go below zero.
            for (const AreaTable& table : area_tables())
                for (const FunctionRow& row : table.rows)
                    if (row.vram >= layout.vram && row.vram - layout.vram < layout.size) rows.push_back(row);
            std::sort(rows.begin(), rows.end(), [](const FunctionRow& a, const FunctionRow& b) { return a.vram < b.vram; });
            for (const FunctionRow& row : rows)
                functions[s].push_back({row.function, row.vram - layout.vram, row.mips_size});
            // Taken only after the last push_back, since reallocation would move the data.
            sections[s] = kalvo::CodeSection{layout.rom_offset, layout.vram, layout.size, functions[s].data(),
                                             functions[s].size(), nullptr, 0, s, 0};
        }
    }
    return {sections, std::size(sections), std::size(sections)};
}

}  // namespace game
