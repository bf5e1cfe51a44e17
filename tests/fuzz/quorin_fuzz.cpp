// quorin's numbering of the line reads, cut over blocks cut at random and
// counted in place as text, against "%4d: " and the piece up to its first
// NUL.  Repeated inputs take the count past the four-digit field.
#include "fuzz_input.h"
#include "slow_rules.h"

#include "quorin/quorin.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::shape in = fuzz::shaped(fuzz::bytes(data, size));
    fuzz::output_fd();
    kestra::input text = fuzz::open_bytes(in.data, kestra::mode::text);
    numbering state;
    for (std::string_view block; !(block = kestra::read_block(*text)).empty();)
        for (std::string_view part : fuzz::cuts(block, in.seed)) state = number_block(part, state);
    if (fuzz::output() != slow::dos(slow::quorin(slow::text_input(in.data)))) std::abort();
    return 0;
}
