// The text-stream decoder and the line read against the plain rendering of
// their rules (tests/slow_rules.h): CRs gone, the data cut at the first
// Ctrl-Z, and the line read's pieces.
#include "fuzz_input.h"
#include "tests/slow_rules.h"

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
