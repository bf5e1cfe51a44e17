// A large file read in parts, as the search over few files reads it on
// several threads: whatever the cuts, the parts read one after the other
// are the file's text stream, each line once; and whatever happens to the
// file between the parts, they are one reading of it.
#include "basics.h"
#include "frame/file_parts.h"
#include "frame/streams.h"
#include "kestra/kestra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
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

std::vector<kestra::detail::part_range> ranges_of(const std::vector<std::int64_t>& cuts) {
    std::vector<kestra::detail::part_range> r;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) r.push_back({cuts[i], cuts[i + 1], i + 2 == cuts.size()});
    return r;
}

} // namespace

TEST(FileParts, HoldTheFileOnceWhateverTheCuts) {
    const std::string long_line(150000, 'x'); // longer than two reads
    const std::vector<std::string> files = {
        "ab\ncd\r\n\n\nef",
        "\n\n\n\n",
        "no line end at all",
        "a\r\nb\r\n\r\nc\x1a" "after\nthe end\n",
        "\r\r\n\r\n",
        "one\n" + long_line + "\ntwo\n" + long_line + long_line + "\n\x1a\n" + long_line,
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
        // Every cut for the small files; for the large ones cuts around
        // every line end near the long lines and at random.
        std::vector<std::vector<std::int64_t>> cut_sets;
        for (std::int64_t c = 0; c < size && size < 100; ++c)
            for (std::int64_t e = c; e < size; ++e) cut_sets.push_back({c, e});
        for (int r = 0; r < 40 && size >= 100; ++r) {
            std::vector<std::int64_t> cuts;
            for (int n = 0; n < 1 + r % 5; ++n) {
                auto at = static_cast<std::int64_t>(rng() % static_cast<unsigned>(size));
                std::size_t lf = f.find('\n', static_cast<std::size_t>(at));
                if (r % 3 == 0 && lf != std::string::npos)
                    at = static_cast<std::int64_t>(lf) + static_cast<int>(rng() % 3) - 1;
                cuts.push_back(std::clamp<std::int64_t>(at, 1, size - 1));
            }
            std::sort(cuts.begin(), cuts.end());
            cut_sets.push_back(cuts);
        }
        kestra::detail::parted_file file;
        ASSERT_EQ(file.open(path.c_str()), kestra::detail::opened::yes);
        ASSERT_EQ(file.size(), size);
        kestra::input in = kestra::detail::unopened_input(kestra::mode::text);
        kestra::detail::part_reader reader;
        for (std::vector<std::int64_t> cuts : cut_sets) {
            cuts.insert(cuts.begin(), 0);
            cuts.push_back(size);
            std::string joined, label = "file " + std::to_string(k) + " cut at";
            for (std::int64_t c : cuts) label += " " + std::to_string(c);
            bool ended = false;
            for (const auto& range : ranges_of(cuts)) {
                if (ended) break;
                part_text p = read_part(*in, reader, file, range);
                joined += p.text;
                ended = p.ended;
                EXPECT_FALSE(p.failed) << label;
            }
            ASSERT_EQ(whole, joined) << label;
            EXPECT_EQ(whole_ended, ended) << label;
        }
    }
}

// The file renamed over, unlinked or cut short after the first part is
// read: the later parts read the file that was opened, and one that finds
// its bytes gone ends the input there as a failed read, keeping what it
// read; so the parts give a prefix of one reading.
TEST(FileParts, OneReadingWhateverHappensToTheName) {
    const std::string f = lines(300000, 9);
    const auto size = static_cast<std::int64_t>(f.size());
    const std::vector<std::int64_t> cuts = {0, size / 4, size / 2, 3 * size / 4, size};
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
        const auto ranges = ranges_of(cuts);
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
    }
}
