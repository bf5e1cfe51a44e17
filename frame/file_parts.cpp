// A large file read in parts (file_parts.h).
#include "file_parts.h"

#include "platform.h"

#include <algorithm>
#include <cstring>

namespace kestra::detail {

namespace {

// A part's reads stop a little after its end: most often its last line
// ends there, and the bytes after it are the next part's.
constexpr std::int64_t part_overrun = 4096;

} // namespace

opened parted_file::open(const char* path) {
    close();
    platform::file_facts facts;
    platform::handle h = platform::open_for_reading(path, facts);
    if (h == platform::no_handle) return facts.out_of_handles ? opened::out_of_handles : opened::no;
    if (facts.reads_may_wait || facts.is_standard_output) {
        platform::close_handle(h);
        return opened::no;
    }
    file = h;
    bytes = facts.size;
    return opened::yes;
}

void parted_file::close() {
    if (file != platform::no_handle) platform::close_handle(file);
    file = platform::no_handle;
    bytes = 0;
}

void part_reader::start(const parted_file& of, part_range part) {
    file = of.file;
    size = of.bytes;
    // The byte before the part is read too: when it is an LF the part's
    // first line starts right at `from`.
    at = part.from > 0 ? part.from - 1 : 0;
    to_first_line = part.from > 0;
    // The line that holds byte to - 1 ends the part, with its LF; no line
    // begins in an empty part.
    before_end = part.last ? -1 : part.to - 1 - at;
    done = !part.last && part.to <= part.from;
}

// Of n raw bytes just read to p, what belongs to the part: the count kept
// there.  A part begins after an LF and ends with one, so each line lies
// in one part whole and the parts' pieces are the file's.
std::size_t part_reader::keep(char* p, std::size_t n) {
    if (to_first_line) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        std::size_t dropped = lf ? static_cast<std::size_t>(lf - p) + 1 : n;
        // A line that starts before the part and runs past its end leaves
        // it empty: the part that holds the line's start reads it to its end.
        if (before_end >= 0 && static_cast<std::int64_t>(dropped) > before_end) {
            done = true;
            return 0;
        }
        if (before_end >= 0) before_end -= static_cast<std::int64_t>(dropped);
        to_first_line = !lf;
        n -= dropped;
        std::memmove(p, p + dropped, n);
    }
    if (before_end < 0 || static_cast<std::int64_t>(n) <= before_end) {
        if (before_end > 0) before_end -= static_cast<std::int64_t>(n);
        return n;
    }
    std::size_t from = static_cast<std::size_t>(before_end);
    before_end = 0;
    const void* lf = std::memchr(p + from, '\n', n - from);
    if (!lf) return n;
    done = true;
    return static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1;
}

std::ptrdiff_t part_reader::read(char* buffer, std::size_t n) {
    while (!done) {
        if (at >= size) {
            done = true;
            break;
        }
        std::int64_t want = std::min(static_cast<std::int64_t>(n), size - at);
        if (before_end > 0) want = std::min(want, before_end + part_overrun);
        std::ptrdiff_t got = platform::read_at(file, at, buffer, static_cast<std::size_t>(want));
        // Nothing where the file had bytes when it was opened: it was cut
        // short meanwhile, and its input ends here as at a failed read.
        if (got <= 0) {
            done = true;
            return -1;
        }
        at += got;
        std::size_t kept = keep(buffer, static_cast<std::size_t>(got));
        if (kept > 0) return static_cast<std::ptrdiff_t>(kept);
    }
    return 0;
}

} // namespace kestra::detail
