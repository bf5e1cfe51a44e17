// The text-stream decoder and the line read against a plain rendering of
// their rules: CRs gone, the data cut at the first Ctrl-Z, and pieces of at
// most 134 bytes that end after an LF.
#include "fuzz_input.h"

#include <cstdlib>

namespace {

std::string decoded(std::string_view raw) {
    std::string text;
    for (char c : raw) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view raw = fuzz::bytes(data, size);
    const std::string want = decoded(raw);

    kestra::input in = fuzz::open_bytes(raw, kestra::mode::text);
    std::string by_lines;
    std::string_view piece;
    while (kestra::read_line(*in, piece)) {
        if (piece.empty() || piece.size() > kestra::line_max) std::abort();
        std::size_t nl = piece.find('\n');
        if (nl != std::string_view::npos && nl != piece.size() - 1) std::abort();
        by_lines += piece;
        // A short piece without LF only at the very end.
        if (nl == std::string_view::npos && piece.size() < kestra::line_max && by_lines.size() != want.size())
            std::abort();
    }
    if (by_lines != want) std::abort();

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
    std::string dos;
    for (char c : raw) {
        if (c == '\n') dos += '\r';
        dos += c;
    }
    if (fuzz::output() != dos) std::abort();
    return 0;
}
