// serkel on large random files, against the plain rendering of its rule:
// read the file as a text stream in the line read's pieces, clean each
// piece, cut it at its first NUL, and print it when the patterns are found
// in it, ignoring the case of a to z.
#include "harness.h"
#include "slow_rules.h"

#include <random>
#include <string>
#include <vector>


namespace {

// The plain rendering of serkel's run over one file (tests/support/slow_rules.h)
// for the words before the file's name.
std::string plain_serkel(const std::string& file, const std::vector<std::string>& args,
                         std::string_view prefix = "") {
    bool either = args[0] == "-2", both = args[0] == "-a";
    slow::serkel_search search;
    if (either || both) search = {args[1], args[2], true, both};
    else search = {args[0]};
    return slow::dos(slow::serkel(search, slow::text_input(file), prefix));
}

// Runs of text whose bytes and line lengths change from run to run: lines
// with no end for 100 KB, long lines, short lines, WordStar bytes, 0x80 and
// NULs that cut pieces, and CRs, in some runs so thick that a 64 KiB read
// leaves less than a piece.
std::string random_file(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    const std::string letters = "aAbBcC \t\xe1\xc2\xe3";
    const std::string rare = "zZ\xda\xfa"; // one byte in a thousand
    const std::string odd = std::string("\x80\x8d\x8a\x7f\x01\xff\x81", 7) + '\0';
    std::string f;
    while (f.size() < size) {
        unsigned kind = static_cast<unsigned>(rng() % 8);
        unsigned line_end = kind == 0 ? 0 : kind == 1 ? 5000 : kind == 2 ? 150 : 40; // one LF in so many bytes
        unsigned cr = kind == 3 ? 999 : kind == 4 ? 990 : 0;                           // CRs in a thousand bytes
        std::size_t run = 1000 + rng() % 100000;
        for (std::size_t i = 0; i < run; ++i) {
            unsigned r = static_cast<unsigned>(rng() % 1000);
            if (r < cr) f += '\r';
            else if (line_end && rng() % line_end == 0) f += r % 10 == 0 ? "\r\n" : "\n";
            else if (r % 100 == 1) f += odd[rng() % odd.size()];
            else if (r % 100 == 2) f += static_cast<char>(rng() % 26 + 0x1b); // never Ctrl-Z
            else if (r % 100 == 3) f += static_cast<char>(rng() % 128 + 0x80);
            else if (r == 4) f += rare[rng() % rare.size()];
            else f += letters[rng() % letters.size()];
        }
    }
    return f;
}

} // namespace

TEST(SerkelBulk, LargeFilesFollowThePieceRule) {
    const std::vector<std::vector<std::string>> cases = {
        {"ab"},     {"Cab"},        {"b A"},          {"\xe1"},          {"abcabc"},
        {"c\tb"},   {"-2", "ab", "bCa"},   {"-2", "cc", "a b"}, {"-a", "ab", "ba"},
        {"-a", "BC", "c a"}, {"Za"}, {"eB"}, {"-2", "zz", "ab"}, {""},
    };
    // On one processor the file is read whole by one thread, through
    // windows of its map; on several, in parts.
    for (unsigned seed : {1u, 2u}) {
        const std::string file = random_file(3 << 20, seed);
        std::vector<harness::row> rows;
        for (const auto& args : cases) {
            std::vector<std::string> words = args;
            words.push_back("big");
            const std::string out = plain_serkel(file, args);
            for (unsigned processors : {0u, 1u})
                rows.push_back({.args = words, .out = out, .status = out.empty() ? 1 : 0, .how = {.processors = processors},
                                .label = "seed " + std::to_string(seed) + (processors ? ", one processor" : "")});
        }
        // Named twice, each piece after the name: the long runs of found
        // pieces go out piece by piece then.
        for (const auto& args : {cases[0], cases[7]}) {
            std::vector<std::string> words = args;
            words.insert(words.end(), {"big", "big"});
            const std::string once = plain_serkel(file, args, "big: ");
            rows.push_back({.args = words, .out = once + once, .status = once.empty() ? 1 : 0,
                            .label = "seed " + std::to_string(seed) + ", named twice"});
        }
        harness::check("serkel", rows, {{"big", file}});
    }
}

// Files read in 64 KiB blocks, with a piece or a line ending right where a
// block ends, or a pattern that a block boundary cuts in two.
TEST(SerkelBulk, PiecesAtBlockEnds) {
    constexpr std::size_t block = 64 * 1024;
    // A first line of this length puts a piece end of the long line after it at the block end.
    const std::size_t lead = block % 134;
    auto long_line = [&](std::size_t at, const std::string& word) {
        std::string f = std::string(lead - 1, '-') + "\n" + std::string(2 * block, '.') + "\n";
        f.replace(at, word.size(), word);
        return f;
    };
    const std::string line_at_end = std::string(block - 5, '-') + "hit\n" + "next\n";
    // Reads that leave 66 and 67 bytes once the CRs are gone, then the 134th byte of the piece.
    const std::string thin_reads = std::string(66, '-') + std::string(block - 66, '\r') + std::string(66, '-') + "a" +
                                   std::string(block - 67, '\r') + "b\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {long_line(block - 3, "hit"), "hit"},     // ends a piece and a block
        {long_line(block - 2, "hit"), "hit"},     // cut by a piece end at the block end
        {long_line(block - 140, "hit"), "hit"},   // in the piece before the last one of the block
        {long_line(block + 130, "hit"), "hit"},   // in the last piece of the block
        {long_line(2 * block - 1, "hit"), "hit"}, // cut by both
        {line_at_end, "hit"},
        {line_at_end, "\n"},
        {thin_reads, "ab"},
        {std::string(block - 1, '-') + "\nb", "b"}, // one byte after the last block, no LF
        {std::string(block - 1, '-') + "ab\n", "ab"},
    };
    harness::fixture files;
    std::vector<harness::row> rows;
    for (const auto& [file, pattern] : cases) {
        std::string name = "f" + std::to_string(files.size());
        files.push_back({name, file});
        const std::string out = plain_serkel(file, {pattern});
        rows.push_back({.args = {pattern, name}, .out = out, .status = out.empty() ? 1 : 0});
    }
    harness::check("serkel", rows, files);
}

// A large file is searched in parts on several threads, each part a run of
// whole pieces; the output is the file's, in order: lines that cross a
// part's edge or end right at it, lines many parts long (where nearly every
// piece is printed, the parts are small) with CRs, NULs and 0x80 bytes
// throughout and a Ctrl-Z in one, a Ctrl-Z that ends the input in an early
// part while later parts have much to say, and the file among others.
TEST(SerkelBulk, LargeFileInParts) {
    // Parts of 1 MiB while few lines are found; the last takes the rest.
    const std::size_t size = 7 << 19;
    auto file = [&](auto&& at_edge) {
        std::string f;
        for (std::size_t n = 0; f.size() < size; ++n) f += n % 97 == 0 ? "a hit\n" : "filler line\n";
        f.resize(size);
        f.back() = '\n';
        for (std::size_t edge : {std::size_t{1} << 20, std::size_t{2} << 20}) at_edge(f, edge);
        return f;
    };
    auto put = [](std::string& f, std::size_t at, const std::string& text) { f.replace(at, text.size(), text); };
    const std::string crossing = file([&](std::string& f, std::size_t e) {
        put(f, e - 200, "\n" + std::string(130, '.') + "hit" + std::string(300, '.') + "HIT\r\n");
        put(f, e + 300, "\r\n" + std::string(40, '-') + "h");
    });
    const std::string ends_at_edge = file([&](std::string& f, std::size_t e) {
        put(f, e - 6, "\nhit\n\nhit");
        put(f, e + 500, std::string(200000, 'x') + "hit\n");
    });
    const std::string every_line = file([](std::string&, std::size_t) {});
    std::string cut_short = crossing;
    put(cut_short, (1 << 20) - 50000, "\x1a");
    std::string cut_early = std::string(200, 'h') + "\n";
    for (std::size_t n = 0; cut_early.size() < size; ++n) cut_early += "hit " + std::to_string(n) + "\n";
    put(cut_early, size / 3 - 3, "\x1a");
    std::string long_lines;
    for (std::size_t n = 0; long_lines.size() < size; ++n) {
        std::string line;
        for (std::size_t k = 0; line.size() < 300000 + n * 70001; ++k)
            line += k % 331 == 0 ? "\r" : k % 1009 == 0 ? std::string("\0\x80", 2) : "hit ";
        long_lines += line + (n % 2 ? "\r\n" : "\n");
    }
    std::string plain_long = long_lines;
    std::erase(plain_long, '\r');
    std::erase(plain_long, '\0');
    std::string long_z = long_lines;
    put(long_z, size * 2 / 3, "\x1a");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"crossing", crossing}, {"edge", ends_at_edge}, {"every", every_line},
        {"short", cut_short},   {"early", cut_early},   {"small", "hit\n"},
        {"long", long_lines},   {"plain_long", plain_long}, {"long_z", long_z},
    };
    std::vector<harness::row> rows;
    for (const auto& [name, f] : files) {
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"hit"}, {"-2", "hit", "."}, {"-a", "hit", "l"}, {"filler"}}) {
            std::vector<std::string> words = args;
            words.push_back(name);
            const std::string out = plain_serkel(f, args);
            rows.push_back({.args = words, .out = out, .status = out.empty() ? 1 : 0});
        }
    }
    // With other names, each line after its file's name; the parts' output
    // stays between the files before and after.
    std::string three;
    for (std::size_t k : {0u, 4u, 5u})
        three += slow::serkel({"hit"}, slow::text_input(files[k].second), files[k].first + ": ");
    rows.push_back({.args = {"hit", "crossing", "early", "small"}, .out = slow::dos(three)});
    harness::check("serkel", rows, files);
}

// On one thread a large file is seen through windows of its map, 4 MiB
// each, 128 KiB a block, the bytes before a CR in place and the CRs
// dropped through the buffer: a pattern cut by a window's edge, a piece
// that ends at it, a CR LF pair and a line of a MB across it, a Ctrl-Z
// right at it, and a file with CRs throughout; the same files in parts on
// several.
TEST(SerkelBulk, MapWindowEdges) {
    constexpr std::size_t window = 4 << 20, step = 128 << 10;
    auto text = [](std::size_t size, const std::string& line) {
        std::string f;
        while (f.size() < size) f += line;
        f.resize(size);
        return f;
    };
    auto put = [](std::string f, std::size_t at, const std::string& bytes) { return f.replace(at, bytes.size(), bytes); };
    std::string edges = text(14 << 20, "a line of text\n");
    edges = put(edges, window - 1, "hit");                          // cut by the first window's edge
    edges = put(edges, window + step - 4, "hit\n");                  // ends a block
    edges = put(edges, 2 * window - 2, "\r\nhit\r\n");                // a CR LF pair across the edge
    edges = put(edges, 3 * window - (1 << 19), std::string(1 << 20, 'x')); // a line of a MB across it
    edges = put(edges, 3 * window - 2, "HIT");
    const std::string ctrl_z = put(text(10 << 20, "hit and more\n"), 2 * window, "\x1a");
    const std::string dos = put(text(10 << 20, "hit, a DOS line\r\n"), window - 1, "\r\r\r");
    const std::vector<std::pair<std::string, std::string>> files = {{"edges", edges}, {"z", ctrl_z}, {"dos", dos}};
    std::vector<harness::row> rows;
    for (const auto& [name, f] : files)
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"hit"}, {"-2", "hit", "xx"}, {"e"}}) {
            std::vector<std::string> words = args;
            words.push_back(name);
            const std::string out = plain_serkel(f, args);
            for (unsigned processors : {0u, 1u})
                rows.push_back({.args = words, .out = out, .status = out.empty() ? 1 : 0, .how = {.processors = processors},
                                .label = processors ? "one processor" : ""});
        }
    harness::check("serkel", rows, files);
}
