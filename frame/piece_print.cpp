// Printing the pieces that the bulk search found (piece_print.h).
//
// The rule: each piece cleaned byte by byte up to its first byte that
// cleans to NUL, after the name and ": " when names are printed, each LF
// as the line end; a piece that a NUL cut short printed only when its text
// is still wanted.  The fast form: the name, the cleaning and the line end
// go straight into the output in one pass, many bytes at a time and many
// pieces to a room.
#include "kestra/piece_print.h"

#include "kestra/byte_kernels.h"
#include "kestra/output_room.h"
#include "kestra/pieces.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kestra {

namespace {

using cleaning = std::array<char, 256>;

// The file's name and ": " as they go out (an LF in the name as the line
// end), kept for the next piece: pieces come file by file.  Plain bytes,
// so that a thread's first use registers and allocates nothing (a thread
// may start where memory is short).
struct kept_prefix {
    bool made = false;
    std::size_t raw_size = 0, size = 0;
    char raw[file_output::room_max];
    char text[file_output::room_max];
};
// The longest prefix that shares a room with a piece.
constexpr std::size_t prefix_max = file_output::room_max - 2 * line_max;

// Empty when the name is too long to share a room with a piece.
std::string_view name_prefix(const char* name) {
    thread_local kept_prefix kept;
    const std::size_t n = std::strlen(name);
    if (kept.made && n == kept.raw_size && std::memcmp(name, kept.raw, n) == 0) return {kept.text, kept.size};
    kept.made = false;
    if (n > prefix_max) return {};
    std::size_t size = 0;
    for (char c : output_name(name)) {
        if (size + line_end_room + 2 > prefix_max) return {};
        if (c == '\n') {
            std::memcpy(kept.text + size, text_line_end, line_end_room);
            size += line_end_room;
        } else {
            kept.text[size++] = c;
        }
    }
    kept.text[size++] = ':';
    kept.text[size++] = ' ';
    std::memcpy(kept.raw, name, n);
    kept.raw_size = n;
    kept.size = size;
    kept.made = true;
    return {kept.text, size};
}

// Where a tool's cleaning is the display cleaning (byte_kernels.h), 64
// bytes are cleaned at once by the vector instructions the processor has,
// and only the bytes that clean to NUL or LF are left to put right.
bool display_cleaning(const cleaning& clean) {
    for (unsigned b = 0; b < 256; ++b)
        if (clean[b] != display_clean(static_cast<unsigned char>(b))) return false;
    return true;
}

// Cleans windows of 64 bytes at p into o as the display cleaning does, up
// to `windows` of them, and stops after the first that holds a byte that
// cleans to NUL or LF: returns how many it cleaned, and in `left` the mask
// of those bytes in the last (0 when none stopped it).
using clean_loop = std::size_t (*)(const char* p, std::size_t windows, char* o, std::uint64_t& left);

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
[[gnu::target("avx512f,avx512bw")]] std::size_t clean_avx512(const char* p, std::size_t windows, char* o,
                                                             std::uint64_t& left) {
    const __m512i low7 = _mm512_set1_epi8(0x7f), lf = _mm512_set1_epi8('\n'), cr = _mm512_set1_epi8('\r');
    const __m512i space = _mm512_set1_epi8(' '), del = _mm512_set1_epi8(0x7f);
    for (std::size_t w = 0; w < windows; ++w) {
        const __m512i c = _mm512_and_si512(_mm512_loadu_si512(p + 64 * w), low7);
        const __mmask64 nul_or_lf = _mm512_testn_epi8_mask(c, c) | _mm512_cmpeq_epi8_mask(c, lf);
        const __mmask64 blank = (_mm512_cmplt_epu8_mask(c, space) | _mm512_cmpeq_epi8_mask(c, del)) & ~nul_or_lf &
                                ~_mm512_cmpeq_epi8_mask(c, cr);
        _mm512_storeu_si512(o + 64 * w, _mm512_mask_blend_epi8(blank, c, space));
        if (nul_or_lf != 0) {
            left = nul_or_lf;
            return w + 1;
        }
    }
    left = 0;
    return windows;
}

[[gnu::target("avx2")]] std::size_t clean_avx2(const char* p, std::size_t windows, char* o, std::uint64_t& left) {
    const __m256i low7 = _mm256_set1_epi8(0x7f), lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    const __m256i space = _mm256_set1_epi8(' '), del = _mm256_set1_epi8(0x7f), zero = _mm256_setzero_si256();
    for (std::size_t w = 0; w < windows; ++w) {
        std::uint64_t nul_or_lf = 0;
        for (std::size_t h = 0; h < 2; ++h) {
            const char* from = p + 64 * w + 32 * h;
            const __m256i c = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), low7);
            const __m256i special = _mm256_or_si256(_mm256_cmpeq_epi8(c, zero), _mm256_cmpeq_epi8(c, lf));
            // c is at most 0x7f, so the signed compare is the unsigned one.
            const __m256i control = _mm256_or_si256(_mm256_cmpgt_epi8(space, c), _mm256_cmpeq_epi8(c, del));
            const __m256i blank = _mm256_andnot_si256(_mm256_or_si256(special, _mm256_cmpeq_epi8(c, cr)), control);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64 * w + 32 * h), _mm256_blendv_epi8(c, space, blank));
            nul_or_lf |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(special))} << (32 * h);
        }
        if (nul_or_lf != 0) {
            left = nul_or_lf;
            return w + 1;
        }
    }
    left = 0;
    return windows;
}
#endif

// The loop of a search kernel's instruction set, or null.
clean_loop vector_clean(search_kernel kernel) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    if (kernel == search_kernel::avx512) return clean_avx512;
    if (kernel == search_kernel::avx2) return clean_avx2;
#endif
    static_cast<void>(kernel);
    return nullptr;
}

// Where put_cleaned stopped.
struct cleaned_stop {
    std::size_t taken = 0;    // bytes it took
    bool at_nul = false;      // the byte after them cleans to NUL
    std::size_t line = 0;     // after the last LF it took, or 0
};

// Writes p[0, n) cleaned at o as it goes out, each LF as the line end, up
// to the first byte that cleans to NUL (or, with one_piece, through the
// first LF), and returns the end.  The bytes go many at a time, copied
// whole, and those that cleaning changes are then put right one by one, as
// a mask of them says; o has room for twice the bytes, so the whole copies
// stay inside it.
char* put_cleaned(const cleaning& clean, clean_loop vector, char* o, const char* p, std::size_t n, bool one_piece,
                  cleaned_stop& stop) {
    std::size_t k = 0;
    // The text taken ends before byte k + j, which cleans to NUL, where
    // `shift` line ends went in before it.
    auto at_nul = [&](std::size_t j, std::size_t shift) {
        o += j + shift;
        stop.taken = k + j;
        stop.at_nul = true;
    };
    // After the line end for byte k + j went in (shift counts it): true
    // where that byte is the piece's own LF, which ends the text taken.
    auto after_line_end = [&](std::size_t j, std::size_t shift) {
        if (p[k + j] != '\n') return false;
        stop.line = k + j + 1;
        if (!one_piece) return false;
        o += j + shift + 1;
        stop.taken = k + j + 1;
        return true;
    };
    // The byte at k + j of a window copied to o, where `shift` line ends
    // went in before it; false where the text taken ends.
    auto put_right = [&](std::size_t j, std::size_t& shift, std::size_t window) {
        char c = clean[static_cast<unsigned char>(p[k + j])];
        if (c == '\0') {
            at_nul(j, shift);
            return false;
        }
        if (c != '\n') {
            o[j + shift] = c;
            return true;
        }
        end_line(o + j + shift);
        ++shift;
        if (after_line_end(j, shift)) return false;
        std::memcpy(o + j + shift + 1, p + k + j + 1, window - j - 1);
        return true;
    };
    // Cleaned 64 at once, up to a window with a byte that cleans to NUL or
    // LF, which is put right here: a line end moves the bytes after it on
    // by one.
    while (vector && n - k >= 64) {
        std::uint64_t left = 0;
        std::size_t windows = vector(p + k, (n - k) / 64, o, left);
        std::size_t plain = left == 0 ? windows : windows - 1;
        k += 64 * plain;
        o += 64 * plain;
        if (left == 0) break;
        std::size_t shift = 0;
        for (; left != 0; left &= left - 1) {
            std::size_t j = static_cast<std::size_t>(std::countr_zero(left));
            if (clean[static_cast<unsigned char>(p[k + j])] == '\0') {
                at_nul(j, shift);
                return o;
            }
            std::memmove(o + j + shift + 1, o + j + shift, 64 - j);
            o[j + shift] = text_line_end[0];
            ++shift;
            if (after_line_end(j, shift)) return o;
        }
        o += 64 + shift;
        k += 64;
    }
    if constexpr (scan_width >= 16) {
        for (; n - k >= 64; k += 64) {
            std::uint64_t mask = control_or_high_mask(p + k);
            std::memcpy(o, p + k, 64);
            std::size_t shift = 0;
            for (; mask != 0; mask &= mask - 1)
                if (!put_right(static_cast<std::size_t>(std::countr_zero(mask)), shift, 64)) return o;
            o += 64 + shift;
        }
    }
    for (; n - k >= 8; k += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, p + k, 8);
        std::memcpy(o, &eight, 8);
        std::size_t shift = 0;
        if (control_or_high_bytes(eight) != 0)
            for (std::size_t j = 0; j < 8; ++j)
                if (control_or_high(static_cast<unsigned char>(p[k + j])) && !put_right(j, shift, 8)) return o;
        o += 8 + shift;
    }
    for (; k < n; ++k) {
        std::size_t shift = 0;
        *o = p[k];
        if (control_or_high(static_cast<unsigned char>(p[k])) && !put_right(0, shift, 1)) return o;
        o += 1 + shift;
    }
    stop.taken = n;
    return o;
}

// The next piece of `rest`, which starts where a piece starts, cleaned at
// o (room for twice the piece); `piece` is its length (pieces.h) and
// `length` how many of its bytes went out.
char* put_piece(const cleaning& clean, clean_loop vector, char* o, std::string_view rest, std::size_t& piece,
                std::size_t& length) {
    const std::size_t n = std::min(rest.size(), line_max);
    cleaned_stop stop;
    o = put_cleaned(clean, vector, o, rest.data(), n, true, stop);
    length = piece = stop.taken;
    if (stop.at_nul) {
        const void* lf = std::memchr(rest.data() + length, '\n', n - length);
        piece = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data()) + 1 : n;
    }
    return o;
}

// The piece's first `length` bytes, cleaned here, still wanted.
bool cut_text_wanted(const cleaning& clean, const piece_printer::judge& wanted, std::string_view piece,
                     std::size_t length) {
    char line[line_max];
    length = std::min({length, piece.size(), line_max});
    for (std::size_t k = 0; k < length; ++k) line[k] = clean[static_cast<unsigned char>(piece[k])];
    return wanted(std::string_view(line, length));
}

std::size_t cleaned_length(const cleaning& clean, std::string_view piece) {
    std::size_t k = 0;
    while (k < piece.size() && clean[static_cast<unsigned char>(piece[k])] != '\0') ++k;
    return k;
}

// Bytes of a run cleaned into one room where no names go before the pieces.
constexpr std::size_t run_chunk = (file_output::room_max - 64) / 2 - line_max;

// A run of pieces with no name before them: the output is the cleaned
// text of them all, one after the other, so it is cleaned many pieces at
// a time, and a room's output ends where a piece ends (cut_piece's rule
// from the last LF, or from where the run or the room began).  A byte that
// cleans to NUL cuts its piece's text short, which must then be judged
// again: that room is redone piece by piece.
bool print_run(const cleaning& clean, clean_loop vector, const piece_printer::judge& wanted, std::string_view run,
               file_output& out) {
    bool printed = false;
    std::size_t line = 0; // a piece starts here, and one every line_max bytes on until an LF
    for (std::size_t at = 0; at < run.size();) {
        const std::size_t n = std::min(run.size() - at, run_chunk);
        char* start = out.room(2 * (n + line_max) + 64);
        cleaned_stop stop;
        char* end = put_cleaned(clean, vector, start, run.data() + at, n, false, stop);
        if (!stop.at_nul) {
            if (stop.line > 0) line = at + stop.line;
            // The room ends where the last piece it holds whole ends.
            std::size_t to = at + n;
            if (to < run.size()) to = line + (to - line) / line_max * line_max;
            for (std::size_t k = to; k < at + n; ++k) end -= clean[static_cast<unsigned char>(run[k])] == '\n' ? 2 : 1;
            out.done(end);
            printed = printed || to > at;
            at = to;
            continue;
        }
        // Piece by piece, past the one that the NUL cuts short.
        char* o = start;
        const std::size_t nul = at + stop.taken;
        while (at <= nul) {
            std::size_t piece = 0, length = 0;
            char* text_end = put_piece(clean, vector, o, run.substr(at), piece, length);
            std::string_view text(o, length);
            if (length == piece || (static_cast<std::size_t>(text_end - o) == length
                                        ? wanted(text)
                                        : cut_text_wanted(clean, wanted, run.substr(at, piece), length))) {
                o = text_end;
                printed = true;
            }
            line = at += piece;
        }
        out.done(o);
    }
    return printed;
}

} // namespace

piece_printer::piece_printer(char (*clean_byte)(char), judge still_wanted, bool with_names, search_kernel kernel)
    : wanted(still_wanted), names(with_names) {
    for (unsigned b = 0; b < 256; ++b) clean[b] = clean_byte(static_cast<char>(b));
    if (display_cleaning(clean)) vector = vector_clean(kernel);
}

bool piece_printer::print(const char* name, std::string_view pieces, file_output& out) const {
    if (!names) return print_run(clean, vector, wanted, pieces, out);
    std::string_view prefix = name_prefix(name);
    // A name too long to share a piece's room goes on its own before it,
    // once the piece is known to be printed.
    const bool judged = prefix.empty();
    // Room for this many pieces, each twice its length after its prefix.
    const std::size_t each = prefix.size() + 2 * line_max;
    bool printed = false;
    char* start = nullptr;
    char* o = nullptr;
    std::size_t left = 0; // pieces that still fit the room
    for (std::size_t n; !pieces.empty(); pieces.remove_prefix(n)) {
        if (judged) {
            n = cut_piece(pieces).length;
            std::string_view piece = pieces.substr(0, n);
            std::size_t length = cleaned_length(clean, piece);
            if (length < piece.size() && !cut_text_wanted(clean, wanted, piece, length)) continue;
            if (start) out.done(o);
            out.write(output_name(name));
            out.write(": ");
            left = 0;
        }
        if (left == 0) {
            if (start && !judged) out.done(o);
            left = judged ? 1 : file_output::room_max / each;
            o = start = out.room(left * each);
        }
        --left;
        if (!prefix.empty()) std::memcpy(o, prefix.data(), prefix.size());
        std::size_t length = 0;
        char* text = o + prefix.size();
        char* end = put_piece(clean, vector, text, pieces, n, length);
        std::string_view piece = pieces.substr(0, n);
        // Where no line end went in, the output is the cleaned text itself.
        if (!judged && length < piece.size() &&
            !(static_cast<std::size_t>(end - text) == length ? wanted(std::string_view(text, length))
                                                              : cut_text_wanted(clean, wanted, piece, length)))
            continue;
        o = end;
        printed = true;
    }
    if (start) out.done(o);
    return printed;
}

} // namespace kestra
