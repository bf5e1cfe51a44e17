// Frame-internal: the bulk search's inner loop (pieces.cpp), written once
// over a small vector type and instantiated for each instruction set.
//
// A file compiled for AVX2 alone (scan_avx2.cpp) includes this too, so
// everything here has internal linkage and uses no library template: no
// copy of a routine built for AVX2 may stand in, at link time, for one that
// a processor without it runs.
#pragma once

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

// What the inner loop needs of a pattern: its exact test, the two places
// it tries first, and the count of candidates that failed.
struct scan_plan {
    std::size_t size = 0;
    std::uint64_t sets[135][4] = {}; // set j of the pattern, one bit per byte
    probe first, second;
    bool sparse = false; // the first place alone passes seldom
    std::size_t fails = 0;
};

// Every spot in [from, stop) where both places pass, each compared whole:
// the first occurrence, or stop.  The caller guarantees size bytes from
// every spot before stop.
using scan_loop = std::size_t (*)(scan_plan&, const unsigned char* d, std::size_t from, std::size_t stop);

namespace {

inline bool in_set(const scan_plan& p, std::size_t j, unsigned char b) { return (p.sets[j][b >> 6] >> (b & 63)) & 1; }

inline bool passes(const probe& t, unsigned char b) { return (b & t.mask) == t.value; }

// Does the pattern stand at d?  The caller knows that size bytes are there.
inline bool verify(const scan_plan& p, const unsigned char* d) {
    for (std::size_t j = 0; j < p.size; ++j)
        if (!in_set(p, j, d[j])) return false;
    return true;
}

// The spots before stop one at a time.
inline std::size_t scan_rest(scan_plan& p, const unsigned char* d, std::size_t from, std::size_t stop) {
    const probe a = p.first, b = p.second;
    for (; from < stop; ++from) {
        if (!passes(a, d[from + a.at]) || !passes(b, d[from + b.at])) continue;
        if (verify(p, d + from)) return from;
        ++p.fails;
    }
    return stop;
}

// Tries the spots marked in bits (bit k for from + k); the first that holds
// the pattern, or none.
inline bool take(scan_plan& p, const unsigned char* d, std::size_t from, std::uint64_t bits, std::size_t& found) {
    for (; bits != 0; bits &= bits - 1) {
        std::size_t i = from + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (verify(p, d + i)) {
            found = i;
            return true;
        }
        ++p.fails;
    }
    return false;
}

// The loop, over a vector type V of V::lanes bytes that offers: load(p),
// splat(byte), passes(x, mask, value) (marks the lanes where x & mask ==
// value), both and either (of two marks), none(marks), and bits(marks)
// (lane k, in memory order, as bit k).  64 spots a stride; where the first
// place seldom passes, most strides end at its test.
template <typename V>
[[gnu::always_inline]] inline std::size_t scan(scan_plan& p, const unsigned char* d, std::size_t from,
                                               std::size_t stop) {
    constexpr std::size_t loads = 64 / V::lanes;
    const auto am = V::splat(p.first.mask), av = V::splat(p.first.value);
    const auto bm = V::splat(p.second.mask), bv = V::splat(p.second.value);
    const unsigned char* a = d + p.first.at;
    const unsigned char* b = d + p.second.at;
    const bool sparse = p.sparse;
    for (; from + 64 <= stop; from += 64) {
        decltype(V::load(a)) first[loads];
        auto any = first[0] = V::passes(V::load(a + from), am, av);
        for (std::size_t k = 1; k < loads; ++k) {
            first[k] = V::passes(V::load(a + from + k * V::lanes), am, av);
            any = V::either(any, first[k]);
        }
        if (sparse && V::none(any)) continue;
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < loads; ++k) {
            auto second = V::passes(V::load(b + from + k * V::lanes), bm, bv);
            bits |= V::bits(V::both(first[k], second)) << (k * V::lanes);
        }
        std::size_t found;
        if (bits != 0 && take(p, d, from, bits, found)) return found;
    }
    return scan_rest(p, d, from, stop);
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

// The AVX2 loop (scan_avx2.cpp), or null where it is not built.
extern const scan_loop avx2_scan_loop;

} // namespace kestra
