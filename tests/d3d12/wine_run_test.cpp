// The wrapper the D3D12 Wine tests run through (cmake/wine-run.sh.in), run here with a stand-in
// "wine" first on the PATH: a Wine that fails before the program starts is told apart from a
// program that failed, the first is tried once more and the second never, and a failed run
// always shows its exit status and the messages it wrote, the program's path as it was given
// (backslashes and all).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fh_paths.h"
#include "support/cartridge.h"
#include "support/program_run.h"

namespace wine_run_test {

namespace fs = std::filesystem;

// Each call of the stand-in takes the next line of its plan, "HOW STATUS": `missing` leaves
// without marking the program's start (Wine failed first), `started` marks it and prints the
// program's output, `reported` also writes the program's result 0 to the harness's file. Every
// call writes a message of Wine's to its error stream and ends with STATUS.
constexpr const char* fake_wine = R"(#!/bin/sh
count=$(($(cat "$FAKE_WINE_DIR/calls" 2>/dev/null || echo 0) + 1))
echo "$count" >"$FAKE_WINE_DIR/calls"
line=$(sed -n "${count}p" "$FAKE_WINE_DIR/plan")
how=${line% *}
status=${line#* }
echo "0024:err:module:fake message of call $count" >&2
case $how in
started|reported)
    : >"$FH_WINE_START_FILE"
    echo "program output of call $count"
    ;;
esac
[ "$how" != reported ] || echo 0 >"$FH_WINE_RESULT_FILE"
exit "$status"
)";

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    ASSERT_TRUE(fh_test::write_file(path, {text.begin(), text.end()})) << path;
}

// The wrapper as the build configures it, with its Wine folder in `folder` (a made prefix, so
// no Wine is needed to make one).
std::string configure_wrapper(const fh_test::TempFolder& folder) {
    std::string text = text_of(FH_WINE_RUN_TEMPLATE);
    const auto replace = [&text](const std::string& name, const std::string& value) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    };
    replace("@FH_WINE_DIR@", folder.file("wine"));
    replace("@FH_WINE_TIME_LIMIT@", "60");
    fs::create_directories(folder.file("wine/prefix"));
    write_text(folder.file("wine/prefix/system.reg"), "");
    const std::string script = folder.file("wine-run.sh");
    write_text(script, text);
    return script;
}

struct Row {
    const char* name;
    bool tool;                           // run as a build tool (--tool) rather than a test program
    bool server_start;                   // the fixture's --server-start first (its server finds another)
    std::vector<const char*> plan;       // the stand-in's calls, "HOW STATUS"
    int exit_status;                     // the wrapper's
    int calls;                           // how many times Wine was run
    std::vector<const char*> shown;      // in the wrapper's output
    std::vector<const char*> not_shown;
};

const Row rows[] = {
    {"Wine fails before the program starts, then the program passes", false, false, {"missing 1", "started 0"}, 0, 2,
     {"Wine ended with exit status 1 before C:\\tests\\program.exe started; trying once more",
      "fake message of call 1", "program output of call 2"},
     {"second try"}},
    {"Wine fails before the program starts, twice, after the fixture found another server", false, true,
     {"missing 1", "missing 1"}, 1, 2,
     {"trying once more", "fake message of call 1", "fake message of call 2", "on the second try too",
      "--server-start: wineserver -p600 ended with status 2"},
     {}},
    {"Wine ends well without starting the program", false, false, {"missing 0", "missing 0"}, 1, 2,
     {"Wine ended with exit status 0 before", "on the second try too"}, {}},
    {"the program starts and fails", false, false, {"started 3", "started 0"}, 3, 1,
     {"C:\\tests\\program.exe started and failed: Wine's exit status 3", "fake message of call 1",
      "program output of call 1"},
     {"trying once more", "call 2"}},
    {"the program starts and passes", false, false, {"started 0"}, 0, 1, {"program output of call 1"},
     {"trying once more", "failed"}},
    {"Wine kills the program after its tests reported", false, false, {"reported 137"}, 0, 1,
     {"Wine killed", "its tests reported 0"}, {"trying once more"}},
    {"a build tool fails", true, false, {"missing 2", "started 0"}, 2, 1,
     {"failed: Wine's exit status 2", "fake message of call 1"}, {"trying once more", "call 2"}},
};

TEST(WineRun, WineThatFailsToStartIsTriedOnceMoreAndFailuresShowWhy) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fh_test::TempFolder folder;
        const std::string script = configure_wrapper(folder);
        fs::create_directories(folder.file("bin"));
        write_text(folder.file("bin/wine"), fake_wine);
        // As when a server of the prefix already runs.
        write_text(folder.file("bin/wineserver"), "#!/bin/sh\nexit 2\n");
        fs::permissions(folder.file("bin/wine"), fs::perms::owner_all);
        fs::permissions(folder.file("bin/wineserver"), fs::perms::owner_all);
        std::string plan;
        for (const char* line : row.plan) {
            plan += std::string(line) + "\n";
        }
        write_text(folder.file("plan"), plan);

        fh_test::ProgramSpec spec;
        spec.path = "/bin/sh";
        spec.args = {script};
        if (row.tool) {
            spec.args.push_back("--tool");
        }
        spec.args.push_back("C:\\tests\\program.exe");
        const char* path = std::getenv("PATH");
        spec.set = {{"PATH", folder.file("bin") + ":" + (path ? path : "/usr/bin:/bin")},
                    {"DISPLAY", ":99"},
                    {"FAKE_WINE_DIR", folder.path()}};
        spec.timeout_seconds = 60;
        if (row.server_start) {
            fh_test::ProgramSpec start = spec;
            start.args = {script, "--server-start"};
            const fh_test::ProgramRun started = fh_test::run_program(start);
            ASSERT_TRUE(started.exited && started.exit_status == 0) << started.output;
        }
        const fh_test::ProgramRun run = fh_test::run_program(spec);

        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.exit_status, row.exit_status) << run.output;
        EXPECT_EQ(std::atoi(text_of(folder.file("calls")).c_str()), row.calls) << run.output;
        for (const char* part : row.shown) {
            EXPECT_NE(run.output.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << run.output;
        }
        for (const char* part : row.not_shown) {
            EXPECT_EQ(run.output.find(part), std::string::npos) << "unexpected \"" << part << "\" in:\n"
                                                                << run.output;
        }
    }
}

}  // namespace wine_run_test
