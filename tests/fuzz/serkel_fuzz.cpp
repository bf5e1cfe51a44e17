// serkel's cleaning and matching on any text and any two patterns, piece by
// piece as the line read hands them over, against the rule written plainly.
// The first byte picks the lengths of the two patterns, which follow it;
// the rest is the file.
#include "fuzz_input.h"
#include "tests/slow_rules.h"

#define main serkel_main
#include "serkel/serkel.cpp"
#undef main

#include <cstdlib>

namespace {

// A pattern comes from a command word, which a NUL would end.
std::string take_pattern(std::string_view& bytes, std::size_t n) {
    std::string p(bytes.substr(0, std::min(n, bytes.size())));
    bytes.remove_prefix(p.size());
    return p.substr(0, p.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view bytes = fuzz::bytes(data, size);
    if (bytes.empty()) return 0;
    unsigned first = static_cast<unsigned char>(bytes[0]);
    bytes.remove_prefix(1);
    const std::string pattern1 = take_pattern(bytes, first & 0xf);
    const std::string pattern2 = take_pattern(bytes, first >> 4);

    kestra::input file = fuzz::open_bytes(bytes, kestra::mode::text);
    std::vector<std::string> pieces = slow::pieces(slow::text_input(bytes));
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
    }
    if (n != pieces.size()) std::abort();
    return 0;
}
