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
#include "scan_kernel.h"
#include "streams.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestra {

// A pattern, the inner loop's view of it, and what the search has learned
// about the places it tests.
struct piece_plan {
    scan_plan scan;
    std::vector<probe> places; // one per position
    bool chosen = false;
    std::size_t linear = 0;   // segments left to the linear matcher
    std::size_t span = 0;     // bytes scanned since the last look
    std::size_t expected = 0; // failures the sample promised per segment
    std::size_t next = 0;     // the next occurrence in the current block
    bool next_found = false;
};

namespace {

static_assert(line_max <= 3 * 64 && line_max + 64 <= scan_plan::padded);

// Bytes scanned between two looks at how the chosen places fare; also the
// size of the sample they are chosen from.
constexpr std::size_t segment = 4096;

// The narrowest (b & mask) == value test that every byte of set j passes.
probe probe_for(const scan_plan& p, std::size_t j) {
    unsigned all_and = 0xff, all_or = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (in_set(p, j, static_cast<unsigned char>(b))) {
            all_and &= b;
            all_or |= b;
        }
    probe t{j, static_cast<unsigned char>(~(all_and ^ all_or)), 0};
    t.value = static_cast<unsigned char>(all_and & t.mask);
    return t;
}

#if defined(__SSE2__)
struct sse2 {
    using vec = __m128i;
    static constexpr std::size_t lanes = 16;
    static vec load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static vec splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static vec passes(vec x, vec mask, vec value) { return _mm_cmpeq_epi8(_mm_and_si128(x, mask), value); }
    static vec both(vec x, vec y) { return _mm_and_si128(x, y); }
    static vec either(vec x, vec y) { return _mm_or_si128(x, y); }
    static bool none(vec x) { return _mm_movemask_epi8(x) == 0; }
    static std::uint64_t bits(vec x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
};

std::size_t scan_sse2(scan_plan& p, const unsigned char* d, std::size_t from, std::size_t stop, std::size_t end) {
    return scan<sse2>(p, d, from, stop, end);
}
#endif

std::size_t scan_portable(scan_plan& p, const unsigned char* d, std::size_t from, std::size_t stop,
                          std::size_t end) {
    return scan<words64>(p, d, from, stop, end);
}

// The matcher the search falls back on where failed comparisons run long
// and rule out little (a pattern and a text that repeat themselves): one
// step a byte, whatever the pattern.  Bit j of the state says that the
// bytes just read hold places 0 to j.  The first occurrence that starts in
// [from, stop), or stop.
template <std::size_t words>
std::size_t linear_scan(const scan_plan& p, const unsigned char* d, std::size_t from, std::size_t stop) {
    const std::size_t last = p.size - 1;
    const std::uint64_t whole = std::uint64_t{1} << (last % 64);
    std::uint64_t state[words] = {};
    for (std::size_t i = from; i < stop + last; ++i) {
        const std::uint64_t* allowed = p.allowed[d[i]];
        std::uint64_t carry = 1;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t out = state[w] >> 63;
            state[w] = ((state[w] << 1) | carry) & allowed[w];
            carry = out;
        }
        if (state[last / 64] & whole) return i - last;
    }
    return stop;
}

std::size_t linear_scan(const scan_plan& p, const unsigned char* d, std::size_t from, std::size_t stop) {
    if (from >= stop) return stop;
    if (p.size <= 64) return linear_scan<1>(p, d, from, stop);
    if (p.size <= 128) return linear_scan<2>(p, d, from, stop);
    return linear_scan<3>(p, d, from, stop);
}

const search_loops* loops_of(search_kernel k) {
#if defined(__SSE2__)
    static const search_loops sse2_loops = {
        scan_sse2, [](const unsigned char* d, std::size_t from, std::size_t to) { return last_lf<sse2>(d, from, to); },
        [](const scan_plan& p, const unsigned char* d, std::size_t at, std::size_t n) {
            return held_pieces<sse2>(p, d, at, n);
        }};
#endif
    static const search_loops portable_loops = {
        scan_portable,
        [](const unsigned char* d, std::size_t from, std::size_t to) { return last_lf<words64>(d, from, to); },
        [](const scan_plan& p, const unsigned char* d, std::size_t at, std::size_t n) {
            return held_pieces<words64>(p, d, at, n);
        }};
    switch (k) {
    case search_kernel::avx512: return &avx512_loops;
    case search_kernel::avx2: return &avx2_loops;
#if defined(__SSE2__)
    case search_kernel::sse2: return &sse2_loops;
#endif
    default: return &portable_loops;
    }
}

// ---- choosing the places to test

// Of the places of the pattern, the pair that passes least often together
// in the sample: the few places whose tests the sample's bytes pass least
// often, each pair of them counted over the sample (two places that look
// rare alone may pass together often, as c and k do in code).  Sets the
// failures a segment may expect from the choice.
void choose(piece_plan& p, const unsigned char* d, std::size_t length) {
    scan_plan& scan = p.scan;
    std::size_t usable =
        length >= scan.size ? length - scan.size + 1 : 0; // spots with the whole pattern in the sample
    std::array<std::uint32_t, 256> count{};
    for (std::size_t i = 0; i < length; ++i) ++count[d[i]];
    // How often each place's test passes, from the byte counts: a test
    // passes for its value with any choice of the bits outside its mask.
    struct ranked {
        std::uint64_t passed;
        std::size_t at;
    };
    std::vector<ranked> rank;
    for (const probe& t : p.places) {
        unsigned free = static_cast<unsigned char>(~t.mask);
        std::uint64_t n = 0;
        for (unsigned s = free;; s = (s - 1) & free) {
            n += count[t.value | s];
            if (s == 0) break;
        }
        // The same test at two places counts once; the later one goes.
        bool seen = std::any_of(rank.begin(), rank.end(), [&](const ranked& r) {
            return p.places[r.at].mask == t.mask && p.places[r.at].value == t.value;
        });
        if (!seen) rank.push_back({n, t.at});
    }
    std::stable_sort(rank.begin(), rank.end(), [](const ranked& x, const ranked& y) { return x.passed < y.passed; });
    std::size_t few = std::min<std::size_t>(rank.size(), 4);
    // The pair that passes least often together; of those, the pair whose
    // places pass least often alone.
    const ranked* best_a = &rank[0];
    const ranked* best_b = &rank[0];
    std::uint64_t best_both = ~std::uint64_t{0}, best_alone = ~std::uint64_t{0};
    for (std::size_t x = 0; x < few; ++x)
        for (std::size_t y = x + (few > 1 ? 1 : 0); y < few; ++y) {
            const probe &a = p.places[rank[x].at], &b = p.places[rank[y].at];
            std::uint64_t both = 0;
            for (std::size_t i = 0; i < usable; ++i)
                both += passes(a, d[i + a.at]) && passes(b, d[i + b.at]) ? 1u : 0u;
            std::uint64_t alone = rank[x].passed + rank[y].passed;
            if (std::tie(both, alone) < std::tie(best_both, best_alone)) {
                std::tie(best_both, best_alone) = std::tie(both, alone);
                best_a = &rank[x];
                best_b = &rank[y];
            }
        }
    if (best_b->passed < best_a->passed) std::swap(best_a, best_b);
    scan.first = p.places[best_a->at];
    scan.second = p.places[best_b->at];
    p.expected = static_cast<std::size_t>(best_both) * segment / std::max<std::size_t>(usable, 1);
    p.chosen = true;
}

// After each segment: when the candidates failed far more often than the
// sample promised, and often enough to matter, choose again from the
// segment just scanned, which is the text as it now is.
void look_back(piece_plan& p, const unsigned char* d, std::size_t end) {
    if (p.span < segment) return;
    std::size_t& fails = p.scan.fails;
    if (fails > 64 && fails * segment > (3 * p.expected + 64) * p.span) {
        std::size_t from = end > segment + p.scan.size ? end - segment - p.scan.size : 0;
        choose(p, d + from, end - from);
    }
    fails = p.span = 0;
}

// Bytes the candidate loop may compare per byte of a segment before the
// rest of it, and a few segments more, go to the linear matcher: a failure
// that rules out a whole line at once compares about a byte per byte.
constexpr std::ptrdiff_t compared_per_byte = 4;
constexpr std::size_t linear_segments = 8;

// The first occurrence of the pattern at or after `from` that lies whole
// before n, or n.
std::size_t next_occurrence(piece_plan& p, scan_loop loop, const unsigned char* d, std::size_t from, std::size_t n) {
    scan_plan& scan = p.scan;
    if (n < scan.size) return n;
    std::size_t stop = n - scan.size + 1;
    while (from < stop) {
        std::size_t end = std::min(stop, from + segment);
        std::size_t i;
        if (p.linear > 0) {
            --p.linear;
            i = linear_scan(scan, d, from, end);
        } else {
            scan.budget = compared_per_byte * static_cast<std::ptrdiff_t>(end - from + scan.size);
            scan.gave_up = false;
            i = loop(scan, d, from, end, n);
            if (scan.gave_up) {
                i = linear_scan(scan, d, i, end);
                p.linear = linear_segments;
            }
        }
        p.span += (i < end ? i + 1 : end) - from;
        if (i < end) return i;
        look_back(p, d, end);
        from = end;
    }
    return n;
}

// True when the pattern stands in the piece, wholly, from `from` on.  The
// loop's two places are tested eight spots a word first (a piece carried
// over a block end is tried this way, once or twice a block), and only the
// spots where both pass are compared.
bool holds(const piece_plan& p, std::string_view piece, std::size_t from) {
    const auto* d = reinterpret_cast<const unsigned char*>(piece.data());
    const scan_plan& scan = p.scan;
    if (piece.size() < scan.size) return false;
    const std::size_t spots = piece.size() - scan.size + 1;
    auto at = [&](std::size_t i) { return matched<words64>(scan, d + i, piece.size() - i) == scan.size; };
    const auto am = words64::splat(scan.first.mask), av = words64::splat(scan.first.value);
    const auto bm = words64::splat(scan.second.mask), bv = words64::splat(scan.second.value);
    std::size_t i = from;
    // The eight spots' bytes at either place lie in the piece: a spot
    // before `spots` has the pattern's size bytes there.
    for (; i + 8 <= spots; i += 8) {
        auto both = words64::both(words64::passes(words64::load(d + i + scan.first.at), am, av),
                                  words64::passes(words64::load(d + i + scan.second.at), bm, bv));
        for (std::uint64_t bits = words64::bits(both); bits != 0; bits &= bits - 1)
            if (at(i + static_cast<std::size_t>(__builtin_ctzll(bits)))) return true;
    }
    for (; i < spots; ++i)
        if (passes(scan.first, d[i + scan.first.at]) && passes(scan.second, d[i + scan.second.at]) && at(i))
            return true;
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
std::size_t piece_start(const search_loops& loops, const unsigned char* d, std::size_t piece_begin,
                        std::size_t anchor, std::size_t i) {
    std::size_t lf = loops.last_lf(d, anchor, i);
    if (lf != no_lf) piece_begin = lf + 1;
    return piece_start_in_line(piece_begin, i);
}

} // namespace

std::span<const search_kernel> search_kernels() {
    static const std::vector<search_kernel> usable = [] {
        std::vector<search_kernel> k;
#if defined(__x86_64__) || defined(__i386__)
        if (avx512_loops.scan && __builtin_cpu_supports("avx512bw")) k.push_back(search_kernel::avx512);
        if (avx2_loops.scan && __builtin_cpu_supports("avx2")) k.push_back(search_kernel::avx2);
#endif
#if defined(__SSE2__)
        k.push_back(search_kernel::sse2);
#endif
        k.push_back(search_kernel::portable);
        return k;
    }();
    return usable;
}

std::string_view kernel_name(search_kernel k) {
    switch (k) {
    case search_kernel::avx512: return "avx512";
    case search_kernel::avx2: return "avx2";
    case search_kernel::sse2: return "sse2";
    case search_kernel::portable: return "portable";
    }
    return "?";
}

piece_finder::piece_finder(std::span<const byte_pattern> patterns, bool every_pattern, search_kernel kernel)
    : loops(loops_of(kernel)), all(every_pattern) {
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
        scan_plan& scan = p.scan;
        scan.size = pattern.size();
        for (std::size_t j = 0; j < scan.size; ++j)
            for (std::size_t b = 0; b < 256; ++b)
                if (pattern[j][b]) scan.allowed[b][j >> 6] |= std::uint64_t{1} << (j & 63);
        unsigned any_and = 0xff, any_or = 0;
        for (std::size_t b = 0; b < 256; ++b)
            if (std::any_of(pattern.begin(), pattern.end(), [&](const byte_set& set) { return set[b]; })) {
                any_and &= static_cast<unsigned>(b);
                any_or |= static_cast<unsigned>(b);
            }
        scan.anywhere.mask = static_cast<unsigned char>(~(any_and ^ any_or));
        scan.anywhere.value = static_cast<unsigned char>(any_and & scan.anywhere.mask);
        for (std::size_t j = 0; j < scan.size; ++j) {
            probe t = probe_for(scan, j);
            p.places.push_back(t);
            scan.mask[j] = t.mask;
            scan.value[j] = t.value;
            std::size_t passing = 0, held = 0;
            for (unsigned b = 0; b < 256; ++b) {
                passing += passes(t, static_cast<unsigned char>(b));
                held += pattern[j][b];
            }
            if (passing != held) scan.loose[j >> 6] |= std::uint64_t{1} << (j & 63);
        }
    }
    if (all && plans.empty() && !no_piece) every_piece = true;
    if (every_piece || no_piece) plans.clear();
}

piece_finder::~piece_finder() = default;
piece_finder::piece_finder(const piece_finder&) = default;

void piece_finder::search(in_stream& in, found_piece found) {
    detail::blocks_in_place(in);
    char carry[line_max]; // the start of a piece that the next block ends
    std::size_t carried = 0;
    for (std::string_view block; !(block = read_block(in)).empty();) {
        if (plans.empty() && !every_piece) continue;
        const auto* d = reinterpret_cast<const unsigned char*>(block.data());
        std::size_t n = block.size();
        std::size_t piece_begin = 0; // the piece that holds position `anchor` starts here
        for (piece_plan& p : plans) {
            if (!p.chosen) choose(p, d, std::min(n, segment + p.scan.size));
            p.next_found = false;
        }
        if (carried > 0) {
            piece_end rest = cut_piece(block, carried);
            std::memcpy(carry + carried, d, rest.length);
            carried += rest.length;
            if (!rest.complete) continue; // the block ended first
            if (every_piece || rule_holds(plans, all, std::string_view(carry, carried)))
                found(std::string_view(carry, carried));
            carried = 0;
            piece_begin = rest.length;
        }
        if (every_piece) {
            // The block's whole pieces are one run.
            std::size_t tail = piece_start(*loops, d, piece_begin, piece_begin, n);
            if (tail > piece_begin) found(block.substr(piece_begin, tail - piece_begin));
            carried = n - tail;
            std::memcpy(carry, d + tail, carried);
            continue;
        }
        // Each pattern's next occurrence is kept until the scan passes it.
        // The piece around the first of them (the last, when every pattern
        // must be held: no piece before that one holds them all) is judged
        // by the occurrences in it that lie in it whole: one that runs
        // past the piece's end is no occurrence there, and a later one
        // would reach still further.
        // The end of the whole piece that starts at `at` when it holds the
        // patterns, or 0.
        auto held_piece_end = [&](std::size_t at) -> std::size_t {
            piece_end rest = cut_piece(block.substr(at));
            if (!rest.complete) return 0;
            std::size_t end = at + rest.length, held = 0;
            for (piece_plan& p : plans) {
                if (p.next < at) p.next = next_occurrence(p, loops->scan, d, at, n);
                held += p.next + p.scan.size <= end;
            }
            return (all ? held == plans.size() : held > 0) ? end : 0;
        };
        std::size_t anchor = piece_begin, from = piece_begin;
        for (;;) {
            std::size_t i = all ? 0 : n;
            for (piece_plan& p : plans) {
                if (!p.next_found || p.next < from) {
                    p.next = next_occurrence(p, loops->scan, d, from, n);
                    p.next_found = true;
                }
                i = all ? std::max(i, p.next) : std::min(i, p.next);
                if (all && i >= n) break; // one is absent: no piece holds them all
            }
            if (i >= n) break;
            piece_begin = piece_start(*loops, d, piece_begin, anchor, i);
            anchor = i;
            piece_end rest = cut_piece(block.substr(i), i - piece_begin);
            if (!rest.complete) break; // the next block ends this piece
            std::size_t end = i + rest.length;
            std::size_t held = 0;
            for (piece_plan& p : plans) {
                if (p.next < piece_begin) p.next = next_occurrence(p, loops->scan, d, piece_begin, n);
                held += p.next + p.scan.size <= end;
            }
            if (all ? held == plans.size() : held > 0) {
                // Where one piece holds the patterns the next often does
                // too (a common word, a long line): each piece after it is
                // tried where it starts, with no look back for its line,
                // and the run of them goes out in one call.
                std::size_t run_begin = piece_begin;
                for (;;) {
                    if (plans.size() == 1) end = loops->held(plans[0].scan, d, end, n);
                    std::size_t next = held_piece_end(end);
                    if (next == 0) break;
                    end = next;
                }
                found(block.substr(run_begin, end - run_begin));
            }
            from = piece_begin = anchor = end;
        }
        std::size_t tail = anchor < n ? piece_start(*loops, d, piece_begin, anchor, n) : n;
        carried = n - tail;
        std::memcpy(carry, d + tail, carried);
    }
    if (carried > 0 && (every_piece || rule_holds(plans, all, std::string_view(carry, carried))))
        found(std::string_view(carry, carried));
}

void find_pieces(in_stream& in, std::span<const byte_pattern> patterns, found_piece found) {
    piece_finder(patterns).search(in, found);
}

} // namespace kestra
