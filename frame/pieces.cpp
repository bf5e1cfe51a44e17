// Finding the pieces of a text stream that hold a pattern, over whole blocks.
//
// Reading line by line costs a call, a search for the LF and a look at
// every byte of every piece.  Here a loop runs over the whole block testing
// the two places of each pattern whose bytes are rarest in ordinary text,
// each test of the form (b & mask) == value, which a compiler turns into a
// few vector instructions; only where both pass is the line start looked
// for, the piece around the place cut as read_line would cut it and the
// whole pattern tried.  A piece begun in one block and ended in the next is
// carried over and tried whole.  The pieces are cut by cut_piece and
// piece_start_in_line (pieces.h), the line read's own rule.
#include "piece_search.h"
#include "pieces.h"

#include <algorithm>
#include <cstring>

namespace kestra {

namespace {

// How often each byte turns up in ordinary text, roughly (parts per
// thousand for the lower-case letters), to choose the places to test.
constexpr std::array<unsigned, 256> text_weight = [] {
    constexpr unsigned letters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                      67, 75, 19, 1,  60, 63, 91,  28, 10, 24, 2, 20, 1};
    std::array<unsigned, 256> weight{};
    for (std::size_t b = 0; b < 256; ++b) weight[b] = 1;
    for (std::size_t c = 0; c < 26; ++c) {
        weight['a' + c] = 8 * letters[c];
        weight['A' + c] = letters[c] + 1;
    }
    weight[' '] = 1500;
    weight['\n'] = 120;
    weight['\t'] = 20;
    for (char c : std::string_view("0123456789.,;:-'\"()")) weight[static_cast<unsigned char>(c)] = 20;
    return weight;
}();

// A test that passes this seldom (about once in 400 bytes) leaves most
// strides of 128 bytes without a candidate.
constexpr unsigned long sparse_weight = [] {
    unsigned long sum = 0;
    for (unsigned w : text_weight) sum += w;
    return sum / 400;
}();

// One place of a pattern, tested the way a vector loop can test it, and
// how often the test passes in ordinary text.
struct probe {
    std::size_t at = 0;
    unsigned char mask = 0, value = 0;
    unsigned long weight = 0;
};

// The narrowest (b & mask) == value test that every byte of the set passes.
probe probe_for(const byte_set& set, std::size_t at) {
    unsigned all_and = 0xff, all_or = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (set[b]) all_and &= b, all_or |= b;
    probe p{at, static_cast<unsigned char>(~(all_and ^ all_or)), 0, 0};
    p.value = static_cast<unsigned char>(all_and & p.mask);
    for (unsigned b = 0; b < 256; ++b)
        if ((b & p.mask) == p.value) p.weight += text_weight[b];
    return p;
}

// A pattern, the two places of it that let the fewest candidates of a text
// through (a candidate: a position where both places' tests pass), and the
// next candidate of the current block.
struct plan {
    const byte_pattern* pattern;
    probe first, second;
    bool sparse; // the first place alone lets few strides through
    std::size_t next = 0;
    bool next_found = false;
};

bool matches_at(const byte_pattern& pattern, const unsigned char* d, std::size_t i) {
    for (std::size_t j = 0; j < pattern.size(); ++j)
        if (!pattern[j][d[i + j]]) return false;
    return true;
}

// True when a pattern matches the piece from `from` on.
bool holds(const std::vector<plan>& plans, std::string_view piece, std::size_t from) {
    const auto* d = reinterpret_cast<const unsigned char*>(piece.data());
    for (const plan& p : plans)
        for (std::size_t i = from; i + p.pattern->size() <= piece.size(); ++i)
            if (matches_at(*p.pattern, d, i)) return true;
    return false;
}

// The first candidate in [from, n) where both places of the plan pass and the
// pattern fits before n, or n.  The loops are written to vectorise: a place
// passes when (b & mask) ^ value is 0, so the least such value over a
// stride says whether the stride may hold a candidate (asked of the first place
// alone when that one seldom passes, at half the cost), and memchr finds
// the first candidate among the stride's exact results.
std::size_t scan(const plan& p, const unsigned char* d, std::size_t from, std::size_t n) {
    std::size_t size = p.pattern->size();
    if (n < size) return n;
    std::size_t stop = n - size + 1;
    const unsigned char* a = d + p.first.at;
    const unsigned char* b = d + p.second.at;
    const unsigned char am = p.first.mask, av = p.first.value, bm = p.second.mask, bv = p.second.value;
    auto miss = [&](std::size_t k) { return static_cast<unsigned char>(((a[k] & am) ^ av) | ((b[k] & bm) ^ bv)); };
    constexpr std::size_t stride = 128;
    // Where candidates are dense, looking at the first few one by one is quicker.
    for (std::size_t near = std::min(stop, from + 16); from < near; ++from)
        if (miss(from) == 0) return from;
    auto first_miss = [&](std::size_t k) { return static_cast<unsigned char>((a[k] & am) ^ av); };
    unsigned char misses[stride];
    for (; from < stop; from += stride) {
        std::size_t count = std::min(stride, stop - from);
        if (count == stride) {
            unsigned char least = 0xff;
            if (p.sparse)
                for (std::size_t k = 0; k < stride; ++k) least = std::min(least, first_miss(from + k));
            else
                for (std::size_t k = 0; k < stride; ++k) least = std::min(least, miss(from + k));
            if (least != 0) continue;
        }
        for (std::size_t k = 0; k < count; ++k) misses[k] = miss(from + k);
        if (const void* hit = std::memchr(misses, 0, count))
            return from + static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - misses);
    }
    return n;
}

// The first candidate at or after `from` of any plan, or n.
std::size_t next_candidate(std::vector<plan>& plans, const unsigned char* d, std::size_t from, std::size_t n) {
    std::size_t first = n;
    for (plan& p : plans) {
        if (!p.next_found || p.next < from) p.next = scan(p, d, from, n), p.next_found = true;
        first = std::min(first, p.next);
    }
    return first;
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

void find_pieces(in_stream& in, std::span<const byte_pattern> patterns,
                 const std::function<void(std::string_view)>& found) {
    std::vector<plan> plans;
    for (const byte_pattern& pattern : patterns) {
        if (pattern.empty()) { // held by every piece
            for (std::string_view piece; read_line(in, piece);) found(piece);
            return;
        }
        auto empty = [](const byte_set& set) { return std::find(set.begin(), set.end(), true) == set.end(); };
        if (std::any_of(pattern.begin(), pattern.end(), empty)) continue; // never held
        std::vector<probe> places;
        for (std::size_t j = 0; j < pattern.size(); ++j) places.push_back(probe_for(pattern[j], j));
        std::stable_sort(places.begin(), places.end(), [](const probe& x, const probe& y) { return x.weight < y.weight; });
        plans.push_back({&pattern, places[0], places[places.size() > 1 ? 1 : 0], places[0].weight < sparse_weight});
    }

    char carry[line_max]; // the start of a piece that the next block ends
    std::size_t carried = 0;
    for (std::string_view block; !(block = read_block(in)).empty();) {
        if (plans.empty()) continue;
        const auto* d = reinterpret_cast<const unsigned char*>(block.data());
        std::size_t n = block.size();
        std::size_t piece_begin = 0; // the piece that holds position `anchor` starts here
        for (plan& p : plans) p.next_found = false;
        if (carried > 0) {
            piece_end rest = cut_piece(block, carried);
            std::memcpy(carry + carried, d, rest.length);
            carried += rest.length;
            if (!rest.complete) continue; // the block ended first
            if (holds(plans, std::string_view(carry, carried), 0)) found(std::string_view(carry, carried));
            carried = 0;
            piece_begin = rest.length;
        }
        std::size_t anchor = piece_begin;
        for (std::size_t i = next_candidate(plans, d, piece_begin, n); i < n; i = next_candidate(plans, d, i, n)) {
            piece_begin = piece_start(block, piece_begin, anchor, i);
            anchor = i;
            piece_end rest = cut_piece(block.substr(i), i - piece_begin);
            if (!rest.complete) break; // the next block ends this piece
            std::size_t end = i + rest.length;
            std::string_view piece = block.substr(piece_begin, end - piece_begin);
            if (holds(plans, piece, i - piece_begin)) found(piece);
            i = piece_begin = anchor = end;
        }
        std::size_t tail = anchor < n ? piece_start(block, piece_begin, anchor, n) : n;
        carried = n - tail;
        std::memcpy(carry, d + tail, carried);
    }
    if (carried > 0 && holds(plans, std::string_view(carry, carried), 0)) found(std::string_view(carry, carried));
}

} // namespace kestra
