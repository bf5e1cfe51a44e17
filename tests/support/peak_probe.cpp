// Runs a program as its child, then writes the child's raw wait status and
// peak resident memory in KiB to a report file:
//   peak_probe REPORT PROGRAM [ARGS...]
// The kernel counts into a process's peak the memory of the process it was
// forked from, up to the moment it starts its program; forked from this small
// program rather than from a test, the figure is the tool's own.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 126;
    pid_t pid = fork();
    if (pid < 0) return 126;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return 126;
    // Opened only now, so that a standard descriptor the caller closed is
    // still closed in the program.
    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 126;
    dprintf(fd, "%d %ld\n", status, usage.ru_maxrss);
    close(fd);
    return 0;
}
