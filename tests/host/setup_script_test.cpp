// The set-up script's backports source: taken from the machine's own Debian
// source (its mirror and key), so the project names no package host itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fh_paths.h"
#include "support/cartridge.h"
#include "support/program_run.h"

namespace setup_script_test {

namespace fs = std::filesystem;

// One machine's apt folder and the script's answer to it. sources is read only when sources_file
// names a file to put it in.
struct Row {
    const char* name;
    const char* sources_file;  // under the apt folder, or null
    const char* sources;
    const char* list;          // sources.list, or null
    const char* want;          // the stanza; null: refused
};

// The comment line must not end the stanza. Its address and key are carried over, and its suites
// become bookworm-backports; the security stanza, which does not list bookworm itself, adds
// nothing to the output.
constexpr const char* main_and_security =
    "Types: deb\n"
    "# a comment\n"
    "URIs: http://mirror.invalid/debian\n"
    "Suites: bookworm bookworm-updates\n"
    "Components: main\n"
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
    "\n"
    "Types: deb\n"
    "URIs: http://mirror.invalid/debian-security\n"
    "Suites: bookworm-security\n"
    "Components: main\n";

// Neither stanza serves: the first is switched off, the second offers sources alone. The search
// then has to go on to sources.list.
constexpr const char* disabled_and_source_only =
    "Types: deb\n"
    "URIs: http://old.invalid/debian\n"
    "Suites: bookworm\n"
    "Enabled: no\n"
    "\n"
    "Types: deb-src\n"
    "URIs: http://src.invalid/debian\n"
    "Suites: bookworm\n";

// Only the suite bookworm itself counts, so bookworm-backports and trixie lead to a refusal. From
// a one-line entry the address and the signed-by path are kept, while arch and the extra component
// contrib are dropped.
const Row rows[] = {
    {"deb822 stanza with its key", "debian.sources", main_and_security, nullptr,
     "Types: deb\nURIs: http://mirror.invalid/debian\nSuites: bookworm-backports\nComponents: main\n"
     "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"},
    {"disabled and source-only stanzas are passed over for the one-line list", "debian.sources",
     disabled_and_source_only, "# deb http://commented.invalid/debian bookworm main\n"
                               "deb [arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg] http://line.invalid/debian "
                               "bookworm main contrib\n",
     "Types: deb\nURIs: http://line.invalid/debian\nSuites: bookworm-backports\nComponents: main\n"
     "Signed-By: /etc/apt/keyrings/mirror.gpg\n"},
    {"one-line entry without a key file", nullptr, nullptr,
     "deb-src http://src.invalid/debian bookworm main\ndeb http://plain.invalid/debian bookworm main\n",
     "Types: deb\nURIs: http://plain.invalid/debian\nSuites: bookworm-backports\nComponents: main\n"},
    {"only other suites", "other.sources", "Types: deb\nURIs: http://x.invalid/d\nSuites: bookworm-backports\n",
     "deb http://x.invalid/d trixie main\n", nullptr},
    {"no source at all", nullptr, nullptr, nullptr, nullptr},
};

TEST(SetupScript, BackportsSourceComesFromTheMachinesDebianSource) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fh_test::TempFolder apt;
        // Made for every row, so a row without a stanza file meets an empty folder, not a missing
        // one.
        fs::create_directories(fs::path(apt.path()) / "sources.list.d");
        if (row.sources_file) {
            const std::string text = row.sources;
            fh_test::write_file(apt.path() + "/sources.list.d/" + row.sources_file, {text.begin(), text.end()});
        }
        if (row.list) {
            const std::string text = row.list;
            fh_test::write_file(apt.file("sources.list"), {text.begin(), text.end()});
        }
        fh_test::ProgramSpec spec;
        spec.path = "/bin/bash";
        spec.args = {FH_SETUP_SCRIPT, "--print-backports-source"};
        // Points the script at the row's folder, so the result does not depend on the sources of
        // the machine that runs the test.
        spec.set = {{"FH_APT_ETC", apt.path()}};
        const fh_test::ProgramRun run = fh_test::run_program(spec);
        ASSERT_TRUE(run.exited) << run.output;
        if (row.want) {
            EXPECT_EQ(run.exit_status, 0);
            // The whole output is compared, so one extra printed line would fail the row; a
            // refusal is only searched for its message.
            EXPECT_EQ(run.output, row.want);
        } else {
            EXPECT_NE(run.exit_status, 0);
            EXPECT_NE(run.output.find("setup.sh: no Debian source for \"bookworm\" in " + apt.path()), std::string::npos)
                << run.output;
        }
    }
}

}  // namespace
