// The text-stream decoder and the line read against the plain rendering of
// their rules (tests/support/slow_rules.h): CRs gone, the data cut at the first
// Ctrl-Z, and the line read's pieces.
#include "frame/streams.h"
#include "fuzz_input.h"
#include "slow_rules.h"

#include <cstdlib>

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

    // The file in parts, as a search on several threads reads it, cut at
    // places the input's first bytes choose: the parts up to the one where
    // the input ends hold the stream.
    if (raw.size() >= 2) {
        const std::string path = fuzz::file_of(raw);
        std::vector<std::int64_t> cuts = {0};
        for (std::size_t k = 0; k < 3 && k < raw.size(); ++k)
            cuts.push_back(static_cast<std::int64_t>(static_cast<unsigned char>(raw[k]) * 131 % raw.size()));
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(static_cast<std::int64_t>(raw.size()));
        std::string joined;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            kestra::input part = kestra::detail::open_input_part(path.c_str(), kestra::mode::text, cuts[i],
                                                                 cuts[i + 1], i + 2 == cuts.size());
            if (!part) std::abort();
            for (std::string_view block; !(block = kestra::read_block(*part)).empty();) joined += block;
            if (kestra::detail::input_ended_early(*part)) break;
        }
        if (joined != want) std::abort();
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
