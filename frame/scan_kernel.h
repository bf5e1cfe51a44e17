// Frame-internal: the bulk search's inner loop (pieces.cpp), written once
// over a small vector type and instantiated for each instruction set.
//
// A file compiled for AVX2 alone (scan_avx2.cpp) includes this too, so
// everything here has internal linkage and uses no library template: no
// copy of a routine built for AVX2 may stand in, at link time, for one that
// a processor without it runs.
#pragma once

#include "kestra/pieces.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestra {

// One place of a pattern, tested the way a vector loop can test it.
struct probe {
    std::size_t at = 0;
    unsigned char mask = 0, value = 0;
};

// What the inner loop needs of a pattern: its exact test, a looser one that
// vectors can make, the two places it tries first, and what it spent.
struct scan_plan {
    static constexpr std::size_t head = 4;     // places tested one by one first
    static constexpr std::size_t padded = 200; // room for the widest vector from any place
    std::size_t size = 0;
    // Bit j of allowed[b]: byte b may stand at place j.
    std::uint64_t allowed[256][3] = {};
    // Place j passes where (b & mask[j]) == value[j]: every byte the place
    // allows does, and at the places marked loose others do too.  Past the
    // pattern's end every byte passes.
    unsigned char mask[padded] = {}, value[padded] = {};
    std::uint64_t loose[3] = {};
    probe first, second;
    probe anywhere;      // passed by every byte that some place allows
    std::size_t fails = 0; // candidates that failed
    // Bytes the loop may still compare before it gives up the spot at hand
    // to a matcher whose cost does not depend on the pattern (gave_up).
    std::ptrdiff_t budget = 0;
    bool gave_up = false;
};

// Every spot in [from, stop) where both places pass, each compared whole:
// the first occurrence, or stop; or, with gave_up set, the spot from which
// the search is left to the caller.  Bytes up to end may be read; the
// caller guarantees size bytes from every spot before stop.
using scan_loop = std::size_t (*)(scan_plan&, const unsigned char* d, std::size_t from, std::size_t stop,
                                  std::size_t end);

namespace {

inline bool in_set(const scan_plan& p, std::size_t j, unsigned char b) {
    return (p.allowed[b][j >> 6] >> (j & 63)) & 1;
}

inline bool passes(const probe& t, unsigned char b) { return (b & t.mask) == t.value; }

// The first place at which the pattern fails at d, or size when it stands
// there whole; room bytes may be read from d.  Most candidates fail within
// a few places, which are tested one by one; after them vectors make the
// loose test, lanes places at a time, for as far as room allows, and the
// places past that get the exact test one by one.  A loose failure is an
// exact one, so only the loose places before it are looked at again.
template <typename V>
[[gnu::always_inline]] inline std::size_t matched(const scan_plan& p, const unsigned char* d, std::size_t room) {
    constexpr std::uint64_t all_lanes = V::lanes == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << V::lanes) - 1;
    const std::size_t head = p.size < scan_plan::head ? p.size : scan_plan::head;
    for (std::size_t j = 0; j < head; ++j)
        if (!in_set(p, j, d[j])) return j;
    std::size_t failed = p.size, checked = head;
    for (; checked < p.size && checked + V::lanes <= room; checked += V::lanes) {
        std::uint64_t fail =
            ~V::bits(V::passes(V::load(d + checked), V::load(p.mask + checked), V::load(p.value + checked))) &
            all_lanes;
        if (fail != 0) {
            failed = checked + static_cast<std::size_t>(__builtin_ctzll(fail));
            break;
        }
    }
    if (failed == p.size) {
        for (std::size_t j = checked; j < p.size; ++j)
            if (!in_set(p, j, d[j])) {
                failed = j;
                break;
            }
        checked = checked < p.size ? checked : p.size;
    } else {
        checked = failed;
    }
    for (std::size_t w = 0; 64 * w < checked; ++w)
        for (std::uint64_t bits = p.loose[w]; bits != 0; bits &= bits - 1) {
            std::size_t j = 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
            if (j >= checked) break;
            if (j >= head && !in_set(p, j, d[j])) return j;
        }
    return failed;
}

// What a failure at place j of spot i rules out: an occurrence from a
// later spot s up to i + j would hold byte b = d[i + j] at its place
// i + j - s, which must allow it.  So the next spot that may hold one is
// i + j - k for the last place k before j that allows b, or i + j + 1.
inline std::size_t next_spot(const scan_plan& p, std::size_t i, std::size_t j, unsigned char b) {
    const std::uint64_t* allowed = p.allowed[b];
    if ((allowed[0] | allowed[1] | allowed[2]) == 0) return i + j + 1;
    for (std::size_t w = (j + 63) / 64; w-- > 0;) {
        std::uint64_t bits = allowed[w];
        if (w == j / 64) bits &= (std::uint64_t{1} << (j % 64)) - 1;
        if (bits != 0) return i + j - (64 * w + 63 - static_cast<std::size_t>(__builtin_clzll(bits)));
    }
    return i + j + 1;
}

// After a failure at a byte that no place allows: a spot can hold the
// pattern only where none of its size bytes fails `anywhere`, so while the
// size bytes from open hold such a byte, open goes past the last of them.
// For patterns of at least V::lanes places; it stops at stop, and bytes up
// to end may be read.
template <typename V>
[[gnu::always_inline]] inline std::size_t past_foreign_bytes(const scan_plan& p, const unsigned char* d,
                                                             std::size_t open, std::size_t stop, std::size_t end) {
    constexpr std::uint64_t all_lanes = V::lanes == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << V::lanes) - 1;
    const auto mask = V::splat(p.anywhere.mask), value = V::splat(p.anywhere.value);
    auto last_foreign = [&](std::size_t at, std::size_t& last) {
        std::uint64_t foreign = ~V::bits(V::passes(V::load(d + at), mask, value)) & all_lanes;
        if (foreign != 0) last = at + 63 - static_cast<std::size_t>(__builtin_clzll(foreign));
    };
    while (open < stop && open + p.size <= end) {
        constexpr std::size_t none = ~std::size_t{0};
        std::size_t last = none, c = 0;
        for (; c + V::lanes <= p.size; c += V::lanes) last_foreign(open + c, last);
        // The window's last lanes, which may overlap those before.
        if (c < p.size) last_foreign(open + p.size - V::lanes, last);
        if (last == none) break;
        open = last + 1;
    }
    return open;
}

// Compares the pattern at spot i, whose two places have passed.  True when
// it stands there; otherwise open becomes the next spot that may hold it,
// and gave_up is set once the budget is spent.
template <typename V>
[[gnu::always_inline]] inline bool try_spot(scan_plan& p, const unsigned char* d, std::size_t i, std::size_t stop,
                                            std::size_t end, std::size_t& open) {
    std::size_t j = matched<V>(p, d + i, end - i);
    if (j == p.size) return true;
    ++p.fails;
    // A failure within the first places rules out too little to pay for the look.
    if (j < scan_plan::head) {
        open = i + 1;
    } else {
        const std::uint64_t* allowed = p.allowed[d[i + j]];
        open = next_spot(p, i, j, d[i + j]);
        if ((allowed[0] | allowed[1] | allowed[2]) == 0 && p.size >= V::lanes)
            open = past_foreign_bytes<V>(p, d, open, stop, end);
    }
    p.budget -= static_cast<std::ptrdiff_t>(j + 1);
    p.gave_up = p.budget < 0;
    return false;
}

// Tries the spots marked in bits (bit k for from + k), ruling out more
// with each failure; past the stride, the spot that a failure leaves is
// tried at once (where each failure rules out a line, the next line's start
// is the next candidate).  The occurrence (found), or where the search
// goes on, with gave_up set when it is the caller's.  Out of line, so that
// the loop that finds the candidates keeps its registers.
struct stride_end {
    std::size_t at;
    bool found;
};

template <typename V>
[[gnu::noinline]] stride_end take(scan_plan& p, const unsigned char* d, std::size_t from, std::uint64_t bits,
                                  std::size_t stop, std::size_t end) {
    std::size_t open = from; // no spot before it holds the pattern
    auto from_open = [&](std::uint64_t marks) {
        return open - from >= 64 ? 0 : marks & (~std::uint64_t{0} << (open - from));
    };
    for (; bits != 0; bits = from_open(bits & (bits - 1))) {
        std::size_t i = from + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (try_spot<V>(p, d, i, stop, end, open)) return {i, true};
        if (p.gave_up) return {open, false};
        while (open >= from + 64 && open < stop && passes(p.first, d[open + p.first.at]) &&
               passes(p.second, d[open + p.second.at])) {
            std::size_t at = open;
            if (try_spot<V>(p, d, at, stop, end, open)) return {at, true};
            if (p.gave_up) return {open, false};
        }
    }
    return {open > from + 64 ? open : from + 64, false};
}

// The loop, over a vector type V of V::lanes bytes that offers: load(p),
// splat(byte), passes(x, mask, value) (marks the lanes where x & mask ==
// value), both and either (of two marks), none(marks), and bits(marks)
// (lane k, in memory order, as bit k).  64 spots a stride, both places
// tested at every spot: a branch on the first place's test alone, which
// passes somewhere in one stride and nowhere in the next, costs more in
// wrong guesses than the second test does.  The marks become bits only in
// a stride that holds a candidate.
template <typename V>
[[gnu::always_inline]] inline std::size_t scan(scan_plan& p, const unsigned char* d, std::size_t from,
                                               std::size_t stop, std::size_t end) {
    constexpr std::size_t loads = 64 / V::lanes;
    const auto am = V::splat(p.first.mask), av = V::splat(p.first.value);
    const auto bm = V::splat(p.second.mask), bv = V::splat(p.second.value);
    const unsigned char* a = d + p.first.at;
    const unsigned char* b = d + p.second.at;
    while (from + 64 <= stop) {
        decltype(V::passes(V::load(a), am, av)) marks[loads];
        auto any = marks[0] = V::both(V::passes(V::load(a + from), am, av), V::passes(V::load(b + from), bm, bv));
        for (std::size_t k = 1; k < loads; ++k) {
            marks[k] = V::both(V::passes(V::load(a + from + k * V::lanes), am, av),
                               V::passes(V::load(b + from + k * V::lanes), bm, bv));
            any = V::either(any, marks[k]);
        }
        if (V::none(any)) {
            from += 64;
            continue;
        }
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < loads; ++k) bits |= V::bits(marks[k]) << (k * V::lanes);
        stride_end next = take<V>(p, d, from, bits, stop, end);
        if (next.found) return next.at;
        if (p.gave_up) return next.at < stop ? next.at : stop;
        from = next.at;
    }
    const probe pa = p.first, pb = p.second;
    while (from < stop) {
        if (!passes(pa, d[from + pa.at]) || !passes(pb, d[from + pb.at])) {
            ++from;
            continue;
        }
        if (try_spot<V>(p, d, from, stop, end, from)) return from;
        if (p.gave_up) return from < stop ? from : stop;
    }
    return stop;
}

// Eight lanes in one 64-bit word, on any machine: a lane is marked by its
// top bit.  No carry crosses lanes, so every mark is exact.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
struct words64 {
    using vec = std::uint64_t;
    static constexpr std::size_t lanes = 8;
    static constexpr vec ones = 0x0101010101010101, low7 = 0x7f * ones;
    static vec load(const unsigned char* p) {
        vec x;
        std::memcpy(&x, p, 8);
        return x;
    }
    static vec splat(unsigned char b) { return b * ones; }
    static vec passes(vec x, vec mask, vec value) {
        vec y = (x & mask) ^ value; // lanes that pass are zero
        return ~(((y & low7) + low7) | y) & ~low7;
    }
    static vec both(vec x, vec y) { return x & y; }
    static vec either(vec x, vec y) { return x | y; }
    static bool none(vec x) { return x == 0; }
    static std::uint64_t bits(vec marks) {
        // The word's lowest byte is the first in memory only on a
        // little-endian machine; elsewhere the bytes are turned round first.
        if constexpr (std::endian::native == std::endian::big) marks = __builtin_bswap64(marks);
        // Each lane's mark moved to bit 0 of its byte, then all eight
        // gathered into the top byte by one product, lane k as bit k.
        return ((marks >> 7) * 0x0102040810204080) >> 56;
    }
};

} // namespace

// Where the last LF in [from, to) of d stands, or no_lf.
constexpr std::size_t no_lf = ~std::size_t{0};
using lf_loop = std::size_t (*)(const unsigned char* d, std::size_t from, std::size_t to);

namespace {

// The same over V, lanes bytes at a time from the end back: the stretch
// since the last piece found can be a long line, or most of a block of
// binary data.  d is the start of a block: the bytes before from that a
// last, short step loads are in it, and their lanes are left out.
template <typename V>
[[gnu::always_inline]] inline std::size_t last_lf(const unsigned char* d, std::size_t from, std::size_t to) {
    const auto all = V::splat(0xff), lf = V::splat('\n');
    auto is_lf = [&](std::size_t at) { return V::passes(V::load(d + at), all, lf); };
    while (to > from) {
        // Four vectors a step while they hold no LF: a line can be longer
        // than the block.  The step that meets one finds it below.
        while (to - from >= 4 * V::lanes &&
               V::none(V::either(V::either(is_lf(to - V::lanes), is_lf(to - 2 * V::lanes)),
                                 V::either(is_lf(to - 3 * V::lanes), is_lf(to - 4 * V::lanes)))))
            to -= 4 * V::lanes;
        if (to == from) break;
        if (to < V::lanes) {
            while (to > from)
                if (d[--to] == '\n') return to;
            return no_lf;
        }
        std::uint64_t bits = V::bits(is_lf(to - V::lanes));
        if (to - from < V::lanes) bits &= ~std::uint64_t{0} << (V::lanes - (to - from));
        if (bits != 0) return to - V::lanes + 63 - static_cast<std::size_t>(__builtin_clzll(bits));
        to = to - from < V::lanes ? from : to - V::lanes;
    }
    return no_lf;
}

} // namespace

// Past the pieces, one after the other from `at` (where a piece starts),
// that each hold the pattern whole: where the first that does not starts,
// or the first that ends too near n for the loop's loads, which reach
// held_reach bytes past a piece's start.  Where nearly every piece is
// found, this costs a few loads a piece and one comparison.
constexpr std::size_t held_reach = 192;
using held_loop = std::size_t (*)(const scan_plan&, const unsigned char* d, std::size_t at, std::size_t n);

namespace {

template <typename V>
[[gnu::always_inline]] inline std::uint64_t marks64(const unsigned char* at, typename V::vec mask,
                                                      typename V::vec value) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < 64 / V::lanes; ++k)
        bits |= V::bits(V::passes(V::load(at + k * V::lanes), mask, value)) << (k * V::lanes);
    return bits;
}

template <typename V>
[[gnu::always_inline]] inline std::size_t held_pieces(const scan_plan& p, const unsigned char* d, std::size_t at,
                                                      std::size_t n) {
    static_assert(held_reach >= line_max && held_reach % 64 == 0);
    const auto all = V::splat(0xff), lf = V::splat('\n');
    const auto am = V::splat(p.first.mask), av = V::splat(p.first.value);
    const auto bm = V::splat(p.second.mask), bv = V::splat(p.second.value);
    while (at + p.size + held_reach <= n) {
        // The piece ends after its first LF, or line_max bytes on.
        std::size_t end = at + line_max;
        for (std::size_t c = 0; c < line_max; c += 64)
            if (std::uint64_t lfs = marks64<V>(d + at + c, all, lf)) {
                std::size_t after_lf = at + c + static_cast<std::size_t>(__builtin_ctzll(lfs)) + 1;
                end = after_lf < end ? after_lf : end;
                break;
            }
        if (end - at < p.size) return at;
        const std::size_t spots = end - at - p.size + 1;
        bool held = false;
        for (std::size_t c = 0; c < spots && !held; c += 64) {
            std::uint64_t bits = marks64<V>(d + at + c + p.first.at, am, av) &
                                 marks64<V>(d + at + c + p.second.at, bm, bv);
            if (spots - c < 64) bits &= (std::uint64_t{1} << (spots - c)) - 1;
            for (; bits != 0 && !held; bits &= bits - 1) {
                std::size_t i = at + c + static_cast<std::size_t>(__builtin_ctzll(bits));
                held = matched<V>(p, d + i, n - i) == p.size;
            }
        }
        if (!held) return at;
        at = end;
    }
    return at;
}

} // namespace

// One instruction set's loops.
struct search_loops {
    scan_loop scan;
    lf_loop last_lf;
    held_loop held;
};

// The AVX2 and AVX-512 loops (scan_avx2.cpp, scan_avx512.cpp); null ones
// where they are not built.
extern const search_loops avx2_loops, avx512_loops;

} // namespace kestra
