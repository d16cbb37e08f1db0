/*
 * Runs a function in a forked process and collects its standard error through a pipe.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace fh_test {

ChildResult run_child(void (*body)()) {
    ChildResult result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        result.status = -1;
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[1]);
        body();
        _exit(0);
    }
    // The parent must drop its write end, or read_all would never see the end of the pipe.
    close(pipe_fds[1]);
    // Reading comes before waitpid, because a child blocked on a full pipe would never exit.
    result.output = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    if (pid < 0 || waitpid(pid, &result.status, 0) != pid) result.status = -1;
    return result;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace fh_test
