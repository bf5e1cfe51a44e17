// vandry's listing, with its column carried over blocks cut at random,
// against the fold rule applied one character at a time.
#include "fuzz_input.h"
#include "slow_rules.h"

#include "vandry/vandry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::shape in = fuzz::shaped(fuzz::bytes(data, size));
    fuzz::output_fd();

    kestra::input text = fuzz::open_bytes(in.data, kestra::mode::text);
    short column = 0;
    for (std::string_view block; !(block = kestra::read_block(*text)).empty();)
        for (std::string_view part : fuzz::cuts(block, in.seed)) column = list_block(part, column);
    if (fuzz::output() != slow::dos(slow::vandry(slow::text_input(in.data)))) std::abort();
    return 0;
}
