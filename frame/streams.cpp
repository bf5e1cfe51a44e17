// DOS text and binary streams over Linux file descriptors.
//
// Input is read in large blocks and translated a whole block at a time: CRs
// removed, the data cut at the first Ctrl-Z.  Output collects translated
// bytes (LF as CR LF) in a large buffer whose start is always where a
// 512-byte DOS block would begin, so whatever is flushed before a message
// on standard error is exactly what a 512-byte buffer would have sent.
#include "kestra.h"
#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestra {

namespace {

constexpr std::size_t in_capacity = 64 * 1024;
// Output goes out in writes of out_send bytes: whole DOS blocks, and large
// aligned pieces of the file, which the kernel takes fastest (a file written
// 64 KiB less a part block at a time costs it markedly more).
constexpr std::size_t out_send = 256 * 1024;
constexpr std::size_t out_capacity = out_send + output_room_max;
constexpr std::size_t dos_block = 512;
static_assert(out_send % dos_block == 0);
static_assert(in_capacity > 2 * line_max);

constexpr char ctrl_z = 0x1a;

} // namespace

// ---- the system calls -------------------------------------------------------

namespace detail {

// A descriptor left nonblocking by whoever started the run says EAGAIN
// where a blocking one would wait; so the wait happens here, in poll, which
// takes no CPU.  False when even poll fails.
bool wait_until_ready(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, timeout_ms);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
    }
}

ssize_t read_some(int fd, char* p, std::size_t n) {
    for (;;) {
        ssize_t got = read(fd, p, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_until_ready(fd, POLLIN, -1)) return -1;
    }
}

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put > 0) {
            p += put;
            n -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !wait_until_ready(fd, POLLOUT, -1))
            return false;
    }
    return true;
}

} // namespace detail

using detail::read_some;
using detail::write_all;

struct in_stream {
    int fd = -1;
    mode how = mode::text;
    bool exhausted = false; // nothing more will come from fd
    off_t unread = 0;       // of a regular file's size as it was opened; 0 when unknown
    bool failed = false;
    bool may_wait = false; // a pipe, FIFO, terminal or socket: a read may wait for data
    std::size_t begin = 0, end = 0; // translated bytes not yet handed out
    char buf[in_capacity];
};

void in_stream_closer::operator()(in_stream* s) const {
    if (s->fd > 2) close(s->fd);
    delete s;
}

namespace {

// Removes CRs from [p, p+n) in place, returns the new length.
std::size_t drop_cr(char* p, std::size_t n) {
    char* cr = static_cast<char*>(std::memchr(p, '\r', n));
    if (!cr) return n;
    char* out = cr;
    const char* in = cr + 1;
    const char* stop = p + n;
    while (in < stop) {
        const char* next = static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(stop - in)));
        const char* run_end = next ? next : stop;
        std::size_t run = static_cast<std::size_t>(run_end - in);
        std::memmove(out, in, run);
        out += run;
        in = run_end + 1;
    }
    return static_cast<std::size_t>(out - p);
}

void send_whole_blocks();
bool holds_whole_block();

// A regular file (or disk) always has its data at hand; anything else may
// make a read wait for a writer or a user.
bool reads_may_wait(const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode); }

// Reads once more from the descriptor, appending translated bytes.  Before
// a read that would wait, standard output's whole blocks go out: a reader
// at the end of a pipe sees each block as it fills, as with the family's
// 512-byte buffers, and not only once the large buffer is full.
void fill(in_stream& in) {
    if (in.exhausted) return;
    if (in.begin == in.end) {
        in.begin = in.end = 0;
    } else if (in.begin > 0) {
        std::memmove(in.buf, in.buf + in.begin, in.end - in.begin);
        in.end -= in.begin;
        in.begin = 0;
    }
    if (in.may_wait && holds_whole_block() && !detail::wait_until_ready(in.fd, POLLIN, 0)) send_whole_blocks();
    ssize_t got = read_some(in.fd, in.buf + in.end, in_capacity - in.end);
    if (got <= 0) {
        in.exhausted = true;
        in.failed = got < 0;
        return;
    }
    std::size_t n = static_cast<std::size_t>(got);
    // Once a regular file's size is read, its end is known without another
    // call: most files of a long list are read whole by their first read.
    // (Files such as those under /proc give their size as 0.)
    if (in.unread > 0 && (in.unread -= got) <= 0) in.exhausted = true;
    if (in.how == mode::text) {
        if (const void* z = std::memchr(in.buf + in.end, ctrl_z, n)) {
            n = static_cast<std::size_t>(static_cast<const char*>(z) - (in.buf + in.end));
            in.exhausted = true;
        }
        n = drop_cr(in.buf + in.end, n);
    }
    in.end += n;
}

in_stream stdin_stream;

} // namespace

input open_input(const char* path, mode m) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    input in(new in_stream);
    in->fd = fd;
    in->how = m;
    in->may_wait = reads_may_wait(st);
    if (S_ISREG(st.st_mode)) in->unread = st.st_size;
    return in;
}

in_stream& standard_input() { return stdin_stream; }

bool read_failed(const in_stream& in) { return in.failed; }

bool read_line(in_stream& in, std::string_view& line) {
    for (;;) {
        std::size_t avail = in.end - in.begin;
        const char* p = in.buf + in.begin;
        std::size_t len = 0;
        if (const void* nl = std::memchr(p, '\n', std::min(avail, line_max)))
            len = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
        else if (avail >= line_max)
            len = line_max;
        else if (in.exhausted)
            len = avail;
        if (len > 0 || in.exhausted) {
            if (len == 0) return false;
            line = std::string_view(p, len);
            in.begin += len;
            return true;
        }
        fill(in);
    }
}

std::string_view read_block(in_stream& in) {
    while (in.begin == in.end && !in.exhausted) fill(in);
    std::string_view block(in.buf + in.begin, in.end - in.begin);
    in.begin = in.end;
    return block;
}

// ---- output ---------------------------------------------------------------

namespace {

struct out_stream {
    bool unbuffered = false;
    bool failed = false;
    std::size_t n = 0; // bytes held; buf[0] is a DOS block boundary
    char buf[out_capacity];
} out;

// Sends the first `count` held bytes and keeps the rest at the front.
void send(std::size_t count) {
    if (count == 0) return;
    if (!out.failed && !write_all(STDOUT_FILENO, out.buf, count)) out.failed = true;
    std::memmove(out.buf, out.buf + count, out.n - count);
    out.n -= count;
}

bool holds_whole_block() { return out.n >= dos_block; }
void send_whole_blocks() { send(out.n / dos_block * dos_block); }

} // namespace

char* output_room(std::size_t n) {
    if (out_capacity - out.n < n) {
        // Whole sends go, at least one; the rest stays at the front.
        send(out.n / out_send * out_send);
        if (out.failed) end_run(255);
    }
    return out.buf + out.n;
}

void output_done(const char* end) {
    out.n = static_cast<std::size_t>(end - out.buf);
    if (out.unbuffered) flush_output();
}

// Translates in parts that fit the buffer, each LF found by memchr and the
// runs between copied whole.
void write_text(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), output_room_max / 2);
        char* o = output_room(2 * n);
        const char* p = text.data();
        const char* stop = p + n;
        while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) {
            std::memcpy(o, p, static_cast<std::size_t>(nl - p));
            o = put_line_end(o + (nl - p));
            p = nl + 1;
        }
        std::memcpy(o, p, static_cast<std::size_t>(stop - p));
        output_done(o + (stop - p));
        text.remove_prefix(n);
    }
}

void flush_output() {
    send(out.n);
    if (out.failed) end_run(255);
}

void write_error(std::string_view text) {
    send_whole_blocks();
    const char* p = text.data();
    const char* stop = p + text.size();
    while (p < stop) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
        const char* run_end = nl ? nl : stop;
        write_all(STDERR_FILENO, p, static_cast<std::size_t>(run_end - p));
        if (!nl) break;
        write_all(STDERR_FILENO, "\r\n", 2);
        p = nl + 1;
    }
}

namespace detail {

void open_standard_streams() {
    // A closed standard descriptor would be taken by the next open(); park
    // it on /dev/null, opened the wrong way round so that using it fails.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int parked = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (parked >= 0 && parked != fd) {
            dup2(parked, fd);
            close(parked);
        }
    }
    stdin_stream.fd = STDIN_FILENO;
    struct stat st;
    stdin_stream.may_wait = fstat(STDIN_FILENO, &st) != 0 || reads_may_wait(st);
    out.unbuffered = isatty(STDOUT_FILENO) == 1;
}

bool finish_output() {
    if (!out.failed) send(out.n);
    out.n = 0;
    return !out.failed;
}

} // namespace detail

} // namespace kestra
