// The command-tail splitter and serkel's argument builder on any tail.
#include "fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view tail = fuzz::bytes(data, size);
    std::size_t total = 0;
    for (const std::string& w : kestra::split_command_tail(tail)) {
        if (w.empty()) std::abort(); // empty stretches give no word
        total += w.size();
    }
    if (total > tail.size()) std::abort();

    // A search that finds a name or two for some patterns.
    auto search = [](std::string_view pattern, const std::function<void(std::string_view)>& found) {
        if (pattern.size() % 3 == 0) return true;
        found("NAME.TXT");
        if (pattern.size() % 3 == 2) found(pattern.substr(pattern.size() / 2));
        return pattern.size() % 5 != 0; // now and then a search that fails part way
    };
    // Every word is typed text, or a prefix of typed text and a found name.
    for (const std::string& w : kestra::build_arguments(tail, search))
        if (w.size() > 2 * tail.size() + 8) std::abort();
    return 0;
}
