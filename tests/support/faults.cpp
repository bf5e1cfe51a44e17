// A library to preload into a tool (LD_PRELOAD) that makes chosen calls
// fail, come back short or interrupted, or take long, by a seed, so that a
// test can see what the tool makes of it.  KESTRA_FAULTS holds its terms,
// separated by commas:
//
//   in=NAME        act only in the program of that name (not in a launcher)
//   seed=N         the choices follow from N; one seed, one series of faults
//   percent=P      the chance of a fault at each call of a chosen kind (20)
//   after=N        the first N calls of each kind meet no fault (0)
//   delay=US       how long a slow call sleeps after it is done (2000)
//   CALL=FAULTS    the faults that CALL may meet, joined by '+':
//                    eio, enospc, emfile, enfile, eacces, enomem, einval:
//                            fails so
//                    short:  reads or writes fewer bytes than asked for
//                    eintr, eagain: fails so, having done nothing
//                    slow:   is done, then sleeps for the delay
//
// The calls: read, pread, write, open (and openat), close, fstat, lseek, poll,
// opendir, readdir, tcsetattr, clock_gettime, and mmap of a file (never of
// memory alone, which allocators ask for).  Each call of a chosen kind draws a number
// from the seed and a count of calls; the faults of the kind take turns
// among the draws that hit.

// The library stands in for the calls under their own names, both the plain
// ones and the 64-bit ones: it needs the headers' plain declarations.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

enum call_kind {
    k_read, k_pread, k_write, k_open, k_close, k_fstat, k_lseek, k_poll, k_opendir, k_readdir, k_tcsetattr,
    k_clock_gettime, k_mmap, kinds
};
constexpr const char* kind_names[kinds] = {"read",    "pread",     "write",        "open",    "close",
                                           "fstat",   "lseek",     "poll",         "opendir", "readdir",
                                           "tcsetattr", "clock_gettime", "mmap"};

enum fault { f_eio, f_enospc, f_emfile, f_enfile, f_eacces, f_enomem, f_einval, f_short, f_eintr, f_eagain, f_slow, faults };
constexpr const char* fault_names[faults] = {"eio",    "enospc", "emfile", "enfile", "eacces", "enomem",
                                             "einval", "short",  "eintr",  "eagain", "slow"};
constexpr int fault_errno[faults] = {EIO, ENOSPC, EMFILE, ENFILE, EACCES, ENOMEM, EINVAL, 0, EINTR, EAGAIN, 0};

struct settings {
    bool active = false;
    std::uint64_t seed = 1;
    unsigned percent = 20;
    std::uint64_t after = 0;
    long delay_us = 2000;
    fault chosen[kinds][faults] = {};
    int count[kinds] = {};
};

constinit settings config; // set before main, by read_settings
constinit std::atomic<std::uint64_t> draws{0};
constinit std::atomic<std::uint64_t> calls[kinds] = {};

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

bool word_is(const char* at, std::size_t n, const char* word) { return std::strlen(word) == n && std::strncmp(at, word, n) == 0; }

void add_faults(int kind, const char* at, std::size_t n) {
    while (n > 0) {
        std::size_t len = 0;
        while (len < n && at[len] != '+') ++len;
        for (int f = 0; f < faults; ++f)
            if (word_is(at, len, fault_names[f]) && config.count[kind] < faults)
                config.chosen[kind][config.count[kind]++] = static_cast<fault>(f);
        at += len;
        n -= len;
        if (n > 0) {
            ++at;
            --n;
        }
    }
}

__attribute__((constructor)) void read_settings() {
    const char* terms = std::getenv("KESTRA_FAULTS");
    if (!terms) return;
    config.active = true;
    for (const char* at = terms; *at;) {
        const char* end = std::strchr(at, ',');
        if (!end) end = at + std::strlen(at);
        const char* eq = static_cast<const char*>(std::memchr(at, '=', static_cast<std::size_t>(end - at)));
        if (eq) {
            std::size_t name_len = static_cast<std::size_t>(eq - at);
            const char* value = eq + 1;
            std::size_t value_len = static_cast<std::size_t>(end - value);
            if (word_is(at, name_len, "in")) {
                const char* self = program_invocation_short_name;
                if (!word_is(value, value_len, self)) config.active = false;
            } else if (word_is(at, name_len, "seed")) {
                config.seed = std::strtoull(value, nullptr, 10);
            } else if (word_is(at, name_len, "percent")) {
                config.percent = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
            } else if (word_is(at, name_len, "after")) {
                config.after = std::strtoull(value, nullptr, 10);
            } else if (word_is(at, name_len, "delay")) {
                config.delay_us = std::strtol(value, nullptr, 10);
            } else {
                for (int k = 0; k < kinds; ++k)
                    if (word_is(at, name_len, kind_names[k])) add_faults(k, value, value_len);
            }
        }
        at = *end ? end + 1 : end;
    }
}

// The fault this call meets, or faults for none.
fault draw(call_kind kind) {
    if (!config.active || config.count[kind] == 0) return faults;
    if (calls[kind].fetch_add(1, std::memory_order_relaxed) < config.after) return faults;
    std::uint64_t x = mix(config.seed ^ mix(draws.fetch_add(1, std::memory_order_relaxed)));
    if (x % 100 >= config.percent) return faults;
    return config.chosen[kind][(x / 100) % static_cast<std::uint64_t>(config.count[kind])];
}

// A draw for a short transfer of n bytes: from 1 to n - 1.
std::size_t shorter(std::size_t n) {
    if (n < 2) return n;
    std::uint64_t x = mix(config.seed ^ mix(draws.fetch_add(1, std::memory_order_relaxed) + 0x5bd1e995));
    return 1 + static_cast<std::size_t>(x % (n - 1));
}

void sleep_delay() {
    timespec t{config.delay_us / 1000000, config.delay_us % 1000000 * 1000};
    // The delay goes on through signals: it stands for a slow call.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A fault that fails the call before it is made; -1 with errno set, or 0
// when the call goes ahead.
int fail_first(fault f) {
    if (f >= faults || fault_errno[f] == 0) return 0;
    errno = fault_errno[f];
    return -1;
}

} // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t n) {
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    fault f = draw(k_read);
    if (fail_first(f)) return -1;
    if (f == f_short) n = shorter(n);
    ssize_t got = real(fd, buffer, n);
    if (f == f_slow) sleep_delay();
    return got;
}

ssize_t __read_chk(int fd, void* buffer, size_t n, size_t) { return read(fd, buffer, n); }

ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
    static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    fault f = draw(k_pread);
    if (fail_first(f)) return -1;
    if (f == f_short) n = shorter(n);
    return real(fd, buffer, n, offset);
}

ssize_t pread64(int fd, void* buffer, size_t n, off64_t offset) {
    static auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    fault f = draw(k_pread);
    if (fail_first(f)) return -1;
    if (f == f_short) n = shorter(n);
    return real(fd, buffer, n, offset);
}

ssize_t write(int fd, const void* bytes, size_t n) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    fault f = draw(k_write);
    if (fail_first(f)) return -1;
    if (f == f_short) n = shorter(n);
    ssize_t put = real(fd, bytes, n);
    if (f == f_slow) sleep_delay();
    return put;
}

int open(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list a;
        va_start(a, flags);
        mode = static_cast<mode_t>(va_arg(a, int));
        va_end(a);
    }
    fault f = draw(k_open);
    if (fail_first(f)) return -1;
    int fd = real(path, flags, mode);
    if (f == f_slow) sleep_delay();
    return fd;
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list a;
        va_start(a, flags);
        mode = static_cast<mode_t>(va_arg(a, int));
        va_end(a);
    }
    return open(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list a;
        va_start(a, flags);
        mode = static_cast<mode_t>(va_arg(a, int));
        va_end(a);
    }
    fault f = draw(k_open);
    if (fail_first(f)) return -1;
    return real(dir, path, flags, mode);
}

int close(int fd) {
    static auto real = next<int (*)(int)>("close");
    fault f = draw(k_close);
    int r = real(fd);
    // Closed all the same, as the system does: the descriptor is gone.
    if (f < faults && fault_errno[f] != 0) {
        errno = fault_errno[f];
        return -1;
    }
    return r;
}

int fstat(int fd, struct stat* st) {
    static auto real = next<int (*)(int, struct stat*)>("fstat");
    if (fail_first(draw(k_fstat))) return -1;
    return real(fd, st);
}

off_t lseek(int fd, off_t offset, int whence) {
    static auto real = next<off_t (*)(int, off_t, int)>("lseek");
    if (fail_first(draw(k_lseek))) return -1;
    return real(fd, offset, whence);
}

// The 64-bit names of the same calls, where the headers choose them.
int fstat64(int fd, struct stat64* st) {
    static auto real = next<int (*)(int, struct stat64*)>("fstat64");
    if (fail_first(draw(k_fstat))) return -1;
    return real(fd, st);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    static auto real = next<off64_t (*)(int, off64_t, int)>("lseek64");
    if (fail_first(draw(k_lseek))) return -1;
    return real(fd, offset, whence);
}

dirent64* readdir64(DIR* dir) {
    static auto real = next<dirent64* (*)(DIR*)>("readdir64");
    if (fail_first(draw(k_readdir))) return nullptr;
    return real(dir);
}

int poll(pollfd* fds, nfds_t n, int timeout) {
    static auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
    if (fail_first(draw(k_poll))) return -1;
    return real(fds, n, timeout);
}

DIR* opendir(const char* path) {
    static auto real = next<DIR* (*)(const char*)>("opendir");
    if (fail_first(draw(k_opendir))) return nullptr;
    return real(path);
}

dirent* readdir(DIR* dir) {
    static auto real = next<dirent* (*)(DIR*)>("readdir");
    if (fail_first(draw(k_readdir))) return nullptr;
    return real(dir);
}

int tcsetattr(int fd, int when, const termios* mode) {
    static auto real = next<int (*)(int, int, const termios*)>("tcsetattr");
    fault f = draw(k_tcsetattr);
    if (fail_first(f)) return -1;
    int r = real(fd, when, mode);
    if (f == f_slow) sleep_delay();
    return r;
}

int clock_gettime(clockid_t clock, timespec* now) {
    static auto real = next<int (*)(clockid_t, timespec*)>("clock_gettime");
    if (fail_first(draw(k_clock_gettime))) return -1;
    return real(clock, now);
}

// A 32-bit target built with 64-bit time calls these names instead; the
// structures they fill pass through as they are.
#if defined(__TIMESIZE) && __TIMESIZE == 32
int __fstat64_time64(int fd, void* st) {
    static auto real = next<int (*)(int, void*)>("__fstat64_time64");
    if (fail_first(draw(k_fstat))) return -1;
    return real(fd, st);
}

int __clock_gettime64(clockid_t clock, void* now) {
    static auto real = next<int (*)(clockid_t, void*)>("__clock_gettime64");
    if (fail_first(draw(k_clock_gettime))) return -1;
    return real(clock, now);
}
#endif

// A sanitizer's runtime maps memory through here before anything may call
// dlsym, so where the system call takes the arguments as they are, it is
// made directly.
void* mmap(void* at, size_t n, int prot, int flags, int fd, off_t offset) {
    if (fd >= 0 && fail_first(draw(k_mmap))) return MAP_FAILED;
#if defined(__x86_64__) || defined(__aarch64__)
    return reinterpret_cast<void*>(syscall(SYS_mmap, at, n, prot, flags, fd, offset));
#else
    static auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    return real(at, n, prot, flags, fd, offset);
#endif
}

void* mmap64(void* at, size_t n, int prot, int flags, int fd, off64_t offset) {
    if (fd >= 0 && fail_first(draw(k_mmap))) return MAP_FAILED;
#if defined(__x86_64__) || defined(__aarch64__)
    return reinterpret_cast<void*>(syscall(SYS_mmap, at, n, prot, flags, fd, offset));
#else
    static auto real = next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
    return real(at, n, prot, flags, fd, offset);
#endif
}

} // extern "C"
