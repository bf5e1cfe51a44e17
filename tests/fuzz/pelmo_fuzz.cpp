// pelmo's table-driven conversion, over blocks cut at random, against the
// three tests of its rule applied one byte at a time.
#include "fuzz_input.h"
#include "slow_rules.h"

#include "pelmo/pelmo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::shape in = fuzz::shaped(fuzz::bytes(data, size));
    fuzz::output_fd();

    kestra::input file = fuzz::open_bytes(in.data, kestra::mode::binary);
    for (std::string_view block; !(block = kestra::read_block(*file)).empty();)
        for (std::string_view part : fuzz::cuts(block, in.seed)) convert(part);
    if (fuzz::output() != slow::dos(slow::pelmo(in.data))) std::abort();
    return 0;
}
