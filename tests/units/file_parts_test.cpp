// A large file read in parts, as the search over few files reads it on
// several threads: wherever the parts are to end, they end where a piece
// starts, so that the parts read one after the other hold the file's text
// stream in the file's own pieces; and whatever happens to the file
// between the parts, they are one reading of it.
#include "basics.h"
#include "frame/file_parts.h"
#include "frame/streams.h"
#include "kestra/kestra.h"
#include "kestra/pieces.h"
#include "slow_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

using harness::lines;
using harness::temp_dir;

namespace {

struct part_text {
    std::string text;
    bool ended = false;  // the input ended in the part
    bool failed = false; // as a failed read
};

// Reads one part through a stream, as a searching thread does.
part_text read_part(kestra::in_stream& in, kestra::detail::part_reader& reader,
                    const kestra::detail::parted_file& file, kestra::detail::part_range range) {
    reader.start(file, range);
    kestra::detail::read_from(in, reader);
    part_text p;
    for (std::string_view b; !(b = kestra::read_block(in)).empty();) p.text += b;
    p.ended = kestra::detail::input_ended_early(in);
    p.failed = kestra::read_failed(in);
    return p;
}

std::string whole_stream(const std::string& path, bool& ended) {
    kestra::input in = kestra::open_input(path.c_str(), kestra::mode::text);
    std::string text;
    for (std::string_view b; !(b = kestra::read_block(*in)).empty();) text += b;
    ended = kestra::detail::input_ended_early(*in);
    return text;
}

// The raw offsets where a piece starts, byte by byte: after an LF, and
// after every 134 bytes of a line's text, its CRs not counted (the offset
// right after the byte that fills the piece).
std::set<std::int64_t> piece_starts(const std::string& raw) {
    std::set<std::int64_t> starts = {0};
    std::size_t held = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') continue;
        if (raw[i] == '\n' || ++held == kestra::line_max) {
            held = 0;
            starts.insert(static_cast<std::int64_t>(i + 1));
        }
    }
    return starts;
}

// Where the part from `from` should end, near target: the last piece
// start in (from, target], else the first after it, else the end.
std::int64_t wanted_end(const std::set<std::int64_t>& starts, std::int64_t from, std::int64_t target,
                        std::int64_t size) {
    auto after = starts.upper_bound(target);
    if (after != starts.begin() && *std::prev(after) > from) return *std::prev(after);
    return after == starts.end() ? size : *after;
}

// The pieces of each part's text, one after the other.
std::vector<std::string> pieces_of_parts(const std::vector<part_text>& parts) {
    std::vector<std::string> all;
    for (const part_text& p : parts)
        for (std::string& piece : slow::pieces(p.text)) all.push_back(std::move(piece));
    return all;
}

} // namespace

// Parts cut as the search cuts them, at targets chosen to fall everywhere
// in long lines: among CRs, right before or after one, by a Ctrl-Z, a NUL
// or a 0x80; each end is the piece start the rule puts there, and the
// parts hold the file's pieces.  So too where the look back is short and
// a long line makes the cut at the line, between cuts inside lines.
TEST(FileParts, PartsEndWherePiecesStart) {
    const std::string long_line(150000, 'x'); // longer than several looks back
    auto with = [](std::string s, std::size_t every, const std::string& what) {
        for (std::size_t at = every; at + what.size() < s.size(); at += every) s.replace(at, what.size(), what);
        return s;
    };
    const std::string crs = with(long_line, 997, "\r");
    const std::vector<std::string> files = {
        "ab\ncd\r\n\n\nef",
        "\n\n\n\n",
        "no line end at all",
        "a\r\nb\r\n\r\nc\x1a" "after\nthe end\n",
        "\r\r\n\r\n",
        std::string(300, 'y') + "\r" + std::string(300, 'y') + "\r\n" + std::string(268, 'z') + "\r\n",
        "one\n" + long_line + "\ntwo\n" + long_line + long_line + "\n\x1a\n" + long_line,
        crs + "\r\n" + crs + crs,
        with(long_line, 134 * 50, "\r\r\n\r") + "\n",
        long_line + "\x1a" + long_line,
        with(long_line, 1001, std::string("\0\x80", 2)),
        std::string(40000, '\r') + "abc" + std::string(40000, '\r') + long_line,
        lines(200000, 4),
    };
    temp_dir d;
    std::mt19937 rng(7);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string& f = files[k];
        auto path = d.write("f", f).string();
        bool whole_ended = false;
        const std::string whole = whole_stream(path, whole_ended);
        const auto size = static_cast<std::int64_t>(f.size());
        const std::set<std::int64_t> starts = piece_starts(f);
        // Every target for the small files, from every piece start; for
        // the large ones runs of parts, each a few hundred bytes to a few
        // tens of KiB long, from the start to the end.
        std::vector<std::vector<std::int64_t>> target_sets;
        for (std::int64_t from : starts)
            for (std::int64_t t = from + 1; t < size && size < 1000; ++t) target_sets.push_back({from, t});
        for (int r = 0; r < 12 && size >= 1000; ++r) {
            std::vector<std::int64_t> targets = {0};
            const auto step = static_cast<unsigned>(r % 2 ? 600 : 40000);
            for (std::int64_t at = 0; (at += 1 + static_cast<std::int64_t>(rng() % step)) < size;) targets.push_back(at);
            target_sets.push_back(targets);
        }
        kestra::detail::parted_file file;
        ASSERT_EQ(file.open(path.c_str()), kestra::detail::opened::yes);
        ASSERT_EQ(file.size(), size);
        kestra::input in = kestra::detail::unopened_input(kestra::mode::text);
        kestra::detail::part_reader reader;
        for (std::size_t set = 0; set < target_sets.size(); ++set) {
            const std::vector<std::int64_t>& targets = target_sets[set];
            // Half the runs of the large files look back at most 300 bytes.
            const std::int64_t look = size >= 1000 && set % 4 >= 2 ? 300 : std::numeric_limits<std::int64_t>::max();
            std::vector<part_text> parts;
            std::int64_t from = targets[0];
            bool from_line = false;
            // Small files: the parts before `from` and after the cut are
            // read whole.
            if (from > 0) parts.push_back(read_part(*in, reader, file, {0, from}));
            std::string label = "file " + std::to_string(k) + " from " + std::to_string(from) +
                                " looking back " + std::to_string(look);
            for (std::size_t i = 1; i < targets.size() && from < size; ++i) {
                if (targets[i] <= from) continue;
                std::int64_t to = file.piece_start_near(from, targets[i], !from_line, look);
                if (to == kestra::detail::parted_file::no_piece_start) {
                    parts.push_back(read_part(*in, reader, file, {from, targets[i], from_line, true}));
                    from = targets[i];
                    from_line = true;
                    continue;
                }
                ASSERT_EQ(wanted_end(starts, from, targets[i], size), to) << label << " to near " << targets[i];
                parts.push_back(read_part(*in, reader, file, {from, to, from_line, false}));
                from = to;
                from_line = false;
            }
            if (from < size) parts.push_back(read_part(*in, reader, file, {from, size, from_line, false}));
            std::string joined;
            bool ended = false;
            for (std::size_t i = 0; i < parts.size() && !ended; ++i) {
                joined += parts[i].text;
                ended = parts[i].ended;
                EXPECT_FALSE(parts[i].failed) << label;
                if (ended) parts.resize(i + 1);
            }
            ASSERT_EQ(whole, joined) << label;
            ASSERT_EQ(slow::pieces(whole), pieces_of_parts(parts)) << label;
            EXPECT_EQ(whole_ended, ended) << label;
        }
    }
}

// The file renamed over, unlinked or cut short after the first part is
// read: the later parts read the file that was opened, and one that finds
// its bytes gone ends the input there as a failed read, keeping what it
// read; so the parts give a prefix of one reading.  The lines are long, so
// the parts begin and end inside them; a look for a part's end where the
// bytes are gone finds none.
TEST(FileParts, OneReadingWhateverHappensToTheName) {
    std::string f;
    for (char c = 'a'; f.size() < 300000; ++c) f += std::string(45000, c) + "\n";
    const auto size = static_cast<std::int64_t>(f.size());
    std::vector<std::int64_t> cuts = {0};
    {
        kestra::detail::parted_file file;
        temp_dir d;
        ASSERT_EQ(file.open(d.write("f", f).string().c_str()), kestra::detail::opened::yes);
        for (std::int64_t target : {size / 4, size / 2, 3 * size / 4})
            cuts.push_back(file.piece_start_near(cuts.back(), target));
        cuts.push_back(size);
        for (std::size_t i = 1; i + 1 < cuts.size(); ++i) ASSERT_NE('\n', f[static_cast<std::size_t>(cuts[i]) - 1]);
    }
    struct change {
        std::string what;
        std::function<void(const std::filesystem::path&)> make;
        std::int64_t left; // bytes of the file still there; -1: all
    };
    const std::vector<change> changes = {
        {"renamed over", [](const auto& p) { std::filesystem::rename(p.parent_path() / "other", p); }, -1},
        {"unlinked", [](const auto& p) { std::filesystem::remove(p); }, -1},
        {"cut in the third part", [&](const auto& p) { std::filesystem::resize_file(p, static_cast<std::uintmax_t>(size * 5 / 8)); }, size * 5 / 8},
        {"cut in the first part", [&](const auto& p) { std::filesystem::resize_file(p, static_cast<std::uintmax_t>(size / 8)); }, size / 8},
        {"cut to nothing", [](const auto& p) { std::filesystem::resize_file(p, 0); }, 0},
    };
    for (const change& c : changes) {
        temp_dir d;
        const auto path = d.write("big", f);
        d.write("other", lines(300000, 10));
        kestra::detail::parted_file file;
        ASSERT_EQ(file.open(path.string().c_str()), kestra::detail::opened::yes);
        kestra::input in = kestra::detail::unopened_input(kestra::mode::text);
        kestra::detail::part_reader reader;
        std::vector<kestra::detail::part_range> ranges;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) ranges.push_back({cuts[i], cuts[i + 1]});
        part_text first = read_part(*in, reader, file, ranges[0]);
#if defined(_WIN32)
        // Windows refuses to rename a file over one that is open.
        try {
            c.make(path);
        } catch (const std::filesystem::filesystem_error&) {
            continue;
        }
#else
        c.make(path);
#endif
        std::string joined = first.text;
        part_text p;
        for (std::size_t i = 1; i < ranges.size() && !p.ended; ++i) {
            p = read_part(*in, reader, file, ranges[i]);
            joined += p.text;
        }
        // What a reading gives: the first part whole, then the file up to
        // where it was cut, if that is further.
        std::size_t kept = c.left < 0 ? f.size() : std::max(first.text.size(), static_cast<std::size_t>(c.left));
        EXPECT_EQ(f.substr(0, kept), joined) << c.what;
        EXPECT_EQ(c.left >= 0, p.ended) << c.what;
        EXPECT_EQ(c.left >= 0, p.failed) << c.what;
        if (c.left >= 0 && c.left < size - 1000) {
            EXPECT_EQ(-1, file.piece_start_near(c.left / 2, size - 1000)) << c.what;
        }
    }
}
