// The text-stream decoder and the line read against the plain rendering of
// their rules (tests/support/slow_rules.h): CRs gone, the data cut at the first
// Ctrl-Z, and the line read's pieces.
#include "frame/file_parts.h"
#include "frame/streams.h"
#include "fuzz_input.h"
#include "slow_rules.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The parts of the file holding raw, cut near the targets as the search
// cuts them, looking back at most `look` bytes, and read one after the
// other through one open file and one stream, as a thread takes them; the
// file is cut to `cut` bytes after the first part.  Gives each part's
// pieces, one after the other; first_end: where the first part's reading
// may end; one_part: it was the only one; failed: the input ended as at a
// failed read.
std::vector<std::string> read_parts(std::string_view raw, const std::vector<std::int64_t>& targets,
                                    std::int64_t look, std::size_t cut, std::size_t& first_end, bool& one_part,
                                    bool* failed = nullptr) {
    const std::string path = fuzz::file_of(raw);
    kestra::detail::parted_file file;
    if (file.open(path.c_str()) != kestra::detail::opened::yes) std::abort();
    kestra::input in = kestra::detail::unopened_input(kestra::mode::text);
    kestra::detail::part_reader reader;
    std::vector<std::string> pieces;
    const auto size = static_cast<std::int64_t>(raw.size());
    std::int64_t from = 0;
    bool from_line = false;
    for (std::size_t i = 0; from < size; ++i) {
        std::int64_t to = size;
        for (std::int64_t target : targets)
            if (target > from && target < size) {
                to = file.piece_start_near(from, target, !from_line, look);
                // No piece start looked at: the cut is at the line.
                if (to == kestra::detail::parted_file::no_piece_start) to = -target;
                break;
            }
        // Bytes gone before a part's end could be found: it runs to the end.
        if (to == -1) to = size;
        const bool to_line = to < 0;
        if (to_line) to = -to;
        if (to <= from || to > size) std::abort();
        reader.start(file, {from, to, from_line, to_line});
        kestra::detail::read_from(*in, reader);
        std::string text;
        for (std::string_view block; !(block = kestra::read_block(*in)).empty();) text += block;
        for (std::string& piece : slow::pieces(text)) pieces.push_back(std::move(piece));
        if (i == 0) {
            // Cut at the line, the part reads on to the LF after its end.
            std::size_t lf = raw.find('\n', static_cast<std::size_t>(to - 1));
            first_end = !to_line ? static_cast<std::size_t>(to) : lf == std::string_view::npos ? raw.size() : lf + 1;
            one_part = to == size;
            fuzz::cut_file(cut);
        }
        from = to;
        from_line = to_line;
        if (kestra::detail::input_ended_early(*in)) break;
    }
    if (failed) *failed = kestra::read_failed(*in);
    return pieces;
}

// The file's blocks, seen in place through its map; the file is cut to
// `cut` bytes after the first block, when one comes.  short_read: the
// stream says it was cut while read.
std::string in_place_blocks(std::string_view raw, std::size_t cut, kestra::mode m, bool* short_read = nullptr) {
    kestra::input in = fuzz::open_bytes(raw, m);
    kestra::detail::blocks_in_place(*in);
    std::string joined;
    bool first = true;
    for (std::string_view block; !(block = kestra::read_block(*in)).empty(); first = false) {
        if (first) fuzz::cut_file(cut);
        joined += block;
    }
    if (short_read) *short_read = first ? cut < raw.size() : kestra::detail::cut_short(*in, 0);
    return joined;
}

// What a file cut short under its map gives: what it held, at least up to
// `at_least` bytes of want, then maybe NULs where its pages went.
bool cut_reading(const std::string& got, const std::string& want, std::size_t at_least) {
    std::size_t same = 0;
    while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
    return same >= std::min(at_least, want.size()) && got.find_first_not_of('\0', same) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view raw = fuzz::bytes(data, size);
    const std::string want = slow::text_input(raw);

    kestra::input in = fuzz::open_bytes(raw, kestra::mode::text);
    std::vector<std::string> pieces;
    for (std::string_view piece; kestra::read_line(*in, piece);) pieces.emplace_back(piece);
    if (pieces != slow::pieces(want)) std::abort();

    in = fuzz::open_bytes(raw, kestra::mode::text);
    std::string by_blocks;
    for (std::string_view block; !(block = kestra::read_block(*in)).empty();) by_blocks += block;
    if (by_blocks != want) std::abort();

    // The file in parts, as a search on several threads reads it, cut near
    // places the input's first bytes choose, inside long lines too: the
    // parts up to the one where the input ends hold the stream's pieces.
    // Then again with the file cut short after the first part: the parts
    // hold the pieces of what was left (of the first part at least), and
    // end as at a failed read: a later part meets the end of the file
    // before the size it had when opened.
    if (raw.size() >= 2) {
        std::vector<std::int64_t> targets;
        for (std::size_t k = 0; k < 4 && k < raw.size(); ++k)
            targets.push_back(static_cast<std::int64_t>(static_cast<unsigned char>(raw[k]) * 131 % raw.size()));
        std::sort(targets.begin(), targets.end());
        const std::int64_t look = raw[0] & 2 ? 1 + static_cast<unsigned char>(raw[1]) : static_cast<std::int64_t>(raw.size());
        std::size_t first_end = 0;
        bool one_part = true;
        if (read_parts(raw, targets, look, raw.size(), first_end, one_part) != slow::pieces(want)) std::abort();
        std::size_t cut = static_cast<unsigned char>(raw.back()) * 257u % raw.size();
        std::string_view kept = raw.substr(0, std::max(cut, first_end));
        bool failed = false;
        if (read_parts(raw, targets, look, cut, first_end, one_part, &failed) != slow::pieces(slow::text_input(kept)))
            std::abort();
        // A later part, the last of which runs to the end, meets the cut.
        bool ctrl_z = kept.find('\x1a') != std::string_view::npos;
        if (failed != (!ctrl_z && cut < raw.size() && !one_part)) std::abort();
    }

    // Seen in place, through windows of a page or two, a step a few bytes
    // to a few KiB, as the search sees a large file; and cut short after
    // the first block.
    if (raw.size() >= 2) {
        kestra::detail::mapping = {0, std::size_t{4096} << (raw[0] & 1),
                                   1 + static_cast<unsigned char>(raw[1]) * 37u % 6000};
        if (in_place_blocks(raw, raw.size(), kestra::mode::text) != want) std::abort();
        if (in_place_blocks(raw, raw.size(), kestra::mode::binary) != raw) std::abort();
        std::size_t cut = static_cast<unsigned char>(raw.back()) * 263u % raw.size();
        // A Ctrl-Z in a block handed out before the cut ends the input as well.
        bool ctrl_z = raw.find('\x1a') != std::string_view::npos;
        bool short_read = false;
        std::string got = in_place_blocks(raw, cut, kestra::mode::text, &short_read);
        if (!cut_reading(got, want, slow::text_input(raw.substr(0, cut)).size())) std::abort();
        if (!ctrl_z && short_read != (cut < raw.size())) std::abort();
        kestra::detail::mapping = {};
    }

    in = fuzz::open_bytes(raw, kestra::mode::binary);
    std::string binary;
    for (std::string_view block; !(block = kestra::read_block(*in)).empty();) binary += block;
    if (binary != raw) std::abort();

    // Text output: every LF as CR LF, nothing else touched.
    fuzz::output_fd();
    kestra::write_text(raw);
    if (fuzz::output() != slow::dos(raw)) std::abort();
    return 0;
}
