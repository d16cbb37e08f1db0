/*
 * Lets the user choose files and folders by running an external dialog program and reading the
 * path it prints. The public pick functions only build an argument list; runDialog looks for the
 * program on PATH, spawns it with its standard output on a pipe, reads until end of file, reaps
 * the child and then judges its exit status. The calling thread blocks until the dialog has ended.
 * Cancelling and failing both return an empty path, so callers cannot tell them apart.
 */
#include "common/native_dialogs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace Vesmer {

std::atomic<bool> NativeDialogs::dialogOpen{false};

namespace {

constexpr const char* DialogProgram = "zenity";
// A chosen path longer than this is not a path the renderer can use.
constexpr size_t MaxAnswerBytes = 64 * 1024;

// Holds dialogOpen for the life of one modal request.
class DialogScope {
public:
    DialogScope() { NativeDialogs::dialogOpen.exchange(true); }
    ~DialogScope() { NativeDialogs::dialogOpen.exchange(false); }
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;
};

// Whether the dialog program is an executable file in a folder of PATH.
bool programOnPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::string_view folders(path);
    while (!folders.empty()) {
        const size_t end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        // An empty PATH entry stands for the current directory: "/usr/bin::/bin" tries "./zenity"
        // second.
        const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + DialogProgram;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        folders.remove_prefix(end + 1);
    }
    return false;
}

void reportUnavailable() {
    // Limits the message to one per process, however many requests fail and from whichever
    // threads.
    static std::once_flag reported;
    std::call_once(reported, [] {
        std::fprintf(stderr, "[vesmer] No file dialog is available: install zenity to choose files and folders.\n");
    });
}

// "Name | *.a *.b" for the dialog's filter option.
std::string filterArgument(const NativeDialogs::Filter& filter) {
    std::string argument = filter.name + " |";
    std::string_view extensions(filter.extensions);
    while (!extensions.empty()) {
        const size_t end = extensions.find(',');
        const std::string_view extension = extensions.substr(0, end);
        // Empty items are dropped: the name "Images" with "png,,dds" gives "Images | *.png *.dds".
        if (!extension.empty()) {
            argument += " *.";
            argument += extension;
        }
        if (end == std::string_view::npos) {
            break;
        }
        extensions.remove_prefix(end + 1);
    }
    return argument;
}

// Runs the dialog program with these arguments (no shell); the path it prints, or empty when
// the user cancelled (exit status 1) or the program failed.
std::filesystem::path runDialog(const std::vector<std::string>& arguments) {
    // Declared first so that every return below clears the flag again.
    DialogScope scope;
    if (!programOnPath()) {
        reportUnavailable();
        return {};
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::fprintf(stderr, "[vesmer] The file dialog could not be started: no pipe.\n");
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these in order: it closes the read end, makes the write end its standard
    // output, then closes the spare descriptor.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    std::string program = DialogProgram;
    argv.push_back(program.data());
    // argv needs writable char pointers, so the strings are copied. The copies must not be resized
    // once their pointers are taken, and must live until the spawn returns.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, DialogProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or read would never report end of file after the child
    // exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        std::fprintf(stderr, "[vesmer] The file dialog could not be started (error %d).\n", spawned);
        return {};
    }
    std::string answer;
    char buffer[4096];
    bool tooLong = false;
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // With 65,000 bytes held, a chunk of 4,096 would pass the limit of 65,536, so it is
        // discarded and the whole answer is refused below.
        if (answer.size() + static_cast<size_t>(got) > MaxAnswerBytes) {
            tooLong = true;  // read on, so that the dialog is not stopped by a full pipe
            continue;
        }
        answer.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child so that no zombie remains; a wait interrupted by a signal is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status has meaning only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal counts as a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
            std::fprintf(stderr, "[vesmer] The file dialog failed; nothing was chosen.\n");
        }
        return {};  // 1: cancelled
    }
    if (tooLong) {
        std::fprintf(stderr, "[vesmer] The file dialog answered more than %zu bytes; nothing was chosen.\n",
                     MaxAnswerBytes);
        return {};
    }
    // The printed path ends in a newline that is not part of the name: "/tmp/a.png\n" becomes
    // "/tmp/a.png".
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
        answer.pop_back();
    }
    return std::filesystem::path(answer);
}

std::vector<std::string> fileArguments(const std::vector<NativeDialogs::Filter>& filters) {
    std::vector<std::string> arguments{"--file-selection"};
    for (const NativeDialogs::Filter& filter : filters) {
        // Each filter becomes its own option; with no filters the dialog gets none.
        arguments.push_back("--file-filter=" + filterArgument(filter));
    }
    return arguments;
}

} // namespace

bool NativeDialogs::available() {
    return programOnPath();
}

// Nothing is kept between requests, since each dialog is its own process.
void NativeDialogs::init() {}

void NativeDialogs::deinit() {}

std::filesystem::path NativeDialogs::pickFolder() {
    return runDialog({"--file-selection", "--directory"});
}

std::filesystem::path NativeDialogs::openFile(const std::vector<Filter>& filters) {
    return runDialog(fileArguments(filters));
}

std::filesystem::path NativeDialogs::saveFile(const std::vector<Filter>& filters) {
    std::vector<std::string> arguments = fileArguments(filters);
    // Turns the same file selection into a save dialog that asks before an existing file is
    // chosen.
    arguments.push_back("--save");
    arguments.push_back("--confirm-overwrite");
    return runDialog(arguments);
}

} // namespace Vesmer
