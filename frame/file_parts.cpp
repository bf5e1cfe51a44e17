// A large file read in parts (file_parts.h).
#include "file_parts.h"

#include "kestra/pieces.h"
#include "platform.h"

#include <algorithm>
#include <cstring>

namespace kestra::detail {

namespace {

// The look back from a part's planned end reads this much at a time; the
// first look is short, as most lines end in it.
constexpr std::size_t look_size = 16 * 1024;
constexpr std::size_t first_look = 4096;

// A part cut at the line reads a little after its end: most often its
// last line ends there, and the bytes after it are the next part's.
constexpr std::int64_t part_overrun = 4096;

// The last LF of n bytes at p, or null.
const char* last_lf(const char* p, std::size_t n) {
    const char* found = nullptr;
    for (const void* lf; n > 0 && (lf = std::memchr(p, '\n', n)) != nullptr;) {
        found = static_cast<const char*>(lf);
        n -= static_cast<std::size_t>(found + 1 - p);
        p = found + 1;
    }
    return found;
}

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

bool parted_file::read_exactly(std::int64_t at, char* buffer, std::size_t n) const {
    while (n > 0) {
        std::ptrdiff_t got = platform::read_at(file, at, buffer, n);
        if (got <= 0) return false;
        at += got;
        buffer += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The pieces run from origin (a piece's start, after from or at it, with
// no LF from there to target), their lengths counted without the CRs.
std::int64_t parted_file::count_pieces(std::int64_t from, std::int64_t origin, std::int64_t target,
                                       char* buffer) const {
    std::int64_t best = origin > from ? origin : -1;
    std::size_t held = 0; // text bytes since the last piece start
    std::int64_t at = origin;
    // Up to target: runs of text between CRs, and no LF.
    while (at < target) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(look_size, target - at));
        if (!read_exactly(at, buffer, n)) return -1;
        for (std::size_t i = 0; i < n;) {
            const void* cr = std::memchr(buffer + i, '\r', n - i);
            std::size_t j = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - buffer) : n;
            std::size_t run = j - i;
            if (held + run >= line_max) {
                std::size_t starts = (held + run) / line_max;
                best = at + static_cast<std::int64_t>(i + (line_max - held) + (starts - 1) * line_max);
                held = (held + run) % line_max;
            } else {
                held += run;
            }
            i = cr ? j + 1 : j;
        }
        at += static_cast<std::int64_t>(n);
    }
    if (best > from) return best;
    // Fewer than a piece of text since from, in more raw bytes than a part
    // should hold (nearly all CRs): the first piece start after target.
    while (at < bytes) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(look_size, bytes - at));
        if (!read_exactly(at, buffer, n)) return -1;
        for (std::size_t i = 0; i < n; ++i)
            if (buffer[i] == '\n' || (buffer[i] != '\r' && ++held == line_max))
                return at + static_cast<std::int64_t>(i) + 1;
        at += static_cast<std::int64_t>(n);
    }
    return bytes;
}

std::int64_t parted_file::piece_start_near(std::int64_t from, std::int64_t target, bool from_is_start,
                                           std::int64_t look_most) const {
    char buffer[look_size];
    // Back from target to the start of its line, or to from.
    std::int64_t origin = -1;
    const std::int64_t look_from = target - std::min(target - from, look_most);
    bool crs = false;
    std::size_t look = first_look;
    for (std::int64_t end = target; end > look_from; look = look_size) {
        std::int64_t begin = std::max(look_from, end - static_cast<std::int64_t>(look));
        std::size_t n = static_cast<std::size_t>(end - begin);
        if (!read_exactly(begin, buffer, n)) return -1;
        const char* lf = last_lf(buffer, n);
        std::size_t after = lf ? static_cast<std::size_t>(lf + 1 - buffer) : 0;
        crs = crs || std::memchr(buffer + after, '\r', n - after) != nullptr;
        if (lf) {
            origin = begin + static_cast<std::int64_t>(after);
            break;
        }
        end = begin;
    }
    if (origin < 0) {
        if (look_from > from || !from_is_start) return no_piece_start;
        origin = from;
    }
    // Without CRs every piece of the line but its last is line_max bytes.
    if (!crs) {
        std::int64_t at = origin + (target - origin) / static_cast<std::int64_t>(line_max) *
                                       static_cast<std::int64_t>(line_max);
        if (at > from) return at;
    }
    return count_pieces(from, origin, target, buffer);
}

void part_reader::start(const parted_file& of, part_range part) {
    file = of.file;
    // Cut at the line, the byte before the part is read too: when it is
    // an LF the part's first line starts right at `from`.
    to_first_line = part.from_line && part.from > 0;
    at = to_first_line ? part.from - 1 : part.from;
    // The line that holds byte to - 1 ends the part, with its LF.
    end = part.to_line ? of.bytes : std::min(part.to, of.bytes);
    before_end = part.to_line ? part.to - 1 - at : -1;
    done = part.to <= part.from;
}

// Of n raw bytes just read to p, what belongs to the part: the count kept
// there.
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
        if (at >= end) {
            done = true;
            break;
        }
        std::int64_t want = std::min(static_cast<std::int64_t>(n), end - at);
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
