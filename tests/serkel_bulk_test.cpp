// serkel on large random files, against a plain rendering of its rule: read
// the file as a text stream in pieces of at most 134 bytes ending after an
// LF, clean each piece, cut it at its first NUL, and print it when the
// patterns are found in it, ignoring the case of a to z.
#include "harness.h"

#include <algorithm>
#include <random>
#include <utility>

using harness::dos;
using harness::run;
using harness::temp_dir;

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string plain_serkel(const std::string& file, const std::vector<std::string>& args) {
    bool either = args[0] == "-2", both = args[0] == "-a";
    std::size_t first = either || both ? 1 : 0;
    std::string pattern1 = upper(args[first]);
    std::string pattern2 = either || both ? upper(args[first + 1]) : "";
    std::string text;
    for (char c : file)
        if (c != '\r') text += c;
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), at + 133) + 1;
        end = std::min(end, text.size());
        std::string line;
        for (std::size_t i = at; i < end; ++i) {
            char c = static_cast<char>(text[i] & 0x7f);
            if (c == '\0') break;
            line += (c < 0x20 && c != '\n' && c != '\r') || c == 0x7f ? ' ' : c;
        }
        at = end;
        std::string folded = upper(line);
        bool has1 = !line.empty() && folded.find(pattern1) != std::string::npos;
        bool has2 = !line.empty() && folded.find(pattern2) != std::string::npos;
        if (both ? has1 && has2 : either ? has1 || has2 : has1) out += line;
    }
    return dos(out);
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
        {"-a", "BC", "c a"}, {"Za"}, {"eB"}, {"-2", "zz", "ab"},
    };
    temp_dir d;
    for (unsigned seed : {1u, 2u}) {
        std::string file = random_file(3 << 20, seed);
        d.write("big", file);
        for (const auto& args : cases) {
            std::vector<std::string> words = args;
            words.push_back("big");
            auto res = run("serkel", words, {.cwd = d.path});
            std::string label = "seed " + std::to_string(seed) + ":";
            for (const auto& a : args) label += " [" + a + "]";
            const std::string expected = plain_serkel(file, args);
            EXPECT_BYTES(expected, res.out) << label;
            EXPECT_EQ(res.status, expected.empty() ? 1 : 0) << label;
        }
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
    temp_dir d;
    for (const auto& [file, pattern] : cases) {
        d.write("f", file);
        auto res = run("serkel", {pattern, "f"}, {.cwd = d.path});
        EXPECT_BYTES(plain_serkel(file, {pattern}), res.out) << "pattern [" << pattern << "]";
    }
}
