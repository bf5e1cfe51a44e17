// bench_peak: runs a program with its standard output sent to a file and
// prints how much memory it held at its peak, in KiB:
//
//   bench_peak OUTPUT_FILE PROGRAM [ARGS...]
//
// prints "RSS ANON FILE": the peak resident set as the kernel counts it at
// the end (exact), and the largest anonymous and file-backed parts seen
// while it ran, read from /proc every 100 microseconds.  The parts are
// sampled, so a peak shorter than that can be missed; buffers that a search
// holds from start to end cannot.  Pages of a file the program maps count
// in its resident set and in the file-backed part, not in the anonymous one:
// they belong to the page cache, which the kernel can drop and reload.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The value in KiB of the /proc/PID/status line that starts with `key`, or -1.
long status_field(const std::string& status, const char* key) {
    std::size_t at = status.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + std::strlen(key), nullptr, 10);
}

std::string read_status(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_peak OUTPUT_FILE PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "bench_peak: can't write %s\n", argv[1]);
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        dup2(out, 1);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "bench_peak: can't run %s\n", argv[2]);
        _exit(127);
    }
    close(out);
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    long anon = 0, file = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return 1;
        // Until the child has started its program, the figures are this
        // program's; they are small and are passed at once.
        std::string text = read_status(path);
        long a = status_field(text, "RssAnon:"), f = status_field(text, "RssFile:");
        if (a > anon) anon = a;
        if (f > file) file = f;
        timespec pause{0, 100000};
        nanosleep(&pause, nullptr);
    }
    std::printf("%ld %ld %ld\n", usage.ru_maxrss, anon, file);
    return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? 1 : 0;
}
