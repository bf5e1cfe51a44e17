// POSIX descriptors for the frame's streams.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace kestra::platform {

namespace {

int fd_of(handle h) { return static_cast<int>(h); }

// A file on disk (regular or a block device) has its data at hand; anything
// else may make a read wait for a writer or a user.
file_facts facts_from(const struct stat& st) {
    return {!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode), S_ISREG(st.st_mode) ? std::int64_t{st.st_size} : 0};
}

// A descriptor left nonblocking by whoever started the run says EAGAIN
// where a blocking one would wait; so the wait happens here, in poll, which
// takes no CPU.  True once fd is ready within timeout_ms (-1: no limit);
// false when it is not, or when even poll fails.
bool wait_until_ready(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, timeout_ms);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
    }
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Standard output's regular file or pipe, when it writes to one.  Read
// back, the file gives what the run wrote, and the pipe (named as a FIFO
// or as /dev/stdout) takes it from its reader and then waits for ever, the
// run holding its write end.  A terminal or another device named as a
// file is input of its own, the keyboard or nothing.
bool output_is_file = false;
dev_t output_device;
ino_t output_inode;

bool is_file_or_pipe(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode); }

bool is_output_file(const struct stat& st) {
    return output_is_file && is_file_or_pipe(st) && st.st_dev == output_device && st.st_ino == output_inode;
}

} // namespace

handle standard_handle(standard which) {
    switch (which) {
    case standard::input: return STDIN_FILENO;
    case standard::output: return STDOUT_FILENO;
    case standard::error: return STDERR_FILENO;
    }
    return no_handle;
}

void prepare_standard_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int parked = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (parked >= 0 && parked != fd) {
            dup2(parked, fd);
            close(parked);
        }
    }
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && is_file_or_pipe(st)) {
        output_is_file = true;
        output_device = st.st_dev;
        output_inode = st.st_ino;
    }
}

handle open_for_reading(const char* path, file_facts& facts) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        facts.out_of_handles = errno == EMFILE || errno == ENFILE;
        return no_handle;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return no_handle;
    }
    facts = facts_from(st);
    facts.is_standard_output = is_output_file(st);
    return fd;
}

file_facts facts_of(handle h) {
    struct stat st;
    return fstat(fd_of(h), &st) == 0 ? facts_from(st) : file_facts{};
}

void close_handle(handle h) {
    if (h > 2) close(fd_of(h));
}

std::ptrdiff_t read_at(handle h, std::int64_t offset, char* buffer, std::size_t n) {
    for (;;) {
        ssize_t got = pread(fd_of(h), buffer, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

std::ptrdiff_t read_some(handle h, char* buffer, std::size_t n) {
    for (;;) {
        ssize_t got = read(fd_of(h), buffer, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (!would_block() || !wait_until_ready(fd_of(h), POLLIN, -1)) return -1;
    }
}

// A regular file is always ready: poll says so at once.
bool read_would_wait(handle h) { return !wait_until_ready(fd_of(h), POLLIN, 0); }

bool write_all(handle h, const char* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t put = write(fd_of(h), bytes, n);
        if (put > 0) {
            bytes += put;
            n -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put == 0 || !would_block() || !wait_until_ready(fd_of(h), POLLOUT, -1)) return false;
    }
    return true;
}

bool is_terminal(handle h) { return isatty(fd_of(h)) == 1; }

bool name_for_console(standard, std::string_view, std::string&) { return false; }

bool raw_command_tail(std::string&) { return false; }

unsigned processors() {
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void exit_at_once(int status) { _exit(status); }

} // namespace kestra::platform
