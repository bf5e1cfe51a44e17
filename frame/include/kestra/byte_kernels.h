// Tests over many bytes at once, for the filters' fast paths.  Each comes
// with the plain form it must agree with; the frame's tests hold the two
// together for every byte value at every place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestra {

// The family's control characters: 0x00-0x1F and 0x7F.
constexpr bool control_char(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A byte cleaned for display: bit 7 off, control characters to blanks;
// NUL, LF and CR stay, so 0x80 ends a line's text and 0x8D 0x8A stay a
// line end inside it.
constexpr char display_clean(unsigned char b) {
    unsigned char c = b & 0x7f;
    return static_cast<char>(control_char(c) && c != 0 && c != '\n' && c != '\r' ? ' ' : c);
}

// The bytes that a listing cannot show as they are: control characters and
// every byte above 127.
constexpr bool control_or_high(unsigned char c) { return control_char(c) || c > 0x7f; }

// Eight bytes at once, as loaded from memory into a word in either byte
// order: bit 7 of each byte of the result is set when that byte is
// control_or_high.  No carry crosses from byte to byte, so every bit is exact.
inline std::uint64_t control_or_high_bytes(std::uint64_t eight) {
    constexpr std::uint64_t ones = 0x0101010101010101, high = 0x80 * ones;
    std::uint64_t low7 = eight & ~high;
    return (eight | (low7 + ones) | ~(low7 + 0x60 * ones)) & high;
}

// Bit i set for each of the 64 bytes at `at` that is control_or_high: the
// plain form, one byte at a time.
inline std::uint64_t control_or_high_mask_bytewise(const char* at) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        mask |= static_cast<std::uint64_t>(control_or_high(static_cast<unsigned char>(at[i]))) << i;
    return mask;
}

// The fast form: sixteen bytes at once where the machine has SSE2 (every
// x86-64 does).  scan_width is how many bytes bytes_before looks at.
#if defined(__SSE2__)
constexpr std::size_t scan_width = 16;
inline std::uint64_t control_or_high_mask(const char* at) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        // Signed compares: bytes above 127 are negative, so not above 0x1F.
        __m128i shown = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1f)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7f)));
        mask |= static_cast<std::uint64_t>(~static_cast<unsigned>(_mm_movemask_epi8(shown)) & 0xffffu) << (16 * i);
    }
    return mask;
}
#else
constexpr std::size_t scan_width = 8;
inline std::uint64_t control_or_high_mask(const char* at) { return control_or_high_mask_bytewise(at); }
#endif

// How many of the eight bytes at `at` come before the first that is `byte`
// (8 when none is).
inline std::size_t bytes_before_in_eight(const char* at, char byte) {
    constexpr std::uint64_t ones = 0x0101010101010101, low7 = 0x7f * ones;
    std::uint64_t eight;
    std::memcpy(&eight, at, 8);
    eight ^= static_cast<unsigned char>(byte) * ones;
    // Bit 7 set in each byte that is zero now; no carry crosses bytes.
    std::uint64_t marks = ~(((eight & low7) + low7) | eight) & ~low7;
    if (marks == 0) return 8;
    int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
    return static_cast<std::size_t>(bit / 8);
}

// The same over scan_width bytes.
#if defined(__SSE2__)
inline std::size_t bytes_before(const char* at, char byte) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
    return marks == 0 ? scan_width : static_cast<std::size_t>(std::countr_zero(marks));
}
#else
inline std::size_t bytes_before(const char* at, char byte) { return bytes_before_in_eight(at, byte); }
#endif

} // namespace kestra
