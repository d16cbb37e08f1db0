/*
 * Turns the arguments into a CommandLine and answers those that ask for text or are wrong.
 * parse_command_line reads from left to right and returns at the first help, version or error,
 * leaving later arguments unread. answer_command_line then prints what the action calls for and
 * returns an exit status, or -1 for a run. Settings are not checked here: --volume and --set both
 * become strings in overrides, in the order given.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "entry/startup.h"

namespace fh {

namespace {

struct OptionHelp {
    const char* form;
    const char* text;
};

// One line each in the help text, in this order.
constexpr OptionHelp kOptions[] = {
    {"--rom <path>", "the game's ROM image, checked and stored in the data folder (needed until a copy is stored)"},
    {"--data <folder>", "the data folder (default: $XDG_DATA_HOME/fernhollow or ~/.local/share/fernhollow)"},
    {"--volume <0-100>", "the sound volume for this run (the same as --set volume=<0-100>)"},
    {"--set <key>=<value>", "a setting of settings.cfg for this run only; may be repeated"},
    {"-h, --help", "print these options and exit"},
    {"--version", "print the program's name and version and exit"},
};

bool is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (is(option, "-h") || is(option, "--help")) {
            line.action = CommandLineAction::help;
            return line;
        }
        if (is(option, "--version")) {
            line.action = CommandLineAction::version;
            return line;
        }
        const bool takes_value = is(option, "--rom") || is(option, "--data") || is(option, "--volume") ||
                                 is(option, "--set");
        if (!takes_value) {
            line.action = CommandLineAction::error;
            // Only the wording depends on the dash; an empty argument counts as unexpected.
            line.error = option[0] == '-' ? std::string("unknown option \"") + option + "\""
                                          : std::string("unexpected argument \"") + option + "\"";
            return line;
        }
        if (i + 1 >= argc) {
            line.action = CommandLineAction::error;
            line.error = std::string("the option ") + option + " needs a value";
            return line;
        }
        // The next argument is the value whatever it looks like, so "--rom --help" stores "--help"
        // as the path. Advancing i keeps the loop from reading it again as an option.
        const char* value = argv[++i];
        if (is(option, "--rom")) {
            // A repeated --rom or --data replaces the earlier value, while overrides keeps each
            // entry.
            line.rom_path = value;
        } else if (is(option, "--data")) {
            line.data_folder = value;
        } else if (is(option, "--volume")) {
            line.overrides.push_back(std::string("volume=") + value);
        } else {
            // Only --set is left here, because takes_value let just four options through.
            line.overrides.push_back(value);
        }
    }
    return line;
}

std::string usage_text() {
    return "Usage: fernhollow [--rom <path>] [--data <folder>] [--volume <0-100>] [--set <key>=<value>]...\n";
}

std::string help_text() {
    std::string text = usage_text() + "Starts Fernhollow: Rozazuded from your copy of its ROM image.\n\nOptions:\n";
    for (const OptionHelp& option : kOptions) {
        std::string form = std::string("  ") + option.form;
        // Texts start at column 24, or two spaces after a longer form. "  --rom <path>" has 14
        // characters and gets 10 spaces; the resize never shortens a form, since the size asked
        // for is at least two more than it has.
        form.resize(std::max<size_t>(form.size() + 2, 24), ' ');
        text += form + option.text + "\n";
    }
    return text;
}

std::string version_text() { return std::string("Fernhollow: Rozazuded ") + program_version + "\n"; }

int answer_command_line(const CommandLine& line) {
    switch (line.action) {
        case CommandLineAction::help:
            std::fputs(help_text().c_str(), stdout);
            return 0;
        case CommandLineAction::version:
            std::fputs(version_text().c_str(), stdout);
            return 0;
        case CommandLineAction::run:
            // Not an exit status, so the caller can tell a run from the answers 0 and 2.
            return -1;
        case CommandLineAction::error:
            break;
    }
    // Errors go to standard error, apart from the help and version text on standard output.
    // usage_text ends its own line, so the hint starts a new one.
    std::fprintf(stderr, "fernhollow: %s\n%sRun \"fernhollow --help\" for the options.\n", line.error.c_str(),
                 usage_text().c_str());
    return 2;
}

}  // namespace fh
