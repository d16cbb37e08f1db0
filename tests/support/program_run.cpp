/*
 * Forks a child, sends both of its output streams into one pipe and turns what happens to it into
 * a ProgramRun. start_program prepares arguments and environment and forks; finish_program drains
 * the pipe until it closes or time runs out, then reaps the child. A RunningProgram carries the
 * process id and the pipe's read end between the two. finish_program sets both to -1, so a second
 * call on it returns a run that is not started.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace fh_test {

namespace {

// Inherited entries named in `set` are dropped along with those in `unset`, and the `set` pairs go
// in at the end. The old value thus never competes with the new one, and a name in both lists ends
// up set.
std::vector<std::string> child_environment(const ProgramSpec& spec) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool drop = false;
        for (const auto& gone : spec.unset) drop |= name == gone;
        for (const auto& [key, value] : spec.set) drop |= name == key;
        if (!drop) env.push_back(text);
    }
    for (const auto& [key, value] : spec.set) env.push_back(key + "=" + value);
    return env;
}

bool become_user(int id) {
    // The user id goes last: without root the process could no longer change its groups.
    return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(id)) == 0 && setuid(static_cast<uid_t>(id)) == 0;
}

}  // namespace

int unprivileged_user_for(const std::string& path) {
    if (geteuid() != 0) return -1;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return -1;
    const int id = static_cast<int>(nobody->pw_uid);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    // Tried in a child because the test could not get its root rights back. access() checks the
    // real user id, which setuid changes too when root calls it.
    if (pid == 0) _exit(become_user(id) && access(path.c_str(), X_OK) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? id : -1;
}

RunningProgram start_program(const ProgramSpec& spec) {
    RunningProgram program;
    program.timeout_seconds = spec.timeout_seconds;
    std::vector<std::string> args{spec.path};
    args.insert(args.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(spec);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return program;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return program;
    }
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        dup2(pipe_fds[1], STDERR_FILENO);
        // Failures before the program runs show as exit status 125 (user), 126 (folder) or 127
        // (execve), with `started` still true.
        if (spec.user_id >= 0 && !become_user(spec.user_id)) _exit(125);
        if (!spec.working_folder.empty() && chdir(spec.working_folder.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, finish_program would never read the end of the output.
    close(pipe_fds[1]);
    program.pid = pid;
    program.output_fd = pipe_fds[0];
    return program;
}

ProgramRun finish_program(RunningProgram& program) {
    ProgramRun run;
    if (program.pid < 0) return run;
    run.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(program.timeout_seconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            kill(program.pid, SIGKILL);
            break;
        }
        pollfd p{program.output_fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, so the deadline is checked at least
        // about once a second.
        if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000))) <= 0) continue;
        const ssize_t n = read(program.output_fd, buffer, sizeof buffer);
        if (n <= 0) break;  // every writer closed: the program (and its children) ended
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(program.output_fd);
    int status = 0;
    waitpid(program.pid, &status, 0);
    program.pid = -1;
    program.output_fd = -1;
    run.exited = WIFEXITED(status);
    if (run.exited) run.exit_status = WEXITSTATUS(status);
    return run;
}

ProgramRun run_program(const ProgramSpec& spec) {
    RunningProgram program = start_program(spec);
    return finish_program(program);
}

}  // namespace fh_test
