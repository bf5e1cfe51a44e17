// brelo's joiner, with its one character carried over blocks cut at random,
// against the joiner written one character at a time.
#include "fuzz_input.h"
#include "slow_rules.h"

#include "brelo/brelo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::shape in = fuzz::shaped(fuzz::bytes(data, size));
    fuzz::output_fd();

    kestra::input text = fuzz::open_bytes(in.data, kestra::mode::text);
    char prev = 0;
    for (std::string_view block; !(block = kestra::read_block(*text)).empty();)
        for (std::string_view part : fuzz::cuts(block, in.seed)) join(part, prev);
    if (fuzz::output() != slow::dos(slow::brelo(slow::text_input(in.data)))) std::abort();
    return 0;
}
