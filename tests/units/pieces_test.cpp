// The frame's bulk search for pieces that hold a pattern, with each of the
// inner loops this processor runs, against the pieces of the line read
// tested one by one.  The patterns are serkel's: a byte stands for a
// pattern character when it cleans and upper-cases to it.
#include "basics.h"
#include "frame/streams.h"
#include "kestra/kestra.h"
#include "kestra/piece_print.h"
#include "kestra/piece_search.h"
#include "kestra/pieces.h"
#include "slow_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#if !defined(_WIN32)
#include <unistd.h>
#endif

using harness::temp_dir;

namespace {

char plain_clean(char b) {
    std::string c = slow::serkel_clean(std::string(1, b));
    return c.empty() ? '\0' : c[0];
}

char cleaned_upper(char b) { return slow::upper(plain_clean(b)); }

// serkel's patterns, from the plain cleaning.
kestra::byte_pattern sets_of(std::string_view pattern) {
    return kestra::case_blind_pattern(pattern, plain_clean);
}

// Does the raw piece hold the pattern, byte by byte?
bool holds(std::string_view piece, std::string_view pattern) {
    for (std::size_t i = 0; i + pattern.size() <= piece.size(); ++i) {
        std::size_t j = 0;
        while (j < pattern.size() && cleaned_upper(piece[i + j]) == slow::upper(pattern[j])) ++j;
        if (j == pattern.size()) return true;
    }
    return pattern.empty();
}

std::string expected_pieces(std::string_view file, const std::vector<std::string>& patterns, bool all) {
    std::string out;
    for (const std::string& piece : slow::pieces(slow::text_input(file))) {
        auto held = [&](const std::string& p) { return holds(piece, p); };
        if (all ? std::all_of(patterns.begin(), patterns.end(), held)
                : std::any_of(patterns.begin(), patterns.end(), held))
            out += piece + "|";
    }
    return out;
}

std::string found_pieces(kestra::piece_finder& finder, const std::filesystem::path& file) {
    kestra::input in = kestra::open_input(file.string().c_str(), kestra::mode::text);
    std::string out;
    // A run of pieces, cut as the stream is.
    finder.search(*in, [&](std::string_view run) {
        for (std::size_t n; !run.empty(); run.remove_prefix(n)) {
            n = kestra::cut_piece(run).length;
            out += std::string(run.substr(0, n)) + "|";
        }
    });
    return out;
}

// One pattern's near misses: the pattern with each of its characters in
// turn replaced.  Any two places of the pattern pass in most of them, so a
// stretch of them makes the search choose its places afresh.
std::string near_misses(std::string_view pattern, std::size_t size) {
    std::string out;
    for (std::size_t k = 0; out.size() < size; ++k) {
        std::string miss(pattern);
        miss[k % miss.size()] = '#';
        out += miss + (k % 3 == 0 ? "\n" : " ");
    }
    return out;
}

std::string words(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* vocabulary[] = {"the",
                                       "lock",
                                       "check",
                                       "Stack",
                                       "x86_64",
                                       "uint32_t",
                                       "of",
                                       "\tand",
                                       "WARRICK",
                                       "w\xe1rr\xe9"
                                       "ck",
                                       "zq",
                                       "a\x8a"
                                       "b",
                                       "mutex_unlock",
                                       "caf\xe9"};
    std::string out;
    while (out.size() < size) {
        out += vocabulary[rng() % std::size(vocabulary)];
        unsigned r = static_cast<unsigned>(rng() % 100);
        out += r < 8 ? "\n" : r < 9 ? "\r\n" : r < 10 ? std::string(1, '\x80') : " ";
        if (r == 99) out += std::string(300 + rng() % 300, 'k'); // a line of several pieces
    }
    return out;
}

} // namespace

// A line repeated until the text holds at least size bytes.
std::string repeated(std::string_view line, std::size_t size) {
    std::string out;
    while (out.size() < size) out += line;
    return out;
}

// Texts and patterns that repeat themselves, where a failed comparison
// runs nearly the pattern's length: the lines that almost hold it.
const std::string equals_80(80, '='), a_134(134, 'a');
const std::string ab_67 = repeated("ab", 134);
const std::string equals_lines = repeated(std::string(79, '=') + "\n", 80000);
const std::string a_lines = repeated(std::string(133, 'a') + "b\n", 80000);
const std::string ab_lines = repeated(repeated("ab", 132) + "a" + repeated("ab", 132) + "a\n", 80000);

// Runs of '=' of every length up to 200, between bytes that no such
// pattern allows: where a failure's byte is foreign, the windows after it
// that hold one are passed over.
std::string runs_of_equals(std::size_t size) {
    std::mt19937 rng(5);
    std::string out;
    while (out.size() < size) out += std::string(1 + rng() % 200, '=') + "x\n\xbd"[rng() % 3];
    return out;
}

TEST(PieceSearch, EveryKernelFollowsThePieceRule) {
    const std::string lead = words(100000, 1);
    // Files whose text changes its nature on the way: plain words, then
    // near misses of the pattern, then words again.
    struct row {
        std::string file;
        std::vector<std::string> patterns;
        bool all;
        harness::source_location where = harness::source_location::current();
    };
    const std::vector<row> rows = {
        row{lead + near_misses("warrick", 200000) + words(100000, 2) + "Warrick\n", {"warrick"}, false},
        row{lead + near_misses("mutex_unlock", 150000) + lead, {"mutex_unlock"}, false},
        row{near_misses("ck", 70000) + lead, {"ck"}, false},
        row{lead + near_misses("lock", 90000) + lead, {"lock", "check"}, false},
        row{lead + near_misses("check", 90000) + lead, {"lock", "check"}, true},
        row{lead, {"k k", "the"}, true},
        row{lead, {"a\nb", "zq"}, false}, // held only across a soft line end 0x8A, never a real one
        row{lead, {"kkkkk", "x"}, false}, // runs that cross the ends of 134-byte pieces
        row{lead, {"", "zq"}, true},      // an empty pattern asks nothing more
        row{lead, {"zq", "\x01"}, false}, // a pattern that no byte stands for
        row{lead, {"zq", "\x01"}, true},
        row{lead, {std::string(134, 'k')}, false},
        row{lead, {std::string(135, 'k')}, false},
        // Near misses all along, and now and then the pattern itself, also
        // where the search has given the text to its linear matcher.
        row{equals_lines + equals_80 + "\n" + equals_lines + equals_80, {equals_80}, false},
        row{a_lines + a_134 + "\n" + a_lines + "x" + a_134, {a_134}, false},
        row{ab_lines + ab_67 + "\n" + ab_lines + "b" + ab_67, {ab_67}, false},
        row{ab_lines + ab_67 + "\n" + ab_lines + "b" + ab_67, {ab_67, "b" + ab_67.substr(1)}, true},
        row{repeated("aab", 200000), {"aabaabaabaabaab"}, false},
        row{runs_of_equals(300000), {equals_80}, false},
        row{runs_of_equals(300000), {std::string(33, '='), std::string(17, '=')}, true},
        row{runs_of_equals(300000), {std::string(9, '=')}, false},
        // Lines longer than a block, the pieces in them counted from far back.
        row{repeated(std::string(70001, 'x') + "zq" + std::string(65536, 'y') + "zq\n", 600000),
            {"zq", "xy"}, false},
        row{repeated(std::string(1 << 17, '\x01') + "k\x80zq", 600000), {"zq"}, false},
        // blanks: the loose test
        row{repeated("a\tb \x01", 200000) + "a\x8d b", {"a b a b a b a b  "}, false},
    };
    temp_dir d;
    for (kestra::search_kernel kernel : kestra::search_kernels()) {
        for (const row& r : rows) {
            const auto at = harness::at_row(r.where);
            auto file = d.write("f", r.file);
            std::vector<kestra::byte_pattern> sets;
            for (const std::string& p : r.patterns) sets.push_back(sets_of(p));
            kestra::piece_finder finder(sets, r.all, kernel);
            std::string label = std::string(kestra::kernel_name(kernel)) + (r.all ? " all of" : " any of");
            for (const std::string& p : r.patterns) label += " [" + p + "]";
            EXPECT_BYTES(expected_pieces(r.file, r.patterns, r.all), found_pieces(finder, file)) << label;
        }
    }
}

// The search's cost per byte does not grow with the pattern, whatever the
// text.  A search that compares such a pattern nearly whole at nearly
// every place takes 20 ms a MiB and more; these take 0.15 to 1.3.
TEST(PieceSearch, CostPerByteBoundedWhateverThePattern) {
#if defined(_WIN32)
    GTEST_SKIP() << "std::clock on Windows counts wall time, which other tests' load stretches";
#endif
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer makes every load cost many times over; the other builds hold the bound";
#endif
    struct row {
        std::string pattern, line;
        harness::source_location where = harness::source_location::current();
    };
    const std::vector<row> rows = {
        row{.pattern = equals_80, .line = std::string(79, '=') + "\n"},
        row{.pattern = a_134, .line = std::string(133, 'a') + "b\n"},
        row{.pattern = ab_67, .line = repeated("ab", 132) + "a" + repeated("ab", 132) + "a\n"},
        row{.pattern = "aabaabaabaabaab", .line = "aab"},
    };
    constexpr std::size_t mib = 8;
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    constexpr double bound_ms_per_mib = 30; // sanitizers slow every byte's work
#else
    constexpr double bound_ms_per_mib = 4;
#endif
    // qemu-user runs the target's code some ten times slower; a 32-bit
    // build takes up to four times as long as a 64-bit one (6.5 against
    // 1.5 ms a MiB for ab_67 on i686).
    const double bound = bound_ms_per_mib * (harness::emulator().empty() ? 1 : 10) * (sizeof(void*) < 8 ? 4 : 1);
    temp_dir d;
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        auto file = d.write("f", repeated(r.line, mib << 20));
        std::vector<kestra::byte_pattern> sets = {sets_of(r.pattern)};
        for (kestra::search_kernel kernel : kestra::search_kernels()) {
            double best = 1e9;
            for (int run = 0; run < 3; ++run) {
                kestra::piece_finder finder(sets, false, kernel);
                std::clock_t start = std::clock();
                found_pieces(finder, file);
                best = std::min(best, 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
            }
            EXPECT_LT(best / mib, bound)
                << kestra::kernel_name(kernel) << " [" << r.pattern << "] over lines [" << r.line.substr(0, 20) << "...]";
        }
    }
}

// One finder over many files in turn keeps what it learned, which must not
// carry a piece or a position from one file into the next.
TEST(PieceSearch, OneFinderOverManyFiles) {
    const std::vector<std::string> files = {
        near_misses("sk_buff", 80000),
        std::string(65536 - 3, '-') + "sk_",
        "buff\nsk_buff",
        words(3000, 3) + "sk_buff",
        "",
        std::string(200, 'x') + "sk_buff\n",
    };
    temp_dir d;
    std::vector<kestra::byte_pattern> sets = {sets_of("sk_buff")};
    kestra::piece_finder finder(sets);
    for (std::size_t k = 0; k < files.size(); ++k) {
        auto file = d.write("f" + std::to_string(k), files[k]);
        EXPECT_BYTES(expected_pieces(files[k], {"sk_buff"}, false), found_pieces(finder, file))
            << "file " << k;
    }
}

#if !defined(_WIN32)
// What the frame sends to standard output while `print` runs.
std::string printed(const std::function<void()>& print) {
    kestra::flush_output();
    std::fflush(stdout);
    std::FILE* to = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(to), 1);
    print();
    kestra::flush_output();
    dup2(saved, 1);
    close(saved);
    std::string out;
    std::rewind(to);
    for (int c; (c = std::fgetc(to)) != EOF;) out += static_cast<char>(c);
    std::fclose(to);
    return out;
}

// The printing of found pieces, with each cleaning loop this processor
// runs, against the plain rule: every byte value at every place of a
// window, lines short and long, LFs, 0x8A and NULs anywhere, all the
// pieces as one run, with names and without.  A piece that a NUL cuts
// short is printed when its text holds an `a`.
TEST(PiecePrinter, EveryCleaningLoopPrintsByTheRule) {
    std::mt19937 rng(11);
    std::string text;
    while (text.size() < 60000) {
        unsigned r = static_cast<unsigned>(rng() % 100);
        if (r < 3) text += '\n';
        else if (r < 6) text += static_cast<char>(rng() % 256);
        else text += "ab cd"[rng() % 5];
        if (rng() % 5000 == 0) text += std::string(700, 'a'); // a long line's run
    }
    std::erase_if(text, [](char c) { return c == '\r' || c == '\x1a'; }); // gone before the search
    auto holds_a = [](std::string_view t) { return t.find('a') != std::string_view::npos; };
    for (bool names : {false, true}) {
        std::string expected;
        for (const std::string& piece : slow::pieces(text)) {
            std::string line = slow::serkel_clean(piece);
            bool cut = std::any_of(piece.begin(), piece.end(), [](char c) { return (c & 0x7f) == 0; });
            if (!cut || holds_a(line)) expected += (names ? "f: " : "") + line;
        }
        for (kestra::search_kernel kernel : kestra::search_kernels()) {
            const kestra::piece_printer printer(plain_clean, holds_a, names, kernel);
            std::string out = printed([&] {
                kestra::file_output straight;
                printer.print("f", text, straight);
            });
            EXPECT_BYTES(slow::dos(expected), out) << kestra::kernel_name(kernel) << (names ? ", with names" : "");
        }
    }
}
#endif
