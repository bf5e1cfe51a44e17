// The family's option scan: every letter of every leading "-" word counts.
#include "kestra/kestra.h"

namespace kestra {

std::span<char*> scan_options(int argc, char** argv, const tool_text& tool,
                              std::initializer_list<option_letter> letters) {
    int next = argc > 0 ? 1 : 0; // argv may be empty on Linux
    while (next < argc && argv[next][0] == '-') {
        for (const char* c = argv[next] + 1; *c; ++c) {
            char letter = upper_ascii(*c);
            if (letter == '?') print_help(tool.help);
            if (letter == 'V') print_version(tool.version);
            bool known = false;
            for (const option_letter& own : letters) {
                if (own.letter == letter) {
                    *own.flag = 1;
                    known = true;
                }
            }
            if (!known) reject_option(tool.help);
        }
        ++next;
    }
    return std::span<char*>(argv + next, static_cast<std::size_t>(argc - next));
}

} // namespace kestra
