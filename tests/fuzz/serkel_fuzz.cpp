// serkel's cleaning and matching on any text and any two patterns, piece by
// piece as the line read hands them over, against the rule written plainly.
// The first byte picks the lengths of the two patterns, which follow it;
// the rest is the file.  The bulk search over whole blocks is held against
// the same pieces, with each of its inner loops: it must report exactly
// those whose cleaned, upper-cased bytes hold a pattern (or both, as -a
// asks), NULs and all.
#include "fuzz_input.h"
#include "slow_rules.h"

#include "serkel/serkel.h"

#include "kestra/piece_print.h"
#include "kestra/pieces.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A pattern comes from a command word, which a NUL would end.
std::string take_pattern(std::string_view& bytes, std::size_t n) {
    std::string p(bytes.substr(0, std::min(n, bytes.size())));
    bytes.remove_prefix(p.size());
    return p.substr(0, p.find('\0'));
}

// Does piece hold pattern anywhere, comparing cleaned, upper-cased bytes?
bool holds(std::string_view piece, std::string_view pattern) {
    if (pattern.empty()) return true;
    for (std::size_t i = 0; i + pattern.size() <= piece.size(); ++i) {
        std::size_t j = 0;
        while (j < pattern.size() &&
               kestra::upper_ascii(clean_char(piece[i + j])) == kestra::upper_ascii(pattern[j]))
            ++j;
        if (j == pattern.size()) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view bytes = fuzz::bytes(data, size);
    if (bytes.empty()) return 0;
    unsigned first = static_cast<unsigned char>(bytes[0]);
    bytes.remove_prefix(1);
    const std::string pattern1 = take_pattern(bytes, first & 0xf);
    const std::string pattern2 = take_pattern(bytes, first >> 4);

    // What the search hands over is printed by the rule: the line as
    // cleaned, after the name when names are printed, if the patterns
    // stand in the cleaned text.
    const bool two = !(first & 1), both = two && size % 3 == 0, names = (first & 8) != 0;
    const slow::serkel_search rule = {pattern1, pattern2, two, both};
    auto still_wanted = [&](std::string_view text) { return slow::serkel_match(rule, text); };
    const kestra::piece_printer printer(clean_char, still_wanted, names);
    fuzz::output_fd();

    kestra::input file = fuzz::open_bytes(bytes, kestra::mode::text);
    std::vector<std::string> pieces = slow::pieces(slow::text_input(bytes));
    // The held pieces that follow one another, printed again as one run:
    // what each printed alone.
    std::string run, run_printed;
    bool run_wrote = false;
    auto print_run = [&] {
        kestra::file_output out;
        for (kestra::search_kernel kernel : kestra::search_kernels())
            if (kestra::piece_printer(clean_char, still_wanted, names, kernel).print("f.c", run, out) != run_wrote ||
                fuzz::output() != run_printed)
                std::abort();
        run.clear();
        run_printed.clear();
        run_wrote = false;
    };
    std::size_t n = 0;
    for (std::string_view piece; kestra::read_line(*file, piece); ++n) {
        if (n == pieces.size() || piece != pieces[n]) std::abort();
        std::string line;
        for (char c : piece) {
            char b = clean_char(c);
            if (b == '\0') break;
            line += b;
        }
        if (line != slow::serkel_clean(piece)) std::abort();
        for (const std::string& p : {pattern1, pattern2})
            if (find_nocase(line, p) != slow::serkel_find(line, p)) std::abort();
        bool one = holds(piece, pattern1), other = two && holds(piece, pattern2);
        if (both ? one && other : one || other) {
            kestra::file_output out;
            bool wrote = printer.print("f.c", piece, out);
            std::string want = slow::serkel_match(rule, line) ? (names ? "f.c: " : "") + line : "";
            std::string printed = fuzz::output();
            if (printed != slow::dos(want) || wrote != slow::serkel_match(rule, line)) std::abort();
            run += piece;
            run_printed += printed;
            run_wrote = run_wrote || wrote;
        } else if (!run.empty()) {
            print_run();
        }
    }
    if (!run.empty()) print_run();
    if (n != pieces.size()) std::abort();

    // One input in four is repeated until the file outgrows a block; when
    // the first byte says so, a long stretch of near misses of pattern 1
    // follows, and then the text again, so that the search changes its mind
    // about which places to test, and changes it back.
    file.reset();
    std::string repeated(bytes);
    if (size % 4 == 0 && !bytes.empty())
        while (repeated.size() < 70000) repeated += bytes;
    if (size % 4 == 0 && (first & 2) && !pattern1.empty()) {
        std::string misses;
        for (std::size_t k = 0; misses.size() < 40000; ++k) {
            std::string miss = pattern1;
            char& c = miss[k % miss.size()];
            c = kestra::upper_ascii(c) == '#' ? '$' : '#';
            misses += miss + (k % 5 == 0 ? "\n" : " ");
        }
        repeated += misses + repeated;
    }
    // Or the pattern less its last byte, over and over: where the pattern
    // repeats itself, comparisons that fail late, one after the other.
    if (size % 4 == 0 && (first & 4) && pattern1.size() > 1) {
        std::string stutter;
        while (stutter.size() < 40000) stutter += pattern1.substr(0, pattern1.size() - 1);
        repeated += stutter + repeated;
    }
    if (repeated.size() != bytes.size()) pieces = slow::pieces(slow::text_input(repeated));
    std::vector<kestra::byte_pattern> sets = {kestra::case_blind_pattern(pattern1, clean_char),
                                              kestra::case_blind_pattern(pattern2, clean_char)};
    if (!two) sets.pop_back();
    std::vector<std::string> expected;
    for (const std::string& piece : pieces) {
        bool one = holds(piece, pattern1), other = two && holds(piece, pattern2);
        if (both ? one && other : one || other) expected.push_back(piece);
    }
    // Every inner loop the processor runs.
    for (kestra::search_kernel kernel : kestra::search_kernels()) {
        std::vector<std::string> found;
        kestra::input whole = fuzz::open_bytes(repeated, kestra::mode::text);
        kestra::piece_finder(sets, both, kernel).search(*whole, [&](std::string_view run) {
            for (std::size_t n; !run.empty(); run.remove_prefix(n)) {
                n = kestra::cut_piece(run).length;
                found.emplace_back(run.substr(0, n));
            }
        });
        if (found != expected) std::abort();
    }
    return 0;
}
