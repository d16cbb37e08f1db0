// The layer check of the renderer's folders, run on small trees of its own: each row writes a
// few files into a scratch renderer folder and says whether the check must pass, and for a
// refusal which line it names. Paths may hold any byte but NUL and "/", so some rows put the
// tree, or a file in it, under a name with a colon, a space or a newline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fh_paths.h"
#include "support/cartridge.h"
#include "support/program_run.h"

namespace {

// One tree and the answer expected for it. Rows are aggregates, so member order matters, and a row
// may leave off parent, which then stays empty.
struct LayerRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // path under renderer/, its text
    bool passes;
    // Looked for as a substring of the whole output, so a row can quote just the part it is about.
    const char* refusal; // a piece of the refusal's line; empty when the tree passes
    std::string parent{}; // the folder, under the scratch folder, that holds renderer/
};

// Headers every row may include: one per folder the rows use.
const std::vector<std::pair<std::string, std::string>> base_files = {
    {"rhi/r.h", ""},       {"vulkan/v.h", ""},    {"d3d12/d.h", ""}, {"common/c.h", ""},
    {"textures/t.h", ""},  {"app/a.h", ""},
};

// Runs the check script under bash on one renderer folder. The path is an argument of its own, not
// a piece of a command string, so spaces, colons and newlines in it need no quoting.
fh_test::ProgramRun check(const std::string& renderer) {
    fh_test::ProgramSpec spec;
    spec.path = "/bin/bash";
    spec.args = {FH_CHECK_LAYERS, "--renderer", renderer};
    spec.timeout_seconds = 60;
    return fh_test::run_program(spec);
}

void write(const std::string& renderer, const std::string& path, const std::string& text) {
    const std::filesystem::path file = std::filesystem::path(renderer) / path;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, flushed and closed at the end of this statement, before the check
    // reads the file. The length comes from the std::string, so a NUL byte inside the text is
    // written too.
    std::ofstream(file) << text;
}

// An include passes when it lands in a folder with a lower layer number, in its own folder or
// outside the renderer. What counts is where the path ends: from common/c.cpp,
// textures/../common/c.h ends in common/ and passes, while common/../textures/t.h ends in
// textures/ and is refused, 5 being above 3. Equal numbers are refused as well, as with vulkan/
// and d3d12/, both 2.
TEST(LayerCheck, IncludesAreFollowedAsTheCompilerFindsThem) {
    using namespace std::string_literals;
    // An angled include counts when the tree holds the file: textures/t.h is refused because
    // base_files has it, textures/missing.h passes. The NUL row needs the s suffix, as a plain
    // literal would end at the NUL and lose the include after it.
    const LayerRow rows[] = {
        {"a folder includes a lower one", {{"textures/t.cpp", "#include \"common/c.h\"\n"}}, true, ""},
        {"a folder includes a higher one", {{"common/c.cpp", "#include \"textures/t.h\"\n"}}, false,
         "renderer/common/c.cpp:1: common/ (layer 3) includes textures/ (layer 5)"},
        {"folders of one layer include each other", {{"vulkan/v.cpp", "  #  include \"d3d12/d.h\"\n"}}, false,
         "vulkan/ (layer 2) includes d3d12/ (layer 2)"},
        {"a relative include that climbs into a lower folder", {{"textures/t.cpp", "#include \"../common/c.h\"\n"}},
         true, ""},
        {"a relative include that climbs into a higher folder", {{"common/c.cpp", "#include \"../textures/t.h\"\n"}},
         false, "common/ (layer 3) includes textures/ (layer 5)"},
        {"a relative include from a sub-folder into a higher folder",
         {{"common/deep/c.cpp", "#include \"../../textures/t.h\"\n"}}, false, "renderer/common/deep/c.cpp:1:"},
        {"a relative include within the folder", {{"textures/sub/s.cpp", "#include \"../t.h\"\n"}}, true, ""},
        {"a path that only passes through a higher folder",
         {{"common/c.cpp", "#include \"textures/../common/c.h\"\n"}}, true, ""},
        {"a path that only passes through a lower folder",
         {{"common/c.cpp", "#include \"common/../textures/t.h\"\n"}}, false, "includes textures/"},
        {"repeated slashes and dots", {{"common/c.cpp", "#include \"./textures//./t.h\"\n"}}, false,
         "includes textures/"},
        {"an include that climbs out of the renderer", {{"common/c.cpp", "#include \"../../src/x.h\"\n"}}, true, ""},
        {"an angled include of a lower folder", {{"textures/t.cpp", "#include <common/c.h>\n"}}, true, ""},
        {"an angled include of a higher folder", {{"common/c.cpp", "#include <textures/t.h>\n"}}, false,
         "common/ (layer 3) includes textures/ (layer 5): #include <textures/t.h>"},
        {"an angled system header named like a renderer folder",
         {{"common/c.cpp", "#include <vulkan/vulkan.h>\n#include <textures/missing.h>\n"}}, true, ""},
        {"a .hpp header", {{"common/c.hpp", "#include \"textures/t.h\"\n"}}, false, "renderer/common/c.hpp:1:"},
        {"a .inl file", {{"common/c.inl", "#include \"app/a.h\"\n"}}, false, "renderer/common/c.inl:1:"},
        {"a .cc source", {{"common/c.cc", "\n#include \"app/a.h\"\n"}}, false, "renderer/common/c.cc:2:"},
        {"a shader source", {{"common/c.glsl", "#include \"../textures/t.h\"\n"}}, false,
         "renderer/common/c.glsl:1:"},
        {"a source at the renderer's root", {{"loose.cpp", ""}}, false,
         "renderer/loose.cpp lies at the root of renderer/"},
        {"a header at the renderer's root", {{"loose.hpp", ""}}, false, "renderer/loose.hpp lies at the root"},
        {"the renderer's own build and read-me files at its root",
         {{"CMakeLists.txt", "add_library(x)\n"}, {"README.md", "#include \"textures/t.h\"\n"}}, true, ""},
        {"a folder without a layer", {{"extra/e.cpp", ""}}, false, "renderer/extra/ has no layer"},
        {"a commented-out include", {{"common/c.cpp", "// #include \"textures/t.h\"\n"}}, true, ""},
        {"a checkout whose path holds a colon", {{"common/c.cpp", "#include \"textures/t.h\"\n"}}, false,
         "renderer/common/c.cpp:1: common/ (layer 3) includes textures/ (layer 5)", "work:1:tree"},
        {"a lower include in a checkout whose path holds a colon",
         {{"textures/t.cpp", "#include \"common/c.h\"\n"}}, true, "", "work:1:tree"},
        {"a checkout whose path ends in a space and a newline", {{"common/c.cpp", "#include \"app/a.h\"\n"}},
         false, "renderer/common/c.cpp:1: common/ (layer 3) includes app/", "work tree \n"},
        {"a file whose name holds a newline and colons", {{"common/x\ny:2:z.cpp", "#include \"textures/t.h\"\n"}},
         false, "renderer/common/x\ny:2:z.cpp:1: common/ (layer 3) includes textures/"},
        {"a stray NUL byte before an include", {{"common/c.cpp", "int x;\0\n#include \"textures/t.h\"\n"s}}, false,
         "renderer/common/c.cpp:2: common/ (layer 3) includes textures/"},
    };
    for (const LayerRow& row : rows) {
        SCOPED_TRACE(row.name);
        fh_test::TempFolder folder;
        // The last folder is renderer/ with or without a parent, so the expected refusals start
        // the same way in both cases. A parent such as work:1:tree puts colons in the path ahead
        // of those the refusal prints around its line number.
        const std::string renderer =
            row.parent.empty() ? folder.file("renderer") : folder.file(row.parent + "/renderer");
        for (const auto& [path, text] : base_files) write(renderer, path, text);
        for (const auto& [path, text] : row.files) write(renderer, path, text);
        const fh_test::ProgramRun run = check(renderer);
        // Without a normal exit the status means nothing, so the test ends here and later rows do
        // not run; the expectations below let the loop go on.
        ASSERT_TRUE(run.exited) << run.output;
        // A refusal must be exactly 1: bash itself gives 127 for a script it cannot find and 2 for
        // a syntax error, and neither may count as a refusal.
        EXPECT_EQ(run.exit_status, row.passes ? 0 : 1) << run.output;
        if (row.passes) {
            EXPECT_NE(run.output.find("No include goes up a layer"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find(row.refusal), std::string::npos) << run.output;
        }
    }
}

} // namespace
