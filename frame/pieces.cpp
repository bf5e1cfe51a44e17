// Finding the pieces of a text stream that hold a pattern, over whole blocks.
//
// The rule: cut the stream into pieces as read_line does and report each
// piece in which some pattern stands.  Reading line by line costs a call, a
// search for the LF and a look at every byte of every piece, so instead a
// vector loop runs over the whole block testing two places of each pattern
// at once, each test of the form (b & mask) == value.  Where both pass, the
// whole pattern is compared right there, which costs about the pattern's
// length, whatever the line; only a true occurrence leads to the piece
// around it, cut as read_line would cut it, which must hold the occurrence
// whole.  A piece begun in one block and ended in the next is carried over
// and tried whole.  The pieces are cut by cut_piece and piece_start_in_line
// (pieces.h), the line read's own rule.
//
// Which two places to test depends on the text: the pair that passes least
// often in a sample of it.  The first sample is the start of the first
// block read; when far more candidates fail than the sample promised (the
// text has changed its nature), the pair is chosen again from the text
// just scanned.
#include "kestra/piece_search.h"
#include "kestra/pieces.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRA_X86 1
#endif

namespace kestra {

// One place of a pattern, tested the way a vector loop can test it.
struct probe {
    std::size_t at = 0;
    unsigned char mask = 0, value = 0;
};

// A pattern, the two places of it that the loop tests, and what it has
// learned about them.
struct piece_plan {
    std::size_t size = 0;
    std::vector<std::array<std::uint64_t, 4>> sets; // the exact test, one bit per byte
    std::vector<probe> places;                      // one per position
    probe first, second;
    bool sparse = false; // the first place alone passes seldom
    bool chosen = false;
    std::size_t fails = 0;    // candidates that failed since the last look
    std::size_t span = 0;     // bytes scanned since the last look
    std::size_t expected = 0; // failures the sample promised per segment
    std::size_t next = 0;     // the next occurrence in the current block
    bool next_found = false;
};

namespace {

// Bytes scanned between two looks at how the chosen places fare; also the
// size of the sample they are chosen from.
constexpr std::size_t segment = 4096;

bool in_set(const piece_plan& p, std::size_t j, unsigned char b) {
    return (p.sets[j][b >> 6] >> (b & 63)) & 1;
}

bool passes(const probe& t, unsigned char b) { return (b & t.mask) == t.value; }

// Does the pattern stand at d?  The caller knows that size bytes are there.
bool verify(const piece_plan& p, const unsigned char* d) {
    for (std::size_t j = 0; j < p.size; ++j)
        if (!in_set(p, j, d[j])) return false;
    return true;
}

// The narrowest (b & mask) == value test that every byte of set j passes.
probe probe_for(const piece_plan& p, std::size_t j) {
    unsigned all_and = 0xff, all_or = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (in_set(p, j, static_cast<unsigned char>(b))) all_and &= b, all_or |= b;
    probe t{j, static_cast<unsigned char>(~(all_and ^ all_or)), 0};
    t.value = static_cast<unsigned char>(all_and & t.mask);
    return t;
}

// ---- the candidate loops: every spot in [from, stop) where both places
// pass, each compared whole; the first occurrence, or stop.  The caller
// guarantees size bytes from every spot before stop.

std::size_t scan_rest(piece_plan& p, const unsigned char* d, std::size_t from, std::size_t stop) {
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
inline bool take(piece_plan& p, const unsigned char* d, std::size_t from, std::uint64_t bits,
                 std::size_t& found) {
    for (; bits != 0; bits &= bits - 1) {
        std::size_t i = from + static_cast<std::size_t>(std::countr_zero(bits));
        if (verify(p, d + i)) {
            found = i;
            return true;
        }
        ++p.fails;
    }
    return false;
}

// Eight spots at a time in one 64-bit word, on any machine.
std::size_t scan_portable(piece_plan& p, const unsigned char* d, std::size_t from, std::size_t stop) {
    constexpr std::uint64_t ones = 0x0101010101010101, low7 = 0x7f * ones;
    const std::uint64_t am = p.first.mask * ones, av = p.first.value * ones;
    const std::uint64_t bm = p.second.mask * ones, bv = p.second.value * ones;
    // Bit 7 of each byte of the result set where the byte of x is zero; no
    // carry crosses bytes, so every mark is exact.
    auto zeros = [](std::uint64_t x) { return ~(((x & low7) + low7) | x) & ~low7; };
    for (; from + 8 <= stop; from += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, d + from + p.first.at, 8);
        std::memcpy(&y, d + from + p.second.at, 8);
        std::uint64_t marks = zeros((x & am) ^ av) & zeros((y & bm) ^ bv);
        if (marks == 0) continue;
        unsigned char marked[8]; // in memory order, whatever the byte order of words
        std::memcpy(marked, &marks, 8);
        std::uint64_t bits = 0; // one bit per spot
        for (unsigned k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(marked[k] >> 7) << k;
        std::size_t found;
        if (take(p, d, from, bits, found)) return found;
    }
    return scan_rest(p, d, from, stop);
}

#if defined(__SSE2__)
std::size_t scan_sse2(piece_plan& p, const unsigned char* d, std::size_t from, std::size_t stop) {
    const __m128i am = _mm_set1_epi8(static_cast<char>(p.first.mask)),
                  av = _mm_set1_epi8(static_cast<char>(p.first.value));
    const __m128i bm = _mm_set1_epi8(static_cast<char>(p.second.mask)),
                  bv = _mm_set1_epi8(static_cast<char>(p.second.value));
    const unsigned char* a = d + p.first.at;
    const unsigned char* b = d + p.second.at;
    const bool sparse = p.sparse;
    for (; from + 64 <= stop; from += 64) {
        // When the first place seldom passes, most strides end at its test.
        __m128i first[4], any = _mm_setzero_si128();
        for (std::size_t k = 0; k < 4; ++k) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + from + 16 * k));
            first[k] = _mm_cmpeq_epi8(_mm_and_si128(x, am), av);
            any = _mm_or_si128(any, first[k]);
        }
        if (sparse && _mm_movemask_epi8(any) == 0) continue;
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + from + 16 * k));
            __m128i hit = _mm_and_si128(first[k], _mm_cmpeq_epi8(_mm_and_si128(y, bm), bv));
            bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
        }
        std::size_t found;
        if (bits != 0 && take(p, d, from, bits, found)) return found;
    }
    return scan_rest(p, d, from, stop);
}
#endif

#if defined(KESTRA_X86)
[[gnu::target("avx2")]] std::size_t scan_avx2(piece_plan& p, const unsigned char* d, std::size_t from,
                                              std::size_t stop) {
    const __m256i am = _mm256_set1_epi8(static_cast<char>(p.first.mask));
    const __m256i av = _mm256_set1_epi8(static_cast<char>(p.first.value));
    const __m256i bm = _mm256_set1_epi8(static_cast<char>(p.second.mask));
    const __m256i bv = _mm256_set1_epi8(static_cast<char>(p.second.value));
    const unsigned char* a = d + p.first.at;
    const unsigned char* b = d + p.second.at;
    const bool sparse = p.sparse;
    for (; from + 64 <= stop; from += 64) {
        // When the first place seldom passes, most strides end at its test.
        __m256i a0 = _mm256_cmpeq_epi8(
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + from)), am), av);
        __m256i a1 = _mm256_cmpeq_epi8(
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + from + 32)), am), av);
        __m256i any = _mm256_or_si256(a0, a1);
        if (sparse && _mm256_testz_si256(any, any)) continue;
        __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + from));
        __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + from + 32));
        __m256i hit0 = _mm256_and_si256(a0, _mm256_cmpeq_epi8(_mm256_and_si256(y0, bm), bv));
        __m256i hit1 = _mm256_and_si256(a1, _mm256_cmpeq_epi8(_mm256_and_si256(y1, bm), bv));
        std::uint64_t bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(hit0)) |
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hit1))) << 32;
        std::size_t found;
        if (bits != 0 && take(p, d, from, bits, found)) return found;
    }
    return scan_rest(p, d, from, stop);
}
#endif

using scan_loop = std::size_t (*)(piece_plan&, const unsigned char*, std::size_t, std::size_t);

struct kernel {
    std::string_view name;
    scan_loop loop;
    bool usable;
};

const std::vector<kernel>& kernels() {
    static const std::vector<kernel> all = [] {
        std::vector<kernel> k;
#if defined(KESTRA_X86)
        k.push_back({"avx2", scan_avx2, __builtin_cpu_supports("avx2") != 0});
#endif
#if defined(__SSE2__)
        k.push_back({"sse2", scan_sse2, true});
#endif
        k.push_back({"portable", scan_portable, true});
        return k;
    }();
    return all;
}

// The widest loop the processor runs, unless a test asked for another.
scan_loop current_loop = [] {
    for (const kernel& k : kernels())
        if (k.usable) return k.loop;
    return scan_portable;
}();

// ---- choosing the places to test

// Of the places of the pattern, the pair that passes least often together
// in the sample: the few places whose tests the sample's bytes pass least
// often, each pair of them counted over the sample (two places that look
// rare alone may pass together often, as c and k do in code).  Sets the
// failures a segment may expect from the choice.
void choose(piece_plan& p, const unsigned char* d, std::size_t length) {
    std::size_t usable =
        length >= p.size ? length - p.size + 1 : 0; // spots with the whole pattern in the sample
    std::array<std::uint32_t, 256> count{};
    for (std::size_t i = 0; i < length; ++i) ++count[d[i]];
    // How often each place's test passes, from the byte counts: a test
    // passes for its value with any choice of the bits outside its mask.
    std::vector<std::pair<std::uint64_t, std::size_t>> rank;
    for (const probe& t : p.places) {
        unsigned free = static_cast<unsigned char>(~t.mask);
        std::uint64_t n = 0;
        for (unsigned s = free;; s = (s - 1) & free) {
            n += count[t.value | s];
            if (s == 0) break;
        }
        // The same test at two places counts once; the later one goes.
        bool seen = std::any_of(rank.begin(), rank.end(), [&](const auto& r) {
            return p.places[r.second].mask == t.mask && p.places[r.second].value == t.value;
        });
        if (!seen) rank.emplace_back(n, t.at);
    }
    std::stable_sort(rank.begin(), rank.end());
    std::size_t few = std::min<std::size_t>(rank.size(), 4);
    std::size_t best_a = rank[0].second, best_b = rank[0].second;
    std::uint64_t best = ~std::uint64_t{0};
    for (std::size_t x = 0; x < few; ++x)
        for (std::size_t y = x + (few > 1 ? 1 : 0); y < few; ++y) {
            const probe &a = p.places[rank[x].second], &b = p.places[rank[y].second];
            std::uint64_t both = 0;
            for (std::size_t i = 0; i < usable; ++i)
                both += passes(a, d[i + a.at]) && passes(b, d[i + b.at]) ? 1u : 0u;
            // Ties go to the pair whose places are rarer alone.
            std::uint64_t score = both * (2 * length + 2) + rank[x].first + rank[y].first;
            if (score < best) best = score, best_a = a.at, best_b = b.at;
        }
    auto alone = [&](std::size_t at) {
        return std::find_if(rank.begin(), rank.end(), [&](const auto& r) { return r.second == at; })->first;
    };
    if (alone(best_b) < alone(best_a)) std::swap(best_a, best_b);
    // Sparse: most strides of 64 bytes hold no spot that passes the first test.
    p.sparse = alone(best_a) * 64 * 4 < length;
    p.first = p.places[best_a];
    p.second = p.places[best_b];
    p.expected = best == ~std::uint64_t{0} ? 0
                                           : static_cast<std::size_t>(best / (2 * length + 2)) * segment /
                                                 std::max<std::size_t>(usable, 1);
    p.chosen = true;
}

// After each segment: when the candidates failed far more often than the
// sample promised, and often enough to matter, choose again from the
// segment just scanned, which is the text as it now is.
void look_back(piece_plan& p, const unsigned char* d, std::size_t end) {
    if (p.span < segment) return;
    if (p.fails > 64 && p.fails * segment > (3 * p.expected + 64) * p.span) {
        std::size_t from = end > segment + p.size ? end - segment - p.size : 0;
        choose(p, d + from, end - from);
    }
    p.fails = p.span = 0;
}

// The first occurrence of the pattern at or after `from` that lies whole
// before n, or n.
std::size_t next_occurrence(piece_plan& p, const unsigned char* d, std::size_t from, std::size_t n) {
    if (n < p.size) return n;
    std::size_t stop = n - p.size + 1;
    while (from < stop) {
        std::size_t end = std::min(stop, from + segment);
        std::size_t i = current_loop(p, d, from, end);
        p.span += (i < end ? i + 1 : end) - from;
        if (i < end) return i;
        look_back(p, d, end);
        from = end;
    }
    return n;
}

// True when the pattern stands in the piece, wholly, from `from` on.
bool holds(const piece_plan& p, std::string_view piece, std::size_t from) {
    const auto* d = reinterpret_cast<const unsigned char*>(piece.data());
    for (std::size_t i = from; i + p.size <= piece.size(); ++i)
        if (verify(p, d + i)) return true;
    return false;
}

bool rule_holds(const std::vector<piece_plan>& plans, bool all, std::string_view piece) {
    auto held = [&](const piece_plan& p) { return holds(p, piece, 0); };
    return all ? std::all_of(plans.begin(), plans.end(), held)
               : std::any_of(plans.begin(), plans.end(), held);
}

// The start of the piece that holds position i, given an anchor (<= i)
// whose piece starts at piece_begin: after the last LF between the two the
// line starts afresh.
std::size_t piece_start(std::string_view block, std::size_t piece_begin, std::size_t anchor, std::size_t i) {
    std::size_t lf = block.substr(anchor, i - anchor).rfind('\n');
    if (lf != std::string_view::npos) piece_begin = anchor + lf + 1;
    return piece_start_in_line(piece_begin, i);
}

} // namespace

std::span<const std::string_view> search_kernels() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const kernel& k : kernels())
            if (k.usable) n.push_back(k.name);
        return n;
    }();
    return names;
}

bool use_search_kernel(std::string_view name) {
    for (const kernel& k : kernels())
        if (k.usable && k.name == name) return current_loop = k.loop, true;
    return false;
}

piece_finder::piece_finder(std::span<const byte_pattern> patterns, bool every_pattern) : all(every_pattern) {
    for (const byte_pattern& pattern : patterns) {
        // An empty pattern is held by every piece, so it decides alone
        // when any pattern will do and asks nothing when all must be held.
        if (pattern.empty()) {
            every_piece = every_piece || !all;
            continue;
        }
        auto empty = [](const byte_set& set) { return std::find(set.begin(), set.end(), true) == set.end(); };
        // Held by no piece: a place that no byte passes, or too long for a piece.
        if (pattern.size() > line_max || std::any_of(pattern.begin(), pattern.end(), empty)) {
            no_piece = no_piece || all;
            continue;
        }
        piece_plan& p = plans.emplace_back();
        p.size = pattern.size();
        p.sets.resize(p.size);
        for (std::size_t j = 0; j < p.size; ++j)
            for (std::size_t b = 0; b < 256; ++b)
                if (pattern[j][b]) p.sets[j][b >> 6] |= std::uint64_t{1} << (b & 63);
        for (std::size_t j = 0; j < p.size; ++j) p.places.push_back(probe_for(p, j));
    }
    if (all && plans.empty() && !no_piece) every_piece = true;
    if (every_piece || no_piece) plans.clear();
}

piece_finder::~piece_finder() = default;
piece_finder::piece_finder(const piece_finder&) = default;

void piece_finder::search(in_stream& in, const std::function<void(std::string_view)>& found) {
    if (every_piece) {
        for (std::string_view piece; read_line(in, piece);) found(piece);
        return;
    }
    char carry[line_max]; // the start of a piece that the next block ends
    std::size_t carried = 0;
    for (std::string_view block; !(block = read_block(in)).empty();) {
        if (plans.empty()) continue;
        const auto* d = reinterpret_cast<const unsigned char*>(block.data());
        std::size_t n = block.size();
        std::size_t piece_begin = 0; // the piece that holds position `anchor` starts here
        for (piece_plan& p : plans) {
            if (!p.chosen) choose(p, d, std::min(n, segment + p.size));
            p.next_found = false;
        }
        if (carried > 0) {
            piece_end rest = cut_piece(block, carried);
            std::memcpy(carry + carried, d, rest.length);
            carried += rest.length;
            if (!rest.complete) continue; // the block ended first
            if (rule_holds(plans, all, std::string_view(carry, carried)))
                found(std::string_view(carry, carried));
            carried = 0;
            piece_begin = rest.length;
        }
        // Each pattern's next occurrence is kept until the scan passes it.
        // The piece around the first of them (the last, when every pattern
        // must be held: no piece before that one holds them all) is judged
        // by the occurrences in it that lie in it whole: one that runs
        // past the piece's end is no occurrence there, and a later one
        // would reach still further.
        std::size_t anchor = piece_begin, from = piece_begin;
        for (;;) {
            std::size_t i = all ? 0 : n;
            for (piece_plan& p : plans) {
                if (!p.next_found || p.next < from)
                    p.next = next_occurrence(p, d, from, n), p.next_found = true;
                i = all ? std::max(i, p.next) : std::min(i, p.next);
            }
            if (i >= n) break;
            piece_begin = piece_start(block, piece_begin, anchor, i);
            anchor = i;
            piece_end rest = cut_piece(block.substr(i), i - piece_begin);
            if (!rest.complete) break; // the next block ends this piece
            std::size_t end = i + rest.length;
            std::size_t held = 0;
            for (piece_plan& p : plans) {
                if (p.next < piece_begin) p.next = next_occurrence(p, d, piece_begin, n);
                held += p.next + p.size <= end;
            }
            if (all ? held == plans.size() : held > 0) found(block.substr(piece_begin, end - piece_begin));
            from = piece_begin = anchor = end;
        }
        std::size_t tail = anchor < n ? piece_start(block, piece_begin, anchor, n) : n;
        carried = n - tail;
        std::memcpy(carry, d + tail, carried);
    }
    if (carried > 0 && rule_holds(plans, all, std::string_view(carry, carried)))
        found(std::string_view(carry, carried));
}

void find_pieces(in_stream& in, std::span<const byte_pattern> patterns,
                 const std::function<void(std::string_view)>& found) {
    piece_finder(patterns).search(in, found);
}

} // namespace kestra
