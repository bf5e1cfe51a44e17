// quorin's numbering of the line reads, cut over blocks cut at random and
// counted in place as text, against "%4d: " and the piece up to its first
// NUL.  Repeated inputs take the count past the four-digit field.
#include "fuzz_input.h"
#include "slow_rules.h"

#define main quorin_main
#include "tools/quorin/quorin.cpp"
#undef main

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Every input starts from line 1.
    static const auto fresh = number_text;
    static const std::size_t fresh_start = number_start;
    number_text = fresh;
    number_start = fresh_start;
    piece_length = 0;
    piece_cut_by_nul = false;

    fuzz::shape in = fuzz::shaped(fuzz::bytes(data, size));
    fuzz::output_fd();
    kestra::input text = fuzz::open_bytes(in.data, kestra::mode::text);
    for (std::string_view block; !(block = kestra::read_block(*text)).empty();)
        for (std::string_view part : fuzz::cuts(block, in.seed)) number_block(part);
    if (fuzz::output() != slow::dos(slow::quorin(slow::text_input(in.data)))) std::abort();
    return 0;
}
